/*
 * Runs each registry operation either directly through the Win32 call or, once the shared flag is
 * set, as one fixed-size request and reply over a named pipe. The RegClient functions make that
 * choice call by call, so RegistryKey and the recursive tree deletion above them work the same on
 * both routes. DecideRegistryProxyMode should run before keys are opened, because a handle has to
 * be closed by the route that opened it. In proxy mode, sizes are checked or cut on the way out
 * and again when the reply is copied back.
 */
#include "pages/common/registry_client.h"

#include <algorithm>
#include <cstring>

namespace pages {

bool gRegistryProxyMode = false;

namespace {

// What the client answers when the service cannot be reached.
constexpr LONG kUnreachable = 1;
// The directory walks' buffers.
constexpr DWORD kTreeNameSize = 256;

// A name that fits the name field with its terminator (a null name is the
// empty one).
bool fits(LPCSTR name) { return !name || std::strlen(name) < kRegistryPipeFieldSize; }

// Fields the caller does not set travel as zero. The copy has no length check of its own, so
// callers pass the name through fits first.
RegistryPipeMessage request(uint32_t op, HKEY key, LPCSTR name = nullptr) {
    RegistryPipeMessage m{};
    m.operation = op;
    m.key = key;
    if (name) std::memcpy(m.name, name, std::strlen(name) + 1);
    return m;
}

// One transaction; false unless a whole reply came back.
bool transact(RegistryPipeMessage& req, RegistryPipeMessage* reply) {
    DWORD got = 0;
    // One call connects, writes, reads and disconnects, and it waits without a time limit for a
    // free pipe instance.
    if (!CallNamedPipeA(kRegistryPipeName, &req, sizeof req, reply, sizeof *reply, &got, NMPWAIT_WAIT_FOREVER))
        return false;
    // Callers leave reply uninitialised and read it only after true, so a short reply has to count
    // as a failure.
    return got == sizeof *reply;
}

DWORD cut(DWORD size) { return std::min<DWORD>(size, kRegistryPipeFieldSize); }

// Copies a text field of a reply into a caller's buffer of `size` bytes,
// terminated inside it whatever the peer sent; returns the text's length.
DWORD copyText(const void* field, char* out, DWORD size) {
    // Size 0 must leave here, since size - 1 would wrap around. A size of 4 and the field text
    // "abcdef" give "abc" and 3.
    if (!out || size == 0) return 0;
    const DWORD n = static_cast<DWORD>(strnlen(static_cast<const char*>(field), size - 1));
    std::memcpy(out, field, n);
    out[n] = '\0';
    return n;
}

}  // namespace

void DecideRegistryProxyMode() {
    // The flag latches: once set, the test is not repeated, while a successful test is run again
    // on the next call.
    if (gRegistryProxyMode) return;
    RegistryKey system(HKEY_LOCAL_MACHINE);
    // The flag is still false during this open, so the test reaches the real registry. On success
    // it stays false, and the destructor closes the handle directly as well.
    if (system.Open("System", KEY_ALL_ACCESS) != ERROR_SUCCESS) gRegistryProxyMode = true;
}

LONG RegClientOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    if (!gRegistryProxyMode) return RegOpenKeyExA(key, subKey, options, access, result);
    if (result) *result = 0;
    if (!fits(subKey)) return ERROR_INVALID_PARAMETER;
    RegistryPipeMessage req = request(kRegPipeOpenKey, key, subKey), reply;
    // The options argument is not sent; the request carries the key, the name and the access mask.
    req.access = access;
    if (!transact(req, &reply)) return kUnreachable;
    if (reply.result == ERROR_SUCCESS && result) *result = reply.key;
    return static_cast<LONG>(reply.result);
}

LONG RegClientCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                          void* security, PHKEY result, LPDWORD disposition) {
    if (!gRegistryProxyMode)
        return RegCreateKeyExA(key, subKey, reserved, keyClass, options, access, security, result, disposition);
    if (result) *result = 0;
    // fits accepts null as the empty name, which suits opening a key or naming a default value;
    // creating needs a real subkey, so null is refused separately.
    if (!subKey || !fits(subKey)) return ERROR_INVALID_PARAMETER;
    RegistryPipeMessage req = request(kRegPipeCreateKey, key, subKey), reply;
    req.access = access;
    if (!transact(req, &reply)) return kUnreachable;
    if (reply.result == ERROR_SUCCESS) {
        if (result) *result = reply.key;
        // Written on success only, so the 0 that RegistryKey::Create starts with survives a
        // failure.
        if (disposition) *disposition = reply.disposition;
    }
    return static_cast<LONG>(reply.result);
}

LONG RegClientCloseKey(HKEY key) {
    if (!gRegistryProxyMode) return RegCloseKey(key);
    RegistryPipeMessage req = request(kRegPipeCloseKey, key), reply;
    if (!transact(req, &reply)) return kUnreachable;
    return static_cast<LONG>(reply.result);
}

