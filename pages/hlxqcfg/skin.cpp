/*
 * Draws dialog controls from 8-bit palette pictures and takes over their window procedures. A
 * SkinRenderer loads numbered elements on first use and recolours their palettes, and the drawing
 * functions stretch or slice those shared pictures. SkinAttach picks a row of kSkinKinds, sizes
 * and shapes the control, shares a style between like controls and installs skinControlProc, which
 * turns mouse, key and focus messages into state changes and WM_COMMAND for the dialog.
 * SkinFrameAttach does a simpler form of this for framed statics. SkinManagerInit must come before
 * SkinAttach, and the renderer must outlive the controls that paint with it.
 */
#include "pages/hlxqcfg/skin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pages::skin {

namespace {

// Element -> bitmap resource of this library.
struct ElementBitmapRow {
    int element;
    int bitmap;
};
// Of the kinds in kSkinKinds, 0, 6, 11 and 12 have a picture here for their shape, up and down
// elements. Using another kind means adding its bitmaps and rows first: without them LoadElement
// returns null, nothing is drawn, and an applied shape stays empty, which hides the control.
constexpr ElementBitmapRow kElementBitmaps[] = {
    {21, 138}, {22, 139}, {23, 140}, {24, 141}, {41, 142}, {42, 143}, {54, 144},
};

// Elements whose background range follows the button face when loaded.
struct ElementRange {
    // Both ends belong to the range, so {18, 18} is one element.
    int first, last;
};
// Of the elements with a bitmap, 21 to 24 and 54 fall in these ranges. 41 and 42 lie between two
// ranges and keep the background entries their pictures came with.
constexpr ElementRange kTintedElements[] = {{0, 3}, {8, 13}, {18, 18}, {20, 28}, {43, 54}, {59, 69}};

// A COLORREF holds red in its lowest byte, so 0x0000FF is pure red. RGBQUAD and 32-bit pixels have
// blue there instead, which is why the channels are taken apart and put together again.
int redOf(COLORREF c) { return static_cast<int>(c & 0xFF); }
int greenOf(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
int blueOf(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// The clamp has to come before the cast: a plain cast of 260 would wrap round to 4 and turn a
// bright shade nearly black.
BYTE clampChannel(int v) { return static_cast<BYTE>(std::clamp(v, 0, 255)); }

// Row `y` counted from the top of a bottom-up element.
const BYTE* rowFromTop(const SkinElement& e, int y) {
    // Bottom-up storage keeps the top row last in memory. In an element 23 rows high, y = 0 is
    // found at row index 22.
    return e.bits + static_cast<size_t>(e.height - 1 - y) * e.stride;
}

}  // namespace

// Answers 0 for an element without a row, which LoadElement takes as having no picture.
int ElementBitmap(int element) {
    for (const ElementBitmapRow& row : kElementBitmaps) {
        if (row.element == element) return row.bitmap;
    }
    return 0;
}

bool ElementTinted(int element) {
    for (const ElementRange& range : kTintedElements) {
        if (element >= range.first && element <= range.last) return true;
    }
    return false;
}

// ---- the kinds ----

namespace {
constexpr COLORREF kYellowFocus = 0xFFFFAA;
constexpr COLORREF kOrangeFocus = 0xF5BE5A;
constexpr auto S = Painting::Stretched;
constexpr auto T = Painting::ThreeSlice;
constexpr auto P = Painting::Plain;
constexpr auto K = ShapeUse::Kept;
constexpr auto A = ShapeUse::Applied;
constexpr auto N = ShapeUse::Neither;
constexpr auto F2 = FocusFrame::ClientInset2;
constexpr auto FC = FocusFrame::Client;
constexpr auto FR = FocusFrame::ErodedRegion;
constexpr auto F0 = FocusFrame::None;
}  // namespace

// The row's index is the kind number given to SkinAttach and stored in the styles, and kinds 12
// and 15 are also tested by number, so rows must keep their places. A width or height of 0 leaves
// the control's own size, as in kind 6, and a weight of -1 keeps the weight of the control's font.
const SkinKind kSkinKinds[kKindCount] = {
    {39, 39, false, 21, K, 21, 22, S, -1, F2, 0, true, true},
    {39, 39, false, 21, K, 25, 26, S, -1, F2, 0, true, true},
    {39, 39, false, 21, K, 27, 28, S, -1, F2, 0, true, true},
    {39, 39, false, 21, K, 25, 28, S, -1, F2, 0, true, true},
    {122, 37, true, 37, A, 37, 38, T, 700, FR, 0, true, false},
    {42, 24, false, 39, A, 39, 40, P, -1, FR, kYellowFocus, true, false},
    {0, 23, false, 41, A, 41, 42, T, -1, FR, 0, true, true},
    {78, 31, false, 32, A, 32, 31, P, -1, FR, kOrangeFocus, true, false},
    {78, 31, false, 34, A, 34, 33, P, -1, FR, kOrangeFocus, true, false},
    {31, 78, false, 30, A, 30, 29, P, -1, FR, kOrangeFocus, true, false},
    {31, 78, false, 36, A, 36, 35, P, -1, FR, kOrangeFocus, true, false},
    {22, 22, false, 23, N, 23, 24, S, -1, FC, 0, true, true},
    // Stored as kind 0 once its shape is applied.
    {39, 39, false, 21, A, 21, 22, S, -1, F2, 0, true, true},
    {51, 30, true, 55, A, 55, 56, T, 700, FR, 0, true, false},
    {34, 19, false, 57, A, 57, 58, P, -1, FR, kYellowFocus, true, false},
    {33, 28, false, 59, K, 59, 59, P, 700, F0, 0, true, false},
    {24, 24, false, 70, A, 70, 71, P, -1, F0, 0, false, false},
    {24, 24, false, 72, A, 72, 73, P, -1, F0, 0, false, false},
    {24, 24, false, 74, A, 74, 75, P, -1, F0, 0, false, false},
    {24, 24, false, 76, A, 76, 77, P, -1, F0, 0, false, false},
    {24, 24, false, 78, A, 78, 79, P, -1, F0, 0, false, false},
    {24, 24, false, 81, A, 81, 80, P, -1, F0, 0, false, false},
    {24, 24, false, 83, A, 83, 82, P, -1, F0, 0, false, false},
};

// ---- the renderer ----

void SkinRendererInit(SkinRenderer* r) { *r = SkinRenderer{}; }

// Header, palette and pixels of an element share one allocation, so freeing info releases the
// pixels too. The reset then drops the stale pointers together with the tried marks.
void SkinRendererFree(SkinRenderer* r) {
    for (SkinElement& e : r->elements) std::free(e.info);
    *r = SkinRenderer{};
}

// Spreads a ramp round the face colour in steps of 8, with the face itself at kBackgroundCentre.
// For a channel of 192, the entry two above the centre gets 208 and the one two below gets 176.
// Values past 0 or 255 are clamped.
void TintBackgroundRange(RGBQUAD colours[256], COLORREF face) {
    const int channels[3] = {redOf(face), greenOf(face), blueOf(face)};
    for (int entry = kBackgroundFirst; entry <= kBackgroundLast; ++entry) {
        const int delta = 8 * (entry - kBackgroundCentre);
        colours[entry] = RGBQUAD{clampChannel(channels[2] + delta), clampChannel(channels[1] + delta),
                                 clampChannel(channels[0] + delta), 0};
    }
}

// Returns the loaded element or null, and remembers either answer in tried, so a missing or unfit
// picture is looked up once. The module must therefore be set before the first call: a call
// without it marks the element as tried, and it stays null until the renderer is reset. The result
// belongs to the renderer.
const SkinElement* LoadElement(SkinRenderer* r, int element) {
    if (!r || element < 0 || element >= kElementCount) return nullptr;
    SkinElement& e = r->elements[element];
    if (e.tried) return e.info ? &e : nullptr;
    e.tried = true;
    const int id = ElementBitmap(element);
    if (!id || !r->module) return nullptr;
    HRSRC found = FindResourceA(r->module, MAKEINTRESOURCEA(id), RT_BITMAP);
    const DWORD size = found ? SizeofResource(r->module, found) : 0;
    const auto* data = found ? static_cast<const BYTE*>(LockResource(LoadResource(r->module, found))) : nullptr;
    if (!data || size < sizeof(BITMAPINFOHEADER)) return nullptr;
    BITMAPINFOHEADER header;
    std::memcpy(&header, data, sizeof header);
    // Only 8-bit palette pictures of a sane size are elements.
    if (header.biSize < sizeof header || header.biBitCount != 8 || header.biCompression != BI_RGB ||
        header.biWidth <= 0 || header.biWidth > 4096 || header.biHeight == 0 || std::abs(header.biHeight) > 4096 ||
        header.biClrUsed > 256) {
        return nullptr;
    }
    const int width = header.biWidth;
    const int height = std::abs(header.biHeight);
    // Rows of a DIB are padded to four bytes: a width of 17 gives a stride of 20, and a width of
    // 20 stays 20.
    const int stride = (width + 3) & ~3;
    // In a bitmap header, 0 colours used stands for the full palette, which is 256 entries at 8
    // bits.
    const size_t colours = header.biClrUsed ? header.biClrUsed : 256;
    const size_t colourBytes = colours * sizeof(RGBQUAD);
    const size_t pixelBytes = static_cast<size_t>(stride) * height;
    if (size < header.biSize + colourBytes + pixelBytes) return nullptr;
    const size_t tableBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
    // The block has room for 256 colours even when the picture brings fewer, because the tinting
    // writes to fixed palette entries and the stored header claims 256. Zeroed memory makes the
    // entries not supplied black.
    auto* info = static_cast<BITMAPINFO*>(std::calloc(1, tableBytes + pixelBytes));
    if (!info) return nullptr;
    info->bmiHeader = header;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biHeight = height;  // kept bottom-up
    info->bmiHeader.biClrUsed = 256;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(pixelBytes);
    // The palette starts after the header's own size, which can be larger than BITMAPINFOHEADER
    // for the later header versions. The stored copy is cut back to the basic header.
    std::memcpy(info->bmiColors, data + header.biSize, colourBytes);
    e.bits = reinterpret_cast<BYTE*>(info) + tableBytes;
    const BYTE* pixels = data + header.biSize + colourBytes;
    for (int row = 0; row < height; ++row) {
        // A top-down picture is turned over so every element is stored alike.
        const int from = header.biHeight > 0 ? row : height - 1 - row;
        std::memcpy(e.bits + static_cast<size_t>(row) * stride, pixels + static_cast<size_t>(from) * stride,
                    static_cast<size_t>(stride));
    }
    e.info = info;
    e.width = width;
    e.height = height;
    e.stride = stride;
    // The background is set for the face colour of this moment only.
    if (ElementTinted(element)) TintBackgroundRange(info->bmiColors, GetSysColor(COLOR_BTNFACE));
    return &e;
}

// Recolours the shade entries of the shared picture, not of one control, so it has to run right
// before the drawing it is meant for. Entry i of the range gets the colour plus 5 * i - 250: at i
// = 0 a channel of 255 becomes 5, and offset 50 stands for the colour unchanged.
void TintElement(SkinRenderer* r, int element, COLORREF colour) {
    const SkinElement* loaded = LoadElement(r, element);
    if (!loaded) return;
    RGBQUAD* colours = loaded->info->bmiColors;
    for (int i = 0; i <= kShadeLast - kShadeFirst; ++i) {
        const int delta = 5 * i - 250;
        colours[kShadeFirst + i] = RGBQUAD{clampChannel(blueOf(colour) + delta),
                                           clampChannel(greenOf(colour) + delta),
                                           clampChannel(redOf(colour) + delta), 0};
    }
}

namespace {

// A single column stretched in width only, or a single row in height only,
// is widened by hand into a temporary picture drawn at its size.
bool replicateSlice(HDC dc, int x, int y, int w, int h, const SkinElement& e, int sx, int sy, int sw, int sh) {
    // The other dimension must match exactly, since the copy loop scales in one direction. The
    // centre cell of a nine-slice, one pixel stretched both ways, is turned down here and goes to
    // StretchDIBits in drawPart.
    const bool column = sw == 1 && sh == h;
    const bool row = sh == 1 && sw == w;
    if (!column && !row) return false;
    const int stride = (w + 3) & ~3;
    const size_t tableBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
    auto* info = static_cast<BITMAPINFO*>(std::calloc(1, tableBytes + static_cast<size_t>(stride) * h));
    if (!info) return true;
    std::memcpy(info, e.info, tableBytes);
    info->bmiHeader.biWidth = w;
    info->bmiHeader.biHeight = h;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(stride * h);
    BYTE* bits = reinterpret_cast<BYTE*>(info) + tableBytes;
    for (int ty = 0; ty < h; ++ty) {
        // The temporary picture is bottom-up like the elements, so the top target row, ty = 0,
        // goes to the last row in memory.
        BYTE* out = bits + static_cast<size_t>(h - 1 - ty) * stride;
        if (column) {
            std::memset(out, rowFromTop(e, sy + ty)[sx], static_cast<size_t>(w));
        } else {
            std::memcpy(out, rowFromTop(e, sy) + sx, static_cast<size_t>(w));
        }
    }
    StretchDIBits(dc, x, y, w, h, 0, 0, w, h, bits, info, DIB_RGB_COLORS, SRCCOPY);
    std::free(info);
    return true;
}

// The element's part (sx, sy, sw, sh), counted from its top, onto (x, y, w, h).
void drawPart(HDC dc, int x, int y, int w, int h, const SkinElement& e, int sx, int sy, int sw, int sh) {
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
    if ((w != sw || h != sh) && replicateSlice(dc, x, y, w, h, e, sx, sy, sw, sh)) return;
    // StretchDIBits counts the source of a bottom-up picture from its lower edge. For the top 9
    // rows of a picture 19 high, the source y is 19 - 0 - 9 = 10.
    StretchDIBits(dc, x, y, w, h, sx, e.height - sy - sh, sw, sh, e.bits, e.info, DIB_RGB_COLORS, SRCCOPY);
}

// The left part, one middle column and the right part add up to minWidth, as in 53 + 1 + 9 = 63
// for element 37. DrawSliced compares the picture's own width with the same sum before it draws.
struct SliceRow {
    int element;
    int left;         // columns of the left part (the middle column follows)
    int minWidth;     // the least width drawn
    int rightFromEnd;  // where the right part starts, counted from the width's end
};
constexpr SliceRow kThreeSlices[] = {
    {37, 53, 63, 9}, {38, 53, 63, 9}, {41, 8, 17, 8}, {42, 8, 17, 8},
    {52, 9, 19, 9},  {55, 44, 51, 6}, {56, 44, 51, 6},
};
// Two corners and the one stretched line between them make minSize, as in 9 + 1 + 9 = 19 for
// element 54.
struct NineSliceRow {
    int element;
    int corner;
    int minSize;
};
constexpr NineSliceRow kNineSlices[] = {{53, 5, 11}, {54, 9, 19}};

// The two ends keep their size and the single column after the left part fills the gap. Element 41
// drawn 100 wide puts its left 8 columns at 0, the middle column over 8 to 91 and the right 8
// columns, taken from source column 9, at 92.
void drawThreeSlice(HDC dc, int x, int y, const SkinElement& e, const SliceRow& s, int width) {
    const int rightWidth = e.width - s.left - 1;
    const int h = e.height;
    drawPart(dc, x, y, s.left, h, e, 0, 0, s.left, h);
    const int rightAt = width - s.rightFromEnd;
    drawPart(dc, x + s.left, y, rightAt - s.left, h, e, s.left, 0, 1, h);
    drawPart(dc, x + rightAt, y, rightWidth, h, e, s.left + 1, 0, rightWidth, h);
}

// Corners are copied at their size, edges are stretched one way and the centre both ways. With a
// corner of 9, a 19 by 19 picture drawn 200 by 100 has a centre of 182 by 82. The caller has
// checked that the target is at least minSize, so no part gets a negative size.
void drawNineSlice(HDC dc, int x, int y, const SkinElement& e, int c, int width, int height) {
    const int rw = e.width - c - 1, bh = e.height - c - 1;
    const int midW = width - c - rw, midH = height - c - bh;
    const int cols[3][2] = {{0, c}, {c, 1}, {c + 1, rw}};  // source column, width
    const int rows[3][2] = {{0, c}, {c, 1}, {c + 1, bh}};
    const int dx[3] = {0, c, width - rw}, dw[3] = {c, midW, rw};
    const int dy[3] = {0, c, height - bh}, dh[3] = {c, midH, bh};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            drawPart(dc, x + dx[j], y + dy[i], dw[j], dh[i], e, cols[j][0], rows[i][0], cols[j][1], rows[i][1]);
        }
    }
}

}  // namespace

