// Text: the glyph GDI draws into the window's one-bit bitmap, turned over
// for glBitmap, cut to the bitmap, and drawn in the text colour.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "platform/user/gdi_text.h"
#include "plugin/tests/plugin_fixture.h"
#include "plugin/text.h"

namespace {

using plugintest::PluginWindowTest;

// Filler written over the glyph buffer before each build. A byte that still holds it afterwards
// was not written, which is how the tests find the end of the glyph.
constexpr uint8_t kUntouched = 0xA5;

// The same text drawn by the test on a bitmap of its own: rows top first,
// 64 bytes each, drawn pixels 0.
std::vector<uint8_t> Reference(HFONT font, const char* text) {
    std::vector<uint8_t> rows(kTextImageBytes);
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateBitmap(kTextBitmapWidth, kTextBitmapHeight, 1, 1, nullptr);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    const HGDIOBJ oldFont = font ? SelectObject(dc, font) : 0;
    // WHITENESS sets each pixel to 1 and the text is then drawn in the DC's default black, so the
    // area around and behind the letters reads as 1 and inverts to 0 later.
    PatBlt(dc, 0, 0, kTextBitmapWidth, kTextBitmapHeight, WHITENESS);
    TextOutA(dc, 0, 0, text, static_cast<int>(std::strlen(text)));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kTextBitmapWidth, -kTextBitmapHeight, 1, 1, 0, 0, 0, 0, 0, 0};
    GetDIBits(dc, bitmap, 0, kTextBitmapHeight, rows.data(), &info, DIB_RGB_COLORS);
    // GDI does not delete a bitmap that is still selected, so the old objects go back into the DC
    // before the deletes.
    if (oldFont) SelectObject(dc, oldFont);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return rows;
}

class TextWindow : public PluginWindowTest {
protected:
    void SetUp() override {
        PluginWindowTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before `w_` is used.
        if (HasFatalFailure()) return;
        InHost([&] {
            ASSERT_TRUE(CreateTextBitmap(w_.get()));
            w_->SetViewport(0, 0, kWidth, kHeight);
            w_->SetRenderFlags(kFlagZBuffer);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // as the window's default state has it
        });
    }
    // The font leaves the memory DC before it is deleted, and both happen while the text bitmap's
    // DC is still there. The base TearDown comes last because the lambda still uses `w_`.
    void TearDown() override {
        InHost([&] {
            if (font_) {
                SelectObject(w_->memoryDc, previousFont_);
                DeleteObject(font_);
            }
            DestroyTextBitmap(w_.get());
        });
        PluginWindowTest::TearDown();
    }
    // A font of `cellHeight` pixels a line in the window's memory DC.
    void UseFont(int cellHeight) {
        // The earlier font is put back first, so it can be deleted and `previousFont_` again
        // receives the DC's original object, however often a test changes the font.
        if (font_) {
            SelectObject(w_->memoryDc, previousFont_);
            DeleteObject(font_);
        }
        // A positive height asks for the line cell, not the character height. That is why a font
        // of 13 measures 13 pixels tall in the tests.
        font_ = CreateFontA(cellHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
        previousFont_ = SelectObject(w_->memoryDc, font_);
    }
    // Measures in the DC that holds the test's font, so the result changes after each UseFont.
    SIZE Extent(const std::string& text) {
        SIZE s{};
        GetTextExtentPoint32A(w_->memoryDc, text.c_str(), static_cast<int>(text.size()), &s);
        return s;
    }

    // Zero means that the test has selected no font, and then there is nothing to put back or
    // delete.
    HFONT font_ = 0;
    HGDIOBJ previousFont_ = 0;
};

TEST_F(TextWindow, GlyphRowsGoBottomUpWithTheDrawnPixelsSet) {
    InHost([&] {
        UseFont(13);
        // A text between 17 and 24 pixels wide takes 3 bytes a row.
        std::string text;
        // Widths depend on the font that is found, so several texts are tried and the last one
        // that fits is kept. For example, 20 pixels give (20 + 7) / 8 = 3 bytes.
        for (const char* candidate : {"Ab", "Abc", "xyz", "Wx", "abcd", "Hi!"}) {
            const SIZE s = Extent(candidate);
            if (s.cx > 16 && s.cx <= 24) text = candidate;
        }
        ASSERT_FALSE(text.empty()) << "no candidate text of 3 bytes a row";
        ASSERT_EQ(Extent(text).cy, 13);
        std::memset(w_->glyphBuffer, kUntouched, kTextImageBytes);
        const TextGlyph g = BuildTextBitmap(w_.get(), text.c_str());
        EXPECT_EQ(g.width, Extent(text).cx);
        EXPECT_EQ(g.height, 13);
        // One font may be selected into two DCs at once, so the reference can draw with `font_`
        // while the window's DC still holds it.
        const std::vector<uint8_t> rows = Reference(font_, text.c_str());
        int drawn = 0;
        // Glyph row 0 is compared with bitmap row 12, and glyph row 12 with bitmap row 0. The
        // reference is inverted because glBitmap paints the bits that are 1, while GDI left the
        // drawn pixels 0.
        for (int k = 0; k < 13; ++k)
            for (int j = 0; j < 3; ++j) {
                SCOPED_TRACE(testing::Message() << "glyph row " << k << " byte " << j);
                // The top bitmap row is the last glyph row.
                const uint8_t expected = static_cast<uint8_t>(~rows[(12 - k) * kTextBitmapRowBytes + j]);
                EXPECT_EQ(w_->glyphBuffer[k * 3 + j], expected);
                // Counting set bits keeps two blank images from passing as equal.
                drawn += __builtin_popcount(expected);
            }
        EXPECT_GT(drawn, 10) << "the text drew pixels";
        EXPECT_EQ(w_->glyphBuffer[39], kUntouched) << "3 bytes x 13 rows, no more";
    });
}

TEST_F(TextWindow, TextBeyondTheBitmapIsCut) {
    struct Case {
        const char* name;
        int cellHeight;
        std::string text;
        int32_t width, height;  // 0: as measured
    };
    const Case cases[] = {
        {"600 pixels wide", 13, std::string(67, 'W'), kTextBitmapWidth, 0},
        {"40 pixels tall", 40, "Wide and tall text that runs past the end of the bitmap", kTextBitmapWidth,
         kTextBitmapHeight},
        {"tall only", 40, "H", 0, kTextBitmapHeight},
    };
    InHost([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            UseFont(c.cellHeight);
            const SIZE measured = Extent(c.text);
            // The text must really be wider than the bitmap, or the cut would not be exercised.
            // The "tall only" case has width 0 and skips this.
            if (c.width == kTextBitmapWidth) {
                ASSERT_GT(measured.cx, 600);
            }
            std::memset(w_->glyphBuffer, kUntouched, kTextImageBytes);
            const TextGlyph g = BuildTextBitmap(w_.get(), c.text.c_str());
            EXPECT_EQ(g.width, c.width ? c.width : measured.cx);
            EXPECT_EQ(g.height, c.height ? c.height : measured.cy);
            // Rows are packed to whole bytes, so 17 pixels take 3. The product is the index of the
            // first byte after the glyph.
            const size_t used = static_cast<size_t>((g.width + 7) / 8) * g.height;
            ASSERT_LE(used, kTextImageBytes);
            // A glyph that fills the whole image leaves no byte behind it to look at.
            if (used < kTextImageBytes) {
                EXPECT_EQ(w_->glyphBuffer[used], kUntouched);
            }
        }
    });
}

