/*
 * Converts vertex array elements into floats or packed words. Templates for component type, size
 * and rule are instantiated into compile-time tables; the lookup functions turn a GL type and size
 * into an index and return a function pointer, null where no entry exists. The gcFetchRange
 * functions walk one array and call its descriptor's activeProc per element, writing into vertices
 * vertexStride bytes apart. The fast fetches avoid that call and fill position, texture
 * coordinates, colour and flags of a vertex together. The code that fills the tables and the
 * lookups use the same index formulas, so they must change together.
 */
#include "opengl/core/attrib_fetch.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "opengl/hw/strided_copy.h"
#include "opengl/programs/programs.h"
#include "opengl/shell/blockcopy.h"  // kCpu3DNow, kCpuSse

// Indexed by type - GL_BYTE: GL_FLOAT at 6 gives 4 and GL_DOUBLE at 10 gives 8. The zeros at 7 to
// 9 are the GL_2_BYTES to GL_4_BYTES rows.
const uint8_t kBytesPerType[kFetchTypeCount] = {1, 1, 2, 2, 4, 4, 4, 0, 0, 0, 8};

namespace {

// Single-precision factors of the normalised rule.
constexpr float kInv255 = 0.003921569f, kTwoOver255 = 0.007843138f;
constexpr float kInv65535 = 0.000015259022f, kTwoOver65535 = 0.000030518044f;
// Powers of two replace the division by 2^32 - 1, because the relative difference of about 2^-32
// is finer than a float can hold.
constexpr float kTwoPowMinus31 = 4.656612873e-10f, kTwoPowMinus32 = 2.328306437e-10f;

// Copies through memcpy because an array's pointer and stride need not align its components. The
// index i counts components of T, not bytes.
template <typename T>
T Load(const void* src, int i) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(src) + i * sizeof(T), sizeof(T));
    return value;
}

// Signed integers follow (2c + 1) / (2^bits - 1): a byte of 127 gives 254/255 + 1/255 = 1, -128
// gives -1, and 0 gives 1/255 rather than 0. Unsigned integers map 0 to 0 and their maximum to 1.
// Floats and doubles pass through without a clamp.
template <typename T>
float Normalized(T c) {
    if constexpr (std::is_same_v<T, int8_t>) return float(c) * kTwoOver255 + kInv255;
    else if constexpr (std::is_same_v<T, uint8_t>) return float(c) * kInv255;
    else if constexpr (std::is_same_v<T, int16_t>) return float(c) * kTwoOver65535 + kInv65535;
    else if constexpr (std::is_same_v<T, uint16_t>) return float(c) * kInv65535;
    else if constexpr (std::is_same_v<T, int32_t>) return float(c) * kTwoPowMinus31 + kTwoPowMinus32;
    else if constexpr (std::is_same_v<T, uint32_t>) return float(c) * kTwoPowMinus32;
    else return float(c);  // float copied, double converted
}

// The program rule: the integer forms as the colour rule, floats clamped.
template <typename T>
float NormalizedClamped(T c) {
    // A double is narrowed to float before it is clamped. The integer formulas already end at -1
    // or 0 and at 1, so they need no clamp.
    if constexpr (std::is_floating_point_v<T>) return std::clamp(float(c), -1.0f, 1.0f);
    else return Normalized(c);
}

// N components into four floats, missing y, z = 0 and w = 1: raw, or by
// the program rule.
template <typename T, int N, bool Normalise = false>
void ConvertFour(const FetchState*, const void* src, float* dst) {
    // The defaults go in first and the loop overwrites the leading N, so four floats are stored
    // whatever N is: a two-component 5, 7 gives 5, 7, 0, 1.
    float out[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < N; ++i) out[i] = Normalise ? NormalizedClamped(Load<T>(src, i)) : float(Load<T>(src, i));
    std::memcpy(dst, out, sizeof out);
}

// Stores exactly three floats, so whatever follows the normal in the vertex stays as it was.
template <typename T>
void ConvertNormal(const FetchState*, const void* src, float* dst) {
    for (int i = 0; i < 3; ++i) dst[i] = Normalized(Load<T>(src, i));
}

