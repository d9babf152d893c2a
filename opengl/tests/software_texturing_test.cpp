// Textured drawing on the host path as an application meets it: textures
// through glTexImage2D, one-pixel quads with constant coordinates that pick
// a texel by its wrap rule, minified quads that pick a mip level, cube
// faces by direction, projective coordinates, two units, and textures the
// host path cannot sample. GL_REPLACE shows the filtered texel itself.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/shell/options.h"
#include "opengl/tests/wgl_window_fixture.h"
#include "platform/registry/registry.h"

namespace {

using Texel = std::array<uint8_t, 4>;

// Texel i of the 8 x 1 test texture: every one distinct in every component.
Texel Strip(int i) { return {uint8_t(10 + 30 * i), uint8_t(250 - 30 * i), uint8_t((50 * i + 5) % 256), 255}; }

uint32_t Rgb(double r, double g, double b) {
    auto q = [](double v) { return static_cast<uint32_t>(std::lround(v)); };
    return q(r) << 16 | q(g) << 8 | q(b);
}
uint32_t Rgb(const Texel& t) { return Rgb(t[0], t[1], t[2]); }

class SoftwareTexturing : public hlxtest::WglWindowTest {
protected:
    void SetUp() override {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake_.registryPath + "\\OpenGL\\Private", optname::kFastPathsOff, 1);
        WglWindowTest::SetUp();
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        glViewport(0, 0, 640, 480);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 640, 0, 480, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DITHER);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    uint32_t Pixel(int x, int y) {
        const hlxtest::FakeEscapeService::Block* b = backBlock();
        if (!b) return 0xDEADBEEF;
        uint32_t v = 0;
        std::memcpy(&v, Ulong32ToPtr<uint8_t>(b->reply.clientAddress) + static_cast<size_t>(479 - y) * b->reply.pitch +
                            static_cast<size_t>(x) * 4, 4);
        return v & 0xFFFFFF;
    }
    // An n x n quad at (x, y) with its coordinates from (s0, t0) to (s1, t1).
    static void Quad(float x, float y, float n, float s0, float t0, float s1, float t1, float q = 1.0f) {
        glBegin(GL_QUADS);
        glTexCoord4f(s0 * q, t0 * q, 0, q);
        glVertex2f(x, y);
        glTexCoord4f(s1 * q, t0 * q, 0, q);
        glVertex2f(x + n, y);
        glTexCoord4f(s1 * q, t1 * q, 0, q);
        glVertex2f(x + n, y + n);
        glTexCoord4f(s0 * q, t1 * q, 0, q);
        glVertex2f(x, y + n);
        glEnd();
    }
    static void Solid(GLenum target, GLint level, int size, const Texel& t) {
        std::vector<uint8_t> image;
        for (int k = 0; k < size * size; ++k) image.insert(image.end(), t.begin(), t.end());
        glTexImage2D(target, level, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    }
};

}  // namespace

