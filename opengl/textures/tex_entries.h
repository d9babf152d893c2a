// The parameter, environment and bump-matrix entries of the generic
// DispatchTable.
#pragma once

#include "opengl/textures/textures.h"

// One argument of a setter as both of its forms see it: the float form's
// values, or the integer form's, with the conversions each parameter takes.
struct TexArg {
    const GLfloat* f;
    const GLint* i;
    // Enums and counts: the integer, or the float truncated toward zero.
    int32_t Int(int k = 0) const { return i ? i[k] : int32_t(f[k]); }
    // Plain values: the integer as a float, or the float.
    float Float(int k = 0) const { return i ? float(i[k]) : f[k]; }
};

void texTexParameterfv(GLenum target, GLenum pname, const GLfloat* params);
void texTexParameteriv(GLenum target, GLenum pname, const GLint* params);
void texTexParameterf(GLenum target, GLenum pname, GLfloat param);
void texTexParameteri(GLenum target, GLenum pname, GLint param);
void texTexEnvfv(GLenum target, GLenum pname, const GLfloat* params);
void texTexEnviv(GLenum target, GLenum pname, const GLint* params);
void texTexEnvf(GLenum target, GLenum pname, GLfloat param);
void texTexEnvi(GLenum target, GLenum pname, GLint param);
void texTexBumpParameterfv(GLenum pname, const GLfloat* params);
void texTexBumpParameteriv(GLenum pname, const GLint* params);
void texGetTexBumpParameterfv(GLenum pname, GLfloat* params);
void texGetTexBumpParameteriv(GLenum pname, GLint* params);
