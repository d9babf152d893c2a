// Wide, smooth and sprite points on a first-generation context, through
// the gl* exports: the procedure the state picks, the quad and coverage
// grid each point becomes, the disc-texture form, and the raster words and
// viewport put back after every point.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <bit>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/gen1/points.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/proc_address.h"
#include "opengl/shell/video_memory.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

float Float(uint32_t w) { return std::bit_cast<float>(w); }

class Gen1Points : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        glPointParameterfvEXT =
            reinterpret_cast<void (*)(GLenum, const GLfloat*)>(icdLookupProc("glPointParameterfvEXT"));
        ASSERT_NE(glPointParameterfvEXT, nullptr);
        glViewport(0, 0, 640, 480);
        glColor4f(1, 1, 1, 1);
    }
    // A point at (x, y) in the chip's window space: the clip coordinates
    // the viewport takes there, with identity matrices.
    void Point(float x, float y) {
        const ViewportState& v = c()->view;
        glBegin(GL_POINTS);
        glVertex2f((x - v.viewportCenterUnbiased[0]) / v.viewportScale[0],
                   (y - v.viewportCenterUnbiased[1]) / v.viewportScale[1]);
        glEnd();
    }
    // Validated state, so that the picker has run.
    SwPointProc Picked() {
        glBegin(GL_POINTS);
        glEnd();
        return c()->sw.pointProc;
    }
    static std::vector<const Gen1Item*> Inline(const Gen1Stream& s) {
        std::vector<const Gen1Item*> out;
        for (const Gen1Item& i : s.items)
            if (i.kind == Gen1Item::Inline) out.push_back(&i);
        return out;
    }
    void (*glPointParameterfvEXT)(GLenum, const GLfloat*) = nullptr;
};

// The picker by smoothing, sprites, attenuation and the disc's use.
TEST_F(Gen1Points, ThePickerFollowsTheState) {
    struct Case {
        const char* name;
        bool smooth, sprite, attenuated, gridOption;
        float size;
        SwPointProc expected;
    };
    const Case cases[] = {
        {"one pixel", false, false, false, false, 1, &gen1OnePixelPoint},
        {"square", false, false, false, false, 3, &gen1DrawSquarePoint},
        {"smooth, disc", true, false, false, false, 3, &gen1DrawSmoothPointTextured},
        {"smooth, grid option", true, false, false, true, 3, &gen1DrawSmoothPointGrid},
        {"attenuated", false, false, true, false, 3, &gen1DrawAttenuatedPoint},
        {"attenuated smooth, disc", true, false, true, false, 3, &gen1DrawAttenuatedSmoothPointTextured},
        {"attenuated smooth, grid", true, false, true, true, 3, &gen1DrawAttenuatedSmoothPointGrid},
        {"sprite", false, true, false, false, 3, &gen1DrawSpritePoint},
        {"smooth sprite, disc", true, true, false, false, 3, &gen1DrawSmoothSpritePointTextured},
        {"smooth sprite, grid", true, true, false, true, 3, &gen1DrawSmoothSpritePointGrid},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        b()->smoothPointGrid = k.gridOption ? 1 : 0;
        glPointSize(k.size);
        k.smooth ? glEnable(GL_POINT_SMOOTH) : glDisable(GL_POINT_SMOOTH);
        k.sprite ? glEnable(GL_POINT_SPRITE_ARB) : glDisable(GL_POINT_SPRITE_ARB);
        glTexEnvi(GL_POINT_SPRITE_ARB, GL_COORD_REPLACE_ARB, k.sprite ? GL_TRUE : GL_FALSE);
        const GLfloat attenuation[3] = {k.attenuated ? 4.0f : 1.0f, 0, 0};
        glPointParameterfvEXT(GL_DISTANCE_ATTENUATION_EXT, attenuation);
        EXPECT_EQ(Picked(), k.expected);
    }
}

// A square point of size 3 at (10.5, 10.5): one four-vertex fan with the
// corners (9, 9), (12, 9), (12, 12), (9, 12) in the chip's window space.
TEST_F(Gen1Points, ASquarePointIsOneFanAroundItsCentre) {
    glPointSize(3);
    const uint32_t* mark = Mark();
    Point(10.5f, 10.5f);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const auto packets = Inline(s);
    ASSERT_EQ(packets.size(), 1u) << s.text();
    EXPECT_EQ(packets[0]->control, 0x40175u);
    const size_t w = packets[0]->words.size() / 4;
    const float expected[4][2] = {{9, 9}, {12, 9}, {12, 12}, {9, 12}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(Float(packets[0]->words[k * w]), expected[k][0]) << "corner " << k;
        EXPECT_FLOAT_EQ(Float(packets[0]->words[k * w + 1]), expected[k][1]) << "corner " << k;
        EXPECT_FLOAT_EQ(Float(packets[0]->words[k * w + 3]), 1.0f) << "w";
    }
}

