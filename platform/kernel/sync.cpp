#include "platform/kernel/sync.h"
#include "platform/kernel/clock.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/current.h"
#include "platform/core/lasterror.h"
#include "platform/kernel/process.h"

namespace platform {

// One waiting call. It lives on the waiting thread's stack and sits in the
// waiter list of each object it waits on until that thread takes it out; a
// signaller that satisfies it sets `done` and `result` and wakes its thread.
struct WaitBlock {
    uint32_t tid = 0;
    std::span<Waitable* const> objects;
    bool all = false;
    bool done = false;
    DWORD result = WAIT_TIMEOUT;
    std::condition_variable wake;
};

namespace {

// Every waitable's state, and every waiter list, is guarded by this one lock:
// a wait for all must see and take several objects at one instant.
std::mutex& waitLock() {
    static auto* m = new std::mutex();
    return *m;
}

// Under the wait lock: takes what `wb` waits for if it may be taken now.
bool trySatisfy(WaitBlock& wb) {
    const auto& objs = wb.objects;
    if (wb.all) {
        for (Waitable* o : objs)
            if (!o->isSignalled(wb.tid)) return false;
        DWORD result = WAIT_OBJECT_0;
        for (size_t i = 0; i < objs.size(); ++i)
            if (objs[i]->acquire(wb.tid) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        wb.result = result;
        return true;
    }
    for (size_t i = 0; i < objs.size(); ++i) {
        if (!objs[i]->isSignalled(wb.tid)) continue;
        bool abandoned = objs[i]->acquire(wb.tid);
        wb.result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
        return true;
    }
    return false;
}

// Under the wait lock: satisfies, oldest first, the waits the object's new
// state allows. Each satisfied wait consumes what it took, so an auto-reset
// event or a count of one releases exactly one waiter.
void wakeWaiters(Waitable& o) {
    for (WaitBlock* wb : o.waiters) {
        if (wb->done || !trySatisfy(*wb)) continue;
        wb->done = true;
        wb->wake.notify_one();
    }
}

// Mutexes that some thread owns, so that a thread's end can abandon its own.
std::unordered_set<MutexObject*>& ownedMutexes() {
    static auto* s = [] {
        AddThreadExitHook([](uint32_t, uint32_t tid) {
            std::vector<MutexObject*> mine;
            std::lock_guard<std::mutex> g(waitLock());
            for (MutexObject* m : ownedMutexes())
                if (m->owner == tid) mine.push_back(m);
            for (MutexObject* m : mine) {
                ownedMutexes().erase(m);
                m->owner = 0;
                m->recursion = 0;
                m->abandoned = true;
                wakeWaiters(*m);
            }
        });
        return new std::unordered_set<MutexObject*>();
    }();
    return *s;
}

}  // namespace

Waitable::~Waitable() = default;

void UpdateWaitable(Waitable& object, const std::function<void()>& change) {
    std::lock_guard<std::mutex> g(waitLock());
    change();
    wakeWaiters(object);
}

void WithWaitLock(const std::function<void()>& fn) {
    std::lock_guard<std::mutex> g(waitLock());
    fn();
}

bool EventObject::acquire(uint32_t) {
    if (!manualReset) signalled = false;
    return false;
}

bool MutexObject::acquire(uint32_t tid) {
    if (owner == 0) {
        owner = tid;
        recursion = 0;
        ownedMutexes().insert(this);
    }
    ++recursion;
    bool wasAbandoned = abandoned;
    abandoned = false;
    return wasAbandoned;
}

// Sets up the owned-mutex list (and its thread-exit hook) before any mutex
// can be taken, outside the wait lock.
MutexObject::MutexObject() : Waitable(ObjectType::Mutex) { ownedMutexes(); }

MutexObject::~MutexObject() {
    std::lock_guard<std::mutex> g(waitLock());
    ownedMutexes().erase(this);
}

bool SemaphoreObject::acquire(uint32_t) {
    --count;
    return false;
}

std::shared_ptr<EventObject> CreateEventObject(bool manualReset, bool initialState) {
    return std::make_shared<EventObject>(manualReset, initialState);
}

namespace {

template <typename T>
T* as(const KObjectRef& object, ObjectType type) {
    if (!object || object->type != type) return nullptr;
    return dynamic_cast<T*>(object.get());
}

}  // namespace

bool SignalObject(const KObjectRef& object, LONG* previous) {
    auto* e = as<EventObject>(object, ObjectType::Event);
    if (!e) return false;
    UpdateWaitable(*e, [&] {
        if (previous) *previous = e->signalled ? 1 : 0;
        e->signalled = true;
    });
    return true;
}

bool ResetObject(const KObjectRef& object, LONG* previous) {
    auto* e = as<EventObject>(object, ObjectType::Event);
    if (!e) return false;
    std::lock_guard<std::mutex> g(waitLock());
    if (previous) *previous = e->signalled ? 1 : 0;
    e->signalled = false;
    return true;
}

bool PulseObject(const KObjectRef& object) {
    auto* e = as<EventObject>(object, ObjectType::Event);
    if (!e) return false;
    // Only threads already waiting see the pulse: set, satisfy them, reset.
    std::lock_guard<std::mutex> g(waitLock());
    e->signalled = true;
    wakeWaiters(*e);
    e->signalled = false;
    return true;
}

LONG ReadEventState(const KObjectRef& object) {
    auto* e = as<EventObject>(object, ObjectType::Event);
    if (!e) return 0;
    std::lock_guard<std::mutex> g(waitLock());
    return e->signalled ? 1 : 0;
}

bool ReleaseMutexObject(const KObjectRef& object) {
    auto* m = as<MutexObject>(object, ObjectType::Mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    uint32_t tid = CurrentTid();
    std::lock_guard<std::mutex> g(waitLock());
    if (m->owner != tid) {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--m->recursion == 0) {
        m->owner = 0;
        ownedMutexes().erase(m);
        wakeWaiters(*m);
    }
    return true;
}

bool ReleaseSemaphoreObject(const KObjectRef& object, LONG count, LONG* previous) {
    auto* s = as<SemaphoreObject>(object, ObjectType::Semaphore);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard<std::mutex> g(waitLock());
    if (count > s->maximum - s->count) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return false;
    }
    if (previous) *previous = s->count;
    s->count += count;
    wakeWaiters(*s);
    return true;
}

DWORD WaitObjects(std::span<const KObjectRef> objects, bool all, uint64_t timeoutMicroseconds) {
    if (objects.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // The caller's references keep the objects alive for the whole wait, so the
    // block can hold plain pointers.
    std::vector<Waitable*> waitables;
    waitables.reserve(objects.size());
    for (const KObjectRef& o : objects) {
        auto* w = dynamic_cast<Waitable*>(o.get());
        if (!w) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (all && std::find(waitables.begin(), waitables.end(), w) != waitables.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        waitables.push_back(w);
    }

    WaitBlock wb;
    wb.tid = CurrentTid();
    wb.objects = waitables;
    wb.all = all;

    std::unique_lock<std::mutex> lock(waitLock());
    if (trySatisfy(wb)) return wb.result;
    if (timeoutMicroseconds == 0) return WAIT_TIMEOUT;

    for (Waitable* w : waitables) w->waiters.push_back(&wb);
    // Anything beyond a few centuries is forever (and would overflow the clock).
    constexpr uint64_t kLongest = 10'000'000'000'000'000ull;
    if (timeoutMicroseconds >= kLongest) {
        wb.wake.wait(lock, [&] { return wb.done; });
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutMicroseconds);
        wb.wake.wait_until(lock, deadline, [&] { return wb.done; });
    }
    for (Waitable* w : waitables) std::erase(w->waiters, &wb);
    return wb.done ? wb.result : WAIT_TIMEOUT;
}

DWORD WaitObject(const KObjectRef& object, uint64_t timeoutMicroseconds) {
    return WaitObjects(std::span<const KObjectRef>(&object, 1), false, timeoutMicroseconds);
}

// ---- Named objects ----------------------------------------------------------

namespace {

struct NameTable {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<KObject>> names;
    size_t insertsSinceSweep = 0;

    // Drops the names whose objects are gone, now and then, so the table does
    // not grow with every name ever used.
    void sweep() {
        if (++insertsSinceSweep < 256) return;
        insertsSinceSweep = 0;
        std::erase_if(names, [](const auto& row) { return row.second.expired(); });
    }
};

NameTable& nameTable() {
    static auto* t = new NameTable();
    return *t;
}

std::string canonicalName(const std::string& name) {
    for (const char* prefix : {"Global\\", "Local\\"})
        if (name.starts_with(prefix)) return name.substr(std::char_traits<char>::length(prefix));
    return name;
}

}  // namespace

KObjectRef NamedObjectCreate(const std::string& name, ObjectType type, const std::function<KObjectRef()>& make,
                             bool* existed) {
    NameTable& t = nameTable();
    std::string key = canonicalName(name);
    KObjectRef object;
    std::lock_guard<std::mutex> g(t.lock);
    if (KObjectRef live = t.names[key].lock()) {
        if (live->type != type) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (existed) *existed = true;
        return live;
    }
    object = make();
    if (!object) return nullptr;
    object->name = key;
    t.names[key] = object;
    t.sweep();
    if (existed) *existed = false;
    return object;
}

KObjectRef NamedObjectOpen(const std::string& name, ObjectType type) {
    NameTable& t = nameTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.names.find(canonicalName(name));
    KObjectRef live = it == t.names.end() ? nullptr : it->second.lock();
    if (!live) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (live->type != type) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return live;
}

}  // namespace platform

using namespace platform;

namespace {

// Creates (or, for a name in use, opens) an object and gives the caller a
// handle. Last error: ERROR_ALREADY_EXISTS when opened, 0 when new.
HANDLE createObject(LPCSTR name, ObjectType type, const std::function<KObjectRef()>& make) {
    KObjectRef object;
    bool existed = false;
    if (name && *name) {
        if (std::char_traits<char>::length(name) > kMaxObjectName) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        object = NamedObjectCreate(name, type, make, &existed);
    } else {
        object = make();
    }
    if (!object) return 0;
    HANDLE h = HandleCreate(object);
    if (!h) return 0;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE openObject(LPCSTR name, ObjectType type) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    KObjectRef object = NamedObjectOpen(name, type);
    return object ? HandleCreate(object) : 0;
}

uint64_t toMicroseconds(DWORD ms) { return ms == INFINITE ? kWaitForever : uint64_t{ms} * 1000; }

}  // namespace

extern "C" {

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return createObject(name, ObjectType::Event,
                        [&] { return CreateEventObject(manualReset != FALSE, initialState != FALSE); });
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return openObject(name, ObjectType::Event); }

BOOL SetEvent(HANDLE event) { return SignalObject(ResolveHandle(event, ObjectType::Event)) ? TRUE : FALSE; }
BOOL ResetEvent(HANDLE event) { return ResetObject(ResolveHandle(event, ObjectType::Event)) ? TRUE : FALSE; }
BOOL PulseEvent(HANDLE event) { return PulseObject(ResolveHandle(event, ObjectType::Event)) ? TRUE : FALSE; }

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    // Ownership is taken before the name is published, so no other process can
    // slip in between; an existing mutex opened by name is not taken.
    return createObject(name, ObjectType::Mutex, [&] {
        auto m = std::make_shared<MutexObject>();
        if (initialOwner) {
            uint32_t tid = CurrentTid();
            WithWaitLock([&] { m->acquire(tid); });
        }
        return m;
    });
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) { return openObject(name, ObjectType::Mutex); }

BOOL ReleaseMutex(HANDLE mutex) {
    KObjectRef m = ResolveHandle(mutex, ObjectType::Mutex);
    return m && ReleaseMutexObject(m) ? TRUE : FALSE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return createObject(name, ObjectType::Semaphore,
                        [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); });
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) { return openObject(name, ObjectType::Semaphore); }

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    KObjectRef s = ResolveHandle(semaphore, ObjectType::Semaphore);
    return s && ReleaseSemaphoreObject(s, releaseCount, previousCount) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    KObjectRef object = ResolveHandle(handle);
    if (!object) return WAIT_FAILED;
    return WaitObject(object, toMicroseconds(milliseconds));
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::array<KObjectRef, MAXIMUM_WAIT_OBJECTS> objects;
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = ResolveHandle(handles[i]);
        if (!objects[i]) return WAIT_FAILED;
    }
    return WaitObjects(std::span<const KObjectRef>(objects.data(), count), waitAll != FALSE,
                       toMicroseconds(milliseconds));
}

