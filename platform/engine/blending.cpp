// The engine's software blends, gradients, stretches and colour-keyed
// copies on engine bitmaps: the routines a display driver falls back on, and
// the reference its accelerated forms are compared with.
//
// Sampling: target pixel i of a rectangle (counted from its left or top
// edge) reads source pixel floor((2i + 1) x source extent / (2 x target
// extent)), the source pixel under the target pixel's centre; a rectangle
// given right to left (or bottom to top) mirrors the picture.
//
// A surface whose bits the driver keeps is drawn on through a temporary
// engine bitmap that the driver fills and reads back (DrawOnEngineBits):
// only the target rectangle within the clip's bounds, and the source
// rectangle, cross.
//
// Channels: 32-bpp pixels are four 8-bit channels (alpha in the top byte),
// 24-bpp three, 16-bpp 5:6:5; blends and gradients refuse other formats.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/core/pixels.h"
#include "platform/engine/engine_state.h"

using namespace platform;
using platform::engine::detail::Log;

namespace {

struct Channel {
    uint32_t shift, bits;
};
struct ChannelLayout {
    uint32_t bits;
    uint32_t count;
    Channel c[4];  // blue, green, red, alpha
};
constexpr ChannelLayout kLayouts[] = {
    {32, 4, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}},
    {24, 3, {{0, 8}, {8, 8}, {16, 8}, {0, 0}}},
    {16, 3, {{0, 5}, {5, 6}, {11, 5}, {0, 0}}},
};

const ChannelLayout* layoutOf(const SURFOBJ* so) {
    const uint32_t bits = engine::detail::BitsPerPixel(so->iBitmapFormat);
    for (const ChannelLayout& l : kLayouts)
        if (l.bits == bits) return &l;
    return nullptr;
}

const PixelAccess* pixelsOf(const SURFOBJ* so) {
    return so && so->pvScan0 ? PixelAccessOf(engine::detail::BitsPerPixel(so->iBitmapFormat)) : nullptr;
}
uint8_t* rowOf(const SURFOBJ* so, int32_t y) { return static_cast<uint8_t*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta; }

uint32_t translate(XLATEOBJ* pxlo, uint32_t v) {
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return v;
    if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) return v < pxlo->cEntries ? pxlo->pulXlate[v] : 0;
    return XLATEOBJ_iXlate(pxlo, v);
}

// The target rectangle in order, and whether it was given mirrored.
struct Span {
    int32_t first, count;
    bool mirrored;
};
Span spanOf(int32_t a, int32_t b) { return {std::min(a, b), std::abs(b - a), b < a}; }

// Source pixel of target pixel i (see the file comment).
int32_t sampleAt(const Span& target, const Span& source, int32_t i) {
    int32_t j = int32_t((2 * int64_t(i) + 1) * source.count / (2 * int64_t(target.count)));
    if (target.mirrored != source.mirrored) j = source.count - 1 - j;
    return source.first + j;
}

// The clip's rectangles within `area` (the whole area without a clip).
std::vector<RECTL> piecesOf(CLIPOBJ* pco, const RECTL& area) {
    std::vector<RECTL> out;
    const std::vector<RECTL> clip =
        !pco || pco->iDComplexity == DC_TRIVIAL ? std::vector<RECTL>{area} : engine::ClipRects(pco);
    for (const RECTL& c : clip) {
        const RECTL r = engine::IntersectRects(area, c);
        if (!engine::EmptyRect(r)) out.push_back(r);
    }
    return out;
}

RECTL boundsOf(const SURFOBJ* so) { return {0, 0, so->sizlBitmap[0], so->sizlBitmap[1]}; }

// The source pixel (raw) under target pixel (x, y) of a stretched copy.
struct Sampler {
    Span tx, ty, sx, sy;
    const SURFOBJ* src;
    const PixelAccess* sf;
    bool inside(int32_t x, int32_t y, int32_t* u, int32_t* v) const {
        *u = sampleAt(tx, sx, x - tx.first);
        *v = sampleAt(ty, sy, y - ty.first);
        return *u >= 0 && *v >= 0 && *u < src->sizlBitmap[0] && *v < src->sizlBitmap[1];
    }
    uint32_t at(int32_t u, int32_t v) const { return sf->get(rowOf(src, v), u); }
};

uint32_t channel(uint32_t v, const Channel& c) { return (v >> c.shift) & ((1u << c.bits) - 1); }

