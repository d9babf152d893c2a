/*
 * Paints a page's look through GDI: a stretched palette picture behind it, framed picture buttons,
 * and plain or embossed labels. The picture is copied from a resource into private memory, and a
 * palette rebuild recolours that copy's colour table from the saved resource colours, so painting
 * uses table and palette as a pair. Buttons hold two pictures with a mask each, and the
 * transparent draw relies on the mask builder having blackened the key pixels. PageBackgroundInit
 * and BitmapButtonInit come first, because the other calls on those objects test the fields they
 * set.
 */
#include "pages/common/drawing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pages {

// The division truncates: grey 200 on face 212 gives 42400 / 192 = 220. A face channel of 192
// returns the grey unchanged.
BYTE TintChannel(BYTE grey, BYTE face) {
    // A face brighter than the base would push light greys past white; they stop there.
    int v = grey * face / kTintBase;
    return static_cast<BYTE>(std::min(v, 255));
}

RGBQUAD TintEntry(RGBQUAD entry, COLORREF face) {
    if (entry.rgbRed != entry.rgbGreen || entry.rgbGreen != entry.rgbBlue) return entry;
    RGBQUAD out = entry;
    // COLORREF keeps red in its low byte while RGBQUAD stores blue first, so channels are paired
    // by name, not by byte position.
    out.rgbRed = TintChannel(entry.rgbRed, static_cast<BYTE>(face & 0xFF));
    out.rgbGreen = TintChannel(entry.rgbGreen, static_cast<BYTE>((face >> 8) & 0xFF));
    out.rgbBlue = TintChannel(entry.rgbBlue, static_cast<BYTE>((face >> 16) & 0xFF));
    return out;
}

// ---- background ----

namespace {

// Steps over biSize rather than sizeof, so headers longer than BITMAPINFOHEADER still lead to
// their table.
RGBQUAD* colourTable(BITMAPINFO* info) {
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(info) + info->bmiHeader.biSize);
}

// Bytes of a bottom-up or top-down picture's bits, rows padded to 4 bytes;
// in 64 bits, so that no header's sizes wrap around.
uint64_t imageBytes(const BITMAPINFOHEADER& h) {
    // Ten pixels at 4 bits are 40 bits: (40 + 31) / 32 = 2 words, a stride of 8 bytes.
    const uint64_t stride = ((static_cast<uint64_t>(std::abs(static_cast<int64_t>(h.biWidth))) * h.biBitCount + 31) / 32) * 4;
    return stride * static_cast<uint64_t>(std::abs(static_cast<int64_t>(h.biHeight)));
}

}  // namespace

// The object is reset without releasing anything, so a loaded one must go through
// PageBackgroundFree first. Every early return leaves loaded at 0, which the other background
// functions test.
void PageBackgroundInit(PageBackground* bg, HMODULE module) {
    *bg = PageBackground{};
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kBackgroundBitmap), RT_BITMAP);
    if (!found) return;
    HGLOBAL handle = LoadResource(module, found);
    // The packed picture follows a file header of 14 bytes: it need not be aligned.
    const auto* data = static_cast<const BYTE*>(handle ? LockResource(handle) : nullptr);
    DWORD size = SizeofResource(module, found);
    BITMAPINFOHEADER header;
    if (!data || size < sizeof header) return;
    std::memcpy(&header, data, sizeof header);
    // biSize later serves as the offset of the colour table, so it must cover the fields read here
    // and stay inside the resource.
    if (header.biSize < sizeof header || header.biSize > size) return;
    // Only palette pictures are tinted; the table has 1 << bits entries
    // whatever biClrUsed says.
    if (header.biBitCount == 0 || header.biBitCount > 8 || header.biCompression != BI_RGB) return;
    // At most 8 bits pass the check above, so the count is at most 256, the size of
    // resourceColours.
    int count = 1 << (header.biBitCount & 31);
    // An uncompressed picture may state a biSizeImage of 0; its size is then worked out from the
    // dimensions.
    const uint64_t bits = header.biSizeImage ? header.biSizeImage : imageBytes(header);
    const uint64_t total = uint64_t{header.biSize} + 4u * static_cast<uint64_t>(count) + bits;
    if (bits < imageBytes(header) || total > size) return;  // a short resource is not read past its end
    auto* copy = static_cast<BITMAPINFO*>(std::malloc(total));
    if (!copy) return;
    std::memcpy(copy, data, total);
    copy->bmiHeader.biSizeImage = static_cast<DWORD>(bits);
    bg->info = copy;
    bg->colourCount = count;
    // The untinted colours are saved before the rebuild below overwrites the table in the copy.
    std::memcpy(bg->resourceColours, colourTable(copy), 4u * static_cast<DWORD>(count));
    bg->loaded = 1;
    PageBackgroundRebuildPalette(bg);
}

