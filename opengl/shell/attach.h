// Process attach and detach, thread records and the driver lock: what every
// other part of the driver takes for granted once DllMain has run.
#pragma once

#include <cstdint>

#include "include/kvl_escape.h"
#include "platform/core/types.h"

struct GLContext;

struct ThreadRecord {
    uint32_t hook;          // WH_CALLWNDPROC hook for a window the thread owns
    uint32_t savedWndProc;  // window procedure the hook's subclassing replaced
    uint32_t lockOwnerId;   // from the display driver; 0 = none yet
    ThreadRecord* next;     // threadRecordList; records made on demand are not linked
};

// Process globals, one set per process (per loaded copy of the driver).
struct IcdProcessState {
    uint32_t osClass;  // 0/1/2 Windows 95/98/Me, 16/17/18 NT 4/2000/XP
    uint32_t isWin9x;
    HANDLE lockEvent;          // unnamed auto-reset event of this process
    DriverLockRecord* lock;    // registered with the display driver
    uint32_t lockRegistration;
    uint32_t threadSlot;       // TLS index holding each thread's ThreadRecord
    ThreadRecord threadList;   // sentinel of threadRecordList
    GLContext* noContextRecord;
    uint32_t processDetached;
    HINSTANCE module;
    uint32_t featureFlags;          // the device key's "Capabilities"
    uint32_t useSoftwareFallback;   // "pickSoftwareMicrosoft"
    uint32_t quillBufferSize, quillFlushThreshold, quillBboxThreshold;
    // Set by a generation whose display driver keeps its values in the first
    // table; 0 reads them through the second.
    uint32_t displayValueSecondMode;
};
IcdProcessState& icdProcess();

// Bits of `featureFlags`.
constexpr uint32_t kFeatureWaitVSync = 0x800;   // every swap waits for the retrace
constexpr uint32_t kFeatureNoFastSwap = 0x1000;  // swaps copy; no fast-swap surface

// DllMain reasons.
constexpr DWORD kDllProcessDetach = 0;
constexpr DWORD kDllProcessAttach = 1;
constexpr DWORD kDllThreadAttach = 2;
constexpr DWORD kDllThreadDetach = 3;
BOOL icdDllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

bool icdClassifyOs();
// Device key path under HKLM (out holds 1000 bytes); index -1 searches all video devices.
bool icdFindDeviceKey(int index, char* out, size_t outBytes);

// Takes the DriverLock for the calling thread (recursive). False, without the
// lock, when the thread has no owner id and cannot get one: the caller then
// fails with its generic failure.
bool icdLockDriver();
// Releases one level. Does nothing (and logs) unless the caller owns the lock.
void icdUnlockDriver();
// RAII form for C++ paths; check held().
class IcdDriverLock {
public:
    IcdDriverLock() : held_(icdLockDriver()) {}
    ~IcdDriverLock() { if (held_) icdUnlockDriver(); }
    IcdDriverLock(const IcdDriverLock&) = delete;
    IcdDriverLock& operator=(const IcdDriverLock&) = delete;
    bool held() const { return held_; }
private:
    bool held_;
};

// The calling thread's ThreadRecord, made on demand (not linked) when it has
// none; null when that fails.
ThreadRecord* icdEnsureThreadRecord();
ThreadRecord* icdCurrentThreadRecord();

GLContext* icdGetCurrentContext();
void icdSetCurrentContext(GLContext* context);

bool icdAttachThread();
bool icdDetachThread(ThreadRecord* record);
void icdUnlinkThreadRecord(ThreadRecord* record);
bool icdAttachFirstThread();
bool icdAbortThreadAttach();
// Puts a record made on demand on the thread list (a listed one stays as it is).
void icdListThreadRecord(ThreadRecord* record);

// What process attach and detach need of the context layer (contexts,
// drawables, the no-context record and its dispatch).
GLContext* icdCreateNoContextRecord();
void icdLinkNoContextRecord(GLContext* noContextRecord);  // contextListHead <-> record
void icdDestroyAllContexts();  // also frees the no-context record
void icdReleaseAllDrawables();
void gcInstallNoContextDispatch(GLContext* context);
bool icdPlatformProcessAttach(uint32_t threadId);
bool icdPlatformProcessDetach(uint32_t threadId);
// Handle of the rendering context whose GLContext is `context`, 0 when none.
uint32_t icdFindContextHandle(GLContext* context);
extern "C" BOOL DrvReleaseContext(HGLRC handle);
