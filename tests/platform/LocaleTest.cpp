/*
 * Checks that TLocale's decimal separator and long time text follow the locale set for the thread.
 * The built-in C locales give a point and a 24-hour clock. Locales generated into a test folder
 * give a comma, a 12-hour clock or a two-byte separator, and a point where the separator byte is
 * not UTF-8.
 */
#include "platform/Locale.h"

#include "support/EnvironmentVariable.h"
#include "support/GeneratedLocales.h"
#include "support/LocalTime.h"
#include "support/ThreadLocale.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace {

namespace fs = std::filesystem;

TEST(Locale, BuiltInLocalesUseAPointAndTwentyFourHours)
{
    for (const char* name : {"C", "C.UTF-8"}) {
        const TThreadLocale locale(name);
        ASSERT_TRUE(locale.Loaded()) << name;
        EXPECT_EQ(TLocale::DecimalSeparator(), ".") << name;
        // The fraction of the second is cut, not rounded.
        EXPECT_EQ(TLocale::LongTimeText(LocalTime(17, 33, 32)), QStringLiteral("17:33:32")) << name;
        // Hours, minutes and seconds of one digit are expected with a leading zero.
        EXPECT_EQ(TLocale::LongTimeText(LocalTime(7, 5, 9)), QStringLiteral("07:05:09")) << name;
    }
}

// Locales with only the two categories that matter here.
struct GeneratedCase
{
    const char* name;
    const char* charmap;
    const char* source;
    std::string separator;
    QString time;
};

class GeneratedLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture skips, giving the reason, when locales cannot be generated here.
        if (const auto missing = TGeneratedLocales::Missing())
            GTEST_SKIP() << *missing;
        // LOCPATH makes the C library look for locales in Folder; it is set only after the skip
        // check has passed.
        LocPath.emplace("LOCPATH", Folder.c_str());
    }

    void Generate(const GeneratedCase& c)
    {
        TGeneratedLocales::Generate(c.name, c.charmap, c.source);
    }

    const fs::path Folder = TGeneratedLocales::Folder();
    std::optional<TEnvironmentVariable> LocPath;
};

TEST_F(GeneratedLocale, FollowsTheLocaleOfTheThread)
{
    // Each case names the locale, its character map and its source, then the separator bytes and
    // the 17:33:32 text it should give; en_US uses a 12-hour clock.
    const std::vector<GeneratedCase> cases{
        {"ru_RU.UTF-8", "UTF-8",
         "LC_NUMERIC\ncopy \"ru_RU\"\nEND LC_NUMERIC\nLC_TIME\ncopy \"ru_RU\"\nEND LC_TIME\n", ",",
         "17:33:32"},
        {"en_US.UTF-8", "UTF-8",
         "LC_NUMERIC\ncopy \"en_US\"\nEND LC_NUMERIC\nLC_TIME\ncopy \"en_US\"\nEND LC_TIME\n", ".",
         "05:33:32 PM"},
        // U+066B ARABIC DECIMAL SEPARATOR: one character of two bytes.
        {"arabic-point.UTF-8", "UTF-8",
         "LC_NUMERIC\ndecimal_point \"<U066B>\"\nthousands_sep \"\"\ngrouping -1\nEND "
         "LC_NUMERIC\nLC_TIME\ncopy \"POSIX\"\nEND LC_TIME\n",
         "\u066B", "17:33:32"},
        // A middle dot in Latin-1 is one byte that is not UTF-8.
        {"middle-dot.ISO-8859-1", "ISO-8859-1",
         "LC_NUMERIC\ndecimal_point \"<U00B7>\"\nthousands_sep \"\"\ngrouping -1\nEND "
         "LC_NUMERIC\nLC_TIME\ncopy \"POSIX\"\nEND LC_TIME\n",
         ".", "17:33:32"},
    };
    for (const auto& c : cases) {
        Generate(c);
        const TThreadLocale locale(c.name);
        // A locale that is not loaded after Generate was not built in Folder.
        ASSERT_TRUE(locale.Loaded()) << c.name << " was not generated in " << Folder;
        EXPECT_EQ(TLocale::DecimalSeparator(), c.separator) << c.name;
        EXPECT_EQ(TLocale::LongTimeText(LocalTime(17, 33, 32)), c.time) << c.name;
    }
}

} // namespace