uint32_t div255(uint32_t v) { return (v + 127) / 255; }

}  // namespace

// Blends the source rectangle (stretched to the target's) onto the target:
// with constant alpha C each channel becomes (s C + d (255 - C)) / 255; with
// the source's own alpha A (the top byte of a 32-bpp source) it becomes
// s C / 255 + d (255 - A C / 255) / 255, each quotient rounded.
static BOOL alphaBlendBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                              RECTL* prclSrc, BLENDOBJ* pBlendObj) {
    const PixelAccess* tf = pixelsOf(psoDest);
    const PixelAccess* sf = pixelsOf(psoSrc);
    const ChannelLayout* layout = psoDest ? layoutOf(psoDest) : nullptr;
    if (!tf || !sf || !layout || !prclDest || !prclSrc || !pBlendObj) return FALSE;
    const BLENDFUNCTION f = pBlendObj->BlendFunction;
    const bool perPixel = (f.AlphaFormat & AC_SRC_ALPHA) && sf->bits == 32;
    const uint32_t C = f.SourceConstantAlpha;
    Sampler s{spanOf(prclDest->left, prclDest->right), spanOf(prclDest->top, prclDest->bottom),
              spanOf(prclSrc->left, prclSrc->right), spanOf(prclSrc->top, prclSrc->bottom), psoSrc, sf};
    if (!s.tx.count || !s.ty.count || !s.sx.count || !s.sy.count) return TRUE;
    const RECTL area = engine::IntersectRects({s.tx.first, s.ty.first, s.tx.first + s.tx.count, s.ty.first + s.ty.count},
                                              boundsOf(psoDest));
    for (const RECTL& r : piecesOf(pco, area))
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint8_t* row = rowOf(psoDest, y);
            for (int32_t x = r.left; x < r.right; ++x) {
                int32_t u, v;
                if (!s.inside(x, y, &u, &v)) continue;
                const uint32_t raw = s.at(u, v), colour = translate(pxlo, raw), under = tf->get(row, x);
                const uint32_t a = perPixel ? div255((raw >> 24) * C) : C;
                uint32_t out = 0;
                for (uint32_t k = 0; k < layout->count; ++k) {
                    const Channel& ch = layout->c[k];
                    const uint32_t sc = k == 3 && perPixel ? raw >> 24 : channel(colour, ch), dc = channel(under, ch);
                    const uint32_t value = perPixel ? div255(sc * C) + div255(dc * (255 - a))
                                                    : div255(sc * C + dc * (255 - C));
                    out |= std::min(value, (1u << ch.bits) - 1) << ch.shift;
                }
                tf->put(row, x, out);
            }
        }
    Log("EngAlphaBlend(0x%X <- 0x%X, alpha %u%s)", psoDest->hsurf, psoSrc->hsurf, C, perPixel ? ", per pixel" : "");
    return TRUE;
}

namespace {

// A corner's 16-bit channels as a pixel of the layout (high bits of each).
uint32_t pixelOf(const ChannelLayout& l, const double rgb[3]) {
    uint32_t out = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t c16 = uint32_t(std::clamp(rgb[2 - k], 0.0, 65535.0));
        out |= (c16 >> (16 - l.c[k].bits)) << l.c[k].shift;
    }
    return out;
}

void corners(const TRIVERTEX& v, double rgb[3]) { rgb[0] = v.Red, rgb[1] = v.Green, rgb[2] = v.Blue; }

bool fillRect(SURFOBJ* pso, CLIPOBJ* pco, const ChannelLayout& l, const PixelAccess* tf, const TRIVERTEX& a,
              const TRIVERTEX& b, bool horizontal) {
    const RECTL area = engine::IntersectRects(
        {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}, boundsOf(pso));
    // Colours stay with their coordinate along the gradient.
    const TRIVERTEX& first = horizontal ? (a.x <= b.x ? a : b) : (a.y <= b.y ? a : b);
    const TRIVERTEX& last = &first == &a ? b : a;
    double c0[3], c1[3];
    corners(first, c0);
    corners(last, c1);
    const int64_t from = horizontal ? first.x : first.y, extent = horizontal ? last.x - first.x : last.y - first.y;
    for (const RECTL& r : piecesOf(pco, area))
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const int64_t at = (horizontal ? x : y) - from;
                double rgb[3];
                for (int k = 0; k < 3; ++k)
                    rgb[k] = c0[k] + double(int64_t(c1[k] - c0[k]) * at / std::max<int64_t>(extent, 1));
                tf->put(rowOf(pso, y), x, pixelOf(l, rgb));
            }
    return true;
}

