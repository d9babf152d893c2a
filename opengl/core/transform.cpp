#include "opengl/core/transform.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "opengl/core/transform_blocks.h"
#include "opengl/shell/blockcopy.h"  // kCpu3DNow, kCpuSse, icdWidestVectorBytes

namespace {

bool IsOne(float w) { return std::bit_cast<uint32_t>(w) == 0x3F800000u; }

// ---- general: all four rows ----
void General2(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    float x = v[0], y = v[1];
    for (int i = 0; i < 4; ++i) d[i] = x * m[i] + y * m[4 + i] + m[12 + i];
}
void General3(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    float x = v[0], y = v[1], z = v[2];
    for (int i = 0; i < 4; ++i) d[i] = x * m[i] + y * m[4 + i] + z * m[8 + i] + m[12 + i];
}
void General4(float* d, const float* v, const MatrixRecord* r) {
    if (IsOne(v[3])) return General3(d, v, r);
    gcTransformFull(d, v[0], v[1], v[2], v[3], r);
}

// ---- affine: rows 0-2, w passes through ----
void Affine2(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    float x = v[0], y = v[1];
    for (int i = 0; i < 3; ++i) d[i] = x * m[i] + y * m[4 + i] + m[12 + i];
    d[3] = 1.0f;
}
void Affine3(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    float x = v[0], y = v[1], z = v[2];
    for (int i = 0; i < 3; ++i) d[i] = x * m[i] + y * m[4 + i] + z * m[8 + i] + m[12 + i];
    d[3] = 1.0f;
}
void Affine4(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    float x = v[0], y = v[1], z = v[2], w = v[3];
    if (IsOne(w)) {
        for (int i = 0; i < 3; ++i) d[i] = x * m[i] + y * m[4 + i] + z * m[8 + i] + m[12 + i];
    } else {
        for (int i = 0; i < 3; ++i) d[i] = x * m[i] + y * m[4 + i] + z * m[8 + i] + w * m[12 + i];
    }
    d[3] = w;
}

// ---- affine-xy: x and y mix, z only scales and moves ----
void AffineXy2(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    float x = v[0], y = v[1];
    d[0] = x * m[0] + y * m[4] + m[12];
    d[1] = x * m[1] + y * m[5] + m[13];
    d[2] = m[14];
    d[3] = 1.0f;
}
void AffineXy3(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    float x = v[0], y = v[1], z = v[2];
    d[0] = x * m[0] + y * m[4] + m[12];
    d[1] = x * m[1] + y * m[5] + m[13];
    d[2] = z * m[10] + m[14];
    d[3] = 1.0f;
}
void AffineXy4(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    float x = v[0], y = v[1], z = v[2], w = v[3];
    float tw = IsOne(w) ? 1.0f : w;
    d[0] = x * m[0] + y * m[4] + tw * m[12];
    d[1] = x * m[1] + y * m[5] + tw * m[13];
    d[2] = z * m[10] + tw * m[14];
    d[3] = w;
}

// ---- scale and translate: the diagonal and the last column ----
void ScaleTranslate2(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    d[0] = v[0] * m[0] + m[12];
    d[1] = v[1] * m[5] + m[13];
    d[2] = m[14];
    d[3] = 1.0f;
}
void ScaleTranslate3(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    d[0] = v[0] * m[0] + m[12];
    d[1] = v[1] * m[5] + m[13];
    d[2] = v[2] * m[10] + m[14];
    d[3] = 1.0f;
}
void ScaleTranslate4(float* d, const float* v, const MatrixRecord* r) {
    const float* m = r->m;
    float w = v[3];
    float tw = IsOne(w) ? 1.0f : w;
    d[0] = v[0] * m[0] + tw * m[12];
    d[1] = v[1] * m[5] + tw * m[13];
    d[2] = v[2] * m[10] + tw * m[14];
    d[3] = w;
}

// ---- block forms: one point per 128-bit group, the four rows in its lanes ----

// Strides are in bytes, so a point need not be aligned even to a float.
const float* AsFloats(const uint8_t* p) { return reinterpret_cast<const float*>(p); }
__m128 LoadPair(const uint8_t* v) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v))); }
__m128 LoadOne(const uint8_t* v) {
    float f;
    std::memcpy(&f, v, sizeof f);
    return _mm_set_ss(f);
}
__m128 LoadPairs(const uint8_t* a, const uint8_t* b) {
    return _mm_loadh_pi(LoadPair(a), reinterpret_cast<const __m64*>(b));
}

