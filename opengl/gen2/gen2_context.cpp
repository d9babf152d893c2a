/*
 * Installs the second generation's limits and its set-up and texture-validation hooks; the array
 * dispatch table goes in only when setupContext runs.
 */
#include "opengl/gen2/gen2.h"
#include "opengl/gen2/gen2_arrays.h"

#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/textures.h"

void gen2InitContext(GLContext* context) {
    context->backend.setupContext = &gen2SetupContext;
    hwSetGenerationLimits(context, 4, false);
    context->backend.validateTextures = &texValidateBoundTextures;
}

void gen2SetChipVariantFlags(GLContext* context) { (void)context; }
