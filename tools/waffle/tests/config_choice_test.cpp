/*
 * Checks the config rules against made-up pixel format tables and attribute lists, with no driver
 * involved. The tests are table-driven: a case's list is closed with a 0, parsed into a fresh
 * request, and then handed to ChooseFormat or RefuseBeyondContexts. Expected formats are 1-based
 * positions in the table, so adding or reordering formats means renumbering the cases. The last
 * test covers the version parser by itself.
 */
#include "tools/waffle/config_choice.h"

#include <gtest/gtest.h>
#include <waffle.h>

#include <vector>

namespace {

// The empty braces zero the fields not set here, so iLayerType is 0, the main plane that
// ChooseFormat insists on. Sizes are cut to 8 bits, so keep them at 255 or below.
PixelFormatDescriptor Format(bool doubled, int alpha, int depth, int stencil, int accum) {
    PixelFormatDescriptor f{};
    f.nSize = sizeof f;
    f.nVersion = 1;
    f.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubled ? PFD_DOUBLEBUFFER : 0);
    f.iPixelType = PFD_TYPE_RGBA;
    f.cColorBits = 32;
    f.cRedBits = f.cGreenBits = f.cBlueBits = 8;
    f.cAlphaBits = static_cast<uint8_t>(alpha);
    f.cDepthBits = static_cast<uint8_t>(depth);
    f.cStencilBits = static_cast<uint8_t>(stencil);
    f.cAccumBits = static_cast<uint8_t>(accum);
    return f;
}

// The driver's order: a single-buffered one first, accumulation before none.
std::vector<PixelFormatDescriptor> Formats() {
    // Its sizes equal those of format 6, but the window flag is missing. Without the flag test in
    // ChooseFormat, the plain double case would answer 2 instead of 4.
    PixelFormatDescriptor bitmapOnly = Format(true, 8, 24, 8, 0);
    bitmapOnly.dwFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    return {
        Format(false, 0, 16, 0, 0),  // 1
        bitmapOnly,                  // 2
        Format(true, 0, 16, 0, 64),  // 3
        Format(true, 0, 16, 0, 0),   // 4
        Format(true, 8, 24, 8, 64),  // 5
        Format(true, 8, 24, 8, 0),   // 6
    };
}

// One request and the format number it must get, where 0 means that none may qualify.
struct ChoiceCase {
    const char* what;
    std::vector<int32_t> attributes;  // after the context API
    int format;
};

TEST(ConfigChoice, TakesTheFirstFormatWithTheSizesAndNoUnaskedAccumulation) {
    // For the plain double case, 1 is single-buffered and 2 cannot draw to a window; 3 is taken
    // first, then 4 replaces it for having no accumulation buffer. Formats 5 and 6 gain nothing
    // from their alpha, which was not asked for. When alpha is asked for, 5 and 6 are the ones
    // left, and 6 wins on accumulation.
    const ChoiceCase cases[] = {
        {"plain double", {}, 4},
        {"single buffered", {WAFFLE_DOUBLE_BUFFERED, 0}, 1},
        {"double not cared for", {WAFFLE_DOUBLE_BUFFERED, WAFFLE_DONT_CARE}, 1},
        {"alpha", {WAFFLE_ALPHA_SIZE, 1}, 6},
        {"depth 24 and stencil", {WAFFLE_DEPTH_SIZE, 24, WAFFLE_STENCIL_SIZE, 1}, 6},
        {"accumulation", {WAFFLE_ACCUM_BUFFER, 1}, 3},
        {"accumulation with stencil", {WAFFLE_ACCUM_BUFFER, 1, WAFFLE_STENCIL_SIZE, 8}, 5},
        {"more depth than any", {WAFFLE_DEPTH_SIZE, 32}, 0},
        {"single with alpha", {WAFFLE_DOUBLE_BUFFERED, 0, WAFFLE_ALPHA_SIZE, 8}, 0},
        {"sample buffers", {WAFFLE_SAMPLE_BUFFERS, 1, WAFFLE_SAMPLES, 4}, 0},
        {"samples alone", {WAFFLE_SAMPLES, 2}, 0},
        {"no samples", {WAFFLE_SAMPLE_BUFFERS, 0, WAFFLE_SAMPLES, 0}, 4},
    };
    const std::vector<PixelFormatDescriptor> formats = Formats();
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> list = {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL};
        list.insert(list.end(), c.attributes.begin(), c.attributes.end());
        // The 0 stands in a key slot and ends the list; without it the parser would read past the
        // vector.
        list.push_back(0);
        ConfigRequest request;
        // A list that does not parse would leave a half-filled request, so the test stops here
        // instead of judging a format chosen from it.
        ASSERT_EQ(ParseConfigAttributes(list.data(), &request).code, 0);
        std::string why;
        EXPECT_EQ(ChooseFormat(formats.data(), static_cast<int>(formats.size()), request, &why), c.format);
        // The reason must be set exactly when no format is found.
        EXPECT_EQ(why.empty(), c.format != 0);
    }
}

