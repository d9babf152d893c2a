// Cosmetic solid lines and small circles: polylines and lines through the
// 2D engine's polyline packet, circles of 1-10 pixels from a table of mono
// outlines through host data.
#pragma once

#include "display/driver/driver.h"
#include "display/driver/host_transfer.h"

namespace hlxq {

constexpr uint32_t kOpPolyline = 0x95;
constexpr uint32_t kLinePacketHeader = 0xC0069500;
constexpr uint32_t kMaxCircleDiameter = 10;

// A packing routine's state: where the next point goes, how much room is
// left, the previous point (the last of the previous record), the record.
struct PackState {
    uint32_t* cursor;
    uint32_t room;  // dwords left in the reservation
    uint32_t count;  // points written
    const OffscreenBlock* block;
    const PATHDATA* record;
    bool hasLast;
    POINTFIX last;
};

// A line's target block and end points (whole pixels).
struct LineState {
    const OffscreenBlock* block;
    POINTL p1, p2;
};

// The outline of a circle of diameter d (1-10): (d + 1) / 2 mask dwords, two
// 16-pixel rows each, the earlier row in the low half, each byte's most
// significant bit its leftmost pixel.
const uint32_t* CircleMask(uint32_t diameter);

// `bSelectStrokeRoutines` / `bSelectLineRoutines`: mode bit 0 the board's
// routines, else bit 1 the refusing ones; FALSE for any other mode.
BOOL bSelectStrokeRoutines(PDEV* pdev, uint32_t mode);
BOOL bSelectLineRoutines(PDEV* pdev, uint32_t mode);
// The path modules' starts: both with mode 1.
bool bInitStroke(PDEV* pdev);
bool bInitLine(PDEV* pdev);
bool bStrokePower(PDEV* pdev, uint32_t mode);
bool bLinePower(PDEV* pdev, uint32_t mode);

// `ulClipRectList`: each rectangle becomes its intersection with `clip`;
// empty ones are dropped and the rest moved down; how many remain.
uint32_t ulClipRectList(RECTL* rects, const RECTL& clip, uint32_t count);
// `vQueryCounterFrequency`: the engine's counter frequency into the PDEV.
void vQueryCounterFrequency(PDEV* pdev);

}  // namespace hlxq

extern "C" {
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               RECTL* prclBounds, MIX mix);
}
