// glDrawPixels, glReadPixels and glCopyPixels on the host path, through the
// exports, into host-memory back buffers of 16 (5:6:5) and 32 (xRGB) bits:
// the CPU writers against the general chain, zoom and clipping against the
// pixel-centre rule, reads that stick out of the window, the alpha test and
// dithering, overlapping copies against a copy through a client buffer,
// stencil and depth, and draws that must not happen.
#include "opengl/textures/pixel_rects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "opengl/core/viewport.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/shell/options.h"
#include "opengl/tests/host_buffers.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/pixel_transfer.h"
#include "platform/registry/registry.h"

namespace {

// The fixture's window; the tests look at its lower-left kAreaW x kAreaH.
constexpr int32_t kW = 640, kH = 480;
constexpr int32_t kAreaW = 96, kAreaH = 64;

class PixelRects : public hlxtest::HostPathTest, public testing::WithParamInterface<int> {
protected:
    // A host-path context whose back buffer is GetParam() bits per pixel
    // (5:6:5 or xRGB) in host memory, with a window-aligned orthographic
    // projection, dithering off and the test area cleared to 0.
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(Open(GetParam()));
    }
    bool Open(int bits) {
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, privateKey());
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, privateKey(), optname::kFastPathsOff, 1);
        if (!Build() || !MakeCurrent()) return false;
        GLContext* k = context();
        platform::SetGlThreadDispatch(k->currentDispatch);
        // The buffer records are built again for the pixel format the
        // surface has.
        PixelFormatRecord& f = k->formatRecord;
        if (bits == 16) {
            f.redMask = 0xF800, f.greenMask = 0x07E0, f.blueMask = 0x001F;
            f.redBits = 5, f.greenBits = 6, f.blueBits = 5;
        } else {
            f.redMask = 0xFF0000, f.greenMask = 0xFF00, f.blueMask = 0xFF;
            f.redBits = f.greenBits = f.blueBits = 8;
        }
        f.alphaMask = 0, f.alphaBits = 0;
        f.colorBits = bits;
        k->swr.ready = 0;
        swAttachRasterBuffers(k);
        pixBuildUbyteTables(k);
        gcMarkGroup(k, VALIDATE_PIXEL);
        if (!k->drawable || !hlxtest::UseHostBuffers(k, bits, kW, kH)) return false;
        k->drawable->bufferWidth = kW;
        k->drawable->bufferHeight = kH;
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kW, 0, kH, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DITHER);
        Clear(0);
        return glGetError() == GL_NO_ERROR;
    }
    DrawableBuffer* Back() { return context()->drawable->back; }
    int Bytes() { return Back()->bytesPerPixel; }
    uint32_t ColorMask() { return Bytes() == 2 ? 0xFFFFu : 0xFFFFFFu; }
    uint8_t* At(int32_t x, int32_t y) {
        DrawableBuffer* b = Back();
        const int32_t row = gcDrawableFlipped(context()) ? kH - 1 - y : y;
        return b->address + (static_cast<ptrdiff_t>(row) * b->pitchPixels + x) * b->bytesPerPixel;
    }
    // The stored pixel at window (x, y), colour bits only.
    uint32_t Pixel(int32_t x, int32_t y) {
        uint32_t v = 0;
        std::memcpy(&v, At(x, y), static_cast<size_t>(Bytes()));
        return v & ColorMask();
    }
    void SetPixel(int32_t x, int32_t y, uint32_t v) { std::memcpy(At(x, y), &v, static_cast<size_t>(Bytes())); }
    void Clear(uint32_t v) {
        for (int32_t y = 0; y < kAreaH; ++y)
            for (int32_t x = 0; x < kAreaW; ++x) SetPixel(x, y, v);
    }
    std::vector<uint32_t> Snapshot() {
        std::vector<uint32_t> s;
        for (int32_t y = 0; y < kAreaH; ++y)
            for (int32_t x = 0; x < kAreaW; ++x) s.push_back(Pixel(x, y));
        return s;
    }
    void Restore(const std::vector<uint32_t>& s) {
        for (int32_t y = 0; y < kAreaH; ++y)
            for (int32_t x = 0; x < kAreaW; ++x) SetPixel(x, y, s[static_cast<size_t>(y) * kAreaW + x]);
    }
    // What 8-bit channels become in the buffer when stored by dropping low bits.
    uint32_t Packed(uint8_t r, uint8_t g, uint8_t b) {
        if (Bytes() == 2) return static_cast<uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    }
    // 256-entry identity colour maps: a transfer that is on (the general
    // chain) but changes no value.
    void IdentityMaps() {
        std::vector<GLfloat> ramp(256);
        for (int i = 0; i < 256; ++i) ramp[static_cast<size_t>(i)] = static_cast<GLfloat>(i) / 255.0f;
        for (GLenum m : {GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_G_TO_G, GL_PIXEL_MAP_B_TO_B, GL_PIXEL_MAP_A_TO_A})
            glPixelMapfv(m, 256, ramp.data());
        glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
    }
    void Raster(float x, float y) { glRasterPos2f(x, y); }
};

