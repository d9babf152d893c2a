// Engine driver objects: per-process records whose clean-up callback runs
// when the process that created them ends.
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/current.h"
#include "platform/engine/engine_state.h"

using namespace platform;
using platform::engine::detail::Log;

namespace {

// pid is the process that was current at creation; onProcessEnd selects by it.
struct Entry {
    DRIVEROBJ obj;
    uint32_t pid;
};

// EngLockDriverObj hands out pointers into the entries. A std::map leaves its nodes in place as
// others come and go, so such a pointer holds until its own entry is erased.
struct Table {
    std::mutex lock;
    std::map<HDRVOBJ, Entry> entries;
    bool hooked = false;
};
// Allocated once and not freed, so the table is still there for calls made during static
// destruction.
Table& T() {
    static Table* t = new Table();
    return *t;
}

void onProcessEnd(uint32_t pid) {
    std::vector<std::pair<HDRVOBJ, DRIVEROBJ>> doomed;
    {
        std::lock_guard<std::mutex> g(T().lock);
        for (auto it = T().entries.begin(); it != T().entries.end();) {
            if (it->second.pid == pid) {
                doomed.emplace_back(it->first, it->second.obj);
                it = T().entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Callbacks run outside the table lock: they may create or delete objects.
    for (auto& [h, obj] : doomed) {
        Log("driver object 0x%X of process %u: clean-up", h, pid);
        // The callback gets a copy, and its entry is already gone: deleting the same handle from
        // inside it answers FALSE and does not run it again.
        if (obj.pFreeProc) obj.pFreeProc(&obj);
    }
}

}  // namespace

namespace platform::engine::detail {
// Drops the records without running their callbacks. `hooked` stays set, so the exit hook is not
// registered a second time.
void ResetDriverObjects() {
    std::lock_guard<std::mutex> g(T().lock);
    T().entries.clear();
}
}  // namespace platform::engine::detail

extern "C" HDRVOBJ EngCreateDriverObj(void* pvObj, FREEOBJPROC freeProc, HDEV hdev) {
    HDRVOBJ h = platform::engine::detail::NextHandle();
    {
        std::lock_guard<std::mutex> g(T().lock);
        if (!T().hooked) {
            T().hooked = true;
            AddProcessExitHook(ExitOrder::Engine, onProcessEnd);
        }
        T().entries[h] = {{pvObj, freeProc, hdev, nullptr}, CurrentPid()};
    }
    Log("EngCreateDriverObj(0x%X, hdev=0x%X) = 0x%X for process %u", PtrToUlong32(pvObj), hdev, h, CurrentPid());
    return h;
}

// The entry is erased before the callback runs, outside the lock, so a callback may use this
// table. Its result is returned, but the object is gone even when that is FALSE.
extern "C" BOOL EngDeleteDriverObj(HDRVOBJ obj, BOOL callBack, BOOL) {
    Entry e{};
    {
        std::lock_guard<std::mutex> g(T().lock);
        auto it = T().entries.find(obj);
        if (it == T().entries.end()) {
            Log("EngDeleteDriverObj(0x%X) = 0", obj);
            return FALSE;
        }
        e = it->second;
        T().entries.erase(it);
    }
    BOOL ok = TRUE;
    if (callBack && e.obj.pFreeProc) ok = e.obj.pFreeProc(&e.obj);
    Log("EngDeleteDriverObj(0x%X, callBack=%d) = %d", obj, callBack, ok);
    return ok;
}

extern "C" DRIVEROBJ* EngLockDriverObj(HDRVOBJ obj) {
    std::lock_guard<std::mutex> g(T().lock);
    auto it = T().entries.find(obj);
    return it == T().entries.end() ? nullptr : &it->second.obj;
}

// Only reports whether the handle is still known; EngLockDriverObj keeps no count to undo.
extern "C" BOOL EngUnlockDriverObj(HDRVOBJ obj) {
    std::lock_guard<std::mutex> g(T().lock);
    return T().entries.count(obj) ? TRUE : FALSE;
}

namespace platform::engine {
size_t LiveDriverObjects() {
    std::lock_guard<std::mutex> g(T().lock);
    return T().entries.size();
}
}  // namespace platform::engine
