// The texture queries of the generic DispatchTable.
#pragma once

#include "opengl/textures/textures.h"

void gcGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params);
void gcGetTexParameteriv(GLenum target, GLenum pname, GLint* params);
void gcGetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params);
void gcGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params);
void gcGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params);
void gcGetTexEnviv(GLenum target, GLenum pname, GLint* params);
// True while the object has video memory (GL_TEXTURE_RESIDENT).
bool texIsResident(const TexObject* texture);

void gcGetTexGenfv(GLenum coord, GLenum pname, GLfloat* params);
void gcGetTexGendv(GLenum coord, GLenum pname, GLdouble* params);
void gcGetTexGeniv(GLenum coord, GLenum pname, GLint* params);
// Reads a level back into client memory under the pack modes. A level held
// as S3TC blocks is decoded first into width x height texels of four floats.
void gcGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels);
