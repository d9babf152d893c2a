// The vector span forms against the plain ones: a table of scenes drawn
// through the exports into host-memory colour and depth buffers once with
// the plain span forms and once at each register width the processor runs,
// every byte of both buffers compared. The buffers start from the same
// pattern, so stores and depth writes that should not happen show too.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/first_primitive.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/span_wide.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/tests/host_buffers.h"
#include "opengl/textures/pixel_transfer.h"

namespace {

constexpr int32_t kW = 640, kH = 480;

struct Format {
    int colorBits;
    bool alpha;
    int depthBits;
};

std::string FormatName(const testing::TestParamInfo<Format>& info) {
    const Format& f = info.param;
    return "Color" + std::to_string(f.colorBits) + (f.alpha ? "a" : "") + "Depth" + std::to_string(f.depthBits);
}

void Tri(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2, float z2) {
    glColor4f(1.0f, 0.2f, 0.0f, 0.9f);
    glVertex3f(x0, y0, z0);
    glColor4f(0.1f, 0.9f, 0.3f, 0.4f);
    glVertex3f(x1, y1, z1);
    glColor4f(0.2f, 0.3f, 1.0f, 0.0f);
    glVertex3f(x2, y2, z2);
}

// Triangles of every span length from one pixel to a few hundred, at
// fractional corners and odd starting columns, one crossing the depth of
// another so the test passes part of a span.
void Shapes() {
    glBegin(GL_TRIANGLES);
    Tri(3.3f, 2.7f, -0.5f, 301.6f, 17.2f, 0.6f, 40.1f, 140.9f, 0.1f);
    Tri(20.5f, 10.25f, 0.7f, 250.75f, 120.3f, -0.8f, 5.1f, 90.6f, 0.2f);
    Tri(400.2f, 5.5f, 0.0f, 407.9f, 9.1f, 0.3f, 401.0f, 15.8f, -0.3f);
    for (int i = 0; i < 12; ++i) {
        const float x = 320.0f + 23.0f * static_cast<float>(i) * 0.97f, y = 160.0f + static_cast<float>(i % 5) * 7.3f;
        Tri(x, y, 0.9f - 0.1f * i, x + 3.0f + i, y + 1.5f, -0.4f, x + 1.0f, y + 4.0f + 0.5f * i, 0.05f * i);
    }
    glEnd();
    // Out-of-range colours overshoot the buffer's limit and go below zero
    // along the way.
    glBegin(GL_TRIANGLES);
    glColor4f(2.5f, -1.0f, 0.5f, 1.0f);
    glVertex3f(100.0f, 200.0f, 0.3f);
    glColor4f(-0.5f, 1.5f, 0.5f, 1.0f);
    glVertex3f(380.0f, 210.0f, 0.3f);
    glColor4f(0.5f, 0.5f, 3.0f, 1.0f);
    glVertex3f(200.0f, 300.0f, 0.3f);
    glEnd();
}

struct Scene {
    const char* name;
    std::function<void()> state;
    bool wide;  // whether the scene's chain takes a vector form
};

const Scene kScenes[] = {
    {"flat", [] { glShadeModel(GL_FLAT); }, true},
    {"smooth", [] {}, true},
    {"smoothDepthLess",
     [] {
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_LESS);
     },
     true},
    {"flatDepthGequalNoWrite",
     [] {
         glShadeModel(GL_FLAT);
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_GEQUAL);
         glDepthMask(GL_FALSE);
     },
     true},
    {"depthNotequal",
     [] {
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_NOTEQUAL);
     },
     true},
    {"depthGreater",
     [] {
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_GREATER);
     },
     true},
    {"depthAlways",
     [] {
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_ALWAYS);
     },
     true},
    {"depthEqualLequal",
     [] {
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_LEQUAL);
     },
     true},
    {"scissor",
     [] {
         glEnable(GL_SCISSOR_TEST);
         glScissor(37, 21, 201, 150);
         glEnable(GL_DEPTH_TEST);
     },
     true},
    {"viewportPastTheWindow",
     [] {
         // Geometry past the left edge: the clip stage masks the spans.
         glViewport(-61, -13, kW, kH);
         glShadeModel(GL_FLAT);
     },
     true},
    {"viewportPastTheWindowDepth",
     [] {
         // Masked depth test and store over groups straddling the left edge.
         glViewport(-61, -13, kW, kH);
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_LEQUAL);
     },
     true},
    {"stipple",
     [] {
         GLubyte pattern[128];
         for (int i = 0; i < 128; ++i) pattern[i] = static_cast<GLubyte>(0x5A ^ (i * 37));
         glPolygonStipple(pattern);
         glEnable(GL_POLYGON_STIPPLE);
     },
     true},
    {"lit",
     [] {
         glEnable(GL_LIGHTING);
         glEnable(GL_LIGHT0);
         glEnable(GL_COLOR_MATERIAL);
         glEnable(GL_DEPTH_TEST);
     },
     true},
    {"alphaTestThenDepth",
     [] {
         glEnable(GL_ALPHA_TEST);
         glAlphaFunc(GL_GREATER, 0.3f);
         glEnable(GL_DEPTH_TEST);
     },
     true},
    {"fog",
     [] {
         glEnable(GL_FOG);
         glFogi(GL_FOG_MODE, GL_LINEAR);
         glFogf(GL_FOG_START, -1.0f);
         glFogf(GL_FOG_END, 1.0f);
     },
     true},
    {"blend",
     [] {
         glEnable(GL_BLEND);
         glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
         glEnable(GL_DEPTH_TEST);
     },
     false},
    {"colorMask",
     [] {
         glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
         glEnable(GL_DEPTH_TEST);
     },
     true},
};

