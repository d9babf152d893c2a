/*
 * Moves pixel rectangles from client memory to the framebuffer, back again, or within the
 * framebuffer, offering work to the back end and otherwise doing it on the CPU. A transfer lives
 * in one stack descriptor that is set up, clipped, laid out and then run through a chain of stages
 * with the buffers locked. Plain byte draws can skip the chain for a writer that packs pixels
 * straight into the surface. Clipping has to precede the address layout, which folds the skips
 * into the first pixel's address. Overlapping copies are split into two passes so that rows are
 * read before they are overwritten.
 */
#include "opengl/textures/pixel_rects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/viewport.h"
#include "opengl/shell/sample_grid.h"
#include "opengl/shell/blockcopy.h"
#include "opengl/shell/drawable_callbacks.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/swap.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/pixel_chain.h"
#include "opengl/textures/pixel_layout.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/sw_buffers.h"

namespace {

using Desc = PixelXferDesc;

// The raster features any of which sends a draw through the fragment path:
// depth test, texturing, polygon stipple, stencil test, logic op, blending,
// masked colour writes and fog.
constexpr uint32_t kFragmentOnlyFlags = kSwRfDepth | kSwRfTextured | kSwRfPolygonStipple | kSwRfStencil |
                                        kSwRfLogicOp | kSwRfBlend | kSwRfMaskedColor | kSwRfFog;

// The 4 x 4 ordered-dither matrix on the 0..255 scale, by (y mod 4) x 4 + (x mod 4).
constexpr uint8_t kDitherBytes[16] = {0, 136, 34, 170, 204, 68, 238, 102, 51, 187, 17, 153, 255, 119, 221, 85};

// NaN becomes 0, and the clamp stops at the largest float below 2^31, because converting a float
// outside the int32 range is undefined.
int32_t TruncInt(float v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

// A null draw or read pointer stands for the front record, so callers can use the result without a
// null test.
SwColorBuffer* DrawRecord(GLContext* c) { return c->swr.draw ? c->swr.draw : &c->swr.front; }
SwColorBuffer* ReadRecord(GLContext* c) { return c->swr.read ? c->swr.read : &c->swr.front; }

uint32_t DrawMask(const GLContext* c) { return c->swr.drawBits & (kSwBufferFront | kSwBufferBack); }
uint32_t ReadMask(GLContext* c) { return ReadRecord(c)->surfaceBit; }

// Buffer masks of the three paths' locks.
uint32_t DrawLockMask(const GLContext* c, GLenum format) {
    if (format == GL_STENCIL_INDEX) return kSwBufferStencil;
    return DrawMask(c) | (format == GL_DEPTH_COMPONENT ? kSwBufferDepth : 0);
}
uint32_t ReadLockMask(GLContext* c, GLenum format) {
    if (format == GL_STENCIL_INDEX) return kSwBufferStencil;
    return format == GL_DEPTH_COMPONENT ? kSwBufferDepth : ReadMask(c);
}
uint32_t CopyLockMask(GLContext* c, GLenum format) {
    // A copy locks what it reads as well as what it draws. The whole drawBits word joins the mask,
    // not just its front and back bits.
    if (format == GL_STENCIL_INDEX) return kSwBufferStencil;
    return DrawMask(c) | ReadMask(c) | c->swr.drawBits | (format == GL_DEPTH_COMPONENT ? kSwBufferDepth : 0);
}

// Back-end entries may be null; a missing one is skipped.
void Call(GLContext* c, BackendProc p) {
    if (p) p(c);
}
void FlushAndFinish(GLContext* c) {
    Call(c, c->backend.flushRenderCaches);
    Call(c, c->backend.finish);
}

// Whether the drawable's depth (0x20) or stencil (0x40) buffer is one the
// CPU keeps: it exists and the chip does not draw into it itself.
bool SoftwareBuffer(GLContext* c, uint32_t bit) {
    const DrawablePrivate* d = c->drawable;
    if (!d) return false;
    const DrawableBuffer* s = bit == kSwBufferDepth ? d->depth : d->stencil;
    if (!s || !s->address) return false;
    // Without a hardwareBufferSet entry the chip is taken to own nothing, so a buffer that has an
    // address counts as the CPU's.
    const uint32_t chip = c->backend.hardwareBufferSet ? c->backend.hardwareBufferSet(c) : 0;
    return (chip & bit) == 0;
}

// A depth or stencil transfer on a drawable whose depth or stencil buffer
// the CPU keeps: the chip need not be waited for.
bool SoftwareDepthOrStencil(GLContext* c, GLenum format) {
    if (format != GL_DEPTH_COMPONENT && format != GL_STENCIL_INDEX) return false;
    return SoftwareBuffer(c, kSwBufferDepth) || SoftwareBuffer(c, kSwBufferStencil);
}

// Drawable coordinates (rows counted from the top) of a window rectangle.
void DrawableRect(GLContext* c, int32_t x, int32_t y, int32_t width, int32_t height, int32_t out[4]) {
    int32_t w, h;
    gcDrawableSize(c, &w, &h);
    out[0] = x - c->limits.windowBiasX;
    // Removes the window bias, then flips: in a drawable 480 high, a rectangle 50 high at row 100
    // from the bottom starts at 480 - 100 - 50 = 330 from the top.
    out[1] = h - (y - c->limits.windowBiasY) - height;
    out[2] = width;
    out[3] = height;
}

// ---- the CPU writers -----------------------------------------------------------

// One pixel of the source's byte order.
struct Rgba8 {
    uint8_t r, g, b, a;
};
using ByteOrderProc = Rgba8 (*)(const uint8_t* p);
// A source without alpha reads as opaque.
Rgba8 FromRgb(const uint8_t* p) { return {p[0], p[1], p[2], 255}; }
Rgba8 FromRgba(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
Rgba8 FromBgra(const uint8_t* p) { return {p[2], p[1], p[0], p[3]}; }
Rgba8 FromAbgr(const uint8_t* p) { return {p[3], p[2], p[1], p[0]}; }

struct ByteOrderRow {
    GLenum format;
    ByteOrderProc proc;
};
constexpr ByteOrderRow kByteOrders[] = {
    {GL_RGB, &FromRgb},
    {GL_RGBA, &FromRgba},
    {GL_BGRA, &FromBgra},
    {GL_ABGR_EXT, &FromAbgr},
};
// The fallback to RGBA order is not reached through pixPickFastDrawWriter, which gives the colour
// writers just the four formats in the table. A format added there needs a row here too.
ByteOrderProc OrderOf(GLenum format) {
    for (const ByteOrderRow& row : kByteOrders)
        if (row.format == format) return row.proc;
    return &FromRgba;
}

// Channel placement of the draw buffer: shifts from its record, bit counts
// from the pixel format.
struct Channels {
    int32_t shift[4];
    int32_t bits[4];
    uint32_t mask[4];
};
// The clamps keep the shifts in the packers defined: Pack16 shifts right by 8 - bits, which would
// go negative for a channel wider than 8 bits. The componentMask is used by Pack32 alone.
Channels ChannelsOf(GLContext* c) {
    const SwColorBuffer* r = DrawRecord(c);
    const PixelFormatRecord& f = c->formatRecord;
    Channels ch{};
    const int32_t bits[4] = {f.redBits, f.greenBits, f.blueBits, f.alphaBits};
    for (int k = 0; k < 4; ++k) {
        ch.shift[k] = std::clamp(r->shift[k], 0, 31);
        ch.bits[k] = std::clamp(bits[k], 0, 8);
        ch.mask[k] = r->componentMask[k];
    }
    return ch;
}

// The clipped destination rectangle of a unit-zoom draw and the walk over
// it, one visible rectangle at a time. Columns and rows go in the
// directions of the x zoom and of yStep from (startCol, startRow); source
// pixel (i, j) lands on (startCol + i xStep, startRow + j yStep).
struct Walk {
    int32_t columns, rows;
    int32_t xStep, yStep;
    int32_t startCol, startRow;
};
Walk WalkOf(const Desc* d) {
    Walk w;
    // A negative count becomes 0, which WalkRects treats as nothing to draw. The steps are reduced
    // to their sign, as source and destination advance one pixel at a time here.
    w.columns = std::max(0, std::min(d->width, d->columns));
    w.rows = std::max(0, std::min(d->height, d->rows));
    w.xStep = d->xStep < 0 ? -1 : 1;
    w.yStep = d->yStep < 0 ? -1 : 1;
    w.startCol = d->startCol;
    w.startRow = d->startRow;
    return w;
}

// Calls row(x, y, i, j, n) for each run of n destination pixels from (x, y)
// in the x direction, source pixel (i, j) first, inside the visible
// rectangles (all of the rectangle when `clipRects` is clear). `first`
// is told the first destination pixel of each visible rectangle.
template <typename First, typename Row>
void WalkRects(GLContext* c, const Walk& w, bool clipRects, First first, Row row) {
    if (w.columns <= 0 || w.rows <= 0) return;
    // Worked in 64 bits so that a start near the int32 limit cannot overflow. The result is a
    // half-open box whichever way the walk goes: 4 columns leftward from 10 give xEnd 7, x0 7 and
    // x1 11.
    const int64_t xEnd = static_cast<int64_t>(w.startCol) + static_cast<int64_t>(w.columns - 1) * w.xStep;
    const int64_t yEnd = static_cast<int64_t>(w.startRow) + static_cast<int64_t>(w.rows - 1) * w.yStep;
    const int64_t x0 = std::min<int64_t>(w.startCol, xEnd), x1 = std::max<int64_t>(w.startCol, xEnd) + 1;
    const int64_t y0 = std::min<int64_t>(w.startRow, yEnd), y1 = std::max<int64_t>(w.startRow, yEnd) + 1;
    // Cuts one visible rectangle to the box and walks it. Here bottom is the smaller y and top the
    // larger, exclusive one.
    auto one = [&](int64_t left, int64_t bottom, int64_t right, int64_t top) {
        left = std::max(left, x0), right = std::min(right, x1);
        bottom = std::max(bottom, y0), top = std::min(top, y1);
        if (left >= right || bottom >= top) return;
        // The walk starts at the edge its direction comes from, so source pixels are still taken
        // in order.
        const int64_t firstX = w.xStep > 0 ? left : right - 1;
        const int64_t firstY = w.yStep > 0 ? bottom : top - 1;
        first(static_cast<int32_t>(firstX), static_cast<int32_t>(firstY));
        const int32_t n = static_cast<int32_t>(right - left);
        for (int64_t k = 0; k < top - bottom; ++k) {
            const int64_t y = firstY + k * w.yStep;
            // Since the step is 1 or -1, multiplying by it undoes it. With 4 columns leftward from
            // 10 and a visible rectangle ending before 9, firstX is 8, i is (8 - 10) * -1 = 2, and
            // n is 2.
            const int32_t i = static_cast<int32_t>((firstX - w.startCol) * w.xStep);
            const int32_t j = static_cast<int32_t>((y - w.startRow) * w.yStep);
            row(static_cast<int32_t>(firstX), static_cast<int32_t>(y), i, j, n);
        }
    };
    const DrawablePrivate* d = c->drawable;
    if (!clipRects) {
        // The rectangle lies in the window; the draw surface may hold less
        // of it (the screen under a window partly off it).
        int32_t held[4] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        swHoldToColourSurface(c, DrawRecord(c), held);
        one(std::max<int64_t>(x0, held[0]), std::max<int64_t>(y0, held[1]), std::min<int64_t>(x1, held[2]),
            std::min<int64_t>(y1, held[3]));
        return;
    }
    // With clipping on, a drawable without clip rectangles shows nothing, so nothing is written.
    if (!d || d->clipCount <= 0 || !d->clipRects) return;
    // Clip rectangles are stored without the window bias while startCol and startRow include it,
    // so it is added before the two are compared.
    const int64_t bx = c->limits.windowBiasX, by = c->limits.windowBiasY;
    for (int32_t k = 0; k < d->clipCount; ++k) {
        const RECT& r = d->clipRects[k];
        one(r.left + bx, r.top + by, r.right + bx, r.bottom + by);
    }
}

// The common body of the colour writers: Bytes per destination pixel, the
// pixel made by pack(rgba, ditherEntry) and written unless test(rgba) fails.
template <typename Element, typename Pack, typename Test>
void DrawColor(GLContext* c, const Desc* d, Pack pack, Test test) {
    SwColorBuffer* record = DrawRecord(c);
    DrawableBuffer* surface = record->head.surface;
    if (!surface || !surface->address) return;
    const ByteOrderProc order = OrderOf(d->source.format);
    const uint32_t pixelBytes = d->source.pixelBytes;
    const size_t rowStride = d->source.rowStride;
    const bool clipRects = (c->swr.rasterFlags[0] & kSwRfClipRects) != 0;
    const Walk w = WalkOf(d);
    // Set by the first callback and read by the row callback, so the pixels of one visible
    // rectangle share the matrix entry of that rectangle's first pixel.
    uint8_t dither = 0;
    WalkRects(
        c, w, clipRects, [&](int32_t x, int32_t y) { dither = kDitherBytes[(y & 3) * 4 + (x & 3)]; },
        [&](int32_t x, int32_t y, int32_t i, int32_t j, int32_t n) {
            // The casts come before the products so that a large row offset is formed in size_t
            // and not in 32 bits.
            const uint8_t* from = d->source.firstPixel + static_cast<size_t>(j) * rowStride +
                                  static_cast<size_t>(i) * pixelBytes;
            uint8_t* to = swPixelAddress(c, surface, x, y);
            // Signed, because a mirrored draw moves backwards through the destination while the
            // source still moves forwards.
            const ptrdiff_t step = static_cast<ptrdiff_t>(sizeof(Element)) * w.xStep;
            for (int32_t k = 0; k < n; ++k, from += pixelBytes, to += step) {
                const Rgba8 p = order(from);
                // A rejected pixel leaves the destination as it was; the loop header still
                // advances both pointers, so later pixels stay in place.
                if (!test(p)) continue;
                const Element v = pack(p, dither);
                // memcpy asks no alignment of the destination address.
                std::memcpy(to, &v, sizeof(Element));
            }
        });
}

bool Always(const Rgba8&) { return true; }

uint16_t Pack16(const Channels& ch, const Rgba8& p) {
    const uint8_t v[3] = {p.r, p.g, p.b};
    uint32_t out = 0;
    // Keeps the top bits of a channel: 200 in a 5-bit field becomes 200 >> 3 = 25. A channel with
    // 0 bits shifts out completely. Alpha is not packed, so bits outside the three colour fields
    // stay 0.
    for (int k = 0; k < 3; ++k) out |= (static_cast<uint32_t>(v[k]) >> (8 - ch.bits[k])) << ch.shift[k];
    return static_cast<uint16_t>(out);
}

uint16_t Pack16Dithered(const Channels& ch, const Rgba8& p, uint32_t d) {
    const uint8_t v[3] = {p.r, p.g, p.b};
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const uint32_t cv = v[k];
        // This is (value * (2^bits - 1) + d) >> 8. For 200 in 5 bits, 6200 gives 24 with d = 0 and
        // 25 with d = 204. The largest case, 255 with d = 255, gives 8160 >> 8 = 31, so a field
        // cannot spill into its neighbour.
        out |= (((cv << ch.bits[k]) + d - cv) >> 8) << ch.shift[k];
    }
    return static_cast<uint16_t>(out);
}

uint32_t Pack32(const Channels& ch, const Rgba8& p, bool withAlpha) {
    const uint8_t v[4] = {p.r, p.g, p.b, p.a};
    uint32_t out = 0;
    // Whole bytes are placed with no reduction, which is why the picker demands 8-bit channels.
    // The mask drops a channel that the surface does not hold.
    for (int k = 0; k < (withAlpha ? 4 : 3); ++k) out |= (static_cast<uint32_t>(v[k]) << ch.shift[k]) & ch.mask[k];
    return out;
}

bool DrawableIs(GLContext* c, int32_t bytes) {
    const DrawableBuffer* s = DrawRecord(c)->head.surface;
    return s && s->address && s->bytesPerPixel == bytes;
}

bool EightBitChannels(const GLContext* c) {
    const PixelFormatRecord& f = c->formatRecord;
    return f.redBits == 8 && f.greenBits == 8 && f.blueBits == 8 && (f.alphaBits == 0 || f.alphaBits == 8);
}

bool AnyUnitTextured(const GLContext* c) {
    // The cap at kSwMaxUnits bounds the index even if the context reports more units.
    const uint32_t units = std::min<uint32_t>(c->limits.maxTextureUnits, kSwMaxUnits);
    for (uint32_t u = 0; u < units; ++u)
        if (c->swr.rasterFlags[u] & kSwRfTextured) return true;
    return false;
}

// Whether the draw may bypass the fragment path at all.
bool CpuWritable(GLContext* c, GLenum type) {
    if (type != GL_UNSIGNED_BYTE) return false;
    const DrawableBuffer* s = DrawRecord(c)->head.surface;
    // The writers find a row's first pixel and then step by a fixed number of bytes, which
    // requires a linear surface.
    if (!s || !s->address || s->tiling != 0) return false;
    // A writer fills the one surface of the draw record, so drawing to both buffers at once has to
    // take the general path.
    if (c->swr.bothBuffers || c->drawBuffer == GL_NONE) return false;
    if ((c->swr.rasterFlags[0] & kFragmentOnlyFlags) || AnyUnitTextured(c)) return false;
    const PixelTransferState& t = c->pixelTransfer;
    // Exact comparison is intended: the walk handles a zoom of 1 or of -1 (mirrored), but repeats
    // or drops no pixels for other factors.
    const bool unit = (t.zoomX == 1.0f || t.zoomX == -1.0f) && (t.zoomY == 1.0f || t.zoomY == -1.0f);
    if (!unit || t.mapColor || t.indexShift != 0 || t.indexOffset != 0) return false;
    // The writers take the client bytes as they are, so even a small scale or bias rules them out.
    const float scale[4] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
    const float bias[4] = {t.redBias, t.greenBias, t.blueBias, t.alphaBias};
    for (int k = 0; k < 4; ++k)
        if (scale[k] != 1.0f || bias[k] != 0.0f) return false;
    return true;
}

bool IsRgbaOrder(GLenum format) { return format == GL_RGBA || format == GL_BGRA || format == GL_ABGR_EXT; }

}  // namespace

// ---- the CPU writers ---------------------------------------------------------------

void pixDrawIndexTo8(GLContext* c, const PixelXferDesc* d) {
    DrawableBuffer* surface = DrawRecord(c)->head.surface;
    if (!surface || !surface->address) return;
    const BlockCopyProc copy = c->backend.blockCopy ? c->backend.blockCopy : icdSelectBlockCopy(c->cpuFeatures);
    const Walk w = WalkOf(d);
    // The visible rectangles are not consulted here, because the picker returns this writer only
    // while kSwRfClipRects is clear.
    WalkRects(
        c, w, false, [](int32_t, int32_t) {},
        [&](int32_t x, int32_t y, int32_t i, int32_t j, int32_t n) {
            const uint8_t* from = d->source.firstPixel + static_cast<size_t>(j) * d->source.rowStride +
                                  static_cast<size_t>(i);
            uint8_t* to = swPixelAddress(c, surface, x, y);
            // Forward runs are one block copy. A mirrored run is stored byte by byte from its
            // right end towards the left, since a block copy cannot reverse the order.
            if (w.xStep > 0) {
                copy(to, from, static_cast<size_t>(n));
                return;
            }
            for (int32_t k = 0; k < n; ++k) *(to - k) = from[k];
        });
}

void pixDrawRgbTo16(GLContext* c, const PixelXferDesc* d) {
    const Channels ch = ChannelsOf(c);
    DrawColor<uint16_t>(c, d, [&](const Rgba8& p, uint8_t) { return Pack16(ch, p); }, &Always);
}

void pixDrawRgbTo16Dithered(GLContext* c, const PixelXferDesc* d) {
    const Channels ch = ChannelsOf(c);
    DrawColor<uint16_t>(c, d, [&](const Rgba8& p, uint8_t e) { return Pack16Dithered(ch, p, e); }, &Always);
}

void pixDrawRgbaTo16(GLContext* c, const PixelXferDesc* d) { pixDrawRgbTo16(c, d); }

void pixDrawRgbaTo16Tested(GLContext* c, const PixelXferDesc* d) {
    const Channels ch = ChannelsOf(c);
    // The table is indexed by the source's alpha byte, so it must have 256 entries; the picker
    // checks that before handing out a tested writer. A zero entry rejects the pixel.
    const uint8_t* table = c->swr.alphaTable;
    DrawColor<uint16_t>(
        c, d, [&](const Rgba8& p, uint8_t) { return Pack16(ch, p); },
        [&](const Rgba8& p) { return table[p.a] != 0; });
}

void pixDrawRgbTo32(GLContext* c, const PixelXferDesc* d) {
    const Channels ch = ChannelsOf(c);
    // Alpha is left out of the packing and the top byte is set instead, independent of the
    // record's alpha shift and mask.
    DrawColor<uint32_t>(c, d, [&](const Rgba8& p, uint8_t) { return Pack32(ch, p, false) | 0xFF000000u; }, &Always);
}

void pixDrawRgbaTo32(GLContext* c, const PixelXferDesc* d) {
    const Channels ch = ChannelsOf(c);
    DrawColor<uint32_t>(c, d, [&](const Rgba8& p, uint8_t) { return Pack32(ch, p, true); }, &Always);
}

void pixDrawRgbaTo32Tested(GLContext* c, const PixelXferDesc* d) {
    const Channels ch = ChannelsOf(c);
    const uint8_t* table = c->swr.alphaTable;
    DrawColor<uint32_t>(
        c, d, [&](const Rgba8& p, uint8_t) { return Pack32(ch, p, true); },
        [&](const Rgba8& p) { return table[p.a] != 0; });
}

// Returns null when no writer fits, which sends the draw down the span path. It relies on
// CpuWritable having already ruled out other raster features, zooms and transfer modes.
PixFastDrawProc pixPickFastDrawWriter(GLContext* c, GLenum format) {
    const uint32_t flags = c->swr.rasterFlags[0];
    const bool dither = (flags & kSwRfDither) != 0, tested = (flags & kSwRfAlphaTest) != 0;
    // The tested writers index the alpha table by the byte alpha: without a
    // whole table the general path (which drops alpha-tested pixels) serves.
    if (tested && (!c->swr.alphaTable || c->swr.alphaTableBytes < 256)) return nullptr;
    if (!c->formatRecord.rgbaMode) {
        // Colour-index draws need a one-byte surface and no clip rectangles; other index cases go
        // to the span path.
        if (format == GL_COLOR_INDEX && DrawableIs(c, 1) && !(flags & kSwRfClipRects)) return &pixDrawIndexTo8;
        return nullptr;
    }
    if (DrawableIs(c, 2)) {
        if (format == GL_RGB) {
            if (tested) return nullptr;
            return dither ? &pixDrawRgbTo16Dithered : &pixDrawRgbTo16;
        }
        if (!IsRgbaOrder(format)) return nullptr;
        // No writer both dithers and tests alpha on 16-bit surfaces, so that pair is declined.
        if (tested) return dither ? nullptr : &pixDrawRgbaTo16Tested;
        // GL_RGBA alone keeps the undithered writer with dithering on.
        return !dither || format == GL_RGBA ? &pixDrawRgbaTo16 : nullptr;
    }
    // Dithering is not looked at for 32-bit surfaces: 8-bit sources fit 8-bit channels without
    // loss.
    if (DrawableIs(c, 4) && EightBitChannels(c)) {
        if (format == GL_RGB) return tested ? nullptr : &pixDrawRgbTo32;
        if (IsRgbaOrder(format)) return tested ? &pixDrawRgbaTo32Tested : &pixDrawRgbaTo32;
    }
    return nullptr;
}

// ---- draw ----------------------------------------------------------------------------

void pixDrawPixelsSpans(GLContext* c, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const GLvoid* pixels, int32_t packed) {
    PixelXferDesc d{};
    pixSetupDrawPixels(c, &d, width, height, format, type, pixels);
    pixSetupUnpack(c, &d, packed != 0);
    // An empty result returns before the lock is taken, so there is nothing to undo.
    if (!pixClipDrawRect(c, &d)) return;
    pixStoreAddress(&d);
    const uint32_t mask = DrawLockMask(c, format);
    // pixDrawPixelsGeneric comes here with the same mask already locked, so these calls nest
    // inside its own pair.
    swLockBuffers(c, mask);
    d.stageCount = 0;
    PixelChainRequest q{kPixFromMemory, kPixToFramebuffer, kPixPurposeDraw, 1, nullptr, nullptr};
    pixBuildStageChain(c, &d, &q);
    // The runner is picked after the chain is built, from the finished descriptor.
    pixPickDrawRunner(&d)(c, &d);
    swUnlockBuffers(c, mask);
}

void pixDrawPixelsGeneric(GLContext* c, GLsizei width, GLsizei height, GLenum format, GLenum type,
                          const GLvoid* pixels, int32_t packed) {
    if (c->drawable) icdResolveDrawable(c->drawable);
    // A true result means the back end did the whole draw, so the rest is skipped.
    if (c->backend.drawPixelsFast && c->backend.drawPixelsFast(c, width, height, format, type, pixels, packed))
        return;
    const PixelTransferState& t = c->pixelTransfer;
    if (c->backend.fillRect) {
        int32_t w, h;
        gcDrawableSize(c, &w, &h);
        const GcRasterPosition& r = c->gl.raster;
        const int32_t x = TruncInt(r.window[0] - c->windowBiasXf);
        // Turns a row counted from the bottom into one counted from the top: in a drawable 480
        // high, row 0 becomes 479.
        const int32_t y = h - TruncInt(r.window[1] - c->windowBiasYf) - 1;
        // Adding 0.5 before truncation rounds a positive size to the nearest pixel: 3 pixels at
        // zoom 1.5 give 4.5 + 0.5 = 5.
        c->backend.fillRect(c, x, y, TruncInt(static_cast<float>(width) * t.zoomX + 0.5f),
                            TruncInt(static_cast<float>(height) * t.zoomY + 0.5f));
    }
    // Software depth and stencil buffers are the CPU's: no wait for the chip.
    if (SoftwareDepthOrStencil(c, format)) {
        if (format == GL_DEPTH_COMPONENT) Call(c, c->backend.depthFastPathHook);
    } else {
        FlushAndFinish(c);
    }
    const uint32_t mask = DrawLockMask(c, format);
    swLockBuffers(c, mask);
    // Both tests read the draw surface's address and layout, and they run with the buffers locked.
    PixFastDrawProc writer = CpuWritable(c, type) ? pixPickFastDrawWriter(c, format) : nullptr;
    if (writer) {
        PixelXferDesc d{};
        pixSetupDrawPixels(c, &d, width, height, format, type, pixels);
        pixSetupUnpack(c, &d, packed != 0);
        // A rectangle clipped to nothing draws nothing but still goes on to the unlock below.
        if (pixClipDrawRect(c, &d)) {
            pixStoreAddress(&d);
            writer(c, &d);
        }
    } else {
        pixDrawPixelsSpans(c, width, height, format, type, pixels, packed);
    }
    swUnlockBuffers(c, mask);
}

// ---- read ----------------------------------------------------------------------------

void pixReadPixelsGeneric(GLContext* c, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                          GLenum type, GLvoid* pixels) {
    DrawablePrivate* drawable = c->drawable;
    SwColorBuffer* read = ReadRecord(c);
    const bool color = format != GL_DEPTH_COMPONENT && format != GL_STENCIL_INDEX;
    // A supersampled back buffer is read through its resolved copy.
    const bool resolved = color && drawable && gcDrawableSupersampled(c) && read == &c->swr.back &&
                          drawable->back && drawable->resolve &&
                          icdBlitSurfaceRect(drawable, drawable->back, drawable->resolve, nullptr, false);
    DrawableBuffer* savedSurface = read->head.surface;
    void* (*savedAddress)(GLContext*, const void*, int32_t, int32_t) = c->backend.pixelAddress;
    if (resolved) {
        read->head.surface = drawable->resolve;
        // The address routine is swapped together with the surface, and both must go back
        // together.
        if (c->backend.drawPixelAddress) c->backend.pixelAddress = c->backend.drawPixelAddress;
    }
    // Must run on every way out once the surface is swapped; otherwise later reads would go on
    // using the resolve surface. It does nothing when no swap was made.
    auto restore = [&] {
        if (!resolved) return;
        read->head.surface = savedSurface;
        c->backend.pixelAddress = savedAddress;
    };
    // This attempt already sees the swapped surface, and takes the unclipped rectangle because the
    // descriptor is not built yet.
    if (c->backend.readPixelsToClient &&
        c->backend.readPixelsToClient(c, x, y, width, height, format, type, pixels, 0))
        return restore();

    PixelXferDesc d{};
    pixSetupReadPixels(c, &d, x, y, width, height, format, type, pixels);
    if (!pixClipReadRect(c, &d)) return restore();
    pixDestAddress(&d);

    if (SoftwareDepthOrStencil(c, format)) {
        int32_t rx = x, ry = y, rw = d.width, rh = d.height;
        if (format == GL_DEPTH_COMPONENT && drawable && gcDrawableSupersampled(c)) {
            // A supersampled depth buffer holds several samples per pixel, so the origin and the
            // size are both converted to the sample grid before the hooks see them.
            icdScaleToSampleGrid(drawable, x, y, &rx, &ry, 1, drawable->scale);
            icdScaleToSampleGrid(drawable, d.width, d.height, &rw, &rh, 1, drawable->scale);
        }
        if (c->backend.fillRect) c->backend.fillRect(c, rx, ry, rw, rh);
        if (c->backend.depthRegionHook) {
            int32_t r[4];
            // DrawableRect subtracts the window bias, so it is added here to cancel out; what
            // remains is the flip to rows counted from the top.
            DrawableRect(c, rx + c->limits.windowBiasX, ry + c->limits.windowBiasY, rw, rh, r);
            c->backend.depthRegionHook(c, r[0], r[1], r[2], r[3]);
        }
    } else {
        Call(c, c->backend.finish);
    }

    const uint32_t mask = ReadLockMask(c, format);
    swLockBuffers(c, mask);
    d.stageCount = 0;
    PixelChainRequest q{kPixFromFramebuffer, kPixToMemory, kPixPurposeRead, 1, nullptr, nullptr};
    pixBuildStageChain(c, &d, &q);
    // The chain builder leaves the chosen reader in the request, and it has to be copied into the
    // descriptor before the runner starts.
    d.spanReader = q.reader;
    pixPickReadRunner(&d)(c, &d);
    swUnlockBuffers(c, mask);
    restore();
}

// ---- copy ----------------------------------------------------------------------------

void pixSetupCopyPixels(GLContext* c, PixelXferDesc* descriptor, GLint x, GLint y, GLsizei width, GLsizei height,
                        GLenum format) {
    PixelXferDesc& d = *descriptor;
    // Borrows the draw setup with no client pixels; the source side is then replaced by the
    // framebuffer's.
    pixSetupDrawPixels(c, &d, width, height, format, GL_FLOAT, nullptr);
    int32_t drawableWidth, drawableHeight;
    gcDrawableSize(c, &drawableWidth, &drawableHeight);
    const float ox = c->windowBiasXf, oy = c->windowBiasYf;
    d.readX = static_cast<float>(x) + ox;
    // In a flipped drawable, window row y lies at height - 1 - y: row 0 of 480 becomes 479, plus
    // the bias.
    d.readY = gcDrawableFlipped(c) ? oy + static_cast<float>(drawableHeight) - static_cast<float>(y) - 1.0f
                                   : static_cast<float>(y) + oy;
    d.width = width;
    d.height = height;
    PixelImageSide& s = d.source;
    pixFramebufferSide(c, s);
    s.rowLength = width;
    s.imageHeight = height;
    d.dest.format = format;
    d.dest.type = GL_FLOAT;
    d.dest.elementBytes = 4;
    // Set by hand because a copy does not go through the address layout. Unlike there, clampNeeded
    // stays 1 although the destination type is GL_FLOAT.
    d.alphaZero = 0;
    d.clampNeeded = 1;
    d.fbScaled = 1;
    d.rawValues = 0;
}

bool pixClipCopyRect(GLContext* c, PixelXferDesc* descriptor) {
    PixelXferDesc& d = *descriptor;
    const bool flipped = gcDrawableFlipped(c);
    // Cleared so that afterwards these fields hold just what the read clip cut off.
    d.dest.skipPixels = d.dest.skipRows = d.dest.skipImages = 0;
    if (!pixClipReadRect(c, &d)) return false;
    // Source pixels lost at the start move the drawing origin by their zoomed size: 3 skipped
    // columns at zoom 2 shift rasterX by 6.
    d.rasterX += static_cast<float>(d.dest.skipPixels) * d.zoomX;
    d.rasterY += static_cast<float>(d.dest.skipRows) * d.zoomY;
    // The same exchange the other way round: what the draw clip cuts is collected in the source
    // skips and then moves the read origin.
    d.source.skipPixels = d.source.skipRows = d.source.skipImages = 0;
    if (!pixClipDrawRect(c, &d)) return false;
    d.readX += static_cast<float>(d.source.skipPixels);
    // Successive source rows have falling y in a flipped drawable, so skipped rows are subtracted
    // there.
    d.readY += static_cast<float>(flipped ? -d.source.skipRows : d.source.skipRows);

    const float h = c->gl.conv.windowHalfMinusEpsilon;
    const double eps = 0.5 - static_cast<double>(h);
    const int32_t X = TruncInt(d.readX), Y = TruncInt(d.readY);
    const int32_t H = d.height;
    const double zy = d.zoomY;
    // The edge of the first destination row in centre coordinates; a zoom that is not positive
    // grows downwards and so starts one row higher.
    const double B = zy > 0.0 ? static_cast<double>(d.rasterY) - h : static_cast<double>(d.rasterY) - h + 1.0;
    // The two rectangles in window coordinates of pixel centres.
    const double sx0 = X + 0.5, sx1 = X + d.width - static_cast<double>(h);
    const double sy0 = flipped ? Y - H + 0.5 : Y + 0.5, sy1 = flipped ? Y - static_cast<double>(h) : Y + H - static_cast<double>(h);
    const double dxa = static_cast<double>(d.rasterX) - h, dxb = dxa + static_cast<double>(d.width) * d.zoomX;
    const double dya = B, dyb = B + H * zy;
    // Closed intervals, with the ends in either order, because a negative zoom swaps them.
    // Touching counts as meeting.
    auto meets = [](double a0, double a1, double b0, double b1) {
        return std::max(a0, a1) >= std::min(b0, b1) && std::max(b0, b1) >= std::min(a0, a1);
    };
    // Depth and stencil copies read and write the one buffer.
    const GLenum format = d.dest.format;
    const bool sameSurface = format == GL_DEPTH_COMPONENT || format == GL_STENCIL_INDEX ||
                             ReadRecord(c)->head.surface == DrawRecord(c)->head.surface;
    d.overlap = sameSurface && meets(sx0, sx1, dxa, dxb) && meets(sy0, sy1, dya, dyb);
    // With no overlap a single pass in source order takes all the rows, with no delays.
    if (!d.overlap) {
        d.rowsFromStart = H;
        d.rowsFromEnd = 0;
        d.startDelay = d.endDelay = 0;
        d.startReadY = Y;
        d.endReadY = Y;
        d.startDrawY = d.endDrawY = d.rasterY;
        return true;
    }

    const double a = std::fabs(zy);
    double startBase = B, endBase = B + H * zy;
    int32_t startRead = Y, endRead = flipped ? Y - H + 1 : Y + H - 1;
    int32_t fromStart = 0, fromEnd = 0, startDelay = 0, endDelay = 0;
    // Source row k is read at Y + k and drawn from B - 0.5 + k * zoom, so the two coincide at k =
    // dist / r. With Y = 10, B - 0.5 = 6 and zoom 2, dist is 4 and r is 1: row 4 is read at 14 and
    // drawn from 14.
    const double dist = flipped ? (B - 0.5) - Y : Y - (B - 0.5);
    const double r = flipped ? -zy - 1.0 : zy - 1.0;
    double s;
    // At equal speed the rows never cross, so the sign of the distance alone picks the direction,
    // and the division by zero is avoided.
    if (r == 0.0) {
        s = dist > 0.0 ? H : 0.0;
    } else {
        s = dist / r;
        if (!(s > 0.0)) s = 0.0;
        s = std::min(s, static_cast<double>(H));
    }
    // With no crossing inside the rectangle one pass does everything. When enlarging or at unit
    // size, s = 0 means the destination runs ahead of the source, so the rows go from the end; s =
    // H means it lags, so they go from the start. Shrinking reverses both.
    if (s == 0.0) {
        (a >= 1.0 ? fromEnd : fromStart) = H;
    } else if (s == static_cast<double>(H)) {
        (a >= 1.0 ? fromStart : fromEnd) = H;
    } else {
        // The crossing lies inside, so the rows split there into a group of cRows and one of H -
        // cRows, and each gets its own pass.
        const int32_t cRows = static_cast<int32_t>(std::ceil(s));
        const int32_t m = std::max(cRows, H - cRows);
        // Enlarging: the passes start at the outer ends and close in on the crossing. The shorter
        // one is delayed so that they finish together: with H = 10 and cRows = 3, m is 7,
        // startDelay 4 and endDelay 0.
        if (a > 1.0) {
            fromStart = cRows;
            fromEnd = H - cRows;
            startDelay = m - cRows;
            endDelay = m - H + cRows;
            const int32_t t = flipped ? Y - cRows + 1 : Y + cRows - 1;
            // Tests whether the last row of the start group is overwritten by its own output. If
            // so, the end pass is put one step ahead. With Y = 10, B - 0.5 = 6, zoom 2, H = 10 and
            // cRows = 4, t is 13, the quotient floors to 3 = cRows - 1, and startDelay goes from 2
            // to 3.
            if (std::floor((t - (B - 0.5 - eps)) / zy) == cRows - 1) {
                if (endDelay != 0) --endDelay;
                else ++startDelay;
            }
        } else {
            // A zoom of magnitude 1 or less: both passes begin at the crossing and move outwards,
            // so the group before it runs backwards as the end pass and the group after it runs
            // forwards as the start pass.
            startBase = endBase = B + cRows * zy;
            fromEnd = cRows;
            fromStart = H - cRows;
            startRead = flipped ? Y - cRows : Y + cRows;
            endRead = flipped ? Y - cRows + 1 : Y + cRows - 1;
            // The end pass's first row would be overwritten by its own output, so the start pass
            // holds back one step.
            if (std::floor((endRead - (B - 0.5 - eps)) / zy) == cRows - 1) startDelay = 1;
        }
    }
    d.rowsFromStart = fromStart;
    d.rowsFromEnd = fromEnd;
    d.startDelay = startDelay;
    d.endDelay = endDelay;
    d.startReadY = startRead;
    d.endReadY = endRead;
    // Takes out the offset that B added, so a pass starting at B begins at rasterY itself. The end
    // pass is placed one row inside the far edge: rasterY 20, 5 rows and zoom 1 give 24, the last
    // of rows 20 to 24.
    d.startDrawY = static_cast<float>(startBase + h - (zy <= 0.0 ? 1.0 : 0.0));
    d.endDrawY = static_cast<float>(endBase + h - (zy > 0.0 ? 1.0 : 0.0));
    return true;
}

void pixCopyPrepare(GLContext* c, PixelXferDesc* d) {
    const GLenum format = d->dest.format;
    // Expects a descriptor that is already clipped, as it uses the read origin and the destination
    // columns and rows. For CPU-kept buffers the source rectangle and the destination rectangle
    // are both passed to fillRect before the wait.
    if (SoftwareDepthOrStencil(c, format)) {
        if (c->backend.fillRect) {
            int32_t r[4];
            DrawableRect(c, TruncInt(d->readX), TruncInt(d->readY), d->width, d->height, r);
            c->backend.fillRect(c, r[0], r[1], r[2], r[3]);
            DrawableRect(c, d->startCol, d->startRow, d->columns, d->rows, r);
            c->backend.fillRect(c, r[0], r[1], r[2], r[3]);
        }
        if (format == GL_DEPTH_COMPONENT) Call(c, c->backend.depthFastPathHook);
        Call(c, c->backend.finish);
        return;
    }
    FlushAndFinish(c);
}

namespace {

// A copy that converts nothing goes to the back end's copy, then, when that
// declines, to its read-buffer copy; true when one of them did it.
bool OfferCopy(GLContext* c, PixelXferDesc* d) {
    const BackendProcs& b = c->backend;
    if (b.copyPixels && b.copyPixels(c, d)) return true;
    return b.readPixels && b.readPixels(c, d);
}

// The copy's rows: a supersampled back buffer is read through its resolved
// copy, which afterwards goes back to where it came from.
void CopyRows(GLContext* c, PixelXferDesc* d) {
    DrawablePrivate* drawable = c->drawable;
    SwColorBuffer* read = ReadRecord(c);
    const bool color = d->dest.format != GL_DEPTH_COMPONENT && d->dest.format != GL_STENCIL_INDEX;
    const bool resolved = color && drawable && c->readBuffer == GL_BACK && drawable->supersampled &&
                          (drawable->fsaaMode == 3 || drawable->fsaaMode == 4) && drawable->back &&
                          drawable->resolve &&
                          icdBlitSurfaceRect(drawable, drawable->back, drawable->resolve, nullptr, false);
    DrawableBuffer* saved = read->head.surface;
    if (resolved) read->head.surface = drawable->resolve;
    // Kept so that the descriptor leaves with the width it came with, whatever the copy did to it
    // in between.
    const int32_t width = d->width;
    d->stageCount = 0;
    PixelChainRequest q{kPixFromFramebuffer, kPixToFramebuffer, kPixPurposeCopy, 1, nullptr, nullptr};
    pixBuildStageChain(c, d, &q);
    d->spanRender = q.writer;
    d->spanReader = q.reader;
    // The back end is asked only when no conversion stage is needed and the read surface was not
    // swapped; if it declines, the CPU runner does the copy.
    if (d->stageCount > 0 || resolved || !OfferCopy(c, d)) pixPickCopyRunner(d)(c, d);
    d->width = width;
    if (resolved) {
        // The record gets its own surface back before the second blit, whose last argument differs
        // from the first one's.
        read->head.surface = saved;
        icdBlitSurfaceRect(drawable, drawable->back, drawable->resolve, nullptr, true);
    }
}

}  // namespace

void pixCopyPixelsGeneric(GLContext* c, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format) {
    PixelXferDesc d{};
    pixSetupCopyPixels(c, &d, x, y, width, height, format);
    if (!pixClipCopyRect(c, &d)) return;
    const BackendProcs& b = c->backend;
    // A blended copy can be done as a read into memory followed by a draw. Overlap rules it out
    // here, and the size tests keep negative sizes from turning into huge unsigned ones.
    if ((c->gl.enables & kEnableBlend) && b.readPixelsToClient && b.drawPixelsFast && !d.overlap && width > 0 &&
        height > 0) {
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        // If the allocation fails, the copy simply continues on the ordinary path below.
        if (void* buffer = std::malloc(bytes)) {
            // The buffer holds the rectangle tightly: the application's row
            // length, skips and alignment would step outside it.
            PixelStoreModes& pack = c->textures.pack;
            PixelStoreModes& unpack = c->textures.unpack;
            const PixelStoreModes savedPack = pack, savedUnpack = unpack;
            pack = unpack = PixelStoreModes{0, 0, 0, 0, 0, 1, 0, 0};
            // The draw is tried only if the read succeeded. If either declines, the framebuffer
            // copy below still does the whole job.
            const bool done = b.readPixelsToClient(c, x, y, width, height, format, GL_UNSIGNED_BYTE, buffer, 0) &&
                              b.drawPixelsFast(c, width, height, format, GL_UNSIGNED_BYTE, buffer, 0);
            // The application's modes go back before the early return, so both outcomes leave them
            // unchanged.
            pack = savedPack;
            unpack = savedUnpack;
            std::free(buffer);
            if (done) return;
        }
    }
    const uint32_t mask = CopyLockMask(c, format);
    swLockBuffers(c, mask);
    CopyRows(c, &d);
    // Render caches are flushed while the buffers are still locked.
    Call(c, c->backend.flushRenderCaches);
    swUnlockBuffers(c, mask);
}
