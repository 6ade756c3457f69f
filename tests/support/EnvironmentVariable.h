#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets one environment variable, or clears it (nullptr), for the guard's
// lifetime, and puts back what it was: set to its old value, or unset.
class TEnvironmentVariable
{
public:
    TEnvironmentVariable(const char* name, const char* value) : Name(name)
    {
        if (const char* old = std::getenv(name))
            Old = old;
        Set(value);
    }
    TEnvironmentVariable(const char* name, const std::string& value)
        : TEnvironmentVariable(name, value.c_str())
    {
    }
    ~TEnvironmentVariable() { Set(Old ? Old->c_str() : nullptr); }
    TEnvironmentVariable(const TEnvironmentVariable&) = delete;
    TEnvironmentVariable& operator=(const TEnvironmentVariable&) = delete;

private:
    void Set(const char* value)
    {
        if (value)
            setenv(Name.c_str(), value, 1);
        else
            unsetenv(Name.c_str());
    }

    std::string Name;
    std::optional<std::string> Old;
};