// Reads exactly the point's components, but for a three-component point
// that another point follows: that one is read as four floats, the lane past
// its components never used. The last point of an array may end at the end
// of its allocation. Two-component points are read as a pair: a whole
// 16-byte read of them is slower, not faster.
template <int Size>
__m128 LoadPoint(const uint8_t* v, bool last) {
    if constexpr (Size == 2) return LoadPair(v);
    else if constexpr (Size == 3) return last ? _mm_movelh_ps(LoadPair(v), LoadOne(v + 8)) : _mm_loadu_ps(AsFloats(v));
    else return _mm_loadu_ps(AsFloats(v));
}

__m128 Lanes(bool l0, bool l1, bool l2, bool l3) {
    return _mm_castsi128_ps(_mm_setr_epi32(l0 ? -1 : 0, l1 ? -1 : 0, l2 ? -1 : 0, l3 ? -1 : 0));
}

enum class Shape { General, Affine, AffineXy, ScaleTranslate, Full };

// What a kernel reads of the matrix, gathered once per block.
struct QuadColumns {
    __m128 c0, c1, c2, c3;
    __m128 diagonal;  // (m0, m5, m10, 0)
    // (m12, m13, m14, 1): the translation with a lane that gives w x 1 = w,
    // for the forms that pass w through rather than compute it.
    __m128 move;
    // Full two-component points: z = 0 still enters the sum (0 x m[8+i]),
    // taken once per block with the translation it is added to.
    __m128 fullMove2;
    // Columns 0 and 1 with lane 3 cleared, for two-component affine points.
    __m128 c0xyz, c1xyz;
};

QuadColumns Gather(const MatrixRecord* r) {
    const float* m = r->m;
    const __m128 c2 = _mm_loadu_ps(m + 8), c3 = _mm_loadu_ps(m + 12);
    const __m128 c0 = _mm_loadu_ps(m), c1 = _mm_loadu_ps(m + 4);
    return {c0, c1, c2, c3, _mm_setr_ps(m[0], m[5], m[10], 0.0f), _mm_setr_ps(m[12], m[13], m[14], 1.0f),
            _mm_add_ps(_mm_mul_ps(_mm_setzero_ps(), c2), c3), _mm_and_ps(Lanes(1, 1, 1, 0), c0),
            _mm_and_ps(Lanes(1, 1, 1, 0), c1)};
}

// A NaN result's sign and payload are not the arithmetic's but the
// compiler's: a sum or a product commutes, the processor passes on its first
// operand's NaN, and which operand comes first is the code generator's
// choice, which differs with the optimisation level and the register width
// (a NaN coordinate times a column beside an infinity times a zero gives
// +NaN in one build and -NaN in another). Every other result is exact
// whichever way round. So each width's Store writes every NaN lane as the
// one NaN with all bits set, and every width and every build give the same
// bytes.

