// DrvGradientFill: a rectangle gradient becomes one three-vertex rectangle
// of the 3D engine per clip rectangle, its colours interpolated between the
// corners; family 44 hands the request to the external image. On a turned
// target the corners are moved into the memory orientation, and where the
// colour then runs against the memory direction the rectangle stops one
// pixel short and a line in the far colour draws the last column or row.
#include "display/driver/gradient.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "display/driver/alpha.h"
#include "display/driver/bitblt.h"
#include "display/driver/draw_queue.h"
#include "display/driver/hal_image.h"
#include "display/driver/offscreen.h"
#include "display/driver/punt.h"
#include "display/driver/rotation.h"

namespace hlxq {

namespace {

constexpr uint32_t kNoFormat = 0xFFFFFFFF;
constexpr uint32_t kScissorOn = 0x10000000;
constexpr int32_t kCoordinateLimit = 2048;
// The 804 bytes are a four-byte count and 50 rectangles of 16 bytes. The same number sizes the
// rectangle array in bGradientByImage and limits its clip batches, so a batch cannot outgrow the
// array.
constexpr uint32_t kImageBatchRects = 50;  // an 804-byte enumeration buffer
constexpr uint32_t kGradientTag = 0x44415247;

void vNoOp(PDEV*) {}

// The slot types come from PeripherySlots through decltype, so a changed slot signature breaks the
// table at compile time and not at the call.
struct GradientRow {
    ChipGroup group;
    decltype(PeripherySlots::pfnGradientSetup) setup;
    decltype(PeripherySlots::pfnGradientDraw) draw;
    void (*finish)(PDEV*);
};
// A chip group without a row here, other than the image's, makes bInitGradient return false with
// the slots null, and DrvGradientFill then punts.
constexpr GradientRow kGradientRows[] = {
    {ChipGroup::A, bGradientSetupA, vGradientDrawA, vGradientFinishA},
    {ChipGroup::B, bGradientSetupB, vGradientDrawB, vBlendEndB},
};

// Takes two dwords of the reservation; the counts passed to pEnterQueue rest on this.
uint32_t* put(uint32_t* c, uint32_t reg, uint32_t value) {
    *c++ = ulType0(reg);
    *c++ = value;
    return c;
}

// Expects U as the top left corner and L as the bottom right. The third vertex, b, is the top
// right one: in a horizontal gradient it shares the right colour of c, in a vertical one the top
// colour of a. Other modes, triangles included, fail before v is touched.
bool bBuildVertices(const TRIVERTEX& U, const TRIVERTEX& L, uint32_t mode, GradientVertices* v) {
    if (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V) return false;
    FloatSave fp;
    v->a = {float(U.x), float(U.y), ulGradientColour(U)};
    v->c = {float(L.x), float(L.y), ulGradientColour(L)};
    v->b = {float(L.x), float(U.y), mode == GRADIENT_FILL_RECT_H ? v->c.colour : v->a.colour};
    return true;
}

uint32_t* putVertex(uint32_t* c, const GradientVertex& v) {
    *c++ = ulFloatWord(v.x);
    *c++ = ulFloatWord(v.y);
    *c++ = v.colour;
    return c;
}

// The colour of the edge line in the target's pixels.
uint32_t ulLineColour(const PDEV* pdev, uint32_t c) {
    // Packs 8:8:8 into 5:6:5 by dropping low bits; each mask removes what the neighbouring
    // channels shift in. 0xFFFF8000 gives red 0xF800, green 0x400 and blue 0, so 0xFC00. Other
    // depths just lose the alpha byte.
    if (pdev->cBytesPerPixel == 2)
        return (((c >> 10) << 5) & 0x7E0) | ((c >> 3) & 0x1F) | (((c >> 19) << 11) & 0xF800);
    return c & 0xFFFFFF;
}

// The line that draws the column (kind 1) or row (kind 2) the rectangle
// left out, cut to the clip rectangle.
uint32_t* pEdgeLine(uint32_t* c, PDEV* pdev, const OffscreenBlock* block, const GradientVertices& v, uint32_t kind,
                    const RECTL& clip) {
    // The vertices are already in memory orientation and whole numbers, so the casts lose nothing.
    // The box reaches one past cx or cy because its right and bottom are exclusive: with a =
    // (10,0), c = (19,20) and kind 1 it spans columns 11 to 19, and the line runs down column 19.
    const int32_t ax = int32_t(v.a.x), ay = int32_t(v.a.y), cx = int32_t(v.c.x), cy = int32_t(v.c.y);
    const RECTL box = kind == 1 ? RECTL{ax + 1, ay, cx + 1, cy} : RECTL{ax, ay + 1, cx, cy + 1};
    RECTL cut;
    // A clip rectangle that misses the box adds no line; the queue pointer comes back unmoved and
    // the eight reserved dwords stay unwritten.
    if (!bIntersectRectl(box, clip, &cut)) return c;
    const POINTL from = kind == 1 ? POINTL{cx, ay} : POINTL{ax, cy};
    *c++ = 0xC0069500;
    *c++ = (pdev->ulBltControl & ~0x20u) | 0xF0000A;
    *c++ = block->pitchOffset;
    *c++ = uint32_t(cut.top) << 16 | uint32_t(cut.left);
    *c++ = uint32_t(cut.bottom) << 16 | uint32_t(cut.right);
    *c++ = ulLineColour(pdev, v.c.colour);
    *c++ = uint32_t(from.y) << 16 | uint32_t(from.x);
    *c++ = uint32_t(cy) << 16 | uint32_t(cx);
    return c;
}

// The writer both 3D-engine families share: scissor, draw packet, edge line.
template <class Packet>
void vDrawBatch(PDEV* pdev, const OffscreenBlock* block, const GradientVertices& v, uint32_t budget,
                const RECTL* rects, uint32_t count, uint32_t kind, Packet packet) {
    // The budget must cover the whole batch: five scissor dwords per rectangle, then 12 for the
    // packet of A or 11 for that of B, and eight more for an edge line. Without queue space the
    // batch is dropped.
    uint32_t* c = pEnterQueue(pdev, budget);
    if (!c) return;
    FloatSave fp;
    // Clip rectangles arrive in logical coordinates while the vertices were turned by
    // tTurnCorners, so each clip rectangle is turned too before it meets them.
    RotRectFn rot = bRotatedBlock(block) ? RotRect(pdev) : nullptr;
    int32_t W = 0, H = 0;
    if (rot) vSurfaceSize(block, &W, &H);
    for (uint32_t i = 0; i < count; ++i) {
        RECTL clip = rects[i];
        if (rot) rot(&clip, W, H);
        // Every pass draws the full gradient and lets the scissor cut it, so the colours run on
        // unbroken across neighbouring clip rectangles. The scissor's lower right corner is
        // inclusive, hence the subtraction of one from right and bottom below.
        c = put(c, 0x9BC, kScissorOn);
        *c++ = 0x10736;
        *c++ = uint32_t(clip.top) << 16 | uint32_t(clip.left);
        *c++ = uint32_t(clip.bottom - 1) << 16 | uint32_t(clip.right - 1);
        c = packet(c);
        if (kind) c = pEdgeLine(c, pdev, block, v, kind, clip);
    }
    vLeaveQueue(pdev, c);
}

// Corner colour sets the image draws wrongly; the engine draws them.
struct ColourSet {
    // Indexed by vertex, then red, green, blue. A set for two vertices leaves its third row zero,
    // which bColoured does not reach with n = 2.
    uint16_t rgb[3][3];
};
constexpr ColourSet kImageHorizontalSets[] = {{{{0x2D00, 0xE100, 0x3700}, {0xD200, 0x1700, 0x8500}, {}}}};
constexpr ColourSet kImageTriangleSets[] = {
    {{{0x8500, 0x8600, 0xC600}, {0xC200, 0x8200, 0x7F00}, {0xF700, 0xA100, 0xAC00}}},
    {{{0xA600, 0x4800, 0x4300}, {0x9600, 0x7700, 0xE300}, {0x2400, 0x8C00, 0x0300}}},
};
bool bColoured(const TRIVERTEX* v, uint32_t n, const ColourSet& set) {
    // Compares full 16-bit channels in the order of the caller's vertex array, so the same colours
    // in another order do not match.
    for (uint32_t i = 0; i < n; ++i)
        if (v[i].Red != set.rgb[i][0] || v[i].Green != set.rgb[i][1] || v[i].Blue != set.rgb[i][2]) return false;
    return true;
}
template <size_t N>
bool bAnySet(const TRIVERTEX* v, uint32_t n, const ColourSet (&sets)[N]) {
    for (const ColourSet& s : sets)
        if (bColoured(v, n, s)) return true;
    return false;
}

// Corner moves of a turned target, by rotation code and whether the mode is
// horizontal: U' and L' from U and L (W, H the logical size), which colour
// each takes, the new mode and the edge-fix kind.
struct Turned {
    // U and L stay top left and bottom right in memory. Kind 0 needs no edge line, 1 asks for the
    // last column and 2 for the last row.
    TRIVERTEX U, L;
    uint32_t mode, kind;
};
Turned tTurnCorners(uint32_t code, bool horizontal, const TRIVERTEX& U, const TRIVERTEX& L, int32_t W, int32_t H,
                    uint32_t mode) {
    auto with = [](const TRIVERTEX& colour, int32_t x, int32_t y) {
        TRIVERTEX t = colour;
        t.x = x, t.y = y;
        return t;
    };
    // With H = 600, U = (10,20) and L = (110,50), code 1 turns a horizontal gradient into a
    // vertical one from (550,10) to (580,110), colours in order. A vertical one becomes horizontal
    // but runs backwards: the colours change places, the corners move one pixel back to (549,10)
    // and (579,110), and kind 1 has pEdgeLine draw column 579.
    switch (code) {
        case 1:
            if (horizontal) return {with(U, H - L.y, U.x), with(L, H - U.y, L.x), GRADIENT_FILL_RECT_V, 0};
            return {with(L, H - L.y - 1, U.x), with(U, H - U.y - 1, L.x), GRADIENT_FILL_RECT_H, 1};
        case 2:
            if (horizontal) return {with(L, W - L.x - 1, H - L.y), with(U, W - U.x - 1, H - U.y), mode, 1};
            return {with(L, W - L.x, H - L.y - 1), with(U, W - U.x, H - U.y - 1), mode, 2};
        case 3:
            if (mode == GRADIENT_FILL_RECT_V) return {with(U, U.y, W - L.x), with(L, L.y, W - U.x), GRADIENT_FILL_RECT_H, 0};
            return {with(L, U.y, W - L.x - 1), with(U, L.y, W - U.x - 1), GRADIENT_FILL_RECT_V, 2};
        default: return {U, L, mode, 0};
    }
}

// Carries the caller's arguments through the untyped context of bPuntTwo to engineGradient. It
// borrows the pointers and is valid only during the DrvGradientFill call.
struct GradientCall {
    SURFOBJ* trg;
    CLIPOBJ* pco;
    XLATEOBJ* pxlo;
    TRIVERTEX* vertex;
    uint32_t nVertex;
    void* mesh;
    uint32_t nMesh;
    RECTL* extents;
    POINTL* dither;
    uint32_t mode;
};

// Draws on the surface the punt hands in, which need not be the one in the context.
BOOL engineGradient(SURFOBJ* trg, SURFOBJ*, void* context) {
    auto* c = static_cast<GradientCall*>(context);
    return EngGradientFill(trg, c->pco, c->pxlo, c->vertex, c->nVertex, c->mesh, c->nMesh, c->extents, c->dither,
                           c->mode);
}

// The engine fallback with the caller's own vertices.
BOOL bPuntGradient(PDEV* pdev, GradientCall& c) {
    const RECTL area = c.extents ? rclFallbackArea(c.trg, c.pco, *c.extents)
                                 : RECTL{0, 0, c.trg->sizlBitmap[0], c.trg->sizlBitmap[1]};
    // An empty area counts as drawn.
    if (area.left >= area.right || area.top >= area.bottom) return TRUE;
    return bPuntTwo(pdev, c.trg, nullptr, area, RECTL{}, engineGradient, &c);
}

// Family 44: the request with the corners (or the triangle) in engine
// memory, one image call per clip batch.
BOOL bGradientByImage(PDEV* pdev, GradientCall& g, const OffscreenBlock* block, const TRIVERTEX& U,
                      const TRIVERTEX& L, const RECTL& area) {
    // Each punt in this function comes before the first image call, so a gradient is not begun by
    // the image and then repeated by the engine.
    if (!bHalDraws(pdev, kHalGradientFill)) return bPuntGradient(pdev, g);
    const bool horizontalPair = g.mode == GRADIENT_FILL_RECT_H && g.nVertex == 2;
    const bool triangle = g.mode == GRADIENT_FILL_TRIANGLE && g.nVertex == 3;
    if ((horizontalPair && bAnySet(g.vertex, 2, kImageHorizontalSets)) ||
        (triangle && bAnySet(g.vertex, 3, kImageTriangleSets)))
        return bPuntGradient(pdev, g);
    if (block->formatCode < 0) return bPuntGradient(pdev, g);
    // The image reads the request's pointers as 32-bit addresses.
    const size_t bytes = 3 * sizeof(TRIVERTEX) + 4 + kImageBatchRects * sizeof(RECTL);
    auto* memory = static_cast<uint8_t*>(EngAllocMem(FL_ZERO_MEMORY, uint32_t(bytes), kGradientTag));
    if (!memory) return bPuntGradient(pdev, g);
    auto* corners = reinterpret_cast<TRIVERTEX*>(memory);
    // Corners come first, at most three of 16 bytes, so the rectangles start at byte 52 of the
    // block.
    auto* rects = reinterpret_cast<RECTL*>(memory + 3 * sizeof(TRIVERTEX) + 4);
    // A triangle keeps the caller's vertices in their own order; the sorted and turned U and L
    // serve the two-corner modes.
    if (triangle) std::memcpy(corners, g.vertex, 3 * sizeof(TRIVERTEX));
    else corners[0] = U, corners[1] = L;
    GradientRequest r{};
    r.size = sizeof r;
    // The low 22 bits of the word hold the offset in units of 1024; the shift restores bytes and
    // pushes the pitch and tiling bits out of the 32-bit value. 0x14000400 gives 0x100000.
    r.gpuOffset = block->pitchOffset << 10;
    r.macroTiled = (block->flags & kObMacroTiled) != 0;
    r.microTiled = (block->flags & kObMicroTiled) != 0;
    r.pitchPixels = block->pitchPixels;
    r.height = block->height;
    r.formatCode = uint32_t(block->formatCode);
    r.mode = g.mode;
    r.one = 1;
    r.vertices = uint32_t(reinterpret_cast<uintptr_t>(corners));
    bForEachClipBatch(g.pco, area, kImageBatchRects, [&](const RECTL* batch, uint32_t n) {
        // One array serves all batches and is overwritten each time, so the block can be freed
        // only after the enumeration ends.
        std::memcpy(rects, batch, n * sizeof(RECTL));
        r.rectCount = n;
        r.rects = uint32_t(reinterpret_cast<uintptr_t>(rects));
        FloatSave fp;
        ulHalGradientFill(pdev, &r);
    });
    EngFreeMem(memory);
    if (pdev->periphery.pfnGradientFinishC) pdev->periphery.pfnGradientFinishC(pdev);
    return TRUE;
}

}  // namespace

uint32_t ulGradientColour(const TRIVERTEX& v) {
    // Keeps the high byte of each channel and forces alpha to opaque; the vertex's own alpha is
    // ignored. Red 0x2D00, green 0xE100 and blue 0x3700 give 0xFF2DE137.
    return 0xFF000000u | uint32_t(v.Red >> 8) << 16 | uint32_t(v.Green >> 8) << 8 | uint32_t(v.Blue >> 8);
}

bool bInitGradient(PDEV* pdev) {
    PeripherySlots& p = pdev->periphery;
    // Cleared first so that a family without a gradient path is left with null slots, which
    // DrvGradientFill reads as a punt.
    p.pfnGradientSetup = nullptr;
    p.pfnGradientDraw = nullptr;
    p.pfnGradientFinish = nullptr;
    p.cGradientRectDwords = 0;
    const ChipGroup group = ChipGroupOf(pdev->ulFamily);
    if (group == ChipGroup::Image) {
        // The image's own set-up and draw live with its binding; the finish
        // has nothing to undo.
        p.pfnGradientFinishC = vNoOp;
        p.cGradientRectDwords = kGradientRectDwords;
        if (pdev->flCaps & kCapsImageOff) pdev->flCaps |= kCapsNoGradient;
        return true;
    }
    for (const GradientRow& r : kGradientRows) {
        if (r.group != group) continue;
        p.pfnGradientSetup = r.setup;
        p.pfnGradientDraw = r.draw;
        p.pfnGradientFinish = r.finish;
        p.cGradientRectDwords = kGradientRectDwords;
        return true;
    }
    return false;
}

void vTermGradient(PDEV* pdev) {
    // With the set-up slot null, later gradients on the 3D-engine families punt.
    pdev->periphery.pfnGradientSetup = nullptr;
    pdev->periphery.pfnGradientDraw = nullptr;
    pdev->periphery.pfnGradientFinish = nullptr;
}

bool bGradientSetupA(PDEV* pdev, const OffscreenBlock* block, const TRIVERTEX& U, const TRIVERTEX& L, uint32_t mode,
                     GradientVertices* out) {
    // The refusals come before the queue is entered, so a punt after them leaves no half-written
    // state. Unlike B, this group refuses four-byte pixels.
    if (block->bytesPerPixel == 4 || block->formatField == kNoFormat || !bBuildVertices(U, L, mode, out)) return false;
    // Three register pairs, a run of eight dwords and a last pair make exactly 16; change the
    // count together with the writes.
    uint32_t* c = pEnterQueue(pdev, 16);
    if (!c) return false;
    c = put(c, 0x5C5, 15), c = put(c, 0x57D, 0), c = put(c, 0x5C8, 0x40000);
    *c++ = 0x6070E;
    *c++ = 2;
    *c++ = block->formatField | 0x34;
    *c++ = block->pitchOffset << 10;
    *c++ = (block->height - 1) << 16 | (block->width - 1);
    *c++ = block->pitchPixels | ((block->flags & kObMacroTiled) ? 0x10000 : 0);
    *c++ = 0x21F;
    *c++ = 1;
    c = put(c, 0x9B0, 0);
    vLeaveQueue(pdev, c);
    return true;
}

bool bGradientSetupB(PDEV* pdev, const OffscreenBlock* block, const TRIVERTEX& U, const TRIVERTEX& L, uint32_t mode,
                     GradientVertices* out) {
    if (block->formatField == kNoFormat || !bBuildVertices(U, L, mode, out)) return false;
    // 17 pairs from the table, one run of three dwords and two more pairs: 34 + 3 + 4 = 41.
    uint32_t* c = pEnterQueue(pdev, 41);
    if (!c) return false;
    const uint32_t first[][2] = {
        {0x5C5, 15},
        {0x57D, 0},
        {0x5C8, 0x40000},
        {0x70E, 0x1000},
        {0xB31, 0},
        {0x70F, block->formatField | 0x34},
        {0x710, block->pitchOffset << 10},
        {0x711, (block->height - 1) << 16 | (block->width - 1)},
        {0x712, block->pitchPixels | ((block->flags & kObMacroTiled) ? 0x10000u : 0u)},
        {0x713, 0x21F},
        {0x705, 0},
        {0x9B0, 0},
        {0xBC0, 0x1000},
        {0xBC1, 0x10000},
        {0xBC2, 0x1000},
        {0xBC3, 0x10000},
        {0x82C, 0x100},
    };
    for (const auto& w : first) c = put(c, w[0], w[1]);
    *c++ = 0x10822, *c++ = 0x800, *c++ = 0;
    c = put(c, 0x8B0, 0), c = put(c, 0x820, 0);
    vLeaveQueue(pdev, c);
    return true;
}

void vGradientDrawA(PDEV* pdev, const OffscreenBlock* block, const GradientVertices& v, uint32_t budget,
                    const RECTL* rects, uint32_t count, uint32_t, uint32_t kind) {
    vDrawBatch(pdev, block, v, budget, rects, count, kind, [&](uint32_t* c) {
        *c++ = 0xC00A2500, *c++ = 8, *c++ = 0x30138;
        // The mode parameter is unused because bBuildVertices already put it into the colour of b.
        c = putVertex(c, v.a), c = putVertex(c, v.b);
        return putVertex(c, v.c);
    });
}

void vGradientDrawB(PDEV* pdev, const OffscreenBlock* block, const GradientVertices& v, uint32_t budget,
                    const RECTL* rects, uint32_t count, uint32_t mode, uint32_t kind) {
    // This packet takes a middle vertex in the colour of a: the top right corner for a vertical
    // gradient, the bottom left for a horizontal one. The b of bBuildVertices is therefore not
    // used.
    const GradientVertex b = mode == GRADIENT_FILL_RECT_V ? GradientVertex{v.c.x, v.a.y, v.a.colour}
                                                          : GradientVertex{v.a.x, v.c.y, v.a.colour};
    vDrawBatch(pdev, block, v, budget, rects, count, kind, [&](uint32_t* c) {
        *c++ = 0xC0093500, *c++ = 0x30138;
        c = putVertex(c, v.a), c = putVertex(c, b);
        return putVertex(c, v.c);
    });
}

void vGradientFinishA(PDEV* pdev) {
    uint32_t* c = pEnterQueue(pdev, 2);
    if (!c) return;
    // Undoes the kScissorOn that vDrawBatch wrote for each rectangle.
    c = put(c, 0x9BC, 0);
    vLeaveQueue(pdev, c);
}

}  // namespace hlxq

