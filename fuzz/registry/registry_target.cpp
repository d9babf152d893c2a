// The registry pipe's service: requests from the user's processes (and from
// processes that are not the user's, or have ended) with any operation, any
// key word (roots, handles the service gave this or another process, words
// it never gave), names built from the keys the pages own and their
// neighbours (with doubled, leading and trailing separators, any case, cut
// or unterminated fields), and any lengths; some travel through the pipe
// itself, whole, short or long.
//
// The other side of the pipe too: the pages' registry client in proxy mode
// against a server that answers each request with a reply the input makes
// (whole, short, long; lengths and names of any size, unterminated), called
// with buffers of any size.
//
// The machine has adapters of several drivers in both key layouts: this
// package's, the other product line's, and a third driver's that the pages
// have no business with. Its display devices come from the input: names the
// pages can and cannot ask for, device keys of every shape, primary or not,
// over a device map and "drv" texts the input may change.
//
// Checked: the registry outside what the service may write (keys strictly
// below the vendor key, and the driver keys the pages' own lookup gives on
// the machine, with their subkeys) is the same
// after the input as before; a key the service opens is one it may
// open; every reply answers the request's operation; a read never reports
// more bytes than the request's buffer or the field holds; a value name comes
// back terminated inside its field. The client writes nothing past a
// caller's buffer (the buffers are exactly their size, for the sanitizer),
// reports no length beyond it and terminates the names it returns.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_support.h"
#include "fuzz/common/machine_rig.h"
#include "include/registry_pipe.h"
#include "platform/core/current.h"
#include "platform/kernel/pipe.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_proxy.h"
#include "pages/common/driver_key.h"
#include "pages/common/registry_client.h"
#include "pages/tests/scripted_pipe_server.h"

namespace {

using hlxfuzz::Reader;

constexpr uint32_t kStepsPerInput = 48;
constexpr uint32_t kField = kRegistryPipeFieldSize;

// ---- the registry as text, for the before/after comparison ----

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Upper case, single separators, none at the ends: how the registry names a
// key whatever way a caller spelt it.
std::string normalise(const std::string& path) {
    std::string out, part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
            if (!part.empty()) out += (out.empty() ? "" : "\\") + part;
            part.clear();
        } else {
            part += path[i];
        }
    }
    return upper(out);
}

bool isOrBelow(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '\\');
}

struct Writable {
    std::vector<std::string> driverKeys;  // normalised, below HKLM
    std::vector<std::string> adapterKeys;  // every adapter's device key, the pages' or not
    bool contains(const std::string& path) const {
        const std::string vendor = "SOFTWARE\\NORVELCO";
        if (path.size() > vendor.size() && isOrBelow(path, vendor)) return true;
        for (const std::string& k : driverKeys)
            if (isOrBelow(path, k)) return true;
        return false;
    }
};

// The drivers whose adapters the pages may change: this package's and the
// other product line's.
const char* const kPagesDrivers[] = {"KVLHLXQ", "KVL2MTAG"};

// The writable driver keys are what the pages' own lookup gives on this
// machine, asked every way the pages ask: each form, each display ordinal
// (and "all"), both drivers, both filters. Every adapter the machine knows
// of, through its display list or its device map, is a path to try.
Writable readWritable() {
    Writable w;
    const int displays = static_cast<int>(platform::Machine().displays.size());
    for (int form = 0; form <= static_cast<int>(pages::DriverKeyFormId::Tools); ++form)
        for (int index = -1; index <= displays + 1; ++index)
            for (const char* driver : kPagesDrivers)
                for (int nonPrimary : {0, 1}) {
                    char path[pages::kDriverKeyPathSize];
                    if (pages::FindDriverKey(static_cast<pages::DriverKeyFormId>(form), index, path, sizeof path,
                                             driver, nonPrimary, nullptr))
                        w.driverKeys.push_back(normalise(path));
                }
    std::vector<std::string> kernelPaths;
    for (const auto& d : platform::Machine().displays) kernelPaths.push_back(d.deviceKey);
    const char* map = "HARDWARE\\DEVICEMAP\\VIDEO";
    for (const std::string& name : platform::RegistryValueNames(HKEY_LOCAL_MACHINE, map))
        if (auto value = platform::RegistryGetString(HKEY_LOCAL_MACHINE, map, name)) kernelPaths.push_back(*value);
    for (const std::string& kernelPath : kernelPaths) {
        HKEY root;
        std::string path;
        if (platform::RegistrySplitKernelPath(kernelPath, &root, &path) && root == HKEY_LOCAL_MACHINE &&
            !normalise(path).empty())
            w.adapterKeys.push_back(normalise(path));
    }
    return w;
}

