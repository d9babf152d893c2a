// The OpenGL driver loaded by the system OpenGL library on the display
// driver, with the miniport and the simulated board behind it: every escape
// the OpenGL driver sends is answered by the display driver itself.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "platform/board/command_processor.h"
#include "platform/board/scanout.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/gl_thread.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"
#include "platform/user/escape.h"
#include "platform/user/gdi.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/private_escape.h"

namespace {

namespace eng = platform::engine;

constexpr int kEscPrivate = 0x7306;

LRESULT CALLBACK NoOpProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A 640 x 480 pop-up window of its own class on the application's thread,
// its DC set to the first double-buffered RGBA format, and a context on it
// (0 when there is no such format or the driver made none).
struct GlWindow {
    HWND window;
    HDC dc;
    HGLRC context;
};
GlWindow OpenGlWindow(const char* className) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &NoOpProc;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    GlWindow w{};
    w.window = CreateWindowExA(0, className, "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
    w.dc = GetDC(w.window);
    PixelFormatDescriptor pfd{};
    int format = 0;
    for (int i = 1; DescribePixelFormat(w.dc, i, sizeof pfd, &pfd) && !format; ++i)
        if ((pfd.dwFlags & PFD_DOUBLEBUFFER) && pfd.iPixelType == PFD_TYPE_RGBA) format = i;
    w.context = format && SetPixelFormat(w.dc, format, &pfd) ? wglCreateContext(w.dc) : 0;
    return w;
}
void CloseGlWindow(const GlWindow& w) {
    if (w.context) wglDeleteContext(w.context);
    ReleaseDC(w.window, w.dc);
    DestroyWindow(w.window);
}

// One private escape (0x7306) the OpenGL driver sent, with the display
// driver's answer and the reply it wrote.
struct PrivateCall {
    uint32_t function;
    int result;
    std::vector<uint32_t> reply;
};

// Sits in front of the engine's escape service of a display and keeps every
// private escape that passes, so a test can see what the display driver
// answered to the OpenGL driver's own requests.
class EscapeRecorder : public platform::EscapeService {
public:
    void Install(uint32_t display) {
        display_ = display;
        inner_ = platform::GetEscapeService(display);
        platform::SetEscapeService(display, this);
    }
    void Remove() {
        if (inner_) platform::SetEscapeService(display_, inner_);
        inner_ = nullptr;
    }
    int escape(uint32_t displayIndex, HDC dc, int code, int inputSize, const void* input, int outputSize,
               void* output) override {
        int result = inner_->escape(displayIndex, dc, code, inputSize, input, outputSize, output);
        if (code == kEscPrivate && input && inputSize >= 16) {
            PrivateCall call{};
            std::memcpy(&call.function, static_cast<const uint8_t*>(input) + 4, 4);
            call.result = result;
            if (output && outputSize > 0) {
                call.reply.resize(static_cast<size_t>(outputSize) / 4);
                std::memcpy(call.reply.data(), output, call.reply.size() * 4);
            }
            std::lock_guard<std::mutex> g(lock_);
            calls_.push_back(std::move(call));
        }
        return result;
    }
    std::vector<PrivateCall> CallsOf(uint32_t function) const {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<PrivateCall> out;
        for (const PrivateCall& c : calls_)
            if (c.function == function) out.push_back(c);
        return out;
    }

private:
    uint32_t display_ = 0;
    platform::EscapeService* inner_ = nullptr;
    mutable std::mutex lock_;
    std::vector<PrivateCall> calls_;
};

// What the application sees of one context's life on the driver.
struct ContextRun {
    int formats = 0;            // pixel formats on offer
    int doubleBufferedRgba = 0; // the first double-buffered RGBA format
    bool created = false;
    bool current = false;
    std::string vendor;
    std::string renderer;
    GLint maxViewport[2] = {0, 0};
};

// Whether the board's command processor has a ring on `queue`, as its
// registers show it (queue 1 is the second fetcher's bank).
bool RingProgrammed(uint32_t queue) {
    namespace cp = platform::board::cp;
    platform::board::Board* b = platform::board::CurrentBoard();
    if (!b) return false;
    uint32_t base = b->readRegister((queue ? cp::kSecondFetcherBank : 0) + cp::kRingBase);
    return base != 0 && base != 0xFFFFFFFF;
}

// A client of the queue server in the calling process: the handshake and a
// context, through the private escape on the screen DC. True when both are
// granted.
bool NewClientGetsAContext() {
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    uint32_t version = kQsInterfaceVersion, zero = 0, context = 0;
    const bool ok =
        static_cast<uint32_t>(hlxsim::PrivateEscape(dc, kQsVersionCheck, &version, 4, nullptr, 0)) == kQsResultXor &&
        static_cast<uint32_t>(hlxsim::PrivateEscape(dc, kQsCreateContext, &zero, 4, &context, 4)) == kQsResultXor &&
        context != 0;
    DeleteDC(dc);
    return ok;
}

// A machine whose board has (or lacks) the second command fetcher, with the
// miniport and the display driver up on its display, and one application
// process for the OpenGL side.
class OpenGlOnDisplayDriver : public testing::Test {
protected:
    void TearDown() override {
        recorder_.Remove();
        platform::OpenGlUnloadDriver();
        eng::UnloadDriver();
        platform::vport::Unload();
    }
    void BringUp(bool secondFetcher) {
        platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
        ASSERT_NE(cp, nullptr);
        cp->setSecondFetcher(secondFetcher);
        bool ok = false;
        std::string summary = eng::BringUpSummary(&ok);
        ASSERT_TRUE(ok) << summary;
        ASSERT_NE(eng::Display(0), nullptr);
        ASSERT_TRUE(RingProgrammed(0)) << "the display driver runs unaccelerated";
        recorder_.Install(0);
    }
    ContextRun RunApplication();
    // Whether the OpenGL driver's escape `function` was answered "done" by the queue server.
    bool Granted(uint32_t function) const {
        for (const PrivateCall& c : recorder_.CallsOf(function))
            if (static_cast<uint32_t>(c.result) == kQsResultXor) return true;
        return false;
    }

