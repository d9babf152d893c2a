// A depth clear writes the depth bits and nothing else, on the buffers the
// driver gives a window: with 24-bit depth the stencil value shares each
// element (byte 3), and a clear of depth alone leaves it as it was. An
// application counts a quad into the stencil buffer and then draws where
// the count is 1, on each depth format the driver offers, with each way a
// clear goes: the software records on the host path and on the chip road,
// the back end's combined clear and its depth-stencil clear.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/options.h"
#include "opengl/tests/wgl_window_fixture.h"
#include "platform/opengl32/gl_thread.h"
#include "platform/registry/registry.h"

namespace {

enum class ClearBy { HostPath, ChipRoad, CombinedClear, DepthStencilClear };

struct Format {
    int depthBits, stencilBits;
    uint32_t depthMode;  // the driver's depth choice that offers it
};
struct Case {
    Format format;
    ClearBy by;
};

std::string Name(const Case& c) {
    static const char* const kBy[] = {"HostPath", "ChipRoad", "CombinedClear", "DepthStencilClear"};
    return "Depth" + std::to_string(c.format.depthBits) + "_" + kBy[static_cast<int>(c.by)];
}

// The three depth formats of the driver's templates: 16 and 32 bits
// without stencil, 24 bits with 8 stencil bits in the same element.
constexpr Format kDepth16{16, 0, 2}, kDepth24{24, 8, 3}, kDepth32{32, 0, 4};

std::vector<Case> AllCases() {
    std::vector<Case> all;
    for (const Format& f : {kDepth16, kDepth24, kDepth32})
        for (ClearBy by : {ClearBy::HostPath, ClearBy::ChipRoad, ClearBy::CombinedClear, ClearBy::DepthStencilClear})
            all.push_back({f, by});
    return all;
}

// What the back end's clear words were handed.
thread_local std::vector<std::pair<std::string, GLbitfield>> t_backEnd;
void* RecordCombined(GLContext*, GLbitfield mask) {
    t_backEnd.push_back({"combined", mask});
    return nullptr;
}
void* RecordDepthStencil(GLContext*, GLbitfield mask) {
    t_backEnd.push_back({"depth-stencil", mask});
    return nullptr;
}

constexpr int kWidth = 640, kHeight = 480;

class DepthClearFixture : public hlxtest::WglWindowTest {
protected:
    // The driver offers the case's depth format alone; the host path has the
    // fast-paths-off option. Then the window, its context made current, and
    // the back end's clear words for the cases that take them.
    void StartWith(const Case& c) {
        const std::string key = fake_.registryPath + "\\OpenGL\\Private";
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, key);
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, optname::kForcedDepth, 0);
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, optname::kDepthMode32, c.format.depthMode);
        if (c.by == ClearBy::HostPath) platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, optname::kFastPathsOff, 1);
        WglWindowTest::SetUp();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        PixelFormatDescriptor pfd{};
        ASSERT_NE(DescribePixelFormat(dc_, GetPixelFormat(dc_), sizeof pfd, &pfd), 0);
        ASSERT_EQ(pfd.cDepthBits, c.format.depthBits);
        ASSERT_EQ(pfd.cStencilBits, c.format.stencilBits);
        GLContext* context = static_cast<GLContext*>(platform::GlThreadContext());
        ASSERT_NE(context, nullptr);
        DrawablePrivate* d = context->drawable;
        ASSERT_TRUE(d && d->back && d->back->address) << "the back buffer has storage";
        ASSERT_TRUE(d->depth && d->depth->address) << "the depth buffer has storage";
        back_ = d->back;
        depth_ = d->depth;
        t_backEnd.clear();
        if (c.by == ClearBy::CombinedClear) {
            // A drawable that lets the back end clear colour, depth and
            // stencil in one operation.
            context->backend.combinedClear = &RecordCombined;
            d->clearMarkA = 0;
            d->clearMarkB = 1;
            d->depth->unclipped = 0;
        } else if (c.by == ClearBy::DepthStencilClear) {
            context->backend.clear = &RecordDepthStencil;
            d->clearFlags = kDrawableBackendClearsDepth | kDrawableBackendClearsStencil;
        }
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kWidth, 0, kHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // A buffer's element at GL's (x, y); the surfaces' rows count from the top.
    static uint32_t Element(const DrawableBuffer* s, int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, s->address + static_cast<ptrdiff_t>(kHeight - 1 - y) * s->pitchBytes + x * s->bytesPerPixel,
                    static_cast<size_t>(s->bytesPerPixel));
        return v;
    }
    uint32_t DepthElement(int x, int y) const { return Element(depth_, x, y); }
    uint32_t BackPixel(int x, int y) const { return Element(back_, x, y) & 0xFFFFFF; }
    static void Quad(int left, int bottom, int right, int top) {
        glBegin(GL_QUADS);
        glVertex2i(left, bottom);
        glVertex2i(right, bottom);
        glVertex2i(right, top);
        glVertex2i(left, top);
        glEnd();
    }

    const DrawableBuffer* back_ = nullptr;
    const DrawableBuffer* depth_ = nullptr;
};

