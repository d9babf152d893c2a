// A first-generation context on the display driver: the miniport's handshake
// names a Gen1 device, the display driver reports it, and the OpenGL driver
// builds a Gen1 context on it.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "opengl/tests/gen1_decoder.h"
#include "platform/board/board.h"
#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/miniport_info.h"
#include "platform/testing/test_machine.h"
#include "platform/user/gdi.h"
#include "platform/videoport/vport.h"

namespace {

namespace eng = platform::engine;

constexpr uint32_t kGen1Device = 0x4C41;

LRESULT CALLBACK NoOpProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

class Gen1OnDisplayDriver : public testing::Test {
protected:
    void SetUp() override {
        platform::testing::ChangeMiniportInfoAtTheEngine([](kvl::MiniportInfo& i) { i.deviceId = kGen1Device; });
        bool ok = false;
        std::string summary = eng::BringUpSummary(&ok);
        ASSERT_TRUE(ok) << summary;
    }
    void TearDown() override {
        platform::OpenGlUnloadDriver();
        eng::UnloadDriver();
        eng::SetIoctlDoor(nullptr);
        platform::vport::Unload();
    }
    // A visible window (its clip list is what the board's passes draw) on a
    // double-buffered RGBA format with depth, and a context made current on
    // it; false when any step fails.
    bool OpenWindow() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOpProc;
        wc.lpszClassName = "Gen1OnDisplay";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "Gen1OnDisplay", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0, 0, nullptr);
        dc_ = GetDC(window_);
        PixelFormatDescriptor pfd{};
        int format = 0;
        const int formats = DescribePixelFormat(dc_, 1, sizeof pfd, &pfd);
        for (int i = 1; i <= formats && !format; ++i)
            if (DescribePixelFormat(dc_, i, sizeof pfd, &pfd) && (pfd.dwFlags & PFD_DOUBLEBUFFER) &&
                pfd.iPixelType == PFD_TYPE_RGBA && pfd.cDepthBits > 0)
                format = i;
        if (!format || !SetPixelFormat(dc_, format, &pfd)) return false;
        context_ = wglCreateContext(dc_);
        return context_ && wglMakeCurrent(dc_, context_);
    }
    void CloseWindow() {
        wglMakeCurrent(0, 0);
        if (context_) wglDeleteContext(context_);
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        platform::OpenGlUnloadDriver();
    }
    // Every packet the board ran, as one word stream for the decoder, with
    // the memory its stream pointers name read through the board's map
    // (a page at a time: a stream may cross a page).
    hlxtest::Gen1Stream BoardStream(platform::board::CommandProcessor* cp) {
        words_.clear();
        for (const platform::board::CpPacket& p : cp->packets()) {
            words_.push_back(p.header);
            words_.insert(words_.end(), p.words.begin(), p.words.end());
        }
        auto resolve = [this](uint32_t gpu, uint32_t bytes) -> const void* {
            std::vector<uint8_t>& copy = copies_.emplace_back(bytes);
            for (uint32_t done = 0; done < bytes;) {
                const uint32_t page = 4096 - (gpu + done) % 4096;
                const uint32_t n = page < bytes - done ? page : bytes - done;
                const void* at = platform::board::ResolveGpuAddress(platform::board::CurrentBoard(), 0, gpu + done, n);
                if (!at) return nullptr;
                std::memcpy(copy.data() + done, at, n);
                done += n;
            }
            return copy.data();
        };
        return hlxtest::DecodeGen1(words_.data(), words_.size(), resolve);
    }

    platform::testing::TestMachine machine_;
    platform::testing::TestProcess app_{"C:\\apps\\modeler.exe"};
    HWND window_ = 0;
    HDC dc_ = 0;
    HGLRC context_ = 0;
    std::vector<uint32_t> words_;
    std::deque<std::vector<uint8_t>> copies_;
};

