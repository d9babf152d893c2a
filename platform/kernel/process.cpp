#include "platform/kernel/process.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/core/lasterror.h"
#include "platform/machine/machine.h"

namespace platform {
namespace {

// Fields other than the ids are guarded by the wait lock.
class ThreadObject : public Waitable {
public:
    ThreadObject(uint32_t pid, uint32_t tid, bool created)
        : Waitable(ObjectType::Thread), pid(pid), tid(tid), created(created) {}
    bool isSignalled(uint32_t) const override { return ended; }
    const uint32_t pid;
    uint32_t tid;        // set by a CreateThread thread once it runs (under `gate`)
    const bool created;  // made by CreateThread: its wrapper signals it
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    bool exitRequested = false;  // ExitThread gave `requestedCode`
    DWORD requestedCode = 0;

    // Start-up hand-over with CreateThread, and CREATE_SUSPENDED.
    std::mutex gate;
    std::condition_variable gateChanged;
    DWORD suspendCount = 0;
};

class ProcessObject : public Waitable {
public:
    explicit ProcessObject(uint32_t pid) : Waitable(ObjectType::Process), pid(pid) {}
    bool isSignalled(uint32_t) const override { return ended; }
    const uint32_t pid;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
};

// The runs' thread and process objects by id. A row lasts while its object has
// references; a process that ended is remembered so that it is not reopened.
struct Registry {
    std::mutex lock;
    std::unordered_map<uint32_t, std::weak_ptr<ThreadObject>> threads;
    std::unordered_map<uint32_t, std::weak_ptr<ProcessObject>> processes;
    std::set<uint32_t> endedPids;
    std::vector<ThreadHook> startHooks;

    Registry() {
        // After every other clean-up, so that a waiter on the process handle
        // finds the process fully run down.
        AddProcessExitHook(static_cast<ExitOrder>(1000), [this](uint32_t pid) { processEnded(pid); });
        AddThreadExitHook([this](uint32_t, uint32_t tid) { threadEnded(tid); });
    }

    void processEnded(uint32_t pid) {
        std::shared_ptr<ProcessObject> p;
        {
            std::lock_guard<std::mutex> g(lock);
            endedPids.insert(pid);
            auto it = processes.find(pid);
            if (it != processes.end()) p = it->second.lock();
        }
        if (p) UpdateWaitable(*p, [&] {
                p->ended = true;
                p->exitCode = ProcessExitCode(pid);
            });
    }

    // Threads that CreateThread did not make end here; CreateThread's own
    // threads are signalled by their wrapper once every exit hook has run.
    void threadEnded(uint32_t tid) {
        std::shared_ptr<ThreadObject> t = findThread(tid);
        if (!t || t->created) return;
        UpdateWaitable(*t, [&] {
            t->ended = true;
            t->exitCode = t->exitRequested ? t->requestedCode : 0;
        });
    }

    std::shared_ptr<ThreadObject> findThread(uint32_t tid) {
        std::lock_guard<std::mutex> g(lock);
        auto it = threads.find(tid);
        return it == threads.end() ? nullptr : it->second.lock();
    }

    void addThread(const std::shared_ptr<ThreadObject>& t) {
        std::lock_guard<std::mutex> g(lock);
        if (threads.size() > 64) std::erase_if(threads, [](const auto& row) { return row.second.expired(); });
        threads[t->tid] = t;
    }

    // The calling thread's object, made on first use for threads that
    // CreateThread did not start.
    std::shared_ptr<ThreadObject> currentThread() {
        uint32_t tid = CurrentTid();
        if (auto t = findThread(tid)) return t;
        auto t = std::make_shared<ThreadObject>(CurrentPid(), tid, false);
        addThread(t);
        return t;
    }
};

Registry& registry() {
    static auto* r = new Registry();
    return *r;
}

// The exit hooks must be in place before any process or thread can end.
[[maybe_unused]] const bool kRegistryReady = (registry(), true);

template <typename T>
std::shared_ptr<T> resolveAs(HANDLE h, ObjectType type) {
    return std::static_pointer_cast<T>(ResolveHandle(h, type));
}

// Runs on the new real thread: binds it, hands its id to CreateThread, waits
// out CREATE_SUSPENDED, runs the start hooks and the routine, then the exit
// hooks, and only then signals the handle.
void threadMain(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    BindThread(self->pid);
    uint32_t tid = CurrentTid();
    {
        std::unique_lock<std::mutex> g(self->gate);
        self->tid = tid;
        registry().addThread(self);
        self->gateChanged.notify_all();
        self->gateChanged.wait(g, [&] { return self->suspendCount == 0; });
    }

    // Also runs when ExitThread unwinds the thread.
    struct Finish {
        ThreadObject& self;
        DWORD code = 0;
        ~Finish() {
            RunThreadExitHooks();
            UpdateWaitable(self, [&] {
                self.ended = true;
                self.exitCode = self.exitRequested ? self.requestedCode : code;
            });
        }
    } finish{*self};

    std::vector<ThreadHook> hooks;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        hooks = registry().startHooks;
    }
    for (auto& h : hooks) h(self->pid, tid);
    finish.code = start(parameter);
}

}  // namespace

