// Textures: the prepared copy, the 16-bit dithers, and handles bound per
// unit on the window's OpenGL context.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/capabilities.h"
#include "plugin/tests/plugin_fixture.h"
#include "plugin/textures.h"

namespace {

using plugintest::PluginWindowTest;

// A bottom-up DIB in memory: header, then w x h pixels; pixel (x, row) = fill(x, row).
std::vector<uint8_t> Bitmap(int32_t w, int32_t h, int bits, uint8_t (*fill)(int32_t, int32_t, int32_t) = nullptr) {
    std::vector<uint8_t> b(40 + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(b.data());
    header->biSize = 40;
    header->biWidth = w;
    header->biHeight = h;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bits);
    // `y` counts rows in memory order, so row 0 is the bottom of the picture. Without a `fill`
    // each byte is 0xFF, which makes opaque white. `fill` is a plain function pointer, so a lambda
    // passed here cannot capture.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t k = 0; k < 4; ++k)
                b[40 + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 +
                  static_cast<size_t>(k)] = fill ? fill(x, y, k) : 0xFF;
    return b;
}

// The pointer looks into the vector's own storage and is good only while that vector lives and
// keeps its size.
const BITMAPINFOHEADER* Header(const std::vector<uint8_t>& b) {
    return reinterpret_cast<const BITMAPINFOHEADER*>(b.data());
}

TEST(TextureCopy, RowsFlippedInsideATransparentFrame) {
    // Each colour byte encodes its place as 10 * row + x, so a value read from the copy tells
    // which source pixel it came from. Alpha is 0xFF throughout, so a zero in the copy was put
    // there by the function.
    const auto b = Bitmap(3, 3, 32, [](int32_t x, int32_t y, int32_t k) {
        return static_cast<uint8_t>(k == 3 ? 0xFF : 10 * y + x);
    });
    uint8_t* copy = PrepareTextureCopy(Header(b));
    ASSERT_NE(copy, nullptr);
    // The copy carries a 40-byte header too, so pixels start after it. The first pixel holds 20,
    // source row 2 and x 0; the middle of the copy's last row holds 1, source row 0 and x 1.
    const uint8_t* p = copy + 40;
    EXPECT_EQ(p[0], 20) << "the last row comes first";
    EXPECT_EQ(p[(2 * 3 + 1) * 4], 1);
    // In a 3 x 3 bitmap only the centre is off the border, so it alone keeps its alpha.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(p[(y * 3 + x) * 4 + 3], (x == 1 && y == 1) ? 0xFF : 0) << x << "," << y;
    // The caller owns the copy and frees it with the array form of delete.
    delete[] copy;
    const auto tiny = Bitmap(2, 2, 32);
    copy = PrepareTextureCopy(Header(tiny));
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy[40 + i * 4 + 3], 0) << "a 2 x 2 bitmap is all frame";
    delete[] copy;
}

TEST(TextureCopy, OnlyThirtyTwoBitBitmapsAreRead) {
    for (int bits : {8, 16, 24}) {
        const auto b = Bitmap(4, 4, bits);
        EXPECT_EQ(PrepareTextureCopy(Header(b)), nullptr) << bits;
    }
    auto flipped = Bitmap(4, 4, 32);
    // Only the sign of the height changes; depth and data stay acceptable, so the refusal can come
    // from nothing else.
    reinterpret_cast<BITMAPINFOHEADER*>(flipped.data())->biHeight = -4;
    EXPECT_EQ(PrepareTextureCopy(Header(flipped)), nullptr) << "top-down rows are not the host's form";
}

TEST(TextureDither, OrderedRoundsUpAboveTheThreshold) {
    struct Case {
        int32_t x, y;
        uint8_t in, out;
    };
    // Thresholds: row 0 is 1 9 3 11, row 3 is 16 8 14 6.
    const Case cases[] = {{1, 0, 0x1F, 0x20}, {1, 0, 0x17, 0x17}, {1, 0, 0x1A, 0x20}, {1, 0, 0x19, 0x19},
                          {0, 3, 0x1F, 0x1F}, {3, 3, 0x17, 0x20}, {2, 0, 0xFF, 0xFF}, {5, 4, 0x1A, 0x20}};
    // The low four bits are compared with the threshold at x and y modulo 4. At (1, 0) the
    // threshold is 9: 0x1A has 10 and goes up to 0x20, 0x19 has 9 and is left as it is, low bits
    // included. 0xFF has no higher step and stays. The point (5, 4) wraps to (1, 0) and gives the
    // same result as there.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " 0x" << std::hex << int(c.in));
        // All other pixels are zero and the tested one has the same value in its four channels, so
        // the loop also shows that alpha is dithered like the colours.
        std::vector<uint8_t> src(8 * 8 * 4, 0), dst(8 * 8 * 4, 0);
        for (int k = 0; k < 4; ++k) src[static_cast<size_t>((c.y * 8 + c.x) * 4 + k)] = c.in;
        OrderedDither(src.data(), dst.data(), 8, 8);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(dst[static_cast<size_t>((c.y * 8 + c.x) * 4 + k)], c.out);
    }
}