LONG RegClientEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved, LPDWORD type,
                        LPBYTE data, LPDWORD cbData) {
    if (!gRegistryProxyMode) return RegEnumValueA(key, index, name, cchName, reserved, type, data, cbData);
    const DWORD nameSize = cchName ? cut(*cchName) : 0;
    const DWORD dataSize = cbData ? cut(*cbData) : 0;
    RegistryPipeMessage req = request(kRegPipeEnumValue, key), reply;
    req.index = index;
    req.nameLength = nameSize;
    req.dataLength = dataSize;
    if (!transact(req, &reply)) return kUnreachable;
    copyText(reply.name, name, nameSize);
    // The count leaves out the terminator, so a 256-byte buffer reports at most 255. The test for
    // zero keeps nameSize - 1 from wrapping.
    if (cchName) *cchName = std::min<DWORD>(reply.nameLength, nameSize ? nameSize - 1 : 0);
    if (type) *type = reply.type;
    // dataSize is already within both the caller's buffer and the message field, so this minimum
    // bounds the copy on both sides: a reply claiming 300 bytes for a 256-byte buffer copies 256.
    const DWORD got = std::min<DWORD>(reply.dataLength, dataSize);
    if (data && got) std::memcpy(data, reply.data, got);
    if (cbData) *cbData = got;
    return static_cast<LONG>(reply.result);
}

LONG RegClientSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData) {
    if (!gRegistryProxyMode) return RegSetValueExA(key, name, reserved, type, data, cbData);
    // Cutting would store a different value than asked for and call it done.
    if (!fits(name) || cbData > kRegistryPipeFieldSize || (!data && cbData)) return ERROR_INVALID_PARAMETER;
    RegistryPipeMessage req = request(kRegPipeSetValue, key, name), reply;
    req.type = type;
    if (cbData) std::memcpy(req.data, data, cbData);
    req.dataLength = cbData;
    if (!transact(req, &reply)) return kUnreachable;
    return static_cast<LONG>(reply.result);
}

LONG RegClientEnumKey(HKEY key, DWORD index, LPSTR name, DWORD cchName) {
    if (!gRegistryProxyMode) return RegEnumKeyA(key, index, name, cchName);
    const DWORD size = cut(cchName);
    RegistryPipeMessage req = request(kRegPipeEnumKey, key), reply;
    req.index = index;
    // Unlike value enumeration, a subkey's name comes back in the data field, so the buffer size
    // is sent as dataLength.
    req.dataLength = size;
    if (!transact(req, &reply)) return kUnreachable;
    copyText(reply.data, name, size);
    return static_cast<LONG>(reply.result);
}

LONG RegClientQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData) {
    if (!gRegistryProxyMode) return RegQueryValueExA(key, name, reserved, type, data, cbData);
    if (!fits(name)) return ERROR_INVALID_PARAMETER;
    const DWORD size = cbData ? cut(*cbData) : 0;
    RegistryPipeMessage req = request(kRegPipeQueryValue, key, name), reply;
    req.dataLength = size;
    if (!transact(req, &reply)) return kUnreachable;
    const DWORD got = std::min<DWORD>(reply.dataLength, size);
    if (data && got) std::memcpy(data, reply.data, got);
    if (cbData) *cbData = got;
    return static_cast<LONG>(reply.result);
}

LONG RegClientDeleteValue(HKEY key, LPCSTR name) {
    if (!gRegistryProxyMode) return RegDeleteValueA(key, name);
    if (!fits(name)) return ERROR_INVALID_PARAMETER;
    RegistryPipeMessage req = request(kRegPipeDeleteValue, key, name), reply;
    if (!transact(req, &reply)) return kUnreachable;
    return static_cast<LONG>(reply.result);
}

LONG RegClientDeleteKey(HKEY key, LPCSTR subKey) {
    if (!gRegistryProxyMode) return RegDeleteKeyA(key, subKey);
    if (!subKey || !fits(subKey)) return ERROR_INVALID_PARAMETER;
    RegistryPipeMessage req = request(kRegPipeDeleteKey, key, subKey), reply;
    if (!transact(req, &reply)) return kUnreachable;
    return static_cast<LONG>(reply.result);
}

