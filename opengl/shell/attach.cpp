// Process and thread attach and detach, the ThreadRecords and the DriverLock.
#include "opengl/shell/attach.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "opengl/shell/adapter.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/pbuffer.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/options.h"
#include "opengl/shell/overlay.h"
#include "opengl/shell/swap.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_thread.h"

namespace {

// Brings the driver up and down for the process and its threads, and provides the lock that
// serialises driver work. icdDllMain routes each loader call: process attach creates the lock, the
// thread slot, the no-context record and the first ThreadRecord, then reads the settings from the
// registry; detach takes these apart. A thread's record sits in the thread slot and holds the
// owner id which icdLockDriver writes into the lock word, so a thread needs that id before it can
// lock. The last part finds the registry key of a display device. All of it shares the state
// below.
IcdProcessState g_process{};
// DllMain runs serialised by the loader, but a thread that entered the driver
// before it was loaded may still unlink its own record meanwhile.
std::mutex g_listMutex;

// The process words read from the device's private key.
struct PrivateSetting {
    const char* name;
    // A pointer to member lets one loop fill whichever process word the row names.
    uint32_t IcdProcessState::*field;
};
constexpr PrivateSetting kPrivateSettings[] = {
    {"pickSoftwareMicrosoft", &IcdProcessState::useSoftwareFallback},
    {"QUILLBufferSize", &IcdProcessState::quillBufferSize},
    {"QUILLFlushThreshold", &IcdProcessState::quillFlushThreshold},
    {"QUILLBboxThreshold", &IcdProcessState::quillBboxThreshold},
};

uint32_t atomicLoad(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
bool atomicCas(uint32_t* p, uint32_t expected, uint32_t desired) {
    // The strong form does not fail spuriously, so a failure means the word really differed. The
    // value found is dropped, and callers load the word again.
    return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// The list is circular, with g_process.threadList as its head, and an empty list points to itself.
// A listed record therefore never has a null next, and null marks a record that is not listed.
void linkThreadRecord(ThreadRecord* record) {
    std::lock_guard<std::mutex> guard(g_listMutex);
    record->next = g_process.threadList.next;
    g_process.threadList.next = record;
}

// Returns null for an empty list. The drain loops must unlink the record they get, or they would
// receive the same one again.
ThreadRecord* firstThreadRecord() {
    std::lock_guard<std::mutex> guard(g_listMutex);
    ThreadRecord* first = g_process.threadList.next;
    return first == &g_process.threadList ? nullptr : first;
}

void makeNoContextCurrentIfNone() {
    // A real context stays current. This runs after icdAttachThread because icdSetCurrentContext
    // takes the driver lock, which needs the thread's owner id.
    if (icdGetCurrentContext() == nullptr && g_process.noContextRecord) {
        icdSetCurrentContext(g_process.noContextRecord);
        gcInstallNoContextDispatch(g_process.noContextRecord);
    }
}

// Thread attach steps 1-4 (the no-context step only when `makeCurrent`).
bool attachThreadRecord() {
    auto* record = static_cast<ThreadRecord*>(icdAllocZeroed(sizeof(ThreadRecord)));
    if (!record) {
        icdSetLastError(kIcdErrNoMemory);
        return false;
    }
    linkThreadRecord(record);
    // The record must be in the slot before icdAttachThread, which looks it up there. If that call
    // fails, the record stays linked and in the slot for the caller's clean-up.
    TlsSetValue(g_process.threadSlot, record);
    if (!icdAttachThread()) return false;
    makeNoContextCurrentIfNone();
    return true;
}

// Undoes process attach from step 4 on when a later step refuses the load, so
// a refused load leaves no registration, thread id, event or slot behind.
void abandonAttach() {
    if (g_process.noContextRecord) icdDestroyAllContexts();
    g_process.noContextRecord = nullptr;
    // Runs while the slot and the lock still exist, since detaching a thread uses both.
    while (ThreadRecord* record = firstThreadRecord()) {
        icdUnlinkThreadRecord(record);
        icdDetachThread(record);
    }
    if (g_process.threadSlot != TLS_OUT_OF_INDEXES) TlsFree(g_process.threadSlot);
    g_process.threadSlot = TLS_OUT_OF_INDEXES;
    // The driver drops its registration before the memory it refers to is released.
    icdEscUnmapLockWord(g_process.lockRegistration);
    VirtualFree(g_process.lock, 0, MEM_RELEASE);
    g_process.lock = nullptr;
    CloseHandle(g_process.lockEvent);
    g_process.lockEvent = 0;
    icdCloseErrorLog();
}

bool processAttach(HINSTANCE module) {
    g_process = IcdProcessState{};
    g_process.threadList.next = &g_process.threadList;
    // Index 0 is a valid thread slot, so "no slot" has to be marked with this value instead of the
    // zero left by the reset.
    g_process.threadSlot = TLS_OUT_OF_INDEXES;
    g_process.module = module;
    icdUnbindMonitorFunctions();
    icdResetOptionTable();

    if (!icdClassifyOs()) return false;

    // One unnamed event per process: a shared named event would let another
    // process's waiter swallow the wake-up meant for ours.
    g_process.lockEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!g_process.lockEvent) return false;

    // The record lies in process memory below 4 GiB, so its address fits the request word.
    g_process.lock = static_cast<DriverLockRecord*>(
        VirtualAlloc(nullptr, sizeof(DriverLockRecord), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    // Either failure is undone on the spot, since the thread slot, the records and the error log
    // that abandonAttach also handles do not exist yet.
    if (!g_process.lock || !icdEscMapLockWord(PtrToUlong32(g_process.lock), &g_process.lockRegistration)) {
        if (g_process.lock) VirtualFree(g_process.lock, 0, MEM_RELEASE);
        g_process.lock = nullptr;
        CloseHandle(g_process.lockEvent);
        g_process.lockEvent = 0;
        return false;
    }

    icdResetOverlayPlane();
    // A freshly loaded driver waits for the retrace: a previous load's
    // wglSwapIntervalEXT(0) must not carry over.
    icdProcessSwapInterval = 1;
    icdInitErrorLog();
    // A failure here is not tested at once: icdAttachFirstThread refuses the missing slot and the
    // load is then abandoned.
    g_process.threadSlot = TlsAlloc();

    g_process.noContextRecord = icdCreateNoContextRecord();
    if (!g_process.noContextRecord) {
        abandonAttach();
        return false;
    }
    // The no-context record has to exist before the first thread attaches, because that step makes
    // it current.
    icdLinkNoContextRecord(g_process.noContextRecord);

    if (!icdAttachFirstThread()) {
        abandonAttach();
        return false;
    }

    if (!icdPlatformProcessAttach(GetCurrentThreadId())) {
        // Everything that process detach takes apart has been built by now, so the ordinary detach
        // path does the undoing.
        icdDllMain(module, kDllProcessDetach, nullptr);
        return false;
    }

    // A machine without the device key or its private key still runs with
    // the table's settings, not with zeros.
    for (const PrivateSetting& setting : kPrivateSettings) {
        int32_t option = 0;
        icdOptionDefault(setting.name, &option);
        g_process.*setting.field = static_cast<uint32_t>(option);
    }

    char path[1000];
    // An index of -1 asks for the first display whose key can be found. Having no key is not an
    // error; the defaults set above stay in force.
    if (!icdFindDeviceKey(-1, path, sizeof(path))) return true;
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0, value = 0, bytes = sizeof(value);
        // This value replaces all the feature flags, so it must be read before the next one, which
        // adds a single bit to them. It counts only when it is exactly 4 bytes long.
        if (RegQueryValueExA(key, "Capabilities", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &bytes) ==
                ERROR_SUCCESS &&
            bytes == 4)
            g_process.featureFlags = value;
        value = 0;
        // The previous query overwrote the size with the length it returned, so it is set again.
        bytes = sizeof(value);
        if (RegQueryValueExA(key, "VSLRULE_DISPLAYSRESTRICTMODESLARGEDESKTOP", nullptr, &type,
                             reinterpret_cast<LPBYTE>(&value), &bytes) == ERROR_SUCCESS &&
            value != 0)
            g_process.featureFlags |= kFeatureNoFastSwap;
        RegCloseKey(key);
    }

    std::string priv = std::string(path) + "\\OpenGL\\Private";
    // The key is opened just to learn whether it exists; without it the defaults must not be
    // overwritten by the reads below.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, priv.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
    RegCloseKey(key);
    for (const PrivateSetting& setting : kPrivateSettings)
        g_process.*setting.field = static_cast<uint32_t>(icdReadOption(priv.c_str(), setting.name));
    MEMORYSTATUS memory{};
    memory.dwLength = sizeof(memory);
    GlobalMemoryStatus(&memory);
    // With 128 MiB (0x8000000 bytes) of physical memory or less, 16 replaces the buffer size just
    // read from the registry.
    if (memory.dwTotalPhys <= 0x8000000) g_process.quillBufferSize = 16;
    return true;
}

BOOL processDetach() {
    // Contexts, pbuffers and drawables go first, while the thread records and the driver lock are
    // still there.
    icdDestroyAllContexts();
    g_process.noContextRecord = nullptr;
    icdDestroyAllPbuffers();
    icdReleaseAllDrawables();
    if (!icdPlatformProcessDetach(GetCurrentThreadId())) return FALSE;
    while (ThreadRecord* record = firstThreadRecord()) {
        icdUnlinkThreadRecord(record);
        icdDetachThread(record);
    }
    if (g_process.threadSlot != TLS_OUT_OF_INDEXES) TlsFree(g_process.threadSlot);
    g_process.threadSlot = TLS_OUT_OF_INDEXES;
    if (g_process.lock) {
        // If the driver refuses to unregister the lock, the memory is kept, because the
        // registration still refers to it.
        if (!icdEscUnmapLockWord(g_process.lockRegistration)) return FALSE;
        VirtualFree(g_process.lock, 0, MEM_RELEASE);
        g_process.lock = nullptr;
    }
    if (g_process.lockEvent) CloseHandle(g_process.lockEvent);
    g_process.lockEvent = 0;
    icdCloseErrorLog();
    icdUnbindMonitorFunctions();
    // Set last, so it marks a detach that ran to its end; the early returns above leave it unset.
    g_process.processDetached = 1;
    return TRUE;
}

}  // namespace

IcdProcessState& icdProcess() { return g_process; }

bool icdClassifyOs() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info)) return false;
    // Version 4.10 gives class 1 and 4.90 class 2 on the Windows 9x side; on NT, version 4 gives
    // 16, 5.0 gives 17 and 5.1 gives 18. Other NT major versions keep 0, so isWin9x is what tells
    // the two families apart.
    uint32_t os = 0;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        os = info.dwMinorVersion < 10 ? 0 : info.dwMinorVersion < 90 ? 1 : 2;
    } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (info.dwMajorVersion == 3 || info.dwMajorVersion == 4)
            os = 16;
        else if (info.dwMajorVersion == 5)
            os = info.dwMinorVersion == 0 ? 17 : 18;
    }
    g_process.osClass = os;
    g_process.isWin9x = info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    return true;
}

