#include "opengl/textures/accum_span.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "opengl/shell/glcontext.h"

namespace {

// The clip box: left, first row, right, row past the last.
struct Box {
    int32_t left, top, right, bottom;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

// Accumulation values keep the low 16 bits of the integer result.
int16_t Wrap(double v) {
    if (!std::isfinite(v)) return 0;
    const auto low = static_cast<int64_t>(std::fmod(std::trunc(v), 65536.0));
    return static_cast<int16_t>(static_cast<uint16_t>(low & 0xFFFF));
}

// A channel's conversion from colour-buffer units to accumulation units:
// times `range` (colour scale x accumulation scale), then divided by the
// colour scale. The float scale stands for a whole range over the colour
// scale (32767 / 255): its rounding error would move whole results
// (0.5 x 255 x (32767 / 255) + 0.5 is 16384, not 16383.999), so a range
// that float error keeps from being whole is taken as the whole number.
struct Conversion {
    double range[4], colour[4];
};

Conversion ConversionOf(const GLContext* c, const SwAccumBuffer* record) {
    Conversion v{};
    for (int ch = 0; ch < 4; ++ch) {
        const double colour = c->swr.front.limitf[ch];
        double range = colour * static_cast<double>(record->scale[ch]);
        const double whole = std::nearbyint(range);
        if (std::fabs(range - whole) <= std::fabs(whole) * 0x1p-20) range = whole;
        v.colour[ch] = colour > 0.0 ? colour : 1.0;
        v.range[ch] = colour > 0.0 ? range : record->scale[ch];
    }
    return v;
}

// The context, the clip box and the distance between accumulation rows
// (in 16-bit values).
struct Target {
    GLContext* c;
    Box box;
    ptrdiff_t pitch;
};

// False when there is nothing to work on: no context, no surface, or an
// empty box.

bool Reach(SwAccumBuffer* record, Target* t) {
    GLContext* c = record->head.context;
    const DrawableBuffer* s = record->head.surface;
    if (!c || !s) return false;
    // Without the back end's address op the surface is linear memory of
    // four 16-bit values a pixel.
    if (!c->backend.pixelAddress && (!s->address || s->bytesPerPixel != 8)) return false;
    const int32_t* r = c->view.scissorRect;
    t->c = c;
    t->box = Box{r[0], r[1], r[2], r[3]};
    if (t->box.width() <= 0 || t->box.height() <= 0) return false;
    t->pitch = static_cast<ptrdiff_t>(s->pitchPixels) * 4;
    return true;
}

int16_t* Base(const SwAccumBuffer* record, const Target& t) {
    return reinterpret_cast<int16_t*>(swPixelAddress(t.c, record->head.surface, t.box.left, t.box.top));
}

// GL_LOAD and GL_ACCUM: each colour row read in pieces no wider than the
// row buffer, so any clip box fits.
template <bool Add>
void LoadRows(SwAccumBuffer* record, float value) {
    Target t{};
    if (!Reach(record, &t)) return;
    GLContext* c = t.c;
    SwColorBuffer* read = c->swr.read;
    if (!read || !read->readSpan) return;
    const uint32_t mask = c->swr.readCode | kSwBufferAccum;
    swLockBuffers(c, mask);
    int16_t* base = Base(record, t);
    const Conversion v = ConversionOf(c, record);
    float row[kPixAccumRowPiece][4];
    const int32_t width = t.box.width();
    for (int32_t k = 0; k < t.box.height(); ++k) {
        int16_t* acc = base + k * t.pitch;
        const int32_t y = t.box.bottom - 1 - k;
        for (int32_t x0 = 0; x0 < width; x0 += kPixAccumRowPiece) {
            const int32_t n = std::min(kPixAccumRowPiece, width - x0);
            read->readSpan(read, t.box.left + x0, y, row, n);
            for (int32_t i = 0; i < n; ++i) {
                int16_t* p = acc + static_cast<ptrdiff_t>(x0 + i) * 4;
                for (int ch = 0; ch < 4; ++ch) {
                    const double product =
                        std::trunc(static_cast<double>(row[i][ch]) * value * v.range[ch] / v.colour[ch]);
                    p[ch] = Wrap(Add ? p[ch] + product : product);
                }
            }
        }
    }
    swUnlockBuffers(c, mask);
}

void Load(SwAccumBuffer* record, float value) { LoadRows<false>(record, value); }
void Accumulate(SwAccumBuffer* record, float value) { LoadRows<true>(record, value); }

// Every pixel of the box gets `add` added (or `set` stored when `add` is null).
void EachPixel(SwAccumBuffer* record, const Target& t, const int16_t* set, const int32_t* add) {
    int16_t* base = Base(record, t);
    for (int32_t k = 0; k < t.box.height(); ++k) {
        int16_t* p = base + k * t.pitch;
        for (int32_t i = 0; i < t.box.width(); ++i, p += 4)
            for (int ch = 0; ch < 4; ++ch) p[ch] = add ? Wrap(static_cast<double>(p[ch]) + add[ch]) : set[ch];
    }
}

void AddValue(SwAccumBuffer* record, float value) {
    Target t{};
    if (!Reach(record, &t)) return;
    const Conversion v = ConversionOf(t.c, record);
    int32_t add[4];
    for (int ch = 0; ch < 4; ++ch) add[ch] = Wrap(std::trunc(value * v.range[ch] + 0.5));
    swLockBuffers(t.c, kSwBufferAccum);
    EachPixel(record, t, nullptr, add);
    swUnlockBuffers(t.c, kSwBufferAccum);
}

void Clear(SwAccumBuffer* record) {
    Target t{};
    if (!Reach(record, &t)) return;
    const Conversion v = ConversionOf(t.c, record);
    const float* clear = t.c->gl.rop.accumClearColor;
    int16_t set[4];
    for (int ch = 0; ch < 4; ++ch) set[ch] = Wrap(std::trunc(clear[ch] * v.range[ch]));
    swLockBuffers(t.c, kSwBufferAccum);
    EachPixel(record, t, set, nullptr);
    swUnlockBuffers(t.c, kSwBufferAccum);
}

void ReturnSpan(SwColorBuffer* record, int32_t x, int32_t y, const int16_t* row, float value, int32_t count) {
    if (record && record->returnSpan) record->returnSpan(record, x, y, row, value, count);
}

// Each accumulation row goes back to the colour row it was read from.
void Return(SwAccumBuffer* record, float value) {
    Target t{};
    if (!Reach(record, &t)) return;
    GLContext* c = t.c;
    SwRasterState& r = c->swr;
    // The colour records' return store scales by the record's reciprocals:
    // they undo the loads' conversion, so they come from it.
    const Conversion v = ConversionOf(c, record);
    for (int ch = 0; ch < 4; ++ch)
        record->reciprocal[ch] = v.range[ch] != 0.0 ? static_cast<float>(v.colour[ch] / v.range[ch]) : 0.0f;
    const uint32_t mask = r.drawCode | kSwBufferAccum;
    swLockBuffers(c, mask);
    const int16_t* base = Base(record, t);
    for (int32_t k = 0; k < t.box.height(); ++k) {
        const int16_t* row = base + k * t.pitch;
        const int32_t y = t.box.bottom - 1 - k;
        if (r.bothBuffers) {
            ReturnSpan(&r.front, t.box.left, y, row, value, t.box.width());
            ReturnSpan(&r.back, t.box.left, y, row, value, t.box.width());
        } else {
            ReturnSpan(r.draw, t.box.left, y, row, value, t.box.width());
        }
    }
    swUnlockBuffers(c, mask);
}

}  // namespace

const PixAccumSpanProcSet pixAccumSpanProcs = {&Clear, &Accumulate, &Load, &Return, &AddValue};