// The state is read just for types wider than a byte, for their colour ranges; those
// instantiations need a real state pointer.
template <typename T, int N>
void ConvertColor(const FetchState* state, const void* src, float* dst) {
    float out[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < N; ++i) out[i] = Normalized(Load<T>(src, i));
    // Byte colours are already in range; the others go to framebuffer units.
    if constexpr (sizeof(T) > 1) {
        // The default alpha of 1 is scaled too, so a three-component colour gets alpha
        // colorRange[3]. With a range of 255, an unsigned short of 65535 becomes 255 and a
        // negative short becomes 0. The ranges must not be negative, as std::clamp needs its low
        // bound at or below its high one.
        for (int i = 0; i < 4; ++i) out[i] = std::clamp(out[i] * state->colorRange[i], 0.0f, state->colorRange[i]);
    }
    std::memcpy(dst, out, sizeof out);
}

template <typename T>
void ConvertFog(const FetchState*, const void* src, float* dst) {
    dst[0] = float(Load<T>(src, 0));
}

// Stores N floats and no defaults; gcFetchRangeWeights relies on this layout when it puts the
// remaining weight in slot N.
template <typename T, int N>
void ConvertWeights(const FetchState*, const void* src, float* dst) {
    for (int i = 0; i < N; ++i) dst[i] = Normalized(Load<T>(src, i));
}

using Tables = ConvertProc[kConvertTableCount][kConvertEntries];

// Must equal type - GL_BYTE for the matching GL type. A type not listed falls through to 10, the
// double row, so a new component type needs its own case here.
template <typename T>
constexpr uint32_t kTypeIndex = std::is_same_v<T, int8_t> ? 0 : std::is_same_v<T, uint8_t> ? 1
                              : std::is_same_v<T, int16_t> ? 2 : std::is_same_v<T, uint16_t> ? 3
                              : std::is_same_v<T, int32_t> ? 4 : std::is_same_v<T, uint32_t> ? 5
                              : std::is_same_v<T, float> ? 6 : 10;

// Fills one type's five slots in each table, at row + size. Slots left alone stay null, which is
// how a format is refused; slot 0 is null throughout because sizes start at 1. Float of size 3
// lands at 6 * 5 + 3 = 33.
template <typename T>
constexpr void FillType(Tables& x) {
    constexpr uint32_t row = kTypeIndex<T> * 5;
    constexpr bool wide = std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, float> ||
                          std::is_same_v<T, double>;
    constexpr bool real = std::is_same_v<T, float> || std::is_same_v<T, double>;
    if constexpr (wide) {
        x[kConvertVertexTexCoord][row + 1] = ConvertFour<T, 1>;
        x[kConvertVertexTexCoord][row + 2] = ConvertFour<T, 2>;
        x[kConvertVertexTexCoord][row + 3] = ConvertFour<T, 3>;
        x[kConvertVertexTexCoord][row + 4] = ConvertFour<T, 4>;
    }
    // Normals take signed types and floating point only, and have no size but 3.
    if constexpr (wide || std::is_same_v<T, int8_t>) x[kConvertNormal][row + 3] = ConvertNormal<T>;
    x[kConvertColor][row + 3] = ConvertColor<T, 3>;
    x[kConvertColor][row + 4] = ConvertColor<T, 4>;
    if constexpr (real) x[kConvertFog][row + 1] = ConvertFog<T>;
    x[kConvertWeights][row + 1] = ConvertWeights<T, 1>;
    x[kConvertWeights][row + 2] = ConvertWeights<T, 2>;
    x[kConvertWeights][row + 3] = ConvertWeights<T, 3>;
    x[kConvertWeights][row + 4] = ConvertWeights<T, 4>;
}

// The tables are constant expressions, so they are complete before any run-time initialisation and
// need no set-up call. The empty initialiser makes the unfilled entries null.
struct ConvertTables {
    Tables t{};
    constexpr ConvertTables() {
        FillType<int8_t>(t);
        FillType<uint8_t>(t);
        FillType<int16_t>(t);
        FillType<uint16_t>(t);
        FillType<int32_t>(t);
        FillType<uint32_t>(t);
        FillType<float>(t);
        FillType<double>(t);
    }
};
constexpr ConvertTables kConvertTables;

