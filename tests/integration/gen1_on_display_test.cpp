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

}  // namespace
