#include "opengl/core/transform.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "opengl/shell/blockcopy.h"  // kCpu3DNow, kCpuSse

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

// ---- four-lane kernels: one point per step, the four rows in the lanes ----

__m128 Splat(__m128 p, int lane) {
    switch (lane) {
        case 0: return _mm_shuffle_ps(p, p, 0x00);
        case 1: return _mm_shuffle_ps(p, p, 0x55);
        case 2: return _mm_shuffle_ps(p, p, 0xAA);
        default: return _mm_shuffle_ps(p, p, 0xFF);
    }
}

// Strides are in bytes, so a point need not be aligned even to a float.
__m128 LoadPair(const void* v) { return _mm_castsi128_ps(_mm_loadl_epi64(static_cast<const __m128i*>(v))); }
__m128 LoadOne(const void* v) {
    float f;
    std::memcpy(&f, v, sizeof f);
    return _mm_set_ss(f);
}

// Reads exactly the point's components: the last point of an array may end
// at the end of its allocation.
template <int Size>
__m128 LoadPoint(const float* v) {
    if constexpr (Size == 2) return LoadPair(v);
    else if constexpr (Size == 3) return _mm_movelh_ps(LoadPair(v), LoadOne(v + 2));
    else return _mm_loadu_ps(v);
}

__m128 Lanes(bool l0, bool l1, bool l2, bool l3) {
    return _mm_castsi128_ps(_mm_setr_epi32(l0 ? -1 : 0, l1 ? -1 : 0, l2 ? -1 : 0, l3 ? -1 : 0));
}

enum class Shape { General, Affine, AffineXy, ScaleTranslate, Full };

// What a kernel reads of the matrix, gathered once per block.
struct Columns {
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

Columns Gather(const MatrixRecord* r) {
    const float* m = r->m;
    const __m128 c2 = _mm_loadu_ps(m + 8), c3 = _mm_loadu_ps(m + 12);
    const __m128 c0 = _mm_loadu_ps(m), c1 = _mm_loadu_ps(m + 4);
    return {c0, c1, c2, c3, _mm_setr_ps(m[0], m[5], m[10], 0.0f), _mm_setr_ps(m[12], m[13], m[14], 1.0f),
            _mm_add_ps(_mm_mul_ps(_mm_setzero_ps(), c2), c3), _mm_and_ps(Lanes(1, 1, 1, 0), c0),
            _mm_and_ps(Lanes(1, 1, 1, 0), c1)};
}

// Each kernel gives its type's plain form lane for lane: the same products
// summed in the same order. The lanes a type does not compute are cleared
// before the translation is added, so a zero term never turns an infinite
// coordinate into a NaN the plain form would not have, and the translation
// then gives them the plain form's m[14], 1 or w. (A cleared lane is +0, so
// a result the plain form gives as -0 may come out +0.)
template <Shape S, int Size>
__m128 Kernel(const Columns& k, __m128 p) {
    const __m128 x = Splat(p, 0), y = Splat(p, 1);
    // w x m[12+i] needs no unit-w test: 1 x m is m exactly, the plain form's
    // term for w = 1.
    auto move = [&](__m128 t) { return Size < 4 ? t : _mm_mul_ps(Splat(p, 3), t); };
    const __m128 xy = _mm_add_ps(_mm_mul_ps(x, k.c0), _mm_mul_ps(y, k.c1));
    if constexpr (S == Shape::Full) {
        // No skipped terms: z = 0 and w = 1 enter the sums.
        if constexpr (Size == 2) return _mm_add_ps(xy, k.fullMove2);
        else return _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(Splat(p, 2), k.c2)), move(k.c3));
    } else if constexpr (S == Shape::General) {
        const __m128 s = Size >= 3 ? _mm_add_ps(xy, _mm_mul_ps(Splat(p, 2), k.c2)) : xy;
        return _mm_add_ps(s, move(k.c3));
    } else if constexpr (S == Shape::Affine && Size == 2) {
        // A pair is read as (x, y, 0, 0): splats that take lane 3 from that
        // zero, against columns whose lane 3 is cleared, give w' = 0 + 0 + 1
        // exactly, whatever x and y are, with no clearing per point.
        const __m128 x0 = _mm_shuffle_ps(p, p, 0x80), y0 = _mm_shuffle_ps(p, p, 0x95);
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x0, k.c0xyz), _mm_mul_ps(y0, k.c1xyz)), k.move);
    } else if constexpr (S == Shape::Affine) {
        const __m128 s = Size >= 3 ? _mm_add_ps(xy, _mm_mul_ps(Splat(p, 2), k.c2)) : xy;
        return _mm_add_ps(_mm_and_ps(Lanes(1, 1, 1, 0), s), move(k.move));
    } else if constexpr (S == Shape::AffineXy) {
        __m128 s = _mm_and_ps(Lanes(1, 1, 0, 0), xy);
        if constexpr (Size >= 3) s = _mm_or_ps(s, _mm_and_ps(Lanes(0, 0, 1, 0), _mm_mul_ps(Splat(p, 2), k.c2)));
        return _mm_add_ps(s, move(k.move));
    } else {
        const __m128 s = _mm_mul_ps(p, k.diagonal);
        return _mm_add_ps(_mm_and_ps(Size == 2 ? Lanes(1, 1, 0, 0) : Lanes(1, 1, 1, 0), s), move(k.move));
    }
}

