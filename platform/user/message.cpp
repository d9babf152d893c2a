#include "platform/user/message.h"
#include "platform/user/message_loop.h"
#include "platform/user/system_events.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/lasterror.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"
#include "platform/user/paint.h"
#include "platform/user/thread_idle.h"
#include "platform/user/user_internal.h"
#include "platform/user/window_coordinates.h"
#include "platform/user/window_placement.h"

namespace platform::user {
namespace {

constexpr DWORD kErrorInvalidHookHandle = 1404;
constexpr DWORD kErrorHookNeedsModule = 1428;

struct Sent {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    bool abandoned = false;
    uint32_t senderTid = 0;
};

struct Queue {
    std::deque<std::shared_ptr<Sent>> sent;
    std::deque<MSG> posted;
    std::condition_variable wake;
    // PostQuitMessage: WM_QUIT once no posted message is left.
    bool quit = false;
    // The thread waits in GetMessageA for something to do.
    bool waiting = false;
    int quitCode = 0;
};

// Timers run on the machine's clock (clock.h), in milliseconds.
struct Timer {
    uint32_t tid;
    HWND window;
    UINT_PTR id;
    uint64_t interval;
    uint64_t due;
    TIMERPROC proc;
};

// Windows raises intervals below its minimum to it.
constexpr UINT kMinimumTimerMs = 10;
// The first id of a timer without a window.
constexpr UINT_PTR kFirstThreadTimerId = 0x7FF0;

// A hook of one thread, or (tid 0) of every thread of every simulated
// process. A global hook's procedure is an export of a module: each process
// runs its own copy of that module, loaded there before the process's first
// message after the hook was set.
struct Hook {
    HHOOK handle = 0;
    uint32_t tid = 0;
    HOOKPROC proc = nullptr;
    uint32_t pid = 0;        // the process that set the hook
    std::string module;      // global: the module's Windows name
    std::string exportName;  // global: the procedure's export in it
    // Global: each process's copy of the procedure; null when the load failed.
    std::map<uint32_t, HOOKPROC> copies;
};

struct MessageState {
    std::mutex lock;
    std::map<uint32_t, std::shared_ptr<Queue>> queues;
    std::vector<Hook> hooks;  // newest first per thread
    HHOOK nextHook = 1;
    std::vector<std::string> names;
    HWND focus = 0;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimerId = kFirstThreadTimerId;
};

// Told whenever a thread starts waiting in GetMessageA.
std::condition_variable& idleChanged() {
    static auto* c = new std::condition_variable();
    return *c;
}

MessageState& ms() {
    static MessageState* s = new MessageState;
    return *s;
}

std::shared_ptr<Queue> queueOf(uint32_t tid) {
    auto& q = ms().queues[tid];
    if (!q) q = std::make_shared<Queue>();
    return q;
}

bool windowThread(HWND window, uint32_t* tid, WNDPROC* proc) {
    Guard g(Lock());
    auto w = WindowLocked(window);
    if (!w || w->desktop) return false;
    *tid = w->tid;
    *proc = reinterpret_cast<WNDPROC>(w->wndProc);
    return true;
}

// The calling thread's procedure of a hook: its own for a thread hook, its
// process's copy for a global one (null when that copy is not there).
HOOKPROC procForCaller(const Hook& h, uint32_t tid, uint32_t pid) {
    if (h.tid) return h.tid == tid ? h.proc : nullptr;
    auto it = h.copies.find(pid);
    return it == h.copies.end() ? nullptr : it->second;
}

// The hook after `after` in the calling thread's chain (the first with 0).
// The hook the calling thread is running, 0 outside a chain: as on the real
// system, a procedure's CallNextHookEx goes on from where the chain is,
// whatever handle it passes, so a procedure passing 0 does not start the
// chain over (and call itself without end).
thread_local HHOOK tRunningHook = 0;

LRESULT runHook(HOOKPROC proc, HHOOK handle, int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK saved = tRunningHook;
    tRunningHook = handle;
    const LRESULT result = proc(code, wParam, lParam);
    tRunningHook = saved;
    return result;
}

HOOKPROC nextHookProc(HHOOK after, HHOOK* handle) {
    std::lock_guard<std::mutex> g(ms().lock);
    const uint32_t tid = CurrentTid(), pid = CurrentPid();
    bool passed = after == 0;
    for (const Hook& h : ms().hooks) {
        HOOKPROC proc = procForCaller(h, tid, pid);
        if (!proc && h.handle != after) continue;
        if (passed && proc) {
            *handle = h.handle;
            return proc;
        }
        if (h.handle == after) passed = true;
    }
    return nullptr;
}

// Loads the module of every global hook the calling process has no copy of
// yet, and takes that copy's procedure. The loads run unlocked: the module's
// start-up may itself set or remove hooks.
void loadGlobalHooks() {
    const uint32_t pid = CurrentPid();
    struct Missing {
        HHOOK handle;
        std::string module, exportName;
    };
    std::vector<Missing> missing;
    {
        std::lock_guard<std::mutex> g(ms().lock);
        for (Hook& h : ms().hooks)
            if (!h.tid && !h.copies.count(pid)) {
                h.copies[pid] = nullptr;  // one attempt per process
                missing.push_back({h.handle, h.module, h.exportName});
            }
    }
    for (const Missing& m : missing) {
        HMODULE module = LoadLibraryA(m.module.c_str());
        HOOKPROC proc = module ? reinterpret_cast<HOOKPROC>(GetProcAddress(module, m.exportName.c_str())) : nullptr;
        std::lock_guard<std::mutex> g(ms().lock);
        for (Hook& h : ms().hooks)
            if (h.handle == m.handle) h.copies[pid] = proc;
    }
}

LRESULT deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    uint32_t tid = 0;
    WNDPROC proc = nullptr;
    if (!windowThread(window, &tid, &proc)) return 0;
    loadGlobalHooks();
    HHOOK first = 0;
    if (HOOKPROC hook = nextHookProc(0, &first)) {
        CWPSTRUCT cwp{lParam, wParam, message, window};
        runHook(hook, first, HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
    }
    // The hook may have destroyed the window or replaced its procedure.
    if (!windowThread(window, &tid, &proc)) return 0;
    return proc ? proc(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

// Handles sent messages of the calling thread; the state lock is held on entry and exit.
int drainSentLocked(std::unique_lock<std::mutex>& held, Queue& q) {
    int handled = 0;
    while (!q.sent.empty()) {
        std::shared_ptr<Sent> s = q.sent.front();
        q.sent.pop_front();
        if (s->abandoned) continue;
        held.unlock();
        const LRESULT result = deliver(s->window, s->message, s->wParam, s->lParam);
        held.lock();
        s->result = result;
        s->done = true;
        if (auto it = ms().queues.find(s->senderTid); it != ms().queues.end()) it->second->wake.notify_all();
        ++handled;
    }
    return handled;
}

bool inRange(UINT message, UINT first, UINT last) { return (!first && !last) || (message >= first && message <= last); }

// The calling thread's first due timer matching the filter, as a WM_TIMER;
// taking it (PM_REMOVE) makes the timer due again an interval later. The
// state lock is held.
bool dueTimerLocked(HWND window, UINT first, UINT last, bool take, MSG* msg) {
    if (!inRange(WM_TIMER, first, last)) return false;
    const uint32_t tid = CurrentTid();
    const uint64_t now = ClockMilliseconds();
    for (Timer& t : ms().timers) {
        if (t.tid != tid || t.due > now || (window && t.window != window)) continue;
        if (msg) *msg = MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), DWORD(now), {0, 0}};
        if (take) t.due = now + t.interval;
        return true;
    }
    return false;
}

// How long a waiting GetMessageA may sleep: until the calling thread's next
// timer, at most `limit`. On the simulated clock only an advance brings a
// timer nearer, and that wakes the loop. The state lock is held.
std::chrono::milliseconds sleepBeforeNextTimerLocked(std::chrono::milliseconds limit) {
    const uint32_t tid = CurrentTid();
    const uint64_t now = ClockMilliseconds();
    const bool simulated = ClockSimulated();
    for (const Timer& t : ms().timers) {
        if (t.tid != tid) continue;
        if (t.due <= now) return std::chrono::milliseconds(0);
        if (!simulated) limit = std::min(limit, std::chrono::milliseconds(t.due - now + 1));
    }
    return limit;
}

// Every waiting loop looks at its timers again when the clock moves on. The
// state lock orders this with a loop's look-then-wait.
[[maybe_unused]] const int kClockHook = AddClockAdvanceHook([] {
    std::lock_guard<std::mutex> g(ms().lock);
    for (auto& [tid, q] : ms().queues) q->wake.notify_all();
});

// A process's global hooks end with it, after its modules have had their
// chance to remove them; its copies of other processes' hook modules are gone.
[[maybe_unused]] const bool kHookCleanup = [] {
    AddProcessExitHook(static_cast<ExitOrder>(static_cast<int>(ExitOrder::Modules) + 50), [](uint32_t pid) {
        std::lock_guard<std::mutex> g(ms().lock);
        std::erase_if(ms().hooks, [pid](const Hook& h) { return !h.tid && h.pid == pid; });
        // No copy is loaded again in a process that is going.
        for (Hook& h : ms().hooks)
            if (!h.tid) h.copies[pid] = nullptr;
    });
    return true;
}();

// A destroyed window's timers go with it.
[[maybe_unused]] const int kTimerCleanup = AddWindowDestroyHook([](HWND window, WindowDestroyCause) {
    std::lock_guard<std::mutex> g(ms().lock);
    std::erase_if(ms().timers, [window](const Timer& t) { return t.window == window; });
});

// Sends to another thread's window; false when it was not taken within `timeoutMs` (0: no limit).
bool sendAcross(uint32_t tid, HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs,
                LRESULT* result) {
    auto s = std::make_shared<Sent>();
    *s = Sent{window, message, wParam, lParam};
    s->senderTid = CurrentTid();
    std::unique_lock<std::mutex> held(ms().lock);
    auto target = queueOf(tid);
    auto own = queueOf(CurrentTid());
    target->sent.push_back(s);
    target->wake.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!s->done) {
        drainSentLocked(held, *own);
        if (s->done) break;
        if (timeoutMs == 0) {
            own->wake.wait_for(held, std::chrono::milliseconds(50));
        } else if (own->wake.wait_until(held, deadline) == std::cv_status::timeout && !s->done) {
            drainSentLocked(held, *own);
            if (s->done) break;
            s->abandoned = true;
            return false;
        }
    }
    *result = s->result;
    return true;
}

bool sendTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs, LRESULT* result) {
    uint32_t tid = 0;
    WNDPROC proc = nullptr;
    if (!windowThread(window, &tid, &proc)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (tid == CurrentTid()) {
        *result = deliver(window, message, wParam, lParam);
        return true;
    }
    return sendAcross(tid, window, message, wParam, lParam, timeoutMs, result);
}

std::vector<HWND> topLevelWindows() {
    Guard g(Lock());
    return TopLevelWindowsLocked();
}

void collectDescendants(HWND parent, std::vector<HWND>* out) {
    std::vector<HWND> children;
    {
        Guard g(Lock());
        auto w = WindowLocked(parent);
        if (!w) return;
        for (HWND c : w->children) {
            auto child = WindowLocked(c);
            if (child && (child->style & WS_CHILD)) children.push_back(c);
        }
    }
    for (HWND c : children) {
        out->push_back(c);
        collectDescendants(c, out);
    }
}

}  // namespace