    platform::testing::TestMachine machine_;
    platform::testing::TestProcess app_{"C:\\apps\\modeler.exe"};
    EscapeRecorder recorder_;
};

// The application's side: a window, the first double-buffered RGBA format,
// a context made current, its vendor string, and everything released.
ContextRun OpenGlOnDisplayDriver::RunApplication() {
    ContextRun run;
    app_.run([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOpProc;
        wc.lpszClassName = "GlOnDisplay";
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, "GlOnDisplay", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        HDC dc = GetDC(window);
        PixelFormatDescriptor pfd{};
        run.formats = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
        for (int i = 1; i <= run.formats && !run.doubleBufferedRgba; ++i)
            if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && (pfd.dwFlags & PFD_DOUBLEBUFFER) &&
                pfd.iPixelType == PFD_TYPE_RGBA)
                run.doubleBufferedRgba = i;
        HGLRC context = 0;
        if (run.doubleBufferedRgba && SetPixelFormat(dc, run.doubleBufferedRgba, &pfd)) context = wglCreateContext(dc);
        run.created = context != 0;
        run.current = context && wglMakeCurrent(dc, context);
        if (run.current) {
            const GLubyte* vendor = glGetString(GL_VENDOR);
            run.vendor = vendor ? reinterpret_cast<const char*>(vendor) : "";
            const GLubyte* renderer = glGetString(GL_RENDERER);
            run.renderer = renderer ? reinterpret_cast<const char*>(renderer) : "";
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, run.maxViewport);
            wglMakeCurrent(0, 0);
        }
        if (context) wglDeleteContext(context);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        platform::OpenGlUnloadDriver();
    });
    return run;
}

