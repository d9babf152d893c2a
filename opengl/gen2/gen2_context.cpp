#include "opengl/gen2/gen2.h"
#include "opengl/gen2/gen2_arrays.h"

#include "opengl/shell/glcontext.h"

void gen2InitContext(GLContext* context) {
    context->backend.setupContext = &gen2SetupContext;
    ContextLimits& l = context->limits;
    l.maxLights = 8;
    l.maxAttribStackDepth = 16;
    l.maxClientAttribStackDepth = 16;
    l.maxNameStackDepth = 128;
    l.maxTextureUnits = 4;
    l.lineWidthMax = 10.0f;
    l.lineWidthGranularity = 0.125f;
    l.pointSizeMax = 64.0f;
    l.pointSizeGranularity = 0.125f;
    l.floatTexturesSupported = 0;
}

void gen2SetChipVariantFlags(GLContext* context) { (void)context; }
