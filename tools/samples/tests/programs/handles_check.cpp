// Handles, records and procedures crossing the application's boundary, as a
// C++ program sees them: one line per check, "name: ok" or "name: FAILED
// (what was seen)". Exit status 0 when every check passed.
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include <hlxwin32.h>

#include <GL/gl.h>

namespace {

// Each check hands its results to Report, which adds failures here and carries on, so one run
// shows the result of every check. The checks share the globals below and the process's registered
// classes, and they run in the order main gives: CheckThunkLimit comes last because it counts the
// window procedures the earlier checks handed over.
int g_failures = 0;

void Report(const char* name, bool ok, const char* seen = "") {
    if (ok) {
        std::printf("%s: ok\n", name);
    } else {
        std::printf("%s: FAILED (%s)\n", name, seen);
        ++g_failures;
    }
}

// ---- WM_CREATE, through a base procedure the class's procedure passes it on to ----

struct Created {
    bool seen = false;
    CREATESTRUCTA create{};
    // Holds the characters themselves, because the pointer in the copied record need not outlive
    // the creation. At most 31 characters are kept.
    char name[32] = "";
};
Created g_created, g_createdInBase;
// Non-zero makes BaseProcedure answer -1 to WM_CREATE. It is raised around a single
// CreateWindowExA, since any window of a class that reaches BaseProcedure would be refused
// meanwhile.
int g_makeBaseRefuse = 0;

LRESULT CALLBACK BaseProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        g_createdInBase.seen = true;
        // lParam points at a record lent for the length of the message, so it is copied here. The
        // copy is shallow, so the name's text is copied separately.
        g_createdInBase.create = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
        std::snprintf(g_createdInBase.name, sizeof g_createdInBase.name, "%s", g_createdInBase.create.lpszName);
        return g_makeBaseRefuse ? -1 : 0;
    }
    // Adding one shows that wParam arrived and that the answer came back: 41 sent must return as
    // 42.
    if (message == WM_USER) return static_cast<LRESULT>(wParam + 1);
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK ClassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        g_created.seen = true;
        g_created.create = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
        std::snprintf(g_created.name, sizeof g_created.name, "%s", g_created.create.lpszName);
    }
    // The base's answer is returned untouched, so its -1 reaches CreateWindowExA as if this
    // procedure had given it.
    return CallWindowProcA(BaseProcedure, window, message, wParam, lParam);
}

// A subclass counting what it passes on.
WNDPROC g_previous = nullptr;
int g_subclassed = 0;
LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only WM_USER is counted, so other messages sent to the window cannot disturb the expected
    // count of 1.
    if (message == WM_USER) ++g_subclassed;
    return CallWindowProcA(g_previous, window, message, wParam, lParam);
}

// ---- painting and timers ----

PAINTSTRUCT g_paint{};
// Kept apart from g_paint so that BeginPaint's return value can be compared with the hdc it wrote
// into the record.
HDC g_paintDc = nullptr;
BOOL g_paintEnded = FALSE;
LRESULT CALLBACK PaintProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        // BeginPaint also validates the update region. Without it WM_PAINT would keep coming back
        // and the loops that empty the queue would not end.
        g_paintDc = BeginPaint(window, &g_paint);
        g_paintEnded = EndPaint(window, &g_paint);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Null means the timer has not fired yet; the wait loop in CheckMessagesPaintingAndTimers watches
// this.
HWND g_timerWindow = nullptr;
UINT_PTR g_timerId = 0;
UINT g_timerMessage = 0;
void CALLBACK TimerProcedure(HWND window, UINT message, UINT_PTR id, DWORD) {
    g_timerWindow = window;
    g_timerMessage = message;
    g_timerId = id;
}

// Procedures enough to run out of thunks, each answering its own message.
template <size_t I>
LRESULT CALLBACK Numbered(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + I) return static_cast<LRESULT>(I);
    return DefWindowProcA(window, message, wParam, lParam);
}
template <size_t... I>
std::array<WNDPROC, sizeof...(I)> NumberedProcedures(std::index_sequence<I...>) {
    // Expands to &Numbered<0>, &Numbered<1> and so on, so entry i answers WM_USER + i and each
    // entry is a different function.
    return {&Numbered<I>...};
}

// Returns 0 when the class is refused. Nothing runs after RegisterClassA, so the caller can still
// read its GetLastError.
ATOM Register(const char* name, WNDPROC procedure) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    return RegisterClassA(&wc);
}

