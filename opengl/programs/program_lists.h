// Display-list compile forms of the program front ends' commands that carry
// data: the program text, an invariant's value and the variants' values.
#pragma once

#include "include/gl_dispatch.h"

// Puts them into a compile template.
void progFillCompileDispatch(DispatchTable& table);

void progSaveProgramString(GLenum target, GLenum format, GLsizei length, const GLvoid* string);
void progSaveSetInvariant(GLuint id, GLenum type, const GLvoid* address);
void progSaveVariantbv(GLuint id, const GLbyte* values);
void progSaveVariantsv(GLuint id, const GLshort* values);
void progSaveVariantiv(GLuint id, const GLint* values);
void progSaveVariantfv(GLuint id, const GLfloat* values);
void progSaveVariantdv(GLuint id, const GLdouble* values);
void progSaveVariantubv(GLuint id, const GLubyte* values);
void progSaveVariantusv(GLuint id, const GLushort* values);
void progSaveVariantuiv(GLuint id, const GLuint* values);
