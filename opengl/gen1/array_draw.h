// The first generation's glDrawArrays and glDrawElements. The fast path
// copies the draw's vertex range into the vertex ring through the array
// emitter and sends the indices in the command stream; a draw too large
// for the ring or the command buffer is split into chunks that end on
// primitive boundaries; whatever the fast path cannot take is drawn
// through the immediate entry points (glBegin, one element per vertex,
// glEnd). The special forms add the host-pipeline hand-over and the
// per-primitive register changes of the special glBegin/glEnd.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

void hwDrawArrays(GLenum mode, GLint first, GLsizei count);
void hwDrawArraysSpecial(GLenum mode, GLint first, GLsizei count);
void hwDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);
void hwDrawElementsSpecial(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);

// The immediate form of an indexed draw, one per index type; a line loop
// goes as a line strip that ends on its first index again.
void hwDrawIndexedImmediateUbyte(GLenum mode, GLsizei count, const GLvoid* indices);
void hwDrawIndexedImmediateUshort(GLenum mode, GLsizei count, const GLvoid* indices);
void hwDrawIndexedImmediateUint(GLenum mode, GLsizei count, const GLvoid* indices);

// Whether the last index's value occurs earlier in the list (compared in
// the list's own width); false for one index.
bool hwLastIndexRepeats(const void* indices, uint32_t count, GLenum type);

// The array emitter: the streams of the vertex range and the draw packet's
// head (indexed: the caller writes the index words behind it). False, with
// nothing written, when no ring or command space is granted.
bool gen1EmitArrayDraw(GLContext* context, uint32_t mode, uint32_t count, bool indexed);
// The array path's T&L output word (register 0x895).
void gen1EmitArraySourceFlags(GLContext* context);

// Words of the largest draw the chip takes in one packet.
constexpr uint32_t kGen1ArrayDrawMax = 0xFC00;
// Ring words a draw asks beyond its vertices.
constexpr uint32_t kGen1ArrayRingSlack = 50;
// The wait written behind an indexed draw whose last index repeats an
// earlier one.
constexpr uint32_t kGen1RepeatedIndexWait = 0x8000;