BOOL icdDllMain(HINSTANCE module, DWORD reason, LPVOID) {
    switch (reason) {
    case kDllProcessAttach:
        return processAttach(module) ? TRUE : FALSE;
    case kDllProcessDetach:
        return processDetach();
    case kDllThreadAttach:
        return attachThreadRecord() ? TRUE : FALSE;
    case kDllThreadDetach: {
        auto* record = static_cast<ThreadRecord*>(TlsGetValue(g_process.threadSlot));
        // Unlinking comes first because icdDetachThread frees the record, and a freed record must
        // not remain on the list.
        if (record) icdUnlinkThreadRecord(record);
        return icdDetachThread(record) ? TRUE : FALSE;
    }
    default:
        return TRUE;
    }
}

bool icdAttachFirstThread() {
    if (g_process.threadSlot == TLS_OUT_OF_INDEXES) return false;
    return attachThreadRecord();
}

bool icdAbortThreadAttach() {
    auto* record = static_cast<ThreadRecord*>(TlsGetValue(g_process.threadSlot));
    if (record) icdUnlinkThreadRecord(record);
    return icdDetachThread(record);
}

void icdUnlinkThreadRecord(ThreadRecord* record) {
    std::lock_guard<std::mutex> guard(g_listMutex);
    // The walk keeps the predecessor so that the record can be cut out. A record that is not
    // listed, such as one made on demand, is not found and nothing changes.
    for (ThreadRecord* p = &g_process.threadList; p->next != &g_process.threadList; p = p->next) {
        if (p->next == record) {
            p->next = record->next;
            // Null marks the record as unlisted again, which icdListThreadRecord relies on.
            record->next = nullptr;
            return;
        }
    }
}

