/*
 * Presents the registry's device tree as SetupAPI device lists and plays the installer's part for
 * a co-installer. SetupDiGetClassDevsA takes a snapshot of matching instance paths; the other
 * calls pick one by the DevInst number that SetupDiEnumDeviceInfo hands out, and read or delete
 * its key. RunDeviceInstallFunction drives these same calls around a co-installer's export. The
 * live lists and the removal log share one non-recursive mutex, so listOf must not be called with
 * it held.
 */
#include "platform/setup/setupapi.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/kernel/module.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

constexpr char kEnum[] = "System\\CurrentControlSet\\Enum";

struct DeviceList {
    std::vector<std::string> instances;  // instance paths below kEnum
};

// Owns the lists from SetupDiGetClassDevsA until SetupDiDestroyDeviceInfoList deletes them.
struct Log {
    std::mutex lock;
    std::vector<DeviceList*> lists;  // live lists, for the handle checks
    std::vector<std::string> removed;
};

Log& log() {
    static auto* l = new Log();
    return *l;
}

// Only the removal log is emptied; lists stay valid for the callers that hold them.
[[maybe_unused]] const bool kCleared = (AddMachineInitHook([](const MachineConfig&) { ClearRemovedDevices(); }), true);

// Compares addresses without following the handle, so null or an unknown value gives nullptr.
DeviceList* listOf(HDEVINFO set) {
    std::lock_guard<std::mutex> g(log().lock);
    for (DeviceList* l : log().lists)
        if (l == set) return l;
    return nullptr;
}

std::string instanceKey(const std::string& instance) { return std::string(kEnum) + "\\" + instance; }

// The text must have the registry form with braces; letter case does not matter. That form is 38
// characters, so 40 bytes hold it with its terminator.
bool sameGuid(const GUID& a, const std::string& text) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", a.Data1, a.Data2, a.Data3,
                  a.Data4[0], a.Data4[1], a.Data4[2], a.Data4[3], a.Data4[4], a.Data4[5], a.Data4[6], a.Data4[7]);
    return strcasecmp(buf, text.c_str()) == 0;
}

}  // namespace

// The index appears twice, in hexadecimal and in decimal, so each index gives its own path: 1 ends
// in "4&1D0001&0&0108", and 10 in "4&1D000A&0&01008".
std::string DisplayInstancePath(size_t index) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "PCI\\VEN_1A2B&DEV_6B21&SUBSYS_00001A2B\\4&1D%04zX&0&0%zu08", index, index);
    return buf;
}

std::vector<std::string> RemovedDevices() {
    std::lock_guard<std::mutex> g(log().lock);
    return log().removed;
}

void ClearRemovedDevices() {
    std::lock_guard<std::mutex> g(log().lock);
    log().removed.clear();
}

// Returns the co-installer's calls in order: none when the module or export cannot be had, one
// normally, two when the first asks for postprocessing. An instance that is not found still leads
// to a call, with a null device.
std::vector<CoInstallerCall> RunDeviceInstallFunction(const std::string& module, const std::string& exportName,
                                                      DI_FUNCTION function, const std::string& instance) {
    std::vector<CoInstallerCall> calls;
    HMODULE m = LoadLibraryA(module.c_str());
    if (!m) return calls;
    auto proc = reinterpret_cast<CoInstallerProc>(GetProcAddress(m, exportName.c_str()));
    if (!proc) {
        FreeLibrary(m);
        return calls;
    }
    // Without DIGCF_PRESENT, so a device that is not present can be found too.
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, 0, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    bool found = false;
    if (DeviceList* list = listOf(set)) {
        for (DWORD i = 0; i < list->instances.size(); ++i) {
            if (strcasecmp(list->instances[i].c_str(), instance.c_str()) == 0) {
                found = SetupDiEnumDeviceInfo(set, i, &device);
                break;
            }
        }
    }
    COINSTALLER_CONTEXT_DATA context{FALSE, NO_ERROR, nullptr};
    const DWORD first = proc(function, set, found ? &device : nullptr, &context);
    calls.push_back(CoInstallerCall{function, FALSE, first});
    // The class installer's own work sits between the two calls; removal is
    // the one this machine does.
    DWORD installResult = NO_ERROR;
    // NO_ERROR and ERROR_DI_POSTPROCESSING_REQUIRED both let the removal go ahead; any other
    // answer stops it and the device's key stays.
    if (function == DIF_REMOVE && found && first != NO_ERROR && first != ERROR_DI_POSTPROCESSING_REQUIRED)
        installResult = first;
    else if (function == DIF_REMOVE && found && !SetupDiRemoveDevice(set, &device))
        installResult = GetLastError();
    // The second call learns through the context how the removal went, NO_ERROR if none was tried.
    // The device number still holds, because removal does not shorten the list.
    if (first == ERROR_DI_POSTPROCESSING_REQUIRED) {
        context = COINSTALLER_CONTEXT_DATA{TRUE, installResult, nullptr};
        calls.push_back(CoInstallerCall{function, TRUE, proc(function, set, found ? &device : nullptr, &context)});
    }
    // The list has to outlive both calls, and the module must stay loaded until its export has
    // returned for the last time.
    SetupDiDestroyDeviceInfoList(set);
    FreeLibrary(m);
    return calls;
}

}  // namespace platform

