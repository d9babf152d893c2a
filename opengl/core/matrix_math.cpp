/*
 * Builds, multiplies, transposes and inverts 4x4 matrices, and normalises, scales and transforms
 * vectors, in storage the caller owns. The builders and the product tag their result with a type,
 * and gcInvertMatrix relies on that tag to choose between a full 4x4 inversion and a cheaper 3x3
 * one, so a tag must be true of the elements beside it. Normalisation travels as a function
 * pointer: gcSelectNormalize picks it from the CPU bits, and the rotation and sphere-map code call
 * the one they are handed. Nothing is kept between calls.
 */
#include "opengl/core/matrix_math.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "opengl/shell/blockcopy.h"  // kCpu3DNow, kCpuSse

namespace {

constexpr uint32_t kOneBits = 0x3F800000;  // 1.0f
constexpr float kDegreesToRadians = 0.017453292f;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Component i is read just before it is written, so dst may be src.
void Scale3(float* dst, const float* src, float s) {
    dst[0] = src[0] * s;
    dst[1] = src[1] * s;
    dst[2] = src[2] * s;
}

// The refinement the SIMD forms apply to the processor's estimate.
float RefineRsqrt(float d, float y) { return 0.5f * y * (3.0f - d * y * y); }

// The processors' reciprocal-square-root estimates are good to about 12
// bits; the exact value stands in for them here.
float RsqrtEstimate(float d) { return 1.0f / std::sqrt(d); }

void NormalizeSimdShaped(float* dst, const float* src) {
    float d = src[0] * src[0] + src[1] * src[1] + src[2] * src[2];
    // Bit comparisons: only an exact 1.0 copies the vector unchanged, and only +0 gives zeros. A
    // sum of squares is never -0, and without the zero test the infinite estimate would turn the
    // result into NaN.
    if (Bits(d) == kOneBits) {
        std::memmove(dst, src, 3 * sizeof(float));
        return;
    }
    if (Bits(d) == 0) {
        dst[0] = dst[1] = dst[2] = 0.0f;
        return;
    }
    Scale3(dst, src, RefineRsqrt(d, RsqrtEstimate(d)));
}

double Det3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Writes the transpose of the inverse of a general matrix; false when singular.
bool InvertGeneral(float* out, const float* m) {
    // cof[4c + r] = cofactor of element (r, c).
    double cof[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Gathers the nine elements outside row r and column c, column by column. Det3 takes
            // its arguments by rows, hence the order 0, 3, 6, 1, 4, 7 below.
            double minor[9];
            int k = 0;
            for (int cc = 0; cc < 4; ++cc) {
                if (cc == c) continue;
                for (int rr = 0; rr < 4; ++rr)
                    if (rr != r) minor[k++] = m[4 * cc + rr];
            }
            double det = Det3(minor[0], minor[3], minor[6], minor[1], minor[4], minor[7], minor[2],
                              minor[5], minor[8]);
            // Checkerboard sign: the cofactor of (0, 1) is negated, that of (1, 1) is not.
            cof[4 * c + r] = ((r + c) & 1) ? -det : det;
        }
    }
    double det = 0;
    for (int c = 0; c < 4; ++c) det += m[4 * c] * cof[4 * c];  // along row 0
    // Returns before out is written, so a singular matrix leaves it unset and the caller must test
    // the result.
    if (det == 0.0) return false;
    // inverse(r, c) = cof(c, r) / det, so its transpose at (r, c) is cof(r, c) / det.
    for (int i = 0; i < 16; ++i) out[i] = float(cof[i] / det);
    return true;
}

}  // namespace

void gcMatrixCopy(MatrixRecord* dst, const MatrixRecord* src) {
    // memmove keeps this valid when dst and src are the same record. The ortho size, the
    // invertible flag and the transform pointers of dst are left as they were.
    std::memmove(dst->m, src->m, sizeof dst->m);
    dst->type = src->type;
}

void gcMatrixMultiply(MatrixRecord* dst, const MatrixRecord* a, const MatrixRecord* b) {
    if (a->type == MATRIX_IDENTITY && b->type == MATRIX_IDENTITY) return gcMatrixIdentity(dst);
    float bm[16];
    std::memcpy(bm, b->m, sizeof bm);  // dst may be b
    // Column j of the product is the columns of b weighted by column j of a. Writing it into a
    // would overwrite weights that the next rows still need, which is why dst may not be a.
    for (int j = 0; j < 4; ++j) {
        const float* col = &a->m[4 * j];
        for (int i = 0; i < 4; ++i)
            dst->m[4 * j + i] = bm[i] * col[0] + bm[4 + i] * col[1] + bm[8 + i] * col[2] + bm[12 + i] * col[3];
    }
    dst->type = MATRIX_GENERAL;
}