// The final reset nulls the pointers, so a second call does nothing.
void PageBackgroundFree(PageBackground* bg) {
    if (bg->palette) DeleteObject(bg->palette);
    std::free(bg->info);
    *bg = PageBackground{};
}

// Tints the copy's table and the palette from the same entries, so the two agree. When memory runs
// out it returns before touching either, and the old look stays.
bool PageBackgroundRebuildPalette(PageBackground* bg) {
    if (!bg->loaded) return false;
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    // LOGPALETTE already contains one entry, so this leaves one to spare.
    size_t bytes = sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(bg->colourCount);
    auto* logical = static_cast<LOGPALETTE*>(std::calloc(1, bytes));
    if (!logical) return false;
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(bg->colourCount);
    RGBQUAD* table = colourTable(bg->info);
    for (int i = 0; i < bg->colourCount; ++i) {
        // Always from the resource's colours, so rebuilds do not compound.
        table[i] = TintEntry(bg->resourceColours[i], face);
        logical->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    }
    // GDI objects must not be deleted while selected; the paint and palette-change functions
    // therefore put the previous palette back before they return.
    if (bg->palette) DeleteObject(bg->palette);
    bg->palette = CreatePalette(logical);
    std::free(logical);
    return true;
}

void PageBackgroundPaint(PageBackground* bg, HDC dc, const RECT& client) {
    if (!bg->loaded) return;
    // The palette is selected and realised before CreateDIBitmap, which converts the picture's
    // colours for this DC.
    HPALETTE previous = SelectPalette(dc, bg->palette, FALSE);
    RealizePalette(dc);
    const BITMAPINFOHEADER& h = bg->info->bmiHeader;
    const BYTE* bits = reinterpret_cast<const BYTE*>(colourTable(bg->info)) + 4 * bg->colourCount;
    HBITMAP picture = CreateDIBitmap(dc, &h, CBM_INIT, bits, bg->info, DIB_RGB_COLORS);
    if (picture) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, picture);
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 0, 0, client.right - client.left + 1, client.bottom - client.top + 1, memory, 0, 0,
                   h.biWidth, std::abs(h.biHeight), SRCCOPY);
        // The picture has to leave the memory DC before DeleteObject can release it.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(picture);
    }
    if (previous) SelectPalette(dc, previous, FALSE);
}

bool PageBackgroundPaletteChanged(PageBackground* bg, HWND window) {
    if (!window || !bg->loaded) return false;
    HDC dc = GetDC(window);
    HPALETTE previous = SelectPalette(dc, bg->palette, FALSE);
    RealizePalette(dc);
    // Remaps the pixels already on screen to the newly realised palette, without a repaint.
    UpdateColors(dc);
    if (previous) SelectPalette(dc, previous, FALSE);
    ReleaseDC(window, dc);
    return true;
}

void PageUseBackground(PropertyPage* page, PageBackground* bg, HMODULE module) {
    PageBackgroundInit(bg, module);
    // Only the pointer is kept, so bg must outlive the page's use of it.
    page->background = bg;
}

void PaintPageBackground(PropertyPage* page, HDC dc) {
    if (!page->background || !page->window) return;
    RECT client{};
    GetClientRect(page->window, &client);
    PageBackgroundPaint(page->background, dc, client);
}

// ---- bitmap buttons ----

namespace {

// Windows sends WM_LBUTTONDBLCLK in place of the second button-down. Other messages return 0 and
// leave *handled untouched.
LRESULT buttonFilter(BoundControl* control, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    if (message != WM_LBUTTONDBLCLK) return 0;
    // A second click within the double-click time still presses the button.
    *handled = true;
    return CallControlProc(control, WM_LBUTTONDOWN, wParam, lParam);
}

// LineTo moves the current position and leaves its end pixel undrawn, so successive calls join
// into one outline.
void line(HDC dc, HPEN pen, int x, int y) {
    SelectObject(dc, pen);
    LineTo(dc, x, y);
}

}  // namespace

void BitmapButtonInit(BitmapButton* button) { *button = BitmapButton{BoundControl{0, nullptr, buttonFilter}, 0, 0, 0, 0}; }

// A picture that fails to load leaves its handle and mask at 0. Handles are overwritten, so call
// BitmapButtonFree before loading again.
void BitmapButtonLoad(BitmapButton* button, HMODULE module, WORD normalId, WORD disabledId) {
    button->normal = LoadBitmapA(module, MAKEINTRESOURCEA(normalId));
    button->disabled = LoadBitmapA(module, MAKEINTRESOURCEA(disabledId));
    if (button->normal) button->normalMask = CreateColorMask(button->normal, kMaskKey);
    if (button->disabled) button->disabledMask = CreateColorMask(button->disabled, kMaskKey);
}