// ---- Interlocked ------------------------------------------------------------

LONG InterlockedIncrement(volatile LONG* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchangeAdd(volatile LONG* addend, LONG value) {
    return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* destination, LONG exchange, LONG comparand) {
    // On failure the builtin stores the value found into `comparand`; on success
    // it was equal to it. Either way `comparand` ends as the initial value.
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
LONGLONG InterlockedCompareExchange64(volatile LONGLONG* destination, LONGLONG exchange, LONGLONG comparand) {
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

}  // extern "C"

// ---- Thread-local slots -----------------------------------------------------

namespace {

// A process's slot allocation. A slot's generation moves on when it is freed,
// so a value any thread stored before reads as 0 afterwards, as TlsFree clears
// the slot in every thread of the process.
struct TlsProcess {
    std::mutex lock;  // guards `used`
    std::array<bool, kTlsSlotCount> used{};
    std::array<std::atomic<uint32_t>, kTlsSlotCount> generation{};
};

struct TlsTable {
    std::mutex lock;
    // Kept for the life of the run: threads cache the pointer, and a process's
    // record is small.
    std::unordered_map<uint32_t, TlsProcess*> processes;

    TlsTable() {
        AddProcessExitHook(ExitOrder::Memory, [this](uint32_t pid) {
            TlsProcess* p = nullptr;
            {
                std::lock_guard<std::mutex> g(lock);
                auto it = processes.find(pid);
                if (it == processes.end()) return;
                p = it->second;
            }
            std::lock_guard<std::mutex> g(p->lock);
            for (DWORD i = 0; i < kTlsSlotCount; ++i)
                if (p->used[i]) {
                    p->used[i] = false;
                    p->generation[i].fetch_add(1);
                }
        });
    }

    TlsProcess* find(uint32_t pid) {
        std::lock_guard<std::mutex> g(lock);
        TlsProcess*& p = processes[pid];
        if (!p) p = new TlsProcess();
        return p;
    }
};

TlsTable& tlsTable() {
    static auto* t = new TlsTable();
    return *t;
}

struct TlsCell {
    void* value = nullptr;
    uint32_t generation = 0;
};

// The calling thread's values, per simulated process it has run as (a thread
// can move between processes through ScopedProcess).
struct ThreadTls {
    std::unordered_map<uint32_t, std::vector<TlsCell>> byPid;
    uint32_t cachedPid = 0;
    std::vector<TlsCell>* cachedCells = nullptr;
    TlsProcess* cachedProcess = nullptr;

    void select(uint32_t pid) {
        if (pid == cachedPid && cachedCells) return;
        auto& cells = byPid[pid];
        if (cells.empty()) cells.resize(kTlsSlotCount);
        cachedPid = pid;
        cachedCells = &cells;
        cachedProcess = tlsTable().find(pid);
    }
};

// The record is freed by a thread-specific key's destructor, which runs after
// the thread's C++ thread_local destructors: the thread exit hooks (a module's
// thread detach) run from one of those and may still read their slots.
thread_local ThreadTls* t_tls = nullptr;

pthread_key_t threadTlsKey() {
    static const pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, [](void* p) {
            delete static_cast<ThreadTls*>(p);
            t_tls = nullptr;
        });
        return k;
    }();
    return key;
}

ThreadTls& threadTls(uint32_t pid) {
    if (!t_tls) {
        t_tls = new ThreadTls();
        pthread_setspecific(threadTlsKey(), t_tls);
    }
    t_tls->select(pid);
    return *t_tls;
}

}  // namespace