using namespace hlxq;

extern "C" BOOL DrvGradientFill(SURFOBJ* psoTrg, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, uint32_t nVertex,
                                void* pMesh, uint32_t nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg,
                                uint32_t ulMode) {
    GradientCall g{psoTrg, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode};
    PDEV* pdev = PdevOf(psoTrg);
    const OffscreenBlock* block = pVideoBlock(psoTrg);
    if (!block || !pVertex || !pMesh || !prclExtents)
        return EngGradientFill(psoTrg, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
    // Outside the swap window the shadow surface is drawn as well as the target, and the result
    // returned is that of the target.
    if (pdev->psoSwapShadow && psoTrg->hsurf == pdev->hsurfPrimary && !bInsideSwapWindow(pdev, prclExtents, pco)) {
        EngGradientFill(pdev->psoSwapShadow, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg,
                        ulMode);
        return bPuntGradient(pdev, g);
    }
    const ChipGroup group = ChipGroupOf(pdev->ulFamily);
    const bool image = group == ChipGroup::Image;
    const bool modeOk = ulMode == GRADIENT_FILL_RECT_H || ulMode == GRADIENT_FILL_RECT_V ||
                        (image && ulMode == GRADIENT_FILL_TRIANGLE);
    const bool countOk = nVertex == 2 || (image && nVertex == 3);
    if ((pdev->flCaps & kCapsNoGradient) || !modeOk || !countOk || nMesh != 1) return bPuntGradient(pdev, g);

    // The corners the mesh names, colours kept with their coordinate along
    // the gradient.
    const auto* mesh = static_cast<const uint32_t*>(pMesh);
    if (mesh[0] >= nVertex || mesh[1] >= nVertex) return bPuntGradient(pdev, g);
    TRIVERTEX U = pVertex[mesh[0]], L = pVertex[mesh[1]];
    // Sorting makes U top left without turning the gradient round. Horizontal, with red at
    // (100,10) and blue at (20,50): the whole vertices swap for x, then only the y values, giving
    // blue at (20,10) and red at (100,50).
    if (ulMode == GRADIENT_FILL_RECT_H) {
        if (U.x > L.x) std::swap(U, L);
        if (U.y > L.y) std::swap(U.y, L.y);
    } else {
        if (U.y > L.y) std::swap(U, L);
        if (U.x > L.x) std::swap(U.x, L.x);
    }
    if (U.x == L.x) return TRUE;
    if (U.y == L.y && !(image && nVertex == 3)) return TRUE;
    // After the sort L holds the larger x and y, so testing it covers both corners: 2047 passes,
    // 2048 goes to the engine.
    if (L.x >= kCoordinateLimit || L.y >= kCoordinateLimit) return bPuntGradient(pdev, g);

    RECTL area = *prclExtents;
    if (pco && pco->iDComplexity == DC_RECT && !bIntersectRectl(*prclExtents, pco->rclBounds, &area)) return TRUE;

    uint32_t mode = ulMode, kind = 0;
    if (bRotatedBlock(block)) {
        int32_t W, H;
        vSurfaceSize(block, &W, &H);
        const Turned t = tTurnCorners(uint32_t(pdev->RotationTable[kRotCode]), ulMode == GRADIENT_FILL_RECT_H, U, L, W,
                                      H, ulMode);
        // Only the local copies turn; g keeps the caller's vertices and mode, which a later punt
        // needs in logical coordinates.
        U = t.U, L = t.L, mode = t.mode, kind = t.kind;
    }
    if (image) return bGradientByImage(pdev, g, block, U, L, area);

    const PeripherySlots& p = pdev->periphery;
    GradientVertices v;
    // One set-up serves all batches, and v stays unchanged between them.
    if (!p.pfnGradientSetup || !p.pfnGradientSetup(pdev, block, U, L, mode, &v)) return bPuntGradient(pdev, g);
    // A rectangle with an edge line writes the line's eight dwords too.
    const uint32_t per = p.cGradientRectDwords + (kind ? kEdgeLineDwords : 0);
    const bool complex = pco && pco->iDComplexity == DC_COMPLEX;
    // A complex clip reserves room for up to 50 rectangles, less if the queue's limit is lower;
    // otherwise one rectangle is enough.
    const uint32_t budget = complex ? std::min(ulReservationLimit(pdev), per * 50) : per;
    bForEachClipBatch(pco, area, ulBatchRects(budget, per), [&](const RECTL* rects, uint32_t n) {
        p.pfnGradientDraw(pdev, block, v, budget, rects, n, mode, kind);
    });
    // Runs once, after the last batch, since every batch relies on the state from the set-up.
    p.pfnGradientFinish(pdev);
    return TRUE;
}
