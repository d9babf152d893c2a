// The six accumulation operations of the default set: four signed 16-bit
// components a pixel in host memory, colours exchanged with the colour
// buffers through the context's read- and draw-pixels procedures (or the
// colour records' return store), all on the context's clip box only.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/hw/accum.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/color_helpers.h"
#include "opengl/swpipe/raster.h"
#include "opengl/textures/sw_buffers.h"

namespace {

// The nearest single-precision float to 1/255.
constexpr float kOneOver255 = 0.003921569f;

// A result keeps the low 16 bits of its integer part.
int16_t Low16(float v) {
    if (v > -2147483648.0f && v < 2147483648.0f) return static_cast<int16_t>(static_cast<int32_t>(v));
    if (!std::isfinite(v)) return 0;
    return static_cast<int16_t>(static_cast<int32_t>(std::fmod(std::trunc(static_cast<double>(v)), 65536.0)));
}

int16_t Sum16(int32_t a, int32_t b) { return static_cast<int16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// The clip box (screen coordinates, far edges exclusive) and the same
// rectangle in window coordinates, held to the accumulation memory's extent.
struct Box {
    int32_t x0, y0, x1, y1;
    int32_t wx0, wy0;
    int32_t width() const { return x1 - x0; }
    int32_t height() const { return y1 - y0; }
};

// Where the operation works: the context, its box, the first pixel of the
// box and the distance between accumulation rows in 16-bit values.
struct Target {
    GLContext* c;
    Box box;
    int16_t* first;
    ptrdiff_t pitch;
};

// False when there is nothing to work on: no context, no memory or an empty
// box. The box is the clip box held to the accumulation memory and to each
// colour buffer the operation exchanges pixels with.
bool Reach(SwAccumBuffer* record, Target* t, std::initializer_list<const SwColorBuffer*> colours = {}) {
    GLContext* c = record->head.context;
    const DrawableBuffer* s = record->head.surface;
    if (!c || !s || !s->address || s->bytesPerPixel != static_cast<int32_t>(kHwAccumPixelBytes)) return false;
    const int32_t bx = c->limits.windowBiasX, by = c->limits.windowBiasY;
    const int32_t* r = c->view.scissorRect;
    Box& b = t->box;
    b.x0 = std::max(r[0], bx);
    b.y0 = std::max(r[1], by);
    b.x1 = std::min(r[2], bx + s->width);
    b.y1 = std::min(r[3], by + s->height);
    for (const SwColorBuffer* colour : colours) {
        int32_t held[4] = {b.x0, b.y0, b.x1, b.y1};
        swHoldToColourSurface(c, colour, held);
        b.x0 = held[0];
        b.y0 = held[1];
        b.x1 = held[2];
        b.y1 = held[3];
    }
    if (b.width() <= 0 || b.height() <= 0) return false;
    int32_t dw = 0, dh = 0;
    gcDrawableSize(c, &dw, &dh);
    b.wx0 = b.x0 - bx;
    b.wy0 = gcDrawableFlipped(c) ? dh - (b.y1 - by) : b.y0 - by;
    t->c = c;
    t->first = reinterpret_cast<int16_t*>(swPixelAddress(c, s, b.x0, b.y0));
    t->pitch = static_cast<ptrdiff_t>(s->pitchPixels) * 4;
    return t->first != nullptr;
}

void Open(GLContext* c, uint32_t bits) {
    if (c->beginBuffersProc) c->beginBuffersProc(c, bits);
}
void Close(GLContext* c, uint32_t bits) {
    if (c->endBuffersProc) c->endBuffersProc(c, bits);
}

// The colour rectangle of the box as 4-byte pixels, rows one after the
// other, the bottom window row first; empty when the memory cannot be had
// (the operation then changes nothing). Made for the one call: the
// operations keep nothing between calls.
class Scratch {
public:
    explicit Scratch(const Target& t) : c_(t.c) {
        const uint64_t bytes = static_cast<uint64_t>(t.box.width()) * static_cast<uint64_t>(t.box.height()) * 4;
        if (bytes <= UINT32_MAX) pixels_ = static_cast<uint8_t*>(c_->ws.realloc(nullptr, bytes));
    }
    ~Scratch() {
        if (pixels_) c_->ws.free(pixels_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* pixels() const { return pixels_; }

private:
    GLContext* c_;
    uint8_t* pixels_ = nullptr;
};

// The pixel state an internal read or draw of an RGBA byte image runs
// untransformed with, and what it replaced.
struct SavedPixelState {
    GcRasterPosition raster;
    PixelTransferState transfer;
    PixelStoreModes store;
    uint8_t colorTransfer;
};

void SetupPixelState(const Target& t, PixelStoreModes* store, SavedPixelState* saved) {
    GLContext* c = t.c;
    saved->raster = c->gl.raster;
    saved->transfer = c->pixelTransfer;
    saved->store = *store;
    saved->colorTransfer = c->pixelDerived.colorTransfer;
    GcRasterPosition& r = c->gl.raster;
    int32_t dw = 0, dh = 0;
    gcDrawableSize(c, &dw, &dh);
    r.window[0] = c->windowBiasXf + static_cast<float>(t.box.wx0);
    r.window[1] = gcDrawableFlipped(c)
                      ? c->windowBiasYf + (static_cast<float>(dh) - c->windowEpsilon) - static_cast<float>(t.box.wy0)
                      : c->windowBiasYf + static_cast<float>(t.box.wy0);
    r.window[2] = 0.0f;
    r.window[3] = 1.0f;
    r.valid = 1;
    PixelTransferState& x = c->pixelTransfer;
    x.redScale = x.greenScale = x.blueScale = x.alphaScale = 1.0f;
    x.redBias = x.greenBias = x.blueBias = x.alphaBias = 0.0f;
    x.zoomX = x.zoomY = 1.0f;
    x.mapColor = 0;
    c->pixelDerived.colorTransfer = 0;
    store->swapBytes = store->lsbFirst = 0;
    store->rowLength = store->skipRows = store->skipPixels = store->imageHeight = store->skipImages = 0;
    store->alignment = 1;
}

void RestorePixelState(GLContext* c, PixelStoreModes* store, const SavedPixelState& saved) {
    c->gl.raster = saved.raster;
    c->pixelTransfer = saved.transfer;
    *store = saved.store;
    c->pixelDerived.colorTransfer = saved.colorTransfer;
}

// GL_LOAD and GL_ACCUM: the box read as bytes, each times the factor.
template <bool Add>
void LoadRows(SwAccumBuffer* record, float value) {
    GLContext* const owner = record->head.context;
    if (!owner) return;
    SwColorBuffer* const read = owner->swr.read ? owner->swr.read : &owner->swr.front;
    Target t{};
    if (!Reach(record, &t, {read})) return;
    GLContext* c = t.c;
    const uint32_t bits = c->swr.readCode | kSwBufferAccum;
    Open(c, bits);
    float factor[4];
    for (int ch = 0; ch < 4; ++ch) factor[ch] = value * record->scale[ch] * kOneOver255;
    const Scratch image(t);
    uint8_t* scratch = image.pixels();
    if (scratch && c->pixelProcs.readPixelsProc) {
        SavedPixelState saved{};
        SetupPixelState(t, &c->textures.pack, &saved);
        c->pixelProcs.readPixelsProc(c, t.box.wx0, t.box.wy0, t.box.width(), t.box.height(), GL_RGBA,
                                     GL_UNSIGNED_BYTE, scratch);
        RestorePixelState(c, &c->textures.pack, saved);
        const uint8_t* in = scratch;
        for (int32_t k = 0; k < t.box.height(); ++k) {
            int16_t* p = t.first + k * t.pitch;
            for (int32_t i = 0; i < t.box.width(); ++i, p += 4, in += 4)
                for (int ch = 0; ch < 4; ++ch) {
                    const int16_t v = Low16(static_cast<float>(in[ch]) * factor[ch]);
                    p[ch] = Add ? Sum16(p[ch], v) : v;
                }
        }
    }
    Close(c, bits);
}

// Every component of the box through `op`.
template <typename Op>
void EachRow(const Target& t, Op op) {
    for (int32_t k = 0; k < t.box.height(); ++k) op(t.first + k * t.pitch, t.box.width());
}

void ZeroBox(const Target& t) {
    EachRow(t, [](int16_t* row, int32_t n) { std::memset(row, 0, static_cast<size_t>(n) * kHwAccumPixelBytes); });
}

// Return through the colour records' return store, row by row. The store
// scales by the record's reciprocals: for this form they turn accumulation
// units into colour-buffer units for the call.
void ReturnSpans(SwAccumBuffer* record, const Target& t, float value, bool both) {
    GLContext* c = t.c;
    SwRasterState& r = c->swr;
    float kept[4];
    std::memcpy(kept, record->reciprocal, sizeof kept);
    for (int ch = 0; ch < 4; ++ch)
        record->reciprocal[ch] = record->scale[ch] != 0.0f ? r.front.limitf[ch] / record->scale[ch] : 0.0f;
    const bool mirrored = gcDrawableFlipped(c);
    for (int32_t k = 0; k < t.box.height(); ++k) {
        const int16_t* row = t.first + k * t.pitch;
        const int32_t y = mirrored ? t.box.y1 - 1 - k : t.box.y0 + k;
        SwColorBuffer* targets[2] = {both ? &r.front : r.draw, both ? &r.back : nullptr};
        for (SwColorBuffer* target : targets)
            if (target && target->returnSpan) target->returnSpan(target, t.box.x0, y, row, value, t.box.width());
    }
    std::memcpy(record->reciprocal, kept, sizeof kept);
}

// GL_BLEND off or back on for the image path's draw, as a call would.
void SetBlend(GLContext* c, bool on) {
    if (on) c->gl.enables |= kEnableBlend;
    else c->gl.enables &= ~kEnableBlend;
    gcMarkGeneralChange(c);
    if (c->backend.validateState) c->backend.validateState(c);
}

void ReturnImage(SwAccumBuffer* record, const Target& t, float value) {
    GLContext* c = t.c;
    const Scratch image(t);
    uint8_t* scratch = image.pixels();
    if (!scratch || !c->pixelProcs.drawPixelsProc) return;
    const bool blending = (c->gl.enables & kEnableBlend) != 0;
    if (blending) SetBlend(c, false);
    float factor[4];
    for (int ch = 0; ch < 4; ++ch) factor[ch] = value * 255.0f / record->scale[ch];
    uint8_t* out = scratch;
    for (int32_t k = 0; k < t.box.height(); ++k) {
        const int16_t* p = t.first + k * t.pitch;
        for (int32_t i = 0; i < t.box.width(); ++i, p += 4, out += 4) {
            float colour[4];
            for (int ch = 0; ch < 4; ++ch) colour[ch] = static_cast<float>(p[ch]) * factor[ch];
            swClampColor255(colour, colour);
            for (int ch = 0; ch < 4; ++ch) out[ch] = static_cast<uint8_t>(colour[ch] + 0.5f);
        }
    }
    SavedPixelState saved{};
    SetupPixelState(t, &c->textures.unpack, &saved);
    c->pixelProcs.drawPixelsProc(c, t.box.width(), t.box.height(), GL_RGBA, GL_UNSIGNED_BYTE, scratch, 0);
    RestorePixelState(c, &c->textures.unpack, saved);
    if (blending) SetBlend(c, true);
}

// Two pixels (eight components) a step, then the odd one.
template <typename Step>
void EachRowSimd(const Target& t, Step step) {
    EachRow(t, [&](int16_t* row, int32_t n) {
        int32_t i = 0;
        for (; i + 2 <= n; i += 2) {
            auto* p = reinterpret_cast<__m128i*>(row + 4 * i);
            _mm_storeu_si128(p, step(_mm_loadu_si128(p)));
        }
        if (i < n) {
            auto* p = reinterpret_cast<__m128i*>(row + 4 * i);
            _mm_storel_epi64(p, step(_mm_loadl_epi64(p)));
        }
    });
}

// Eight floats to eight saturated 16-bit integers, rounded to nearest (ties
// to even, the default rounding). Held to the 16-bit range first, so a
// product beyond the 32-bit range saturates too.
__m128i Saturate(__m128 lo, __m128 hi) {
    const __m128 min = _mm_set1_ps(-32768.0f), max = _mm_set1_ps(32767.0f);
    lo = _mm_min_ps(_mm_max_ps(lo, min), max);
    hi = _mm_min_ps(_mm_max_ps(hi, min), max);
    return _mm_packs_epi32(_mm_cvtps_epi32(lo), _mm_cvtps_epi32(hi));
}

}  // namespace

void hwAccumLoad(SwAccumBuffer* record, float value) { LoadRows<false>(record, value); }

void hwAccumAccumulate(SwAccumBuffer* record, float value) { LoadRows<true>(record, value); }

void hwAccumReturn(SwAccumBuffer* record, float value) {
    GLContext* const owner = record->head.context;
    if (!owner) return;
    SwRasterState& r = owner->swr;
    Target t{};
    const bool reached = r.bothBuffers ? Reach(record, &t, {&r.front, &r.back}) : Reach(record, &t, {r.draw});
    if (!reached) return;
    GLContext* c = t.c;
    const uint32_t bits = c->swr.drawCode | kSwBufferAccum;
    Open(c, bits);
    if (c->swr.bothBuffers) ReturnSpans(record, t, value, true);
    else if (c->swr.rasterFlags[0] & kSwRfLogicOp) ReturnSpans(record, t, value, false);
    else ReturnImage(record, t, value);
    Close(c, bits);
}

void hwAccumMult(SwAccumBuffer* record, float value) {
    Target t{};
    if (!Reach(record, &t)) return;
    Open(t.c, kSwBufferAccum);
    if (value == 0.0f) {
        ZeroBox(t);
    } else {
        EachRow(t, [value](int16_t* row, int32_t n) {
            for (int32_t i = 0; i < 4 * n; ++i) row[i] = Low16(static_cast<float>(row[i]) * value);
        });
    }
    Close(t.c, kSwBufferAccum);
}

void hwAccumMultAlt(SwAccumBuffer* record, float value) {
    Target t{};
    if (!Reach(record, &t)) return;
    Open(t.c, kSwBufferAccum);
    if (value == 0.0f) {
        ZeroBox(t);
    } else if (value != 1.0f) {
        const __m128 k = _mm_set1_ps(value);
        EachRowSimd(t, [k](__m128i v) {
            // Sign-extended to 32 bits by the shift that follows the unpack.
            const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
            return Saturate(_mm_mul_ps(_mm_cvtepi32_ps(lo), k), _mm_mul_ps(_mm_cvtepi32_ps(hi), k));
        });
    }
    Close(t.c, kSwBufferAccum);
}

void hwAccumAdd(SwAccumBuffer* record, float value) {
    int16_t delta[4];
    for (int ch = 0; ch < 4; ++ch) delta[ch] = Low16(value * record->scale[ch] + 0.5f);
    Target t{};
    if (!Reach(record, &t)) return;
    Open(t.c, kSwBufferAccum);
    EachRow(t, [&delta](int16_t* row, int32_t n) {
        for (int32_t i = 0; i < 4 * n; ++i) row[i] = Sum16(row[i], delta[i & 3]);
    });
    Close(t.c, kSwBufferAccum);
}

void hwAccumAddAlt(SwAccumBuffer* record, float value) {
    if (value == 0.0f) return;
    const __m128 s = _mm_loadu_ps(record->scale);
    const __m128 product = _mm_mul_ps(_mm_set1_ps(value), s);
    const __m128i delta = Saturate(product, product);
    Target t{};
    if (!Reach(record, &t)) return;
    Open(t.c, kSwBufferAccum);
    EachRowSimd(t, [delta](__m128i v) { return _mm_add_epi16(v, delta); });
    Close(t.c, kSwBufferAccum);
}

void hwAccumClear(SwAccumBuffer* record) {
    GLContext* c = record->head.context;
    if (!c) return;
    int16_t clear[4];
    for (int ch = 0; ch < 4; ++ch) clear[ch] = Low16(record->scale[ch] * c->gl.rop.accumClearColor[ch]);
    Target t{};
    if (!Reach(record, &t)) return;
    Open(c, kSwBufferAccum);
    EachRow(t, [&clear](int16_t* row, int32_t n) {
        for (int32_t i = 0; i < n; ++i) std::memcpy(row + 4 * i, clear, sizeof clear);
    });
    Close(c, kSwBufferAccum);
}