void BitmapButtonFree(BitmapButton* button) {
    for (HBITMAP* b : {&button->normal, &button->disabled, &button->normalMask, &button->disabledMask}) {
        if (*b) DeleteObject(*b);
        *b = 0;
    }
}

void BitmapButtonDrawItem(BitmapButton* button, const DRAWITEMSTRUCT* item) {
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    // The rectangle's right and bottom edges are exclusive. After this step the lines fall on the
    // last pixels inside: a 20-pixel button at 0 uses 0 to 19.
    --r.right;
    --r.bottom;
    bool pressed = (item->itemState & ODS_SELECTED) != 0;
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &r, face);
    DeleteObject(face);
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = SelectObject(dc, dark);

    MoveToEx(dc, r.left, r.bottom, nullptr);
    line(dc, dark, r.right, r.bottom);
    if (pressed) {
        line(dc, dark, r.right, r.top);
        line(dc, dark, r.left, r.top);
        line(dc, dark, r.left, r.bottom);
    } else {
        // Ending one pixel above the top makes LineTo include the corner itself.
        line(dc, dark, r.right, r.top - 1);
        // Starts one pixel in, so the light edge does not overwrite the dark corner.
        MoveToEx(dc, r.right - 1, r.top, nullptr);
        line(dc, light, r.left, r.top);
        line(dc, light, r.left, r.bottom);
    }
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    MoveToEx(dc, r.left, r.bottom, nullptr);
    line(dc, shadow, r.right, r.bottom);
    if (pressed) {
        line(dc, shadow, r.right, r.top);
        line(dc, shadow, r.left, r.top);
        line(dc, shadow, r.left, r.bottom);
        // The extra inset makes the focus rectangle shrink with the press.
        r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    } else {
        line(dc, shadow, r.right, r.top - 1);
    }
    // For a 20-pixel button at 0, left and right become 3 and 17 when raised, 4 and 16 when
    // pressed.
    r = RECT{r.left + 2, r.top + 2, r.right - 1, r.bottom - 1};
    if (item->itemState & ODS_FOCUS) DrawFocusRect(dc, &r);

    // If one picture or mask is absent, the button shows just its frame and focus.
    if (button->normal && button->disabled && button->normalMask && button->disabledMask) {
        BITMAP size{};
        GetObjectA(button->normal, sizeof size, &size);
        // With edges 3 and 17 and a 10-pixel picture, x = 3 + (17 - 10 - 3) / 2 = 5.
        int x = r.left + (r.right - size.bmWidth - r.left) / 2;
        int y = r.top + (r.bottom - size.bmHeight - r.top) / 2;
        bool enabled = !(item->itemState & ODS_DISABLED);
        if (enabled && pressed) {
            ++x;
            ++y;
        }
        DrawTransparent(dc, enabled ? button->normal : button->disabled,
                        enabled ? button->normalMask : button->disabledMask, x, y, 0, 0, size.bmWidth,
                        size.bmHeight);
    }
    // The pens can be deleted only once none of them is selected.
    SelectObject(dc, oldPen);
    DeleteObject(dark);
    DeleteObject(light);
    DeleteObject(shadow);
}

// ---- masks and transparent drawing ----

void DrawTransparent(HDC dc, HBITMAP bitmap, HBITMAP mask, int x, int y, int sx, int sy, int w, int h) {
    HDC pictureDc = CreateCompatibleDC(dc);
    HGDIOBJ oldPicture = SelectObject(pictureDc, bitmap);
    HDC maskDc = mask ? CreateCompatibleDC(dc) : 0;
    HGDIOBJ oldMask = mask ? SelectObject(maskDc, mask) : 0;
    // Blitting a monochrome bitmap to a colour DC turns 0 bits into the text colour and 1 bits
    // into the background colour, here black and white.
    COLORREF text = SetTextColor(dc, 0);
    COLORREF back = SetBkColor(dc, 0xFFFFFF);
    if (mask) {
        // The AND keeps the destination under mask 1 and blackens the rest; the OR then adds the
        // picture. Key pixels must be black in the picture, as CreateColorMask leaves them, or
        // they would tint the destination.
        BitBlt(dc, x, y, w, h, maskDc, sx, sy, SRCAND);
        BitBlt(dc, x, y, w, h, pictureDc, sx, sy, SRCPAINT);
    } else {
        BitBlt(dc, x, y, w, h, pictureDc, sx, sy, SRCCOPY);
    }
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    if (mask) {
        SelectObject(maskDc, oldMask);
        DeleteDC(maskDc);
    }
    SelectObject(pictureDc, oldPicture);
    DeleteDC(pictureDc);
}

