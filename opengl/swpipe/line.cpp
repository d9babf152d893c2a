// Aliased and antialiased lines. A segment becomes one line span (aliased,
// repeated side by side by the chain for wide lines) or one span per pixel
// run across the line (antialiased), each walked along the major axis with
// a 31-bit fraction for the minor axis. Only the pixels whose major
// coordinate lies in the clip box are walked, in pieces no longer than the
// span arrays; every piece carries the walk's state (position, fraction,
// values, stipple), so a line drawn in pieces lights the pixels it would
// light whole.
#include "opengl/swpipe/line.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/fog.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/textures/textures.h"

namespace {

constexpr double kFraction = 2147483648.0;  // 2^31
// Window coordinates beyond this lie outside any buffer; a segment reaching
// them was not clipped and is not drawn.
constexpr double kCoordinateLimit = 1073741824.0;  // 2^30

// The colour block a vertex draws with (the clipper may aim it at another
// vertex's block), its secondary colour two blocks on.
const float* FaceColor(const SwVertex* v) { return v->faceColor ? v->faceColor : v->color; }

uint32_t ClampDepth(double z) {
    if (!(z > 0.0)) return 0;
    if (z >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(z);
}

int32_t ClampStep(double v) { return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0)); }

bool Usable(double v) { return std::fabs(v) < kCoordinateLimit; }

// Where the walk is after k pixels (k may be negative): the number of carry
// steps is |floor((error + k x slope) / 2^31)| and the fraction the rest.
struct WalkPoint {
    int64_t major, minor;
    uint32_t error;
};
WalkPoint WalkTo(int64_t majorStart, int64_t minorStart, int32_t majorDir, uint32_t error, int64_t slope, int64_t k) {
    const int64_t total = static_cast<int64_t>(error) + k * slope;
    const int64_t q = total >> 31;  // floor
    return {majorStart + k * majorDir, minorStart + q, static_cast<uint32_t>(total - q * (int64_t{1} << 31))};
}

// The pixel indices [first, end) of a walk of n pixels whose major
// coordinate lies in [lo, hi).
void MajorRange(int64_t start, int32_t dir, int64_t n, int64_t lo, int64_t hi, int64_t* first, int64_t* end) {
    int64_t f, e;
    if (dir > 0) {
        f = lo - start;
        e = hi - start;
    } else {
        f = start - hi + 1;
        e = start - lo + 1;
    }
    *first = std::max<int64_t>(f, 0);
    *end = std::min<int64_t>(e, n);
}

// Narrows [first, end) to the indices whose minor coordinate (plus up to
// `extra` further pixels across) can reach [lo, hi); a pixel of margin on
// each side leaves the exact test to the chain's clip stage.
void MinorRange(int64_t minorStart, uint32_t error, int64_t slope, int64_t lo, int64_t hi, int32_t extra, int64_t* first,
                int64_t* end) {
    const double low = static_cast<double>(lo - extra - minorStart) * kFraction - error;
    const double high = static_cast<double>(hi - minorStart) * kFraction - error;
    if (slope == 0) {
        if (!(0.0 >= low && 0.0 < high)) *end = *first;
        return;
    }
    const double s = static_cast<double>(slope);
    double a = low / s, b = high / s;
    if (a > b) std::swap(a, b);
    const double f = std::max(static_cast<double>(*first), std::floor(a) - 1.0);
    const double e = std::min(static_cast<double>(*end), std::ceil(b) + 2.0);
    *first = static_cast<int64_t>(f);
    *end = std::max(*first, static_cast<int64_t>(e));
}

// Moves the aliased stipple n pixels on, as the stipple stage would.
void AdvanceStipple(GLContext* c, int64_t n) {
    if (n <= 0 || !(c->swr.rasterFlags[0] & kSwRfLineStipple)) return;
    SwSpan& s = c->swr.span;
    const int64_t repeat = std::max<int64_t>(c->gl.line.stippleRepeat, 1);
    const int64_t total = (s.stippleBit & 15) * repeat + s.stippleCount + n;
    s.stippleBit = static_cast<int32_t>((total / repeat) & 15);
    s.stippleCount = static_cast<int32_t>(total % repeat);
}

