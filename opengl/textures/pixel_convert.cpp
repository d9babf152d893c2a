/*
 * Converts rows of pixels between memory layouts and float spans, one row a call, taking width and
 * component counts from the descriptor. A row usually passes from swapped, realigned or picked
 * bytes to unpacked floats, then to four-channel RGBA, then back through reduction, packing and a
 * last swap or realignment. Table lookups keyed by type or format hand out the procedure for a
 * step, and a null answer means there is none to install. Direct converters take the shortcut from
 * source bytes to destination bytes without floats. The procedures keep no state between rows
 * beyond layout pointers looked up once.
 */
#include "opengl/textures/pixel_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "include/gl_kvl.h"
#include "opengl/shell/blockcopy.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/pixel_layout.h"
#include "opengl/textures/pixel_transfer.h"

namespace {

using Desc = PixelXferDesc;

// Single-precision constants of the unpackers: 1/255, 2/255, 1/65535,
// 2/65535, and a little above 2^-32 and 2^-31.
constexpr float kUbyte = 0.003921569f;
// Steps of 2/255 pair with an offset of 1/255, so that 256 signed codes spread evenly over -1 to
// 1.
constexpr float kByte2 = 0.007843138f;
constexpr float kUshort = 1.5259022e-05f;
constexpr float kShort2 = 3.0518044e-05f;
// Being slightly above 2^-32, it takes the largest unsigned int a little past 1.0, which is why
// UnpackUint limits its result to 1.
constexpr float kUint = 2.3283075e-10f;
constexpr float kInt2 = 4.656615e-10f;
// The largest unsigned int the packers form: 0x4F7FFFF7 as a float.
constexpr double kUintFull = 4294964992.0;

// A negative width counts as an empty row. The size_t products below would otherwise turn it into
// a huge count.
int32_t Width(const Desc* d) { return d->width > 0 ? d->width : 0; }
// Counts floats of the unpacked span, not elements in memory. For a 5_6_5 row of 10 pixels with
// components at 3 this is 30, while SourceElements gives 10.
size_t SourceCount(const Desc* d) { return static_cast<size_t>(Width(d)) * d->source.components; }
size_t DestCount(const Desc* d) { return static_cast<size_t>(Width(d)) * d->dest.components; }
// Elements of a side's row in memory: a packed pixel is one element
// whatever number of components the unpacked span gives it.
uint32_t ElementsPerPixel(const PixelImageSide& s) { return pixPackedComponents(s.type) ? 1 : s.components; }
// The count for stages that move memory elements before unpacking; times the element size it is
// the byte length of the row.
size_t SourceElements(const Desc* d) { return static_cast<size_t>(Width(d)) * ElementsPerPixel(d->source); }
size_t DestElements(const Desc* d) { return static_cast<size_t>(Width(d)) * ElementsPerPixel(d->dest); }

// Goes through memcpy because a row may start at an address not aligned for T, where reading
// through a cast pointer would be undefined.
template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// A float to an integer of any width without undefined conversions: values
// beyond 64 bits saturate, a NaN gives 0, then the low bits are kept.
int64_t ToInt(double v) {
    // A NaN is the one value that differs from itself. It has to leave here, since it would fail
    // both range tests below and reach the cast.
    if (!(v == v)) return 0;
    // The bound is 2^63, which a double holds exactly. INT64_MAX itself has no exact double, so
    // the test has to be "at or above 2^63" to keep the cast defined.
    if (v >= 9.2233720368547758e18) return INT64_MAX;
    if (v <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// ---- source preparation ------------------------------------------------------

template <uint32_t N>
void SwapElement(const uint8_t* in, uint8_t* out) {
    // Output bytes are written while input bytes are still to be read, so in and out must be
    // different memory. In place, a two-byte element would end up with the same byte twice.
    for (uint32_t b = 0; b < N; ++b) out[b] = in[N - 1 - b];
}
template <uint32_t N>
void CopyElement(const uint8_t* in, uint8_t* out) {
    std::memcpy(out, in, N);
}

// Treats the row as a flat run of N-byte elements, so N must equal the element size of the source
// side. The destination side has its own twin, DestWhole.
template <uint32_t N, void (*Element)(const uint8_t*, uint8_t*)>
void Whole(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<uint8_t*>(out);
    const size_t n = SourceElements(d);
    for (size_t i = 0; i < n; ++i) Element(s + i * N, o + i * N);
}

// One picked pixel's elements, then the input moves on by its zoom step.
template <uint32_t N, void (*Element)(const uint8_t*, uint8_t*)>
void Picking(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<uint8_t*>(out);
    // A packed pixel moves as one element. Counting its colour components instead would copy
    // several words for each pixel picked.
    const uint32_t comps = ElementsPerPixel(d->source);
    const size_t pixel = static_cast<size_t>(comps) * N;
    const int32_t w = Width(d);
    for (int32_t j = 0; j < w; ++j) {
        for (uint32_t k = 0; k < comps; ++k) Element(s + k * N, o + k * N);
        o += pixel;
        // The output is dense while the input jumps: steps of 2, 1, 3 pick the input pixels 0, 2
        // and 3. Without a step array the pixels are taken one after another, and a step of 0
        // would pick the same pixel again.
        const uint32_t step = d->zoomSteps ? d->zoomSteps[j] : 1;
        s += pixel * step;
    }
}

// Same walk as Whole but measured by the destination. The two counts differ when, say,
// three-component bytes have become one packed word a pixel.
template <uint32_t N, void (*Element)(const uint8_t*, uint8_t*)>
void DestWhole(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<uint8_t*>(out);
    const size_t n = DestElements(d);
    for (size_t i = 0; i < n; ++i) Element(s + i * N, o + i * N);
}

// ---- packed layouts --------------------------------------------------------------

// Fields of a packed type: bits and shift of R, G, B, A (components 0-3);
// a width of 0 marks a component the type does not carry.
struct PackedLayout {
    // The key FindPacked searches by; several types may share one bit layout under different keys.
    GLenum type;
    uint32_t bytes;
    uint32_t components;
    // Index k is the position in the float span, not a fixed colour. With a GL_BGRA span position
    // 0 carries blue, and Expand or Reduce for that format does the reordering.
    uint8_t bits[4];
    uint8_t shift[4];
    uint32_t setBits;  // written as 1 whatever the pixel
};
// A type named in HLX_PACKED further down must have its row here, because the packed stages use
// the lookup result without testing it.
constexpr PackedLayout kPacked[] = {
    {GL_UNSIGNED_BYTE_3_3_2, 1, 3, {3, 3, 2, 0}, {5, 2, 0, 0}, 0},
    {GL_UNSIGNED_BYTE_2_3_3_REV, 1, 3, {3, 3, 2, 0}, {0, 3, 6, 0}, 0},
    {GL_UNSIGNED_SHORT_5_6_5, 2, 3, {5, 6, 5, 0}, {11, 5, 0, 0}, 0},
    {kPixType565, 2, 3, {5, 6, 5, 0}, {11, 5, 0, 0}, 0},
    {GL_UNSIGNED_SHORT_5_6_5_REV, 2, 3, {5, 6, 5, 0}, {0, 5, 11, 0}, 0},
    {GL_UNSIGNED_SHORT_4_4_4_4, 2, 4, {4, 4, 4, 4}, {12, 8, 4, 0}, 0},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 4, {4, 4, 4, 4}, {0, 4, 8, 12}, 0},
    {kPixType4444, 2, 4, {4, 4, 4, 4}, {8, 4, 0, 12}, 0},
    {GL_UNSIGNED_SHORT_5_5_5_1, 2, 4, {5, 5, 5, 1}, {11, 6, 1, 0}, 0},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 4, {5, 5, 5, 1}, {0, 5, 10, 15}, 0},
    {kPixType1555, 2, 4, {5, 5, 5, 1}, {10, 5, 0, 15}, 0},
    {kPixTypeX555, 2, 3, {5, 5, 5, 0}, {10, 5, 0, 0}, 0x8000},
    {GL_UNSIGNED_INT_8_8_8_8, 4, 4, {8, 8, 8, 8}, {24, 16, 8, 0}, 0},
    {GL_UNSIGNED_INT_8_8_8_8_REV, 4, 4, {8, 8, 8, 8}, {0, 8, 16, 24}, 0},
    {GL_UNSIGNED_INT_10_10_10_2, 4, 4, {10, 10, 10, 2}, {22, 12, 2, 0}, 0},
    {GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, {10, 10, 10, 2}, {0, 10, 20, 30}, 0},
};

// A null answer also serves as the test for "not a packed type" in pixPackedComponents.
const PackedLayout* FindPacked(GLenum type) {
    for (const PackedLayout& l : kPacked)
        if (l.type == type) return &l;
    return nullptr;
}

// Reads in the machine's own byte order; foreign order has to be swapped by an earlier stage.
// Sizes other than 1 and 2 are read as four bytes.
uint32_t LoadElement(const uint8_t* p, uint32_t bytes) {
    switch (bytes) {
        case 1: return *p;
        case 2: return Load<uint16_t>(p);
        default: return Load<uint32_t>(p);
    }
}
// The narrowing casts keep the low bits, which is where the layouts of one- and two-byte types
// lie.
void StoreElement(uint8_t* p, uint32_t bytes, uint32_t v) {
    switch (bytes) {
        case 1: *p = static_cast<uint8_t>(v); break;
        case 2: Store(p, static_cast<uint16_t>(v)); break;
        default: Store(p, v); break;
    }
}

template <GLenum Type>
void UnpackPacked(GLContext*, Desc* d, const void* in, void* out) {
    // Looked up once for each instantiated type and kept for later rows.
    static const PackedLayout* l = FindPacked(Type);
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<float*>(out);
    double inverse[4];
    // Turns the field's largest code into 1.0: five bits use 1/31, ten bits 1/1023. A component of
    // width 0 gets 0 instead of a division by zero.
    for (uint32_t k = 0; k < 4; ++k) inverse[k] = l->bits[k] ? 1.0 / ((1u << l->bits[k]) - 1) : 0.0;
    const int32_t w = Width(d);
    for (int32_t j = 0; j < w; ++j, s += l->bytes) {
        const uint32_t e = LoadElement(s, l->bytes);
        // Writes as many floats as the type carries, so a 5_6_5 pixel leaves three and a 5_5_5_1
        // pixel four. The following stage has to read the span with that same count.
        for (uint32_t k = 0; k < l->components; ++k) {
            // For 5_5_5_1 the word 0x07C1 gives red 0, green (0x07C1 >> 6) & 31 = 31, blue 0 and
            // alpha 1, so the span receives 0, 1, 0, 1.
            const uint32_t field = (e >> l->shift[k]) & ((1u << l->bits[k]) - 1);
            *o++ = static_cast<float>(field * inverse[k]);
        }
    }
}

template <GLenum Type>
void PackPacked(GLContext*, Desc* d, const void* in, void* out) {
    static const PackedLayout* l = FindPacked(Type);
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<uint8_t*>(out);
    const int32_t w = Width(d);
    for (int32_t j = 0; j < w; ++j, o += l->bytes) {
        // Starting from the fixed bits gives kPixTypeX555 its top bit without a fourth component
        // in the span.
        uint32_t e = l->setBits;
        for (uint32_t k = 0; k < l->components; ++k) {
            const uint32_t max = (1u << l->bits[k]) - 1;
            // Rounds to the nearest code: in five bits 0.5 gives 15.5 + 0.5 = 16. The mask wraps
            // instead of saturating, 1.1 becoming 34 & 31 = 2, so values must already lie in 0 to
            // 1. The mask also keeps a stray value out of the neighbouring fields.
            const uint32_t field = static_cast<uint32_t>(ToInt(static_cast<double>(*s++) * max + 0.5)) & max;
            e |= field << l->shift[k];
        }
        StoreElement(o, l->bytes, e);
    }
}

// ---- unpacking -------------------------------------------------------------------

// The scale and offset of a linear conversion ride in a type: clang before
// 18 takes no floating-point template arguments.
template <typename T, typename Linear>
void UnpackLinear(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<float*>(out);
    // The walk runs forwards and writes four bytes for each element read. For types narrower than
    // that, out must not overlap in, or unread elements would be overwritten.
    const size_t n = SourceCount(d);
    for (size_t i = 0; i < n; ++i)
        o[i] = static_cast<float>(Load<T>(s + i * sizeof(T))) * Linear::kScale + Linear::kOffset;
}

struct LinearUbyte { static constexpr float kScale = kUbyte, kOffset = 0.0f; };
// Computes (2c + 1) / 255: -128 gives -1, 127 gives 1, and 0 gives 1/255 rather than 0. PackSigned
// is the matching inverse.
struct LinearByte { static constexpr float kScale = kByte2, kOffset = kUbyte; };
struct LinearUshort { static constexpr float kScale = kUshort, kOffset = 0.0f; };
// The same mapping over 16 bits, (2c + 1) / 65535, with -32768 at -1 and 32767 at 1.
struct LinearShort { static constexpr float kScale = kShort2, kOffset = kUshort; };
struct LinearInt { static constexpr float kScale = kInt2, kOffset = kUint; };

void UnpackUint(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<float*>(out);
    const size_t n = SourceCount(d);
    // The largest inputs round up to 2^32 as floats, and the scale puts them just over 1.0; the
    // limit brings them back to full scale.
    for (size_t i = 0; i < n; ++i) o[i] = std::min(static_cast<float>(Load<uint32_t>(s + 4 * i)) * kUint, 1.0f);
}

void UnpackHalf(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<float*>(out);
    const size_t n = SourceCount(d);
    for (size_t i = 0; i < n; ++i) o[i] = pixHalfToFloat(Load<uint16_t>(s + 2 * i));
}

// Indices and raw values: the element's integer value as a float.
template <typename T>
void UnpackValue(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<float*>(out);
    const size_t n = SourceCount(d);
    // A float holds integers exactly up to 2^24, so larger 32-bit values lose low bits: 16777217
    // comes out as 16777216.
    for (size_t i = 0; i < n; ++i) o[i] = static_cast<float>(Load<T>(s + i * sizeof(T)));
}

// One row a type, with a null where a use has no stage.
struct TypeStages {
    GLenum type;
    // The index and raw readers differ for signed types: the byte 0xFF is -1 as an index but 255
    // as a raw value. Likewise indexPack drops the sign bit of signed types while rawPack keeps
    // the full width.
    PixSpanProc unpack, index, raw, pack, indexPack, rawPack;
};

// ---- packing ---------------------------------------------------------------------

// Full scale rides in a type, as the linear conversions' values do.
template <typename T, typename Full>
void PackUnsigned(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<uint8_t*>(out);
    const size_t n = DestCount(d);
    // Adding 0.5 before the truncation rounds to nearest: 0.5 * 255 + 0.5 = 128. The cast to T
    // keeps low bits, so a value above full scale wraps round, and the span has to be clamped
    // before it gets here.
    for (size_t i = 0; i < n; ++i) Store(o + i * sizeof(T), static_cast<T>(ToInt(s[i] * Full::kValue + 0.5)));
}

template <typename T, typename Full>
void PackSigned(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<uint8_t*>(out);
    const size_t n = DestCount(d);
    // Inverts (2c + 1) / 255 with rounding folded in: 1.0 gives floor(127.5) = 127 and -1.0 gives
    // floor(-127.5) = -128. Truncating instead of flooring would make the latter -127 and pull
    // negative values towards zero.
    for (size_t i = 0; i < n; ++i)
        Store(o + i * sizeof(T), static_cast<T>(ToInt(std::floor(s[i] * Full::kValue * 0.5))));
}

struct FullByte { static constexpr double kValue = 255.0; };
struct FullShort { static constexpr double kValue = 65535.0; };
// Stays below 2^32 so that 1.0 still fits: it packs as 4294964992, whereas 2^32 would lose its
// high bit in the cast and store 0.
struct FullInt { static constexpr double kValue = kUintFull; };

void PackHalf(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<uint8_t*>(out);
    const size_t n = DestCount(d);
    for (size_t i = 0; i < n; ++i) Store(o + 2 * i, pixFloatToHalf(s[i]));
}

// Indices round to the nearest integer; the signed types keep their
// positive range.
template <typename T, uint64_t Mask>
void PackIndex(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<uint8_t*>(out);
    const size_t n = DestCount(d);
    // The mask of a signed type clears its sign bit, so the index 200 packed as GL_BYTE is stored
    // as 200 & 0x7F = 72 rather than as a negative number.
    for (size_t i = 0; i < n; ++i)
        Store(o + i * sizeof(T), static_cast<T>(static_cast<uint64_t>(ToInt(s[i] + 0.5)) & Mask));
}

// Leaves the masking to the cast to T, which keeps as many low bits as the type has.
constexpr uint64_t kAll = ~uint64_t{0};

// Column order follows the fields of TypeStages. GL_FLOAT has a row of nulls because its elements
// already are the floats of a span. Packed types have no index or raw use.
constexpr TypeStages kTypeStages[] = {
    {GL_UNSIGNED_BYTE, &UnpackLinear<uint8_t, LinearUbyte>, &UnpackValue<uint8_t>, &UnpackValue<uint8_t>,
     &PackUnsigned<uint8_t, FullByte>, &PackIndex<uint8_t, kAll>, &PackIndex<uint8_t, kAll>},
    {GL_BYTE, &UnpackLinear<int8_t, LinearByte>, &UnpackValue<int8_t>, &UnpackValue<uint8_t>,
     &PackSigned<int8_t, FullByte>, &PackIndex<int8_t, 0x7F>, &PackIndex<int8_t, kAll>},
    {GL_UNSIGNED_SHORT, &UnpackLinear<uint16_t, LinearUshort>, &UnpackValue<uint16_t>, &UnpackValue<uint16_t>,
     &PackUnsigned<uint16_t, FullShort>, &PackIndex<uint16_t, kAll>, &PackIndex<uint16_t, kAll>},
    {GL_SHORT, &UnpackLinear<int16_t, LinearShort>, &UnpackValue<int16_t>, &UnpackValue<uint16_t>,
     &PackSigned<int16_t, FullShort>, &PackIndex<int16_t, 0x7FFF>, &PackIndex<int16_t, kAll>},
    {GL_UNSIGNED_INT, &UnpackUint, &UnpackValue<uint32_t>, &UnpackValue<uint32_t>, &PackUnsigned<uint32_t, FullInt>,
     &PackIndex<uint32_t, kAll>, &PackIndex<uint32_t, kAll>},
    {GL_INT, &UnpackLinear<int32_t, LinearInt>, &UnpackValue<int32_t>, &UnpackValue<uint32_t>,
     &PackSigned<int32_t, FullInt>, &PackIndex<int32_t, 0x7FFFFFFF>, &PackIndex<int32_t, kAll>},
    {GL_FLOAT, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {kPixTypeHalfFloat, &UnpackHalf, nullptr, nullptr, &PackHalf, nullptr, nullptr},
#define HLX_PACKED(t) {t, &UnpackPacked<t>, nullptr, nullptr, &PackPacked<t>, nullptr, nullptr}
    HLX_PACKED(GL_UNSIGNED_BYTE_3_3_2),
    HLX_PACKED(GL_UNSIGNED_BYTE_2_3_3_REV),
    HLX_PACKED(GL_UNSIGNED_SHORT_5_6_5),
    HLX_PACKED(kPixType565),
    HLX_PACKED(GL_UNSIGNED_SHORT_5_6_5_REV),
    HLX_PACKED(GL_UNSIGNED_SHORT_4_4_4_4),
    HLX_PACKED(GL_UNSIGNED_SHORT_4_4_4_4_REV),
    HLX_PACKED(kPixType4444),
    HLX_PACKED(GL_UNSIGNED_SHORT_5_5_5_1),
    HLX_PACKED(GL_UNSIGNED_SHORT_1_5_5_5_REV),
    HLX_PACKED(kPixType1555),
    HLX_PACKED(kPixTypeX555),
    HLX_PACKED(GL_UNSIGNED_INT_8_8_8_8),
    HLX_PACKED(GL_UNSIGNED_INT_8_8_8_8_REV),
    HLX_PACKED(GL_UNSIGNED_INT_10_10_10_2),
    HLX_PACKED(GL_UNSIGNED_INT_2_10_10_10_REV),
#undef HLX_PACKED
};

// Null for a type without a row, which the finders pass on as "no stage".
const TypeStages* FindTypeStages(GLenum type) {
    for (const TypeStages& t : kTypeStages)
        if (t.type == type) return &t;
    return nullptr;
}

// ---- bitmaps -------------------------------------------------------------------------

// Bit `i` of a row that starts at bit `offset` of its first byte, in the
// given bit order.
bool BitAt(const uint8_t* row, uint32_t offset, uint32_t lsbFirst, size_t i) {
    // With offset 3, bit 6 of the row is bit 9 in all: byte 1, position 1, which is a shift by 1
    // when the lowest bit comes first and by 6 otherwise.
    const size_t bit = offset + i;
    const uint32_t b = static_cast<uint32_t>(bit & 7);
    return (row[bit >> 3] >> (lsbFirst ? b : 7 - b)) & 1;
}

// ---- format expansion and reduction -----------------------------------------------------

// Where each RGBA channel of an expanded pixel comes from: a component of
// the source, zero, or full alpha.
constexpr int8_t kZero = -1;
// Both markers are negative so that they cannot be mistaken for a component index.
constexpr int8_t kFull = -2;
struct ExpandRow {
    GLenum format;
    uint32_t components;
    // Indexed by the output channel, holding the input component. For GL_BGR the entry for red is
    // 2, the third component of the source.
    int8_t from[4];
};
// Luminance spreads over the three colours with full alpha, while intensity fills alpha as well.
// Single-colour formats leave the other colours at zero.
constexpr ExpandRow kExpand[] = {
    {GL_RED, 1, {0, kZero, kZero, kFull}},
    {GL_GREEN, 1, {kZero, 0, kZero, kFull}},
    {GL_BLUE, 1, {kZero, kZero, 0, kFull}},
    {GL_ALPHA, 1, {kZero, kZero, kZero, 0}},
    {GL_RGB, 3, {0, 1, 2, kFull}},
    {GL_BGR, 3, {2, 1, 0, kFull}},
    {GL_LUMINANCE, 1, {0, 0, 0, kFull}},
    {GL_LUMINANCE_ALPHA, 2, {0, 0, 0, 1}},
    {kPixFormatLuminanceAlphaPair, 2, {0, kZero, kZero, 1}},
    {GL_INTENSITY, 1, {0, 0, 0, 0}},
    {GL_RGBA, 4, {0, 1, 2, 3}},
    {GL_ABGR_EXT, 4, {3, 2, 1, 0}},
    {GL_BGRA, 4, {2, 1, 0, 3}},
};

// Expand uses the result untested, so a format given to HLX_FORMAT needs a row in this table and
// in kReduce.
const ExpandRow* FindExpand(GLenum format) {
    for (const ExpandRow& r : kExpand)
        if (r.format == format) return &r;
    return nullptr;
}

// Scaled spans hold channels multiplied by the context's full-scale values; plain spans hold them
// as they were unpacked. Expand and Reduce must be picked with the same choice, or the factors do
// not cancel.
void Scales(const GLContext* c, bool scaled, float out[4]) {
    if (scaled) pixColorFullScale(c, out);
    else out[0] = out[1] = out[2] = out[3] = 1.0f;
}

template <GLenum Format, bool Scaled>
void Expand(GLContext* c, Desc* d, const void* in, void* out) {
    static const ExpandRow* row = FindExpand(Format);
    float scale[4];
    Scales(c, Scaled, scale);
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const int32_t w = Width(d);
    // Walks backwards so that a stage may expand in place.
    for (int32_t j = w - 1; j >= 0; --j) {
        const float* p = s + static_cast<size_t>(j) * row->components;
        // The pixel is gathered here before being written, because in place a reordering such as
        // GL_BGRA would overwrite components it still needs.
        float v[4];
        for (int k = 0; k < 4; ++k) {
            const int8_t f = row->from[k];
            // The markers are tested before p is indexed. Missing alpha becomes the alpha scale
            // itself, 1.0 times full scale, and a copied component takes the scale of the channel
            // it lands in.
            v[k] = f == kZero ? 0.0f : f == kFull ? scale[3] : p[f] * scale[k];
        }
        std::copy(v, v + 4, o + 4 * static_cast<size_t>(j));
    }
}

// Which channels a reduced pixel keeps, in the destination's order.
struct ReduceRow {
    GLenum format;
    uint32_t components;
    // Only the first `components` entries are read; the rest default to 0, which must not be taken
    // for red.
    int8_t channel[4];
};
// Luminance and intensity simply keep red here, which undoes the replication done by expansion.
// The summed luminance of a read is a separate pair of stages.
constexpr ReduceRow kReduce[] = {
    {GL_RED, 1, {0}},
    {GL_INTENSITY, 1, {0}},
    {GL_GREEN, 1, {1}},
    {GL_BLUE, 1, {2}},
    {GL_ALPHA, 1, {3}},
    {GL_RGB, 3, {0, 1, 2}},
    {GL_BGR, 3, {2, 1, 0}},
    {GL_RGBA, 4, {0, 1, 2, 3}},
    {GL_BGRA, 4, {2, 1, 0, 3}},
    {GL_ABGR_EXT, 4, {3, 2, 1, 0}},
    {GL_LUMINANCE, 1, {0}},
    {GL_LUMINANCE_ALPHA, 2, {0, 3}},
    {kPixFormatLuminanceAlphaPair, 2, {0, 3}},
};

const ReduceRow* FindReduce(GLenum format) {
    for (const ReduceRow& r : kReduce)
        if (r.format == format) return &r;
    return nullptr;
}

// A channel with a scale of 0 gets a factor of 1, which avoids a division by zero.
void Reciprocals(const GLContext* c, bool scaled, float out[4]) {
    Scales(c, scaled, out);
    for (int k = 0; k < 4; ++k) out[k] = scaled && out[k] != 0.0f ? 1.0f / out[k] : 1.0f;
}

template <GLenum Format, bool Scaled>
void Reduce(GLContext* c, Desc* d, const void* in, void* out) {
    static const ReduceRow* row = FindReduce(Format);
    float recip[4];
    Reciprocals(c, Scaled, recip);
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const int32_t w = Width(d);
    for (int32_t j = 0; j < w; ++j, s += 4) {
        // Buffering the pixel makes in-place reordering work. The forward walk also holds in
        // place, as a pixel writes at most the four floats it has just read.
        float v[4];
        for (uint32_t k = 0; k < row->components; ++k) v[k] = s[row->channel[k]] * recip[row->channel[k]];
        for (uint32_t k = 0; k < row->components; ++k) *o++ = v[k];
    }
}

// glReadPixels' luminance: the sum of the three colour channels, at most 1.
template <bool WithAlpha>
void ReduceSummed(GLContext* c, Desc* d, const void* in, void* out) {
    // Divides the full-scale values out regardless, so this stage fits scaled spans;
    // pixFindReduceStage hands it out just for those.
    float recip[4];
    Reciprocals(c, true, recip);
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const int32_t w = Width(d);
    for (int32_t j = 0; j < w; ++j, s += 4) {
        // Alpha only loses its scale and is not limited, unlike the sum: colours of 0.5, 0.4 and
        // 0.3 add up to 1.2 and are stored as 1.
        const float a = s[3] * recip[3];
        *o++ = std::min(s[0] * recip[0] + s[1] * recip[1] + s[2] * recip[2], 1.0f);
        if (WithAlpha) *o++ = a;
    }
}

struct FormatStages {
    GLenum format;
    // A null means nothing is to be done or nothing is known. Plain GL_RGBA has nulls because its
    // span already has the channels in order and unscaled.
    PixSpanProc expandScaled, expandPlain, reduceScaled, reducePlain;
};
#define HLX_FORMAT(f) {f, &Expand<f, true>, &Expand<f, false>, &Reduce<f, true>, &Reduce<f, false>}
constexpr FormatStages kFormatStages[] = {
    HLX_FORMAT(GL_RED),
    HLX_FORMAT(GL_GREEN),
    HLX_FORMAT(GL_BLUE),
    HLX_FORMAT(GL_ALPHA),
    HLX_FORMAT(GL_RGB),
    HLX_FORMAT(GL_BGR),
    HLX_FORMAT(GL_LUMINANCE),
    HLX_FORMAT(GL_LUMINANCE_ALPHA),
    HLX_FORMAT(kPixFormatLuminanceAlphaPair),
    {GL_INTENSITY, &Expand<GL_INTENSITY, true>, &Expand<GL_INTENSITY, false>, &Reduce<GL_INTENSITY, true>,
     &Reduce<GL_INTENSITY, false>},
    {GL_RGBA, &Expand<GL_RGBA, true>, nullptr, &Reduce<GL_RGBA, true>, nullptr},
    HLX_FORMAT(GL_ABGR_EXT),
    HLX_FORMAT(GL_BGRA),
};
#undef HLX_FORMAT

// A linear search that answers null for formats without colour stages.
const FormatStages* FindFormatStages(GLenum format) {
    for (const FormatStages& f : kFormatStages)
        if (f.format == format) return &f;
    return nullptr;
}

// ---- direct converters ------------------------------------------------------------------

using DirectPixel = void (*)(const uint8_t* in, uint8_t* out);

// Works on raw bytes with strides fixed by the template, so it reads neither the component count
// nor the zoom steps. The input must hold consecutive pixels of exactly InBytes.
template <uint32_t InBytes, uint32_t OutBytes, DirectPixel Pixel>
void Direct(GLContext*, Desc* d, const void* in, void* out) {
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<uint8_t*>(out);
    const int32_t w = Width(d);
    for (int32_t j = 0; j < w; ++j, s += InBytes, o += OutBytes) Pixel(s, o);
}

// Stores in the machine's byte order and at any alignment.
void Put16(uint8_t* o, uint32_t v) { Store(o, static_cast<uint16_t>(v)); }

// Colour bytes in, a 16-bit code out; R, G, B, A at byte offsets.
template <int R, int G, int B>
void ToX555(const uint8_t* s, uint8_t* o) {
    // Drops the low bits where the float route rounds: a byte of 7 becomes 0 here, but 7 / 255 *
    // 31 + 0.5 truncates to 1 there. The two routes can therefore differ by one code. Bit 15 is
    // set as setBits does for this type.
    Put16(o, 0x8000u | (s[R] >> 3) << 10 | (s[G] >> 3) << 5 | s[B] >> 3);
}
template <int R, int G, int B>
void To565(const uint8_t* s, uint8_t* o) {
    // Green keeps six bits and so shifts by 2 instead of 3. Naming one offset three times, as the
    // luminance row does, gives a grey.
    Put16(o, (s[R] >> 3) << 11 | (s[G] >> 2) << 5 | s[B] >> 3);
}
template <int R, int G, int B, int A>
void To1555(const uint8_t* s, uint8_t* o) {
    // Alpha survives as its top bit, so 128 and above is opaque and 127 and below is transparent.
    Put16(o, (s[A] >> 7) << 15 | (s[R] >> 3) << 10 | (s[G] >> 3) << 5 | s[B] >> 3);
}
template <int R, int G, int B, int A>
void To4444(const uint8_t* s, uint8_t* o) {
    Put16(o, (s[A] >> 4) << 12 | (s[R] >> 4) << 8 | (s[G] >> 4) << 4 | s[B] >> 4);
}
template <int R, int G, int B>
void ToBytes3(const uint8_t* s, uint8_t* o) {
    // The template arguments are the source offsets of output bytes 0 to 2, which is how one
    // function serves both the straight and the swapped orders. The missing alpha is filled with
    // 255.
    o[0] = s[R];
    o[1] = s[G];
    o[2] = s[B];
    o[3] = 255;
}
void SwapRedBlue(const uint8_t* s, uint8_t* o) {
    // Exchanging bytes 0 and 2 is its own inverse, so the same function converts in both
    // directions. In place it would lose the first byte, so in and out must differ.
    o[0] = s[2];
    o[1] = s[1];
    o[2] = s[0];
    o[3] = s[3];
}
// From GL_UNSIGNED_SHORT_5_5_5_1 (R5 G5 B5 A1).
void Rotate1555(const uint8_t* s, uint8_t* o) {
    // The colour fields keep their order and move down one bit, while alpha goes from bit 0 to bit
    // 15: 0x07C1 becomes 0x03E0 | 0x8000 = 0x83E0.
    const uint32_t e = Load<uint16_t>(s);
    Put16(o, (e >> 1) | (e & 1) << 15);
}
void Short5551To4444(const uint8_t* s, uint8_t* o) {
    const uint32_t e = Load<uint16_t>(s);
    // Takes the upper four bits of each five-bit colour field, which is why the shifts are one
    // more than the fields' own 11, 6 and 1. The single alpha bit widens to 0 or 15.
    const uint32_t r = e >> 12 & 0xF, g = e >> 7 & 0xF, b = e >> 2 & 0xF, a = e & 1 ? 0xF : 0;
    Put16(o, a << 12 | r << 8 | g << 4 | b);
}
// Five bits to eight by repeating the top bits below them: 31 is 255, as
// the unpacker's c / 31 gives it.
uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
void Short5551ToBgra(const uint8_t* s, uint8_t* o) {
    const uint32_t e = Load<uint16_t>(s);
    // Blue comes first in memory, hence the lowest colour field goes to byte 0. A blue of 16
    // widens to 128 | 4 = 132.
    o[0] = Widen5(e >> 1 & 0x1F);
    o[1] = Widen5(e >> 6 & 0x1F);
    o[2] = Widen5(e >> 11 & 0x1F);
    o[3] = e & 1 ? 255 : 0;
}

// Source format 0 stands for any format of the given component count.
struct DirectRow {
    GLenum sourceType;
    GLenum sourceFormat;
    // Compared with what pixComponentsPerFormat answers for the source; the packed 5_5_5_1 rows
    // expect 1, one word a pixel.
    uint32_t sourceComponents;
    GLenum destFormat;  // 0: any (the 16-bit codes carry their own layout)
    GLenum destType;
    PixSpanProc proc;
};
constexpr GLenum kUb = GL_UNSIGNED_BYTE;
constexpr GLenum k5551 = GL_UNSIGNED_SHORT_5_5_5_1;
// The first matching row wins, so a row naming a format has to stand before the any-format row of
// the same size. If the GL_BGR row for kPixType565 came after the general three-component row, red
// and blue would change places.
constexpr DirectRow kDirect[] = {
    {kUb, 0, 1, 0, kPixTypeX555, &Direct<1, 2, ToX555<0, 0, 0>>},
    {kUb, 0, 3, 0, kPixTypeX555, &Direct<3, 2, ToX555<0, 1, 2>>},
    {kUb, 0, 4, 0, kPixTypeX555, &Direct<4, 2, ToX555<0, 1, 2>>},
    {kUb, GL_LUMINANCE, 1, 0, kPixType565, &Direct<1, 2, To565<0, 0, 0>>},
    {kUb, GL_BGR, 3, 0, kPixType565, &Direct<3, 2, To565<2, 1, 0>>},
    {kUb, 0, 3, 0, kPixType565, &Direct<3, 2, To565<0, 1, 2>>},
    {kUb, GL_BGRA, 4, 0, kPixType565, &Direct<4, 2, To565<2, 1, 0>>},
    {kUb, 0, 4, 0, kPixType565, &Direct<4, 2, To565<0, 1, 2>>},
    {kUb, 0, 2, 0, kPixType1555, &Direct<2, 2, To1555<0, 0, 0, 1>>},
    {kUb, 0, 4, 0, kPixType1555, &Direct<4, 2, To1555<0, 1, 2, 3>>},
    {kUb, 0, 2, 0, kPixType4444, &Direct<2, 2, To4444<0, 0, 0, 1>>},
    {kUb, GL_BGRA, 4, 0, kPixType4444, &Direct<4, 2, To4444<2, 1, 0, 3>>},
    {kUb, 0, 4, 0, kPixType4444, &Direct<4, 2, To4444<0, 1, 2, 3>>},
    {kUb, GL_RGB, 3, GL_BGRA, kUb, &Direct<3, 4, ToBytes3<2, 1, 0>>},
    {kUb, GL_BGR, 3, GL_BGRA, kUb, &Direct<3, 4, ToBytes3<0, 1, 2>>},
    {kUb, GL_RGB, 3, GL_RGBA, kUb, &Direct<3, 4, ToBytes3<0, 1, 2>>},
    {kUb, GL_BGR, 3, GL_RGBA, kUb, &Direct<3, 4, ToBytes3<2, 1, 0>>},
    {kUb, GL_RGBA, 4, GL_BGRA, kUb, &Direct<4, 4, SwapRedBlue>},
    {kUb, GL_BGRA, 4, GL_RGBA, kUb, &Direct<4, 4, SwapRedBlue>},
    {k5551, GL_RGBA, 1, 0, kPixType1555, &Direct<2, 2, Rotate1555>},
    {k5551, GL_RGBA, 1, 0, kPixType4444, &Direct<2, 2, Short5551To4444>},
    {k5551, GL_RGBA, 1, GL_BGRA, kUb, &Direct<2, 4, Short5551ToBgra>},
};

}  // namespace

// ---- half floats --------------------------------------------------------------------------

float pixHalfToFloat(uint16_t half) {
    // Zero has to be answered apart, since adding 112 to its exponent below would turn it into
    // 2^-15.
    if (half == 0) return 0.0f;
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    // Changes the exponent bias from 15 to 127. For 0x3C00 this gives 15 + 112 = 127 and the bits
    // 0x3F800000, which is 1.0.
    const uint32_t exponent = (half >> 10 & 0x1F) + 112;
    const uint32_t bits = sign | exponent << 23 | static_cast<uint32_t>(half & 0x3FF) << 13;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint16_t pixFloatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const auto sign = static_cast<uint16_t>(bits >> 16 & 0x8000);
    if ((bits & 0x7FFFFFFF) == 0) return sign;  // -0.0 keeps its sign
    const uint32_t exponent = bits >> 23 & 0xFF;
    if (exponent > 142) return sign | 0x7FFF;
    // Normal halves drop the lower 13 mantissa bits without rounding. For 1.0 the exponent field
    // is 127 - 112 = 15, giving 0x3C00.
    if (exponent > 112) return static_cast<uint16_t>(sign | (exponent - 112) << 10 | (bits >> 13 & 0x3FF));
    // Below 2^-14 only subnormal halves (units of 2^-24) are left: the
    // nearest one, ties to even; the largest round up into the first normal.
    const double units = std::fabs(static_cast<double>(value)) * 16777216.0;
    // Relies on the default rounding mode for ties to even. A value just under 2^-14 rounds to
    // 1024 units, 0x0400, which is also the code for 2^-14 itself, so the carry needs no special
    // case.
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(std::nearbyint(units)));
}

