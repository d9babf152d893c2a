// The desktop the main job draws: where everything lies and what colour it
// is, shared by the drawing step and the test that rebuilds the picture in
// software. Colours are screen pixels, 0x00RRGGBB; windows are listed from
// the bottom of the z-order up, each a caption window (a 3-pixel frame and
// a 19-pixel title bar above its client area).
#pragma once

#include <cstdint>

namespace hlxsim::desktop {

struct Box {
    int left, top, right, bottom;
    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
};

// The background: horizontal bands, darker at the top.
constexpr int kBands = 16;
constexpr uint32_t BandColour(int band) {
    return 0x100000u | uint32_t(40 + 8 * band) << 8 | uint32_t(96 + 6 * band);
}
constexpr int BandOf(int y, int screenHeight) { return y * kBands / screenHeight; }

constexpr int kFrame = 3;
constexpr int kTitleBottom = 22;  // frame and caption
constexpr uint32_t kFrameColour = 0x00C0C0C0;
constexpr uint32_t kTitleColour = 0x000054A6;
constexpr uint32_t kButtonColour = 0x00C0C0C0;
// The close button at the title bar's right end, in window coordinates.
constexpr Box ButtonOf(const Box& window) {
    return {window.width() - kFrame - 18, kFrame + 3, window.width() - kFrame - 3, kTitleBottom - 3};
}
// Window titles: text in the system font (DejaVu Sans, 13 pixels per em),
// drawn transparent with its cell's top-left at this point of the window.
constexpr int kTitleTextX = kFrame + 5, kTitleTextY = kFrame + 2;
constexpr uint32_t kTitleTextColour = 0x00FFFFFF;
constexpr int kTitleFontPixels = 13;
constexpr Box ClientOf(const Box& w) {
    return {w.left + kFrame, w.top + kTitleBottom, w.right - kFrame, w.bottom - kFrame};
}

struct WindowSpec {
    const char* title;
    Box rect;
    uint32_t client;  // the client area's colour
};
constexpr WindowSpec kNotes{"Notes", {80, 60, 560, 420}, 0x00F4F0E0};
constexpr WindowSpec kPictures{"Pictures", {360, 240, 880, 620}, 0x00E0E8F4};
// The client process's window; its buffer fills the client area.
constexpr WindowSpec kViewer{"Viewer", {600, 430, 1080, 900}, 0x00202020};
constexpr uint32_t kViewerFill = 0x00FF8000;
constexpr WindowSpec kPalette{"Palette", {880, 640, 1160, 820}, 0x00F0F0F0};
// The window that moves, drawn first at kClock.rect, then copied to kClockMoved.
constexpr WindowSpec kClock{"Clock", {960, 60, 1180, 200}, 0x00FFFFE0};
constexpr Box kClockMoved{1020, 240, 1240, 380};
// The clock's hands, in client coordinates.
constexpr Box kClockHands[] = {{100, 20, 106, 70}, {100, 64, 150, 70}};
constexpr uint32_t kHandColour = 0x00303030;

// An image from a memory bitmap, copied into Notes' client area.
constexpr int kImageWidth = 128, kImageHeight = 96;
constexpr int kImageX = 20, kImageY = 20;  // in Notes' client area
constexpr uint32_t ImagePixel(int x, int y) { return uint32_t(2 * x) << 16 | uint32_t(2 * y) << 8 | 0x80u; }

// A device bitmap in four coloured quarters, copied into Pictures' client area.
constexpr int kBitmapWidth = 160, kBitmapHeight = 120;
constexpr int kBitmapX = 30, kBitmapY = 30;  // in Pictures' client area
constexpr uint32_t kQuarterColours[4] = {0x00C03030, 0x0030C030, 0x003030C0, 0x00C0C030};
constexpr uint32_t BitmapPixel(int x, int y) {
    return kQuarterColours[(y >= kBitmapHeight / 2 ? 2 : 0) + (x >= kBitmapWidth / 2 ? 1 : 0)];
}

}  // namespace hlxsim::desktop

