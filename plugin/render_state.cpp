// Render flags, depth offsets, transparency, line smoothing and the
// screen-door patterns of a GfxWindow.
#include "plugin/render_state.h"

#include <GL/gl.h>

#include <array>

#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/hit_test.h"
#include "plugin/window_lines.h"

namespace {

// Ordered thresholds of the 8 x 8 screen door: entry k stands for
// 256 x (4 k + 2).
constexpr uint8_t kDoor[8][8] = {
    {63, 15, 51, 3, 60, 12, 48, 0},  {31, 47, 19, 35, 28, 44, 16, 32}, {55, 7, 59, 11, 52, 4, 56, 8},
    {23, 39, 27, 43, 20, 36, 24, 40}, {61, 13, 49, 1, 62, 14, 50, 2},  {29, 45, 17, 33, 30, 46, 18, 34},
    {53, 5, 57, 9, 54, 6, 58, 10},   {21, 37, 25, 41, 22, 38, 26, 42},
};

using Stipples = std::array<std::array<uint8_t, 128>, kStipplePatterns>;

// Builds the patterns at compile time, each with one more cell set than the one before. The
// threshold comes to 1024 * (p + 1), so a bit is set where its kDoor entry is at most p: pattern 0
// sets one cell in 64, pattern 31 sets 32, pattern 63 sets all.
constexpr Stipples BuildStipples() {
    Stipples out{};
    for (int p = 0; p < kStipplePatterns; ++p) {
        const int level = 63 - p;
        const int threshold = 65536 - 1024 * level;
        for (int row = 0; row < 32; ++row) {
            uint8_t bits = 0;
            for (int b = 0; b < 8; ++b)
                if (256 * (4 * kDoor[row % 8][b] + 2) < threshold) bits = static_cast<uint8_t>(bits | (1u << b));
            // OpenGL wants rows of 32 bits, so the 8-cell row is repeated four times.
            for (int byte = 0; byte < 4; ++byte) out[p][row * 4 + byte] = bits;
        }
    }
    return out;
}

constexpr Stipples kStipples = BuildStipples();

bool HitTesting(const GfxWindow* w) { return (w->effectiveFlags & kFlagHitTest) != 0; }

void Switch(GLenum cap, int32_t on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// Turns texturing on or off on every unit the window drives; a unit with no
// texture bound stays off.
void SetTexturing(GfxWindow* w, int32_t on) {
    const int32_t units = UsableTextureUnits();
    for (int32_t unit = 0; unit < units; ++unit) {
        if (units > 1) gProcs.activeTexture(GL_TEXTURE0 + static_cast<uint32_t>(unit));
        GLint bound = 0;
        // The binding is asked for only when turning on; a unit with nothing bound is passed over.
        if (on) glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (on && bound) {
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        } else if (!on) {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    // The loop moved the active unit, so the window's own choice is put back for the texture calls
    // that follow.
    if (units > 1) gProcs.activeTexture(GL_TEXTURE0 + static_cast<uint32_t>(w->activeUnit));
    // Records the request, even if no unit had a texture to enable.
    w->texturingOn = on ? 1 : 0;
}

}  // namespace

// Indexes outside the table are clamped to its nearest end, so the pointer is never null. The
// pattern is static and needs no freeing.
const uint8_t* StipplePattern(int32_t p) {
    if (p < 0) p = 0;
    if (p >= kStipplePatterns) p = kStipplePatterns - 1;
    return kStipples[static_cast<size_t>(p)].data();
}

// Callers pass masked flag bits, which are first reduced to 0 or 1; compared raw, a bit such as 4
// would never equal the cached 1. OpenGL is touched only where the cache differs, so code that
// switches lighting or texturing directly must update the cache too.
void SetShadingState(GfxWindow* w, int32_t lit, int32_t textured) {
    lit = lit ? 1 : 0;
    textured = textured ? 1 : 0;
    if (lit != w->lightingOn) {
        MakeCurrent(w);
        glShadeModel(lit ? GL_SMOOTH : GL_FLAT);
        Switch(GL_LIGHTING, lit);
        w->lightingOn = lit;
    }
    if (textured != w->texturingOn) {
        MakeCurrent(w);
        SetTexturing(w, textured);
    }
}

void SetPolygonMode(GfxWindow* w, int32_t line) {
    line = line ? 1 : 0;
    // Trusts the cached mode. DrawWireMesh sets the mode directly and therefore rewrites
    // polygonModeLine before it returns.
    if (line == w->polygonModeLine) return;
    MakeCurrent(w);
    glPolygonMode(GL_FRONT_AND_BACK, line ? GL_LINE : GL_FILL);
    w->polygonModeLine = line;
}

void SetPerspectiveHint(GfxWindow* w, int32_t nicest) {
    MakeCurrent(w);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, nicest ? GL_NICEST : GL_FASTEST);
}

// Chooses the window's drawing procedures from the effective flags, then sends OpenGL the
// differences. Hit testing swaps the procedures and returns with appliedFlags untouched, so the
// later return to drawing is compared with what OpenGL really holds.
void ApplyRenderFlags(GfxWindow* w) {
    const uint32_t f = w->effectiveFlags;
    if (f & kFlagHitTest) {
        w->clearProc = &ResetHitState;
        w->windowTextProc = nullptr;
        w->windowPolylineProc = &HitPolyline;
        w->windowPolygonProc = &HitPolygon;
        w->windowStripProc = &HitStrip;
        return;
    }
    w->windowPolygonProc = nullptr;
    w->windowStripProc = nullptr;
    w->windowTextProc = &DrawWindowTextGL;
    if (f & kFlagZBuffer) {
        w->clearProc = &ClearColorAndDepth;
        w->windowPolylineProc = &MakeCurrentOnly;
    } else {
        w->clearProc = &ClearColorOnly;
        const uint32_t litTextured = f & (kFlagLit | kFlagTextured);
        // Lit and textured counts as coloured, and so does lit alone unless the shade limit is 1.
        const bool colored = litTextured == (kFlagLit | kFlagTextured) ||
                             (litTextured == kFlagLit && !(f & kFlagShadeLimit1));
        w->windowPolylineProc = colored ? &DrawWindowPolylineUnlessColored : &DrawWindowPolylineGL;
    }
    // Before the window is ready the procedures are set but appliedFlags is not, so the
    // differences remain to be sent by a later call.
    if (!w->ready) return;
    MakeCurrent(w);
    const uint32_t changed = f ^ w->appliedFlags;
    if (changed & kFlagTwoSided) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, (f & kFlagTwoSided) ? 1 : 0);
    if (changed & kFlagZBuffer) Switch(GL_DEPTH_TEST, f & kFlagZBuffer);
    // Two-sided drawing overrides culling, so a change in either flag means working it out again.
    if (changed & (kFlagBackCull | kFlagTwoSided))
        Switch(GL_CULL_FACE, (f & (kFlagBackCull | kFlagTwoSided)) == kFlagBackCull);
    if (changed & kFlagTextured) SetTexturing(w, (f & kFlagTextured) ? 1 : 0);
    if (changed & kFlagVertexColors) Switch(GL_COLOR_MATERIAL, f & kFlagVertexColors);
    if (changed & kFlagEmissionTracking)
        glColorMaterial(GL_FRONT_AND_BACK, (f & kFlagEmissionTracking) ? GL_EMISSION : GL_AMBIENT_AND_DIFFUSE);
    SetPolygonMode(w, f & kFlagWire);
    w->appliedFlags = f;
}

// Kind -1 offsets lines and acts only in line mode; kind 0 offsets fills.
void GfxWindow::SetDepthOffset(int32_t kind, int32_t on, int32_t) {
    if (HitTesting(this)) return;
    MakeCurrent(this);
    if (kind == -1) {
        if (!polygonModeLine) return;
        if (on) {
            glPolygonOffset(-2, -1);
            glEnable(GL_POLYGON_OFFSET_LINE);
        } else {
            glDisable(GL_POLYGON_OFFSET_LINE);
            // Lines and fills share one offset value in OpenGL, so the usual one is put back for
            // fills.
            glPolygonOffset(1, 1);
        }
    } else if (kind == 0) {
        fillOffsetRequested = 1;
        Switch(GL_POLYGON_OFFSET_FILL, on);
    } else {
        fillOffsetRequested = 0;
    }
}

namespace {
// The word is compared directly with the argument, so callers must pass exactly 0 or 1.
void SetApplied(GLenum cap, int32_t on, int32_t* word) {
    if (*word == on) return;
    Switch(cap, on);
    *word = on;
}

// Blending serves transparency and smooth lines alike: it is on while
// either wants it, so that one letting go leaves the other's drawing as it
// asked.
void SetBlending(GfxWindow* w, int32_t forTransparency, int32_t forLines) {
    // Read before the words are overwritten. If smoothing ends while transparency is still on,
    // before and after are both 1 and blending stays enabled.
    const int32_t before = w->blendingOn || w->smoothLinesOn;
    w->blendingOn = forTransparency;
    w->smoothLinesOn = forLines;
    const int32_t after = forTransparency || forLines;
    if (after != before) Switch(GL_BLEND, after);
}
}  // namespace

bool BlendingOn(const GfxWindow* w) { return w->blendingOn || w->smoothLinesOn; }

void GfxWindow::SetTransparency(uint32_t tflags) {
    if (!(effectiveFlags & kFlagBlendedTransparency) || (effectiveFlags & (kFlagHitTest | kFlagWire))) return;
    MakeCurrent(this);
    // Blended transparency draws the see-through part behind an alpha test
    // that keeps opaque texels for the depth-writing pass.
    constexpr float kOpaque = 0.996f;
    // Both bits select the see-through pass: blending on, depth writes off. Bit 0x20000 alone
    // selects the opaque pass, and without it the alpha test goes off.
    if ((tflags & 0x20000) && (tflags & 0x40000)) {
        SetBlending(this, 1, smoothLinesOn);
        // With 8-bit alpha the bound falls between 253 and 254, so 254 and 255 count as opaque and
        // the two passes share no texel.
        glAlphaFunc(GL_LESS, kOpaque);
        SetApplied(GL_ALPHA_TEST, 1, &alphaTestOn);
        if (depthWritesOn) {
            glDepthMask(GL_FALSE);
            depthWritesOn = 0;
        }
    } else {
        // Blending stays on here if smooth lines still want it.
        SetBlending(this, 0, smoothLinesOn);
        if (tflags & 0x20000) {
            glAlphaFunc(GL_GEQUAL, kOpaque);
            SetApplied(GL_ALPHA_TEST, 1, &alphaTestOn);
        } else {
            SetApplied(GL_ALPHA_TEST, 0, &alphaTestOn);
        }
        if (!depthWritesOn) {
            glDepthMask(GL_TRUE);
            depthWritesOn = 1;
        }
    }
}

// The request is remembered even during hit testing, but smoothing takes effect only when bit 0 is
// set and the settings allow it.
void GfxWindow::SetLineSmoothing(uint32_t lflags) {
    lineSmoothingRequested = lflags;
    if (HitTesting(this)) return;
    lineSmoothingApplied = lflags;
    const int32_t smooth = (lflags & 1) && gSettings.aaLines ? 1 : 0;
    if (smooth == smoothLinesOn) return;
    MakeCurrent(this);
    Switch(GL_LINE_SMOOTH, smooth);
    // This also updates smoothLinesOn, which the early return above relies on at the next call.
    SetBlending(this, blendingOn, smooth);
    if (smooth) {
        glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
        glLineWidth(1.5f);
    } else {
        glLineWidth(1.0f);
    }
}
