// Fonts of the GDI stand-in: logical fonts as handles, realized as the
// engine's DejaVu fonts once per display, face and size; and DrawTextA,
// which lays text out in a rectangle and draws it line by line through
// ExtTextOutA.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/engine/engine_control.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/gdi_internal.h"
#include "platform/user/gdi_text.h"
#include "platform/user/user_internal.h"
#include "platform/user/window_coordinates.h"

namespace platform::user {
namespace {

// The system font: DejaVu Sans at 13 pixels per em.
constexpr int32_t kSystemFontPixels = 13;
// Larger requests are cut here: glyph images are kept for the font's life.
constexpr int32_t kMaxFontPixels = 256;
// DejaVu's cell (ascender + descender) in its 2048 units per em, for
// requests that give the cell height rather than the em.
constexpr int64_t kUnitsPerEm = 2048, kCellUnits = 2384;

struct Font : KObject {
    Font() : KObject(ObjectType::Other) {}
    LOGFONTA look{};
    bool stock = false;
    uint32_t pid = 0;
};

struct Fonts {
    std::unordered_map<HFONT, std::shared_ptr<Font>> handles;  // under the USER lock
    HFONT system = 0, gui = 0;
    std::mutex realizedLock;
    // (display + 1, pixels per em, face file) -> the engine's font.
    std::map<std::tuple<int, int32_t, std::string>, FONTOBJ*> realized;
};
Fonts& F() {
    static Fonts* f = new Fonts();
    return *f;
}

std::shared_ptr<Font> fontLocked(HGDIOBJ object) {
    auto it = F().handles.find(object);
    if (it == F().handles.end() || !HandleLookup(object, ObjectType::Other)) return nullptr;
    return it->second;
}

HFONT makeFontLocked(const LOGFONTA& look, bool stock) {
    auto f = std::make_shared<Font>();
    f->look = look;
    f->look.lfFaceName[LF_FACESIZE - 1] = 0;
    f->stock = stock;
    f->pid = CurrentPid();
    const HFONT h = HandleCreate(f, HandleScope::Global);
    if (h) F().handles[h] = f;
    return h;
}

// Pixels per em of a logical font (for a cell height, a first estimate).
int32_t emOf(const LOGFONTA& look) {
    const int64_t h = look.lfHeight;
    int64_t em = h == 0 ? kSystemFontPixels : h < 0 ? -h : (h * kUnitsPerEm + kCellUnits / 2) / kCellUnits;
    return static_cast<int32_t>(std::clamp<int64_t>(em, 1, kMaxFontPixels));
}

// The DejaVu face file of a logical font.
std::string faceOf(const LOGFONTA& look) {
    const bool bold = look.lfWeight >= FW_SEMIBOLD;
    if ((look.lfPitchAndFamily & 3) == FIXED_PITCH) return bold ? "DejaVuSansMono-Bold.ttf" : "DejaVuSansMono.ttf";
    return bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
}

}  // namespace

bool IsFontObject(HGDIOBJ object) { return fontLocked(object) != nullptr; }

void DeleteFontObject(HGDIOBJ object) {
    auto f = fontLocked(object);
    if (!f || f->stock) return;
    F().handles.erase(object);
    HandleClose(object);
}

HFONT StockFont(int which) {
    HFONT& h = which == DEFAULT_GUI_FONT ? F().gui : F().system;
    if (!h) {
        LOGFONTA look{};
        look.lfWeight = FW_NORMAL;
        h = makeFontLocked(look, true);
    }
    return h;
}

namespace {

FONTOBJ* realizedLocked(int display, int32_t em, const std::string& face) {
    FONTOBJ*& f = F().realized[std::make_tuple(display + 1, em, face)];
    if (!f) f = engine::CreateFont(em, face.c_str());
    return f;
}

}  // namespace

FONTOBJ* RealizeFont(HFONT font, int display, int32_t* pixelsPerEm) {
    LOGFONTA look{};
    if (font) {
        Guard g(Lock());
        if (auto f = fontLocked(font)) look = f->look;
    }
    const std::string face = faceOf(look);
    int32_t em = emOf(look);
    std::lock_guard<std::mutex> g(F().realizedLock);
    FONTOBJ* f = realizedLocked(display, em, face);
    // A cell height: the largest em whose cell fits it (the estimate from
    // the face's proportions can be a pixel over once rounded).
    int32_t ascent = 0, descent = 0;
    while (look.lfHeight > 0 && em > 1 && f && engine::FontMetrics(f, &ascent, &descent) &&
           ascent + descent > look.lfHeight)
        f = realizedLocked(display, --em, face);
    if (pixelsPerEm) *pixelsPerEm = em;
    return f;
}

bool FontLookLocked(HGDIOBJ object, LOGFONTA* look) {
    auto f = fontLocked(object);
    if (!f) return false;
    *look = f->look;
    if (look->lfHeight == 0) look->lfHeight = -kSystemFontPixels;
    if (look->lfWeight == FW_DONTCARE) look->lfWeight = FW_NORMAL;
    return true;
}

void ReleaseFontsOf(uint32_t pid) {
    std::vector<HFONT> gone;
    for (const auto& [h, f] : F().handles)
        if (f->pid == pid && !f->stock) gone.push_back(h);
    for (HFONT h : gone) DeleteFontObject(h);
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

namespace {

// One line of DrawTextA's layout: its characters, its width in pixels and
// the character "&" marks (-1: none).
struct Line {
    std::string text;
    int width = 0;
    int underline = -1;
};

int widthOf(HDC dc, const std::string& text) {
    SIZE size{};
    if (text.empty() || !GetTextExtentPoint32A(dc, text.data(), int(text.size()), &size)) return 0;
    return size.cx;
}

// The text with its prefix marks taken out: "&x" shows x underlined, "&&"
// shows "&". *marked is the index of the underlined character (-1: none).
std::string withoutPrefixes(const std::string& text, int* marked) {
    std::string out;
    *marked = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&') *marked = int(out.size());
        }
        out.push_back(text[i]);
    }
    return out;
}

// Tabs stepped to the next multiple of eight character columns.
std::string expandTabs(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back(c);
        if (c == '\t') {
            const size_t column = out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
            out.append(8 - column % 8, ' ');
        } else if (c != '\n') {
            out.push_back(c);
        }
    }
    return out;
}