// Texel-space u, with t in the middle of the one row: each wrap mode's rule.
TEST_F(SoftwareTexturing, WrapModesPickTheirTexels) {
    std::vector<uint8_t> strip;
    for (int i = 0; i < 8; ++i) {
        const Texel t = Strip(i);
        strip.insert(strip.end(), t.begin(), t.end());
    }
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, strip.data());
    const float border[4] = {0, 0, 1, 1};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glEnable(GL_TEXTURE_2D);
    struct Row {
        const char* name;
        GLenum filter, wrap;
        float u;
        uint32_t want;
    };
    auto mix = [](const Texel& a, double wa, const Texel& b, double wb) {
        return Rgb(a[0] * wa + b[0] * wb, a[1] * wa + b[1] * wb, a[2] * wa + b[2] * wb);
    };
    const Texel blue{0, 0, 255, 255};
    const Row kRows[] = {
        // Half a texel below zero repeats into the last texel: the index is the floor, not a truncation.
        {"repeat -0.5", GL_NEAREST, GL_REPEAT, -0.5f, Rgb(Strip(7))},
        {"repeat 8.7", GL_NEAREST, GL_REPEAT, 8.7f, Rgb(Strip(0))},
        {"repeat linear 0.25", GL_LINEAR, GL_REPEAT, 0.25f, mix(Strip(7), 0.25, Strip(0), 0.75)},
        {"clamp linear 0", GL_LINEAR, GL_CLAMP, 0.0f, mix(blue, 0.5, Strip(0), 0.5)},
        {"clamp to edge linear 0", GL_LINEAR, GL_CLAMP_TO_EDGE, 0.0f, Rgb(Strip(0))},
        {"mirrored repeat 9.5", GL_NEAREST, GL_MIRRORED_REPEAT, 9.5f, Rgb(Strip(6))},
        {"mirror clamp -3.2", GL_NEAREST, GL_MIRROR_CLAMP_KVL, -3.2f, Rgb(Strip(3))},
    };
    int x = 10;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(row.filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(row.filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(row.wrap));
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const float s = row.u / 8.0f;
        Quad(float(x), 10, 1, s, 0.5f, s, 0.5f);
        const uint32_t got = Pixel(x, 10);
        for (int k = 0; k < 3; ++k) {
            const int g = int(got >> (8 * k) & 0xFF), w = int(row.want >> (8 * k) & 0xFF);
            EXPECT_LE(std::abs(g - w), 1) << std::hex << got << " want " << row.want;
        }
        x += 2;
    }
}

// q divides s, t and r per pixel: the same texels as q = 1.
TEST_F(SoftwareTexturing, ProjectiveCoordinatesDivideByQ) {
    std::vector<uint8_t> strip;
    for (int i = 0; i < 8; ++i) {
        const Texel t = Strip(i);
        strip.insert(strip.end(), t.begin(), t.end());
    }
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, strip.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    // Eight pixels across the eight texels, each at its texel's centre.
    Quad(100, 100, 8, 0, 0, 1, 1, 4.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Pixel(100 + i, 103), Rgb(Strip(i))) << "texel " << i;
}

// Coordinates are interpolated over w: a quad whose right edge has w = 3
// reaches texel floor(8 f / (3 - 2 f)) at fraction f of its width, not
// texel 8 f. A scissor box cutting its left half away puts the texturing
// stage in the masked chain, which must still step over the dead pixels.
TEST_F(SoftwareTexturing, PerspectiveCorrectAndSteppedPastDeadPixels) {
    std::vector<uint8_t> strip;
    for (int i = 0; i < 8; ++i) {
        const Texel t = Strip(i);
        strip.insert(strip.end(), t.begin(), t.end());
    }
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, strip.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    for (const bool scissored : {false, true}) {
        SCOPED_TRACE(scissored ? "scissored" : "whole");
        const float y = scissored ? 120.0f : 100.0f;
        if (scissored) {
            glScissor(104, 0, 640, 480);
            glEnable(GL_SCISSOR_TEST);
        }
        auto vertex = [](float s, float x, float yy, float w) {
            glTexCoord2f(s, 0.5f);
            glVertex4f(x * w, yy * w, 0, w);
        };
        glBegin(GL_QUADS);
        vertex(0, 100, y, 1);
        vertex(1, 108, y, 3);
        vertex(1, 108, y + 8, 3);
        vertex(0, 100, y + 8, 1);
        glEnd();
        glDisable(GL_SCISSOR_TEST);
        for (int i = scissored ? 4 : 0; i < 8; ++i) {
            const double f = (i + 0.5) / 8.0;
            const int texel = int(8.0 * f / (3.0 - 2.0 * f));
            EXPECT_EQ(Pixel(100 + i, int(y) + 3), Rgb(Strip(texel))) << "pixel " << i << ", texel " << texel;
        }
        if (scissored) {
            EXPECT_EQ(Pixel(103, int(y) + 3), 0u) << "cut away";
        }
    }
}

