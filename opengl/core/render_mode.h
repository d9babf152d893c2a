// glRenderMode, glBitmap and the glWindowPos*ARB forms: entries that switch
// or use the raster pipeline at once, so they settle deferred validation
// before they act rather than at the next draw.
#pragma once

#include "include/gl_dispatch.h"

struct GLContext;

// Switches between rendering, selection and feedback; returns what the mode
// being left produced (hits or values, -1 after an overflow, 0 for GL_RENDER).
GLint gcRenderMode(GLenum mode);
void gcBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
              const GLubyte* bitmap);

void gcWindowPos2dARB(GLdouble x, GLdouble y);
void gcWindowPos2fARB(GLfloat x, GLfloat y);
void gcWindowPos2iARB(GLint x, GLint y);
void gcWindowPos2sARB(GLshort x, GLshort y);
void gcWindowPos2dvARB(const GLdouble* v);
void gcWindowPos2fvARB(const GLfloat* v);
void gcWindowPos2ivARB(const GLint* v);
void gcWindowPos2svARB(const GLshort* v);
void gcWindowPos3dARB(GLdouble x, GLdouble y, GLdouble z);
void gcWindowPos3fARB(GLfloat x, GLfloat y, GLfloat z);
void gcWindowPos3iARB(GLint x, GLint y, GLint z);
void gcWindowPos3sARB(GLshort x, GLshort y, GLshort z);
void gcWindowPos3dvARB(const GLdouble* v);
void gcWindowPos3fvARB(const GLfloat* v);
void gcWindowPos3ivARB(const GLint* v);
void gcWindowPos3svARB(const GLshort* v);

// Makes derived state valid for an entry that uses the raster state now.
// False (GL_INVALID_OPERATION recorded) inside glBegin/glEnd; *validated
// tells whether a validation pass ran.
bool gcMakeRasterStateValid(GLContext* context, bool* validated);

// Puts these entries into a template table at their slots.
void gcFillRenderModeDispatch(DispatchTable& table);
