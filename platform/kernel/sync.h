// Kernel synchronisation objects (events, mutexes, semaphores), waits on them,
// the named-object namespace, interlocked operations, thread-local slots and
// the clocks. The Win32 functions are below in extern "C"; the platform's other
// stand-ins (video port, engine) use the C++ forms in namespace platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/handles.h"
#include "platform/core/types.h"

constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
// Longest object name accepted by the Create/Open functions.
constexpr size_t kMaxObjectName = 260;

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003;

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
// Slots per process, as XP has (64 in the thread block plus 1024 expansion slots).
constexpr DWORD TLS_MINIMUM_AVAILABLE = 64;
constexpr DWORD kTlsSlotCount = 1088;

// Security attributes are accepted and ignored: every object is accessible to
// every simulated process.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

namespace platform {

struct WaitBlock;  // one waiting call; private to the wait code

// A kernel object a thread can wait on. All waitable state is guarded by one
// process-wide wait lock; a subclass answers, under that lock, whether a given
// thread may take the object now and what taking it does. Other stand-ins may
// derive their own waitables and change their state through UpdateWaitable.
class Waitable : public KObject {
public:
    explicit Waitable(ObjectType t) : KObject(t) {}
    ~Waitable() override;

    // Under the wait lock: may thread `tid` take the object now?
    virtual bool isSignalled(uint32_t tid) const = 0;
    // Under the wait lock, when a wait on this object is satisfied: consume the
    // signal (auto-reset, count, ownership). True when the wait must report
    // WAIT_ABANDONED.
    virtual bool acquire(uint32_t /*tid*/) { return false; }

    std::vector<WaitBlock*> waiters;  // FIFO; guarded by the wait lock
};

// Runs `change` under the wait lock, then satisfies, oldest first, every wait
// on `object` that the new state allows.
void UpdateWaitable(Waitable& object, const std::function<void()>& change);
// Runs `fn` under the wait lock (to read a waitable's state consistently).
void WithWaitLock(const std::function<void()>& fn);

// The kernel objects of this file. Fields are guarded by the wait lock.
class EventObject : public Waitable {
public:
    EventObject(bool manualReset, bool initialState)
        : Waitable(ObjectType::Event), manualReset(manualReset), signalled(initialState) {}
    bool isSignalled(uint32_t) const override { return signalled; }
    bool acquire(uint32_t) override;
    const bool manualReset;
    bool signalled;
};

class MutexObject : public Waitable {
public:
    MutexObject();
    ~MutexObject() override;
    bool isSignalled(uint32_t tid) const override { return owner == 0 || owner == tid; }
    bool acquire(uint32_t tid) override;
    uint32_t owner = 0;      // thread id, 0 when free
    uint32_t recursion = 0;  // acquisitions not yet released by the owner
    bool abandoned = false;  // the owner ended holding it; the next taker is told
};

class SemaphoreObject : public Waitable {
public:
    SemaphoreObject(LONG initial, LONG maximum)
        : Waitable(ObjectType::Semaphore), count(initial), maximum(maximum) {}
    bool isSignalled(uint32_t) const override { return count > 0; }
    bool acquire(uint32_t) override;
    LONG count;
    const LONG maximum;
};

// Kernel-mode and stand-in forms. They work on objects, whoever's handle they
// came from (look a handle up with HandleLookupAnyProcess first).
std::shared_ptr<EventObject> CreateEventObject(bool manualReset, bool initialState);
// Signals an event (SetEvent, KeSetEvent). False when `object` is not an event.
// `previous` receives the state before the call (0 or 1).
bool SignalObject(const KObjectRef& object, LONG* previous = nullptr);
// Resets an event (ResetEvent, KeClearEvent); false when it is not an event.
bool ResetObject(const KObjectRef& object, LONG* previous = nullptr);
// Releases the waiting threads a set-then-reset releases (PulseEvent).
bool PulseObject(const KObjectRef& object);
// The current state of an event (KeReadStateEvent); 0 when not an event.
LONG ReadEventState(const KObjectRef& object);
// One ownership level of a mutex held by the calling thread; false with
// ERROR_NOT_OWNER otherwise.
bool ReleaseMutexObject(const KObjectRef& object);
// Adds `count` to a semaphore; false with ERROR_TOO_MANY_POSTS (count left
// unchanged) when it would pass the maximum, ERROR_INVALID_PARAMETER when
// count <= 0.
bool ReleaseSemaphoreObject(const KObjectRef& object, LONG count, LONG* previous = nullptr);

constexpr uint64_t kWaitForever = UINT64_MAX;
// Waits until one (all == false) or every (all == true) object may be taken by
// the calling thread, then takes it (them) at once. Returns WAIT_OBJECT_0 + i,
// WAIT_ABANDONED_0 + i, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE
// (an object is missing or not waitable) or ERROR_INVALID_PARAMETER (no
// objects, or one object twice in a wait for all). A time-out of 0 polls.
DWORD WaitObjects(std::span<const KObjectRef> objects, bool all, uint64_t timeoutMicroseconds);
DWORD WaitObject(const KObjectRef& object, uint64_t timeoutMicroseconds);

// The named-object namespace that every simulated process shares. Names are
// compared exactly; a "Global\" or "Local\" prefix names the same object as
// the bare name (there is one session). A name lasts while some handle (or
// other reference) keeps its object alive.
//
// Returns the live object called `name` if there is one of `type` (setting
// *existed), or stores and returns make()'s object. An object of another type
// under the name gives nullptr with ERROR_INVALID_HANDLE. `make` runs under
// the namespace's lock (so two creators cannot both make the object) and must
// not call back into these functions. File mappings and other named kernel
// objects belong in this one namespace too.
KObjectRef NamedObjectCreate(const std::string& name, ObjectType type, const std::function<KObjectRef()>& make,
                             bool* existed);
// The live object called `name`: nullptr with ERROR_FILE_NOT_FOUND when there
// is none, ERROR_INVALID_HANDLE when it has another type.
KObjectRef NamedObjectOpen(const std::string& name, ObjectType type);

}  // namespace platform

extern "C" {
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCSTR name);
HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

LONG InterlockedIncrement(volatile LONG* addend);
LONG InterlockedDecrement(volatile LONG* addend);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedExchangeAdd(volatile LONG* addend, LONG value);
LONG InterlockedCompareExchange(volatile LONG* destination, LONG exchange, LONG comparand);
LONGLONG InterlockedCompareExchange64(volatile LONGLONG* destination, LONGLONG exchange, LONGLONG comparand);
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);
PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand);

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

void Sleep(DWORD milliseconds);
DWORD GetTickCount();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
}
