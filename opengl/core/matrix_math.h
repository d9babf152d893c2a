// The small numeric kernels shared by the transform state and the vertex
// paths: 4x4 matrices in GL column order (element (row r, column c) at
// index 4c + r), inversion, 3-vector normalisation in the plain and the
// SIMD-shaped forms, and the glFrustum, glOrtho and glRotate matrices.
// Plain functions on caller-owned records; none records a GL error.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

// What a matrix can make non-trivial; the transforms skip the rest.
enum MatrixType : int32_t {
    MATRIX_GENERAL = 0,
    MATRIX_AFFINE = 1,           // bottom row (0, 0, 0, 1)
    MATRIX_AFFINE_XY = 2,        // affine, z neither feeds nor receives x and y
    MATRIX_SCALE_TRANSLATE = 3,
    MATRIX_IDENTITY = 4,
    MATRIX_WINDOW_ORTHO = 5,     // glOrtho(0, w, 0, h, n, f) matching the viewport
};

struct MatrixRecord;
// Maps a point of 2, 3 or 4 components to 4 (z = 0, w = 1 when absent).
using TransformProc = void (*)(float* dst, const float* v, const MatrixRecord* m);
using NormalizeProc = void (*)(float* dst, const float* src);

struct MatrixRecord {
    float m[16];
    int32_t type;
    uint16_t orthoWidth, orthoHeight;  // MATRIX_WINDOW_ORTHO only
    int32_t invertible;
    TransformProc transform2, transform3, transform4;
};

// Copies the 16 elements and the type.
void gcMatrixCopy(MatrixRecord* dst, const MatrixRecord* src);
// The identity, type MATRIX_IDENTITY. Written as four whole 16-byte columns:
// a translate or product that reads the matrix back by columns right after
// then takes each column from one store, where a mix of 8-byte stores would
// stall the read until they reach the cache.
inline void gcMatrixIdentity(MatrixRecord* m) {
    _mm_storeu_ps(&m->m[0], _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f));
    _mm_storeu_ps(&m->m[4], _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f));
    _mm_storeu_ps(&m->m[8], _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f));
    _mm_storeu_ps(&m->m[12], _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
    m->type = MATRIX_IDENTITY;
}
// dst = b x a, type MATRIX_GENERAL unless both are identities; dst may be b, never a.
void gcMatrixMultiply(MatrixRecord* dst, const MatrixRecord* a, const MatrixRecord* b);
// Transposes the 16 elements; the type is not touched.
void gcMatrixTranspose(MatrixRecord* dst, const MatrixRecord* src);
// dst = transpose of the inverse of src (it maps planes and normals), with
// src's type. A singular src sets invertible 0 and leaves dst's elements.
void gcInvertMatrix(MatrixRecord* dst, const MatrixRecord* src);

// dst = src / |src| without a square root or division; (0, 0, 0) stays zero
// and a unit vector is returned bit for bit.
void gcVec3Normalize(float* dst, const float* src);
void gcVec3NormalizeSse(float* dst, const float* src);
void gcVec3Normalize3dnow(float* dst, const float* src);
// The normalisation the context uses for a CPU feature word.
NormalizeProc gcSelectNormalize(uint32_t cpuFeatures);
void gcVec3Scale(float* dst, const float* src, float s);
// Index of the highest set bit; 0 for 0 and 1.
int gcFloorLog2(uint32_t v);
// dst_i = sum over k of v_k * m[4i + k]: v times the matrix as a row vector.
void gcTransformPoint4(float* dst, const float* v, const MatrixRecord* m);
// Sphere-map texture coordinates of an eye position and its normal.
void gcSphereMapCoords(NormalizeProc normalize, const float* eye, const float* normal, float* st);

// The matrices glFrustum, glOrtho and glRotate multiply by. The first two
// return false (matrix untouched) for degenerate arguments, the caller's
// GL_INVALID_VALUE. glOrtho gives MATRIX_WINDOW_ORTHO when it maps the
// viewport (width, height) one to one.
bool gcFrustumMatrix(MatrixRecord* a, double l, double r, double b, double t, double n, double f);
bool gcOrthoMatrix(MatrixRecord* a, double l, double r, double b, double t, double n, double f,
                   int32_t viewportWidth, int32_t viewportHeight);
void gcRotationMatrix(MatrixRecord* a, NormalizeProc normalize, float angle, float x, float y, float z);
