// The parameter, environment and bump-matrix entries of the generic
// DispatchTable.
#pragma once

#include "opengl/textures/textures.h"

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