// ---- finders ------------------------------------------------------------------------------

PixSpanProc pixFindSourcePrepStage(PixPrepKind kind, uint32_t elementBytes) {
    struct Row {
        PixPrepKind kind;
        uint32_t bytes;
        PixSpanProc proc;
    };
    // One-byte elements have just the Skip row, as a single byte has neither an order to swap nor
    // an alignment to repair. Asking for another pair answers null.
    static constexpr Row kRows[] = {
        {PixPrepKind::Swap, 2, &Whole<2, SwapElement<2>>},
        {PixPrepKind::Swap, 4, &Whole<4, SwapElement<4>>},
        {PixPrepKind::SwapSkip, 2, &Picking<2, SwapElement<2>>},
        {PixPrepKind::SwapSkip, 4, &Picking<4, SwapElement<4>>},
        {PixPrepKind::Realign, 2, &Whole<2, CopyElement<2>>},
        {PixPrepKind::Realign, 4, &Whole<4, CopyElement<4>>},
        {PixPrepKind::RealignSkip, 2, &Picking<2, CopyElement<2>>},
        {PixPrepKind::RealignSkip, 4, &Picking<4, CopyElement<4>>},
        {PixPrepKind::Skip, 1, &Picking<1, CopyElement<1>>},
        {PixPrepKind::Skip, 2, &Picking<2, CopyElement<2>>},
        {PixPrepKind::Skip, 4, &Picking<4, CopyElement<4>>},
    };
    for (const Row& r : kRows)
        if (r.kind == kind && r.bytes == elementBytes) return r.proc;
    return nullptr;
}

