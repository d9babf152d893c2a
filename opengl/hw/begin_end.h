// glBegin, glEnd, glVertex and glEdgeFlag of the buffered immediate path:
// vertices collect in the context's vertex buffer and go to the back end's
// format and render rows a batch at a time. Two glBegin/glEnd forms exist:
// the special one adds the host-pipeline hand-over and the per-primitive
// register changes (stipple, flat polygons) the plain one does without.
//
// glBegin settles pending validation (2 -> validate -> 0, then re-enters
// through the back-end table, which validation may have rewritten) and
// enters the primitive (1); glEnd leaves it (0). Either one in the wrong
// state records GL_INVALID_OPERATION and changes nothing.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct HwVertexBuffer;

void hwBegin(GLenum mode);
void hwBeginSpecial(GLenum mode);
void hwEnd();
void hwEndSpecial();

#define HLX_HW_VERTEX_ENTRIES(X)                                                                   \
    X(Vertex2d, (GLdouble x, GLdouble y)) X(Vertex2dv, (const GLdouble* v))                         \
    X(Vertex2f, (GLfloat x, GLfloat y)) X(Vertex2fv, (const GLfloat* v))                            \
    X(Vertex2i, (GLint x, GLint y)) X(Vertex2iv, (const GLint* v))                                  \
    X(Vertex2s, (GLshort x, GLshort y)) X(Vertex2sv, (const GLshort* v))                            \
    X(Vertex3d, (GLdouble x, GLdouble y, GLdouble z)) X(Vertex3dv, (const GLdouble* v))             \
    X(Vertex3f, (GLfloat x, GLfloat y, GLfloat z)) X(Vertex3fv, (const GLfloat* v))                 \
    X(Vertex3i, (GLint x, GLint y, GLint z)) X(Vertex3iv, (const GLint* v))                         \
    X(Vertex3s, (GLshort x, GLshort y, GLshort z)) X(Vertex3sv, (const GLshort* v))                 \
    X(Vertex4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w)) X(Vertex4dv, (const GLdouble* v)) \
    X(Vertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w)) X(Vertex4fv, (const GLfloat* v))      \
    X(Vertex4i, (GLint x, GLint y, GLint z, GLint w)) X(Vertex4iv, (const GLint* v))                \
    X(Vertex4s, (GLshort x, GLshort y, GLshort z, GLshort w)) X(Vertex4sv, (const GLshort* v))

#define HLX_DECLARE_HW_ENTRY(name, params) void hw##name params;
HLX_HW_VERTEX_ENTRIES(HLX_DECLARE_HW_ENTRY)
#undef HLX_DECLARE_HW_ENTRY

void hwEdgeFlag(GLboolean flag);
void hwEdgeFlagv(const GLboolean* flag);

// What the batch limit leaves for the next batch, by (mode * 2 + the
// loop-start-saved flag); each runs after the full batch was rendered.
using HwCarryProc = void (*)(HwVertexBuffer* buffer);
extern const HwCarryProc hwCarryTable[20];
void hwCarryNone(HwVertexBuffer* buffer);
void hwCarryLineLoopFirst(HwVertexBuffer* buffer);
void hwCarryLastVertex(HwVertexBuffer* buffer);
void hwCarryLastTwoVertices(HwVertexBuffer* buffer);
void hwCarryFirstAndLast(HwVertexBuffer* buffer);

// Writes the buffered path's glBegin/glEnd (plain or special form), the 24
// glVertex forms and glEdgeFlag(v) into a back end's table.
void hwWriteBeginEndEntries(DispatchTable& table, bool special);

// glBegin and glEnd of the host vertex path until the host pipeline has its
// own: only the BeginState transitions. The generic table holds these.
void hwBeginHostPath(GLenum mode);
void hwEndHostPath();
// Puts the host path's glBegin and glEnd into a template's cells.
void hwFillBeginEndDispatch(DispatchTable& table);