// ---- vertex-program and variant tables ----

template <ConvertProc Convert>
void VariantElement(uint32_t id, const void* src) {
    // ConvertFour ignores its state argument, which is why the null passed below works; a
    // conversion that reads the state could not be used here. Four floats are needed because
    // ConvertFour stores four for any N.
    float v[4];
    Convert(nullptr, src, v);
    progVariantfvEXT(id, v);
}

// convert and element share one index. variant holds copies of entries of convert, arranged by
// kind and type index instead.
struct ProgramTables {
    ConvertProc convert[kProgramTableEntries]{};
    VariantElementProc element[kProgramTableEntries]{};
    ConvertProc variant[kVariantTableRows][kFetchTypeCount]{};
    constexpr ProgramTables();
};

template <typename T, uint32_t Column, bool Norm, int N>
constexpr void FillProgramEntry(ProgramTables& x) {
    // The same formula as gcProgramTableIndex. A normalised short of size 2 goes to (4 + 2 - 1) *
    // 8 + 2 = 42.
    constexpr uint32_t i = ((Norm ? 4 : 0) + N - 1) * 8 + Column;
    constexpr ConvertProc convert = ConvertFour<T, N, Norm>;
    x.convert[i] = convert;
    x.element[i] = VariantElement<convert>;
}

// K runs from 0 to 7: 0 to 3 are the raw sizes 1 to 4, and 4 to 7 the normalised ones. K = 6 gives
// the normalised size 3.
template <typename T, uint32_t Column, size_t... K>
constexpr void FillProgramColumn(ProgramTables& x, std::index_sequence<K...>) {
    (FillProgramEntry<T, Column, (K >= 4), int(K % 4) + 1>(x), ...);
}

// Column of a type index t; ~0u for the GL_n_BYTES rows.
constexpr uint32_t ProgramColumn(uint32_t t) { return t <= 6 ? t : t == 10 ? 7 : ~0u; }

constexpr ProgramTables::ProgramTables() {
    constexpr auto sizes = std::make_index_sequence<8>{};
    FillProgramColumn<int8_t, 0>(*this, sizes);
    FillProgramColumn<uint8_t, 1>(*this, sizes);
    FillProgramColumn<int16_t, 2>(*this, sizes);
    FillProgramColumn<uint16_t, 3>(*this, sizes);
    FillProgramColumn<int32_t, 4>(*this, sizes);
    FillProgramColumn<uint32_t, 5>(*this, sizes);
    FillProgramColumn<float, 6>(*this, sizes);
    FillProgramColumn<double, 7>(*this, sizes);
    // This loop reads convert, so it has to come after the columns are filled. Row 3 is the
    // normalised vector, and its unsigned byte entry comes from (4 + 4 - 1) * 8 + 1 = 57.
    for (uint32_t row = 0; row < kVariantTableRows; ++row) {
        const uint32_t normalised = row % 2;
        const uint32_t size = row / 2 == kVariantScalar ? 1 : 4;
        for (uint32_t t = 0; t < kFetchTypeCount; ++t) {
            const uint32_t column = ProgramColumn(t);
            // Types without a column are skipped, which leaves their entries null.
            if (column != ~0u) variant[row][t] = convert[(normalised * 4 + size - 1) * 8 + column];
        }
    }
}
constexpr ProgramTables kProgramTables;

// ---- the generations' array copies ----

// Up to three bytes packed in order into one word, the missing ones 0 and a
// missing fourth one `top`.
template <int N, uint8_t Top>
void PackBytes(void* destination, const void* source, uint32_t count, uint32_t stride) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t e = 0; e < count; ++e, in += stride, out += 4) {
        // Exactly N bytes are read from the source, so a tightly packed last element is not
        // overrun. Bytes 10, 20, 30 with a Top of 0xFF come out as 10, 20, 30, 255; a lone 10
        // comes out as 10, 0, 0, 255.
        uint8_t word[4] = {0, 0, 0, Top};
        std::memcpy(word, in, N);
        std::memcpy(out, word, sizeof word);
    }
}

