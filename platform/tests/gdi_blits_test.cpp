// Block transfers between memory DCs: the raster operations the pages
// combine masks with, colour to 1-bit masks and back through the DCs'
// colours, scaled copies by stretch mode and raster operation, and
// device-independent bitmaps of every depth read into device bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/tests/gdi_canvas.h"
#include "platform/user/dib.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/gdi_text.h"

namespace {

using platform::testing::GdiCanvas;

class GdiBlits : public ::testing::Test {
protected:
    // Runs before each test, once machine_ has been constructed, so that a test does not start
    // with engine settings changed by an earlier one.
    void SetUp() override { platform::engine::ResetSettings(); }
    platform::testing::TestMachine machine_;
};

struct RopCase {
    const char* name;
    DWORD rop;
    // Works on pixels as 0x00RRGGBB. The lambdas capture nothing, so they convert to plain
    // function pointers and the table can be constexpr.
    uint32_t (*expected)(uint32_t d, uint32_t s);
};
// The operations without a named constant here are given by their codes. "dest and not source"
// masks its result because ~s sets the unused top byte, which pixels are expected to have clear.
constexpr RopCase kRops[] = {
    {"SRCAND", SRCAND, [](uint32_t d, uint32_t s) { return d & s; }},
    {"SRCINVERT", SRCINVERT, [](uint32_t d, uint32_t s) { return d ^ s; }},
    {"SRCPAINT", 0x00EE0086, [](uint32_t d, uint32_t s) { return d | s; }},
    {"dest and not source", 0x00220326, [](uint32_t d, uint32_t s) { return d & ~s & 0x00FFFFFF; }},
    {"SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s) { return s; }},
};

TEST_F(GdiBlits, RasterOperationsCombineEachPixel) {
    // For the first pair, 0x00F0F0F0 and 0x000F0FF0, AND gives 0x000000F0, XOR 0x00FFFF00, OR
    // 0x00FFFFF0 and "dest and not source" 0x00F0F000.
    constexpr uint32_t kDest[] = {0x00F0F0F0, 0x00123456, 0x00000000, 0x00FFFFFF};
    constexpr uint32_t kSource[] = {0x000F0FF0, 0x00FF00FF, 0x00ABCDEF, 0x00808080};
    for (const RopCase& c : kRops) {
        SCOPED_TRACE(c.name);
        // New canvases for each operation, because the transfer overwrites the destination.
        GdiCanvas dest(4, 1), source(4, 1);
        for (int x = 0; x < 4; ++x) {
            dest.set(x, 0, kDest[x]);
            source.set(x, 0, kSource[x]);
        }
        ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 4, 1, source.dc(), 0, 0, c.rop));
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dest.at(x, 0), c.expected(kDest[x], kSource[x])) << x;
    }
}