// Null for one-byte elements, where there is nothing to swap.
PixSpanProc pixFindDestSwapStage(uint32_t elementBytes) {
    return elementBytes == 2 ? &DestWhole<2, SwapElement<2>> : elementBytes == 4 ? &DestWhole<4, SwapElement<4>> : nullptr;
}
PixSpanProc pixFindDestRealignStage(uint32_t elementBytes) {
    return elementBytes == 2 ? &DestWhole<2, CopyElement<2>> : elementBytes == 4 ? &DestWhole<4, CopyElement<4>> : nullptr;
}

// GL_FLOAT and an unlisted type both answer null, so a caller that must tell them apart has to
// look at the type itself.
PixSpanProc pixFindUnpackStage(GLenum type) {
    const TypeStages* t = FindTypeStages(type);
    return t ? t->unpack : nullptr;
}
PixSpanProc pixFindIndexUnpackStage(GLenum type) {
    const TypeStages* t = FindTypeStages(type);
    return t ? t->index : nullptr;
}
PixSpanProc pixFindRawUnpackStage(GLenum type) {
    const TypeStages* t = FindTypeStages(type);
    return t ? t->raw : nullptr;
}
PixSpanProc pixFindPackStage(GLenum type) {
    const TypeStages* t = FindTypeStages(type);
    return t ? t->pack : nullptr;
}
PixSpanProc pixFindIndexPackStage(GLenum type) {
    // Bitmaps have no row in kTypeStages, because their elements are bits and not whole bytes.
    if (type == GL_BITMAP) return &pixPackBitmap;
    const TypeStages* t = FindTypeStages(type);
    return t ? t->indexPack : nullptr;
}
PixSpanProc pixFindRawPackStage(GLenum type) {
    const TypeStages* t = FindTypeStages(type);
    return t ? t->rawPack : nullptr;
}

