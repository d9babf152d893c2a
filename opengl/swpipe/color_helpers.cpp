/*
 * Converts RGBA colours between GL's 0 to 1 floats, signed integers and framebuffer units. The
 * integer inputs are first turned into floats in a local array and then handed to the matching
 * float form, so scaling and clamping are written once. The way back multiplies by reciprocals
 * kept in the GL state, which must match the context's colour range. The last two functions take
 * no colour argument: they refresh the context's unlit copies of its current colours.
 */
#include "opengl/swpipe/color_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "opengl/hw/attrib_convert.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/swpipe.h"

namespace {

// 2^32 - 1 less the float rounding that keeps 1.0 below 2^31 once halved.
constexpr double kNormalizedScale = 4294964992.0;

const float* Ranges(const GLContext* context) { return context->limits.framebufferColorRange; }

}  // namespace

// The immediate-mode entries' rule: c x K31 + K32 in extended precision, so
// the extreme integers land four units in the last place outside [-1, 1].
float swIntToColor(int32_t c) { return hwToColor(static_cast<GLint>(c)); }

int32_t swNormalizedToInt(double v) {
    // Floor rounds towards minus infinity; 0.5 gives 1073741248 and -0.5 gives -1073741248.
    const double scaled = std::floor(v * kNormalizedScale * 0.5);
    // Values outside [-1, 1] would not fit; saturate instead of overflowing.
    if (!(scaled > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (scaled >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    // Just values strictly between the int32 limits get here, so the cast is defined. A NaN fails
    // the first test above and has already returned the minimum.
    return static_cast<int32_t>(scaled);
}

void swScaleColor(const GLContext* context, float* out, const float* in) {
    const float* range = Ranges(context);
    for (int i = 0; i < 4; ++i) out[i] = in[i] * range[i];
}

void swScaleClampColor(const GLContext* context, float* out, const float* in) {
    const float* range = Ranges(context);
    // std::clamp needs a low bound no greater than the high one, so a range must not be negative.
    // With a range of 255, 1.2 scales to 306 and is held to 255.
    for (int i = 0; i < 4; ++i) out[i] = std::clamp(in[i] * range[i], 0.0f, range[i]);
}

void swClampColor01(const GLContext*, float* out, const float* in) {
    for (int i = 0; i < 4; ++i) out[i] = std::clamp(in[i], 0.0f, 1.0f);
}

void swScaleColorInt(const GLContext* context, float* out, const int32_t* in) {
    float colour[4];
    for (int i = 0; i < 4; ++i) colour[i] = swIntToColor(in[i]);
    swScaleColor(context, out, colour);
}

void swScaleClampColorInt(const GLContext* context, float* out, const int32_t* in) {
    float colour[4];
    for (int i = 0; i < 4; ++i) colour[i] = swIntToColor(in[i]);
    // The largest integers convert to slightly more than 1.0, and the clamp brings them back to
    // exactly the range.
    swScaleClampColor(context, out, colour);
}

void swClampColorInt01(const GLContext* context, float* out, const int32_t* in) {
    float colour[4];
    for (int i = 0; i < 4; ++i) colour[i] = swIntToColor(in[i]);
    swClampColor01(context, out, colour);
}

void swUnscaleColor(const GLContext* context, float* out, const float* colour) {
    const float* inverse = context->gl.conv.framebufferRangeInverse;
    for (int i = 0; i < 4; ++i) out[i] = colour[i] * inverse[i];
}

void swUnscaleColorInt(const GLContext* context, int32_t* out, const float* colour) {
    const float* inverse = context->gl.conv.framebufferRangeInverse;
    // The product is rounded as a float before it is widened, so the result has float precision.
    for (int i = 0; i < 4; ++i) out[i] = swNormalizedToInt(static_cast<double>(colour[i] * inverse[i]));
}

void swClampColor255(float* out, const float* colour) {
    for (int i = 0; i < 4; ++i) out[i] = std::clamp(colour[i], 0.0f, 255.0f);
}

namespace {

// 1.0 and above give the range itself, not 1.0 x range rounded.
float UnlitComponent(float c, float range) {
    // With a range of 255, -0.2 gives 0, 0.5 gives 127.5 and 1.5 gives 255.
    if (c <= 0.0f) return 0.0f;
    if (c >= 1.0f) return range;
    return c * range;
}

}  // namespace

void swUpdateUnlitColor(GLContext* context) {
    const float* range = Ranges(context);
    const float* c = context->gl.currentColor;
    float* out = context->gl.colorCopy;
    for (int i = 0; i < 4; ++i) out[i] = UnlitComponent(c[i], range[i]);
}

void swUpdateUnlitSecondaryColor(GLContext* context) {
    const float* range = Ranges(context);
    const float* c = context->gl.currentSecondaryColor;
    float* out = context->gl.currentSecondaryColorCopy;
    for (int i = 0; i < 3; ++i) out[i] = UnlitComponent(c[i], range[i]);
    // The colour sum adds red, green and blue only.
    out[3] = 0.0f;
}
