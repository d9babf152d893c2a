#include "opengl/core/transform.h"

#include <bit>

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

// ---- full products, the shape of the four-lane SIMD forms ----
void Full2(float* d, const float* v, const MatrixRecord* r) { gcTransformFull(d, v[0], v[1], 0.0f, 1.0f, r); }
void Full3(float* d, const float* v, const MatrixRecord* r) { gcTransformFull(d, v[0], v[1], v[2], 1.0f, r); }
void Full4(float* d, const float* v, const MatrixRecord* r) { gcTransformFull(d, v[0], v[1], v[2], v[3], r); }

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

MatrixPickProc gcSelectMatrixPicker(uint32_t cpuFeatures) {
    if (cpuFeatures & kCpuSse) return gcPickMatrixProcsSse;
    if (cpuFeatures & kCpu3DNow) return gcPickMatrixProcs3dnow;
    return gcPickMatrixProcs;
}