// Looks up without creating, unlike icdEnsureThreadRecord; null means the thread has no record yet
// or there is no slot.
ThreadRecord* icdCurrentThreadRecord() {
    if (g_process.threadSlot == TLS_OUT_OF_INDEXES) return nullptr;
    return static_cast<ThreadRecord*>(TlsGetValue(g_process.threadSlot));
}

bool icdAttachThread() {
    ThreadRecord* record = icdCurrentThreadRecord();
    if (!record) return false;
    uint32_t id = 0;
    // The id shares the lock word with the held and waiters flags, so it must fit the owner mask,
    // and 0 is ruled out because a zero word means the lock is free.
    if (!icdEscGetThreadLockId(g_process.lockEvent, &id) || id == 0 || id > kLockOwnerMask) return false;
    record->lockOwnerId = id;
    return true;
}

ThreadRecord* icdEnsureThreadRecord() {
    if (g_process.threadSlot == TLS_OUT_OF_INDEXES) return nullptr;
    ThreadRecord* record = icdCurrentThreadRecord();
    // A record whose owner id is still 0 comes from an attach that did not finish; it is reused
    // and only the id is requested again.
    if (record && record->lockOwnerId) return record;
    if (!record) {
        // A thread that existed before the driver was loaded: its record is
        // made on demand and is not on the thread list.
        record = static_cast<ThreadRecord*>(icdAllocZeroed(sizeof(ThreadRecord)));
        if (!record) {
            icdSetLastError(kIcdErrNoMemory);
            return nullptr;
        }
        TlsSetValue(g_process.threadSlot, record);
    }
    // On failure the record stays in the slot, so the next call tries again without allocating
    // another.
    if (!icdAttachThread()) return nullptr;
    makeNoContextCurrentIfNone();
    return record;
}

