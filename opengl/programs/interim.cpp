// The program front ends' state until they exist: no vertex shader, no
// fragment-shader pass and no program text has anything to set up or free,
// and no variant or attribute takes a value.
#include "opengl/programs/programs.h"

void progInitVertexShaderState(GLContext*) {}
void progFreeVertexShaderState(GLContext*) {}
void progBeginFragmentShader(GLContext*) {}
void progEndFragmentShader(GLContext*) {}
void progFreeProgramState(GLContext*) {}
void progVariantfvEXT(uint32_t, const float*) {}
