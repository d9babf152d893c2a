#include "opengl/core/attrib_fetch.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "opengl/shell/blockcopy.h"  // kCpu3DNow, kCpuSse

const uint8_t kBytesPerType[kFetchTypeCount] = {1, 1, 2, 2, 4, 4, 4, 0, 0, 0, 8};

namespace {

// Single-precision factors of the normalised rule.
constexpr float kInv255 = 0.003921569f, kTwoOver255 = 0.007843138f;
constexpr float kInv65535 = 0.000015259022f, kTwoOver65535 = 0.000030518044f;
constexpr float kTwoPowMinus31 = 4.656612873e-10f, kTwoPowMinus32 = 2.328306437e-10f;

template <typename T>
T Load(const void* src, int i) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(src) + i * sizeof(T), sizeof(T));
    return value;
}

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

template <typename T, int N>
void ConvertRaw(const FetchState*, const void* src, float* dst) {
    float out[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < N; ++i) out[i] = float(Load<T>(src, i));
    std::memcpy(dst, out, sizeof out);
}

template <typename T>
void ConvertNormal(const FetchState*, const void* src, float* dst) {
    for (int i = 0; i < 3; ++i) dst[i] = Normalized(Load<T>(src, i));
}

template <typename T, int N>
void ConvertColor(const FetchState* state, const void* src, float* dst) {
    float out[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < N; ++i) out[i] = Normalized(Load<T>(src, i));
    // Byte colours are already in range; the others go to framebuffer units.
    if constexpr (sizeof(T) > 1) {
        for (int i = 0; i < 4; ++i) out[i] = std::clamp(out[i] * state->colorRange[i], 0.0f, state->colorRange[i]);
    }
    std::memcpy(dst, out, sizeof out);
}

template <typename T>
void ConvertFog(const FetchState*, const void* src, float* dst) {
    dst[0] = float(Load<T>(src, 0));
}

template <typename T, int N>
void ConvertWeights(const FetchState*, const void* src, float* dst) {
    for (int i = 0; i < N; ++i) dst[i] = Normalized(Load<T>(src, i));
}

using Tables = ConvertProc[kConvertTableCount][kConvertEntries];

template <typename T>
constexpr uint32_t kTypeIndex = std::is_same_v<T, int8_t> ? 0 : std::is_same_v<T, uint8_t> ? 1
                              : std::is_same_v<T, int16_t> ? 2 : std::is_same_v<T, uint16_t> ? 3
                              : std::is_same_v<T, int32_t> ? 4 : std::is_same_v<T, uint32_t> ? 5
                              : std::is_same_v<T, float> ? 6 : 10;

template <typename T>
constexpr void FillType(Tables& x) {
    constexpr uint32_t row = kTypeIndex<T> * 5;
    constexpr bool wide = std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, float> ||
                          std::is_same_v<T, double>;
    constexpr bool real = std::is_same_v<T, float> || std::is_same_v<T, double>;
    if constexpr (wide) {
        x[kConvertVertexTexCoord][row + 1] = ConvertRaw<T, 1>;
        x[kConvertVertexTexCoord][row + 2] = ConvertRaw<T, 2>;
        x[kConvertVertexTexCoord][row + 3] = ConvertRaw<T, 3>;
        x[kConvertVertexTexCoord][row + 4] = ConvertRaw<T, 4>;
    }
    if constexpr (wide || std::is_same_v<T, int8_t>) x[kConvertNormal][row + 3] = ConvertNormal<T>;
    x[kConvertColor][row + 3] = ConvertColor<T, 3>;
    x[kConvertColor][row + 4] = ConvertColor<T, 4>;
    if constexpr (real) x[kConvertFog][row + 1] = ConvertFog<T>;
    x[kConvertWeights][row + 1] = ConvertWeights<T, 1>;
    x[kConvertWeights][row + 2] = ConvertWeights<T, 2>;
    x[kConvertWeights][row + 3] = ConvertWeights<T, 3>;
    x[kConvertWeights][row + 4] = ConvertWeights<T, 4>;
}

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

float* Member(uint8_t* vertex, uint32_t offset) { return reinterpret_cast<float*>(vertex + offset); }

// ---- fast fetch of sets A and B ----

