/*
 * Implements the GDI handle objects (DCs, bitmaps, brushes, pens) and the block, stretch, blend
 * and gradient drawing on them. Objects live both in the shared State maps and in the global
 * handle table, and a lookup succeeds when both know the handle. A drawing call resolves its DC
 * under the USER lock into a DrawTarget, which holds the surface, the origin, the bounds and the
 * covering windows; it then computes visible rectangles and calls the engine with the lock
 * released. Whatever drawTargetLocked made for the call has to go back through releaseTarget. The
 * text and line code elsewhere borrows the same path through the Begin and End pairs.
 */
#include "platform/user/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/core/lowmem.h"
#include "platform/core/rop.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/user/dib.h"
#include "platform/user/escape.h"
#include "platform/user/gdi_coordinates.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/gdi_internal.h"
#include "platform/user/gdi_text.h"
#include "platform/user/region.h"
#include "platform/user/user_internal.h"

namespace platform {
namespace user {
namespace {

// Bitmaps larger than this are refused as out of memory rather than tried.
constexpr uint64_t kMaxBitmapBytes = 256ull << 20;

// Selected objects are stored as handles, not owning pointers, so deletion code has to reset the
// fields that name them. A 0 in brush, pen or font means the default, which SelectObject turns
// into a real handle when it reports the previous object. Once `stale` is set nothing here clears
// it; the DC can then be neither drawn on nor escaped through.
struct DeviceContext : KObject {
    enum class Kind : uint8_t { Screen, Device, Window, Memory };
    DeviceContext() : KObject(ObjectType::DC) {}
    Kind kind = Kind::Screen;
    HDC handle = 0;
    HWND window = 0;          // Window kind
    bool wholeWindow = false; // GetWindowDC: the frame is part of the DC
    int display = -1;         // Device kind; for Memory, the device it is compatible with
    HBITMAP bitmap = 0;       // Memory kind
    HBRUSH brush = 0;         // 0: the stock white brush
    HPEN pen = 0;             // 0: the stock black pen
    POINT position{0, 0};     // MoveToEx / LineTo
    int fillMode = ALTERNATE;
    HPALETTE palette = 0;     // SelectPalette
    uint32_t pid = 0;
    bool stale = false;
    int stretchMode = BLACKONWHITE;  // SetStretchBltMode
    HFONT font = 0;           // 0: the system font
    bool clipped = false;     // SelectClipRgn: drawing keeps inside `clip`
    std::vector<RECT> clip;   // DC coordinates, disjoint
};

// The pixels are either in `bits`, allocated by makeBitmap, or in `deviceSurface`, kept by the
// driver. The destructor frees whichever is present, so storage lasts until the last shared_ptr
// goes, not merely until the handle closes.
struct Bitmap : KObject {
    Bitmap() : KObject(ObjectType::Bitmap) {}
    ~Bitmap() override {
        if (bits) lowmem::Free(bits);
        if (deviceSurface) engine::DeleteDriverBitmap(deviceSurface);
    }
    HBITMAP handle = 0;
    int width = 0, height = 0, bitsPerPixel = 0, stride = 0;
    void* bits = nullptr;
    // The memory DC that holds this bitmap, or 0. A bitmap may be in one DC at a time, and
    // DeleteObject refuses while this is set. It stays 0 for stock bitmaps, which many DCs can
    // share.
    HDC selectedInto = 0;
    bool stock = false;
    uint32_t pid = 0;
    HSURF deviceSurface = 0;  // the display driver keeps the pixels (bits is null)
};

// Brushes and pens both register as ObjectType::Other, so the handle table cannot tell them apart;
// membership in the matching State map does.
struct Brush : KObject {
    Brush() : KObject(ObjectType::Other) {}
    HBRUSH handle = 0;
    BrushLook look{};
    COLORREF colour = 0;
    bool stock = false;
    uint32_t pid = 0;
};

struct Pen : KObject {
    Pen() : KObject(ObjectType::Other) {}
    HPEN handle = 0;
    int style = PS_SOLID;
    COLORREF colour = 0;
    bool stock = false;
    uint32_t pid = 0;
};

// Guarded by Lock(). The stock handles are 0 until first asked for, and are then kept for the life
// of the process.
struct State {
    std::unordered_map<HDC, std::shared_ptr<DeviceContext>> dcs;
    std::unordered_map<HBITMAP, std::shared_ptr<Bitmap>> bitmaps;
    std::unordered_map<HBRUSH, std::shared_ptr<Brush>> brushes;
    std::unordered_map<HPEN, std::shared_ptr<Pen>> pens;
    HBITMAP stockBitmap = 0;
    HBRUSH stockBrush = 0;  // white
    HBRUSH nullBrush = 0, blackBrush = 0;
    HPEN blackPen = 0, nullPen = 0;
};

// Allocated once and never freed, so the maps outlive every static destructor that might still use
// them.
State& state() {
    static State* s = new State();
    return *s;
}

// The caller holds the lock. The returned shared_ptr keeps the object alive even if its handle is
// dropped later in the same call. A failed lookup sets ERROR_INVALID_HANDLE, so callers can return
// at once.
std::shared_ptr<DeviceContext> dcLocked(HDC dc) {
    auto it = state().dcs.find(dc);
    if (it == state().dcs.end() || !HandleLookup(dc, ObjectType::DC)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<Bitmap> bitmapLocked(HBITMAP bitmap) {
    auto it = state().bitmaps.find(bitmap);
    if (it == state().bitmaps.end() || !HandleLookup(bitmap, ObjectType::Bitmap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

// Unlike dcLocked and bitmapLocked, this sets no last error, because callers such as SelectObject
// and GetObjectType use it to probe which kind of object a handle is.
std::shared_ptr<Brush> brushLocked(HBRUSH brush) {
    auto it = state().brushes.find(brush);
    if (it == state().brushes.end() || !HandleLookup(brush, ObjectType::Other)) return nullptr;
    return it->second;
}

std::shared_ptr<Pen> penLocked(HPEN pen) {
    auto it = state().pens.find(pen);
    if (it == state().pens.end() || !HandleLookup(pen, ObjectType::Other)) return nullptr;
    return it->second;
}

// `colour` overrides whatever colour `look` carries, so the two copies in the brush agree. The
// brush enters the map only after it has a handle; on failure 0 is returned and the brush is freed
// with its shared_ptr.
HBRUSH makeBrush(COLORREF colour, bool stock, BrushLook look = {}) {
    auto b = std::make_shared<Brush>();
    b->colour = colour;
    b->look = look;
    b->look.colour = colour;
    b->stock = stock;
    b->pid = CurrentPid();
    b->handle = HandleCreate(b, HandleScope::Global);
    if (!b->handle) return 0;
    state().brushes[b->handle] = b;
    return b->handle;
}

HBRUSH stockBrushLocked() {
    if (!state().stockBrush) state().stockBrush = makeBrush(0x00FFFFFF, true);
    return state().stockBrush;
}

// The top byte of the colour is masked off, leaving 0x00BBGGRR. Style and width are checked by
// CreatePen, not here.
HPEN makePen(int style, COLORREF colour, bool stock) {
    auto p = std::make_shared<Pen>();
    p->style = style;
    p->colour = colour & 0x00FFFFFF;
    p->stock = stock;
    p->pid = CurrentPid();
    p->handle = HandleCreate(p, HandleScope::Global);
    if (!p->handle) return 0;
    state().pens[p->handle] = p;
    return p->handle;
}

HPEN stockPenLocked() {
    if (!state().blackPen) state().blackPen = makePen(PS_SOLID, 0, true);
    return state().blackPen;
}

// Removes both registrations. The handle is read again after the map's reference is gone, so the
// caller must hold its own shared_ptr across the call; dropDC, dropBitmap and dropBrush need the
// same.
void dropPen(Pen& p) {
    state().pens.erase(p.handle);
    HandleClose(p.handle);
}

// Bytes per row of a bitmap: rows are padded to 32 bits.
uint64_t rowBytes(uint64_t width, uint32_t bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

// A bitmap with zeroed system-owned storage, or, with a `surface`, one whose
// pixels the display driver keeps there; nullptr when out of memory.
std::shared_ptr<Bitmap> makeBitmap(int width, int height, int bitsPerPixel, HSURF surface = 0) {
    // Worked out in 64 bits so a large width cannot overflow. For example, 3 pixels of 24 bits are
    // 72 bits, and (72 + 31) / 32 * 4 gives 12 bytes.
    const uint64_t stride = rowBytes(uint64_t(width), uint32_t(bitsPerPixel));
    const uint64_t bytes = stride * uint64_t(height);
    // The size limit applies to system storage; a driver's surface takes none of it.
    if (!surface && bytes > kMaxBitmapBytes) return nullptr;
    auto b = std::make_shared<Bitmap>();
    b->width = width;
    b->height = height;
    b->bitsPerPixel = bitsPerPixel;
    b->stride = static_cast<int>(stride);
    if (!surface) {
        b->bits = lowmem::Alloc(bytes, "bitmap", kSystemPid);
        if (!b->bits) return nullptr;
    }
    b->handle = HandleCreate(b, HandleScope::Global);
    // On this path the Bitmap's destructor frees `bits`. `deviceSurface` is not yet set, so a
    // failed call leaves the driver's surface with the caller, which must delete it.
    if (!b->handle) return nullptr;
    b->deviceSurface = surface;
    state().bitmaps[b->handle] = b;
    return b;
}

// One monochrome pixel, shared by the memory DCs that have no other bitmap selected. Its pid stays
// 0 and its stock flag exempts it from deletion.
HBITMAP stockBitmapLocked() {
    State& s = state();
    if (!s.stockBitmap) {
        auto b = makeBitmap(1, 1, 1);
        if (!b) return 0;
        b->stock = true;
        s.stockBitmap = b->handle;
    }
    return s.stockBitmap;
}

// Stamps the DC with the current process, which is how ReleaseGdiObjectsOf later finds it. Returns
// 0 with ERROR_NOT_ENOUGH_MEMORY when no handle can be made.
HDC addDC(std::shared_ptr<DeviceContext> dc) {
    dc->pid = CurrentPid();
    dc->handle = HandleCreate(dc, HandleScope::Global);
    if (!dc->handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    state().dcs[dc->handle] = dc;
    return dc->handle;
}

// The selected bitmap is released first; otherwise its selectedInto would name a dead DC and
// DeleteObject would refuse it from then on.
void dropDC(DeviceContext& dc) {
    if (auto b = state().bitmaps.find(dc.bitmap); b != state().bitmaps.end() && !b->second->stock)
        b->second->selectedInto = 0;
    state().dcs.erase(dc.handle);
    HandleClose(dc.handle);
}

void dropBitmap(Bitmap& b) {
    state().bitmaps.erase(b.handle);
    HandleClose(b.handle);
}

void dropBrush(Brush& b) {
    state().brushes.erase(b.handle);
    HandleClose(b.handle);
}

// The display a DC draws on now (-1: none).
int displayOf(const DeviceContext& dc) {
    switch (dc.kind) {
        case DeviceContext::Kind::Screen: return PrimaryDisplay();
        case DeviceContext::Kind::Device:
            // The index is checked at each call because a new machine configuration may have fewer
            // displays than when the DC was made.
            return dc.display < static_cast<int>(Machine().displays.size()) ? dc.display : -1;
        case DeviceContext::Kind::Memory: return -1;
        case DeviceContext::Kind::Window: break;
    }
    auto w = WindowLocked(dc.window);
    if (!w) return -1;
    if (w->desktop) return PrimaryDisplay();
    // A window DC follows its window: the display is the one nearest the client area's top-left
    // corner at this moment, so moving the window can change the answer.
    RECT c = ClientScreenRectOf(*w);
    return DisplayNearestPoint(POINT{c.left, c.top});
}

// The display whose settings GetDeviceCaps reports.
int capsDisplayOf(const DeviceContext& dc) {
    // A memory DC draws on no display, but remembers the one it was made compatible with. An index
    // that no longer exists falls back to the primary display. Staleness is not looked at, so a
    // stale DC still reports capabilities.
    int d = dc.kind == DeviceContext::Kind::Memory ? dc.display : displayOf(dc);
    if (d < 0 || d >= static_cast<int>(Machine().displays.size())) d = PrimaryDisplay();
    return d;
}

// A null window means the desktop. The DC stores the window's handle rather than a position, so
// its area is looked up afresh at each drawing call.
HDC getDC(HWND window, bool wholeWindow) {
    Guard g(Lock());
    auto w = window ? FindWindow(window) : WindowLocked(GetDesktopWindow());
    if (!w) return 0;
    auto dc = std::make_shared<DeviceContext>();
    dc->kind = DeviceContext::Kind::Window;
    dc->window = w->handle;
    dc->wholeWindow = wholeWindow;
    return addDC(dc);
}

// Memory DCs are skipped before `match` is asked, as their pixels do not depend on a display mode.
// `display` is handed through to `match` because a plain function pointer cannot capture it.
void markStale(bool (*match)(const DeviceContext&, int), int display) {
    Guard g(Lock());
    for (auto& [h, dc] : state().dcs)
        if (dc->kind != DeviceContext::Kind::Memory && match(*dc, display)) dc->stale = true;
}

// After a new machine, every DC on a display refers to a device that changed.
[[maybe_unused]] const bool kHooksInstalled = [] {
    // The match accepts everything and ignores its index, hence the -1.
    AddMachineInitHook([](const MachineConfig&) { markStale([](const DeviceContext&, int) { return true; }, -1); });
    return true;
}();

// What a DC draws on for one call: a surface, where the DC's (0, 0) lies
// on it, and the area it may draw into, in the surface's coordinates.
struct DrawTarget {
    SURFOBJ* so = nullptr;
    HSURF temp = 0;  // an engine bitmap over a DIB's bits, made for the call
    POINTL origin{};
    RECTL bounds{};
    std::vector<RECTL> holes;  // the windows above a window DC
    bool clipped = false;      // the DC's clip region: drawing keeps inside `clip`
    std::vector<RECTL> clip;
    uint32_t bits = 0;
    BrushLook brush{};
};

// What of `drawn` (surface coordinates) the target may draw into: inside
// its bounds and its clip region, outside the windows above it.
std::vector<RECTL> visibleIn(const DrawTarget& t, const RECTL& drawn) {
    // With bounds 0 to 100 across and a hole covering 0 to 50 at full height, a full-width
    // rectangle leaves the strip from 50 to 100. The DC's clip is then intersected with each
    // remaining piece.
    const RECTL inside = engine::IntersectRects(drawn, t.bounds);
    if (engine::EmptyRect(inside)) return {};
    std::vector<RECTL> shown = t.holes.empty() ? std::vector<RECTL>{inside} : engine::SubtractRects(inside, t.holes);
    if (!t.clipped) return shown;
    // The clip rectangles are disjoint, so the pieces kept here do not overlap and no pixel is
    // drawn twice. This matters for raster operations such as XOR, which a second pass would undo.
    std::vector<RECTL> kept;
    for (const RECTL& v : shown)
        for (const RECTL& c : t.clip)
            if (RECTL r = engine::IntersectRects(v, c); !engine::EmptyRect(r)) kept.push_back(r);
    return kept;
}

// The DC's clip region in the target's surface coordinates, cut to its
// bounds (the region may lie anywhere in the caller's coordinates).
void takeClip(const DeviceContext& d, DrawTarget* t) {
    // Has to run after the target's origin and bounds are known, since both are used to place the
    // rectangles.
    t->clipped = d.clipped;
    for (const RECT& r : d.clip)
        t->clip.push_back(CutToSurface(PlaceRect(t->origin, r.left, r.top, r.right, r.bottom), t->bounds));
}

RECTL toSurface(const RECT& r, const RECT& screen) {
    return {r.left - screen.left, r.top - screen.top, r.right - screen.left, r.bottom - screen.top};
}

// Resolves a DC into something the engine can draw on; the caller holds the lock. On false the
// target may be partly filled, `temp` included, so callers pass it to releaseTarget on failure as
// well. A stale DC fails here, which is what stops drawing after a mode change.
bool drawTargetLocked(HDC dc, DrawTarget* t) {
    auto d = dcLocked(dc);
    if (!d) return false;
    // A brush handle that no longer resolves gives a default BrushLook instead of failing the
    // call.
    auto brush = brushLocked(d->brush ? d->brush : stockBrushLocked());
    t->brush = brush ? brush->look : BrushLook{};
    if (d->kind == DeviceContext::Kind::Memory) {
        auto b = bitmapLocked(d->bitmap);
        if (!b) return false;
        t->bits = static_cast<uint32_t>(b->bitsPerPixel);
        t->bounds = {0, 0, b->width, b->height};
        // A bitmap kept by the driver already has a surface, so `temp` stays 0 and releaseTarget
        // leaves that surface alone. For system storage an engine bitmap is wrapped around the
        // existing bits, top row first, without copying them.
        if (b->deviceSurface) {
            t->so = EngLockSurface(b->deviceSurface);
            if (t->so) EngUnlockSurface(t->so);
        } else {
            t->temp = EngCreateBitmap(b->width, b->height, b->stride, engine::FormatOfBits(t->bits), BMF_TOPDOWN,
                                      b->bits);
            t->so = t->temp ? EngLockSurface(t->temp) : nullptr;
        }
        takeClip(*d, t);
        return t->so != nullptr;
    }
    // Memory DCs have returned by now, so -1 means the DC is stale or its window or display is
    // gone.
    const int i = d->stale ? -1 : displayOf(*d);
    const engine::DisplayState* display = i >= 0 ? engine::Display(static_cast<uint32_t>(i)) : nullptr;
    RECT area{}, visible{};
    POINT origin{};
    if (!display || !DCScreenArea(dc, &area, &origin)) return false;
    const DisplayConfig& config = Machine().displays[i];
    const RECT& screen = config.rect;
    t->so = EngLockSurface(display->surface);
    if (!t->so) return false;
    EngUnlockSurface(t->so);
    t->bits = config.bitsPerPixel;
    // Screen coordinates become surface coordinates by subtracting the display's corner. On a
    // display whose rectangle starts at (1920, 0), a window area starting at (2000, 50) gets the
    // origin (80, 50).
    t->origin = {origin.x - screen.left, origin.y - screen.top};
    // Drawing is limited to the part of the area on this one display. A window straddling two
    // displays is cut at the edge, and one entirely outside gets empty bounds.
    t->bounds = Intersect(area, screen, &visible) ? toSurface(visible, screen) : RECTL{0, 0, 0, 0};
    // Windows above this one become holes, moved into the same surface coordinates as the bounds.
    // The desktop window gets none.
    if (d->kind == DeviceContext::Kind::Window)
        if (auto w = WindowLocked(d->window); w && !w->desktop)
            for (const RECT& r : WindowsAboveLocked(*w)) t->holes.push_back(toSurface(r, screen));
    takeClip(*d, t);
    return true;
}

// Unlocks before deleting, since the surface must not be locked when it goes. Clearing `temp`
// makes a second call harmless, and a target that never made a surface passes straight through.
void releaseTarget(DrawTarget& t) {
    if (!t.temp) return;
    EngUnlockSurface(t.so);
    EngDeleteSurface(t.temp);
    t.temp = 0;
}

// A colour in a surface's pixel format (16 bits: 5:6:5; 1 bit: white or black).
uint32_t pixelOf(COLORREF c, uint32_t bits) {
    // A COLORREF holds red in its low byte, while the 24- and 32-bit pixels here hold it in the
    // third. At 16 bits, pure red 0x0000FF becomes 31 << 11, or 0xF800. At 1 bit the channel sum
    // decides: grey 128 sums to 384 and is white, grey 127 sums to 381 and is black.
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    switch (bits) {
        case 32: case 24: return r << 16 | g << 8 | b;
        case 16: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        case 1: return r + g + b >= 384 ? 1 : 0;
        default: return c & 0xFF;
    }
}

// The red, green and blue masks of a direct-colour pixel size (16 bits:
// 5:6:5); null for palette sizes.
const uint32_t* channelMasks(uint32_t bits) {
    static constexpr uint32_t k565[3] = {0xF800, 0x07E0, 0x001F}, k888[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    return bits == 16 ? k565 : bits == 24 || bits == 32 ? k888 : nullptr;
}

// The colours a copy between two DCs converts 1-bit pixels with: a 1-bit
// source's 0 becomes the target's text colour and 1 its background colour;
// a colour source's pixels of its own background colour become 1 on a
// 1-bit target, all others 0.
struct CopyColours {
    COLORREF targetText = 0, targetBack = 0x00FFFFFF, sourceBack = 0x00FFFFFF;
};
// The source may be 0 when the raster operation reads no source; the default background colour
// then stands, and is not used.
CopyColours copyColours(HDC target, HDC source) {
    CopyColours c;
    COLORREF unused = 0;
    TextColoursOf(target, &c.targetText, &c.targetBack);
    if (source) TextColoursOf(source, &unused, &c.sourceBack);
    return c;
}

// The translation of a copy between pixel formats; *ok false when there is none.
XLATEOBJ* xlateFor(uint32_t from, uint32_t to, const CopyColours& colours, bool* ok) {
    *ok = true;
    // Checked first, so a copy between two 1-bit surfaces passes its pixels unchanged and ignores
    // the text colours. A null result is success here; `ok` alone tells it from failure.
    if (from == to) return nullptr;
    // A 1-bit source can go to any depth, because two table entries cover it. An 8-bit source to a
    // 16-bit target reaches the end and fails, since a palette size has no channel masks.
    if (from == 1) return engine::CreateTableXlate({pixelOf(colours.targetText, to), pixelOf(colours.targetBack, to)});
    if (to == 1 && channelMasks(from)) return engine::CreateToMonoXlate(pixelOf(colours.sourceBack, from));
    if (channelMasks(from) && channelMasks(to)) return engine::CreateBitfieldXlate(channelMasks(from), channelMasks(to));
    *ok = false;
    return nullptr;
}

// The engine's brush object for a GDI brush on a target; null for the null
// brush. Hatches draw opaque over white.
BRUSHOBJ* brushObjectFor(const BrushLook& look, SURFOBJ* target, uint32_t bits) {
    // The result belongs to the caller, which passes it to engine::DeleteBrush. Pattern colours
    // are converted one by one into the target's pixel format.
    switch (look.kind) {
        case BrushLook::Kind::Null: return nullptr;
        case BrushLook::Kind::Hatch:
            return engine::CreateHatchBrush(look.hatch, pixelOf(look.colour, bits), pixelOf(0x00FFFFFF, bits), target);
        case BrushLook::Kind::Pattern: {
            std::vector<uint32_t> pixels;
            for (COLORREF c : look.pattern) pixels.push_back(pixelOf(c, bits));
            return engine::CreatePatternBrush(look.width, look.height, pixels, target);
        }
        case BrushLook::Kind::Solid: break;
    }
    return engine::CreateSolidBrush(pixelOf(look.colour, bits));
}

// PatBlt and BitBlt: the rectangle in the target's coordinates, cut to what
// the source holds, clipped to what the target may draw into. The pattern
// is `pattern`, or the DC's brush without one.
BOOL drawBlock(HDC dc, int64_t x, int64_t y, int64_t width, int64_t height, HDC source, int64_t sx, int64_t sy,
               DWORD rop, const BrushLook* pattern = nullptr) {
    // The third byte of the raster operation is its ROP3 code: SRCCOPY, 0x00CC0020, gives 0xCC.
    // That code decides whether a source DC is resolved at all.
    const uint8_t rop3 = static_cast<uint8_t>(rop >> 16);
    const bool usesSource = RopUsesSource(rop3);
    const CopyColours colours = copyColours(dc, usesSource ? source : 0);
    DrawTarget t, s;
    {
        // The lock covers the lookup of both targets together and is released before the engine is
        // called.
        Guard g(Lock());
        if (!drawTargetLocked(dc, &t)) {
            releaseTarget(t);
            return FALSE;
        }
        if (usesSource && !drawTargetLocked(source, &s)) {
            releaseTarget(t);
            releaseTarget(s);
            return FALSE;
        }
    }
    if (pattern) t.brush = *pattern;
    // The caller's numbers may be any ints: the rectangle is worked out in
    // 64 bits and cut to what the source holds and to the target's bounds,
    // so what reaches the engine lies on both surfaces. The brush is
    // aligned to the surface, so the cut leaves the pattern where it was.
    int64_t left = x, top = y, w = width, h = height;
    // A negative width extends to the left, and the source start moves with it. With x = 10, width
    // = -4 and sx = 20, the call copies 4 columns from 16 to 6; the pixels are not mirrored.
    int64_t fromX = sx, fromY = sy;
    if (w < 0) {
        left += w;
        fromX += w;
        w = -w;
    }
    if (h < 0) {
        top += h;
        fromY += h;
        h = -h;
    }
    const WideRect placed = PlaceRect(t.origin, left, top, left + w, top + h);
    // The source surface pixel that corresponds to the uncut rectangle's top-left corner. It may
    // lie outside the source until the cut below has been applied.
    const int64_t atX = s.origin.x + fromX, atY = s.origin.y + fromY;
    WideRect cut = CutWide(placed, WideOf(t.bounds));
    // The source's bounds are shifted into target coordinates, then intersected. If the source
    // ends at column 100, reading starts at 90 and the target starts at 10, the right limit is 100
    // - 90 + 10 = 20, so 10 columns remain.
    if (usesSource)
        cut = CutWide(cut, {s.bounds.left - atX + placed.left, s.bounds.top - atY + placed.top,
                            s.bounds.right - atX + placed.left, s.bounds.bottom - atY + placed.top});
    RECTL rect = CutToSurface(cut, t.bounds);
    // Moves the source start by as much as the cut took off the left and top. If the target began
    // at -5 and was cut to 0, reading starts 5 columns later. The narrowing is left out for an
    // empty rectangle.
    POINTL at{0, 0};
    if (usesSource && !engine::EmptyRect(rect))
        at = {int32_t(atX + rect.left - placed.left), int32_t(atY + rect.top - placed.top)};
    bool ok = true;
    XLATEOBJ* xlate = usesSource ? xlateFor(s.bits, t.bits, colours, &ok) : nullptr;
    BOOL result = ok ? TRUE : FALSE;
    std::vector<RECTL> visible;
    if (ok) visible = visibleIn(t, rect);
    // With a null brush, an operation that needs a pattern draws nothing and still succeeds, even
    // if it also reads a source.
    const bool noPattern = RopUsesPattern(rop3) && t.brush.kind == BrushLook::Kind::Null;
    if (!visible.empty() && !noPattern) {
        // A clip object is made only if part of the rectangle is hidden; a null clip tells the
        // engine that all of it shows.
        const bool whole = visible.size() == 1 && visible[0].left == rect.left && visible[0].top == rect.top &&
                           visible[0].right == rect.right && visible[0].bottom == rect.bottom;
        CLIPOBJ* clip = whole ? nullptr : EngCreateClip();
        if (clip) engine::SetClipRects(clip, visible);
        BRUSHOBJ* brush = brushObjectFor(t.brush, t.so, t.bits);
        POINTL brushAt{0, 0};
        // The engine takes a ROP4, which pairs one ROP3 for masked-in pixels with one for
        // masked-out pixels. There is no mask, so both bytes carry the same code: 0xCC becomes
        // 0xCCCC.
        result = engine::BitBltSurfaces(t.so, usesSource ? s.so : nullptr, nullptr, clip, xlate, &rect,
                                        usesSource ? &at : nullptr, nullptr, brush, &brushAt,
                                        uint32_t(rop3) << 8 | rop3);
        engine::DeleteBrush(brush);
        if (clip) EngDeleteClip(clip);
    }
    // Reached whether or not anything was drawn, so the translation and the temporary surfaces are
    // released on every path that got past the target lookup.
    engine::DeleteXlate(xlate);
    releaseTarget(t);
    releaseTarget(s);
    return result;
}

// One axis of a stretch, from `a0` to `a1` on one surface and `b0` to `b1`
// on the other (either may run backwards), cut to [lo, hi) on the first:
// the second's ends move in proportion. False when nothing is left.
bool cutStretchAxis(int64_t* a0, int64_t* a1, int64_t* b0, int64_t* b1, int64_t lo, int64_t hi) {
    // Example: 0 to 100 maps onto 0 to 50 and is cut to [0, 25). The scale is 0.5, so the second
    // axis ends at 12.5, which rounds outward to 13.
    const int64_t from = *a0, span = *a1 - *a0;
    if (span == 0) return false;
    // A backward span starts at its high end, so the limits swap roles. Cutting 100 to 0 to [0,
    // 40) gives 40 to 0, and a second axis of 0 to 50 becomes 30 to 50.
    const int64_t n0 = span > 0 ? std::max(from, lo) : std::min(from, hi);
    const int64_t n1 = span > 0 ? std::min(*a1, hi) : std::max(*a1, lo);
    if ((span > 0 && n1 <= n0) || (span < 0 && n1 >= n0)) return false;
    // The spans reach 2^33; their products are worked out in floating
    // point. The second's new ends take in every pixel the kept part
    // samples, however small a part of a pixel that is.
    const double scale = double(*b1 - *b0) / double(span);
    const double e0 = double(*b0) + double(n0 - from) * scale, e1 = double(*b0) + double(n1 - from) * scale;
    const bool forward = *b1 > *b0;
    const int64_t m0 = int64_t(forward ? std::floor(e0) : std::ceil(e0));
    const int64_t m1 = int64_t(forward ? std::ceil(e1) : std::floor(e1));
    *a0 = n0, *a1 = n1, *b0 = m0, *b1 = m1;
    // Equal ends mean that the second axis had no extent, so there is nothing to sample.
    return m0 != m1;
}

// A stretch whose rectangles reach beyond the device space, cut to the
// target's and the source's bounds so both fit in it; false when nothing
// of it lands on both surfaces. A stretch within the device space is left
// as it is, so its sampling stays exact.
bool cutStretch(WideRect* trg, WideRect* src, const RECTL& trgBounds, const RECTL& srcBounds) {
    if (InDeviceSpace(*trg) && InDeviceSpace(*src)) return true;
    // The target is cut first, pulling the source along, and then the source, pulling the target
    // along. Each step works on the previous one's result, and && stops at the first axis with
    // nothing left. The last two tests are needed because the proportional rounding can move an
    // end outward again.
    return cutStretchAxis(&trg->left, &trg->right, &src->left, &src->right, trgBounds.left, trgBounds.right) &&
           cutStretchAxis(&trg->top, &trg->bottom, &src->top, &src->bottom, trgBounds.top, trgBounds.bottom) &&
           cutStretchAxis(&src->left, &src->right, &trg->left, &trg->right, srcBounds.left, srcBounds.right) &&
           cutStretchAxis(&src->top, &src->bottom, &trg->top, &trg->bottom, srcBounds.top, srcBounds.bottom) &&
           InDeviceSpace(*trg) && InDeviceSpace(*src);
}

// A call between two DCs with a rectangle on each (StretchBlt, AlphaBlend,
// TransparentBlt): `draw` gets both surfaces, the visible part of the target
// as a clip (null when all of it shows), the colour translation and the two
// rectangles in surface coordinates.
template <class Draw>
BOOL drawBetween(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, Draw draw) {
    const CopyColours colours = copyColours(dc, source);
    DrawTarget t, s;
    {
        Guard g(Lock());
        // When the first lookup fails the second is skipped. `s` then has no temporary surface, so
        // releasing both is correct in either case.
        if (!drawTargetLocked(dc, &t) || !drawTargetLocked(source, &s)) {
            releaseTarget(t);
            releaseTarget(s);
            return FALSE;
        }
    }
    // The far edges are added in 64 bits, since x + width may overflow an int. A negative size
    // leaves right below left, and that reversed order is how mirroring reaches the engine.
    WideRect wideTrg = PlaceRect(t.origin, x, y, int64_t(x) + width, int64_t(y) + height);
    WideRect wideSrc = PlaceRect(s.origin, sx, sy, int64_t(sx) + sw, int64_t(sy) + sh);
    // Nothing lands on both surfaces, which counts as success with nothing drawn.
    if (!cutStretch(&wideTrg, &wideSrc, t.bounds, s.bounds)) {
        releaseTarget(t);
        releaseTarget(s);
        return TRUE;
    }
    RECTL trg{int32_t(wideTrg.left), int32_t(wideTrg.top), int32_t(wideTrg.right), int32_t(wideTrg.bottom)};
    RECTL src{int32_t(wideSrc.left), int32_t(wideSrc.top), int32_t(wideSrc.right), int32_t(wideSrc.bottom)};
    bool ok = true;
    XLATEOBJ* xlate = xlateFor(s.bits, t.bits, colours, &ok);
    BOOL result = ok ? TRUE : FALSE;
    // Visibility needs left below right and top below bottom, so it is computed on a sorted copy.
    // The engine still gets the unsorted `trg`.
    const RECTL ordered{std::min(trg.left, trg.right), std::min(trg.top, trg.bottom), std::max(trg.left, trg.right),
                        std::max(trg.top, trg.bottom)};
    std::vector<RECTL> visible;
    if (ok) visible = visibleIn(t, ordered);
    if (!visible.empty()) {
        const bool whole = visible.size() == 1 && visible[0].left == ordered.left && visible[0].top == ordered.top &&
                           visible[0].right == ordered.right && visible[0].bottom == ordered.bottom;
        CLIPOBJ* clip = whole ? nullptr : EngCreateClip();
        if (clip) engine::SetClipRects(clip, visible);
        result = draw(t.so, s.so, clip, xlate, &trg, &src);
        if (clip) EngDeleteClip(clip);
    }
    engine::DeleteXlate(xlate);
    releaseTarget(t);
    releaseTarget(s);
    return result;
}

// The pixels of a bitmap the driver keeps, copied out through its hooks
// into rows of the bitmap's own stride; nothing for other bitmaps.
void readDevicePixels(HBITMAP bitmap, std::vector<uint8_t>* out) {
    HSURF surface = 0;
    int width = 0, height = 0, stride = 0, bitsPerPixel = 0;
    {
        Guard g(Lock());
        auto b = bitmapLocked(bitmap);
        // For an ordinary bitmap GetDIBits reads `bits` directly, so leaving `out` empty is the
        // expected result.
        if (!b || !b->deviceSurface) return;
        surface = b->deviceSurface;
        width = b->width;
        height = b->height;
        stride = b->stride;
        bitsPerPixel = b->bitsPerPixel;
    }
    const size_t bytes = size_t(stride) * size_t(height);
    void* rows = lowmem::Alloc(bytes, "bitmap:read", kSystemPid);
    HSURF temp = rows ? EngCreateBitmap(width, height, stride, engine::FormatOfBits(uint32_t(bitsPerPixel)),
                                        BMF_TOPDOWN, rows)
                      : 0;
    SURFOBJ* to = temp ? EngLockSurface(temp) : nullptr;
    SURFOBJ* from = EngLockSurface(surface);
    if (from) EngUnlockSurface(from);
    RECTL all{0, 0, width, height};
    POINTL at{0, 0};
    if (to && from && engine::BitBltSurfaces(to, from, nullptr, nullptr, nullptr, &all, &at, nullptr, nullptr,
                                             nullptr, 0xCCCC))
        out->assign(static_cast<uint8_t*>(rows), static_cast<uint8_t*>(rows) + bytes);
    // Order matters: the temporary surface is unlocked, then deleted, and only then is the memory
    // it wraps freed. The rows are already in `out`.
    if (to) EngUnlockSurface(to);
    if (temp) EngDeleteSurface(temp);
    lowmem::Free(rows);
}

}  // namespace

// Gives the screen area a DC covers and the screen position of its (0, 0). The caller holds the
// lock. False for memory DCs and for DCs whose window or display no longer exists; in those cases
// neither output is written.
bool DCScreenArea(HDC dc, RECT* area, POINT* origin) {
    auto d = dcLocked(dc);
    if (!d) return false;
    switch (d->kind) {
        case DeviceContext::Kind::Memory: return false;
        // The area is the whole virtual screen but the origin stays (0, 0), so DC coordinates
        // equal screen coordinates even when a display lies left of or above the primary one.
        case DeviceContext::Kind::Screen:
            *area = VirtualScreen();
            *origin = POINT{0, 0};
            return true;
        case DeviceContext::Kind::Device: {
            int i = displayOf(*d);
            if (i < 0) return false;
            *area = Machine().displays[i].rect;
            *origin = POINT{area->left, area->top};
            return true;
        }
        case DeviceContext::Kind::Window: break;
    }
    auto w = WindowLocked(d->window);
    if (!w) return false;
    if (w->desktop) {
        *area = VirtualScreen();
        *origin = POINT{0, 0};
        return true;
    }
    *area = d->wholeWindow ? ScreenRectOf(*w) : ClientScreenRectOf(*w);
    *origin = POINT{area->left, area->top};
    return true;
}

// Takes no guard itself, so the caller must hold the lock. The DCs are collected first because
// dropDC erases from the map being walked.
void ReleaseDCsOfWindow(HWND window) {
    std::vector<std::shared_ptr<DeviceContext>> gone;
    for (auto& [h, dc] : state().dcs)
        if (dc->kind == DeviceContext::Kind::Window && dc->window == window) gone.push_back(dc);
    for (auto& dc : gone) dropDC(*dc);
}

// Gathers in one step what a line or shape call needs, so the drawing can go on without the lock.
// After true the caller must call EndDrawCall, as a memory DC may have a temporary surface. After
// false there is nothing to end.
bool BeginDrawCall(HDC dc, DrawCall* call) {
    Guard g(Lock());
    DrawTarget t;
    if (!drawTargetLocked(dc, &t)) {
        releaseTarget(t);
        return false;
    }
    auto d = dcLocked(dc);
    auto pen = penLocked(d->pen ? d->pen : stockPenLocked());
    call->so = t.so;
    call->temp = t.temp;
    call->origin = t.origin;
    call->bits = t.bits;
    call->brush = t.brush;
    // A null pen gives false here, which tells the drawing code to leave out the outline. A
    // missing pen object counts the same way.
    call->pen = pen && pen->style != PS_NULL;
    call->penColour = pen ? pen->colour : 0;
    call->fillMode = d->fillMode;
    call->position = d->position;
    call->visible = visibleIn(t, t.bounds);
    return true;
}

// Rebuilds just the two fields releaseTarget reads. Clearing `temp` lets the call be ended twice
// without a second delete.
void EndDrawCall(DrawCall& call) {
    DrawTarget t;
    t.so = call.so;
    t.temp = call.temp;
    releaseTarget(t);
    call.temp = 0;
}

BRUSHOBJ* BrushObjectOf(const DrawCall& call, const BrushLook& look) {
    return brushObjectFor(look, call.so, call.bits);
}

uint32_t PixelOf(const DrawCall& call, COLORREF colour) { return pixelOf(colour, call.bits); }

bool BrushLookOf(HBRUSH brush, BrushLook* look) {
    Guard g(Lock());
    auto b = brushLocked(brush);
    if (!b) return false;
    *look = b->look;
    return true;
}

// Swaps the current position under the lock. `previous` may be null when the caller does not want
// the old one.
bool SetPosition(HDC dc, POINT to, POINT* previous) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    if (!d) return false;
    if (previous) *previous = d->position;
    d->position = to;
    return true;
}

bool SetFillModeLocked(HDC dc, int mode, int* previous) {
    auto d = dcLocked(dc);
    if (!d) return false;
    *previous = d->fillMode;
    // Mode 0 only asks for the current mode and changes nothing. `previous` must not be null.
    if (mode) d->fillMode = mode;
    return true;
}

bool SetPaletteLocked(HDC dc, HPALETTE palette, HPALETTE* previous) {
    auto d = dcLocked(dc);
    if (!d) return false;
    *previous = d->palette;
    d->palette = palette;
    return true;
}

bool PaletteOfLocked(HDC dc, HPALETTE* palette, int* display) {
    auto d = dcLocked(dc);
    if (!d) return false;
    *palette = d->palette;
    *display = d->stale ? -1 : displayOf(*d);
    return true;
}

BOOL PatBltWith(HDC dc, const RECT& rect, const BrushLook& look, DWORD rop) {
    // A rectangle as wide as the ints has a size that needs 64 bits.
    return drawBlock(dc, rect.left, rect.top, int64_t(rect.right) - rect.left, int64_t(rect.bottom) - rect.top, 0, 0, 0,
                     rop, &look);
}

bool SetClipLocked(HDC dc, const std::vector<RECT>* rects) {
    auto d = dcLocked(dc);
    if (!d) return false;
    // A null pointer removes the clip region, while an empty vector keeps one that lets nothing
    // through.
    d->clipped = rects != nullptr;
    d->clip = rects ? *rects : std::vector<RECT>{};
    return true;
}

bool FontOfDC(HDC dc, HFONT* font) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    if (!d) return false;
    *font = d->font;
    return true;
}

// Resolves the DC as a drawing call would, so 0 means that it cannot be drawn on now, for example
// because it is stale. The temporary surface made on the way is released at once.
int PixelBitsOfDC(HDC dc) {
    Guard g(Lock());
    DrawTarget t;
    const bool ok = drawTargetLocked(dc, &t);
    releaseTarget(t);
    return ok ? int(t.bits) : 0;
}

// The caller holds the lock. `display` is written only once the DC proves live and not stale. A
// memory DC has no display and so ends as NoDevice.
EscapeRoute RouteOfDC(HDC dc, int* display) {
    auto d = dcLocked(dc);
    if (!d) return EscapeRoute::BadHandle;
    if (d->stale) return EscapeRoute::Stale;
    *display = displayOf(*d);
    return *display < 0 ? EscapeRoute::NoDevice : EscapeRoute::Display;
}

}  // namespace user

using namespace user;

// Ignores staleness, unlike RouteOfDC, and gives -1 for a memory DC or an unknown handle.
int DisplayIndexOfDC(HDC dc) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    return d ? displayOf(*d) : -1;
}

// Hands out the bitmap's own pixel pointer, not a copy, so it is valid only while the bitmap
// exists. A bitmap kept by the driver has no such pointer and is refused.
bool GetBitmapStorage(HBITMAP bitmap, BitmapStorage* out) {
    Guard g(Lock());
    auto b = bitmapLocked(bitmap);
    if (!b || !out || b->deviceSurface) return false;
    *out = BitmapStorage{b->width, b->height, b->bitsPerPixel, b->stride, b->bits};
    return true;
}

// DCs go first: dropping one clears selectedInto on its bitmap, which then passes the test below
// and is dropped too. A bitmap still selected into another process's DC is kept. Every pass
// collects before dropping, since dropping erases from the map being walked.
void ReleaseGdiObjectsOf(uint32_t pid) {
    Guard g(Lock());
    std::vector<std::shared_ptr<DeviceContext>> dcs;
    for (auto& [h, dc] : state().dcs)
        if (dc->pid == pid) dcs.push_back(dc);
    for (auto& dc : dcs) dropDC(*dc);
    std::vector<std::shared_ptr<Bitmap>> bitmaps;
    for (auto& [h, b] : state().bitmaps)
        if (b->pid == pid && !b->stock && !b->selectedInto) bitmaps.push_back(b);
    for (auto& b : bitmaps) dropBitmap(*b);
    std::vector<std::shared_ptr<Brush>> brushes;
    for (auto& [h, b] : state().brushes)
        if (b->pid == pid && !b->stock) brushes.push_back(b);
    for (auto& b : brushes) dropBrush(*b);
    std::vector<std::shared_ptr<Pen>> pens;
    for (auto& [h, p] : state().pens)
        if (p->pid == pid && !p->stock) pens.push_back(p);
    for (auto& p : pens) dropPen(*p);
    ReleasePalettesOf(pid);
    ReleaseFontsOf(pid);
}

void InvalidateDisplayDCs(uint32_t displayIndex) {
    // Window DCs are matched by where their windows are at this moment, not where they were when
    // the DC was made.
    markStale([](const DeviceContext& dc, int d) { return displayOf(dc) == d; }, static_cast<int>(displayIndex));
}

bool IsDCStale(HDC dc) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    return d && d->stale;
}

}  // namespace platform

using namespace platform;
using namespace platform::user;

extern "C" {

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const DEVMODEA*) {
    // A device name wins; "DISPLAY" alone is the screen.
    int index = device ? ResolveDisplayName(device) : ResolveDisplayName(driver);
    Guard g(Lock());
    const auto& displays = Machine().displays;
    // -1 means that the name matched nothing. kScreenName is another negative value, so the array
    // is indexed only for real displays, and those must be attached.
    if (index == -1 || (index >= 0 && !displays[index].attached)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto dc = std::make_shared<DeviceContext>();
    dc->kind = index == kScreenName ? DeviceContext::Kind::Screen : DeviceContext::Kind::Device;
    dc->display = index;
    return addDC(dc);
}

BOOL DeleteDC(HDC dc) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    if (!d) return FALSE;
    // DCs from GetDC and GetWindowDC have to go back through ReleaseDC, which in turn refuses the
    // other kinds.
    if (d->kind == DeviceContext::Kind::Window) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dropDC(*d);
    return TRUE;
}

HDC GetDC(HWND window) { return getDC(window, false); }

HDC GetWindowDC(HWND window) { return getDC(window, true); }

int ReleaseDC(HWND, HDC dc) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    if (!d || d->kind != DeviceContext::Kind::Window) return 0;
    dropDC(*d);
    return 1;
}

HWND WindowFromDC(HDC dc) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    return d && d->kind == DeviceContext::Kind::Window ? d->window : 0;
}

// The order of tests matters for brushes, pens, palettes and fonts, which are told apart by asking
// their tables in turn. The last error is set only once every test has failed.
DWORD GetObjectType(HGDIOBJ object) {
    Guard g(Lock());
    auto o = HandleLookup(object, ObjectType::Any);
    if (o && o->type == ObjectType::DC)
        return static_cast<DeviceContext&>(*o).kind == DeviceContext::Kind::Memory ? OBJ_MEMDC : OBJ_DC;
    if (o && o->type == ObjectType::Bitmap) return OBJ_BITMAP;
    if (o && brushLocked(object)) return OBJ_BRUSH;
    if (o && penLocked(object)) return OBJ_PEN;
    if (o && IsPalette(object)) return OBJ_PAL;
    if (o && IsFontObject(object)) return OBJ_FONT;
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

// The new DC starts with the shared 1x1 monochrome bitmap. Until another is selected it is a 1-bit
// DC, whatever its display's depth. A null `dc` means compatible with the primary display.
HDC CreateCompatibleDC(HDC dc) {
    Guard g(Lock());
    int display = PrimaryDisplay();
    if (dc) {
        auto d = dcLocked(dc);
        if (!d) return 0;
        display = capsDisplayOf(*d);
    }
    HBITMAP stock = stockBitmapLocked();
    if (!stock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto m = std::make_shared<DeviceContext>();
    m->kind = DeviceContext::Kind::Memory;
    m->display = display;
    m->bitmap = stock;
    return addDC(m);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    int bits = 0, display = -1;
    {
        Guard g(Lock());
        auto d = dcLocked(dc);
        if (!d) return 0;
        if (width < 0 || height < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // An empty size gives the shared stock bitmap rather than an error, and deleting that
        // handle later succeeds without effect.
        if (width == 0 || height == 0) return stockBitmapLocked();
        // A memory DC passes on the depth of its selected bitmap, so a fresh one gives a
        // monochrome bitmap. `display` stays -1 here, which also keeps the driver from being
        // asked.
        if (d->kind == DeviceContext::Kind::Memory) {
            auto selected = bitmapLocked(d->bitmap);
            bits = selected ? selected->bitsPerPixel : 1;
        } else {
            display = capsDisplayOf(*d);
            bits = static_cast<int>(Machine().displays[display].bitsPerPixel);
        }
    }
    // The driver is asked without the lock held.
    HSURF surface = display >= 0 ? engine::CreateDriverBitmap(static_cast<uint32_t>(display), width, height,
                                                              engine::FormatOfBits(static_cast<uint32_t>(bits)))
                                 : 0;
    Guard g(Lock());
    // A surface of 0 makes makeBitmap allocate system storage, so a driver that declines still
    // leaves the caller with a usable bitmap.
    auto b = makeBitmap(width, height, bits, surface);
    if (!b) {
        // makeBitmap takes ownership of the surface only on success, so it has to be deleted here.
        if (surface) engine::DeleteDriverBitmap(surface);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    b->pid = CurrentPid();
    return b->handle;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
    static constexpr UINT kSizes[] = {1, 4, 8, 16, 24, 32};
    // The list holds the accepted depths; 2 bits per pixel or more than one plane is refused.
    if (width < 0 || height < 0 || planes != 1 || std::find(std::begin(kSizes), std::end(kSizes), bitCount) == std::end(kSizes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Guard g(Lock());
    if (width == 0 || height == 0) return stockBitmapLocked();
    auto b = makeBitmap(width, height, static_cast<int>(bitCount), 0);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    b->pid = CurrentPid();
    // The caller's rows are word-aligned; the bitmap's are a multiple of 4 bytes.
    if (bits) {
        // For 3 pixels of 24 bits the caller's row is (72 + 15) / 16 * 2 = 10 bytes, while the
        // bitmap's row is 12. The rows are therefore copied one at a time, each with its own step.
        const size_t from = (size_t(width) * bitCount + 15) / 16 * 2;
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(b->bits) + size_t(y) * b->stride,
                        static_cast<const uint8_t*>(bits) + size_t(y) * from, std::min<size_t>(from, b->stride));
    }
    return b->handle;
}

// Replaces the DC's object of the same kind and returns the previous one, so the caller can select
// it back. A default stored as 0 is returned as the real stock handle. Bitmaps are tried last
// because bitmapLocked sets the last error when it fails.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    if (!d) return 0;
    if (auto brush = brushLocked(object)) {
        HBRUSH previous = d->brush ? d->brush : stockBrushLocked();
        d->brush = brush->handle;
        return previous;
    }
    if (auto pen = penLocked(object)) {
        HPEN previous = d->pen ? d->pen : stockPenLocked();
        d->pen = pen->handle;
        return previous;
    }
    if (IsFontObject(object)) {
        HFONT previous = d->font ? d->font : StockFont(SYSTEM_FONT);
        d->font = object;
        return previous;
    }
    auto b = bitmapLocked(object);
    if (!b || d->kind != DeviceContext::Kind::Memory) return 0;
    // Tested before selectedInto, which already names this DC; without it, selecting the current
    // bitmap again would fail.
    if (b->handle == d->bitmap) return d->bitmap;
    if (!b->stock && b->selectedInto) return 0;
    HBITMAP previous = d->bitmap;
    // The old bitmap is freed for other DCs before the new one is marked. Stock bitmaps are left
    // out on both sides because several DCs share them.
    if (auto old = state().bitmaps.find(previous); old != state().bitmaps.end() && !old->second->stock)
        old->second->selectedInto = 0;
    if (!b->stock) b->selectedInto = dc;
    d->bitmap = b->handle;
    return previous;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    if (!d || type != OBJ_BITMAP || d->kind != DeviceContext::Kind::Memory) return 0;
    return d->bitmap;
}

// Deleting a pen, brush or font also resets every DC that uses it to the default, so no DC keeps a
// dead handle. Stock objects answer TRUE and stay. A bitmap selected into a DC is refused instead,
// and must first be deselected.
BOOL DeleteObject(HGDIOBJ object) {
    Guard g(Lock());
    if (DeleteRegion(object) || DeletePalette(object)) return TRUE;
    if (IsFontObject(object)) {
        for (auto& [h, dc] : state().dcs)
            if (dc->font == object) dc->font = 0;
        DeleteFontObject(object);
        return TRUE;
    }
    if (auto pen = penLocked(object)) {
        if (!pen->stock) {
            for (auto& [h, dc] : state().dcs)
                if (dc->pen == pen->handle) dc->pen = 0;
            dropPen(*pen);
        }
        return TRUE;
    }
    if (auto brush = brushLocked(object)) {
        if (!brush->stock) {
            for (auto& [h, dc] : state().dcs)
                if (dc->brush == brush->handle) dc->brush = 0;
            dropBrush(*brush);
        }
        return TRUE;
    }
    auto b = bitmapLocked(object);
    if (!b) return FALSE;
    if (b->stock) return TRUE;
    if (b->selectedInto) return FALSE;
    dropBitmap(*b);
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
    Guard g(Lock());
    // Fonts accept a short buffer and fill as much as fits, a negative size counting as 0. A
    // bitmap needs room for the whole BITMAP structure. With a null buffer both return the size
    // needed.
    if (LOGFONTA look{}; FontLookLocked(object, &look)) {
        if (!buffer) return sizeof(LOGFONTA);
        const int n = std::min<int>(std::max(size, 0), sizeof(LOGFONTA));
        std::memcpy(buffer, &look, size_t(n));
        return n;
    }
    auto b = bitmapLocked(object);
    if (!b) return 0;
    if (!buffer) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A device-dependent bitmap's rows are padded to 16 bits, and its bits are not shown.
    BITMAP info{0, b->width, b->height, LONG((int64_t(b->width) * b->bitsPerPixel + 15) / 16 * 2), 1,
                static_cast<WORD>(b->bitsPerPixel), nullptr};
    std::memcpy(buffer, &info, sizeof info);
    return sizeof(BITMAP);
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage) {
    // A bitmap the driver keeps is read through the driver first, unlocked.
    std::vector<uint8_t> devicePixels;
    if (bits) readDevicePixels(bitmap, &devicePixels);
    Guard g(Lock());
    // The bitmap is looked up again under the lock, since it was unlocked during the driver read
    // and may have been deleted meanwhile.
    auto d = dcLocked(dc);
    auto b = d ? bitmapLocked(bitmap) : nullptr;
    if (!b) return 0;
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& h = info->bmiHeader;
    const auto ownBits = static_cast<WORD>(b->bitsPerPixel);
    // Callers can work in three steps: a null buffer with bit count 0 fills in the header, a null
    // buffer with a bit count fills the masks or colour table, and a real buffer receives rows.
    // Both null-buffer forms return 1.
    if (!bits && h.biBitCount == 0) {
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = ownBits;
        h.biCompression = ownBits == 16 || ownBits == 32 ? BI_BITFIELDS : BI_RGB;
        h.biSizeImage = static_cast<DWORD>(b->stride * b->height);
        h.biClrUsed = h.biClrImportant = 0;
        return 1;
    }
    if (!bits) {
        // The table starts right after the header, whose length is biSize. The caller's structure
        // must have room for it: three DWORDs for masks, or 4 << 8 = 1024 bytes at 8 bits per
        // pixel.
        auto* table = reinterpret_cast<uint8_t*>(info) + h.biSize;
        if (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)) {
            std::memcpy(table, channelMasks(h.biBitCount), 3 * sizeof(DWORD));
        } else if (h.biBitCount <= 8) {
            std::memset(table, 0, sizeof(RGBQUAD) << h.biBitCount);
            // Entry 0 stays black and entry 1 becomes white. Three bytes are set, leaving the
            // reserved fourth byte at 0.
            if (h.biBitCount == 1) std::memset(table + sizeof(RGBQUAD), 0xFF, 3);
        }
        const uint64_t stride = rowBytes(uint64_t(h.biWidth > 0 ? h.biWidth : 0), h.biBitCount);
        // A negative height means top-down rows. It is negated in 64 bits because the lowest int
        // has no positive counterpart.
        h.biSizeImage = static_cast<DWORD>(stride * uint64_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight));
        return 1;
    }
    // Rows are copied as they are, so depth and width must match the bitmap. `start` below the
    // height keeps the subtraction that follows from wrapping.
    if (h.biBitCount != ownBits || h.biWidth != b->width || start >= static_cast<UINT>(b->height)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT rows = std::min<UINT>(lines, static_cast<UINT>(b->height) - start);
    const bool bottomUp = h.biHeight > 0;
    for (UINT i = 0; i < rows; ++i) {
        // Row `start + i` of the DIB counts from the bottom when it runs bottom-up.
        const UINT dibRow = start + i;
        // In a bitmap 10 rows high with start = 2, the first bottom-up row copied is 10 - 1 - 2 =
        // 7. Only the sign of biHeight is used, not its size.
        const UINT source = bottomUp ? static_cast<UINT>(b->height) - 1 - dibRow : dibRow;
        const auto* pixels = b->deviceSurface ? devicePixels.data() : static_cast<const uint8_t*>(b->bits);
        if (!pixels) return 0;
        std::memcpy(static_cast<uint8_t*>(bits) + size_t(i) * b->stride, pixels + size_t(source) * b->stride,
                    static_cast<size_t>(b->stride));
    }
    return static_cast<int>(rows);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    Guard g(Lock());
    HBRUSH h = makeBrush(colour & 0x00FFFFFF, false);
    if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

HBRUSH CreateHatchBrush(int style, COLORREF colour) {
    // Rejects styles outside the contiguous HS_ range before anything is allocated.
    if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Guard g(Lock());
    BrushLook look;
    look.kind = BrushLook::Kind::Hatch;
    look.hatch = static_cast<uint32_t>(style);
    HBRUSH h = makeBrush(colour & 0x00FFFFFF, false, look);
    if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

// The pixels are copied into the brush as colours, so the bitmap can be changed or deleted
// afterwards. They are converted to the target's format again at each draw, so one brush works at
// every depth.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    constexpr int kMaxSide = 64;
    Guard g(Lock());
    auto b = bitmapLocked(bitmap);
    if (!b) return 0;
    const int bits = b->bitsPerPixel;
    // `bits` is null for a bitmap kept by the driver, which is refused. So are 4 and 8 bits, as
    // the pixels would need a palette to become colours.
    if (!b->bits || b->width > kMaxSide || b->height > kMaxSide || (bits != 1 && bits < 16)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BrushLook look;
    look.kind = BrushLook::Kind::Pattern;
    look.width = b->width;
    look.height = b->height;
    for (int y = 0; y < b->height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(b->bits) + size_t(y) * b->stride;
        for (int x = 0; x < b->width; ++x) {
            uint32_t v = 0;
            if (bits == 1) {
                // The leftmost pixel is the high bit: x = 9 is bit 6 of the second byte. Set bits
                // are white and clear bits black, regardless of any DC's text colours.
                v = (row[x / 8] >> (7 - x % 8)) & 1 ? 0x00FFFFFF : 0;
            } else if (bits == 16) {
                const uint32_t p = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
                // Each channel moves to the top of its byte with zeros below, so a full red of 31
                // becomes 0xF8. pixelOf shifts it back to 31, which makes the trip to a 16-bit
                // target exact.
                v = ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
            } else {
                const uint8_t* px = row + size_t(x) * size_t(bits / 8);
                v = uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
            }
            // Pixels are 0x00RRGGBB; the brush keeps COLORREFs.
            look.pattern.push_back((v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF));
        }
    }
    HBRUSH h = makeBrush(0, false, look);
    if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

// Solid and null pens of width 0 or 1 are supported; everything else is refused as invalid.
HPEN CreatePen(int style, int width, COLORREF colour) {
    if ((style != PS_SOLID && style != PS_NULL) || width < 0 || width > 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Guard g(Lock());
    HPEN h = makePen(style, colour, false);
    if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

// Brushes and pens are made on first request, and the same handle is returned afterwards. If
// making one fails its field stays 0, so the next request tries again.
HGDIOBJ GetStockObject(int object) {
    Guard g(Lock());
    State& s = state();
    switch (object) {
        case WHITE_BRUSH: return stockBrushLocked();
        case BLACK_BRUSH:
            if (!s.blackBrush) s.blackBrush = makeBrush(0, true);
            return s.blackBrush;
        case NULL_BRUSH:
            if (!s.nullBrush) s.nullBrush = makeBrush(0, true, BrushLook{BrushLook::Kind::Null, 0, 0, 0, 0, {}});
            return s.nullBrush;
        case BLACK_PEN: return stockPenLocked();
        case NULL_PEN:
            if (!s.nullPen) s.nullPen = makePen(PS_NULL, 0, true);
            return s.nullPen;
        case SYSTEM_FONT:
        case DEFAULT_GUI_FONT: return StockFont(object);
        default: return 0;
    }
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    return drawBlock(dc, x, y, width, height, 0, 0, 0, rop);
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    return drawBlock(dc, x, y, width, height, source, sx, sy, rop);
}

int GetDeviceCaps(HDC dc, int index) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    if (!d) return 0;
    int display = capsDisplayOf(*d);
    if (display < 0) return 0;
    const DisplayConfig& c = Machine().displays[display];
    int width = c.rect.right - c.rect.left, height = c.rect.bottom - c.rect.top;
    int bits = static_cast<int>(c.bitsPerPixel);
    bool palette = bits <= 8;
    // The table is built for each call from the display's current settings. As an example of the
    // physical size, 1920 pixels give 1920 * 254 / 960 = 508 millimetres.
    const struct {
        int index;
        int value;
    } kCaps[] = {
        {DRIVERVERSION, 0x4000},
        {TECHNOLOGY, DT_RASDISPLAY},
        {HORZSIZE, width * 254 / (kLogPixels * 10)},  // millimetres at 96 pixels per inch
        {VERTSIZE, height * 254 / (kLogPixels * 10)},
        {HORZRES, width},
        {VERTRES, height},
        {BITSPIXEL, bits},
        {PLANES, 1},
        {NUMCOLORS, palette ? 20 : -1},
        {RASTERCAPS, RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | (palette ? 0x0100 : 0)},
        {LOGPIXELSX, kLogPixels},
        {LOGPIXELSY, kLogPixels},
        {SIZEPALETTE, palette ? 1 << bits : 0},
        {VREFRESH, static_cast<int>(c.frequency)},
        {DESKTOPVERTRES, height},
        {DESKTOPHORZRES, width},
    };
    for (const auto& cap : kCaps)
        if (cap.index == index) return cap.value;
    return 0;
}


// Returns the former mode, or 0 for an unknown DC or a mode out of range, in which case nothing
// changes.
int SetStretchBltMode(HDC dc, int mode) {
    Guard g(Lock());
    auto d = dcLocked(dc);
    if (!d || mode < int(BLACKONWHITE) || mode > int(HALFTONE)) return 0;
    const int old = d->stretchMode;
    d->stretchMode = mode;
    return old;
}

// StretchBlt with a raster operation other than a copy: the source is
// scaled into a scratch bitmap of the target's format, which then meets
// the target through BitBlt's path.
static BOOL stretchThroughScratch(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                           DWORD rop) {
    // Equal sizes need no scaling, so the scratch bitmap can be skipped.
    if (width == sw && height == sh) return BitBlt(dc, x, y, width, height, source, sx, sy, rop);
    // A mirrored target is turned round in 64 bits; one that then no
    // longer fits the caller's ints is larger than any scratch bitmap.
    int64_t wx = x, wy = y, ww = width, wh = height, wsx = sx, wsy = sy, wsw = sw, wsh = sh;
    // The mirroring moves from the target to the source. With x = 100, width = -50, sx = 0 and sw
    // = 20, the target becomes 50 wide from 50, and the source runs from 20 with width -20. The
    // scratch bitmap needs a positive size.
    if (ww < 0) {
        wx += ww;
        ww = -ww;
        wsx += wsw;
        wsw = -wsw;
    }
    if (wh < 0) {
        wy += wh;
        wh = -wh;
        wsy += wsh;
        wsh = -wsh;
    }
    for (int64_t v : {wx, wy, ww, wh, wsx, wsy, wsw, wsh})
        if (v != SaturatedCoordinate(v)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
    x = int(wx), y = int(wy), width = int(ww), height = int(wh);
    sx = int(wsx), sy = int(wsy), sw = int(wsw), sh = int(wsh);
    const int bits = PixelBitsOfDC(dc);
    // A depth of 0 means that the DC cannot be drawn on and the call fails; an empty target
    // succeeds with nothing to do.
    if (!bits || width == 0 || height == 0) return bits ? TRUE : FALSE;
    HDC scratch = CreateCompatibleDC(dc);
    // The depth is given explicitly because a compatible bitmap of the new scratch DC would be
    // monochrome.
    HBITMAP pixels = scratch ? CreateBitmap(width, height, 1, UINT(bits), nullptr) : 0;
    BOOL ok = FALSE;
    if (pixels && SelectObject(scratch, pixels)) {
        // A 1-bit source takes the target's colours, as it would drawn straight there.
        COLORREF text = 0, back = 0;
        TextColoursOf(dc, &text, &back);
        SetTextColor(scratch, text);
        SetBkColor(scratch, back);
        // Setting a mode is used here to learn the current one. The second call puts it back, and
        // the third gives it to the scratch DC so the scaling matches.
        const int mode = SetStretchBltMode(dc, BLACKONWHITE);
        SetStretchBltMode(dc, mode);
        SetStretchBltMode(scratch, mode);
        // SRCCOPY sends StretchBlt down its direct path, so this does not recurse. The requested
        // operation is applied afterwards, when both sides have the same size and format.
        ok = StretchBlt(scratch, 0, 0, width, height, source, sx, sy, sw, sh, SRCCOPY) &&
             BitBlt(dc, x, y, width, height, scratch, 0, 0, rop);
    }
    // The DC has to go first, as DeleteObject refuses a bitmap that is still selected.
    if (scratch) DeleteDC(scratch);
    if (pixels) DeleteObject(pixels);
    return ok;
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD rop) {
    const uint8_t rop3 = static_cast<uint8_t>(rop >> 16);
    // Without a source the operation depends on the target and brush alone, so the source
    // rectangle is ignored.
    if (!RopUsesSource(rop3)) return PatBlt(dc, x, y, width, height, rop);
    if (rop3 != 0xCC) return stretchThroughScratch(dc, x, y, width, height, source, sx, sy, sw, sh, rop);
    int mode = BLACKONWHITE;
    {
        Guard g(Lock());
        auto d = dcLocked(dc);
        if (!d) return FALSE;
        // The mode comes from the target DC; the source's own mode has no effect.
        mode = d->stretchMode;
    }
    return drawBetween(dc, x, y, width, height, source, sx, sy, sw, sh,
                       [&](SURFOBJ* t, SURFOBJ* s, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trg, RECTL* src) {
                           return engine::StretchBltSurfaces(t, s, clip, xlate, trg, src, uint32_t(mode));
                       });
}

BOOL AlphaBlend(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend) {
    // Mirroring is not available here, so negative sizes fail. StretchBlt accepts them.
    if (width < 0 || height < 0 || sw < 0 || sh < 0) return FALSE;
    return drawBetween(dc, x, y, width, height, source, sx, sy, sw, sh,
                       [&](SURFOBJ* t, SURFOBJ* s, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trg, RECTL* src) {
                           BLENDOBJ b{blend};
                           return engine::AlphaBlendSurfaces(t, s, clip, xlate, trg, src, &b);
                       });
}

BOOL TransparentBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                    UINT key) {
    if (width < 0 || height < 0 || sw < 0 || sh < 0) return FALSE;
    uint32_t bits = 0;
    {
        Guard g(Lock());
        DrawTarget probe;
        if (!drawTargetLocked(source, &probe)) return FALSE;
        bits = probe.bits;
        releaseTarget(probe);
    }
    // The key is compared with source pixels, so it is converted to the source's format, not the
    // target's. Magenta 0xFF00FF becomes 0xF81F at 16 bits, and keys that differ only in the
    // dropped low bits match the same pixels.
    const uint32_t pixel = pixelOf(key, bits);
    return drawBetween(dc, x, y, width, height, source, sx, sy, sw, sh,
                       [&](SURFOBJ* t, SURFOBJ* s, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trg, RECTL* src) {
                           return engine::TransparentBltSurfaces(t, s, clip, xlate, trg, src, pixel);
                       });
}

BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG count, void* mesh, ULONG meshCount, ULONG mode) {
    if (!vertices || !mesh || !count || !meshCount || mode > GRADIENT_FILL_TRIANGLE) return FALSE;
    DrawTarget t;
    {
        Guard g(Lock());
        if (!drawTargetLocked(dc, &t)) {
            releaseTarget(t);
            return FALSE;
        }
    }
    // Works on a copy, so the caller's vertices keep their coordinates.
    std::vector<TRIVERTEX> moved(vertices, vertices + count);
    // Starts inside out, so the first vertex sets all four edges.
    RECTL extents{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (TRIVERTEX& v : moved) {
        // Colours run between the vertices, so a vertex is not moved to
        // the edge of the device space: one beyond it cannot be drawn.
        POINTL at{};
        // Nothing has been drawn yet, so one vertex out of range fails the whole call without
        // leaving a partial gradient.
        if (!PlacePoint(t.origin, v.x, v.y, &at)) {
            releaseTarget(t);
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        v.x = at.x, v.y = at.y;
        extents = {std::min(extents.left, v.x), std::min(extents.top, v.y), std::max(extents.right, v.x),
                   std::max(extents.bottom, v.y)};
    }
    BOOL result = TRUE;
    std::vector<RECTL> visible = visibleIn(t, extents);
    if (!visible.empty()) {
        CLIPOBJ* clip = EngCreateClip();
        engine::SetClipRects(clip, visible);
        result = engine::GradientFillSurface(t.so, clip, moved.data(), count, mesh, meshCount, &extents, mode);
        EngDeleteClip(clip);
    }
    releaseTarget(t);
    return result;
}

}  // extern "C"

namespace platform::user {

// The text counterpart of BeginDrawCall. After true the caller must call EndTextCall. The display
// is -1 for a memory DC.
bool BeginTextCall(HDC dc, TextCall* call) {
    DrawTarget t;
    {
        Guard g(Lock());
        if (!drawTargetLocked(dc, &t)) {
            releaseTarget(t);
            return false;
        }
    }
    call->so = t.so;
    call->temp = t.temp;
    call->origin = t.origin;
    call->bits = t.bits;
    call->display = DisplayIndexOfDC(dc);
    call->visible = visibleIn(t, t.bounds);
    return true;
}

uint32_t TextPixel(COLORREF colour, uint32_t bits) { return pixelOf(colour, bits); }

void EndTextCall(TextCall& call) {
    // Only a system-memory bitmap has a temporary surface to give back; for others there is
    // nothing to do. Clearing `temp` makes a repeated call harmless.
    if (!call.temp) return;
    EngUnlockSurface(call.so);
    EngDeleteSurface(call.temp);
    call.temp = 0;
}

}  // namespace platform::user

namespace platform::user {
HBRUSH CreateSystemBrush(COLORREF colour) {
    Guard g(Lock());
    // Marked as stock, so DeleteObject reports success without removing it, and it outlives the
    // process that first asked for it.
    return makeBrush(colour & 0x00FFFFFF, true);
}
}  // namespace platform::user