// The lines of a paragraph broken between words at `limit` pixels; a word
// wider than the limit keeps a line of its own.
void breakWords(HDC dc, const std::string& paragraph, int limit, std::vector<std::string>* lines) {
    std::string line;
    size_t at = 0;
    while (at <= paragraph.size()) {
        size_t end = paragraph.find(' ', at);
        if (end == std::string::npos) end = paragraph.size();
        const std::string word = paragraph.substr(at, end - at);
        const std::string joined = line.empty() ? word : line + " " + word;
        if (!line.empty() && widthOf(dc, joined) > limit) {
            lines->push_back(line);
            line = word;
        } else {
            line = joined;
        }
        at = end + 1;
    }
    lines->push_back(line);
}

std::vector<Line> layOut(HDC dc, const std::string& source, const RECT& rect, UINT format) {
    std::string text = (format & DT_EXPANDTABS) ? expandTabs(source) : source;
    std::vector<std::string> raw;
    if (format & DT_SINGLELINE) {
        raw.push_back(text);
    } else {
        size_t at = 0;
        while (true) {
            size_t end = text.find('\n', at);
            std::string paragraph = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
            if (format & DT_WORDBREAK)
                breakWords(dc, paragraph, SaturatedCoordinate(int64_t(rect.right) - rect.left), &raw);
            else
                raw.push_back(paragraph);
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    std::vector<Line> lines;
    for (const std::string& r : raw) {
        Line line;
        line.text = (format & DT_NOPREFIX) ? r : withoutPrefixes(r, &line.underline);
        line.width = widthOf(dc, line.text);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

extern "C" {

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Guard g(Lock());
    const HFONT h = makeFontLocked(*font, false);
    if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA look{height,
                  width,
                  escapement,
                  orientation,
                  weight,
                  BYTE(italic),
                  BYTE(underline),
                  BYTE(strikeOut),
                  BYTE(charSet),
                  BYTE(outPrecision),
                  BYTE(clipPrecision),
                  BYTE(quality),
                  BYTE(pitchAndFamily),
                  {}};
    if (face) std::strncpy(look.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&look);
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    HFONT font = 0;
    if (!metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!FontOfDC(dc, &font)) return FALSE;
    LOGFONTA look{};
    {
        Guard g(Lock());
        if (auto f = font ? fontLocked(font) : nullptr) look = f->look;
    }
    SIZE x{}, w{};
    if (!GetTextExtentPoint32A(dc, "x", 1, &x) || !GetTextExtentPoint32A(dc, "W", 1, &w)) return FALSE;
    int32_t em = 0;
    FONTOBJ* realized = RealizeFont(font, DisplayIndexOfDC(dc), &em);
    int32_t ascent = 0, descent = 0;
    if (!realized || !engine::FontMetrics(realized, &ascent, &descent)) return FALSE;
    TEXTMETRICA m{};
    m.tmHeight = ascent + descent;
    m.tmAscent = ascent;
    m.tmDescent = descent;
    m.tmInternalLeading = m.tmHeight - em;
    m.tmAveCharWidth = x.cx;
    m.tmMaxCharWidth = w.cx;
    m.tmWeight = look.lfWeight >= FW_SEMIBOLD ? FW_BOLD : FW_NORMAL;
    m.tmDigitizedAspectX = m.tmDigitizedAspectY = kLogPixels;
    m.tmFirstChar = 0x20;
    m.tmLastChar = 0xFF;
    m.tmDefaultChar = '?';
    m.tmBreakChar = ' ';
    // The low bit set means a variable pitch.
    m.tmPitchAndFamily = (look.lfPitchAndFamily & 3) == FIXED_PITCH ? 0 : 1;
    m.tmCharSet = ANSI_CHARSET;
    *metrics = m;
    return TRUE;
}

int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format) {
    if (!text || !rect || count < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string source(text, count == -1 ? std::strlen(text) : size_t(count));
    TEXTMETRICA tm{};
    if (!GetTextMetricsA(dc, &tm)) return 0;
    const std::vector<Line> lines = layOut(dc, source, *rect, format);
    // The rectangle may be anywhere in the ints: places are worked out in
    // 64 bits and saturated where they are handed on, which leaves what
    // shows on the surface as it is.
    const int height = SaturatedCoordinate(int64_t(lines.size()) * tm.tmHeight);
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& l : lines) widest = std::max(widest, l.width);
        rect->right = SaturatedCoordinate(int64_t(rect->left) + widest);
        rect->bottom = SaturatedCoordinate(int64_t(rect->top) + height);
        return height;
    }
    int64_t y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = rect->top + (int64_t(rect->bottom) - rect->top - tm.tmHeight) / 2;
        else if (format & DT_BOTTOM) y = int64_t(rect->bottom) - tm.tmHeight;
    }
    const bool clip = !(format & DT_NOCLIP);
    COLORREF colour = 0, back = 0;
    TextColoursOf(dc, &colour, &back);
    BrushLook ink;
    ink.colour = colour;
    for (const Line& l : lines) {
        int64_t x = rect->left;
        if (format & DT_CENTER) x = rect->left + (int64_t(rect->right) - rect->left - l.width) / 2;
        else if (format & DT_RIGHT) x = int64_t(rect->right) - l.width;
        if (!ExtTextOutA(dc, SaturatedCoordinate(x), SaturatedCoordinate(y), clip ? ETO_CLIPPED : 0, rect,
                         l.text.data(), UINT(l.text.size()), nullptr))
            return 0;
        if (l.underline >= 0) {
            // The marked character's underline: one pixel below the baseline.
            const int64_t from = x + widthOf(dc, l.text.substr(0, size_t(l.underline)));
            const int64_t to = x + widthOf(dc, l.text.substr(0, size_t(l.underline) + 1));
            const RECT mark{SaturatedCoordinate(from), SaturatedCoordinate(y + tm.tmAscent + 1),
                            SaturatedCoordinate(to), SaturatedCoordinate(y + tm.tmAscent + 2)};
            RECT shown = mark;
            if (!clip || Intersect(mark, *rect, &shown)) PatBltWith(dc, shown, ink, PATCOPY);
        }
        y += tm.tmHeight;
    }
    return height;
}

}  // extern "C"
