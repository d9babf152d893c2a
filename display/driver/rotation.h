// A rotated display: the primary is stored in the layout the display scans
// out while the engine draws in the logical one. The routines move pixels
// and coordinates between the two layouts; `vInitRoutineTables` picks them
// into the PDEV's RotationTable by orientation code and bytes per pixel.
//
// Orientation codes: 0 none; 1 a quarter turn, logical (x, y) of a W x H
// surface to (H - 1 - y, x); 2 a half turn, to (W - 1 - x, H - 1 - y); 3
// the opposite quarter turn, to (y, W - 1 - x).
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

// Rectangles and points, transformed in place; W and H are the logical size.
using RotRectFn = void (*)(RECTL* r, int32_t W, int32_t H);
using RotPointFn = void (*)(POINTL* p, int32_t W, int32_t H);
// A rotated copy: the source rectangle read from (sx, sy) lands, turned, on
// the target rectangle (left, top, right, bottom). The 2- and 4-byte forms
// draw with the 3D engine when `use3d` is set (target and source are then
// GPU offsets); `tiled` bit 0 marks a macro-tiled source, bit 1 a target.
using RotCopyFn = void (*)(PDEV* pdev, uintptr_t target, uintptr_t source, int32_t targetPitch, int32_t sourcePitch,
                           int32_t sx, int32_t sy, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           bool use3d, uint32_t tiled);
// A 1-bpp area of width x height from (sx, sy), turned into `target` at
// (0, 0) with rows rounded up to whole dwords; the target's pitch in bytes.
using RotMonoFn = int32_t (*)(uint8_t* target, const uint8_t* source, int32_t sourcePitch, int32_t sx, int32_t sy,
                              int32_t width, int32_t height);
// A SRCCOPY upload of a host rectangle to a rotated target: the pixels are
// gathered in the rotated order into host-data packets. (left, top, right,
// bottom) is the target rectangle in the rotated layout. False when the
// queue refused a reservation.
using RotUploadFn = bool (*)(PDEV* pdev, uint32_t targetWord, const uint8_t* source, int32_t sourcePitch, int32_t sx,
                             int32_t sy, int32_t left, int32_t top, int32_t right, int32_t bottom);

// RotationTable words.
enum RotationSlot : uint32_t {
    kRotCode = 0,
    kRotTracking = 1,
    kRotCopyIn = 2,
    kRotCopyOut = 3,
    kRotRect = 4,
    kUnrotRect = 5,
    kRotPoint = 6,
    kUnrotPoint = 7,
    kRotPoint2 = 8,
    kUnrotPoint2 = 9,
    kRotMono = 10,
    kRotRect2 = 11,
    kUnrotRect2 = 12,
    kRotUpload = 13,
};

// Fills the table's words 2-13 for an orientation code and bytes per pixel;
// false for a code above 3, or a non-zero code at a pixel size other than
// 1, 2 or 4 bytes. Code 0 leaves them zero.
bool bFillRotationTable(uintptr_t table[14], uint32_t code, uint32_t bytesPerPixel);

// Room for pitch x rows bytes of turned pixels in the rotated primary's
// buffers: the shadow for an engine fallback's target, the second buffer
// for a source. Null when the primary has none or they are too small; the
// caller then takes a buffer of its own.
enum class RotBuffer { Target, Source };
uint8_t* pRotationBuffer(const PDEV* pdev, RotBuffer which, uint32_t pitch, uint32_t rows);

inline RotRectFn RotRect(const PDEV* p, RotationSlot s = kRotRect) {
    return reinterpret_cast<RotRectFn>(p->RotationTable[s]);
}
inline RotPointFn RotPoint(const PDEV* p, RotationSlot s = kRotPoint) {
    return reinterpret_cast<RotPointFn>(p->RotationTable[s]);
}
inline RotCopyFn RotCopy(const PDEV* p, RotationSlot s) { return reinterpret_cast<RotCopyFn>(p->RotationTable[s]); }
inline RotMonoFn RotMono(const PDEV* p) { return reinterpret_cast<RotMonoFn>(p->RotationTable[kRotMono]); }
inline RotUploadFn RotUpload(const PDEV* p) { return reinterpret_cast<RotUploadFn>(p->RotationTable[kRotUpload]); }