// One 16-bit value in the low half of a word; three as (x | y << 16),
// (z | w << 16) with the missing w given.
template <int N, uint16_t W>
void PackShorts(void* destination, const void* source, uint32_t count, uint32_t stride) {
    // Two or four shorts already fill whole words and use the plain strided copies in kShorts, so
    // only the odd sizes need padding.
    static_assert(N == 1 || N == 3);
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t e = 0; e < count; ++e, in += stride) {
        uint16_t half[4] = {0, 0, 0, W};
        std::memcpy(half, in, N * sizeof(uint16_t));
        // A single short writes four bytes, the value and a zero half, so W is not stored; three
        // shorts write eight bytes ending in W.
        const size_t bytes = N == 1 ? 4 : 8;
        std::memcpy(out, half, bytes);
        out += bytes;
    }
}

// The output is tightly packed at N floats per element, with no defaults for missing components.
// The source advances by the caller's stride.
template <typename T, int N, bool Norm>
void CopyAsFloats(void* destination, const void* source, uint32_t count, uint32_t stride) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t e = 0; e < count; ++e, in += stride, out += N * sizeof(float)) {
        float f[N];
        for (int i = 0; i < N; ++i) f[i] = Norm ? Normalized(Load<T>(in, i)) : float(Load<T>(in, i));
        std::memcpy(out, f, sizeof f);
    }
}

// Each of these rows is indexed by component count, with a null at 0.
template <typename T, bool Norm>
constexpr ArrayCopyProc kFloats[5] = {nullptr, CopyAsFloats<T, 1, Norm>, CopyAsFloats<T, 2, Norm>,
                                      CopyAsFloats<T, 3, Norm>, CopyAsFloats<T, 4, Norm>};
constexpr ArrayCopyProc kWords[5] = {nullptr, hwCopyStrided32, hwCopyStrided64, hwCopyStrided96, hwCopyStrided128};
// Four bytes fill the word themselves, so the last entry is a straight copy and Top plays no part
// in it.
template <uint8_t Top>
constexpr ArrayCopyProc kBytes[5] = {nullptr, PackBytes<1, Top>, PackBytes<2, Top>, PackBytes<3, Top>, hwCopyStrided32};
template <uint16_t W>
constexpr ArrayCopyProc kShorts[5] = {nullptr, PackShorts<1, W>, hwCopyStrided32, PackShorts<3, W>, hwCopyStrided64};
constexpr ArrayCopyProc kNone[5] = {};

// A row's position in the initialiser list is its type index, so the rows must follow the GL type
// order. The kNone rows hold places 7 to 9 and keep double at row 10, entries 50 to 54.
struct ArrayCopyTable {
    ArrayCopyProc procs[kConvertEntries]{};
    // One row of five per type index, GL_BYTE first.
    constexpr ArrayCopyTable(std::initializer_list<const ArrayCopyProc*> rows) {
        uint32_t t = 0;
        for (const ArrayCopyProc* row : rows) {
            for (uint32_t size = 0; size < 5; ++size) procs[t * 5 + size] = row[size];
            ++t;
        }
    }
};

// Bytes and shorts stay integers padded to whole words, 32-bit integers are converted to float by
// value, floats are copied as they are and doubles narrowed.
constexpr ArrayCopyTable kArrayCopyA{kBytes<0x01>, kBytes<0x01>, kShorts<1>, kShorts<1>, kFloats<int32_t, false>,
                                     kFloats<uint32_t, false>, kWords, kNone, kNone, kNone, kFloats<double, false>};
// Destination sizes differ by signedness here: three signed bytes become three floats, 12 bytes,
// while three unsigned bytes become one 4-byte word. Doubles are narrowed without scaling.
constexpr ArrayCopyTable kArrayCopyB{kFloats<int8_t, true>, kBytes<0xFF>, kFloats<int16_t, true>, kShorts<0xFFFF>,
                                     kFloats<int32_t, true>, kFloats<uint32_t, true>, kWords, kNone, kNone, kNone,
                                     kFloats<double, false>};

float* Member(uint8_t* vertex, uint32_t offset) { return reinterpret_cast<float*>(vertex + offset); }

// ---- fast fetch of sets A and B ----

