// Texel fetch and level averages: the procedures the texel-format rows
// carry. Each colour layout has four fetch forms (2D, bordered 2D, 3D,
// bordered 3D); the level set-up stores the one its level needs, and the
// software samplers read every texel through it. A fetch writes only the
// components its layout defines (luminance into red, green and blue,
// intensity into all four, alpha into alpha); outside an unbordered level it
// writes the object's border colour through the same pattern.
#pragma once

#include <cstdint>

#include "opengl/textures/texel_format.h"

// The fetch forms of the layout of texel-format id Id: 0-13, 15-40 and 42
// (the bump-map layout has none). A depth layout writes its depth, as a
// fraction of its range, into all four components. s, t and r are column, row and
// slice; 2D forms ignore r and 1D levels are fetched with t = 0. Bordered
// forms hold indices to [-1, interior size], the stored border texels.
template <int32_t Id>
struct TexFetch {
    static void Fetch2D(GLContext* context, const TexLevel* level, const TexObject* texture, int32_t r, int32_t t,
                        int32_t s, float* texel);
    static void Fetch2DBordered(GLContext* context, const TexLevel* level, const TexObject* texture, int32_t r,
                                int32_t t, int32_t s, float* texel);
    static void Fetch3D(GLContext* context, const TexLevel* level, const TexObject* texture, int32_t r, int32_t t,
                        int32_t s, float* texel);
    static void Fetch3DBordered(GLContext* context, const TexLevel* level, const TexObject* texture, int32_t r,
                                int32_t t, int32_t s, float* texel);
};

// A half float as the fetch reads it: 0 is 0.0; any other value keeps its
// sign and mantissa and rebiases its exponent (no other value is special).
float texHalfToFloat(uint16_t half);