namespace {

// In proxy mode every answer of the walk comes from the service: a service
// that keeps answering "one more subkey" must not take the page down with
// it. The registry nests keys at most 512 deep, and no tree the pages keep
// comes near 10,000 keys and values; past either bound the walk stops and
// reports the tree as not deleted.
constexpr int kTreeMaxDepth = 512;
constexpr uint32_t kTreeMaxEntries = 10000;

// One counter shared by reference through the whole recursion, so the bound holds for the tree and
// not for each level. Once past the limit it keeps answering true, which ends every loop on the
// way back up.
struct TreeWalk {
    uint32_t entries = 0;
    bool exhausted() { return ++entries > kTreeMaxEntries; }
};

int deleteTree(HKEY parent, LPCSTR subKey, int depth, TreeWalk& walk) {
    // Entering a key costs one count, and each loop pass costs another, including the last value
    // pass that finds nothing. A root with one empty subkey and two values uses 7.
    if (depth > kTreeMaxDepth || walk.exhausted()) return 0;
    HKEY key = 0;
    if (RegClientOpenKeyEx(parent, subKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        // A deleted subkey's successor moves up to its index, so the index
        // moves on only past a subkey that stayed.
        char name[kTreeNameSize];
        // With subkeys A, B and C where B cannot be deleted, A goes at index 0, B then stays there
        // and moves i to 1, and C goes at index 1.
        for (DWORD i = 0; RegClientEnumKey(key, i, name, sizeof name) == ERROR_SUCCESS;) {
            if (walk.exhausted()) break;
            if (!deleteTree(key, name, depth + 1, walk)) ++i;
        }
        BYTE data[kTreeNameSize];
        for (DWORD i = 0;;) {
            // Enumeration overwrites both sizes with actual lengths, so they are set afresh on
            // each pass; otherwise a short name would shrink the buffer offered to the next one.
            DWORD nameSize = sizeof name, dataSize = sizeof data;
            if (walk.exhausted()) break;
            if (RegClientEnumValue(key, i, name, &nameSize, nullptr, nullptr, data, &dataSize) != ERROR_SUCCESS) break;
            // The same index rule as for subkeys: removing a value brings the next one to i, so i
            // advances only past a value that stayed.
            if (RegClientDeleteValue(key, name) != ERROR_SUCCESS) ++i;
        }
        // Closed before the delete below, because Windows only marks a key for deletion while
        // handles to it remain open.
        RegClientCloseKey(key);
    }
    // Tried even when the open failed or a loop stopped early; this call alone decides the answer.
    // Subkeys go first because Windows NT's RegDeleteKey refuses a key that still has them.
    return RegClientDeleteKey(parent, subKey) == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace

int DeleteTree(HKEY parent, LPCSTR subKey) {
    TreeWalk walk;
    return deleteTree(parent, subKey, 0, walk);
}

RegistryKey::~RegistryKey() { close(); }

void RegistryKey::close() {
    if (open_) RegClientCloseKey(open_);
    // Zero marks the object as empty, so a repeated close, such as the destructor's, does nothing.
    open_ = 0;
}

LONG RegistryKey::Open(LPCSTR subKey, REGSAM access) {
    // The handle is about to be overwritten, so the earlier key must be closed first or it would
    // leak. A failed open therefore does not bring the earlier key back.
    close();
    return RegClientOpenKeyEx(root_, subKey, 0, access, &open_);
}

DWORD RegistryKey::Create(LPCSTR subKey) {
    close();
    DWORD disposition = 0;
    if (RegClientCreateKeyEx(root_, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &open_, &disposition) !=
        ERROR_SUCCESS)
        return 0;
    // Both success codes are nonzero (1 for created, 2 for opened), which leaves 0 free to mean
    // failure.
    return disposition;
}

int RegistryKey::DeleteKey(LPCSTR subKey) {
    // The open key may be the one being deleted or lie below it, and an open handle would delay
    // its removal.
    close();
    return DeleteTree(root_, subKey);
}

std::string RegistryKey::EnumKey(DWORD index) {
    if (!open_) return {};
    char name[kTextSize];
    if (RegClientEnumKey(open_, index, name, sizeof name) != ERROR_SUCCESS) return {};
    name[kTextSize - 1] = '\0';
    return name;
}

std::string RegistryKey::GetString(LPCSTR name) {
    if (!open_) return {};
    char text[kTextSize];
    // Goes in as the buffer size and comes back as the stored length: an unterminated "abc"
    // returns 3, so the terminator lands at index 3.
    DWORD size = sizeof text;
    if (RegClientQueryValueEx(open_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        return {};
    // A value stored without its terminator still ends inside the buffer.
    text[std::min<DWORD>(size, kTextSize - 1)] = '\0';
    return text;
}

int RegistryKey::GetDword(LPCSTR name, DWORD* value) {
    if (!open_ || !value) return 0;
    // Reads into a local so that a failure leaves the caller's value alone. The type is not asked
    // for: any four-byte value is accepted, while a two-byte one is refused by the size test.
    DWORD read = 0, size = sizeof read;
    if (RegClientQueryValueEx(open_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) !=
            ERROR_SUCCESS ||
        size != sizeof read)
        return 0;
    *value = read;
    return 1;
}

LONG RegistryKey::SetString(LPCSTR name, LPCSTR text) {
    if (!open_) return kNoKeyOpen;
    // Null is stored as the empty string, a single terminator byte, rather than refused.
    if (!text) text = "";
    return RegClientSetValueEx(open_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                               static_cast<DWORD>(std::strlen(text) + 1));
}

LONG RegistryKey::SetDword(LPCSTR name, DWORD value) {
    if (!open_) return kNoKeyOpen;
    return RegClientSetValueEx(open_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG RegistryKey::SetBinary(LPCSTR name, const void* bytes, DWORD length) {
    if (!open_) return kNoKeyOpen;
    // In proxy mode the client refuses more than 2,048 bytes with ERROR_INVALID_PARAMETER, so
    // longer data is not stored in part.
    return RegClientSetValueEx(open_, name, 0, REG_BINARY, static_cast<const BYTE*>(bytes), length);
}

}  // namespace pages