void CheckCreate() {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    Register("Created", ClassProcedure);
    const HWND parent = CreateWindowExA(0, "Created", "parent", WS_POPUP, 0, 0, 50, 40, nullptr, nullptr, instance,
                                        nullptr);
    int cookie = 0;
    // The parent is of the same class and has already filled both records, so they are cleared to
    // leave only what the child's creation writes.
    g_created = {};
    g_createdInBase = {};
    const HWND child = CreateWindowExA(0, "Created", "child", WS_CHILD, 3, 4, 30, 20, parent, NULL, instance, &cookie);
    // A reference into the global, not a copy: it must be read before the refused window below
    // goes through ClassProcedure and overwrites the record.
    const CREATESTRUCTA& c = g_created.create;
    char seen[160];
    std::snprintf(seen, sizeof seen, "params %d, parent %d, instance %d, %d x %d at (%d, %d), name '%s', style 0x%x",
                  c.lpCreateParams == &cookie, c.hwndParent == parent, c.hInstance == instance, c.cx, c.cy, c.x, c.y,
                  g_created.name, static_cast<unsigned>(c.style));
    // Position and size are four different numbers, so two swapped fields would show.
    Report("create-record", child && g_created.seen && c.lpCreateParams == &cookie && c.hwndParent == parent &&
                                c.hInstance == instance && !c.hMenu && c.cx == 30 && c.cy == 20 && c.x == 3 &&
                                c.y == 4 && std::strcmp(g_created.name, "child") == 0 &&
                                static_cast<DWORD>(c.style) == WS_CHILD,
           seen);
    // Passed on with CallWindowProcA, the base procedure reads the same record.
    const CREATESTRUCTA& b = g_createdInBase.create;
    std::snprintf(seen, sizeof seen, "params %d, parent %d, %d x %d at (%d, %d), name '%s'",
                  b.lpCreateParams == &cookie, b.hwndParent == parent, b.cx, b.cy, b.x, b.y, g_createdInBase.name);
    Report("create-record-passed-on", g_createdInBase.seen && b.lpCreateParams == &cookie && b.hwndParent == parent &&
                                          b.cx == 30 && b.cy == 20 && b.x == 3 && b.y == 4 &&
                                          std::strcmp(g_createdInBase.name, "child") == 0,
           seen);
    // -1 from WM_CREATE fails the creation, through the base procedure too.
    g_makeBaseRefuse = 1;
    const HWND refused = CreateWindowExA(0, "Created", "refused", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance,
                                         nullptr);
    g_makeBaseRefuse = 0;
    Report("create-refused", refused == nullptr);
    Report("parent-of-child", GetParent(child) == parent);
    // Destroying the parent destroys the child with it.
    DestroyWindow(parent);
}

void CheckWindowProcedureWords() {
    Register("Words", BaseProcedure);
    const HWND window = CreateWindowExA(0, "Words", "words", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    Report("procedure-word-is-the-programs",
           reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)) == &BaseProcedure);
    g_previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
    // Subclass counts the message and passes it to g_previous, where BaseProcedure turns 41 into
    // 42. g_previous must be set before this send, as Subclass calls through it.
    const LRESULT answer = SendMessageA(window, WM_USER, 41, 0);
    Report("subclass-passes-on",
           g_previous == &BaseProcedure && answer == 42 && g_subclassed == 1 &&
               reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)) == &Subclass);
    DestroyWindow(window);
}

// The OpenGL driver puts its own procedure over a window whose DC it draws
// on: the program gets a procedure it can call and set back.
void CheckPlatformProcedure() {
    Register("Driven", BaseProcedure);
    const HWND window = CreateWindowExA(0, "Driven", "driven", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    const HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.cColorBits = 32;
    const int format = ChoosePixelFormat(dc, &pfd);
    // Each step runs only if the one before succeeded, so a failure leaves context null and is
    // reported below instead of stopping the program.
    const BOOL set = format && SetPixelFormat(dc, format, &pfd);
    const HGLRC context = set ? wglCreateContext(dc) : nullptr;
    const BOOL current = context && wglMakeCurrent(dc, context);
    Report("context-current", current && wglGetCurrentContext() == context && wglGetCurrentDC() == dc &&
                                  WindowFromDC(dc) == window);

    const auto top = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    // 9 comes back as 10 only if the procedure on top hands WM_USER down to BaseProcedure.
    const LRESULT answer = CallWindowProcA(top, window, WM_USER, 9, 0);
    Report("driver-procedure-callable", top != nullptr && answer == 10);
    // A plain call through the pointer, without CallWindowProcA. A null pointer gives 0, which
    // fails the check instead of crashing.
    const LRESULT direct = top ? top(window, WM_USER, 19, 0) : 0;
    Report("driver-procedure-called-directly", direct == 20);
    // Set back as it came, it is the driver's own again.
    const auto swapped = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(top)));
    Report("driver-procedure-set-back",
           swapped == top && reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)) == top &&
               SendMessageA(window, WM_USER, 29, 0) == 30);

    // The context is released before it is deleted, and both come before the DC and the window go.
    wglMakeCurrent(nullptr, nullptr);
    if (context) wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

