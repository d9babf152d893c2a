// Lights, materials, evaluator maps and pixel maps read back through the
// exports: the conversions of each form, GL's order of the colour indexes,
// the faces a material query takes, and what a refused call leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "platform/opengl32/gl_exports.h"

namespace {

// Sets lights, materials, evaluator maps, pixel maps and the polygon stipple, mostly through the
// exported GL calls, and checks what the matching glGet calls write back. The fixture starts a
// context with a colour range of 1, and a derived one repeats the colour checks with 255, where
// scaling on the way in has to be undone on the way out. Output buffers are often filled with a
// marker such as this value beforehand, so that a test can tell an element the query wrote from
// one it left alone. The evaluator tests also replace blocks inside the context's state, which
// must stay consistent with their descriptors.
constexpr GLint kSentinel = 0x5A5A5A5A;

class ObjectQueries : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        // Range() is called here and not in a constructor, where a derived override could not be
        // reached yet. The base SetUp has to come first, and a failed start ends the test before
        // its body runs.
        ASSERT_TRUE(Start(Range()));
    }
    virtual float Range() { return 1.0f; }
};

// Colours the state keeps in framebuffer units.
class ObjectQueries255 : public ObjectQueries {
protected:
    float Range() override { return 255.0f; }
};

// floor(v * 4294964992.0f * 0.5) in double.
GLint Normalised(double v) { return GLint(std::floor(v * double(4294964992.0f) * 0.5)); }

// The integer query converts by the kind of parameter: colours are spread over the integer range,
// while colour indexes and shininess stay plain numbers. The float query returns the stored values
// as they are.
TEST_F(ObjectQueries, MaterialReadsEachFormItsOwnWay) {
    const GLfloat diffuse[4] = {1.0f, 0.5f, 0.0f, -1.0f};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    const GLfloat indexes[3] = {1.0f, 2.0f, 3.0f};
    glMaterialfv(GL_FRONT, GL_COLOR_INDEXES, indexes);
    glMaterialf(GL_BACK, GL_SHININESS, 12.5f);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GLint i[4] = {};
    // A colour c becomes floor(c * 4294964992 / 2), so 1.0 gives 2147482496, 0.5 gives 1073741248
    // and -1.0 gives -2147482496. The result for 1.0 stays below 2147483647 and so fits a GLint.
    glGetMaterialiv(GL_FRONT, GL_DIFFUSE, i);
    EXPECT_EQ(i[0], 2147482496);
    EXPECT_EQ(i[1], 1073741248);
    EXPECT_EQ(i[2], 0);
    EXPECT_EQ(i[3], -2147482496);
    GLfloat f[4] = {};
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, f);
    // With a range of 1 nothing is scaled, so the floats must match byte for byte.
    EXPECT_EQ(std::memcmp(f, diffuse, sizeof f), 0);

    // GL's order: ambient, diffuse, specular.
    glGetMaterialfv(GL_FRONT, GL_COLOR_INDEXES, f);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 2.0f);
    EXPECT_EQ(f[2], 3.0f);
    glGetMaterialiv(GL_FRONT, GL_COLOR_INDEXES, i);
    EXPECT_EQ(i[0], 1);
    EXPECT_EQ(i[1], 2);
    EXPECT_EQ(i[2], 3);

    glGetMaterialiv(GL_BACK, GL_SHININESS, i);
    EXPECT_EQ(i[0], 13);  // half away from zero
    glGetMaterialfv(GL_FRONT, GL_SHININESS, f);
    EXPECT_EQ(f[0], 0.0f) << "the front face was not given a shininess";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// With a range of 255 an emission of 0.25 is held as 63.75 and has to be scaled back on reading.
