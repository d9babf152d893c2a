// The vertex-program target until its front end exists: a record is the
// object the core reads, no text loads (the error sits at its first byte),
// and no parameter index exists.
#include <GL/gl.h>

#include "opengl/core/errors.h"
#include "opengl/programs/programs.h"
#include "opengl/programs/vertex_program.h"
#include "opengl/shell/glcontext.h"

void progInitVertexProgramState(GLContext* context) { progMakeVertexProgramCurrent(context, 0); }
void progFreeVertexProgramState(GLContext*) {}
size_t progVertexProgramRecordSize() { return sizeof(ProgramObject); }
bool progInitVertexProgramRecord(GLContext*, void*) { return true; }
void progFreeVertexProgramRecord(GLContext*, void*) {}

void progBindVertexProgram(GLContext* context, uint32_t index) {
    if (context->programs.vertex.boundProgram != index) progMakeVertexProgramCurrent(context, index);
}

void progLoadVertexProgramString(GLContext* context, uint32_t, int32_t, const void*) {
    progSetProgramError(context, 0, "");
    gcSetError(GL_INVALID_OPERATION);
}

void progSetVertexEnvParameter(GLContext*, uint32_t, const float*) { gcSetError(GL_INVALID_VALUE); }
void progSetVertexLocalParameter(GLContext*, uint32_t, const float*) { gcSetError(GL_INVALID_VALUE); }

bool progGetVertexEnvParameter(GLContext*, uint32_t, float*) {
    gcSetError(GL_INVALID_VALUE);
    return false;
}

bool progGetVertexLocalParameter(GLContext*, uint32_t, float*) {
    gcSetError(GL_INVALID_VALUE);
    return false;
}

int32_t progVertexProgramCount(const GLContext*, const void*, uint32_t) { return 0; }