// One point per register: two to four shuffles and as many products per
// point, and no turning of the points into coordinate rows and back, which
// costs more shuffles than it saves.
namespace lanes4 {
struct V {
    using R = __m128;
    static constexpr uint32_t kPoints = 1;
    static R Quad(__m128 q) { return q; }
    static R Set1(float f) { return _mm_set1_ps(f); }
    static R Zero() { return _mm_setzero_ps(); }
    static R Mul(R a, R b) { return _mm_mul_ps(a, b); }
    static R Add(R a, R b) { return _mm_add_ps(a, b); }
    static R And(R a, R b) { return _mm_and_ps(a, b); }
    static R Or(R a, R b) { return _mm_or_ps(a, b); }
    static R UnpackLo(R a, R b) { return _mm_unpacklo_ps(a, b); }
    static R UnpackHi(R a, R b) { return _mm_unpackhi_ps(a, b); }
    template <int Imm>
    static R Shuffle(R a, R b) { return _mm_shuffle_ps(a, b, Imm); }
    template <class Load>
    static R Groups(const uint8_t* s, size_t, Load load) { return load(s); }
    // Every NaN lane as the one NaN with all bits set (see above).
    static R Settle(R r) { return _mm_or_ps(r, _mm_cmpunord_ps(r, r)); }
    static void Store(uint8_t* d, size_t, R r) { _mm_storeu_ps(reinterpret_cast<float*>(d), Settle(r)); }
    static void Finish() {}
};
#include "opengl/core/transform_kernels.inc"
}  // namespace lanes4

// Where the processor has wider registers, the same operations on two or
// four points at once, each in its own 128-bit group: the shuffles that
// splat a coordinate stay within a group, and the columns stand in every
// group. The upper halves are cleared after the loop so that the caller's
// SSE code pays no transition. The file is built without contraction of
// products and sums into fused multiply-adds, which round once where the
// four-lane form rounds twice. (clang takes the target through its own
// attribute pragma.)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace lanes8 {
struct V {
    using R = __m256;
    static constexpr uint32_t kPoints = 2;
    static R Join(__m128 lo, __m128 hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }
    static R Quad(__m128 q) { return Join(q, q); }
    static R Set1(float f) { return _mm256_set1_ps(f); }
    static R Zero() { return _mm256_setzero_ps(); }
    static R Mul(R a, R b) { return _mm256_mul_ps(a, b); }
    static R Add(R a, R b) { return _mm256_add_ps(a, b); }
    static R And(R a, R b) { return _mm256_and_ps(a, b); }
    static R Or(R a, R b) { return _mm256_or_ps(a, b); }
    static R UnpackLo(R a, R b) { return _mm256_unpacklo_ps(a, b); }
    static R UnpackHi(R a, R b) { return _mm256_unpackhi_ps(a, b); }
    template <int Imm>
    static R Shuffle(R a, R b) { return _mm256_shuffle_ps(a, b, Imm); }
    template <class Load>
    static R Groups(const uint8_t* s, size_t step, Load load) { return Join(load(s), load(s + step)); }
    static R Settle(R r) { return _mm256_or_ps(r, _mm256_cmp_ps(r, r, _CMP_UNORD_Q)); }
    static void Store(uint8_t* d, size_t step, R r) {
        r = Settle(r);
        _mm_storeu_ps(reinterpret_cast<float*>(d), _mm256_castps256_ps128(r));
        _mm_storeu_ps(reinterpret_cast<float*>(d + step), _mm256_extractf128_ps(r, 1));
    }
    static void Finish() { _mm256_zeroupper(); }
};
#include "opengl/core/transform_kernels.inc"
}  // namespace lanes8
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace lanes16 {
struct V {
    using R = __m512;
    static constexpr uint32_t kPoints = 4;
    // The broadcast, unpacks and extracts are written as their forms masked
    // to every lane, which compile to the plain instructions: the plain
    // forms' inline bodies read an undefined register, which the compiler
    // reports as uninitialised.
    static R Quad(__m128 q) { return _mm512_maskz_broadcast_f32x4(0xFFFF, q); }
    static R Set1(float f) { return _mm512_set1_ps(f); }
    static R Zero() { return _mm512_setzero_ps(); }
    static R Mul(R a, R b) { return _mm512_mul_ps(a, b); }
    static R Add(R a, R b) { return _mm512_add_ps(a, b); }
    // The float forms of and and or need AVX-512DQ; the bits are the same.
    static R And(R a, R b) {
        return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(a), _mm512_castps_si512(b)));
    }
    static R Or(R a, R b) {
        return _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(a), _mm512_castps_si512(b)));
    }
    static R UnpackLo(R a, R b) { return _mm512_maskz_unpacklo_ps(0xFFFF, a, b); }
    static R UnpackHi(R a, R b) { return _mm512_maskz_unpackhi_ps(0xFFFF, a, b); }
    template <int Imm>
    static R Shuffle(R a, R b) { return _mm512_shuffle_ps(a, b, Imm); }
    template <class Load>
    static R Groups(const uint8_t* s, size_t step, Load load) {
        R r = _mm512_castps128_ps512(load(s));
        r = _mm512_insertf32x4(r, load(s + step), 1);
        r = _mm512_insertf32x4(r, load(s + 2 * step), 2);
        return _mm512_insertf32x4(r, load(s + 3 * step), 3);
    }
    static R Settle(R r) {
        return _mm512_castsi512_ps(
            _mm512_mask_set1_epi32(_mm512_castps_si512(r), _mm512_cmp_ps_mask(r, r, _CMP_UNORD_Q), -1));
    }
    static void Store(uint8_t* d, size_t step, R r) {
        r = Settle(r);
        _mm_storeu_ps(reinterpret_cast<float*>(d), _mm512_maskz_extractf32x4_ps(0xFF, r, 0));
        _mm_storeu_ps(reinterpret_cast<float*>(d + step), _mm512_maskz_extractf32x4_ps(0xFF, r, 1));
        _mm_storeu_ps(reinterpret_cast<float*>(d + 2 * step), _mm512_maskz_extractf32x4_ps(0xFF, r, 2));
        _mm_storeu_ps(reinterpret_cast<float*>(d + 3 * step), _mm512_maskz_extractf32x4_ps(0xFF, r, 3));
    }
    static void Finish() { _mm256_zeroupper(); }
};
#include "opengl/core/transform_kernels.inc"
}  // namespace lanes16
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void Full2(float* d, const float* v, const MatrixRecord* r) { lanes4::Block<Shape::Full, 2>(d, 0, v, 0, 1, r); }
void Full3(float* d, const float* v, const MatrixRecord* r) { lanes4::Block<Shape::Full, 3>(d, 0, v, 0, 1, r); }
void Full4(float* d, const float* v, const MatrixRecord* r) { lanes4::Block<Shape::Full, 4>(d, 0, v, 0, 1, r); }

