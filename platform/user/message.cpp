#include "platform/user/message.h"
#include "platform/user/system_events.h"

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
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

constexpr DWORD kErrorInvalidHookHandle = 1404;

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
};

struct Hook {
    HHOOK handle;
    uint32_t tid;
    HOOKPROC proc;
};

struct MessageState {
    std::mutex lock;
    std::map<uint32_t, std::shared_ptr<Queue>> queues;
    std::vector<Hook> hooks;  // newest first per thread
    HHOOK nextHook = 1;
    std::vector<std::string> names;
    HWND focus = 0;
};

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

// The hook after `after` in the calling thread's chain (the first with 0).
HOOKPROC nextHookProc(HHOOK after, HHOOK* handle) {
    std::lock_guard<std::mutex> g(ms().lock);
    const uint32_t tid = CurrentTid();
    bool passed = after == 0;
    for (const Hook& h : ms().hooks) {
        if (h.tid != tid) continue;
        if (passed) {
            *handle = h.handle;
            return h.proc;
        }
        if (h.handle == after) passed = true;
    }
    return nullptr;
}

LRESULT deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    uint32_t tid = 0;
    WNDPROC proc = nullptr;
    if (!windowThread(window, &tid, &proc)) return 0;
    HHOOK first = 0;
    if (HOOKPROC hook = nextHookProc(0, &first)) {
        CWPSTRUCT cwp{lParam, wParam, message, window};
        hook(HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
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
    std::lock_guard<std::mutex> g(ms().lock);
    auto q = queueOf(tid);
    q->posted.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    q->wake.notify_all();
    return TRUE;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    std::unique_lock<std::mutex> held(ms().lock);
    auto q = queueOf(CurrentTid());
    drainSentLocked(held, *q);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (window && it->hwnd != window) continue;
        if ((first || last) && (it->message < first || it->message > last)) continue;
        if (msg) *msg = *it;
        if (remove & PM_REMOVE) q->posted.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last) {
    for (;;) {
        if (PeekMessageA(msg, window, first, last, PM_REMOVE)) return msg->message != WM_QUIT;
        std::unique_lock<std::mutex> held(ms().lock);
        auto q = queueOf(CurrentTid());
        if (q->sent.empty() && q->posted.empty()) q->wake.wait_for(held, std::chrono::milliseconds(50));
    }
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    uint32_t tid = 0;
    WNDPROC proc = nullptr;
    if (!windowThread(msg->hwnd, &tid, &proc) || !proc) return 0;
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

HHOOK SetWindowsHookExA(int id, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    if (id != WH_CALLWNDPROC || !proc || threadId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(ms().lock);
    const HHOOK handle = ms().nextHook++;
    ms().hooks.insert(ms().hooks.begin(), Hook{handle, threadId, proc});
    return handle;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    HHOOK next = 0;
    HOOKPROC proc = nextHookProc(hook, &next);
    return proc ? proc(code, wParam, lParam) : 0;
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
    const LONG maxWidth = limits.ptMaxTrackSize.x, maxHeight = limits.ptMaxTrackSize.y;
    if (wanted.right - wanted.left > maxWidth) wanted.right = wanted.left + maxWidth;
    if (wanted.bottom - wanted.top > maxHeight) wanted.bottom = wanted.top + maxHeight;
    SendMessageA(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&wanted));
    SetWindowPos(window, 0, wanted.left, wanted.top, wanted.right - wanted.left, wanted.bottom - wanted.top,
                 SWP_NOZORDER);
    RECT got{};
    GetWindowRect(window, &got);
    return got;
}

}  // namespace platform::user

