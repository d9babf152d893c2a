// ChoosePixelFormat as an application meets it: the pick among a driver's
// formats, and what the system OpenGL library says when there is no driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"
#include "platform/opengl32/pixel_format_choice.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::ClosestPixelFormat;
using platform::PFD_DOUBLEBUFFER_DONTCARE;

constexpr uint32_t kWindowGl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;

// Builds both the driver's formats and the requests. Fields not set here stay zero, so a request
// made with it asks for no alpha, accumulation or auxiliary bits and those never count as short.
PixelFormatDescriptor Format(uint32_t flags, uint8_t type, uint8_t colour, uint8_t depth, uint8_t stencil) {
    PixelFormatDescriptor pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = flags;
    pfd.iPixelType = type;
    pfd.cColorBits = colour;
    pfd.cDepthBits = depth;
    pfd.cStencilBits = stencil;
    return pfd;
}

// A driver's list, in its order of preference.
const std::vector<PixelFormatDescriptor> kFormats = {
    Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 24, 8),                // 1
    Format(kWindowGl, PFD_TYPE_RGBA, 32, 16, 0),                                   // 2
    Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 16, 0),                // 3
    Format(kWindowGl | PFD_DOUBLEBUFFER | PFD_STEREO, PFD_TYPE_RGBA, 32, 24, 8),   // 4
    Format(kWindowGl, PFD_TYPE_COLORINDEX, 8, 16, 0),                              // 5
    Format(PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL, PFD_TYPE_RGBA, 24, 24, 8),  // 6
};

// expected is the 1-based position in kFormats, matching the numbers beside its rows, or 0 for no
// pick.
struct Pick {
    const char* what;
    PixelFormatDescriptor request;
    int expected;
};

// In the third row format 2 falls short on depth (16 < 24) and stencil (0 < 8), scoring {0, 2},
// yet beats format 1, whose double-buffering mismatch scores {1, 0}. With 32 depth bits asked,
// format 1 scores {0, 1} and format 3 {0, 2}, since 3 also lacks stencil.
const Pick kPicks[] = {
    {"double-buffered RGBA with depth and stencil", Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 24, 8), 1},
    {"several meet the request: the driver's first", Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 16, 16, 0), 1},
    {"matching buffering outweighs the bit counts", Format(kWindowGl, PFD_TYPE_RGBA, 32, 24, 8), 2},
    {"buffering waived: the bit counts decide",
     Format(kWindowGl | PFD_DOUBLEBUFFER_DONTCARE, PFD_TYPE_RGBA, 32, 24, 8), 1},
    {"stereo asked for", Format(kWindowGl | PFD_DOUBLEBUFFER | PFD_STEREO, PFD_TYPE_RGBA, 32, 16, 0), 4},
    {"more depth than any format has: the one short of least",
     Format(kWindowGl | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 32, 8), 1},
    {"colour index", Format(kWindowGl, PFD_TYPE_COLORINDEX, 8, 0, 0), 5},
    {"drawing to a bitmap", Format(PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL, PFD_TYPE_RGBA, 24, 0, 0), 6},
    {"no format draws colour index to a bitmap",
     Format(PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL, PFD_TYPE_COLORINDEX, 8, 0, 0), 0},
};

TEST(ClosestPixelFormat, PicksByTypeFlagsBufferingBitsAndOrder) {
    for (const Pick& p : kPicks)
        EXPECT_EQ(ClosestPixelFormat(kFormats.data(), static_cast<int>(kFormats.size()), p.request), p.expected)
            << p.what;
    // A count of 0 means the loop never runs, so the null array is not read.
    EXPECT_EQ(ClosestPixelFormat(nullptr, 0, kPicks[0].request), 0) << "a driver with no formats";
}

// A machine whose display has no display driver up: every call that needs the
// OpenGL driver fails, and the reason is said once for the process.
TEST(NoOpenGlDriver, SaysWhyOnceOnStandardError) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess app;
    // Declared outside the lambda so that the captured text can be compared after the process body
    // has run.
    std::string said;
    app.run([&] {
        HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        const PixelFormatDescriptor request = kPicks[0].request;
        PixelFormatDescriptor pfd{};
        // Capture starts after the DC is made, so the text holds only what the OpenGL calls print.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ChoosePixelFormat(dc, &request), 0);
        // Read straight after the failing call, before a later call can replace the last error.
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
        EXPECT_EQ(DescribePixelFormat(dc, 1, sizeof pfd, &pfd), 0);
        EXPECT_FALSE(SetPixelFormat(dc, 1, &pfd));
        EXPECT_EQ(wglCreateContext(dc), 0u);
        // Repeats a call that has already failed, to show that the reason is not printed again.
        EXPECT_EQ(ChoosePixelFormat(dc, &request), 0);
        said = testing::internal::GetCapturedStderr();
        DeleteDC(dc);
    });
    // Comparing the whole text, not searching in it, is what proves that five failing calls gave
    // one line.
    EXPECT_EQ(said, "opengl32: no OpenGL driver: no display driver is up on \\\\.\\DISPLAY1\n");
}

}  // namespace