LRESULT DeliverToOwnWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return deliver(window, message, wParam, lParam);
}

int PumpSentMessages() {
    std::unique_lock<std::mutex> held(ms().lock);
    return drainSentLocked(held, *queueOf(CurrentTid()));
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

extern "C" {

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (window == HWND_BROADCAST) {
        for (HWND w : topLevelWindows()) sendTo(w, message, wParam, lParam, 0, &result);
        return 0;
    }
    return sendTo(window, message, wParam, lParam, 0, &result) ? result : 0;
}

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            DWORD_PTR* result) {
    const UINT limit = timeoutMs ? timeoutMs : 1;
    LRESULT r = 0;
    if (window == HWND_BROADCAST) {
        for (HWND w : topLevelWindows()) sendTo(w, message, wParam, lParam, limit, &r);
        if (result) *result = 0;
        return 1;
    }
    if (!sendTo(window, message, wParam, lParam, limit, &r)) return 0;
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    uint32_t tid = CurrentTid();
    WNDPROC proc = nullptr;
    if (window && !windowThread(window, &tid, &proc)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Stamped as Windows stamps them: the time and the pointer's place.
    POINT at{0, 0};
    GetCursorPos(&at);
    const DWORD time = GetTickCount();
    std::lock_guard<std::mutex> g(ms().lock);
    auto q = queueOf(tid);
    q->posted.push_back(MSG{window, message, wParam, lParam, time, at});
    q->wake.notify_all();
    return TRUE;
}

// In Windows' order: sent messages (handled here), posted messages, WM_QUIT,
// WM_PAINT for a window with an update area, WM_TIMER for a due timer.
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    const bool take = remove & PM_REMOVE;
    {
        std::unique_lock<std::mutex> held(ms().lock);
        auto q = queueOf(CurrentTid());
        drainSentLocked(held, *q);
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
            if (window && it->hwnd != window) continue;
            if (!inRange(it->message, first, last)) continue;
            if (msg) *msg = *it;
            if (take) q->posted.erase(it);
            return TRUE;
        }
        if (q->quit && inRange(WM_QUIT, first, last)) {
            if (msg) *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, 0, {0, 0}};
            if (take) q->quit = false;
            return TRUE;
        }
    }
    // The paint stays until the window is validated, removed or not.
    if (inRange(WM_PAINT, first, last))
        if (const HWND painted = WindowNeedingPaint(CurrentTid(), window)) {
            if (msg) *msg = MSG{painted, WM_PAINT, 0, 0, 0, {0, 0}};
            return TRUE;
        }
    std::lock_guard<std::mutex> g(ms().lock);
    return dueTimerLocked(window, first, last, take, msg) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last) {
    for (;;) {
        if (PeekMessageA(msg, window, first, last, PM_REMOVE)) return msg->message != WM_QUIT;
        std::unique_lock<std::mutex> held(ms().lock);
        auto q = queueOf(CurrentTid());
        if (q->sent.empty() && q->posted.empty() && !q->quit) {
            q->waiting = true;
            idleChanged().notify_all();
            q->wake.wait_for(held, sleepBeforeNextTimerLocked(std::chrono::milliseconds(50)));
            q->waiting = false;
        }
    }
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    uint32_t tid = 0;
    WNDPROC proc = nullptr;
    if (!msg->hwnd || !windowThread(msg->hwnd, &tid, &proc)) return 0;
    loadGlobalHooks();
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam)
                : DefWindowProcA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> g(ms().lock);
    auto q = queueOf(CurrentTid());
    q->quit = true;
    q->quitCode = exitCode;
    q->wake.notify_all();
}