struct TransformSet {
    TransformProc t2, t3, t4;
};
constexpr TransformSet kGeneral = {General2, General3, General4};
constexpr TransformSet kAffine = {Affine2, Affine3, Affine4};
constexpr TransformSet kAffineXy = {AffineXy2, AffineXy3, AffineXy4};
constexpr TransformSet kScaleTranslate = {ScaleTranslate2, ScaleTranslate3, ScaleTranslate4};
constexpr TransformSet kFull = {Full2, Full3, Full4};

// One row per matrix type, MATRIX_GENERAL to MATRIX_WINDOW_ORTHO.
constexpr TransformSet kPlainByType[6] = {kGeneral, kAffine, kAffineXy, kScaleTranslate, kScaleTranslate, kScaleTranslate};
constexpr TransformSet k3dnowByType[6] = {kFull, kFull, kAffineXy, kScaleTranslate, kScaleTranslate, kScaleTranslate};

const TransformSet& RowFor(const TransformSet (&table)[6], int32_t type) {
    // An out-of-range type is treated as general: always correct, never fast.
    return table[type >= 0 && type < 6 ? type : 0];
}

// Key: the per-point form a picker stores; its block form in each width, and
// the widest worth running. Four points per register lose to two where the
// work per point is least: gathering pairs of two-component points into
// four groups costs the turned xy form more than the wider arithmetic
// saves, and the scale-and-translate form is bound by its loads and stores.
struct BlockRow {
    TransformProc point;
    TransformBlockProc block[3];  // by BlockWidth
    BlockWidth widest;
};
template <Shape S, int Size>
constexpr BlockRow Row(TransformProc point, BlockWidth widest = BlockWidth::k512) {
    return {point, {lanes4::Block<S, Size>, lanes8::Block<S, Size>, lanes16::Block<S, Size>}, widest};
}
constexpr BlockRow kBlocks[] = {
    Row<Shape::General, 2>(General2),
    Row<Shape::General, 3>(General3),
    Row<Shape::General, 4>(General4),
    Row<Shape::Affine, 2>(Affine2),
    Row<Shape::Affine, 3>(Affine3),
    Row<Shape::Affine, 4>(Affine4),
    Row<Shape::AffineXy, 2>(AffineXy2, BlockWidth::k256),
    Row<Shape::AffineXy, 3>(AffineXy3),
    Row<Shape::AffineXy, 4>(AffineXy4),
    Row<Shape::ScaleTranslate, 2>(ScaleTranslate2, BlockWidth::k256),
    Row<Shape::ScaleTranslate, 3>(ScaleTranslate3, BlockWidth::k256),
    Row<Shape::ScaleTranslate, 4>(ScaleTranslate4, BlockWidth::k256),
    Row<Shape::Full, 2>(Full2),
    Row<Shape::Full, 3>(Full3),
    Row<Shape::Full, 4>(Full4),
};