TEST_F(TextWindow, WindowTextDrawsInTheTextColourAndPutsTheStateBack) {
    InHost([&] {
        w_->SetColor(2, 1, 1, 0);  // text: yellow
        w_->SetColor(0, 0, 0, 1);  // lines: blue
        const GLfloat line[4] = {0, 0, 1, 1};
        GLint depthBefore = 0, projectionDepthBefore = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepthBefore);
        GLfloat modelview[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        // Fog is switched on in OpenGL and in the window's own record together, so the two agree
        // when the text is drawn.
        glEnable(GL_FOG);
        w_->fogOn = 1;
        const IPoint3 at = {30, 40, 0};
        w_->DrawWindowText(&at, "Text");
        GLfloat raster[4], rasterColor[4], color[4], after[16];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
        // OpenGL latches the raster colour when the raster position is set. It therefore still
        // shows the yellow of the text after the current colour has gone back to blue.
        glGetFloatv(GL_CURRENT_RASTER_COLOR, rasterColor);
        glGetFloatv(GL_CURRENT_COLOR, color);
        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        EXPECT_FLOAT_EQ(raster[0], 30);
        EXPECT_FLOAT_EQ(raster[1], 40);
        EXPECT_FLOAT_EQ(rasterColor[0], 1);
        EXPECT_FLOAT_EQ(rasterColor[1], 1);
        EXPECT_FLOAT_EQ(rasterColor[2], 0);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(color[i], line[i]) << "the line colour is back";
        // The comparison is exact, without a tolerance: the matrix has to come back bit for bit,
        // as a push and pop gives it.
        EXPECT_EQ(std::vector<GLfloat>(after, after + 16), std::vector<GLfloat>(modelview, modelview + 16));
        EXPECT_EQ(Integer(GL_MODELVIEW_STACK_DEPTH), depthBefore);
        EXPECT_EQ(Integer(GL_PROJECTION_STACK_DEPTH), projectionDepthBefore);
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
        EXPECT_TRUE(glIsEnabled(GL_FOG)) << "fog is on again";
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST_F(TextWindow, HitTestingDrawsNoWindowText) {
    InHost([&] {
        w_->SetRenderFlags(kFlagHitTest);
        const IPoint3 at = {30, 40, 0};
        GLfloat before[4], after[4];
        // Placing text sets the raster position, so an unchanged position shows that the call
        // returned before that.
        glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
        w_->DrawHostText(&at, "Text");
        glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
        EXPECT_EQ(std::vector<GLfloat>(after, after + 4), std::vector<GLfloat>(before, before + 4))
            << "nothing was placed";
    });
}

}  // namespace
