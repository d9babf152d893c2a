// Lines, polylines and small circles.
#include "display/driver/stroke.h"

#include <algorithm>
#include <array>

#include "display/driver/bitblt.h"
#include "display/driver/draw_queue.h"
#include "display/driver/fill_path.h"
#include "display/driver/offscreen.h"
#include "display/driver/punt.h"
#include "display/driver/rotation.h"

namespace hlxq {

namespace {

// Draws cosmetic solid lines, polylines and circles up to kMaxCircleDiameter with 2D packets. The
// select routines fill the PDEV's pathSlots by board capability, and DrvStrokePath and DrvLineTo
// call through those slots, choosing the rotated point packers for a turned block. A slot routine
// that returns FALSE has submitted nothing, so the hooks can then send the same drawing to the
// engine through bPuntDraw. Space is reserved before the points are checked, so a refusal after
// that point has to cancel the reservation.
constexpr uint32_t kCapsNoPolyline = 0x40;
constexpr uint32_t kCaps4NoPolyline = 0x8000;
constexpr uint32_t kCapsNoCircle = 0x1000;
constexpr uint32_t kCapsNoLine = 0x8;
// Boards whose polyline draws only horizontal and vertical segments.
constexpr uint32_t kMemoryConfigAxisLines = 1u << 24;
constexpr uint32_t kType3 = 0xC0000000u;
constexpr uint32_t kPolylineHead = 5;  // control, target, clip corners, colour
// A type-3 header counts its dwords less two in 14 bits: no packet is longer.
constexpr uint32_t kMaxPacketDwords = 0x3FFF + 2;
// Coordinates at or beyond 8192 pixels (28.4) do not fit the packed point.
constexpr int32_t kFixMagnitudeBits = 0x1FFF0;
// The pixel form of the same limit: 8191 in 28.4 is 0x1FFF0, the largest value the mask above lets
// through.
constexpr int32_t kPixelLimit = 8192;
// Flags that a record after the first may not carry, as one packet holds a single run of connected
// lines.
constexpr uint32_t kRecordBeginsOrCurves = PD_BEGINSUBPATH | PD_BEZIERS;
// Flags that may appear on the last record alone.
constexpr uint32_t kRecordEnds = PD_ENDSUBPATH | PD_CLOSEFIGURE;

// ---- the circle outlines ----
constexpr const char* kOutlines[kMaxCircleDiameter][kMaxCircleDiameter] = {
    {"X"},
    {"XX", "XX"},
    {".X.", "X.X", ".X."},
    {".XX.", "X..X", "X..X", ".XX."},
    {".XXX.", "X...X", "X...X", "X...X", ".XXX."},
    {"..XX..", ".X..X.", "X....X", "X....X", ".X..X.", "..XX.."},
    {"..XXX..", ".X...X.", "X.....X", "X.....X", "X.....X", ".X...X.", "..XXX.."},
    {"...XX...", ".XX..XX.", ".X....X.", "X......X", "X......X", ".X....X.", ".XX..XX.", "...XX..."},
    {"...XXX...", ".XX...XX.", ".X.....X.", "X.......X", "X.......X", "X.......X", ".X.....X.", ".XX...XX.",
     "...XXX..."},
    {"....XX....", "..XX..XX..", ".X......X.", ".X......X.", "X........X", "X........X", ".X......X.",
     ".X......X.", "..XX..XX..", "....XX...."},
};

// One 16-pixel row: pixels 0-7 in the low byte, 8-15 in the high byte,
// each byte's bit 7 the leftmost.
constexpr uint32_t rowBits(const char* row) {
    // x & 7 picks the bit and x & 8 the byte, so pixel 9 becomes 0x40 << 8 = 0x4000. A null row,
    // as the table has past a smaller outline, yields 0.
    uint32_t bits = 0;
    for (uint32_t x = 0; row && row[x]; ++x)
        if (row[x] == 'X') bits |= (0x80u >> (x & 7)) << (x & 8);
    return bits;
}

using MaskTable = std::array<std::array<uint32_t, 5>, kMaxCircleDiameter>;
// Packs two rows to a dword, the even row in the low half. Diameter 3 gives 0x00A00040 and
// 0x00000040: an odd diameter leaves the last high half clear.
constexpr MaskTable makeMasks() {
    MaskTable t{};
    for (uint32_t d = 1; d <= kMaxCircleDiameter; ++d)
        for (uint32_t i = 0; i < (d + 1) / 2; ++i)
            t[d - 1][i] = rowBits(kOutlines[d - 1][2 * i]) |
                          (2 * i + 1 < d ? rowBits(kOutlines[d - 1][2 * i + 1]) << 16 : 0);
    return t;
}
constexpr MaskTable CircleMasks = makeMasks();
// Checks bit and row order at compile time: one pixel is 0x80, and two rows of two pixels are 0xC0
// in each half.
static_assert(CircleMasks[0][0] == 0x80 && CircleMasks[1][0] == 0xC000C0);

// x is masked so that a negative one does not spill into y: (-1, 5) packs to 0x0005FFFF.
uint32_t packed(int32_t x, int32_t y) { return uint32_t(y) << 16 | (uint32_t(x) & 0xFFFF); }

// The rop is ORed into bits 16-23, so ulBltControl must have them clear for the rop to arrive
// unchanged.
uint32_t pathControl(const PDEV* pdev, uint8_t rop3) {
    return ((pdev->ulBltControl | uint32_t(rop3) << 16) & ~0x20u) | 0xA;
}

// Accepts whole pixels below the limit in magnitude. 5.5 is 0x58 and fails on its fraction; 8192
// is 0x20000 and fails on the mask.
bool fixFits(FIX v) { return (v & 0xF) == 0 && ((v < 0 ? -v : v) & ~kFixMagnitudeBits) == 0; }

// The logical width and height of a rotated block's surface: the turns map
// the surface's own coordinates, and the block holds it turned (the
// primary's logical size is not the mode's).
int32_t logicalWidth(const OffscreenBlock* b) { return int32_t(b->height); }
int32_t logicalHeight(const OffscreenBlock* b) { return int32_t(b->width); }


// Appends one point of a record: a repeat of its predecessor is skipped;
// the axis forms refuse a slanted segment.
bool bPackOne(PackState* s, POINTFIX p, POINTL px, bool axis) {
    // Both tests use the logical point p rather than the turned px. That is enough, because a
    // quarter turn swaps the axes but keeps a horizontal or vertical segment on an axis.
    if (s->hasLast) {
        if (axis && s->last.x != p.x && s->last.y != p.y) return false;
        if (s->last.x == p.x && s->last.y == p.y) return true;
    }
    // Tested after the repeat check, so a skipped point needs no room.
    if (!s->room) return false;
    *s->cursor++ = packed(px.x, px.y);
    --s->room;
    ++s->count;
    s->hasLast = true;
    s->last = p;
    return true;
}

// Packs one enumerated record. The state carries over between calls, so repeats and slanted
// segments are also caught across a record boundary.
bool bPack(PDEV* pdev, PackState* s, bool axis, bool rotated) {
    for (uint32_t i = 0; i < s->record->count; ++i) {
        const POINTFIX p = s->record->pptfx[i];
        if (!fixFits(p.x) || !fixFits(p.y)) return false;
        // Exact, since fixFits has ruled out a fraction.
        POINTL px{p.x >> 4, p.y >> 4};
        if (rotated) {
            RotPoint(pdev)(&px, logicalWidth(s->block), logicalHeight(s->block));
            // Turning can push a point that fitted past the limit: under a half turn on a surface
            // 1600 wide, x = -8000 becomes 9599.
            if (px.x >= kPixelLimit || px.y >= kPixelLimit || px.x <= -kPixelLimit || px.y <= -kPixelLimit)
                return false;
        }
        if (!bPackOne(s, p, px, axis)) return false;
    }
    return true;
}

// These four give bPack the signature of the pathSlots entries. The axis choice is made when the
// slots are filled, the rotated one per call from the block.
bool bPackDistinctPoints(PDEV* pdev, PackState* s) { return bPack(pdev, s, false, false); }
bool bPackAxisPoints(PDEV* pdev, PackState* s) { return bPack(pdev, s, true, false); }
bool bPackDistinctPointsRotated(PDEV* pdev, PackState* s) { return bPack(pdev, s, false, true); }
bool bPackAxisPointsRotated(PDEV* pdev, PackState* s) { return bPack(pdev, s, true, true); }

bool bRotated(const OffscreenBlock* b) { return (b->flags & kObRotated) != 0; }


// Works on its by-value copy, so the caller's logical rectangle stays usable for a later fallback.
RECTL rclRotated(PDEV* pdev, const OffscreenBlock* block, RECTL r) {
    if (bRotated(block)) RotRect(pdev)(&r, logicalWidth(block), logicalHeight(block));
    return r;
}

// The packet head every polyline and line shares, after its header.
uint32_t* pWriteHead(uint32_t* c, PDEV* pdev, const OffscreenBlock* block, const RECTL& clip, uint8_t rop3,
                     uint32_t colour) {
    *c++ = pathControl(pdev, rop3);
    *c++ = block->pitchOffset;
    *c++ = packed(clip.left, clip.top);
    *c++ = packed(clip.right, clip.bottom);
    *c++ = colour;
    return c;
}

// Returns FALSE with the reservation cancelled for a path that does not fit one packet of
// connected whole-pixel lines. The header is written last, because repeated points are dropped and
// the length is known only then.
BOOL bStrokePolyline(PDEV* pdev, const OffscreenBlock* block, PATHOBJ* ppo, const RECTL& clipIn, uint8_t rop3,
                     uint32_t colour) {
    // One packet for the whole path: as long as the queue lets a reservation
    // be, and as the header can count.
    const uint32_t n = ppo->cCurves + 7;
    // cCurves + 7 is the header, five head words and cCurves + 1 points: four lines reserve 11
    // dwords, with room for five points.
    if (n > std::min(ulReservationLimit(pdev), kMaxPacketDwords) || !DrawQueue(pdev)) return FALSE;
    const bool rotated = bRotated(block);
    const RECTL clip = rclRotated(pdev, block, clipIn);
    auto pack = rotated ? pdev->pathSlots.packPointsRotated : pdev->pathSlots.packPoints;
    uint32_t* start = pEnterQueue(pdev, n);
    if (!start) return FALSE;
    PackState s{pWriteHead(start + 1, pdev, block, clip, rop3, colour), n - 1 - kPolylineHead, 0, block, nullptr,
                false, {}};
    bool ok = true, first = true;
    POINTFIX origin{};
    PATHDATA pd{};
    // Rewinds the path, which may have been enumerated before.
    PATHOBJ_vEnumStart(ppo);
    for (bool more = true; more && ok;) {
        pd = {};
        more = PATHOBJ_bEnum(ppo, &pd) != 0;
        // Refuses a second subpath, curves in a later record, and a subpath that ends while more
        // records follow. Curves in the first record are kept out by DrvStrokePath's PO_BEZIERS
        // test.
        if ((!first && (pd.flags & kRecordBeginsOrCurves)) || (more && (pd.flags & kRecordEnds))) ok = false;
        // Kept for the closing line, as the first record's points may be gone by the time the last
        // is read.
        if (first && pd.count && pd.pptfx) origin = pd.pptfx[0];
        first = false;
        s.record = &pd;
        ok = ok && pack(pdev, &s);
    }
    // Closing appends the first point again; if the path already ended there, bPackOne drops it as
    // a repeat.
    if (ok && (pd.flags & PD_CLOSEFIGURE)) {
        PATHDATA closing{0, 1, &origin};
        s.record = &closing;
        ok = pack(pdev, &s);
    }
    const auto total = uint32_t(s.cursor - start);
    // A packet needs two points, 8 dwords in all. A path whose points all coincide makes 7 and is
    // left to the engine.
    if (!ok || total < 1 + kPolylineHead + 2) {
        rqm::RqmQsCancel(DrawQueue(pdev));
        return FALSE;
    }
    // Three points make 9 dwords and a count of 7.
    start[0] = kType3 | (total - 2) << 16 | kOpPolyline << 8;
    vLeaveQueue(pdev, s.cursor);
    return TRUE;
}

// Sends the outline as a 1-bpp mask 16 pixels wide, coloured by the packet. Only the box is turned
// on a rotated block: the outlines look the same after a quarter turn.
BOOL bStrokeSmallCircle(PDEV* pdev, const OffscreenBlock* block, const RECTL& clipIn, const RECTL& boxIn,
                        uint8_t rop3, uint32_t diameter, uint32_t colour) {
    // With a solid colour, source copy (0xCC) and pattern copy (0xF0) both just store the colour,
    // so the packet's fixed 0xCC serves either.
    if (rop3 != 0xCC && rop3 != 0xF0) return FALSE;
    // Two rows share a dword, so diameter 7 takes 4. The other 10 dwords are the header and nine
    // words ahead of the mask, which makes the header's count n + 10 - 2 = n + 8.
    const uint32_t n = (diameter + 1) / 2;
    if (diameter > kMaxCircleDiameter || n + 10 > ulReservationLimit(pdev) || !DrawQueue(pdev)) return FALSE;
    // Nothing to draw counts as drawn, so the caller does not fall back.
    if (diameter == 0) return TRUE;
    const RECTL clip = rclRotated(pdev, block, clipIn), box = rclRotated(pdev, block, boxIn);
    uint32_t* c = pEnterQueue(pdev, n + 10);
    if (!c) return FALSE;
    *c++ = kType3 | (n + 8) << 16 | kOpHostData << 8;
    *c++ = ((pdev->ulBltControl | 0xCC0000) & 0xFBFFDFFF) | 0x0300100A;
    *c++ = block->pitchOffset;
    *c++ = packed(clip.left, clip.top);
    *c++ = packed(clip.right, clip.bottom);
    *c++ = colour;
    *c++ = 0;
    *c++ = packed(box.left, box.top);
    *c++ = diameter << 16 | 16;
    *c++ = n;
    for (uint32_t i = 0; i < n; ++i) *c++ = CircleMasks[diameter - 1][i];
    vLeaveQueue(pdev, c);
    return TRUE;
}

// Writes exactly two words to out. The axis test comes before the turn and the limit test after
// it, as it is the turned coordinates that get packed.
bool bLinePack(PDEV* pdev, const LineState* s, uint32_t* out, bool axis, bool rotated) {
    POINTL a = s->p1, b = s->p2;
    if (axis && a.x != b.x && a.y != b.y) return false;
    if (rotated) {
        RotPoint(pdev)(&a, logicalWidth(s->block), logicalHeight(s->block));
        RotPoint(pdev)(&b, logicalWidth(s->block), logicalHeight(s->block));
    }
    for (const POINTL& p : {a, b})
        if (p.x >= kPixelLimit || p.x <= -kPixelLimit || p.y >= kPixelLimit || p.y <= -kPixelLimit) return false;
    out[0] = packed(a.x, a.y);
    out[1] = packed(b.x, b.y);
    return true;
}
bool bLinePoints(PDEV* pdev, const LineState* s, uint32_t* out) { return bLinePack(pdev, s, out, false, false); }
bool bLineAxisPoints(PDEV* pdev, const LineState* s, uint32_t* out) { return bLinePack(pdev, s, out, true, false); }
bool bLinePointsRotated(PDEV* pdev, const LineState* s, uint32_t* out) {
    return bLinePack(pdev, s, out, false, true);
}
bool bLineAxisPointsRotated(PDEV* pdev, const LineState* s, uint32_t* out) {
    return bLinePack(pdev, s, out, true, true);
}

BOOL bLineToPacket(PDEV* pdev, const LineState* s, const RECTL& clipIn, uint8_t rop3, uint32_t colour) {
    // Identical end points are reported as drawn, without a packet.
    if (s->p1.x == s->p2.x && s->p1.y == s->p2.y) return TRUE;
    if (!DrawQueue(pdev)) return FALSE;
    const bool rotated = bRotated(s->block);
    const RECTL clip = rclRotated(pdev, s->block, clipIn);
    // One header, five head words and two points.
    uint32_t* start = pEnterQueue(pdev, 8);
    if (!start) return FALSE;
    *start = kLinePacketHeader;
    uint32_t* c = pWriteHead(start + 1, pdev, s->block, clip, rop3, colour);
    auto points = rotated ? pdev->pathSlots.linePointsRotated : pdev->pathSlots.linePoints;
    if (!points(pdev, s, c)) {
        // The points are checked with the reservation already open, so a refusal must cancel it
        // before the caller punts.
        rqm::RqmQsCancel(DrawQueue(pdev));
        return FALSE;
    }
    // The point routine fills two words through c without moving it, hence the + 2.
    vLeaveQueue(pdev, c + 2);
    return TRUE;
}

// The refusing routines stand in the slots where a board or power state rules the form out.
// Callers need no null test, and FALSE takes them to their fallback.
BOOL bStrokeRefuse(PDEV*, const OffscreenBlock*, PATHOBJ*, const RECTL&, uint8_t, uint32_t) { return FALSE; }
BOOL bCircleRefuse(PDEV*, const OffscreenBlock*, const RECTL&, const RECTL&, uint8_t, uint32_t, uint32_t) {
    return FALSE;
}
BOOL bLineRefuse(PDEV*, const LineState*, const RECTL&, uint8_t, uint32_t) { return FALSE; }

// ---- the hooks' shared checks ----
struct Target {
    PDEV* pdev;
    const OffscreenBlock* block;
    SURFOBJ* dib;  // a device bitmap the memory manager keeps in system memory
};

Target targetOf(SURFOBJ* pso) {
    auto* ds = static_cast<DeviceSurface*>(pso->dhsurf);
    // Without a device surface the bitmap belongs to the engine and is its own dib.
    if (!ds) return {nullptr, nullptr, pso};
    // The meaning of storage depends on this flag, a SURFOBJ without it and an OffscreenBlock with
    // it, so it is tested before the cast.
    if (!(ds->flags & kDsVideo)) return {static_cast<PDEV*>(ds->pdev), nullptr, static_cast<SURFOBJ*>(ds->storage)};
    return {static_cast<PDEV*>(ds->pdev), static_cast<const OffscreenBlock*>(ds->storage), nullptr};
}

// The clip box of an accelerated line: the surface, or a rectangle clip's
// bounds; false for a complex clip.
bool bClipBox(SURFOBJ* pso, CLIPOBJ* pco, RECTL* box) {
    // Refused because the packets carry a single clip rectangle; box is left unset then.
    if (pco && pco->iDComplexity == DC_COMPLEX) return false;
    *box = pco && pco->iDComplexity == DC_RECT ? pco->rclBounds
                                               : RECTL{0, 0, pso->sizlBitmap[0], pso->sizlBitmap[1]};
    return true;
}

// A MIX holds the foreground code in its low byte and the background code in the next. 0x0D0D
// passes as 13; 0x0D0B fails because the two differ. The range also bounds the index into
// MixRop3Table.
bool bEqualValidMixes(MIX mix) {
    const uint32_t fg = mix & 0xFF, bg = (mix >> 8) & 0xFF;
    return fg == bg && fg >= 1 && fg <= 16;
}


// A line's pixel bounds: its end points' columns and rows, both included.
RECTL rclLineBounds(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The + 1 makes the far edges exclusive: (5, 9) to (2, 9) gives (2, 9, 6, 10).
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
}

}  // namespace

// The result points to (diameter + 1) / 2 meaningful dwords, the rest of the five being zero; null
// for 0 or a diameter above the largest outline.
const uint32_t* CircleMask(uint32_t diameter) {
    return diameter >= 1 && diameter <= kMaxCircleDiameter ? CircleMasks[diameter - 1].data() : nullptr;
}

// Bit 0 of mode installs the drawing routines, bit 1 the refusing ones, and bit 0 wins when both
// are set. Neither bit changes nothing and returns FALSE.
BOOL bSelectStrokeRoutines(PDEV* pdev, uint32_t mode) {
    PathSlots& s = pdev->pathSlots;
    if (mode & 1) {
        const bool noPolyline = (pdev->flCaps & kCapsNoPolyline) || (pdev->flCaps4 & kCaps4NoPolyline);
        s.polyline = noPolyline ? bStrokeRefuse : bStrokePolyline;
        s.circle = (pdev->flCaps & kCapsNoCircle) ? bCircleRefuse : bStrokeSmallCircle;
        // Such boards get packers that refuse a slanted segment, which sends the whole path to the
        // engine.
        const bool axis = (pdev->ulMemoryConfig & kMemoryConfigAxisLines) != 0;
        s.packPoints = axis ? bPackAxisPoints : bPackDistinctPoints;
        s.packPointsRotated = axis ? bPackAxisPointsRotated : bPackDistinctPointsRotated;
        return TRUE;
    }
    // The pack slots may keep their old values, since bStrokeRefuse does not read them.
    if (mode & 2) {
        s.polyline = bStrokeRefuse;
        s.circle = bCircleRefuse;
        return TRUE;
    }
    return FALSE;
}

// Reads mode as bSelectStrokeRoutines does. The point slots are left alone under bit 1, where
// bLineRefuse ignores them.
BOOL bSelectLineRoutines(PDEV* pdev, uint32_t mode) {
    PathSlots& s = pdev->pathSlots;
    if (mode & 1) {
        s.line = (pdev->flCaps & kCapsNoLine) ? bLineRefuse : bLineToPacket;
        const bool axis = (pdev->ulMemoryConfig & kMemoryConfigAxisLines) != 0;
        s.linePoints = axis ? bLineAxisPoints : bLinePoints;
        s.linePointsRotated = axis ? bLineAxisPointsRotated : bLinePointsRotated;
        return TRUE;
    }
    if (mode & 2) {
        s.line = bLineRefuse;
        return TRUE;
    }
    return FALSE;
}

// Initialisation is the same selection as mode 1, so a later power call with bit 0 set restores
// what was chosen here.
bool bInitStroke(PDEV* pdev) { return bSelectStrokeRoutines(pdev, 1) != 0; }
bool bInitLine(PDEV* pdev) { return bSelectLineRoutines(pdev, 1) != 0; }
bool bStrokePower(PDEV* pdev, uint32_t mode) { return bSelectStrokeRoutines(pdev, mode) != 0; }
bool bLinePower(PDEV* pdev, uint32_t mode) { return bSelectLineRoutines(pdev, mode) != 0; }

// Cuts the rectangles to the clip in place and closes the gaps, returning how many remain. kept
// does not pass i, so unread entries are not overwritten. With a clip of (0, 0, 100, 100), (90,
// 90, 120, 120) becomes (90, 90, 100, 100), and (100, 0, 110, 10) is dropped as empty.
uint32_t ulClipRectList(RECTL* rects, const RECTL& clip, uint32_t count) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const RECTL r{std::max(rects[i].left, clip.left), std::max(rects[i].top, clip.top),
                      std::min(rects[i].right, clip.right), std::min(rects[i].bottom, clip.bottom)};
        if (r.left < r.right && r.top < r.bottom) rects[kept++] = r;
    }
    return kept;
}

