// The pixel-format attribute queries and choosing, as an application reaches
// them through wglGetProcAddress, and the desktop format the formats follow
// when the display driver does not name it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/gl_icd.h"
#include "include/gl_kvl.h"
#include "include/kvl_escape.h"
#include "opengl/tests/wgl_window_fixture.h"

namespace {

using GetAttribiv = BOOL (*)(HDC, int, int, UINT, const int*, int*);
using GetAttribfv = BOOL (*)(HDC, int, int, UINT, const int*, float*);
using ChooseFormat = BOOL (*)(HDC, const int*, const float*, UINT, int*, UINT*);

// With the fake driver's desktop class set to this value the format list is expected to be a
// 16-bit one, where format 1 has 16 colour bits and no alpha.
constexpr uint32_t kDesktop565 = 3;

// Fixture that fetches the three extension entry points once per test, so the tests call the
// driver through the same pointers an application gets. An assertion that fails in SetUp keeps the
// test body from running, so no test calls through a null pointer.
class WglPixelFormat : public hlxtest::WglWindowTest {
protected:
    void SetUp() override {
        WglWindowTest::SetUp();
        // wglGetProcAddress needs a current context to answer, so the context is bound before the
        // three lookups.
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        getiv_ = reinterpret_cast<GetAttribiv>(wglGetProcAddress("wglGetPixelFormatAttribivARB"));
        getfv_ = reinterpret_cast<GetAttribfv>(wglGetProcAddress("wglGetPixelFormatAttribfvARB"));
        choose_ = reinterpret_cast<ChooseFormat>(wglGetProcAddress("wglChoosePixelFormatARB"));
        ASSERT_NE(getiv_, nullptr);
        ASSERT_NE(getfv_, nullptr);
        ASSERT_NE(choose_, nullptr);
    }
    // Without a descriptor to fill, DescribePixelFormat still answers the highest format index.
    // The count is asked for afresh each time because choosing a format can lengthen the list, and
    // a test that needs the old length has to save it first.
    int formatCount() { return DescribePixelFormat(dc_, 1, 0, nullptr); }
    // A failed description is reported but does not stop the test: the ASSERT macros cannot be
    // used in a function that returns a value. The caller then gets whatever the zeroed descriptor
    // holds.
    PixelFormatDescriptor describe(int format) {
        PixelFormatDescriptor pfd{};
        EXPECT_NE(DescribePixelFormat(dc_, format, sizeof pfd, &pfd), 0) << format;
        return pfd;
    }
    // The formats chosen for the lists, or {-1} when the call fails.
    std::vector<int> choose(const int* ints, const float* floats = nullptr, UINT max = 64) {
        // The buffer has 64 slots, so max must not be larger than that.
        std::vector<int> formats(64, 0);
        // A successful call that forgot to write the count would leave 0xDEAD here, and the 57005
        // entries of the resized list would match no expectation.
        UINT count = 0xDEAD;
        if (!choose_(dc_, ints, floats, max, formats.data(), &count)) return {-1};
        // Cuts off the slots the call did not fill, so a test compares the exact formats and their
        // order.
        formats.resize(count);
        return formats;
    }

