// Attribute entry points of the hardware back-end base that the generic
// execute table holds: the store-only normals of the host vertex path and
// the vertex-stream forms it offers. They store current values and draw
// nothing; the chip generations install their own forms over them.
#pragma once

#include "include/gl_dispatch.h"

// Signed normalised integer to float: (2c + 1) / (2^bits - 1), formed in
// long double so that the extremes come out as exactly -1 and 1.
float hwSignedToFloat(int64_t c, unsigned bits);

void hwNormal3bPlain(GLbyte x, GLbyte y, GLbyte z);
void hwNormal3bvPlain(const GLbyte* v);
void hwNormal3dPlain(GLdouble x, GLdouble y, GLdouble z);
void hwNormal3fPlain(GLfloat x, GLfloat y, GLfloat z);
void hwNormal3ivPlain(const GLint* v);

void hwVertexStream2sKVL(GLenum stream, GLshort x, GLshort y);
void hwVertexStream2svKVL(GLenum stream, const GLshort* v);
void hwVertexStream2iKVL(GLenum stream, GLint x, GLint y);
void hwVertexStream2fKVL(GLenum stream, GLfloat x, GLfloat y);
void hwVertexStream2dvKVL(GLenum stream, const GLdouble* v);

// Puts the entries above into a template's glNormal3 and glVertexStream2 cells.
void hwFillStoreOnlyDispatch(DispatchTable& table);