// A new independent segment starts the pattern afresh; a strip carries it on.
void RestartStipple(GLContext* c) {
    if (!(c->swr.rasterFlags[0] & kSwRfLineStipple) || c->sw.lineStippleRestart) return;
    c->swr.span.stippleBit = c->swr.span.stippleCount = 0;
    c->sw.lineStippleRestart = 1;
}

void SetValue(SwLineSetup& l, uint32_t k, float first, float step) {
    l.value[k] = first;
    l.step[k] = step;
    l.active[k] = 1;
}

// The values the line carries, from the two ends: colours start at a's
// exactly (flat lines take b's), the others at a + d x step, d being the
// distance to the first pixel centre along the major axis.
void LoadValues(GLContext* c, const SwVertex* a, const SwVertex* b, float d) {
    SwRasterState& r = c->swr;
    SwLineSetup& l = r.line;
    const uint32_t flags = r.rasterFlags[0];
    const float inv = l.majorLength > 0.0f ? 1.0f / l.majorLength : 0.0f;
    std::memset(l.active, 0, sizeof l.active);
    const bool smooth = (flags & kSwRfSmooth) != 0;
    const uint32_t colours = c->formatRecord.rgbaMode ? 4 : 1;
    auto colour = [&](uint32_t slot, const float* ca, const float* cb, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) {
            const float va = ca[k] * r.colorScale[k], vb = cb[k] * r.colorScale[k];
            if (smooth) SetValue(l, slot + k, va, (vb - va) * inv);
            else SetValue(l, slot + k, vb, 0.0f);
        }
    };
    colour(kSwValColor, FaceColor(a), FaceColor(b), colours);
    if (flags & kSwRfSecondary) colour(kSwValSecondary, FaceColor(a) + 8, FaceColor(b) + 8, 3);
    auto carried = [&](uint32_t slot, float va, float vb) {
        const float step = (vb - va) * inv;
        SetValue(l, slot, va + d * step, step);
    };
    // Per-pixel fog interpolates the distance, the factor forms the
    // vertices' factors, as the chain's fog stage reads them.
    if (flags & kSwRfFog) carried(kSwValFog, swFogVertexValue(&r, a), swFogVertexValue(&r, b));
    // The level-of-detail term q x rho^2 of each end comes from the unit's
    // own level-of-detail proc, which reads the line's ends and the
    // active unit.
    TextureState& textures = c->textures;
    const uint32_t activeUnit = c->gl.en.activeTexture;
    textures.lodLine[0] = a;
    textures.lodLine[1] = b;
    for (uint32_t u = 0; u < swTextureUnitCount(c) && u < kSwMaxUnits && u < kGcMaxTextureUnits; ++u) {
        const uint32_t unit = r.rasterFlags[u];
        if (!(unit & kSwRfTextured)) continue;
        const float wa = (unit & kSwRfPerspective) ? a->window[3] : 1.0f;
        const float wb = (unit & kSwRfPerspective) ? b->window[3] : 1.0f;
        const uint32_t slot = kSwValTexture + 5 * u;
        float ea[4], eb[4];
        for (uint32_t k = 0; k < 4; ++k) {
            ea[k] = a->texCoord[u][k] * wa;
            eb[k] = b->texCoord[u][k] * wb;
            carried(slot + k, ea[k], eb[k]);
        }
        const TexLodProc lod = textures.sampling[u].lod;
        float la = 0.0f, lb = 0.0f;
        if (lod) {
            c->gl.en.activeTexture = u;
            la = ea[3] * lod(c, ea[0], ea[1], ea[2], ea[3]);
            lb = eb[3] * lod(c, eb[0], eb[1], eb[2], eb[3]);
        }
        carried(slot + 4, la, lb);
    }
    c->gl.en.activeTexture = activeUnit;
    textures.lodLine[0] = textures.lodLine[1] = nullptr;
    if (flags & kSwRfDepth2) {
        const double za = a->window[2] * r.depthScale, zb = b->window[2] * r.depthScale;
        l.dz = (zb - za) * inv;
        l.z = za + d * l.dz;
    } else {
        l.z = l.dz = 0.0;
    }
}

