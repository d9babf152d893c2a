// Window and timer procedures across the application's boundary. The
// program's procedures take handles as pointers (hlxwin32.h); the platform
// calls the procedures it holds with its 32-bit handle numbers, so a
// procedure of the program reaches the platform as a thunk that converts,
// and a procedure of the platform (a system class's, a driver's subclass)
// reaches the program as a thunk converting the other way. Each direction
// keeps one thunk per procedure for the life of the program: a class, a
// window word or a queued WM_TIMER may name it at any time, and the program
// compares what GetWindowLongPtrA gives back with what it set.
//
// This file sees the application's side only: the platform is reached
// through the header's private declarations, as a program reaches it.
#include <hlxwin32.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>

namespace {

// The counts hlxwin32.h promises a program.
constexpr size_t kProgramWindowProcedures = 256;
constexpr size_t kPlatformWindowProcedures = 64;
constexpr size_t kTimerProcedures = 64;

std::mutex g_lock;

// Thunks bound to targets in the order the targets first cross. A thunk
// reads its target without the lock: the target is stored before the
// thunk is handed out, and never changes after.
template <typename Target, typename Thunk, size_t N>
struct Pool {
    std::array<std::atomic<Target>, N> targets{};
    size_t used = 0;
    const std::array<Thunk, N>* thunks;

    // The thunk calling `target`; a new one the first time, nullptr when
    // every thunk is taken.
    Thunk ThunkFor(Target target) {
        std::lock_guard<std::mutex> hold(g_lock);
        for (size_t i = 0; i < used; ++i)
            if (targets[i].load(std::memory_order_relaxed) == target) return (*thunks)[i];
        if (used == N) return nullptr;
        targets[used].store(target, std::memory_order_release);
        return (*thunks)[used++];
    }
    // What `thunk` calls, or nullptr when it is not one of this pool's.
    Target TargetOf(Thunk thunk) {
        std::lock_guard<std::mutex> hold(g_lock);
        for (size_t i = 0; i < used; ++i)
            if ((*thunks)[i] == thunk) return targets[i].load(std::memory_order_relaxed);
        return nullptr;
    }
    Target At(size_t i) const { return targets[i].load(std::memory_order_acquire); }
};

template <size_t I>
LRESULT ProgramWindowThunk(hlxwin32_handle window, UINT message, WPARAM wParam, LPARAM lParam);
template <size_t I>
LRESULT PlatformWindowThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
template <size_t I>
void ProgramTimerThunk(hlxwin32_handle window, UINT message, UINT_PTR id, DWORD time);

template <size_t... I>
constexpr std::array<hlxwin32_WNDPROC, sizeof...(I)> ProgramWindowThunks(std::index_sequence<I...>) {
    return {&ProgramWindowThunk<I>...};
}
template <size_t... I>
constexpr std::array<WNDPROC, sizeof...(I)> PlatformWindowThunks(std::index_sequence<I...>) {
    return {&PlatformWindowThunk<I>...};
}
template <size_t... I>
constexpr std::array<hlxwin32_TIMERPROC, sizeof...(I)> ProgramTimerThunks(std::index_sequence<I...>) {
    return {&ProgramTimerThunk<I>...};
}

constexpr auto kProgramWindowThunks = ProgramWindowThunks(std::make_index_sequence<kProgramWindowProcedures>());
constexpr auto kPlatformWindowThunks = PlatformWindowThunks(std::make_index_sequence<kPlatformWindowProcedures>());
constexpr auto kProgramTimerThunks = ProgramTimerThunks(std::make_index_sequence<kTimerProcedures>());

Pool<WNDPROC, hlxwin32_WNDPROC, kProgramWindowProcedures> g_programWindows{{}, 0, &kProgramWindowThunks};
Pool<hlxwin32_WNDPROC, WNDPROC, kPlatformWindowProcedures> g_platformWindows{{}, 0, &kPlatformWindowThunks};
Pool<TIMERPROC, hlxwin32_TIMERPROC, kTimerProcedures> g_programTimers{{}, 0, &kProgramTimerThunks};

// WM_CREATE's record as the platform lays it out: handles as numbers.
struct PlatformCreateStruct {
    LPVOID lpCreateParams;
    hlxwin32_handle hInstance, hMenu, hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
static_assert(sizeof(PlatformCreateStruct) == 64 && offsetof(PlatformCreateStruct, lpszName) == 40);

// The copies of WM_CREATE's record the thread's window procedures are
// running with, innermost first, so that passing the message on passes the
// platform's record.
struct CreateCopy {
    const CREATESTRUCTA* program;
    LPARAM platform;
    const CreateCopy* outer;
};
thread_local const CreateCopy* t_creating = nullptr;

LRESULT CallProgram(WNDPROC procedure, hlxwin32_handle window, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND handle = HLXWIN32_IN(HWND, window);
    if (message != WM_CREATE || !lParam) return procedure(handle, message, wParam, lParam);
    const auto* from = reinterpret_cast<const PlatformCreateStruct*>(lParam);
    const CREATESTRUCTA copy{from->lpCreateParams,
                             HLXWIN32_IN(HINSTANCE, from->hInstance),
                             HLXWIN32_IN(HMENU, from->hMenu),
                             HLXWIN32_IN(HWND, from->hwndParent),
                             from->cy,
                             from->cx,
                             from->y,
                             from->x,
                             from->style,
                             from->lpszName,
                             from->lpszClass,
                             from->dwExStyle};
    const CreateCopy frame{&copy, lParam, t_creating};
    t_creating = &frame;
    // Restored however the procedure leaves.
    struct Pop {
        const CreateCopy* outer;
        ~Pop() { t_creating = outer; }
    } pop{frame.outer};
    return procedure(handle, message, wParam, reinterpret_cast<LPARAM>(&copy));
}

template <size_t I>
LRESULT ProgramWindowThunk(hlxwin32_handle window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallProgram(g_programWindows.At(I), window, message, wParam, lParam);
}

template <size_t I>
LRESULT PlatformWindowThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) lParam = hlxwin32_CreateParameterOut(lParam);
    return g_platformWindows.At(I)(HLXWIN32_OUT(window), message, wParam, lParam);
}

