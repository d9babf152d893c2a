#include "platform/board/engine2d.h"

#include <algorithm>

#include "platform/core/pixels.h"
#include "platform/core/rop.h"

namespace platform::board {

namespace {

constexpr uint32_t kMacroTiled = 1u << 30, kMicroTiled = 1u << 31;
constexpr uint32_t kPatternBrush = 1u << 5;
constexpr uint32_t kRealizedBrush = 1u << 31;
// Brush types a realized brush leaves in control bits 4-7.
constexpr uint32_t kBrushMono8x8 = 0x0, kBrushColour8x8 = 0xA;

// A surface as a pitch-offset word names it.
struct Surface {
    uint64_t gpu;
    uint32_t pitch;
};

bool decode(uint32_t word, Surface* s, std::string* fault) {
    if (word & (kMacroTiled | kMicroTiled)) {
        *fault = "2D engine: tiled surfaces are not modelled";
        return false;
    }
    s->gpu = uint64_t{word & 0x3FFFFF} << 10;
    s->pitch = ((word >> 22) & 0xFF) * 64;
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

// The bytes of row y from pixel x on, `count` pixels long; null when the
// row is outside the surface or outside memory the engine reaches.
uint8_t* rowAt(const Surface& s, int32_t x, int32_t y, uint32_t count, uint32_t bytes, const LocalMemory& memory) {
    if (x < 0 || y < 0 || uint64_t(x + count) * bytes > s.pitch) return nullptr;
    return memory(s.gpu + uint64_t(y) * s.pitch + uint64_t(x) * bytes, uint64_t(count) * bytes);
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
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint8_t* p = rowAt(dst, r.left, y, count, k.bytes, memory);
            if (!p) {
                *fault = "2D engine: fill outside the memory it reaches";
                break;
            }
            for (int32_t x = 0; x < int32_t(count); ++x)
                k.px->put(p, x, Rop3(k.rop, brush.at(r.left + x, y), 0, k.px->get(p, x)));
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
        bool reached = true;
        for (uint32_t y = 0; reached && y < h; ++y) {
            const uint8_t* p = rowAt(src, sx, sy + static_cast<int32_t>(y), w, k.bytes, memory);
            if (!p) reached = false;
            for (uint32_t x = 0; p && x < w; ++x) temp[size_t{y} * w + x] = k.px->get(p, int32_t(x));
        }
        for (uint32_t y = 0; reached && y < h; ++y) {
            uint8_t* p = rowAt(dst, c.left, c.top + static_cast<int32_t>(y), w, k.bytes, memory);
            if (!p) reached = false;
            for (uint32_t x = 0; p && x < w; ++x)
                k.px->put(p, int32_t(x), Rop3(k.rop, brush.at(c.left + int32_t(x), c.top + int32_t(y)),
                                              temp[size_t{y} * w + x], k.px->get(p, int32_t(x))));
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
    uint8_t* p = rowAt(dst, r.left, y, count, k.bytes, memory);
    if (!p) {
        *fault = "2D engine: span outside the memory it reaches";
        return true;
    }
    for (int32_t x = 0; x < int32_t(count); ++x)
        k.px->put(p, x, Rop3(k.rop, brush.at(r.left + x, y), 0, k.px->get(p, x)));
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
};

}  // namespace

bool Run2dPacket(uint32_t header, const std::vector<uint32_t>& body, Engine2dState& state, const LocalMemory& memory,
                 std::string* fault) {
    uint32_t opcode = (header >> 8) & 0xFF;
    for (const OpRow& row : kOps)
        if (row.opcode == opcode) return row.run(body, state, memory, fault);
    return false;
}

}  // namespace platform::board