// The span's values at pixel k of the line; a value the line does not
// carry starts and stays at 0.
void LoadSpanValues(GLContext* c, int64_t k) {
    SwRasterState& r = c->swr;
    const SwLineSetup& l = r.line;
    SwSpan& s = r.span;
    const auto offset = static_cast<float>(k);
    for (uint32_t i = 0; i < 4; ++i) {
        s.color[i] = l.active[kSwValColor + i] ? l.value[kSwValColor + i] + offset * l.step[kSwValColor + i] : 0.0f;
        s.dcolor[i] = l.active[kSwValColor + i] ? l.step[kSwValColor + i] : 0.0f;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t v = kSwValSecondary + i;
        s.secondary[i] = l.active[v] ? l.value[v] + offset * l.step[v] : 0.0f;
        s.dsecondary[i] = l.active[v] ? l.step[v] : 0.0f;
    }
    for (uint32_t u = 0; u < kSwMaxUnits; ++u) {
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t v = kSwValTexture + 5 * u + i;
            s.texture[u][i] = l.active[v] ? l.value[v] + offset * l.step[v] : 0.0f;
            s.dtexture[u][i] = l.active[v] ? l.step[v] : 0.0f;
        }
    }
    s.fog = l.active[kSwValFog] ? l.value[kSwValFog] + offset * l.step[kSwValFog] : 0.0f;
    s.dfog = l.active[kSwValFog] ? l.step[kSwValFog] : 0.0f;
    const bool depth = (r.rasterFlags[0] & kSwRfDepth2) != 0;
    s.z = depth ? ClampDepth(l.z + static_cast<double>(k) * l.dz) : 0;
    s.dz = depth ? ClampStep(l.dz) : 0;
    s.dz32 = depth ? ClampStep(l.dz * 32.0) : 0;
}

struct Walk {
    int64_t majorStart, minorStart;
    int32_t dir;
    uint32_t error;
    int64_t slope;
};

// Hands pixels [first, end) of the walk, offset `across` pixels in the
// minor direction, to the chain in pieces the span arrays hold.
template <typename PerPiece>
void EmitPieces(GLContext* c, const Walk& w, int64_t first, int64_t end, int64_t across, PerPiece perPiece) {
    SwRasterState& r = c->swr;
    SwSpan& s = r.span;
    const SwLineSetup& l = r.line;
    auto emit = [&](int64_t k, int64_t length, bool held) {
        const WalkPoint p = WalkTo(w.majorStart, w.minorStart + across, w.dir, w.error, w.slope, k);
        s.x = static_cast<int32_t>(l.yMajor ? p.minor : p.major);
        s.y = static_cast<int32_t>(l.yMajor ? p.major : p.minor);
        s.error = p.error;
        s.length = static_cast<int32_t>(length);
        LoadSpanValues(c, k);
        if (held) s.dz = s.dz32 = 0;
        perPiece(k);
        s.target = r.draw;
        if (r.lineChain.process) r.lineChain.process(c);
    };
    const bool depth = (r.rasterFlags[0] & kSwRfDepth2) != 0;
    constexpr double kTop = 4294967295.0;
    for (int64_t k = first; k < end; k += kSwSpanMax) {
        const int64_t length = std::min<int64_t>(end - k, kSwSpanMax);
        const double z0 = l.z + static_cast<double>(k) * l.dz;
        const double z1 = l.z + static_cast<double>(k + length - 1) * l.dz;
        if (!depth || (z0 >= 0.0 && z0 <= kTop && z1 >= 0.0 && z1 <= kTop)) {
            emit(k, length, false);
            continue;
        }
        // An offset line's vertices carry the offset unclamped, so its depth
        // may leave the buffer's range part way along: the pixels beyond
        // either end go as held pieces at that end's value, so no depth
        // wraps round the 32-bit scale to the near plane.
        if (l.dz == 0.0 || std::isnan(z0)) {
            emit(k, length, true);
            continue;
        }
        const double from = ((l.dz > 0.0 ? 0.0 : kTop) - z0) / l.dz, to = ((l.dz > 0.0 ? kTop : 0.0) - z0) / l.dz;
        const auto n = static_cast<double>(length);
        const auto lo = static_cast<int64_t>(std::clamp(std::ceil(from), 0.0, n));
        const auto hi = static_cast<int64_t>(std::clamp(std::floor(to) + 1.0, static_cast<double>(lo), n));
        if (lo > 0) emit(k, lo, true);
        if (hi > lo) emit(k + lo, hi - lo, false);
        if (length > hi) emit(k + hi, length - hi, true);
    }
}

