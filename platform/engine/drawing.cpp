// Drawing as GDI asks the engine for it: block transfers routed to the
// display driver's hooks or to the rasteriser, and device bitmaps made by
// the driver.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/engine/engine_state.h"

using namespace platform;
using namespace platform::engine;
using platform::engine::detail::Log;

namespace {

using platform::engine::detail::kMaxDisplays;

// The display whose driver owns a surface, or -1.
int displayOfSurface(const SURFOBJ* so) {
    // A null surface, or one without a driver's part, belongs to no display, so callers leave it
    // to the engine.
    if (!so || !so->dhsurf) return -1;
    SurfaceInfo info{};
    if (!QuerySurface(so->hsurf, &info) || !info.associated) return -1;
    // Matching is by device handle; Display(i) is null for a display that is down, and such a slot
    // is skipped.
    for (uint32_t i = 0; i < kMaxDisplays; ++i)
        if (const DisplayState* d = Display(i); d && d->hdev == info.hdev) return static_cast<int>(i);
    return -1;
}

// Answers 0 for a null surface or a handle the engine does not know, so each test of a hook bit
// fails and the call is not sent to the driver.
uint32_t hooksOf(const SURFOBJ* so) {
    SurfaceInfo info{};
    return so && QuerySurface(so->hsurf, &info) ? info.hooks : 0;
}

}  // namespace

namespace platform::engine {

BOOL BitBltSurfaces(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rect,
                    POINTL* srcAt, POINTL* maskAt, BRUSHOBJ* brush, POINTL* brushAt, ROP4 rop4) {
    // The target's driver has first claim on the call; the source's is asked when the target is an
    // engine bitmap, as when pixels are read back from the screen.
    SURFOBJ* owner = trg && trg->dhsurf ? trg : src && src->dhsurf ? src : nullptr;
    const int display = displayOfSurface(owner);
    const uint32_t hooks = hooksOf(owner);
    if (display < 0 || !(hooks & (HOOK_BITBLT | HOOK_COPYBITS)))
        return EngBitBlt(trg, src, mask, pco, pxlo, rect, srcAt, maskAt, brush, brushAt, rop4);
    // The lock must be recursive: DrawOnEngineBits already holds it when copyArea comes through
    // here on the same thread.
    std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(static_cast<uint32_t>(display)));
    auto copyBits = reinterpret_cast<PFN_DrvCopyBits>(Hook(INDEX_DrvCopyBits));
    // The low two bytes of a ROP4 are the foreground and background ROP3. 0xCCCC is a source copy
    // in both, so mask and brush cannot matter and DrvCopyBits, which takes neither, is enough;
    // 0xAACC differs between the halves and goes on to DrvBitBlt.
    if ((rop4 & 0xFFFF) == 0xCCCC && (hooks & HOOK_COPYBITS) && copyBits)
        return copyBits(trg, src, pco, pxlo, rect, srcAt);
    auto bitBlt = reinterpret_cast<PFN_DrvBitBlt>(Hook(INDEX_DrvBitBlt));
    // Reached by a driver that hooks only copies when the ROP is anything else: the engine then
    // draws, still under the display's lock.
    if (!bitBlt || !(hooks & HOOK_BITBLT))
        return EngBitBlt(trg, src, mask, pco, pxlo, rect, srcAt, maskAt, brush, brushAt, rop4);
    // The driver's answer is final here: a FALSE goes back to the caller with no second try by the
    // engine, unlike in driverOrEngine.
    return bitBlt(trg, src, mask, pco, pxlo, rect, srcAt, maskAt, brush, brushAt, rop4);
}

HSURF CreateDriverBitmap(uint32_t index, int32_t cx, int32_t cy, uint32_t format) {
    const DisplayState* d = Display(index);
    auto create = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(Hook(INDEX_DrvCreateDeviceBitmap));
    if (!d || !create || !d->pdev) return 0;
    std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(index));
    HSURF h = create(d->pdev, SIZEL{cx, cy}, format);
    Log("DrvCreateDeviceBitmap(display %u, %d x %d, format %u) = 0x%X", index, cx, cy, format, h);
    return h;
}

// The driver's part is freed first, through the dhsurf read from the surface record, and the
// engine's handle goes last. An unknown handle is ignored.
void DeleteDriverBitmap(HSURF surface) {
    SurfaceInfo info{};
    if (!QuerySurface(surface, &info)) return;
    auto del = reinterpret_cast<PFN_DrvDeleteDeviceBitmap>(Hook(INDEX_DrvDeleteDeviceBitmap));
    if (del && info.dhsurf) del(info.dhsurf);
    EngDeleteSurface(surface);
}

