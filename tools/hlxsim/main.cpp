// hlxsim: builds the simulated machine (the built-in one or a configuration
// file) and runs the main job's steps on it, then sums up what ran.
#include <iostream>
#include <string>

#include "platform/core/debuglog.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/config.h"
#include "platform/machine/machine.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/steps.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitStepFailed = 1;
// Also returned for a configuration file that does not load and for an unknown step name.
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: hlxsim [--config FILE] [--screenshot FILE] [--software-picture FILE] [--pixels-picture FILE] [--plugin-picture FILE] [--verbose] [--help]\n"
    "  --config FILE      build the machine from FILE (default: the built-in machine;\n"
    "                     docs/machine-config.md describes the file)\n"
    "  --screenshot FILE  write the picture of the screen to FILE (default: screen.png)\n"
    "  --software-picture FILE\n"
    "                     write the software-rendering step's window to FILE (default: software.png)\n"
    "  --pixels-picture FILE\n"
    "                     write the pixels step's window to FILE (default: pixels.png)\n"
    "  --step NAME        run only the step NAME (the control panel step runs itself so\n"
    "                     on a two-display machine)\n"
    "  --plugin-picture FILE\n"
    "                     write the 3D host step's window to FILE (default: plugin.png)\n"
    "  --verbose          print the debug log on standard error as it is written\n"
    "  --help             print this text\n"
    "exit codes:\n"
    "  0  every step passed\n"
    "  1  a step failed (standard error says which and why)\n"
    "  2  bad usage or a bad configuration\n";

// Run goes on to build the machine, Help exits with 0 and Bad with 2. For Bad, parseArgs has
// already printed the reason, and main adds the usage text.
enum class ArgResult { Run, Help, Bad };

// An option that takes a value, as "--name VALUE" or "--name=VALUE".
struct ValueOption {
    const char* name;
    // A pointer to member, so that one loop can store the value of any option in its own string
    // field.
    std::string hlxsim::Options::*field;
    const char* value;  // what the value is, for the usage error
};
// An option that takes a value needs a row here and its text in kUsage. Names are matched whole or
// up to "=", so the order of the rows does not matter.
constexpr ValueOption kValueOptions[] = {
    {"--config", &hlxsim::Options::configPath, "FILE"},
    {"--screenshot", &hlxsim::Options::screenshotPath, "FILE"},
    {"--software-picture", &hlxsim::Options::softwarePicturePath, "FILE"},
    {"--pixels-picture", &hlxsim::Options::pixelsPicturePath, "FILE"},
    {"--plugin-picture", &hlxsim::Options::pluginPicturePath, "FILE"},
    {"--step", &hlxsim::Options::onlyStep, "NAME"},
};

// Reads the arguments from left to right and stops at the first help request or error, so "--help"
// wins over a bad option that comes after it. When an option is repeated, the last value stays.
ArgResult parseArgs(int argc, char** argv, hlxsim::Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return ArgResult::Help;
        if (a == "--verbose" || a == "-v") {
            options->verbose = true;
            continue;
        }
        bool known = false;
        for (const ValueOption& o : kValueOptions) {
            const std::string name = o.name;
            std::string value;
            if (a == name) {
                // A following argument that starts with "--" counts as a missing value, so
                // "--screenshot --verbose" is an error and not a file called "--verbose". A value
                // that really starts that way can be given as "--screenshot=--name".
                if (i + 1 >= argc || std::string(argv[i + 1]).empty() || std::string(argv[i + 1]).rfind("--", 0) == 0) {
                    std::cerr << "hlxsim: " << name << " needs a " << o.value << "\n";
                    return ArgResult::Bad;
                }
                value = argv[++i];
            } else if (a.rfind(name + "=", 0) == 0) {
                // Skips the name and the equals sign: for "--step=abc" the name has 6 characters,
                // so the value starts at position 7.
                value = a.substr(name.size() + 1);
                if (value.empty()) {
                    std::cerr << "hlxsim: " << name << " needs a " << o.value << "\n";
                    return ArgResult::Bad;
                }
            } else {
                continue;
            }
            // The loop runs on through the remaining rows after a match. That does no harm,
            // because a still holds the option's own text and the names in the table are distinct.
            options->*o.field = value;
            known = true;
        }
        // Plain words without dashes end up here, and so does "--verbose=1", since the flags are
        // compared whole.
        if (!known) {
            std::cerr << "hlxsim: unknown option '" << a << "'\n";
            return ArgResult::Bad;
        }
    }
    return ArgResult::Run;
}