void LoadSpanSteps(SwSpan& s, const SwLineSetup& l) {
    s.stepX = l.stepX;
    s.stepY = l.stepY;
    s.carryX = l.carryX;
    s.carryY = l.carryY;
    s.errorStep = static_cast<uint32_t>(l.slope);
    s.yMajor = static_cast<uint8_t>(l.yMajor);
}

}  // namespace

void swSetupLine(GLContext* context, const SwVertex* a, const SwVertex* b) {
    SwLineSetup& l = context->swr.line;
    l.a = a;
    l.b = b;
    l.pixelCount = 0;
    const double xa = a->window[0] + 0.5, ya = a->window[1] + 0.5;
    const double xb = b->window[0] + 0.5, yb = b->window[1] + 0.5;
    if (!Usable(xa) || !Usable(ya) || !Usable(xb) || !Usable(yb)) return;
    const double dx = xb - xa, dy = yb - ya;
    if (dx == 0.0 && dy == 0.0) return;
    l.yMajor = !(std::fabs(dx) > std::fabs(dy));
    const double majorA = l.yMajor ? ya : xa, majorB = l.yMajor ? yb : xb;
    const double minorA = l.yMajor ? xa : ya;
    const double majorDelta = majorB - majorA, minorDelta = l.yMajor ? dx : dy;
    // Round to nearest, ties to even, at any coordinate; the offset from
    // the centre of pixel n - 1 is then in [-0.5, 0.5].
    struct End {
        int64_t pixel;
        double fMajor, fMinor;
    };
    auto end = [&](double major, double minor) {
        const double n = std::nearbyint(major), m = std::nearbyint(minor);
        return End{static_cast<int64_t>(n) - 1, major - n, minor - m};
    };
    const End ea = end(majorA, minorA);
    const End eb = end(majorB, l.yMajor ? xb : yb);
    const int32_t dir = majorDelta > 0.0 ? 1 : -1;
    int64_t start, stop, count;
    if (dir > 0) {
        start = ea.pixel + (ea.fMajor + std::fabs(ea.fMinor) > 0.5 ? 1 : 0);
        stop = eb.pixel + (eb.fMajor + std::fabs(eb.fMinor) > 0.5 ? 1 : 0);
        count = stop - start;
    } else {
        start = ea.pixel - (std::fabs(ea.fMinor) - ea.fMajor > 0.5 ? 1 : 0);
        stop = eb.pixel - (std::fabs(eb.fMinor) - eb.fMajor > 0.5 ? 1 : 0);
        count = start - stop;
    }
    if (count <= 0) return;
    const double majorLength = std::fabs(majorDelta);
    const double d = (static_cast<double>(start + 1) - majorA) * dir;
    const double slope = minorDelta / majorLength;
    // Floor, not truncation: the fraction stays in [0, 1) for a line left
    // of or below the window's origin too.
    const double minorFirst = minorA + d * slope - std::max(l.width, 1) * 0.5;
    const double minorStart = std::floor(minorFirst);
    l.pixelCount = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    l.firstDistance = static_cast<float>(d);
    l.majorLength = static_cast<float>(majorLength);
    l.error = static_cast<uint32_t>(std::min((minorFirst - minorStart) * kFraction, kFraction - 1.0));
    l.slope = static_cast<int64_t>(slope * kFraction);
    const int32_t sx = dx > 0.0 ? 1 : -1, sy = dy > 0.0 ? 1 : -1;
    l.stepX = l.yMajor ? 0 : sx;
    l.stepY = l.yMajor ? sy : 0;
    l.carryX = sx;
    l.carryY = sy;
    l.startX = static_cast<int32_t>(l.yMajor ? minorStart : static_cast<double>(start));
    l.startY = static_cast<int32_t>(l.yMajor ? static_cast<double>(start) : minorStart);
}

