/*
 * Starts the report program as a child process with an edited copy of the test's environment,
 * waits for it to end, and returns what it left behind. The child's standard output and error go
 * to two files in the temporary folder, which are read back whole and then removed. Status is the
 * exit code, or 128 plus the signal number when a signal ended the child. Leading words such as a
 * wrapper command can go before the program, and the program path can be replaced.
 */
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// One run of the real flowscale-report binary, to its end: its status and
// what it printed on its standard output and standard error.
struct TReportRun
{
    // Stays -1 only in a run built by hand; Of always sets it from the child's end.
    int Status = -1;
    std::string Out;
    std::string Err;

    // Runs it with `args` and the test's environment, where each variable of
    // `changes` is set to its value, or unset when it has none; when given,
    // through the command `through` (such as setpriv) and from a copy.
    static TReportRun Of(const std::vector<std::string>& args,
                         const std::map<std::string, std::optional<std::string>>& changes = {},
                         const std::vector<std::string>& through = {},
                         const std::string& program = FLOWSCALE_REPORT)
    {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string entry = *variable;
            // An inherited entry is kept only when its name, the text before the first '=', is not
            // among the changes, so a change both replaces and unsets: with PATH=/bin and changes
            // {PATH: nullopt}, PATH is dropped and nothing is added back.
            if (!changes.contains(entry.substr(0, entry.find('='))))
                environment.push_back(entry);
        }
        // Only names with a value are appended; a name mapped to nullopt is left out, which unsets
        // it.
        for (const auto& [name, value] : changes)
            if (value)
                environment.push_back(name + '=' + *value);
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        const std::string stem = "flowscale-report-run-" + std::to_string(getpid());
        const std::string out = (folder / (stem + ".out")).string();
        const std::string err = (folder / (stem + ".err")).string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child creates or truncates both files on descriptors 1 and 2 before the program
        // starts, so none of its text reaches the test's own console.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> words = through;
        words.push_back(program);
        words.insert(words.end(), args.begin(), args.end());
        // argv and envp point into the strings of words and environment, which must outlive the
        // spawn; data() gives the non-const char* the call takes.
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        // The first word is looked up on PATH, and envp becomes the child's whole environment.
        const int spawned =
            posix_spawnp(&pid, words.front().c_str(), &actions, nullptr, argv.data(), envp.data());
        // Freed before the throw, so a failed start leaks nothing.
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + words.front());
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by SIGKILL (9) gives 137, as a shell reports it.
        TReportRun run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Read(out),
                       Read(err)};
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return run;
    }

    static std::string Read(const std::string& file)
    {
        // Binary mode returns the bytes unchanged; a missing file reads as empty.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};
