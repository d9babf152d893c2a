// Fonts and strings the engine hands the text hook, and the engine's own
// software text. Glyph images come from FreeType's monochrome rendering of
// a DejaVu font: one image per glyph index, made on first use and kept with
// the font, so a string's positions always point at the same bits.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/core/pixels.h"
#include "platform/core/rop.h"
#include "platform/engine/engine_state.h"

using namespace platform;
using platform::engine::detail::Log;

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";
// cxMax covers the images of these character codes (Latin-1), the glyphs
// a desktop string can name.
constexpr uint32_t kMetricCodes = 256;
using platform::engine::detail::kMaxDisplays;

struct FontState {
    FT_Face face = nullptr;
    int32_t ascent = 0, descent = 0;
    // The font as realised for each PDEV whose text hook drew with it: a
    // font object of its own, so a driver's per-font data (pvConsumer) is
    // made and freed with one PDEV and never reaches another.
    std::map<const void*, FONTOBJ*> realised;
    std::map<uint32_t, GLYPHBITS*> images;  // by glyph index
};

struct StringState {
    GLYPHPOS* positions = nullptr;
    GLYPHDEF* defs = nullptr;
    uint32_t count = 0;
    uint32_t batch = 0;  // STROBJ_bEnum's batch size
    uint32_t next = 0;
};

struct Texts {
    std::mutex lock;
    FT_Library library = nullptr;
    std::map<const FONTOBJ*, FontState> fonts;
    std::map<const STROBJ*, StringState> strings;
    uint32_t uniq = 1;
};
Texts& T() {
    static Texts* t = new Texts();
    return *t;
}

template <typename T>
T* zeroed(size_t count, const char* tag) {
    auto* p = static_cast<T*>(lowmem::Alloc(sizeof(T) * count, tag, kSystemPid));
    if (p) std::memset(static_cast<void*>(p), 0, sizeof(T) * count);
    return p;
}