namespace {
// The system menu's commands, as the default window procedure carries them out.
LRESULT systemCommand(HWND window, WPARAM command) {
    switch (command & 0xFFF0) {
    case SC_MAXIMIZE: ShowWindow(window, SW_MAXIMIZE); break;
    case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); break;
    case SC_RESTORE: ShowWindow(window, SW_RESTORE); break;
    case SC_CLOSE: SendMessageA(window, WM_CLOSE, 0, 0); break;
    default: break;
    }
    return 0;
}
}  // namespace

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos) return 0;
        RECT client{};
        POINT origin{0, 0};
        WPARAM sizeType = SIZE_RESTORED;
        if (!platform::user::ClientPlace(window, &origin, &client, &sizeType)) return 0;
        if (!(pos->flags & SWP_NOCLIENTMOVE))
            SendMessageA(window, WM_MOVE, 0, MakeLParam(origin.x, origin.y));
        if (!(pos->flags & SWP_NOCLIENTSIZE))
            SendMessageA(window, WM_SIZE, sizeType, MakeLParam(client.right, client.bottom));
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        return systemCommand(window, wParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (BeginPaint(window, &paint)) EndPaint(window, &paint);
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    uint32_t tid = CurrentTid();
    if (window) {
        WNDPROC ignored = nullptr;
        if (!windowThread(window, &tid, &ignored)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (tid != CurrentTid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    const uint64_t interval = std::max(elapseMs, kMinimumTimerMs);
    std::lock_guard<std::mutex> g(ms().lock);
    auto& timers = ms().timers;
    auto same = [&](const Timer& t) { return t.tid == tid && t.window == window && t.id == id; };
    if (!window && !std::any_of(timers.begin(), timers.end(), same)) {
        id = ms().nextThreadTimerId++;
        if (ms().nextThreadTimerId == 0) ms().nextThreadTimerId = kFirstThreadTimerId;
    }
    std::erase_if(timers, same);
    timers.push_back(Timer{tid, window, id, interval, ClockMilliseconds() + interval, proc});
    queueOf(tid)->wake.notify_all();
    return window && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    std::lock_guard<std::mutex> g(ms().lock);
    const uint32_t tid = CurrentTid();
    const size_t removed = std::erase_if(ms().timers, [&](const Timer& t) {
        return t.window == window && t.id == id && (window || t.tid == tid);
    });
    if (!removed) SetLastError(ERROR_INVALID_PARAMETER);
    return removed ? TRUE : FALSE;
}

HHOOK SetWindowsHookExA(int id, HOOKPROC proc, HINSTANCE module, DWORD threadId) {
    if (id != WH_CALLWNDPROC || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Hook hook;
    hook.tid = threadId;
    hook.proc = proc;
    hook.pid = CurrentPid();
    if (!threadId) {
        // Other processes find the procedure by the module's name and the export's.
        char name[MAX_PATH] = {};
        Dl_info info{};
        if (!module || !GetModuleFileNameA(module, name, sizeof name) ||
            !dladdr(reinterpret_cast<void*>(proc), &info) || !info.dli_sname ||
            info.dli_saddr != reinterpret_cast<void*>(proc) ||
            reinterpret_cast<void*>(GetProcAddress(module, info.dli_sname)) != reinterpret_cast<void*>(proc)) {
            SetLastError(kErrorHookNeedsModule);
            return 0;
        }
        hook.module = name;
        hook.exportName = info.dli_sname;
        hook.copies[hook.pid] = proc;
    }
    std::lock_guard<std::mutex> g(ms().lock);
    hook.handle = ms().nextHook++;
    ms().hooks.insert(ms().hooks.begin(), std::move(hook));
    return ms().hooks.front().handle;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK at = tRunningHook ? tRunningHook : hook;
    if (!at) return 0;
    HHOOK next = 0;
    HOOKPROC proc = nextHookProc(at, &next);
    return proc ? runHook(proc, next, code, wParam, lParam) : 0;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    std::lock_guard<std::mutex> g(ms().lock);
    auto& hooks = ms().hooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == hooks.end()) {
        SetLastError(kErrorInvalidHookHandle);
        return FALSE;
    }
    hooks.erase(it);
    return TRUE;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(ms().lock);
    auto& names = ms().names;
    for (size_t i = 0; i < names.size(); ++i)
        if (SameName(names[i], name)) return static_cast<UINT>(0xC000 + i);
    if (names.size() >= 0x4000) return 0;
    names.emplace_back(name);
    return static_cast<UINT>(0xC000 + names.size() - 1);
}

HWND SetFocus(HWND window) {
    HWND previous = 0;
    {
        std::lock_guard<std::mutex> g(ms().lock);
        previous = ms().focus;
        if (previous == window) return previous;
        ms().focus = window;
    }
    if (previous && IsWindow(previous)) SendMessageA(previous, WM_KILLFOCUS, window, 0);
    if (window) SendMessageA(window, WM_SETFOCUS, previous, 0);
    return previous;
}

HWND GetFocus() {
    std::lock_guard<std::mutex> g(ms().lock);
    return ms().focus;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM data) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (HWND w : topLevelWindows())
        if (!proc(w, data)) break;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM data) {
    if (!proc) return FALSE;
    std::vector<HWND> all;
    collectDescendants(parent, &all);
    for (HWND w : all)
        if (!proc(w, data)) break;
    return TRUE;
}
}

namespace platform::user {

namespace {
constexpr UINT kSystemNotifyTimeoutMs = 100;
// Largest track size the system proposes before the window answers.
constexpr LONG kSystemTrackLimit = 32767;
}  // namespace

void BroadcastDisplayChange(uint32_t bitsPerPixel, uint32_t width, uint32_t height) {
    const LPARAM size = static_cast<LPARAM>((width & 0xFFFF) | ((height & 0xFFFF) << 16));
    SendMessageTimeoutA(HWND_BROADCAST, WM_DISPLAYCHANGE, bitsPerPixel, size, SMTO_NORMAL, kSystemNotifyTimeoutMs,
                        nullptr);
}

void BroadcastPowerEvent(WPARAM event) {
    SendMessageTimeoutA(HWND_BROADCAST, WM_POWERBROADCAST, event, 0, SMTO_NORMAL, kSystemNotifyTimeoutMs, nullptr);
}

RECT DragWindowEdge(HWND window, WPARAM edge, RECT wanted) {
    MINMAXINFO limits{};
    limits.ptMaxTrackSize = POINT{kSystemTrackLimit, kSystemTrackLimit};
    SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // The rectangles and limits are anyone's numbers: sizes in 64 bits.
    const int64_t maxWidth = limits.ptMaxTrackSize.x, maxHeight = limits.ptMaxTrackSize.y;
    if (int64_t{wanted.right} - wanted.left > maxWidth) wanted.right = SaturatedCoordinate(wanted.left + maxWidth);
    if (int64_t{wanted.bottom} - wanted.top > maxHeight) wanted.bottom = SaturatedCoordinate(wanted.top + maxHeight);
    SendMessageA(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&wanted));
    SetWindowPos(window, 0, wanted.left, wanted.top, SaturatedCoordinate(int64_t{wanted.right} - wanted.left),
                 SaturatedCoordinate(int64_t{wanted.bottom} - wanted.top), SWP_NOZORDER);
    RECT got{};
    GetWindowRect(window, &got);
    return got;
}

}  // namespace platform::user


namespace platform::user {
bool RegisteredMessageName(UINT id, std::string* name) {
    std::lock_guard<std::mutex> g(ms().lock);
    if (id < 0xC000 || id - 0xC000 >= ms().names.size()) return false;
    *name = ms().names[id - 0xC000];
    return true;
}
}  // namespace platform::user

namespace platform::user {
bool WaitForThreadIdle(HWND window, DWORD timeoutMs) {
    uint32_t tid = 0;
    WNDPROC proc = nullptr;
    if (!windowThread(window, &tid, &proc)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> held(ms().lock);
    auto q = queueOf(tid);
    for (;;) {
        if (q->waiting && q->posted.empty() && q->sent.empty()) return true;
        if (idleChanged().wait_until(held, deadline) == std::cv_status::timeout)
            return q->waiting && q->posted.empty() && q->sent.empty();
    }
}
}  // namespace platform::user
