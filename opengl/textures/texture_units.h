// The object entry points of the generic DispatchTable.
#pragma once

#include "opengl/textures/textures.h"

void texGlBindTexture(GLenum target, GLuint texture);
void texGenTextures(GLsizei n, GLuint* textures);
// Zero entries are skipped; a negative n raises GL_INVALID_VALUE.
void texDeleteTextures(GLsizei n, const GLuint* textures);
GLboolean texIsTexture(GLuint texture);
void texPrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities);
// Returns GL_TRUE only when each of the n textures is resident.
GLboolean texAreTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences);
