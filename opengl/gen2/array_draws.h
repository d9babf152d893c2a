// Array-draw services of the second generation that the first and third
// share: the vertex range an index array spans, and glDrawRangeElements.
#pragma once

#include "include/gl_dispatch.h"

// Stores the smallest of `count` unsigned indices of `type`
// (GL_UNSIGNED_BYTE, _SHORT or _INT) and the span largest - smallest + 1.
// Callers pass a count of at least 1; an empty array stores 0 and 0.
void gen2ScanIndexRange(const void* indices, GLsizei count, GLenum type, GLuint* outFirst, GLuint* outCount);
// glDrawRangeElements: the current table's glDrawElements; the range is
// only a hint and is neither checked nor used.
void gen2DrawRangeElementsEXT(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                              const GLvoid* indices);
