/*
 * Logs what the pixel procedures are handed: convert calls pile up in a list until a test clears
 * it, bitmaps leave a count and the last call, and neither converts or draws anything.
 */
#include "opengl/tests/recording_textures.h"

#include "opengl/tests/neighbour_calls.h"
#include "opengl/textures/pixel_state.h"

namespace {
PixBitmapLog g_log;
std::vector<PixConvertCall> g_converts;
}

std::vector<PixConvertCall>& pixConvertLog() { return g_converts; }

void recordingConvertImage(GLContext* context, PixelXferDesc* descriptor, int32_t option) {
    // The descriptor is copied, so the caller may change or reuse its own afterwards.
    g_converts.push_back(PixConvertCall{context, *descriptor, option});
}

PixBitmapLog& pixBitmapLog() { return g_log; }

void recordingBitmap(GLContext* context, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig,
                     GLfloat xmove, GLfloat ymove, const GLubyte* bitmap) {
    // Only the bitmap's address is kept, so a test may read the bits only while the caller's
    // memory lives.
    g_log.last = PixBitmapCall{context, width, height, xorig, yorig, xmove, ymove, bitmap};
    ++g_log.calls;
}

// The real set-up and teardown run behind the records (linked with --wrap).
extern "C" {
void __real__Z20pixInitPixelTransferP9GLContext(GLContext* context);
void __real__Z16pixFreePixelMapsP9GLContext(GLContext* context);

void __wrap__Z20pixInitPixelTransferP9GLContext(GLContext* context) {
    neighbourCalls().add(context, "pixInitPixelTransfer");
    __real__Z20pixInitPixelTransferP9GLContext(context);
}
void __wrap__Z16pixFreePixelMapsP9GLContext(GLContext* context) {
    neighbourCalls().add(context, "pixFreePixelMaps");
    __real__Z16pixFreePixelMapsP9GLContext(context);
}
}