// The xy form four points at a time, turned so that each register holds one
// coordinate of the four (x0..x3, y0..y3, ...): each result row is the plain
// formula over four points at once, and z' (for two components) and w' are
// set, not computed, so no per-point clearing is needed. A unit w needs no
// test: 1 x m is m exactly, the plain form's m[12+i] for w = 1.
template <int Size>
void FourPointsXy(const __m128 (&m)[16], __m128 p0, __m128 p1, __m128 p2, __m128 p3, float* d0, float* d1,
                  float* d2, float* d3) {
    if constexpr (Size == 2) {
        // Pairs (x0 y0 x1 y1) and (x2 y2 x3 y3): two shuffles give the rows.
        const __m128 a = p0, b = p1;
        p0 = _mm_shuffle_ps(a, b, 0x88);
        p1 = _mm_shuffle_ps(a, b, 0xDD);
    } else {
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    }
    const __m128 x = p0, y = p1, z = p2, w = p3;
    auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
    auto add = [](__m128 a, __m128 b) { return _mm_add_ps(a, b); };
    // The translation term of row i: times w only for four-component points.
    auto t = [&](int i) { return Size == 4 ? mul(w, m[12 + i]) : m[12 + i]; };
    __m128 r[4] = {add(add(mul(x, m[0]), mul(y, m[4])), t(0)), add(add(mul(x, m[1]), mul(y, m[5])), t(1)),
                   Size == 2 ? m[14] : add(mul(z, m[10]), t(2)), Size == 4 ? w : _mm_set1_ps(1.0f)};
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    _mm_storeu_ps(d0, r[0]);
    _mm_storeu_ps(d1, r[1]);
    _mm_storeu_ps(d2, r[2]);
    _mm_storeu_ps(d3, r[3]);
}