// The 0 for unpacked types is what ElementsPerPixel tests to choose between one element and one
// for each component.
uint32_t pixPackedComponents(GLenum type) {
    const PackedLayout* l = FindPacked(type);
    return l ? l->components : 0;
}

PixSpanProc pixFindExpandStage(GLenum format, bool scaled) {
    const FormatStages* f = FindFormatStages(format);
    return f ? (scaled ? f->expandScaled : f->expandPlain) : nullptr;
}

PixSpanProc pixFindReduceStage(GLenum format, bool scaled, bool read) {
    // Summing applies to scaled reads alone; other uses of luminance fall through to the table,
    // where red is kept.
    if (scaled && read && format == GL_LUMINANCE) return &ReduceSummed<false>;
    if (scaled && read && format == GL_LUMINANCE_ALPHA) return &ReduceSummed<true>;
    const FormatStages* f = FindFormatStages(format);
    return f ? (scaled ? f->reduceScaled : f->reducePlain) : nullptr;
}

PixSpanProc pixFindDirectConverter(GLenum sourceFormat, GLenum sourceType, GLenum destFormat, GLenum destType) {
    const uint32_t comps = pixComponentsPerFormat(sourceFormat, sourceType);
    for (const DirectRow& r : kDirect) {
        // Type, destination and component count must agree exactly; the two format tests after it
        // are skipped when the row holds 0.
        if (r.sourceType != sourceType || r.destType != destType || r.sourceComponents != comps) continue;
        if (r.sourceFormat && r.sourceFormat != sourceFormat) continue;
        if (r.destFormat && r.destFormat != destFormat) continue;
        return r.proc;
    }
    // Without a direct converter the conversion has to go through separate unpack and pack stages.
    return nullptr;
}