void gcMatrixTranspose(MatrixRecord* dst, const MatrixRecord* src) {
    // The temporary lets dst be src.
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[4 * r + c] = src->m[4 * c + r];
    std::memcpy(dst->m, t, sizeof t);
}

void gcInvertMatrix(MatrixRecord* dst, const MatrixRecord* src) {
    dst->type = src->type;
    const float* m = src->m;
    if (src->type == MATRIX_GENERAL) {
        float out[16];
        // Inverting into a local keeps dst's elements intact on failure and lets dst be src.
        dst->invertible = InvertGeneral(out, m);
        if (dst->invertible) std::memcpy(dst->m, out, sizeof out);
        return;
    }
    // Affine: invert the 3x3 block R; the translation t maps to -R^-1 t.
    float det = m[8] * (m[1] * m[6] - m[2] * m[5]) + m[4] * (m[2] * m[9] - m[1] * m[10]) +
                m[0] * (m[5] * m[10] - m[6] * m[9]);
    if (det == 0.0f) {
        dst->invertible = 0;
        return;
    }
    auto R = [m](int r, int c) { return m[4 * c + r]; };
    float inv[3][3];  // inv[r][c] of R^-1 = cofactor(c, r) / det
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The cyclic indices build the cofactor sign in, so no negation is needed. For r = 0,
            // c = 1 they give R(2,1)R(0,2) - R(2,2)R(0,1), already the negated minor.
            int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            inv[r][c] = (R(r0, c0) * R(r1, c1) - R(r0, c1) * R(r1, c0)) / det;
        }
    }
    float out[16];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[4 * c + r] = inv[c][r];  // transposed
        // Transposing moves the translation to the bottom row. A scale by 2 with translation (6,
        // 0, 0) gives out[0] = 0.5 and out[3] = -3.
        out[4 * r + 3] = -(inv[r][0] * m[12] + inv[r][1] * m[13] + inv[r][2] * m[14]);
    }
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
    std::memcpy(dst->m, out, sizeof out);
    dst->invertible = 1;
}

void gcVec3Normalize(float* dst, const float* src) {
    float d = float((long double)src[0] * src[0] + (long double)src[1] * src[1] + (long double)src[2] * src[2]);
    // Also taken when the squares are so small that their sum rounds to zero as a float. NaN fails
    // both tests and goes through to the result.
    if (d <= 0.0f) {
        dst[0] = dst[1] = dst[2] = 0.0f;
        return;
    }
    if (d == 1.0f) {
        std::memmove(dst, src, 3 * sizeof(float));
        return;
    }
    // A bit-level first guess at 1/sqrt(d), then two Newton steps in one expression.
    float y = std::bit_cast<float>(0x5F375A00u - (Bits(d) >> 1));
    // With y1 = y * t / 2, the second step y1 * (3 - d * y1 * y1) / 2 expands to y * t * (12 - q *
    // t * t) / 16. For d = 4 the guess is about 0.4831 and the factor about 0.499998, against an
    // exact 0.5.
    float q = d * y * y;
    float t = 3.0f - q;
    float factor = y * t * (12.0f - q * t * t) * 0.0625f;
    Scale3(dst, src, factor);
}

void gcVec3NormalizeSse(float* dst, const float* src) { NormalizeSimdShaped(dst, src); }

void gcVec3Normalize3dnow(float* dst, const float* src) { NormalizeSimdShaped(dst, src); }

NormalizeProc gcSelectNormalize(uint32_t cpuFeatures) {
    // SSE wins when both feature bits are set.
    if (cpuFeatures & kCpuSse) return gcVec3NormalizeSse;
    if (cpuFeatures & kCpu3DNow) return gcVec3Normalize3dnow;
    return gcVec3Normalize;
}

void gcVec3Scale(float* dst, const float* src, float s) { Scale3(dst, src, s); }

// For 8 there are 28 leading zeros, giving 3. The guard keeps 0 from giving -1.
int gcFloorLog2(uint32_t v) { return v < 2 ? 0 : 31 - std::countl_zero(v); }

// Given a matrix from gcInvertMatrix, which is already transposed, this row-vector product applies
// the plain inverse to v. The local result lets dst be v.
void gcTransformPoint4(float* dst, const float* v, const MatrixRecord* m) {
    float out[4];
    for (int i = 0; i < 4; ++i)
        out[i] = v[0] * m->m[4 * i] + v[1] * m->m[4 * i + 1] + v[2] * m->m[4 * i + 2] + v[3] * m->m[4 * i + 3];
    std::memcpy(dst, out, sizeof out);
}

