// The main job is a list of steps run in order on the machine built from the
// configuration. Each step prints what it did; the first failing step ends
// the run. Later parts of the package add their step as a row of the table.
#pragma once

#include <ostream>
#include <string>

namespace hlxsim {

struct Options {
    std::string configPath;  // empty: the built-in default machine
    bool verbose = false;
};

struct StepContext {
    const Options& options;
    std::ostream& out;
    std::string error;  // set by a failing step
};

struct Step {
    const char* name;
    bool (*run)(StepContext& ctx);
};

// Prints the machine in force: OS, memory, processors, board, displays.
bool PrintMachineStep(StepContext& ctx);
// Prints the registry's size and the adapters' device keys.
bool PrintRegistryStep(StepContext& ctx);

// Brings up the miniport on the simulated board and prints what it found.
bool MiniportStep(StepContext& ctx);

// Brings up the display driver on each display through the engine stand-in,
// then runs one client process on the command queue and prints its
// submissions, timestamps, ring indexes and clean-up.
bool DisplayStep(StepContext& ctx);

// Runs the OpenGL workload (load, pixel format, context, strings, unload) and
// prints each stage with the strings the driver reported.
bool OpenGlStep(StepContext& ctx);

// Runs the same workload in an application process on the display driver
// itself (no recording fake), and prints what the process leaves behind.
bool OpenGlOnDisplayStep(StepContext& ctx);

// The steps in the order they run.
const Step* Steps(size_t* count);

}  // namespace hlxsim
