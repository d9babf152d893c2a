// Raster-operation state: alpha test, blending and logic op, the clear
// values, the write masks, depth and stencil tests, the draw buffer and
// multisample coverage. The entry points store the GL state and mark the
// validation groups; the back ends and the software path read it.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// rasterOpsChanged bits (collected for the software raster path).
constexpr uint32_t kRasterOpsAlpha = 0x1;
constexpr uint32_t kRasterOpsStencilFunc = 0x2;
constexpr uint32_t kRasterOpsStencilOp = 0x4;

// Comparison functions by index, GL function - GL_NEVER, as the depth,
// stencil and alpha tests keep them.
constexpr uint32_t kCompareLess = 1, kCompareEqual = 2, kCompareLequal = 3, kCompareGreater = 4,
                   kCompareNotequal = 5, kCompareGequal = 6, kCompareAlways = 7;

// Whether `a FUNCTION b` holds; index 0 (never) and any index past the
// table never hold.
template <typename T>
constexpr bool gcCompareHolds(uint32_t function, T a, T b) {
    switch (function) {
    case kCompareLess: return a < b;
    case kCompareEqual: return a == b;
    case kCompareLequal: return a <= b;
    case kCompareGreater: return a > b;
    case kCompareNotequal: return a != b;
    case kCompareGequal: return a >= b;
    case kCompareAlways: return true;
    default: return false;
    }
}

// What the generic state record has no field for.
struct RasterOpState {
    float clearColor[4];        // [0, 1]
    float clearIndex;
    float accumClearColor[4];   // [-1, 1]
    uint32_t clearStencil;      // masked to the stencil bits
    uint32_t blendColorPacked;  // 0xAARRGGBB, each component x 255 truncated
    uint8_t savedColorMask[4];  // what the application set while the draw buffer is GL_NONE
    uint8_t sampleCoverageInvert;
};

// Creation defaults of the record above.
void gcInitRasterOpState(GLContext* context);
// Puts the entry points into a template DispatchTable at their slots.
void gcFillRasterOpDispatch(DispatchTable& table);

// The entry points (the context is the calling thread's current one).
void gcAlphaFunc(GLenum func, GLclampf ref);
void gcBlendFunc(GLenum src, GLenum dst);
void gcBlendFuncSeparateEXT(GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha);
void gcBlendEquationEXT(GLenum mode);
void gcBlendColorEXT(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void gcLogicOp(GLenum op);
void gcClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void gcClearIndex(GLfloat index);
void gcClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void gcClearDepth(GLclampd depth);
void gcClearStencil(GLint s);
void gcColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void gcIndexMask(GLuint mask);
void gcDepthFunc(GLenum func);
void gcDepthMask(GLboolean flag);
void gcStencilFunc(GLenum func, GLint ref, GLuint mask);
void gcStencilFuncSeparateKVL(GLenum frontFunc, GLenum backFunc, GLint ref, GLuint mask);
void gcStencilOp(GLenum fail, GLenum zfail, GLenum zpass);
void gcStencilOpSeparateKVL(GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
void gcStencilMask(GLuint mask);
void gcDrawBuffer(GLenum mode);
void gcSampleCoverageARB(GLclampf value, GLboolean invert);