// The glyph image of `index` in engine memory: the rendered bitmap, or one
// blank pixel for a glyph without ink (a space), so that every glyph has an
// image. Null when FreeType fails.
GLYPHBITS* imageLocked(FontState& f, uint32_t index) {
    if (auto it = f.images.find(index); it != f.images.end()) return it->second;
    if (FT_Load_Glyph(f.face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return nullptr;
    const FT_GlyphSlot g = f.face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const bool blank = bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_MONO;
    const int32_t cx = blank ? 1 : int32_t(bm.width), cy = blank ? 1 : int32_t(bm.rows);
    const size_t rowBytes = size_t(cx + 7) / 8;
    const size_t bytes = std::max<size_t>(offsetof(GLYPHBITS, aj) + rowBytes * size_t(cy), sizeof(GLYPHBITS));
    auto* image = static_cast<GLYPHBITS*>(lowmem::Alloc((bytes + 3) & ~size_t{3}, "eng:glyph", kSystemPid));
    if (!image) return nullptr;
    std::memset(image, 0, (bytes + 3) & ~size_t{3});
    image->ptlOrigin = blank ? POINTL{0, -1} : POINTL{g->bitmap_left, -g->bitmap_top};
    image->sizlBitmap = {cx, cy};
    // The rows run past the record's four-byte `aj`, in the room allocated
    // for them: they are addressed from the record's start, not through the
    // declared array (a bounds check rightly objects to that).
    uint8_t* rows = reinterpret_cast<uint8_t*>(image) + offsetof(GLYPHBITS, aj);
    if (!blank)
        for (int32_t y = 0; y < cy; ++y)
            std::memcpy(rows + size_t(y) * rowBytes, bm.buffer + ptrdiff_t(y) * bm.pitch, rowBytes);
    f.images[index] = image;
    return image;
}

int32_t advanceLocked(FontState& f, uint32_t index) {
    if (FT_Load_Glyph(f.face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return 0;
    return int32_t((f.face->glyph->advance.x + 32) >> 6);
}

void freeFontLocked(FONTOBJ* pfo) {
    auto it = T().fonts.find(pfo);
    if (it == T().fonts.end()) return;
    for (auto& [pdev, realisation] : it->second.realised) lowmem::Free(realisation);
    for (auto& [index, image] : it->second.images) lowmem::Free(image);
    FT_Done_Face(it->second.face);
    T().fonts.erase(it);
    lowmem::Free(pfo);
}

// One glyph's set pixels on the surface, inside the clip rectangles (none:
// the whole surface).
void drawGlyph(SURFOBJ* pso, const PixelAccess* px, const std::vector<RECTL>& clip, POINTL at,
               const GLYPHBITS* image, uint8_t rop, uint32_t colour) {
    const int32_t left = at.x + image->ptlOrigin.x, top = at.y + image->ptlOrigin.y;
    const size_t rowBytes = size_t(image->sizlBitmap.cx + 7) / 8;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(image) + offsetof(GLYPHBITS, aj);
    for (int32_t v = 0; v < image->sizlBitmap.cy; ++v) {
        const int32_t y = top + v;
        if (y < 0 || y >= pso->sizlBitmap[1]) continue;
        uint8_t* row = static_cast<uint8_t*>(pso->pvScan0) + ptrdiff_t(y) * pso->lDelta;
        for (int32_t u = 0; u < image->sizlBitmap.cx; ++u) {
            const int32_t x = left + u;
            if (!((bits[size_t(v) * rowBytes + size_t(u) / 8] >> (7 - u % 8)) & 1)) continue;
            if (x < 0 || x >= pso->sizlBitmap[0]) continue;
            bool inside = clip.empty();
            for (const RECTL& r : clip) inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            if (inside) px->put(row, x, Rop3(rop, colour, 0, px->get(row, x)));
        }
    }
}

// The font as realised for `pdev`, made on the PDEV's first use of it; null
// when there is no such font or no memory.
FONTOBJ* realiseLocked(FONTOBJ* pfo, const void* pdev) {
    auto f = T().fonts.find(pfo);
    if (f == T().fonts.end()) return nullptr;
    FONTOBJ*& realisation = f->second.realised[pdev];
    if (!realisation) {
        realisation = zeroed<FONTOBJ>(1, "eng:realised font");
        if (!realisation) {
            f->second.realised.erase(pdev);
            return nullptr;
        }
        *realisation = *pfo;
        realisation->pvConsumer = nullptr;
    }
    return realisation;
}

void destroyRealisation(FONTOBJ* realisation) {
    using platform::engine::DriverLoaded, platform::engine::Hook;
    auto destroy = DriverLoaded() ? reinterpret_cast<PFN_DrvDestroyFont>(Hook(INDEX_DrvDestroyFont)) : nullptr;
    if (destroy) {
        destroy(realisation);
        Log("DrvDestroyFont(0x%X)", PtrToUlong32(realisation));
    }
}

}  // namespace

extern "C" void STROBJ_vEnumStart(STROBJ* pstro) {
    std::lock_guard<std::mutex> g(T().lock);
    if (auto it = T().strings.find(pstro); it != T().strings.end()) it->second.next = 0;
}

extern "C" BOOL STROBJ_bEnum(STROBJ* pstro, uint32_t* pc, GLYPHPOS** ppgpos) {
    if (pc) *pc = 0;
    if (ppgpos) *ppgpos = nullptr;
    if (!pc || !ppgpos) return FALSE;
    std::lock_guard<std::mutex> g(T().lock);
    auto it = T().strings.find(pstro);
    if (it == T().strings.end()) return FALSE;
    StringState& s = it->second;
    const uint32_t n = std::min(s.count - s.next, s.batch ? s.batch : s.count);
    *pc = n;
    *ppgpos = n ? s.positions + s.next : nullptr;
    s.next += n;
    return s.next < s.count ? TRUE : FALSE;
}

extern "C" BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ*, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                           BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    if (!pso || !pstro || !pso->pvScan0) return FALSE;
    const PixelAccess* px = PixelAccessOf(engine::detail::BitsPerPixel(pso->iBitmapFormat));
    if (!px) return FALSE;
    POINTL origin = pptlOrg ? *pptlOrg : POINTL{0, 0};
    if (prclOpaque && pboOpaque &&
        !EngBitBlt(pso, nullptr, nullptr, pco, nullptr, prclOpaque, nullptr, nullptr, pboOpaque, &origin, 0xF0F0))
        return FALSE;
    if (!pboFore || pboFore->iSolidColor == kBrushNotSolid) return FALSE;
    std::vector<RECTL> clip;
    if (pco && pco->iDComplexity != DC_TRIVIAL) {
        clip = engine::ClipRects(pco);
        if (clip.empty()) clip.push_back({0, 0, 0, 0});
    }
    const uint8_t rop = engine::Rop3OfMix(mix & 0xFF);
    uint32_t drawn = 0;
    POINTL pen{};
    auto each = [&](const GLYPHPOS* gp, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i, ++drawn) {
            if (drawn == 0 || !pstro->ulCharInc) pen = gp[i].ptl;
            else pen.x += int32_t(pstro->ulCharInc);
            if (gp[i].pgdf && gp[i].pgdf->pgb)
                drawGlyph(pso, px, clip, pen, gp[i].pgdf->pgb, rop, pboFore->iSolidColor);
        }
    };
    if (pstro->pgp) {
        each(pstro->pgp, pstro->cGlyphs);
    } else {
        STROBJ_vEnumStart(pstro);
        for (bool more = true; more;) {
            uint32_t n = 0;
            GLYPHPOS* gp = nullptr;
            more = STROBJ_bEnum(pstro, &n, &gp) != 0;
            each(gp, n);
        }
    }
    // Underlines and strike-outs: rectangles in the foreground colour up to
    // an all-zero one.
    for (RECTL* r = prclExtra; r && (r->left | r->top | r->right | r->bottom); ++r)
        EngBitBlt(pso, nullptr, nullptr, pco, nullptr, r, nullptr, nullptr, pboFore, &origin, 0xF0F0);
    Log("EngTextOut(0x%X, %u glyphs, mix 0x%X)", pso->hsurf, drawn, mix);
    return TRUE;
}

namespace platform::engine {

FONTOBJ* CreateFont(int32_t pixelHeight, const char* file) {
    if (pixelHeight <= 0 || pixelHeight > 1024) return nullptr;
    std::lock_guard<std::mutex> g(T().lock);
    if (!T().library && FT_Init_FreeType(&T().library) != 0) return nullptr;
    const std::string path = std::string(kFontFolder) + (file ? file : "DejaVuSans.ttf");
    FontState f;
    if (FT_New_Face(T().library, path.c_str(), 0, &f.face) != 0) return nullptr;
    auto* pfo = zeroed<FONTOBJ>(1, "eng:font");
    if (!pfo || FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(pixelHeight)) != 0) {
        FT_Done_Face(f.face);
        if (pfo) lowmem::Free(pfo);
        return nullptr;
    }
    f.ascent = int32_t((f.face->size->metrics.ascender + 63) >> 6);
    f.descent = int32_t((-f.face->size->metrics.descender + 63) >> 6);
    pfo->iUniq = T().uniq++;
    pfo->sizLogResPpi = {96, 96};
    FontState& kept = T().fonts[pfo] = f;
    for (uint32_t code = 0; code < kMetricCodes; ++code) {
        const uint32_t index = FT_Get_Char_Index(kept.face, code);
        if (!index) continue;
        if (const GLYPHBITS* image = imageLocked(kept, index))
            pfo->cxMax = std::max(pfo->cxMax, uint32_t(image->sizlBitmap.cx));
    }
    return pfo;
}

void DeleteFont(FONTOBJ* pfo) {
    if (!pfo) return;
    // The realisations leave the font under the lock, so a display going at
    // the same time (DropFonts) cannot free one of them a second time.
    std::vector<FONTOBJ*> realisations;
    {
        std::lock_guard<std::mutex> g(T().lock);
        if (auto f = T().fonts.find(pfo); f != T().fonts.end()) {
            for (auto& [pdev, realisation] : f->second.realised) realisations.push_back(realisation);
            f->second.realised.clear();
        }
    }
    for (FONTOBJ* realisation : realisations) {
        destroyRealisation(realisation);
        lowmem::Free(realisation);
    }
    // A caller that handed the font to the hook itself made the driver hang
    // its data on this object.
    auto destroy = DriverLoaded() ? reinterpret_cast<PFN_DrvDestroyFont>(Hook(INDEX_DrvDestroyFont)) : nullptr;
    if (destroy) destroy(pfo);
    std::lock_guard<std::mutex> g(T().lock);
    freeFontLocked(pfo);
}

const FONTOBJ* RealisedFont(const FONTOBJ* pfo, const void* pdev) {
    std::lock_guard<std::mutex> g(T().lock);
    auto f = T().fonts.find(pfo);
    if (f == T().fonts.end()) return nullptr;
    auto r = f->second.realised.find(pdev);
    return r == f->second.realised.end() ? nullptr : r->second;
}

bool FontMetrics(const FONTOBJ* pfo, int32_t* ascent, int32_t* descent) {
    std::lock_guard<std::mutex> g(T().lock);
    auto it = T().fonts.find(pfo);
    if (it == T().fonts.end()) return false;
    *ascent = it->second.ascent;
    *descent = it->second.descent;
    return true;
}

STROBJ* CreateString(FONTOBJ* pfo, const std::string& text, POINTL baseline, const StringOptions& options) {
    std::lock_guard<std::mutex> g(T().lock);
    auto f = T().fonts.find(pfo);
    if (f == T().fonts.end() || text.empty()) return nullptr;
    const auto n = uint32_t(text.size());
    auto* so = zeroed<STROBJ>(1, "eng:string");
    StringState s;
    s.positions = zeroed<GLYPHPOS>(n, "eng:glyphpos");
    s.defs = zeroed<GLYPHDEF>(n, "eng:glyphdef");
    s.count = n;
    s.batch = options.batch;
    if (!so || !s.positions || !s.defs) {
        lowmem::Free(so);
        lowmem::Free(s.positions);
        lowmem::Free(s.defs);
        return nullptr;
    }
    int32_t x = baseline.x;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = FT_Get_Char_Index(f->second.face, uint8_t(text[i]));
        s.defs[i].pgb = imageLocked(f->second, index);
        s.positions[i] = {index, &s.defs[i], {x, baseline.y}};
        x += options.charInc ? int32_t(options.charInc) : advanceLocked(f->second, index);
    }
    so->cGlyphs = n;
    so->ulCharInc = options.charInc;
    so->rclBkGround = {baseline.x, baseline.y - f->second.ascent, x, baseline.y + f->second.descent};
    so->pgp = options.batch ? nullptr : s.positions;
    T().strings[so] = s;
    return so;
}