bool fillTriangle(SURFOBJ* pso, CLIPOBJ* pco, const ChannelLayout& l, const PixelAccess* tf, const TRIVERTEX* v[3]) {
    const double x0 = v[0]->x, y0 = v[0]->y, x1 = v[1]->x, y1 = v[1]->y, x2 = v[2]->x, y2 = v[2]->y;
    const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (det == 0) return true;
    const RECTL area = engine::IntersectRects({int32_t(std::min({x0, x1, x2})), int32_t(std::min({y0, y1, y2})),
                                               int32_t(std::max({x0, x1, x2})), int32_t(std::max({y0, y1, y2}))},
                                              boundsOf(pso));
    double c[3][3];
    for (int i = 0; i < 3; ++i) corners(*v[i], c[i]);
    for (const RECTL& r : piecesOf(pco, area))
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double w1 = ((px - x0) * (y2 - y0) - (x2 - x0) * (py - y0)) / det;
                const double w2 = ((x1 - x0) * (py - y0) - (px - x0) * (y1 - y0)) / det;
                const double w0 = 1 - w1 - w2;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                double rgb[3];
                for (int k = 0; k < 3; ++k) rgb[k] = w0 * c[0][k] + w1 * c[1][k] + w2 * c[2][k];
                tf->put(rowOf(pso, y), x, pixelOf(l, rgb));
            }
    return true;
}

}  // namespace

// Rectangle gradients run linearly from one corner's colour to the other's
// along x (mode 0) or y (mode 1), channel c at offset t of extent n being
// c0 + (c1 - c0) t / n (toward zero), its high bits kept; triangles
// interpolate the three corners at each pixel centre inside them. The
// colour translation is not used.
static BOOL gradientFillBits(SURFOBJ* psoTrg, CLIPOBJ* pco, XLATEOBJ*, TRIVERTEX* pVertex, uint32_t nVertex,
                                void* pMesh, uint32_t nMesh, RECTL*, POINTL*, uint32_t ulMode) {
    const PixelAccess* tf = pixelsOf(psoTrg);
    const ChannelLayout* layout = psoTrg ? layoutOf(psoTrg) : nullptr;
    if (!tf || !layout || !pVertex || !pMesh || ulMode > GRADIENT_FILL_TRIANGLE) return FALSE;
    for (uint32_t m = 0; m < nMesh; ++m) {
        if (ulMode == GRADIENT_FILL_TRIANGLE) {
            const GRADIENT_TRIANGLE& t = static_cast<const GRADIENT_TRIANGLE*>(pMesh)[m];
            if (t.Vertex1 >= nVertex || t.Vertex2 >= nVertex || t.Vertex3 >= nVertex) return FALSE;
            const TRIVERTEX* v[3] = {&pVertex[t.Vertex1], &pVertex[t.Vertex2], &pVertex[t.Vertex3]};
            fillTriangle(psoTrg, pco, *layout, tf, v);
        } else {
            const GRADIENT_RECT& g = static_cast<const GRADIENT_RECT*>(pMesh)[m];
            if (g.UpperLeft >= nVertex || g.LowerRight >= nVertex) return FALSE;
            fillRect(psoTrg, pco, *layout, tf, pVertex[g.UpperLeft], pVertex[g.LowerRight],
                     ulMode == GRADIENT_FILL_RECT_H);
        }
    }
    Log("EngGradientFill(0x%X, %u meshes, mode %u)", psoTrg->hsurf, nMesh, ulMode);
    return TRUE;
}

namespace {

// The source pixels one target pixel covers along an axis when shrinking:
// [first, last].
void coverOf(const Span& target, const Span& source, int32_t i, int32_t* first, int32_t* last) {
    int32_t a = int32_t(int64_t(i) * source.count / target.count);
    int32_t b = std::max(a, int32_t((int64_t(i) + 1) * source.count / target.count) - 1);
    if (target.mirrored != source.mirrored) std::swap(a, b), a = source.count - 1 - a, b = source.count - 1 - b;
    *first = source.first + a;
    *last = source.first + b;
}

}  // namespace

