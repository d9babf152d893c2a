// Pixel-store modes: how client images lie in memory for reads from it
// (unpack) and writes into it (pack), set by glPixelStorei and glPixelStoref.
// The context keeps the two sets in its texture state, pack first.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// Counts are never negative and the alignment is 1, 2, 4 or 8: the setters
// refuse anything else.
struct PixelStoreModes {
    uint8_t swapBytes, lsbFirst;
    int32_t rowLength, skipRows, skipPixels, alignment, imageHeight, skipImages;
};

// The generic glPixelStorei and glPixelStoref.
void pixPixelStorei(GLenum pname, GLint param);
void pixPixelStoref(GLenum pname, GLfloat param);
// Puts them into a template DispatchTable. They act at once while a list is
// being compiled, so the compile template takes the same cells.
void pixFillPixelStoreDispatch(DispatchTable& table);
