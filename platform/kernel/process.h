// Threads, processes, handles and system information: CreateThread and the
// thread-start hooks, process and thread handles (waitable, signalled when they
// end), CloseHandle/DuplicateHandle, and GetVersionExA, GlobalMemoryStatus and
// GetSystemInfo from the simulated machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/types.h"
#include "platform/kernel/sync.h"

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_DUP_HANDLE = 0x0040;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001F0FFF;
constexpr DWORD THREAD_QUERY_INFORMATION = 0x0040;
constexpr DWORD THREAD_ALL_ACCESS = 0x001F03FF;

constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

// GetCurrentProcess/GetCurrentThread values. The process one equals
// INVALID_HANDLE_VALUE, as on Windows: code that checks CreateFileA's result
// against it must not pass it to CloseHandle expecting a failure.
constexpr HANDLE kCurrentProcessPseudoHandle = 0xFFFFFFFFu;
constexpr HANDLE kCurrentThreadPseudoHandle = 0xFFFFFFFEu;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr WORD VER_SUITE_SINGLEUSERTS = 0x0100;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;  // on the 9x family the high word repeats major.minor
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(offsetof(OSVERSIONINFOA, dwPlatformId) == 16);
static_assert(offsetof(OSVERSIONINFOA, szCSDVersion) == 20);

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);
static_assert(offsetof(OSVERSIONINFOEXA, wServicePackMajor) == 148);
static_assert(offsetof(OSVERSIONINFOEXA, wSuiteMask) == 152);
static_assert(offsetof(OSVERSIONINFOEXA, wProductType) == 154);

// The 32-bit layout: the sizes are DWORDs, as a 32-bit caller sees them.
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;  // percent in use
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};
static_assert(sizeof(MEMORYSTATUS) == 32);
static_assert(offsetof(MEMORYSTATUS, dwTotalPhys) == 8);
static_assert(offsetof(MEMORYSTATUS, dwAvailVirtual) == 28);

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
    ULONGLONG ullTotalPageFile;
    ULONGLONG ullAvailPageFile;
    ULONGLONG ullTotalVirtual;
    ULONGLONG ullAvailVirtual;
    ULONGLONG ullAvailExtendedVirtual;
};
static_assert(sizeof(MEMORYSTATUSEX) == 64);
static_assert(offsetof(MEMORYSTATUSEX, ullTotalPhys) == 8);
static_assert(offsetof(MEMORYSTATUSEX, ullAvailExtendedVirtual) == 56);

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;

// Never written to a boundary record, so the address fields are native.
struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
static_assert(offsetof(SYSTEM_INFO, dwPageSize) == 4);
static_assert(offsetof(SYSTEM_INFO, lpMinimumApplicationAddress) == 8);
static_assert(offsetof(SYSTEM_INFO, dwActiveProcessorMask) == 24);
static_assert(offsetof(SYSTEM_INFO, dwNumberOfProcessors) == 32);
static_assert(offsetof(SYSTEM_INFO, dwAllocationGranularity) == 40);
static_assert(offsetof(SYSTEM_INFO, wProcessorRevision) == 46);
static_assert(sizeof(SYSTEM_INFO) == 48);

namespace platform {

// Hooks run on every thread CreateThread starts, on that thread, before its
// start routine (the module loader's DLL_THREAD_ATTACH). Threads that were not
// made by CreateThread get no start hook, as threads that existed before a
// load get no thread attach. Their ends run the thread exit hooks (current.h).
void AddThreadStartHook(ThreadHook hook);

// The waitable object of a simulated process: signalled once the process has
// ended and every exit hook has run. nullptr when `pid` never lived, or ended
// with no reference to its object left.
KObjectRef ProcessObjectOf(uint32_t pid);

// Looks a handle of the calling process up as the Win32 functions do: the
// GetCurrentProcess/GetCurrentThread values name the caller's own process and
// thread; anything else goes to HandleLookup (nullptr + ERROR_INVALID_HANDLE).
KObjectRef ResolveHandle(HANDLE h, ObjectType type = ObjectType::Any);

}  // namespace platform

extern "C" {
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// Starts a real thread in the calling simulated process. `stackSize` and the
// security attributes are ignored; CREATE_SUSPENDED holds the start routine
// until ResumeThread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);
DWORD ResumeThread(HANDLE thread);
// Ends the calling thread: its exit hooks run and its handle is signalled.
[[noreturn]] void ExitThread(DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
HANDLE OpenThread(DWORD access, BOOL inherit, DWORD threadId);

HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// The id of the process a handle names; 0 (ERROR_INVALID_HANDLE) for a bad handle.
DWORD GetProcessId(HANDLE process);
// Ends the process the handle names (its exit hooks run on the calling thread).
// Real threads it started keep running until their routines return.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

BOOL CloseHandle(HANDLE object);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options);

BOOL GetVersionExA(OSVERSIONINFOA* info);
DWORD GetVersion();
void GlobalMemoryStatus(MEMORYSTATUS* status);
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
void GetSystemInfo(SYSTEM_INFO* info);
}