// A mask made from a colour bitmap by its key colour, then the classic
// transparent draw: the mask cuts a hole (SRCAND), the picture loses its
// key pixels (0x220326) and is ORed in (SRCPAINT).
TEST_F(GdiBlits, MasksFromAKeyColourDrawTransparently) {
    constexpr COLORREF kKey = 0x0000FFFF;  // RGB(255, 255, 0)
    // Pixels are 0x00RRGGBB but a COLORREF is 0x00BBGGRR, so the same yellow is 0x00FFFF00 here
    // and 0x0000FFFF in kKey.
    constexpr uint32_t kKeyPixel = 0x00FFFF00, kRed = 0x00FF0000, kBlue = 0x000000FF, kGrey = 0x00606060;
    GdiCanvas picture(4, 1), mask(4, 1, 0x00FFFFFF, 1), screen(4, 1, 0x00606060);
    const uint32_t pixels[4] = {kKeyPixel, kRed, kKeyPixel, kBlue};
    for (int x = 0; x < 4; ++x) picture.set(x, 0, pixels[x]);

    // In a transfer from colour to 1 bit, the source DC's background colour selects the pixels
    // that become 1; all others become 0. It must be set before the BitBlt.
    SetBkColor(picture.dc(), kKey);
    ASSERT_TRUE(BitBlt(mask.dc(), 0, 0, 4, 1, picture.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(mask.at(0, 0), 1u) << "the key colour becomes 1";
    EXPECT_EQ(mask.at(1, 0), 0u);
    EXPECT_EQ(mask.at(2, 0), 1u);
    EXPECT_EQ(mask.at(3, 0), 0u);

    // Now the mask is the source, and its bits take the colours of the DC drawn to: 1 gives the
    // background and 0 the text colour. White and black make them act as plain all-ones and
    // all-zeros masks.
    SetBkColor(picture.dc(), 0x00FFFFFF);
    // Pixel 0 stays grey (mask 1) and pixel 1 turns black (mask 0). The next step blacks out the
    // picture's key pixels, so the final OR gives grey | 0 and 0 | red. The picture must be masked
    // before it is ORed in.
    ASSERT_TRUE(BitBlt(screen.dc(), 0, 0, 4, 1, mask.dc(), 0, 0, SRCAND));
    ASSERT_TRUE(BitBlt(picture.dc(), 0, 0, 4, 1, mask.dc(), 0, 0, 0x00220326));
    ASSERT_TRUE(BitBlt(screen.dc(), 0, 0, 4, 1, picture.dc(), 0, 0, 0x00EE0086));
    EXPECT_EQ(screen.at(0, 0), kGrey);
    EXPECT_EQ(screen.at(1, 0), kRed);
    EXPECT_EQ(screen.at(2, 0), kGrey);
    EXPECT_EQ(screen.at(3, 0), kBlue);
}

TEST_F(GdiBlits, OneBitSourcesTakeTheTargetsColours) {
    const uint8_t rows[2] = {0xA0, 0};  // 1 0 1 0, word-aligned row
    HBITMAP bits = CreateBitmap(4, 1, 1, 1, rows);
    ASSERT_NE(bits, 0u);
    GdiCanvas target(4, 1);
    HDC mono = CreateCompatibleDC(target.dc());
    SelectObject(mono, bits);
    // The setters return the previous colour, so these two lines also check the defaults of a DC:
    // black text on a white background.
    EXPECT_EQ(SetTextColor(target.dc(), 0x0000FF00), 0u);
    EXPECT_EQ(SetBkColor(target.dc(), 0x00FF0000), 0x00FFFFFFu);
    ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 4, 1, mono, 0, 0, SRCCOPY));
    EXPECT_EQ(target.at(0, 0), 0x000000FFu) << "1: the background colour (blue)";
    EXPECT_EQ(target.at(1, 0), 0x0000FF00u) << "0: the text colour (green)";
    EXPECT_EQ(target.at(2, 0), 0x000000FFu);
    // The DC goes first because GDI does not delete a bitmap that is still selected into one.
    DeleteDC(mono);
    DeleteObject(bits);
}

TEST_F(GdiBlits, StretchModesAndRasterOperations) {
    GdiCanvas source(2, 1);
    source.set(0, 0, 0x00FF0000);
    source.set(1, 0, 0x000000FF);
    GdiCanvas target(4, 2, 0x00FFFFFF);
    // The setter returns the mode it replaces: first the default BLACKONWHITE, then the mode just
    // set. An unknown mode gives 0.
    EXPECT_EQ(SetStretchBltMode(target.dc(), COLORONCOLOR), int(BLACKONWHITE));
    EXPECT_EQ(SetStretchBltMode(target.dc(), COLORONCOLOR), int(COLORONCOLOR));
    EXPECT_EQ(SetStretchBltMode(target.dc(), 9), 0) << "no such mode";
    ASSERT_TRUE(StretchBlt(target.dc(), 0, 0, 4, 2, source.dc(), 0, 0, 2, 1, SRCCOPY));
    // picture() marks the pixels equal to the given colour with '#', one text line per row. Two
    // source pixels over four columns and two rows make each one a 2 x 2 block.
    EXPECT_EQ(target.picture(0x00FF0000), "##..\n##..\n");
    EXPECT_EQ(target.picture(0x000000FF), "..##\n..##\n");

    // A scaled SRCAND over yellow: each source pixel doubled, then combined.
    GdiCanvas anded(4, 1, 0x0000FFFF);
    // The canvas fill is a COLORREF, so 0x0000FFFF is yellow, the pixel 0x00FFFF00. Red AND yellow
    // stays red and blue AND yellow is black, as the pictures below expect.
    SetStretchBltMode(anded.dc(), COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(anded.dc(), 0, 0, 4, 1, source.dc(), 0, 0, 2, 1, SRCAND));
    EXPECT_EQ(anded.picture(0x00FF0000), "##..\n");
    EXPECT_EQ(anded.picture(0), "..##\n");
    // An equal-sized SRCINVERT goes straight to BitBlt's path.
    ASSERT_TRUE(StretchBlt(anded.dc(), 1, 0, 2, 1, source.dc(), 0, 0, 2, 1, SRCINVERT));
    // The row was red, red, black, black. Red XOR red at column 1 gives 0, and black XOR blue at
    // column 2 gives blue.
    EXPECT_EQ(anded.at(1, 0), 0u);
    EXPECT_EQ(anded.at(2, 0), 0x000000FFu);
}