// Stretches the source rectangle onto the target rectangle. COLORONCOLOR
// takes the nearest source pixel (file comment); where the source shrinks,
// BLACKONWHITE ANDs and WHITEONBLACK ORs the pixels one target pixel
// covers, and HALFTONE averages them per channel (nearest where a layout has
// no channels). A mask is not modelled (FALSE).
static BOOL stretchBltBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              COLORADJUSTMENT*, POINTL*, RECTL* prclDst, RECTL* prclSrc, POINTL*, uint32_t iMode) {
    const PixelAccess* tf = pixelsOf(psoDst);
    const PixelAccess* sf = pixelsOf(psoSrc);
    if (!tf || !sf || psoMask || !prclDst || !prclSrc || iMode < BLACKONWHITE || iMode > HALFTONE) return FALSE;
    Sampler s{spanOf(prclDst->left, prclDst->right), spanOf(prclDst->top, prclDst->bottom),
              spanOf(prclSrc->left, prclSrc->right), spanOf(prclSrc->top, prclSrc->bottom), psoSrc, sf};
    if (!s.tx.count || !s.ty.count || !s.sx.count || !s.sy.count) return TRUE;
    const bool shrinks = s.sx.count > s.tx.count || s.sy.count > s.ty.count;
    const ChannelLayout* layout = layoutOf(psoDst);
    const RECTL area = engine::IntersectRects({s.tx.first, s.ty.first, s.tx.first + s.tx.count, s.ty.first + s.ty.count},
                                              boundsOf(psoDst));
    // Every source pixel is read before the target changes (they may be one surface).
    std::vector<uint32_t> out(size_t(std::max(0, area.right - area.left)) * size_t(std::max(0, area.bottom - area.top)));
    std::vector<bool> drawn(out.size());
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
            const size_t at = size_t(y - area.top) * size_t(area.right - area.left) + size_t(x - area.left);
            int32_t u, v;
            if (!s.inside(x, y, &u, &v)) continue;
            drawn[at] = true;
            if (!shrinks || iMode == COLORONCOLOR || (iMode == HALFTONE && !layout)) {
                out[at] = translate(pxlo, s.at(u, v));
                continue;
            }
            int32_t u0, u1, v0, v1;
            coverOf(s.tx, s.sx, x - s.tx.first, &u0, &u1);
            coverOf(s.ty, s.sy, y - s.ty.first, &v0, &v1);
            u1 = std::min(u1, psoSrc->sizlBitmap[0] - 1), v1 = std::min(v1, psoSrc->sizlBitmap[1] - 1);
            uint32_t all = iMode == BLACKONWHITE ? 0xFFFFFFFF : 0, sum[4] = {}, n = 0;
            for (int32_t j = v0; j <= v1; ++j)
                for (int32_t i = u0; i <= u1; ++i, ++n) {
                    const uint32_t p = translate(pxlo, s.at(i, j));
                    all = iMode == BLACKONWHITE ? all & p : all | p;
                    if (layout)
                        for (uint32_t k = 0; k < layout->count; ++k) sum[k] += channel(p, layout->c[k]);
                }
            if (iMode != HALFTONE) {
                out[at] = all;
                continue;
            }
            uint32_t avg = 0;
            for (uint32_t k = 0; k < layout->count; ++k) avg |= (sum[k] / std::max(n, 1u)) << layout->c[k].shift;
            out[at] = avg;
        }
    for (const RECTL& r : piecesOf(pco, area))
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const size_t at = size_t(y - area.top) * size_t(area.right - area.left) + size_t(x - area.left);
                if (drawn[at]) tf->put(rowOf(psoDst, y), x, out[at]);
            }
    Log("EngStretchBlt(0x%X <- 0x%X, mode %u)", psoDst->hsurf, psoSrc->hsurf, iMode);
    return TRUE;
}

