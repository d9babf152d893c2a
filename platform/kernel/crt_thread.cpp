/*
 * Starts run-time threads on top of CreateThread and backs critical sections with a heap-allocated
 * recursive mutex. _beginthread passes a ThreadStart record to RunThread, which calls the routine,
 * closes the handle and frees the record. A section has to be initialised before it is entered;
 * with a null impl, Enter and Leave do nothing.
 */
#include "platform/kernel/crt_thread.h"

#include <mutex>
#include <new>

#include "platform/kernel/process.h"

namespace {

struct ThreadStart {
    BeginThreadRoutine routine;
    void* argument;
    HANDLE handle;
};

DWORD RunThread(LPVOID parameter) {
    auto* start = static_cast<ThreadStart*>(parameter);
    start->routine(start->argument);
    // The run time's own handle goes with the thread.
    CloseHandle(start->handle);
    delete start;
    return 0;
}

}  // namespace

extern "C" {

uintptr_t _beginthread(BeginThreadRoutine routine, unsigned, void* argument) {
    constexpr uintptr_t kFailed = ~uintptr_t{0};
    if (!routine) return kFailed;
    auto* start = new (std::nothrow) ThreadStart{routine, argument, 0};
    if (!start) return kFailed;
    // Held until the handle is stored, so the thread can close it.
    const HANDLE h = CreateThread(nullptr, 0, &RunThread, start, CREATE_SUSPENDED, nullptr);
    if (!h) {
        // The thread was not made, so RunThread will not free the record.
        delete start;
        return kFailed;
    }
    start->handle = h;
    ResumeThread(h);
    // Taken from the local copy: once resumed, the thread may already have deleted start.
    return h;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    if (!section) return;
    *section = {};
    section->impl = new std::recursive_mutex;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    if (section && section->impl) static_cast<std::recursive_mutex*>(section->impl)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    if (section && section->impl) static_cast<std::recursive_mutex*>(section->impl)->unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    if (!section) return;
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}

}  // extern "C"
