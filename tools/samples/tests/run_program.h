// Runs a program as a user runs it from a shell: its own process, the test's
// environment less the application library's variables plus the ones given,
// its streams caught in files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace samples_testing {

namespace fs = std::filesystem;

// The samples and the tests' programs land beside the test program.
inline fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out, err;
};

inline Outcome RunAs(const fs::path& program, const std::vector<std::string>& variables,
                   const std::vector<std::string>& arguments = {}) {
    static int runs = 0;
    const std::string tag = "samples_run_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
    const fs::path outFile = tag + ".out", errFile = tag + ".err";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("HLX_", 0) != 0) env.emplace_back(*e);
    env.insert(env.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    Outcome r;
    int waitStatus = 0;
    if (posix_spawn(&child, args[0].c_str(), &files, nullptr, argv.data(), envp.data()) == 0 &&
        waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus))
        r.status = WEXITSTATUS(waitStatus);
    posix_spawn_file_actions_destroy(&files);
    r.out = Slurp(outFile);
    r.err = Slurp(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
}

}  // namespace samples_testing
