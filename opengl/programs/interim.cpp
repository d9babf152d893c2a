// The program front ends' state until they exist: no vertex shader and no
// fragment-shader pass has anything to set up or free,
// no variant or attribute takes a value (no symbol exists), and no vertex program runs.
#include "opengl/programs/programs.h"
#include "opengl/programs/vertex_executor.h"

void progInitVertexShaderState(GLContext*) {}
void progFreeVertexShaderState(GLContext*) {}
void progBeginFragmentShader(GLContext*) {}
void progEndFragmentShader(GLContext*) {}
void progVariantfvEXT(uint32_t, const float*) {}
uint32_t progSymbolElementCount(const GLContext*, uint32_t) { return 0; }

// No executor: a group run through the program has no clip positions.
void swRunVertexProgramBatch(GLContext*, SwVertexBatch* batch) { batch->clipAnd |= kSwClipCodeMask; }
void swPrepareProgramVertices(GLContext*) {}
void progSwLoadVertexInputs(GLContext*, SwVertex*) {}