class WideSpans : public hlxtest::HostPathTest, public testing::WithParamInterface<Format> {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(Open(GetParam()));
    }
    bool Open(const Format& format) {
        if (!StartHost()) return false;
        GLContext* k = context();
        BackendProcs& b = k->backend;
        b.pickPointProcs = &swPickPointProcs;
        b.pickTriangleProcs = &swPickTriangleProcs;
        b.pickLineProcs = &swPickLineProcs;
        swResetPrimitiveEntries(k);
        ClipTriangles();
        PixelFormatRecord& f = k->formatRecord;
        if (format.colorBits == 16) {
            f.redMask = 0xF800, f.greenMask = 0x07E0, f.blueMask = 0x001F;
            f.redBits = 5, f.greenBits = 6, f.blueBits = 5;
        } else {
            f.redMask = 0xFF0000, f.greenMask = 0xFF00, f.blueMask = 0xFF;
            f.redBits = f.greenBits = f.blueBits = 8;
        }
        f.alphaMask = format.alpha ? 0xFF000000u : 0, f.alphaBits = format.alpha ? 8 : 0;
        f.colorBits = format.colorBits;
        f.depthBits = format.depthBits;
        k->swr.ready = 0;
        swAttachRasterBuffers(k);
        pixBuildUbyteTables(k);
        DrawablePrivate* d = k->drawable;
        if (!d || !hlxtest::UseHostBuffers(k, format.colorBits, kW, kH)) return false;
        if (format.depthBits == 16) {
            // Two-byte elements, as a 16-bit depth buffer keeps them.
            icdFreeHostBuffer(d->depth, d);
            icdInitHostBuffer(d->depth, 16);
            d->depth->depthBits = 16;
            if (!icdAllocHostBuffer(d->depth, kW, kH, d)) return false;
        }
        d->bufferWidth = kW;
        d->bufferHeight = kH;
        return glGetError() == GL_NO_ERROR;
    }

    // Every state a scene may change, back to the defaults the scenes start from.
    void Reset() {
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kW, 0, kH, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glShadeModel(GL_SMOOTH);
        for (GLenum e : {GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_POLYGON_STIPPLE, GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL,
                         GL_ALPHA_TEST, GL_FOG, GL_BLEND, GL_CULL_FACE})
            glDisable(e);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    // Both buffers filled with the same pseudo-random bytes before each run.
    void Fill() {
        uint32_t seed = 12345;
        for (DrawableBuffer* b : {context()->drawable->back, context()->drawable->depth}) {
            for (int32_t y = 0; y < kH; ++y) {
                uint8_t* row = Row(b, y);
                for (int32_t i = 0; i < kW * b->bytesPerPixel; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    row[i] = static_cast<uint8_t>(seed >> 24);
                }
            }
        }
    }
    static uint8_t* Row(DrawableBuffer* b, int32_t y) {
        return b->address + static_cast<ptrdiff_t>(y) * b->pitchPixels * b->bytesPerPixel;
    }
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> out;
        for (DrawableBuffer* b : {context()->drawable->back, context()->drawable->depth})
            for (int32_t y = 0; y < kH; ++y) {
                const uint8_t* row = Row(b, y);
                out.insert(out.end(), row, row + kW * b->bytesPerPixel);
            }
        return out;
    }

    // The scene drawn at `width`, dithering as asked: the bytes of both
    // buffers afterwards, and the chain it drew with.
    std::vector<uint8_t> Draw(const Scene& scene, uint8_t width, bool dither, SwSpanChain* chain,
                              void (*shapes)() = &Shapes) {
        GLContext* k = context();
        k->swr.spanWidth = width;
        Reset();
        if (dither) glEnable(GL_DITHER);
        else glDisable(GL_DITHER);
        scene.state();
        // The pickers run again at the next draw, at the width just set.
        gcMarkGroup(k, VALIDATE_DRAW_SURFACE);
        Fill();
        shapes();
        glFinish();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        *chain = k->swr.chain;
        return Bytes();
    }
};

