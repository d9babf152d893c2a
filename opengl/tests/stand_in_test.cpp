// The driver as applications reach it: loaded by the system OpenGL library,
// driven through its Drv* entry points, answered by the recording fake.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "include/kvl_escape.h"
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/main_job.h"
#include "opengl/tests/pixel_format_pick.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"

namespace {

// Calls the driver's entry points and checks both the result and the last-error code: a refusal
// with its own code reads as kErr ORed with a small number, so kErr | 6 is 0xC0070006. The fixture
// gives each test a window, a DC and a loaded driver, but no pixel format and no context, so
// SetFormat() has to come before Create(). Create() records its handles for TearDown, and a test
// that deletes one itself must also Forget() it. A context made with wglCreateContext is not on
// that list, so its test deletes it.
constexpr uint32_t kErr = 0xC0070000;

LRESULT CALLBACK NoOpProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A machine, the fake on its display, a 640 x 480 window with its DC, and the
// driver loaded through the system library.
class StandIn : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOpProc;
        wc.lpszClassName = "GlTest";
        RegisterClassA(&wc);
        // WS_POPUP gives the window no border or caption, so the client area is the full 640 x
        // 480.
        window_ = CreateWindowExA(0, "GlTest", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        dc_ = GetDC(window_);
        driver_ = platform::OpenGlLoadDriver(dc_);
        ASSERT_NE(driver_, nullptr);
    }
    void TearDown() override {
        // Nothing may stay current while the contexts are deleted, and the driver is unloaded last
        // because the loop still calls through driver_. After a failed load driver_ is null, but
        // created_ is then empty and the loop does not run.
        wglMakeCurrent(0, 0);
        for (DHGLRC h : created_) driver_->deleteContext(h);
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        platform::OpenGlUnloadDriver();
    }
    // The first double-buffered RGBA format, set on the window.
    int SetFormat() {
        const int index = hlxtest::SetFirstDoubleBufferedRgba(dc_);
        // A non-fatal failure, since gtest's ASSERT macros need a void function; the test goes on
        // with index 0.
        if (!index) ADD_FAILURE() << "no double-buffered RGBA format";
        return index;
    }
    DHGLRC Create() {
        DHGLRC h = driver_->createContext(dc_);
        if (h) created_.push_back(h);
        return h;
    }
    void Forget(DHGLRC h) { std::erase(created_, h); }

    // Declared before fake_, so the machine is built first and destroyed last.
    platform::testing::TestMachine machine_;
    hlxtest::FakeEscapeService fake_;
    HWND window_ = 0;
    HDC dc_ = 0;
    const platform::OpenGlDriver* driver_ = nullptr;
    std::vector<DHGLRC> created_;
};

// setContext takes a callback for the dispatch table; these tests look only at the table it
// returns.
void KeepTable(const DispatchTable*) {}

}  // namespace

TEST(MainJob, LoadsMakesCurrentReadsTheStringsAndUnloads) {
    // No fixture here: the job loads and unloads the driver itself, and the fake has to outlive it
    // so its counts can be read afterwards.
    platform::testing::TestMachine machine;
    hlxtest::FakeEscapeService fake;
    hlxtest::MainJobResult r = hlxtest::RunOpenGlMainJob("recording fake");
    EXPECT_TRUE(r.ok) << r.summary;
    EXPECT_EQ(r.vendor, "KVL Systems Inc.");
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(r.renderer.rfind("Helix T2", 0), 0u) << r.renderer;
    EXPECT_EQ(r.version, "1.3.6343");
    for (const char* line : {"state: depth test on after glPushAttrib/glPopAttrib, line width 2.5 reads 3",
                             "GL_CURRENT_COLOR: 1 0.5 0 1",
                             "drew 3 vertices from a 3-component array at the application's pointer",
                             "GL errors: draw 0x0, read-back 0x0"})
        EXPECT_NE(r.summary.find(line), std::string::npos) << line << "\n" << r.summary;
    EXPECT_EQ(fake.liveContexts(), 0u) << "every service context is destroyed again";
    EXPECT_EQ(fake.registrations(), 0u) << "unloading the driver ends its lock registration";
}