// Every key and value of `root` outside the writable subtrees, one line each.
void dump(HKEY root, const std::string& path, const Writable& w, std::string* out) {
    const std::string n = normalise(path);
    if (root == HKEY_LOCAL_MACHINE && !n.empty() && w.contains(n)) return;
    *out += std::string("[") + platform::RegistryRootName(root) + "\\" + n + "]\n";
    for (const std::string& v : platform::RegistryValueNames(root, path)) {
        auto value = platform::RegistryGetValue(root, path, v);
        *out += upper(v) + "=";
        if (value) {
            *out += std::to_string(value->type) + ":";
            for (uint8_t b : value->data) *out += "0123456789abcdef"[b >> 4], *out += "0123456789abcdef"[b & 15];
        }
        *out += "\n";
    }
    for (const std::string& k : platform::RegistrySubkeys(root, path)) dump(root, path.empty() ? k : path + "\\" + k, w, out);
}

std::string snapshot(const Writable& w) {
    std::string out;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS}) dump(root, "", w, &out);
    return out;
}

// Beside the default adapter (this package's, under the video class): the
// other line's driver under its service key and under the video class, this
// package's under its service key, and a third driver's in both layouts.
constexpr char kAdapters[] = R"(
[HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\VIDEO]
"\\Device\\Video1"="\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KVL2MTAG\\Device0"
"\\Device\\Video2"="\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{5B0E2A40-1C2D-4E3F-8A9B-0C1D2E3F4A5B}\\0001"
"\\Device\\Video3"="\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KVLHLXQ\\Device1"
"\\Device\\Video4"="\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{0C4F7E21-9A3B-4C5D-8E6F-7A8B9C0D1E2F}\\0000"
"\\Device\\Video5"="\\Registry\\Machine\\System\\CurrentControlSet\\Services\\OTHERVGA\\Device0"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\KVL2MTAG\Device0]
"drv"="kvl2mtag"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Video\{5B0E2A40-1C2D-4E3F-8A9B-0C1D2E3F4A5B}\0000]
"drv"="KVL2MTAG"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Video\{5B0E2A40-1C2D-4E3F-8A9B-0C1D2E3F4A5B}\0001]
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\KVLHLXQ\Device1]
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\OTHERVGA\Device0]
"drv"="othervga"
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Video\{0C4F7E21-9A3B-4C5D-8E6F-7A8B9C0D1E2F}\0000]
"drv"="othervga"
)";

// The machine an input runs on: up to five display devices, each with a
// name the pages can or cannot ask for and a device key of any shape the
// lookup's text rules treat differently, over the adapters above; the
// input may also change the device map or the "drv" texts' types.
const char* const kDisplayNames[] = {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3", "\\\\.\\display2",
                                     "\\\\.\\DISPLAY0", "\\\\.\\DISPLAY01", "\\\\.\\DISPLAY2X", "DISPLAY1"};
const char* const kDeviceKeys[] = {
    "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0001",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0002\\",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KVL2MTAG\\Device0",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{5B0E2A40-1C2D-4E3F-8A9B-0C1D2E3F4A5B}\\0001",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KVLHLXQ\\Device1",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{0C4F7E21-9A3B-4C5D-8E6F-7A8B9C0D1E2F}\\0000",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\OTHERVGA\\Device0",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\XKVLHLXQ\\Device0",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KVLHLXQX\\Device0",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KVLHLXQ",
    "\\Registry\\Machine\\Software\\OEMKVL2MTAG\\Device0",
    "System\\CurrentControlSet\\Services\\KVLHLXQ\\Device2",
    "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\0000",
    ("\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\"
     "0001\\Deep\\Below\\The\\Adapter\\Key\\So\\That\\The\\Display\\Record\\Cuts\\It\\Short\\Here"),
    "",
};
const char* const kMachineTexts[] = {
    "",
    // A device map a registry section changed.
    "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\VIDEO]\n\"\\\\Device\\\\Video0\"=\"\\\\Registry\\\\Machine\\\\System\\\\"
    "CurrentControlSet\\\\Services\\\\OTHERVGA\\\\Device0\"\n\"\\\\Device\\\\Video1\"=-\n",
    // "drv" texts of other types, and instances the odd key shapes name.
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ\\Device0]\n\"drv\"=hex:68,6c,78,71,00\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000]\n"
    "\"drv\"=multi:\"HLXQ\"\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\00000]\n"
    "\"drv\"=\"hlxq\"\n",
    // No device map at all.
    "[-HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\VIDEO]\n",
};

