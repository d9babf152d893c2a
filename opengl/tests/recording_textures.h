// The pixel paths as the test build links them: the bitmap procedure
// records its call, no window class is recognised, and the paths fill no
// cells of the generic table (tests reach the driver's glReadPixels through
// the loaded driver).
#pragma once

#include <cstdint>

#include "opengl/textures/textures.h"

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
