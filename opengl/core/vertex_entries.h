// The generic glVertex forms and the edge-flag calls. The back ends
// implement only glVertex2fv, 3fv and 4fv; every other form converts its
// arguments to floats and calls the matching float-vector form of the
// context's back-end table, which does all the work, the glBegin/glEnd
// rules included.
#pragma once

#include "include/gl_dispatch.h"

// Puts the vertex and edge-flag entry points into a template DispatchTable.
void gcFillVertexDispatch(DispatchTable& table);

#define HLX_GENERIC_VERTEX_ENTRIES(X)                                                              \
    X(Vertex2d, (GLdouble x, GLdouble y)) X(Vertex2dv, (const GLdouble* v))                         \
    X(Vertex2f, (GLfloat x, GLfloat y)) X(Vertex2i, (GLint x, GLint y))                             \
    X(Vertex2iv, (const GLint* v)) X(Vertex2s, (GLshort x, GLshort y)) X(Vertex2sv, (const GLshort* v)) \
    X(Vertex3d, (GLdouble x, GLdouble y, GLdouble z)) X(Vertex3dv, (const GLdouble* v))             \
    X(Vertex3f, (GLfloat x, GLfloat y, GLfloat z)) X(Vertex3i, (GLint x, GLint y, GLint z))         \
    X(Vertex3iv, (const GLint* v)) X(Vertex3s, (GLshort x, GLshort y, GLshort z))                   \
    X(Vertex3sv, (const GLshort* v))                                                                \
    X(Vertex4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w)) X(Vertex4dv, (const GLdouble* v)) \
    X(Vertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w))                                       \
    X(Vertex4i, (GLint x, GLint y, GLint z, GLint w)) X(Vertex4iv, (const GLint* v))                \
    X(Vertex4s, (GLshort x, GLshort y, GLshort z, GLshort w)) X(Vertex4sv, (const GLshort* v))

#define HLX_DECLARE_GC_ENTRY(name, params) void gc##name params;
HLX_GENERIC_VERTEX_ENTRIES(HLX_DECLARE_GC_ENTRY)
#undef HLX_DECLARE_GC_ENTRY

// The current edge flag becomes the vertex-flags edge bit when the low byte
// of the flag is non-zero, else 0.
void gcEdgeFlag(GLboolean flag);
void gcEdgeFlagv(const GLboolean* flag);