BOOL TextOutSurface(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                    BRUSHOBJ* pboOpaque, MIX mix) {
    POINTL origin{0, 0};
    SurfaceInfo info{};
    auto hook = DriverLoaded() ? reinterpret_cast<PFN_DrvTextOut>(Hook(INDEX_DrvTextOut)) : nullptr;
    if (pso && pso->dhsurf && hook && QuerySurface(pso->hsurf, &info) && info.associated &&
        (info.hooks & HOOK_TEXTOUT)) {
        for (uint32_t i = 0; i < kMaxDisplays; ++i) {
            const DisplayState* d = Display(i);
            if (!d || d->hdev != info.hdev) continue;
            std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(i));
            FONTOBJ* realised = nullptr;
            {
                std::lock_guard<std::mutex> t(T().lock);
                realised = realiseLocked(pfo, d->pdev);
            }
            if (!realised) break;
            return hook(pso, pstro, realised, pco, nullptr, prclOpaque, pboFore, pboOpaque, &origin, mix);
        }
    }
    return EngTextOut(pso, pstro, pfo, pco, nullptr, prclOpaque, pboFore, pboOpaque, &origin, mix);
}

void DeleteString(STROBJ* pstro) {
    std::lock_guard<std::mutex> g(T().lock);
    auto it = T().strings.find(pstro);
    if (it == T().strings.end()) return;
    lowmem::Free(it->second.positions);
    lowmem::Free(it->second.defs);
    T().strings.erase(it);
    lowmem::Free(pstro);
}

}  // namespace platform::engine

namespace platform::engine::detail {

void DropFonts(const void* pdev) {
    std::vector<FONTOBJ*> realisations;
    {
        std::lock_guard<std::mutex> g(T().lock);
        for (auto& [pfo, f] : T().fonts)
            if (auto r = f.realised.find(pdev); r != f.realised.end()) {
                realisations.push_back(r->second);
                f.realised.erase(r);
            }
    }
    for (FONTOBJ* realisation : realisations) {
        destroyRealisation(realisation);
        lowmem::Free(realisation);
    }
}

}  // namespace platform::engine::detail
