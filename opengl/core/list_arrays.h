// Display-list compile forms of the counted-array commands the core owns:
// the vertex weights and the unnamed slots 659-661.
#pragma once

#include "include/gl_dispatch.h"

// Puts them into a compile template.
void gcFillCountedCompileDispatch(DispatchTable& table);

void gcSaveWeightbv(GLint size, const GLbyte* weights);
void gcSaveWeightsv(GLint size, const GLshort* weights);
void gcSaveWeightiv(GLint size, const GLint* weights);
void gcSaveWeightfv(GLint size, const GLfloat* weights);
void gcSaveWeightdv(GLint size, const GLdouble* weights);
void gcSaveWeightubv(GLint size, const GLubyte* weights);
void gcSaveWeightusv(GLint size, const GLushort* weights);
void gcSaveWeightuiv(GLint size, const GLuint* weights);
// Count and the address of the elements (1, 2 or 4 bytes each) as words.
void gcSaveSlot659(GLuint count, GLuint address);
void gcSaveSlot660(GLuint count, GLuint address);
void gcSaveSlot661(GLuint count, GLuint address);