using namespace platform;

// Walks the three levels enumerator, device and instance. No match, or a null class without
// DIGCF_ALLCLASSES, gives an empty list rather than a failure.
extern "C" HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR, HWND, DWORD flags) {
    auto list = std::make_unique<DeviceList>();
    for (const std::string& enumerator : RegistrySubkeys(HKEY_LOCAL_MACHINE, kEnum)) {
        for (const std::string& device : RegistrySubkeys(HKEY_LOCAL_MACHINE, std::string(kEnum) + "\\" + enumerator)) {
            const std::string devicePath = enumerator + "\\" + device;
            for (const std::string& inst : RegistrySubkeys(HKEY_LOCAL_MACHINE, instanceKey(devicePath))) {
                const std::string path = devicePath + "\\" + inst;
                const std::string key = instanceKey(path);
                // An instance without a "Service" value is left out whatever the flags.
                if (!RegistryGetString(HKEY_LOCAL_MACHINE, key, "Service")) continue;
                // The "Control" subkey is what marks an instance as present.
                if ((flags & DIGCF_PRESENT) && !RegistryKeyExists(HKEY_LOCAL_MACHINE, key + "\\Control")) continue;
                if (!(flags & DIGCF_ALLCLASSES)) {
                    const auto guid = RegistryGetString(HKEY_LOCAL_MACHINE, key, "ClassGUID");
                    if (!classGuid || !guid || !sameGuid(*classGuid, *guid)) continue;
                }
                list->instances.push_back(path);
            }
        }
    }
    std::lock_guard<std::mutex> g(log().lock);
    // The unique_ptr lets go only after the list is registered, so an exception before that frees
    // it.
    log().lists.push_back(list.get());
    return list.release();
}

// Callers count the index up from 0 until ERROR_NO_MORE_ITEMS, and must set cbSize beforehand.
extern "C" BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) {
    DeviceList* list = listOf(set);
    if (!list || !device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(list ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (index >= list->instances.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    std::memset(&device->ClassGuid, 0, sizeof device->ClassGuid);
    // One above the index, so that 0 can mean no device: index 0 becomes DevInst 1, which later
    // calls turn back into instances[0].
    device->DevInst = index + 1;
    device->Reserved = 0;
    return TRUE;
}

extern "C" BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property,
                                                  DWORD* type, BYTE* buffer, DWORD size, DWORD* needed) {
    DeviceList* list = listOf(set);
    if (!list || !device || device->DevInst == 0 || device->DevInst > list->instances.size()) {
        SetLastError(list ? ERROR_NO_SUCH_DEVINST : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const char* name = property == SPDRP_SERVICE      ? "Service"
                       : property == SPDRP_DRIVER     ? "Driver"
                       : property == SPDRP_DEVICEDESC ? "DeviceDesc"
                       : property == SPDRP_CLASSGUID  ? "ClassGUID"
                                                      : nullptr;
    if (!name) {
        SetLastError(ERROR_INVALID_REG_PROPERTY);
        return FALSE;
    }
    // Read from the registry now, not from the snapshot, so a device removed since then has no
    // value to give.
    const auto value = RegistryGetString(HKEY_LOCAL_MACHINE, instanceKey(list->instances[device->DevInst - 1]), name);
    if (!value) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // Size and type are reported before the buffer is checked, so a caller can ask with a null
    // buffer first and allocate afterwards. The terminator counts: "abc" needs 4 bytes.
    const DWORD bytes = DWORD(value->size() + 1);
    if (needed) *needed = bytes;
    if (type) *type = REG_SZ;
    if (!buffer || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value->c_str(), bytes);
    return TRUE;
}

extern "C" BOOL SetupDiRemoveDevice(HDEVINFO set, SP_DEVINFO_DATA* device) {
    DeviceList* list = listOf(set);
    if (!list || !device || device->DevInst == 0 || device->DevInst > list->instances.size()) {
        SetLastError(list ? ERROR_NO_SUCH_DEVINST : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only an administrator may change the machine's devices.
    if (!Machine().userIsAdmin) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::string& instance = list->instances[device->DevInst - 1];
    // Deletion comes before logging, so the log names only devices whose keys were really deleted.
    // The path stays in the list, which keeps the other devices' numbers unchanged.
    if (!RegistryDeleteTree(HKEY_LOCAL_MACHINE, instanceKey(instance))) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(log().lock);
    log().removed.push_back(instance);
    return TRUE;
}

// Searches the lists itself, since erasing needs the iterator and the lock held throughout. A
// second destroy of the same handle finds no entry and fails with ERROR_INVALID_HANDLE.
extern "C" BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    std::lock_guard<std::mutex> g(log().lock);
    for (auto it = log().lists.begin(); it != log().lists.end(); ++it) {
        if (*it == set) {
            delete *it;
            log().lists.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
