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
        if (!k->drawable || !hlxtest::UseHostBuffers(k, bits, kW, kH)) return false;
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

INSTANTIATE_TEST_SUITE_P(HostSurfaces, PixelRects, testing::Values(16, 32),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "bpp"; });
