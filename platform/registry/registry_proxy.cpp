#include "platform/registry/registry_proxy.h"

#include <algorithm>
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

namespace platform {
namespace {

constexpr char kVendorPrefix[] = "SOFTWARE\\NORVELCO\\";
constexpr char kProxyTestKey[] = "SYSTEM";
constexpr char kVideoDeviceMap[] = "HARDWARE\\DEVICEMAP\\VIDEO";
constexpr char kVideoValuePrefix[] = "\\DEVICE\\VIDEO";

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
constexpr char kServicesKey[] = "SYSTEM\\CURRENTCONTROLSET\\SERVICES";
constexpr char kControlSetKey[] = "SYSTEM\\CURRENTCONTROLSET";
constexpr char kDriverTextValue[] = "drv";

std::vector<std::string> components(const std::string& normalised) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= normalised.size() && !normalised.empty()) {
        const size_t at = normalised.find('\\', from);
        out.push_back(normalised.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

std::string joinFrom(const std::vector<std::string>& parts, size_t first) {
    std::string out;
    for (size_t i = first; i < parts.size(); ++i) out += (out.empty() ? "" : "\\") + parts[i];
    return out;
}

// A "drv" text as the pages compare it: upper case, empty when absent.
std::string driverText(const std::string& path) {
    return upper(RegistryGetString(HKEY_LOCAL_MACHINE, path, kDriverTextValue).value_or(""));
}

// The driver key the pages find for an adapter whose device key is `device`
// (normalised, below HKLM) when `serviceName` drives it; empty when another
// driver does. Under the service's own key the device key names the service
// outright; under the video class the instance 0000 of the same class must
// carry the service's "drv" text, and an empty text names no driver.
std::string driverKeyOf(const std::string& device, const std::string& serviceName) {
    const std::vector<std::string> parts = components(device);
    for (size_t i = 0; i + 2 < parts.size(); ++i)
        if (parts[i] == "SERVICES" && parts[i + 1] == serviceName)
            return std::string(kServicesKey) + "\\" + joinFrom(parts, i + 1);
    for (size_t i = 0; i + 3 < parts.size(); ++i) {
        if (parts[i] != "CONTROL" || parts[i + 1] != "VIDEO") continue;
        if (parts.back().size() < 4) return {};
        const std::string own = std::string(kControlSetKey) + "\\" + joinFrom(parts, i);
        const std::string first = own.substr(0, own.size() - 4) + "0000";
        const std::string serviceText =
            driverText(std::string(kServicesKey) + "\\" + serviceName + "\\DEVICE0");
        if (serviceText.empty() || driverText(first) != serviceText) return {};
        return own;
    }
    return {};
}

// The driver keys the pages look up: those of the adapters, as the video
// device map lists them, that the pages' services drive. Another driver's
// adapter is none of the pages' business.
std::vector<std::string> driverKeys() {
    std::vector<std::string> out;
    for (const std::string& name : RegistryValueNames(HKEY_LOCAL_MACHINE, kVideoDeviceMap)) {
        if (upper(name).rfind(kVideoValuePrefix, 0) != 0) continue;
        auto kernelPath = RegistryGetString(HKEY_LOCAL_MACHINE, kVideoDeviceMap, name);
        HKEY root;
        std::string path;
        if (!kernelPath || !RegistrySplitKernelPath(*kernelPath, &root, &path) || root != HKEY_LOCAL_MACHINE) continue;
        const std::string device = normalise(path);
        for (const char* serviceName : kPageServices)
            if (std::string key = driverKeyOf(device, serviceName); !key.empty()) out.push_back(key);
    }
    return out;
}

// Whether the service works on `path` (below HKLM) for operation `op`. Keys
// are deleted only strictly below the roots the pages own.
bool allowed(const std::string& path, uint32_t op) {
    if (op == kRegPipeOpenKey && path == kProxyTestKey) return true;
    const std::string vendor = normalise(kVendorPrefix);
    if (path.size() > vendor.size() && isOrBelow(path, vendor)) return true;
    for (const std::string& key : driverKeys())
        if (isOrBelow(path, key) && !(op == kRegPipeDeleteKey && path == key)) return true;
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