// right and bottom are edges and not sizes, and -1 for one of them takes the picture's own width
// or height. An element that cannot be loaded draws nothing.
void DrawElement(SkinRenderer* r, HDC dc, int x, int y, int right, int bottom, int element) {
    const SkinElement* e = LoadElement(r, element);
    if (!e) return;
    const int w = right == -1 ? e->width : right - x;
    const int h = bottom == -1 ? e->height : bottom - y;
    // COLORONCOLOR drops surplus lines when shrinking; the default mode would combine their
    // colours bitwise and spoil the picture.
    SetStretchBltMode(dc, COLORONCOLOR);
    drawPart(dc, x, y, w, h, *e, 0, 0, e->width, e->height);
}

// Returns false with nothing drawn when the element has no picture or no slice row, or when the
// target is too small. The text is drawn for three-slice elements; a nine-slice ignores it, and
// frameProc paints its caption afterwards.
bool DrawSliced(SkinRenderer* r, HDC dc, int x, int y, int element, int width, int height, const SliceText* text) {
    const SkinElement* e = LoadElement(r, element);
    if (!e) return false;
    SetStretchBltMode(dc, COLORONCOLOR);
    for (const NineSliceRow& s : kNineSlices) {
        if (s.element != element) continue;
        if (width < s.minSize || height < s.minSize) return false;
        drawNineSlice(dc, x, y, *e, s.corner, width, height);
        return true;
    }
    for (const SliceRow& s : kThreeSlices) {
        if (s.element != element) continue;
        if (width < s.minWidth || e->width != s.left + 1 + s.rightFromEnd) return false;
        if (!text) {
            drawThreeSlice(dc, x, y, *e, s, width);
            return true;
        }
        // Composed off-screen and copied in one go, so the text never flickers.
        HDC memory = CreateCompatibleDC(dc);
        // The bitmap is made from the target dc because a new memory dc holds a one-pixel
        // monochrome bitmap, and one compatible with that would have no colours.
        HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        HGDIOBJ old = SelectObject(memory, bitmap);
        SetStretchBltMode(memory, COLORONCOLOR);
        drawThreeSlice(memory, 0, 0, *e, s, width);
        DrawSkinText(text->window, memory, text->weight, &text->rect, text->text, text->colour, text->format);
        BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
        // The bitmap must be out of the dc before it can be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        return true;
    }
    return false;
}

