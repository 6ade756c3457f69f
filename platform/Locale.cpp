#include "platform/Locale.h"

#include <QChar>
#include <QList>
#include <array>
#include <ctime>
#include <cwchar>
#include <langinfo.h>

std::string TLocale::DecimalSeparator()
{
    const std::string radix = nl_langinfo(RADIXCHAR);
    const QList<uint> characters = QString::fromStdString(radix).toUcs4();
    // Bytes that are not UTF-8 decode to the replacement character.
    if (characters.size() != 1 || characters[0] == QChar::ReplacementCharacter)
        return ".";
    return radix;
}

QString TLocale::LongTimeText(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm local{};
    localtime_r(&seconds, &local);
    // %X is the locale's time format; the wide form needs no codeset conversion.
    std::array<wchar_t, 64> text{};
    const std::size_t length = std::wcsftime(text.data(), text.size(), L"%X", &local);
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(length));
}