// The built-in machine: the default workstation with the timestamp
// interrupt on, so a client's waits sleep on the display driver's event
// instead of spinning, and OpenGL drawing on the host, so what a program
// draws shows. A file is read over it, so an empty file gives it.
platform::MachineConfig builtInMachine() {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.timestampInterrupt = true;
    c.openGl = platform::OpenGlRoad::Software;
    c.multimedia = true;
    return c;
}

// Returns false before MachineInit when the file does not load, so the machine is never set up
// from a half-read configuration. The caller then exits with the usage code.
bool buildMachine(const hlxsim::Options& options) {
    platform::MachineConfig config = builtInMachine();
    if (!options.configPath.empty()) {
        std::string error;
        // The loader writes into config, so the settings it starts from are passed as a separate
        // copy.
        const platform::MachineConfig base = config;
        if (!platform::LoadMachineConfigFile(options.configPath, &config, &error, &base)) {
            std::cerr << "hlxsim: " << error << "\n";
            return false;
        }
    }
    platform::MachineInit(config);
    std::cout << "hlxsim: machine from "
              << (options.configPath.empty() ? std::string("the built-in configuration") : options.configPath) << "\n";
    return true;
}

// Runs after a failed step too and prints what the steps had noted by then. The passed count
// leaves out the step that failed.
void printSummary(const hlxsim::RunFacts& f, size_t passed, size_t count) {
    std::cout << "== summary\n"
              << "  board: " << (f.board.empty() ? "(not reached)" : f.board) << "\n";
    for (const std::string& d : f.displays) std::cout << "  " << d << "\n";
    std::cout << "  miniport hlxqm: " << f.miniport << "; display driver hlxq: " << f.displayDriver
              << "; OpenGL driver hlxqgl: " << f.openGl << "\n";
    for (const std::string& r : f.ran) std::cout << "  ran: " << r << "\n";
    if (!f.picture.empty()) std::cout << "  picture: " << f.picture << "\n";
    std::cout << "  not built yet: OpenGL rendering on the chip (no chip back end: the driver draws triangles on\n"
                 "  the host on either road, not yet points, lines, fog or textured triangles), pixel paths;\n"
                 "  blends and gradients on the board (it logs them; the external image draws family 44's)\n"
              << "hlxsim: " << passed << " of " << count << " steps passed\n";
}

int runSteps(const hlxsim::Options& options) {
    size_t count = 0;
    const hlxsim::Step* steps = hlxsim::Steps(&count);
    if (!options.onlyStep.empty()) {
        size_t i = 0;
        while (i < count && options.onlyStep != steps[i].name) ++i;
        if (i == count) {
            std::cerr << "hlxsim: no step '" << options.onlyStep << "'\n" << kUsage;
            return kExitUsage;
        }
        // Narrows the list to the chosen step, so the loop and the summary treat it as the whole
        // run and report "1 of 1".
        steps += i;
        count = 1;
    }
    hlxsim::RunFacts facts;
    int rc = kExitOk;
    size_t passed = 0;
    // The counter is also the index of the current step. The break on failure skips the increment,
    // so a failure at index 3 leaves exactly 3 steps passed.
    for (; passed < count; ++passed) {
        const hlxsim::Step& step = steps[passed];
        // Each step gets a new context with an empty error, so a message from one step cannot show
        // up under another. The facts object is the one the summary prints at the end.
        hlxsim::StepContext ctx{options, std::cout, facts, {}};
        std::cout << "== " << step.name << "\n  " << step.shows << "\n";
        const bool ok = step.run(ctx);
        // Puts the step's own output ahead of the failure line, which goes to the other stream.
        std::cout.flush();
        if (!ok) {
            std::cerr << "hlxsim: step '" << step.name << "' failed: "
                      << (ctx.error.empty() ? "no reason given" : ctx.error) << "\n";
            rc = kExitStepFailed;
            break;
        }
    }
    // Reached after success and failure alike. The engine's driver is unloaded before the video
    // port.
    platform::engine::UnloadDriver();
    platform::vport::Unload();
    printSummary(facts, passed, count);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    hlxsim::Options options;
    switch (parseArgs(argc, argv, &options)) {
        case ArgResult::Help: std::cout << kUsage; return kExitOk;
        // Usage goes to standard error here but to standard output for --help, so asking for the
        // text can be piped while a mistake does not mix into normal output.
        case ArgResult::Bad: std::cerr << kUsage; return kExitUsage;
        case ArgResult::Run: break;
    }
    // Set before the machine is built, so that log lines written during the build are echoed as
    // well.
    platform::DebugLogEcho(options.verbose);
    if (!buildMachine(options)) return kExitUsage;
    return runSteps(options);
}
