// Per-type point transforms and the pickers that store them into a
// MatrixRecord. Every form gives the full product m x (x, y, z, w) for a
// matrix of its type; the plain forms skip the terms the type keeps zero or
// one, the SIMD-shaped forms trade those shortcuts for full products.
#pragma once

#include <cstdint>

#include "opengl/core/matrix_math.h"

using MatrixPickProc = void (*)(MatrixRecord* m);

// Fill transform2/3/4 from the record's type.
void gcPickMatrixProcs(MatrixRecord* m);
void gcPickMatrixProcsSse(MatrixRecord* m);
void gcPickMatrixProcs3dnow(MatrixRecord* m);
// Inverse-transpose records: transform3 by type, transform4 the general form.
void gcPickInverseProcs(MatrixRecord* m);
// The picker for a CPU feature word: SSE (4), else 3DNow! (2), else plain.
MatrixPickProc gcSelectMatrixPicker(uint32_t cpuFeatures);

// A run of points through one transform: `count` points of the transform's
// component count, `srcStride` bytes apart, to four floats each, `dstStride`
// bytes apart. Results equal the per-point form's.
using TransformBlockProc = void (*)(float* dst, uint32_t dstStride, const float* src, uint32_t srcStride,
                                    uint32_t count, const MatrixRecord* m);
// The block form of a transform a picker stored; null for any other proc.
TransformBlockProc gcTransformBlockOf(TransformProc proc);

// The full product, for reference and for the SIMD-shaped pickers.
void gcTransformFull(float* dst, float x, float y, float z, float w, const MatrixRecord* m);
