// hlxsim: builds the simulated machine (the built-in default or a
// configuration file) and runs the main job's steps on it.
#include <iostream>
#include <string>

#include "platform/core/debuglog.h"
#include "platform/machine/config.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "tools/hlxsim/steps.h"

namespace {

// Exit codes: 0 every step passed, 1 a step failed, 2 bad usage or configuration.
constexpr int kExitOk = 0;
constexpr int kExitStepFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: hlxsim [--config FILE] [--verbose] [--help]\n"
    "  --config FILE  build the machine from FILE (default: the built-in machine)\n"
    "  --verbose      print the debug log at the end\n"
    "  --help         print this text\n";

enum class ArgResult { Run, Help, Bad };

ArgResult parseArgs(int argc, char** argv, hlxsim::Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") return ArgResult::Help;
        if (a == "--verbose" || a == "-v") {
            options->verbose = true;
        } else if (a == "--config" && i + 1 < argc) {
            options->configPath = argv[++i];
        } else if (a.rfind("--config=", 0) == 0) {
            options->configPath = a.substr(9);
        } else {
            std::cerr << "hlxsim: unknown option '" << a << "'\n";
            return ArgResult::Bad;
        }
    }
    return ArgResult::Run;
}

// The built-in demo clears "DisablePK3TSInterrupt" on every adapter, so the
// miniport enables the timestamp interrupt and a client's waits sleep on the
// display driver's event instead of spinning (a file states its own choice).
void LetWaitsSleep() {
    for (const platform::DisplayConfig& d : platform::Machine().displays) {
        HKEY root = 0;
        std::string path;
        if (platform::RegistrySplitKernelPath(d.deviceKey, &root, &path))
            platform::RegistrySetDword(root, path, "DisablePK3TSInterrupt", 0);
    }
}

bool buildMachine(const hlxsim::Options& options) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    if (!options.configPath.empty()) {
        std::string error;
        if (!platform::LoadMachineConfigFile(options.configPath, &config, &error)) {
            std::cerr << "hlxsim: " << error << "\n";
            return false;
        }
    }
    platform::MachineInit(config);
    if (options.configPath.empty()) LetWaitsSleep();
    std::cout << "hlxsim: machine from "
              << (options.configPath.empty() ? std::string("the built-in default") : options.configPath) << "\n";
    return true;
}

int runSteps(const hlxsim::Options& options) {
    size_t count = 0;
    const hlxsim::Step* steps = hlxsim::Steps(&count);
    for (size_t i = 0; i < count; ++i) {
        hlxsim::StepContext ctx{options, std::cout, {}};
        std::cout << "== " << steps[i].name << "\n";
        bool ok = steps[i].run(ctx);
        std::cout.flush();
        if (!ok) {
            std::cerr << "hlxsim: step '" << steps[i].name << "' failed"
                      << (ctx.error.empty() ? "" : ": " + ctx.error) << "\n";
            return kExitStepFailed;
        }
    }
    std::cout << "hlxsim: " << count << " steps passed\n";
    return kExitOk;
}

void printDebugLog() {
    std::cout << "== debug log\n";
    for (const auto& line : platform::DebugLog()) {
        std::cout << "  " << line;
        if (line.empty() || line.back() != '\n') std::cout << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    hlxsim::Options options;
    switch (parseArgs(argc, argv, &options)) {
        case ArgResult::Help: std::cout << kUsage; return kExitOk;
        case ArgResult::Bad: std::cerr << kUsage; return kExitUsage;
        case ArgResult::Run: break;
    }
    if (!buildMachine(options)) return kExitUsage;
    int rc = runSteps(options);
    if (options.verbose) printDebugLog();
    return rc;
}