namespace hlxsim::desktop {

// Shapes on the desktop below the windows, drawn through GDI's line, fill,
// region and brush calls: a hatched band (white between the hatch lines)
// and a band of an 8 x 8 colour pattern, both aligned to the screen's
// origin; a zigzag of 45-degree lines and two axis lines; two ring-shaped
// polygons (an outer and an inner square in one figure) filled by the
// alternate and the winding rule; small circles of diameters 1 to 10.
constexpr Box kHatchBand{20, 640, 580, 664};
constexpr uint32_t kHatchColour = 0x00C02060;
// The cross hatch: one row and one column in eight.
constexpr bool CrossHatchAt(int x, int y) { return (x & 7) == 4 || (y & 7) == 4; }
constexpr Box kPatternBand{20, 672, 580, 696};
constexpr uint32_t kPatternColours[2] = {0x00E0A040, 0x00305070};
// Checks of 4 x 4 pixels.
constexpr uint32_t PatternPixel(int x, int y) { return kPatternColours[((x & 7) / 4 + (y & 7) / 4) & 1]; }

constexpr uint32_t kLineColour = 0x00FFFF00;
struct Point {
    int x, y;
};
constexpr Point kZigzag[] = {{20, 720}, {60, 760}, {100, 720}, {140, 760}, {180, 720}};
constexpr Point kAxisLines[][2] = {{{20, 780}, {180, 780}}, {{200, 720}, {200, 790}}};

// A ring: outer square of kRingSize at its corner, inner square inset by
// kRingInset, joined by a diagonal that the closing edge runs back along.
constexpr int kRingSize = 40, kRingInset = 10;
constexpr Point kRingAlternate{240, 720}, kRingWinding{300, 720};
constexpr uint32_t kRingColour = 0x0040C0FF;

constexpr int kCircles = 10;
constexpr Point kCircleAt{380, 720};  // the first circle's box; each next 16 pixels to the right
constexpr int kCircleStep = 16;
constexpr uint32_t kCircleColour = 0x00FF4040;

// Palette's title bar runs from the title colour at its left end to
// kTitleGradientEnd at its right, a horizontal gradient of 16-bit channels
// (each the 8-bit value times 256).
constexpr uint32_t kTitleGradientEnd = 0x00A0D0FF;
// Channel `shift` (16 red, 8 green, 0 blue) of a horizontal gradient from
// `from` to `to` over `extent` pixels, at pixel `at` from its left end: the
// 16-bit value moves toward the end by (difference x at / extent), toward
// zero, and the screen keeps its high 8 bits.
constexpr uint32_t GradientChannel(uint32_t from, uint32_t to, int shift, int at, int extent) {
    const int c0 = int(from >> shift & 0xFF) << 8, c1 = int(to >> shift & 0xFF) << 8;
    return uint32_t(c0 + (c1 - c0) * at / extent) >> 8;
}
constexpr uint32_t GradientPixel(uint32_t from, uint32_t to, int at, int extent) {
    return GradientChannel(from, to, 16, at, extent) << 16 | GradientChannel(from, to, 8, at, extent) << 8 |
           GradientChannel(from, to, 0, at, extent);
}

// Pictures from memory bitmaps on the desktop below the shapes, in a row.
// A sprite copied with its key colour left out: a diamond on a key-coloured
// ground, so that the desktop shows around it.
constexpr int kSpriteWidth = 48, kSpriteHeight = 32;
constexpr Point kSpriteAt{20, 808};
constexpr uint32_t kSpriteKey = 0x00FF00FF;
constexpr uint32_t SpritePixel(int x, int y) {
    const int dx = x - kSpriteWidth / 2, dy = y - kSpriteHeight / 2;
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) < 15 ? 0x00206000u | uint32_t(4 * x) << 16 | uint32_t(6 * y)
                                                           : kSpriteKey;
}
// An image blended over the desktop at a constant alpha: each channel
// becomes (s a + d (255 - a)) / 255, rounded to nearest. It spans two bands.
constexpr int kBlendWidth = 96, kBlendHeight = 64;
constexpr Point kBlendAt{90, 808};
constexpr uint32_t kBlendAlpha = 0x60;
constexpr uint32_t BlendSource(int x, int y) { return uint32_t(255 - 2 * x) << 16 | uint32_t(3 * y) << 8 | 0xC0u; }
constexpr uint32_t BlendChannel(uint32_t s, uint32_t d) {
    return (s * kBlendAlpha + d * (255 - kBlendAlpha) + 127) / 255;
}
// An image stretched onto the desktop in COLORONCOLOR mode, by ratios that
// are not whole numbers (2.5 across, 7/3 down). Target pixel i of a span
// takes source pixel floor((2i + 1) x source / (2 x target)): the source
// pixel under the target pixel's centre. Neighbouring source pixels differ
// in every channel, so a pixel taken from the wrong column or row shows.
constexpr int kStretchSourceWidth = 32, kStretchSourceHeight = 24;
constexpr int kStretchWidth = 80, kStretchHeight = 56;
constexpr Point kStretchAt{210, 808};
constexpr uint32_t StretchSource(int x, int y) {
    return uint32_t(8 * x) << 16 | uint32_t(10 * y) << 8 | (0x40u + 0x80u * uint32_t((x ^ y) & 1));
}

}  // namespace hlxsim::desktop
