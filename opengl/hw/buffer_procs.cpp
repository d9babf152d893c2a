#include <GL/gl.h>

#include "opengl/hw/validate.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/swpipe.h"

namespace {

bool Usable(const HwSurface& s) { return s.storage && s.pitch; }

// Key: the draw buffer and whether the drawable is double-buffered.
struct DrawRow {
    GLenum buffer;
    bool doubleBuffered;
    uint32_t code;
};
constexpr DrawRow kDrawRows[] = {
    {GL_BACK, true, kHwBufferBack},
    {GL_NONE, true, kHwBufferBack},
    {GL_FRONT_AND_BACK, true, kHwBufferBoth},
};

uint32_t DrawCode(GLenum buffer, bool doubleBuffered) {
    for (const DrawRow& r : kDrawRows)
        if (r.buffer == buffer && r.doubleBuffered == doubleBuffered) return r.code;
    // GL_FRONT, and a back buffer the drawable does not have, draw to the front.
    return kHwBufferFront;
}

uint32_t ReadCode(GLenum buffer) {
    if (buffer == GL_FRONT) return kHwBufferFront;
    if (buffer == GL_BACK) return kHwBufferBack;
    return 0;  // GL_AUX0 .. GL_AUX3
}

HwSurface Describe(const DrawableBuffer* b) {
    if (!b || !b->address || b->pitchBytes <= 0) return HwSurface{};
    return HwSurface{b->address, static_cast<uint32_t>(b->pitchBytes)};
}

}  // namespace

void hwDescribeDrawableSurfaces(GLContext* c) {
    HwBufferSelection& s = c->hwValidation.buffers;
    // The surfaces the colour records draw into and read from: the
    // window's (or the layer plane's) front and back.
    s.front = s.frontRead = Describe(swContextFrontSurface(c));
    s.back = s.backRead = Describe(swContextBackSurface(c));
}

void hwPickBufferProcs(GLContext* c) {
    // Whatever the chip is given, the software rasteriser draws and reads
    // through its own records (host-pipeline primitives, pixel paths,
    // clears): they follow the same draw and read buffers, with the
    // storage, brackets and drawing-buffers word that go with them.
    swPickDrawBuffers(c);
    HwBufferSelection& s = c->hwValidation.buffers;
    const PixelFormatRecord& format = c->formatRecord;
    c->drawsBothBuffers = 0;
    s.drawableDrawSurface = nullptr;
    const uint32_t code = DrawCode(c->drawBuffer, format.doubleBuffer != 0);
    uint32_t bits = 0;
    if (code & kHwBufferFront && Usable(s.front)) bits |= kHwBufferFront;
    if (code & kHwBufferBack && Usable(s.back)) bits |= kHwBufferBack;
    s.drawSurface = code == kHwBufferFront ? &s.front : &s.back;
    if (code == kHwBufferBoth) c->drawsBothBuffers = 1;
    if (bits) s.drawableDrawSurface = s.drawSurface;

    s.readCode = ReadCode(c->readBuffer);
    s.readSurface = s.readCode == kHwBufferBack ? &s.backRead : s.readCode == kHwBufferFront ? &s.frontRead : nullptr;

    c->beginBuffersProc = &icdBeginBufferAccess;
    c->endBuffersProc = &icdEndBufferAccess;
    c->beginAccessProc = &icdBeginColorBuffersAccess;
    c->endAccessProc = &icdEndColorBuffersAccess;
    if (format.haveDepth) bits |= kHwBitsDepth;
    if (format.haveStencil) bits |= kHwBitsStencil;
    if (!c->drawsBothBuffers) {
        if (bits == (code | kHwBitsDepth)) {
            c->beginAccessProc = &icdBeginDrawAndDepthAccess;
            c->endAccessProc = &icdEndDrawAndDepthAccess;
        } else if (bits == code) {
            c->beginAccessProc = &icdBeginDrawBufferAccess;
            c->endAccessProc = &icdEndDrawBufferAccess;
        }
    }
    s.drawBits = bits;
    s.bufferCode = code;
    icdPickAccessMasks(c);
}
