// The program front ends' set-up and teardown as the test build links them:
// each call is logged with the context it was made for.
#include "opengl/programs/programs.h"
#include "opengl/tests/neighbour_calls.h"

void progInitVertexShaderState(GLContext* context) { neighbourCalls().add(context, "progInitVertexShaderState"); }
void progFreeVertexShaderState(GLContext* context) { neighbourCalls().add(context, "progFreeVertexShaderState"); }
void progBeginFragmentShader(GLContext* context) { neighbourCalls().add(context, "progBeginFragmentShader"); }
void progEndFragmentShader(GLContext* context) { neighbourCalls().add(context, "progEndFragmentShader"); }
void progFreeProgramState(GLContext* context) { neighbourCalls().add(context, "progFreeProgramState"); }