void icdListThreadRecord(ThreadRecord* record) {
    // A non-null next means the record is already on the list, so a repeated call does nothing.
    if (record && !record->next) linkThreadRecord(record);
}

bool icdDetachThread(ThreadRecord* record) {
    GLContext* current = icdGetCurrentContext();
    // The no-context record is shared by the process, so a thread that merely has it current must
    // not release it.
    if (current && current != g_process.noContextRecord) {
        uint32_t handle = 0;
        // The lock covers just the handle lookup and is given up before the context is released.
        if (icdLockDriver()) {
            handle = icdFindContextHandle(current);
            icdUnlockDriver();
        }
        if (handle) DrvReleaseContext(handle);
    }
    platform::SetGlThreadContext(nullptr);
    // If the driver keeps the id, the record is neither freed nor taken out of the slot. A null
    // record skips this step.
    if (record && record->lockOwnerId && !icdEscReleaseThreadLockId(record->lockOwnerId)) return false;
    if (g_process.threadSlot != TLS_OUT_OF_INDEXES) TlsSetValue(g_process.threadSlot, nullptr);
    icdFree(record);
    return true;
}

// The lock word holds the owner id plus a held and a waiters flag, and 0 means free. If thread 5
// holds it, thread 7 adds the waiters flag and sleeps; when 5 unlocks, the word becomes 0 and the
// event is set, and 7 wakes and writes its own id with the held flag. Returns false without a
// record or a lock, and then the caller must not unlock.
bool icdLockDriver() {
    ThreadRecord* record = icdEnsureThreadRecord();
    DriverLockRecord* lock = g_process.lock;
    if (!record || !lock) return false;
    const uint32_t id = record->lockOwnerId;
    bool waited = false;
    for (;;) {
        if (atomicCas(&lock->lockWord, 0, id | kLockHeld)) break;
        if ((atomicLoad(&lock->lockWord) & kLockOwnerMask) == id) break;  // recursion
        uint32_t v, next;
        do {
            v = atomicLoad(&lock->lockWord);
            // A held lock keeps its owner and gains the waiters flag; one released in the meantime
            // is taken at once. The exchange repeats until no other thread has changed the word in
            // between.
            next = (v & kLockHeld) ? (v | kLockWaiters) : (id | kLockHeld);
        } while (!atomicCas(&lock->lockWord, v, next));
        // Tells taking the lock from merely marking it: only a word that was not held before has
        // been acquired.
        if ((next & kLockOwnerMask) == id && (v & kLockHeld) == 0) break;
        WaitForSingleObject(g_process.lockEvent, INFINITE);
        // A woken thread takes the lock with a fresh word that has lost the waiters flag, so it
        // must remember to wake the next sleeper itself.
        waited = true;
    }
    // A woken waiter passes the wake-up on, so a chain of waiters drains.
    if (waited) SetEvent(g_process.lockEvent);
    // Only the holder changes the count, so the lock word provides the ordering and a relaxed
    // store is enough.
    __atomic_store_n(&lock->recursionCount, lock->recursionCount + 1, __ATOMIC_RELAXED);
    return true;
}