platform::MachineConfig machineFor(Reader& r) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.userIsAdmin = false;
    config.registryText = std::string(kAdapters) + r.Pick(kMachineTexts);
    const uint32_t displays = 1 + r.Below(5);
    config.displays.clear();
    for (uint32_t i = 0; i < displays; ++i) {
        platform::DisplayConfig d;
        if (r.Below(2)) d.deviceName = r.Pick(kDisplayNames);
        if (r.Below(4)) d.deviceKey = r.Pick(kDeviceKeys);
        d.primary = r.Below(3) == 0;
        config.displays.push_back(d);
    }
    return config;
}

// ---- requests ----

const char* const kPieces[] = {
    "SOFTWARE",        "NORVELCO",     "HLXQADJUSTMENT", "HLX Q",     "Profiles",  "Default",
    "System",          "SYSTEM",       "CurrentControlSet", "Control", "Video",    "Services",
    "{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}", "0000", "0001", "OpenGL", "Microsoft", "HARDWARE",
    "DEVICEMAP",       "VIDEO",        "norvelco",       "software",  ".",         "..",
    "KVLHLXQ",         "Device0",      "Enum",           "x",         "KVL2MTAG",  "OTHERVGA",
    "Device1",
};

const char* const kValueNames[] = {"", "GammaOnly", "DisplayGammaValueR", "Capabilities", "drv",
                                   "\\Device\\Video0", "RebootFlags", "x"};

constexpr uint32_t kOps[] = {kRegPipeOpenKey,    kRegPipeCreateKey,  kRegPipeCloseKey,
                             kRegPipeEnumValue,  kRegPipeSetValue,   kRegPipeEnumKey,
                             kRegPipeQueryValue, kRegPipeDeleteValue, kRegPipeDeleteKey};
constexpr uint32_t kAccess[] = {KEY_ALL_ACCESS, KEY_READ, 0x20006, 0, 0xFFFFFFFF};
constexpr uint32_t kRoots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS, 0};

