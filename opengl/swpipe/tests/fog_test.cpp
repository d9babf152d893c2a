// Fog on the host path: glFogCoord*EXT through the addresses
// wglGetProcAddress hands out, fogged
// quads drawn through the gl* exports into a 32 bpp host surface, and the
// span, fragment and colour procs on hand-made spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "opengl/core/enables.h"
#include "opengl/core/viewport.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/options.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/fog.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/tests/host_buffers.h"
#include "platform/registry/registry.h"

namespace hlxtest {
namespace {

using FogCoordf = void(APIENTRY*)(GLfloat);
using FogCoordd = void(APIENTRY*)(GLdouble);
using FogCoordfv = void(APIENTRY*)(const GLfloat*);
using FogCoorddv = void(APIENTRY*)(const GLdouble*);

constexpr int32_t kW = 64, kH = 32;

// A host-path context drawing into a 32 bpp host back buffer, with
// glOrtho(0, W, 0, H, -1, 1) and dither off.
class Fog : public HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, privateKey());
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, privateKey(), optname::kFastPathsOff, 1);
        ASSERT_TRUE(Build());
        ASSERT_TRUE(MakeCurrent());
        gcDrawableSize(context(), &width_, &height_);
        ASSERT_GE(width_, kW);
        ASSERT_GE(height_, kH);
        ASSERT_TRUE(UseHostBuffers(context(), 32, width_, height_));
        platform::SetGlThreadDispatch(context()->currentDispatch);
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kW, 0, kH, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DITHER);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        coordf = reinterpret_cast<FogCoordf>(icdLookupProc("glFogCoordfEXT"));
        coordd = reinterpret_cast<FogCoordd>(icdLookupProc("glFogCoorddEXT"));
        coordfv = reinterpret_cast<FogCoordfv>(icdLookupProc("glFogCoordfvEXT"));
        coorddv = reinterpret_cast<FogCoorddv>(icdLookupProc("glFogCoorddvEXT"));
        ASSERT_TRUE(coordf && coordd && coordfv && coorddv);
        // Red quads fogged toward blue unless a test says otherwise.
        const GLfloat blue[4] = {0, 0, 1, 0};
        glFogfv(GL_FOG_COLOR, blue);
        glEnable(GL_FOG);
    }
    // Back-buffer pixel (x, y) as (r, g, b), y counted up the window.
    std::array<int, 3> Pixel(int32_t x, int32_t y) {
        const DrawableBuffer* b = context()->drawable->back;
        const int32_t row = gcDrawableFlipped(context()) ? height_ - 1 - y : y;
        uint32_t v;
        std::memcpy(&v, b->address + (static_cast<size_t>(row) * b->pitchPixels + x) * 4, 4);
        return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
    }
    // A quad over [x0, x1] x [0, H] with fog coordinates fl on the left and fr on the right.
    void Quad(float x0, float x1, float fl, float fr, float alpha = 1.0f) {
        glColor4f(1, 0, 0, alpha);
        glBegin(GL_QUADS);
        coordf(fl);
        glVertex2f(x0, 0);
        coordf(fr);
        glVertex2f(x1, 0);
        glVertex2f(x1, static_cast<float>(kH));
        coordf(fl);
        glVertex2f(x0, static_cast<float>(kH));
        glEnd();
    }
    // The colour a red pixel fogged toward blue by factor f stores (+-1 for rounding).
    void ExpectFogged(int32_t x, int32_t y, float f) {
        const std::array<int, 3> p = Pixel(x, y);
        EXPECT_NEAR(p[0], 255.0f * f, 1.01f) << "red at " << x;
        EXPECT_EQ(p[1], 0);
        EXPECT_NEAR(p[2], 255.0f * (1.0f - f), 1.01f) << "blue at " << x;
    }
    // glHint marks no validation group: the span chain takes the new hint
    // when it is next built, which toggling fog brings about.
    void Hint(GLenum hint) {
        glHint(GL_FOG_HINT, hint);
        glDisable(GL_FOG);
        glEnable(GL_FOG);
    }
    FogCoordf coordf = nullptr;
    FogCoordd coordd = nullptr;
    FogCoordfv coordfv = nullptr;
    FogCoorddv coorddv = nullptr;
    int32_t width_ = 0, height_ = 0;  // the drawable's
};