void icdUnlockDriver() {
    ThreadRecord* record = icdCurrentThreadRecord();
    DriverLockRecord* lock = g_process.lock;
    if (!record || !lock) return;
    const uint32_t id = record->lockOwnerId;
    uint32_t word = atomicLoad(&lock->lockWord);
    // Only the owner may release: another thread's stray unlock would hand the
    // lock to a third thread while the owner still works under it.
    if (!(word & kLockHeld) || (word & kLockOwnerMask) != id || id == 0) {
        icdLogErrorF("driver lock released by thread %u that does not hold it", id);
        return;
    }
    uint32_t count = lock->recursionCount - 1;
    __atomic_store_n(&lock->recursionCount, count, __ATOMIC_RELAXED);
    // An inner unlock ends here: after two nested locks the first unlock takes the count from 2 to
    // 1 and the thread still owns the lock.
    if (count != 0) return;
    // With no waiters the word goes straight to 0 and no event is needed. While the lock is held,
    // other threads can only add the waiters flag, so if this exchange fails the next one expects
    // that flag, and one sleeper is woken.
    if (atomicCas(&lock->lockWord, id | kLockHeld, 0)) return;
    atomicCas(&lock->lockWord, id | kLockHeld | kLockWaiters, 0);
    SetEvent(g_process.lockEvent);
}

GLContext* icdGetCurrentContext() { return static_cast<GLContext*>(platform::GlThreadContext()); }

void icdSetCurrentContext(GLContext* context) {
    // The context is set even when the lock cannot be had, and the unlock follows only a lock that
    // was taken.
    bool locked = icdLockDriver();
    platform::SetGlThreadContext(context);
    if (locked) icdUnlockDriver();
}

