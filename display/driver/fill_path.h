// Polygon fill and paint: paths scan-converted on the CPU into 2D-engine
// spans, and clip regions painted with a brush.
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

// R2 mix (1-16) -> ROP3; index 0 repeats 16 (white) so that a mix masked
// to four bits still finds it.
extern const uint8_t MixRop3Table[17];

// Opcodes of the fill state and its spans.
constexpr uint32_t kOpFillState = 0x98;
constexpr uint32_t kOpSpan = 0x1D;
constexpr uint32_t kSpanHeader = 0xC0011D00;

// One path line in the scan converter, stepped a scanline at a time.
struct FillEdge {
    FillEdge* next;
    int32_t scans;    // scanlines left
    int32_t x;        // pixel column
    int32_t first;    // first scanline
    int32_t error;
    int32_t errorInc;
    int32_t errorAdj;
    int32_t xStep;    // whole pixels per scanline, signed
    int32_t xDir;     // +1 or -1
    int32_t winding;  // +1 running down, -1 up
};

// `pAddEdge`: the edge from p0 to p1 (28.4) inside the clip's rows, sorted
// into the pending list; *ok false when an x lies outside the 16-bit 28.4
// range. Null when the edge adds nothing (horizontal, outside the rows).
FillEdge* pAddEdge(FillEdge* slot, FillEdge* pending, POINTFIX p0, POINTFIX p1, const RECTL& clip, bool* ok);

// The pixels a path's 28.4 points reach (right and bottom rounded up); empty
// for a path without points.
RECTL rclPathBounds(PATHOBJ* ppo);

}  // namespace hlxq

extern "C" {
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 uint32_t flOptions);
BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
}