// Copies (stretching by the nearest pixel) the source pixels that differ
// from the transparent colour; a 32-bpp source is compared on its low 24
// bits, others on every bit.
static BOOL transparentBltBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                  RECTL* prclSrc, uint32_t iTransColor, uint32_t) {
    const PixelAccess* tf = pixelsOf(psoDst);
    const PixelAccess* sf = pixelsOf(psoSrc);
    if (!tf || !sf || !prclDst || !prclSrc) return FALSE;
    Sampler s{spanOf(prclDst->left, prclDst->right), spanOf(prclDst->top, prclDst->bottom),
              spanOf(prclSrc->left, prclSrc->right), spanOf(prclSrc->top, prclSrc->bottom), psoSrc, sf};
    if (!s.tx.count || !s.ty.count || !s.sx.count || !s.sy.count) return TRUE;
    const uint32_t mask = sf->bits >= 24 ? 0xFFFFFFu : (1u << sf->bits) - 1;
    const RECTL area = engine::IntersectRects({s.tx.first, s.ty.first, s.tx.first + s.tx.count, s.ty.first + s.ty.count},
                                              boundsOf(psoDst));
    std::vector<uint32_t> out(size_t(std::max(0, area.right - area.left)) * size_t(std::max(0, area.bottom - area.top)));
    std::vector<bool> drawn(out.size());
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
            const size_t at = size_t(y - area.top) * size_t(area.right - area.left) + size_t(x - area.left);
            int32_t u, v;
            if (!s.inside(x, y, &u, &v)) continue;
            const uint32_t raw = s.at(u, v);
            if ((raw & mask) == (iTransColor & mask)) continue;
            drawn[at] = true;
            out[at] = translate(pxlo, raw);
        }
    for (const RECTL& r : piecesOf(pco, area))
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const size_t at = size_t(y - area.top) * size_t(area.right - area.left) + size_t(x - area.left);
                if (drawn[at]) tf->put(rowOf(psoDst, y), x, out[at]);
            }
    Log("EngTransparentBlt(0x%X <- 0x%X, key 0x%X)", psoDst->hsurf, psoSrc->hsurf, iTransColor);
    return TRUE;
}

namespace {

// The part of the target a call may change: its rectangle within the clip's bounds.
RECTL targetArea(const RECTL& r, CLIPOBJ* pco) {
    const RECTL ordered{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                        std::max(r.top, r.bottom)};
    return pco && pco->iDComplexity != DC_TRIVIAL ? engine::IntersectRects(ordered, pco->rclBounds) : ordered;
}

}  // namespace

extern "C" BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                              RECTL* prclSrc, BLENDOBJ* pBlendObj) {
    if (!psoDest || !psoSrc || !prclDest || !prclSrc || !pBlendObj) return FALSE;
    return engine::detail::DrawOnEngineBits(psoDest, targetArea(*prclDest, pco), psoSrc, *prclSrc,
                                            [&](SURFOBJ* trg, SURFOBJ* src) {
                                                return alphaBlendBits(trg, src, pco, pxlo, prclDest, prclSrc, pBlendObj);
                                            });
}

extern "C" BOOL EngGradientFill(SURFOBJ* psoTrg, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, uint32_t nVertex,
                                void* pMesh, uint32_t nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg,
                                uint32_t ulMode) {
    if (!psoTrg || !pVertex) return FALSE;
    // The vertices bound every mesh.
    RECTL hull{};
    if (nVertex) hull = {pVertex[0].x, pVertex[0].y, pVertex[0].x, pVertex[0].y};
    for (uint32_t i = 1; i < nVertex; ++i)
        hull = {std::min(hull.left, pVertex[i].x), std::min(hull.top, pVertex[i].y), std::max(hull.right, pVertex[i].x),
                std::max(hull.bottom, pVertex[i].y)};
    // A triangle's pixel centres reach its right and bottom edges' pixels.
    hull.right += 1, hull.bottom += 1;
    return engine::detail::DrawOnEngineBits(psoTrg, targetArea(hull, pco), nullptr, {}, [&](SURFOBJ* trg, SURFOBJ*) {
        return gradientFillBits(trg, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
    });
}

extern "C" BOOL EngStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc,
                              POINTL* pptlMask, uint32_t iMode) {
    if (!psoDst || !psoSrc || !prclDst || !prclSrc) return FALSE;
    return engine::detail::DrawOnEngineBits(psoDst, targetArea(*prclDst, pco), psoSrc, *prclSrc,
                                            [&](SURFOBJ* trg, SURFOBJ* src) {
                                                return stretchBltBits(trg, src, psoMask, pco, pxlo, pca, pptlHTOrg,
                                                                      prclDst, prclSrc, pptlMask, iMode);
                                            });
}

extern "C" BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                  RECTL* prclSrc, uint32_t iTransColor, uint32_t ulReserved) {
    if (!psoDst || !psoSrc || !prclDst || !prclSrc) return FALSE;
    return engine::detail::DrawOnEngineBits(psoDst, targetArea(*prclDst, pco), psoSrc, *prclSrc,
                                            [&](SURFOBJ* trg, SURFOBJ* src) {
                                                return transparentBltBits(trg, src, pco, pxlo, prclDst, prclSrc,
                                                                          iTransColor, ulReserved);
                                            });
}
