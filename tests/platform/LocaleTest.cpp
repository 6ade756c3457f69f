#include "platform/Locale.h"

#include "support/EnvironmentVariable.h"
#include "support/LocalTime.h"
#include "support/ThreadLocale.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path LocaleSources = "/usr/share/i18n/locales";

TEST(Locale, BuiltInLocalesUseAPointAndTwentyFourHours)
{
    for (const char* name : {"C", "C.UTF-8"}) {
        const TThreadLocale locale(name);
        ASSERT_TRUE(locale.Loaded()) << name;
        EXPECT_EQ(TLocale::DecimalSeparator(), ".") << name;
        // The fraction of the second is cut, not rounded.
        EXPECT_EQ(TLocale::LongTimeText(LocalTime(17, 33, 32)), QStringLiteral("17:33:32")) << name;
        EXPECT_EQ(TLocale::LongTimeText(LocalTime(7, 5, 9)), QStringLiteral("07:05:09")) << name;
    }
}

// Locales with only the two categories that matter here, compiled with
// localedef into a folder under the temporary folder once and kept there.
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
        if (!fs::is_directory(LocaleSources))
            GTEST_SKIP() << LocaleSources << " is missing: no locale can be generated";
        if (system("command -v localedef >/dev/null") != 0)
            GTEST_SKIP() << "localedef is missing: no locale can be generated";
        LocPath.emplace("LOCPATH", Folder.c_str());
    }

    // Compiles into a private folder and moves the result into place, so that
    // test processes running side by side do not see half-written locales.
    void Generate(const GeneratedCase& c)
    {
        const fs::path target = Folder / c.name;
        if (fs::exists(target / "LC_NUMERIC"))
            return;
        fs::create_directories(Folder);
        const fs::path work = Folder / ("tmp." + std::to_string(getpid()));
        fs::create_directories(work);
        std::ofstream(work / "source") << c.source;
        const std::string command = "localedef -c -i '" + (work / "source").string() + "' -f " +
                                    c.charmap + " '" + (work / c.name).string() +
                                    "' >/dev/null 2>&1";
        // -c writes the locale despite the warnings about the missing
        // categories, and then fails all the same: its status says nothing.
        [[maybe_unused]] const int status = system(command.c_str());
        std::error_code ignored;
        fs::rename(work / c.name, target, ignored);
        fs::remove_all(work);
    }

    const fs::path Folder =
        fs::temp_directory_path() / ("flowscale-test-locales-" + std::to_string(getuid()));
    std::optional<TEnvironmentVariable> LocPath;
};

TEST_F(GeneratedLocale, FollowsTheLocaleOfTheThread)
{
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
        ASSERT_TRUE(locale.Loaded()) << c.name << " was not generated in " << Folder;
        EXPECT_EQ(TLocale::DecimalSeparator(), c.separator) << c.name;
        EXPECT_EQ(TLocale::LongTimeText(LocalTime(17, 33, 32)), c.time) << c.name;
    }
}

} // namespace