// ---- stages with names of their own ------------------------------------------------------------

void pixExpandBitmap(GLContext*, PixelXferDesc* d, const void* in, void* out) {
    const auto* row = static_cast<const uint8_t*>(in);
    auto* o = static_cast<float*>(out);
    const int32_t w = Width(d);
    // Keeps just the position inside the first byte, so the row pointer must already be at the
    // byte that holds the first bit.
    const uint32_t offset = d->source.bitOffset & 7, lsb = d->source.lsbFirst;
    for (int32_t i = 0; i < w; ++i) o[i] = BitAt(row, offset, lsb, static_cast<size_t>(i)) ? 1.0f : 0.0f;
}

void pixExpandBitmapSkipping(GLContext*, PixelXferDesc* d, const void* in, void* out) {
    const auto* row = static_cast<const uint8_t*>(in);
    auto* o = static_cast<float*>(out);
    const int32_t w = Width(d);
    if (w == 0) return;
    const uint32_t offset = d->source.bitOffset & 7, lsb = d->source.lsbFirst;
    const uint16_t* steps = d->zoomSteps;
    // The first bit is always picked; after each picked bit its zoom step
    // says how far the next one lies. The row holds `width` picked bits.
    size_t bit = 0;
    for (int32_t j = 0; j < w; ++j) {
        o[j] = BitAt(row, offset, lsb, bit) ? 1.0f : 0.0f;
        // A step of 0 counts as 1, so the position moves on with each pixel. Steps of 2, 1, 3 pick
        // the bits 0, 2 and 3, and without steps the result equals pixExpandBitmap.
        bit += steps ? std::max<uint16_t>(steps[j], 1) : 1;
    }
}

