// glClear, glFlush and glReadPixels as an application meets them in the
// shipped driver, whose buffers, flush and framebuffer readers are not
// built yet: each keeps the rules every GL command keeps (refused between
// glBegin and glEnd, arguments checked before any work, the first error
// kept) and reads nothing into the application's memory.
#include <gtest/gtest.h>

#include <cstring>

#include "opengl/tests/wgl_window_fixture.h"
#include "platform/opengl32/gl_exports.h"

namespace {

constexpr GLenum kNoError = 0, kInvalidEnum = 0x500, kInvalidValue = 0x501, kInvalidOperation = 0x502;
constexpr GLenum kTriangles = 0x0004, kDepthBits = 0x0D56, kStencilBits = 0x0D57;
constexpr GLbitfield kColorBufferBit = 0x4000, kDepthBufferBit = 0x100, kAccumBufferBit = 0x200;
constexpr GLbitfield kStencilBufferBit = 0x400;
constexpr GLenum kColorIndex = 0x1900, kStencilIndex = 0x1901, kDepthComponent = 0x1902, kRgb = 0x1907;
constexpr GLenum kRgba = 0x1908, kLuminance = 0x1909, kBgr = 0x80E0, kBgra = 0x80E1;
constexpr GLenum kUnsignedByte = 0x1401, kFloat = 0x1406, kTwoBytes = 0x1407, kBitmap = 0x1A00;
constexpr GLenum kUnsignedShort565 = 0x8363, kUnsignedShort4444 = 0x8033, kUnsignedInt8888Rev = 0x8367;

constexpr uint8_t kUntouched = 0xA5;

class InterimEntries : public hlxtest::WglWindowTest {
protected:
    void SetUp() override {
        WglWindowTest::SetUp();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        ASSERT_EQ(glGetError(), kNoError);
        std::memset(pixels_, kUntouched, sizeof pixels_);
    }
    bool Untouched() const {
        for (uint8_t b : pixels_)
            if (b != kUntouched) return false;
        return true;
    }

    static uint8_t pixels_[64];
};
uint8_t InterimEntries::pixels_[64];

}  // namespace

TEST_F(InterimEntries, BetweenBeginAndEndTheyAreRefusedAndChangeNothing) {
    struct Row {
        const char* name;
        void (*call)();
    };
    const Row rows[] = {
        {"glClear", [] { glClear(kColorBufferBit | kDepthBufferBit); }},
        {"glFlush", [] { glFlush(); }},
        {"glReadPixels", [] { glReadPixels(0, 0, 2, 2, kRgba, kUnsignedByte, pixels_); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glBegin(kTriangles);
        r.call();
        glEnd();
        glClear(0x1);  // a later error must not replace the first
        EXPECT_EQ(glGetError(), kInvalidOperation);
        EXPECT_EQ(glGetError(), kNoError);
        EXPECT_TRUE(Untouched());
        r.call();
        EXPECT_EQ(glGetError(), kNoError) << "glEnd closed the primitive; outside it the call is accepted";
    }
}

TEST_F(InterimEntries, GlClearTakesOnlyTheFourBufferBits) {
    struct Row {
        GLbitfield mask;
        GLenum error;
    };
    const Row rows[] = {
        {kColorBufferBit | kDepthBufferBit | kAccumBufferBit | kStencilBufferBit, kNoError},
        {0, kNoError},
        {kColorBufferBit | 0x1, kInvalidValue},
        {0x8000, kInvalidValue},
        {0x80000000u, kInvalidValue},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.mask);
        glClear(r.mask);
        EXPECT_EQ(glGetError(), r.error);
    }
}

// The checks in their order: size, then format against the pixel format,
// then type against the format; the first failure is the error. Nothing is
// read into the client's memory either way.
TEST_F(InterimEntries, GlReadPixelsChecksSizeFormatAndTypeInOrder) {
    GLint depthBits = 0, stencilBits = 0;
    glGetIntegerv(kDepthBits, &depthBits);
    glGetIntegerv(kStencilBits, &stencilBits);
    struct Row {
        const char* name;
        GLsizei width, height;
        GLenum format, type;
        GLenum error;
    };
    const Row rows[] = {
        {"negative width", -1, 1, kRgba, kUnsignedByte, kInvalidValue},
        {"negative height before a bad format", 1, -1, 0x1234, kUnsignedByte, kInvalidValue},
        {"unknown format", 1, 1, 0x1234, kUnsignedByte, kInvalidEnum},
        {"unknown format before an unknown type", 1, 1, 0x1234, kTwoBytes, kInvalidEnum},
        {"colour index in RGBA mode", 1, 1, kColorIndex, kUnsignedByte, kInvalidOperation},
        {"colour index before an unknown type", 1, 1, kColorIndex, kTwoBytes, kInvalidOperation},
        {"unknown type", 1, 1, kRgba, kTwoBytes, kInvalidEnum},
        {"bitmap of colours", 1, 1, kRgba, kBitmap, kInvalidOperation},
        {"5-6-5 of RGBA", 1, 1, kRgba, kUnsignedShort565, kInvalidOperation},
        {"5-6-5 of BGR", 1, 1, kBgr, kUnsignedShort565, kNoError},
        {"4-4-4-4 of RGB", 1, 1, kRgb, kUnsignedShort4444, kInvalidOperation},
        {"8-8-8-8 reversed of BGRA", 1, 1, kBgra, kUnsignedInt8888Rev, kNoError},
        {"luminance floats", 2, 2, kLuminance, kFloat, kNoError},
        {"RGBA bytes", 4, 4, kRgba, kUnsignedByte, kNoError},
        {"depth", 1, 1, kDepthComponent, kFloat, depthBits > 0 ? kNoError : kInvalidOperation},
        {"stencil", 1, 1, kStencilIndex, kUnsignedByte, stencilBits > 0 ? kNoError : kInvalidOperation},
        {"stencil bitmap", 8, 1, kStencilIndex, kBitmap, stencilBits > 0 ? kNoError : kInvalidOperation},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glReadPixels(0, 0, r.width, r.height, r.format, r.type, pixels_);
        EXPECT_EQ(glGetError(), r.error);
        EXPECT_TRUE(Untouched());
    }
}
