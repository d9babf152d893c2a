// OpenGL on the display driver, shown by the sample application run as a user
// runs it: its own process, built beside hlxsim, its machine from the same
// configuration file. Nothing of hlxsim's own machine is shared with it, so
// what it prints is what any application would see.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/hlxsim/child_program.h"
#include "tools/hlxsim/steps.h"

extern char** environ;

namespace hlxsim {

namespace {

constexpr char kSample[] = "hello_gl_c";
constexpr char kConfigVariable[] = "HLX_MACHINE_CONFIG";
// The sample's debugger output comes on its standard error: a working run
// writes none, and a wait on the board that gave up says there what it
// waited for.
constexpr char kDebugEchoSetting[] = "HLX_DEBUG_ECHO=1";
// Far above what the sample takes under the sanitisers on a loaded host; only
// a child hung outside every bounded wait reaches it.
constexpr auto kSampleTimeLimit = std::chrono::seconds(120);
// A child that has reported trouble on standard error (a wait on the board
// that gave up) and has not ended this long after is stalled: it is stopped
// then, rather than at the time limit, and the step fails with its report.
constexpr auto kAfterReportLimit = std::chrono::seconds(20);

}  // namespace

std::string BesideThisProgram(const char* name) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return name;
    const std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + name;
}

namespace {

std::string readAll(FILE* f) {
    std::string text;
    std::rewind(f);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    return text;
}

// The application library's variables the step sets itself or keeps from
// the sample: an inherited one would give the child another machine, end it
// early or have it write pictures hlxsim did not ask for.
constexpr const char* kOwnVariables[] = {kConfigVariable, "HLX_FRAMES", "HLX_SCREENSHOT", "HLX_DEBUG_ECHO"};

bool isOwnVariable(const char* entry) {
    for (const char* name : kOwnVariables) {
        const size_t n = std::strlen(name);
        if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return true;
    }
    return false;
}

// hlxsim's own environment, with the variable naming hlxsim's configuration
// file, or without it for the built-in machine. The child's debugger output
// is always echoed.
std::vector<std::string> childEnvironment(const std::string& configPath) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!isOwnVariable(*e)) env.emplace_back(*e);
    if (!configPath.empty()) env.push_back(std::string(kConfigVariable) + "=" + configPath);
    env.push_back(kDebugEchoSetting);
    return env;
}

enum class Ended { ByItself, AtTheTimeLimit, StalledAfterReport, WaitFailed };

// Waits for `child` for at most the time limit, and for at most
// kAfterReportLimit after it first wrote to `err`; a child still running
// then is killed.
Ended waitBounded(pid_t child, FILE* err, int* waitStatus) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + kSampleTimeLimit;
    auto reportDeadline = std::chrono::steady_clock::time_point::max();
    for (;;) {
        const pid_t done = waitpid(child, waitStatus, WNOHANG);
        if (done == child) return Ended::ByItself;
        if (done < 0) return Ended::WaitFailed;
        const auto now = std::chrono::steady_clock::now();
        struct stat errStat {};
        if (reportDeadline == std::chrono::steady_clock::time_point::max() && fstat(fileno(err), &errStat) == 0 &&
            errStat.st_size > 0)
            reportDeadline = now + kAfterReportLimit;
        if (now >= deadline || now >= reportDeadline) {
            kill(child, SIGKILL);
            waitpid(child, waitStatus, 0);
            return now >= reportDeadline ? Ended::StalledAfterReport : Ended::AtTheTimeLimit;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// Its standard output and error are caught in files that vanish when closed
// (no pipe the child could fill while nobody reads it).
ChildRun RunProgram(const std::string& path, std::vector<std::string> env, std::vector<std::string> args) {
    ChildRun r;
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    if (!out || !err) {
        r.failure = "no temporary file for its output";
    } else {
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = path;
        std::vector<char*> argv{program.data()};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, fileno(out), 1);
        posix_spawn_file_actions_adddup2(&files, fileno(err), 2);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, program.c_str(), &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        int waitStatus = 0;
        const Ended ended = spawned == 0 ? waitBounded(child, err, &waitStatus) : Ended::WaitFailed;
        if (spawned != 0)
            r.failure = "it did not start (" + std::string(std::strerror(spawned)) + ")";
        else if (ended == Ended::StalledAfterReport)
            r.failure = "it did not end within " + std::to_string(kAfterReportLimit.count()) +
                        " s of reporting trouble and was stopped";
        else if (ended != Ended::ByItself)
            r.failure = "it did not end within " + std::to_string(kSampleTimeLimit.count()) + " s and was stopped";
        else if (WIFSIGNALED(waitStatus))
            r.failure = "it was ended by signal " + std::to_string(WTERMSIG(waitStatus));
        else
            r.status = WEXITSTATUS(waitStatus);
        r.out = readAll(out);
        r.err = readAll(err);
    }
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    return r;
}

namespace {

std::string firstLine(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "nothing on standard error" : line;
}

void printIndented(std::ostream& out, const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out << "    " << line << "\n";
}

}  // namespace

bool OpenGlOnDisplayStep(StepContext& ctx) {
    ctx.out << "  " << kSample << " prints:\n";
    const ChildRun r = RunProgram(BesideThisProgram(kSample), childEnvironment(ctx.options.configPath));
    printIndented(ctx.out, r.out);
    if (!r.err.empty()) {
        ctx.out << "  " << kSample << " reports on standard error:\n";
        printIndented(ctx.out, r.err);
    }
    if (r.failure.empty() && r.status == 0) {
        ctx.facts.openGl = "came up";
        ctx.facts.ran.push_back(std::string("the sample ") + kSample +
                                " made an OpenGL context current in its own process, cleared and drew its "
                                "triangle");
        return true;
    }
    ctx.facts.openGl = "did not come up";
    ctx.error = std::string("the sample ") + kSample + " (" + BesideThisProgram(kSample) + ") failed: " +
                (r.failure.empty() ? "exit status " + std::to_string(r.status) : r.failure) + "; " +
                firstLine(r.err);
    return false;
}

}  // namespace hlxsim