// The driver lists its 16-bit formats first. Sizes are least values, and as
// EGL sorts its configs, the deepest colour over the components asked for
// wins: a request for one bit of red must not land on 5-6-5.
TEST(ConfigChoice, PrefersTheDeepestColourOverTheComponentsAskedFor) {
    // Starts from the 8-bit format and lowers its colour to 5-6-5, leaving flags and pixel type
    // alone so that colour depth decides the outcome.
    auto sixteen = [](int depth, int stencil, int accum) {
        PixelFormatDescriptor f = Format(true, 0, depth, stencil, accum);
        f.cColorBits = 16;
        f.cRedBits = 5, f.cGreenBits = 6, f.cBlueBits = 5;
        return f;
    };
    const std::vector<PixelFormatDescriptor> formats = {
        sixteen(16, 0, 0),           // 1
        sixteen(24, 8, 64),          // 2
        Format(true, 0, 16, 0, 64),  // 3
        Format(true, 0, 24, 8, 0),   // 4
        Format(true, 8, 24, 8, 0),   // 5
    };
    // For red alone, 1 scores 5, 3 scores 8 and takes over, then 4 ties at 8 without accumulation
    // and wins; 5 ties as well but comes later. Asking for alpha leaves just format 5. A red size
    // of zero or WAFFLE_DONT_CARE scores nothing, so the driver's order decides and 1 stays.
    const ChoiceCase cases[] = {
        {"no colour asked for", {}, 1},
        {"red", {WAFFLE_RED_SIZE, 1}, 4},
        {"red, green, blue", {WAFFLE_RED_SIZE, 1, WAFFLE_GREEN_SIZE, 1, WAFFLE_BLUE_SIZE, 1}, 4},
        {"rgba", {WAFFLE_RED_SIZE, 1, WAFFLE_GREEN_SIZE, 1, WAFFLE_BLUE_SIZE, 1, WAFFLE_ALPHA_SIZE, 1}, 5},
        {"rgb, depth and stencil",
         {WAFFLE_RED_SIZE, 1, WAFFLE_GREEN_SIZE, 1, WAFFLE_BLUE_SIZE, 1, WAFFLE_DEPTH_SIZE, 1, WAFFLE_STENCIL_SIZE, 1},
         4},
        {"rgb with accumulation", {WAFFLE_RED_SIZE, 1, WAFFLE_ACCUM_BUFFER, 1}, 3},
        {"red not cared for", {WAFFLE_RED_SIZE, WAFFLE_DONT_CARE}, 1},
        {"red zero", {WAFFLE_RED_SIZE, 0}, 1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> list = {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL};
        list.insert(list.end(), c.attributes.begin(), c.attributes.end());
        list.push_back(0);
        ConfigRequest request;
        ASSERT_EQ(ParseConfigAttributes(list.data(), &request).code, 0);
        std::string why;
        EXPECT_EQ(ChooseFormat(formats.data(), static_cast<int>(formats.size()), request, &why), c.format);
    }
}

// Unlike ChoiceCase, the attributes here include the context API, so that a case can leave it out
// or give a wrong one.
struct RefusalCase {
    const char* what;
    std::vector<int32_t> attributes;
    int32_t code;
};

// The driver's GL_VERSION in these cases is 1.3.
TEST(ConfigChoice, RefusesWhatNoContextOffersAndMalformedLists) {
    // The forward-compatible 3.0 case passes the parser and is then refused for its version, as 3
    // is above 1. At 1.0 the parser itself rejects the flag. The bad API and unknown key cases use
    // real waffle names that do not belong in those places, and the negative size is -4 because -1
    // would mean WAFFLE_DONT_CARE.
    const RefusalCase cases[] = {
        {"OpenGL 1.0", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL}, WAFFLE_NO_ERROR},
        {"OpenGL 1.3", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_MAJOR_VERSION, 1,
                        WAFFLE_CONTEXT_MINOR_VERSION, 3}, WAFFLE_NO_ERROR},
        {"OpenGL 1.4", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_MAJOR_VERSION, 1,
                        WAFFLE_CONTEXT_MINOR_VERSION, 4}, WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM},
        {"OpenGL 2.0", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_MAJOR_VERSION, 2},
         WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM},
        {"core 1.0", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_PROFILE, WAFFLE_CONTEXT_CORE_PROFILE},
         WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM},
        {"compatibility 1.0", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_PROFILE,
                               WAFFLE_CONTEXT_COMPATIBILITY_PROFILE}, WAFFLE_NO_ERROR},
        {"forward-compatible 3.0", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_MAJOR_VERSION, 3,
                                    WAFFLE_CONTEXT_FORWARD_COMPATIBLE, 1}, WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM},
        {"forward-compatible 1.0", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_FORWARD_COMPATIBLE, 1},
         WAFFLE_ERROR_BAD_ATTRIBUTE},
        {"debug", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_DEBUG, 1},
         WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM},
        {"robust", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_CONTEXT_ROBUST_ACCESS, 1},
         WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM},
        {"ES1", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL_ES1}, WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM},
        {"ES2", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL_ES2}, WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM},
        {"ES3", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL_ES3}, WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM},
        {"no API", {WAFFLE_RED_SIZE, 8}, WAFFLE_ERROR_BAD_ATTRIBUTE},
        {"bad API", {WAFFLE_CONTEXT_API, WAFFLE_PLATFORM_GLX}, WAFFLE_ERROR_BAD_ATTRIBUTE},
        {"unknown key", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_WINDOW_WIDTH, 4},
         WAFFLE_ERROR_BAD_ATTRIBUTE},
        {"negative size", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_DEPTH_SIZE, -4},
         WAFFLE_ERROR_BAD_ATTRIBUTE},
        {"switch out of range", {WAFFLE_CONTEXT_API, WAFFLE_CONTEXT_OPENGL, WAFFLE_DOUBLE_BUFFERED, 2},
         WAFFLE_ERROR_BAD_ATTRIBUTE},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases are const, so the terminator goes onto a copy.
        std::vector<int32_t> list = c.attributes;
        list.push_back(0);
        ConfigRequest request;
        ConfigVerdict verdict = ParseConfigAttributes(list.data(), &request);
        // The second check runs only on a list that parsed, so a malformed list keeps its own
        // error code.
        if (verdict.code == 0) verdict = RefuseBeyondContexts(request, 1, 3);
        EXPECT_EQ(verdict.code, c.code) << verdict.message;
        // A verdict carries a message exactly when it is a refusal.
        EXPECT_EQ(verdict.message.empty(), c.code == WAFFLE_NO_ERROR);
    }
}

// Covers text after the version, numbers of two digits, text without a leading digit, a major
// number with no minor, and null.
TEST(ConfigChoice, ReadsTheVersionAtTheStartOfGlVersion) {
    int major = 0, minor = 0;
    EXPECT_TRUE(ParseGlVersion("1.3.1 Something", &major, &minor));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 3);
    EXPECT_TRUE(ParseGlVersion("12.10", &major, &minor));
    EXPECT_EQ(major, 12);
    EXPECT_EQ(minor, 10);
    EXPECT_FALSE(ParseGlVersion("Generic", &major, &minor));
    EXPECT_FALSE(ParseGlVersion("1", &major, &minor));
    EXPECT_FALSE(ParseGlVersion(nullptr, &major, &minor));
}

}  // namespace
