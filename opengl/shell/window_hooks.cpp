/*
 * Turns messages sent to windows with an OpenGL drawable into driver work: detaching, restoring
 * lost buffers, refreshing geometry and capping window size. icdInstallWindowHooks leads to
 * icdHookWindow, which sets a WH_CALLWNDPROC hook on the window's thread; either hook procedure
 * passes messages to icdHandleWindowMessage, which finds the DrawableRecord by window and acts on
 * it. Windows of the calling thread are also subclassed for the size cap. Hooks on other threads
 * are booked in g_hooks, where several records may share one HHOOK, so it is unhooked only once no
 * record names it.
 */
#include "opengl/shell/window_hooks.h"

#include "opengl/dispatch/display_lists.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/capture.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/fast_swap.h"
#include "opengl/shell/geometry.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/icd_entry.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/texture_residency.h"

namespace {

constexpr int32_t kGen3SizeLimit = 4096;
constexpr int32_t kSizeLimit = 2048;
// Reported when a thread's window hook cannot be installed.
constexpr DWORD kHookFailed = 0xC007045A;
const HDC kAnyDC = static_cast<HDC>(0xFFFFFFFFu);

// A window whose procedure the driver replaced, and the procedure it forwards to.
struct Subclass {
    Subclass* next;
    HWND window;
    WNDPROC saved;
};

// Newest first. A record stands for one installing thread and one window, while the hook itself
// covers the whole window thread, so the same HHOOK can appear in several records.
HookRecord* g_hooks = nullptr;
Subclass* g_subclassed = nullptr;
// The mode of the last WM_DISPLAYCHANGE, shared by all windows: when several windows report the
// same change, only the first report drops the pixel formats.
struct {
    WPARAM bits;
    uint32_t width, height;
} g_lastMode{};

// Null means the window is not subclassed, which icdHookWindow takes as leave to replace its
// procedure.
WNDPROC SavedProcOf(HWND window) {
    for (Subclass* s = g_subclassed; s; s = s->next)
        if (s->window == window) return s->saved;
    return nullptr;
}

bool IsDesktop(HWND window) {
    HDC screen = GetDC(0);
    const HWND desktop = WindowFromDC(screen);
    ReleaseDC(0, screen);
    return window == desktop || window == GetDesktopWindow();
}

DrawableRecord* DrawableOf(HWND window) { return window ? icdFindDrawable(kAnyDC, window) : nullptr; }

// The next link is read after `fn` returns, so `fn` must not free or unlink the record it is
// called for.
void ForEachBoundContext(DrawableRecord* record, void (*fn)(GLContext*)) {
    for (RenderingContextRecord* r = record->boundContexts; r; r = r->nextBound)
        if (r->glContext) fn(r->glContext);
}

void ForgetBegunAccesses(GLContext* context) { icdClearAccessMasks(context); }

void Revalidate(DrawableRecord* record) {
    icdRefreshDeviceCaps(&record->priv.device);
    icdValidateDrawableGeometry(record);
}

// Callers leave page flipping first; keep that order when adding another one.
void CheckAndRestore(DrawableRecord* record) {
    if (icdCheckLostBuffers(&record->priv, false)) icdRestoreLostBuffers(&record->priv);
}

// The inner scope drops this lock before the fast-swap call. On the foreign-hook path the caller
// still holds its own, so IcdDriverLock has to allow nesting on one thread.
void OnDestroy(HWND window) {
    {
        IcdDriverLock lock;
        DrawableRecord* record = DrawableOf(window);
        if (!record) return;
        record->destroyed = 1;
        icdDetachWindowDrawable(record, window);
    }
    icdFastSwapUnregister(window);
}

// Also runs for WM_ERASEBKGND and WM_CANCELMODE, which leave hasFocus as it is but need the same
// buffer check and revalidation.
void OnFocusChange(HWND window, UINT message) {
    IcdDriverLock lock;
    DrawableRecord* record = DrawableOf(window);
    if (!record) return;
    if (message == WM_SETFOCUS) record->hasFocus = 1;
    if (message == WM_KILLFOCUS) record->hasFocus = 0;
    icdLeavePageFlip(&record->priv);
    CheckAndRestore(record);
    Revalidate(record);
    if (record->priv.fastSwap) record->priv.flipReprogram = 1;
}

void OnDisplayChange(HWND window, WPARAM bits, LPARAM size) {
    // Width is the low word and height the high word: 0x03000400 gives 1024 x 768.
    const uint32_t width = static_cast<uint32_t>(size) & 0xFFFF, height = (static_cast<uint32_t>(size) >> 16) & 0xFFFF;
    if (bits != g_lastMode.bits || width != g_lastMode.width || height != g_lastMode.height) {
        g_lastMode = {bits, width, height};
        icdDropPixelFormats();
    }
    IcdDriverLock lock;
    DrawableRecord* record = DrawableOf(window);
    if (!record) return;
    icdUpdateMonitorSplit(record);
    icdRevalidateDisplayConfig(&record->priv);
    icdLeavePageFlip(&record->priv);
    CheckAndRestore(record);
    // Two passes, so every bound context has let go of its copies before the first one restores.
    // The drawable's own buffers have been checked by then.
    ForEachBoundContext(record, &icdDropContextVideoCopies);
    ForEachBoundContext(record, &icdRestoreContextVideoCopies);
}

// Carries the flag through the LPARAM of EnumChildWindows.
struct PowerWalk {
    bool suspend;
};

// The caller holds the driver lock. Suspend only drops the contexts' copies; the drawable's
// buffers are dealt with on resume, before the copies are restored.
void PowerOfDrawable(HWND window, bool suspend) {
    DrawableRecord* record = DrawableOf(window);
    if (!record) return;
    if (suspend) {
        ForEachBoundContext(record, &icdDropContextVideoCopies);
        return;
    }
    icdLeavePageFlip(&record->priv);
    CheckAndRestore(record);
    ForEachBoundContext(record, &icdRestoreContextVideoCopies);
}

}  // namespace

