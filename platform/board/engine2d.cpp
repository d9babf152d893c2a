#include "platform/board/engine2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/line.h"
#include "platform/core/pixels.h"
#include "platform/core/rop.h"
#include "platform/board/tiling.h"

namespace platform::board {

namespace {

constexpr uint32_t kMacroTiled = 1u << 30, kMicroTiled = 1u << 31;
constexpr uint32_t kPatternBrush = 1u << 5;
constexpr uint32_t kRealizedBrush = 1u << 31;
// Brush types a realized brush leaves in control bits 4-7.
constexpr uint32_t kBrushMono8x8 = 0x0, kBrushColour8x8 = 0xA;

// A surface as a pitch-offset word names it: bit 30 macro-tiled, bit 31
// micro-tiled (both: micro pieces in macro tiles).
struct Surface {
    uint64_t gpu;
    uint32_t pitch;
    TileLayout layout;
};

TileLayout layoutOf(uint32_t word) {
    const bool macro = word & kMacroTiled, micro = word & kMicroTiled;
    if (macro && micro) return TileLayout::MacroMicro;
    if (macro) return TileLayout::Macro;
    return micro ? TileLayout::Micro : TileLayout::Linear;
}

bool decode(uint32_t word, Surface* s, std::string* fault) {
    s->gpu = uint64_t{word & 0x3FFFFF} << 10;
    s->pitch = ((word >> 22) & 0xFF) * 64;
    s->layout = layoutOf(word);
    if (!TilePitchFits(s->layout, s->pitch)) {
        *fault = "2D engine: a tiled surface whose pitch is not whole tiles";
        return false;
    }
    return true;
}

// Bytes per pixel by the depth code in control bits 8-11; 0 for others.
uint32_t depthBytes(uint32_t control) {
    switch ((control >> 8) & 0xF) {
        case 2: return 1;
        case 3: case 4: return 2;
        case 6: return 4;
        default: return 0;
    }
}

// What a fill's or copy's control word sets: the ROP, the pixel size and
// whether the packet carries a pattern operand.
struct Control {
    uint8_t rop;
    uint32_t bytes;
    const PixelAccess* px;
    bool pattern;
    uint32_t brushType;  // control bits 4-7
    bool realized;       // bit 31: an 8 x 8 brush follows
};

// False, with *fault, for a control word the engine cannot draw with.
bool decodeControl(uint32_t control, Control* k, std::string* fault) {
    k->rop = static_cast<uint8_t>(control >> 16);
    k->bytes = depthBytes(control);
    k->pattern = RopUsesPattern(k->rop);
    k->brushType = (control >> 4) & 0xF;
    k->realized = (control & kRealizedBrush) != 0;
    if (!k->bytes) {
        *fault = "2D engine: depth code not modelled";
        return false;
    }
    if (k->pattern && (control & kPatternBrush) && !k->realized) {
        *fault = "2D engine: a pattern brush without its pattern";
        return false;
    }
    if (k->pattern && k->realized && k->brushType != kBrushMono8x8 && k->brushType != kBrushColour8x8) {
        *fault = "2D engine: brush type not modelled";
        return false;
    }
    k->px = PixelAccessOf(k->bytes * 8);
    return true;
}

// The pattern operand: a solid colour, or an 8 x 8 brush and its origin.
struct Brush {
    bool mono = false, colour = false;
    uint32_t solid = 0, background = 0, foreground = 0;
    uint8_t rows[8] = {};
    uint32_t pixels[64] = {};
    uint32_t ox = 0, oy = 0;
    // The pattern's pixel over target pixel (x, y).
    uint32_t at(int32_t x, int32_t y) const {
        const uint32_t px = (uint32_t(x) + ox) & 7, py = (uint32_t(y) + oy) & 7;
        if (mono) return (rows[py] >> (7 - px)) & 1 ? foreground : background;
        if (colour) return pixels[py * 8 + px];
        return solid;
    }
};

// Reads the operand from body[*i] on; false when the body is too short.
bool readBrush(const std::vector<uint32_t>& body, size_t* i, const Control& k, Brush* b) {
    if (!k.pattern) return true;
    if (!k.realized) {
        if (*i >= body.size()) return false;
        b->solid = body[(*i)++];
        return true;
    }
    const size_t dwords = k.brushType == kBrushMono8x8 ? 4 : 16 * size_t(k.bytes);
    if (*i + dwords + 1 > body.size()) return false;
    if (k.brushType == kBrushMono8x8) {
        b->mono = true;
        b->background = body[*i];
        b->foreground = body[*i + 1];
        for (uint32_t r = 0; r < 8; ++r) b->rows[r] = uint8_t(body[*i + 2 + r / 4] >> (8 * (r % 4)));
    } else {
        b->colour = true;
        uint8_t bytes[256];
        for (size_t w = 0; w < dwords; ++w)
            for (uint32_t j = 0; j < 4; ++j) bytes[w * 4 + j] = uint8_t(body[*i + w] >> (8 * j));
        for (int32_t p = 0; p < 64; ++p) b->pixels[p] = k.px->get(bytes, p);
    }
    *i += dwords;
    const uint32_t origin = body[(*i)++];
    b->ox = origin & 0xFF;
    b->oy = (origin >> 8) & 0xFF;
    return true;
}

struct Rect {
    int32_t left, top, right, bottom;
};

Rect clip(Rect r, const Engine2dState& s) {
    r.left = std::max(r.left, s.left);
    r.top = std::max(r.top, s.top);
    r.right = std::min(r.right, s.right);
    r.bottom = std::min(r.bottom, s.bottom);
    return r;
}

// Row y from pixel x on, `count` pixels long, read into or written from a
// buffer. A tiled surface's row lies in pieces (a tile's width, or 16
// bytes); memory outside the local frame buffer is mapped page by page, and
// its pages need not follow each other; a piece the memory cannot give
// whole (it crosses a surface register's pieces) is taken 16 bytes at a
// time. False, with nothing written, when the row is outside the surface or
// any of its bytes outside memory the engine reaches.
constexpr uint64_t kPage = 4096;
constexpr uint64_t kSmallestPiece = 16;

bool rowIo(const Surface& s, int32_t x, int32_t y, uint32_t count, uint32_t bytes, const LocalMemory& memory,
           uint8_t* buffer, bool write) {
    if (x < 0 || y < 0 || uint64_t(x + count) * bytes > s.pitch) return false;
    const uint64_t start = uint64_t(x) * bytes, length = uint64_t(count) * bytes;
    const uint32_t granule = TileGranule(s.layout);
    for (int pass = write ? 0 : 1; pass < 2; ++pass) {
        for (uint64_t at = 0; at < length;) {
            const uint64_t column = start + at;
            const uint64_t gpu = s.gpu + TiledOffset(s.layout, s.pitch, uint32_t(column), uint32_t(y));
            uint64_t chunk = std::min(length - at, kPage - (gpu & (kPage - 1)));
            if (granule) chunk = std::min<uint64_t>(chunk, granule - column % granule);
            uint8_t* p = memory(gpu, chunk);
            if (!p) {
                chunk = std::min(chunk, kSmallestPiece - (gpu & (kSmallestPiece - 1)));
                p = memory(gpu, chunk);
            }
            if (!p) return false;
            if (pass == 1) write ? std::memcpy(p, buffer + at, chunk) : std::memcpy(buffer + at, p, chunk);
            at += chunk;
        }
    }
    return true;
}

bool scissor(const std::vector<uint32_t>& body, Engine2dState& s, std::string*) {
    if (body.size() < 2) return true;
    s.top = static_cast<int32_t>(body[0] >> 16);
    s.left = static_cast<int32_t>(body[0] & 0xFFFF);
    s.bottom = static_cast<int32_t>(body[1] >> 16);
    s.right = static_cast<int32_t>(body[1] & 0xFFFF);
    return true;
}

// {control, target, colour when the ROP uses the pattern, then
// (x << 16 | y, width << 16 | height) per rectangle}.
bool fill(const std::vector<uint32_t>& body, Engine2dState& s, const LocalMemory& memory, std::string* fault) {
    if (body.size() < 3) return true;
    Control k{};
    Surface dst{};
    if (!decodeControl(body[0], &k, fault) || !decode(body[1], &dst, fault)) return true;
    Brush brush;
    size_t first = 2;
    if (!readBrush(body, &first, k, &brush)) return true;
    for (size_t i = first; i + 1 < body.size(); i += 2) {
        Rect r{static_cast<int32_t>(body[i] >> 16), static_cast<int32_t>(body[i] & 0xFFFF), 0, 0};
        r.right = r.left + static_cast<int32_t>(body[i + 1] >> 16);
        r.bottom = r.top + static_cast<int32_t>(body[i + 1] & 0xFFFF);
        r = clip(r, s);
        if (r.right <= r.left || r.bottom <= r.top) continue;
        const uint32_t count = static_cast<uint32_t>(r.right - r.left);
        std::vector<uint8_t> row(size_t{count} * k.bytes);
        uint8_t* p = row.data();
        for (int32_t y = r.top; y < r.bottom; ++y) {
            if (!rowIo(dst, r.left, y, count, k.bytes, memory, p, false)) {
                *fault = "2D engine: fill outside the memory it reaches";
                break;
            }
            for (int32_t x = 0; x < int32_t(count); ++x)
                k.px->put(p, x, Rop3(k.rop, brush.at(r.left + x, y), 0, k.px->get(p, x)));
            rowIo(dst, r.left, y, count, k.bytes, memory, p, true);
        }
    }
    return true;
}

// {control, source, target, colour when the ROP uses the pattern, then
// (sx << 16 | sy, dx << 16 | dy, width << 16 | height) per rectangle}.
// Each rectangle reads all of its source before it writes, as if through a
// temporary, so overlapping copies come out right in any direction.
bool copy(const std::vector<uint32_t>& body, Engine2dState& s, const LocalMemory& memory, std::string* fault) {
    if (body.size() < 3) return true;
    Control k{};
    Surface src{}, dst{};
    if (!decodeControl(body[0], &k, fault) || !decode(body[1], &src, fault) || !decode(body[2], &dst, fault))
        return true;
    Brush brush;
    size_t first = 3;
    if (!readBrush(body, &first, k, &brush)) return true;
    std::vector<uint32_t> temp;
    for (size_t i = first; i + 2 < body.size(); i += 3) {
        int32_t sx = static_cast<int32_t>(body[i] >> 16), sy = static_cast<int32_t>(body[i] & 0xFFFF);
        Rect r{static_cast<int32_t>(body[i + 1] >> 16), static_cast<int32_t>(body[i + 1] & 0xFFFF), 0, 0};
        r.right = r.left + static_cast<int32_t>(body[i + 2] >> 16);
        r.bottom = r.top + static_cast<int32_t>(body[i + 2] & 0xFFFF);
        Rect c = clip(r, s);
        if (c.right <= c.left || c.bottom <= c.top) continue;
        sx += c.left - r.left;
        sy += c.top - r.top;
        const uint32_t w = static_cast<uint32_t>(c.right - c.left), h = static_cast<uint32_t>(c.bottom - c.top);
        temp.resize(size_t{w} * h);
        std::vector<uint8_t> row(size_t{w} * k.bytes);
        uint8_t* p = row.data();
        bool reached = true;
        for (uint32_t y = 0; reached && y < h; ++y) {
            reached = rowIo(src, sx, sy + static_cast<int32_t>(y), w, k.bytes, memory, p, false);
            for (uint32_t x = 0; reached && x < w; ++x) temp[size_t{y} * w + x] = k.px->get(p, int32_t(x));
        }
        for (uint32_t y = 0; reached && y < h; ++y) {
            const int32_t ty = c.top + static_cast<int32_t>(y);
            reached = rowIo(dst, c.left, ty, w, k.bytes, memory, p, false);
            for (uint32_t x = 0; reached && x < w; ++x)
                k.px->put(p, int32_t(x), Rop3(k.rop, brush.at(c.left + int32_t(x), ty), temp[size_t{y} * w + x],
                                              k.px->get(p, int32_t(x))));
            if (reached) rowIo(dst, c.left, ty, w, k.bytes, memory, p, true);
        }
        if (!reached) *fault = "2D engine: copy outside the memory it reaches";
    }
    return true;
}

bool fillState(const std::vector<uint32_t>& body, Engine2dState& s, const LocalMemory&, std::string*) {
    s.fillState = body;
    return true;
}

// {0x10000 | y, right << 16 | left} with the fill state.
bool span(const std::vector<uint32_t>& body, Engine2dState& s, const LocalMemory& memory, std::string* fault) {
    if (body.size() < 2) return true;
    if (s.fillState.size() < 2) {
        *fault = "2D engine: a span without a fill state";
        return true;
    }
    Control k{};
    Surface dst{};
    Brush brush;
    size_t at = 2;
    if (!decodeControl(s.fillState[0], &k, fault) || !decode(s.fillState[1], &dst, fault)) return true;
    if (!readBrush(s.fillState, &at, k, &brush)) {
        *fault = "2D engine: fill state shorter than its brush";
        return true;
    }
    const int32_t y = static_cast<int32_t>(body[0] & 0xFFFF);
    const Rect r = clip({static_cast<int32_t>(body[1] & 0xFFFF), y, static_cast<int32_t>(body[1] >> 16), y + 1}, s);
    if (r.right <= r.left || r.bottom <= r.top) return true;
    const uint32_t count = static_cast<uint32_t>(r.right - r.left);
    std::vector<uint8_t> row(size_t{count} * k.bytes);
    uint8_t* p = row.data();
    if (!rowIo(dst, r.left, y, count, k.bytes, memory, p, false)) {
        *fault = "2D engine: span outside the memory it reaches";
        return true;
    }
    for (int32_t x = 0; x < int32_t(count); ++x)
        k.px->put(p, x, Rop3(k.rop, brush.at(r.left + x, y), 0, k.px->get(p, x)));
    rowIo(dst, r.left, y, count, k.bytes, memory, p, true);
    return true;
}

// Host data: what its control word says the data are.
enum class HostFormat { kMono, kMonoBytes, kPixels, kIndices };

constexpr uint32_t kHostClip = 1u << 3;
constexpr uint32_t kForegroundOnly = 1u << 12;

HostFormat hostFormat(uint32_t control) {
    const uint32_t kind = (control >> 24) & 0xF;
    if (kind == 0xC) return HostFormat::kIndices;
    if ((control & 0x3000) == 0x3000) return HostFormat::kPixels;
    return kind == 4 ? HostFormat::kMonoBytes : HostFormat::kMono;
}

bool isMono(HostFormat f) { return f == HostFormat::kMono || f == HostFormat::kMonoBytes; }

int32_t low16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int32_t high16(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// Byte k of the data that start at body[first], dwords little-endian.
uint32_t dataByte(const std::vector<uint32_t>& body, size_t first, uint64_t k) {
    return (body[first + size_t(k / 4)] >> (8 * (k & 3))) & 0xFF;
}

// Bits one data row takes.
uint64_t rowBits(HostFormat f, uint32_t width, uint32_t bytes) {
    switch (f) {
        case HostFormat::kMono: return width;
        case HostFormat::kMonoBytes: return (uint64_t{width} + 7) / 8 * 8;
        case HostFormat::kPixels: return uint64_t{width} * bytes * 8;
        case HostFormat::kIndices: return uint64_t{width} * 8;
    }
    return 0;
}

// The source value of data pixel (u, v); *skip when the pixel leaves the target.
uint32_t hostPixel(HostFormat f, const Engine2dState& s, const std::vector<uint32_t>& body, size_t first,
                   uint64_t stride, uint32_t u, uint32_t v, uint32_t bytes, bool* skip) {
    *skip = false;
    const uint64_t at = stride * v;
    switch (f) {
        case HostFormat::kMono:
        case HostFormat::kMonoBytes: {
            const uint64_t bit = at + u;
            if ((dataByte(body, first, bit / 8) >> (7 - bit % 8)) & 1) return s.host.foreground;
            *skip = (s.host.control & kForegroundOnly) != 0;
            return s.host.background;
        }
        case HostFormat::kPixels: {
            const uint64_t k = at / 8 + uint64_t{u} * bytes;
            uint32_t value = 0;
            for (uint32_t b = 0; b < bytes; ++b) value |= dataByte(body, first, k + b) << (8 * b);
            return value;
        }
        case HostFormat::kIndices: return s.colorTable[dataByte(body, first, at / 8 + u)];
    }
    return 0;
}

// {control, target, clip, clip, [pattern colour], [foreground, background],
// [x | y << 16, width | height << 16, count, data]}.
bool hostData(const std::vector<uint32_t>& body, Engine2dState& s, const LocalMemory& memory, std::string* fault) {
    if (body.size() < 4) return true;
    Control k{};
    Surface dst{};
    if (!decodeControl(body[0], &k, fault) || !decode(body[1], &dst, fault)) return true;
    if (k.pattern && (body[0] & kRealizedBrush)) {
        *fault = "2D engine: pattern brushes are not modelled";
        return true;
    }
    const HostFormat format = hostFormat(body[0]);
    size_t i = 4;
    const size_t operands = (k.pattern ? 1 : 0) + (isMono(format) ? 2 : 0);
    if (body.size() < i + operands) {
        *fault = "2D engine: host data ends inside its operands";
        return true;
    }
    Engine2dState::HostData h{};
    h.control = body[0];
    h.target = body[1];
    h.clipLeft = low16(body[2]);
    h.clipTop = high16(body[2]);
    h.clipRight = low16(body[3]);
    h.clipBottom = high16(body[3]);
    if (k.pattern) h.pattern = body[i++];
    if (isMono(format)) {
        h.foreground = body[i++];
        h.background = body[i++];
    }
    s.host = h;
    if (body.size() < i + 3) return true;  // a set-up for the packets that follow

    const int32_t x = low16(body[i]), y = high16(body[i]);
    const uint32_t width = body[i + 1] & 0xFFFF, height = body[i + 1] >> 16, count = body[i + 2];
    const size_t first = i + 3;
    const uint64_t stride = rowBits(format, width, k.bytes);
    const uint64_t needed = (stride * height + 31) / 32;
    if (count > body.size() - first || needed > count) {
        *fault = "2D engine: host data shorter than its rectangle";
        return true;
    }
    Rect r = clip({x, y, x + int32_t(width), y + int32_t(height)}, s);
    if (h.control & kHostClip) {
        r.left = std::max(r.left, h.clipLeft);
        r.top = std::max(r.top, h.clipTop);
        r.right = std::min(r.right, h.clipRight);
        r.bottom = std::min(r.bottom, h.clipBottom);
    }
    if (r.right <= r.left || r.bottom <= r.top) return true;
    const uint32_t w = static_cast<uint32_t>(r.right - r.left);
    const size_t rowBytes = size_t{w} * k.bytes;
    std::vector<uint8_t> rows(rowBytes * size_t(r.bottom - r.top));
    for (int32_t row = r.top; row < r.bottom; ++row) {
        if (!rowIo(dst, r.left, row, w, k.bytes, memory, rows.data() + rowBytes * size_t(row - r.top), false)) {
            *fault = "2D engine: host data outside the memory it reaches";
            return true;
        }
    }
    for (int32_t row = r.top; row < r.bottom; ++row) {
        uint8_t* p = rows.data() + rowBytes * size_t(row - r.top);
        for (uint32_t c = 0; c < w; ++c) {
            bool skip = false;
            const uint32_t u = uint32_t(r.left - x) + c, v = uint32_t(row - y);
            const uint32_t src = hostPixel(format, s, body, first, stride, u, v, k.bytes, &skip);
            if (!skip) k.px->put(p, int32_t(c), Rop3(k.rop, h.pattern, src, k.px->get(p, int32_t(c))));
        }
        rowIo(dst, r.left, row, w, k.bytes, memory, p, true);
    }
    return true;
}

// A glyph (0x19): {y << 16 | x, height << 16 | width, bits}, drawn as mono
// host data with the set-up the last host-data packet left (its control,
// target, clip and colours).
bool glyph(const std::vector<uint32_t>& body, Engine2dState& s, const LocalMemory& memory, std::string* fault) {
    if (body.size() < 2) return true;
    Control k{};
    Surface dst{};
    if (!decodeControl(s.host.control, &k, fault) || !decode(s.host.target, &dst, fault)) return true;
    const HostFormat format = hostFormat(s.host.control);
    if (!isMono(format)) {
        *fault = "2D engine: a glyph without a mono set-up";
        return true;
    }
    const int32_t x = low16(body[0]), y = high16(body[0]);
    const uint32_t width = body[1] & 0xFFFF, height = body[1] >> 16;
    const uint64_t stride = rowBits(format, width, k.bytes);
    if ((stride * height + 31) / 32 > body.size() - 2) {
        *fault = "2D engine: glyph shorter than its size";
        return true;
    }
    Rect r = clip({x, y, x + int32_t(width), y + int32_t(height)}, s);
    if (s.host.control & kHostClip) {
        r.left = std::max(r.left, s.host.clipLeft);
        r.top = std::max(r.top, s.host.clipTop);
        r.right = std::min(r.right, s.host.clipRight);
        r.bottom = std::min(r.bottom, s.host.clipBottom);
    }
    if (r.right <= r.left || r.bottom <= r.top) return true;
    const uint32_t w = uint32_t(r.right - r.left);
    std::vector<uint8_t> row(size_t{w} * k.bytes);
    for (int32_t ty = r.top; ty < r.bottom; ++ty) {
        if (!rowIo(dst, r.left, ty, w, k.bytes, memory, row.data(), false)) {
            *fault = "2D engine: glyph outside the memory it reaches";
            return true;
        }
        for (uint32_t c = 0; c < w; ++c) {
            bool skip = false;
            const uint32_t u = uint32_t(r.left - x) + c, v = uint32_t(ty - y);
            const uint32_t src = hostPixel(format, s, body, 2, stride, u, v, k.bytes, &skip);
            if (skip) continue;
            const uint32_t under = k.px->get(row.data(), int32_t(c));
            k.px->put(row.data(), int32_t(c), Rop3(k.rop, s.host.pattern, src, under));
        }
        rowIo(dst, r.left, ty, w, k.bytes, memory, row.data(), true);
    }
    return true;
}

// {first word, entries from index 0}.
bool colorTable(const std::vector<uint32_t>& body, Engine2dState& s, const LocalMemory&, std::string*) {
    for (size_t i = 1; i < body.size() && i <= 256; ++i) s.colorTable[i - 1] = body[i];
    return true;
}

// The 3D engine's textured rectangles. Each form is one row of a table, by
// opcode and vertex format: where its three vertices (x, y, u, v floats) lie
// in the packet and whether the unit draws it. Drawn forms map the texture
// affinely onto the target through the vertices and take the nearest texel
// of each target pixel's centre; the others (blends, gradients) are kept in
// the processor's log only. Target and texture come from the state
// registers the set-ups write, read through one table.
namespace rect3d {
enum Reg : uint32_t {
    kTargetFormat,  // 0x70F: colour-format field in bits 10-13
    kTargetBase,    // 0x710
    kTargetSize,    // 0x711: (height - 1) << 16 | (width - 1)
    kTargetPitch,   // 0x712: pixels, 0x10000 macro-tiled
    kTextureFormat, // 0x716: texture format code in the low bits
    kTextureBase,   // 0x717: bit 2 macro-tiled
    kTextureSize,   // 0x741
    kTexturePitch,  // 0x742: bytes less 32
    kBlendMode,     // 0x719: 0x400 makes a copy rectangle a blend
    kScissorOn,     // 0x9BC: bit 28 switches the scissor on
    kScissorTopLeft,      // 0x736: top << 16 | left
    kScissorBottomRight,  // 0x737: inclusive
    kRegCount
};
constexpr uint32_t kRegIndex[kRegCount] = {0x70F, 0x710, 0x711, 0x712, 0x716, 0x717,
                                           0x741, 0x742, 0x719, 0x9BC, 0x736, 0x737};
constexpr uint32_t kMacroTarget = 0x10000, kMacroTexture = 4, kScissorEnable = 0x10000000, kBlendCopy = 0x400;

struct FormatRow {
    uint32_t field;  // 0x70F bits 10-13
    uint32_t bytes;
};
constexpr FormatRow kTargetFormats[] = {{0xC00, 2}, {0x1000, 2}, {0x1800, 4}};
struct TextureRow {
    uint32_t code;  // 0x716 bits 0-5
    uint32_t bytes;
};
constexpr TextureRow kTextureFormats[] = {{3, 2}, {4, 2}, {6, 4}};

enum class Draw : uint8_t { Pixels, PixelsUnlessBlend, Logged };
struct Form {
    uint32_t opcode;
    bool hasFormat;        // the first body word is a vertex format
    uint32_t vertexFormat;
    uint32_t firstVertex;  // body index of the first vertex
    uint32_t vertexDwords;
    Draw draw;
    bool textureBytesFromTarget;  // the rotated copies write no texture format
};
constexpr Form kForms[] = {
    {0x29, true, 0x00, 2, 4, Draw::Pixels, true},              // rotated copies, long set-up
    {0x29, true, 0x80, 2, 4, Draw::Pixels, true},              // rotated copies, short set-up
    {0x25, true, 0x80, 2, 4, Draw::PixelsUnlessBlend, false},  // stretches; short set-up's blends
    {0x25, true, 0x08, 2, 3, Draw::Logged, false},             // gradients, short set-up
    {0x35, false, 0, 1, 4, Draw::Logged, false},               // blends and gradients, long set-up
};

const Form* formOf(uint32_t opcode, const std::vector<uint32_t>& body) {
    for (const Form& f : kForms) {
        if (f.opcode != opcode) continue;
        if (!f.hasFormat) return &f;
        if (!body.empty() && body[0] == f.vertexFormat) return &f;
    }
    return nullptr;
}
}  // namespace rect3d

bool IsRectangleOpcode(uint32_t opcode) {
    for (const rect3d::Form& f : rect3d::kForms)
        if (f.opcode == opcode) return true;
    return false;
}

float floatOf(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

bool rectangle3d(uint32_t opcode, const std::vector<uint32_t>& body, const LocalMemory& memory,
                 const RegisterFile& reg, std::string* fault) {
    using namespace rect3d;
    const Form* form = formOf(opcode, body);
    if (!form) return false;  // not a rectangle (the OpenGL driver's primitives): skipped
    if (!reg) return true;
    uint32_t r[kRegCount];
    for (uint32_t i = 0; i < kRegCount; ++i) r[i] = reg(kRegIndex[i]);
    if (form->draw == Draw::Logged || (form->draw == Draw::PixelsUnlessBlend && r[kBlendMode] == kBlendCopy))
        return true;
    if (body.size() < form->firstVertex + 3 * form->vertexDwords) {
        *fault = "3D engine: rectangle without its three vertices";
        return true;
    }
    uint32_t bytes = 0, texBytes = 0;
    for (const FormatRow& f : kTargetFormats)
        if (f.field == (r[kTargetFormat] & 0x3C00)) bytes = f.bytes;
    for (const TextureRow& t : kTextureFormats)
        if (t.code == (r[kTextureFormat] & 0x3F)) texBytes = t.bytes;
    if (form->textureBytesFromTarget) texBytes = bytes;
    const TileLayout targetLayout = (r[kTargetPitch] & kMacroTarget) ? TileLayout::Macro : TileLayout::Linear;
    const TileLayout sourceLayout = (r[kTextureBase] & kMacroTexture) ? TileLayout::Macro : TileLayout::Linear;
    const uint64_t target = r[kTargetBase], source = r[kTextureBase] & ~7u;
    const uint32_t targetPitch = (r[kTargetPitch] & 0xFFFF) * bytes;
    const uint32_t sourcePitch = r[kTexturePitch] + 32;
    if (!bytes || texBytes != bytes || !TilePitchFits(targetLayout, targetPitch) ||
        !TilePitchFits(sourceLayout, sourcePitch)) {
        *fault = "3D engine: rectangle format or tiling not modelled";
        return true;
    }
    double x[3], y[3], u[3], v[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t at = form->firstVertex + form->vertexDwords * i;
        x[i] = floatOf(body[at]), y[i] = floatOf(body[at + 1]);
        u[i] = floatOf(body[at + 2]), v[i] = floatOf(body[at + 3]);
    }
    const double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (det == 0) {
        *fault = "3D engine: rectangle with no area";
        return true;
    }
    // u = a x + b y + c through the three vertices, and the same for v.
    auto solve = [&](const double* t, double* a, double* b, double* c) {
        *a = ((t[1] - t[0]) * (y[2] - y[0]) - (t[2] - t[0]) * (y[1] - y[0])) / det;
        *b = ((x[1] - x[0]) * (t[2] - t[0]) - (x[2] - x[0]) * (t[1] - t[0])) / det;
        *c = t[0] - *a * x[0] - *b * y[0];
    };
    double ua, ub, uc, va, vb, vc;
    solve(u, &ua, &ub, &uc);
    solve(v, &va, &vb, &vc);
    // The target's own size bounds the drawing, the scissor (when on) too.
    int32_t left = int32_t(std::lround(std::min({x[0], x[1], x[2]})));
    int32_t top = int32_t(std::lround(std::min({y[0], y[1], y[2]})));
    int32_t right = std::min(int32_t(std::lround(std::max({x[0], x[1], x[2]}))), int32_t(r[kTargetSize] & 0xFFFF) + 1);
    int32_t bottom = std::min(int32_t(std::lround(std::max({y[0], y[1], y[2]}))), int32_t(r[kTargetSize] >> 16) + 1);
    if (r[kScissorOn] & kScissorEnable) {
        left = std::max(left, int32_t(r[kScissorTopLeft] & 0xFFFF));
        top = std::max(top, int32_t(r[kScissorTopLeft] >> 16));
        right = std::min(right, int32_t(r[kScissorBottomRight] & 0xFFFF) + 1);
        bottom = std::min(bottom, int32_t(r[kScissorBottomRight] >> 16) + 1);
    }
    if (left < 0 || top < 0) {
        *fault = "3D engine: rectangle outside its target";
        return true;
    }
    // The sampler's sub-texel precision: a centre that lands a rounding
    // error short of a texel edge still takes the texel past it.
    constexpr double kSubTexel = 1.0 / 4096;
    // Every source pixel is read before any target pixel is written.
    std::vector<uint32_t> texels;
    for (int32_t py = top; py < bottom; ++py)
        for (int32_t px = left; px < right; ++px) {
            const double cx = px + 0.5, cy = py + 0.5;
            const int64_t su = int64_t(std::floor(ua * cx + ub * cy + uc + kSubTexel));
            const int64_t sv = int64_t(std::floor(va * cx + vb * cy + vc + kSubTexel));
            const uint8_t* p =
                su < 0 || sv < 0 || (uint64_t(su + 1) * bytes > sourcePitch && sourceLayout != TileLayout::Linear)
                    ? nullptr
                    : memory(source + TiledOffset(sourceLayout, sourcePitch, uint32_t(su) * bytes, uint32_t(sv)), bytes);
            if (!p) {
                *fault = "3D engine: texture outside the memory it reaches";
                return true;
            }
            uint32_t t = 0;
            std::memcpy(&t, p, bytes);
            texels.push_back(t);
        }
    size_t i = 0;
    for (int32_t py = top; py < bottom; ++py)
        for (int32_t px = left; px < right; ++px, ++i) {
            uint8_t* p = uint64_t(px + 1) * bytes > targetPitch && targetLayout != TileLayout::Linear
                             ? nullptr
                             : memory(target + TiledOffset(targetLayout, targetPitch, uint32_t(px) * bytes, uint32_t(py)), bytes);
            if (!p) {
                *fault = "3D engine: rectangle outside the memory it reaches";
                return true;
            }
            std::memcpy(p, &texels[i], bytes);
        }
    return true;
}

// Colour-keyed copy (0x9C): {control, source, target, clip top << 16 | left,
// clip bottom << 16 | right (exclusive), compare function, key, 0, source x
// << 16 | y, target x << 16 | y, width << 16 | height}. Function 4 copies
// the source pixels that differ from the key under the compare mask
// (register 0x573); the others leave the target.
constexpr uint32_t kCompareMask = 0x573;
constexpr uint32_t kCompareNotEqual = 4;

bool keyCopy(const std::vector<uint32_t>& body, Engine2dState& s, const LocalMemory& memory, const RegisterFile& reg,
             std::string* fault) {
    if (body.size() < 11) return true;
    Control k{};
    Surface src{}, dst{};
    if (!decodeControl(body[0], &k, fault) || !decode(body[1], &src, fault) || !decode(body[2], &dst, fault))
        return true;
    if ((body[5] & 0xFF) != kCompareNotEqual) {
        *fault = "2D engine: compare function not modelled";
        return true;
    }
    const uint32_t mask = reg ? reg(kCompareMask) : 0xFFFFFFFF, key = body[6] & mask;
    Rect r{int32_t(body[9] >> 16), int32_t(body[9] & 0xFFFF), 0, 0};
    r.right = r.left + int32_t(body[10] >> 16);
    r.bottom = r.top + int32_t(body[10] & 0xFFFF);
    Rect c = clip(r, s);
    c.left = std::max(c.left, int32_t(body[3] & 0xFFFF)), c.top = std::max(c.top, int32_t(body[3] >> 16));
    c.right = std::min(c.right, int32_t(body[4] & 0xFFFF)), c.bottom = std::min(c.bottom, int32_t(body[4] >> 16));
    if (c.right <= c.left || c.bottom <= c.top) return true;
    const int32_t sx = int32_t(body[8] >> 16) + (c.left - r.left), sy = int32_t(body[8] & 0xFFFF) + (c.top - r.top);
    const uint32_t w = uint32_t(c.right - c.left), h = uint32_t(c.bottom - c.top);
    std::vector<uint8_t> in(size_t{w} * h * k.bytes), row(size_t{w} * k.bytes);
    for (uint32_t y = 0; y < h; ++y)
        if (!rowIo(src, sx, sy + int32_t(y), w, k.bytes, memory, in.data() + size_t{y} * w * k.bytes, false)) {
            *fault = "2D engine: keyed copy outside the memory it reaches";
            return true;
        }
    for (uint32_t y = 0; y < h; ++y) {
        const int32_t ty = c.top + int32_t(y);
        if (!rowIo(dst, c.left, ty, w, k.bytes, memory, row.data(), false)) {
            *fault = "2D engine: keyed copy outside the memory it reaches";
            return true;
        }
        const uint8_t* from = in.data() + size_t{y} * w * k.bytes;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = k.px->get(from, int32_t(x));
            if ((v & mask) == key) continue;
            k.px->put(row.data(), int32_t(x), Rop3(k.rop, 0, v, k.px->get(row.data(), int32_t(x))));
        }
        rowIo(dst, c.left, ty, w, k.bytes, memory, row.data(), true);
    }
    return true;
}

// {control, target, clip top-left, clip bottom-right, colour, points}.
bool polyline(const std::vector<uint32_t>& body, Engine2dState& s, const LocalMemory& memory, std::string* fault) {
    if (body.size() < 5) return true;
    Control k{};
    Surface dst{};
    if (!decodeControl(body[0], &k, fault) || !decode(body[1], &dst, fault)) return true;
    const Rect box = clip({low16(body[2]), high16(body[2]), low16(body[3]), high16(body[3])}, s);
    const uint32_t colour = body[4];
    bool reached = true;
    auto plot = [&](int32_t x, int32_t y) {
        if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return;
        uint8_t pixel[4];
        if (!rowIo(dst, x, y, 1, k.bytes, memory, pixel, false)) {
            reached = false;
            return;
        }
        k.px->put(pixel, 0, Rop3(k.rop, colour, 0, k.px->get(pixel, 0)));
        rowIo(dst, x, y, 1, k.bytes, memory, pixel, true);
    };
    for (size_t i = 6; i < body.size(); ++i)
        ForEachLinePixel(low16(body[i - 1]), high16(body[i - 1]), low16(body[i]), high16(body[i]), plot);
    if (!reached) *fault = "2D engine: polyline outside the memory it reaches";
    return true;
}

struct OpRow {
    uint32_t opcode;
    bool (*run)(const std::vector<uint32_t>& body, Engine2dState& s, const LocalMemory& memory, std::string* fault);
};
constexpr OpRow kOps[] = {
    {op2d::kScissor, [](const std::vector<uint32_t>& b, Engine2dState& s, const LocalMemory&,
                        std::string* f) { return scissor(b, s, f); }},
    {op2d::kFill, fill},
    {op2d::kFillState, fillState},
    {op2d::kSpan, span},
    {op2d::kCopy, copy},
    {op2d::kScreenCopy, copy},
    {op2d::kHostData, hostData},
    {op2d::kColorTable, colorTable},
    {op2d::kPolyline, polyline},
    {op2d::kGlyph, glyph},
};

}  // namespace

bool Run2dPacket(uint32_t header, const std::vector<uint32_t>& body, Engine2dState& state, const LocalMemory& memory,
                 std::string* fault, const RegisterFile& registers) {
    uint32_t opcode = (header >> 8) & 0xFF;
    if (IsRectangleOpcode(opcode)) return rectangle3d(opcode, body, memory, registers, fault);
    if (opcode == op2d::kKeyCopy) return keyCopy(body, state, memory, registers, fault);
    for (const OpRow& row : kOps)
        if (row.opcode == opcode) return row.run(body, state, memory, fault);
    return false;
}

}  // namespace platform::board
