/*
 * Ties the simulator's machine and process calls to object lifetimes, so a test that returns early
 * still gets the default machine back and its process ended.
 */
#include "platform/testing/test_machine.h"

namespace platform::testing {

TestMachine::TestMachine() : TestMachine(DefaultMachineConfig()) {}

TestMachine::TestMachine(const MachineConfig& config) {
    MachineInit(config);
    DebugLogClear();
}

TestMachine::~TestMachine() { MachineInit(DefaultMachineConfig()); }

TestProcess::TestProcess(const std::string& image) : pid_(CreateSimProcess(image)) {}

TestProcess::~TestProcess() { end(); }

void TestProcess::run(const std::function<void()>& fn) {
    ScopedProcess as(pid_);
    fn();
}

void TestProcess::runThread(const std::function<void()>& fn) {
    std::thread t([&] {
        // Capturing by reference works because the join below keeps `fn` and this object alive
        // until the thread ends.
        BindThread(pid_);
        fn();
    });
    t.join();
}

void TestProcess::end(uint32_t exitCode) { EndSimProcess(pid_, exitCode); }

bool DebugLogHas(const std::string& text) { return DebugLogText().find(text) != std::string::npos; }

}  // namespace platform::testing