// One point per step with the four result rows in the lanes: two to four
// broadcasts and as many products per point, and no turning of the points
// into coordinate rows and back, which costs more shuffles than it saves.
// Four points per pass, so the loop's own counting and stepping is paid once
// for four: at two or three operations a point it would otherwise be a third
// of the work.
template <Shape S, int Size>
void Block(float* dst, uint32_t dstStride, const float* src, uint32_t srcStride, uint32_t count,
           const MatrixRecord* r) {
    auto* d = reinterpret_cast<uint8_t*>(dst);
    auto* s = reinterpret_cast<const uint8_t*>(src);
    const size_t ss = srcStride, ds = dstStride;
    const Columns k = Gather(r);
    // A three-component point is read as four floats only while a later
    // point follows it, so no read passes the array's last point; the lane
    // past its components is never used. Two-component points are read as
    // a pair: a whole 16-byte read of them is slower, not faster.
    auto at = [&](const uint8_t* p, bool last) {
        const float* v = reinterpret_cast<const float*>(p);
        if constexpr (Size == 3) return last ? LoadPoint<3>(v) : _mm_loadu_ps(v);
        else return LoadPoint<Size>(v);
    };
    auto put = [&](uint8_t* p, __m128 v) { _mm_storeu_ps(reinterpret_cast<float*>(p), v); };
    uint32_t i = 0;
    if constexpr (S == Shape::AffineXy) {
        // Measured faster turned than per point: the per-point form clears
        // two lane groups and merges them.
        const uint32_t groupEnd = Size == 3 && count > 0 ? count - 1 : count;
        __m128 m[16];
        for (int j = 0; j < 16; ++j) m[j] = _mm_set1_ps(r->m[j]);
        auto f = [](const uint8_t* p) { return reinterpret_cast<const float*>(p); };
        auto o = [](uint8_t* p) { return reinterpret_cast<float*>(p); };
        // Two-component points come in as pairs, two to a register: a whole
        // 16-byte read of each costs more than the pairing.
        auto pairs = [&](const uint8_t* a, const uint8_t* b) {
            return _mm_loadh_pi(LoadPair(a), reinterpret_cast<const __m64*>(b));
        };
        for (; i + 4 <= groupEnd; i += 4, s += 4 * ss, d += 4 * ds) {
            if constexpr (Size == 2)
                FourPointsXy<Size>(m, pairs(s, s + ss), pairs(s + 2 * ss, s + 3 * ss), _mm_setzero_ps(),
                                   _mm_setzero_ps(), o(d), o(d + ds), o(d + 2 * ds), o(d + 3 * ds));
            else
                FourPointsXy<Size>(m, _mm_loadu_ps(f(s)), _mm_loadu_ps(f(s + ss)), _mm_loadu_ps(f(s + 2 * ss)),
                                   _mm_loadu_ps(f(s + 3 * ss)), o(d), o(d + ds), o(d + 2 * ds), o(d + 3 * ds));
        }
    }
    for (; i + 4 < count || (Size != 3 && i + 4 == count); i += 4, s += 4 * ss, d += 4 * ds) {
        const __m128 p0 = at(s, false), p1 = at(s + ss, false), p2 = at(s + 2 * ss, false),
                     p3 = at(s + 3 * ss, false);
        put(d, Kernel<S, Size>(k, p0));
        put(d + ds, Kernel<S, Size>(k, p1));
        put(d + 2 * ds, Kernel<S, Size>(k, p2));
        put(d + 3 * ds, Kernel<S, Size>(k, p3));
    }
    for (; i < count; ++i, s += ss, d += ds) put(d, Kernel<S, Size>(k, at(s, i + 1 == count)));
}

void Full2(float* d, const float* v, const MatrixRecord* r) { Block<Shape::Full, 2>(d, 0, v, 0, 1, r); }
void Full3(float* d, const float* v, const MatrixRecord* r) { Block<Shape::Full, 3>(d, 0, v, 0, 1, r); }
void Full4(float* d, const float* v, const MatrixRecord* r) { Block<Shape::Full, 4>(d, 0, v, 0, 1, r); }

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

// Key: the per-point form a picker stores; its block form.
struct BlockRow {
    TransformProc point;
    TransformBlockProc block;
};
constexpr BlockRow kBlocks[] = {
    {General2, Block<Shape::General, 2>},          {General3, Block<Shape::General, 3>},
    {General4, Block<Shape::General, 4>},          {Affine2, Block<Shape::Affine, 2>},
    {Affine3, Block<Shape::Affine, 3>},            {Affine4, Block<Shape::Affine, 4>},
    {AffineXy2, Block<Shape::AffineXy, 2>},        {AffineXy3, Block<Shape::AffineXy, 3>},
    {AffineXy4, Block<Shape::AffineXy, 4>},        {ScaleTranslate2, Block<Shape::ScaleTranslate, 2>},
    {ScaleTranslate3, Block<Shape::ScaleTranslate, 3>}, {ScaleTranslate4, Block<Shape::ScaleTranslate, 4>},
    {Full2, Block<Shape::Full, 2>},                {Full3, Block<Shape::Full, 3>},
    {Full4, Block<Shape::Full, 4>},
};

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
    for (const BlockRow& row : kBlocks)
        if (row.point == proc) return row.block;
    return nullptr;
}

MatrixPickProc gcSelectMatrixPicker(uint32_t cpuFeatures) {
    if (cpuFeatures & kCpuSse) return gcPickMatrixProcsSse;
    if (cpuFeatures & kCpu3DNow) return gcPickMatrixProcs3dnow;
    return gcPickMatrixProcs;
}