// Returns 0 if the bitmap cannot be described; otherwise the caller owns the mask. The bitmap
// itself is changed, so a second run with the yellow key would find no key pixels.
HBITMAP CreateColorMask(HBITMAP bitmap, COLORREF key) {
    BITMAP size{};
    if (!GetObjectA(bitmap, sizeof size, &size)) return 0;
    HDC pictureDc = CreateCompatibleDC(0);
    HDC maskDc = CreateCompatibleDC(0);
    HBITMAP mask = CreateBitmap(size.bmWidth, size.bmHeight, 1, 1, nullptr);
    HGDIOBJ oldPicture = SelectObject(pictureDc, bitmap);
    HGDIOBJ oldMask = SelectObject(maskDc, mask);
    // A colour-to-monochrome blit sets 1 where a pixel equals the source DC's background colour.
    SetBkColor(pictureDc, key);
    BitBlt(maskDc, 0, 0, size.bmWidth, size.bmHeight, pictureDc, 0, 0, SRCCOPY);
    // Now the mask's 1 bits become black and its 0 bits white, so the AND blackens key pixels and
    // keeps the others.
    SetBkColor(pictureDc, 0);
    SetTextColor(pictureDc, 0xFFFFFF);
    BitBlt(pictureDc, 0, 0, size.bmWidth, size.bmHeight, maskDc, 0, 0, SRCAND);
    SelectObject(maskDc, oldMask);
    SelectObject(pictureDc, oldPicture);
    DeleteDC(maskDc);
    DeleteDC(pictureDc);
    return mask;
}

// ---- labels ----

namespace {

// One text draw, tried a second time when the first fails.
bool textOut(HDC dc, int x, int y, UINT options, const char* text) {
    int length = static_cast<int>(std::strlen(text));
    if (ExtTextOutA(dc, x, y, options, nullptr, text, static_cast<UINT>(length), nullptr)) return true;
    return ExtTextOutA(dc, x, y, options, nullptr, text, static_cast<UINT>(length), nullptr) != 0;
}

}  // namespace

// A non-zero depth takes priority over highlight. With neither, the text is drawn once in the DC's
// current colour.
bool DrawEmbossedText(HDC dc, const char* text, int x, int y, UINT options, int depth, bool highlight) {
    int oldMode = SetBkMode(dc, TRANSPARENT);
    if (!depth && !highlight) {
        bool ok = textOut(dc, x, y, options, text);
        SetBkMode(dc, oldMode);
        return ok;
    }
    // The first colour change answers the colour to put back.
    COLORREF oldColour;
    bool ok;
    if (depth) {
        oldColour = SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        ok = textOut(dc, x - depth, y - depth, options, text);
        // A failed draw skips the remaining ones, but colour and mode are still restored. The face
        // goes last, to lie over both offset copies.
        if (ok) {
            SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
            ok = textOut(dc, x + depth, y + depth, options, text);
        }
        if (ok) {
            SetTextColor(dc, GetSysColor(COLOR_3DDKSHADOW));
            ok = textOut(dc, x, y, options, text);
        }
    } else {
        oldColour = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        ok = textOut(dc, x, y, options, text);
    }
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    return ok;
}

// Embossed labels ignore windowTextColour and use the DC's current font. Text beyond 255
// characters is cut off.
void DrawControlLabel(PropertyPage* page, HDC dc, int id, bool embossed, bool windowTextColour) {
    HWND control = PageItem(page, id);
    if (!control) return;
    char text[256] = {};
    GetWindowTextA(control, text, sizeof text);
    RECT r{};
    GetWindowRect(control, &r);
    POINT corner{r.left, r.top};
    // GetWindowRect answers in screen coordinates, while the DC draws in the page's client
    // coordinates.
    ScreenToClient(page->window, &corner);
    if (embossed) {
        DrawEmbossedText(dc, text, corner.x, corner.y, ETO_CLIPPED, 1, false);
        return;
    }
    // A control using the system font answers 0, and the DC's current font is then kept.
    HGDIOBJ font = static_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : 0;
    COLORREF oldColour = windowTextColour ? SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT)) : 0;
    int oldMode = SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, corner.x, corner.y, text, static_cast<int>(std::strlen(text)));
    SetBkMode(dc, oldMode);
    if (windowTextColour) SetTextColor(dc, oldColour);
    if (oldFont) SelectObject(dc, oldFont);
}

}  // namespace pages
