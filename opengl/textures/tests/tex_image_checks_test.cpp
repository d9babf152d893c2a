// The argument checks of the texture image calls: exact codes in the order
// the checks are made (a cube face's shape first, then target, type and
// its pairing, format, level, internal format, border, sizes).
#include "opengl/textures/tex_image.h"

#include <gtest/gtest.h>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using TexImageChecks = hlxtest::GlEntryTest;

// Both tests walk a table of arguments, call a checking function directly in a current context and
// compare the recorded GL error and the returned verdict with the row. No image is made; only the
// checks run. Rows with several bad arguments fix the order of the checks, since the code recorded
// shows which one came first. Reading the error also clears it, so each row starts without one
// left by the row before, and Start() must have succeeded before any call.
struct Row {
    const char* name;
    GLenum target;
    GLint level, internalFormat;
    GLsizei width, height;
    GLint border;
    GLenum format, type;
    GLenum error;
};

constexpr GLenum kCubeX = GL_TEXTURE_CUBE_MAP_POSITIVE_X;
// Rectangles have rules of their own in the tables: sizes need not be powers of two, but level 1,
// a border and colour index pixels are refused.
constexpr GLenum kRect = GL_TEXTURE_RECTANGLE_KVL;
constexpr GLenum kUb = GL_UNSIGNED_BYTE;