// Adds the element's non-background pixels to region row by row, so the caller passes an empty
// region to get the bare shape. For the three-slice elements the right end of each run moves by
// the added width: element 41 at width 100 has extra = 83, and a run over columns 0 to 16 then
// reaches column 99. That suits rows whose single run starts in the left part. Without a picture
// the region stays as it was.
bool ElementRegion(SkinRenderer* r, int element, int width, int, HRGN region) {
    const SkinElement* e = LoadElement(r, element);
    if (!e || !region) return false;
    int extra = 0;
    if (element == 37 || element == 38) extra = width - 63;
    if (element == 41 || element == 42) extra = width - 17;
    if (element == 55 || element == 56) extra = width - 51;
    for (int y = 0; y < e->height; ++y) {
        const BYTE* row = rowFromTop(*e, y);
        for (int x = 0; x < e->width;) {
            if (row[x] >= kBackgroundFirst && row[x] <= kBackgroundLast) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < e->width && !(row[x] >= kBackgroundFirst && row[x] <= kBackgroundLast)) ++x;
            HRGN run = CreateRectRgn(first, y, x + extra, y + 1);
            CombineRgn(region, region, run, RGN_OR);
            DeleteObject(run);
        }
    }
    return true;
}

namespace {

// The first call asks for the size and the second fetches the data. An empty region still
// succeeds, with no rectangles, so a caller that needs some must test the list itself.
bool regionRects(HRGN region, std::vector<RECT>* rects, RECT* bound) {
    const DWORD bytes = GetRegionData(region, 0, nullptr);
    if (bytes < sizeof(RGNDATAHEADER)) return false;
    std::vector<char> data(bytes);
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    if (!GetRegionData(region, bytes, header)) return false;
    const auto* list = reinterpret_cast<const RECT*>(data.data() + sizeof(RGNDATAHEADER));
    rects->assign(list, list + header->nCount);
    if (bound) *bound = header->rcBound;
    return true;
}

}  // namespace