// Everything a vertex step needs, read once per run: stores into the
// vertices could alias the descriptors, so nothing is re-read per vertex.
struct FastRun {
    uint32_t positionOffset, tex0Offset, colorOffset, tex1Offset, flagsOffset;
    uint32_t flags;
};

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
    const __m128 w1 = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    float z;
    std::memcpy(&z, pos + 2 * sizeof(float), sizeof z);
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pos)));
    const __m128 xyz = _mm_movelh_ps(xy, _mm_set_ss(z));
    _mm_storeu_ps(Member(v, r.positionOffset), _mm_or_ps(xyz, w1));
    std::memcpy(v + r.flagsOffset, &r.flags, sizeof r.flags);
    const __m128 st = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t0)));
    _mm_storeu_ps(Member(v, r.tex0Offset), _mm_or_ps(st, w1));
    uint32_t rgba;
    std::memcpy(&rgba, col, sizeof rgba);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(rgba)), zero), zero);
    _mm_storeu_ps(Member(v, r.colorOffset), _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(kInv255)));
    if constexpr (SetB) {
        const __m128 st1 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t1)));
        _mm_storeu_ps(Member(v, r.tex1Offset), _mm_or_ps(st1, w1));
    }
}

const uint8_t* Source(const VertexArrayDesc* d, int32_t first) {
    return d ? static_cast<const uint8_t*>(d->pointer) + ptrdiff_t(std::max(first, 0)) * d->effectiveStride : nullptr;
}

// Pairs: the SSE form, two vertices per step (the odd last one alone), its
// sources fetched into the cache 128 bytes ahead.
template <bool SetB, bool Pairs>
void FastFetch(const FetchState* s, const FastFetchArrays* a, uint8_t* base, int32_t first, int32_t count) {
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
const FastFetchProcs kFastFetch3dnow = {FastFetch<false, false>, FastFetch<true, false>};
const FastFetchProcs kFastFetchSse = {FastFetch<false, true>, FastFetch<true, true>};

const FastFetchProcs& gcSelectFastFetch(uint32_t cpuFeatures) {
    if (cpuFeatures & kCpuSse) return kFastFetchSse;
    if (cpuFeatures & kCpu3DNow) return kFastFetch3dnow;
    return kFastFetchPlain;
}

ConvertProc gcConvertProc(ConvertTable table, GLenum type, int32_t size) {
    if (table >= kConvertTableCount || type < GL_BYTE || type > GL_DOUBLE || size < 1 || size > 4) return nullptr;
    return kConvertTables.t[table][(type - GL_BYTE) * 5 + uint32_t(size)];
}

void gcCopyCurrent4(const FetchState*, const void* src, float* dst) { std::memcpy(dst, src, 4 * sizeof(float)); }
void gcCopyCurrent3(const FetchState*, const void* src, float* dst) { std::memcpy(dst, src, 3 * sizeof(float)); }
void gcCopyCurrent1(const FetchState*, const void* src, float* dst) { std::memcpy(dst, src, sizeof(float)); }

void gcFetchRangeGeneric(const FetchState* state, const VertexArrayDesc* desc, uint8_t* firstVertex,
                         int32_t first, int32_t count) {
    const uint8_t* src;
    ptrdiff_t step;
    if (desc->activeProc == desc->currentProc) {
        src = reinterpret_cast<const uint8_t*>(desc->currentValue);
        step = 0;
    } else {
        src = Source(desc, first);
        step = desc->effectiveStride;
    }
    uint8_t* dst = firstVertex + desc->vertexOffset;
    for (int32_t i = 0; i < count; ++i, src += step, dst += state->vertexStride)
        desc->activeProc(state, src, reinterpret_cast<float*>(dst));
}

void gcFetchRangeVertex(const FetchState* state, const VertexArrayDesc* desc, uint8_t* firstVertex,
                        int32_t first, int32_t count) {
    gcFetchRangeGeneric(state, desc, firstVertex, first, count);
    uint32_t flags = state->vertexSizeFormat | kEdgeFlagBit;
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(firstVertex + ptrdiff_t(i) * state->vertexStride + state->flagsOffset, &flags, sizeof flags);
}

void gcFetchRangeWeights(const FetchState* state, const VertexArrayDesc* desc, uint8_t* firstVertex,
                         int32_t first, int32_t count) {
    gcFetchRangeGeneric(state, desc, firstVertex, first, count);
    int32_t k = desc->size;
    if (!state->weightSumUnity || state->activeVertexUnits >= state->vertexUnitLimit || k < 1 || k > 3) return;
    // The weight after the given ones makes the sum 1.
    for (int32_t i = 0; i < count; ++i) {
        float* w = Member(firstVertex + ptrdiff_t(i) * state->vertexStride, desc->vertexOffset);
        float sum = 0.0f;
        for (int32_t j = 0; j < k; ++j) sum += w[j];
        w[k] = 1.0f - sum;
    }
}
