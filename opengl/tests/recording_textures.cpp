#include "opengl/tests/recording_textures.h"

namespace {
PixBitmapLog g_log;
}

PixBitmapLog& pixBitmapLog() { return g_log; }

void pixBitmap(GLContext* context, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
               GLfloat ymove, const GLubyte* bitmap) {
    g_log.last = PixBitmapCall{context, width, height, xorig, yorig, xmove, ymove, bitmap};
    ++g_log.calls;
}

bool pixMatchActiveWindowClass(GLContext*) { return false; }

void pixFillPixelDispatch(DispatchTable&) {}

void texPickTexGenProcs(GLContext*) {}
void texResolveUnitTexture(GLContext*, uint32_t) {}
bool texValidateBoundTextures(GLContext*) { return true; }
void pixValidatePixelState(GLContext*) {}
void pixPickBitmapProc(GLContext*) {}
