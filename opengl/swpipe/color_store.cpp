// Colour-buffer access: the colour records of the drawable's buffers, the
// per-pixel store (blend, dither, pack, logic op, write mask), the span
// stores and clears built on it, the fetch procs, and the choice of draw
// and read buffers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/color_helpers.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/span_wide.h"
#include "opengl/swpipe/swpipe.h"

namespace {

// The 4 x 4 ordered-dither matrix, by (y mod 4) x 4 + (x mod 4).
constexpr const uint8_t* kDither = kSwDitherMatrix;

int32_t TrailingZeros(uint32_t m) {
    if (!m) return 0;
    int32_t n = 0;
    while (!(m & 1)) {
        m >>= 1;
        ++n;
    }
    return n;
}

// 24-bit pixels are addressed directly: rows of (width x 3 + 3) rounded
// down to whole 4-byte words.
uint8_t* Address24(const SwColorBuffer* r, int32_t x, int32_t y) {
    const GLContext* c = r->head.context;
    const DrawableBuffer* s = r->head.surface;
    const ptrdiff_t rowBytes = (s->width * 3 + 3) & ~3;
    return s->address + (y - c->limits.windowBiasY) * rowBytes + (x - c->limits.windowBiasX) * 3;
}

template <int Bytes>
uint8_t* Address(SwColorBuffer* r, int32_t x, int32_t y) {
    if constexpr (Bytes == 3) return Address24(r, x, y);
    else return swPixelAddress(r->head.context, r->head.surface, x, y);
}

template <int Bytes>
uint32_t Load(const uint8_t* p) {
    if constexpr (Bytes == 1) return *p;
    else if constexpr (Bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (Bytes == 3) {
        return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <int Bytes>
void Store(uint8_t* p, uint32_t v) {
    if constexpr (Bytes == 1) *p = static_cast<uint8_t>(v);
    else if constexpr (Bytes == 2) {
        const auto h = static_cast<uint16_t>(v);
        std::memcpy(p, &h, 2);
    } else if constexpr (Bytes == 3) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// How a component becomes an integer: the per-pixel store truncates after
// its offset; the 16- and 24-bit whole-pixel forms take the nearest integer
// after theirs (ties to even, as the processor rounds by default).
enum class Rounding { kTruncate, kNearest };

// The nearest whole number, ties to even, without a library call per
// component: adding and taking away 2^23 leaves the float rounded in the
// processor's default mode. From 2^23 on every float is whole already.
float NearestEven(float t) {
    constexpr float kWhole = 8388608.0f;
    if (!(std::fabs(t) < kWhole)) return t;
    return t < 0.0f ? (t - kWhole) + kWhole : (t + kWhole) - kWhole;
}

// One component, made an integer after the rounding offset and held to
// [0, limit] before it is shifted, so an overshoot never reaches its
// neighbours' bits.
uint32_t PackComponent(float value, float offset, int32_t limit, int32_t shift, Rounding rounding) {
    float t = value + offset;
    if (rounding == Rounding::kNearest) t = NearestEven(t);
    int32_t v = 0;
    if (t >= static_cast<float>(limit)) v = limit;
    else if (t > 0.0f) v = static_cast<int32_t>(t);
    return static_cast<uint32_t>(v) << shift;
}

uint32_t Pack(const SwColorBuffer* r, const float* color, float offset, bool alpha,
              Rounding rounding = Rounding::kTruncate) {
    uint32_t v = 0;
    for (int k = 0; k < 3; ++k) v |= PackComponent(color[k], offset, r->limiti[k], r->shift[k], rounding);
    if (alpha) v |= PackComponent(color[3], offset, r->limiti[3], r->shift[3], rounding);
    return v;
}

// The per-pixel store's offset at dither-matrix entry D: (2D + 1) / 32 with
// dither, else one half, before truncation.
float PixelOffset(bool dither, int32_t d) { return dither ? (2 * d + 1) / 32.0f : 0.5f; }

// The offsets and rounding of a form that writes whole pixels, by dither
// matrix entry. The 16-bit forms take the nearest integer, after adding
// (D - 7.5) / 16 when they dither; the 24-bit forms take the nearest integer
// and never dither. The other depths round as the per-pixel store does, so
// a whole-pixel form gives its results pixel by pixel.
struct WholeRounding {
    Rounding rounding;
    float offsets[16];
};
template <int Bytes>
WholeRounding WholeRoundingFor(bool dither) {
    WholeRounding w{Bytes == 2 || Bytes == 3 ? Rounding::kNearest : Rounding::kTruncate, {}};
    for (int i = 0; i < 16; ++i) {
        if constexpr (Bytes == 2) w.offsets[i] = dither ? (kDither[i] - 7.5f) / 16.0f : 0.0f;
        else if constexpr (Bytes == 3) w.offsets[i] = 0.0f;
        else w.offsets[i] = PixelOffset(dither, kDither[i]);
    }
    return w;
}

// The sixteen GL_LOGIC_OP_MODE operations of source s and stored d.
uint32_t LogicOp(GLenum op, uint32_t s, uint32_t d) {
    switch (op) {
    case GL_CLEAR: return 0;
    case GL_AND: return s & d;
    case GL_AND_REVERSE: return s & ~d;
    case GL_COPY: return s;
    case GL_AND_INVERTED: return ~s & d;
    case GL_NOOP: return d;
    case GL_XOR: return s ^ d;
    case GL_OR: return s | d;
    case GL_NOR: return ~(s | d);
    case GL_EQUIV: return ~(s ^ d);
    case GL_INVERT: return ~d;
    case GL_OR_REVERSE: return s | ~d;
    case GL_COPY_INVERTED: return ~s;
    case GL_OR_INVERTED: return ~s | d;
    case GL_NAND: return ~(s & d);
    case GL_SET: return ~0u;
    default: return s;
    }
}

template <int Bytes, bool Alpha>
void StorePixel(SwColorBuffer* r, const SwFragment* f) {
    GLContext* c = r->head.context;
    const uint32_t flags = c->swr.rasterFlags[0];
    if ((flags & kSwRfClipRects) && !pixPointInClipRects(c, f->x, f->y)) return;
    uint8_t* p = Address<Bytes>(r, f->x, f->y);
    const float offset = PixelOffset(Bytes < 4 && (flags & kSwRfDither), kDither[(f->y & 3) * 4 + (f->x & 3)]);
    float blended[4];
    const float* color = f->color;
    if ((flags & kSwRfBlend) && c->swr.blendProc) {
        c->swr.blendProc(c, r, f, blended);
        color = blended;
    }
    uint32_t s = Pack(r, color, offset, Alpha);
    const uint32_t d = Load<Bytes>(p);
    if (flags & kSwRfLogicOp) s = LogicOp(c->gl.logicOp, s, d);
    Store<Bytes>(p, (d & r->keepMask) | (s & r->writeMask));
}

template <int Bytes, bool Alpha>
void FetchPixel(SwColorBuffer* r, int32_t x, int32_t y, float* out) {
    const uint32_t v = Load<Bytes>(Address<Bytes>(r, x, y));
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<float>((v & r->componentMask[k]) >> r->shift[k]);
    if (!Alpha) out[3] = r->limitf[3];
}

bool ReadSpan(SwColorBuffer* r, int32_t x, int32_t y, float (*out)[4], int32_t count) {
    // A buffer without storage reads as 0.
    if (!swColourFetchable(r)) {
        for (int32_t i = 0; i < count; ++i) std::fill_n(out[i], 4, 0.0f);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) r->fetchPixel(r, x + i, y, out[i]);
    return false;
}

// The span store of a buffer written in full without blend or logic op:
// each pixel's packed colour is written whole, with the rounding of its
// depth's whole-pixel form. Only for surfaces addressed linearly, whose
// span pixels are adjacent.
template <int Bytes>
bool StoreSpanWhole(GLContext* c) {
    const SwSpan& s = c->swr.span;
    SwColorBuffer* r = s.target;
    const uint32_t flags = c->swr.rasterFlags[0];
    const bool clip = (flags & kSwRfClipRects) != 0;
    const WholeRounding w = WholeRoundingFor<Bytes>(Bytes < 4 && (flags & kSwRfDither));
    const bool alpha = Bytes == 4 && r->hasAlpha;
    const float* row = &w.offsets[(s.y & 3) * 4];
    uint8_t* p = Address<Bytes>(r, s.x, s.y);
    for (int32_t i = 0; i < s.length; ++i, p += Bytes) {
        const int32_t x = s.x + i;
        if (clip && !pixPointInClipRects(c, x, s.y)) continue;
        Store<Bytes>(p, Pack(r, s.colors[i], row[x & 3], alpha, w.rounding));
    }
    return false;
}

// The clear colour in the buffer's units, each component limited to its range.
void ClearColor(const SwColorBuffer* r, float* out) {
    const GLContext* c = r->head.context;
    if (c->layerContext) {
        // A layer plane clears to the index clear value, carried where the
        // plane's colour records keep the index.
        out[0] = c->gl.rop.clearIndex;
        out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const float* clear = c->gl.rop.clearColor;
    for (int k = 0; k < 4; ++k) out[k] = std::clamp(clear[k], 0.0f, 1.0f) * r->limitf[k];
}

// Every pixel through the per-pixel store, with blending and the logic op
// suspended; dither, the write masks and the visible-rectangle test apply.
void ClearRectPerPixel(SwColorBuffer* r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    GLContext* c = r->head.context;
    uint32_t& flags = c->swr.rasterFlags[0];
    const uint32_t saved = flags;
    flags &= ~(kSwRfBlend | kSwRfLogicOp);
    SwFragment f{0, 0, 0, {}};
    ClearColor(r, f.color);
    for (f.y = top; f.y < bottom; ++f.y)
        for (f.x = left; f.x < right; ++f.x) r->storePixel(r, &f);
    flags = saved;
}

// The same clear a row at a time: the packed value (or, dithering, the
// sixteen values of the 4 x 4 pattern) is computed once instead of per
// pixel. Only for surfaces addressed linearly and not shared with other
// windows; the per-pixel form serves the rest.
template <int Bytes>
void ClearRectRows(SwColorBuffer* r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    GLContext* c = r->head.context;
    const uint32_t flags = c->swr.rasterFlags[0];
    if (c->backend.pixelAddress || (flags & kSwRfClipRects)) return ClearRectPerPixel(r, left, top, right, bottom);
    float color[4];
    ClearColor(r, color);
    const bool alpha = Bytes == 4 && r->hasAlpha;
    const bool dither = Bytes < 4 && (flags & kSwRfDither);
    const uint32_t keep = r->keepMask;
    // A clear of every colour bit takes the whole-pixel rounding where its
    // depth has a clear of its own (16 bits dithered, 24 bits plain); every
    // other clear rounds as the per-pixel store.
    const bool wholeForm = !keep && ((Bytes == 2 && dither) || (Bytes == 3 && !dither));
    WholeRounding w = WholeRoundingFor<Bytes>(dither);
    if (!wholeForm) {
        w.rounding = Rounding::kTruncate;
        for (int i = 0; i < 16; ++i) w.offsets[i] = PixelOffset(dither, kDither[i]);
    }
    uint32_t values[16];
    for (int i = 0; i < 16; ++i) values[i] = Pack(r, color, w.offsets[i], alpha, w.rounding) & r->writeMask;
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* p = Address<Bytes>(r, left, y);
        const uint32_t* row = &values[(y & 3) * 4];
        if (!keep && !dither) {
            for (int32_t x = left; x < right; ++x, p += Bytes) Store<Bytes>(p, values[0]);
            continue;
        }
        for (int32_t x = left; x < right; ++x, p += Bytes) {
            const uint32_t v = row[x & 3];
            Store<Bytes>(p, keep ? (Load<Bytes>(p) & keep) | v : v);
        }
    }
}

void (*ClearRectFor(int32_t bytes))(SwColorBuffer*, int32_t, int32_t, int32_t, int32_t) {
    switch (bytes) {
    case 1: return &ClearRectRows<1>;
    case 2: return &ClearRectRows<2>;
    case 3: return &ClearRectRows<3>;
    case 4: return &ClearRectRows<4>;
    default: return &ClearRectPerPixel;
    }
}

struct StoreForms {
    SwFragmentProc store;
    void (*fetch)(SwColorBuffer*, int32_t, int32_t, float*);
};
StoreForms FormsFor(int32_t bytes, bool alpha) {
    switch (bytes) {
    case 1: return {&StorePixel<1, false>, &FetchPixel<1, false>};
    case 2: return {&StorePixel<2, false>, &FetchPixel<2, false>};
    case 3: return {&StorePixel<3, false>, &FetchPixel<3, false>};
    case 4: return alpha ? StoreForms{&StorePixel<4, true>, &FetchPixel<4, true>}
                         : StoreForms{&StorePixel<4, false>, &FetchPixel<4, false>};
    default: return {nullptr, nullptr};
    }
}

bool HasBothHooks(const DrawableBuffer* s) { return s && s->beginAccess && s->endAccess; }

// A colour buffer's fill through the context reaches the back end's buffer
// fill; without one it would fill nothing, so the host path clears instead.
bool BufferCanFill(GLContext* c, const DrawableBuffer* s) {
    return s->fill && (s->fill != &icdFillBuffer || c->backend.fillBuffer);
}

bool ChipDrawsEveryBuffer(GLContext* c) {
    const uint32_t chip = c->backend.hardwareBufferSet ? c->backend.hardwareBufferSet(c) : 0;
    return (c->swr.drawBits & ~chip) == 0;
}

void RefreshDepthLayout(GLContext* c) {
    SwDepthBuffer& d = c->swr.depth;
    DrawableBuffer* s = c->drawable ? c->drawable->depth : nullptr;
    d.head.surface = s;
    swSetDepthLayout(&d, s, c);
    d.compare = swDepthCompareProc(d.compareIndex, d.bits);
}

void RefreshStencilSurface(GLContext* c) {
    SwStencilBuffer& st = c->swr.stencil;
    const DrawablePrivate* d = c->drawable;
    st.head.surface = nullptr;
    st.byteOffset = 0;
    if (!d) return;
    if (swStencilInDepth(d)) {
        st.head.surface = d->depth;
        st.byteOffset = 3;
    } else if (d->stencil && d->stencil->address) {
        st.head.surface = d->stencil;
    }
}

}  // namespace

void swInitColorBuffer(SwColorBuffer* record, GLContext* context) {
    const uint32_t surfaceBit = record->surfaceBit;
    *record = SwColorBuffer{};
    record->surfaceBit = surfaceBit;
    swInitBufferRecord(&record->head);
    record->head.context = context;
    record->readSpan = &ReadSpan;
    record->clear = &swClearColorBuffer;
    record->clearRect = &ClearRectPerPixel;
    record->pick = &swPickColorBufferProcs;
    record->storeSpan = &swFlushCurrentSpan;
    record->storeSpanMasked = &swStoreSpanMasked;
    record->storeColors = &swStoreSpanColors;
    record->returnSpan = &swStoreAccumReturnSpan;
    const PixelFormatRecord& f = context->formatRecord;
    uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
    // A layer plane holds palette indexes and describes no components; its
    // index arrives as the red component (glIndex on a layer context sets
    // the colour (index, 0, 0)), so the record keeps it in the red place,
    // as wide as the plane.
    if (context->layerContext && !(masks[0] | masks[1] | masks[2] | masks[3]) && f.colorBits > 0 && f.colorBits < 32)
        masks[0] = (1u << f.colorBits) - 1;
    for (int k = 0; k < 4; ++k) {
        record->componentMask[k] = masks[k];
        record->shift[k] = TrailingZeros(masks[k]);
        record->limiti[k] = static_cast<int32_t>(masks[k] >> record->shift[k]);
        record->colorBits |= masks[k];
    }
    record->hasAlpha = masks[3] != 0;
    if (!record->hasAlpha) record->limiti[3] = 255;
    for (int k = 0; k < 4; ++k) record->limitf[k] = static_cast<float>(record->limiti[k]);
    for (int k = 0; k < 3; ++k) record->limit[k] = record->limiti[k];
    record->bitsPerPixel = f.colorBits;
    const int32_t bytes = f.colorBits == 8 ? 1 : f.colorBits == 16 ? 2 : f.colorBits == 24 ? 3 : f.colorBits == 32 ? 4 : 0;
    record->fetchPixel = FormsFor(bytes, record->hasAlpha).fetch;
}

void swAttachRasterBuffers(GLContext* context) {
    SwRasterState& r = context->swr;
    if (!r.ready) {
        r.front.surfaceBit = kSwBufferFront;
        r.back.surfaceBit = kSwBufferBack;
        swInitColorBuffer(&r.front, context);
        swInitColorBuffer(&r.back, context);
        swInitColorBuffer(&r.extra, context);
        swInitDepthBuffer(&r.depth, context);
        swInitStencilBuffer(&r.stencil, context);
        r.draw = r.read = &r.front;
        r.ready = 1;
    }
    SwSpan& s = r.span;
    s.colors = static_cast<float(*)[4]>(context->blocks.spanColors[0]);
    s.secondaries = static_cast<float(*)[4]>(context->blocks.spanColors[1]);
    s.destColors = static_cast<float(*)[4]>(context->blocks.spanColors[3]);
    s.mask = context->blocks.spanMask;
    r.front.head.surface = swContextFrontSurface(context);
    r.back.head.surface = swContextBackSurface(context);
    RefreshDepthLayout(context);
    RefreshStencilSurface(context);
}

void swPickColorBufferProcs(GLContext* context, SwColorBuffer* record) {
    if (context->layerContext) {
        // A layer plane holds colour indexes: the index write mask decides.
        record->writeMask = context->gl.indexMask;
        record->keepMask = ~record->writeMask;
    } else if (context->drawBuffer == GL_NONE) {
        record->writeMask = 0;
    } else {
        record->writeMask = 0;
        for (int k = 0; k < 4; ++k)
            if (context->gl.colorMask[k]) record->writeMask |= record->componentMask[k];
    }
    if (!context->layerContext) record->keepMask = record->colorBits & ~record->writeMask;
    // A buffer without storage (not given any yet, or lost) takes no
    // stores: what is drawn into it is dropped.
    const DrawableBuffer* s = record->head.surface;
    const int32_t bytes = s && s->address ? s->bytesPerPixel : 0;
    record->storePixel = FormsFor(bytes, record->hasAlpha).store;
    record->storeSpan = &swFlushCurrentSpan;
    record->storeSpanMasked = &swStoreSpanMasked;
    record->storeColors = &swStoreSpanColors;
    record->returnSpan = &swStoreAccumReturnSpan;
    const bool whole = !context->layerContext && (record->writeMask & record->colorBits) == record->colorBits && record->colorBits &&
                       !(context->swr.rasterFlags[0] & (kSwRfBlend | kSwRfLogicOp)) && !context->backend.pixelAddress;
    if (whole) {
        switch (bytes) {
        case 1: record->storeSpan = &StoreSpanWhole<1>; break;
        case 2: record->storeSpan = &StoreSpanWhole<2>; break;
        case 3: record->storeSpan = &StoreSpanWhole<3>; break;
        case 4: record->storeSpan = &StoreSpanWhole<4>; break;
        default: break;
        }
        // The vector forms, where the processor and the depth have them.
        if (const SwSpanProc wide = swWideStoreSpan(context, bytes)) {
            record->storeSpan = wide;
            record->storeSpanMasked = swWideStoreSpanMasked(context, bytes);
        }
    }
    record->clear = &swClearColorBuffer;
    record->clearRect = ClearRectFor(bytes);
    // A device fill ignores the visible rectangles, so it serves only a
    // surface no other window overlaps; and the chip must own every buffer
    // the host path draws into, or its fill would race the host's writes.
    if (!context->options.fastPathsOff && s && BufferCanFill(context, s) && s->unclipped &&
        ChipDrawsEveryBuffer(context)) {
        record->clear = &swClearColorBufferDevice;
        record->clearRect = nullptr;
    }
}

void swStorePixelBothBuffers(SwColorBuffer* record, const SwFragment* fragment) {
    SwRasterState& r = record->head.context->swr;
    if (r.front.storePixel) r.front.storePixel(&r.front, fragment);
    if (r.back.storePixel) r.back.storePixel(&r.back, fragment);
}

bool swStoreSpanColors(SwColorBuffer* record, int32_t x, int32_t y, const float (*colors)[4], int32_t n) {
    if (!record->storePixel) return false;
    SwFragment f{x, y, 0, {}};
    for (int32_t i = 0; i < n; ++i) {
        f.x = x + i;
        std::copy_n(colors[i], 4, f.color);
        record->storePixel(record, &f);
    }
    return false;
}

bool swFlushCurrentSpan(GLContext* context) {
    const SwSpan& s = context->swr.span;
    SwColorBuffer* r = s.target;
    if (r && r->storeColors) r->storeColors(r, s.x, s.y, s.colors, s.length);
    return false;
}

bool swStoreSpanMasked(GLContext* context) {
    const SwSpan& s = context->swr.span;
    SwColorBuffer* r = s.target;
    if (!r || !r->storePixel) return false;
    SwFragment f{s.x, s.y, 0, {}};
    for (int32_t i = 0; i < s.length; ++i) {
        if (!(s.mask[i >> 5] & (0x80000000u >> (i & 31)))) continue;
        f.x = s.x + i;
        std::copy_n(s.colors[i], 4, f.color);
        r->storePixel(r, &f);
    }
    return false;
}

namespace {
// GL_BLEND off or back on as an application's call would: the general
// change, then the back end's validation, so every picked proc follows.
void SetBlendForReturn(GLContext* c, bool on) {
    if (on) c->gl.enables |= kEnableBlend;
    else c->gl.enables &= ~kEnableBlend;
    gcMarkGeneralChange(c);
    if (c->backend.validateState) c->backend.validateState(c);
}
}  // namespace

void swStoreAccumReturnSpan(SwColorBuffer* record, int32_t x, int32_t y, const int16_t* row, float value, int32_t n) {
    GLContext* c = record->head.context;
    if (!c || !row) return;
    // The returned values replace what the buffer holds: blending stays out.
    const bool blending = (c->gl.enables & kEnableBlend) != 0;
    if (blending) SetBlendForReturn(c, false);
    // The store reads the raster word, which a back end without a
    // validation of its own leaves as it was.
    uint32_t& flags = c->swr.rasterFlags[0];
    const uint32_t saved = flags;
    flags &= ~kSwRfBlend;
    float factor[4];
    for (int k = 0; k < 4; ++k) factor[k] = value * c->swr.accum.reciprocal[k];
    SwFragment f{x, y, 0, {}};
    for (int32_t i = 0; i < n && record->storePixel; ++i, ++f.x) {
        float colour[4];
        for (int k = 0; k < 4; ++k) colour[k] = row[4 * i + k] * factor[k];
        swClampColor255(f.color, colour);
        record->storePixel(record, &f);
    }
    flags = saved;
    if (blending) SetBlendForReturn(c, true);
}

bool swColourFetchable(const SwColorBuffer* colour) {
    return colour->fetchPixel && colour->head.surface && colour->head.surface->address;
}

void swHoldToColourSurface(const GLContext* context, const SwColorBuffer* colour, int32_t* box) {
    const DrawableBuffer* s = colour ? colour->head.surface : nullptr;
    if (!s || !s->address) {
        box[2] = box[0];
        return;
    }
    // A surface whose window corner is not where its storage (past any
    // level offset) starts is one the window is placed on.
    int64_t left = 0, top = 0;
    const DrawablePrivate* d = context->drawable;
    const bool placed = s->address2 && s->address != s->address2 + s->levelOffset;
    if (placed && d && d->owner) {
        left = d->owner->windowRect.left;
        top = d->owner->windowRect.top;
    }
    const int64_t bx = context->limits.windowBiasX, by = context->limits.windowBiasY;
    const auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    box[0] = std::max(box[0], held(bx - left));
    box[1] = std::max(box[1], held(by - top));
    box[2] = std::min(box[2], held(bx - left + s->width));
    box[3] = std::min(box[3], held(by - top + s->height));
}

void swClearColorBuffer(SwColorBuffer* record) {
    GLContext* c = record->head.context;
    DrawablePrivate* d = c->drawable;
    DrawableBuffer* s = record->head.surface;
    if (!d || !s || !record->clearRect || !record->storePixel) return;
    // The clip box covers the window; the surface may hold less of it.
    int32_t box[4];
    std::copy_n(c->view.scissorRect, 4, box);
    swHoldToColourSurface(c, record, box);
    // The context's bracket words see the access too, inside the surface's
    // own begin and end.
    if (d->lock) d->lock(c);
    if (s->beginAccess) s->beginAccess(s, d);
    if (c->enterNesting) c->enterNesting(c);
    if (c->swr.rasterFlags[0] & kSwRfClipRects) {
        const int32_t bx = c->limits.windowBiasX, by = c->limits.windowBiasY;
        for (int32_t i = 0; i < d->clipCount && d->clipRects; ++i) {
            const RECT& v = d->clipRects[i];
            const int32_t l = std::max(box[0], v.left + bx), t = std::max(box[1], v.top + by);
            const int32_t rt = std::min(box[2], v.right + bx), b = std::min(box[3], v.bottom + by);
            if (l < rt && t < b) record->clearRect(record, l, t, rt, b);
        }
    } else if (box[0] < box[2] && box[1] < box[3]) {
        record->clearRect(record, box[0], box[1], box[2], box[3]);
    }
    if (c->leaveNesting) c->leaveNesting(c);
    if (s->endAccess) s->endAccess(s, d);
    if (d->unlock) d->unlock(c);
}

void swClearColorBufferDevice(SwColorBuffer* record) {
    GLContext* c = record->head.context;
    DrawablePrivate* d = c->drawable;
    DrawableBuffer* s = record->head.surface;
    if (!d || !s || !s->fill) return;
    const int32_t* box = c->view.scissorRect;
    if (d->lock) d->lock(c);
    if (box[0] < box[2] && box[1] < box[3]) {
        float color[4];
        ClearColor(record, color);
        // A layer plane clears to the index clear value.
        uint32_t value = c->layerContext ? static_cast<uint32_t>(c->gl.rop.clearIndex)
                                         : Pack(record, color, 0.5f, record->hasAlpha);
        if (s->bytesPerPixel == 2) value = (value & 0xFFFF) * 0x10001u;
        else if (s->bytesPerPixel == 1) value = (value & 0xFF) * 0x01010101u;
        record->pick(c, record);
        s->fillMask = ~record->keepMask;
        const int32_t bx = c->limits.windowBiasX, by = c->limits.windowBiasY;
        s->fill(s, d, value, box[0] - bx, box[1] - by, box[2] - box[0], box[3] - box[1]);
        s->fillMask = ~0u;
    }
    if (d->unlock) d->unlock(c);
}

DrawableBuffer* swFrontSurface(const DrawablePrivate* d) {
    if (!d) return nullptr;
    return d->offscreenFront && d->color ? d->color : d->front;
}

DrawableBuffer* swContextFrontSurface(const GLContext* context) {
    DrawablePrivate* d = context->drawable;
    if (d && context->layerContext) return d->overlayBuffers ? &d->overlayBuffers[0] : nullptr;
    return swFrontSurface(d);
}

DrawableBuffer* swContextBackSurface(const GLContext* context) {
    DrawablePrivate* d = context->drawable;
    if (d && context->layerContext) return d->overlayBuffers ? &d->overlayBuffers[1] : nullptr;
    return d ? d->back : nullptr;
}

void swPickDrawBuffers(GLContext* context) {
    SwRasterState& r = context->swr;
    // A front kept off the screen gets its storage when it is first drawn
    // to; the flush then presents it.
    DrawablePrivate* drawable = context->drawable;
    const GLenum drawBuffer = context->drawBuffer;
    if (drawable && drawable->offscreenFront && (drawBuffer == GL_FRONT || drawBuffer == GL_FRONT_AND_BACK ||
                                                 !context->formatRecord.doubleBuffer))
        icdEnsureDrawableBuffers(drawable);
    swAttachRasterBuffers(context);
    const DrawablePrivate* d = drawable;
    const bool doubleBuffered = context->formatRecord.doubleBuffer && d && d->back;
    r.bothBuffers = 0;
    r.directAccess = nullptr;
    // The hooks that decide direct access are those of the buffers drawn
    // into: the screen's front (even behind an off-screen copy), or a
    // layer context's overlay-plane buffers.
    const DrawableBuffer* front = context->layerContext ? r.front.head.surface : d ? d->front : nullptr;
    const DrawableBuffer* back = r.back.head.surface;
    uint32_t word = 0, drawCode = 0, readCode = 0;
    const GLenum draw = context->drawBuffer;
    if (draw == GL_FRONT || ((draw == GL_BACK || draw == GL_FRONT_AND_BACK) && !doubleBuffered)) {
        r.draw = &r.front;
        drawCode = kSwBufferFront;
        if (HasBothHooks(front)) {
            word = kSwBufferFront;
            r.directAccess = &r.front;
        }
    } else if (draw == GL_BACK) {
        r.draw = &r.back;
        drawCode = kSwBufferBack;
        if (HasBothHooks(back)) {
            word = kSwBufferBack;
            r.directAccess = &r.back;
        }
    } else if (draw == GL_FRONT_AND_BACK) {
        r.draw = &r.back;
        r.bothBuffers = 1;
        drawCode = kSwBufferFront | kSwBufferBack;
        word = (HasBothHooks(front) ? kSwBufferFront : 0) | (HasBothHooks(back) ? kSwBufferBack : 0);
    }
    if (context->readBuffer == GL_FRONT) {
        readCode = kSwBufferFront;
        r.read = &r.front;
    } else if (context->readBuffer == GL_BACK) {
        readCode = kSwBufferBack;
        r.read = &r.back;
    }
    if (swHasDepthBuffer(context)) word |= kSwBufferDepth;
    if (swHasStencilBuffer(context)) word |= kSwBufferStencil;
    r.lockProc = &swLockDrawBuffers;
    r.unlockProc = &swUnlockDrawBuffers;
    if (!r.bothBuffers && drawCode && word == (drawCode | kSwBufferDepth)) {
        r.lockProc = &swLockDrawAndDepth;
        r.unlockProc = &swUnlockDrawAndDepth;
    } else if (!r.bothBuffers && drawCode && word == drawCode) {
        r.lockProc = &swLockDrawBufferOnly;
        r.unlockProc = &swUnlockDrawBufferOnly;
    }
    r.drawBits = word;
    r.drawCode = drawCode;
    r.readCode = readCode;
    // The stores follow the surfaces as they are now (a drawable's buffers
    // may have been given storage since the last pick); the clear's choice
    // reads the word just stored. The fragment store is a copy of the draw
    // record's and follows it: a back end that picks the buffers without
    // picking the fragment procedures again would otherwise keep the store
    // of the last draw buffer, or none.
    r.front.pick(context, &r.front);
    if (doubleBuffered) r.back.pick(context, &r.back);
    swPickFragmentStore(context);
    context->sw.beginLock = r.lockProc;
    context->sw.endLock = r.unlockProc;
    r.span.target = r.draw;
}