namespace {

// The hook of `index` when the surface's display hooks `hookBit`, else null;
// *display names the display.
PFN hookFor(SURFOBJ* pso, uint32_t hookBit, uint32_t index, int* display) {
    *display = displayOfSurface(pso && pso->dhsurf ? pso : nullptr);
    // Null covers three cases alike: no owning display, a hook bit not set, and a driver that
    // supplies no such function. In the first, *display is -1.
    return *display >= 0 && (hooksOf(pso) & hookBit) ? Hook(index) : nullptr;
}

// The driver's answer under its display's lock; when it declines (or does
// not hook the call) the engine draws only on a surface whose bits it holds,
// or also on the driver's when its routine reaches them through the driver
// (`throughDriver`).
template <typename Driver, typename Software>
BOOL driverOrEngine(SURFOBJ* pso, uint32_t hookBit, uint32_t index, Driver driver, Software software,
                    bool throughDriver = false) {
    int display = -1;
    if (PFN hook = hookFor(pso, hookBit, index, &display)) {
        // Held for the driver's call alone and released before the engine's routine runs.
        std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(static_cast<uint32_t>(display)));
        if (driver(hook)) return TRUE;
        Log("hook %u declined on display %d", index, display);
    }
    // Without bits to write to, and without leave to go through the driver, the answer is FALSE
    // and the software routine is not called.
    return pso && (pso->pvScan0 || (throughDriver && detail::DriverKeepsBits(pso))) ? software() : FALSE;
}

}  // namespace

BOOL StrokePathSurface(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, MIX mix) {
    // Zeroed line attributes go to the driver and the engine alike, so whichever draws works from
    // the same record.
    LINEATTRS cosmetic{};
    return driverOrEngine(
        pso, HOOK_STROKEPATH, INDEX_DrvStrokePath,
        [&](PFN h) { return reinterpret_cast<PFN_DrvStrokePath>(h)(pso, ppo, pco, nullptr, pbo, nullptr, &cosmetic, mix); },
        [&] { return EngStrokePath(pso, ppo, pco, nullptr, pbo, nullptr, &cosmetic, mix); });
}

BOOL LineToSurface(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   RECTL* bounds, MIX mix) {
    return driverOrEngine(
        pso, HOOK_LINETO, INDEX_DrvLineTo,
        [&](PFN h) { return reinterpret_cast<PFN_DrvLineTo>(h)(pso, pco, pbo, x1, y1, x2, y2, bounds, mix); },
        [&] { return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, bounds, mix); });
}

// EngFillPath refuses curves, so a path that holds them is filled only if the driver's hook
// accepts it.
BOOL FillPathSurface(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* brushAt, MIX mix,
                     uint32_t options) {
    return driverOrEngine(
        pso, HOOK_FILLPATH, INDEX_DrvFillPath,
        [&](PFN h) { return reinterpret_cast<PFN_DrvFillPath>(h)(pso, ppo, pco, pbo, brushAt, mix, options); },
        [&] { return EngFillPath(pso, ppo, pco, pbo, brushAt, mix, options); });
}

BOOL PaintSurface(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* brushAt, MIX mix) {
    return driverOrEngine(
        pso, HOOK_PAINT, INDEX_DrvPaint,
        [&](PFN h) { return reinterpret_cast<PFN_DrvPaint>(h)(pso, pco, pbo, brushAt, mix); },
        [&] { return EngPaint(pso, pco, pbo, brushAt, mix); });
}

namespace {

// The surface whose driver takes a two-surface call: the target's, else the
// source's.
SURFOBJ* ownerOf(SURFOBJ* trg, SURFOBJ* src) { return trg && trg->dhsurf ? trg : src && src->dhsurf ? src : trg; }

// As driverOrEngine, for a call whose engine form needs the bits of both
// surfaces; it reaches those the driver keeps through the driver.
template <typename Driver, typename Software>
BOOL twoSurfaces(SURFOBJ* trg, SURFOBJ* src, uint32_t hookBit, uint32_t index, Driver driver, Software software) {
    int display = -1;
    // When neither surface has a driver's part, ownerOf hands back the target, hookFor finds no
    // display, and the engine draws.
    if (PFN hook = hookFor(ownerOf(trg, src), hookBit, index, &display)) {
        // The lock ends with this block, before the software form runs. DrawOnEngineBits takes
        // display locks lowest first; entering it with display 1 held and then asking for 0 would
        // break that order and could deadlock.
        std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(static_cast<uint32_t>(display)));
        if (driver(hook)) return TRUE;
        Log("hook %u declined on display %d", index, display);
    }
    // Both surfaces must exist, but bits are not asked for as in driverOrEngine.
    return trg && src ? software() : FALSE;
}

}  // namespace

