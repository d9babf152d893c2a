// glClear, glFlush and glReadPixels as an application meets them in the
// shipped driver: each keeps the rules every GL command keeps (refused
// between glBegin and glEnd, arguments checked before any work, the first
// error kept), and a refused read writes nothing into the application's
// memory.
#include <gtest/gtest.h>

#include <cstring>

#include "opengl/tests/wgl_window_fixture.h"
#include "platform/opengl32/gl_exports.h"

namespace {


constexpr uint8_t kUntouched = 0xA5;

class InterimEntries : public hlxtest::WglWindowTest {
protected:
    void SetUp() override {
        WglWindowTest::SetUp();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        ASSERT_EQ(glGetError(), GL_NO_ERROR);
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
        {"glClear", [] { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }},
        {"glFlush", [] { glFlush(); }},
        {"glReadPixels", [] { glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels_); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glBegin(GL_TRIANGLES);
        r.call();
        glEnd();
        glClear(0x1);  // a later error must not replace the first
        EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
        EXPECT_TRUE(Untouched());
        r.call();
        EXPECT_EQ(glGetError(), GL_NO_ERROR) << "glEnd closed the primitive; outside it the call is accepted";
    }
}

TEST_F(InterimEntries, GlClearTakesOnlyTheFourBufferBits) {
    struct Row {
        GLbitfield mask;
        GLenum error;
    };
    const Row rows[] = {
        {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NO_ERROR},
        {0, GL_NO_ERROR},
        {GL_COLOR_BUFFER_BIT | 0x1, GL_INVALID_VALUE},
        {0x8000, GL_INVALID_VALUE},
        {0x80000000u, GL_INVALID_VALUE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.mask);
        glClear(r.mask);
        EXPECT_EQ(glGetError(), r.error);
    }
}

// The checks in their order: size, then format against the pixel format,
// then type against the format; the first failure is the error, and a
// refused read writes nothing into the client's memory.
TEST_F(InterimEntries, GlReadPixelsChecksSizeFormatAndTypeInOrder) {
    GLint depthBits = 0, stencilBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    struct Row {
        const char* name;
        GLsizei width, height;
        GLenum format, type;
        GLenum error;
    };
    const Row rows[] = {
        {"negative width", -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"negative height before a bad format", 1, -1, 0x1234, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"unknown format", 1, 1, 0x1234, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"unknown format before an unknown type", 1, 1, 0x1234, GL_2_BYTES, GL_INVALID_ENUM},
        {"colour index in RGBA mode", 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
        {"colour index before an unknown type", 1, 1, GL_COLOR_INDEX, GL_2_BYTES, GL_INVALID_OPERATION},
        {"unknown type", 1, 1, GL_RGBA, GL_2_BYTES, GL_INVALID_ENUM},
        {"bitmap of colours", 1, 1, GL_RGBA, GL_BITMAP, GL_INVALID_OPERATION},
        {"5-6-5 of RGBA", 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
        {"5-6-5 of BGR", 1, 1, GL_BGR, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
        {"4-4-4-4 of RGB", 1, 1, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, GL_INVALID_OPERATION},
        {"8-8-8-8 reversed of BGRA", 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_NO_ERROR},
        {"luminance floats", 2, 2, GL_LUMINANCE, GL_FLOAT, GL_NO_ERROR},
        {"RGBA bytes", 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
        {"depth", 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depthBits > 0 ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION)},
        {"stencil", 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencilBits > 0 ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION)},
        {"stencil bitmap", 8, 1, GL_STENCIL_INDEX, GL_BITMAP, stencilBits > 0 ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::memset(pixels_, kUntouched, sizeof pixels_);
        glReadPixels(0, 0, r.width, r.height, r.format, r.type, pixels_);
        EXPECT_EQ(glGetError(), r.error);
        // A refused read leaves the client's memory alone.
        if (r.error != GL_NO_ERROR) {
            EXPECT_TRUE(Untouched());
        }
    }
}
