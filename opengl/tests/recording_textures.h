// The pixel paths as the test build links them: no window class is
// recognised, and the pixel-transfer set-up and teardown are recorded
// before they run. A bitmap word that records its call, for tests to put
// into a context's bitmapProc, and a convert word that keeps every
// descriptor it is handed, for tests to put into a context's image
// procedures.
#pragma once

#include <cstdint>
#include <vector>

#include "opengl/textures/pixel_xfer.h"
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
void recordingBitmap(GLContext* context, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig,
                     GLfloat xmove, GLfloat ymove, const GLubyte* bitmap);

struct PixConvertCall {
    GLContext* context;
    PixelXferDesc descriptor;  // as it was when handed over
    int32_t option;
};
// Every call of recordingConvertImage since the last clear.
std::vector<PixConvertCall>& pixConvertLog();
void recordingConvertImage(GLContext* context, PixelXferDesc* descriptor, int32_t option);