// Everything a vertex step needs, read once per run: stores into the
// vertices could alias the descriptors, so nothing is re-read per vertex.
struct FastRun {
    uint32_t positionOffset, tex0Offset, colorOffset, tex1Offset, flagsOffset;
    uint32_t flags;
};

// t1 is null for set A, and the compile-time test on SetB keeps it from being read.
template <bool SetB>
void FastOne(const FastRun& r, uint8_t* v, const uint8_t* pos, const uint8_t* t0, const uint8_t* col,
             const uint8_t* t1) {
    float* p = Member(v, r.positionOffset);
    std::memcpy(p, pos, 3 * sizeof(float));
    p[3] = 1.0f;
    std::memcpy(v + r.flagsOffset, &r.flags, sizeof r.flags);
    float* st = Member(v, r.tex0Offset);
    std::memcpy(st, t0, 2 * sizeof(float));
    st[2] = 0.0f;
    st[3] = 1.0f;
    float* c = Member(v, r.colorOffset);
    // Gives the same 0 to 1 values as the unsigned byte form of ConvertColor, so the colour ranges
    // are not applied.
    for (int i = 0; i < 4; ++i) c[i] = float(col[i]) * kInv255;
    if constexpr (SetB) {
        float* st1 = Member(v, r.tex1Offset);
        std::memcpy(st1, t1, 2 * sizeof(float));
        st1[2] = 0.0f;
        st1[3] = 1.0f;
    }
}

// The same vertex in four-lane moves: one 16-byte store per member, the
// colour widened from bytes and scaled in one multiply (the same products
// as the plain form, so the same floats).
template <bool SetB>
void FastOneSse(const FastRun& r, uint8_t* v, const uint8_t* pos, const uint8_t* t0, const uint8_t* col,
                const uint8_t* t1) {
    // ORed into a register whose lane 3 is all zero bits, this sets w to exactly 1 and leaves the
    // other lanes unchanged. The loads below must therefore clear the lanes they do not fill.
    const __m128 w1 = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    float z;
    // z is loaded on its own so that just 12 bytes are read; a 16-byte load could run past the end
    // of the position array at its last element.
    std::memcpy(&z, pos + 2 * sizeof(float), sizeof z);
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pos)));
    const __m128 xyz = _mm_movelh_ps(xy, _mm_set_ss(z));
    _mm_storeu_ps(Member(v, r.positionOffset), _mm_or_ps(xyz, w1));
    std::memcpy(v + r.flagsOffset, &r.flags, sizeof r.flags);
    // The 64-bit load clears the upper two lanes, which supplies the 0 for the third coordinate
    // and the clear lane that w1 needs.
    const __m128 st = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t0)));
    _mm_storeu_ps(Member(v, r.tex0Offset), _mm_or_ps(st, w1));
    uint32_t rgba;
    std::memcpy(&rgba, col, sizeof rgba);
    const __m128i zero = _mm_setzero_si128();
    // Two interleaves with zero extend each byte to a 32-bit lane in memory order: bytes 255, 128,
    // 0, 64 become the integers 255, 128, 0, 64, ready for the conversion to float.
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(rgba)), zero), zero);
    _mm_storeu_ps(Member(v, r.colorOffset), _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(kInv255)));
    if constexpr (SetB) {
        const __m128 st1 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t1)));
        _mm_storeu_ps(Member(v, r.tex1Offset), _mm_or_ps(st1, w1));
    }
}

// A negative first counts as 0. With first = 10 and a stride of 24 the result is 240 bytes past
// the pointer. A null descriptor gives null.
const uint8_t* Source(const VertexArrayDesc* d, int32_t first) {
    return d ? static_cast<const uint8_t*>(d->pointer) + ptrdiff_t(std::max(first, 0)) * d->effectiveStride : nullptr;
}