TEST(TextureDither, FloydSteinbergCarriesTheErrorOnward) {
    struct Case {
        const char* name;
        int32_t w, h;
        std::vector<uint8_t> in, out;  // first channel of each pixel, rows in order
    };
    const Case cases[] = {
        // One pixel wide: shares go to the spare cells and the pixel below (5/16 of 15 = 4).
        {"column", 1, 2, {0x0F, 0x0F}, {0x00, 0x10}},
        // Even row: 7/16 of 12 = 5 goes right.
        {"row", 2, 1, {0x0C, 0x0C}, {0x00, 0x10}},
        // Odd rows run the kernel mirrored: the left pixel's 7/16 goes to the
        // spare cell before it, not to its right neighbour.
        {"odd row", 2, 2, {0x00, 0x00, 0x0C, 0x0C}, {0x00, 0x00, 0x00, 0x00}},
        // Negative error from a value above what 4 bits keep, saturated at 255.
        {"bright", 2, 1, {0xFF, 0xF8}, {0xF0, 0xF0}},
    };
    // In "column" the first 15 is cut to 0 and hands 4 down, so 15 + 4 = 19 becomes 0x10. In "row"
    // 12 + 5 = 17 becomes 0x10. In "odd row" both 12s stay below 16 and give 0; an unmirrored
    // kernel would have lifted the right one to 17.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = static_cast<size_t>(c.w * c.h);
        // 0x77 would change if it were dithered to four bits, and the output starts at 0, so
        // finding 0x77 in alpha proves a plain copy. The second and third channels are not
        // compared.
        std::vector<uint8_t> src(n * 4, 0x77), dst(n * 4, 0);
        for (size_t i = 0; i < n; ++i) src[i * 4] = c.in[i];
        FloydSteinbergDither(src.data(), dst.data(), c.w, c.h);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(dst[i * 4], c.out[i]) << "pixel " << i;
            EXPECT_EQ(dst[i * 4 + 3], 0x77) << "alpha is copied";
        }
    }
}

class TextureWindow : public PluginWindowTest {
protected:
    void TearDown() override {
        // The settings are global and outlive the window, so they are reset here, where it also
        // happens after a failed assertion, and the next test starts from the defaults.
        gSettings = {};
        PluginWindowTest::TearDown();
    }
};

