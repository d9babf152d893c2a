/*
 * Keeps the table of windows, with their classes, per-thread active windows and stacking order,
 * and answers the window calls from it. A call changes records under Lock(), lets go of the lock,
 * and then sends messages or runs hooks, because a window procedure may call back in and change or
 * destroy the same window. Creation stores a hidden record, sends WM_CREATE and then shows the
 * window; ShowWindow and MoveWindow both end in SetWindowPos. Places are stored relative to the
 * parent, and screen rectangles, client areas and visible regions are worked out from them on
 * demand. DestroyWindow and the thread and process exit hooks share one path that takes down a
 * whole tree of windows.
 */
#include "platform/user/window.h"
#include "platform/user/system_events.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/user/gdi.h"
#include "platform/user/message.h"
#include "platform/user/message_loop.h"
#include "platform/user/paint.h"
#include "platform/user/user_internal.h"
#include "platform/user/window_coordinates.h"

namespace platform {
namespace user {
namespace {

// The desktop belongs to the system process, on a thread no real thread gets.
constexpr uint32_t kDesktopTid = 8;
// Atoms count up from here and share one counter between process classes and system classes.
constexpr ATOM kFirstAtom = 0xC000;

// A registered class. Windows copy its name, procedure, style and extra size at creation and keep
// no pointer to it, because the vector it lives in may move its elements at the next registration.
struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    // registerClass refuses a negative count, which the cast to size_t at creation would turn into
    // a huge size.
    int wndExtra = 0;
    HINSTANCE instance = 0;
};

// Read and changed with Lock() held. The hook lists are copied out under the lock and run from the
// copy after it is released.
struct State {
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::unordered_map<uint32_t, std::vector<WindowClass>> classes;  // by process
    std::unordered_map<uint32_t, HWND> active;                       // by thread
    std::unordered_map<uint32_t, int> cursorCount;                   // by thread
    std::vector<std::pair<int, WindowDestroyHook>> destroyHooks;
    std::vector<std::pair<int, WindowExposeHook>> exposeHooks;
    // One counter serves both hook lists, so a destroy hook and an expose hook do not share an id.
    int nextHookId = 1;
    std::shared_ptr<Window> desktop;
    ATOM nextAtom = kFirstAtom;
    int64_t nextZ = 1;  // raising takes the next; lowering the lowest less one
    // Decremented before use: the first lowered window gets -1 and the next -2, below the values
    // from 1 upwards that nextZ hands out.
    int64_t lowestZ = 0;
};

// Built on first use and not freed, so it works whatever order static initialisers run in and is
// still there for hooks that run during shutdown.
State& state() {
    static State* s = new State();
    return *s;
}

// Makes the desktop's record on first use. It sits in the same table as ordinary windows, so loops
// over the table have to test `desktop` where it must not count.
std::shared_ptr<Window> desktopLocked() {
    State& s = state();
    if (!s.desktop) {
        auto w = std::make_shared<Window>();
        w->className = "#32769";
        w->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
        w->pid = kSystemPid;
        w->tid = kDesktopTid;
        w->desktop = true;
        w->handle = HandleCreate(w, HandleScope::Global);
        s.windows[w->handle] = w;
        s.desktop = w;
    }
    return s.desktop;
}

// A class argument is either a string or a 16-bit atom carried in the pointer's value: 0xC001 is
// an atom, a real address lies above 0xFFFF. Null counts as atom 0, which no class gets.
bool isAtom(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }
ATOM atomOf(LPCSTR name) { return static_cast<ATOM>(reinterpret_cast<uintptr_t>(name)); }

// The system's classes (the controls, the dialog) are kept under this
// owner: every process finds them after its own.
constexpr uint32_t kSystemClassOwner = 0;

// The pointer leads into the owner's vector, so it holds only while Lock() is held and no class is
// added or removed.
WindowClass* findClassOf(uint32_t pid, LPCSTR name) {
    auto it = state().classes.find(pid);
    if (it == state().classes.end()) return nullptr;
    // The test for an atom must come first, since comparing names would read memory at the atom's
    // number.
    for (WindowClass& c : it->second)
        if (isAtom(name) ? c.atom == atomOf(name) : SameName(c.name, name)) return &c;
    return nullptr;
}

// The process's own classes come first, so a program that registers a system class's name gets its
// own class.
WindowClass* findClass(uint32_t pid, LPCSTR name) {
    WindowClass* c = findClassOf(pid, name);
    return c ? c : findClassOf(kSystemClassOwner, name);
}

// Both tests are needed. An owned popup has a parent link without WS_CHILD and is still top-level,
// and SetWindowLongA can put WS_CHILD on a window that has no parent.
bool isChild(const Window& w) { return (w.style & WS_CHILD) && w.parent; }

// The top-level window a child window lies in.
std::shared_ptr<Window> topLevelOf(std::shared_ptr<Window> w) {
    while (w && isChild(*w)) w = WindowLocked(w->parent);
    // Null when a parent on the way up is no longer in the table.
    return w;
}

// The window and everything below it, parents before children.
void collectTree(const std::shared_ptr<Window>& w, std::vector<std::shared_ptr<Window>>& out) {
    out.push_back(w);
    // The list holds owned windows as well as children, so destroying an owner takes its popups
    // with it.
    for (HWND c : w->children)
        if (auto child = WindowLocked(c)) collectTree(child, out);
}

// Declared before a function's guard: the visible regions are recomputed
// once the guard has let go of the lock.
struct RegionsChangedOnExit {
    ~RegionsChangedOnExit() { RegionsChanged(); }
};

RECTL toRectl(const RECT& r) { return RECTL{r.left, r.top, r.right, r.bottom}; }
RECT toRect(const RECTL& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// `base` less `holes`, banded.
std::vector<RECT> subtract(const RECT& base, const std::vector<RECT>& holes) {
    std::vector<RECTL> h;
    for (const RECT& r : holes) h.push_back(toRectl(r));
    std::vector<RECT> out;
    for (const RECTL& r : engine::SubtractRects(toRectl(base), h)) out.push_back(toRect(r));
    return out;
}

// A window shows when it and its chain of parents up to the top-level window are visible and none
// is being destroyed. An owner's visibility does not count, because the climb stops at the first
// window that is not a child.
bool shownLocked(const Window& w) {
    for (const Window* v = &w; v;) {
        if (v->destroying || !(v->style & WS_VISIBLE)) return false;
        if (!isChild(*v)) return true;
        // `parent` ends with this pass of the loop while `v` goes on pointing at the record. That
        // works because the window table still holds it and Lock() keeps the table from changing.
        auto parent = WindowLocked(v->parent);
        v = parent.get();
    }
    return false;
}

// Where `area` of window `w` shows: inside its shape (SetWindowRgn) and its
// parents' client areas, and not under a top-level window above.
std::vector<RECT> visiblePartLocked(const Window& w, RECT area) {
    if (!shownLocked(w)) return {};
    // Cuts the area to one client area after another up the chain: (10,10,200,200) in a parent
    // whose client area is (0,0,100,100) leaves (10,10,100,100). With nothing left, the window
    // does not show at all.
    for (auto p = isChild(w) ? WindowLocked(w.parent) : nullptr; p; p = isChild(*p) ? WindowLocked(p->parent) : nullptr)
        if (!Intersect(area, ClientScreenRectOf(*p), &area)) return {};
    // Only other top-level windows are cut out. Siblings and the window's own children do not
    // reduce the region.
    const std::vector<RECT> above = WindowsAboveLocked(w);
    std::vector<RECT> out;
    for (const RECT& part : ShapeOnScreenLocked(w)) {
        RECT inside{};
        if (!Intersect(area, part, &inside)) continue;
        for (const RECT& r : subtract(inside, above)) out.push_back(r);
    }
    return out;
}

// An ordinary window is measured by its whole rectangle, frame included. The desktop lies below
// everything, so its region is the virtual screen less the shape of each shown top-level window.
std::vector<RECT> visibleRegionLocked(const Window& w) {
    if (!w.desktop) return visiblePartLocked(w, ScreenRectOf(w));
    std::vector<RECT> windows;
    for (auto& [h, o] : state().windows)
        if (!o->desktop && !isChild(*o) && shownLocked(*o))
            for (const RECT& r : ShapeOnScreenLocked(*o)) windows.push_back(r);
    return subtract(VirtualScreen(), windows);
}

// Runs the hooks (unlocked), then drops the windows children first.
void destroyTree(const std::shared_ptr<Window>& root, WindowDestroyCause cause) {
    // Declared first so that it is destroyed last, after the guard at the end of the function has
    // released the lock.
    RegionsChangedOnExit after;
    std::vector<std::shared_ptr<Window>> tree;
    std::vector<std::pair<int, WindowDestroyHook>> hooks;
    {
        Guard g(Lock());
        collectTree(root, tree);
        // The whole tree is marked before anything is told. A nested DestroyWindow from a
        // procedure or hook then returns at once, new children are refused, and the windows stop
        // counting as shown.
        for (auto& w : tree) w->destroying = true;
        // A copy, so that a hook may add or remove hooks while the loop below is running.
        hooks = state().destroyHooks;
    }
    // Parents hear before their children. The records and handles are still in place here, so a
    // procedure or hook can go on querying the window it is told about.
    for (auto& w : tree) {
        // A window whose thread ended can run no procedure any more.
        if (cause == WindowDestroyCause::DestroyWindow) DeliverToOwnWindow(w->handle, WM_DESTROY, 0, 0);
        for (auto& [id, hook] : hooks) hook(w->handle, cause);
    }

    Guard g(Lock());
    State& s = state();
    // Going backwards removes children before parents, so each window inside the tree can still
    // find its parent and take itself off that list.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        Window& w = **it;
        if (auto parent = WindowLocked(w.parent)) std::erase(parent->children, w.handle);
        ReleaseDCsOfWindow(w.handle);
        s.windows.erase(w.handle);
        HandleClose(w.handle);
    }
    // A thread whose active window has just gone loses its entry; no other window is activated in
    // its place.
    std::erase_if(s.active, [&](const auto& entry) { return !s.windows.count(entry.second); });
}

// Destroys the windows that match, starting from those whose parent does not match, since the rest
// go with their parent's tree. If a thread owns A and A's child B, only A is a root.
void destroyWhere(bool (*match)(const Window&, uint32_t), uint32_t key) {
    std::vector<std::shared_ptr<Window>> roots;
    {
        Guard g(Lock());
        // Roots are gathered first because destroyTree takes entries out of this table, which
        // would upset the loop.
        for (auto& [h, w] : state().windows) {
            if (w->desktop || w->destroying || !match(*w, key)) continue;
            auto parent = WindowLocked(w->parent);
            if (!parent || !match(*parent, key)) roots.push_back(w);
        }
    }
    // One root can lie inside another's tree: A and C belong to the ending thread, with B of
    // another thread between them. Destroying A already takes C, so C is skipped here.
    for (auto& w : roots)
        if (!w->destroying) destroyTree(w, WindowDestroyCause::OwnerEnded);
}

// Makes the top-level window of `w` its thread's active window; true (with
// the window that was active, 0 for none) when that changed the active one.
bool activateLocked(const std::shared_ptr<Window>& w, HWND* previous = nullptr) {
    // Only a window of the calling thread can become active; for another thread's window nothing
    // changes and the answer is false.
    auto top = topLevelOf(w);
    if (!top || top->tid != CurrentTid()) return false;
    // A thread seen for the first time gets a 0 entry here, which the next line reads as no
    // previous window, as it does for a handle that has gone.
    HWND& active = state().active[top->tid];
    const HWND before = WindowLocked(active) ? active : 0;
    active = top->handle;
    if (previous) *previous = before;
    return before != top->handle;
}

// What a change of the active window tells the two windows.
void sendActivation(HWND previous, HWND now) {
    // This runs without the lock, so the window that was active may have been destroyed since and
    // is checked again. The window losing activation hears first, and each is given the other's
    // handle.
    if (previous && IsWindow(previous)) SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(now));
    if (now) SendMessageA(now, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(previous));
}

// The client area's place in the parent's client coordinates, and its size.
RECT clientInParentLocked(const Window& w) {
    // Works from screen rectangles: a child client area at (130,150,230,250) in a parent client
    // area starting at (100,100) gives (30,50,130,150). A top-level window keeps screen
    // coordinates.
    RECT c = ClientScreenRectOf(w);
    if (isChild(w))
        if (auto parent = WindowLocked(w.parent)) {
            const RECT pc = ClientScreenRectOf(*parent);
            c = RECT{c.left - pc.left, c.top - pc.top, c.right - pc.left, c.bottom - pc.top};
        }
    return c;
}

// Thread and process ends take their windows with them.
[[maybe_unused]] const bool kHooksInstalled = [] {
    AddThreadExitHook([](uint32_t, uint32_t tid) { DestroyWindowsOfThread(tid); });
    // Windows go first, so the destroy hooks run while the process's GDI objects and classes still
    // exist.
    AddProcessExitHook(ExitOrder::Handles, [](uint32_t pid) {
        DestroyWindowsOfProcess(pid);
        ReleaseGdiObjectsOf(pid);
        Guard g(Lock());
        state().classes.erase(pid);
    });
    return true;
}();

}  // namespace