// Pairs: the SSE form, two vertices per step (the odd last one alone), its
// sources fetched into the cache 128 bytes ahead.
template <bool SetB, bool Pairs>
void FastFetch(const FetchState* s, const FastFetchArrays* a, uint8_t* base, int32_t first, int32_t count) {
    // The position, first texture and colour descriptors must not be null, since their strides and
    // offsets are read below; texCoord1 is read for set B only.
    const uint8_t* pos = Source(a->position, first);
    const uint8_t* t0 = Source(a->texCoord0, first);
    const uint8_t* col = Source(a->color, first);
    const uint8_t* t1 = SetB ? Source(a->texCoord1, first) : nullptr;
    const ptrdiff_t sp = a->position->effectiveStride, s0 = a->texCoord0->effectiveStride;
    const ptrdiff_t sc = a->color->effectiveStride, s1 = SetB ? a->texCoord1->effectiveStride : 0;
    const FastRun run = {a->position->vertexOffset, a->texCoord0->vertexOffset, a->color->vertexOffset,
                         SetB ? a->texCoord1->vertexOffset : 0, s->flagsOffset, s->vertexSizeFormat | kEdgeFlagBit};
    const ptrdiff_t vs = s->vertexStride;
    int32_t i = 0;
    // k counts from the start of the run, not of the array: first is already in the source
    // pointers, and vertex 0 of the run goes to base. The index is widened before it multiplies
    // the strides.
    auto one = [&](int32_t k) {
        const ptrdiff_t kk = k;
        if constexpr (Pairs)
            FastOneSse<SetB>(run, base + kk * vs, pos + kk * sp, t0 + kk * s0, col + kk * sc,
                             SetB ? t1 + kk * s1 : nullptr);
        else
            FastOne<SetB>(run, base + kk * vs, pos + kk * sp, t0 + kk * s0, col + kk * sc,
                          SetB ? t1 + kk * s1 : nullptr);
    };
    if constexpr (Pairs) {
        // With a count of 5, pairs start at 0 and 2 and the loop after this one handles vertex 4.
        // A count of zero or less writes nothing. The cache hint covers the position array alone.
        for (; i + 1 < count; i += 2) {
            // A hint only: reading ahead past the array's end does not fault.
            _mm_prefetch(reinterpret_cast<const char*>(pos + i * sp) + 128, _MM_HINT_T0);
            one(i);
            one(i + 1);
        }
    }
    for (; i < count; ++i) one(i);
}

}  // namespace

const FastFetchProcs kFastFetchPlain = {FastFetch<false, false>, FastFetch<true, false>};
// These are the same instantiations as the plain set, so both give identical results.
const FastFetchProcs kFastFetch3dnow = {FastFetch<false, false>, FastFetch<true, false>};
const FastFetchProcs kFastFetchSse = {FastFetch<false, true>, FastFetch<true, true>};

const FastFetchProcs& gcSelectFastFetch(uint32_t cpuFeatures) {
    if (cpuFeatures & kCpuSse) return kFastFetchSse;
    if (cpuFeatures & kCpu3DNow) return kFastFetch3dnow;
    return kFastFetchPlain;
}

// Callers must test for null: it comes back for arguments out of range and for formats the table
// does not hold. GL_2_BYTES to GL_4_BYTES pass the range test but meet unfilled entries.
ConvertProc gcConvertProc(ConvertTable table, GLenum type, int32_t size) {
    if (table >= kConvertTableCount || type < GL_BYTE || type > GL_DOUBLE || size < 1 || size > 4) return nullptr;
    return kConvertTables.t[table][(type - GL_BYTE) * 5 + uint32_t(size)];
}

// The unused state parameter gives these copies the signature of the conversions, so a range fetch
// can call either through activeProc.
void gcCopyCurrent4(const FetchState*, const void* src, float* dst) { std::memcpy(dst, src, 4 * sizeof(float)); }
void gcCopyCurrent3(const FetchState*, const void* src, float* dst) { std::memcpy(dst, src, 3 * sizeof(float)); }
void gcCopyCurrent1(const FetchState*, const void* src, float* dst) { std::memcpy(dst, src, sizeof(float)); }