// Cuts the region on a pixel mask of its bounding box, first along the rows and then along the
// columns of that result. With 3 on both sides, a run of 10 pixels keeps its middle 4 and a run of
// 6 or fewer vanishes. The result is a new region, possibly empty, that the caller deletes.
HRGN ErodeRegion(HRGN region, int left, int right, int top, int bottom) {
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    std::vector<RECT> rects;
    RECT box{};
    if (!regionRects(region, &rects, &box) || rects.empty()) return result;
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return result;
    std::vector<char> in(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            in[static_cast<size_t>(y) * w + x] = PtInRegion(region, box.left + x, box.top + y) ? 1 : 0;
        }
    }
    // The mask starts at 0, 0 while the region starts at the box's corner, which is why box.left
    // and box.top are added when reading the region and again when building the result.
    auto at = [&](int x, int y) -> char& { return in[static_cast<size_t>(y) * w + x]; };
    // Rows: the first `left` and last `right` pixels of each run go.
    std::vector<char> rowsCut = in;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w;) {
            if (!at(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < w && at(end, y)) ++end;
            for (int i = x; i < end; ++i) {
                if (i - x < left || end - 1 - i < right) rowsCut[static_cast<size_t>(y) * w + i] = 0;
            }
            x = end;
        }
    }
    in = rowsCut;
    // Columns of that: the first `top` and last `bottom` pixels of each run.
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h;) {
            if (!rowsCut[static_cast<size_t>(y) * w + x]) {
                ++y;
                continue;
            }
            int end = y;
            while (end < h && rowsCut[static_cast<size_t>(end) * w + x]) ++end;
            for (int i = y; i < end; ++i) {
                if (i - y < top || end - 1 - i < bottom) at(x, i) = 0;
            }
            y = end;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w;) {
            if (!at(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < w && at(end, y)) ++end;
            // The right and bottom edges of a region rectangle are exclusive, so y + 1 makes it
            // one pixel row high and end needs no correction.
            HRGN run = CreateRectRgn(box.left + x, box.top + y, box.left + end, box.top + y + 1);
            CombineRgn(result, result, run, RGN_OR);
            DeleteObject(run);
            x = end;
        }
    }
    return result;
}