TEST_F(TextureWindow, CreateUploadsTheCopyWithTheSettingsFilters) {
    InHost([&] {
        gSettings.texLookup = 1;
        const auto b = Bitmap(8, 4, 32);
        void* t = w_->CreateTexture(Header(b));
        ASSERT_NE(t, nullptr);
        // The host sees an opaque pointer; behind it is a TextureHandle with the OpenGL name.
        const GLuint name = static_cast<TextureHandle*>(t)->name;
        // Creation leaves the new texture bound, and the queries below depend on that because they
        // read whichever texture is bound.
        EXPECT_EQ(static_cast<GLuint>(Integer(GL_TEXTURE_BINDING_2D)), name);
        GLint width = 0, height = 0, minFilter = 0, magFilter = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        EXPECT_EQ(width, 8);
        EXPECT_EQ(height, 4);
        EXPECT_EQ(minFilter, GL_LINEAR);
        EXPECT_EQ(magFilter, GL_LINEAR);
        w_->FreeTexture(t);
        const auto rgb = Bitmap(8, 4, 24);
        EXPECT_EQ(w_->CreateTexture(Header(rgb)), nullptr) << "24-bit bitmaps are refused";
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

// With a mipmap lookup a texture carries its levels down to 1 x 1 and
// minifies through them by the filter table.
TEST_F(TextureWindow, MipmapLookupsUploadEveryLevel) {
    struct Case {
        int32_t texLookup, mmLookup;
        GLint minFilter;
        GLint levels;
    };
    // `texLookup` chooses nearest or linear within a level. `mmLookup` chooses no levels, the
    // nearest level or a blend of two, for 0, 1 and 2. Without levels only the base image is
    // uploaded.
    const Case cases[] = {
        {0, 1, GL_NEAREST_MIPMAP_NEAREST, 4}, {1, 2, GL_LINEAR_MIPMAP_LINEAR, 4}, {1, 0, GL_LINEAR, 1}};
    // Saved and restored outside the lambda: a failed ASSERT inside returns from the lambda alone,
    // so the restoring lines are still reached.
    const int32_t savedTex = gSettings.texLookup, savedMm = gSettings.mmLookup;
    InHost([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.texLookup << "," << c.mmLookup);
            gSettings.texLookup = c.texLookup;
            gSettings.mmLookup = c.mmLookup;
            const auto b = Bitmap(8, 4, 32);
            void* t = w_->CreateTexture(Header(b));
            ASSERT_NE(t, nullptr);
            GLint levels = 0, width = 1;
            // OpenGL reports width 0 for a level that was not uploaded. For 8 x 4 the widths read
            // are 8, 4, 2, 1, 0, which counts 4; `width` starts at 1 only to enter the loop.
            while (width > 0) {
                glGetTexLevelParameteriv(GL_TEXTURE_2D, levels, GL_TEXTURE_WIDTH, &width);
                levels += width > 0;
            }
            EXPECT_EQ(levels, c.levels) << "8 x 4, 4 x 2, 2 x 1, 1 x 1";
            GLint minFilter = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
            EXPECT_EQ(minFilter, c.minFilter);
            w_->FreeTexture(t);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
    gSettings.texLookup = savedTex;
    gSettings.mmLookup = savedMm;
}

TEST_F(TextureWindow, SelectingTheBoundHandleAgainBindsNothing) {
    InHost([&] {
        const auto b = Bitmap(4, 4, 32);
        void* t = w_->CreateTexture(Header(b));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(w_->SelectTexture(t, 0), 1);
        // The window compares the handle with its own record and does not ask OpenGL. The second
        // select therefore finds nothing to do and the binding stays 0, where a real bind would
        // show the texture's name.
        glBindTexture(GL_TEXTURE_2D, 0);  // behind the window's back
        EXPECT_EQ(w_->SelectTexture(t, 0), 1);
        EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0) << "a second bind of the same handle";
        // A null handle unbinds and clears the unit's record.
        EXPECT_EQ(w_->SelectTexture(nullptr, 0), 1);
        EXPECT_EQ(w_->units[0].name, 0u);
        w_->FreeTexture(t);
    });
}

TEST_F(TextureWindow, FreedTexturesAreForgottenByEveryWindow) {
    InHost([&] {
        GfxWindow other;  // a second viewport sharing the textures
        const auto b = Bitmap(4, 4, 32);
        void* a = w_->CreateTexture(Header(b));
        ASSERT_NE(a, nullptr);
        w_->SelectTexture(a, 0);
        // The second window's record is filled by hand, as if it had selected the same texture, so
        // no context of its own is needed.
        other.unitTextures[0] = a;
        other.units[0].name = static_cast<TextureHandle*>(a)->name;
        w_->FreeTexture(a);
        EXPECT_EQ(w_->unitTextures[0], nullptr);
        EXPECT_EQ(w_->units[0].name, 0u);
        EXPECT_EQ(other.unitTextures[0], nullptr);
        EXPECT_EQ(other.units[0].name, 0u);
        // A new texture, quite possibly at the same address and with the same name.
        void* fresh = w_->CreateTexture(Header(b));
        ASSERT_NE(fresh, nullptr);
        // Had the old handle stayed in the record, a new one at the same address would look
        // already bound and the bind would be skipped.
        w_->SelectTexture(fresh, 0);
        EXPECT_EQ(static_cast<GLuint>(Integer(GL_TEXTURE_BINDING_2D)), static_cast<TextureHandle*>(fresh)->name);
        w_->FreeTexture(fresh);
    });
}

TEST_F(TextureWindow, TilingAndTextureMatrices) {
    InHost([&] {
        const auto b = Bitmap(4, 4, 32);
        void* t = w_->CreateTexture(Header(b));
        ASSERT_NE(t, nullptr);
        // A fresh unit's record holds (1, 0, 0): the same tiling makes no call.
        EXPECT_EQ(w_->SetTextureTiling(0, 1, 0, 0), 1);
        // Repeat in the first direction and clamp in the second: unequal values show that the two
        // are not swapped.
        EXPECT_EQ(w_->SetTextureTiling(1, 0, 0, 0), 1);
        GLint s = 0, tt = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &tt);
        EXPECT_EQ(s, GL_REPEAT);
        EXPECT_EQ(tt, GL_CLAMP);
        EXPECT_EQ(w_->GetTextureTiling(0, 0), 1);
        EXPECT_EQ(w_->GetTextureTiling(1, 0), 0);
        Matrix3 m = Matrix3Identity();
        m.m[3][0] = 0.5f;
        // The position flag is left out, so the translation has to be read. The offset in m[3][0]
        // arrives as element 12 of OpenGL's matrix.
        m.flags = kMatrixRotationIdentity | kMatrixScaleIdentity;
        w_->SetTextureTransform(m, 0);
        GLfloat tm[16] = {};
        glGetFloatv(GL_TEXTURE_MATRIX, tm);
        EXPECT_FLOAT_EQ(tm[12], 0.5f);
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
        // All three identity flags: the identity, whatever the numbers say.
        m.flags = kMatrixIdentityFlags;
        w_->SetTextureTransform(m, 0);
        glGetFloatv(GL_TEXTURE_MATRIX, tm);
        EXPECT_FLOAT_EQ(tm[12], 0.0f);
        w_->FreeTexture(t);
    });
}

}  // namespace
