// Simulated processes and the binding of real threads to them. Every real thread
// belongs to one simulated process; a thread that never bound itself belongs to
// the default application process. Kernel-mode code runs on the calling thread,
// so "the calling process" stays the user process during an escape or IOCTL.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kSystemPid = 4;

// The calling thread's simulated process and thread ids.
uint32_t CurrentPid();
uint32_t CurrentTid();

// Creates a simulated process with an image path such as "C:\\app\\viewer.exe".
uint32_t CreateSimProcess(const std::string& imagePath);
// The default application process (created on first use).
uint32_t DefaultPid();
bool ProcessAlive(uint32_t pid);
std::string ProcessImagePath(uint32_t pid);
std::vector<uint32_t> LiveProcesses();

// Moves the calling thread into `pid` until the returned binding ends.
class ScopedProcess {
public:
    explicit ScopedProcess(uint32_t pid);
    ~ScopedProcess();
    ScopedProcess(const ScopedProcess&) = delete;
    ScopedProcess& operator=(const ScopedProcess&) = delete;
private:
    uint32_t previous_;
};
void BindThread(uint32_t pid);

// Clean-ups that run when a simulated process ends, lowest order first
// (modules detach before handles close before memory is released).
enum class ExitOrder : int { Modules = 100, Engine = 200, Handles = 300, Memory = 400 };
using ProcessExitHook = std::function<void(uint32_t pid)>;
void AddProcessExitHook(ExitOrder order, ProcessExitHook hook);
// Ends a simulated process: runs the hooks, then marks it dead. Idempotent.
void EndSimProcess(uint32_t pid, uint32_t exitCode = 0);
uint32_t ProcessExitCode(uint32_t pid);

// Thread lifetime hooks (thread attach/detach of modules, abandoned mutexes).
using ThreadHook = std::function<void(uint32_t pid, uint32_t tid)>;
void AddThreadExitHook(ThreadHook hook);
// Runs the exit hooks for the calling thread now (a thread that ends through
// ExitThread or its start routine returning); otherwise they run at real thread exit.
void RunThreadExitHooks();

}  // namespace platform