// Levels of distinct solid colours: a quad of n pixels over the whole
// 8 x 8 texture has rho squared (8 / n)^2, so GL_NEAREST_MIPMAP_NEAREST
// magnifies at n = 8 and takes levels 1, 2, 3 at n = 4, 2, 1.
TEST_F(SoftwareTexturing, MinifiedQuadsPickTheirLevel) {
    const Texel colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    glBindTexture(GL_TEXTURE_2D, 1);
    for (int level = 0; level < 4; ++level) Solid(GL_TEXTURE_2D, level, 8 >> level, colours[level]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    struct Row {
        int n, level;
    };
    const Row kRows[] = {{8, 0}, {4, 1}, {2, 2}, {1, 3}};
    int x = 10;
    for (const Row& row : kRows) {
        Quad(float(x), 50, float(row.n), 0, 0, 1, 1);
        EXPECT_EQ(Pixel(x + row.n / 2, 50 + row.n / 2), Rgb(colours[row.level])) << "quad of " << row.n;
        x += 20;
    }
}

// Generated levels reach the drawing: a red and blue checker minified to
// one pixel is their average.
TEST_F(SoftwareTexturing, GeneratedLevelsAreSampled) {
    std::vector<uint8_t> checker;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const Texel t = (i + j) % 2 ? Texel{255, 0, 0, 255} : Texel{0, 0, 255, 255};
            checker.insert(checker.end(), t.begin(), t.end());
        }
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker.data());
    glEnable(GL_TEXTURE_2D);
    Quad(30, 30, 1, 0, 0, 1, 1);
    const uint32_t got = Pixel(30, 30);
    EXPECT_NEAR(double(got >> 16), 127.5, 1.0) << std::hex << got;
    EXPECT_EQ(got >> 8 & 0xFF, 0u);
    EXPECT_NEAR(double(got & 0xFF), 127.5, 1.0) << std::hex << got;
}

// Generated levels reach the drawing on every unit: two units each with an
// 8 x 8 checker building its levels, the second replacing the first, so a
// quad minified to one pixel shows the second checker's average.
TEST_F(SoftwareTexturing, GeneratedLevelsAreSampledOnEveryUnit) {
    const auto activeTexture = reinterpret_cast<void (*)(GLenum)>(wglGetProcAddress("glActiveTextureARB"));
    const auto multiTexCoord =
        reinterpret_cast<void (*)(GLenum, GLfloat, GLfloat)>(wglGetProcAddress("glMultiTexCoord2fARB"));
    ASSERT_NE(activeTexture, nullptr);
    ASSERT_NE(multiTexCoord, nullptr);
    auto checker = [](const Texel& a, const Texel& b) {
        std::vector<uint8_t> image;
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                const Texel& t = (i + j) % 2 ? a : b;
                image.insert(image.end(), t.begin(), t.end());
            }
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        // Nearest both ways: only the generated 1 x 1 level can give the average.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_TEXTURE_2D);
    };
    activeTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 1);
    checker({255, 0, 0, 255}, {0, 0, 255, 255});
    activeTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 2);
    checker({0, 255, 0, 255}, {0, 0, 255, 255});
    // The whole texture on both units over one pixel.
    glBegin(GL_QUADS);
    for (const auto& [s, t] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}) {
        multiTexCoord(GL_TEXTURE0, s, t);
        multiTexCoord(GL_TEXTURE1, s, t);
        glVertex2f(30 + s, 30 + t);
    }
    glEnd();
    activeTexture(GL_TEXTURE0);
    const uint32_t got = Pixel(30, 30);
    EXPECT_EQ(got >> 16, 0u) << std::hex << got;
    EXPECT_NEAR(double(got >> 8 & 0xFF), 127.5, 1.0) << std::hex << got;
    EXPECT_NEAR(double(got & 0xFF), 127.5, 1.0) << std::hex << got;
}