// A path from the pieces, spelt as a hostile client might.
std::string makePath(Reader& r, const Writable& w, bool relative) {
    std::string path;
    switch (relative && r.Below(4) ? 5 : r.Below(6)) {
        case 0:  // a driver key the pages may use, maybe with more below
            if (!w.driverKeys.empty()) path = r.Pick(w.driverKeys);
            break;
        case 1:  // any adapter's device key: another driver's too
            if (!w.adapterKeys.empty()) path = r.Pick(w.adapterKeys);
            break;
        case 2:
        case 3:
            path = r.Below(2) ? "SOFTWARE\\NORVELCO\\HLXQADJUSTMENT" : "SOFTWARE\\NORVELCO\\HLX Q\\Profiles";
            break;
        case 4:
            path = "SOFTWARE\\NORVELCO";
            break;
        default:
            break;
    }
    const uint32_t parts = r.Below(relative ? 3 : 5);
    for (uint32_t i = 0; i < parts; ++i) {
        const uint32_t sep = r.Below(8);
        path += sep == 0 ? "" : sep == 1 ? "\\\\" : "\\";
        path += r.Pick(kPieces);
    }
    switch (r.Below(8)) {
        case 0: path = "\\" + path; break;
        case 1: path += "\\"; break;
        case 2:  // a long name, up to and past the field
            path += std::string(r.Below(2100), static_cast<char>('A' + r.Below(26)));
            break;
        case 3:
            for (char& c : path)
                if (r.Below(2) && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            break;
        default: break;
    }
    return path;
}

struct Input {
    Writable writable;
    std::vector<std::unique_ptr<hlxfuzz::InputProcess>> processes;
    // Keys the service handed out, with the path the request named.
    std::map<HKEY, std::string> given;
    std::vector<HKEY> handles;
};

uint32_t pickPid(Reader& r, Input& in) {
    switch (r.Below(16)) {
        case 0: return platform::kSystemPid;
        case 1: return r.U32();
        case 2: return in.processes[1]->pid();  // may have ended
        default: return in.processes[0]->pid();
    }
}

void check(const RegistryPipeMessage& req, const RegistryPipeMessage& reply, const std::string& basePath, Input& in) {
    if (reply.operation != req.operation) hlxfuzz::Fail("reply to operation %u names operation %u", req.operation, reply.operation);
    if (reply.result != 0) return;
    const uint32_t asked = std::min(req.dataLength, kField);
    switch (req.operation) {
        case kRegPipeOpenKey:
        case kRegPipeCreateKey: {
            const std::string target =
                normalise(basePath + "\\" + std::string(req.name, strnlen(req.name, kField)));
            const bool testOpen = req.operation == kRegPipeOpenKey && target == "SYSTEM";
            if (!testOpen && !in.writable.contains(target))
                hlxfuzz::Fail("the service opened HKLM\\%s for a client", target.c_str());
            if (reply.key == 0) hlxfuzz::Fail("a successful open answered no key");
            in.given[reply.key] = target;
            in.handles.push_back(reply.key);
            break;
        }
        case kRegPipeQueryValue:
            if (reply.dataLength > asked) hlxfuzz::Fail("query answered %u bytes for a %u-byte buffer", reply.dataLength, asked);
            break;
        case kRegPipeEnumValue:
            if (reply.dataLength > asked) hlxfuzz::Fail("value enumeration answered %u bytes for %u", reply.dataLength, asked);
            if (reply.nameLength >= kField || reply.name[reply.nameLength] != 0)
                hlxfuzz::Fail("value enumeration's name of length %u is not terminated in its field", reply.nameLength);
            break;
        case kRegPipeEnumKey:
            if (strnlen(reinterpret_cast<const char*>(reply.data), kField) == kField)
                hlxfuzz::Fail("key enumeration's name is not terminated in its field");
            break;
        default:
            break;
    }
}

void step(Reader& r, Input& in) {
    RegistryPipeMessage req{};
    // Value operations need an open key: they come more often than closes.
    constexpr uint32_t kWeighted[] = {kRegPipeOpenKey,    kRegPipeCreateKey,  kRegPipeCreateKey,  kRegPipeSetValue,
                                      kRegPipeSetValue,   kRegPipeQueryValue, kRegPipeQueryValue, kRegPipeEnumValue,
                                      kRegPipeEnumValue,  kRegPipeEnumKey,    kRegPipeDeleteValue, kRegPipeDeleteKey};
    req.operation = r.Below(12) == 0 ? r.U32() : r.Below(3) == 0 ? r.Pick(kOps) : r.Pick(kWeighted);
    std::string basePath;
    switch (r.Below(4)) {
        case 0:
            req.key = r.Below(4) == 0 ? r.U32() : r.Pick(kRoots);
            break;
        default:
            if (!in.handles.empty() && r.Below(4)) {
                req.key = r.Pick(in.handles);
                basePath = in.given[req.key];
            } else {
                req.key = HKEY_LOCAL_MACHINE;
            }
            break;
    }
    const bool value = req.operation == kRegPipeSetValue || req.operation == kRegPipeQueryValue ||
                       req.operation == kRegPipeDeleteValue;
    std::string name = value && r.Below(4) ? std::string(r.Pick(kValueNames)) : makePath(r, in.writable, !basePath.empty());
    if (r.Below(16) == 0) {
        std::memset(req.name, 'N', kField);  // unterminated
    } else {
        std::memcpy(req.name, name.data(), std::min<size_t>(name.size(), kField - 1));
    }
    req.access = r.Below(8) == 0 ? r.U32() : r.Pick(kAccess);
    req.index = r.Below(4) == 0 ? r.U32() : r.Below(8);
    req.type = r.Below(12);
    const uint32_t lengths[] = {0, 1, 4, 260, kField - 1, kField, kField + 1, 5000, 0xFFFFFFFF};
    req.dataLength = r.Below(4) == 0 ? r.U32() : r.Pick(lengths);
    req.nameLength = r.Below(4) == 0 ? r.U32() : r.Pick(lengths);
    r.Bytes(req.data, r.Below(64));
    const uint32_t pid = pickPid(r, in);

    if (r.Below(8) == 0) {
        // Through the pipe, as a client process: whole, short or long.
        const uint32_t sizes[] = {sizeof req, sizeof req - 1, 4, 0, sizeof req + 16};
        const uint32_t size = r.Pick(sizes);
        std::vector<uint8_t> out(sizeof req + 16);
        std::memcpy(out.data(), &req, sizeof req);
        RegistryPipeMessage reply{};
        DWORD got = 0;
        BOOL ok;
        {
            platform::ScopedProcess as(in.processes[0]->pid());
            ok = CallNamedPipeA(kRegistryPipeName, out.data(), size, &reply, sizeof reply, &got, 1000);
        }
        hlxfuzz::CountCalls();
        if (ok && got == sizeof reply) {
            if (size == sizeof req) check(req, reply, basePath, in);
            else if (reply.result == 0) hlxfuzz::Fail("a %u-byte request was answered with success", size);
        }
        return;
    }
    RegistryPipeMessage reply;
    std::memset(&reply, 0xA5, sizeof reply);
    platform::RegistryProxyServe(req, pid, &reply);
    hlxfuzz::CountCalls();
    hlxfuzz::Trace("op %u key %#x pid %u name %.60s -> %u", req.operation, req.key, pid, name.c_str(), reply.result);
    if (pid != platform::kSystemPid && platform::ProcessAlive(pid)) {
        check(req, reply, basePath, in);
    } else if (reply.result == 0) {
        hlxfuzz::Fail("operation %u for process %u, not a user process, succeeded", req.operation, pid);
    }
    if (r.Below(32) == 0) in.processes[1]->end();
}


// ---- the client against a hostile server ----

// The reply the server sends next, made by the input before each call.
struct ReplyPlan {
    std::mutex lock;
    std::vector<uint8_t> bytes;
};

void planReply(Reader& r, ReplyPlan& plan) {
    RegistryPipeMessage m{};
    m.operation = r.Below(8) == 0 ? r.U32() : r.Below(10);
    m.result = r.Below(3) == 0 ? r.Below(300) : 0;
    m.key = r.Below(4) == 0 ? r.U32() : 0x100 + r.Below(4);
    m.type = r.Below(12);
    const uint32_t lengths[] = {0, 1, 3, 4, 5, 260, 261, 262, kField - 1, kField, kField + 1, 5000, 0xFFFFFFFF};
    m.nameLength = r.Below(4) == 0 ? r.U32() : r.Pick(lengths);
    m.dataLength = r.Below(4) == 0 ? r.U32() : r.Pick(lengths);
    m.disposition = r.Below(4);
    if (r.Below(3) == 0) std::memset(m.name, 'n', kField);  // unterminated
    else r.Bytes(m.name, r.Below(32));
    if (r.Below(3) == 0) std::memset(m.data, 'd', kField);
    else r.Bytes(m.data, r.Below(32));
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&m), reinterpret_cast<uint8_t*>(&m) + sizeof m);
    switch (r.Below(10)) {
        case 0: bytes.resize(r.Below(sizeof m)); break;       // short (or none: the connection closes)
        case 1: bytes.resize(sizeof m + r.Below(64), 'x'); break;  // long
        default: break;
    }
    std::lock_guard<std::mutex> g(plan.lock);
    plan.bytes = std::move(bytes);
}

