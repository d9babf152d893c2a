// Test support shared by every deliverable's tests: a fresh simulated machine
// per test, simulated processes, and the debug log.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/debuglog.h"
#include "platform/machine/machine.h"

namespace platform::testing {

// Builds the machine for one test (default configuration unless given) and
// clears the debug log; ending it restores the default machine.
class TestMachine {
public:
    TestMachine();
    explicit TestMachine(const MachineConfig& config);
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;
    MachineConfig& config() { return MachineMutable(); }
};

// A simulated process for the length of a test; its clean-ups run at the end
// (or earlier through end()).
class TestProcess {
public:
    explicit TestProcess(const std::string& image = "C:\\test\\app.exe");
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;
    uint32_t pid() const { return pid_; }
    // Runs `fn` on the calling thread as this process.
    void run(const std::function<void()>& fn);
    // Runs `fn` on a new real thread bound to this process, and joins it.
    void runThread(const std::function<void()>& fn);
    void end(uint32_t exitCode = 0);
private:
    uint32_t pid_;
};

// True when some debug-log line contains `text`.
bool DebugLogHas(const std::string& text);

}  // namespace platform::testing