// That may cost a last bit, hence EXPECT_FLOAT_EQ, which allows four units in the last place,
// instead of the byte comparison used for the range of 1.
TEST_F(ObjectQueries255, ColoursKeptInFramebufferUnitsReadBackAsGiven) {
    const GLfloat emission[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    glMaterialfv(GL_FRONT, GL_EMISSION, emission);
    const GLfloat specular[4] = {0.5f, 0.0f, 1.0f, 0.25f};
    glLightfv(GL_LIGHT2, GL_SPECULAR, specular);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLfloat f[4] = {};
    GLint i[4] = {};
    glGetMaterialfv(GL_FRONT, GL_EMISSION, f);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(f[k], emission[k]) << k;
    glGetLightfv(GL_LIGHT2, GL_SPECULAR, f);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(f[k], specular[k]) << k;
    // Normalised integers, within a float's rounding of the unscaling.
    glGetLightiv(GL_LIGHT2, GL_SPECULAR, i);
    // Just below 2^31 neighbouring floats are 128 apart, so 256 allows two such steps.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(double(i[k]), double(Normalised(specular[k])), 256.0) << k;
    // Full intensity gets no allowance: it must come back as exactly 1.0 before it is converted.
    EXPECT_EQ(i[2], 2147482496);
}

// GL transforms a light position by the modelview matrix in force at the glLightfv call, so the
// translation has to come before it: x reads back as 1 + 10 = 11. A translation moves a point with
// w = 1 but does not turn a direction, so the spot direction returns byte for byte.
TEST_F(ObjectQueries, LightPositionInEyeSpaceDirectionAsPassed) {
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(10.0f, 0.0f, 0.0f);
    const GLfloat position[4] = {1.0f, 2.0f, 3.0f, 1.0f};
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    const GLfloat direction[3] = {0.0f, 0.6f, -0.8f};
    glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
    glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 45.5f);
    glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 2.4f);
    glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.5f);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GLfloat f[4] = {};
    glGetLightfv(GL_LIGHT1, GL_POSITION, f);
    EXPECT_FLOAT_EQ(f[0], 11.0f);
    EXPECT_FLOAT_EQ(f[1], 2.0f);
    EXPECT_FLOAT_EQ(f[2], 3.0f);
    EXPECT_FLOAT_EQ(f[3], 1.0f);
    glGetLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, f);
    EXPECT_EQ(std::memcmp(f, direction, sizeof direction), 0);

    struct Row {
        GLenum pname;
        GLint value;
    };
    // Halves round away from zero: 45.5 gives 46 and 0.5 gives 1, while 2.4 gives 2. The constant
    // and quadratic attenuations are not set above, so they show GL's defaults of 1 and 0.
    const Row rows[] = {
        {GL_SPOT_CUTOFF, 46}, {GL_SPOT_EXPONENT, 2}, {GL_LINEAR_ATTENUATION, 1}, {GL_CONSTANT_ATTENUATION, 1},
        {GL_QUADRATIC_ATTENUATION, 0},
    };
    for (const Row& r : rows) {
        // Reset for each row, so that a query which wrote nothing fails instead of passing on an
        // earlier row's value.
        GLint v = kSentinel;
        glGetLightiv(GL_LIGHT1, r.pname, &v);
        EXPECT_EQ(v, r.value) << std::hex << r.pname;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Default maps (order 1 on the unit domain, one control point of the
// target's default), and a two-dimensional map of order 2 x 3 put in place.
TEST_F(ObjectQueries, MapsInEveryForm) {
    GLint i[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    glGetMapiv(GL_MAP1_VERTEX_3, GL_ORDER, i);
    EXPECT_EQ(i[0], 1);
    // A one-dimensional map has a single order, so the second element must stay untouched.
    EXPECT_EQ(i[1], kSentinel);
    GLfloat f[4] = {};
    glGetMapfv(GL_MAP1_COLOR_4, GL_COEFF, f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f[k], 1.0f);
    glGetMapfv(GL_MAP2_NORMAL, GL_COEFF, f);
    EXPECT_EQ(f[2], 1.0f);
    GLdouble d[4] = {};
    glGetMapdv(GL_MAP2_TEXTURE_COORD_2, GL_DOMAIN, d);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 1.0);
    EXPECT_EQ(d[2], 0.0);
    EXPECT_EQ(d[3], 1.0);

    EvalState& e = c()->eval;
    const uint32_t k = GL_MAP2_INDEX - GL_MAP2_COLOR_4;
    // Order 2 x 3 with one component a point needs 6 floats. They come from the same ws functions
    // that release the old block, because the state holds the new one from here on. The old block
    // is freed after this allocation is known to have worked.
    float* points = static_cast<float*>(c()->ws.alloc(6, sizeof(float)));
    ASSERT_NE(points, nullptr);
    const float values[6] = {0.5f, -1.5f, 2.0f, 3.25f, -4.5f, 5.0f};
    std::memcpy(points, values, sizeof values);
    c()->ws.free(e.points2[k]);
    e.points2[k] = points;
    // One component, orders 2 and 3, u from -0.5 to 2.5 and v from 1 to 3. The orders and the
    // component count must match the 6 floats stored above, as their product is how many values a
    // GL_COEFF query returns.
    e.map2[k] = EvalMap2Desc{1, 2, 3, -0.5f, 2.5f, 1.0f, 3.0f};

    GLint coeff[8];
    std::fill(std::begin(coeff), std::end(coeff), kSentinel);
    glGetMapiv(GL_MAP2_INDEX, GL_COEFF, coeff);
    // Rounding is away from zero on both sides: 0.5 gives 1, -1.5 gives -2 and -4.5 gives -5,
    // while 3.25 gives 3. The domain below follows the same rule, so -0.5 reads as -1 and 2.5 as
    // 3.
    const GLint rounded[6] = {1, -2, 2, 3, -5, 5};
    EXPECT_EQ(std::memcmp(coeff, rounded, sizeof rounded), 0);
    EXPECT_EQ(coeff[6], kSentinel);
    glGetMapfv(GL_MAP2_INDEX, GL_ORDER, f);
    EXPECT_EQ(f[0], 2.0f);
    EXPECT_EQ(f[1], 3.0f);
    glGetMapiv(GL_MAP2_INDEX, GL_DOMAIN, i);
    EXPECT_EQ(i[0], -1);
    EXPECT_EQ(i[1], 3);
    EXPECT_EQ(i[2], 1);
    EXPECT_EQ(i[3], 3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The value after the last one-dimensional target names no map, and a target is not a query
    // name either. Both give the same error.
    glGetMapiv(GL_MAP1_VERTEX_4 + 1, GL_ORDER, i);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    glGetMapiv(GL_MAP1_VERTEX_3, GL_MAP1_VERTEX_3, i);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

// A map whose block of points the set-up could not have is still GL's
// default map: order 1 and the target's default control point.
TEST_F(ObjectQueries, MapWithoutPointsReadsTheDefaultPoint) {
    struct Row {
        GLenum target;
        // How many floats one point of the target has, which makes it also the index of the first
        // element the query must leave alone.
        int components;
        GLfloat point[4];
    };
    const Row rows[] = {
        {GL_MAP1_COLOR_4, 4, {1, 1, 1, 1}},
        {GL_MAP1_NORMAL, 3, {0, 0, 1}},
        {GL_MAP2_INDEX, 1, {1}},
        {GL_MAP2_TEXTURE_COORD_4, 4, {0, 0, 0, 1}},
        {GL_MAP2_VERTEX_4, 4, {0, 0, 0, 1}},
    };
    EvalState& e = c()->eval;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.target);
        const bool two = r.target >= GL_MAP2_COLOR_4;
        // A reference to the state's own pointer, so that storing null below changes the context
        // and not a copy. Targets from GL_MAP2_COLOR_4 up index points2 and lower ones points1,
        // counted from the first target of their group, so GL_MAP2_INDEX is element 1.
        float*& block = two ? e.points2[r.target - GL_MAP2_COLOR_4] : e.points1[r.target - GL_MAP1_COLOR_4];
        c()->ws.free(block);
        block = nullptr;
        // Five elements, so that a point of four components still has one behind it to show an
        // overrun.
        GLfloat f[5] = {-7, -7, -7, -7, -7};
        glGetMapfv(r.target, GL_COEFF, f);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int k = 0; k < r.components; ++k) EXPECT_EQ(f[k], r.point[k]) << k;
        EXPECT_EQ(f[r.components], -7.0f);
        GLint orders[2] = {kSentinel, kSentinel};
        glGetMapiv(r.target, GL_ORDER, orders);
        EXPECT_EQ(orders[0], 1);
        EXPECT_EQ(orders[1], two ? 1 : kSentinel);
    }
}

TEST_F(ObjectQueries, PixelMapsConvertByTheirKind) {
    const GLfloat red[2] = {0.9f, 0.25f};
    glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 2, red);
    const GLuint index[2] = {5, 0x12345};
    glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, 2, index);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GLushort us[3] = {7, 7, 7};
    // A colour map entry loses its fraction without being scaled to the integer range first, so
    // 0.9 reads as 0. The map has two entries, which is why the third element keeps its 7.
    glGetPixelMapusv(GL_PIXEL_MAP_I_TO_R, us);
    EXPECT_EQ(us[0], 0);  // truncated
    EXPECT_EQ(us[2], 7);
    GLuint ui[2] = {7, 7};
    glGetPixelMapuiv(GL_PIXEL_MAP_I_TO_R, ui);
    EXPECT_EQ(ui[0], 0u);
    GLfloat f[2] = {};
    glGetPixelMapfv(GL_PIXEL_MAP_I_TO_R, f);
    EXPECT_EQ(f[0], 0.9f);
    EXPECT_EQ(f[1], 0.25f);

    glGetPixelMapusv(GL_PIXEL_MAP_I_TO_I, us);
    EXPECT_EQ(us[0], 5);
    EXPECT_EQ(us[1], 0x2345);  // the low 16 bits
    glGetPixelMapfv(GL_PIXEL_MAP_I_TO_I, f);
    // 0x12345 is 74565, which a float holds exactly, so this form keeps the high bit that the
    // 16-bit form drops.
    EXPECT_EQ(f[1], 74565.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Every query: refused inside glBegin/glEnd and for a name it does not
// know, nothing written either way; an answered query marks no group.
TEST_F(ObjectQueries, RefusalsWriteNothingAndNoQueryMarks) {
    using Query = std::function<void(GLint*)>;
    struct Row {
        const char* what;
        Query good, bad;
    };
    // Lets the float queries write into the integer marker buffer, so one comparison serves both
    // forms.
    const auto fv = [](GLint* p) { return reinterpret_cast<GLfloat*>(p); };
    const Row rows[] = {
        {"light", [](GLint* p) { glGetLightiv(GL_LIGHT0, GL_DIFFUSE, p); },
         [&](GLint* p) { glGetLightfv(GL_LIGHT0 + GLenum(c()->limits.maxLights), GL_DIFFUSE, fv(p)); }},
        {"light name", [](GLint* p) { glGetLightiv(GL_LIGHT0, GL_POSITION, p); },
         [](GLint* p) { glGetLightiv(GL_LIGHT0, GL_SHININESS, p); }},
        {"material face", [](GLint* p) { glGetMaterialiv(GL_BACK, GL_AMBIENT, p); },
         [&](GLint* p) { glGetMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, fv(p)); }},
        {"material name", [](GLint* p) { glGetMaterialiv(GL_FRONT, GL_EMISSION, p); },
         [](GLint* p) { glGetMaterialiv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, p); }},
        {"map", [](GLint* p) { glGetMapiv(GL_MAP2_VERTEX_4, GL_DOMAIN, p); },
         [](GLint* p) { glGetMapiv(GL_MAP2_VERTEX_4 + 1, GL_DOMAIN, p); }},
        {"pixel map", [](GLint* p) { glGetPixelMapuiv(GL_PIXEL_MAP_A_TO_A, reinterpret_cast<GLuint*>(p)); },
         [](GLint* p) { glGetPixelMapuiv(GL_PIXEL_MAP_A_TO_A + 1, reinterpret_cast<GLuint*>(p)); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        GLint out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
        r.bad(out);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
        EXPECT_EQ(out[0], kSentinel);

        // The marker is still in place from before the bad call, so the same buffer can show that
        // the valid query writes nothing between Begin and End.
        Begin();
        r.good(out);
        End();
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
        EXPECT_EQ(out[0], kSentinel);

        // Marks left by earlier calls are cleared first, so a group found dirty afterwards could
        // come from this query alone.
        gcClearValidation(c());
        r.good(out);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(c()->validation.dirtyGroups, 0u);
        EXPECT_EQ(c()->validation.dirtyGroups2, 0u);
    }
    GLubyte stipple[128];
    std::memset(stipple, 0xA5, sizeof stipple);
    Begin();
    glGetPolygonStipple(stipple);
    End();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(stipple[0], 0xA5);
}

// The pixel-store modes one side of a stipple transfer runs under.
struct BitmapModes {
    GLint lsbFirst, skipPixels, skipRows, rowLength, alignment;
};

// Where pixel (x, y) of a 32 x 32 bitmap lies in client memory under
// `m`: its byte and the bit within it, as GL lays out a GL_BITMAP image.
void BitPlace(const BitmapModes& m, int x, int y, size_t* byte, unsigned* bit) {
    // With 45 pixels a row and alignment 8, a row takes 6 bytes and the stride is 8. If 9 pixels
    // and 2 rows are skipped, pixel (0, 0) lies at byte 2 * 8 + 9 / 8 = 17, in bit 1 when the low
    // bit comes first and in bit 6 otherwise.
    const int64_t rowPixels = m.rowLength > 0 ? m.rowLength : 32;
    const int64_t rowBytes = (rowPixels + 7) / 8;
    const int64_t stride = (rowBytes + m.alignment - 1) / m.alignment * m.alignment;
    const int64_t pixel = m.skipPixels + x;
    *byte = static_cast<size_t>((m.skipRows + y) * stride + pixel / 8);
    *bit = m.lsbFirst ? static_cast<unsigned>(pixel % 8) : 7u - static_cast<unsigned>(pixel % 8);
}

// The stipple set under one set of unpack modes reads back under another
// set of pack modes with every pixel in its place, and the bytes and bits
// around the image in the client's buffer as they were.
TEST_F(ObjectQueries, PolygonStippleRoundTripsUnderTheStoreModes) {
    struct Case {
        const char* what;
        BitmapModes unpack, pack;
    };
    const BitmapModes tight{GL_FALSE, 0, 0, 0, 4};
    const Case cases[] = {
        {"default modes both ways", tight, tight},
        {"low bit first both ways", {GL_TRUE, 0, 0, 0, 4}, {GL_TRUE, 0, 0, 0, 4}},
        {"unpacked low bit first, packed high bit first", {GL_TRUE, 0, 0, 0, 4}, tight},
        {"rows of 33 pixels at alignment 1", tight, {GL_FALSE, 0, 0, 33, 1}},
        {"skips straddling bytes, rows at alignment 8", {GL_FALSE, 5, 1, 40, 2}, {GL_TRUE, 9, 2, 45, 8}},
        {"skip of a whole byte, alignment 2", tight, {GL_FALSE, 8, 3, 0, 2}},
    };
    // Pixel (x, y) of the pattern is on when this says so: no row, column
    // or bit order maps it onto itself.
    auto on = [](int x, int y) { return ((x * 7 + y * 13 + (x * y) % 5) % 3) == 0; };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both buffers reach past the furthest byte a case uses: 32 * 6 + 4 = 196 when unpacking
        // and 33 * 8 + 5 = 269 when packing.
        GLubyte in[512], out[640];
        std::memset(in, 0, sizeof in);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                size_t byte;
                unsigned bit;
                BitPlace(k.unpack, x, y, &byte, &bit);
                if (on(x, y)) in[byte] = static_cast<GLubyte>(in[byte] | (1u << bit));
            }
        // Pixel store modes persist in the context, so all five are set for every case. Otherwise
        // one case would run under the modes of the case before it.
        glPixelStorei(GL_UNPACK_LSB_FIRST, k.unpack.lsbFirst);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, k.unpack.skipPixels);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, k.unpack.skipRows);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, k.unpack.rowLength);
        glPixelStorei(GL_UNPACK_ALIGNMENT, k.unpack.alignment);
        glPolygonStipple(in);
        glPixelStorei(GL_PACK_LSB_FIRST, k.pack.lsbFirst);
        glPixelStorei(GL_PACK_SKIP_PIXELS, k.pack.skipPixels);
        glPixelStorei(GL_PACK_SKIP_ROWS, k.pack.skipRows);
        glPixelStorei(GL_PACK_ROW_LENGTH, k.pack.rowLength);
        glPixelStorei(GL_PACK_ALIGNMENT, k.pack.alignment);
        std::memset(out, 0xA5, sizeof out);
        glGetPolygonStipple(out);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        GLubyte expect[sizeof out];
        // Starts from the same fill as the output buffer, then has one bit set or cleared for each
        // pixel. Skipped pixels, row padding and the tail therefore keep 0xA5, and the final
        // comparison covers them as well as the image.
        std::memset(expect, 0xA5, sizeof expect);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                size_t byte;
                unsigned bit;
                BitPlace(k.pack, x, y, &byte, &bit);
                ASSERT_LT(byte, sizeof expect);
                expect[byte] = static_cast<GLubyte>(on(x, y) ? expect[byte] | (1u << bit) : expect[byte] & ~(1u << bit));
            }
        for (size_t i = 0; i < sizeof out; ++i) ASSERT_EQ(out[i], expect[i]) << "byte " << i;
    }
}

}  // namespace