    GetAttribiv getiv_ = nullptr;
    GetAttribfv getfv_ = nullptr;
    ChooseFormat choose_ = nullptr;
};

bool Has(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// Each attribute's value as the driver derives it from the descriptor.
struct AttributeCase {
    int attribute;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing.
    int (*expected)(const PixelFormatDescriptor& p);
};
// The query test builds its attribute list from these rows in this order and compares by the same
// index. Rows that ignore their parameter state a value that has to be the same for every format.
// Overlay and underlay counts share one byte, low and high half: a bReserved of 0x21 means 1
// overlay and 2 underlays.
const AttributeCase kFromDescriptor[] = {
    {WGL_DRAW_TO_WINDOW_ARB, [](const PixelFormatDescriptor& p) { return int{Has(p.dwFlags, PFD_DRAW_TO_WINDOW)}; }},
    {WGL_DRAW_TO_BITMAP_ARB, [](const PixelFormatDescriptor& p) { return int{Has(p.dwFlags, PFD_DRAW_TO_BITMAP)}; }},
    {WGL_ACCELERATION_ARB, [](const PixelFormatDescriptor&) { return WGL_FULL_ACCELERATION_ARB; }},
    {WGL_SWAP_METHOD_ARB,
     [](const PixelFormatDescriptor& p) { return Has(p.dwFlags, PFD_SWAP_COPY) ? 0x2029 : 0x202A; }},
    {WGL_NUMBER_OVERLAYS_ARB, [](const PixelFormatDescriptor& p) { return p.bReserved & 0xF; }},
    {WGL_NUMBER_UNDERLAYS_ARB, [](const PixelFormatDescriptor& p) { return p.bReserved >> 4; }},
    {WGL_SUPPORT_GDI_ARB, [](const PixelFormatDescriptor& p) { return int{Has(p.dwFlags, PFD_SUPPORT_GDI)}; }},
    {WGL_SUPPORT_OPENGL_ARB, [](const PixelFormatDescriptor&) { return 1; }},
    {WGL_DOUBLE_BUFFER_ARB, [](const PixelFormatDescriptor& p) { return int{Has(p.dwFlags, PFD_DOUBLEBUFFER)}; }},
    {WGL_STEREO_ARB, [](const PixelFormatDescriptor&) { return 0; }},
    {WGL_PIXEL_TYPE_ARB, [](const PixelFormatDescriptor&) { return WGL_TYPE_RGBA_ARB; }},
    {WGL_COLOR_BITS_ARB, [](const PixelFormatDescriptor& p) { return int{p.cColorBits}; }},
    {WGL_RED_SHIFT_ARB, [](const PixelFormatDescriptor& p) { return int{p.cRedShift}; }},
    {WGL_GREEN_BITS_ARB, [](const PixelFormatDescriptor& p) { return int{p.cGreenBits}; }},
    {WGL_ALPHA_SHIFT_ARB, [](const PixelFormatDescriptor& p) { return int{p.cAlphaShift}; }},
    {WGL_ACCUM_BITS_ARB, [](const PixelFormatDescriptor& p) { return int{p.cAccumBits}; }},
    {WGL_ACCUM_ALPHA_BITS_ARB, [](const PixelFormatDescriptor& p) { return int{p.cAccumAlphaBits}; }},
    {WGL_DEPTH_BITS_ARB, [](const PixelFormatDescriptor& p) { return int{p.cDepthBits}; }},
    {WGL_STENCIL_BITS_ARB, [](const PixelFormatDescriptor& p) { return int{p.cStencilBits}; }},
    {WGL_AUX_BUFFERS_ARB, [](const PixelFormatDescriptor&) { return 0; }},
    {WGL_DRAW_TO_PBUFFER_ARB, [](const PixelFormatDescriptor&) { return 1; }},
    {WGL_MAX_PBUFFER_PIXELS_ARB, [](const PixelFormatDescriptor&) { return 4194304; }},
    {WGL_MAX_PBUFFER_HEIGHT_ARB, [](const PixelFormatDescriptor&) { return 2048; }},
    {WGL_SAMPLE_BUFFERS_ARB, [](const PixelFormatDescriptor&) { return 0; }},
    {WGL_SAMPLES_ARB, [](const PixelFormatDescriptor&) { return 0; }},
    {WGL_BIND_TO_TEXTURE_RGB_ARB, [](const PixelFormatDescriptor&) { return 1; }},
    {WGL_BIND_TO_TEXTURE_RGBA_ARB, [](const PixelFormatDescriptor& p) { return int{p.cAlphaBits != 0}; }},
    {WGL_TEXTURE_FORMAT_ARB, [](const PixelFormatDescriptor& p) { return p.cAlphaBits ? 0x2076 : 0x2075; }},
};

TEST_F(WglPixelFormat, QueriesAnswerFromEachFormatsDescriptor) {
    const int n = formatCount();
    ASSERT_GT(n, 0);
    std::vector<int> attributes;
    for (const AttributeCase& c : kFromDescriptor) attributes.push_back(c.attribute);
    // The number of formats is no property of a single descriptor, so it has no row in the table.
    // It goes last and is checked apart from the others, at index count - 1.
    attributes.push_back(WGL_NUMBER_PIXEL_FORMATS_ARB);
    const UINT count = static_cast<UINT>(attributes.size());
    for (int format = 1; format <= n; ++format) {
        SCOPED_TRACE(format);
        const PixelFormatDescriptor pfd = describe(format);
        // No row of the table expects -7, so a slot that the query skipped shows up as a mismatch.
        std::vector<int> ints(count, -7);
        std::vector<float> floats(count, -7.0f);
        ASSERT_TRUE(getiv_(dc_, format, 0, count, attributes.data(), ints.data()));
        ASSERT_TRUE(getfv_(dc_, format, 0, count, attributes.data(), floats.data()));
        for (size_t i = 0; i < std::size(kFromDescriptor); ++i) {
            SCOPED_TRACE(testing::Message() << std::hex << attributes[i]);
            EXPECT_EQ(ints[i], kFromDescriptor[i].expected(pfd));
            // The float form is held against the integer answer, not against the table again, so
            // the two entry points must agree on each attribute.
            EXPECT_EQ(floats[i], static_cast<float>(ints[i]));
        }
        EXPECT_EQ(ints[count - 1], n);
    }
}

// A query stops at the first attribute without a value, and at a format
// attribute of a format that cannot be described; layer attributes of a
// plane that cannot be described keep their slots unchanged; no error code.
TEST_F(WglPixelFormat, QueriesSkipWhatCannotBeDescribedAndStopAtNoValue) {
    const int n = formatCount();
    const PixelFormatDescriptor first = describe(1);
    struct Case {
        const char* what;
        int format, layer;
        // Three attributes per query are enough to show what happens before, at and after the one
        // that matters.
        int attributes[3];
        BOOL result;
        int values[3];
    };
    // Marks a slot the query must leave alone; none of the values expected below equals it.
    constexpr int kUnset = -7;
    // Slots written before a stop keep their answers. In the first case the colour bits are
    // stored, 0x2033 ends the query, and the depth slot is not reached although depth would have a
    // value. With format n + 1 a pbuffer height still yields 2048, the layer attribute after it is
    // passed over, and the depth attribute then fails the call. Format 0 succeeds because its
    // three attributes need no descriptor.
    const Case cases[] = {
        {"a pbuffer attribute that is not a format attribute", 1, 0,
         {WGL_COLOR_BITS_ARB, 0x2033, WGL_DEPTH_BITS_ARB}, FALSE, {first.cColorBits, kUnset, kUnset}},
        {"layer attributes of the main plane", 1, 0,
         {WGL_TRANSPARENT_ARB, WGL_SHARE_DEPTH_ARB, WGL_DEPTH_BITS_ARB}, TRUE, {kUnset, kUnset, first.cDepthBits}},
        {"format attributes past the list", n + 1, 0,
         {WGL_COLOR_BITS_ARB, WGL_MAX_PBUFFER_WIDTH_ARB, WGL_TRANSPARENT_ARB}, FALSE, {kUnset, kUnset, kUnset}},
        {"a layer attribute past the list, then a format one", n + 1, 0,
         {WGL_MAX_PBUFFER_HEIGHT_ARB, WGL_TRANSPARENT_ARB, WGL_DEPTH_BITS_ARB}, FALSE, {2048, kUnset, kUnset}},
        {"format 999", 999, 0, {WGL_COLOR_BITS_ARB, WGL_RED_BITS_ARB, WGL_DEPTH_BITS_ARB}, FALSE,
         {kUnset, kUnset, kUnset}},
        {"format 0 answers the classless ones", 0, 0,
         {WGL_NUMBER_PIXEL_FORMATS_ARB, WGL_MAX_PBUFFER_PIXELS_ARB, WGL_MAX_PBUFFER_WIDTH_ARB}, TRUE,
         {n, 4194304, 2048}},
        {"an unknown attribute first", 1, 0,
         {0x1FFF, WGL_COLOR_BITS_ARB, WGL_DEPTH_BITS_ARB}, FALSE, {kUnset, kUnset, kUnset}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int values[3] = {kUnset, kUnset, kUnset};
        // An arbitrary value planted before the call. It must still be there afterwards, for the
        // queries that succeed as well as for those that fail.
        SetLastError(1234);
        EXPECT_EQ(getiv_(dc_, c.format, c.layer, 3, c.attributes, values), c.result);
        EXPECT_EQ(GetLastError(), 1234u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(values[i], c.values[i]) << i;
    }
    // With a count of 0 there is nothing to read or write, so null lists are accepted and the call
    // succeeds.
    EXPECT_TRUE(getiv_(dc_, 1, 0, 0, nullptr, nullptr)) << "no attributes";
    const int colorBits = WGL_COLOR_BITS_ARB;
    float asFloat = -7.0f;
    EXPECT_EQ(getfv_(dc_, 999, 0, 1, &colorBits, &asFloat), FALSE);
    EXPECT_EQ(asFloat, -7.0f) << "the float form refuses alike";
}

// With no requirement no format is better than another, so the result is the plain sequence 1 to
// n. This comparison relies on n being at most 64, the number of slots choose() offers.
TEST_F(WglPixelFormat, AnEmptyRequestChoosesEveryFormatInOrder) {
    const int n = formatCount();
    std::vector<int> all;
    for (int f = 1; f <= n; ++f) all.push_back(f);
    EXPECT_EQ(choose(nullptr), all);
    // The lists are attribute and value pairs closed by a 0 in an attribute's place. A list that
    // starts with the 0 has no pairs and must act like a null one.
    const int ended[] = {0};
    const float endedF[] = {0};
    EXPECT_EQ(choose(ended, endedF), all);
    EXPECT_EQ(choose(nullptr, nullptr, 2), std::vector<int>(all.begin(), all.begin() + 2)) << "at most maxFormats";
    // Every format matches the plain requirements, and the order stays.
    const int rgbaWindow[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, 0};
    EXPECT_EQ(choose(rgbaWindow), all);
    // The entry points work without a current context too.
    ASSERT_TRUE(wglMakeCurrent(0, 0));
    // The pointers fetched in SetUp stay in use after the context is released; only the DC is
    // needed here.
    EXPECT_EQ(choose(rgbaWindow), all);
    const int colorBits = WGL_COLOR_BITS_ARB;
    int value = 0;
    EXPECT_TRUE(getiv_(dc_, 1, 0, 1, &colorBits, &value));
    EXPECT_EQ(value, describe(1).cColorBits);
}

// Only exact, minimum and layer-sharing attributes can be matched; any other
// fails the call, in either list.
TEST_F(WglPixelFormat, ChoosingFailsOnAttributesThatCannotBeMatched) {
    // One list for both forms: each of these attributes has to fail the integer list and the float
    // list alike.
    const int kUnmatchable[] = {WGL_RED_SHIFT_ARB, WGL_NUMBER_PIXEL_FORMATS_ARB, WGL_MAX_PBUFFER_PIXELS_ARB,
                                WGL_TRANSPARENT_ARB, WGL_TRANSPARENT_INDEX_VALUE_ARB, 0x1FFF};
    for (int attribute : kUnmatchable) {
        SCOPED_TRACE(testing::Message() << std::hex << attribute);
        // A pair that can be matched comes first, so the failure must come from the second pair.
        // The first 0 is the value of the attribute under test, the second one ends the list.
        const int ints[] = {WGL_SUPPORT_OPENGL_ARB, 1, attribute, 0, 0};
        EXPECT_EQ(choose(ints), std::vector<int>{-1});
        const float floats[] = {static_cast<float>(attribute), 0.0f, 0.0f};
        EXPECT_EQ(choose(nullptr, floats), std::vector<int>{-1});
    }
    // The integer list alone would succeed, so the failure can only come from the float list given
    // beside it.
    const float redShift[] = {static_cast<float>(WGL_RED_SHIFT_ARB), 16.0f, 0.0f};
    const int window[] = {WGL_DRAW_TO_WINDOW_ARB, 1, 0};
    EXPECT_EQ(choose(window, redShift), std::vector<int>{-1}) << "the float pairs are matched too";
}

// Minimum attributes score 2 when equal and 1 above; the best come first.
// Asking for sample buffers adds the multisample formats (2, 4 and 6 samples
// of the two 32-bit templates) behind the list.
TEST_F(WglPixelFormat, MultisampleRequestRanksTheExactSampleCountFirst) {
    // Taken before the first choice, because the request below makes the list longer and the
    // expected numbers count from the old end.
    const int plain = formatCount();
    const int ints[] = {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 4, 0};
    // The six new formats run through 2, 4 and 6 samples for one template and then for the other.
    // At least 4 samples leaves out plain + 1 and plain + 4. The exact matches plain + 2 and plain
    // + 5 come before the 6-sample formats plain + 3 and plain + 6, and equal scores stay in list
    // order.
    const std::vector<int> expected = {plain + 2, plain + 5, plain + 3, plain + 6};
    EXPECT_EQ(choose(ints), expected);
    ASSERT_EQ(formatCount(), plain + 6);
    const int samples[] = {WGL_SAMPLES_ARB, WGL_SAMPLE_BUFFERS_ARB, WGL_DEPTH_BITS_ARB};
    int values[3] = {};
    // Format plain + 5 is the 4-sample format of the second template, so the query has to report 4
    // samples, one sample buffer and that template's 24 depth bits.
    ASSERT_TRUE(getiv_(dc_, plain + 5, 0, 3, samples, values));
    EXPECT_EQ(values[0], 4);
    EXPECT_EQ(values[1], 1);
    EXPECT_EQ(values[2], 24);
    // The float list asks the same way.
    const float floats[] = {static_cast<float>(WGL_SAMPLE_BUFFERS_ARB), 1.0f, static_cast<float>(WGL_SAMPLES_ARB),
                            6.0f, 0.0f};
    // This request adds six more formats, plain + 7 to plain + 12, without looking for the ones
    // already there. Asking for 6 samples leaves the last format of each group of three, two from
    // the first request and two from the second.
    EXPECT_EQ(choose(nullptr, floats), (std::vector<int>{plain + 3, plain + 6, plain + 9, plain + 12}));
}

// A pbuffer with alpha on a 16-bit desktop adds the four 32-bit pbuffer-only
// formats each time it is asked for; both conditions must be in one list.
TEST_F(WglPixelFormat, AlphaPbufferRequestAddsPbufferFormatsEachTime) {
    // Set before the formats are first counted, since the list follows the desktop format.
    fake_.desktopClass = kDesktop565;
    const int plain = formatCount();
    ASSERT_GT(plain, 0);
    ASSERT_EQ(describe(1).cColorBits, 16);
    const int ints[] = {WGL_BIND_TO_TEXTURE_RGBA_ARB, 1, WGL_DRAW_TO_PBUFFER_ARB, 1, 0};
    const std::vector<int> first = {plain + 1, plain + 2, plain + 3, plain + 4};
    EXPECT_EQ(choose(ints), first) << "5:6:5 formats have no alpha";
    EXPECT_EQ(formatCount(), plain + 4);
    // The same request again matches the four formats added before and the four it adds now, hence
    // 8.
    EXPECT_EQ(choose(ints).size(), 8u);
    EXPECT_EQ(formatCount(), plain + 8);
    const int pbufferOnly[] = {WGL_DRAW_TO_PBUFFER_ARB, 1, 0};
    const float alphaOnly[] = {static_cast<float>(WGL_ALPHA_BITS_ARB), 8.0f, 0.0f};
    // The chosen formats do not matter here, only that the list has not grown.
    choose(pbufferOnly, alphaOnly);
    EXPECT_EQ(formatCount(), plain + 8) << "split over the two lists it asks for nothing";
}

// Without the display driver's answer the desktop format comes from a bitmap
// compatible with the window's display.
TEST_F(WglPixelFormat, DesktopFormatFromABitmapWhenTheDriverDoesNotSay) {
    // A driver that returns 0 for this command has not named the desktop format, which sends the
    // driver library to the bitmap.
    fake_.setOverride(kGlCmdDesktopFormat, [](const hlxtest::EscapeCall&, void*, int) { return 0; });
    struct Case {
        uint32_t bits;
        uint8_t colorBits, red, redShift, green, greenShift, alpha;
    };
    // For 16 bits the masks give red 5 bits from bit 11, green 6 from bit 5 and blue 5 from bit 0.
    // Blue has no field of its own: it is as wide as red in these rows and starts at bit 0.
    constexpr Case kCases[] = {
        {16, 16, 5, 11, 6, 5, 0},  // 5:6:5 read from the bitmap's masks
        {32, 32, 8, 16, 8, 8, 8},
        {8, 0, 0, 0, 0, 0, 0},  // a palette desktop: no formats
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bits);
        // The depth changes while the test runs, so each pass also shows that the list is not kept
        // from the desktop before.
        machine_.config().displays[0].bitsPerPixel = c.bits;
        // With no formats there is no format 1 to describe, so the row ends here.
        if (c.colorBits == 0) {
            EXPECT_EQ(formatCount(), 0);
            continue;
        }
        ASSERT_GT(formatCount(), 0);
        const PixelFormatDescriptor pfd = describe(1);
        EXPECT_EQ(pfd.cColorBits, c.colorBits);
        EXPECT_EQ(pfd.cRedBits, c.red);
        EXPECT_EQ(pfd.cRedShift, c.redShift);
        EXPECT_EQ(pfd.cGreenBits, c.green);
        EXPECT_EQ(pfd.cGreenShift, c.greenShift);
        EXPECT_EQ(pfd.cBlueBits, c.red);
        EXPECT_EQ(pfd.cBlueShift, 0);
        EXPECT_EQ(pfd.cAlphaBits, c.alpha);
    }
}

}  // namespace