// glPointSize stores any positive size; the chip's square is held to the
// aliased range the context answers (64), the smooth grid to the smooth
// range: a point of 200 is a 64-pixel square around its centre.
TEST_F(Gen1Points, SizeIsHeldToTheAdvertisedRange) {
    GLfloat aliased[2] = {}, smooth[2] = {};
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, aliased);
    glGetFloatv(GL_POINT_SIZE_RANGE, smooth);
    ASSERT_EQ(aliased[1], 64.0f);
    glPointSize(200);
    Picked();
    glFlush();
    const uint32_t* mark = Mark();
    Point(100.5f, 100.5f);
    Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    auto packets = Inline(s);
    ASSERT_EQ(packets.size(), 1u) << s.text();
    const size_t w = packets[0]->words.size() / 4;
    const float expected[4][2] = {{68.5f, 68.5f}, {132.5f, 68.5f}, {132.5f, 132.5f}, {68.5f, 132.5f}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(Float(packets[0]->words[k * w]), expected[k][0]) << "corner " << k;
        EXPECT_FLOAT_EQ(Float(packets[0]->words[k * w + 1]), expected[k][1]) << "corner " << k;
    }
    // The smooth grid: rows of as many one-pixel points as the smooth
    // range's largest size, the first at the square's corner cell.
    b()->smoothPointGrid = 1;
    glEnable(GL_POINT_SMOOTH);
    Picked();
    glFlush();
    mark = Mark();
    Point(100.5f, 100.5f);
    s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    packets = Inline(s);
    ASSERT_FALSE(packets.empty()) << s.text();
    const auto side = static_cast<uint32_t>(smooth[1]);
    EXPECT_EQ(packets[0]->control, side << 16 | 0x171u);
    EXPECT_FLOAT_EQ(Float(packets[0]->words[0]), 100.5f - 0.5f * static_cast<float>(side) + 0.5f);
    glDisable(GL_POINT_SMOOTH);
    glPointSize(1);
}

// A smooth point of size 2 as a grid: two rows of two one-pixel points,
// each of coverage 0.75 (the farthest sample lies at squared distance 1.125,
// not below 1), so alpha 0.75 of the point's.
TEST_F(Gen1Points, ASmoothGridScalesAlphaByCoverage) {
    b()->smoothPointGrid = 1;
    glEnable(GL_POINT_SMOOTH);
    glPointSize(2);
    glColor4f(1, 1, 1, 0.5f);
    const uint32_t* mark = Mark();
    Point(20.5f, 30.5f);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const auto rows = Inline(s);
    ASSERT_EQ(rows.size(), 2u) << s.text();
    std::vector<std::pair<float, float>> pixels;
    for (const Gen1Item* row : rows) {
        EXPECT_EQ(row->control, 0x20171u);
        const size_t w = row->words.size() / 2;
        for (size_t j = 0; j < 2; ++j) {
            EXPECT_FLOAT_EQ(Float(row->words[j * w + 7]), 0.375f) << "alpha 0.5 x 0.75";
            pixels.emplace_back(Float(row->words[j * w]), Float(row->words[j * w + 1]));
        }
    }
    // The cells of the square (19.5, 29.5) .. (21.5, 31.5), at their centres.
    const std::vector<std::pair<float, float>> cells = {{20, 30}, {21, 30}, {20, 31}, {21, 31}};
    EXPECT_EQ(pixels, cells);
}

// The disc form: the disc texture's words on the unit words from 0x721,
// the extra (s, t) pair flagged in the format word and sent behind each
// corner; without the disc texture the grid stands in.
TEST_F(Gen1Points, TheDiscFormSamplesTheDiscTexture) {
    glEnable(GL_POINT_SMOOTH);
    glPointSize(4);
    ASSERT_EQ(Picked(), &gen1DrawSmoothPointTextured);
    ASSERT_NE(c()->discTexture, nullptr);
    const uint32_t* mark = Mark();
    Point(50.5f, 60.5f);
    Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    auto packets = Inline(s);
    ASSERT_EQ(packets.size(), 1u) << s.text();
    const Gen1Item& fan = *packets[0];
    EXPECT_EQ(fan.control, 0x40175u);
    EXPECT_NE(fan.format & gen1point::kFormatExtraPair, 0u);
    const size_t w = fan.words.size() / 4;
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(Float(fan.words[k * w + w - 2]), st[k][0]);
        EXPECT_FLOAT_EQ(Float(fan.words[k * w + w - 1]), st[k][1]);
    }
    // The override's unit words, before the fan.
    std::vector<uint32_t> unit;
    for (const auto& [reg, value] : s.writes()) {
        if (reg >= 0x721 && reg <= 0x725 && unit.size() < 5) unit.push_back(value);
    }
    const std::vector<uint32_t> expected = {0x11000003, 0x2006640, c()->discTexture->gpuAddress & ~0x1Fu, 0x800800,
                                            0x800071};
    EXPECT_EQ(unit, expected);

    // No disc texture: the grid, four rows.
    icdFreeDiscTexture(c());
    mark = Mark();
    Point(50.5f, 60.5f);
    s = Since(mark);
    packets = Inline(s);
    ASSERT_EQ(packets.size(), 4u) << s.text();
    EXPECT_EQ(packets[0]->control, 0x40171u);
}

