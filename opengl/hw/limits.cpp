#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"

void hwSetGenerationLimits(GLContext* context, uint32_t textureUnits, bool floatTextures) {
    ContextLimits& l = context->limits;
    l.maxLights = 8;
    l.maxAttribStackDepth = 16;
    l.maxClientAttribStackDepth = 16;
    l.maxNameStackDepth = 128;
    l.maxTextureUnits = textureUnits;
    l.lineWidthMax = 10.0f;
    l.lineWidthGranularity = 0.125f;
    l.pointSizeMax = 64.0f;
    l.pointSizeGranularity = 0.125f;
    l.floatTexturesSupported = floatTextures ? 1 : 0;
    // Every generation feeds two vertex streams: the position and one more.
    context->hwVertex.streamCount = 2;
}
