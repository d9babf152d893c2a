// Until the texture and fog stages of the span chain serve points, a point
// is drawn in its own colour: no unit changes it and no fog is mixed in.
#include "opengl/swpipe/point_services.h"

void swPointSampleUnit(GLContext*, uint32_t, float*, float, float, float, float) {}
void swPointFogFragment(GLContext*, SwFragment*, float) {}
void swPointFogColor(GLContext*, float* out, const float* in, float) {
    for (int k = 0; k < 4; ++k) out[k] = in[k];
}