HHOOK icdFindWindowThreadHook(uint32_t windowThread) {
    for (HookRecord* r = g_hooks; r; r = r->next)
        if (r->windowThread == windowThread) return r->hook;
    return 0;
}

bool icdIsHookRecorded(HHOOK hook) {
    for (HookRecord* r = g_hooks; r; r = r->next)
        if (r->hook == hook) return true;
    return false;
}

// The same hook, window and thread pair again only raises refCount; the context and thread record
// stored first stay. icdSetHookContexts is what changes the context later.
void icdAddHookRecord(uint32_t windowThread, uint32_t installingThread, HHOOK hook, HWND window,
                      ThreadRecord* threadRecord, GLContext* context) {
    for (HookRecord* r = g_hooks; r; r = r->next) {
        if (r->hook == hook && r->windowThread == windowThread && r->installingThread == installingThread &&
            r->window == window) {
            ++r->refCount;
            return;
        }
    }
    auto* r = static_cast<HookRecord*>(icdAllocZeroed(sizeof(HookRecord)));
    if (!r) return;
    *r = HookRecord{g_hooks, hook, window, windowThread, installingThread, threadRecord, context, 1};
    g_hooks = r;
}

// Takes one reference from the first match; 0 for `installingThread` or `window` matches any. The
// answer is 1 even when the record stays: with refCount 2, the first call leaves it at 1 and the
// second frees it.
int icdRemoveHookRecord(HHOOK hook, uint32_t installingThread, HWND window) {
    for (HookRecord** link = &g_hooks; *link; link = &(*link)->next) {
        HookRecord* r = *link;
        if (r->hook != hook || (installingThread && r->installingThread != installingThread) ||
            (window && r->window != window))
            continue;
        if (--r->refCount <= 0) {
            *link = r->next;
            icdFree(r);
        }
        return 1;
    }
    return 0;
}

// Keeps the records in step with the thread's context, because icdForeignThreadHookProc makes the
// recorded one current while it handles a message.
void icdSetHookContexts(uint32_t threadId, GLContext* context) {
    for (HookRecord* r = g_hooks; r; r = r->next)
        if (r->installingThread == threadId) r->context = context;
}

// Frees records whatever their refCount and unhooks each distinct handle once: two records on one
// hook and a third on another make two UnhookWindowsHookEx calls. The handle is copied first
// because its record is gone by the time it is unhooked.
void icdRemoveAllHooks() {
    while (g_hooks) {
        const HHOOK hook = g_hooks->hook;
        while (icdIsHookRecorded(hook))
            for (HookRecord** link = &g_hooks; *link;) {
                if ((*link)->hook == hook) {
                    HookRecord* dead = *link;
                    *link = dead->next;
                    icdFree(dead);
                } else {
                    link = &(*link)->next;
                }
            }
        UnhookWindowsHookEx(hook);
    }
}