// The four entries store the current coordinate, inside glBegin/glEnd too,
// without an error.
TEST_F(Fog, CoordinateEntriesStoreTheCurrentValue) {
    const GLfloat f = -2.5f;
    const GLdouble d = 1e300;
    struct Row {
        const char* name;
        std::function<void()> call;
        float expected;
    };
    const Row rows[] = {
        {"f", [&] { coordf(0.25f); }, 0.25f},
        {"d", [&] { coordd(-3.0); }, -3.0f},
        {"fv", [&] { coordfv(&f); }, -2.5f},
        {"dv, beyond float", [&] { coorddv(&d); }, std::numeric_limits<float>::infinity()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glBegin(GL_POINTS);
        r.call();
        glEnd();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        GLfloat current = 0;
        glGetFloatv(GL_CURRENT_FOG_COORDINATE_EXT, &current);
        EXPECT_EQ(current, r.expected);
    }
}

// Whole quads at one fog coordinate, each mode by its formula.
TEST_F(Fog, FactorByModeOfTheCoordinate) {
    struct Row {
        const char* name;
        GLenum mode;
        float density, start, end;
        float coord;
        float f;
    };
    const Row rows[] = {
        {"linear, start = end: fog colour", GL_LINEAR, 1, 2, 2, 1.0f, 0.0f},
        {"exp, density 0: unchanged", GL_EXP, 0, 0, 1, 5.0f, 1.0f},
        {"exp2, density 0: unchanged", GL_EXP2, 0, 0, 1, 5.0f, 1.0f},
        {"linear, negative coordinate by its size", GL_LINEAR, 1, 0, 4, -1.0f, 0.75f},
        {"exp", GL_EXP, 0.5f, 0, 1, -2.0f, std::exp(-1.0f)},
        {"exp2", GL_EXP2, 0.5f, 0, 1, 2.0f, std::exp(-1.0f)},
        {"linear beyond the end: clamped", GL_LINEAR, 1, 0, 1, 3.0f, 0.0f},
    };
    glFogi(GL_FOG_COORDINATE_SOURCE_EXT, GL_FOG_COORDINATE_EXT);
    for (GLenum hint : {GL_FASTEST, GL_NICEST}) {
        Hint(hint);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (hint == GL_NICEST ? ", per pixel" : ", by vertex factors"));
            glFogi(GL_FOG_MODE, static_cast<GLint>(r.mode));
            glFogf(GL_FOG_DENSITY, r.density);
            glFogf(GL_FOG_START, r.start);
            glFogf(GL_FOG_END, r.end);
            Quad(0, kW, r.coord, r.coord);
            ExpectFogged(kW / 2, kH / 2, r.f);
        }
    }
}

// Fog leaves alpha alone: with a fog alpha of 0 a fragment of alpha 0.5
// still passes GL_GREATER 0.25 (fog runs before the alpha test).
TEST_F(Fog, AlphaIsKept) {
    glFogi(GL_FOG_COORDINATE_SOURCE_EXT, GL_FOG_COORDINATE_EXT);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 1);
    glFogf(GL_FOG_END, 1);
    glAlphaFunc(GL_GREATER, 0.25f);
    glEnable(GL_ALPHA_TEST);
    Quad(0, kW, 0, 0, 0.5f);
    ExpectFogged(kW / 2, kH / 2, 0.0f);
}

// Fog coordinates fl at the quad's left edge and 2 at the right, GL_LINEAR
// from 0 to 1: GL_FASTEST blends by the vertices' clamped factors
// interpolated, GL_NICEST by each pixel's interpolated coordinate. A quad
// reaching past the window's left edge is clipped there: the new vertices
// carry the coordinate of their place too.
TEST_F(Fog, AcrossAQuadByHint) {
    struct Row {
        const char* name;
        GLenum hint;
        float left, fl;  // the quad's left x and its coordinate there
    };
    const Row rows[] = {
        {"fastest", GL_FASTEST, 0, 0},
        {"nicest", GL_NICEST, 0, 0},
        {"nicest, clipped at the window's left", GL_NICEST, -kW, -1},
        {"fastest, clipped at the window's left", GL_FASTEST, -kW, -0.5f},
    };
    glFogi(GL_FOG_COORDINATE_SOURCE_EXT, GL_FOG_COORDINATE_EXT);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0);
    glFogf(GL_FOG_END, 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Hint(r.hint);
        Quad(r.left, kW, r.fl, 2);
        for (int32_t x : {4, 16, 40, 60}) {
            const float t = (x + 0.5f - r.left) / (kW - r.left);  // across the quad
            const float coord = r.fl + (2.0f - r.fl) * t;
            const float fl = std::clamp(1.0f - std::fabs(r.fl), 0.0f, 1.0f);  // the right edge's is 0
            const float f = r.hint == GL_NICEST ? std::clamp(1.0f - std::fabs(coord), 0.0f, 1.0f) : fl * (1.0f - t);
            ExpectFogged(x, kH / 2, f);
        }
    }
}

// Fog by the eye-space distance under the fragment-depth source: a
// translated modelview moves every vertex to eye z = -3, EXP density 0.5.
TEST_F(Fog, FragmentDepthSourceUsesEyeDistance) {
    glFogi(GL_FOG_COORDINATE_SOURCE_EXT, GL_FRAGMENT_DEPTH_EXT);
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, 0.5f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, 0, kH, 0, 10);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0, 0, -3);
    for (GLenum hint : {GL_FASTEST, GL_NICEST}) {
        SCOPED_TRACE(hint == GL_NICEST ? "per pixel" : "by vertex factors");
        Hint(hint);
        Quad(0, kW, 100, 100);  // coordinates the source ignores
        ExpectFogged(kW / 2, kH / 2, std::exp(-1.5f));
    }
}

// ---- the procs on hand-made spans and fragments ----

