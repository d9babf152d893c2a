/*
 * Maps handle values to kernel objects through a table of reusable rows. Creating a handle fills a
 * free row, a lookup checks the value, the owner and the type, and closing frees the row and
 * changes its reuse number so that the old value stops matching. When a simulated process ends, an
 * exit hook closes the handles it owns. One mutex guards the table, and objects are released after
 * it is dropped.
 */
#include "platform/core/handles.h"

#include <mutex>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/win32.h"

namespace platform {
namespace {

// A handle value is (reuse << 20 | index) << 2: a multiple of four like the
// original's, never 0, and never INVALID_HANDLE_VALUE (reuse stays below 0x3FF).
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kMaxIndex = (1u << kIndexBits) - 1;
// Bit 0 stays clear and reuse steps by 2, which gives 512 values per row before one repeats.
constexpr uint32_t kReuseMask = 0x3FE;

struct Row {
    KObjectRef object;
    uint32_t owner = 0;  // 0 = global
    uint32_t reuse = 0;
    bool live = false;
};

struct Table {
    std::mutex lock;
    std::vector<Row> rows{1};  // row 0 is never used
    std::vector<uint32_t> freeRows;
    size_t live = 0;

    Table() {
        // Registered when the table is first used, and once only, because the table is a single
        // static instance.
        AddProcessExitHook(ExitOrder::Handles, [](uint32_t pid) { HandleCloseAllOf(pid); });
    }

    // The caller must hold the lock, and the pointer is good only while it is held, since adding a
    // row may move the vector. Example: row 1 first gives handle 4; after a close its reuse is 2
    // and the next handle is 0x800004, so the old 4 is refused.
    Row* find(HANDLE h) {
        if (h & 3) return nullptr;
        uint32_t v = h >> 2;
        uint32_t index = v & kMaxIndex;
        uint32_t reuse = v >> kIndexBits;
        if (index == 0 || index >= rows.size()) return nullptr;
        Row& r = rows[index];
        if (!r.live || r.reuse != reuse) return nullptr;
        return &r;
    }
};

Table& table() {
    static Table* t = new Table();
    return *t;
}

KObjectRef lookup(HANDLE h, ObjectType type, bool anyProcess) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    Row* r = t.find(h);
    // CurrentPid may take the process table's lock while this one is held. EndSimProcess runs its
    // hooks without holding that lock, so the two are not taken in reverse order there.
    if (!r || (type != ObjectType::Any && r->object->type != type) ||
        (!anyProcess && r->owner != 0 && r->owner != CurrentPid())) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return r->object;
}

}  // namespace

const char* ObjectTypeName(ObjectType t) {
    static constexpr const char* kNames[] = {"Any",    "Event",  "Mutex",   "Semaphore", "Process", "Thread",
                                             "FileMapping", "File", "Key",  "Module",    "Heap",    "Window",
                                             "DC",     "Monitor", "Bitmap", "Palette",   "Timer",   "Other"};
    auto i = static_cast<size_t>(t);
    // The names are indexed by enumerator value, so their order has to follow ObjectType.
    return i < std::size(kNames) ? kNames[i] : "?";
}

HANDLE HandleCreate(KObjectRef object, HandleScope scope, uint32_t ownerPid) {
    if (!object) return 0;
    Table& t = table();
    // Resolved before locking; owner 0 makes the handle usable from any process.
    uint32_t owner = scope == HandleScope::Global ? 0 : (ownerPid ? ownerPid : CurrentPid());
    std::lock_guard<std::mutex> g(t.lock);
    uint32_t index;
    if (!t.freeRows.empty()) {
        index = t.freeRows.back();
        t.freeRows.pop_back();
    } else {
        // Row 0 counts towards the size, so the last row that can be added has index 0xFFFFF.
        if (t.rows.size() > kMaxIndex) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return 0;
        }
        index = static_cast<uint32_t>(t.rows.size());
        t.rows.emplace_back();
    }
    Row& r = t.rows[index];
    r.object = std::move(object);
    r.owner = owner;
    r.live = true;
    ++t.live;
    return ((r.reuse << kIndexBits) | index) << 2;
}

KObjectRef HandleLookup(HANDLE h, ObjectType type) { return lookup(h, type, false); }
KObjectRef HandleLookupAnyProcess(HANDLE h, ObjectType type) { return lookup(h, type, true); }

BOOL HandleClose(HANDLE h) {
    KObjectRef dropped;  // released outside the lock: destructors may close handles
    Table& t = table();
    {
        std::lock_guard<std::mutex> g(t.lock);
        Row* r = t.find(h);
        if (!r || (r->owner != 0 && r->owner != CurrentPid())) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        dropped = std::move(r->object);
        r->live = false;
        r->reuse = (r->reuse + 2) & kReuseMask;
        --t.live;
        // The row's distance from the start of the vector is its index. The free list is a stack,
        // so this row is the next to be reused.
        t.freeRows.push_back(static_cast<uint32_t>(r - t.rows.data()));
    }
    return TRUE;
}

void HandleCloseAllOf(uint32_t pid) {
    std::vector<KObjectRef> dropped;
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    for (size_t i = 1; i < t.rows.size(); ++i) {
        Row& r = t.rows[i];
        // Global handles have owner 0 and therefore outlive the process that made them.
        if (!r.live || r.owner != pid) continue;
        dropped.push_back(std::move(r.object));
        r.live = false;
        r.reuse = (r.reuse + 2) & kReuseMask;
        --t.live;
        t.freeRows.push_back(static_cast<uint32_t>(i));
    }
}  // `dropped` is declared first, so the objects die after the lock is released

size_t HandleCount() {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.live;
}

size_t HandleCountOf(uint32_t pid) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    size_t n = 0;
    for (auto& r : t.rows)
        if (r.live && r.owner == pid) ++n;
    return n;
}

// Returns 0 both for a global handle and for an invalid one, and leaves the last error alone.
uint32_t HandleOwner(HANDLE h) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    Row* r = t.find(h);
    return r ? r->owner : 0;
}

}  // namespace platform