void icdRestoreWindowProcs() {
    while (Subclass* s = g_subclassed) {
        g_subclassed = s->next;
        // Another subclasser may have chained after us: its procedure stays and still forwards to ours.
        if (IsWindow(s->window) &&
            GetWindowLongPtrA(s->window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&icdSizeLimitWndProc))
            SetWindowLongPtrA(s->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->saved));
        icdFree(s);
    }
}

void icdDetachWindowHooks() {
    while (g_hooks) {
        const HHOOK hook = g_hooks->hook;
        // Zeros match any thread and window, so this repeats until the last reference to the hook
        // is gone.
        while (icdRemoveHookRecord(hook, 0, 0)) {
        }
        UnhookWindowsHookEx(hook);
    }
    ThreadRecord* const sentinel = &icdProcess().threadList;
    for (ThreadRecord* t = sentinel->next; t && t != sentinel; t = t->next) {
        if (t->hook) UnhookWindowsHookEx(t->hook);
        t->hook = 0;
    }
    // The current thread's record may not be on the list. If it was, its hook is already 0 and
    // nothing happens here.
    if (ThreadRecord* self = icdCurrentThreadRecord()) {
        if (self->hook) UnhookWindowsHookEx(self->hook);
        self->hook = 0;
    }
    icdRestoreWindowProcs();
}

// Answers 1 also when there is nothing to hook: a DC that is not a display DC, one without a
// window, or the desktop. It answers 0 without a thread record or when the hook cannot be set. A
// thread that already holds a hook returns early, so its later windows are not handled here.
int icdHookWindow(HDC dc) {
    ThreadRecord* self = icdCurrentThreadRecord();
    if (!self) return 0;
    if (self->hook) return 1;
    if (GetObjectType(dc) != OBJ_DC) return 1;
    HWND window = WindowFromDC(dc);
    if (!window) return 1;
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    const DWORD thread = GetCurrentThreadId();
    // A hook on the own thread is kept only in the thread record and gets no entry in g_hooks.
    if (windowThread == thread) {
        self->hook = SetWindowsHookExA(WH_CALLWNDPROC, &icdOwnThreadHookProc, icdProcess().module, thread);
        // The size cap goes in even when the hook failed.
        if (!SavedProcOf(window)) {
            auto* s = static_cast<Subclass*>(icdAllocZeroed(sizeof(Subclass)));
            if (s) {
                s->window = window;
                s->saved = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
                s->next = g_subclassed;
                g_subclassed = s;
                // Must come after the entry is linked: icdSizeLimitWndProc looks up the saved
                // procedure for every message, and the first can arrive as soon as this is set.
                SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&icdSizeLimitWndProc));
            }
        }
    } else {
        if (IsDesktop(window)) return 1;
        IcdDriverLock lock;
        // A second rendering thread drawing to windows of the same thread shares the hook already
        // there; a second one would handle each message twice.
        HHOOK hook = icdFindWindowThreadHook(windowThread);
        if (!hook) hook = SetWindowsHookExA(WH_CALLWNDPROC, &icdForeignThreadHookProc, icdProcess().module, windowThread);
        self->hook = hook;
        if (hook) icdAddHookRecord(windowThread, thread, hook, window, self, icdGetCurrentContext());
    }
    if (!self->hook) {
        SetLastError(kHookFailed);
        return 0;
    }
    return 1;
}

// Books a further window under a hook its thread already has and never installs one.
// icdForeignThreadHookProc ignores windows without a record, so the hook alone is not enough.
void icdRegisterWindowOfOtherThread(HWND window) {
    if (!window) return;
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    const DWORD thread = GetCurrentThreadId();
    if (windowThread == thread || IsDesktop(window)) return;
    IcdDriverLock lock;
    if (HHOOK hook = icdFindWindowThreadHook(windowThread))
        icdAddHookRecord(windowThread, thread, hook, window, icdCurrentThreadRecord(), icdGetCurrentContext());
}

bool icdInstallWindowHooks(HDC dc) {
    ThreadRecord* self = icdEnsureThreadRecord();
    if (!self) return false;
    // The thread's hook and saved procedure live in its record: process
    // detach must find it to take them back.
    icdListThreadRecord(self);
    return icdHookWindow(dc) != 0;
}

// Runs on the thread that owns both the window and the context, so unlike the foreign hook it
// needs no context switch.
LRESULT icdOwnThreadHookProc(int code, WPARAM wParam, LPARAM lParam) {
    ThreadRecord* self = icdCurrentThreadRecord();
    if (!self) return 0;
    icdHandleWindowMessage(code, reinterpret_cast<const CWPSTRUCT*>(lParam));
    return CallNextHookEx(self->hook, code, wParam, lParam);
}