void gcSphereMapCoords(NormalizeProc normalize, const float* eye, const float* normal, float* st) {
    float u[3];
    normalize(u, eye);
    float dot = u[0] * normal[0] + u[1] * normal[1] + u[2] * normal[2];
    float r[3] = {u[0] - 2 * dot * normal[0], u[1] - 2 * dot * normal[1], u[2] - 2 * dot * normal[2]};
    float m2 = r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1);
    // The reflection is exactly (0, 0, -1), where the division has no value; the centre of the map
    // is used.
    if (Bits(m2) == 0) {
        st[0] = st[1] = 0.5f;
        return;
    }
    float f = 0.5f * RefineRsqrt(m2, RsqrtEstimate(m2));
    st[0] = r[0] * f + 0.5f;
    st[1] = r[1] * f + 0.5f;
}

bool gcFrustumMatrix(MatrixRecord* a, double l, double r, double b, double t, double n, double f) {
    // The differences are taken in single precision (NaN arguments pass).
    float width = float(r) - float(l), height = float(t) - float(b), depth = float(f) - float(n);
    // Bounds that differ as doubles but round to the same float are rejected too, such as 16777216
    // and 16777217.
    if (n <= 0 || f <= 0 || width == 0.0f || height == 0.0f || depth == 0.0f) return false;
    std::memset(a->m, 0, sizeof a->m);
    a->m[0] = float(2 * n / width);
    a->m[5] = float(2 * n / height);
    a->m[8] = float((r + l) / width);
    a->m[9] = float((t + b) / height);
    a->m[10] = float(-(f + n) / depth);
    // Makes w equal to -z, while m[15] stays 0 from the memset. With n = 1 and f = 3, m[10] is -2
    // and m[14] is -3, so z = -1 maps to -1 and z = -3 to 3 / 3 = 1.
    a->m[11] = -1.0f;
    a->m[14] = float(-2 * f * n / depth);
    a->type = MATRIX_GENERAL;
    return true;
}

bool gcOrthoMatrix(MatrixRecord* a, double l, double r, double b, double t, double n, double f,
                   int32_t viewportWidth, int32_t viewportHeight) {
    // Unlike the frustum, the differences are tested in double precision.
    if (r - l == 0 || t - b == 0 || f - n == 0) return false;
    std::memset(a->m, 0, sizeof a->m);
    a->m[0] = float(2 / (r - l));
    a->m[5] = float(2 / (t - b));
    a->m[10] = float(-2 / (f - n));
    a->m[12] = float(-(r + l) / (r - l));
    a->m[13] = float(-(t + b) / (t - b));
    a->m[14] = float(-(f + n) / (f - n));
    a->m[15] = 1.0f;
    // Window form needs the origin at (0, 0), bounds equal to the viewport size, and z = 0 within
    // n to f. Bounds 0, 640, 0, 480, -1, 1 on a 640 by 480 viewport qualify; swapping b and t
    // makes it an ordinary scale and translate.
    bool window = l == 0 && b == 0 && r == viewportWidth && t == viewportHeight && n <= 0 && f >= 0;
    a->type = window ? MATRIX_WINDOW_ORTHO : MATRIX_SCALE_TRANSLATE;
    if (window) {
        a->orthoWidth = uint16_t(viewportWidth);
        a->orthoHeight = uint16_t(viewportHeight);
    }
    return true;
}

// Axis-angle rotation, angle in degrees, with the axis normalised first. For 90 degrees about (0,
// 0, 1), m[1] is 1 and m[4] is -1, which turns the x axis onto y.
void gcRotationMatrix(MatrixRecord* a, NormalizeProc normalize, float angle, float x, float y, float z) {
    float axis[3] = {x, y, z}, n[3];
    normalize(n, axis);
    float theta = angle * kDegreesToRadians;
    float s = std::sin(theta), c = std::cos(theta), t = 1.0f - c;
    float ax = n[0], by = n[1], dz = n[2];
    float* m = a->m;
    m[0] = ax * ax + (1 - ax * ax) * c;
    m[1] = t * ax * by + dz * s;
    m[2] = t * ax * dz - by * s;
    m[4] = t * ax * by - dz * s;
    m[5] = by * by + (1 - by * by) * c;
    m[6] = t * by * dz + ax * s;
    m[8] = t * ax * dz + by * s;
    m[9] = t * by * dz - ax * s;
    m[10] = dz * dz + (1 - dz * dz) * c;
    m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    // About the z axis only, z stays apart from x and y.
    a->type = (x != 0.0f || y != 0.0f) ? MATRIX_AFFINE : MATRIX_AFFINE_XY;
}
