// The first draw of a context, as an application makes it: a window with a
// double-buffered format, a context made current, one triangle. On the
// default road (the chip's paths on) and with the fast-paths-off option,
// whichever draw call, viewport, clear and depth state come first, the
// triangle lands in the window's back buffer and nothing else changes: no
// other buffer of the service, not the screen, not the back buffer's
// pixels outside the triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "opengl/shell/options.h"
#include "opengl/tests/wgl_window_fixture.h"
#include "platform/registry/registry.h"

namespace {

enum class Road { Chip, FastPathsOff };
enum class Call { DrawArrays, DrawElements, BeginEnd };
enum class Viewport { Default, PastTheCorner };

struct Case {
    Road road;
    Call call;
    Viewport viewport;
    bool clear;
    bool depth;
};

std::string Name(const Case& c) {
    static const char* const kRoads[] = {"Chip", "FastPathsOff"};
    static const char* const kCalls[] = {"DrawArrays", "DrawElements", "BeginEnd"};
    static const char* const kViewports[] = {"DefaultViewport", "ViewportPastTheCorner"};
    return std::string(kRoads[static_cast<int>(c.road)]) + "_" + kCalls[static_cast<int>(c.call)] + "_" +
           kViewports[static_cast<int>(c.viewport)] + (c.clear ? "_Cleared" : "_NotCleared") +
           (c.depth ? "_Depth" : "_NoDepth");
}

std::vector<Case> AllCases() {
    std::vector<Case> all;
    for (Road road : {Road::Chip, Road::FastPathsOff})
        for (Call call : {Call::DrawArrays, Call::DrawElements, Call::BeginEnd})
            for (Viewport viewport : {Viewport::Default, Viewport::PastTheCorner})
                for (bool clear : {false, true})
                    for (bool depth : {false, true}) all.push_back({road, call, viewport, clear, depth});
    return all;
}

// The triangle of the smallest program: (-0.5, -0.5), (0.5, -0.5), (0, 0.5).
constexpr GLfloat kTriangle[3][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}};
constexpr GLubyte kIndices[3] = {0, 1, 2};
constexpr int kWidth = 640, kHeight = 480;

// A window rectangle in GL's rows (counted from the bottom), end exclusive.
struct Box {
    int left, bottom, right, top;
    bool has(int x, int y) const { return x >= left && x < right && y >= bottom && y < top; }
};

class FirstDraw : public hlxtest::WglWindowTest, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        const std::string key = fake_.registryPath + "\\OpenGL\\Private";
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, key);
        if (GetParam().road == Road::FastPathsOff)
            platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, optname::kFastPathsOff, 1);
        WglWindowTest::SetUp();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    }

    // Every block of the service but the back buffer and the depth buffer,
    // as it is now.
    struct Snapshot {
        uint32_t id;
        std::vector<uint8_t> bytes;
    };
    std::vector<Snapshot> SnapshotOthers(const hlxtest::FakeEscapeService::Block* back) {
        std::vector<Snapshot> out;
        for (uint32_t id = 0; id < 0x400; ++id) {
            const auto* b = fake_.block(id);
            if (!b || b == back) continue;
            const uint8_t* p = Ulong32ToPtr<uint8_t>(b->reply.clientAddress);
            out.push_back({id, std::vector<uint8_t>(p, p + Bytes(b))});
        }
        return out;
    }
    static size_t Bytes(const hlxtest::FakeEscapeService::Block* b) {
        return std::max<size_t>(static_cast<size_t>(b->reply.pitch) * b->reply.height, 256);
    }
    static uint32_t Pixel(const hlxtest::FakeEscapeService::Block* b, int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, Ulong32ToPtr<uint8_t>(b->reply.clientAddress) + static_cast<size_t>(kHeight - 1 - y) * b->reply.pitch +
                            static_cast<size_t>(x) * 4, 4);
        return v & 0xFFFFFF;
    }

    void Draw(Call call) {
        switch (call) {
        case Call::DrawArrays:
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(2, GL_FLOAT, 0, kTriangle);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            break;
        case Call::DrawElements:
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(2, GL_FLOAT, 0, kTriangle);
            glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, kIndices);
            break;
        case Call::BeginEnd:
            glBegin(GL_TRIANGLES);
            for (const auto& v : kTriangle) glVertex2f(v[0], v[1]);
            glEnd();
            break;
        }
    }
};