void AddThreadStartHook(ThreadHook hook) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.startHooks.push_back(std::move(hook));
}

KObjectRef ProcessObjectOf(uint32_t pid) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto& row = r.processes[pid];
    if (auto p = row.lock()) return p;
    if (r.endedPids.count(pid) || !ProcessAlive(pid)) {
        r.processes.erase(pid);
        return nullptr;
    }
    auto p = std::make_shared<ProcessObject>(pid);
    row = p;
    return p;
}

KObjectRef ResolveHandle(HANDLE h, ObjectType type) {
    if (h == kCurrentProcessPseudoHandle && (type == ObjectType::Any || type == ObjectType::Process)) {
        if (KObjectRef p = ProcessObjectOf(CurrentPid())) return p;
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (h == kCurrentThreadPseudoHandle && (type == ObjectType::Any || type == ObjectType::Thread))
        return registry().currentThread();
    return HandleLookup(h, type);
}

}  // namespace platform

using namespace platform;

extern "C" {

HANDLE GetCurrentProcess() { return kCurrentProcessPseudoHandle; }
HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }
DWORD GetCurrentProcessId() { return CurrentPid(); }
DWORD GetCurrentThreadId() { return CurrentTid(); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto self = std::make_shared<ThreadObject>(CurrentPid(), 0, true);
    self->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    HANDLE h = HandleCreate(self);
    if (!h) return 0;
    try {
        std::thread(threadMain, self, start, parameter).detach();
    } catch (const std::system_error&) {
        HandleClose(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // The id exists once the thread has bound itself; callers may use it at once.
    std::unique_lock<std::mutex> g(self->gate);
    self->gateChanged.wait(g, [&] { return self->tid != 0; });
    if (threadId) *threadId = self->tid;
    return h;
}

DWORD ResumeThread(HANDLE thread) {
    auto t = resolveAs<ThreadObject>(thread, ObjectType::Thread);
    if (!t) return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> g(t->gate);
    DWORD previous = t->suspendCount;
    if (previous > 0 && --t->suspendCount == 0) t->gateChanged.notify_all();
    return previous;
}

void ExitThread(DWORD exitCode) {
    auto t = registry().currentThread();
    WithWaitLock([&] {
        t->exitRequested = true;
        t->requestedCode = exitCode;
    });
    t.reset();
    // Unwinds the thread: CreateThread's wrapper (or, for other threads, the
    // thread's end) runs the exit hooks and signals the handle.
    pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto t = resolveAs<ThreadObject>(thread, ObjectType::Thread);
    if (!t) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    WithWaitLock([&] { *exitCode = t->exitCode; });
    return TRUE;
}

HANDLE OpenThread(DWORD, BOOL, DWORD threadId) {
    auto t = threadId == CurrentTid() ? registry().currentThread() : registry().findThread(threadId);
    if (!t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return HandleCreate(t);
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    KObjectRef p = processId ? ProcessObjectOf(processId) : nullptr;
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return HandleCreate(p);
}

DWORD GetProcessId(HANDLE process) {
    auto p = resolveAs<ProcessObject>(process, ObjectType::Process);
    return p ? p->pid : 0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto p = resolveAs<ProcessObject>(process, ObjectType::Process);
    if (!p) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    WithWaitLock([&] { *exitCode = p->exitCode; });
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    auto p = resolveAs<ProcessObject>(process, ObjectType::Process);
    if (!p) return FALSE;
    bool ended = false;
    WithWaitLock([&] { ended = p->ended; });
    if (ended || !ProcessAlive(p->pid)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    EndSimProcess(p->pid, exitCode);
    return TRUE;
}

BOOL CloseHandle(HANDLE object) {
    if (object == kCurrentProcessPseudoHandle || object == kCurrentThreadPseudoHandle) return TRUE;
    KObjectRef o = HandleLookup(object, ObjectType::Any);
    if (!o) return FALSE;
    // Window-system objects and module handles are not kernel handles.
    switch (o->type) {
        case ObjectType::Window:
        case ObjectType::DC:
        case ObjectType::Monitor:
        case ObjectType::Bitmap:
        case ObjectType::Palette:
        case ObjectType::Module:
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        default:
            return HandleClose(object);
    }
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD, BOOL,
                     DWORD options) {
    auto from = resolveAs<ProcessObject>(sourceProcess, ObjectType::Process);
    auto to = resolveAs<ProcessObject>(targetProcess, ObjectType::Process);
    if (!from || !to) return FALSE;
    KObjectRef object;
    if (from->pid == CurrentPid()) {
        object = ResolveHandle(source);
    } else if (HandleOwner(source) == from->pid) {
        object = HandleLookupAnyProcess(source, ObjectType::Any);
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    if (!object) return FALSE;
    HANDLE copy = HandleCreate(object, HandleScope::Process, to->pid);
    if (!copy) return FALSE;
    if (options & DUPLICATE_CLOSE_SOURCE) {
        ScopedProcess as(from->pid);
        CloseHandle(source);
    }
    if (target) *target = copy;
    return TRUE;
}

}  // extern "C"

// ---- System information -------------------------------------------------

namespace {

// NT 4.0 is always reported with its last service pack, the only one the
// driver package supports there.
constexpr DWORD kNt4ServicePack = 6;

DWORD clampToDword(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

// Simulated use: a quarter of physical memory in use, a page file twice its
// size, a 2 GB user address space of which 64 MB are taken.
constexpr uint64_t kUserSpace = 0x7FFE0000;
constexpr uint64_t kUserSpaceUsed = 64ull << 20;

}  // namespace

extern "C" {

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    const MachineConfig& m = Machine();
    if (m.getVersionFails) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    const OsVersion v = OsVersionOf(m.os);
    const bool nt = v.platformId == VER_PLATFORM_WIN32_NT;
    // OSVERSIONINFOEXA came with NT 4.0 SP6; the 9x family knows only the short form.
    DWORD size = info->dwOSVersionInfoSize;
    bool ex = size == sizeof(OSVERSIONINFOEXA) && nt;
    if (size != sizeof(OSVERSIONINFOA) && !ex) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    // The 9x family repeats major.minor in the build number's high word.
    info->dwBuildNumber = nt ? v.build : (v.major << 24) | (v.minor << 16) | v.build;
    info->dwPlatformId = v.platformId;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    DWORD servicePack = 0;
    if (nt) {
        servicePack = m.os == OsClass::NT4 ? kNt4ServicePack : m.servicePack;
        if (servicePack)
            std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "Service Pack %u", servicePack);
    }
    if (ex) {
        auto* e = reinterpret_cast<OSVERSIONINFOEXA*>(info);
        e->wServicePackMajor = static_cast<WORD>(servicePack);
        e->wServicePackMinor = 0;
        e->wSuiteMask = m.os == OsClass::WinXP ? VER_SUITE_SINGLEUSERTS : 0;
        e->wProductType = VER_NT_WORKSTATION;
        e->wReserved = 0;
    }
    return TRUE;
}

DWORD GetVersion() {
    const OsVersion v = OsVersionOf(Machine().os);
    DWORD word = (v.minor << 8) | v.major;
    return v.platformId == VER_PLATFORM_WIN32_NT ? (v.build << 16) | word : 0x80000000u | word;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (!status) return;
    MEMORYSTATUSEX ex{};
    ex.dwLength = sizeof ex;
    GlobalMemoryStatusEx(&ex);
    // Sizes past 4 GB do not fit the record's words; Windows reports all ones.
    status->dwLength = sizeof *status;
    status->dwMemoryLoad = ex.dwMemoryLoad;
    status->dwTotalPhys = clampToDword(ex.ullTotalPhys);
    status->dwAvailPhys = clampToDword(ex.ullAvailPhys);
    status->dwTotalPageFile = clampToDword(ex.ullTotalPageFile);
    status->dwAvailPageFile = clampToDword(ex.ullAvailPageFile);
    status->dwTotalVirtual = clampToDword(ex.ullTotalVirtual);
    status->dwAvailVirtual = clampToDword(ex.ullAvailVirtual);
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t total = Machine().physicalMemory;
    status->dwMemoryLoad = 25;
    status->ullTotalPhys = total;
    status->ullAvailPhys = total - total / 4;
    status->ullTotalPageFile = total * 2;
    status->ullAvailPageFile = total * 2 - total / 4;
    status->ullTotalVirtual = kUserSpace;
    status->ullAvailVirtual = kUserSpace - kUserSpaceUsed;
    status->ullAvailExtendedVirtual = 0;
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    DWORD processors = std::clamp<DWORD>(Machine().processorCount, 1, 32);
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = Ulong32ToPtr(0x00010000);
    info->lpMaximumApplicationAddress = Ulong32ToPtr(0x7FFEFFFF);
    info->dwActiveProcessorMask = processors == 32 ? 0xFFFFFFFFu : (DWORD_PTR{1} << processors) - 1;
    info->dwNumberOfProcessors = processors;
    info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
    info->wProcessorRevision = 0x0F02;
}

}  // extern "C"
