/*
 * Moves pixels one row at a time between the colour, depth and stencil buffers and plain arrays,
 * for the software draw, read and copy paths. Readers start at the descriptor's readX and readY
 * and fill the output array, giving zero for pixels they may not touch; they leave the descriptor
 * unchanged. Writers repeat a source row over the destination rows it covers and advance startRow
 * and rows, so their calls must follow the order of the source rows. Colour, index and depth
 * writers send fragments through the fragment procedure, while stencil writers store directly.
 * pixInstallSpanProcs publishes the float versions in the context, and pixFindDirectWriter hands
 * out those that take raw elements.
 */
#include "opengl/textures/pixel_spans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/fog.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/pixel_transfer.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/tex_sample.h"

namespace {

using Desc = PixelXferDesc;

// Truncates toward zero with every input defined: NaN gives 0, and the limits are the largest
// floats whose conversion still fits in an int32_t.
int32_t TruncInt(float v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

// Whether window pixel (x, y) lies on the drawable: a reader never takes a
// surface's memory outside it, whatever the rectangle it was handed.
bool OnDrawable(const GLContext* c, int32_t x, int32_t y) {
    // Works in 64 bits because x minus the window bias could overflow an int32_t when x comes from
    // an extreme raster or read position.
    const DrawablePrivate* d = c->drawable;
    if (!d) return false;
    const int64_t dx = static_cast<int64_t>(x) - c->limits.windowBiasX;
    const int64_t dy = static_cast<int64_t>(y) - c->limits.windowBiasY;
    return dx >= 0 && dy >= 0 && dx < d->bufferWidth && dy < d->bufferHeight;
}

// The scissor rectangle is half open: left and top are inside, right and bottom are not.
bool InClipBox(const GLContext* c, int32_t x, int32_t y) {
    const int32_t* box = c->view.scissorRect;
    return x >= box[0] && x < box[2] && y >= box[1] && y < box[3];
}

// Number of columns source pixel i stands for; without a zoom table each pixel counts for one. A
// step may be 0, in which case a zoomed write drops the pixel.
uint32_t Step(const Desc* d, int32_t i) { return d->zoomSteps ? d->zoomSteps[i] : 1u; }

// ---- readers --------------------------------------------------------------------

// The part of the window a colour read may take pixels from: the colour
// record's surface can hold less of the window than the drawable has (the
// screen under a window partly off it), and nothing outside it is read.
struct ColourBox {
    // Starts unbounded, so a read that passes no colour record (depth and stencil) is limited by
    // the drawable alone.
    int32_t box[4] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    ColourBox(const GLContext* c, const SwColorBuffer* colour) {
        if (colour) swHoldToColourSurface(c, colour, box);
    }
    bool Has(int32_t x, int32_t y) const { return x >= box[0] && x < box[2] && y >= box[1] && y < box[3]; }
};

// Calls fetch(x, y, i) for the `width` pixels of the row, x advancing by the
// zoom steps (Picking) or by 1; `colour` (the record read, for colour
// reads) narrows the pixels on the drawable to those its surface has.
template <bool Picking, typename Fetch>
void ReadRow(GLContext* c, Desc* d, const SwColorBuffer* colour, Fetch fetch) {
    const ColourBox held(c, colour);
    // The column is kept in 64 bits since large zoom steps can carry it past the int32_t range;
    // such columns count as off the drawable instead of wrapping back onto it.
    int64_t x = TruncInt(d->readX);
    const int32_t y = TruncInt(d->readY);
    for (int32_t i = 0; i < d->width; ++i) {
        const bool on = x >= INT32_MIN && x <= INT32_MAX && OnDrawable(c, static_cast<int32_t>(x), y) &&
                        held.Has(static_cast<int32_t>(x), y);
        // The callback runs for off-surface pixels too, so that every output slot gets a value.
        // Their x is passed as 0 and must not be used to address memory.
        fetch(on, static_cast<int32_t>(on ? x : 0), y, i);
        x += Picking ? Step(d, i) : 1;
    }
}

// Falls back to the front buffer when no read buffer is selected.
SwColorBuffer* ReadRecord(GLContext* c) { return c->swr.read ? c->swr.read : &c->swr.front; }

// Fetches a full four-component pixel and keeps the first, which is where the index travels.
// Pixels off the surface, or a surface that cannot be fetched, give index 0.
template <bool Picking>
void ReadIndex(GLContext* c, Desc* d, void* out) {
    SwColorBuffer* r = ReadRecord(c);
    auto* o = static_cast<float*>(out);
    const bool present = swColourFetchable(r);
    ReadRow<Picking>(c, d, r, [&](bool on, int32_t x, int32_t y, int32_t i) {
        float v[4] = {};
        if (on && present) r->fetchPixel(r, x, y, v);
        o[i] = v[0];
    });
}

// The depth element at (x, y) at the buffer's precision.
uint32_t DepthElement(GLContext* c, int32_t x, int32_t y) {
    const SwDepthBuffer& r = c->swr.depth;
    const DrawableBuffer* s = r.head.surface;
    if (!s || !s->address) return 0;
    // The element is copied out with memcpy, which needs no alignment of the address. In a 4-byte
    // element with 24 depth bits the top byte is not depth and is masked off below.
    const uint8_t* p = swScreenPixelAddress(c, s, x, y);
    if (r.elementSize == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return r.bits == 24 ? v & 0xFFFFFFu : v;
}

// The largest value a stored depth element can take, which is fullScale moved down by the
// element's shift. For example, a fullScale of 0xFFFFFF00 with a shift of 8 gives 0xFFFFFF. Shifts
// of 32 or more are undefined in C++, so they yield 0.
uint32_t DepthUnit(const GLContext* c) {
    const SwDepthBuffer& r = c->swr.depth;
    return r.shift >= 32 ? 0u : r.fullScale >> r.shift;
}

// Scales elements to 0..1 by multiplying with the reciprocal of DepthUnit. A unit of 0 makes the
// reciprocal 0, so the whole row reads as 0 rather than dividing by zero.
template <bool Picking>
void ReadDepth(GLContext* c, Desc* d, void* out) {
    const uint32_t unit = DepthUnit(c);
    const float inverse = unit ? 1.0f / static_cast<float>(unit) : 0.0f;
    auto* o = static_cast<float*>(out);
    ReadRow<Picking>(c, d, nullptr, [&](bool on, int32_t x, int32_t y, int32_t i) {
        const float v = on ? static_cast<float>(DepthElement(c, x, y)) * inverse : 0.0f;
        // The single-precision product can round above 1 for the largest elements.
        o[i] = Picking ? v : std::min(v, 1.0f);
    });
}

template <bool Picking>
void ReadStencil(GLContext* c, Desc* d, void* out) {
    SwStencilBuffer* r = &c->swr.stencil;
    auto* o = static_cast<float*>(out);
    // Checked once for the row: without a mapped surface and a fetch procedure all pixels read as
    // 0.
    const bool present = r->head.surface && r->head.surface->address && r->fetch;
    ReadRow<Picking>(c, d, nullptr, [&](bool on, int32_t x, int32_t y, int32_t i) {
        o[i] = on && present ? static_cast<float>(r->fetch(r, x, y)) : 0.0f;
    });
}

// ---- writers --------------------------------------------------------------------

// Draws the destination rows the current source row covers. emit(i, x, y)
// writes source pixel i at (x, y); Zoom gives each pixel its zoom step's
// columns, otherwise one column a pixel from startCol.
template <bool Zoom, typename Emit>
void WriteRows(Desc* d, Emit emit) {
    // The source row covers the rows from startRow up to, not including, the truncated end of its
    // zoomed height. With rasterY 10, zoomY 2.5 and yStep 1 the target is 12, so rows 10 and 11
    // are written; from rasterY 12.5 the next target is 15, giving rows 12 to 14. A small zoom can
    // leave the target at startRow, and the source row is then skipped. rasterY is only read here,
    // so it has to move on between calls.
    const int32_t target = TruncInt(d->rasterY + d->zoomY);
    // Unzoomed rows are one column a pixel, so the clipped column count limits them directly.
    // Zoomed rows get their extent from the steps instead.
    const int32_t pixels = Zoom ? d->width : std::min(d->width, d->columns);
    // Only rows between the cursor and the target, in the y direction: a
    // target behind the cursor writes nothing rather than every row left.
    while ((static_cast<int64_t>(target) - d->startRow) * d->yStep > 0 && d->rows > 0) {
        int64_t x = d->startCol;
        for (int32_t i = 0; i < pixels; ++i) {
            const uint32_t n = Zoom ? Step(d, i) : 1u;
            for (uint32_t k = 0; k < n; ++k, x += d->xStep) emit(i, static_cast<int32_t>(x), d->startRow);
        }
        d->startRow += d->yStep;
        --d->rows;
    }
    // Set even when rows ran out or the target lay behind the cursor, so the next source row
    // starts where this one ends.
    d->startRow = target;
}

// The fragments keep to the clip box, which covers the window; the draw
// record's surface may hold less of it (the screen under a window partly
// off it), and nothing outside that is written.
struct FragmentSink {
    GLContext* c;
    SwColorBuffer* record;
    SwFragmentProc proc;
    ColourBox held;
    // Members are initialised in declaration order, and held needs record, so record must stay
    // declared before it. A procedure in pixelDerived takes precedence over the context's ordinary
    // one.
    explicit FragmentSink(GLContext* context)
        : c(context), record(context->swr.draw ? context->swr.draw : &context->swr.front),
          proc(context->pixelDerived.fragmentProc ? context->pixelDerived.fragmentProc : context->swr.fragmentProc),
          held(context, record) {}
    // Without a fragment procedure the fragment is dropped silently.
    void Put(SwFragment& f) const {
        if (proc && held.Has(f.x, f.y)) proc(record, &f);
    }
};

// Takes four floats a pixel. All fragments share the descriptor's fragmentZ, since a colour image
// carries no depth of its own.
template <bool Zoom>
void WriteRgba(GLContext* c, Desc* d, const void* in) {
    const FragmentSink sink(c);
    const auto* s = static_cast<const float*>(in);
    WriteRows<Zoom>(d, [&](int32_t i, int32_t x, int32_t y) {
        SwFragment f{x, y, static_cast<uint32_t>(d->fragmentZ), {s[4 * i], s[4 * i + 1], s[4 * i + 2], s[4 * i + 3]}};
        sink.Put(f);
    });
}

// Colour indices travel in the first colour word.
void PutIndex(const FragmentSink& sink, const Desc* d, int32_t x, int32_t y, uint32_t index) {
    SwFragment f{x, y, static_cast<uint32_t>(d->fragmentZ), {static_cast<float>(index), 0.0f, 0.0f, 0.0f}};
    sink.Put(f);
}

// Negative values go through a signed integer so that they wrap as two's complement: -1.0 becomes
// 0xFFFFFFFF, which a mask of 0xFF turns into 255. NaN gives 0, and values from 4294967040, the
// largest float below 2^32, saturate to all ones because converting anything larger is undefined.
uint32_t FloatIndex(float v) {
    if (!(v >= 0.0f)) return v < 0.0f ? static_cast<uint32_t>(static_cast<int32_t>(std::max(v, -2147483520.0f))) : 0u;
    return v >= 4294967040.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// The mask is applied after the conversion to an integer, so out-of-range indices wrap rather than
// clamp.
template <bool Zoom>
void WriteIndex(GLContext* c, Desc* d, const void* in) {
    const FragmentSink sink(c);
    const uint32_t mask = pixIndexMask(c);
    const auto* s = static_cast<const float*>(in);
    WriteRows<Zoom>(d, [&](int32_t i, int32_t x, int32_t y) { PutIndex(sink, d, x, y, FloatIndex(s[i]) & mask); });
}

// Depth images carry no colour, so their fragments take the current raster colour, scaled to the
// range the colour buffer works in.
void RasterColor(GLContext* c, float out[4]) {
    float full[4];
    pixColorFullScale(c, full);
    for (int k = 0; k < 4; ++k) out[k] = c->gl.raster.color[k] * full[k];
}

template <bool Zoom>
void WriteDepth(GLContext* c, Desc* d, const void* in) {
    const FragmentSink sink(c);
    float color[4];
    RasterColor(c, color);
    // Kept in double because a float has only 24 bits of mantissa: a fullScale of 0xFFFFFFFF would
    // round up to 2^32 and a depth of 1.0 would no longer fit in 32 bits.
    const double full = c->swr.depth.fullScale;
    const auto* s = static_cast<const float*>(in);
    WriteRows<Zoom>(d, [&](int32_t i, int32_t x, int32_t y) {
        const uint32_t z = pixFragmentDepth(full * static_cast<double>(s[i]));
        SwFragment f{x, y, z, {color[0], color[1], color[2], color[3]}};
        sink.Put(f);
    });
}

// Stencil stores bypass the fragment path, so they keep to the clip box
// (and the visible rectangles) themselves.
struct StencilSink {
    GLContext* c;
    SwStencilBuffer* r;
    uint32_t mask;
    bool present, clipRects;
    explicit StencilSink(GLContext* context) : c(context), r(&context->swr.stencil) {
        // Keeps only the bits the buffer has, for example 0xFF for 8 bits. The 32-bit case is
        // separate because shifting a 32-bit value by 32 is undefined.
        mask = r->bits >= 32 ? ~0u : (1u << r->bits) - 1;
        present = r->head.surface && r->head.surface->address && r->store;
        clipRects = (context->swr.rasterFlags[0] & kSwRfClipRects) != 0;
    }
    void Put(int32_t x, int32_t y, uint32_t value) const {
        // The presence test must come first, as the store procedure may be null. The visible
        // rectangles are searched only when the raster flags ask for it and the cheaper box test
        // has passed.
        if (!present || !InClipBox(c, x, y)) return;
        if (clipRects && !pixPointInClipRects(c, x, y)) return;
        r->store(r, x, y, value & mask);
    }
};

template <bool Zoom>
void WriteStencil(GLContext* c, Desc* d, const void* in) {
    const StencilSink sink(c);
    const auto* s = static_cast<const float*>(in);
    WriteRows<Zoom>(d, [&](int32_t i, int32_t x, int32_t y) { sink.Put(x, y, FloatIndex(s[i])); });
}

// ---- direct writers -------------------------------------------------------------

template <typename T>
T Element(const uint8_t* p, int32_t i) {
    // Client images need not be aligned to their element size, so the element is copied instead of
    // read through a cast pointer.
    T v;
    std::memcpy(&v, p + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    return v;
}

// Byte pixels of `Bytes` components through the cur tables; one component
// is an index into all four.
template <int Bytes, bool Zoom>
void WriteTableBytes(GLContext* c, Desc* d, const void* in, void*) {
    const PixelLookupTables& t = c->pixelDerived.tables;
    if (!t.curRed || !t.curGreen || !t.curBlue || !t.curAlpha) return;
    const FragmentSink sink(c);
    const auto* s = static_cast<const uint8_t*>(in);
    WriteRows<Zoom>(d, [&](int32_t i, int32_t x, int32_t y) {
        const uint8_t* p = s + static_cast<size_t>(i) * Bytes;
        const uint8_t r = p[0], g = Bytes >= 3 ? p[1] : p[0], b = Bytes >= 3 ? p[2] : p[0];
        const uint8_t a = Bytes == 4 ? p[3] : Bytes == 3 ? 255 : p[0];
        SwFragment f{x, y, static_cast<uint32_t>(d->fragmentZ), {t.curRed[r], t.curGreen[g], t.curBlue[b], t.curAlpha[a]}};
        sink.Put(f);
    });
}

// The byte selects a float from the index table, and that entry becomes the index written. Without
// a table the row is not written.
template <bool Zoom>
void WriteIndexBytes(GLContext* c, Desc* d, const void* in, void*) {
    const float* table = c->pixelDerived.tables.curIndex;
    if (!table) return;
    const FragmentSink sink(c);
    const auto* s = static_cast<const uint8_t*>(in);
    WriteRows<Zoom>(d, [&](int32_t i, int32_t x, int32_t y) { PutIndex(sink, d, x, y, FloatIndex(table[s[i]])); });
}

// Reads the integers directly, so the only step between client memory and the fragment is the
// index mask.
template <typename T, bool Zoom>
void WriteIndexElements(GLContext* c, Desc* d, const void* in, void*) {
    const FragmentSink sink(c);
    const uint32_t mask = pixIndexMask(c);
    const auto* s = static_cast<const uint8_t*>(in);
    WriteRows<Zoom>(d, [&](int32_t i, int32_t x, int32_t y) { PutIndex(sink, d, x, y, Element<T>(s, i) & mask); });
}

// No masking is needed here, because StencilSink cuts each value to the buffer's bits.
template <typename T, bool Zoom>
void WriteStencilElements(GLContext* c, Desc* d, const void* in, void*) {
    const StencilSink sink(c);
    const auto* s = static_cast<const uint8_t*>(in);
    WriteRows<Zoom>(d, [&](int32_t i, int32_t x, int32_t y) { sink.Put(x, y, Element<T>(s, i)); });
}

template <bool Zoom>
void WriteDepthInts(GLContext* c, Desc* d, const void* in, void*) {
    const FragmentSink sink(c);
    float color[4];
    RasterColor(c, color);
    const SwDepthBuffer& r = c->swr.depth;
    // Client depths are full 32-bit integers, and this shift brings them down to the scale of a
    // fragment's depth, bits plus shift wide. With 16 bits and shift 0 it is 16, so 0xFFFFFFFF
    // becomes 0xFFFF; with 24 bits and shift 8 it is 0 and the value passes unchanged. The clamp
    // keeps the shift count defined.
    const int32_t down = std::clamp(32 - r.shift - r.bits, 0, 31);
    const auto* s = static_cast<const uint8_t*>(in);
    WriteRows<Zoom>(d, [&](int32_t i, int32_t x, int32_t y) {
        SwFragment f{x, y, Element<uint32_t>(s, i) >> down, {color[0], color[1], color[2], color[3]}};
        sink.Put(f);
    });
}

// One raw element format with its two writers: unit for one column a pixel, zoom for columns
// counted by the zoom steps.
struct DirectRow {
    PixDirectWriter kind;
    PixSpanProc unit, zoom;
};
// Searched by kind, not indexed by it, so the order of the rows is free.
constexpr DirectRow kDirectWriters[] = {
    {PixDirectWriter::RgbBytes, &WriteTableBytes<3, false>, &WriteTableBytes<3, true>},
    {PixDirectWriter::RgbaBytes, &WriteTableBytes<4, false>, &WriteTableBytes<4, true>},
    {PixDirectWriter::IndexBytesToRgba, &WriteTableBytes<1, false>, &WriteTableBytes<1, true>},
    {PixDirectWriter::IndexBytes, &WriteIndexBytes<false>, &WriteIndexBytes<true>},
    {PixDirectWriter::StencilBytes, &WriteStencilElements<uint8_t, false>, &WriteStencilElements<uint8_t, true>},
    {PixDirectWriter::IndexShorts, &WriteIndexElements<uint16_t, false>, &WriteIndexElements<uint16_t, true>},
    {PixDirectWriter::StencilShorts, &WriteStencilElements<uint16_t, false>, &WriteStencilElements<uint16_t, true>},
    {PixDirectWriter::IndexInts, &WriteIndexElements<uint32_t, false>, &WriteIndexElements<uint32_t, true>},
    {PixDirectWriter::DepthInts, &WriteDepthInts<false>, &WriteDepthInts<true>},
};

// Tests for 2^n - 1: adding 1 to 0xFFFF gives 0x10000, which shares no bit with it, while 0xFF00
// and 0xFF01 do share bits. 0xFFFFFFFF wraps to 0 and passes as well; 0 is excluded explicitly.
bool AllOnes(uint32_t v) { return v != 0 && (v & (v + 1)) == 0; }

}  // namespace

void pixReadIndex(GLContext* c, PixelXferDesc* d, const void*, void* out) { ReadIndex<true>(c, d, out); }
void pixReadIndexSpan(GLContext* c, PixelXferDesc* d, const void*, void* out) { ReadIndex<false>(c, d, out); }

void pixReadRgbaZoomSteps(GLContext* c, PixelXferDesc* d, const void*, void* out) {
    SwColorBuffer* r = ReadRecord(c);
    auto* o = static_cast<float*>(out);
    const bool present = swColourFetchable(r);
    ReadRow<true>(c, d, r, [&](bool on, int32_t x, int32_t y, int32_t i) {
        float* p = o + 4 * static_cast<size_t>(i);
        // Cleared first, so pixels that cannot be fetched come out as zero in all components,
        // alpha included.
        p[0] = p[1] = p[2] = p[3] = 0.0f;
        if (on && present) r->fetchPixel(r, x, y, p);
    });
}

void pixReadRgbaSpan(GLContext* c, PixelXferDesc* d, const void*, void* out) {
    SwColorBuffer* r = ReadRecord(c);
    auto* o = static_cast<float(*)[4]>(out);
    const int32_t x = TruncInt(d->readX), y = TruncInt(d->readY);
    const DrawablePrivate* drawable = c->drawable;
    const ColourBox held(c, r);
    // Last column of the row, inclusive and in 64 bits so that a wide row cannot overflow.
    const int64_t last = static_cast<int64_t>(x) + d->width - 1;
    // A row is contiguous, so testing its two ends against the drawable and the surface proves all
    // of it readable. With no bias and a drawable 640 wide, a read of 40 pixels from column 600
    // ends at 639 and qualifies; 41 pixels do not.
    const bool whole = drawable && r->readSpan && swColourFetchable(r) && d->width > 0 && OnDrawable(c, x, y) &&
                       last - c->limits.windowBiasX < drawable->bufferWidth && held.Has(x, y) && last < held.box[2];
    if (whole) {
        r->readSpan(r, x, y, o, d->width);
        return;
    }
    // A row that is partly outside, or has no span reader, goes pixel by pixel with zeros for what
    // cannot be read. The steps are 1 when the descriptor has no zoom table.
    pixReadRgbaZoomSteps(c, d, nullptr, out);
}

void pixReadDepth(GLContext* c, PixelXferDesc* d, const void*, void* out) { ReadDepth<true>(c, d, out); }
void pixReadDepthSpan(GLContext* c, PixelXferDesc* d, const void*, void* out) { ReadDepth<false>(c, d, out); }
void pixReadStencil(GLContext* c, PixelXferDesc* d, const void*, void* out) { ReadStencil<true>(c, d, out); }
void pixReadStencilSpan(GLContext* c, PixelXferDesc* d, const void*, void* out) { ReadStencil<false>(c, d, out); }

void pixReadDepthRaw(GLContext* c, PixelXferDesc* d, const void*, void* out) {
    // Places the element in the top bits of a 32-bit integer with zeros below: a 24-bit 0xFFFFFF
    // is returned as 0xFFFFFF00 and a 16-bit 0xFFFF as 0xFFFF0000.
    const int32_t up = std::clamp(32 - c->swr.depth.bits, 0, 31);
    auto* o = static_cast<uint8_t*>(out);
    ReadRow<false>(c, d, nullptr, [&](bool on, int32_t x, int32_t y, int32_t i) {
        const uint32_t v = on ? DepthElement(c, x, y) << up : 0u;
        std::memcpy(o + 4 * static_cast<size_t>(i), &v, 4);
    });
}

void pixWriteIndex(GLContext* c, PixelXferDesc* d, const void* in, void*) { WriteIndex<false>(c, d, in); }
void pixWriteIndexZoom(GLContext* c, PixelXferDesc* d, const void* in, void*) { WriteIndex<true>(c, d, in); }
void pixWriteRgba(GLContext* c, PixelXferDesc* d, const void* in, void*) { WriteRgba<false>(c, d, in); }
void pixWriteRgbaZoom(GLContext* c, PixelXferDesc* d, const void* in, void*) { WriteRgba<true>(c, d, in); }
void pixWriteDepth(GLContext* c, PixelXferDesc* d, const void* in, void*) { WriteDepth<false>(c, d, in); }
void pixWriteDepthZoom(GLContext* c, PixelXferDesc* d, const void* in, void*) { WriteDepth<true>(c, d, in); }
void pixWriteStencil(GLContext* c, PixelXferDesc* d, const void* in, void*) { WriteStencil<false>(c, d, in); }
void pixWriteStencilZoom(GLContext* c, PixelXferDesc* d, const void* in, void*) { WriteStencil<true>(c, d, in); }

// The second index means opposite things in the two tables: reader slot 0 follows the zoom steps
// and slot 1 reads consecutive pixels, while writer slot 0 is the unzoomed version and slot 1 the
// zoomed one. Code choosing a slot must not share one flag between them.
void pixInstallSpanProcs(GLContext* context) {
    PixelSpanProcs& p = context->pixelDerived.spanProcs;
    p.reader[kPixSpanIndex][0] = &pixReadIndex;
    p.reader[kPixSpanIndex][1] = &pixReadIndexSpan;
    p.reader[kPixSpanRgba][0] = &pixReadRgbaZoomSteps;
    p.reader[kPixSpanRgba][1] = &pixReadRgbaSpan;
    p.reader[kPixSpanDepth][0] = &pixReadDepth;
    p.reader[kPixSpanDepth][1] = &pixReadDepthSpan;
    p.reader[kPixSpanStencil][0] = &pixReadStencil;
    p.reader[kPixSpanStencil][1] = &pixReadStencilSpan;
    p.writer[kPixSpanIndex][0] = &pixWriteIndex;
    p.writer[kPixSpanIndex][1] = &pixWriteIndexZoom;
    p.writer[kPixSpanRgba][0] = &pixWriteRgba;
    p.writer[kPixSpanRgba][1] = &pixWriteRgbaZoom;
    p.writer[kPixSpanDepth][0] = &pixWriteDepth;
    p.writer[kPixSpanDepth][1] = &pixWriteDepthZoom;
    p.writer[kPixSpanStencil][0] = &pixWriteStencil;
    p.writer[kPixSpanStencil][1] = &pixWriteStencilZoom;
}

// Returns null for a kind that has no row in the table, so the result needs a check before it is
// called.
PixSpanProc pixFindDirectWriter(PixDirectWriter kind, bool zoom) {
    for (const DirectRow& row : kDirectWriters)
        if (row.kind == kind) return zoom ? row.zoom : row.unit;
    return nullptr;
}

// Tells whether integer depths can be written by shifting alone, as WriteDepthInts does. A shift
// maps 0xFFFFFFFF to an all-ones element, which is the far end of the range only if the largest
// element is itself all ones. The range tests come first so that DepthUnit never shifts by a
// negative count.
bool pixDepthTakesRawInts(const GLContext* context) {
    const SwDepthBuffer& r = context->swr.depth;
    // The element's all-ones value is 2^bits - 1 by construction.
    return r.bits > 0 && r.shift >= 0 && r.shift < 32 && AllOnes(DepthUnit(context));
}

bool pixFragmentsTexturedOrFogged(const GLContext* context) {
    return (context->gl.enables & kEnableFog) != 0 || swAnyUnitSamples(context);
}

// Applies texture and then fog to the fragment's colour in place. Texture coordinates and fog
// distance both come from the raster position's vertex, so they are the same for all fragments of
// an image. Units run in ascending order, each working on the colour the one before it left.
void pixTextureFogFragment(GLContext* context, SwFragment* fragment) {
    GLContext* c = context;
    const SwVertex& raster = c->rasterState.vertex;
    uint32_t& active = c->gl.en.activeTexture;
    // The active unit is application state and is only borrowed by the loop, because
    // texPickSampleProcs takes no unit argument. It has to be restored before returning.
    const uint32_t saved = active;
    for (uint32_t u = 0; u < swTextureUnitCount(c) && u < kSwMaxUnits; ++u) {
        if (!swUnitSamples(c, u)) continue;
        active = u;
        if (!c->textures.sampling[u].sample) texPickSampleProcs(c);
        // Coordinates are divided by q here, so the sampler gets 1 in its place: (2, 4, 0, 2) has
        // a factor of 0.5 and is sampled at (1, 2, 0).
        const float* tc = raster.texCoord[u];
        // A q of 0 gives coordinates of 0 rather than a division by zero.
        const float factor = tc[3] != 0.0f ? 1.0f / tc[3] : 0.0f;
        swTextureFragment(c, u, fragment->color, tc[0] * factor, tc[1] * factor, tc[2] * factor, 1.0f);
    }
    active = saved;
    if ((c->gl.enables & kEnableFog) && c->swr.fogFragmentProc)
        c->swr.fogFragmentProc(c, fragment, swFogVertexDistance(c, &raster));
}

// Has the signature of a fragment procedure, so it can stand in front of the ordinary one. It
// works on a copy because the caller's fragment is const. It passes on to swr.fragmentProc and not
// to the pixelDerived one that FragmentSink prefers; were this wrapper installed there, calling
// that would recurse without end.
void pixFragmentWrapper(SwColorBuffer* record, const SwFragment* fragment) {
    GLContext* c = record->head.context;
    if (!c) return;
    SwFragment copy = *fragment;
    pixTextureFogFragment(c, &copy);
    if (c->swr.fragmentProc) c->swr.fragmentProc(record, &copy);
}
