#include "platform/registry/registry_proxy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/lasterror.h"
#include "platform/kernel/file.h"
#include "platform/kernel/pipe.h"
#include "platform/kernel/process.h"
#include "platform/registry/registry.h"
#include "platform/user/display.h"

namespace platform {
namespace {

constexpr char kVendorPrefix[] = "SOFTWARE\\NORVELCO\\";
constexpr char kProxyTestKey[] = "SYSTEM";
constexpr char kVideoDeviceMap[] = "HARDWARE\\DEVICEMAP\\VIDEO";

// A key the service opened for a client: only that client may use it.
struct ClientKey {
    uint32_t clientPid;
    std::string path;  // below HKLM, normalised
};

struct Service {
    std::mutex lock;  // start/stop
    std::thread thread;
    HANDLE pipe = 0;
    bool running = false;
    bool stopping = false;
    std::mutex keysLock;
    std::map<HKEY, ClientKey> keys;
};

Service& service() {
    static Service* s = new Service();
    return *s;
}

std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Upper case, one backslash between components, none at either end.
std::string normalise(const std::string& path) {
    std::string out, part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
            if (!part.empty()) {
                if (!out.empty()) out += '\\';
                out += part;
                part.clear();
            }
        } else {
            part += path[i];
        }
    }
    return upper(out);
}

std::string join(const std::string& base, const std::string& sub) { return normalise(base + "\\" + sub); }

bool isOrBelow(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '\\');
}

// The display-driver services whose adapters' keys the pages work on: this
// package's driver and the other product line's driver that the
// configuration page also recognises.
constexpr const char* kPageServices[] = {"KVLHLXQ", "KVL2MTAG"};
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr char kControlSetKey[] = "SYSTEM\\CurrentControlSet";
constexpr char kClassMarker[] = "\\CONTROL\\VIDEO\\";
constexpr char kDisplayNamePrefix[] = "\\\\.\\DISPLAY";
constexpr char kDriverTextValue[] = "drv";
// The pages' key and text buffers.
constexpr DWORD kLookupBufferSize = 1000;

// The pages name a display by its ordinal, so only a device called exactly
// "\\.\DISPLAY<n>" (n from 1, no leading zero, as the pages print it) is one
// they can ask for.
bool isReachableName(const std::string& name) {
    const size_t prefix = sizeof kDisplayNamePrefix - 1;
    if (name.compare(0, prefix, kDisplayNamePrefix) != 0 || name.size() == prefix || name.size() > prefix + 10)
        return false;
    long long number = 0;
    for (size_t i = prefix; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        number = number * 10 + (name[i] - '0');
    }
    if (number < 1 || number > 0x7FFFFFFF) return false;
    char printed[32];
    std::snprintf(printed, sizeof printed, "\\\\.\\DISPLAY%d", static_cast<int>(number));
    return name == printed;
}

// The upper-cased device keys of the display devices the pages' lookup can
// land on: it takes the first device of a name that passes its filter, and
// every filter takes either any device or one with or without the primary
// flag, so per name only the first primary and the first non-primary device
// count. The keys come cut to their record field, as the pages get them.
std::vector<std::string> reachableDeviceKeys() {
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, bool>> seen;
    for (DWORD n = 0;; ++n) {
        DISPLAY_DEVICEA device{};
        device.cb = sizeof device;
        if (!EnumDisplayDevicesA(nullptr, n, &device, 0)) break;
        device.DeviceName[sizeof device.DeviceName - 1] = '\0';
        device.DeviceKey[sizeof device.DeviceKey - 1] = '\0';
        const std::string name = upper(device.DeviceName);
        const bool primary = device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE;
        if (!isReachableName(name)) continue;
        if (std::find(seen.begin(), seen.end(), std::make_pair(name, primary)) != seen.end()) continue;
        seen.emplace_back(name, primary);
        keys.push_back(upper(device.DeviceKey));
    }
    return keys;
}

// A "drv" text as the pages read it: any type, into a buffer of their size
// less the terminator's byte, upper case, up to its first zero; empty when
// the key or the value cannot be read or the value does not fit.
std::string driverText(const std::string& path) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char buffer[kLookupBufferSize];
    DWORD size = kLookupBufferSize - 1;
    const LONG r =
        RegQueryValueExA(key, kDriverTextValue, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return {};
    buffer[std::min<DWORD>(size, kLookupBufferSize - 1)] = '\0';
    return upper(buffer);
}

// The driver key the pages find for a display whose upper-cased device key
// is `device` when `serviceName` drives it; empty when another driver does.
// The pages go by the text alone: the service's name anywhere in the device
// key makes it the service's, taken from there on below the services key;
// else a device key under the video class is the service's when instance
// 0000 of the same class (the last four characters replaced) carries the
// service's own non-empty "drv" text.
std::string driverKeyOf(const std::string& device, const std::string& serviceName) {
    if (device.empty()) return {};
    std::string key;
    if (const size_t at = device.find(serviceName); at != std::string::npos) {
        key = kServicesKey + device.substr(at);
    } else {
        const size_t marker = device.find(kClassMarker);
        if (marker == std::string::npos) return {};
        const std::string serviceText = driverText(kServicesKey + serviceName + "\\Device0");
        const std::string own = kControlSetKey + device.substr(marker);
        const std::string first = own.substr(0, own.size() - 4) + "0000";
        if (serviceText.empty() || driverText(first) != serviceText) return {};
        key = own;
    }
    return key.size() < kLookupBufferSize ? key : std::string();
}

