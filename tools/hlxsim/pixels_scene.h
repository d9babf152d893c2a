// The main job's pixels scene, as an application draws it with the current
// context: an RGB image drawn with glDrawPixels at zoom 2, a line of text
// drawn with glBitmap, a copy of that line with glCopyPixels, a quad
// blended over the image and the background, and a quad textured from a
// DXT1-compressed texture. The step, its test and the pixel-path benchmark
// draw it from here, through a table of gl* calls (the exports, or another
// OpenGL's).
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>

#include "tools/reference/gl_calls.h"

namespace hlxsim::pixels {

constexpr int kWidth = 480;
constexpr int kHeight = 360;
// Where the step's window sits on the screen: right of the software
// rendering step's window, so the screen shows both.
constexpr int kWindowX = 760, kWindowY = 80;

// The image glDrawPixels draws: 64 x 64 RGB bytes, red growing with the
// column and green with the row, blue constant.
constexpr int kImageSize = 64;
constexpr uint8_t ImageRed(int column) { return static_cast<uint8_t>(4 * column); }
constexpr uint8_t ImageGreen(int row) { return static_cast<uint8_t>(4 * row); }
constexpr uint8_t kImageBlue = 0x80;
// Lower left corner of the zoomed image, and its zoom.
constexpr int kImageX = 16, kImageY = 200, kZoom = 2;

// The text: 8 x 13 glyphs advancing 10 pixels, in yellow.
constexpr int kGlyphWidth = 8, kGlyphHeight = 13, kGlyphAdvance = 10;
constexpr char kText[] = "HLX PIXELS";
constexpr int kTextLength = sizeof kText - 1;
constexpr int kTextX = 176, kTextY = 320;
// Where glCopyPixels puts the copy of the text line.
constexpr int kCopyY = 290;

// The blended quad: red at alpha one half, over the image's right part and
// the background below it.
constexpr int kBlendLeft = 100, kBlendRight = 240, kBlendBottom = 150, kBlendTop = 260;

// The textured quad: a 64 x 64 texture of four one-coloured quadrants,
// stored compressed, drawn twice its size with nearest sampling.
constexpr int kTextureSize = 64;
constexpr int kTexturedX = 300, kTexturedY = 40;
constexpr uint8_t kQuadrants[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
// The quad's colour, which shows wherever no texture is applied.
constexpr float kTexturedQuadGrey = 0.5f;

// Glyph rows from the top, '#' for a set bit.
struct Glyph {
    char c;
    const char* rows[kGlyphHeight];
};
constexpr Glyph kGlyphs[] = {
    {'H', {"        ", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "########", "##    ##", "##    ##",
           "##    ##", "##    ##", "##    ##", "        "}},
    {'L', {"        ", "##      ", "##      ", "##      ", "##      ", "##      ", "##      ", "##      ", "##      ",
           "##      ", "##      ", "####### ", "        "}},
    {'X', {"        ", "##    ##", "##    ##", " ##  ## ", " ##  ## ", "  ####  ", "   ##   ", "  ####  ", " ##  ## ",
           " ##  ## ", "##    ##", "##    ##", "        "}},
    {'P', {"        ", "######  ", "##   ## ", "##    ##", "##    ##", "##   ## ", "######  ", "##      ", "##      ",
           "##      ", "##      ", "##      ", "        "}},
    {'I', {"        ", " ###### ", "   ##   ", "   ##   ", "   ##   ", "   ##   ", "   ##   ", "   ##   ", "   ##   ",
           "   ##   ", "   ##   ", " ###### ", "        "}},
    {'E', {"        ", "####### ", "##      ", "##      ", "##      ", "##      ", "######  ", "##      ", "##      ",
           "##      ", "##      ", "####### ", "        "}},
    {'S', {"        ", " ###### ", "##    ##", "##      ", "##      ", " ##     ", "  ####  ", "     ## ", "      ##",
           "      ##", "##    ##", " ###### ", "        "}},
    {'T', {"        ", "########", "   ##   ", "   ##   ", "   ##   ", "   ##   ", "   ##   ", "   ##   ", "   ##   ",
           "   ##   ", "   ##   ", "   ##   ", "        "}},
    {' ', {"        ", "        ", "        ", "        ", "        ", "        ", "        ", "        ", "        ",
           "        ", "        ", "        ", "        "}},
};

// A glyph as glBitmap takes it: one byte a row, bottom row first, the most
// significant bit leftmost.
using GlyphBits = std::array<GLubyte, kGlyphHeight>;
constexpr GlyphBits Bits(const Glyph& g) {
    GlyphBits bits{};
    for (int row = 0; row < kGlyphHeight; ++row) {
        GLubyte b = 0;
        for (int x = 0; x < kGlyphWidth; ++x)
            if (g.rows[kGlyphHeight - 1 - row][x] == '#') b = static_cast<GLubyte>(b | (0x80 >> x));
        bits[row] = b;
    }
    return bits;
}
constexpr const Glyph& GlyphOf(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g;
    return kGlyphs[std::size(kGlyphs) - 1];
}
// Whether the pixel at window (x, y) of a text line starting at (textX,
// textY) is set.
constexpr bool TextPixel(int x, int y, int textY = kTextY, const char* text = kText, int textX = kTextX) {
    if (x < textX || y < textY || y >= textY + kGlyphHeight) return false;
    const int glyph = (x - textX) / kGlyphAdvance, column = (x - textX) % kGlyphAdvance;
    int length = 0;
    while (text[length]) ++length;
    if (glyph >= length || column >= kGlyphWidth) return false;
    return GlyphOf(text[glyph]).rows[kGlyphHeight - 1 - (y - textY)][column] == '#';
}

// Two more lines of text in cyan, drawn through display lists: one list per
// glyph (its glBitmap), named by the character over a list base. The first
// line is a glCallLists of the text's characters; the second a glCallList of
// a list that itself sets the raster position and calls glCallLists.
constexpr char kListText[] = "HLX LISTS";
constexpr int kListTextLength = sizeof kListText - 1;
constexpr int kListTextX = 16, kListTextY = 120, kNestedTextY = 100;
constexpr uint8_t kListTextColour[3] = {0, 255, 255};

struct ListFacts {
    int made;      // lists compiled, each confirmed by glIsList
    int executed;  // list runs the two lines make, nested ones included
};

// Where the step reports the picture, in GL window coordinates (origin at
// the bottom left).
struct Probe {
    const char* what;
    int x, y;
};
constexpr Probe kProbes[] = {
    {"drawn image (zoom 2), its pixel (10, 20)", kImageX + kZoom * 10, kImageY + kZoom * 20},
    {"bitmap text, the H's left stroke", kTextX + 1, kTextY + 5},
    {"copied text, the H's left stroke", kTextX + 1, kCopyY + 5},
    {"blended quad over the image's pixel (52, 20)", kImageX + kZoom * 52, kImageY + kZoom * 20},
    {"blended quad over the background", 200, 170},
    {"compressed texture's first quadrant", kTexturedX + 30, kTexturedY + 30},
    {"text through glCallLists, the H's left stroke", kListTextX + 1, kListTextY + 5},
    {"text through a nested list, the H's left stroke", kListTextX + 1, kNestedTextY + 5},
};

struct Images {
    GLubyte image[kImageSize][kImageSize][3];
    GLubyte texture[kTextureSize][kTextureSize][3];
};
inline const Images& SceneImages() {
    static const Images images = [] {
        Images m{};
        for (int y = 0; y < kImageSize; ++y)
            for (int x = 0; x < kImageSize; ++x) {
                m.image[y][x][0] = ImageRed(x);
                m.image[y][x][1] = ImageGreen(y);
                m.image[y][x][2] = kImageBlue;
            }
        for (int y = 0; y < kTextureSize; ++y)
            for (int x = 0; x < kTextureSize; ++x) {
                const uint8_t* q = kQuadrants[(y >= kTextureSize / 2) * 2 + (x >= kTextureSize / 2)];
                for (int k = 0; k < 3; ++k) m.texture[y][x][k] = q[k];
            }
        return m;
    }();
    return images;
}

// The two display-list text lines; the lists are deleted afterwards.
inline ListFacts DrawListText(const hlxref::GlCalls& gl) {
    // 256 names: one per character code, so a character is its list's offset.
    const GLuint base = gl.GenLists(256);
    if (!base) return {0, 0};
    for (const Glyph& g : kGlyphs) {
        const GlyphBits bits = Bits(g);
        gl.NewList(base + static_cast<GLubyte>(g.c), GL_COMPILE);
        gl.Bitmap(kGlyphWidth, kGlyphHeight, 0, 0, kGlyphAdvance, 0, bits.data());
        gl.EndList();
    }
    // The nested line: a list of lists. Its glCallLists adds the list base
    // in force when it runs.
    const GLuint line = base + 255;
    gl.NewList(line, GL_COMPILE);
    gl.RasterPos2i(kListTextX, kNestedTextY);
    gl.CallLists(kListTextLength, GL_UNSIGNED_BYTE, kListText);
    gl.EndList();

    // The names compiled into, as glIsList confirms them (every name
    // glGenLists reserved answers GL_TRUE too, compiled or not).
    ListFacts facts{0, 0};
    for (const Glyph& g : kGlyphs) facts.made += gl.IsList(base + static_cast<GLubyte>(g.c)) ? 1 : 0;
    facts.made += gl.IsList(line) ? 1 : 0;

    // The raster colour is the current colour when the position is set.
    gl.Color3f(kListTextColour[0] / 255.0f, kListTextColour[1] / 255.0f, kListTextColour[2] / 255.0f);
    gl.ListBase(base);
    gl.RasterPos2i(kListTextX, kListTextY);
    gl.CallLists(kListTextLength, GL_UNSIGNED_BYTE, kListText);
    gl.CallList(line);  // the list base is not added to glCallList's name
    gl.ListBase(0);
    gl.DeleteLists(base, 256);
    facts.executed = kListTextLength + 1 + kListTextLength;
    return facts;
}

// Draws the scene into the current context's back buffer; the caller reads
// or swaps.
inline ListFacts Draw(const hlxref::GlCalls& gl = hlxref::ExportCalls()) {
    const Images& images = SceneImages();
    hlxref::WindowOrtho(gl, kWidth, kHeight);
    // Exact colours: no dither on any depth.
    gl.Disable(GL_DITHER);
    gl.ClearColor(0.1f, 0.1f, 0.2f, 0.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);

    gl.RasterPos2i(kImageX, kImageY);
    gl.PixelZoom(kZoom, kZoom);
    gl.DrawPixels(kImageSize, kImageSize, GL_RGB, GL_UNSIGNED_BYTE, images.image);
    gl.PixelZoom(1, 1);

    // The raster colour is the current colour when the position is set.
    gl.Color3f(1, 1, 0);
    gl.RasterPos2i(kTextX, kTextY);
    for (const char c : kText) {
        if (!c) break;
        const GlyphBits bits = Bits(GlyphOf(c));
        gl.Bitmap(kGlyphWidth, kGlyphHeight, 0, 0, kGlyphAdvance, 0, bits.data());
    }
    gl.RasterPos2i(kTextX, kCopyY);
    gl.CopyPixels(kTextX, kTextY, kTextLength * kGlyphAdvance, kGlyphHeight, GL_COLOR);

    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color4f(1, 0, 0, 0.5f);
    gl.Begin(GL_QUADS);
    gl.Vertex2f(kBlendLeft, kBlendBottom);
    gl.Vertex2f(kBlendRight, kBlendBottom);
    gl.Vertex2f(kBlendRight, kBlendTop);
    gl.Vertex2f(kBlendLeft, kBlendTop);
    gl.End();
    gl.Disable(GL_BLEND);

    gl.BindTexture(GL_TEXTURE_2D, 1);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kTextureSize, kTextureSize, 0, GL_RGB,
                  GL_UNSIGNED_BYTE, images.texture);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Enable(GL_TEXTURE_2D);
    gl.Color3f(kTexturedQuadGrey, kTexturedQuadGrey, kTexturedQuadGrey);
    const float right = kTexturedX + 2 * kTextureSize, top = kTexturedY + 2 * kTextureSize;
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(0, 0);
    gl.Vertex2f(kTexturedX, kTexturedY);
    gl.TexCoord2f(1, 0);
    gl.Vertex2f(right, kTexturedY);
    gl.TexCoord2f(1, 1);
    gl.Vertex2f(right, top);
    gl.TexCoord2f(0, 1);
    gl.Vertex2f(kTexturedX, top);
    gl.End();
    gl.Disable(GL_TEXTURE_2D);
    gl.BindTexture(GL_TEXTURE_2D, 0);

    return DrawListText(gl);
}

// The window's pixels as RGB bytes, rows from the top (a picture's order),
// read from the current read buffer.
inline void ReadWindow(const hlxref::GlCalls& gl, uint8_t* rgb) {
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int row = 0; row < kHeight; ++row)
        gl.ReadPixels(0, kHeight - 1 - row, kWidth, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb + static_cast<size_t>(row) * kWidth * 3);
}

}  // namespace hlxsim::pixels
