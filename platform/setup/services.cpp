/*
 * Answers the service calls from registry keys plus a small in-memory record of what was started.
 * Opening the manager gives a handle that carries its access bits; creating or opening a service
 * needs that handle and gives another, whose own bits StartServiceA checks. Settings are read from
 * the registry at each lookup, so only the handles, the running names and the start log live in
 * memory. One non-recursive mutex guards these three, so nothing may call handleOf or make while
 * holding it.
 */
#include "platform/setup/services.h"

#include <strings.h>

#include <memory>
#include <mutex>
#include <cstring>
#include <set>

#include "platform/core/lasterror.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

constexpr char kServices[] = "SYSTEM\\CurrentControlSet\\Services";

// The object behind an SC_HANDLE, for the manager and a service alike; the flag stops one being
// used as the other. The access bits are fixed at opening.
struct Handle {
    bool manager;
    std::string name;  // a service's
    DWORD access;
};

// The set refuses a second start, while the vector keeps the order of starts and the spelling the
// service was opened with.
struct State {
    std::mutex lock;
    std::set<Handle*> handles;
    std::set<std::string> running;  // upper-case names
    std::vector<std::string> started;
};

// Built at first use and never destroyed, so it is there for static initializers as well as for
// calls made during exit.
State& state() {
    static auto* s = new State();
    return *s;
}

// The comma expression registers the hook during static initialization; the bool exists only to
// carry it. Open handles are kept, since their holders still have to close them.
[[maybe_unused]] const bool kCleared = (AddMachineInitHook([](const MachineConfig&) {
                                            std::lock_guard<std::mutex> g(state().lock);
                                            state().running.clear();
                                            state().started.clear();
                                        }),
                                        true);

std::string upper(std::string s) {
    // toupper is undefined for negative values, which a plain char above 127 may have, hence the
    // cast.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// The value is only looked up, not followed, so null or a foreign pointer gives nullptr instead of
// a bad read.
Handle* handleOf(SC_HANDLE h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto it = state().handles.find(static_cast<Handle*>(h));
    return it == state().handles.end() ? nullptr : *it;
}

SC_HANDLE make(bool manager, const std::string& name, DWORD access) {
    auto* h = new Handle{manager, name, access};
    std::lock_guard<std::mutex> g(state().lock);
    state().handles.insert(h);
    return h;
}

std::string keyOf(const std::string& name) { return std::string(kServices) + "\\" + name; }

// A separator in the name would make keyOf point at a deeper key than a service's own.
bool validName(LPCSTR name) { return name && *name && !std::strchr(name, '\\') && !std::strchr(name, '/'); }

}  // namespace

// On false the record is left untouched. A missing value reads as empty or 0, so a service without
// "Start" counts as SERVICE_BOOT_START and can be started.
bool FindService(const std::string& name, ServiceRecord* record) {
    const std::string key = keyOf(name);
    if (name.empty() || !RegistryKeyExists(HKEY_LOCAL_MACHINE, key)) return false;
    record->name = name;
    record->displayName = RegistryGetString(HKEY_LOCAL_MACHINE, key, "DisplayName").value_or("");
    record->type = RegistryGetDword(HKEY_LOCAL_MACHINE, key, "Type").value_or(0);
    record->startType = RegistryGetDword(HKEY_LOCAL_MACHINE, key, "Start").value_or(0);
    record->errorControl = RegistryGetDword(HKEY_LOCAL_MACHINE, key, "ErrorControl").value_or(0);
    record->binaryPath = RegistryGetString(HKEY_LOCAL_MACHINE, key, "ImagePath").value_or("");
    record->account = RegistryGetString(HKEY_LOCAL_MACHINE, key, "ObjectName").value_or("");
    return true;
}

std::vector<std::string> StartedServices() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().started;
}

void ClearStartedServices() {
    std::lock_guard<std::mutex> g(state().lock);
    state().started.clear();
    state().running.clear();
}

}  // namespace platform

using namespace platform;

extern "C" SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR, DWORD access) {
    if (machine && *machine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Any bit beyond connect needs an administrator: 0x0003 & ~0x0001 leaves 0x0002 and is denied,
    // while 0x0001 leaves 0 and passes.
    if (!Machine().userIsAdmin && (access & ~SC_MANAGER_CONNECT)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return make(true, "", access);
}

extern "C" SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD access, DWORD type,
                                    DWORD startType, DWORD errorControl, LPCSTR binaryPath, LPCSTR, LPDWORD, LPCSTR,
                                    LPCSTR account, LPCSTR) {
    Handle* m = handleOf(manager);
    if (!m || !m->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(m->access & SC_MANAGER_CREATE_SERVICE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (!validName(name) || !binaryPath || !*binaryPath) {
        // A bad name takes precedence: the path is blamed only when the name is valid.
        SetLastError(validName(name) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_SERVICE_NAME);
        return nullptr;
    }
    const std::string key = keyOf(name);
    // Checked before the first write, so an existing service keeps its values.
    if (RegistryKeyExists(HKEY_LOCAL_MACHINE, key)) {
        SetLastError(ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    RegistrySetDword(HKEY_LOCAL_MACHINE, key, "Type", type);
    RegistrySetDword(HKEY_LOCAL_MACHINE, key, "Start", startType);
    RegistrySetDword(HKEY_LOCAL_MACHINE, key, "ErrorControl", errorControl);
    RegistrySetString(HKEY_LOCAL_MACHINE, key, "ImagePath", binaryPath, REG_EXPAND_SZ);
    RegistrySetString(HKEY_LOCAL_MACHINE, key, "DisplayName", displayName ? displayName : name);
    RegistrySetString(HKEY_LOCAL_MACHINE, key, "ObjectName", account ? account : "LocalSystem");
    return make(false, name, access);
}

extern "C" SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    Handle* m = handleOf(manager);
    if (!m || !m->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!validName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    ServiceRecord record;
    if (!FindService(name, &record)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    return make(false, record.name, access);
}

extern "C" BOOL StartServiceA(SC_HANDLE service, DWORD, LPCSTR*) {
    Handle* s = handleOf(service);
    if (!s || s->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(s->access & SERVICE_START)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ServiceRecord record;
    if (!FindService(s->name, &record)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return FALSE;
    }
    if (record.startType == SERVICE_DISABLED) {
        SetLastError(ERROR_SERVICE_DISABLED);
        return FALSE;
    }
    // Taken only now because handleOf locks the same mutex. The insert both tests and marks, so of
    // two threads starting one service just one logs it; upper-casing makes "Foo" and "FOO" the
    // same service.
    std::lock_guard<std::mutex> g(state().lock);
    if (!state().running.insert(upper(s->name)).second) {
        SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
        return FALSE;
    }
    state().started.push_back(s->name);
    return TRUE;
}

extern "C" BOOL CloseServiceHandle(SC_HANDLE handle) {
    std::lock_guard<std::mutex> g(state().lock);
    auto it = state().handles.find(static_cast<Handle*>(handle));
    if (it == state().handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Closing leaves the service marked as running. The erase goes by iterator and does not touch
    // the freed object.
    delete *it;
    state().handles.erase(it);
    return TRUE;
}