TEST_F(OpenGlOnDisplayDriver, BoardWithTheSecondFetcherGivesAnAcceleratedContext) {
    ASSERT_NO_FATAL_FAILURE(BringUp(true));
    EXPECT_TRUE(RingProgrammed(1)) << "the second queue should be placed";
    const ContextRun run = RunApplication();
    EXPECT_GT(run.formats, 0);
    ASSERT_NE(run.doubleBufferedRgba, 0);
    EXPECT_TRUE(run.created) << "last error 0x" << std::hex << GetLastError();
    EXPECT_TRUE(run.current);
    EXPECT_EQ(run.vendor, "KVL Systems Inc.");
    // The third generation names the board in its renderer text; the
    // generation also shows in its viewport limit (4096 for gen 3).
    EXPECT_EQ(run.renderer.rfind("Helix T", 0), 0u) << run.renderer;
    EXPECT_EQ(run.maxViewport[0], 4096);
    EXPECT_EQ(run.maxViewport[1], 4096);
    // Both places the OpenGL driver reads the device from name the board's
    // device 0x6B21 (family 44).
    const auto adapter = recorder_.CallsOf(0x400103);
    ASSERT_FALSE(adapter.empty());
    for (const PrivateCall& c : adapter) {
        EXPECT_EQ(c.result, 0);
        ASSERT_EQ(c.reply.size(), 16u);
        EXPECT_EQ(c.reply[2], 0x1C4E6B21u);
        EXPECT_EQ(c.reply[3], 44u);
    }
    for (const PrivateCall& c : recorder_.CallsOf(0x600307)) {
        ASSERT_EQ(c.reply.size(), 12u);
        EXPECT_EQ(c.reply[4], 0x6B21u);
    }
    // Opening the device heap at load reads the pool description; the
    // OpenGL driver keeps its words 35, 2 and 5 (local units, local and AGP
    // totals).
    const auto pools = recorder_.CallsOf(0x600409);
    ASSERT_FALSE(pools.empty()) << "the load never asked for the pools";
    for (const PrivateCall& c : pools) {
        EXPECT_EQ(c.result, 0x7FFFFFFF);
        ASSERT_EQ(c.reply.size(), 52u);
        EXPECT_EQ(c.reply[0], 208u);
        EXPECT_EQ(c.reply[2], 128u << 20) << "the board's local memory";
        EXPECT_NE(c.reply[5], 0u);
        EXPECT_NE(c.reply[35], 0u);
    }
    // The driver's context and its heap live in the display driver's queue server.
    EXPECT_TRUE(Granted(kQsCreateContext)) << "the queue server never made the driver's context";
    EXPECT_TRUE(Granted(kMemOps[0].function)) << "the queue server never opened the driver's heap";

    // The application's end leaves the queue server serving new clients.
    app_.end();
    platform::testing::TestProcess next("C:\\apps\\next.exe");
    bool served = false;
    next.run([&] { served = NewClientGetsAContext(); });
    EXPECT_TRUE(served);
}

// Without the second fetcher the device has one queue, so the OpenGL driver
// offers no accelerated format and no context can be made on it.
TEST_F(OpenGlOnDisplayDriver, BoardWithoutTheSecondFetcherOffersNoFormat) {
    ASSERT_NO_FATAL_FAILURE(BringUp(false));
    EXPECT_FALSE(RingProgrammed(1));
    const ContextRun run = RunApplication();
    EXPECT_EQ(run.formats, 0);
    EXPECT_FALSE(run.created);
    EXPECT_FALSE(Granted(kQsCreateContext)) << "a context was made on a device that offers no format";
}

// An application that deletes its only context and makes a new one on the
// same window, again and again: each round gives the display driver's views
// back, so the tenth context is made and drawn with like the first.
TEST_F(OpenGlOnDisplayDriver, ContextsMadeOneAfterAnotherOnOneWindowAllWork) {
    ASSERT_NO_FATAL_FAILURE(BringUp(true));
    constexpr int kRounds = 10;
    int made = 0, current = 0, swapped = 0;
    DWORD lastError = 0;
    app_.run([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOpProc;
        wc.lpszClassName = "GlRounds";
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, "GlRounds", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        HDC dc = GetDC(window);
        PixelFormatDescriptor pfd{};
        int format = 0;
        for (int i = 1; DescribePixelFormat(dc, i, sizeof pfd, &pfd) && !format; ++i)
            if ((pfd.dwFlags & PFD_DOUBLEBUFFER) && pfd.iPixelType == PFD_TYPE_RGBA) format = i;
        if (format && SetPixelFormat(dc, format, &pfd)) {
            for (int round = 0; round < kRounds; ++round) {
                HGLRC context = wglCreateContext(dc);
                if (!context) {
                    lastError = GetLastError();
                    break;
                }
                ++made;
                if (wglMakeCurrent(dc, context)) {
                    ++current;
                    glClear(GL_COLOR_BUFFER_BIT);
                    swapped += SwapBuffers(dc) ? 1 : 0;
                    wglMakeCurrent(0, 0);
                }
                wglDeleteContext(context);
            }
        }
        ReleaseDC(window, dc);
        DestroyWindow(window);
        platform::OpenGlUnloadDriver();
    });
    EXPECT_EQ(made, kRounds) << "last error 0x" << std::hex << lastError;
    EXPECT_EQ(current, kRounds);
    EXPECT_EQ(swapped, kRounds);
}

}  // namespace

