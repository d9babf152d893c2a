/*
 * Keeps a table of simulated processes and a thread-local record that ties a real thread to one of
 * them. Ids are handed out lazily, on the first question or binding. Ending a process copies the
 * registered hooks under the table lock, then runs them unlocked as the dying process, in two
 * groups around the moment it is marked dead. Entries stay in the table afterwards, so image path
 * and exit code remain readable.
 */
#include "platform/core/current.h"

#include <atomic>
#include <map>
#include <mutex>

namespace platform {
namespace {

// `ending` is set when the end begins and `alive` drops after the clean-up hooks, so a process
// still counts as alive while those run.
struct ProcessEntry {
    std::string image;
    bool alive = true;
    bool ending = false;
    uint32_t exitCode = 0;
};

struct ProcessTable {
    std::mutex lock;
    std::map<uint32_t, ProcessEntry> processes;
    std::multimap<int, ProcessExitHook> exitHooks;
    std::vector<ThreadHook> threadExitHooks;
    uint32_t nextPid = 0x100;
    uint32_t defaultPid = 0;

    ProcessTable() { processes[kSystemPid] = ProcessEntry{"System", true, false, 0}; }
};

ProcessTable& table() {
    // Allocated once and not destroyed, so threads that exit during program shutdown can still
    // lock it.
    static ProcessTable* t = new ProcessTable();
    return *t;
}

std::atomic<uint32_t> g_nextTid{0x104};

struct ThreadState {
    uint32_t pid = 0;
    uint32_t tid = 0;
    bool exited = false;
    ~ThreadState() {
        // A thread that never got an id was never seen by this code and gets no exit hooks.
        if (tid && !exited) RunThreadExitHooks();
    }
};
thread_local ThreadState t_thread;

}  // namespace

uint32_t DefaultPid() {
    ProcessTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    // Also true again after the default process has ended, so the next caller gets a fresh one
    // with a new pid.
    if (t.defaultPid == 0) {
        t.defaultPid = t.nextPid;
        t.nextPid += 4;
        t.processes[t.defaultPid] = ProcessEntry{"C:\\Program Files\\Application\\app.exe"};
    }
    return t.defaultPid;
}

uint32_t CurrentPid() {
    if (t_thread.pid == 0) t_thread.pid = DefaultPid();
    return t_thread.pid;
}

uint32_t CurrentTid() {
    if (t_thread.tid == 0) t_thread.tid = g_nextTid.fetch_add(4);
    return t_thread.tid;
}

uint32_t CreateSimProcess(const std::string& imagePath) {
    ProcessTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    uint32_t pid = t.nextPid;
    t.nextPid += 4;
    t.processes[pid] = ProcessEntry{imagePath};
    return pid;
}

bool ProcessAlive(uint32_t pid) {
    ProcessTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.processes.find(pid);
    return it != t.processes.end() && it->second.alive;
}

std::string ProcessImagePath(uint32_t pid) {
    ProcessTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.processes.find(pid);
    return it == t.processes.end() ? std::string() : it->second.image;
}

std::vector<uint32_t> LiveProcesses() {
    ProcessTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    std::vector<uint32_t> out;
    for (auto& [pid, p] : t.processes)
        if (p.alive) out.push_back(pid);
    return out;
}

void BindThread(uint32_t pid) {
    // Taking an id now makes sure the exit hooks run for a bound thread, since ~ThreadState skips
    // threads without one.
    CurrentTid();
    t_thread.pid = pid;
}

ScopedProcess::ScopedProcess(uint32_t pid) : previous_(CurrentPid()) { BindThread(pid); }
ScopedProcess::~ScopedProcess() { BindThread(previous_); }

void AddProcessExitHook(ExitOrder order, ProcessExitHook hook) {
    ProcessTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.exitHooks.emplace(static_cast<int>(order), std::move(hook));
}

// Hooks of this order and later see the process already ended: the process
// object is signalled there, and whoever waits on it must find it gone.
constexpr int kAfterEndOrder = 1000;

void EndSimProcess(uint32_t pid, uint32_t exitCode) {
    ProcessTable& t = table();
    std::vector<ProcessExitHook> hooks, afterEnd;
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.processes.find(pid);
        // An unknown pid is ignored, and so is a second call while the hooks are still running,
        // for example from one of them.
        if (it == t.processes.end() || !it->second.alive || it->second.ending) return;
        it->second.ending = true;
        it->second.exitCode = exitCode;
        // The multimap yields hooks by ascending order value, and those of equal order as they
        // were registered. Copies are taken because a hook may call back into functions that lock
        // this non-recursive mutex.
        for (auto& [order, h] : t.exitHooks) (order < kAfterEndOrder ? hooks : afterEnd).push_back(h);
    }
    // Clean-ups run as the dying process, as the system's process rundown does.
    {
        ScopedProcess as(pid);
        for (auto& h : hooks) h(pid);
    }
    {
        std::lock_guard<std::mutex> g(t.lock);
        t.processes[pid].alive = false;
        // Threads already bound to this pid keep it; new ones will be given a new default process.
        if (t.defaultPid == pid) t.defaultPid = 0;
    }
    ScopedProcess as(pid);
    for (auto& h : afterEnd) h(pid);
}

uint32_t ProcessExitCode(uint32_t pid) {
    ProcessTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.processes.find(pid);
    return it == t.processes.end() ? 0 : it->second.exitCode;
}

void AddThreadExitHook(ThreadHook hook) {
    ProcessTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.threadExitHooks.push_back(std::move(hook));
}

void RunThreadExitHooks() {
    if (t_thread.exited) return;
    // Set before the hooks run, so neither a nested call nor the later thread-local destructor
    // runs them twice.
    t_thread.exited = true;
    std::vector<ThreadHook> hooks;
    {
        ProcessTable& t = table();
        std::lock_guard<std::mutex> g(t.lock);
        hooks = t.threadExitHooks;
    }
    // DefaultPid takes the table lock itself, so this has to come after the block above.
    uint32_t pid = t_thread.pid ? t_thread.pid : DefaultPid();
    uint32_t tid = CurrentTid();
    for (auto& h : hooks) h(pid, tid);
}

}  // namespace platform