// One 3 x 2 picture in every DIB depth: top row red, green, blue; bottom
// row white, black, grey.
constexpr uint32_t kPicture[2][3] = {{0x00FF0000, 0x0000FF00, 0x000000FF}, {0x00FFFFFF, 0x00000000, 0x00808080}};

struct Dib {
    std::vector<uint8_t> info;  // BITMAPINFO with its table or masks
    std::vector<uint8_t> bits;
    // Points into info, so it is valid only while that vector lives and is not resized.
    const BITMAPINFO* header() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

// The picture as a DIB of `bitCount` bits (bottom-up unless `topDown`).
Dib MakeDib(int bitCount, bool topDown, DWORD compression = BI_RGB) {
    Dib d;
    // A palette has 4 bytes for each of its 2^bitCount entries: 8 bytes for 1 bit, 64 for 4 and
    // 1024 for 8. Bit fields need three 4-byte masks, and the other formats have no table.
    const size_t tableBytes = bitCount <= 8 ? (4u << bitCount) : compression == BI_BITFIELDS ? 12 : 0;
    d.info.assign(sizeof(BITMAPINFOHEADER) + tableBytes, 0);
    // A negative height is how a DIB says that its first stored row is the top one.
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), 3, topDown ? -2 : 2, 1, WORD(bitCount), compression, 0, 0, 0, 0, 0};
    std::memcpy(d.info.data(), &h, sizeof h);
    uint8_t* table = d.info.data() + sizeof h;
    // Palette DIBs: entry 5 - i is the picture's i-th colour, so an index
    // is not its colour by accident; a 1-bit DIB has white at 0, black at 1.
    const uint32_t colours[6] = {kPicture[0][0], kPicture[0][1], kPicture[0][2],
                                 kPicture[1][0], kPicture[1][1], kPicture[1][2]};
    // Finds the palette index under which the loop below stores a colour; both must use the same
    // rule. Red, the first colour, has index 5 and grey, the last, index 0.
    auto indexOf = [&](uint32_t c) {
        if (bitCount == 1) return c == 0 ? 1 : 0;
        for (int i = 0; i < 6; ++i)
            if (colours[i] == c) return 5 - i;
        return 0;
    };
    for (int i = 0; i < 6 && bitCount <= 8; ++i) {
        const int at = bitCount == 1 ? indexOf(colours[i]) : 5 - i;
        // Two entries hold only white (i = 3) and black (i = 4); the other colours would all land
        // on index 0 and overwrite white.
        if (bitCount == 1 && i != 3 && i != 4) continue;
        // RGBQUAD stores blue first, so the bytes are taken from the low end of 0x00RRGGBB
        // upwards.
        const RGBQUAD q{BYTE(colours[i]), BYTE(colours[i] >> 8), BYTE(colours[i] >> 16), 0};
        std::memcpy(table + 4 * at, &q, 4);
    }
    if (compression == BI_BITFIELDS) {
        const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};  // 5:6:5
        std::memcpy(table, masks, sizeof masks);
    }
    // DIB rows are padded to 4 bytes: three 24-bit pixels are 72 bits, (72 + 31) / 32 = 3 words,
    // so 12 bytes. Three 1-bit pixels still take 4.
    const size_t stride = (3 * size_t(bitCount) + 31) / 32 * 4;
    d.bits.assign(stride * 2, 0);
    for (int y = 0; y < 2; ++y) {
        // Bottom-up storage puts the picture's row 0 second and its row 1 first.
        uint8_t* row = d.bits.data() + stride * size_t(topDown ? y : 1 - y);
        for (int x = 0; x < 3; ++x) {
            const uint32_t c = kPicture[y][x];
            const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            // Pixels smaller than a byte fill it from the top: at 1 bit the leftmost pixel is bit
            // 7, at 4 bits it is the high nibble. The |= relies on the bytes having been zeroed.
            switch (bitCount) {
                case 1: row[0] |= uint8_t((indexOf(c) & 1) << (7 - x)); break;
                case 4: row[x / 2] |= uint8_t(indexOf(c) << (x % 2 ? 0 : 4)); break;
                case 8: row[x] = uint8_t(indexOf(c)); break;
                case 16: {
                    // Grey 0x80 becomes 0x8410 with 5:6:5 fields and 0x4210 with the default
                    // 5:5:5; the value is then stored low byte first.
                    const uint32_t v = compression == BI_BITFIELDS ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                                                   : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                    row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
                    break;
                }
                case 24: row[3 * x] = uint8_t(b), row[3 * x + 1] = uint8_t(g), row[3 * x + 2] = uint8_t(r); break;
                default: std::memcpy(row + 4 * x, &c, 4); break;
            }
        }
    }
    return d;
}