void pixAlphaZero(GLContext*, PixelXferDesc* d, const void* in, void* out) {
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const int32_t w = Width(d);
    // Expects four floats a pixel, so it belongs between expansion and reduction. In place it also
    // works, since a float is written where it was read.
    for (int32_t j = 0; j < w; ++j) {
        o[4 * j] = s[4 * j];
        o[4 * j + 1] = s[4 * j + 1];
        o[4 * j + 2] = s[4 * j + 2];
        o[4 * j + 3] = 0.0f;
    }
}

void pixClampSource(GLContext*, PixelXferDesc* d, const void* in, void* out) {
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const size_t n = SourceCount(d);
    // Written as "greater than zero" so that a NaN fails the test and becomes 0. The count follows
    // the source's components, so this suits a span not yet expanded.
    for (size_t i = 0; i < n; ++i) o[i] = s[i] > 0.0f ? std::min(s[i], 1.0f) : 0.0f;
}

void pixClampDestUnit(GLContext*, PixelXferDesc* d, const void* in, void* out) {
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const size_t n = DestCount(d);
    // Same limits, but counted by the destination's components, for a span already reduced. It
    // provides the 0 to 1 range the unsigned packers rely on.
    for (size_t i = 0; i < n; ++i) o[i] = s[i] > 0.0f ? std::min(s[i], 1.0f) : 0.0f;
}