void checkText(const std::vector<char>& buffer, const char* what) {
    if (!buffer.empty() && strnlen(buffer.data(), buffer.size()) == buffer.size())
        hlxfuzz::Fail("%s left a %zu-character buffer unterminated", what, buffer.size());
}

void clientStep(Reader& r, ReplyPlan& plan) {
    planReply(r, plan);
    const uint32_t sizes[] = {0, 1, 4, 8, 100, 261, kField, kField + 100};
    const HKEY key = r.Below(4) == 0 ? HKEY_LOCAL_MACHINE : 0x100 + r.Below(4);
    std::string name = r.Below(8) == 0 ? std::string(r.Below(2200), 'k') : std::string("SOFTWARE\\NORVELCO\\HLXQADJUSTMENT");
    hlxfuzz::CountCalls();
    switch (r.Below(12)) {
        case 0: {
            HKEY out = 0xDEAD;
            pages::RegClientOpenKeyEx(key, name.c_str(), 0, KEY_ALL_ACCESS, &out);
            break;
        }
        case 1: {
            HKEY out = 0xDEAD;
            DWORD disposition = 0;
            pages::RegClientCreateKeyEx(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, &disposition);
            break;
        }
        case 2: {
            DWORD nameSize = r.Pick(sizes), dataSize = r.Pick(sizes), type = 0;
            std::vector<char> nameBuffer(nameSize);
            std::vector<uint8_t> data(dataSize);
            const DWORD askedName = nameSize, askedData = dataSize;
            const LONG result = pages::RegClientEnumValue(key, r.Below(4), nameBuffer.data(), &nameSize, nullptr, &type,
                                                          data.data(), &dataSize);
            if (result == ERROR_SUCCESS) {
                if (dataSize > askedData) hlxfuzz::Fail("RegClientEnumValue reported %u bytes for %u", dataSize, askedData);
                if (nameSize >= askedName && askedName)
                    hlxfuzz::Fail("RegClientEnumValue reported a name of %u for %u", nameSize, askedName);
                checkText(nameBuffer, "RegClientEnumValue");
            }
            break;
        }
        case 3: {
            std::vector<char> buffer(r.Pick(sizes));
            if (pages::RegClientEnumKey(key, r.Below(4), buffer.data(), static_cast<DWORD>(buffer.size())) == 0)
                checkText(buffer, "RegClientEnumKey");
            break;
        }
        case 4: {
            DWORD size = r.Pick(sizes), type = 0;
            const DWORD asked = size;
            std::vector<uint8_t> data(size);
            if (pages::RegClientQueryValueEx(key, "V", nullptr, &type, data.data(), &size) == 0 && size > asked)
                hlxfuzz::Fail("RegClientQueryValueEx reported %u bytes for %u", size, asked);
            break;
        }
        case 5: {
            std::vector<uint8_t> data(r.Pick(sizes), 7);
            pages::RegClientSetValueEx(key, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
            break;
        }
        case 6: pages::RegClientDeleteValue(key, name.c_str()); break;
        case 7: pages::RegClientDeleteKey(key, name.c_str()); break;
        case 8: pages::DeleteTree(key, name.c_str()); break;
        default: {
            pages::RegistryKey k(HKEY_LOCAL_MACHINE);
            k.Open(name.c_str(), KEY_ALL_ACCESS);
            planReply(r, plan);
            DWORD value = 0;
            switch (r.Below(5)) {
                case 0: (void)k.EnumKey(r.Below(4)); break;
                case 1: (void)k.GetString("V"); break;
                case 2: (void)k.GetDword("V", &value); break;
                case 3: k.SetString("V", name.c_str()); break;
                default: k.DeleteKey("x"); break;
            }
            planReply(r, plan);
            break;
        }
    }
}

void clientInput(Reader& r) {
    ReplyPlan plan;
    pages::testing::ScriptedPipeServer server([&plan](const pages::testing::Bytes&) {
        std::lock_guard<std::mutex> g(plan.lock);
        return plan.bytes;
    });
    hlxfuzz::InputProcess panel("C:\\apps\\panel.exe");
    platform::ScopedProcess as(panel.pid());
    pages::gRegistryProxyMode = true;
    for (uint32_t i = 0; i < kStepsPerInput && !r.done(); ++i) clientStep(r, plan);
}

}  // namespace