void gcFetchRangeGeneric(const FetchState* state, const VertexArrayDesc* desc, uint8_t* firstVertex,
                         int32_t first, int32_t count) {
    const uint8_t* src;
    ptrdiff_t step;
    // A disabled array is recognised by its procedure alone. The zero step makes the loop reread
    // the one current value, and first is ignored.
    if (desc->activeProc == desc->currentProc) {
        src = reinterpret_cast<const uint8_t*>(desc->currentValue);
        step = 0;
    } else {
        src = Source(desc, first);
        step = desc->effectiveStride;
    }
    // first moves the source only; output starts at firstVertex, and this member's offset is
    // carried along by the vertex stride.
    uint8_t* dst = firstVertex + desc->vertexOffset;
    for (int32_t i = 0; i < count; ++i, src += step, dst += state->vertexStride)
        desc->activeProc(state, src, reinterpret_cast<float*>(dst));
}

void gcFetchRangeVertex(const FetchState* state, const VertexArrayDesc* desc, uint8_t* firstVertex,
                        int32_t first, int32_t count) {
    gcFetchRangeGeneric(state, desc, firstVertex, first, count);
    // The whole flags word is replaced, so bits already set in a vertex are lost.
    uint32_t flags = state->vertexSizeFormat | kEdgeFlagBit;
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(firstVertex + ptrdiff_t(i) * state->vertexStride + state->flagsOffset, &flags, sizeof flags);
}

void gcFetchRangeWeights(const FetchState* state, const VertexArrayDesc* desc, uint8_t* firstVertex,
                         int32_t first, int32_t count) {
    gcFetchRangeGeneric(state, desc, firstVertex, first, count);
    int32_t k = desc->size;
    // The missing weight goes in slot k, so k may be at most 3; four given weights leave no room
    // for another. Nothing is added either when the active units reach the limit.
    if (!state->weightSumUnity || state->activeVertexUnits >= state->vertexUnitLimit || k < 1 || k > 3) return;
    // The weight after the given ones makes the sum 1.
    for (int32_t i = 0; i < count; ++i) {
        // Reads back the weights the generic fetch has just stored, already converted to floats,
        // so that fetch must run first.
        float* w = Member(firstVertex + ptrdiff_t(i) * state->vertexStride, desc->vertexOffset);
        float sum = 0.0f;
        for (int32_t j = 0; j < k; ++j) sum += w[j];
        // Weights 0.5 and 0.25 with k = 2 put 0.25 in slot 2. Given weights that add up to more
        // than 1 make this one negative.
        w[k] = 1.0f - sum;
    }
}

// Has to match the index in FillProgramEntry. A normalised double of size 4 gives (4 + 4 - 1) * 8
// + 7 = 63, the last entry.
uint32_t gcProgramTableIndex(GLenum type, int32_t size, bool normalised) {
    if (type < GL_BYTE || type > GL_DOUBLE || size < 1 || size > 4) return ~0u;
    const uint32_t column = ProgramColumn(type - GL_BYTE);
    if (column == ~0u) return ~0u;
    return ((normalised ? 4 : 0) + uint32_t(size) - 1) * 8 + column;
}

VariantElementProc gcProgramElementProc(GLenum type, int32_t size, bool normalised) {
    const uint32_t i = gcProgramTableIndex(type, size, normalised);
    // The ~0u result must be caught before indexing, as it lies far outside the 64 entries.
    return i == ~0u ? nullptr : kProgramTables.element[i];
}

ConvertProc gcProgramConvertProc(GLenum type, int32_t size, bool normalised) {
    const uint32_t i = gcProgramTableIndex(type, size, normalised);
    return i == ~0u ? nullptr : kProgramTables.convert[i];
}

ConvertProc gcVariantConvertProc(VariantKind kind, bool normalised, GLenum type) {
    if (kind >= kVariantKindCount || type < GL_BYTE || type > GL_DOUBLE) return nullptr;
    // The raw matrix is row 2 * 2 + 0 = 4. The column is the type index itself, so GL_2_BYTES to
    // GL_4_BYTES need no test and return their null entries.
    return kProgramTables.variant[kind * 2 + (normalised ? 1 : 0)][type - GL_BYTE];
}

// Points at 55 constant entries that live as long as the program. Null ones are included, so a
// user of the table has to check an entry before calling it.
const ArrayCopyProc* gcArrayCopyTableA() { return kArrayCopyA.procs; }
const ArrayCopyProc* gcArrayCopyTableB() { return kArrayCopyB.procs; }