// An RGBA image whose pixels differ: channel values from {0, 0x40, 0x80,
// 0xFF}, on which dropping low bits and rounding agree for 5 and 6 bits.
std::vector<uint8_t> Image(int32_t w, int32_t h, int components = 4) {
    static const uint8_t v[4] = {0x00, 0x40, 0x80, 0xFF};
    std::vector<uint8_t> p;
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            const int n = j * w + i;
            p.push_back(v[n % 4]);
            p.push_back(v[(n / 4) % 4]);
            p.push_back(v[(n / 16) % 4]);
            if (components == 4) p.push_back(0xFF);
        }
    return p;
}

}  // namespace

// The CPU writers take unit-zoom unsigned-byte images; a transfer that is
// on sends the same image through the general chain, and both store the
// same pixels, in each byte order and at both depths.
TEST_P(PixelRects, CpuWritersAndTheGeneralChainAgree) {
    struct Row {
        GLenum format;
        int components;
        int order[3];  // the source byte of red, green, blue
    };
    const Row rows[] = {
        {GL_RGB, 3, {0, 1, 2}},
        {GL_RGBA, 4, {0, 1, 2}},
        {GL_BGRA, 4, {2, 1, 0}},
        {GL_ABGR_EXT, 4, {3, 2, 1}},
    };
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << r.format);
        Clear(0);
        glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
        const int32_t w = 9, h = 5;
        const std::vector<uint8_t> image = Image(w, h, r.components);
        Raster(3, 4);
        EXPECT_NE(pixPickFastDrawWriter(context(), r.format), nullptr) << "a CPU writer takes the draw";
        glDrawPixels(w, h, r.format, GL_UNSIGNED_BYTE, image.data());
        IdentityMaps();
        Raster(30, 20);
        glDrawPixels(w, h, r.format, GL_UNSIGNED_BYTE, image.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                const uint8_t* p = &image[static_cast<size_t>(j * w + i) * r.components];
                const uint32_t expected = Packed(p[r.order[0]], p[r.order[1]], p[r.order[2]]);
                EXPECT_EQ(Pixel(3 + i, 4 + j), expected) << "CPU writer, pixel " << i << ", " << j;
                EXPECT_EQ(Pixel(30 + i, 20 + j), expected) << "general chain, pixel " << i << ", " << j;
            }
        EXPECT_EQ(Pixel(2, 4), 0u);
        EXPECT_EQ(Pixel(3 + w, 4), 0u);
        EXPECT_EQ(Pixel(3, 4 + h), 0u);
    }
}


// Zoom and clipping against the pixel-centre rule: destination pixel (x, y)
// shows source pixel (floor((x + 1/2 - xr) / zx), floor((y + 1/2 - yr) / zy))
// when that lies in the image and (x, y) in the scissor box. Unit zooms go
// through the CPU writers, the others through the general chain.
TEST_P(PixelRects, ZoomAndClipFollowThePixelCentres) {
    struct Row {
        const char* name;
        float zx, zy;
        int32_t scissorLeft;  // 0: no scissor test
    };
    const Row rows[] = {
        {"unit", 1.0f, 1.0f, 0},
        {"zoom 0 draws nothing", 0.0f, 0.0f, 0},
        {"zoom x 0 draws nothing", 0.0f, 1.0f, 0},
        {"zoom 0.5 drops every other column and row", 0.5f, 0.5f, 0},
        {"zoom 2 doubles", 2.0f, 2.0f, 0},
        {"zoom 3, 1", 3.0f, 1.0f, 0},
        {"zoom 1.5, 0.75", 1.5f, 0.75f, 0},
        {"(-1, 1) mirrors left of the raster position", -1.0f, 1.0f, 0},
        {"(1, -1) mirrors below", 1.0f, -1.0f, 0},
        {"(-2, -0.5)", -2.0f, -0.5f, 0},
        {"clipped on the left: the first pixel drawn is column 3", 1.0f, 1.0f, 23},
        {"mirrored and clipped: the image's right columns go", -1.0f, 1.0f, 17},
        {"zoom 2 clipped inside a source pixel", 2.0f, 1.0f, 25},
    };
    const int32_t w = 7, h = 6;
    // Off the pixel grid, so that no pixel centre falls on a zoomed pixel's edge.
    const float rx = 20.25f, ry = 30.3f;
    const std::vector<uint8_t> image = Image(w, h);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Clear(0);
        if (r.scissorLeft) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(r.scissorLeft, 0, kAreaW, kAreaH);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        glPixelZoom(r.zx, r.zy);
        Raster(rx, ry);
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The zoom as the context holds it (a fraction moves away from 0 a little).
        const double zx = context()->pixelTransfer.zoomX, zy = context()->pixelTransfer.zoomY;
        int wrong = 0, drawn = 0;
        for (int32_t y = 0; y < kAreaH; ++y)
            for (int32_t x = 0; x < kAreaW; ++x) {
                uint32_t expected = 0;
                if (zx != 0.0 && zy != 0.0 && x >= r.scissorLeft) {
                    const double i = std::floor((x + 0.5 - rx) / zx), j = std::floor((y + 0.5 - ry) / zy);
                    if (i >= 0 && i < w && j >= 0 && j < h) {
                        const uint8_t* p = &image[static_cast<size_t>(j * w + i) * 4];
                        expected = Packed(p[0], p[1], p[2]);
                        ++drawn;
                    }
                }
                if (Pixel(x, y) != expected && ++wrong <= 4)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << Pixel(x, y) << ", expected "
                                  << expected;
            }
        EXPECT_EQ(wrong, 0);
        if (r.zx != 0.0f) {
            EXPECT_GT(drawn, 0);
        }
    }
    glPixelZoom(1.0f, 1.0f);
    glDisable(GL_SCISSOR_TEST);
}

