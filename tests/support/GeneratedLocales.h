#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

// Locales that the machine may lack, compiled with localedef from a source
// (often only a category or two) into a folder under the temporary folder
// once and kept there; LOCPATH pointed there finds them.
class TGeneratedLocales
{
public:
    // Why no locale can be generated here, or nothing when one can.
    static std::optional<std::string> Missing()
    {
        if (!std::filesystem::is_directory("/usr/share/i18n/locales"))
            return "/usr/share/i18n/locales is missing: no locale can be generated";
        if (std::system("command -v localedef >/dev/null") != 0)
            return "localedef is missing: no locale can be generated";
        return std::nullopt;
    }

    static std::filesystem::path Folder()
    {
        return std::filesystem::temp_directory_path() /
               ("flowscale-test-locales-" + std::to_string(getuid()));
    }

    // Compiles into a private folder and moves the result into place, so that
    // test processes running side by side do not see half-written locales.
    static void Generate(const std::string& name, const std::string& charmap,
                         const std::string& source)
    {
        namespace fs = std::filesystem;
        const fs::path target = Folder() / name;
        if (fs::exists(target / "LC_NUMERIC"))
            return;
        fs::create_directories(Folder());
        const fs::path work = Folder() / ("tmp." + std::to_string(getpid()));
        fs::create_directories(work);
        std::ofstream(work / "source") << source;
        const std::string command = "localedef -c -i '" + (work / "source").string() + "' -f " +
                                    charmap + " '" + (work / name).string() + "' >/dev/null 2>&1";
        // -c writes the locale despite the warnings about the missing
        // categories, and then fails all the same: its status says nothing.
        [[maybe_unused]] const int status = std::system(command.c_str());
        std::error_code ignored;
        fs::rename(work / name, target, ignored);
        fs::remove_all(work);
    }
};
