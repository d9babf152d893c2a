// The program front ends' state until they exist: no vertex shader, no
// fragment-shader pass and no program text has anything to set up or free.
#include "opengl/programs/programs.h"

void progInitVertexShaderState(GLContext*) {}
void progFreeVertexShaderState(GLContext*) {}
void progBeginFragmentShader(GLContext*) {}
void progEndFragmentShader(GLContext*) {}
void progFreeProgramState(GLContext*) {}