// Recursive because calls nest with the lock held: DestroyWindow, for one, holds it while
// FindWindow takes it again. A caller that still holds it when sending a message would keep other
// threads out for as long as the procedure runs.
std::recursive_mutex& Lock() {
    static auto* m = new std::recursive_mutex();
    return *m;
}

// Sets no error, unlike FindWindow. A window being destroyed is still found until destroyTree
// drops it, so code that must refuse one has to test `destroying` itself.
std::shared_ptr<Window> WindowLocked(HWND window) {
    if (window == 0) return nullptr;
    desktopLocked();
    auto it = state().windows.find(window);
    // A handle counts as live when both this table and the handle table know it, so one closed
    // elsewhere is treated as gone.
    if (it == state().windows.end() || !HandleLookup(window, ObjectType::Window)) return nullptr;
    return it->second;
}

std::vector<RECT> WindowsAboveLocked(const Window& w) {
    std::vector<RECT> above;
    auto self = WindowLocked(w.handle);
    auto top = self ? topLevelOf(self) : nullptr;
    if (!top || top->desktop) return above;
    const bool topmost = top->exStyle & WS_EX_TOPMOST;
    for (auto& [h, o] : state().windows) {
        if (o == top || o->desktop || o->destroying || isChild(*o) || !(o->style & WS_VISIBLE)) continue;
        const bool otherTopmost = o->exStyle & WS_EX_TOPMOST;
        // The topmost style outranks the order number: a topmost window with zOrder 1 covers an
        // ordinary one with 9. Between two of the same kind the larger number is in front.
        if (otherTopmost != topmost ? otherTopmost : o->zOrder > top->zOrder)
            for (const RECT& r : ShapeOnScreenLocked(*o)) above.push_back(r);
    }
    return above;
}