// Every form leaves the set-up, enable and disc unit words and the viewport
// as they were; while the point is drawn they hold the overrides.
TEST_F(Gen1Points, RegistersAndViewportAreRestoredAfterEveryPoint) {
    struct Case {
        const char* name;
        bool smooth, grid, sprite, attenuated;
        bool disc;
    };
    const Case cases[] = {
        {"square", false, false, false, false, false},
        {"smooth grid", true, true, false, false, false},
        {"smooth disc", true, false, false, false, true},
        {"sprite", false, false, true, false, false},
        {"attenuated", false, false, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        b()->smoothPointGrid = k.grid ? 1 : 0;
        k.smooth ? glEnable(GL_POINT_SMOOTH) : glDisable(GL_POINT_SMOOTH);
        k.sprite ? glEnable(GL_POINT_SPRITE_ARB) : glDisable(GL_POINT_SPRITE_ARB);
        glTexEnvi(GL_POINT_SPRITE_ARB, GL_COORD_REPLACE_ARB, k.sprite ? GL_TRUE : GL_FALSE);
        const GLfloat attenuation[3] = {k.attenuated ? 0.25f : 1.0f, 0, 0};
        glPointParameterfvEXT(GL_DISTANCE_ATTENUATION_EXT, attenuation);
        glPointSize(3);
        Picked();
        const RegisterShadow before = shadow();
        const uint32_t* mark = Mark();
        Point(100.5f, 100.5f);
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        ASSERT_FALSE(Inline(s).empty()) << s.text();
        // The overrides come first, then the point, then the restore.
        const auto writes = s.writes();
        std::vector<uint32_t> setup, enable, scaleX;
        for (const auto& [reg, value] : writes) {
            if (reg == 0x713) setup.push_back(value);
            if (reg == 0x70E) enable.push_back(value);
            if (reg == 0x766) scaleX.push_back(value);
        }
        ASSERT_GE(setup.size(), 2u);
        EXPECT_EQ(setup.front(), (before.setupControl & ~(1u << 18)) | 0x300001Eu);
        EXPECT_EQ(setup.back(), before.setupControl);
        EXPECT_EQ(s.last(0x714), before.setupControl2);
        EXPECT_EQ(enable.front() & 1u, 0u);
        EXPECT_EQ(enable.back(), before.enableControl);
        EXPECT_EQ(Float(scaleX.front()), 1.0f);
        EXPECT_EQ(Float(scaleX.back()), c()->view.viewportScale[0]);
        EXPECT_EQ(Float(s.last(0x767)), c()->view.viewportCenterUnbiased[0]);
        EXPECT_EQ(Float(s.last(0x769)), c()->view.viewportCenterUnbiased[1]);
        EXPECT_EQ(Float(s.last(0x76B)), c()->view.viewportCenter[2]);
        if (k.disc) {
            for (uint32_t r = 0; r < 5; ++r) EXPECT_EQ(s.last(0x721 + r), before.unit[2][r]) << r;
        }
        EXPECT_EQ(shadow().setupControl, before.setupControl) << "the shadow never holds the override";
    }
}

// An attenuated size of one pixel or less is drawn as one one-pixel point
// with the vertex's own colour.
TEST_F(Gen1Points, AnAttenuatedPointOfOnePixelIsOnePoint) {
    const GLfloat attenuation[3] = {4.0f, 0, 0};  // sizes halved
    glPointParameterfvEXT(GL_DISTANCE_ATTENUATION_EXT, attenuation);
    glPointSize(2);
    ASSERT_EQ(Picked(), &gen1DrawAttenuatedPoint);
    const uint32_t* mark = Mark();
    Point(10.5f, 10.5f);
    const Gen1Stream s = Since(mark);
    const auto packets = Inline(s);
    ASSERT_EQ(packets.size(), 1u) << s.text();
    EXPECT_EQ(packets[0]->control, 0x10171u);
    EXPECT_EQ(s.count(Gen1Item::Write), 0u) << "no overrides around it\n" << s.text();
}

// Smooth points the host pipeline expands to squares: each square becomes
// a coverage grid as wide as the square.
TEST_F(Gen1Points, SmoothPointSquaresAreCoverageGrids) {
    const GLfloat on = static_cast<GLfloat>(GL_POINT_QUAD_MODE_ON_KVL);
    glPointParameterfvEXT(GL_POINT_QUAD_MODE_KVL, &on);
    glEnable(GL_POINT_SMOOTH);
    glPointSize(4);
    Picked();
    EXPECT_EQ(c()->sw.pointQuadProc, &gen1DrawSmoothSpriteQuads);
    const uint32_t* mark = Mark();
    Point(50.5f, 60.5f);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const auto rows = Inline(s);
    ASSERT_EQ(rows.size(), 4u) << s.text();
    for (const Gen1Item* row : rows) EXPECT_EQ(row->control, 0x40171u);
}

}  // namespace
