// The ARB program calls: the program table's names, bindings and text, the
// environment and local parameters, and the program queries. Whatever
// depends on the target goes to that target's operations
// (vertex_program.h, fragment_program.h).
#pragma once

#include "include/gl_dispatch.h"

// Puts them into the generic execute template.
void progFillProgramDispatch(DispatchTable& table);

void progProgramStringARB(GLenum target, GLenum format, GLsizei length, const GLvoid* string);
void progBindProgramARB(GLenum target, GLuint program);
void progDeleteProgramsARB(GLsizei n, const GLuint* programs);
void progGenProgramsARB(GLsizei n, GLuint* programs);
void progProgramEnvParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void progProgramEnvParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w);
void progProgramEnvParameter4fvARB(GLenum target, GLuint index, const GLfloat* params);
void progProgramEnvParameter4dvARB(GLenum target, GLuint index, const GLdouble* params);
void progProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void progProgramLocalParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w);
void progProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat* params);
void progProgramLocalParameter4dvARB(GLenum target, GLuint index, const GLdouble* params);
void progGetProgramEnvParameterfvARB(GLenum target, GLuint index, GLfloat* params);
void progGetProgramEnvParameterdvARB(GLenum target, GLuint index, GLdouble* params);
void progGetProgramLocalParameterfvARB(GLenum target, GLuint index, GLfloat* params);
void progGetProgramLocalParameterdvARB(GLenum target, GLuint index, GLdouble* params);
void progGetProgramivARB(GLenum target, GLenum pname, GLint* params);
void progGetProgramStringARB(GLenum target, GLenum pname, GLvoid* string);
GLboolean progIsProgramARB(GLuint program);
