// The wide span procedures and their picker. A 128-bit form (every x86-64
// processor) and a 256-bit one (where the processor runs AVX2) are built
// from the same kernels; the picker puts the width the context asks for
// into the chain in place of the plain forms.
//
// What each must match, byte for byte:
// - the colour stages add the per-pixel step to the running colour one
//   pixel after another, as the plain stage does (never start + i x step);
// - the stores round each component as the scalar packer does: offset
//   added, nearest-even or truncation, held to [0, limit], so a NaN or an
//   overshoot gives what the plain store gives;
// - the depth stage restarts its depth at every mask word from
//   z + w x dz32 and steps by dz at 32 bits before the shift, held to the
//   scale (swSpanDepthAt).
#include "opengl/swpipe/span_wide.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "opengl/core/raster_ops.h"
#include "opengl/shell/blockcopy.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/textures/sw_buffers.h"

namespace {

enum class Source { kArray, kFlat, kSmooth };

// Function index: GL function - GL_NEVER.
constexpr uint32_t kLess = 1, kEqual = 2, kLequal = 3, kGreater = 4, kNotequal = 5, kGequal = 6, kAlways = 7;


// The per-pixel store's offset at dither entry D, before truncation.
inline float PixelOffset(bool dither, int32_t d) { return dither ? (2 * d + 1) / 32.0f : 0.5f; }

// The whole-pixel store's: 16 bits round to the nearest after (D - 7.5) / 16
// when dithering; 32 bits truncate after one half.
template <int Bytes>
inline float WholeOffset(bool dither, int32_t d) {
    if constexpr (Bytes == 2) return dither ? (d - 7.5f) / 16.0f : 0.0f;
    else return PixelOffset(false, d);
}

inline float NearestEvenScalar(float t) {
    constexpr float kWhole = 8388608.0f;
    if (!(std::fabs(t) < kWhole)) return t;
    return t < 0.0f ? (t - kWhole) + kWhole : (t + kWhole) - kWhole;
}

inline uint32_t PackScalar(const SwColorBuffer* r, const float* color, float offset, bool alpha, bool nearest) {
    uint32_t v = 0;
    for (int k = 0; k < (alpha ? 4 : 3); ++k) {
        float t = color[k] + offset;
        if (nearest) t = NearestEvenScalar(t);
        const int32_t limit = r->limiti[k];
        int32_t c = 0;
        if (t >= static_cast<float>(limit)) c = limit;
        else if (t > 0.0f) c = static_cast<int32_t>(t);
        v |= static_cast<uint32_t>(c) << r->shift[k];
    }
    return v;
}

template <int Bytes>
inline void StoreScalar(uint8_t* p, uint32_t v) {
    if constexpr (Bytes == 2) {
        const auto h = static_cast<uint16_t>(v);
        std::memcpy(p, &h, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// Mask-word bits of a group: lane j is pixel k + j, bit 31 - (k + j).
constexpr uint8_t Reverse8(uint32_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i)) r = static_cast<uint8_t>(r | (0x80u >> i));
    return r;
}
struct ReverseTable {
    uint8_t v[256];
};
constexpr ReverseTable kReverse = [] {
    ReverseTable t{};
    for (uint32_t i = 0; i < 256; ++i) t.v[i] = Reverse8(i);
    return t;
}();

// The colour stages of the plain chain, the running colour in one register.
bool ShadeSmoothWide(GLContext* c) {
    SwSpan& s = c->swr.span;
    __m128 v = _mm_loadu_ps(s.color);
    const __m128 step = _mm_loadu_ps(s.dcolor);
    for (int32_t i = 0; i < s.length; ++i) {
        _mm_storeu_ps(s.colors[i], v);
        v = _mm_add_ps(v, step);
    }
    return false;
}

bool ShadeFlatWide(GLContext* c) {
    SwSpan& s = c->swr.span;
    const __m128 v = _mm_loadu_ps(s.color);
    for (int32_t i = 0; i < s.length; ++i) _mm_storeu_ps(s.colors[i], v);
    return false;
}

struct WideForms {
    SwSpanProc (*store[3])(int32_t bytes, bool pixel);  // by Source
    SwSpanProc (*depth)(int32_t kind, uint32_t function, bool write, bool masked);
};

}  // namespace

namespace lanes4 {
namespace {
struct V {
    using F = __m128;
    using I = __m128i;
    static constexpr int kLanes = 4;
    static constexpr uint32_t kAllBits = 0xF;
    static F Set1F(float f) { return _mm_set1_ps(f); }
    static F AddF(F a, F b) { return _mm_add_ps(a, b); }
    static F SubF(F a, F b) { return _mm_sub_ps(a, b); }
    static F AndF(F a, F b) { return _mm_and_ps(a, b); }
    static F OrF(F a, F b) { return _mm_or_ps(a, b); }
    static F SelectF(F m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    static F CmpLt(F a, F b) { return _mm_cmplt_ps(a, b); }
    static F CmpGe(F a, F b) { return _mm_cmpge_ps(a, b); }
    static F CmpGt(F a, F b) { return _mm_cmpgt_ps(a, b); }
    static I Cvtt(F a) { return _mm_cvttps_epi32(a); }
    static F CastIF(I a) { return _mm_castsi128_ps(a); }
    static I CastFI(F a) { return _mm_castps_si128(a); }
    static I Set1(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    static I Add(I a, I b) { return _mm_add_epi32(a, b); }
    static I And(I a, I b) { return _mm_and_si128(a, b); }
    static I Or(I a, I b) { return _mm_or_si128(a, b); }
    static I AndNot(I a, I b) { return _mm_andnot_si128(a, b); }
    static I Not(I a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
    static I Select(I m, I a, I b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
    static I CmpEq(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static I CmpGtU(I a, I b) {
        const I sign = Set1(0x80000000u);
        return _mm_cmpgt_epi32(_mm_xor_si128(a, sign), _mm_xor_si128(b, sign));
    }
    static I Sll(I a, int n) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    static I Srl(I a, int n) { return _mm_srl_epi32(a, _mm_cvtsi32_si128(n)); }
    static uint32_t Bits(I m) { return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(m))); }
    static uint32_t MaskWordBits(uint32_t bits, int k) { return static_cast<uint32_t>(kReverse.v[bits] >> 4) << (28 - k); }
    static I LiveLanes(uint32_t word, int k) {
        const I bit = _mm_srl_epi32(_mm_setr_epi32(static_cast<int>(0x80000000u), 0x40000000, 0x20000000, 0x10000000),
                                    _mm_cvtsi32_si128(k));
        return CmpEq(And(Set1(word), bit), bit);
    }
    static F LaneOffsets(const float* row, int32_t x) {
        return _mm_setr_ps(row[x & 3], row[(x + 1) & 3], row[(x + 2) & 3], row[(x + 3) & 3]);
    }
    static I LaneSteps(uint32_t dz) {
        return _mm_setr_epi32(0, static_cast<int>(dz), static_cast<int>(2 * dz), static_cast<int>(3 * dz));
    }
    static void TransposePixels(const __m128* px, F* out) {
        const F t0 = _mm_unpacklo_ps(px[0], px[1]), t1 = _mm_unpackhi_ps(px[0], px[1]);
        const F t2 = _mm_unpacklo_ps(px[2], px[3]), t3 = _mm_unpackhi_ps(px[2], px[3]);
        out[0] = _mm_movelh_ps(t0, t2);
        out[1] = _mm_movehl_ps(t2, t0);
        out[2] = _mm_movelh_ps(t1, t3);
        out[3] = _mm_movehl_ps(t3, t1);
    }
    static void Transpose(const float (*colors)[4], F* out) {
        const __m128 px[4] = {_mm_loadu_ps(colors[0]), _mm_loadu_ps(colors[1]), _mm_loadu_ps(colors[2]),
                              _mm_loadu_ps(colors[3])};
        TransposePixels(px, out);
    }
    template <int Bytes>
    static I LoadPixels(const uint8_t* p) {
        if constexpr (Bytes == 2)
            return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
        else return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    // 16-bit lanes are packed with a signed saturation on values moved
    // into its range, so every value below 2^16 comes through whole.
    template <int Bytes>
    static void StorePixels(uint8_t* p, I v) {
        if constexpr (Bytes == 2) {
            const I moved = _mm_sub_epi32(v, _mm_set1_epi32(0x8000));
            const I packed = _mm_add_epi16(_mm_packs_epi32(moved, moved), _mm_set1_epi16(static_cast<int16_t>(0x8000)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        }
    }
    template <typename Element>
    static I LoadElements(const uint8_t* p) { return LoadPixels<sizeof(Element)>(p); }
    template <typename Element>
    static void StoreElements(uint8_t* p, I v) { StorePixels<sizeof(Element)>(p, v); }
    static void StoreLanes(uint32_t* out, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }
    static void Finish() {}
};
#include "opengl/swpipe/span_wide_kernels.inc"
}  // namespace
constexpr WideForms kForms = {{&StoreProc<Source::kArray>, &StoreProc<Source::kFlat>, &StoreProc<Source::kSmooth>},
                              &DepthProc};
}  // namespace lanes4

// Eight pixels a step. The upper halves are cleared after each loop so
// that the SSE code around pays no transition. (clang takes the target
// through its own attribute pragma.)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace lanes8 {
namespace {
struct V {
    using F = __m256;
    using I = __m256i;
    static constexpr int kLanes = 8;
    static constexpr uint32_t kAllBits = 0xFF;
    static F Set1F(float f) { return _mm256_set1_ps(f); }
    static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    static F SubF(F a, F b) { return _mm256_sub_ps(a, b); }
    static F AndF(F a, F b) { return _mm256_and_ps(a, b); }
    static F OrF(F a, F b) { return _mm256_or_ps(a, b); }
    static F SelectF(F m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
    static F CmpLt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static F CmpGe(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static F CmpGt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static I Cvtt(F a) { return _mm256_cvttps_epi32(a); }
    static F CastIF(I a) { return _mm256_castsi256_ps(a); }
    static I CastFI(F a) { return _mm256_castps_si256(a); }
    static I Set1(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    static I And(I a, I b) { return _mm256_and_si256(a, b); }
    static I Or(I a, I b) { return _mm256_or_si256(a, b); }
    static I AndNot(I a, I b) { return _mm256_andnot_si256(a, b); }
    static I Not(I a) { return _mm256_xor_si256(a, _mm256_set1_epi32(-1)); }
    static I Select(I m, I a, I b) { return _mm256_blendv_epi8(b, a, m); }
    static I CmpEq(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static I CmpGtU(I a, I b) {
        const I sign = Set1(0x80000000u);
        return _mm256_cmpgt_epi32(_mm256_xor_si256(a, sign), _mm256_xor_si256(b, sign));
    }
    static I Sll(I a, int n) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    static I Srl(I a, int n) { return _mm256_srl_epi32(a, _mm_cvtsi32_si128(n)); }
    static uint32_t Bits(I m) { return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }
    static uint32_t MaskWordBits(uint32_t bits, int k) { return static_cast<uint32_t>(kReverse.v[bits]) << (24 - k); }
    static I LiveLanes(uint32_t word, int k) {
        const I bit = _mm256_srl_epi32(_mm256_setr_epi32(static_cast<int>(0x80000000u), 0x40000000, 0x20000000,
                                                         0x10000000, 0x08000000, 0x04000000, 0x02000000, 0x01000000),
                                       _mm_cvtsi32_si128(k));
        return CmpEq(And(Set1(word), bit), bit);
    }
    static F LaneOffsets(const float* row, int32_t x) {
        const float a = row[x & 3], b = row[(x + 1) & 3], c = row[(x + 2) & 3], d = row[(x + 3) & 3];
        return _mm256_setr_ps(a, b, c, d, a, b, c, d);
    }
    static I LaneSteps(uint32_t dz) {
        return _mm256_setr_epi32(0, static_cast<int>(dz), static_cast<int>(2 * dz), static_cast<int>(3 * dz),
                                 static_cast<int>(4 * dz), static_cast<int>(5 * dz), static_cast<int>(6 * dz),
                                 static_cast<int>(7 * dz));
    }
    static F Join(__m128 lo, __m128 hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }
    // Pixels j and j + 4 share a register, so each 128-bit half transposes
    // four pixels as the narrow form does.
    static void TransposePixels(const __m128* px, F* out) {
        const F a = Join(px[0], px[4]), b = Join(px[1], px[5]), c = Join(px[2], px[6]), d = Join(px[3], px[7]);
        const F t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpackhi_ps(a, b);
        const F t2 = _mm256_unpacklo_ps(c, d), t3 = _mm256_unpackhi_ps(c, d);
        out[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        out[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        out[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        out[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
    static void Transpose(const float (*colors)[4], F* out) {
        __m128 px[8];
        for (int j = 0; j < 8; ++j) px[j] = _mm_loadu_ps(colors[j]);
        TransposePixels(px, out);
    }
    template <int Bytes>
    static I LoadPixels(const uint8_t* p) {
        if constexpr (Bytes == 2) return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        else return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    template <int Bytes>
    static void StorePixels(uint8_t* p, I v) {
        if constexpr (Bytes == 2) {
            const __m128i bias = _mm_set1_epi32(0x8000);
            const __m128i lo = _mm_sub_epi32(_mm256_castsi256_si128(v), bias);
            const __m128i hi = _mm_sub_epi32(_mm256_extracti128_si256(v, 1), bias);
            const __m128i packed = _mm_add_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(static_cast<int16_t>(0x8000)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
        }
    }
    template <typename Element>
    static I LoadElements(const uint8_t* p) { return LoadPixels<sizeof(Element)>(p); }
    template <typename Element>
    static void StoreElements(uint8_t* p, I v) { StorePixels<sizeof(Element)>(p, v); }
    static void StoreLanes(uint32_t* out, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v); }
    static void Finish() { _mm256_zeroupper(); }
};
#include "opengl/swpipe/span_wide_kernels.inc"
}  // namespace
constexpr WideForms kForms = {{&StoreProc<Source::kArray>, &StoreProc<Source::kFlat>, &StoreProc<Source::kSmooth>},
                              &DepthProc};
}  // namespace lanes8
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

const WideForms* FormsAt(uint8_t width) {
    if (width == kSwSpanWidth128) return &lanes4::kForms;
    if (width == kSwSpanWidth256) return &lanes8::kForms;
    return nullptr;
}

// The store entry at `k` when it is the wide array store of 16 or 32 bits
// at this width; its bytes per pixel, else 0.
int32_t WideStoreBytes(const WideForms& f, const SwSpanChain& chain, uint32_t k) {
    for (int32_t bytes : {2, 4}) {
        const auto store = f.store[static_cast<int>(Source::kArray)];
        if (chain.plain[k] == store(bytes, false) && chain.masked[k] == store(bytes, true)) return bytes;
    }
    return 0;
}

void Erase(SwSpanChain& chain, uint32_t k) {
    for (uint32_t i = k; i + 1 < chain.n; ++i) {
        chain.plain[i] = chain.plain[i + 1];
        chain.masked[i] = chain.masked[i + 1];
    }
    --chain.n;
}

}  // namespace

uint8_t swWidestSpanWidth() {
    static const uint8_t widest = [] {
        __builtin_cpu_init();
        return icdWidestVectorBytes() >= 32 && __builtin_cpu_supports("avx2") ? kSwSpanWidth256 : kSwSpanWidth128;
    }();
    return widest;
}

uint8_t swSpanWidth(const GLContext* context) {
    const uint8_t asked = context->swr.spanWidth;
    const uint8_t widest = swWidestSpanWidth();
    return asked == kSwSpanWidthWidest ? widest : std::min(asked, widest);
}

SwSpanProc swWideStoreSpan(const GLContext* context, int32_t bytes) {
    const WideForms* f = FormsAt(swSpanWidth(context));
    return f ? f->store[static_cast<int>(Source::kArray)](bytes, false) : nullptr;
}

SwSpanProc swWideStoreSpanMasked(const GLContext* context, int32_t bytes) {
    const WideForms* f = FormsAt(swSpanWidth(context));
    return f ? f->store[static_cast<int>(Source::kArray)](bytes, true) : nullptr;
}

void swPickWideSpanProcs(GLContext* context) {
    const WideForms* f = FormsAt(swSpanWidth(context));
    if (!f) return;
    SwRasterState& r = context->swr;
    SwSpanChain& chain = r.chain;
    int32_t shade = -1;
    Source shadeSource = Source::kArray;
    for (uint32_t k = 0; k < chain.n; ++k) {
        if (chain.plain[k] == &swSpanShadeRgbaSmooth) {
            chain.plain[k] = chain.masked[k] = &ShadeSmoothWide;
            shade = static_cast<int32_t>(k);
            shadeSource = Source::kSmooth;
        } else if (chain.plain[k] == &swSpanShadeRgbaFlat) {
            chain.plain[k] = chain.masked[k] = &ShadeFlatWide;
            shade = static_cast<int32_t>(k);
            shadeSource = Source::kFlat;
        } else if (chain.plain[k] == &swSpanDepthTest && chain.masked[k] == &swSpanDepthTestMasked) {
            // The same compare the plain stage reads: by function, write
            // and element kind (16 bits, 24 with the stencil byte kept, 32).
            const uint32_t index = r.depthIndex;
            const uint32_t function = index & 7;
            if (function == 0 || r.depthCompare != swDepthCompareProc(index, r.depth.bits)) continue;
            const int32_t kind = !(index & 16) ? 0 : r.depth.bits == 24 ? 1 : 2;
            chain.plain[k] = f->depth(kind, function, !(index & 8), false);
            chain.masked[k] = f->depth(kind, function, !(index & 8), true);
        }
    }
    // A colour stage right before a wide store becomes part of the store,
    // which then takes the colours from the span's start and step instead
    // of the array. Drawing to both buffers keeps the array: it is put back
    // between the two stores.
    if (r.bothBuffers || shade < 0 || static_cast<uint32_t>(shade) + 1 >= chain.n) return;
    const auto next = static_cast<uint32_t>(shade) + 1;
    const int32_t bytes = WideStoreBytes(*f, chain, next);
    if (!bytes) return;
    const auto store = f->store[static_cast<int>(shadeSource)];
    chain.plain[next] = store(bytes, false);
    chain.masked[next] = store(bytes, true);
    Erase(chain, static_cast<uint32_t>(shade));
    chain.m = chain.n;
}
