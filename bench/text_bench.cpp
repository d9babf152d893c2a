// The glyph cache: glyphs per second for a hit (lookup and the packed bits
// copied out, what a cached glyph costs on the ring) against a miss (trim,
// pack and carve), beside the uncached form's plain copy of the engine's
// byte-padded rows; and the cache's bytes after a long run of text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/driver/text.h"
#include "platform/engine/engine_control.h"

namespace {

namespace eng = platform::engine;

// A long run of ordinary text in DejaVu Sans at the desktop's 13 pixels.
struct Run {
    Run() {
        hlxq::BindRqmServices();
        font = eng::CreateFont(13);
        std::string text;
        while (text.size() < 4000)
            text += "The quick brown fox jumps over the lazy dog; Notes, Pictures, Viewer, Palette, Clock 0123456789. ";
        str = font ? eng::CreateString(font, text, {0, 20}) : nullptr;
    }
    ~Run() {
        if (str) eng::DeleteString(str);
        if (font) eng::DeleteFont(font);
    }
    FONTOBJ* font = nullptr;
    STROBJ* str = nullptr;
    hlxq::PDEV pdev{};
};

Run& TheRun() {
    static Run* r = new Run();
    return *r;
}

uint32_t ring[4096];

void BM_GlyphCacheHit(benchmark::State& state) {
    Run& r = TheRun();
    if (!r.str) return state.SkipWithError("DejaVu Sans is missing");
    hlxq::GlyphCache* cache = hlxq::pCreateGlyphCache(&r.pdev);
    for (uint32_t i = 0; i < r.str->cGlyphs; ++i)
        if (!hlxq::pFindGlyph(cache, r.str->pgp[i].hg)) hlxq::pCacheGlyph(&r.pdev, cache, &r.str->pgp[i]);
    uint32_t i = 0;
    for (auto _ : state) {
        hlxq::GlyphEntry* e = hlxq::pFindGlyph(cache, r.str->pgp[i].hg);
        std::memcpy(ring, e->bits(), size_t(e->dwords) * 4);
        benchmark::ClobberMemory();
        if (++i == r.str->cGlyphs) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    hlxq::vFreeGlyphCache(cache);
}
BENCHMARK(BM_GlyphCacheHit);

void BM_GlyphCacheMiss(benchmark::State& state) {
    Run& r = TheRun();
    if (!r.str) return state.SkipWithError("DejaVu Sans is missing");
    hlxq::GlyphCache* cache = hlxq::pCreateGlyphCache(&r.pdev);
    uint32_t i = 0;
    HGLYPH fresh = 0x10000;
    for (auto _ : state) {
        // A handle never seen: every call trims, packs and carves.
        GLYPHPOS gp = r.str->pgp[i];
        gp.hg = fresh++;
        benchmark::DoNotOptimize(hlxq::pCacheGlyph(&r.pdev, cache, &gp));
        if (++i == r.str->cGlyphs) i = 0;
        if ((fresh & 0xFFF) == 0) {
            state.PauseTiming();
            hlxq::vFreeGlyphCache(cache);
            cache = hlxq::pCreateGlyphCache(&r.pdev);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    hlxq::vFreeGlyphCache(cache);
}
BENCHMARK(BM_GlyphCacheMiss);

// The uncached form's per-glyph work: the engine's rows copied as they are.
void BM_GlyphReference_rows_memcpy(benchmark::State& state) {
    Run& r = TheRun();
    if (!r.str) return state.SkipWithError("DejaVu Sans is missing");
    uint32_t i = 0;
    for (auto _ : state) {
        const GLYPHBITS* g = r.str->pgp[i].pgdf->pgb;
        std::memcpy(ring, g->aj, size_t(g->sizlBitmap.cy) * size_t((g->sizlBitmap.cx + 7) / 8));
        benchmark::ClobberMemory();
        if (++i == r.str->cGlyphs) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlyphReference_rows_memcpy);

// The cache after the whole run: its chunks' bytes (and the part entries
// use, heads included) against the bytes the engine's images of the same
// distinct glyphs take.
void BM_GlyphCacheBytesOverALongRun(benchmark::State& state) {
    Run& r = TheRun();
    if (!r.str) return state.SkipWithError("DejaVu Sans is missing");
    size_t chunks = 0, distinct = 0, imageBytes = 0, used = 0;
    for (auto _ : state) {
        hlxq::GlyphCache* cache = hlxq::pCreateGlyphCache(&r.pdev);
        distinct = imageBytes = 0;
        for (uint32_t i = 0; i < r.str->cGlyphs; ++i) {
            if (hlxq::pFindGlyph(cache, r.str->pgp[i].hg)) continue;
            hlxq::pCacheGlyph(&r.pdev, cache, &r.str->pgp[i]);
            const GLYPHBITS* g = r.str->pgp[i].pgdf->pgb;
            ++distinct;
            imageBytes += size_t(g->sizlBitmap.cy) * size_t((g->sizlBitmap.cx + 7) / 8);
        }
        chunks = 0;
        for (hlxq::GlyphChunk* c = cache->chunks; c; c = reinterpret_cast<hlxq::GlyphChunk*>(uintptr_t{c->next}))
            ++chunks;
        used = chunks * hlxq::kGlyphChunkBytes - cache->bytesLeft;
        hlxq::vFreeGlyphCache(cache);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * r.str->cGlyphs);
    state.counters["glyphs"] = r.str->cGlyphs;
    state.counters["distinct"] = double(distinct);
    state.counters["cache_bytes"] = double(chunks * hlxq::kGlyphChunkBytes);
    state.counters["cache_used_bytes"] = double(used);
    state.counters["image_bytes"] = double(imageBytes);
}
BENCHMARK(BM_GlyphCacheBytesOverALongRun);

}  // namespace

BENCHMARK_MAIN();