class DepthClear : public DepthClearFixture, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override { StartWith(GetParam()); }
};

TEST_P(DepthClear, LeavesTheStencilValuesAsTheyWere) {
    const Case& c = GetParam();
    const bool stencil = c.format.stencilBits > 0;
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    switch (c.by) {
    case ClearBy::CombinedClear:
        ASSERT_EQ(t_backEnd.size(), 1u);
        EXPECT_EQ(t_backEnd[0].first, "combined");
        EXPECT_EQ(t_backEnd[0].second, static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT))
            << "the stencil bit is not the back end's to clear";
        break;
    case ClearBy::DepthStencilClear:
        // The stencil clear before went to the back end too, when there is
        // a stencil buffer.
        ASSERT_EQ(t_backEnd.size(), stencil ? 2u : 1u);
        EXPECT_EQ(t_backEnd.back().first, "depth-stencil");
        EXPECT_EQ(t_backEnd.back().second, static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
        break;
    default: {
        // Depth 1.0 is every depth bit set; the 24-bit element's byte 3 is
        // the stencil value the first clear left, 0.
        const uint32_t full = c.format.depthBits == 16 ? 0xFFFFu : c.format.depthBits == 24 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        EXPECT_EQ(DepthElement(5, 5), full);
        EXPECT_EQ(DepthElement(639, 479), full);
        break;
    }
    }

    // Count a quad into the stencil buffer, then draw where the count is 1.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glColor3f(1, 0, 0);
    Quad(100, 100, 200, 200);
    glStencilFunc(GL_EQUAL, 1, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glColor3f(0, 1, 0);
    Quad(0, 0, kWidth, kHeight);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // With a stencil buffer exactly the first quad is green; without one the
    // stencil test passes everywhere.
    const uint32_t outside = stencil ? 0u : 0x00FF00u;
    EXPECT_EQ(BackPixel(150, 150), 0x00FF00u);
    EXPECT_EQ(BackPixel(100, 100), 0x00FF00u);
    EXPECT_EQ(BackPixel(199, 199), 0x00FF00u);
    EXPECT_EQ(BackPixel(99, 150), outside);
    EXPECT_EQ(BackPixel(200, 150), outside);
    EXPECT_EQ(BackPixel(150, 200), outside);
    EXPECT_EQ(BackPixel(5, 5), outside);
    EXPECT_EQ(BackPixel(639, 479), outside);
    if (stencil) {
        EXPECT_EQ(DepthElement(150, 150) >> 24, 1u) << "the count";
        EXPECT_EQ(DepthElement(5, 5) >> 24, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormatAndClear, DepthClear, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) { return Name(info.param); });

// On the 24-bit format, depth and stencil clears of the same elements each
// keep the other's bits, and a stencil clear keeps the bits outside the
// stencil write mask.
class PackedClear : public DepthClearFixture {
protected:
    void SetUp() override { StartWith({kDepth24, ClearBy::HostPath}); }
};

TEST_F(PackedClear, EachClearKeepsTheOthersBits) {
    struct Step {
        const char* name;
        GLuint stencilMask;
        GLint clearStencil;
        double clearDepth;
        GLbitfield mask;
        uint32_t element;
    };
    const Step kSteps[] = {
        {"both", 0xFF, 0xA5, 1.0, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0xA5FFFFFF},
        {"depth alone", 0xFF, 0x00, 0.0, GL_DEPTH_BUFFER_BIT, 0xA5000000},
        {"stencil alone", 0xFF, 0x5A, 1.0, GL_STENCIL_BUFFER_BIT, 0x5A000000},
        {"both, stencil write mask 0x0F", 0x0F, 0x3C, 1.0, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0x5CFFFFFF},
        {"stencil with write mask 0", 0x00, 0xFF, 0.0, GL_STENCIL_BUFFER_BIT, 0x5CFFFFFF},
        {"depth with stencil write mask 0", 0x00, 0xFF, 0.0, GL_DEPTH_BUFFER_BIT, 0x5C000000},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.name);
        glStencilMask(s.stencilMask);
        glClearStencil(s.clearStencil);
        glClearDepth(s.clearDepth);
        glClear(s.mask);
        EXPECT_EQ(DepthElement(0, 0), s.element);
        EXPECT_EQ(DepthElement(320, 240), s.element);
        EXPECT_EQ(DepthElement(639, 479), s.element);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