class FogProcs : public ::testing::Test {
protected:
    RasterContext k{};
    void SetUp() override {
        GLContext* c = k.get();
        c->gl.fog = GcFogState{GL_LINEAR, 1.0f, 0.0f, 1.0f, 1.0f, {0.0f, 0.0f, 1.0f, 0.0f}, 16.0f, GL_FOG_COORDINATE};
        k.Enable(kEnableFog);
        k.Validate();
    }
};

// A masked span: the dead pixel keeps its colour, and the fog value still
// advances past it. Factors from v = 0 by 0.25 per pixel.
TEST_F(FogProcs, MaskedSpanAdvancesPastDeadPixels) {
    SwSpan& s = k->swr.span;
    s.length = 4;
    s.fog = 0.0f;
    s.dfog = 0.25f;
    for (int i = 0; i < 4; ++i) {
        s.colors[i][0] = 255.0f;
        s.colors[i][1] = s.colors[i][2] = 0.0f;
        s.colors[i][3] = 128.0f;
    }
    s.mask[0] = 0xB0000000u;  // pixels 0, 2, 3 live
    for (const auto& proc : {&swFogSpanFactorMasked, &swFogSpanPerPixelMasked}) {
        SCOPED_TRACE(proc == &swFogSpanFactorMasked ? "factors" : "per pixel, linear 0 to 1 of |v|");
        for (int i = 0; i < 4; ++i) s.colors[i][0] = 255.0f, s.colors[i][2] = 0.0f;
        EXPECT_FALSE(proc(k.get()));
        const float factor[4] = {0.0f, -1.0f, 0.5f, 0.75f};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            // Per pixel, linear from 0 to 1 turns v into 1 - v.
            const float f = proc == &swFogSpanFactorMasked ? factor[i] : 1.0f - factor[i];
            if (i == 1) {
                EXPECT_EQ(s.colors[i][0], 255.0f);
                EXPECT_EQ(s.colors[i][2], 0.0f);
            } else {
                EXPECT_FLOAT_EQ(s.colors[i][0], 255.0f * f);
                EXPECT_FLOAT_EQ(s.colors[i][2], 255.0f * (1.0f - f));
            }
            EXPECT_EQ(s.colors[i][3], 128.0f) << "alpha kept";
        }
    }
}

// Colour index: the index gains (1 - f) times the fog index, nothing else moves.
TEST_F(FogProcs, ColourIndexAddsTheFogIndex) {
    GLContext* c = k.get();
    c->formatRecord.rgbaMode = 0;
    const float in[4] = {3.0f, 7.0f, 7.0f, 7.0f};
    float out[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    swFogColor(c, out, in, 0.0f);
    EXPECT_EQ(out[0], 19.0f);
    EXPECT_EQ(out[1], -1.0f) << "only the index is written";
    swFogColor(c, out, in, 0.75f);
    EXPECT_EQ(out[0], 7.0f);
    SwFragment fragment{0, 0, 0, {5.0f, 0.0f, 0.0f, 0.0f}};
    swFogFragment(c, &fragment, -1.0f);  // |value| 1 is the end: f = 0
    EXPECT_EQ(fragment.color[0], 21.0f);
}

// An RGBA fragment blends toward the scaled fog colour by its own distance.
TEST_F(FogProcs, FragmentAndColourBlends) {
    GLContext* c = k.get();
    SwFragment fragment{0, 0, 0, {255.0f, 0.0f, 0.0f, 64.0f}};
    swFogFragment(c, &fragment, -0.25f);  // f = 0.75
    EXPECT_FLOAT_EQ(fragment.color[0], 191.25f);
    EXPECT_FLOAT_EQ(fragment.color[2], 63.75f);
    EXPECT_EQ(fragment.color[3], 64.0f);
    const float in[4] = {1.0f, 0.5f, 0.0f, 0.5f};
    float out[4] = {};
    swFogColor(c, out, in, 0.5f);  // GL units, the unscaled fog colour
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    EXPECT_EQ(out[3], 0.5f);
    // A factor that is not a number fogs fully rather than passing NaN on.
    swFogColor(c, out, in, std::nanf(""));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 1.0f);
}

// The picker: the vertex factor proc by mode, and nothing with fog off.
TEST_F(FogProcs, PickerFollowsModeAndEnable) {
    GLContext* c = k.get();
    EXPECT_EQ(c->sw.fogProc, &swFogFactorLinear);
    EXPECT_EQ(c->swr.fogFragmentProc, &swFogFragment);
    EXPECT_EQ(c->swr.fogColorProc, &swFogColor);
    c->gl.fog.mode = GL_EXP2;
    k.Validate();
    EXPECT_EQ(c->sw.fogProc, &swFogFactorExp);
    k.Disable(kEnableFog);
    k.Validate();
    EXPECT_EQ(c->sw.fogProc, nullptr);
    EXPECT_EQ(c->swr.fogFragmentProc, nullptr);
    EXPECT_EQ(c->swr.fogColorProc, nullptr);
}

}  // namespace
}  // namespace hlxtest
