// Walking a line span's path: the pixel position stepped by the error
// accumulator, the depth or stencil element under each of its pixels, and
// the test runner over the span's 32-pixel mask words that
// every line-chain test shares (the pixel paths' stages and the
// rasteriser's own).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "opengl/shell/drawable_buffers.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/sw_buffers.h"

constexpr uint32_t kSwLineCarryBit = 0x80000000u;

// The span arrays hold kSwSpanMax pixels: a longer line is the
// rasteriser's to split.
inline int32_t swLinePixelCount(const SwSpan& s) { return std::clamp(s.length, 0, kSwSpanMax); }

inline uint32_t swLineMaskBits(int32_t count) { return count >= 32 ? ~0u : ~0u << (32 - count); }

// Position along the line; Step answers whether the carry step was taken.
struct SwLineWalk {
    const SwSpan& s;
    int32_t x, y;
    uint32_t error;
    explicit SwLineWalk(const SwSpan& span) : s(span), x(span.x), y(span.y), error(span.error) {}
    bool Step() {
        const uint32_t sum = error + s.errorStep;
        const bool carried = (sum & kSwLineCarryBit) != 0;
        error = sum & ~kSwLineCarryBit;
        x += carried ? s.carryX : s.stepX;
        y += carried ? s.carryY : s.stepY;
        return carried;
    }
};

// The element of a depth or stencil buffer under the walk's pixel, from the
// back end's screen address at that pixel. The buffer may be tiled, so no
// fixed step leads from one element to the next; and the walk may start
// outside the buffer (a wide line's outer runs), so only the pixels the
// clip stage kept are ever looked up.
struct SwLineElement {
    GLContext* c;
    const DrawableBuffer* surface;
    int32_t byteOffset;
    uint8_t* At(const SwLineWalk& w) const { return swScreenPixelAddress(c, surface, w.x, w.y) + byteOffset; }
};

// Runs `pass(w, k, walk)` over the line's pixels, the masked form only over
// live ones, and `advance(carried)` after every pixel, live or not. The
// plain form writes every mask word and answers whether a pixel died; the
// masked form answers whether none is left. Either sets `dead` when every
// pixel is gone.
template <bool Masked, typename Pass, typename Advance>
bool swRunLineTest(GLContext* c, Pass pass, Advance advance) {
    SwSpan& s = c->swr.span;
    const int32_t n = swLinePixelCount(s);
    SwLineWalk walk(s);
    bool killed = false, alive = false;
    for (int32_t w = 0; w * 32 < n; ++w) {
        const int32_t count = std::min(32, n - w * 32);
        const uint32_t word = Masked ? s.mask[w] & swLineMaskBits(count) : swLineMaskBits(count);
        uint32_t out = word;
        for (int32_t k = 0; k < count; ++k) {
            const uint32_t bit = 0x80000000u >> k;
            if ((word & bit) && !pass(w, k, walk)) out &= ~bit;
            advance(walk.Step());
        }
        killed = killed || out != word;
        alive = alive || out != 0;
        s.mask[w] = out;
    }
    if (!alive) s.dead = 1;
    return Masked ? !alive : killed;
}