void CheckMessagesPaintingAndTimers() {
    Register("Painted", PaintProcedure);
    const HWND window = CreateWindowExA(0, "Painted", "painted", WS_POPUP | WS_VISIBLE, 10, 10, 80, 60, nullptr,
                                        nullptr, GetModuleHandleA(nullptr), nullptr);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);

    PostMessageA(window, WM_USER + 5, 7, 9);
    msg = MSG{};
    // The window and the one-message range keep anything else in the queue from being taken
    // instead.
    const BOOL taken = PeekMessageA(&msg, window, WM_USER + 5, WM_USER + 5, PM_REMOVE);
    Report("posted-message", taken && msg.hwnd == window && msg.message == WM_USER + 5 && msg.wParam == 7 &&
                                 msg.lParam == 9);

    // Cleared because the window's first paint may have set it; otherwise that old DC could pass
    // for the new one.
    g_paintDc = nullptr;
    InvalidateRect(window, nullptr, FALSE);
    // UpdateWindow sends WM_PAINT straight to the procedure, so the results are in place when it
    // returns. The null rectangle above invalidates the whole client area, which for this
    // borderless popup is 80 x 60.
    UpdateWindow(window);
    char seen[96];
    std::snprintf(seen, sizeof seen, "dc %d, ended %d, rect %d %d %d %d", g_paintDc != nullptr, g_paintEnded,
                  g_paint.rcPaint.left, g_paint.rcPaint.top, g_paint.rcPaint.right, g_paint.rcPaint.bottom);
    Report("paint-record", g_paintDc && g_paint.hdc == g_paintDc && g_paintEnded && g_paint.rcPaint.right == 80 &&
                               g_paint.rcPaint.bottom == 60,
           seen);

    const UINT_PTR id = SetTimer(window, 77, 10, TimerProcedure);
    // The timer procedure runs inside DispatchMessageA, so the queue must be pumped while waiting.
    // The wait gives up after 200 sleeps of 10 ms, about two seconds.
    for (int wait = 0; wait < 200 && !g_timerWindow; ++wait) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(10);
    }
    KillTimer(window, id);
    Report("timer-procedure", id == 77 && g_timerWindow == window && g_timerMessage == WM_TIMER && g_timerId == 77);
    DestroyWindow(window);
}

// Past the promised count a new procedure is refused and nothing else
// changes; procedures already given keep their thunks.
void CheckThunkLimit() {
    // More than the limit of 256, so the loop must meet a refusal. ClassProcedure, BaseProcedure,
    // Subclass and PaintProcedure already hold four places, leaving 252 registrations. Another
    // window procedure in an earlier check would change that four.
    constexpr size_t kTried = 300;
    const auto procedures = NumberedProcedures(std::make_index_sequence<kTried>());
    size_t registered = 0;
    DWORD error = 0;
    for (size_t i = 0; i < kTried; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%zu", i);
        if (!Register(name, procedures[i])) {
            // Read at once, before another call can replace the error.
            error = GetLastError();
            break;
        }
        ++registered;
    }
    char seen[64];
    std::snprintf(seen, sizeof seen, "%zu registered, error %u", registered, static_cast<unsigned>(error));
    // The four procedures of the checks before crossed already.
    Report("thunk-limit", registered == 256 - 4 && error == ERROR_NOT_ENOUGH_MEMORY, seen);
    // The class name is new but BaseProcedure has its thunk already, so the full table does not
    // matter.
    Report("known-procedure-past-the-limit", Register("Again", BaseProcedure) != 0);
}

}  // namespace

int main() {
    CheckCreate();
    CheckWindowProcedureWords();
    CheckPlatformProcedure();
    CheckMessagesPaintingAndTimers();
    CheckThunkLimit();
    // Any number of failures gives 1; the count itself would wrap to 0 at 256 in an exit status.
    return g_failures ? 1 : 0;
}