TEST_F(StandIn, VersionGatesAndHandleErrors) {
    EXPECT_TRUE(driver_->validateVersion(0));
    EXPECT_TRUE(driver_->validateVersion(1));
    EXPECT_FALSE(driver_->validateVersion(2));

    SetLastError(0);
    EXPECT_EQ(driver_->createContext(dc_), 0u) << "no pixel format yet";
    EXPECT_EQ(GetLastError(), kErr | 2000);

    SetFormat();
    DHGLRC a = Create();
    DHGLRC b = Create();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);

    HDC memory = CreateCompatibleDC(dc_);
    HBITMAP bitmap = CreateCompatibleBitmap(dc_, 4, 4);
    SelectObject(memory, bitmap);
    EXPECT_EQ(driver_->setContext(memory, a, &KeepTable), nullptr);
    EXPECT_EQ(GetLastError(), kErr | 6);
    // The DC goes first, because GDI does not delete a bitmap that is still selected into one.
    DeleteDC(memory);
    DeleteObject(bitmap);

    EXPECT_FALSE(driver_->copyContext(a, b, 0x100000));
    EXPECT_EQ(GetLastError(), kErr | 87);
    // From here b is current, so the next copy is refused for its destination, although its mask
    // of 0 differs from the one refused above.
    ASSERT_NE(driver_->setContext(dc_, b, &KeepTable), nullptr);
    EXPECT_FALSE(driver_->copyContext(a, b, 0)) << "into the caller's current context";
    EXPECT_EQ(GetLastError(), kErr | 5);
    EXPECT_TRUE(driver_->releaseContext(b));
}

TEST_F(StandIn, HandlesCountReusesAndStaleOnesFail) {
    SetFormat();
    DHGLRC first = Create();
    DHGLRC second = Create();
    EXPECT_EQ(first, 0x10000u);
    EXPECT_EQ(second, 0x10001u);
    EXPECT_TRUE(driver_->deleteContext(first));
    Forget(first);
    // The low half repeats the freed handle's 0 while the high half goes from 1 to 2, which is how
    // the old 0x10000 can be told from its successor.
    EXPECT_EQ(Create(), 0x20000u);
    SetLastError(0);
    EXPECT_FALSE(driver_->deleteContext(first));
    EXPECT_EQ(GetLastError(), kErr | 6);
    EXPECT_EQ(driver_->setContext(dc_, first, &KeepTable), nullptr);
    EXPECT_EQ(GetLastError(), kErr | 6);
}

TEST_F(StandIn, StringsAndErrorsThroughTheThreadsTable) {
    SetFormat();
    DHGLRC h = Create();
    const DispatchTable* table = driver_->setContext(dc_, h, &KeepTable);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 336u);
    // Only released, not deleted: h stays in created_ for TearDown.
    EXPECT_TRUE(driver_->releaseContext(h));

    HGLRC context = wglCreateContext(dc_);
    ASSERT_TRUE(wglMakeCurrent(dc_, context));
    EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VENDOR)), "KVL Systems Inc.");
    EXPECT_EQ(std::strncmp(reinterpret_cast<const char*>(glGetString(GL_RENDERER)), "Helix T2", 8), 0);
    EXPECT_EQ(glGetString(0x1234), nullptr);
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    // Reading the error clears it, so the second read finds none.
    EXPECT_EQ(glGetError(), 0u);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr);
    EXPECT_LT(std::strlen(extensions), 2048u);
    EXPECT_TRUE(wglMakeCurrent(0, 0));
    EXPECT_EQ(glGetString(GL_VENDOR), nullptr) << "no table, no context";
    EXPECT_TRUE(wglDeleteContext(context));
}

TEST_F(StandIn, ASecondPixelFormatIsRefused) {
    int format = SetFormat();
    PixelFormatDescriptor pfd{};
    DescribePixelFormat(dc_, format, sizeof pfd, &pfd);
    // Even the format the window already has is refused, and the one set first stays in place.
    EXPECT_FALSE(SetPixelFormat(dc_, format, &pfd));
    EXPECT_EQ(GetPixelFormat(dc_), format);
}

// A format without layers is refused with no code of its own: the caller's
// last error survives the description the entry reads on the way.
TEST_F(StandIn, LayerPlaneOfAFormatWithoutLayersKeepsTheLastError) {
    const int format = SetFormat();
    ASSERT_NE(format, 0);
    LayerPlaneDescriptor plane{};
    // 1234 has none of kErr's bits, so a code stored by the driver would show.
    SetLastError(1234);
    EXPECT_FALSE(driver_->describeLayerPlane(dc_, format, 1, sizeof plane, &plane));
    EXPECT_EQ(GetLastError(), 1234u);
    SetLastError(1234);
    EXPECT_FALSE(driver_->describeLayerPlane(dc_, format, 0, sizeof plane, &plane));
    EXPECT_EQ(GetLastError(), kErr | 2000) << "layer 0 is an invalid pixel format";
}
