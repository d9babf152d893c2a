#include "opengl/swpipe/swpipe.h"

#include "opengl/shell/glcontext.h"

SwDerivedLight* swDerivedLight(GLContext* context, uint32_t light) {
    auto* base = static_cast<SwDerivedLight*>(context->blocks.derivedLights);
    if (!base || light >= context->limits.maxLights) return nullptr;
    return base + light;
}
