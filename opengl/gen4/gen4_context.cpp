/*
 * Supplies the fourth generation's context sizes and installs its limits and hooks. Initialisation
 * only stores setupContext; the array-pointer note goes in when that hook runs, and the hook sets
 * no back-end dispatch table.
 */
#include "opengl/gen4/gen4.h"

#include "opengl/hw/array_paths.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/textures.h"

namespace {
constexpr size_t kGen4BackendBytes = 24576;
constexpr size_t kGen4AuxBytes = 384;
}  // namespace

size_t gen4ContextSize() { return sizeof(GLContext) + kGen4BackendBytes; }
size_t gen4AuxRecordSize() { return kGen4AuxBytes; }

void gen4InitContext(GLContext* context) {
    context->backend.setupContext = &gen4SetupContext;
    hwSetGenerationLimits(context, 4, false);
    context->backend.validateTextures = &texValidateBoundTextures;
}

void gen4SetupContext(GLContext* context) { context->draw.noteArrayPointer = &gcNoteArrayPointer; }

uintptr_t gen4NullProc(uintptr_t argument) { return argument; }
