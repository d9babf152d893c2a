// The pixel path's bitmap procedure and window-class test, as the state core
// calls them. The bitmap procedure records its call until the rasteriser
// exists; no window class is recognised as one that needs 16-bit depth.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// Copies the client bitmap for the rasteriser (here: records the call).
void pixBitmap(GLContext* context, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
               GLfloat ymove, const GLubyte* bitmap);
// True when the active window's class asks for the Gen1 16-bit depth answer.
bool pixMatchActiveWindowClass(GLContext* context);

struct PixBitmapCall {
    GLContext* context;
    GLsizei width, height;
    GLfloat xorig, yorig, xmove, ymove;
    const GLubyte* bitmap;
};
struct PixBitmapLog {
    uint32_t calls;
    PixBitmapCall last;
};
PixBitmapLog& pixBitmapLog();