// The face by the major axis of (s, t, r), the face's coordinates from
// the other two; a zero direction takes +Z.
TEST_F(SoftwareTexturing, CubeMapFacesByDirection) {
    const Texel faces[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                            {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    glBindTexture(GL_TEXTURE_CUBE_MAP, 1);
    for (int f = 0; f < 6; ++f) Solid(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, 2, faces[f]);
    // +X: the left column (sc = -r < 0) grey, the right one white.
    const uint8_t px[16] = {90, 90, 90, 255, 250, 250, 250, 255, 90, 90, 90, 255, 250, 250, 250, 255};
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_CUBE_MAP);
    struct Row {
        const char* name;
        float s, t, r;
        uint32_t want;
    };
    const Row kRows[] = {
        {"+X, r > 0: left", 1, 0.1f, 0.5f, 0x5A5A5A},  {"+X, r < 0: right", 1, 0.1f, -0.5f, 0xFAFAFA},
        {"-X", -1, 0.2f, 0.3f, Rgb(faces[1])},        {"+Y", 0.2f, 0.9f, -0.3f, Rgb(faces[2])},
        {"-Y", 0.2f, -0.9f, 0.3f, Rgb(faces[3])},     {"+Z", 0.2f, 0.1f, 1, Rgb(faces[4])},
        {"-Z", 0.2f, 0.1f, -1, Rgb(faces[5])},        {"zero direction", 0, 0, 0, Rgb(faces[4])},
    };
    int x = 10;
    for (const Row& row : kRows) {
        glBegin(GL_QUADS);
        glTexCoord3f(row.s, row.t, row.r);
        glVertex2f(float(x), 200);
        glVertex2f(float(x + 1), 200);
        glVertex2f(float(x + 1), 201);
        glVertex2f(float(x), 201);
        glEnd();
        EXPECT_EQ(Pixel(x, 200), row.want) << row.name;
        x += 2;
    }
}

// Unit 0 replaces the colour with its texel, unit 1 modulates that.
TEST_F(SoftwareTexturing, TwoUnitsApplyInOrder) {
    const auto activeTexture = reinterpret_cast<void (*)(GLenum)>(wglGetProcAddress("glActiveTextureARB"));
    ASSERT_NE(activeTexture, nullptr);
    activeTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 1);
    Solid(GL_TEXTURE_2D, 0, 1, {200, 100, 50, 255});
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    activeTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 2);
    Solid(GL_TEXTURE_2D, 0, 1, {128, 255, 0, 255});
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glColor3f(0, 1, 0);
    Quad(300, 300, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(301, 301), Rgb(200 * 128 / 255.0, 100, 0));
    activeTexture(GL_TEXTURE0);
}

// One texture object bound on two units combines by each unit's own mode:
// replace on unit 0, then add on unit 1, doubles the texel.
TEST_F(SoftwareTexturing, OneObjectOnTwoUnitsKeepsEachUnitsMode) {
    const auto activeTexture = reinterpret_cast<void (*)(GLenum)>(wglGetProcAddress("glActiveTextureARB"));
    ASSERT_NE(activeTexture, nullptr);
    for (GLenum unit : {GLenum(GL_TEXTURE0), GLenum(GL_TEXTURE1)}) {
        activeTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 1);
        glEnable(GL_TEXTURE_2D);
    }
    Solid(GL_TEXTURE_2D, 0, 1, {100, 50, 25, 255});
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    activeTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor3f(0, 1, 0);
    Quad(340, 300, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(341, 301), Rgb(200, 100, 50));
}

// A depth texture is drawn through its depth texture mode: luminance by
// default, so a depth of 0.2 replaces the fragment with grey 51.
TEST_F(SoftwareTexturing, DepthTextureDrawsAsLuminance) {
    const float depths[16] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f,
                              0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
    glBindTexture(GL_TEXTURE_2D, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glColor3f(0, 1, 0);
    Quad(400, 300, 4, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(401, 301), Rgb(51, 51, 51));
}