// What a pixel reads back after the DIB's depth kept only its top bits.
uint32_t Widened(uint32_t c, int bitCount, DWORD compression) {
    if (bitCount != 16) return c;
    auto widen = [](uint32_t v, int bits) {
        // Scales the kept bits back to 0..255, rounded to the nearest: 0x80 in 5 bits keeps 16 and
        // gives (16 * 255 + 15) / 31 = 132, in 6 bits it keeps 32 and gives 130. Full intensity
        // comes back as 255.
        const uint32_t top = (1u << bits) - 1, kept = v >> (8 - bits);
        return (kept * 255 + top / 2) / top;
    };
    const int g = compression == BI_BITFIELDS ? 6 : 5;
    return widen(c >> 16 & 0xFF, 5) << 16 | widen(c >> 8 & 0xFF, g) << 8 | widen(c & 0xFF, 5);
}

struct DibCase {
    int bitCount;
    bool topDown;
    DWORD compression;
};
constexpr DibCase kDibs[] = {
    {1, false, BI_RGB},  {4, false, BI_RGB},  {8, false, BI_RGB}, {8, true, BI_RGB},
    {16, false, BI_RGB}, {16, true, BI_BITFIELDS}, {24, false, BI_RGB}, {32, true, BI_RGB},
};

// A 1-bit DIB holds two of the colours: its rows are white/black only.
bool Shown(const DibCase& c, int x, int y) { return c.bitCount != 1 || y == 1 ? (c.bitCount != 1 || x < 2) : false; }

TEST_F(GdiBlits, DibsOfEveryDepthDrawAndBecomeDeviceBitmaps) {
    for (const DibCase& c : kDibs) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits" << (c.topDown ? " top-down" : ""));
        const Dib dib = MakeDib(c.bitCount, c.topDown, c.compression);
        GdiCanvas target(3, 2, 0x00123456);
        // The result is the number of scan lines taken from the DIB, here both.
        EXPECT_EQ(StretchDIBits(target.dc(), 0, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.header(), DIB_RGB_COLORS,
                                SRCCOPY),
                  2);
        HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        HBITMAP device = CreateDIBitmap(screen, &dib.header()->bmiHeader, CBM_INIT, dib.bits.data(), dib.header(),
                                        DIB_RGB_COLORS);
        // The screen DC serves only to choose the device format; the bitmap outlives it.
        DeleteDC(screen);
        ASSERT_NE(device, 0u);
        platform::BitmapStorage s;
        ASSERT_TRUE(platform::GetBitmapStorage(device, &s));
        EXPECT_EQ(s.width, 3);
        EXPECT_EQ(s.height, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // At 1 bit only white at (0, 1) and black at (1, 1) can be compared, since the
                // other colours have no palette entry.
                if (!Shown(c, x, y)) continue;
                const uint32_t want = Widened(kPicture[y][x], c.bitCount, c.compression);
                uint32_t got = 0;
                // The device bitmap is read with its top row first and 4 bytes per pixel, whatever
                // the DIB's own depth and row order. Its top byte carries no colour, so it is
                // masked off in the comparison.
                std::memcpy(&got, static_cast<const uint8_t*>(s.bits) + y * s.stride + 4 * x, 4);
                EXPECT_EQ(target.at(x, y), want) << "drawn " << x << "," << y;
                EXPECT_EQ(got & 0x00FFFFFF, want) << "device bitmap " << x << "," << y;
            }
        DeleteObject(device);
    }
}

