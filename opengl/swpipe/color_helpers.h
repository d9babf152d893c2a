// Colour helpers of the software pipeline: the conversions between GL colours
// (0 to 1) and the framebuffer units the GL state keeps its colours in, with
// and without clamping, and the integer forms the queries report. Each works
// on the four components of an RGBA colour; out may equal in.
#pragma once

#include <cstdint>

struct GLContext;

// out = in x framebuffer colour range, unclamped.
void swScaleColor(const GLContext* context, float* out, const float* in);
// As swScaleColor, then each component clamped to [0, range].
void swScaleClampColor(const GLContext* context, float* out, const float* in);
// Each component clamped to [0, 1].
void swClampColor01(const GLContext* context, float* out, const float* in);
// Signed-integer colours: about (2c + 1) / (2^32 - 1), then scaled (and clamped).
void swScaleColorInt(const GLContext* context, float* out, const int32_t* in);
void swScaleClampColorInt(const GLContext* context, float* out, const int32_t* in);
// Signed-integer colours clamped to [0, 1] without scaling (border colours).
void swClampColorInt01(const GLContext* context, float* out, const int32_t* in);
// Back from framebuffer units: colour x the reciprocal of the range.
void swUnscaleColor(const GLContext* context, float* out, const float* colour);
// Back from framebuffer units to the normalised integers of the queries:
// floor(c x reciprocal x 4294964992.0 x 0.5), so 1.0 reads 2147482496.
void swUnscaleColorInt(const GLContext* context, int32_t* out, const float* colour);
// Each component clamped to [0, 255].
void swClampColor255(float* out, const float* colour);

// The signed-integer colour conversion of one component: about (2c + 1) / (2^32 - 1).
float swIntToColor(int32_t c);
// A normalised float as the queries report it as an integer.
int32_t swNormalizedToInt(double v);