void pixClampDestRaise(GLContext*, PixelXferDesc* d, const void* in, void* out) {
    const auto* s = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    const size_t n = DestCount(d);
    // Raises negatives to 0 and leaves values above 1 alone. A NaN fails the comparison and passes
    // through unchanged, unlike in the two clamps above.
    for (size_t i = 0; i < n; ++i) o[i] = s[i] < 0.0f ? 0.0f : s[i];
}

void pixPackBitmap(GLContext*, PixelXferDesc* d, const void* in, void* out) {
    const auto* s = static_cast<const float*>(in);
    auto* row = static_cast<uint8_t*>(out);
    const int32_t w = Width(d);
    const uint32_t offset = d->dest.bitOffset & 7, lsb = d->dest.lsbFirst;
    auto mask = [lsb](uint32_t b) { return static_cast<uint8_t>(lsb ? 1u << b : 0x80u >> b); };
    // Takes the lowest bit of the truncated value, not a threshold: 1.0 and 3.0 set the bit, 2.0
    // and 0.9 clear it.
    auto bit = [s](int32_t i) { return (ToInt(s[i]) & 1) != 0; };
    int32_t i = 0;
    // A partial first byte keeps the bits before the offset; a partial last
    // byte keeps the bits after the row.
    uint32_t b = offset;
    // With offset 3 and width 10, this step fills positions 3 to 7 of the first byte with five
    // bits, the whole-byte loop does not run, and the last step puts the other five into positions
    // 0 to 4.
    if (b != 0) {
        uint8_t byte = *row;
        // Also stops when the row ends inside this byte, so a short row keeps the bits on both
        // sides of it.
        for (; b < 8 && i < w; ++b, ++i) byte = bit(i) ? byte | mask(b) : byte & ~mask(b);
        *row++ = byte;
    }
    for (; w - i >= 8; i += 8) {
        // Starts from 0 without reading the destination, as the eight bits are replaced together.
        uint8_t byte = 0;
        for (uint32_t k = 0; k < 8; ++k)
            if (bit(i + static_cast<int32_t>(k))) byte |= mask(k);
        *row++ = byte;
    }
    // When the row ends on a byte boundary nothing is left, and the byte behind it must not be
    // read or written.
    if (i < w) {
        uint8_t byte = *row;
        for (uint32_t k = 0; i < w; ++k, ++i) byte = bit(i) ? byte | mask(k) : byte & ~mask(k);
        *row = byte;
    }
}