namespace {

// Adapters whose display driver registers under the dual-chip service name.
constexpr uint32_t kDualChipServiceIdentities[16] = {
    0x7D11, 0x7D12, 0x7D13, 0x7D14, 0x7D21, 0x7D22, 0x7D23, 0x7D24,
    0x7E11, 0x7E12, 0x7E13, 0x7E14, 0x7E21, 0x7E22, 0x7E23, 0x7E24,
};

std::string upper(std::string s) {
    // The cast matters because toupper is undefined for the negative values a plain char can have.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string readString(const std::string& path, const char* name) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    char buffer[1000] = {};
    // One byte less than the zeroed buffer is offered, so the text is terminated even if the
    // registry stores it without a terminator.
    DWORD type = 0, bytes = sizeof(buffer) - 1;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
    RegCloseKey(key);
    return (rc == ERROR_SUCCESS && type == REG_SZ) ? std::string(buffer) : std::string();
}

bool deviceKeyOf(int index, const std::string& service, std::string* out) {
    char wanted[32];
    // Display names count from 1, so index 0 looks for \\.\DISPLAY1.
    std::snprintf(wanted, sizeof(wanted), "\\\\.\\DISPLAY%d", index + 1);
    std::string key;
    DISPLAY_DEVICEA device{};
    device.cb = sizeof(device);
    for (DWORD n = 0; icdEnumDisplayDevices(nullptr, n, &device, 0); ++n) {
        if (upper(device.DeviceName).find(wanted) != std::string::npos) {
            key = upper(device.DeviceKey);
            break;
        }
        // The call has filled the structure, so it is cleared and given its size again before the
        // next device.
        device = DISPLAY_DEVICEA{};
        device.cb = sizeof(device);
    }
    // When the key names the service, the path is rebuilt from that point on: a key ending in
    // \SERVICES\KVLHLXQ\DEVICE0 becomes SYSTEM\CurrentControlSet\Services\KVLHLXQ\DEVICE0. If no
    // device matched, the key is empty and both searches fail.
    if (size_t at = key.find(upper(service)); at != std::string::npos) {
        *out = "SYSTEM\\CurrentControlSet\\Services\\" + key.substr(at);
        return true;
    }
    // The other form lies under Control\Video and does not name the service, so the drv value
    // there is compared with the service's own to show that they belong together.
    size_t at = key.find("\\CONTROL\\VIDEO\\");
    if (at == std::string::npos) return false;
    std::string instance = "SYSTEM\\CurrentControlSet" + key.substr(at);
    std::string serviceDrv = upper(readString("SYSTEM\\CurrentControlSet\\Services\\" + service + "\\Device0", "drv"));
    if (instance.size() < 4) return false;
    // The last four characters are the instance number: a key ending in \0001 is checked through
    // \0000, though the path returned is still the one ending in \0001.
    std::string first = instance.substr(0, instance.size() - 4) + "0000";
    std::string instanceDrv = upper(readString(first, "drv"));
    if (serviceDrv != instanceDrv) return false;
    *out = instance;
    return true;
}

}  // namespace

bool icdFindDeviceKey(int index, char* out, size_t outBytes) {
    if (!out || outBytes == 0) return false;
    // Emptied first, so a search that fails leaves an empty string instead of old contents.
    out[0] = 0;
    HDC dc = icdOpenFirstDisplayDC();
    if (!dc) return false;
    // The board's identity decides which of the two service names to look for.
    AdapterDescription adapter{};
    bool described = icdQueryAdapterInfo(dc, &adapter);
    DeleteDC(dc);
    if (!described) return false;
    bool dualChip = false;
    for (uint32_t identity : kDualChipServiceIdentities) dualChip |= identity == adapter.deviceIdentity;
    const std::string service = dualChip ? "KVL2MTAG" : "KVLHLXQ";

    HKEY video = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\VIDEO", 0, KEY_READ, &video) != ERROR_SUCCESS)
        return false;
    std::string found;
    if (index < 0) {
        // Tries \Device\Video0, \Device\Video1 and so on until a name is missing, and stops at the
        // first display whose key is found. The inner calls pass n, which is never negative, so
        // the recursion goes one level deep.
        for (int n = 0;; ++n) {
            char name[32];
            std::snprintf(name, sizeof(name), "\\Device\\Video%d", n);
            char value[1000];
            DWORD type = 0, bytes = sizeof(value);
            if (RegQueryValueExA(video, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes) != ERROR_SUCCESS)
                break;
            if (icdFindDeviceKey(n, out, outBytes)) {
                found = out;
                break;
            }
        }
    } else {
        // The result need not be tested here, because found stays empty on failure and is checked
        // below.
        deviceKeyOf(index, service, &found);
    }
    RegCloseKey(video);
    // The terminator has to fit too: a path of 999 characters is the longest that a 1000-byte
    // buffer accepts.
    if (found.empty() || found.size() + 1 > outBytes) return false;
    std::memcpy(out, found.c_str(), found.size() + 1);
    return true;
}