TEST_P(FirstDraw, LandsInTheBackBufferAndNowhereElse) {
    const Case& c = GetParam();
    const auto* back = backBlock();
    ASSERT_NE(back, nullptr);
    // The window's 640 x 480 viewport puts the triangle's corners at (160,
    // 120), (480, 120) and (320, 360); a viewport at (320, 240) of the same
    // size puts them at (480, 360), (800, 360) and (640, 600), so only the
    // part inside the window's top-right corner remains.
    const bool moved = c.viewport == Viewport::PastTheCorner;
    if (moved) glViewport(320, 240, kWidth, kHeight);
    const Box bounds = moved ? Box{480, 360, kWidth, kHeight} : Box{160, 120, 481, 361};
    const int insideX = moved ? 600 : 320, insideY = moved ? 400 : 200;
    if (c.depth) glEnable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.25f, 0.5f, 1.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    const std::vector<Snapshot> before = SnapshotOthers(back);
    if (c.clear) glClear(GL_COLOR_BUFFER_BIT | (c.depth ? GL_DEPTH_BUFFER_BIT : 0));
    Draw(c.call);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // 0.25 x 255 and 0.5 x 255 round to 0x40 and 0x80; the service gives
    // the buffer zeroed.
    const uint32_t background = c.clear ? 0x004080u : 0u;
    // Before a depth clear the depth buffer holds nothing defined, so the
    // triangle may or may not pass the test there.
    if (!c.depth || c.clear) {
        EXPECT_EQ(Pixel(back, insideX, insideY), 0xFFFFFFu) << "inside the triangle";
    }
    int strays = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (!bounds.has(x, y) && Pixel(back, x, y) != background && ++strays <= 4) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the triangle is 0x" << std::hex << Pixel(back, x, y);
            }
    EXPECT_EQ(strays, 0);
    for (const Snapshot& s : before) {
        const auto* b = fake_.block(s.id);
        ASSERT_NE(b, nullptr) << "block " << s.id;
        if (c.depth && b->request.width == static_cast<uint32_t>(kWidth)) continue;  // the depth buffer
        EXPECT_EQ(std::memcmp(Ulong32ToPtr<uint8_t>(b->reply.clientAddress), s.bytes.data(), s.bytes.size()), 0)
            << "block " << s.id << " (" << b->request.width << " x " << b->request.height << ", flags 0x" << std::hex
            << b->request.flags << ") changed";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, FirstDraw, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) { return Name(info.param); });

}  // namespace

namespace {

// State changed after the first draw reaches the draws after it, on both
// roads: the colour write mask, the depth test and the draw buffer.
class AfterTheFirstDraw : public hlxtest::WglWindowTest, public testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        const std::string key = fake_.registryPath + "\\OpenGL\\Private";
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, key);
        if (GetParam() == Road::FastPathsOff) platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, optname::kFastPathsOff, 1);
        WglWindowTest::SetUp();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor3f(1, 1, 1);
        Triangle(0.0f);
    }
    static void Triangle(float z) {
        glBegin(GL_TRIANGLES);
        for (const auto& v : kTriangle) glVertex3f(v[0], v[1], z);
        glEnd();
    }
    static uint32_t Pixel(const hlxtest::FakeEscapeService::Block* b, int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, Ulong32ToPtr<uint8_t>(b->reply.clientAddress) + static_cast<size_t>(kHeight - 1 - y) * b->reply.pitch +
                            static_cast<size_t>(x) * 4, 4);
        return v & 0xFFFFFF;
    }
};

TEST_P(AfterTheFirstDraw, ColourWriteMaskKeepsTheMaskedComponent) {
    glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColor3f(0, 0, 0);
    Triangle(0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Pixel(backBlock(), 320, 200), 0xFF0000u) << "red kept, green and blue written";
}

TEST_P(AfterTheFirstDraw, DepthTestHidesTheFartherTriangle) {
    glEnable(GL_DEPTH_TEST);
    glColor3f(1, 0, 0);
    Triangle(0.0f);  // nearer than the cleared depth
    glColor3f(0, 1, 0);
    Triangle(0.5f);  // behind it
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Pixel(backBlock(), 320, 200), 0xFF0000u);
}

TEST_P(AfterTheFirstDraw, FrontDrawBufferDrawsOnTheScreen) {
    glDrawBuffer(GL_FRONT);
    glColor3f(0, 0, 1);
    Triangle(0.0f);
    glFlush();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Pixel(fake_.block(0), 320, 200), 0x0000FFu) << "the window's place on the screen";
    EXPECT_EQ(Pixel(backBlock(), 320, 200), 0xFFFFFFu) << "the back buffer keeps the first draw";
}

INSTANTIATE_TEST_SUITE_P(BothRoads, AfterTheFirstDraw, testing::Values(Road::Chip, Road::FastPathsOff),
                         [](const testing::TestParamInfo<Road>& info) {
                             return std::string(info.param == Road::Chip ? "Chip" : "FastPathsOff");
                         });

}  // namespace