bool SameChain(const SwSpanChain& a, const SwSpanChain& b) {
    if (a.n != b.n) return false;
    for (uint32_t i = 0; i < a.n; ++i)
        if (a.plain[i] != b.plain[i] || a.masked[i] != b.masked[i]) return false;
    return true;
}

std::vector<uint8_t> Widths() {
    std::vector<uint8_t> w = {kSwSpanWidth128};
    if (swWidestSpanWidth() >= kSwSpanWidth256) w.push_back(kSwSpanWidth256);
    return w;
}

TEST_P(WideSpans, EveryWidthWritesThePlainFormsBytes) {
    for (const Scene& scene : kScenes)
        for (bool dither : {false, true}) {
            SCOPED_TRACE(testing::Message() << scene.name << (dither ? " dithered" : ""));
            Fill();
            const std::vector<uint8_t> before = Bytes();
            SwSpanChain plainChain{}, chain{};
            const std::vector<uint8_t> plain = Draw(scene, kSwSpanWidthPlain, dither, &plainChain);
            size_t changed = 0;
            for (size_t i = 0; i < plain.size(); ++i) changed += plain[i] != before[i];
            ASSERT_GT(changed, 5000u) << "the scene drew next to nothing";
            for (uint8_t width : Widths()) {
                SCOPED_TRACE(testing::Message() << "width " << static_cast<int>(width));
                const std::vector<uint8_t> got = Draw(scene, width, dither, &chain);
                if (scene.wide) {
                    EXPECT_FALSE(SameChain(chain, plainChain)) << "no vector form in the chain";
                }
                ASSERT_EQ(got.size(), plain.size());
                size_t first = got.size();
                for (size_t i = 0; i < got.size() && first == got.size(); ++i)
                    if (got[i] != plain[i]) first = i;
                EXPECT_EQ(first, got.size()) << "first differing byte " << first << " of " << got.size() << ": "
                                             << static_cast<int>(got[first < got.size() ? first : 0]) << " vs "
                                             << static_cast<int>(plain[first < got.size() ? first : 0]);
            }
        }
}

// Storage of exactly the window's pixels, no slack before the first row,
// between rows or after the last, in place of a buffer's own for as long
// as it lives: a pixel touched left of the window on the first row, or
// right of it on the last, is outside the allocation.
class ExactStorage {
public:
    explicit ExactStorage(DrawableBuffer* b)
        : b_(b), address_(b->address), address2_(b->address2), sizeBytes_(b->sizeBytes),
          pitchPixels_(b->pitchPixels), pitchBytes_(b->pitchBytes),
          memory_(new uint8_t[static_cast<size_t>(kW) * kH * b->bytesPerPixel]) {
        b->address = b->address2 = memory_.get();
        b->pitchPixels = kW;
        b->pitchBytes = kW * b->bytesPerPixel;
        b->sizeBytes = kW * kH * b->bytesPerPixel;
    }
    ~ExactStorage() {
        b_->address = address_, b_->address2 = address2_, b_->sizeBytes = sizeBytes_;
        b_->pitchPixels = pitchPixels_, b_->pitchBytes = pitchBytes_;
    }
    ExactStorage(const ExactStorage&) = delete;
    ExactStorage& operator=(const ExactStorage&) = delete;

private:
    DrawableBuffer* b_;
    uint8_t* address_;
    uint8_t* address2_;
    int32_t sizeBytes_, pitchPixels_, pitchBytes_;
    std::unique_ptr<uint8_t[]> memory_;
};

// The whole viewport covered, every row from the first to the last, by a
// far quad and a near triangle crossing it in depth.
void CoverViewport() {
    glBegin(GL_TRIANGLES);
    Tri(0.0f, 0.0f, 0.4f, kW, 0.0f, -0.2f, kW, kH, 0.4f);
    Tri(0.0f, 0.0f, 0.4f, kW, kH, 0.4f, 0.0f, kH, -0.2f);
    Tri(0.0f, 0.0f, -0.9f, kW * 0.7f, kH, 0.9f, 0.0f, kH, 0.0f);
    glEnd();
}