extern "C" {

DWORD TlsAlloc() {
    TlsProcess* p = tlsTable().find(CurrentPid());
    std::lock_guard<std::mutex> g(p->lock);
    for (DWORD i = 0; i < kTlsSlotCount; ++i)
        if (!p->used[i]) {
            p->used[i] = true;
            return i;
        }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
    TlsProcess* p = tlsTable().find(CurrentPid());
    std::lock_guard<std::mutex> g(p->lock);
    if (index >= kTlsSlotCount || !p->used[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    p->used[index] = false;
    p->generation[index].fetch_add(1);
    return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
    if (index >= kTlsSlotCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ThreadTls& tls = threadTls(CurrentPid());
    const TlsCell& cell = (*tls.cachedCells)[index];
    void* value = cell.generation == tls.cachedProcess->generation[index].load() ? cell.value : nullptr;
    // Callers tell a stored 0 from a failure by the last error.
    SetLastError(ERROR_SUCCESS);
    return value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
    if (index >= kTlsSlotCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ThreadTls& tls = threadTls(CurrentPid());
    TlsCell& cell = (*tls.cachedCells)[index];
    cell.value = value;
    cell.generation = tls.cachedProcess->generation[index].load();
    return TRUE;
}

// ---- Time ---------------------------------------------------------------

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    // On the simulated clock a sleep is time passing: whoever waits for it
    // (timers, other sleepers) sees it at once.
    if (platform::ClockSimulated()) {
        platform::AdvanceClock(milliseconds);
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() { return static_cast<DWORD>(platform::ClockMilliseconds()); }

// The counter runs at 10 MHz, the rate later Windows versions report: fine
// enough for frame timing, and count * 1000 stays far from overflow.
constexpr LONGLONG kPerformanceFrequency = 10'000'000;

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    count->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    frequency->QuadPart = kPerformanceFrequency;
    return TRUE;
}

}  // extern "C"