// Runs on the window's thread, not on the one that installed the hook. Each record for the window
// is handled with its own context made current, and the previous context is put back afterwards.
LRESULT icdForeignThreadHookProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam);
    const DWORD thread = GetCurrentThreadId();
    HHOOK remembered = 0;
    {
        IcdDriverLock lock;
        for (HookRecord* r = g_hooks; r; r = r->next) {
            if (r->window != cwp->hwnd || r->windowThread != thread) continue;
            remembered = r->hook;
            GLContext* saved = icdGetCurrentContext();
            icdSetCurrentContext(r->context);
            icdHandleWindowMessage(code, cwp);
            icdSetCurrentContext(saved);
            if (cwp->message == WM_DESTROY) {
                // Copied because the loop below frees `r` itself, which is also why the walk ends
                // with a break.
                const HHOOK hook = r->hook;
                const uint32_t installing = r->installingThread;
                const HWND window = r->window;
                for (HookRecord** link = &g_hooks; *link;) {
                    HookRecord* x = *link;
                    if (x->hook == hook && x->installingThread == installing && x->window == window) {
                        *link = x->next;
                        icdFree(x);
                    } else {
                        link = &x->next;
                    }
                }
                // Other windows or installing threads may still rely on the hook. Once it is
                // unhooked, `remembered` is cleared so that the dead handle is not passed to
                // CallNextHookEx.
                if (!icdIsHookRecorded(hook)) {
                    UnhookWindowsHookEx(hook);
                    remembered = 0;
                }
                break;
            }
        }
    }
    return remembered ? CallNextHookEx(remembered, code, wParam, lParam) : 0;
}

LRESULT icdSizeLimitWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Every message goes on to the window's own procedure, with or without a ThreadRecord.
    const LRESULT result = CallWindowProcA(SavedProcOf(window), window, message, wParam, lParam);
    if (message != WM_GETMINMAXINFO && message != WM_SIZING) return result;
    if (!icdCurrentThreadRecord()) return result;
    DrawableRecord* record = DrawableOf(window);
    if (!record) return result;
    const int32_t limit = record->priv.adapter.generation == 3 ? kGen3SizeLimit : kSizeLimit;
    // The window's own procedure has already run, so this limit replaces the one it set.
    if (message == WM_GETMINMAXINFO) {
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMaxTrackSize = POINT{limit, limit};
        return 0;
    }
    auto* proposed = reinterpret_cast<RECT*>(lParam);
    // With a limit of 2048, a drag from left 100 to right 2200 proposes 2100 and is refused: the
    // rectangle goes back to the window's present one instead of being clipped to the limit.
    if (proposed->right - proposed->left > limit || proposed->bottom - proposed->top > limit) {
        GetWindowRect(window, proposed);
        return TRUE;
    }
    return result;
}

void icdHandleWindowMessage(int, const CWPSTRUCT* m) {
    if (!m) return;
    // The number of a registered message is known only at run time, so it cannot be a case label
    // below.
    if (m->message == RegisterWindowMessageA(kFastSwapNotifyName)) {
        icdFastSwapNotified(static_cast<uint32_t>(m->wParam), static_cast<uint32_t>(m->lParam));
        return;
    }
    switch (m->message) {
    case WM_DESTROY:
        OnDestroy(m->hwnd);
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ERASEBKGND:
    case WM_CANCELMODE:
        OnFocusChange(m->hwnd, m->message);
        break;
    case WM_WINDOWPOSCHANGING: {
        // The window's buffers may move: every begun access runs again.
        IcdDriverLock lock;
        if (DrawableRecord* record = DrawableOf(m->hwnd)) ForEachBoundContext(record, &ForgetBegunAccesses);
        break;
    }
    case WM_WINDOWPOSCHANGED: {
        IcdDriverLock lock;
        if (DrawableRecord* record = DrawableOf(m->hwnd)) {
            // Goes before the revalidation because, with two monitors, it also chooses priv.front.
            icdUpdateMonitorSplit(record);
            Revalidate(record);
        }
        break;
    }
    case WM_DISPLAYCHANGE:
        OnDisplayChange(m->hwnd, m->wParam, m->lParam);
        break;
    case WM_POWERBROADCAST:
        icdHandlePowerBroadcast(m->wParam, m->hwnd);
        break;
    default:
        break;
    }
}