// The renderer names a first-generation board, the limits are the
// generation's, and the board's command processor meets no fault.
TEST_F(Gen1OnDisplayDriver, ContextNamesTheFirstGenerationBoard) {
    platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
    ASSERT_NE(cp, nullptr);
    cp->clearLog();
    std::string renderer;
    GLint maxViewport[2] = {};
    app_.run([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOpProc;
        wc.lpszClassName = "Gen1OnDisplay";
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, "Gen1OnDisplay", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        HDC dc = GetDC(window);
        PixelFormatDescriptor pfd{};
        int format = 0;
        const int formats = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
        for (int i = 1; i <= formats && !format; ++i)
            if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && (pfd.dwFlags & PFD_DOUBLEBUFFER) &&
                pfd.iPixelType == PFD_TYPE_RGBA)
                format = i;
        HGLRC context = 0;
        if (format && SetPixelFormat(dc, format, &pfd)) context = wglCreateContext(dc);
        if (context && wglMakeCurrent(dc, context)) {
            const GLubyte* text = glGetString(GL_RENDERER);
            renderer = text ? reinterpret_cast<const char*>(text) : "";
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
            glFinish();
            wglMakeCurrent(0, 0);
        }
        if (context) wglDeleteContext(context);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        platform::OpenGlUnloadDriver();
    });
    EXPECT_EQ(renderer.rfind("Corvan 2100", 0), 0u) << renderer;
    EXPECT_EQ(maxViewport[0], 2048);
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_TRUE(cp->faults().empty());
}

// The road of one glDrawArrays: a triangle from float arrays with depth
// testing reaches the board as the state block, the stream pointers and
// the draw, whose vertices the board reads back from the ring as the
// arrays held them; glFinish returns only after the board ran it.
TEST_F(Gen1OnDisplayDriver, DrawArraysReachesTheBoardAndFinishWaitsForIt) {
    platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
    ASSERT_NE(cp, nullptr);
    static const GLfloat v[9] = {10, 11, 12, 20, 21, 22, 30, 31, 32};
    static const GLfloat col[9] = {0.25f, 0.5f, 0.75f, 1, 0, 0, 0, 1, 0};
    bool opened = false;
    std::atomic<bool> released{false};
    bool releasedAtReturn = false;
    app_.run([&] {
        opened = OpenWindow();
        if (opened) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, v);
            glColorPointer(3, GL_FLOAT, 0, col);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            glFinish();
            cp->waitIdle();
            cp->clearLog();
            glDrawArrays(GL_TRIANGLES, 0, 3);
            // The board stands still until a while after glFinish began.
            cp->hold();
            std::thread releaser([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                released = true;
                cp->release();
            });
            glFinish();
            releasedAtReturn = released;
            releaser.join();
        }
        CloseWindow();
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(releasedAtReturn) << "glFinish returned before the board ran the draw";
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_TRUE(cp->faults().empty());

    const hlxtest::Gen1Stream s = BoardStream(cp);
    bool found = false;
    EXPECT_EQ((s.last(0x70B, &found) >> 4) & 7, 2u) << s.text();
    EXPECT_TRUE(found);
    const hlxtest::Gen1Item* draw = nullptr;
    for (const hlxtest::Gen1Item& i : s.items)
        if (i.kind == hlxtest::Gen1Item::Draw && i.control == 0x000303E4u) draw = &i;
    ASSERT_NE(draw, nullptr) << s.text();
    EXPECT_EQ(draw->format, 0x80000002u);
    ASSERT_EQ(draw->vertices.size(), 3u) << s.text();
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(draw->vertices[i].size(), 6u);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(std::bit_cast<float>(draw->vertices[i][k]), v[3 * i + k]);
            EXPECT_EQ(std::bit_cast<float>(draw->vertices[i][3 + k]), col[3 * i + k]);
        }
    }
}