void swDrawLine(GLContext* context, const SwVertex* a, const SwVertex* b) {
    SwRasterState& r = context->swr;
    SwLineSetup& l = r.line;
    SwSpan& s = r.span;
    swSetupLine(context, a, b);
    if (l.pixelCount <= 0) return;
    LoadValues(context, a, b, l.firstDistance);
    RestartStipple(context);
    const Walk w{l.yMajor ? l.startY : l.startX, l.yMajor ? l.startX : l.startY, l.yMajor ? l.stepY : l.stepX, l.error,
                 l.slope};
    LoadSpanSteps(s, l);
    s.widthCount = std::max(l.width, 1);
    // Only the pixels inside the clip box's columns (rows, for a y-major
    // line) and near its rows are walked; the stipple counts the rest.
    const int32_t* box = context->view.scissorRect;
    const int32_t majorLo = l.yMajor ? box[1] : box[0], majorHi = l.yMajor ? box[3] : box[2];
    const int32_t minorLo = l.yMajor ? box[0] : box[1], minorHi = l.yMajor ? box[2] : box[3];
    int64_t first, end;
    MajorRange(w.majorStart, w.dir, l.pixelCount, majorLo, majorHi, &first, &end);
    if (first < end) MinorRange(w.minorStart, w.error, w.slope, minorLo, minorHi, s.widthCount - 1, &first, &end);
    if (first >= end) {
        AdvanceStipple(context, l.pixelCount);
        return;
    }
    AdvanceStipple(context, first);
    EmitPieces(context, w, first, end, 0, [](int64_t) {});
    AdvanceStipple(context, l.pixelCount - end);
}

