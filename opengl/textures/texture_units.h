// The object entry points of the generic DispatchTable.
#pragma once

#include "opengl/textures/textures.h"

void texGlBindTexture(GLenum target, GLuint texture);
void texGenTextures(GLsizei n, GLuint* textures);
void texDeleteTextures(GLsizei n, const GLuint* textures);
GLboolean texIsTexture(GLuint texture);
void texPrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities);
GLboolean texAreTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences);
// The texture side of glActiveTextureARB: the active unit, the unit the
// texture matrix entries act on, and the highest unit used.
void texActiveTexture(GLenum texture);