// A textured quad from an ordinary program: the window's surfaces are in
// video memory, so the texture gets video memory too and the chip draws
// the quad sampling it. The unit's words reach the board (the texture's
// offset, RGB in GL_MODULATE as the combine table's row, unit 0 enabled),
// then the draw whose vertices carry the program's coordinates.
TEST_F(Gen1OnDisplayDriver, TexturedQuadIsDrawnByTheBoard) {
    platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
    ASSERT_NE(cp, nullptr);
    static const GLubyte texels[4 * 4 * 3] = {0x10, 0x20, 0x30};
    static const GLfloat corners[4][4] = {{0, 0, 10, 20}, {1, 0, 30, 20}, {1, 1, 30, 40}, {0, 1, 10, 40}};
    bool opened = false;
    GLenum error = GL_NO_ERROR;
    GLint resident = -1;
    hlxtest::Gen1Stream s;
    app_.run([&] {
        opened = OpenWindow();
        if (opened) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glEnable(GL_TEXTURE_2D);
            glFinish();
            cp->waitIdle();
            cp->clearLog();
            glBegin(GL_QUADS);
            for (const GLfloat* v : corners) {
                glTexCoord2f(v[0], v[1]);
                glVertex2f(v[2], v[3]);
            }
            glEnd();
            glFinish();
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, &resident);
            error = glGetError();
            // The draw's stream, read before the window closes: closing
            // hands the screen to the fast-swap surface with a whole-screen
            // copy of its own (its own unit words and quad).
            if (cp->waitIdle()) s = BoardStream(cp);
        }
        CloseWindow();
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(error, GLenum(GL_NO_ERROR));
    EXPECT_EQ(resident, 1);
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_TRUE(cp->faults().empty());

    ASSERT_EQ(s.errors(), 0u) << s.text();
    bool found = false;
    EXPECT_NE(s.last(0x715, &found), 0u) << "the texture's offset";
    EXPECT_TRUE(found) << s.text();
    EXPECT_EQ(s.last(0x718), 0x800142u) << s.text();
    EXPECT_EQ(s.last(0x719), 0x800100u) << s.text();
    EXPECT_NE(s.last(0x70E) & 0x10u, 0u) << "unit 0 samples";
    // One quad: its four corners, each with the position and the
    // coordinates the program gave.
    std::vector<const hlxtest::Gen1Item*> draws;
    for (const hlxtest::Gen1Item& i : s.items)
        if (i.kind == hlxtest::Gen1Item::Draw || i.kind == hlxtest::Gen1Item::Inline) draws.push_back(&i);
    ASSERT_EQ(draws.size(), 1u) << s.text();
    ASSERT_EQ(draws[0]->vertices.size(), 4u) << s.text();
    // The quad goes as one strip: corners 0, 1, 3, 2.
    const size_t order[4] = {0, 1, 3, 2};
    for (size_t n = 0; n < 4; ++n) {
        const size_t k = order[n];
        const std::vector<uint32_t>& v = draws[0]->vertices[n];
        auto has = [&v](float f) {
            for (uint32_t w : v)
                if (std::bit_cast<float>(w) == f) return true;
            return false;
        };
        EXPECT_EQ(std::bit_cast<float>(v.at(0)), corners[k][2]) << k;
        EXPECT_EQ(std::bit_cast<float>(v.at(1)), corners[k][3]) << k;
        EXPECT_TRUE(has(corners[k][0]) && has(corners[k][1])) << k << "\n" << s.text();
    }
}