// Both resume events restore, so one wake-up that sends both runs the restore twice. Other power
// events are ignored.
void icdHandlePowerBroadcast(WPARAM event, HWND window) {
    bool suspend = false;
    if (event == PBT_APMSUSPEND) {
        suspend = true;
    } else if (event != PBT_APMRESUMESUSPEND && event != PBT_APMRESUMEAUTOMATIC) {
        return;
    }
    IcdDriverLock lock;
    PowerOfDrawable(window, suspend);
    PowerWalk walk{suspend};
    // Windows sends the broadcast to top-level windows, so drawables on child windows are reached
    // by this walk. The call is synchronous, which lets `walk` live on the stack.
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            PowerOfDrawable(child, reinterpret_cast<PowerWalk*>(data)->suspend);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
}

// A context attached to the immediate-mode capture lets go of it (its
// capture memory may be gone); it captures again only when attached anew.
void icdDropContextVideoCopies(GLContext* context) {
    if (context->quill.quillMapping) icdQuillDetach(context);
    dlDropVideoMemoryGeometry(context);
    texReleaseSharedHeapEntries(context);
}

// Releases the heap entries itself, so it does not depend on a drop just before it. The geometry
// is restored first, as its result is the argument of the texture invalidation.
void icdRestoreContextVideoCopies(GLContext* context) {
    texReleaseSharedHeapEntries(context);
    icdInvalidateTextureState(dlRestoreVideoMemoryGeometry(context));
}

// The mask has 0x1 for the primary monitor and 0x2 for the secondary, so 0x3 is a window across
// both. Any monitor count other than two is treated as primary only.
int32_t icdUpdateMonitorSplit(DrawableRecord* record) {
    if (icdGetSystemMetrics(SM_CMONITORS) != 2) {
        // The presentation's wide copy reads the primary part even on one monitor.
        MONITORINFOEXA info{};
        info.cbSize = sizeof info;
        if (icdGetMonitorInfo(icdMonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info))
            record->primaryPart = info.rcMonitor;
        record->monitorMask = 0x1;
        return record->monitorMask;
    }
    struct Split {
        DrawableRecord* record;
        int32_t mask;
    } split{record, 0};
    const int32_t old = record->monitorMask;
    // The drawable's own rectangle is relative to its monitor; which monitors
    // the window covers is a question about the desktop.
    RECT area{0, 0, 0, 0};
    POINT origin{0, 0};
    RECT client{};
    // In desktop coordinates: a 640 x 480 client area at (300, 200) gives 300, 200, 940, 680.
    if (record->window && ClientToScreen(record->window, &origin) && GetClientRect(record->window, &client))
        area = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    // A minimised window or a missing one leaves an empty area, which would meet no monitor; one
    // pixel is enough to find the one at its corner.
    if (area.right <= area.left) area.right = area.left + 1;
    if (area.bottom <= area.top) area.bottom = area.top + 1;
    icdEnumDisplayMonitors(
        0, &area,
        [](HMONITOR monitor, HDC, RECT*, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Split*>(data);
            MONITORINFOEXA info{};
            info.cbSize = sizeof info;
            if (!icdGetMonitorInfo(monitor, &info)) return TRUE;
            if (info.dwFlags & MONITORINFOF_PRIMARY) {
                s->record->primaryPart = info.rcMonitor;
                s->mask |= 0x1;
            } else {
                s->record->secondaryPart = info.rcMonitor;
                s->mask |= 0x2;
            }
            DrawablePrivate& d = s->record->priv;
            // Set again for each monitor found. Only a window on the secondary alone keeps
            // frontSecondary; across both, the mask ends as 0x3 in either order and frontPrimary
            // stays.
            d.front = s->mask == 0x2 ? d.frontSecondary : d.frontPrimary;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&split));
    // A window outside every monitor keeps its previous mask.
    record->monitorMask = split.mask ? split.mask : old;
    RECT& p = record->primaryPart;
    RECT& s = record->secondaryPart;
    // Moves both parts so that a secondary to the left starts at 0: with the secondary at -1024..0
    // and the primary at 0..1280, dx is 1024 and they become 0..1024 and 1024..2304. A secondary
    // above is shifted the same way vertically.
    if (s.right <= p.left) {
        const LONG dx = -s.left;
        p = RECT{p.left + dx, p.top, p.right + dx, p.bottom};
        s = RECT{s.left + dx, s.top, s.right + dx, s.bottom};
    } else if (s.bottom <= p.top) {
        const LONG dy = -s.top;
        p = RECT{p.left, p.top + dy, p.right, p.bottom + dy};
        s = RECT{s.left, s.top + dy, s.right, s.bottom + dy};
    }
    return record->monitorMask;
}
