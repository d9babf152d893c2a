/*
 * Keeps an in-memory registry and serves it through two surfaces: the Registry* functions, which
 * take a root and a path and check no access rights, and the Reg* functions, which work on handles
 * and do. Both reach one tree of Node objects under a single lock, after ensureBuilt has filled
 * it. Handle calls go through resolve to get a node and its rights, then take the lock and test
 * the node's deleted flag before using it. Open handles share ownership of their nodes, so a
 * deleted key stays in memory, marked, until its last handle goes.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry_defaults.h"

namespace platform {
namespace {

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

struct Node;
using NodeRef = std::shared_ptr<Node>;

// Parents own their children through the map, while the link back up is a plain pointer and so
// forms no ownership cycle. Everything here is read and changed under the registry lock.
struct Node {
    std::string name;                    // as created
    Node* parent = nullptr;              // null for a root and once deleted
    // The map key is the upper-cased name, which makes lookups ignore case; the spelling to show
    // callers is the child's own name field.
    std::map<std::string, NodeRef> children;  // by upper-cased name: enumeration order
    std::vector<Value> values;           // creation order
    bool deleted = false;
};

constexpr HKEY kFirstRoot = 0x80000000u;
constexpr size_t kRootSlots = 6;  // 0x80000000 .. 0x80000005; slot 4 is not a root

struct RootRow {
    HKEY key;
    const char* name;
    const char* shortName;
};
// Each root gets a tree of its own here: a key written under HKEY_LOCAL_MACHINE does not show up
// under HKEY_CLASSES_ROOT or HKEY_CURRENT_CONFIG by itself.
constexpr RootRow kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_USERS, "HKEY_USERS", "HKU"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
};

struct Registry {
    std::mutex lock;
    std::array<NodeRef, kRootSlots> roots;
    // Atomic so that ensureBuilt can test it without the lock; RegistryClear sets it.
    std::atomic<bool> built{false};
    std::once_flag lazyBuild;
};

Registry& reg() {
    // Allocated once and never destroyed, so the registry stays usable while other static objects
    // are torn down at exit.
    static Registry* r = new Registry();
    return *r;
}

// The registry is built from the machine's defaults on first use unless
// MachineInit has built it already.
void ensureBuilt() {
    Registry& r = reg();
    if (r.built.load(std::memory_order_acquire)) return;
    // Threads that arrive together wait here until one has finished the build. The flag is tested
    // again inside because RegistryClear may have set it after the first test. Call this without
    // holding the lock: the lock is not recursive, and RegistryClear and the setters take it.
    std::call_once(r.lazyBuild, [&] {
        if (!r.built.load(std::memory_order_acquire)) RegistryRebuild(Machine());
    });
}

// What an open key handle refers to. The rights and the hive mark are fixed when the handle is
// made and are passed on to keys opened through it as the hive mark alone; rights are granted
// afresh.
struct KeyObject : KObject {
    KeyObject(NodeRef n, REGSAM a, bool m) : KObject(ObjectType::Key), node(std::move(n)), access(a), machineHive(m) {}
    NodeRef node;
    REGSAM access;
    bool machineHive;
};

bool isPredefined(HKEY key) {
    return std::any_of(std::begin(kRoots), std::end(kRoots), [&](const RootRow& r) { return r.key == key; });
}

// Folds ASCII letters only, whatever the locale; other bytes stay as they are, so names that
// differ in accented letter case are different names.
std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Splits a backslash path; empty components (leading, trailing or doubled
// backslashes) are skipped. False when a component is too long.
bool splitPath(const char* path, std::vector<std::string>* parts) {
    parts->clear();
    if (!path) return true;
    std::string cur;
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!cur.empty()) {
                if (cur.size() > kRegMaxKeyName) return false;
                parts->push_back(cur);
                cur.clear();
            }
            if (*p == '\0') break;
        } else {
            cur += *p;
        }
    }
    return true;
}

// --- operations on the tree; the caller holds the registry lock ---

NodeRef rootLocked(HKEY key) {
    Registry& r = reg();
    // For a key that is no root this subtraction may give any number, so slot must not be used
    // before the check below. HKEY_LOCAL_MACHINE, 0x80000002, gives slot 2.
    size_t slot = key - kFirstRoot;
    if (!isPredefined(key)) return nullptr;
    // Roots are made on first use, so a predefined key resolves to a node even in an empty
    // registry.
    if (!r.roots[slot]) {
        r.roots[slot] = std::make_shared<Node>();
        r.roots[slot]->name = RegistryRootName(key);
    }
    return r.roots[slot];
}

NodeRef childLocked(const NodeRef& node, const std::string& name) {
    auto it = node->children.find(upper(name));
    return it == node->children.end() ? nullptr : it->second;
}

NodeRef walkLocked(NodeRef node, const std::vector<std::string>& parts) {
    for (const auto& part : parts) {
        if (!node) return nullptr;
        node = childLocked(node, part);
    }
    return node;
}

// Makes each missing component on the way down and leaves existing ones with their first spelling.
// created is set when at least one was made: with "A" present, "A\B\C" makes two keys and reports
// true. The starting node must not be null.
NodeRef walkCreateLocked(NodeRef node, const std::vector<std::string>& parts, bool* created) {
    if (created) *created = false;
    for (const auto& part : parts) {
        NodeRef next = childLocked(node, part);
        if (!next) {
            next = std::make_shared<Node>();
            next->name = part;
            next->parent = node.get();
            node->children.emplace(upper(part), next);
            if (created) *created = true;
        }
        node = next;
    }
    return node;
}

// The pointer leads into the node's vector, so it holds only under the lock and until a value is
// added or removed.
Value* findValueLocked(Node& node, const std::string& name) {
    std::string key = upper(name);
    for (auto& v : node.values)
        if (upper(v.name) == key) return &v;
    return nullptr;
}

// Overwriting keeps the value's position and first spelling, so setting "PATH" over "Path" still
// lists "Path". Null data is allowed only with size 0, which callers check.
void setValueLocked(Node& node, const std::string& name, DWORD type, const void* data, size_t size) {
    Value* v = findValueLocked(node, name);
    if (!v) {
        node.values.push_back(Value{name, type, {}});
        v = &node.values.back();
    }
    v->type = type;
    const auto* bytes = static_cast<const uint8_t*>(data);
    v->data.assign(bytes, bytes + size);
}

// Marks the whole subtree, because handles may be open on any key in it and each of them must then
// answer ERROR_KEY_DELETED.
void markDeletedLocked(Node& node) {
    node.deleted = true;
    for (auto& [k, child] : node.children) markDeletedLocked(*child);
}

// Pass a reference the caller holds itself, not the one inside the parent's map: the erase
// destroys that entry, and node is still used afterwards. The map key is rebuilt from the name, so
// a node's name must not change once it is inserted.
void detachLocked(const NodeRef& node) {
    markDeletedLocked(*node);
    if (node->parent) node->parent->children.erase(upper(node->name));
    node->parent = nullptr;
}

// Counts the values of the starting key but not the key itself; below it both keys and values
// count.
void countLocked(const Node& node, RegistryCounts* c) {
    c->values += node.values.size();
    for (const auto& [k, child] : node.children) {
        ++c->keys;
        countLocked(*child, c);
    }
}

// --- the advapi32 surface ---

struct Resolved {
    NodeRef node;
    REGSAM access = 0;
    bool machineHive = false;
};

// The key object behind a handle; the registry functions report through their
// result, so the lookup's last error is undone.
std::shared_ptr<KeyObject> lookupKey(HKEY key) {
    DWORD saved = GetLastError();
    auto obj = HandleGet<KeyObject>(key, ObjectType::Key);
    SetLastError(saved);
    return obj;
}

// Finds the node behind a predefined root or an open key of this process.
LONG resolve(HKEY key, Resolved* out) {
    ensureBuilt();
    if (isPredefined(key)) {
        std::lock_guard<std::mutex> g(reg().lock);
        out->node = rootLocked(key);
        // Roots carry full rights here; the limit on the machine hive comes from
        // machineHiveReadOnly.
        out->access = KEY_ALL_ACCESS;
        out->machineHive = key == HKEY_LOCAL_MACHINE;
        return ERROR_SUCCESS;
    }
    auto obj = lookupKey(key);
    if (!obj) return ERROR_INVALID_HANDLE;
    out->node = obj->node;
    out->access = obj->access;
    out->machineHive = obj->machineHive;
    return ERROR_SUCCESS;
}

// A non-administrator may read HKEY_LOCAL_MACHINE but not change it; the
// system's own process (kernel code, system services) always may.
bool machineHiveReadOnly(const Resolved& r) {
    return r.machineHive && !Machine().userIsAdmin && CurrentPid() != kSystemPid;
}

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// The rights a new handle gets; false when the request must be refused.
bool grantAccess(REGSAM requested, bool readOnly, REGSAM* granted) {
    if (requested & MAXIMUM_ALLOWED) {
        *granted = (readOnly ? KEY_READ : KEY_ALL_ACCESS) | (requested & ~MAXIMUM_ALLOWED & ~kWriteRights);
        return true;
    }
    if (readOnly && (requested & kWriteRights)) return false;
    *granted = requested;
    return true;
}

LONG newHandle(NodeRef node, REGSAM access, bool machineHive, PHKEY result) {
    // Ownership of the node passes into the key object, so the handle keeps the node alive. Both
    // callers reach this after releasing the registry lock.
    HKEY h = HandleCreate(std::make_shared<KeyObject>(std::move(node), access, machineHive));
    if (!h) return ERROR_TOO_MANY_OPEN_FILES;
    *result = h;
    return ERROR_SUCCESS;
}

// *result is zeroed before any other check, so a failed open leaves no stale handle. Rights are
// judged before the path is walked: asking to write to a missing machine key as a
// non-administrator gives ERROR_ACCESS_DENIED, not ERROR_FILE_NOT_FOUND.
LONG openKey(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = 0;
    Resolved r;
    if (LONG e = resolve(key, &r)) return e;
    std::vector<std::string> parts;
    if (!splitPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    REGSAM granted;
    if (!grantAccess(access, machineHiveReadOnly(r), &granted)) return ERROR_ACCESS_DENIED;
    NodeRef node;
    {
        std::lock_guard<std::mutex> g(reg().lock);
        if (r.node->deleted) return ERROR_KEY_DELETED;
        node = walkLocked(r.node, parts);
    }
    if (!node) return ERROR_FILE_NOT_FOUND;
    return newHandle(std::move(node), granted, r.machineHive, result);
}

LONG createKey(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = 0;
    Resolved r;
    if (LONG e = resolve(key, &r)) return e;
    std::vector<std::string> parts;
    if (!splitPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    bool readOnly = machineHiveReadOnly(r);
    REGSAM granted;
    if (!grantAccess(access, readOnly, &granted)) return ERROR_ACCESS_DENIED;
    NodeRef node;
    bool created = false;
    {
        std::lock_guard<std::mutex> g(reg().lock);
        if (r.node->deleted) return ERROR_KEY_DELETED;
        // Looks for an existing key first, so that a read-only caller can still open one through
        // the create call; only the making of a new key is refused. Search and creation share one
        // lock hold, so two threads cannot both create the key.
        node = walkLocked(r.node, parts);
        if (!node) {
            if (readOnly) return ERROR_ACCESS_DENIED;
            node = walkCreateLocked(r.node, parts, &created);
        }
    }
    // Written before the handle is made, so it is set even when newHandle then fails.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return newHandle(std::move(node), granted, r.machineHive, result);
}

// Copies a name with its terminator into a caller's buffer of *cch characters.
LONG copyName(const std::string& name, LPSTR out, LPDWORD cch) {
    // The count includes the terminator going in and leaves it out coming back: "Run" needs *cch
    // of at least 4 and returns 3. When the buffer is too small *cch is left unchanged.
    if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
    std::memcpy(out, name.c_str(), name.size() + 1);
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// The shared tail of RegQueryValueExA and RegEnumValueA.
LONG copyData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD cbData) {
    if (type) *type = v.type;
    DWORD size = static_cast<DWORD>(v.data.size());
    if (!cbData) return ERROR_SUCCESS;
    if (data) {
        if (*cbData < size) {
            *cbData = size;
            return ERROR_MORE_DATA;
        }
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (size) std::memcpy(data, v.data.data(), size);
    }
    *cbData = size;
    return ERROR_SUCCESS;
}

// No write times are kept, so callers who ask for one get zero. A FILETIME is two 32-bit halves, 8
// bytes.
void zeroTime(FILETIME* t) {
    if (t) std::memset(static_cast<void*>(t), 0, 8);
}

}  // namespace

// --- C++ API ---

const char* RegistryRootName(HKEY root) {
    for (const auto& r : kRoots)
        if (r.key == root) return r.name;
    return nullptr;
}

bool RegistryParseRootName(const std::string& name, HKEY* root) {
    std::string u = upper(name);
    for (const auto& r : kRoots)
        if (u == r.name || u == r.shortName) {
            *root = r.key;
            return true;
        }
    return false;
}

bool RegistrySplitKernelPath(const std::string& kernelPath, HKEY* root, std::string* path) {
    static const struct {
        const char* prefix;
        HKEY root;
    } kPrefixes[] = {{"\\REGISTRY\\MACHINE", HKEY_LOCAL_MACHINE}, {"\\REGISTRY\\USER", HKEY_USERS}};
    std::string u = upper(kernelPath);
    for (const auto& p : kPrefixes) {
        size_t n = std::strlen(p.prefix);
        // The prefix must end at a backslash or at the end of the path, so "\REGISTRY\MACHINES" is
        // not taken for the machine hive.
        if (u.compare(0, n, p.prefix) == 0 && (u.size() == n || u[n] == '\\')) {
            *root = p.root;
            *path = kernelPath.substr(std::min(n + 1, kernelPath.size()));
            return true;
        }
    }
    return false;
}

namespace {

// Runs `fn(node)` on the key at root\path under the lock; `create` makes it.
template <typename Fn>
bool withKey(HKEY root, const std::string& path, bool create, Fn fn) {
    ensureBuilt();
    std::vector<std::string> parts;
    if (!isPredefined(root) || !splitPath(path.c_str(), &parts)) return false;
    std::lock_guard<std::mutex> g(reg().lock);
    NodeRef base = rootLocked(root);
    NodeRef node = create ? walkCreateLocked(base, parts, nullptr) : walkLocked(base, parts);
    if (!node) return false;
    return fn(node);
}

}  // namespace

bool RegistryCreateKey(HKEY root, const std::string& path) {
    return withKey(root, path, true, [](const NodeRef&) { return true; });
}

bool RegistryKeyExists(HKEY root, const std::string& path) {
    return withKey(root, path, false, [](const NodeRef&) { return true; });
}

bool RegistrySetValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                      const void* data, size_t size) {
    // Checked before withKey, so a refused value does not leave a newly created key behind.
    if ((!data && size) || name.size() > kRegMaxValueName) return false;
    return withKey(root, path, true, [&](const NodeRef& n) {
        setValueLocked(*n, name, type, data, size);
        return true;
    });
}

bool RegistrySetDword(HKEY root, const std::string& path, const std::string& name, DWORD value) {
    return RegistrySetValue(root, path, name, REG_DWORD, &value, sizeof value);
}

bool RegistrySetString(HKEY root, const std::string& path, const std::string& name,
                       const std::string& value, DWORD type) {
    // The terminator is stored as part of the data: "abc" takes 4 bytes.
    return RegistrySetValue(root, path, name, type, value.c_str(), value.size() + 1);
}

bool RegistrySetMultiString(HKEY root, const std::string& path, const std::string& name,
                            const std::vector<std::string>& values) {
    std::string bytes;
    // Each string keeps its terminator and one more null ends the list: {"a", "bc"} becomes 6
    // bytes, and an empty list becomes 1.
    for (const auto& v : values) bytes.append(v.c_str(), v.size() + 1);
    bytes.push_back('\0');
    return RegistrySetValue(root, path, name, REG_MULTI_SZ, bytes.data(), bytes.size());
}

bool RegistrySetBinary(HKEY root, const std::string& path, const std::string& name,
                       const std::vector<uint8_t>& bytes) {
    return RegistrySetValue(root, path, name, REG_BINARY, bytes.data(), bytes.size());
}

std::optional<RegistryValue> RegistryGetValue(HKEY root, const std::string& path, const std::string& name) {
    std::optional<RegistryValue> out;
    withKey(root, path, false, [&](const NodeRef& n) {
        // The data is copied out under the lock, so the result stays valid after the key changes.
        // A missing key and a missing value both give an empty result.
        if (const Value* v = findValueLocked(*n, name)) out = RegistryValue{v->type, v->data};
        return true;
    });
    return out;
}

std::optional<DWORD> RegistryGetDword(HKEY root, const std::string& path, const std::string& name) {
    auto v = RegistryGetValue(root, path, name);
    // The size is tested as well as the type, since a REG_DWORD can be stored with any length and
    // the copy below reads exactly 4 bytes.
    if (!v || v->type != REG_DWORD || v->data.size() != sizeof(DWORD)) return std::nullopt;
    DWORD d;
    std::memcpy(&d, v->data.data(), sizeof d);
    return d;
}

std::optional<std::string> RegistryGetString(HKEY root, const std::string& path, const std::string& name) {
    auto v = RegistryGetValue(root, path, name);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return std::nullopt;
    std::string s(v->data.begin(), v->data.end());
    // Stored data need not end in a null: find then gives npos and the whole text is returned.
    // REG_EXPAND_SZ text comes back with its variables unexpanded.
    return s.substr(0, s.find('\0'));
}

// Unlike the other typed getters, this returns the raw bytes of a value of any type.
std::optional<std::vector<uint8_t>> RegistryGetBinary(HKEY root, const std::string& path,
                                                      const std::string& name) {
    auto v = RegistryGetValue(root, path, name);
    if (!v) return std::nullopt;
    return v->data;
}

bool RegistryDeleteValue(HKEY root, const std::string& path, const std::string& name) {
    return withKey(root, path, false, [&](const NodeRef& n) {
        Value* v = findValueLocked(*n, name);
        if (!v) return false;
        // The pointer difference turns the found value back into its index. Later values move down
        // one place, which keeps creation order.
        n->values.erase(n->values.begin() + (v - n->values.data()));
        return true;
    });
}

// Removes the key with everything below it, where RegDeleteKeyA refuses a key that has subkeys.
bool RegistryDeleteTree(HKEY root, const std::string& path) {
    return withKey(root, path, false, [&](const NodeRef& n) {
        if (!n->parent) return false;  // the roots stay
        detachLocked(n);
        return true;
    });
}

std::vector<std::string> RegistrySubkeys(HKEY root, const std::string& path) {
    std::vector<std::string> out;
    withKey(root, path, false, [&](const NodeRef& n) {
        // Lists in the order of the upper-cased names but returns each name as it was created.
        for (const auto& [k, child] : n->children) out.push_back(child->name);
        return true;
    });
    return out;
}

std::vector<std::string> RegistryValueNames(HKEY root, const std::string& path) {
    std::vector<std::string> out;
    withKey(root, path, false, [&](const NodeRef& n) {
        for (const auto& v : n->values) out.push_back(v.name);
        return true;
    });
    return out;
}

RegistryCounts RegistryCount(HKEY root, const std::string& path) {
    RegistryCounts c;
    withKey(root, path, false, [&](const NodeRef& n) {
        countLocked(*n, &c);
        return true;
    });
    return c;
}

// Empties the roots but keeps their nodes and does not mark them deleted, so a handle open on a
// root itself goes on working, while handles to keys below answer ERROR_KEY_DELETED.
void RegistryClear() {
    Registry& r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    for (auto& root : r.roots) {
        if (!root) continue;
        for (auto& [k, child] : root->children) {
            markDeletedLocked(*child);
            // The subtree may outlive this call through an open handle, so its top must not keep
            // pointing at the root.
            child->parent = nullptr;
        }
        root->children.clear();
        root->values.clear();
    }
    // Marks the registry as built even though it is empty, so that a later first use does not
    // start the lazy build over what the caller puts in.
    r.built.store(true, std::memory_order_release);
}

}  // namespace platform

using platform::Resolved;

extern "C" {

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return platform::openKey(key, subKey, access, result);
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    // Asks for whatever is allowed, so a non-administrator gets a read handle on a machine key
    // where a fixed request for full access would be refused.
    return platform::openKey(key, subKey, MAXIMUM_ALLOWED, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, void*, PHKEY result,
                     LPDWORD disposition) {
    // Only this form refuses a null subkey; RegCreateKeyA passes it on and gets a new handle to
    // the key itself.
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return platform::createKey(key, subKey, access, result, disposition);
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    return platform::createKey(key, subKey, MAXIMUM_ALLOWED, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
    // Closing a root succeeds and does nothing, since roots are constants without a handle object.
    // For the rest, the lookup by key type comes first, so that HandleClose is reached only for a
    // key.
    if (platform::isPredefined(key)) return ERROR_SUCCESS;
    if (!platform::lookupKey(key)) return ERROR_INVALID_HANDLE;
    return platform::HandleClose(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// The tree lives in memory, so there is nothing to write out; the call only tells whether the
// handle is valid.
LONG RegFlushKey(HKEY key) {
    Resolved r;
    return platform::resolve(key, &r);
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD cbData) {
    if (reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
    Resolved r;
    if (LONG e = platform::resolve(key, &r)) return e;
    // Held until copyData is done, because v points into the node's own storage.
    std::lock_guard<std::mutex> g(platform::reg().lock);
    if (r.node->deleted) return ERROR_KEY_DELETED;
    const platform::Value* v = platform::findValueLocked(*r.node, valueName ? valueName : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    return platform::copyData(*v, type, data, cbData);
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
    if (!data && cbData) return ERROR_INVALID_PARAMETER;
    std::string name = valueName ? valueName : "";
    if (name.size() > kRegMaxValueName) return ERROR_INVALID_PARAMETER;
    Resolved r;
    if (LONG e = platform::resolve(key, &r)) return e;
    // Both must allow the write: the rights given when the handle was opened, and the caller's
    // standing at this moment. A root passes the first test with full rights, so the second is
    // what protects HKEY_LOCAL_MACHINE itself.
    if (!(r.access & KEY_SET_VALUE) || platform::machineHiveReadOnly(r)) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> g(platform::reg().lock);
    if (r.node->deleted) return ERROR_KEY_DELETED;
    platform::setValueLocked(*r.node, name, type, data, cbData);
    return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    Resolved r;
    if (LONG e = platform::resolve(key, &r)) return e;
    if (platform::machineHiveReadOnly(r)) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> g(platform::reg().lock);
    if (r.node->deleted) return ERROR_KEY_DELETED;
    platform::Node& n = *r.node;
    const platform::Value* v = platform::findValueLocked(n, valueName ? valueName : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    n.values.erase(n.values.begin() + (v - n.values.data()));
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> parts;
    if (!platform::splitPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    Resolved r;
    if (LONG e = platform::resolve(key, &r)) return e;
    bool readOnly = platform::machineHiveReadOnly(r);
    std::lock_guard<std::mutex> g(platform::reg().lock);
    if (r.node->deleted) return ERROR_KEY_DELETED;
    platform::NodeRef target = platform::walkLocked(r.node, parts);
    if (!target) return ERROR_FILE_NOT_FOUND;
    // A missing key has already been reported as not found, even to a read-only caller. The null
    // parent test protects the roots, which a subkey without components would otherwise reach.
    if (!target->parent || !target->children.empty() || readOnly) return ERROR_ACCESS_DENIED;
    platform::detachLocked(target);
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD, LPSTR keyClass,
                   LPDWORD cchClass, FILETIME* lastWriteTime) {
    if (!name || !cchName) return ERROR_INVALID_PARAMETER;
    Resolved r;
    if (LONG e = platform::resolve(key, &r)) return e;
    std::lock_guard<std::mutex> g(platform::reg().lock);
    if (r.node->deleted) return ERROR_KEY_DELETED;
    // The index counts through the name-ordered map, so adding or deleting a key between calls
    // shifts later ones. A caller deleting while it enumerates should stay at index 0 or go from
    // the end.
    if (index >= r.node->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = std::next(r.node->children.begin(), index);
    if (LONG e = platform::copyName(it->second->name, name, cchName)) return e;
    // Key classes are not kept, so an empty one is reported, with the terminator written only if
    // the buffer has room for it.
    if (keyClass && cchClass && *cchClass) keyClass[0] = '\0';
    if (cchClass) *cchClass = 0;
    platform::zeroTime(lastWriteTime);
    return ERROR_SUCCESS;
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD cchName) {
    // cchName is this function's own copy, so the length that comes back in it does not reach the
    // caller, who relies on the terminator.
    return RegEnumKeyExA(key, index, name, &cchName, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD cchValueName, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD cbData) {
    if (!valueName || !cchValueName || reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
    Resolved r;
    if (LONG e = platform::resolve(key, &r)) return e;
    std::lock_guard<std::mutex> g(platform::reg().lock);
    if (r.node->deleted) return ERROR_KEY_DELETED;
    if (index >= r.node->values.size()) return ERROR_NO_MORE_ITEMS;
    const platform::Value& v = r.node->values[index];
    // The name is copied before the data, so when the data buffer is too small the name and its
    // length have already been written. A retry must set *cchValueName to the buffer size again.
    if (LONG e = platform::copyName(v.name, valueName, cchValueName)) return e;
    return platform::copyData(v, type, data, cbData);
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD securityDescriptor, FILETIME* lastWriteTime) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    Resolved r;
    if (LONG e = platform::resolve(key, &r)) return e;
    std::lock_guard<std::mutex> g(platform::reg().lock);
    const platform::Node& n = *r.node;
    if (n.deleted) return ERROR_KEY_DELETED;
    // Name lengths leave out the terminator, data sizes are in bytes as stored. Subkeys "Run" and
    // "Setup" give 5, so a buffer for RegEnumKeyExA needs 6. A key with no subkeys or values gives
    // zeros.
    DWORD maxKey = 0, maxName = 0, maxData = 0;
    for (const auto& [k, child] : n.children) maxKey = std::max<DWORD>(maxKey, child->name.size());
    for (const auto& v : n.values) {
        maxName = std::max<DWORD>(maxName, v.name.size());
        maxData = std::max<DWORD>(maxData, v.data.size());
    }
    if (keyClass && cchClass && *cchClass) keyClass[0] = '\0';
    if (cchClass) *cchClass = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(n.children.size());
    if (maxSubKeyLen) *maxSubKeyLen = maxKey;
    if (maxClassLen) *maxClassLen = 0;
    if (values) *values = static_cast<DWORD>(n.values.size());
    if (maxValueNameLen) *maxValueNameLen = maxName;
    if (maxValueLen) *maxValueLen = maxData;
    if (securityDescriptor) *securityDescriptor = 0;
    platform::zeroTime(lastWriteTime);
    return ERROR_SUCCESS;
}

}  // extern "C"
