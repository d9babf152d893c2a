// Element-by-element emission for the chip generations' fallbacks: range
// draws through the element procs of the enabled arrays (specialised for
// the commonest array sets) and indexed draws bracketed by glBegin/glEnd on
// the context's own immediate table. The generic draws keep their own loop
// through glArrayElement; these never send the edge flag.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/vertex_array.h"

// Emits elements first .. end - 1 of the arrays of `arrayDescs` (a
// context's descriptor block); nothing when first >= end.
using EmitRangeProc = void (*)(const VertexArrayDesc* arrayDescs, GLint first, GLint end);
// glBegin(mode), one element per index, glEnd, on the current context.
using EmitIndexedProc = void (*)(GLenum mode, GLsizei count, const GLvoid* indices);

// The array sets a back end keeps with its vertex buffer: 0-7 have their own
// proc, every other set goes through the general one.
constexpr uint32_t kEmitRangeSetCount = 19;
// By set index.
extern const EmitRangeProc gcEmitRangeTable[kEmitRangeSetCount];
// By index type - GL_UNSIGNED_BYTE; the odd words are empty.
extern const EmitIndexedProc gcEmitIndexedTable[5];

// The specialised sets; each sends colour, normal (stream 0), texture unit 0,
// then the vertex, of those in its set.
void gcEmitRangeVertex(const VertexArrayDesc* arrayDescs, GLint first, GLint end);
void gcEmitRangeColorVertex(const VertexArrayDesc* arrayDescs, GLint first, GLint end);
void gcEmitRangeNormalVertex(const VertexArrayDesc* arrayDescs, GLint first, GLint end);
void gcEmitRangeColorNormalVertex(const VertexArrayDesc* arrayDescs, GLint first, GLint end);
void gcEmitRangeTexVertex(const VertexArrayDesc* arrayDescs, GLint first, GLint end);
void gcEmitRangeColorTexVertex(const VertexArrayDesc* arrayDescs, GLint first, GLint end);
void gcEmitRangeNormalTexVertex(const VertexArrayDesc* arrayDescs, GLint first, GLint end);
void gcEmitRangeColorNormalTexVertex(const VertexArrayDesc* arrayDescs, GLint first, GLint end);
// Every enabled array of the owning context, in the emission order: normals
// of streams 0 and 1, colour, texture units, secondary colour, fog
// coordinate, weights, the stream-1 vertex, variants, the stream-0 vertex.
void gcEmitRangeGeneral(const VertexArrayDesc* arrayDescs, GLint first, GLint end);

void gcEmitIndexedUbyte(GLenum mode, GLsizei count, const GLvoid* indices);
void gcEmitIndexedUshort(GLenum mode, GLsizei count, const GLvoid* indices);
void gcEmitIndexedUint(GLenum mode, GLsizei count, const GLvoid* indices);