// The hook is chosen by one surface's owner, yet the driver receives both, so either may be an
// engine bitmap it has to read or write, or decline.
BOOL AlphaBlendSurfaces(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* trgRect, RECTL* srcRect,
                        BLENDOBJ* blend) {
    return twoSurfaces(
        trg, src, HOOK_ALPHABLEND, INDEX_DrvAlphaBlend,
        [&](PFN h) { return reinterpret_cast<PFN_DrvAlphaBlend>(h)(trg, src, pco, pxlo, trgRect, srcRect, blend); },
        [&] { return EngAlphaBlend(trg, src, pco, pxlo, trgRect, srcRect, blend); });
}

BOOL GradientFillSurface(SURFOBJ* pso, CLIPOBJ* pco, TRIVERTEX* vertices, uint32_t count, void* mesh,
                         uint32_t meshCount, RECTL* extents, uint32_t mode) {
    POINTL dither{0, 0};
    // The closing `true` lets the engine's gradient run on a surface whose bits the driver keeps,
    // when the driver declines or has no hook.
    return driverOrEngine(
        pso, HOOK_GRADIENTFILL, INDEX_DrvGradientFill,
        [&](PFN h) {
            return reinterpret_cast<PFN_DrvGradientFill>(h)(pso, pco, nullptr, vertices, count, mesh, meshCount,
                                                            extents, &dither, mode);
        },
        [&] { return EngGradientFill(pso, pco, nullptr, vertices, count, mesh, meshCount, extents, &dither, mode); },
        true);
}

BOOL StretchBltSurfaces(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* trgRect, RECTL* srcRect,
                        uint32_t mode) {
    // The halftone origin is fixed at (0, 0), and no mask, colour adjustment or brush origin is
    // passed.
    POINTL origin{0, 0};
    return twoSurfaces(
        trg, src, HOOK_STRETCHBLT, INDEX_DrvStretchBlt,
        [&](PFN h) {
            return reinterpret_cast<PFN_DrvStretchBlt>(h)(trg, src, nullptr, pco, pxlo, nullptr, &origin, trgRect,
                                                          srcRect, nullptr, mode);
        },
        [&] { return EngStretchBlt(trg, src, nullptr, pco, pxlo, nullptr, &origin, trgRect, srcRect, nullptr, mode); });
}

BOOL TransparentBltSurfaces(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* trgRect, RECTL* srcRect,
                            uint32_t key) {
    return twoSurfaces(
        trg, src, HOOK_TRANSPARENTBLT, INDEX_DrvTransparentBlt,
        [&](PFN h) {
            return reinterpret_cast<PFN_DrvTransparentBlt>(h)(trg, src, pco, pxlo, trgRect, srcRect, key, 0);
        },
        [&] { return EngTransparentBlt(trg, src, pco, pxlo, trgRect, srcRect, key, 0); });
}

}  // namespace platform::engine