// Draws in the window's own font, changed to the given weight unless that is -1. Without a colour
// it takes the system's button text colour, or the grey one when the window is disabled.
void DrawSkinText(HWND window, HDC dc, int weight, const RECT* rect, const char* text, const COLORREF* colour,
                  UINT format) {
    if (!rect || !text) return;
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ font = static_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0));
    // A window answers WM_GETFONT with null when it uses the system font.
    if (!font) font = GetStockObject(SYSTEM_FONT);
    HGDIOBJ made = 0;
    LOGFONTA logical{};
    if (weight != -1 && GetObjectA(font, sizeof logical, &logical) && logical.lfWeight != weight) {
        logical.lfWeight = weight;
        made = CreateFontIndirectA(&logical);
    }
    HGDIOBJ old = SelectObject(dc, made ? made : font);
    const bool disabled = (GetWindowLongA(window, GWL_STYLE) & WS_DISABLED) != 0;
    SetTextColor(dc, colour ? *colour : GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    std::string shown = text;
    // While the keyboard cues are hidden, the first ampersand is taken out of a copy, so "&New..."
    // is drawn as "New..." without the underline.
    if (SendMessageA(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) {
        const size_t amp = shown.find('&');
        if (amp != std::string::npos) shown.erase(amp, 1);
    }
    RECT r = *rect;
    // DT_VCENTER and DT_BOTTOM, which the callers pass, have an effect only together with
    // DT_SINGLELINE.
    DrawTextA(dc, shown.c_str(), -1, &r, format | DT_SINGLELINE);
    SelectObject(dc, old);
    // The made font is deleted after the old one is back in the dc, as a selected font cannot be
    // freed. The window's own font is left alone.
    if (made) DeleteObject(made);
}

// ---- the control manager ----

namespace {

LRESULT skinControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void CALLBACK repeatTimer(HWND window, UINT message, UINT_PTR id, DWORD time);

// The user data holds the manager, shared by its controls, and SkinRecordOf then finds the record
// by window. It is null after a detach, and the procedures treat that as not attached.
SkinControlManager* managerOf(HWND window) {
    return reinterpret_cast<SkinControlManager*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Records hold an index and not a pointer, because adding a style can move the vector's contents.
// The returned reference is good until the next SkinAttach.
const SkinStyle& styleOf(const SkinControlManager* m, const SkinControlRecord* rec) { return m->styles[rec->style]; }

// A colour left out matches only another one left out. It does not match an explicit colour equal
// to today's button face, since the first follows later changes of the system colours.
bool sameColour(bool hasA, COLORREF a, const COLORREF* b) { return hasA ? (b && *b == a) : !b; }

// The old procedure goes back before the record is deleted, so that no later message meets a freed
// record. The IsWindow test covers a dialog whose controls are already destroyed.
void freeRecord(SkinControlRecord* rec) {
    if (rec->window) KillTimer(rec->window, static_cast<UINT_PTR>(rec->window));
    if (rec->window && IsWindow(rec->window)) {
        SetWindowLongPtrA(rec->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(rec->previous));
        SetWindowLongPtrA(rec->window, GWLP_USERDATA, 0);
    }
    if (rec->kept) DeleteObject(rec->kept);
    delete rec;
}

// Whether a point in client coordinates hits the control: its kept shape,
// else its window region, else its client rectangle.
bool hits(const SkinControlRecord* rec, POINT p) {
    if (rec->kept) return PtInRegion(rec->kept, p.x, p.y) != 0;
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    bool inside;
    if (GetWindowRgn(rec->window, shape) != ERROR) {
        inside = PtInRegion(shape, p.x, p.y) != 0;
    } else {
        RECT client{};
        GetClientRect(rec->window, &client);
        inside = p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom;
    }
    DeleteObject(shape);
    return inside;
}

// The words are read as signed numbers because the captured mouse can be left of or above the
// control: 0xFFFB means -5 here and not 65531.
POINT pointOf(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// Asks for no background erase, so the old picture stays on screen until the new one covers it.
void repaint(HWND window) { InvalidateRect(window, nullptr, FALSE); }

// The window handle serves as the timer id, giving one timer per control. Starting it again
// replaces the interval, which is how repeatTimer changes from the first delay to the shorter or
// longer one that follows.
void startRepeat(SkinControlRecord* rec, UINT ms) {
    SetTimer(rec->window, static_cast<UINT_PTR>(rec->window), ms, repeatTimer);
}
void stopRepeat(SkinControlRecord* rec) { KillTimer(rec->window, static_cast<UINT_PTR>(rec->window)); }

WPARAM clickOf(HWND window) { return MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED); }
// Builds the WM_COMMAND of an ordinary button. Posting lets the current message finish before the
// dialog's handler runs.
void postClick(SkinControlManager* m, SkinControlRecord* rec) {
    PostMessageA(m->dialog, WM_COMMAND, clickOf(rec->window), static_cast<LPARAM>(rec->window));
}

// Touches the down bit alone, so the focus bit in the same field survives. The callers do the
// repainting.
void setDown(SkinControlRecord* rec, bool down) {
    rec->state = down ? (rec->state | kStateDown) : (rec->state & ~kStateDown);
}
bool isDown(const SkinControlRecord* rec) { return (rec->state & kStateDown) != 0; }

// Builds an 8 by 8 checkerboard of the focus colour and the button face: 0xAA sets the even
// columns on even rows and 0x55 the odd columns on odd rows. A frame one pixel wide painted with
// it comes out dotted. The brush keeps its own copy of the bitmap, and the caller deletes the
// brush.
HBRUSH focusBrush(COLORREF colour) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    auto pixel = [](COLORREF c) { return (redOf(c) << 16) | (greenOf(c) << 8) | blueOf(c); };
    uint32_t bits[64];
    for (int y = 0; y < 8; ++y) {
        const BYTE pattern = (y % 2) ? 0x55 : 0xAA;
        for (int x = 0; x < 8; ++x) bits[y * 8 + x] = (pattern & (0x80 >> x)) ? pixel(colour) : pixel(face);
    }
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, bits);
    HBRUSH brush = CreatePatternBrush(bitmap);
    DeleteObject(bitmap);
    return brush;
}

void drawFocus(SkinControlRecord* rec, const SkinKind& kind, HDC dc, const RECT& client) {
    if (!(rec->state & kStateFocus) || kind.focus == FocusFrame::None) return;
    if (SendMessageA(rec->window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) return;
    HBRUSH brush = focusBrush(kind.focusColour);
    if (kind.focus == FocusFrame::ClientInset2 || kind.focus == FocusFrame::Client) {
        RECT r = client;
        if (kind.focus == FocusFrame::ClientInset2) r = RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        FrameRect(dc, &r, brush);
    } else {
        HRGN shape = CreateRectRgn(0, 0, 0, 0);
        const int type = GetWindowRgn(rec->window, shape);
        // A window without a region, or with an empty one, gets no frame here. Otherwise the frame
        // runs along the shape moved in by 3 pixels.
        if (type == SIMPLEREGION || type == COMPLEXREGION) {
            HRGN eroded = ErodeRegion(shape, 3, 3, 3, 3);
            FrameRgn(dc, eroded, brush, 1, 1);
            DeleteObject(eroded);
        }
        DeleteObject(shape);
    }
    DeleteObject(brush);
}

// Keeps drawing inside the window's shape, when it has one.
void clipToShape(HWND window, HDC dc) {
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    // SelectClipRgn works on a copy, so the region can be deleted at once.
    if (GetWindowRgn(window, shape) != ERROR) SelectClipRgn(dc, shape);
    DeleteObject(shape);
}

// Shows the temporary look while the mouse is tracking and the stored state otherwise. The picture
// is tinted here for this control's colours just before it is drawn, because other controls use
// the same palette.
void paintControl(SkinControlManager* m, SkinControlRecord* rec, HDC dc) {
    const SkinStyle& style = styleOf(m, rec);
    const SkinKind& kind = kSkinKinds[style.kind];
    SkinRenderer* r = m->renderer;
    const bool down = rec->tracking ? rec->look : isDown(rec);
    if (style.kind == 15) {
        char now[4] = {};
        GetWindowTextA(rec->window, now, sizeof now);
        const char* want = down ? "2" : "1";
        // Kind 15 shows its state as its caption, "1" for up and "2" for down. Comparing first
        // avoids setting the text on each paint, and WM_SETTEXT goes to DefWindowProcA, so the
        // button's own procedure does not paint in the middle of this one.
        if (std::strcmp(now, want) != 0) SetWindowTextA(rec->window, want);
    }
    int which = 0;
    if (GetWindowLongA(rec->window, GWL_STYLE) & WS_DISABLED) {
        which = 2;
    } else if (down) {
        which = 1;
    }
    const COLORREF colour = style.hasColour[which] ? style.colour[which] : GetSysColor(COLOR_BTNFACE);
    const int element = down ? kind.downElement : kind.upElement;
    if (kind.tinted) TintElement(r, element, colour);

    char text[200] = {};
    const int length = GetWindowTextA(rec->window, text, sizeof text);
    // A caption such as "&D", a bare shortcut letter, counts as no text: the shortcut is kept in
    // the window text without the letter being drawn over the picture.
    const bool hasText = length > 0 && !(length == 2 && text[0] == '&');
    RECT client{};
    GetClientRect(rec->window, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    RECT textRect = style.text;
    // The text moves 2 pixels down and right with a pressed button.
    if (down) textRect = RECT{textRect.left + 2, textRect.top + 2, textRect.right + 2, textRect.bottom + 2};
    const UINT format = DT_CENTER | DT_VCENTER;

    if (kind.painting == Painting::ThreeSlice) {
        clipToShape(rec->window, dc);
        SliceText slice{rec->window, kind.weight, textRect, text, nullptr, format};
        DrawSliced(r, dc, 0, 0, element, w, h, hasText ? &slice : nullptr);
    } else if (hasText) {
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (kind.painting == Painting::Stretched) {
            DrawElement(r, memory, 0, 0, w, h, element);
        } else {
            DrawElement(r, memory, 0, 0, -1, -1, element);
        }
        DrawSkinText(rec->window, memory, kind.weight, &textRect, text, nullptr, format);
        BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
    } else {
        clipToShape(rec->window, dc);
        DrawElement(r, dc, 0, 0, w, h, element);
    }
    // Lifts the clip to the window's shape, so the focus frame is drawn with its own outline.
    SelectClipRgn(dc, 0);
    drawFocus(rec, kind, dc, client);
}

// Answers BM_SETSTATE. Behaviours 0 and 1 go down on a set and post their click on the release.
// For 2 and 3 a nonzero lParam sets the state without a click; with zero, a set flips behaviour 2
// and presses behaviour 3, which posts if it was up, while a release changes nothing. During mouse
// tracking the message is ignored, as the mouse decides the state then.
LRESULT setState(SkinControlManager* m, SkinControlRecord* rec, bool on, LPARAM quiet) {
    if (rec->tracking) return 0;
    switch (rec->behaviour) {
    case 0:
        setDown(rec, on);
        if (on) {
            SetFocus(rec->window);
        } else {
            postClick(m, rec);
        }
        break;
    case 1:
        if (on) {
            rec->keyHeld = true;
            setDown(rec, true);
            startRepeat(rec, kRepeatFirstMs);
            SetFocus(rec->window);
        } else {
            stopRepeat(rec);
            setDown(rec, false);
            rec->keyHeld = false;
            postClick(m, rec);
        }
        break;
    default:
        if (quiet) {
            setDown(rec, on);
        } else if (on && rec->behaviour == 2) {
            setDown(rec, !isDown(rec));
            postClick(m, rec);
            SetFocus(rec->window);
        } else if (on) {
            if (!isDown(rec)) {
                setDown(rec, true);
                postClick(m, rec);
            }
            if (GetFocus() != rec->window) SetFocus(rec->window);
        }
        break;
    }
    repaint(rec->window);
    return 0;
}

// The look while tracking with the cursor over the shape.
bool pressedLook(const SkinControlRecord* rec) { return rec->behaviour == 2 ? !isDown(rec) : true; }

// Handles a skinned control's messages. Mouse presses change only the temporary look; the stored
// state follows on a release over the shape. A press that ends outside leaves the state alone and
// sends nothing.
LRESULT skinControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SkinControlManager* m = managerOf(window);
    SkinControlRecord* rec = m ? SkinRecordOf(m, window) : nullptr;
    if (!rec) return DefWindowProcA(window, message, wParam, lParam);
    auto previous = [&] { return CallWindowProcA(rec->previous, window, message, wParam, lParam); };
    switch (message) {
    case BM_GETSTATE:
        return isDown(rec) ? kStateDown : 0;
    case BM_SETSTATE:
        return setState(m, rec, wParam != 0, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!hits(rec, pointOf(lParam))) return 0;
        // A control already held down by the keyboard does not start a mouse press on top of it.
        if ((rec->behaviour == 0 && isDown(rec)) || (rec->behaviour == 1 && rec->keyHeld)) return 0;
        SetCapture(window);
        SetFocus(window);
        rec->tracking = true;
        rec->outside = false;
        rec->look = pressedLook(rec);
        if (rec->behaviour == 1) startRepeat(rec, kRepeatFirstMs);
        repaint(window);
        return 0;
    case WM_MOUSEMOVE: {
        if (GetCapture() != window || !rec->tracking) return 0;
        const bool inside = hits(rec, pointOf(lParam));
        if (!inside && !rec->outside) {
            rec->outside = true;
            if (rec->behaviour == 1) stopRepeat(rec);
            // Off the shape, behaviours 0 and 1 look up, while 2 and 3 go back to their stored
            // state. The outside flag limits the repaint to the moment of crossing the edge.
            rec->look = rec->behaviour <= 1 ? false : isDown(rec);
            repaint(window);
        } else if (inside && rec->outside) {
            rec->outside = false;
            if (rec->behaviour == 1) startRepeat(rec, kRepeatFirstMs);
            rec->look = pressedLook(rec);
            repaint(window);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        if (!rec->tracking) return 0;
        rec->tracking = false;
        ReleaseCapture();
        if (rec->behaviour == 1) stopRepeat(rec);
        if (!hits(rec, pointOf(lParam))) {
            repaint(window);
            return 0;
        }
        switch (rec->behaviour) {
        case 0:
        case 1: setDown(rec, false); break;
        // look holds the flipped state that pressedLook chose, so storing it completes the toggle.
        case 2: setDown(rec, rec->look); break;
        default: setDown(rec, true); break;
        }
        repaint(window);
        // The new state is stored before the dialog is told, so a handler that sends BM_GETSTATE
        // reads the result of the click. rec is not used afterwards, since the handler may detach
        // the control.
        SendMessageA(m->dialog, WM_COMMAND, clickOf(window), static_cast<LPARAM>(window));
        return 0;
    }
    case WM_GETDLGCODE: {
        LRESULT code = previous();
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        // Claiming Return makes the dialog manager deliver the key here, where WM_KEYDOWN swallows
        // it. Otherwise Enter on a focused skinned control would press the dialog's default
        // button.
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) return 0;
        return previous();
    case WM_KEYUP:
        if (wParam == VK_SPACE && rec->behaviour == 0) {
            setDown(rec, false);
            postClick(m, rec);
            repaint(window);
            return 0;
        }
        if (wParam == VK_SPACE && rec->behaviour == 1) {
            // Losing the focus clears keyHeld, so a space bar released after that posts no click.
            if (rec->keyHeld) {
                stopRepeat(rec);
                setDown(rec, false);
                rec->keyHeld = false;
                postClick(m, rec);
                repaint(window);
            }
            return 0;
        }
        return previous();
    case WM_SETFOCUS:
        rec->state |= kStateFocus;
        repaint(window);
        return 0;
    case WM_KILLFOCUS:
        rec->state &= ~kStateFocus;
        // Losing the focus cancels a press without a click. Behaviours 2 and 3 keep their down
        // bit, which is their lasting state.
        if (rec->behaviour <= 1) setDown(rec, false);
        if (rec->behaviour == 1 && rec->keyHeld) {
            stopRepeat(rec);
            rec->keyHeld = false;
        }
        if (GetCapture() == window) ReleaseCapture();
        rec->tracking = false;
        repaint(window);
        return 0;
    case WM_ENABLE:
        repaint(window);
        // If disabling the control leaves the thread without a focus window, the dialog takes the
        // focus, so the keyboard keeps working.
        if (!wParam && !GetFocus()) SetFocus(m->dialog);
        return 0;
    case WM_SETTEXT:
    case WM_QUERYUISTATE:
    case WM_CHANGEUISTATE:
        // These messages bypass the button's own procedure, which could redraw the control in its
        // plain look.
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_UPDATEUISTATE:
        repaint(window);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(window, &ps);
        if (dc) paintControl(m, rec, dc);
        EndPaint(window, &ps);
        return 0;
    }
    default:
        // Other mouse messages (up to the middle button's) belong to the
        // tracking while it holds the capture.
        if (message >= WM_MOUSEMOVE && message <= WM_RBUTTONDBLCLK + 3 && GetCapture() == window) return 0;
        return previous();
    }
}

// Posts one click per tick for behaviour 1. With the key held the cursor does not matter; with the
// mouse, the tick counts only while the cursor is over the shape and the control has the capture.
// A skipped tick leaves the timer running.
void CALLBACK repeatTimer(HWND window, UINT, UINT_PTR id, DWORD) {
    SkinControlManager* m = managerOf(window);
    SkinControlRecord* rec = m ? SkinRecordOf(m, window) : nullptr;
    if (!rec) {
        KillTimer(window, id);
        return;
    }
    if (!rec->keyHeld) {
        POINT cursor{};
        GetCursorPos(&cursor);
        ScreenToClient(window, &cursor);
        if (!hits(rec, cursor) || GetCapture() != window) return;
    }
    postClick(m, rec);
    startRepeat(rec, kRepeatNextMs);
}

// Narrows the text rectangle to the columns (and for kind 15 the rows) that
// every rectangle of the shape shares.
void narrowText(RECT* text, HRGN shape, bool rowsToo) {
    std::vector<RECT> rects;
    if (!regionRects(shape, &rects, nullptr)) return;
    for (const RECT& r : rects) {
        text->left = std::max(text->left, r.left);
        text->right = std::min(text->right, r.right);
        if (rowsToo) {
            text->top = std::max(text->top, r.top);
            text->bottom = std::min(text->bottom, r.bottom);
        }
    }
}

}  // namespace

SkinControlRecord* SkinRecordOf(SkinControlManager* m, HWND window) {
    if (!m || !window) return nullptr;
    for (SkinControlRecord* rec : m->controls) {
        if (rec->window == window) return rec;
    }
    return nullptr;
}

// Drops earlier controls first, so a manager can be set up again for another dialog. It keeps the
// two pointers without owning what they point to. Returns 1 on success, and 0 for a missing
// argument.
int SkinManagerInit(SkinControlManager* m, HWND dialog, SkinRenderer* renderer) {
    if (!m) return 0;
    SkinDetachAll(m);
    if (!dialog || !renderer) return 0;
    m->dialog = dialog;
    m->renderer = renderer;
    m->initialised = true;
    return 1;
}

// Records refer to styles by index, so both lists are emptied together. The dialog and renderer
// stay set, and SkinAttach can be used again afterwards.
void SkinDetachAll(SkinControlManager* m) {
    if (!m) return;
    for (SkinControlRecord* rec : m->controls) freeRecord(rec);
    m->controls.clear();
    m->styles.clear();
}

// Returns 1 when the control is skinned and 0 for an unknown id, a bad behaviour or kind, or a
// manager not yet set up. A null colour means the system's button face. Attaching a control again
// reuses its record with the new kind and colours.
int SkinAttach(SkinControlManager* m, int id, int behaviour, int kind, const COLORREF* normal,
               const COLORREF* pressed, const COLORREF* disabled) {
    if (!m || !m->initialised || behaviour < 0 || behaviour > 3 || kind < 0 || kind >= kKindCount) return 0;
    HWND window = GetDlgItem(m->dialog, id);
    if (!window) return 0;
    SkinControlRecord* rec = SkinRecordOf(m, window);
    if (rec) {
        // The original procedure must be back before it is read into previous below. Otherwise
        // previous would be skinControlProc itself and its pass-on calls would never end.
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(rec->previous));
        stopRepeat(rec);
        if (rec->kept) DeleteObject(rec->kept);
        rec->kept = 0;
    } else {
        rec = new SkinControlRecord{};
        rec->window = window;
        m->controls.push_back(rec);
    }
    const SkinKind& k = kSkinKinds[kind];
    RECT frame{};
    GetWindowRect(window, &frame);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // Kind 4 has 122 as its least width: a control 100 wide becomes 122 and one 150 wide stays so.
    // Kinds with a fixed width take exactly that.
    if (k.width) width = k.widthAtLeast ? std::max(width, k.width) : k.width;
    if (k.height) height = k.height;
    SetWindowPos(window, 0, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read after the resize, because the final client rectangle is both part of the style's key
    // and the start of its text rectangle.
    RECT client{};
    GetClientRect(window, &client);

    // Kinds 0 and 12 differ in what happens to the shape and paint alike, so they can share
    // styles.
    const int stored = kind == 12 ? 0 : kind;
    const COLORREF* colours[3] = {normal, pressed, disabled};
    int style = -1;
    // Looks for a style of the same kind, size and three colours, so a row of like buttons uses
    // one entry.
    for (size_t i = 0; i < m->styles.size() && style < 0; ++i) {
        const SkinStyle& s = m->styles[i];
        if (s.kind != stored || std::memcmp(&s.control, &client, sizeof client) != 0) continue;
        bool same = true;
        for (int c = 0; c < 3; ++c) same = same && sameColour(s.hasColour[c], s.colour[c], colours[c]);
        if (same) style = static_cast<int>(i);
    }
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    ElementRegion(m->renderer, k.shapeElement, width, height, shape);
    if (style < 0) {
        SkinStyle s{};
        s.kind = stored;
        s.control = client;
        for (int c = 0; c < 3; ++c) {
            s.hasColour[c] = colours[c] != nullptr;
            s.colour[c] = colours[c] ? *colours[c] : 0;
        }
        s.text = client;
        // A round shape has short rows at its top, and the columns they share would leave little
        // room for text. Such kinds narrow to the plain client rectangle, which leaves the whole
        // of it.
        if (k.textFromPlainRect) {
            HRGN plain = CreateRectRgn(client.left, client.top, client.right, client.bottom);
            narrowText(&s.text, plain, false);
            DeleteObject(plain);
        } else {
            narrowText(&s.text, shape, kind == 15);
        }
        m->styles.push_back(s);
        style = static_cast<int>(m->styles.size() - 1);
    }
    if (k.shape == ShapeUse::Kept) {
        // A kept shape serves hit testing while the window stays rectangular. The record owns it,
        // and freeRecord or the next attach deletes it.
        rec->kept = shape;
    } else if (k.shape == ShapeUse::Applied) {
        SetWindowRgn(window, shape, TRUE);  // the window owns it now
    } else {
        DeleteObject(shape);
    }
    rec->state = (SendMessageA(window, BM_GETSTATE, 0, 0) & kStateDown) ? kStateDown : 0;
    rec->behaviour = behaviour;
    rec->style = style;
    // An attach ends any press in progress, so the control starts at rest.
    rec->keyHeld = rec->tracking = rec->look = rec->outside = false;
    rec->previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&skinControlProc));
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m));
    repaint(window);
    return 1;
}