// The driver keys the pages look up: those of the display devices they can
// name that the pages' services drive, normalised. The lookup starts from
// the video device map, so with no map there are none.
std::vector<std::string> driverKeys() {
    std::vector<std::string> out;
    HKEY map = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVideoDeviceMap, 0, KEY_READ, &map) != ERROR_SUCCESS) return out;
    RegCloseKey(map);
    for (const std::string& device : reachableDeviceKeys())
        for (const char* serviceName : kPageServices)
            if (std::string key = driverKeyOf(device, serviceName); !key.empty()) out.push_back(normalise(key));
    return out;
}

// Whether the service works on `path` (below HKLM) for operation `op`. Keys
// are deleted only strictly below the roots the pages own.
bool allowed(const std::string& path, uint32_t op) {
    if (op == kRegPipeOpenKey && path == kProxyTestKey) return true;
    const std::string vendor = normalise(kVendorPrefix);
    if (path.size() > vendor.size() && isOrBelow(path, vendor)) return true;
    const std::vector<std::string> keys = driverKeys();
    // A driver key may lie below another one (a device key that ends at the
    // service's name); it is still never deleted.
    if (op == kRegPipeDeleteKey && std::find(keys.begin(), keys.end(), path) != keys.end()) return false;
    for (const std::string& key : keys)
        if (isOrBelow(path, key)) return true;
    return false;
}

// The "drv" texts decide which adapters are the pages' own; the pages only
// read them, and a client that could rewrite one would claim another
// driver's adapter.
bool isDriverText(const std::string& valueName) { return upper(valueName) == upper(kDriverTextValue); }

// A user process; the system's own processes have no business here.
bool isUserProcess(uint32_t pid) { return pid != kSystemPid && ProcessAlive(pid); }

void closeKeysOf(uint32_t pid) {
    Service& s = service();
    std::vector<HKEY> mine;
    {
        std::lock_guard<std::mutex> g(s.keysLock);
        for (auto it = s.keys.begin(); it != s.keys.end();) {
            if (pid == 0 || it->second.clientPid == pid) {
                mine.push_back(it->first);
                it = s.keys.erase(it);
            } else {
                ++it;
            }
        }
    }
    ScopedProcess as(kSystemPid);
    for (HKEY k : mine) RegCloseKey(k);
}

// The string in a fixed field, cut at the field's end if a peer left it
// unterminated.
std::string fieldText(const char* field) { return std::string(field, strnlen(field, kRegistryPipeFieldSize)); }

uint32_t cut(uint32_t size) { return std::min(size, kRegistryPipeFieldSize); }

LONG serve(const RegistryPipeMessage& req, uint32_t clientPid, RegistryPipeMessage* reply) {
    if (!isUserProcess(clientPid)) return ERROR_ACCESS_DENIED;
    const uint32_t op = req.operation;
    if (op < kRegPipeOpenKey || op > kRegPipeDeleteKey) return ERROR_INVALID_FUNCTION;

    // The key the request names: HKLM itself or a key of this client.
    const HKEY key = req.key;
    std::string base;
    bool isRoot = key == HKEY_LOCAL_MACHINE;
    if (!isRoot) {
        if (RegistryRootName(key)) return ERROR_ACCESS_DENIED;
        Service& s = service();
        std::lock_guard<std::mutex> g(s.keysLock);
        auto it = s.keys.find(key);
        if (it == s.keys.end() || it->second.clientPid != clientPid) return ERROR_INVALID_HANDLE;
        base = it->second.path;
    }
    const std::string name = fieldText(req.name);

    switch (op) {
        case kRegPipeCloseKey: {
            if (isRoot) return ERROR_SUCCESS;
            {
                Service& s = service();
                std::lock_guard<std::mutex> g(s.keysLock);
                s.keys.erase(key);
            }
            return RegCloseKey(key);
        }
        case kRegPipeOpenKey:
        case kRegPipeCreateKey: {
            const std::string target = join(base, name);
            if (!allowed(target, op)) return ERROR_ACCESS_DENIED;
            HKEY opened = 0;
            DWORD disposition = 0;
            LONG r = op == kRegPipeOpenKey
                         ? RegOpenKeyExA(key, name.c_str(), 0, req.access, &opened)
                         : RegCreateKeyExA(key, name.c_str(), 0, nullptr, 0, req.access, nullptr, &opened, &disposition);
            if (r != ERROR_SUCCESS) return r;
            {
                Service& s = service();
                std::lock_guard<std::mutex> g(s.keysLock);
                s.keys[opened] = ClientKey{clientPid, target};
            }
            reply->key = opened;
            reply->disposition = disposition;
            return ERROR_SUCCESS;
        }
        case kRegPipeDeleteKey:
            if (!allowed(join(base, name), op)) return ERROR_ACCESS_DENIED;
            return RegDeleteKeyA(key, name.c_str());
        default:
            break;
    }

    // Value and enumeration operations work on an open key the pages own.
    if (isRoot || !allowed(base, op)) return ERROR_ACCESS_DENIED;
    switch (op) {
        case kRegPipeEnumValue: {
            DWORD nameSize = cut(req.nameLength), dataSize = cut(req.dataLength), type = 0;
            LONG r = RegEnumValueA(key, req.index, reply->name, &nameSize, nullptr, &type, reply->data, &dataSize);
            reply->nameLength = nameSize;
            reply->dataLength = dataSize;
            reply->type = type;
            return r;
        }
        case kRegPipeSetValue:
            if (req.dataLength > kRegistryPipeFieldSize) return ERROR_INVALID_PARAMETER;
            if (isDriverText(name)) return ERROR_ACCESS_DENIED;
            return RegSetValueExA(key, name.c_str(), 0, req.type, req.data, req.dataLength);
        case kRegPipeEnumKey:
            return RegEnumKeyA(key, req.index, reinterpret_cast<char*>(reply->data), cut(req.dataLength));
        case kRegPipeQueryValue: {
            DWORD size = cut(req.dataLength);
            LONG r = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reply->data, &size);
            reply->dataLength = size;
            return r;
        }
        case kRegPipeDeleteValue:
            if (isDriverText(name)) return ERROR_ACCESS_DENIED;
            return RegDeleteValueA(key, name.c_str());
        default:
            return ERROR_INVALID_FUNCTION;
    }
}