std::vector<uint32_t> hlxfuzz::DictionaryWords() {
    std::vector<uint32_t> codes(std::begin(kOps), std::end(kOps));
    codes.insert(codes.end(), std::begin(kAccess), std::end(kAccess));
    codes.insert(codes.end(), std::begin(kRoots), std::end(kRoots));
    const uint32_t sizes[] = {sizeof(RegistryPipeMessage), kField};
    return hlxfuzz::Join(codes, sizes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hlxfuzz::StartInput();
    Reader r(data, size);
    platform::MachineInit(machineFor(r));
    if (r.Below(4) == 0) {
        clientInput(r);
        return 0;
    }
    platform::RegistryProxyStart();
    Input in;
    in.writable = readWritable();
    in.processes.push_back(std::make_unique<hlxfuzz::InputProcess>("C:\\apps\\panel.exe"));
    in.processes.push_back(std::make_unique<hlxfuzz::InputProcess>("C:\\apps\\other.exe"));
    const std::string before = snapshot(in.writable);
    for (uint32_t i = 0; i < kStepsPerInput && !r.done(); ++i) step(r, in);
    const std::string after = snapshot(in.writable);
    if (before != after) {
        size_t at = 0;
        while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
        const size_t from = before.rfind('[', at);
        hlxfuzz::Fail("the registry outside the service's keys changed near: %.200s",
                      after.c_str() + (from == std::string::npos ? 0 : from));
    }
    in.processes.clear();
    platform::RegistryProxyStop();
    return 0;
}