// Viewports moved past the left edge by 1 to 13 pixels put the first
// lanes of each row's first groups outside the window (every count of dead
// lanes at 4 and 8 lanes), past the right edge the last ones; the shapes
// cover the first and last rows, so on exactly-sized buffers a dead lane
// read or written is outside the allocation.
const Scene kEdgeScenes[] = {
    {"leftFlatDepthLess",
     [] {
         glViewport(-13, 0, kW, kH);
         glShadeModel(GL_FLAT);
         glEnable(GL_DEPTH_TEST);
     },
     true},
    {"leftSmoothDepthLequal",
     [] {
         glViewport(-6, 0, kW, kH);
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_LEQUAL);
     },
     true},
    {"leftSmoothDepthGequalNoWrite",
     [] {
         glViewport(-7, 0, kW, kH);
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_GEQUAL);
         glDepthMask(GL_FALSE);
     },
     true},
    {"leftSmooth", [] { glViewport(-3, 0, kW, kH); }, true},
    {"leftFlat",
     [] {
         glViewport(-1, 0, kW, kH);
         glShadeModel(GL_FLAT);
     },
     true},
    {"leftColorMaskDepthAlways",
     [] {
         glViewport(-5, 0, kW, kH);
         glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_ALWAYS);
     },
     true},
    {"rightSmoothDepthLess",
     [] {
         glViewport(3, 0, kW, kH);
         glEnable(GL_DEPTH_TEST);
     },
     true},
    {"rightFlat",
     [] {
         glViewport(7, 0, kW, kH);
         glShadeModel(GL_FLAT);
     },
     true},
};

TEST_P(WideSpans, GroupsAcrossTheWindowEdgeTouchOnlyItsPixels) {
    DrawablePrivate* d = context()->drawable;
    ExactStorage color(d->back), depth(d->depth);
    for (const Scene& scene : kEdgeScenes)
        for (bool dither : {false, true}) {
            SCOPED_TRACE(testing::Message() << scene.name << (dither ? " dithered" : ""));
            SwSpanChain plainChain{}, chain{};
            const std::vector<uint8_t> plain = Draw(scene, kSwSpanWidthPlain, dither, &plainChain, &CoverViewport);
            for (uint8_t width : Widths()) {
                SCOPED_TRACE(testing::Message() << "width " << static_cast<int>(width));
                const std::vector<uint8_t> got = Draw(scene, width, dither, &chain, &CoverViewport);
                EXPECT_FALSE(SameChain(chain, plainChain)) << "no vector form in the chain";
                EXPECT_TRUE(got == plain) << "the vector forms wrote other bytes than the plain ones";
            }
        }
}

// A quad whose window depth falls from 12 units of a 24-bit buffer at its
// left edge to the near plane at its right: a step below one unit of the
// buffer per pixel, over a black colour buffer and a depth buffer at 1.0.
constexpr int32_t kNearQuadLeft = 10, kNearQuadRight = 208, kNearQuadRows = 10;
void NearPlaneQuad() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthRange(0.0, 12.0 / 16777215.0);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(kNearQuadLeft, 10.0f, -1.0f);
    glVertex3f(kNearQuadRight, 10.0f, 1.0f);
    glVertex3f(kNearQuadRight, 10.0f + kNearQuadRows, 1.0f);
    glVertex3f(kNearQuadLeft, 10.0f + kNearQuadRows, -1.0f);
    glEnd();
    glDepthRange(0.0, 1.0);
}

// Every pixel of the quad passes GL_LESS against the cleared buffer, at
// every width: the depth walk stays between the span's two ends, never
// below 0 (where it would wrap to the far plane and fail).
TEST_P(WideSpans, SpanFallingToTheNearPlaneKeepsEveryPixel) {
    const Scene scene{"nearPlaneLess",
                      [] {
                          glShadeModel(GL_FLAT);
                          glEnable(GL_DEPTH_TEST);
                          glDepthFunc(GL_LESS);
                      },
                      true};
    std::vector<uint8_t> widths = Widths();
    widths.insert(widths.begin(), kSwSpanWidthPlain);
    for (uint8_t width : widths) {
        SCOPED_TRACE(testing::Message() << "width " << static_cast<int>(width));
        SwSpanChain chain{};
        Draw(scene, width, false, &chain, &NearPlaneQuad);
        DrawablePrivate* d = context()->drawable;
        const int32_t bytes = d->back->bytesPerPixel;
        int32_t rows = 0;
        for (int32_t y = 0; y < kH; ++y) {
            const uint8_t* row = Row(d->back, y);
            int32_t lit = 0;
            for (int32_t x = 0; x < kW; ++x)
                for (int32_t b = 0; b < bytes; ++b)
                    if (row[x * bytes + b]) {
                        ++lit;
                        break;
                    }
            if (!lit) continue;
            ++rows;
            EXPECT_EQ(lit, kNearQuadRight - kNearQuadLeft) << "row " << y;
        }
        EXPECT_EQ(rows, kNearQuadRows);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WideSpans,
                         testing::Values(Format{16, false, 16}, Format{16, false, 24}, Format{24, false, 24},
                                         Format{32, false, 24}, Format{32, true, 32}),
                         FormatName);

}  // namespace
