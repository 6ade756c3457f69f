#pragma once

#include <locale.h>

// Puts LC_NUMERIC and LC_TIME of a locale on this thread for the guard's
// lifetime; the process locale stays as it is.
class TThreadLocale
{
public:
    explicit TThreadLocale(const char* name)
        : Locale(newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, name, nullptr))
    {
        if (Locale != nullptr)
            Previous = uselocale(Locale);
    }
    ~TThreadLocale()
    {
        if (Locale == nullptr)
            return;
        uselocale(Previous);
        freelocale(Locale);
    }
    TThreadLocale(const TThreadLocale&) = delete;
    TThreadLocale& operator=(const TThreadLocale&) = delete;

    bool Loaded() const { return Locale != nullptr; }

private:
    locale_t Locale;
    locale_t Previous = nullptr;
};