void vRotRectQ1(RECTL* r, int32_t W, int32_t H);
void vRotRectQ2(RECTL* r, int32_t W, int32_t H);
void vRotRectQ3(RECTL* r, int32_t W, int32_t H);
void vRotPointQ1(POINTL* p, int32_t W, int32_t H);
void vRotPointQ2(POINTL* p, int32_t W, int32_t H);
void vRotPointQ3(POINTL* p, int32_t W, int32_t H);

#define HLX_ROT_COPY(name)                                                                                          \
    void name(PDEV* pdev, uintptr_t target, uintptr_t source, int32_t targetPitch, int32_t sourcePitch, int32_t sx, \
              int32_t sy, int32_t left, int32_t top, int32_t right, int32_t bottom, bool use3d, uint32_t tiled);
HLX_ROT_COPY(vRotCopy8Q1)
HLX_ROT_COPY(vRotCopy8Q2)
HLX_ROT_COPY(vRotCopy8Q3)
HLX_ROT_COPY(vRotCopy16Q1)
HLX_ROT_COPY(vRotCopy16Q2)
HLX_ROT_COPY(vRotCopy16Q3)
HLX_ROT_COPY(vRotCopy32Q1)
HLX_ROT_COPY(vRotCopy32Q2)
HLX_ROT_COPY(vRotCopy32Q3)
#undef HLX_ROT_COPY

int32_t vRotMonoQ1(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t vRotMonoQ2(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t vRotMonoQ3(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

#define HLX_ROT_UPLOAD(name)                                                                                      \
    bool name(PDEV* pdev, uint32_t targetWord, const uint8_t* source, int32_t sourcePitch, int32_t sx, int32_t sy, \
              int32_t left, int32_t top, int32_t right, int32_t bottom);
HLX_ROT_UPLOAD(vRotUpload16Q1)
HLX_ROT_UPLOAD(vRotUpload16Q2)
HLX_ROT_UPLOAD(vRotUpload16Q3)
HLX_ROT_UPLOAD(vRotUpload32Q1)
HLX_ROT_UPLOAD(vRotUpload32Q2)
HLX_ROT_UPLOAD(vRotUpload32Q3)
#undef HLX_ROT_UPLOAD

// The 3D form's state (`vRotSetup3D`) and its quad (`vRotDrawQuad`), for
// 2- and 4-byte pixels: the target rectangle drawn as a textured rectangle
// whose three vertices carry the source coordinates each corner samples.
void vRotSetup3D(PDEV* pdev, uint32_t bytesPerPixel, uint32_t target, uint32_t source, int32_t targetPitch,
                 int32_t sourcePitch, int32_t sx, int32_t sy, int32_t left, int32_t top, int32_t right,
                 int32_t bottom, uint32_t tiled);
struct QuadVertex {
    uint32_t x, y, u, v;
};
void vRotDrawQuad(PDEV* pdev, const QuadVertex vertices[3]);

// `vRotCopyToSurface` / `vRotCopyFromSurface`: between a logical-layout
// buffer (its base, pitch and GPU offset; `at` the point in it) and the
// area `rect` (logical coordinates) of a rotated surface. The 3D engine
// copies when asked, when the buffer has a GPU offset and the chip family
// is not 44; otherwise the CPU does, after a drain for video memory.
void vRotCopyToSurface(PDEV* pdev, POINTL at, RECTL rect, DeviceSurface* surface, int32_t bufferPitch,
                       uint8_t* buffer, uint32_t bufferGpu, bool use3d);
void vRotCopyFromSurface(PDEV* pdev, POINTL at, RECTL rect, DeviceSurface* surface, int32_t bufferPitch,
                         uint8_t* buffer, uint32_t bufferGpu, bool use3d);

// `bRotateBrushOrigin`: the brush origin of a drawing on a rotated surface,
// in the rotated layout. A pattern's origin must not lie after the area's
// top-left in raster order (else the clip's rectangles must all start at or
// after it); it moves by whole patterns to the last band before the area's
// far edges and its 8 x 8 box is turned. A solid brush gets (0, 0). False
// when the area starts before the origin.
bool bRotateBrushOrigin(PDEV* pdev, const DeviceSurface* surface, const RECTL* rect, const BRUSHOBJ* brush,
                        CLIPOBJ* pco, POINTL* origin);

}  // namespace hlxq