std::vector<HWND> TopLevelWindowsLocked() {
    std::vector<std::pair<int64_t, HWND>> found;
    // The negated order makes an ascending sort put the nearest window first: 3 and 7 become -3
    // and -7, and -7 leads. Equal orders fall back to the handle. Hidden windows are included.
    for (auto& [h, o] : state().windows)
        if (!o->desktop && !o->destroying && !isChild(*o)) found.emplace_back(-o->zOrder, h);
    std::sort(found.begin(), found.end());
    std::vector<HWND> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// The returned pointer keeps the record alive after the lock is released, but reading fields that
// can change needs the lock again.
std::shared_ptr<Window> FindWindow(HWND window) {
    Guard g(Lock());
    auto w = WindowLocked(window);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Compares each window's visible region with the one recorded last time and reports just the newly
// visible part. If (0,0,50,100) was shown and (0,0,100,100) is now, the hooks get (50,0,100,100).
void RegionsChanged() {
    std::vector<std::pair<HWND, std::vector<RECT>>> exposed;
    std::vector<std::pair<int, WindowExposeHook>> hooks;
    {
        Guard g(Lock());
        // The desktop must exist before the loop. The region code below would otherwise create it
        // on demand and insert into the table while it is being walked.
        desktopLocked();
        for (auto& [h, w] : state().windows) {
            if (w->destroying) continue;
            std::vector<RECT> now = visibleRegionLocked(*w);
            std::vector<RECT> fresh;
            for (const RECT& r : now)
                for (const RECT& part : subtract(r, w->shown)) fresh.push_back(part);
            // Stored even when the region shrank, so that a part covered now counts as new when it
            // is uncovered later.
            w->shown = std::move(now);
            if (!fresh.empty()) exposed.emplace_back(h, std::move(fresh));
        }
        hooks = state().exposeHooks;
    }
    for (auto& [window, rects] : exposed)
        for (auto& [id, hook] : hooks) hook(window, rects);
    // Runs on each call, whether or not something became visible, because windows may also have
    // moved, shrunk or gone.
    engine::RefreshWindowObjects();
}

RECT ScreenRectOf(const Window& w) {
    if (w.desktop) {
        int primary = PrimaryDisplay();
        return primary >= 0 ? Machine().displays[primary].rect : RECT{};
    }
    RECT r = w.rect;
    // The parent's client area depends in turn on its own screen rectangle, so this and
    // ClientScreenRectOf climb the chain together. The climb ends because the parent is set at
    // creation to a window that already exists, and setWord refuses to change it.
    if (isChild(w))
        if (auto parent = WindowLocked(w.parent)) {
            const RECT pc = ClientScreenRectOf(*parent);
            // The sum is made in 64 bits, since two 32-bit coordinates could overflow, and is then
            // cut to the coordinate limit.
            r = RECT{WindowCoordinate(int64_t{r.left} + pc.left), WindowCoordinate(int64_t{r.top} + pc.top),
                     WindowCoordinate(int64_t{r.right} + pc.left), WindowCoordinate(int64_t{r.bottom} + pc.top)};
        }
    return r;
}

// A shape is moved to the window's place and cut to its rectangle. For a window at
// (100,100,200,200), the shape (50,50,150,150) moves to (150,150,250,250) and leaves
// (150,150,200,200). A shape with no rectangles shows nothing, which differs from having no shape.
std::vector<RECT> ShapeOnScreenLocked(const Window& w) {
    const RECT r = ScreenRectOf(w);
    if (!w.hasShape) return {r};
    std::vector<RECT> out;
    for (const RECT& s : w.shape) {
        RECT moved{WindowCoordinate(int64_t{s.left} + r.left), WindowCoordinate(int64_t{s.top} + r.top),
                   WindowCoordinate(int64_t{s.right} + r.left), WindowCoordinate(int64_t{s.bottom} + r.top)},
            inside{};
        if (Intersect(moved, r, &inside)) out.push_back(inside);
    }
    return out;
}

RECT ClientScreenRectOf(const Window& w) {
    RECT r = ScreenRectOf(w);
    RECT in = NonClientInsets(w.style, w.exStyle);
    RECT c{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
    // A window smaller than its frame gets an empty client area instead of a negative one. With
    // insets of 4 and a width of 6, the right edge would land 2 left of the left edge and is
    // pulled back to it.
    c.right = std::max(c.right, c.left);
    c.bottom = std::max(c.bottom, c.top);
    return c;
}

void RegisterSystemClass(const char* name, UINT style, WNDPROC proc, int wndExtra) {
    Guard g(Lock());
    State& s = state();
    if (findClassOf(kSystemClassOwner, name)) return;
    s.classes[kSystemClassOwner].push_back(WindowClass{name, s.nextAtom++, style, proc, wndExtra, 0});
    // After 0xFFFF the 16-bit counter wraps to 0, which registration returns for failure, so
    // numbering starts over.
    if (s.nextAtom == 0) s.nextAtom = kFirstAtom;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters for bytes above 127: tolower is undefined for a negative char.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The outputs must not be null and are written only on success. The desktop is refused like a gone
// window, and minimised wins when both state bits are set.
bool ClientPlace(HWND window, POINT* origin, RECT* client, WPARAM* sizeType) {
    Guard g(Lock());
    auto w = WindowLocked(window);
    if (!w || w->desktop) return false;
    const RECT c = clientInParentLocked(*w);
    *origin = POINT{c.left, c.top};
    *client = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    *sizeType = (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    return true;
}

// The count leaves out the terminator: "window" into 5 bytes stores "wind" and answers 4. With a
// null buffer or no room at all nothing is written.
int CopyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int n = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

}  // namespace user

using namespace user;

RECT NonClientInsets(DWORD style, DWORD exStyle) {
    // The first frame bit present decides the frame width.
    static constexpr struct {
        // Order matters because the style bits overlap: a caption includes both WS_DLGFRAME and
        // WS_BORDER, so a captioned window without a sizing frame takes the dialog width and not
        // the thinner border.
        DWORD style;
        int width;
    } kFrames[] = {{WS_THICKFRAME, kSizingFrameWidth}, {WS_DLGFRAME, kDialogFrameWidth}, {WS_BORDER, kBorderWidth}};
    int edge = 0;
    for (const auto& f : kFrames)
        if (style & f.style) {
            edge = f.width;
            break;
        }
    if (exStyle & WS_EX_CLIENTEDGE) edge += kClientEdgeWidth;
    // WS_CAPTION is two bits, and a plain non-zero test would give a caption to a window that has
    // just a border. The height is added to the top inset alone.
    int top = edge + ((style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0);
    return RECT{edge, top, edge, edge};
}

// The hook runs without the lock for each window of a destroyed tree, before the record is dropped
// and, for DestroyWindow, after that window's WM_DESTROY.
int AddWindowDestroyHook(WindowDestroyHook hook) {
    Guard g(Lock());
    int id = state().nextHookId++;
    state().destroyHooks.emplace_back(id, std::move(hook));
    return id;
}

// A destruction already under way works from its own copy of the list, so a removed hook may still
// be called until that one ends. An unknown id does nothing.
void RemoveWindowDestroyHook(int id) {
    Guard g(Lock());
    std::erase_if(state().destroyHooks, [id](const auto& entry) { return entry.first == id; });
}

int AddWindowExposeHook(WindowExposeHook hook) {
    Guard g(Lock());
    int id = state().nextHookId++;
    state().exposeHooks.emplace_back(id, std::move(hook));
    return id;
}

// As with destroy hooks, a RegionsChanged already running may still call the removed hook from its
// copy.
void RemoveWindowExposeHook(int id) {
    Guard g(Lock());
    std::erase_if(state().exposeHooks, [id](const auto& entry) { return entry.first == id; });
}

// Both results are in screen coordinates and are left alone on failure. True with an empty
// `visible` means the window is live but hidden or covered.
bool WindowClientRegion(HWND window, RECT* client, std::vector<RECT>* visible) {
    Guard g(Lock());
    auto w = WindowLocked(window);
    if (!w || w->destroying || !client || !visible) return false;
    *client = ClientScreenRectOf(*w);
    *visible = w->desktop ? visibleRegionLocked(*w) : visiblePartLocked(*w, *client);
    return true;
}

// Covers the frame as well as the client area. An empty answer may mean a hidden, covered, dying
// or unknown window.
std::vector<RECT> WindowVisibleRegion(HWND window) {
    Guard g(Lock());
    auto w = WindowLocked(window);
    return w && !w->destroying ? visibleRegionLocked(*w) : std::vector<RECT>{};
}

int WindowPixelFormat(HWND window) {
    Guard g(Lock());
    auto w = WindowLocked(window);
    return w ? w->pixelFormat : 0;
}

bool SetWindowPixelFormat(HWND window, int format) {
    Guard g(Lock());
    auto w = WindowLocked(window);
    if (!w || w->desktop) return false;
    w->pixelFormat = format;
    return true;
}

// The windows go as OwnerEnded: the destroy hooks run, but no WM_DESTROY is sent.
void DestroyWindowsOfThread(uint32_t tid) {
    destroyWhere([](const Window& w, uint32_t t) { return w.tid == t; }, tid);
}

// Windows of another process that hang below one of this process's windows go with it, because the
// whole tree is taken.
void DestroyWindowsOfProcess(uint32_t pid) {
    destroyWhere([](const Window& w, uint32_t p) { return w.pid == p; }, pid);
}

}  // namespace platform

using namespace platform;
using namespace platform::user;

namespace {

ATOM registerClass(const char* name, UINT style, WNDPROC proc, int wndExtra, HINSTANCE instance) {
    if (!name || isAtom(name) || !*name || wndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Guard g(Lock());
    uint32_t pid = CurrentPid();
    // Looks at the process's own classes alone, so reusing the name of a system class is allowed.
    if (findClassOf(pid, name)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    State& s = state();
    WindowClass c{name, s.nextAtom++, style, proc, wndExtra, instance};
    if (s.nextAtom == 0) s.nextAtom = kFirstAtom;
    s.classes[pid].push_back(c);
    return c.atom;
}

// A window word's slot: a pointer to the field and whether it is pointer-sized.
struct WordSlot {
    // findSlot sets exactly one member, and readSlot and writeSlot look for the one that is set.
    // The pointers lead into the record, so a slot is good while the lock is held.
    LONG_PTR* wide = nullptr;
    DWORD* word = nullptr;
    LONG* id = nullptr;
    HINSTANCE* instance = nullptr;
    bool parent = false;
    // SIZE_MAX marks "not in the extra bytes", because 0 is a valid offset.
    size_t extraOffset = SIZE_MAX;
};

bool findSlot(Window& w, int index, size_t width, WordSlot* slot) {
    if (index >= 0) {
        // The whole value must fit. With 8 extra bytes a 4-byte word may start at 4 but not at 5,
        // and an 8-byte one only at 0.
        if (static_cast<size_t>(index) + width > w.extra.size()) return false;
        slot->extraOffset = static_cast<size_t>(index);
        return true;
    }
    switch (index) {
        case GWLP_WNDPROC: slot->wide = &w.wndProc; return true;
        case GWLP_USERDATA: slot->wide = &w.userData; return true;
        case GWL_STYLE: slot->word = &w.style; return true;
        case GWL_EXSTYLE: slot->word = &w.exStyle; return true;
        case GWLP_ID: slot->id = &w.id; return true;
        case GWLP_HINSTANCE: slot->instance = &w.instance; return true;
        case GWLP_HWNDPARENT: slot->parent = true; return true;
        default: return false;
    }
}

LONG_PTR readSlot(const Window& w, const WordSlot& s, size_t width) {
    if (s.extraOffset != SIZE_MAX) {
        if (width == sizeof(LONG)) {
            LONG v;
            // Copied bytewise because the caller's offset need not be aligned.
            std::memcpy(&v, w.extra.data() + s.extraOffset, sizeof v);
            return v;
        }
        LONG_PTR v;
        std::memcpy(&v, w.extra.data() + s.extraOffset, sizeof v);
        return v;
    }
    if (s.wide) return *s.wide;
    // Going through LONG extends the sign, so a style with the top bit set, such as WS_POPUP,
    // reads as a negative number at either width.
    if (s.word) return static_cast<LONG>(*s.word);
    if (s.id) return *s.id;
    if (s.instance) return static_cast<LONG_PTR>(*s.instance);
    // What remains is the parent slot, which answers the parent of a child and the owner of a
    // top-level window.
    return static_cast<LONG_PTR>(w.parent);
}

// A parent slot would fall through without a write; setWord refuses it beforehand.
void writeSlot(Window& w, const WordSlot& s, size_t width, LONG_PTR value) {
    if (s.extraOffset != SIZE_MAX) {
        if (width == sizeof(LONG)) {
            LONG v = static_cast<LONG>(value);
            std::memcpy(w.extra.data() + s.extraOffset, &v, sizeof v);
        } else {
            std::memcpy(w.extra.data() + s.extraOffset, &value, sizeof value);
        }
    } else if (s.wide) {
        *s.wide = value;
    } else if (s.word) {
        *s.word = static_cast<DWORD>(value);
    } else if (s.id) {
        *s.id = static_cast<LONG>(value);
    } else if (s.instance) {
        *s.instance = static_cast<HINSTANCE>(value);
    }
}

// GetWindowLongA and GetWindowLongPtrA: `width` is the caller's word size.
LONG_PTR getWord(HWND window, int index, size_t width) {
    // Unlike setWord, this does not ask which process owns the window: other processes may read
    // its words but not change them.
    Guard g(Lock());
    auto w = WindowLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WordSlot slot;
    // A procedure address does not fit in a LONG, so the 32-bit calls refuse that index and the
    // pointer-sized ones take it.
    if ((width == sizeof(LONG) && index == GWL_WNDPROC) || !findSlot(*w, index, width, &slot)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return readSlot(*w, slot, width);
}

LONG_PTR setWord(HWND window, int index, size_t width, LONG_PTR value) {
    Guard g(Lock());
    auto w = WindowLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->desktop || w->pid != CurrentPid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    WordSlot slot;
    // The parent link is read-only here: re-parenting is not supported.
    if ((width == sizeof(LONG) && index == GWL_WNDPROC) || !findSlot(*w, index, width, &slot) || slot.parent) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR previous = readSlot(*w, slot, width);
    // Only the stored field changes. No message is sent and no region is recomputed here, so a new
    // style takes effect on what is visible at the next RegionsChanged.
    writeSlot(*w, slot, width, value);
    return previous;
}

// The flags keep one half of the rectangle. From (10,20,110,70), SWP_NOMOVE with size 200 by 100
// gives (10,20,210,120), and SWP_NOSIZE with position (50,60) gives (50,60,150,110). A negative
// size becomes 0.
void setPosition(Window& w, int x, int y, int cx, int cy, UINT flags) {
    // Each requested edge in 64 bits, then cut to the limit.
    const int64_t left = (flags & SWP_NOMOVE) ? w.rect.left : x, top = (flags & SWP_NOMOVE) ? w.rect.top : y;
    const int64_t width = (flags & SWP_NOSIZE) ? int64_t{w.rect.right} - w.rect.left : std::max(cx, 0);
    const int64_t height = (flags & SWP_NOSIZE) ? int64_t{w.rect.bottom} - w.rect.top : std::max(cy, 0);
    w.rect = RECT{WindowCoordinate(left), WindowCoordinate(top), WindowCoordinate(left + width),
                  WindowCoordinate(top + height)};
}

// These values are orders and not window handles, so they must skip the check for a live window.
bool isSpecialInsertAfter(HWND h) {
    return h == HWND_TOP || h == HWND_BOTTOM || h == HWND_TOPMOST || h == HWND_NOTOPMOST;
}

}  // namespace

extern "C" {

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->cbWndExtra, wc->hInstance);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->cbWndExtra, wc->hInstance);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Guard g(Lock());
    uint32_t pid = CurrentPid();
    // System classes are kept under another owner and are not found here, so a program cannot
    // unregister them.
    WindowClass* c = findClassOf(pid, className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Windows hold a copy of the class name and no link to the class, so users are found by name.
    for (auto& [h, w] : state().windows)
        if (w->pid == pid && SameName(w->className, c->name)) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    // Copied because `c` points into the vector being erased from, where elements shift while the
    // comparison is still running.
    std::string name = c->name;
    std::erase_if(state().classes[pid], [&](const WindowClass& x) { return x.name == name; });
    return TRUE;
}

namespace {

// The window record, not yet visible and told nothing; 0 with the error set.
HWND createWindowLocked(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                        int height, HWND parent, HMENU menu, HINSTANCE instance) {
    Guard g(Lock());
    const WindowClass* cls = findClass(CurrentPid(), className);
    // An unknown class given by name still makes a window, with no procedure and no extra bytes.
    // An unknown atom leaves no name to record, so it fails.
    if (isAtom(className) && !cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return 0;
    }
    std::shared_ptr<Window> parentWindow;
    // The desktop as parent means the same as no parent, and the window becomes top-level.
    if (parent != 0 && parent != desktopLocked()->handle) {
        parentWindow = WindowLocked(parent);
        // A dying parent's tree has already been gathered, so a child added now would be missed
        // and left behind.
        if (!parentWindow || parentWindow->destroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    if ((style & WS_CHILD) && !parentWindow) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return 0;
    }

    auto w = std::make_shared<Window>();
    w->className = cls ? cls->name : std::string(className);
    w->text = windowName ? windowName : "";
    // Kept hidden until ShowWindow runs after WM_CREATE. That call then sees a change from hidden
    // to visible and sends the messages of a first show.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->parent = parentWindow ? parentWindow->handle : 0;
    w->pid = CurrentPid();
    w->tid = CurrentTid();
    w->wndProc = cls ? reinterpret_cast<LONG_PTR>(cls->proc) : 0;
    w->classStyle = cls ? cls->style : 0;
    w->instance = instance;
    // For a child window the menu argument carries its id.
    w->id = (style & WS_CHILD) ? static_cast<LONG>(menu) : 0;
    w->extra.assign(cls ? static_cast<size_t>(cls->wndExtra) : 0, 0);
    // A default position is the top-left of the primary work area; a default
    // size three quarters of it.
    RECT work{0, 0, 640, 480};
    if (int p = PrimaryDisplay(); p >= 0 && !(style & WS_CHILD)) work = Machine().displays[p].work;
    // A default x replaces y too, whatever the caller gave for it; a default width replaces the
    // height in the same way.
    if (x == CW_USEDEFAULT) {
        x = (style & WS_CHILD) ? 0 : work.left;
        y = (style & WS_CHILD) ? 0 : work.top;
    }
    if (width == CW_USEDEFAULT) {
        // A child does not use the display's work area and starts from 640 by 480, which gives 480
        // by 360.
        width = (work.right - work.left) * 3 / 4;
        height = (work.bottom - work.top) * 3 / 4;
    }
    w->rect = RECT{WindowCoordinate(x), WindowCoordinate(y), WindowCoordinate(int64_t{x} + std::max(width, 0)),
                   WindowCoordinate(int64_t{y} + std::max(height, 0))};
    w->zOrder = state().nextZ++;
    w->handle = HandleCreate(w, HandleScope::Global);
    // The record is not yet in the table or in the parent's list, so there is nothing to undo.
    if (!w->handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    state().windows[w->handle] = w;
    if (parentWindow) parentWindow->children.push_back(w->handle);
    return w->handle;
}

}  // namespace

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    if (!className || (!isAtom(className) && !*className)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const HWND window =
        createWindowLocked(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance);
    if (!window) return 0;
    // The regions and the engine's window objects are brought up to date before the procedure
    // hears of the window in WM_CREATE.
    RegionsChanged();
    // Carries the caller's own arguments, so the style here may include WS_VISIBLE while the
    // record still has it off.
    CREATESTRUCTA create{param,  instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, className, exStyle};
    // An answer of -1 is the procedure's refusal, and the window is taken down again.
    if (SendMessageA(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(window);
        return 0;
    }
    // The procedure may have destroyed the window itself.
    if (!IsWindow(window)) return 0;
    if (style & WS_VISIBLE)
        ShowWindow(window, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW);
    return window;
}

BOOL DestroyWindow(HWND window) {
    std::shared_ptr<Window> w;
    {
        Guard g(Lock());
        w = FindWindow(window);
        if (!w) return FALSE;
        // Only the thread that created a window may destroy it, since WM_DESTROY has to run on
        // that thread.
        if (w->desktop || w->tid != CurrentTid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A destroy hook may destroy the window again; the first call finishes it.
        if (w->destroying) return TRUE;
    }
    destroyTree(w, WindowDestroyCause::DestroyWindow);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    Guard g(Lock());
    // Still true during WM_DESTROY and the destroy hooks, and false once the tree has been
    // dropped.
    return WindowLocked(window) ? TRUE : FALSE;
}

HWND GetParent(HWND window) {
    auto w = FindWindow(window);
    return w ? w->parent : 0;
}

HWND GetDesktopWindow() {
    Guard g(Lock());
    return desktopLocked()->handle;
}

int GetClassNameA(HWND window, LPSTR buffer, int size) {
    auto w = FindWindow(window);
    if (!w) return 0;
    Guard g(Lock());
    return CopyOut(w->className, buffer, size);
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
    auto w = FindWindow(window);
    if (!w) return 0;
    Guard g(Lock());
    return CopyOut(w->text, buffer, size);
}

int GetWindowTextLengthA(HWND window) {
    auto w = FindWindow(window);
    if (!w) return 0;
    Guard g(Lock());
    return static_cast<int>(w->text.size());
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    auto w = FindWindow(window);
    if (!w) return FALSE;
    Guard g(Lock());
    w->text = text ? text : "";
    return TRUE;
}

extern "C++" {
namespace {
// The geometry queries share their checks: a live window, then an output.
template <typename Out, typename Fill>
BOOL queryWindow(HWND window, Out* out, Fill fill) {
    // Held across the lookup and the calculation, so no parent can move while the chain is being
    // added up.
    Guard g(Lock());
    auto w = FindWindow(window);
    if (!w) return FALSE;
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    fill(*w, *out);
    return TRUE;
}
}  // namespace
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    return queryWindow(window, rect, [](const Window& w, RECT& r) { r = ScreenRectOf(w); });
}

BOOL GetClientRect(HWND window, RECT* rect) {
    return queryWindow(window, rect, [](const Window& w, RECT& r) {
        RECT c = ClientScreenRectOf(w);
        r = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    });
}

BOOL ClientToScreen(HWND window, POINT* point) {
    return queryWindow(window, point, [](const Window& w, POINT& p) {
        RECT c = ClientScreenRectOf(w);
        // Added in 64 bits before narrowing. With the client area at (100,50), the point (5,5)
        // becomes (105,55), and ScreenToClient takes it back.
        p.x = SaturatedCoordinate(int64_t{p.x} + c.left);
        p.y = SaturatedCoordinate(int64_t{p.y} + c.top);
    });
}

BOOL ScreenToClient(HWND window, POINT* point) {
    return queryWindow(window, point, [](const Window& w, POINT& p) {
        RECT c = ClientScreenRectOf(w);
        p.x = SaturatedCoordinate(int64_t{p.x} - c.left);
        p.y = SaturatedCoordinate(int64_t{p.y} - c.top);
    });
}

// The repaint argument has no effect. Since this goes through SetWindowPos, the window may still
// alter the move in WM_WINDOWPOSCHANGING.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(window, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// What a position change did: the window's place afterwards (parent
// coordinates), the client-area flags for WM_WINDOWPOSCHANGED, and the
// activation it made.
struct PositionChange {
    RECT rect{};
    UINT clientFlags = 0;
    bool activated = false;
    HWND previousActive = 0;
    bool resizedShown = false;  // the client area changed size while shown
};

// Takes the lock itself and finishes the checks before the first change, so a refused call leaves
// the window as it was. It sends nothing and reports in `change` what the caller must announce
// afterwards.
BOOL setWindowPosLocked(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags,
                        PositionChange* change) {
    Guard g(Lock());
    auto w = FindWindow(window);
    if (!w) return FALSE;
    // Measured before the change, as the base for the client-area flags below.
    const RECT clientBefore = clientInParentLocked(*w);
    if (w->desktop) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!(flags & SWP_NOZORDER) && !isSpecialInsertAfter(insertAfter) && !WindowLocked(insertAfter)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    setPosition(*w, x, y, cx, cy, flags);
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_BOTTOM) {
            w->zOrder = --state().lowestZ;
        } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
            // Entering or leaving the topmost group also brings the window to the front of the
            // group it joins.
            w->zOrder = state().nextZ++;
        } else if (auto after = WindowLocked(insertAfter)) {
            w->zOrder = after->zOrder - 1;  // just below it
        }
    }
    if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    if (!(flags & SWP_NOZORDER) && insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    // Applied after the show flag, so hiding wins when both are given.
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    // Comes after the visibility change, so a window being shown can be activated and one being
    // hidden cannot.
    if (!(flags & SWP_NOACTIVATE) && !isChild(*w) && (w->style & WS_VISIBLE))
        change->activated = activateLocked(w, &change->previousActive);
    const RECT clientAfter = clientInParentLocked(*w);
    change->rect = w->rect;
    if (clientAfter.left == clientBefore.left && clientAfter.top == clientBefore.top)
        change->clientFlags |= SWP_NOCLIENTMOVE;
    // Compares client areas in parent coordinates. A plain move by 10 pixels sets SWP_NOCLIENTSIZE
    // but not SWP_NOCLIENTMOVE.
    const bool sameSize = clientAfter.right - clientAfter.left == clientBefore.right - clientBefore.left &&
                          clientAfter.bottom - clientAfter.top == clientBefore.bottom - clientBefore.top;
    if (sameSize) change->clientFlags |= SWP_NOCLIENTSIZE;
    // A move alone leaves the contents valid. A hidden window needs no repaint here, because
    // ShowWindow invalidates it when it appears.
    if (!sameSize && (w->style & WS_VISIBLE)) {
        InvalidateLocked(*w, nullptr, true);
        change->resizedShown = true;
    }
    return TRUE;
}

}  // namespace

// The window hears of the change before (unless SWP_NOSENDCHANGING) and
// after it, on its own thread; no USER lock is held while it does.
// WM_WINDOWPOSCHANGED carries where the window went and, in its flags,
// whether the client area moved or changed size.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS pos{window, insertAfter, x, y, cx, cy, flags};
    // Checked before the object below exists, so a bad handle costs no region pass.
    if (!IsWindow(window)) return FALSE;
    RegionsChangedOnExit after;
    if (!(flags & SWP_NOSENDCHANGING)) {
        // The window may change the request it is told of.
        SendMessageA(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
        insertAfter = pos.hwndInsertAfter;
        x = pos.x;
        y = pos.y;
        cx = pos.cx;
        cy = pos.cy;
        flags = pos.flags;
    }
    PositionChange change;
    // The window may have been destroyed while handling WM_WINDOWPOSCHANGING, so it is looked up
    // again inside and this can still fail.
    if (!setWindowPosLocked(window, insertAfter, x, y, cx, cy, flags, &change)) return FALSE;
    if (change.activated) sendActivation(change.previousActive, window);
    // Reports the place reached, after limits and flags, and not the one requested.
    WINDOWPOS done{window,
                   insertAfter,
                   change.rect.left,
                   change.rect.top,
                   change.rect.right - change.rect.left,
                   change.rect.bottom - change.rect.top,
                   flags | change.clientFlags};
    SendMessageA(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    // Per command: visible afterwards, activates, the minimise/maximise state.
    static constexpr struct {
        bool visible, activates;
        // UINT32_MAX cannot be a real state and means that the minimised or maximised bits stay as
        // they are.
        DWORD state;
    } kCommands[] = {
        {false, false, 0},             // SW_HIDE
        {true, true, 0},               // SW_SHOWNORMAL
        {true, true, WS_MINIMIZE},     // SW_SHOWMINIMIZED
        {true, true, WS_MAXIMIZE},     // SW_SHOWMAXIMIZED
        {true, false, 0},              // SW_SHOWNOACTIVATE
        {true, true, UINT32_MAX},      // SW_SHOW: keeps the state
        {true, false, WS_MINIMIZE},    // SW_MINIMIZE
        {true, false, WS_MINIMIZE},    // SW_SHOWMINNOACTIVE
        {true, false, UINT32_MAX},     // SW_SHOWNA
        {true, true, 0},               // SW_RESTORE
        {true, true, UINT32_MAX},      // SW_SHOWDEFAULT
    };
    RegionsChangedOnExit after;
    bool wasVisible = false, child = false, stateChanged = false, maximizing = false, restoring = false;
    RECT place{};
    {
        Guard g(Lock());
        auto w = FindWindow(window);
        if (!w) return FALSE;
        // The command is the table's index, so only 0 to 10 are accepted.
        if (command < 0 || command >= static_cast<int>(std::size(kCommands))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (w->desktop) return TRUE;
        const auto& c = kCommands[command];
        wasVisible = w->style & WS_VISIBLE;
        child = isChild(*w);
        if (c.state != UINT32_MAX) {
            const bool wasMaximized = w->style & WS_MAXIMIZE;
            const DWORD style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | c.state;
            stateChanged = style != w->style;
            maximizing = !wasMaximized && (style & WS_MAXIMIZE);
            restoring = wasMaximized && !(style & (WS_MAXIMIZE | WS_MINIMIZE));
            // Saved before SetWindowPos overwrites it; restoring reads it back. Maximising an
            // already maximised window skips this, or the saved place would be lost.
            if (maximizing) w->normalRect = w->rect;
            if (restoring) place = w->normalRect;
            w->style = style;
        }
    }
    if (maximizing) {
        // Worked out without the lock because the window is asked through WM_GETMINMAXINFO. It may
        // be gone afterwards, hence the second lookup.
        place = MaximizedPlace(window);
        Guard g(Lock());
        if (auto w = WindowLocked(window)) w->maxPosition = POINT{place.left, place.top};
    }
    const auto& c = kCommands[command];
    const bool activates = c.activates && !child;
    if (c.visible == wasVisible && !stateChanged) {
        // Nothing to show or hide: at most an activation.
        if (activates) {
            HWND previous = 0;
            bool changed = false;
            {
                Guard g(Lock());
                if (auto w = WindowLocked(window)) changed = activateLocked(w, &previous);
            }
            if (changed) sendActivation(previous, window);
        }
        return wasVisible ? TRUE : FALSE;
    }
    // Sent only when visibility flips, so maximising a window already on screen does not cause it.
    if (c.visible != wasVisible) SendMessageA(window, WM_SHOWWINDOW, c.visible ? TRUE : FALSE, 0);
    UINT flags = SWP_NOZORDER | (c.visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    // `place` is filled only when maximising or restoring. Otherwise it is all zeros and must not
    // be applied.
    if (!maximizing && !restoring) flags |= SWP_NOSIZE | SWP_NOMOVE;
    if (!activates) flags |= SWP_NOACTIVATE;
    // The return value of ShowWindow tells whether the window was visible before, not whether the
    // call worked.
    if (!SetWindowPos(window, 0, place.left, place.top, place.right - place.left, place.bottom - place.top, flags))
        return wasVisible ? TRUE : FALSE;
    bool firstShow = false;
    {
        Guard g(Lock());
        auto w = WindowLocked(window);
        if (w && c.visible) {
            // Read and cleared under the lock before the messages go out, so a ShowWindow called
            // from within them does not send the first size again.
            firstShow = w->needSize;
            w->needSize = false;
            InvalidateLocked(*w, nullptr, true);
        }
    }
    if (firstShow) {
        POINT origin{};
        RECT client{};
        WPARAM sizeType = SIZE_RESTORED;
        if (ClientPlace(window, &origin, &client, &sizeType)) {
            // Width goes in the low half and height in the high half: 300 by 200 is packed as
            // 0x00C8012C.
            SendMessageA(window, WM_SIZE, sizeType, MakeLParam(client.right, client.bottom));
            SendMessageA(window, WM_MOVE, 0, MakeLParam(origin.x, origin.y));
        }
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    Guard g(Lock());
    // Climbs through the parents of a child, so a visible child of a hidden parent answers FALSE.
    // An owner is not consulted.
    for (auto w = WindowLocked(window); w; w = isChild(*w) ? WindowLocked(w->parent) : nullptr) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!isChild(*w)) return TRUE;
    }
    return FALSE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    auto w = FindWindow(window);
    if (!w) return 0;
    // The caller's variable is left alone when the window is unknown.
    if (processId) *processId = w->pid;
    return w->tid;
}

HWND GetActiveWindow() {
    Guard g(Lock());
    auto it = state().active.find(CurrentTid());
    // The entry may name a window that has gone, which counts as no active window.
    if (it == state().active.end() || !WindowLocked(it->second)) return 0;
    return it->second;
}

HWND SetActiveWindow(HWND window) {
    const HWND previous = GetActiveWindow();
    if (window == 0) {
        Guard g(Lock());
        // Clearing the active window sends no WM_ACTIVATE.
        state().active.erase(CurrentTid());
        return previous;
    }
    bool changed = false;
    {
        Guard g(Lock());
        // A child stands for the top-level window it lies in, and that is the one activated and
        // told.
        auto top = topLevelOf(FindWindow(window));
        if (!top) return 0;
        if (top->tid != CurrentTid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        changed = activateLocked(top);
        window = top->handle;
    }
    if (changed) sendActivation(previous, window);
    return previous;
}

int ShowCursor(BOOL show) {
    Guard g(Lock());
    // A thread's first call creates its entry at 0, so FALSE answers -1 and a TRUE after it
    // answers 0.
    int& count = state().cursorCount[CurrentTid()];
    count += show ? 1 : -1;
    return count;
}

LONG GetWindowLongA(HWND window, int index) {
    return static_cast<LONG>(getWord(window, index, sizeof(LONG)));
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    return static_cast<LONG>(setWord(window, index, sizeof(LONG), value));
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    return getWord(window, index, sizeof(LONG_PTR));
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    return setWord(window, index, sizeof(LONG_PTR), value);
}

}  // extern "C"