TEST_F(GdiBlits, DibSourceRectanglesCountFromTheStoredFirstRow) {
    // Bottom-up: source row 0 is the picture's bottom row.
    const Dib up = MakeDib(24, false);
    GdiCanvas one(1, 1);
    ASSERT_EQ(StretchDIBits(one.dc(), 0, 0, 1, 1, 2, 0, 1, 1, up.bits.data(), up.header(), DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(one.at(0, 0), kPicture[1][2]);
    const Dib down = MakeDib(24, true);
    ASSERT_EQ(StretchDIBits(one.dc(), 0, 0, 1, 1, 2, 0, 1, 1, down.bits.data(), down.header(), DIB_RGB_COLORS, SRCCOPY),
              1);
    EXPECT_EQ(one.at(0, 0), kPicture[0][2]);
    // Scaled up twice over.
    GdiCanvas big(6, 4);
    // Returns 2, the source lines, and not the 4 rows drawn. The whole picture comes out upright:
    // (5, 0) falls on source column 2 of the top row, blue, and (2, 3) on column 1 of the bottom
    // row, black.
    ASSERT_EQ(StretchDIBits(big.dc(), 0, 0, 6, 4, 0, 0, 3, 2, up.bits.data(), up.header(), DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(big.at(5, 0), kPicture[0][2]);
    EXPECT_EQ(big.at(2, 3), kPicture[1][1]);
}

TEST_F(GdiBlits, BadDibsAreRefused) {
    Dib dib = MakeDib(24, false);
    GdiCanvas target(3, 2);
    // Points into dib.info, so spoiling *h changes the header that dib.header() passes to both
    // calls.
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.info.data());
    struct Bad {
        const char* name;
        void (*spoil)(BITMAPINFOHEADER*);
    };
    // Each row breaks one property of a valid 24-bit header. The "huge" one has 2^20 * 2^12 = 2^32
    // pixels, a count that wraps to 0 in 32 bits, so the size has to be checked in wider
    // arithmetic.
    const Bad kBad[] = {
        {"2 bits", [](BITMAPINFOHEADER* b) { b->biBitCount = 2; }},
        {"run-length", [](BITMAPINFOHEADER* b) { b->biCompression = 1; }},
        {"24-bit fields", [](BITMAPINFOHEADER* b) { b->biCompression = BI_BITFIELDS; }},
        {"no width", [](BITMAPINFOHEADER* b) { b->biWidth = 0; }},
        {"two planes", [](BITMAPINFOHEADER* b) { b->biPlanes = 2; }},
        {"short header", [](BITMAPINFOHEADER* b) { b->biSize = 12; }},
        {"huge", [](BITMAPINFOHEADER* b) { b->biWidth = 1 << 20, b->biHeight = 1 << 12; }},
    };
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    for (const Bad& b : kBad) {
        SCOPED_TRACE(b.name);
        // The header is put back at the end of each pass, so the faults do not add up and the last
        // CreateDIBitmap below gets a valid one.
        const BITMAPINFOHEADER saved = *h;
        b.spoil(h);
        SetLastError(0);
        EXPECT_EQ(StretchDIBits(target.dc(), 0, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.header(), DIB_RGB_COLORS,
                                SRCCOPY),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(CreateDIBitmap(screen, h, CBM_INIT, dib.bits.data(), dib.header(), DIB_RGB_COLORS), 0u);
        *h = saved;
    }
    EXPECT_EQ(StretchDIBits(target.dc(), 0, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.header(), 1, SRCCOPY), 0)
        << "palette-index colours";
    // A new canvas is white, so all 3 * 2 pixels still being white means that no refused call drew
    // anything.
    EXPECT_EQ(target.count(0x00FFFFFF), 6) << "nothing drawn";
    // Without CBM_INIT the bitmap is made and left as it is.
    HBITMAP empty = CreateDIBitmap(screen, h, 0, nullptr, nullptr, DIB_RGB_COLORS);
    EXPECT_NE(empty, 0u);
    DeleteObject(empty);
    DeleteDC(screen);
}

}  // namespace