namespace platform::engine::detail {

// A driver's surface that does expose its scan lines is not counted, since the engine can draw on
// it directly. Null answers false, which lets callers pass an absent source.
bool DriverKeepsBits(const SURFOBJ* so) { return so && !so->pvScan0 && so->dhsurf; }

namespace {

// A mirrored rectangle is put in order before it is clipped to the surface: left 50, top 10, right
// 20, bottom 30 on a 40 x 40 surface becomes (20, 10)-(40, 30).
RECTL orderedWithin(const SURFOBJ* so, const RECTL& r) {
    return IntersectRects({std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                           std::max(r.top, r.bottom)},
                          {0, 0, so->sizlBitmap[0], so->sizlBitmap[1]});
}

// An empty side is dropped rather than merged; otherwise (0, 0, 0, 0) joined with (100, 100, 120,
// 120) would grow to (0, 0, 120, 120).
RECTL unionOf(const RECTL& a, const RECTL& b) {
    if (EmptyRect(a)) return b;
    if (EmptyRect(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// One block transfer of `area` between the driver's surface and the
// temporary, the same coordinates on both.
bool copyArea(SURFOBJ* trg, SURFOBJ* src, const RECTL& area) {
    // Nothing to move counts as success, so an operation clipped away entirely does not fail.
    if (EmptyRect(area)) return true;
    RECTL r = area;
    POINTL at{area.left, area.top};
    return BitBltSurfaces(trg, src, nullptr, nullptr, nullptr, &r, &at, nullptr, nullptr, nullptr, 0xCCCC) != FALSE;
}

// The engine bitmap standing in for a driver's surface.
struct Temporary {
    SURFOBJ* device = nullptr;
    HSURF handle = 0;
    SURFOBJ* so = nullptr;

    // The bitmap has the surface's full size and format, so coordinates need no shift and colours
    // no translation, but only readArea is filled. On failure the destructor gives back whatever
    // was already made.
    bool open(SURFOBJ* surface, const RECTL& readArea) {
        device = surface;
        const uint32_t bits = BitsPerPixel(surface->iBitmapFormat);
        // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) /
        // 32 = 8 words, 32 bytes. The sum is done in 64 bits so a wide surface cannot overflow
        // before the range check.
        const int64_t pitch = (int64_t(surface->sizlBitmap[0]) * bits + 31) / 32 * 4;
        if (!bits || pitch > INT32_MAX) return false;
        handle = EngCreateBitmap(surface->sizlBitmap[0], surface->sizlBitmap[1], int32_t(pitch),
                                 surface->iBitmapFormat, BMF_TOPDOWN, nullptr);
        so = handle ? EngLockSurface(handle) : nullptr;
        return so && copyArea(so, surface, readArea);
    }
    // Runs on the early returns too; the surface is unlocked before its handle is deleted.
    ~Temporary() {
        if (so) EngUnlockSurface(so);
        if (handle) EngDeleteSurface(handle);
    }
};

}  // namespace

// Each surface whose bits the driver keeps is replaced by a temporary: its pixels are copied in,
// `draw` works on the temporary, and the target's written area is copied back.
BOOL DrawOnEngineBits(SURFOBJ* trg, const RECTL& trgArea, SURFOBJ* src, const RECTL& srcArea,
                      const EngineBitsDraw& draw) {
    if (!trg) return FALSE;
    const bool trgDevice = DriverKeepsBits(trg);
    // With one surface as both source and target, a single temporary serves both, so `draw` still
    // sees that they are the same and can deal with overlap.
    const bool shared = src && trgDevice && DriverKeepsBits(src) && src->hsurf == trg->hsurf;
    const bool srcDevice = !shared && DriverKeepsBits(src);
    if (!trgDevice && !srcDevice) return draw(trg, src);
    // Copies need a driver to make them, so a surface with no display is refused. The check also
    // keeps -1 from being turned into a lock index below.
    if ((trgDevice && displayOfSurface(trg) < 0) || (srcDevice && displayOfSurface(src) < 0)) return FALSE;

    // The drivers' locks, lowest display first, held from the first copy in
    // to the last copy back so that no other drawing falls in between.
    std::vector<uint32_t> displays;
    if (trgDevice) displays.push_back(uint32_t(displayOfSurface(trg)));
    if (srcDevice) displays.push_back(uint32_t(displayOfSurface(src)));
    // One fixed order keeps two threads, copying 0 to 1 and 1 to 0, from each waiting on the
    // other's lock.
    std::sort(displays.begin(), displays.end());
    displays.erase(std::unique(displays.begin(), displays.end()), displays.end());
    std::vector<std::unique_lock<std::recursive_mutex>> locks;
    for (uint32_t d : displays) locks.emplace_back(DeviceLock(d));

    const RECTL written = trgDevice ? orderedWithin(trg, trgArea) : RECTL{};
    Temporary t, s;
    // The target's old pixels are loaded as well: `draw` may blend with them or leave some
    // untouched, and the whole written area goes back afterwards.
    if (trgDevice && !t.open(trg, shared ? unionOf(written, orderedWithin(src, srcArea)) : written)) return FALSE;
    if (srcDevice && !s.open(src, orderedWithin(src, srcArea))) return FALSE;
    SURFOBJ* target = trgDevice ? t.so : trg;
    SURFOBJ* source = shared ? t.so : srcDevice ? s.so : src;
    // A failed draw is not copied back, so a target kept by the driver stays as it was.
    if (!draw(target, source)) return FALSE;
    if (trgDevice && !copyArea(trg, t.so, written)) return FALSE;
    Log("engine bitmaps in place of the driver's (0x%X <- 0x%X)", trg->hsurf, src ? src->hsurf : 0);
    return TRUE;
}

}  // namespace platform::engine::detail