void swDrawLineSmooth(GLContext* context, const SwVertex* a, const SwVertex* b) {
    SwRasterState& r = context->swr;
    SwLineSetup& l = r.line;
    SwSpan& s = r.span;
    l.a = a;
    l.b = b;
    l.pixelCount = 0;
    const double xa = a->window[0], ya = a->window[1], xb = b->window[0], yb = b->window[1];
    if (!Usable(xa) || !Usable(ya) || !Usable(xb) || !Usable(yb)) return;
    const double dx = xb - xa, dy = yb - ya;
    if (dx == 0.0 && dy == 0.0) return;
    const double len = std::sqrt(dx * dx + dy * dy);
    const double ux = dx / len, uy = dy / len;
    l.yMajor = !(std::fabs(dx) > std::fabs(dy));
    const int32_t sx = dx > 0.0 ? 1 : -1, sy = dy > 0.0 ? 1 : -1;
    l.stepX = l.yMajor ? 0 : sx;
    l.stepY = l.yMajor ? sy : 0;
    l.carryX = sx;
    l.carryY = sy;
    const double majorA = l.yMajor ? ya : xa, minorA = l.yMajor ? xa : ya;
    const double majorDelta = l.yMajor ? dy : dx, minorDelta = l.yMajor ? dx : dy;
    const int32_t dir = majorDelta > 0.0 ? 1 : -1;
    const double majorLength = std::fabs(majorDelta);
    // The run starts at the pixel holding a; its centre is d from a in
    // the direction of travel.
    const double majorStart = std::floor(majorA);
    const double d = (majorStart + 0.5 - majorA) * dir;
    const double slope = minorDelta / majorLength;
    const double across = std::ceil(l.smoothWidth * len / majorLength);
    const int64_t perRun = static_cast<int64_t>(std::ceil(majorLength)) + 1;
    const int64_t runs = static_cast<int64_t>(across) + 1;
    const double minorFirst = minorA + d * slope - across * 0.5;
    const double minorStart = std::floor(minorFirst);
    l.majorLength = static_cast<float>(majorLength);
    l.firstDistance = static_cast<float>(d);
    l.error = static_cast<uint32_t>(std::min((minorFirst - minorStart) * kFraction, kFraction - 1.0));
    l.slope = static_cast<int64_t>(slope * kFraction);
    l.pixelCount = static_cast<int32_t>(std::min<int64_t>(perRun, INT32_MAX));
    LoadValues(context, a, b, static_cast<float>(d));
    RestartStipple(context);
    LoadSpanSteps(s, l);
    s.widthCount = 1;
    s.lineLength = static_cast<float>(len);
    const bool stipple = (r.rasterFlags[0] & kSwRfLineStipple) != 0;
    const int32_t repeat = std::max(context->gl.line.stippleRepeat, 1);
    if (stipple) {
        s.stipplePosition = static_cast<float>((s.stippleBit & 15) * repeat + s.stippleCount) - 0.5f;
        s.stippleScale = 1.0f / static_cast<float>(repeat);
    }
    auto dot = [&](double px, double py, double ex, double ey) { return px * ex + py * ey; };
    const double axialX = l.stepX, axialY = l.stepY;
    s.alongStep = static_cast<float>(dot(axialX, axialY, ux, uy));
    s.alongCarry = static_cast<float>(dot(sx, sy, ux, uy));
    s.acrossStep = static_cast<float>(dot(axialX, axialY, -uy, ux));
    s.acrossCarry = static_cast<float>(dot(sx, sy, -uy, ux));
    const Walk w{static_cast<int64_t>(majorStart), static_cast<int64_t>(minorStart), dir, l.error, l.slope};
    // Distances of pixel k of run j's path from a, along and across.
    auto centre = [&](int64_t k, int64_t j, double* along, double* acrossDistance) {
        const WalkPoint p = WalkTo(w.majorStart, w.minorStart + j, dir, w.error, w.slope, k);
        const double px = (l.yMajor ? p.minor : p.major) + 0.5 - xa;
        const double py = (l.yMajor ? p.major : p.minor) + 0.5 - ya;
        *along = dot(px, py, ux, uy);
        *acrossDistance = dot(px, py, -uy, ux);
    };
    const int32_t* box = context->view.scissorRect;
    const int32_t majorLo = l.yMajor ? box[1] : box[0], majorHi = l.yMajor ? box[3] : box[2];
    const int32_t minorLo = l.yMajor ? box[0] : box[1], minorHi = l.yMajor ? box[2] : box[3];
    int64_t k = 0;
    for (int64_t j = 0; j < runs; ++j) {
        // Each run starts at the first pixel more than half a pixel along.
        double along, acrossDistance;
        centre(k, j, &along, &acrossDistance);
        for (int guard = 0; along > -0.5 && guard < 8; ++guard) centre(--k, j, &along, &acrossDistance);
        for (int guard = 0; along <= -0.5 && guard < 8; ++guard) centre(++k, j, &along, &acrossDistance);
        int64_t first, end;
        MajorRange(w.majorStart + k * dir, dir, perRun, majorLo, majorHi, &first, &end);
        const WalkPoint p = WalkTo(w.majorStart, w.minorStart + j, dir, w.error, w.slope, k);
        if (first < end) MinorRange(p.minor, p.error, w.slope, minorLo, minorHi, 0, &first, &end);
        EmitPieces(context, w, k + first, k + end, j, [&](int64_t at) {
            double pa, pc;
            centre(at, j, &pa, &pc);
            s.along = static_cast<float>(pa);
            s.across = static_cast<float>(pc);
        });
    }
    if (stipple) {
        const auto t = static_cast<int64_t>(std::ceil(len));
        s.stippleBit = static_cast<int32_t>(((s.stippleBit & 15) + t / repeat) & 15);
        s.stippleCount = static_cast<int32_t>((s.stippleCount + t) % repeat);
    }
}
