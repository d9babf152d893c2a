// Pbuffers: off-screen drawables on a display DC of their own, named by a
// small process-wide handle, and their binding as the texture of a unit
// (render-to-texture).
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "platform/core/types.h"

struct GLContext;
struct TexObject;
struct DrawableRecord;

constexpr int kPbufferUnits = 8;

struct PbufferRecord {
    HDC dc;  // 0 after wglReleasePbufferDCARB
    int32_t pixelFormat;
    int32_t width, height;  // as allocated
    int32_t mipmapTexture;
    uint32_t textureTarget;
    uint32_t textureFormat;
    int32_t mipmapLevel;
    uint32_t cubeMapFace;
    int32_t levelWidth, levelHeight;
    TexObject* boundImage[kPbufferUnits];    // the object aliasing this pbuffer on the unit
    TexObject* savedTexture[kPbufferUnits];  // what the unit had before the bind
    uint32_t preparedUnits;
    int32_t handle;
    PbufferRecord* next;
    PbufferRecord* prev;
    // Entry points work on a found record after the DriverLock is released:
    // each holds a pin taken under the lock, and a destroyed record is torn
    // down by whoever lets go of the last pin.
    int32_t pins;
    uint8_t destroyed;
    uint8_t dcWasReleased;  // the destroy found the DC already released
    GLuint imageName[kPbufferUnits];
    GLContext* bindingContext[kPbufferUnits];  // the context whose unit holds the binding
};

// The WGL pbuffer and render-texture entry points (no-context, generic and
// compile tables alike). Errors go out through SetLastError without the
// driver's prefix: 13 bad size or attribute, 6 unknown handle, 1425 no DC,
// 1450 no buffers, 2000 pixel format refused.
HPBUFFERARB icdWglCreatePbufferARB(HDC dc, int pixelFormat, int width, int height, const int* attributes);
HDC icdWglGetPbufferDCARB(HPBUFFERARB pbuffer);
int icdWglReleasePbufferDCARB(HPBUFFERARB pbuffer, HDC dc);
BOOL icdWglDestroyPbufferARB(HPBUFFERARB pbuffer);
BOOL icdWglQueryPbufferARB(HPBUFFERARB pbuffer, int attribute, int* value);
BOOL icdWglBindTexImageARB(HPBUFFERARB pbuffer, int buffer);
BOOL icdWglReleaseTexImageARB(HPBUFFERARB pbuffer, int buffer);
BOOL icdWglSetPbufferAttribARB(HPBUFFERARB pbuffer, const int* attributes);

// The record whose DC is `dc`, or null. Call with the DriverLock held and
// read the record before releasing it.
PbufferRecord* icdFindPbufferByDc(HDC dc);
// Gives a pbuffer drawable the size of its selected level (the DriverLock is taken).
void icdSetPbufferDrawableSize(DrawableRecord* record, const PbufferRecord* pbuffer);
// Process detach: every pbuffer, then every DC opened for one.
void icdDestroyAllPbuffers();
// Puts the entry points into a DispatchTable.
void icdFillPbufferDispatch(DispatchTable& table);
