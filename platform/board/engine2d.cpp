#include "platform/board/engine2d.h"

#include <algorithm>

#include "platform/core/pixels.h"
#include "platform/core/rop.h"

namespace platform::board {

namespace {

constexpr uint32_t kMacroTiled = 1u << 30, kMicroTiled = 1u << 31;
constexpr uint32_t kPatternBrush = 1u << 5;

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
// whether the packet carries a pattern colour.
struct Control {
    uint8_t rop;
    uint32_t bytes;
    const PixelAccess* px;
    bool pattern;
};

// False, with *fault, for a control word the engine cannot draw with.
bool decodeControl(uint32_t control, Control* k, std::string* fault) {
    k->rop = static_cast<uint8_t>(control >> 16);
    k->bytes = depthBytes(control);
    k->pattern = RopUsesPattern(k->rop);
    if (!k->bytes) {
        *fault = "2D engine: depth code not modelled";
        return false;
    }
    if ((control & kPatternBrush) && k->pattern) {
        *fault = "2D engine: pattern brushes are not modelled";
        return false;
    }
    k->px = PixelAccessOf(k->bytes * 8);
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
    const uint32_t colour = k.pattern ? body[2] : 0;
    for (size_t i = k.pattern ? 3 : 2; i + 1 < body.size(); i += 2) {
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
            for (int32_t x = 0; x < int32_t(count); ++x) k.px->put(p, x, Rop3(k.rop, colour, 0, k.px->get(p, x)));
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
    const uint32_t colour = k.pattern && body.size() > 3 ? body[3] : 0;
    std::vector<uint32_t> temp;
    for (size_t i = k.pattern ? 4 : 3; i + 2 < body.size(); i += 3) {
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
                k.px->put(p, int32_t(x), Rop3(k.rop, colour, temp[size_t{y} * w + x], k.px->get(p, int32_t(x))));
        }
        if (!reached) *fault = "2D engine: copy outside the memory it reaches";
    }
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