// Reads keep the client bytes of pixels outside the window; inside they
// give the stored colour (no alpha bits: alpha reads as full), and depth
// elements of 24 bits fill the top of an unsigned int.
TEST_P(PixelRects, ReadsTakeOnlyWindowPixels) {
    for (int32_t x = 0; x < 4; ++x) SetPixel(x, 3, Packed(0x40, 0x80, 0xFF) + static_cast<uint32_t>(x));
    struct Row {
        const char* name;
        GLint x, y;
        int32_t firstInside, count;  // pixels of the 5-pixel row that are read
    };
    const Row rows[] = {
        {"sticking out left", -2, 3, 2, 3},
        {"inside", 0, 3, 0, 5},
        {"below the window", 0, -1, 0, 0},
        {"past the right edge", kW - 2, 3, 0, 2},
    };
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        uint8_t client[5 * 4];
        std::memset(client, 0xAB, sizeof client);
        glReadPixels(r.x, r.y, 5, 1, GL_RGBA, GL_UNSIGNED_BYTE, client);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int32_t i = 0; i < 5; ++i) {
            const uint8_t* p = client + 4 * i;
            const bool inside = i >= r.firstInside && i < r.firstInside + r.count;
            if (!inside) {
                EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24, static_cast<int>(0xABABABABu)) << i;
                continue;
            }
            const uint32_t stored = Pixel(r.x + i, r.y);
            EXPECT_EQ(Packed(p[0], p[1], p[2]), stored) << i;
            EXPECT_EQ(p[3], 0xFF) << i;
        }
    }

    // Depth: the element's 24 bits at the top of the word, the stencil byte
    // above them left out.
    DrawableBuffer* depth = context()->drawable->depth;
    if (context()->swr.depth.bits != 24) GTEST_SKIP() << "the format's depth buffer is not 24 bits";
    const uint32_t element = 0x5AABCDEFu;
    const int32_t row = gcDrawableFlipped(context()) ? kH - 1 - 5 : 5;
    std::memcpy(depth->address + (static_cast<size_t>(row) * depth->pitchPixels + 7) * 4, &element, 4);
    GLuint z[2] = {1, 1};
    glReadPixels(7, 5, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, z);
    EXPECT_EQ(z[0], 0xABCDEF00u);
    EXPECT_EQ(z[1], 1u) << "one element read";
    GLfloat f = 2.0f;
    glReadPixels(7, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &f);
    EXPECT_NEAR(f, static_cast<double>(0xABCDEF) / 0xFFFFFF, 1e-6);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// With the alpha test on, pixels whose alpha fails keep what the buffer
// held, whichever path draws them.
TEST_P(PixelRects, AlphaTestFailingPixelsAreUntouched) {
    const int32_t w = 6, h = 2;
    std::vector<uint8_t> image = Image(w, h);
    for (int32_t n = 0; n < w * h; ++n) image[static_cast<size_t>(n) * 4 + 3] = n % 3 == 0 ? 0x10 : 0xF0;
    const uint32_t background = Packed(0x40, 0x40, 0x40);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    for (bool general : {false, true}) {
        SCOPED_TRACE(general ? "general chain" : "CPU writer");
        Clear(background);
        if (general) IdentityMaps();
        Raster(5, 5);
        if (!general) {
            EXPECT_NE(pixPickFastDrawWriter(context(), GL_RGBA), nullptr);
        }
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int32_t n = 0; n < w * h; ++n) {
            const uint8_t* p = &image[static_cast<size_t>(n) * 4];
            const uint32_t expected = n % 3 == 0 ? background : Packed(p[0], p[1], p[2]);
            EXPECT_EQ(Pixel(5 + n % w, 5 + n / w), expected) << n;
        }
    }
    glDisable(GL_ALPHA_TEST);
}

