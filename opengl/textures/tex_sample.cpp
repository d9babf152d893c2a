// Software texture sampling: level of detail, object sample procs, filters
// and level samplers.
#include "opengl/textures/tex_sample.h"

void texPickSampleProcs(GLContext*) {}

float texComputeLodProjective(GLContext*, uint32_t, const TexLodGradients*, float, float, float, float) {
    return 0.0f;
}
float texComputeLod(GLContext*, float, float, float, float) { return 0.0f; }
float texLodZeroProjective(GLContext*, uint32_t, const TexLodGradients*, float, float, float, float) { return 0.0f; }
float texLodZero(GLContext*, float, float, float, float) { return 0.0f; }

void texSampleSameFilter(GLContext*, float*, float, float, float, float) {}
void texSampleMinMag(GLContext*, float*, float, float, float, float) {}
void texSampleMipmapped(GLContext*, float*, float, float, float, float) {}
void texSampleRect(GLContext*, float*, float, float, float, float) {}
void texSampleNothing(GLContext*, float*, float, float, float, float) {}

void texFilterNearest(GLContext*, const TexObject*, float, float, float, float, float*) {}
void texFilterLinear(GLContext*, const TexObject*, float, float, float, float, float*) {}
void texFilterNearestRect(GLContext*, const TexObject*, float, float, float, float, float*) {}
void texFilterLinearRect(GLContext*, const TexObject*, float, float, float, float, float*) {}
void texFilterNearestMipmapNearest(GLContext*, const TexObject*, float, float, float, float, float*) {}
void texFilterLinearMipmapNearest(GLContext*, const TexObject*, float, float, float, float, float*) {}
void texFilterNearestMipmapLinear(GLContext*, const TexObject*, float, float, float, float, float*) {}
void texFilterLinearMipmapLinear(GLContext*, const TexObject*, float, float, float, float, float*) {}

void texSampleNearest1D(GLContext*, const TexObject*, const TexLevel*, float, float, float, float*) {}
void texSampleNearest2D(GLContext*, const TexObject*, const TexLevel*, float, float, float, float*) {}
void texSampleNearest3D(GLContext*, const TexObject*, const TexLevel*, float, float, float, float*) {}
void texSampleLinear1D(GLContext*, const TexObject*, const TexLevel*, float, float, float, float*) {}
void texSampleLinear2D(GLContext*, const TexObject*, const TexLevel*, float, float, float, float*) {}
void texSampleLinear3D(GLContext*, const TexObject*, const TexLevel*, float, float, float, float*) {}
