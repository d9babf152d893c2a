/*
 * Turns spans of float components into transferred values, and precomputes such transfers for the
 * 256 unsigned-byte values. The colour stages share one template, which gathers the transfer state
 * from the context once per span and then works pixel by pixel; the depth, stencil and index
 * stages run their own loops. The table builders allocate a group of tables through one helper,
 * fill it from the same context state and set the group's valid flag last. Map reads on both
 * routes pass through a view that stands in for a missing table, and through an index step that
 * keeps the read inside it.
 */
#include "opengl/textures/pixel_transfer_stages.h"

#include <algorithm>
#include <cmath>

#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/pixel_transfer.h"

namespace {

using Desc = PixelXferDesc;

// Positions in the context's map array. The last two are bases: adding k from 0 to 3 for red,
// green, blue and alpha reaches maps 2 to 5 and 6 to 9, so each group must stay consecutive and in
// that order.
constexpr uint32_t kMapIToI = 0, kMapSToS = 1, kMapIToR = 2, kMapRToR = 6;

// A negative width counts as 0, so the span loops do not run.
int32_t Width(const Desc* d) { return d->width > 0 ? d->width : 0; }

// A float to an integer without undefined conversions: a NaN gives 0 and
// values beyond 64 bits saturate.
int64_t Trunc(double v) {
    if (!(v == v)) return 0;
    // The bound is 2^63, one more than the largest int64_t, so the test must include equality for
    // the cast below to stay defined.
    if (v >= 9.2233720368547758e18) return INT64_MAX;
    if (v <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}
// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t RoundAway(double v) { return Trunc(v > 0.0 ? v + 0.5 : v - 0.5); }

// A map's table and its size; a map without a table of its own reads as
// the default one-entry map.
struct MapView {
    const void* table;
    int32_t size;
};
MapView View(const PixelMap& m) {
    // With size 1 both index steps yield 0, so readers need no separate case for an unset map.
    if (!m.table || m.size < 1) return {pixDefaultMapTable(), 1};
    return {m.table, m.size};
}
// The table is untyped and the index unchecked: take the index from Masked or Nearest, and use
// this reader for maps that give colours, IntEntry for those that give indices.
float FloatEntry(const MapView& m, int64_t i) { return static_cast<const float*>(m.table)[i]; }
int32_t IntEntry(const MapView& m, int64_t i) { return static_cast<const int32_t*>(m.table)[i]; }
// Indexed maps: the index masked by size - 1 (their sizes are powers of two).
int64_t Masked(const MapView& m, int64_t i) { return i & (m.size - 1); }
// Colour maps: the nearest entry to t x (size - 1), held inside the table.
int64_t Nearest(const MapView& m, double t) { return std::clamp<int64_t>(Trunc(t * (m.size - 1) + 0.5), 0, m.size - 1); }

// Per-span constants of one channel's colour transfer.
struct Channel {
    // Scale and bias are kept twice: multiplied by full scale for the unmapped path, which then
    // needs a single multiply-add, and plain for the mapped path, whose lookup needs a value
    // relative to [0, 1].
    float scaleFull, biasFull, full;
    float scale, bias;
    MapView map;
};
struct ColorTransfer {
    Channel ch[4];
    bool mapped;
    float defaults[4];
};

ColorTransfer Prepare(const GLContext* c) {
    const PixelTransferState& t = c->pixelTransfer;
    float full[4];
    pixColorFullScale(c, full);
    const float scale[4] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
    const float bias[4] = {t.redBias, t.greenBias, t.blueBias, t.alphaBias};
    ColorTransfer x;
    x.mapped = t.mapColor != 0;
    for (int k = 0; k < 4; ++k) {
        x.ch[k] = {scale[k] * full[k], bias[k] * full[k], full[k], scale[k], bias[k], View(t.maps[kMapRToR + k])};
        // Defaults are copied as they stand and written without a further transfer, so the derived
        // state must be current before a stage runs.
        x.defaults[k] = c->pixelDerived.defaultColor[k];
    }
    return x;
}

// Transfers one component for output channel k. Unmapped, with full scale 255, scale 2 and bias 0,
// 0.75 becomes 382.5 and is held to 255.
float Transfer(const ColorTransfer& x, int k, float v) {
    const Channel& c = x.ch[k];
    if (!x.mapped) return std::clamp(v * c.scaleFull + c.biasFull, 0.0f, c.full);
    const float t = v * c.scale + c.bias;
    // The lookup holds the index, not the entry. In a four-entry map t = 0.5 gives 0.5 x 3 + 0.5 =
    // 2, so entry 2 is read; t = -0.3 lands on entry 0.
    return FloatEntry(c.map, Nearest(c.map, t)) * c.full;
}

// Where each RGBA channel of the output comes from: a component of the
// input, the default colour, or (luminance) component 0 with the channel's
// own transfer.
constexpr int8_t kDefault = -1;
// Components is the input stride in floats; R, G, B and A name the input position that feeds each
// output channel. Output is four floats a pixel whatever the input, so the buffer must hold 4 x
// width floats.
template <uint32_t Components, int8_t R, int8_t G, int8_t B, int8_t A>
void ColorStage(GLContext* c, Desc* d, const void* in, void* out) {
    const ColorTransfer x = Prepare(c);
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const int32_t w = Width(d);
    constexpr int8_t from[4] = {R, G, B, A};
    // Backwards, so that a span may be transferred in place.
    for (int32_t j = w - 1; j >= 0; --j) {
        const float* p = s + static_cast<size_t>(j) * Components;
        // All four results are collected before any is written, because in place the output
        // overlaps this pixel's own input: with ABGR, storing red first would destroy the alpha
        // still to be read.
        float v[4];
        for (int k = 0; k < 4; ++k) v[k] = from[k] == kDefault ? x.defaults[k] : Transfer(x, k, p[from[k]]);
        std::copy(v, v + 4, o + 4 * static_cast<size_t>(j));
    }
}

struct StageRow {
    GLenum format;
    PixSpanProc proc;
};
constexpr StageRow kColorStages[] = {
    {GL_RGBA, &pixTransferRGBA},
    {GL_ABGR_EXT, &pixTransferABGR},
    {GL_BGRA, &pixTransferBGRA},
    {GL_RGB, &pixTransferRGB},
    {GL_BGR, &pixTransferBGR},
    {GL_RED, &pixTransferRed},
    {GL_GREEN, &pixTransferGreen},
    {GL_BLUE, &pixTransferBlue},
    {GL_ALPHA, &pixTransferAlpha},
    {GL_LUMINANCE, &pixTransferLuminance},
    {GL_LUMINANCE_ALPHA, &pixTransferLuminanceAlpha},
    {1, &pixTransferLuminanceAlphaPair},  // the driver's luminance-alpha pair format
};

// The shift and offset of indices of `bits` bits, in 32-bit arithmetic.
int64_t ShiftAndOffset(float value, int32_t shift, int32_t offset) {
    // Negative indices keep their two's complement bits, so -1 becomes 0xFFFFFFFF.
    const auto n = static_cast<uint32_t>(Trunc(value));
    // Negating in unsigned arithmetic is defined even for the smallest int, and the mask keeps the
    // amount below 32, since shifting by the full width is undefined. A shift of -33 moves right
    // by 1.
    const uint32_t amount = (shift >= 0 ? static_cast<uint32_t>(shift) : 0u - static_cast<uint32_t>(shift)) & 31;
    // Right shifts work on the signed value so the sign survives: -8 with shift -2 gives -2.
    const uint32_t r = shift >= 0 ? n << amount : static_cast<uint32_t>(static_cast<int32_t>(n) >> amount);
    // The sum wraps modulo 2^32 instead of overflowing a signed int.
    return static_cast<int32_t>(r + static_cast<uint32_t>(offset));
}

// The tables of one builder: allocated together or not at all.
bool Allocate(GLContext* c, float** const* tables, int count) {
    // The first pointer answers for the whole group, which holds because a failed attempt clears
    // every pointer below. A later call therefore reuses the tables and only refills them.
    if (*tables[0]) return true;
    bool all = true;
    for (int i = 0; i < count; ++i) {
        *tables[i] = static_cast<float*>(c->ws.alloc(256, sizeof(float)));
        // The loop continues after a failure so that each pointer is freshly set before the
        // cleanup inspects it.
        all = all && *tables[i];
    }
    if (all) return true;
    for (int i = 0; i < count; ++i) {
        if (*tables[i]) c->ws.free(*tables[i]);
        *tables[i] = nullptr;
    }
    gcSetError(GL_OUT_OF_MEMORY);
    return false;
}

}  // namespace

void pixTransferRGBA(GLContext* c, PixelXferDesc* d, const void* in, void* out) { ColorStage<4, 0, 1, 2, 3>(c, d, in, out); }
// Red is the last of the four input components and alpha the first, hence 3, 2, 1, 0.
void pixTransferABGR(GLContext* c, PixelXferDesc* d, const void* in, void* out) { ColorStage<4, 3, 2, 1, 0>(c, d, in, out); }
void pixTransferBGRA(GLContext* c, PixelXferDesc* d, const void* in, void* out) { ColorStage<4, 2, 1, 0, 3>(c, d, in, out); }
void pixTransferRGB(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    ColorStage<3, 0, 1, 2, kDefault>(c, d, in, out);
}
void pixTransferBGR(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    ColorStage<3, 2, 1, 0, kDefault>(c, d, in, out);
}
void pixTransferRed(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    ColorStage<1, 0, kDefault, kDefault, kDefault>(c, d, in, out);
}
void pixTransferGreen(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    ColorStage<1, kDefault, 0, kDefault, kDefault>(c, d, in, out);
}
void pixTransferBlue(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    ColorStage<1, kDefault, kDefault, 0, kDefault>(c, d, in, out);
}
void pixTransferAlpha(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    ColorStage<1, kDefault, kDefault, kDefault, 0>(c, d, in, out);
}
void pixTransferLuminance(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    // Component 0 feeds three channels, each with its own scale, bias and map: luminance 0.5 at
    // full scale 255 with red scale 1 and green scale 0.5 gives red 127.5 and green 63.75 when
    // unmapped and unbiased.
    ColorStage<1, 0, 0, 0, kDefault>(c, d, in, out);
}
void pixTransferLuminanceAlpha(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    ColorStage<2, 0, 0, 0, 1>(c, d, in, out);
}
void pixTransferLuminanceAlphaPair(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    // Unlike the plain luminance-alpha stage, only red and alpha come from the input; green and
    // blue take the defaults.
    ColorStage<2, 0, kDefault, kDefault, 1>(c, d, in, out);
}

PixSpanProc pixFindColorTransferStage(GLenum format) {
    for (const StageRow& r : kColorStages)
        if (r.format == format) return r.proc;
    return nullptr;
}

void pixTransferDepth(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    const float scale = c->pixelTransfer.depthScale, bias = c->pixelTransfer.depthBias;
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const int32_t w = Width(d);
    for (int32_t j = 0; j < w; ++j) o[j] = std::clamp(s[j] * scale + bias, 0.0f, 1.0f);
}

int32_t pixEffectiveIndexShift(int32_t shift, int32_t bits) {
    // With 8 bits, a shift of 33 becomes 1, while 20 and 40 both become 8. Negative shifts pass
    // unchanged and have their amount reduced in ShiftAndOffset.
    if (shift > bits) shift = std::min(shift % 32, bits);
    return shift;
}

void pixTransferStencil(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    const PixelTransferState& t = c->pixelTransfer;
    const int32_t shift = pixEffectiveIndexShift(t.indexShift, c->formatRecord.stencilBits);
    const MapView map = View(t.maps[kMapSToS]);
    const bool mapped = t.mapStencil != 0;
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const int32_t w = Width(d);
    for (int32_t j = 0; j < w; ++j) {
        int64_t v = ShiftAndOffset(s[j], shift, t.indexOffset);
        // Masking also brings negative indices into the table: with four entries, -1 reads entry 3
        // and 6 reads entry 2.
        if (mapped) v = IntEntry(map, Masked(map, v));
        o[j] = static_cast<float>(v);
    }
}

void pixTransferIndex(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    const PixelTransferState& t = c->pixelTransfer;
    const int32_t shift = pixEffectiveIndexShift(t.indexShift, c->formatRecord.colorBits);
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const int32_t w = Width(d);
    const GLenum dest = d->dest.format;
    // The destination decides the output size: one float a pixel here, four in the branch below.
    if (dest == GL_COLOR_INDEX || dest == GL_STENCIL_INDEX) {
        const MapView map = View(t.maps[kMapIToI]);
        const bool mapped = t.mapColor != 0;
        for (int32_t j = 0; j < w; ++j) {
            int64_t v = ShiftAndOffset(s[j], shift, t.indexOffset);
            if (mapped) v = IntEntry(map, Masked(map, v));
            o[j] = static_cast<float>(v);
        }
        return;
    }
    float full[4];
    pixColorFullScale(c, full);
    MapView maps[4];
    // The map-colour switch is not consulted on this path, since the maps are what turns an index
    // into a colour.
    for (int k = 0; k < 4; ++k) maps[k] = View(t.maps[kMapIToR + k]);
    // Backwards: one float in becomes four out, possibly in place.
    for (int32_t j = w - 1; j >= 0; --j) {
        const int64_t v = ShiftAndOffset(s[j], shift, t.indexOffset);
        float rgba[4];
        // Each map masks with its own size: index 5 reads entry 5 of an eight-entry red map but
        // entry 1 of a four-entry green one.
        for (int k = 0; k < 4; ++k) rgba[k] = full[k] * FloatEntry(maps[k], Masked(maps[k], v));
        std::copy(rgba, rgba + 4, o + 4 * static_cast<size_t>(j));
    }
}

bool pixBuildRgbaModifyTables(GLContext* c, PixelLookupTables* tables) {
    float** const list[4] = {&tables->modRed, &tables->modGreen, &tables->modBlue, &tables->modAlpha};
    if (!Allocate(c, list, 4)) return false;
    const PixelTransferState& t = c->pixelTransfer;
    float full[4];
    pixColorFullScale(c, full);
    const double scale[4] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
    const double bias[4] = {t.redBias, t.greenBias, t.blueBias, t.alphaBias};
    for (int k = 0; k < 4; ++k) {
        const MapView map = View(t.maps[kMapRToR + k]);
        for (int i = 0; i < 256; ++i) {
            // The factor is 1/255, so byte 255 stands for 1.0. Byte 51 is 0.2; with scale 2 and
            // bias 0.1 it gives 0.5, stored as 127.5 at full scale 255.
            const double v = bias[k] + scale[k] * (i * 0.00392156862745098);
            const double r = t.mapColor ? FloatEntry(map, Nearest(map, v)) : std::clamp(v, 0.0, 1.0);
            (*list[k])[i] = static_cast<float>(r * full[k]);
        }
    }
    // Set only once all four tables are filled; a failed allocation returns earlier and leaves the
    // flag untouched.
    tables->rgbaTablesValid = 1;
    return true;
}

bool pixBuildIndexModifyTable(GLContext* c, PixelLookupTables* tables) {
    float** const list[1] = {&tables->modIndex};
    if (!Allocate(c, list, 1)) return false;
    const PixelTransferState& t = c->pixelTransfer;
    // The remainder keeps the sign: 40 becomes 8 and -33 becomes -1, which ldexp takes as a
    // halving.
    const int32_t shift = t.indexShift % 32;  // not held to the index bits here
    const uint32_t mask = pixIndexMask(c);
    const MapView map = View(t.maps[kMapIToI]);
    for (int i = 0; i < 256; ++i) {
        double x = t.indexOffset + std::ldexp(static_cast<double>(i), shift);
        // A negative shift can leave a fraction, so the value is rounded before it indexes the
        // map: byte 5 with shift -1 and offset 0 is 2.5 and reads entry 3 of an eight-entry map.
        if (t.mapColor) x = IntEntry(map, Masked(map, RoundAway(x)));
        tables->modIndex[i] = static_cast<float>(mask & static_cast<uint32_t>(Trunc(x)));
    }
    tables->indexTableValid = 1;
    return true;
}

bool pixBuildIndexToRgbaTables(GLContext* c, PixelLookupTables* tables) {
    float** const list[4] = {&tables->indexRed, &tables->indexGreen, &tables->indexBlue, &tables->indexAlpha};
    if (!Allocate(c, list, 4)) return false;
    const PixelTransferState& t = c->pixelTransfer;
    const int32_t shift = t.indexShift % 32;
    float full[4];
    pixColorFullScale(c, full);
    for (int k = 0; k < 4; ++k) {
        const MapView map = View(t.maps[kMapIToR + k]);
        for (int i = 0; i < 256; ++i) {
            // Byte 3 with shift 1 and offset 2 gives 8, which a four-entry map masks to entry 0.
            const int64_t g = RoundAway(t.indexOffset + std::ldexp(static_cast<double>(i), shift));
            (*list[k])[i] = full[k] * FloatEntry(map, Masked(map, g));
        }
    }
    // Each group of tables has its own flag, so it can be rebuilt without touching the others.
    tables->indexRgbaValid = 1;
    return true;
}
