// The queries that read one light, one material face, one evaluator map,
// one pixel map or the polygon stipple back to the application, each
// converted to the caller's type.
#pragma once

#include "include/gl_dispatch.h"

void gcGetLightfv(GLenum light, GLenum pname, GLfloat* params);
void gcGetLightiv(GLenum light, GLenum pname, GLint* params);
void gcGetMaterialfv(GLenum face, GLenum pname, GLfloat* params);
void gcGetMaterialiv(GLenum face, GLenum pname, GLint* params);
void gcGetMapfv(GLenum target, GLenum query, GLfloat* v);
void gcGetMapdv(GLenum target, GLenum query, GLdouble* v);
void gcGetMapiv(GLenum target, GLenum query, GLint* v);
void gcGetPixelMapfv(GLenum map, GLfloat* values);
void gcGetPixelMapuiv(GLenum map, GLuint* values);
void gcGetPixelMapusv(GLenum map, GLushort* values);
void gcGetPolygonStipple(GLubyte* mask);

// Puts these entries into a template DispatchTable.
void gcFillObjectQueryDispatch(DispatchTable& table);