const BlockRow* RowOf(TransformProc proc) {
    for (const BlockRow& row : kBlocks)
        if (row.point == proc) return &row;
    return nullptr;
}

// Asked once at load; the feature tests also cover the system saving the
// wider registers.
const BlockWidth kBlockWidth = [] {
    const unsigned bytes = icdWidestVectorBytes();
    return bytes >= 64 ? BlockWidth::k512 : bytes >= 32 ? BlockWidth::k256 : BlockWidth::k128;
}();

void Store(MatrixRecord* m, const TransformSet& set) {
    m->transform2 = set.t2;
    m->transform3 = set.t3;
    m->transform4 = set.t4;
}

}  // namespace

void gcTransformFull(float* d, float x, float y, float z, float w, const MatrixRecord* r) {
    const float* m = r->m;
    float out[4];
    for (int i = 0; i < 4; ++i) out[i] = x * m[i] + y * m[4 + i] + z * m[8 + i] + w * m[12 + i];
    for (int i = 0; i < 4; ++i) d[i] = out[i];
}

void gcPickMatrixProcs(MatrixRecord* m) { Store(m, RowFor(kPlainByType, m->type)); }

void gcPickMatrixProcsSse(MatrixRecord* m) { Store(m, kFull); }

void gcPickMatrixProcs3dnow(MatrixRecord* m) { Store(m, RowFor(k3dnowByType, m->type)); }

void gcPickInverseProcs(MatrixRecord* m) {
    m->transform3 = RowFor(kPlainByType, m->type).t3;
    m->transform4 = General4;
}

TransformBlockProc gcTransformBlockOf(TransformProc proc) {
    return gcTransformBlockOfWidth(proc, gcTransformBlockWidthOf(proc));
}

BlockWidth gcTransformBlockWidthOf(TransformProc proc) {
    const BlockRow* row = RowOf(proc);
    return row && row->widest < kBlockWidth ? row->widest : kBlockWidth;
}

TransformBlockProc gcTransformBlockOfWidth(TransformProc proc, BlockWidth width) {
    const BlockRow* row = RowOf(proc);
    return row ? row->block[static_cast<int>(width)] : nullptr;
}

MatrixPickProc gcSelectMatrixPicker(uint32_t cpuFeatures) {
    if (cpuFeatures & kCpuSse) return gcPickMatrixProcsSse;
    if (cpuFeatures & kCpu3DNow) return gcPickMatrixProcs3dnow;
    return gcPickMatrixProcs;
}