// ---- framed statics ----

namespace {

// Paints the frame and its caption and passes the messages it does not know to the static's own
// procedure. The test against frame->window turns away a window the record no longer belongs to.
LRESULT frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* frame = reinterpret_cast<SkinFrameStatic*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!frame || frame->window != window) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(window, &ps);
        if (dc) {
            RECT client{};
            GetClientRect(window, &client);
            // The palette is shared and the system colour can change, so the frame is tinted on
            // each paint.
            TintElement(frame->renderer, frame->element, GetSysColor(COLOR_BTNFACE));
            DrawSliced(frame->renderer, dc, client.left, client.top, frame->element, client.right - client.left,
                       client.bottom - client.top, nullptr);
            char text[200] = {};
            if (GetWindowTextA(window, text, sizeof text) > 0) {
                HGDIOBJ font = static_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0));
                if (!font) font = GetStockObject(SYSTEM_FONT);
                HGDIOBJ old = SelectObject(dc, font);
                TEXTMETRICA metrics{};
                GetTextMetricsA(dc, &metrics);
                SelectObject(dc, old);
                // The caption's band is at least 10 pixels high: a font 13 high ends it at 19
                // below the top, while one 9 high still ends it at 16. Filling the band hides the
                // frame picture behind the words.
                const int bottom = metrics.tmHeight < 11 ? client.top + 16 : client.top + 6 + metrics.tmHeight;
                RECT band{client.left + 9, client.top + 6, client.right - 18, bottom};
                FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
                DrawSkinText(window, dc, 700, &band, text, nullptr, DT_BOTTOM);
            }
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Claims the background as erased, which avoids a flash of plain colour before WM_PAINT
        // covers the window.
        return 1;
    case WM_UPDATEUISTATE:
        InvalidateRect(window, nullptr, FALSE);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_CHANGEUISTATE:
    case WM_QUERYUISTATE:
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return CallWindowProcA(frame->previous, window, message, wParam, lParam);
    }
}

}  // namespace

// The window keeps a pointer to the frame record, so the record must stay at its address until
// SkinFrameDetach. Detach before attaching the same window again: otherwise previous would be
// frameProc, and its default branch would call itself without end.
bool SkinFrameAttach(SkinFrameStatic* frame, HWND window, SkinRenderer* renderer, int element) {
    if (!frame || !window || !IsWindow(window) || !renderer) return false;
    frame->element = element;
    frame->renderer = renderer;
    frame->window = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
    frame->previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&frameProc));
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

// Puts the static's own procedure back if the window still exists. Clearing window makes a second
// call do nothing.
void SkinFrameDetach(SkinFrameStatic* frame) {
    if (!frame || !frame->window) return;
    if (IsWindow(frame->window)) {
        SetWindowLongPtrA(frame->window, GWLP_USERDATA, 0);
        SetWindowLongPtrA(frame->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frame->previous));
    }
    frame->window = 0;
}

}  // namespace pages::skin