// A border counts on both sides: 66 - 2 x 1 = 64 passes, 66 without a border does not, and height
// 1 with a border leaves -1. Level 11 is the last, as 2 to the 11th is 2048. Order shows where two
// faults would give different codes: internal format 0x804E with border 2 gives GL_INVALID_ENUM,
// not the border's GL_INVALID_VALUE, and a stencil index gives GL_INVALID_OPERATION with a packed
// type that does not pair with it, but GL_INVALID_ENUM with plain bytes. A new row that tests one
// check should keep its other arguments valid.
const Row kRows[] = {
    {"accepted", GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, kUb, GL_NO_ERROR},
    {"cube face not square, bad format too", kCubeX, 0, GL_RGBA8, 64, 32, 0, 0x1234, kUb, GL_INVALID_VALUE},
    {"cube face not square, bad target order", kCubeX, 99, 0x1234, 64, 32, 7, 0x1234, 0x1234, GL_INVALID_VALUE},
    {"width 66 with a border", GL_TEXTURE_2D, 0, GL_RGB, 66, 66, 1, GL_RGB, kUb, GL_NO_ERROR},
    {"width 66 without a border", GL_TEXTURE_2D, 0, GL_RGB, 66, 64, 0, GL_RGB, kUb, GL_INVALID_VALUE},
    {"height 0", GL_TEXTURE_2D, 0, GL_RGB, 4, 0, 0, GL_RGB, kUb, GL_NO_ERROR},
    {"height less the border below 0", GL_TEXTURE_2D, 0, GL_RGB, 4, 1, 1, GL_RGB, kUb, GL_INVALID_VALUE},
    {"last level", GL_TEXTURE_2D, 11, 3, 1, 1, 0, GL_RGB, kUb, GL_NO_ERROR},
    {"level 12", GL_TEXTURE_2D, 12, 3, 1, 1, 0, GL_RGB, kUb, GL_INVALID_VALUE},
    {"level -1", GL_TEXTURE_2D, -1, 3, 1, 1, 0, GL_RGB, kUb, GL_INVALID_VALUE},
    {"level before internal format", GL_TEXTURE_2D, 12, 0x804E, 1, 1, 0, GL_RGB, kUb, GL_INVALID_VALUE},
    {"5:6:5 with RGBA", GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
    {"5:6:5 with BGR", GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_BGR, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
    {"8:8:8:8 with RGB", GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_INT_8_8_8_8, GL_INVALID_OPERATION},
    {"1:5:5:5 REV with ABGR", GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_ABGR_EXT, GL_UNSIGNED_SHORT_1_5_5_5_REV,
     GL_NO_ERROR},
    {"bitmap with RGBA", GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
    {"bitmap with colour index", GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_COLOR_INDEX, GL_BITMAP, GL_NO_ERROR},
    {"type before format", GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_STENCIL_INDEX, GL_UNSIGNED_INT_8_8_8_8,
     GL_INVALID_OPERATION},
    {"unknown type", GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, 0x1407, GL_INVALID_ENUM},
    {"stencil index", GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_STENCIL_INDEX, kUb, GL_INVALID_ENUM},
    {"S3TC pixel format", GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA_S3TC, kUb, GL_NO_ERROR},
    {"bump-map pixels", GL_TEXTURE_2D, 0, GL_DUDV_KVL, 4, 4, 0, GL_DU8DV8_KVL, GL_BYTE, GL_NO_ERROR},
    {"depth on 2D", GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 4, 4, 0, GL_DEPTH_COMPONENT, kUb, GL_NO_ERROR},
    {"depth format into RGB", GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_DEPTH_COMPONENT, kUb, GL_INVALID_OPERATION},
    {"depth from RGB pixels", GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 4, 4, 0, GL_RGB, kUb,
     GL_INVALID_OPERATION},
    {"depth on a cube face", kCubeX, 0, GL_DEPTH_COMPONENT24, 4, 4, 0, GL_DEPTH_COMPONENT, kUb,
     GL_INVALID_OPERATION},
    {"internal format 0x804E", GL_TEXTURE_2D, 0, 0x804E, 4, 4, 0, GL_RGB, kUb, GL_INVALID_ENUM},
    {"internal format 5", GL_TEXTURE_2D, 0, 5, 4, 4, 0, GL_RGB, kUb, GL_INVALID_ENUM},
    {"internal format before border", GL_TEXTURE_2D, 0, 0x804E, 4, 4, 2, GL_RGB, kUb, GL_INVALID_ENUM},
    {"generic compressed", GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA, 4, 4, 0, GL_RGBA, kUb, GL_NO_ERROR},
    {"float format", GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA_FLOAT16_KVL, 4, 4, 0, GL_RGBA, GL_FLOAT, GL_NO_ERROR},
    {"intensity 16", GL_TEXTURE_2D, 0, GL_INTENSITY16, 4, 4, 0, GL_LUMINANCE, kUb, GL_NO_ERROR},
    {"border 2", GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 2, GL_RGB, kUb, GL_INVALID_VALUE},
    {"a 1D target", GL_TEXTURE_1D, 0, GL_RGB, 4, 4, 0, GL_RGB, kUb, GL_INVALID_ENUM},
    {"a 3D target", GL_TEXTURE_3D, 0, GL_RGB, 4, 4, 0, GL_RGB, kUb, GL_INVALID_ENUM},
    {"no target", 0x1234, 0, GL_RGB, 4, 4, 0, GL_RGB, kUb, GL_INVALID_ENUM},
    {"rectangle 100 x 60", kRect, 0, GL_RGBA8, 100, 60, 0, GL_RGBA, kUb, GL_NO_ERROR},
    {"rectangle level 1", kRect, 1, GL_RGBA8, 100, 60, 0, GL_RGBA, kUb, GL_INVALID_VALUE},
    {"rectangle border 1", kRect, 0, GL_RGBA8, 100, 60, 1, GL_RGBA, kUb, GL_INVALID_VALUE},
    {"rectangle colour index", kRect, 0, GL_RGBA8, 100, 60, 0, GL_COLOR_INDEX, kUb, GL_INVALID_ENUM},
};

}  // namespace

TEST_F(TexImageChecks, TheFirstFailingCheckRecordsItsCode) {
    ASSERT_TRUE(Start());
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        // The checks take the context as an argument, while glGetError below reads the current
        // one; the fixture's context serves as both.
        TexObject* t = texCheckImage2DArgs(c(), r.target, r.level, r.internalFormat, r.width, r.height, r.border,
                                           r.format, r.type);
        EXPECT_EQ(glGetError(), r.error);
        // The pointer carries the verdict as well as the error does: an object when the arguments
        // pass, null after any failure.
        if (r.error == GL_NO_ERROR) EXPECT_NE(t, nullptr);
        else EXPECT_EQ(t, nullptr);
    }
}

TEST_F(TexImageChecks, SizesLessTheBorderArePowersOfTwo) {
    ASSERT_TRUE(Start());
    struct Size {
        GLsizei size;
        GLint border;
        GLenum target;
        bool accepted;
    };
    // The size less twice the border must be 0 or a power of two: 6 with border 1 leaves 4, 2
    // leaves 0 and both pass, while 1 leaves -1 and fails. 0x7FFFFFFF is the largest GLsizei and
    // one short of a power of two. For rectangles 100 passes and -1 does not, so the sign still
    // matters where the power of two does not.
    const Size sizes[] = {
        {0, 0, GL_TEXTURE_2D, true},          {1, 0, GL_TEXTURE_2D, true},     {2048, 0, GL_TEXTURE_2D, true},
        {3, 0, GL_TEXTURE_2D, false},         {6, 1, GL_TEXTURE_2D, true},     {2, 1, GL_TEXTURE_2D, true},
        {1, 1, GL_TEXTURE_2D, false},         {-2, 0, GL_TEXTURE_3D, false},   {0x7FFFFFFF, 0, GL_TEXTURE_2D, false},
        {100, 0, kRect, true},                {-1, 0, kRect, false},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.size << " border " << s.border);
        // Called on its own, the size check both returns its verdict and records the error, so its
        // caller has no code to set.
        EXPECT_EQ(texCheckSizePowerOfTwo(s.size, s.border, s.target), s.accepted);
        // A passing size must leave no error behind, and this read clears the flag for the next
        // size.
        EXPECT_EQ(glGetError(), s.accepted ? GL_NO_ERROR : GL_INVALID_VALUE);
    }
}