void vQueryCounterFrequency(PDEV* pdev) {
    LONGLONG frequency = 0;
    EngQueryPerformanceFrequency(&frequency);
    pdev->perfFrequency = frequency;
}

}  // namespace hlxq

using namespace hlxq;

// Strokes cosmetic solid paths with the 2D engine: polylines, and small
// circles from their outlines; the rest goes to the engine.
extern "C" BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                              POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
    if (!pso || !ppo) return FALSE;
    const Target t = targetOf(pso);
    // A bitmap in system memory needs neither the 2D engine nor a punt.
    if (t.dib) return EngStrokePath(t.dib, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
    PDEV* pdev = t.pdev;
    if (!pdev || !t.block) return FALSE;
    // Missing line attributes count as a plain solid line; geometric or styled lines go to the
    // engine.
    const bool cosmetic = !plineattrs || (!(plineattrs->fl & LA_GEOMETRIC) && !plineattrs->pstyle &&
                                          !plineattrs->cstyle);
    RECTL clip{};
    // The packets carry one solid colour and one rop, so the two mixes must agree and the brush
    // must be solid.
    if (bEqualValidMixes(mix) && cosmetic && pbo && pbo->iSolidColor != kBrushNotSolid &&
        (pdev->flStatus & kStatusSurfaceEnabled)) {
        const uint8_t rop3 = MixRop3Table[mix & 0xFF];
        const RECTL bounds = rclPathBounds(ppo);
        // A stroke on the primary that is not inside the swap window is repeated on the shadow
        // before the primary is drawn.
        if (pdev->psoSwapShadow && pdev->primary == pso->dhsurf && !bInsideSwapWindow(pdev, &bounds, nullptr))
            EngStrokePath(pdev->psoSwapShadow, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
        if (bClipBox(pso, pco, &clip)) {
            BOOL drawn = FALSE;
            // Tested ahead of PO_BEZIERS because an ellipse path is itself made of curves. Width
            // must equal height, and the circle routine refuses diameters without an outline.
            if (ppo->fl & PO_ELLIPSE) {
                const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
                if (w == h)
                    drawn = pdev->pathSlots.circle(pdev, t.block, clip, bounds, rop3, uint32_t(w), pbo->iSolidColor);
            } else if (!(ppo->fl & PO_BEZIERS)) {
                drawn = pdev->pathSlots.polyline(pdev, t.block, ppo, clip, rop3, pbo->iSolidColor);
            }
            // A refused stroke drops out of the block to the punt below and leaves ulCopyGuard
            // alone.
            if (drawn) {
                pdev->ulCopyGuard = 0;
                return TRUE;
            }
        }
    }
    // The engine's stroke through the punt surface; a rotated target's area
    // is the path's pixel bounds, one more column and row for the pixels a
    // closing line starts on.
    RECTL area = rclPathBounds(ppo);
    area.right += 1;
    area.bottom += 1;
    // The callback is a lambda without captures, so it can pass as a plain function pointer; its
    // arguments travel through this struct.
    struct Args {
        PATHOBJ* ppo;
        CLIPOBJ* pco;
        XFORMOBJ* pxo;
        BRUSHOBJ* pbo;
        POINTL* org;
        LINEATTRS* la;
        MIX mix;
    } args{ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix};
    return bPuntDraw(pdev, pso, pco, area, [](SURFOBJ* punt, void* c) {
        auto* a = static_cast<Args*>(c);
        return EngStrokePath(punt, a->ppo, a->pco, a->pxo, a->pbo, a->org, a->la, a->mix);
    }, &args);
}

// One cosmetic solid line with the 2D engine, or the engine's.
extern "C" BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          RECTL* prclBounds, MIX mix) {
    if (!pso) return FALSE;
    const Target t = targetOf(pso);
    if (t.dib) return EngLineTo(t.dib, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
    PDEV* pdev = t.pdev;
    if (!pdev || !t.block) return FALSE;
    // Done before the 2D engine is tried, so the shadow gets the line whether the primary is drawn
    // by packet or by punt.
    if (pdev->psoSwapShadow && pdev->primary == pso->dhsurf && !bInsideSwapWindow(pdev, prclBounds, nullptr))
        EngLineTo(pdev->psoSwapShadow, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
    RECTL clip{};
    if (bEqualValidMixes(mix) && pbo && pbo->iSolidColor != kBrushNotSolid && bClipBox(pso, pco, &clip) &&
        (pdev->flStatus & kStatusSurfaceEnabled)) {
        // Holds logical coordinates; the slot routine turns them if the block is rotated.
        const LineState s{t.block, {x1, y1}, {x2, y2}};
        if (pdev->pathSlots.line(pdev, &s, clip, MixRop3Table[mix & 0xFF], pbo->iSolidColor)) {
            pdev->ulCopyGuard = 0;
            return TRUE;
        }
    }
    struct Args {
        CLIPOBJ* pco;
        BRUSHOBJ* pbo;
        int32_t x1, y1, x2, y2;
        RECTL* bounds;
        MIX mix;
    } args{pco, pbo, x1, y1, x2, y2, prclBounds, mix};
    // The punt area comes from the end points, while the caller's prclBounds goes on to EngLineTo
    // unchanged.
    return bPuntDraw(pdev, pso, pco, rclLineBounds(x1, y1, x2, y2), [](SURFOBJ* punt, void* c) {
        auto* a = static_cast<Args*>(c);
        return EngLineTo(punt, a->pco, a->pbo, a->x1, a->y1, a->x2, a->y2, a->bounds, a->mix);
    }, &args);
}