// GL_RGB bytes on 5:6:5: without dithering low bits drop (0xFF gives 31);
// with it, every pixel of a visible rectangle takes the dither matrix
// entry of the rectangle's first pixel: ((c << bits) + d - c) >> 8.
TEST_P(PixelRects, RgbOn565DithersByEachRectanglesFirstPixel) {
    if (GetParam() != 16) GTEST_SKIP() << "5:6:5 only";
    static const uint8_t kMatrix[16] = {0, 136, 34, 170, 204, 68, 238, 102, 51, 187, 17, 153, 255, 119, 221, 85};
    const int32_t w = 8, h = 3;
    std::vector<uint8_t> image;
    for (int32_t n = 0; n < w * h; ++n) {
        image.push_back(0xFF);
        image.push_back(static_cast<uint8_t>(0x33 * (n % 5)));
        image.push_back(static_cast<uint8_t>(n * 10));
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int32_t rx = 9, ry = 6;
    Raster(rx, ry);
    glDrawPixels(w, h, GL_RGB, GL_UNSIGNED_BYTE, image.data());
    for (int32_t n = 0; n < w * h; ++n) {
        const uint8_t* p = &image[static_cast<size_t>(n) * 3];
        EXPECT_EQ(Pixel(rx + n % w, ry + n / w), Packed(p[0], p[1], p[2])) << n;
    }
    EXPECT_EQ(Pixel(rx, ry) >> 11, 31u) << "0xFF without dithering";

    // With dithering, through the visible-rectangle walk (the window's one
    // rectangle): every pixel takes the entry of the first one drawn.
    DrawablePrivate* d = context()->drawable;
    const int32_t bx = context()->limits.windowBiasX, by = context()->limits.windowBiasY;
    const int32_t firstRow = gcDrawableFlipped(context()) ? kH - 1 - ry : ry;
    d->back->unclipped = 0;
    // Dithering is for colour buffers of fewer than 3 bytes a pixel, as the
    // front buffer says; this one's front stands for a 16-bit screen.
    DrawableBuffer* front = swFrontSurface(d);
    ASSERT_NE(front, nullptr);
    const int32_t frontBytes = front->bytesPerPixel;
    front->bytesPerPixel = 2;
    glEnable(GL_DITHER);
    Clear(0);
    Raster(rx, ry);
    glDrawPixels(w, h, GL_RGB, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ(pixPickFastDrawWriter(context(), GL_RGB), &pixDrawRgbTo16Dithered);
    EXPECT_TRUE(context()->swr.rasterFlags[0] & kSwRfClipRects) << "the visible-rectangle walk is on";
    // The first pixel in the biased window coordinates of the buffer, by
    // which the matrix is indexed.
    const uint32_t e = kMatrix[((firstRow + by) & 3) * 4 + ((rx + bx) & 3)];
    int differing = 0;
    for (int32_t n = 0; n < w * h; ++n) {
        const uint8_t* p = &image[static_cast<size_t>(n) * 3];
        auto dither = [&](uint32_t c, int bits) { return ((c << bits) + e - c) >> 8; };
        const uint32_t expected = dither(p[0], 5) << 11 | dither(p[1], 6) << 5 | dither(p[2], 5);
        EXPECT_EQ(Pixel(rx + n % w, ry + n / w), expected) << "pixel " << n;
        differing += expected != Packed(p[0], p[1], p[2]);
    }
    EXPECT_GT(differing, 0) << "the entry changes some pixels";
    front->bytesPerPixel = frontBytes;
    d->back->unclipped = 1;
}

// glCopyPixels between overlapping rectangles of the back buffer leaves
// what a copy through a client buffer leaves: the source read whole by
// glReadPixels, then drawn with glDrawPixels at the same raster position
// and zoom.
TEST_P(PixelRects, OverlappingCopiesEqualACopyThroughABuffer) {
    struct Row {
        const char* name;
        int32_t dx, dy;
        float zx, zy;
    };
    const Row rows[] = {
        {"one row up", 0, 1, 1.0f, 1.0f},
        {"one row down", 0, -1, 1.0f, 1.0f},
        {"three rows up", 0, 3, 1.0f, 1.0f},
        {"one column right", 1, 0, 1.0f, 1.0f},
        {"diagonal", -2, 2, 1.0f, 1.0f},
        {"zoom 2 from the bottom row", 0, 0, 2.0f, 2.0f},
        {"zoom 2, two rows up", 0, 2, 2.0f, 2.0f},
        {"zoom 2, four rows down", 0, -4, 1.0f, 2.0f},
        {"zoom 3, one row up", 0, 1, 1.0f, 3.0f},
        {"mirrored rows one up", 0, 10, 1.0f, -1.0f},
    };
    const int32_t sx = 20, sy = 20, w = 11, h = 9;
    const std::vector<uint8_t> pattern = Image(w + 8, h + 8);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glPixelZoom(1.0f, 1.0f);
        Clear(0);
        Raster(sx - 4, sy - 4);
        glDrawPixels(w + 8, h + 8, GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
        const std::vector<uint32_t> before = Snapshot();

        glPixelZoom(r.zx, r.zy);
        Raster(static_cast<float>(sx + r.dx), static_cast<float>(sy + r.dy));
        glCopyPixels(sx, sy, w, h, GL_COLOR);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<uint32_t> copied = Snapshot();

        Restore(before);
        std::vector<uint8_t> client(static_cast<size_t>(w * h) * 4);
        glPixelZoom(1.0f, 1.0f);
        glReadPixels(sx, sy, w, h, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
        glPixelZoom(r.zx, r.zy);
        Raster(static_cast<float>(sx + r.dx), static_cast<float>(sy + r.dy));
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
        const std::vector<uint32_t> through = Snapshot();
        EXPECT_NE(copied, before) << "the copy changed the buffer";
        if (r.zx == 1.0f && r.zy == 1.0f) {
            const auto at = [](int32_t x, int32_t y) { return static_cast<size_t>(y) * kAreaW + x; };
            EXPECT_EQ(copied[at(sx + r.dx + w - 1, sy + r.dy + h - 1)], before[at(sx + w - 1, sy + h - 1)]);
            EXPECT_EQ(copied[at(sx + r.dx, sy + r.dy)], before[at(sx, sy)]);
        }
        int wrong = 0;
        for (size_t k = 0; k < copied.size(); ++k)
            if (copied[k] != through[k] && ++wrong <= 4)
                ADD_FAILURE() << "(" << k % kAreaW << ", " << k / kAreaW << "): copy " << std::hex << copied[k]
                              << ", through a buffer " << through[k];
        EXPECT_EQ(wrong, 0);
    }
    glPixelZoom(1.0f, 1.0f);
}

// Stencil values drawn are masked to the stencil bits and bypass the
// fragment tests; with an invalid raster position nothing is drawn or
// copied and no error is recorded.
TEST_P(PixelRects, StencilDrawsMaskedAndInvalidRasterDrawsNothing) {
    GLint stencilBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_GT(stencilBits, 0) << "the fixture's format has a stencil buffer";
    if (stencilBits > 0 && stencilBits < 16) {
        const GLushort values[4] = {0x1FF, 0x0102, 0xFFFF, 0x0003};
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_NEVER);
        Raster(12, 12);
        glDrawPixels(4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_SHORT, values);
        GLuint back[4] = {};
        glReadPixels(12, 12, 4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_INT, back);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const uint32_t mask = (1u << stencilBits) - 1;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], values[i] & mask) << i;
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    }

    const std::vector<uint8_t> image = Image(4, 4);
    Raster(30, 30);
    glCopyPixels(0, 0, 4, 4, GL_COLOR);
    glRasterPos3f(10.0f, 10.0f, 5.0f);  // beyond the far plane
    GLboolean valid = GL_TRUE;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    EXPECT_EQ(valid, GL_FALSE);
    Clear(0);
    SetPixel(0, 0, Packed(0xFF, 0xFF, 0xFF));
    const std::vector<uint32_t> before = Snapshot();
    glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glCopyPixels(0, 0, 4, 4, GL_COLOR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(Snapshot(), before);
}

// Without memory for the transfer's tables the draw takes the per-pixel
// stages (GL_OUT_OF_MEMORY once), and a pixel map whose new table cannot
// be had keeps drawing through the old one.
TEST_P(PixelRects, DrawsWithoutMemoryForTablesOrMaps) {
    static auto failing = [](size_t, size_t) -> void* { return nullptr; };
    const uint8_t rgb[4][3] = {{0x20, 0x40, 0x80}, {0x40, 0x00, 0xFF}, {0x80, 0x80, 0x40}, {0x00, 0xFF, 0x00}};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    auto alloc = context()->ws.alloc;
    context()->ws.alloc = failing;
    glPixelTransferf(GL_RED_SCALE, 2.0f);
    Raster(4, 4);
    glDrawPixels(4, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    context()->ws.alloc = alloc;
    for (int i = 0; i < 4; ++i) {
        const uint8_t red = static_cast<uint8_t>(std::min(2 * rgb[i][0], 255));
        EXPECT_EQ(Pixel(4 + i, 4), Packed(red, rgb[i][1], rgb[i][2])) << i;
    }
    glPixelTransferf(GL_RED_SCALE, 1.0f);

    const GLfloat two[2] = {0.0f, 1.0f};
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, two);
    context()->ws.alloc = failing;
    const GLfloat four[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, four);
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
    context()->ws.alloc = alloc;
    glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
    Raster(4, 8);
    glDrawPixels(4, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Red through {0, 1}: below one half 0, from it full; green and blue
    // through their one-entry maps of 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Pixel(4 + i, 8), Packed(rgb[i][0] >= 0x80 ? 0xFF : 0, 0, 0)) << i;
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
}

// Fragments for a draw buffer that has no store (a record without storage)
// are dropped rather than handed to an empty procedure.
TEST_P(PixelRects, ADrawBufferWithoutAStoreTakesNoFragments) {
    const std::vector<uint8_t> image = Image(3, 2);
    glPixelZoom(2.0f, 2.0f);
    Raster(5, 5);
    glDrawPixels(3, 2, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ(Pixel(6, 6), Packed(image[0], image[1], image[2])) << "the fragment path drew";
    Clear(0);
    context()->swr.fragmentStore = nullptr;
    glDrawPixels(3, 2, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ(Pixel(6, 6), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glPixelZoom(1.0f, 1.0f);
}

// What the back end's fast paths were handed, and whether they take the work.
struct FastCalls {
    bool take = true;
    int draws = 0, reads = 0, copies = 0;
    GLsizei width = 0, height = 0;
    GLenum format = 0, type = 0;
    const void* pixels = nullptr;
    const void* readInto = nullptr;
    int32_t copyWidth = 0, copyHeight = 0, copyStages = -1;
    PixelStoreModes drawUnpack{}, readPack{};  // the modes each fast path saw
};
FastCalls& fast() {
    static FastCalls f;
    return f;
}

// The back end's words come first: a draw, read or copy it takes leaves
// the buffer to it; a blended copy goes through its read and draw paths
// with an RGBA byte image; a copy is offered to it only without stages.
TEST_P(PixelRects, BackEndFastPathsComeFirst) {
    BackendProcs& b = context()->backend;
    b.drawPixelsFast = [](GLContext* c, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* pixels,
                          int32_t) {
        FastCalls& f = fast();
        ++f.draws;
        f.drawUnpack = c->textures.unpack;
        f.width = w, f.height = h, f.format = format, f.type = type, f.pixels = pixels;
        return f.take;
    };
    b.readPixelsToClient = [](GLContext* c, GLint, GLint, GLsizei w, GLsizei h, GLenum format, GLenum type,
                              void* data, uint32_t) {
        FastCalls& f = fast();
        ++f.reads;
        f.readPack = c->textures.pack;
        f.width = w, f.height = h, f.format = format, f.type = type, f.readInto = data;
        return f.take;
    };
    b.copyPixels = [](GLContext*, PixelXferDesc* d) {
        FastCalls& f = fast();
        ++f.copies;
        f.copyWidth = d->width, f.copyHeight = d->height, f.copyStages = d->stageCount;
        return f.take;
    };
    const std::vector<uint8_t> image = Image(4, 3);
    uint8_t client[4 * 4 * 3];
    std::memset(client, 0xAB, sizeof client);

    fast() = FastCalls{};
    Raster(10, 10);
    glDrawPixels(4, 3, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glReadPixels(10, 10, 4, 3, GL_RGBA, GL_UNSIGNED_BYTE, client);
    EXPECT_EQ(fast().draws, 1);
    EXPECT_EQ(fast().reads, 1);
    EXPECT_EQ(fast().readInto, client);
    EXPECT_EQ(Pixel(10, 10), 0u) << "the back end drew";
    EXPECT_EQ(client[0], 0xAB) << "the back end read";

    // Declined: the software path does the work.
    fast().take = false;
    glDrawPixels(4, 3, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glReadPixels(10, 10, 4, 3, GL_RGBA, GL_UNSIGNED_BYTE, client);
    EXPECT_EQ(Pixel(10, 10), Packed(image[0], image[1], image[2]));
    EXPECT_EQ(client[1], image[1]);

    // A stageless copy is offered whole to the back end, which takes it.
    fast() = FastCalls{};
    Raster(30, 10);
    glCopyPixels(10, 10, 4, 3, GL_COLOR);
    EXPECT_EQ(fast().copies, 1);
    EXPECT_EQ(fast().copyWidth, 4);
    EXPECT_EQ(fast().copyHeight, 3);
    EXPECT_EQ(fast().copyStages, 0);
    EXPECT_EQ(Pixel(30, 10), 0u);

    // With a transfer on there are stages: the software copy runs.
    glPixelTransferf(GL_RED_SCALE, 0.0f);
    glCopyPixels(10, 10, 4, 3, GL_COLOR);
    EXPECT_EQ(fast().copies, 1);
    EXPECT_EQ(Pixel(30, 10), Packed(0, image[1], image[2]));
    glPixelTransferf(GL_RED_SCALE, 1.0f);

    // Blending on: read and draw through an RGBA byte image first, held
    // tightly whatever the application's pack and unpack modes are.
    fast() = FastCalls{};
    glEnable(GL_BLEND);
    Raster(50, 10);
    glPixelStorei(GL_PACK_ROW_LENGTH, 64);
    glPixelStorei(GL_PACK_SKIP_ROWS, 7);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 5);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glCopyPixels(10, 10, 4, 3, GL_COLOR);
    for (const PixelStoreModes* m : {&fast().readPack, &fast().drawUnpack}) {
        EXPECT_EQ(m->rowLength, 0);
        EXPECT_EQ(m->skipRows, 0);
        EXPECT_EQ(m->skipPixels, 0);
        EXPECT_EQ(m->alignment, 1);
    }
    EXPECT_EQ(context()->textures.pack.rowLength, 64) << "the application's modes come back";
    EXPECT_EQ(context()->textures.unpack.skipPixels, 5);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_EQ(fast().reads, 1);
    EXPECT_EQ(fast().draws, 1);
    EXPECT_EQ(fast().type, GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(fast().format, GLenum(GL_RGBA));
    EXPECT_EQ(fast().pixels, fast().readInto) << "the image read is the image drawn";
    EXPECT_EQ(fast().copies, 0);
    EXPECT_EQ(Pixel(50, 10), 0u);
    glDisable(GL_BLEND);
    b.drawPixelsFast = nullptr;
    b.readPixelsToClient = nullptr;
    b.copyPixels = nullptr;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A stageless copy the copy word declines goes next to the read-buffer
// copy word with the same descriptor; a copy with stages reaches neither,
// and when both decline the software copy runs.
TEST_P(PixelRects, DeclinedCopyIsOfferedToTheReadBufferCopy) {
    struct Offers {
        int copies = 0, reads = 0;
        const void* copied = nullptr;
        const void* read = nullptr;
        bool take = true;
    };
    static Offers o;
    o = Offers{};
    BackendProcs& b = context()->backend;
    b.copyPixels = [](GLContext*, PixelXferDesc* d) {
        ++o.copies;
        o.copied = d;
        return false;
    };
    b.readPixels = [](GLContext*, const void* request) {
        ++o.reads;
        o.read = request;
        return o.take;
    };
    const std::vector<uint8_t> image = Image(4, 3);
    Raster(10, 10);
    glDrawPixels(4, 3, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    Raster(30, 10);
    glCopyPixels(10, 10, 4, 3, GL_COLOR);
    EXPECT_EQ(o.copies, 1);
    EXPECT_EQ(o.reads, 1);
    EXPECT_EQ(o.read, o.copied);
    EXPECT_EQ(Pixel(30, 10), 0u) << "the read-buffer copy took it";

    glPixelTransferf(GL_RED_SCALE, 0.0f);
    glCopyPixels(10, 10, 4, 3, GL_COLOR);
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    EXPECT_EQ(o.copies, 1);
    EXPECT_EQ(o.reads, 1);
    EXPECT_EQ(Pixel(30, 10), Packed(0, image[1], image[2]));

    o.take = false;
    Raster(50, 10);
    glCopyPixels(10, 10, 4, 3, GL_COLOR);
    EXPECT_EQ(o.reads, 2);
    EXPECT_EQ(Pixel(50, 10), Packed(image[0], image[1], image[2]));
    b.copyPixels = nullptr;
    b.readPixels = nullptr;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Drawn, copied and bitmap fragments take the raster position's texture
// coordinates and fog: GL_REPLACE gives the texel, GL_MODULATE the product
// with the fragment's own colour (the image's, the copied pixel's, or the
// raster colour for a bitmap), and GL_LINEAR fog with start = end the fog
// colour, the fragment's alpha kept (the alpha test passes only alpha 1).
TEST_P(PixelRects, FragmentsAreTexturedAndFoggedAtTheRasterPosition) {
    enum Path { kDraw, kCopy, kBitmap };
    enum Mode { kReplace, kModulate, kFog };
    struct Row {
        const char* name;
        Path path;
        Mode mode;
        uint8_t source[3];  // the fragment's colour before texturing and fog
        uint8_t texel[3];
        uint8_t expected[3];
    };
    const Row rows[] = {
        {"draw, replace", kDraw, kReplace, {0x00, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}},
        {"draw, modulate", kDraw, kModulate, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0x00}},
        {"draw, fog", kDraw, kFog, {0x00, 0xFF, 0x00}, {0, 0, 0}, {0xFF, 0x00, 0xFF}},
        {"copy, replace", kCopy, kReplace, {0x00, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}},
        {"copy, modulate", kCopy, kModulate, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0x00}},
        {"copy, fog", kCopy, kFog, {0x00, 0xFF, 0x00}, {0, 0, 0}, {0xFF, 0x00, 0xFF}},
        {"bitmap, replace", kBitmap, kReplace, {0x00, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}},
        {"bitmap, modulate", kBitmap, kModulate, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0x00}},
        {"bitmap, fog", kBitmap, kFog, {0x00, 0xFF, 0x00}, {0, 0, 0}, {0xFF, 0x00, 0xFF}},
    };
    constexpr int32_t w = 4, h = 3;
    constexpr int32_t sx = 2, sy = 2, dx = 40, dy = 30;
    const GLubyte bits[h] = {0xF0, 0xF0, 0xF0};  // a solid 4 x 3 bitmap
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Clear(0);
        const uint8_t* c = r.source;
        if (r.mode == kFog) {
            const GLfloat fog[4] = {1.0f, 0.0f, 1.0f, 0.0f};
            glFogfv(GL_FOG_COLOR, fog);
            glFogi(GL_FOG_MODE, GL_LINEAR);
            glFogf(GL_FOG_START, 5.0f);
            glFogf(GL_FOG_END, 5.0f);
            glEnable(GL_FOG);
            glAlphaFunc(GL_GREATER, 0.5f);
            glEnable(GL_ALPHA_TEST);
        } else {
            // A 2 x 2 texture of one texel: every coordinate reads it.
            uint8_t texels[16];
            for (int k = 0; k < 4; ++k) {
                texels[4 * k] = r.texel[0], texels[4 * k + 1] = r.texel[1], texels[4 * k + 2] = r.texel[2];
                texels[4 * k + 3] = 0xFF;
            }
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, r.mode == kReplace ? GL_REPLACE : GL_MODULATE);
            glEnable(GL_TEXTURE_2D);
        }
        glTexCoord2f(0.25f, 0.75f);
        glColor4ub(c[0], c[1], c[2], 0xFF);
        Raster(static_cast<float>(dx), static_cast<float>(dy));
        if (r.path == kDraw) {
            std::vector<uint8_t> image;
            for (int32_t i = 0; i < w * h; ++i) image.insert(image.end(), {c[0], c[1], c[2], 0xFF});
            glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        } else if (r.path == kCopy) {
            for (int32_t j = 0; j < h; ++j)
                for (int32_t i = 0; i < w; ++i) SetPixel(sx + i, sy + j, Packed(c[0], c[1], c[2]));
            glCopyPixels(sx, sy, w, h, GL_COLOR);
        } else {
            glBitmap(w, h, 0.0f, 0.0f, 0.0f, 0.0f, bits);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const uint8_t* e = r.expected;
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i)
                EXPECT_EQ(Pixel(dx + i, dy + j), Packed(e[0], e[1], e[2])) << "pixel " << i << ", " << j;
        EXPECT_EQ(Pixel(dx + w, dy), 0u);
        EXPECT_EQ(Pixel(dx, dy + h), 0u);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_FOG);
        glDisable(GL_ALPHA_TEST);
    }
    glDeleteTextures(1, &name);
}

// Skipped images and image height shape only three-dimensional images: a
// draw takes, and a read fills, the rectangle's rows where they lie with
// both at 3 and 7 as at 0, in client buffers of exactly the image's size
// (at 3 x 7 rows the first pixel would lie far past their end). Draws go
// through the CPU writer and, with identity maps on, the general chain.
TEST_P(PixelRects, RectanglesIgnoreSkippedImagesAndImageHeight) {
    const int32_t w = 5, h = 3;
    const std::vector<uint8_t> image = Image(w, h);
    for (const bool chain : {false, true}) {
        SCOPED_TRACE(chain ? "glDrawPixels, general chain" : "glDrawPixels, CPU writer");
        Clear(0);
        glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
        if (chain) IdentityMaps();
        glPixelStorei(GL_UNPACK_SKIP_IMAGES, 3);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 7);
        const std::vector<uint8_t> client(image);
        Raster(3, 4);
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                const uint8_t* p = &image[static_cast<size_t>(j * w + i) * 4];
                EXPECT_EQ(Pixel(3 + i, 4 + j), Packed(p[0], p[1], p[2])) << "pixel " << i << ", " << j;
            }
    }
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);

    // The read: what the same rectangle gives with both modes at 0.
    auto read = [&](GLint skipImages, GLint imageHeight) {
        glPixelStorei(GL_PACK_SKIP_IMAGES, skipImages);
        glPixelStorei(GL_PACK_IMAGE_HEIGHT, imageHeight);
        std::vector<uint8_t> client(static_cast<size_t>(w * h * 4), 0xAB);
        glReadPixels(3, 4, w, h, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glPixelStorei(GL_PACK_SKIP_IMAGES, 0);
        glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
        return client;
    };
    const std::vector<uint8_t> plain = read(0, 0);
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            const uint8_t* p = &plain[static_cast<size_t>(j * w + i) * 4];
            ASSERT_EQ(Packed(p[0], p[1], p[2]), Pixel(3 + i, 4 + j)) << "pixel " << i << ", " << j;
        }
    EXPECT_EQ(read(3, 7), plain);
}

INSTANTIATE_TEST_SUITE_P(HostSurfaces, PixelRects, testing::Values(16, 32),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "bpp"; });
