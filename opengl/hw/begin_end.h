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
#include "opengl/core/vertex_entries.h"

struct GLContext;
struct HwVertexBuffer;

void hwBegin(GLenum mode);
void hwBeginSpecial(GLenum mode);
void hwEnd();
void hwEndSpecial();

// The 24 glVertex forms: the generic ones and the three float vectors.
#define HLX_HW_VERTEX_ENTRIES(X)                                                                  \
    HLX_GENERIC_VERTEX_ENTRIES(X)                                                                  \
    X(Vertex2fv, (const GLfloat* v)) X(Vertex3fv, (const GLfloat* v)) X(Vertex4fv, (const GLfloat* v))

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
