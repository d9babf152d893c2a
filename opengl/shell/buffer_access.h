// Buffer access around CPU or out-of-stream use of a drawable's buffers:
// each bracket locks the drawable, runs each buffer's `beginAccess` at most
// once until the context's masks are cleared, and closes with the matching
// `endAccess` and the unlock. Also the small context utilities beside them:
// the buffer fill, the x87 precision switch, the texture-state
// invalidation and the compressed-image quality test.
#pragma once

#include <cstdint>

struct DrawableBuffer;
struct DrawablePrivate;
struct GLContext;

// Mask bits of the buffers a bracket covers.
constexpr uint32_t kAccessFront = 0x1;
constexpr uint32_t kAccessBack = 0x4;
constexpr uint32_t kAccessAccum = 0x10;
constexpr uint32_t kAccessDepth = 0x20;
constexpr uint32_t kAccessStencil = 0x40;

// The buffers named by `bits`. Code outside the shell brackets through the
// context's beginBuffersProc and endBuffersProc, which hold these.
void icdBeginBufferAccess(GLContext* context, uint32_t bits);
void icdEndBufferAccess(GLContext* context, uint32_t bits);
// The buffers of `accessMask`.
void icdBeginColorBuffersAccess(GLContext* context);
void icdEndColorBuffersAccess(GLContext* context);
// The current draw buffer with the depth buffer.
void icdBeginDrawAndDepthAccess(GLContext* context);
void icdEndDrawAndDepthAccess(GLContext* context);
// The current draw buffer alone.
void icdBeginDrawBufferAccess(GLContext* context);
void icdEndDrawBufferAccess(GLContext* context);
// Stores the bracket words a context has before any buffer pick: the
// named-buffers pair and the colour-buffers pair.
void icdInstallBufferBrackets(GLContext* context);
// Forgets which brackets ran, so that the next ones run the operations again.
void icdClearAccessMasks(GLContext* context);
// `accessMask` and `drawAccessMask` from the context's buffer records and draw buffer.
void icdPickAccessMasks(GLContext* context);

// Fills (x, y, width, height) of the buffer through the back end's buffer fill.
void icdFillBuffer(DrawableBuffer* buffer, DrawablePrivate* drawable, uint32_t value, int32_t x, int32_t y,
                   int32_t width, int32_t height);
// x87 precision: mode 0 single, 2 double, other extended; answers the control word before.
uint16_t icdSetFpuPrecision(uint32_t mode);
void icdRestoreFpuControl(uint16_t saved);
// Marks every texture unit and the whole hardware state for re-emission.
void icdInvalidateTextureState(GLContext* context);
// Whether an automatically compressed image stays compressed, at quality level 1-3.
bool icdThresholdTest(uint32_t* statistics, uint32_t level);