// The smallest program there is, on the machine with the display driver
// and the miniport: a vertex array of three 2-D vertices, glClear and
// glDrawArrays as the context's first draw. The triangle lands in the
// window's back buffer (GL's default colour white on the default clear
// colour black), without a fault and without a GL error.
TEST_F(OpenGlOnDisplayDriver, FirstDrawOfTheSmallestProgramLandsInTheBackBuffer) {
    ASSERT_NO_FATAL_FAILURE(BringUp(true));
    static const GLfloat kTriangle[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    GLenum error = GL_INVALID_OPERATION;
    uint32_t centre = 0xDEADBEEF, corner = 0xDEADBEEF, below = 0xDEADBEEF;
    bool drawn = false;
    app_.run([&] {
        const GlWindow w = OpenGlWindow("GlFirstDraw");
        HDC dc = w.dc;
        HGLRC context = w.context;
        if (context && wglMakeCurrent(dc, context)) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(2, GL_FLOAT, 0, kTriangle);
            glClear(GL_COLOR_BUFFER_BIT);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            error = glGetError();
            // The window's 640 x 480 viewport puts the corners at (160, 120),
            // (480, 120) and (320, 360); surface rows count from the top.
            const auto* c = static_cast<const GLContext*>(platform::GlThreadContext());
            const DrawableBuffer* back = c && c->drawable ? c->drawable->back : nullptr;
            if (back && back->address) {
                auto pixel = [back](int x, int y) {
                    uint32_t v = 0;
                    std::memcpy(&v, back->address + static_cast<ptrdiff_t>(479 - y) * back->pitchBytes + x * 4, 4);
                    return v & 0xFFFFFF;
                };
                centre = pixel(320, 200);
                corner = pixel(2, 2);
                below = pixel(320, 118);
                drawn = true;
            }
            wglMakeCurrent(0, 0);
        }
        CloseGlWindow(w);
        platform::OpenGlUnloadDriver();
    });
    ASSERT_TRUE(drawn) << "no context, or no back buffer with storage";
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(centre, 0xFFFFFFu) << "inside the triangle";
    EXPECT_EQ(corner, 0u);
    EXPECT_EQ(below, 0u) << "under the triangle's base";
}