namespace {

// The row copied with the fourth element of every pixel set to `One`.
template <typename T, T One>
void PaddingFull(GLContext*, Desc* d, const void* in, void* out) {
    const size_t pixels = static_cast<size_t>(Width(d));
    // Uses memmove so that the row may be filled in place.
    std::memmove(out, in, pixels * 4 * sizeof(T));
    auto* o = static_cast<uint8_t*>(out);
    // The fourth element is overwritten after the copy; in the other order the copy would bring
    // the source's padding back.
    for (size_t j = 0; j < pixels; ++j) Store<T>(o + (4 * j + 3) * sizeof(T), One);
}

// The same for one packed word a pixel whose top two bits are alpha.
void PaddingFull2101010(GLContext*, Desc* d, const void* in, void* out) {
    const size_t pixels = static_cast<size_t>(Width(d));
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<uint8_t*>(out);
    // Setting both top bits gives the alpha code 3 of 3, full alpha, and leaves the three ten-bit
    // fields as they are.
    for (size_t j = 0; j < pixels; ++j) Store<uint32_t>(o + 4 * j, Load<uint32_t>(s + 4 * j) | 0xC0000000u);
}

}  // namespace

PixSpanProc pixFindPaddingFullStage(GLenum type) {
    // The constants are bit patterns of full alpha: 0x3C00 is 1.0 as a half and 0x3F800000 is 1.0
    // as a float, hence the integer element types. Types without a case answer null.
    switch (type) {
    case GL_UNSIGNED_BYTE: return &PaddingFull<uint8_t, 0xFF>;
    case GL_UNSIGNED_SHORT: return &PaddingFull<uint16_t, 0xFFFF>;
    case kPixTypeHalfFloat: return &PaddingFull<uint16_t, 0x3C00>;
    case GL_FLOAT: return &PaddingFull<uint32_t, 0x3F800000>;
    case GL_UNSIGNED_INT_2_10_10_10_REV: return &PaddingFull2101010;
    default: return nullptr;
    }
}

void pixCopyRow(GLContext* c, PixelXferDesc* d, const void* in, void* out) {
    // Measured by the source alone, so both sides must share one layout with consecutive pixels.
    const size_t bytes = SourceElements(d) * d->source.elementBytes;
    // A missing context is treated as a processor without special features.
    const BlockCopyProc copy = icdSelectBlockCopy(c ? c->cpuFeatures : 0);
    copy(out, in, bytes);
}

void pixCopyRowSse(GLContext*, PixelXferDesc* d, const void* in, void* out) {
    const auto* s = static_cast<const uint8_t*>(in);
    auto* o = static_cast<uint8_t*>(out);
    // Counts the bytes left across the three steps below; without SSE2 the final loop copies the
    // whole row.
    size_t n = SourceElements(d) * d->source.elementBytes;
#if defined(__SSE2__)
    // Single bytes go first until the output is 16-byte aligned, because _mm_store_si128 faults
    // otherwise. An output address ending in 5 takes 11 bytes, fewer if the row ends sooner. The
    // input may stay unaligned, since its loads allow it.
    while (n && reinterpret_cast<uintptr_t>(o) % 16) {
        *o++ = *s++;
        --n;
    }
    // Fewer than 32 bytes remain afterwards and go one at a time, so nothing past the end of the
    // row is touched.
    for (; n >= 32; n -= 32, s += 32, o += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        _mm_store_si128(reinterpret_cast<__m128i*>(o), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(o + 16), b);
    }
#endif
    while (n--) *o++ = *s++;
}