// A client's keys close when the client ends.
void watchClients() {
    static std::once_flag once;
    std::call_once(once, [] {
        AddProcessExitHook(ExitOrder::Handles, [](uint32_t pid) {
            if (pid != kSystemPid) closeKeysOf(pid);
        });
    });
}

void serveLoop(HANDLE pipe) {
    BindThread(kSystemPid);
    Service& s = service();
    for (;;) {
        BOOL connected = ConnectNamedPipe(pipe, nullptr);
        if (!connected && GetLastError() != ERROR_PIPE_CONNECTED) {
            {
                std::lock_guard<std::mutex> g(s.lock);
                if (s.stopping) return;
            }
            DisconnectNamedPipe(pipe);
            continue;
        }
        ULONG clientPid = 0;
        GetNamedPipeClientProcessId(pipe, &clientPid);
        RegistryPipeMessage request{};
        RegistryPipeMessage reply{};
        DWORD got = 0;
        if (ReadFile(pipe, &request, sizeof request, &got, nullptr)) {
            if (got == sizeof request) {
                RegistryProxyServe(request, clientPid, &reply);
            } else {
                reply.operation = request.operation;
                reply.result = ERROR_INVALID_PARAMETER;
            }
            DWORD wrote = 0;
            WriteFile(pipe, &reply, sizeof reply, &wrote, nullptr);
        } else if (GetLastError() == ERROR_MORE_DATA) {
            reply.operation = request.operation;
            reply.result = ERROR_INVALID_PARAMETER;
            DWORD wrote = 0;
            WriteFile(pipe, &reply, sizeof reply, &wrote, nullptr);
        }
        // The answer must reach the client before the connection goes.
        FlushFileBuffers(pipe);
        DisconnectNamedPipe(pipe);
    }
}

}  // namespace

void RegistryProxyServe(const RegistryPipeMessage& request, uint32_t clientPid, RegistryPipeMessage* reply) {
    *reply = RegistryPipeMessage{};
    reply->operation = request.operation;
    watchClients();
    ScopedProcess as(kSystemPid);
    reply->result = static_cast<uint32_t>(serve(request, clientPid, reply));
}

bool RegistryProxyStart() {
    Service& s = service();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.running) return true;
    ScopedProcess as(kSystemPid);
    HANDLE pipe = CreateNamedPipeA(kRegistryPipeName, PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                   sizeof(RegistryPipeMessage), sizeof(RegistryPipeMessage), 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return false;
    s.pipe = pipe;
    s.stopping = false;
    s.running = true;
    s.thread = std::thread(serveLoop, pipe);
    return true;
}

void RegistryProxyStop() {
    Service& s = service();
    std::thread thread;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.running) return;
        s.stopping = true;
        ScopedProcess as(kSystemPid);
        CloseHandle(s.pipe);  // wakes the server thread wherever it waits
        s.pipe = 0;
        thread = std::move(s.thread);
    }
    thread.join();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.running = false;
    }
    closeKeysOf(0);
}

bool RegistryProxyRunning() {
    Service& s = service();
    std::lock_guard<std::mutex> g(s.lock);
    return s.running;
}

}  // namespace platform