namespace {

// What a layer context of an overlay-plane window saw of the plane.
struct LayerRun {
    bool drawn = false;
    uint32_t setUpWord = 0;
    GLenum error = GL_INVALID_OPERATION;
    GLubyte back[4] = {0xA5, 0xA5, 0xA5, 0xA5}, front[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    // The plane's front and back as the layer context holds them, and the
    // screen's GPU offset.
    uint32_t frontHandle = 0, backHandle = 0, frontGpu = 0, backGpu = 0, screenGpu = 0;
    int32_t pitch = 0;
};

}  // namespace

// The display driver keeps the overlay plane's blocks in its own block heap
// and hands out their descriptions; the OpenGL driver builds the plane's
// buffers from them, so a layer context on a window in an overlay format
// draws into the plane and reads back what it drew.
TEST_F(OpenGlOnDisplayDriver, LayerContextDrawsIntoTheDisplayDriversOverlayPlane) {
    ASSERT_NO_FATAL_FAILURE(BringUp(true));
    LayerRun run;
    app_.run([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOpProc;
        wc.lpszClassName = "GlLayer";
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, "GlLayer", "", WS_POPUP | WS_VISIBLE, 330, 200, 64, 48, 0, 0, 0, nullptr);
        HDC dc = GetDC(window);
        PixelFormatDescriptor pfd{};
        int format = 0;
        for (int i = 1; DescribePixelFormat(dc, i, sizeof pfd, &pfd) && !format; ++i)
            if ((pfd.dwFlags & PFD_DOUBLEBUFFER) && pfd.bReserved == 1) format = i;
        HGLRC layer = format && SetPixelFormat(dc, format, &pfd) ? wglCreateLayerContext(dc, 1) : 0;
        if (layer && wglMakeCurrent(dc, layer)) {
            glDisable(GL_DITHER);
            glClearIndex(5.0f);
            glClear(GL_COLOR_BUFFER_BIT);  // the back
            glIndexi(9);
            glRectf(-1.0f, -1.0f, 0.0f, 0.0f);  // the window's lower left quarter
            glReadBuffer(GL_BACK);
            glReadPixels(1, 1, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, &run.back[0]);
            glReadPixels(60, 40, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, &run.back[1]);
            glDrawBuffer(GL_FRONT);
            glClearIndex(7.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glReadBuffer(GL_FRONT);
            glReadPixels(1, 1, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, &run.front[0]);
            glReadBuffer(GL_BACK);
            glReadPixels(1, 1, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, &run.back[2]);
            run.error = glGetError();
            const auto* c = static_cast<const GLContext*>(platform::GlThreadContext());
            run.drawn = c && c->drawable && c->drawable->overlayBuffers && c->drawable->overlayBuffers[0].address &&
                        c->drawable->front;
            if (run.drawn) {
                const DrawableBuffer& f = c->drawable->overlayBuffers[0];
                const DrawableBuffer& b = c->drawable->overlayBuffers[1];
                run.frontHandle = static_cast<uint32_t>(f.memoryHandle);
                run.backHandle = static_cast<uint32_t>(b.memoryHandle);
                run.frontGpu = f.baseGpuOffset;
                run.backGpu = b.baseGpuOffset;
                run.pitch = f.pitchBytes;
                run.screenGpu = c->drawable->front->baseGpuOffset;
            }
            wglMakeCurrent(0, 0);
        }
        if (layer) wglDeleteContext(layer);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        platform::OpenGlUnloadDriver();
    });
    EXPECT_EQ(run.error, static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(run.drawn) << "the plane's buffers have no storage";
    EXPECT_EQ(run.back[0], 9) << "under the rectangle";
    EXPECT_EQ(run.back[1], 5) << "the clear";
    EXPECT_EQ(run.front[0], 7) << "the front's own clear";
    EXPECT_EQ(run.back[2], 9) << "the back keeps what was drawn into it";

    // The buffers are the display driver's client buffers as its reply
    // lists them: [1] the second (the plane's front), [2] the first (its back).
    const std::vector<PrivateCall> allocations = recorder_.CallsOf(kDsOverlaySurfaces);
    ASSERT_FALSE(allocations.empty());
    const std::vector<uint32_t>& reply = allocations.front().reply;
    ASSERT_GE(reply.size(), 3u * 36);
    constexpr size_t kHandle = 2, kGpu = 11, kRecordWords = 36;
    EXPECT_EQ(run.frontHandle, reply[kRecordWords + kHandle]);
    EXPECT_EQ(run.frontGpu, reply[kRecordWords + kGpu]);
    EXPECT_EQ(run.backHandle, reply[2 * kRecordWords + kHandle]);
    EXPECT_EQ(run.backGpu, reply[2 * kRecordWords + kGpu]);
    // And the indexes lie in video memory at the window's place on the
    // screen: (1, 1) from the bottom of the 48-row window at (330, 200) is
    // screen (331, 246); (60, 40) is (390, 207). The screen starts where the
    // first controller scans out, which places the GPU offsets in memory.
    platform::board::Board* board = platform::board::CurrentBoard();
    ASSERT_NE(board, nullptr);
    namespace crtc = platform::board::crtc;
    const uint32_t screenStart = board->peekRegister(crtc::kDisplayOffset) & crtc::kOffsetMaskMt61;
    ASSERT_GE(run.screenGpu, screenStart);
    const uint32_t base = run.screenGpu - screenStart;
    auto planePixel = [&](uint32_t gpu, int x, int y) {
        return board->frameBuffer()[gpu - base + static_cast<size_t>(y) * run.pitch + static_cast<size_t>(x)];
    };
    EXPECT_EQ(planePixel(run.backGpu, 331, 246), 9);
    EXPECT_EQ(planePixel(run.backGpu, 390, 207), 5);
    EXPECT_EQ(planePixel(run.frontGpu, 331, 246), 7);
    EXPECT_EQ(planePixel(run.frontGpu, 329, 246), 0) << "left of the window";
}

namespace {

// A 32 x 32 stipple whose 128 bytes all differ, so a swapped row or byte
// shows.
void DistinctStipple(GLubyte (&mask)[128], unsigned seed) {
    for (unsigned i = 0; i < 128; ++i) mask[i] = static_cast<GLubyte>(i * 37u + seed);
}

// What the application saw of the stipple through the system library on an
// accelerated context.
struct StippleRun {
    bool current = false;
    GLubyte allOnes[128] = {};
    GLubyte afterDraw[128] = {};
    GLubyte compiledOnly[128] = {};
    GLubyte afterCall[128] = {};
    GLubyte packed[8 * 32 + 16] = {};  // under the pack modes, with room around
    GLubyte insideBegin[128] = {};
    GLenum insideBeginError = GL_NO_ERROR;
    GLenum error = GL_INVALID_OPERATION;
};

}  // namespace

// glPolygonStipple then glGetPolygonStipple through the system library's
// exports on the third generation's context: the stipple comes back as it
// was set, after a stippled draw, through a display list compiled and
// then called, and under the pack modes; inside glBegin/glEnd the query is
// refused and writes nothing.
TEST_F(OpenGlOnDisplayDriver, PolygonStippleReadsBackAsSetOnTheAcceleratedContext) {
    ASSERT_NO_FATAL_FAILURE(BringUp(true));
    static const GLfloat kTriangle[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    GLubyte ones[128], first[128], listed[128];
    std::memset(ones, 0xFF, sizeof ones);
    DistinctStipple(first, 11);
    DistinctStipple(listed, 200);
    StippleRun run{};
    std::string renderer;
    app_.run([&] {
        const GlWindow w = OpenGlWindow("GlStipple");
        HDC dc = w.dc;
        HGLRC context = w.context;
        run.current = context && wglMakeCurrent(dc, context);
        if (run.current) {
            const GLubyte* r = glGetString(GL_RENDERER);
            renderer = r ? reinterpret_cast<const char*>(r) : "";
            glPolygonStipple(ones);
            glGetPolygonStipple(run.allOnes);

            // A stippled first draw goes through the back end's state emit.
            glPolygonStipple(first);
            glEnable(GL_POLYGON_STIPPLE);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(2, GL_FLOAT, 0, kTriangle);
            glClear(GL_COLOR_BUFFER_BIT);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glGetPolygonStipple(run.afterDraw);

            const GLuint list = glGenLists(1);
            glNewList(list, GL_COMPILE);
            glPolygonStipple(listed);
            glEndList();
            glGetPolygonStipple(run.compiledOnly);
            glCallList(list);
            glGetPolygonStipple(run.afterCall);
            glDeleteLists(list, 1);

            // Three pixels skipped, rows of 61 pixels padded to 8 bytes, the
            // first pixel in each byte's low bit.
            std::memset(run.packed, 0xA5, sizeof run.packed);
            glPixelStorei(GL_PACK_LSB_FIRST, GL_TRUE);
            glPixelStorei(GL_PACK_SKIP_PIXELS, 3);
            glPixelStorei(GL_PACK_SKIP_ROWS, 1);
            glPixelStorei(GL_PACK_ROW_LENGTH, 61);
            glPixelStorei(GL_PACK_ALIGNMENT, 8);
            glGetPolygonStipple(run.packed);
            glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
            glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
            glPixelStorei(GL_PACK_SKIP_ROWS, 0);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            run.error = glGetError();

            std::memset(run.insideBegin, 0x5A, sizeof run.insideBegin);
            glBegin(GL_TRIANGLES);
            glGetPolygonStipple(run.insideBegin);
            glEnd();
            run.insideBeginError = glGetError();
            wglMakeCurrent(0, 0);
        }
        CloseGlWindow(w);
        platform::OpenGlUnloadDriver();
    });
    ASSERT_TRUE(run.current);
    EXPECT_EQ(renderer.rfind("Helix T", 0), 0u) << "not the third generation: " << renderer;
    EXPECT_EQ(run.error, static_cast<GLenum>(GL_NO_ERROR));
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.allOnes[i], 0xFF);
        EXPECT_EQ(run.afterDraw[i], first[i]);
        EXPECT_EQ(run.compiledOnly[i], first[i]) << "compiling alone changed the stipple";
        EXPECT_EQ(run.afterCall[i], listed[i]);
        EXPECT_EQ(run.insideBegin[i], 0x5A);
    }
    EXPECT_EQ(run.insideBeginError, static_cast<GLenum>(GL_INVALID_OPERATION));

    // Under the pack modes: row r of the stipple starts at byte 8 (r + 1),
    // bit 3 of it in low-bit-first order, so each stipple byte straddles two
    // client bytes; bits outside the 32 pixels keep the 0xA5 that was there.
    GLubyte expect[sizeof run.packed];
    std::memset(expect, 0xA5, sizeof expect);
    for (int r = 0; r < 32; ++r)
        for (int x = 0; x < 32; ++x) {
            const bool on = (listed[r * 4 + x / 8] >> (7 - x % 8)) & 1;
            const int bit = 3 + x;
            GLubyte& b = expect[8 * (r + 1) + bit / 8];
            b = static_cast<GLubyte>(on ? b | (1u << (bit % 8)) : b & ~(1u << (bit % 8)));
        }
    for (size_t i = 0; i < sizeof expect; ++i) EXPECT_EQ(run.packed[i], expect[i]) << "byte " << i;
}

namespace {

// The default machine with OpenGL drawn on the host (the driver's fast
// paths off), the display driver up as in OpenGlOnDisplayDriver.
platform::MachineConfig HostRoadMachine() {
    platform::MachineConfig c = platform::DefaultMachineConfig();
    c.openGl = platform::OpenGlRoad::Software;
    return c;
}

class OpenGlOnTheHostRoad : public testing::Test {
protected:
    void TearDown() override {
        platform::OpenGlUnloadDriver();
        eng::UnloadDriver();
        platform::vport::Unload();
    }
    platform::testing::TestMachine machine_{HostRoadMachine()};
    platform::testing::TestProcess app_{"C:\\apps\\viewer.exe"};
};

}  // namespace

// A second window with a context in the process changes the fast-swap state
// of both; the later window's swap must still put its frame on the screen
// in the layout it was drawn in. The frame has a red lower-left quarter on
// blue, so a frame copied in the wrong layout shows.
TEST_F(OpenGlOnTheHostRoad, SecondWindowsSwapShowsItsFrameOnTheScreen) {
    bool ok = false;
    std::string summary = eng::BringUpSummary(&ok);
    ASSERT_TRUE(ok) << summary;
    bool swapped = false;
    app_.run([&] {
        const GlWindow first = OpenGlWindow("GlHostFirst");
        const GlWindow second = OpenGlWindow("GlHostSecond");
        if (first.context && second.context && wglMakeCurrent(second.dc, second.context)) {
            glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, 320, 240);
            glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            swapped = SwapBuffers(second.dc) != 0;
            wglMakeCurrent(0, 0);
        }
        if (swapped) {
            platform::board::Board* board = platform::board::CurrentBoard();
            const platform::board::ScanoutPicture p = platform::board::ReadScanout(*board);
            const bool holds = p.on && p.width >= 640 && p.height >= 480;
            EXPECT_TRUE(holds) << "no picture that holds the window: " << p.why;
            auto pixel = [&p](int x, int y) {
                const uint8_t* rgb = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
                return (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
            };
            // Screen rows count from the top: the red quarter is the lower left.
            struct Case {
                int x, y;
                uint32_t rgb;
            };
            const Case kCases[] = {{320 - 8, 240 + 8, 0xFF0000}, {320 + 8, 240 - 8, 0x0000FF},
                                   {2, 477, 0xFF0000},           {637, 2, 0x0000FF},
                                   {2, 2, 0x0000FF},             {637, 477, 0x0000FF},
                                   {100, 300, 0xFF0000},         {500, 300, 0x0000FF}};
            for (const Case& c : kCases) {
                if (!holds) break;
                EXPECT_EQ(pixel(c.x, c.y), c.rgb) << "screen pixel (" << c.x << ", " << c.y << ")";
            }
        }
        CloseGlWindow(second);
        CloseGlWindow(first);
        platform::OpenGlUnloadDriver();
    });
    ASSERT_TRUE(swapped) << "no contexts, or SwapBuffers failed";
}
