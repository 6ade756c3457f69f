#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One prepared SQL statement of a record's connection: bind, step, read the
// row, reset. A value that is no number is bound as NULL and read back as
// an empty optional.
class TStatement
{
public:
    TStatement(sqlite3* database, const char* sql);

    TStatement& Bind(int index, std::int64_t value);
    TStatement& Bind(int index, double value);
    TStatement& Bind(int index, std::optional<double> value);
    TStatement& Bind(int index, const char* text);
    // The next row: true when there is one, false when the statement is done
    // or failed (the connection's error says which).
    bool Step();
    // Whether the last step failed rather than gave a row or ended.
    bool Failed() const;
    // Steps once and resets; the step's SQLite result code.
    int Run();
    // Ready to step again from the start; what was bound stays bound.
    void Reset();

    std::int64_t Integer(int column) const;
    std::optional<double> Real(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

private:
    struct TFinalize
    {
        void operator()(sqlite3_stmt* statement) const;
    };
    std::unique_ptr<sqlite3_stmt, TFinalize> Handle;
    int LastResult = 0;
};
