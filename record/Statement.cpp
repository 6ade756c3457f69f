/*
 * Wraps one prepared SQLite statement and its last result code. A failed prepare leaves the handle
 * null: Step returns false and Run returns SQLITE_ERROR. Binds chain and survive Run, which steps
 * once and resets so the statement runs again.
 */
#include "record/Statement.h"

#include <cmath>
#include <sqlite3.h>

void TStatement::TFinalize::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

TStatement::TStatement(sqlite3* database, const char* sql)
{
    sqlite3_stmt* prepared = nullptr;
    LastResult = sqlite3_prepare_v2(database, sql, -1, &prepared, nullptr);
    Handle.reset(prepared);
}

TStatement& TStatement::Bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(Handle.get(), index, value);
    return *this;
}

TStatement& TStatement::Bind(int index, double value)
{
    // NaN is bound as NULL, as the schema stores it; infinities go in as they are.
    if (std::isnan(value))
        sqlite3_bind_null(Handle.get(), index);
    else
        sqlite3_bind_double(Handle.get(), index, value);
    return *this;
}

TStatement& TStatement::Bind(int index, std::optional<double> value)
{
    if (value)
        return Bind(index, *value);
    sqlite3_bind_null(Handle.get(), index);
    return *this;
}

TStatement& TStatement::Bind(int index, const char* text)
{
    // SQLITE_STATIC makes SQLite use the caller's text without copying it, so that text must stay
    // valid while the statement may run.
    sqlite3_bind_text(Handle.get(), index, text, -1, SQLITE_STATIC);
    return *this;
}

bool TStatement::Step()
{
    if (!Handle)
        return false;
    LastResult = sqlite3_step(Handle.get());
    return LastResult == SQLITE_ROW;
}

bool TStatement::Failed() const
{
    // After a failed prepare LastResult still holds that error, so Failed is true before any step.
    return LastResult != SQLITE_ROW && LastResult != SQLITE_DONE;
}

int TStatement::Run()
{
    Step();
    // A null handle leaves LastResult untouched, hence the explicit SQLITE_ERROR.
    const int result = Handle ? LastResult : SQLITE_ERROR;
    Reset();
    return result;
}

void TStatement::Reset()
{
    if (!Handle)
        return;
    sqlite3_reset(Handle.get());
}

std::int64_t TStatement::Integer(int column) const
{
    return sqlite3_column_int64(Handle.get(), column);
}

std::optional<double> TStatement::Real(int column) const
{
    // NULL is checked first, since sqlite3_column_double would turn it into 0.0.
    if (IsNull(column))
        return std::nullopt;
    return sqlite3_column_double(Handle.get(), column);
}

std::string TStatement::Text(int column) const
{
    const unsigned char* text = sqlite3_column_text(Handle.get(), column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool TStatement::IsNull(int column) const
{
    return sqlite3_column_type(Handle.get(), column) == SQLITE_NULL;
}