template <size_t I>
void ProgramTimerThunk(hlxwin32_handle window, UINT message, UINT_PTR id, DWORD time) {
    g_programTimers.At(I)(HLXWIN32_IN(HWND, window), message, id, time);
}

}  // namespace

extern "C" {

hlxwin32_WNDPROC hlxwin32_WindowProcedureOut(WNDPROC procedure) {
    if (!procedure) return nullptr;
    // The platform's own, given to the program earlier, goes back as itself.
    if (const hlxwin32_WNDPROC platform = g_platformWindows.TargetOf(procedure)) return platform;
    const hlxwin32_WNDPROC thunk = g_programWindows.ThunkFor(procedure);
    if (!thunk) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return thunk;
}

WNDPROC hlxwin32_WindowProcedureIn(hlxwin32_WNDPROC procedure) {
    if (!procedure) return nullptr;
    if (const WNDPROC program = g_programWindows.TargetOf(procedure)) return program;
    const WNDPROC thunk = g_platformWindows.ThunkFor(procedure);
    if (!thunk) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return thunk;
}

hlxwin32_TIMERPROC hlxwin32_TimerProcedureOut(TIMERPROC procedure) {
    if (!procedure) return nullptr;
    const hlxwin32_TIMERPROC thunk = g_programTimers.ThunkFor(procedure);
    if (!thunk) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return thunk;
}

LPARAM hlxwin32_CreateParameterOut(LPARAM lParam) {
    for (const CreateCopy* c = t_creating; c; c = c->outer)
        if (reinterpret_cast<LPARAM>(c->program) == lParam) return c->platform;
    return lParam;
}

}  // extern "C"