// glClear from an ordinary program: the window's depth buffer is in video
// memory, so the drawable lets the chip clear it. A whole depth clear is
// the fast block fill with 1.0 as 24 bits of ones; a scissored one is a
// quad.
TEST_F(Gen1OnDisplayDriver, ClearsReachTheBoardAsChipClears) {
    platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
    ASSERT_NE(cp, nullptr);
    struct Step {
        const char* what;
        GLbitfield mask;
        bool scissor;
    } const steps[] = {
        {"whole depth", GL_DEPTH_BUFFER_BIT, false},
        {"scissored depth", GL_DEPTH_BUFFER_BIT, true},
        {"colour and depth", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, false},
    };
    std::vector<hlxtest::Gen1Stream> streams;
    bool opened = false;
    GLenum error = GL_NO_ERROR;
    app_.run([&] {
        opened = OpenWindow();
        if (!opened) return CloseWindow();
        glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glScissor(8, 8, 32, 32);
        for (const Step& step : steps) {
            if (step.scissor) glEnable(GL_SCISSOR_TEST);
            else glDisable(GL_SCISSOR_TEST);
            glFinish();
            cp->waitIdle();
            cp->clearLog();
            glClear(step.mask);
            glFinish();
            cp->waitIdle();
            streams.push_back(BoardStream(cp));
        }
        error = glGetError();
        CloseWindow();
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(error, GLenum(GL_NO_ERROR));
    EXPECT_TRUE(cp->faults().empty());
    ASSERT_EQ(streams.size(), 3u);
    auto blockFills = [](const hlxtest::Gen1Stream& s) {
        size_t n = 0;
        for (const hlxtest::Gen1Item& i : s.items) n += i.kind == hlxtest::Gen1Item::Packet && i.value == 0x32;
        return n;
    };
    auto quads = [](const hlxtest::Gen1Stream& s) {
        std::vector<const hlxtest::Gen1Item*> out;
        for (const hlxtest::Gen1Item& i : s.items)
            if (i.kind == hlxtest::Gen1Item::Inline && i.control == 0x40136u) out.push_back(&i);
        return out;
    };
    // The stencil buffer (if any) was never cleared, so a whole depth clear
    // is the fast one: its value register holds 24 bits of ones, with the
    // stencil clear value 0 above them.
    const hlxtest::Gen1Stream& whole = streams[0];
    ASSERT_EQ(whole.errors(), 0u) << whole.text();
    EXPECT_EQ(blockFills(whole), 1u) << whole.text();
    EXPECT_TRUE(quads(whole).empty()) << whole.text();
    // The packet ends with the value, in 0x70C or (eight-row depth blocks)
    // 0xC8C.
    auto clearValue = [](const hlxtest::Gen1Stream& s) {
        uint32_t v = 0xDEADBEEF;
        for (const hlxtest::Gen1Item& i : s.items)
            if (i.kind == hlxtest::Gen1Item::Write && (i.reg == 0x70C || i.reg == 0xC8C)) v = i.value;
        return v;
    };
    EXPECT_EQ(clearValue(whole), 0x00FFFFFFu) << whole.text();

    const hlxtest::Gen1Stream& scissored = streams[1];
    ASSERT_EQ(scissored.errors(), 0u) << scissored.text();
    EXPECT_EQ(blockFills(scissored), 0u) << scissored.text();
    ASSERT_EQ(quads(scissored).size(), 1u) << scissored.text();
    const std::vector<uint32_t>& box = quads(scissored)[0]->words;
    ASSERT_EQ(box.size(), 16u);
    // Corners (left, top), (right, top): 32 pixels apart, at depth 1.0.
    EXPECT_EQ(std::bit_cast<float>(box[4]) - std::bit_cast<float>(box[0]), 32.0f);
    EXPECT_EQ(std::bit_cast<float>(box[2]), 1.0f);

    // The window's depth buffer is its own (not shared with the screen), so
    // colour with depth is no combined quad: the colour is the CPU's, the
    // depth the fast clear again.
    const hlxtest::Gen1Stream& combined = streams[2];
    ASSERT_EQ(combined.errors(), 0u) << combined.text();
    EXPECT_TRUE(quads(combined).empty()) << combined.text();
    EXPECT_EQ(blockFills(combined), 1u) << combined.text();
    EXPECT_EQ(clearValue(combined), 0x00FFFFFFu) << combined.text();
}

}  // namespace
