// The fragment-program target until its front end exists: a record is the
// object the core reads, no text loads (the error sits at its first byte),
// and no parameter index exists.
#include <GL/gl.h>

#include "opengl/core/errors.h"
#include "opengl/programs/programs.h"
#include "opengl/programs/fragment_program.h"
#include "opengl/shell/glcontext.h"

void progInitFragmentProgramState(GLContext* context) { progMakeFragmentProgramCurrent(context, 1); }
void progFreeFragmentProgramState(GLContext*) {}
size_t progFragmentProgramRecordSize() { return sizeof(ProgramObject); }
bool progInitFragmentProgramObject(GLContext*, void*) { return true; }
void progFreeFragmentProgramObject(GLContext*, void*) {}

void progBindFragmentProgram(GLContext* context, uint32_t index) {
    if (context->programs.fragment.boundProgram != index) progMakeFragmentProgramCurrent(context, index);
}

void progLoadFragmentProgramString(GLContext* context, uint32_t, int32_t, const void*) {
    progSetProgramError(context, 0, "");
    gcSetError(GL_INVALID_OPERATION);
}

void progSetFragmentEnvParam(GLContext*, uint32_t, const float*) { gcSetError(GL_INVALID_VALUE); }
void progSetFragmentLocalParam(GLContext*, uint32_t, const float*) { gcSetError(GL_INVALID_VALUE); }

bool progGetFragmentEnvParam(GLContext*, uint32_t, float*) {
    gcSetError(GL_INVALID_VALUE);
    return false;
}

bool progGetFragmentLocalParam(GLContext*, uint32_t, float*) {
    gcSetError(GL_INVALID_VALUE);
    return false;
}

int32_t progFragmentProgramCount(const GLContext*, const void*, uint32_t) { return 0; }
