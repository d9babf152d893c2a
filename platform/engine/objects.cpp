// The drawing objects the engine hands the block-transfer hooks: clip
// regions with their enumeration, colour translations and brushes with
// their realization on demand. The public records live in engine memory
// below 4 GiB; the engine's side of each sits in a table keyed by it.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/engine/engine_state.h"

using namespace platform;
using platform::engine::EmptyRect;
using platform::engine::detail::Log;

namespace {

struct ClipState {
    std::vector<RECTL> rects;  // banded, top to bottom
    // A sorted copy, so SetClipRects during an enumeration does not change what CLIPOBJ_bEnum goes
    // on to return. Each clip has room for one enumeration at a time.
    std::vector<RECTL> order;  // the running enumeration
    size_t next = 0;
};

struct XlateState {
    enum class Kind { Trivial, Table, Bitfields, ToMono } kind = Kind::Trivial;
    // The public record's pulXlate points into this vector's storage, so it must not be resized
    // while the record is in use.
    std::vector<uint32_t> table;
    uint32_t source[3] = {}, target[3] = {};
    uint32_t background = 0;  // ToMono: the source colour that becomes 1
};

struct BrushState {
    std::vector<uint32_t> pattern;  // target format, row by row
    int32_t width = 0, height = 0;
    // Borrowed: it must still exist when the brush is realized, since the driver's hook receives
    // it.
    SURFOBJ* target = nullptr;
    // Owned here. BRUSHOBJ_pvAllocRbrush replaces it and DeleteBrush frees it.
    void* realization = nullptr;
    // A mono brush: 8 row bytes (bit 7 leftmost) and its two colours; the
    // driver gets a 1-bpp pattern and a two-entry table.
    bool mono = false;
    uint8_t rows[8] = {};
    uint32_t background = 0, foreground = 0;
    // A dithered colour: the driver realizes it from the colour alone.
    bool dither = false;
    uint32_t rgb = 0;
};

// iHatch: a pattern of its own (past the hatch styles), or the dither flag.
constexpr uint32_t kRealizePattern = 6;
// The flag sits above the 24 colour bits, so colour 0x123456 reaches the driver as 0x80123456.
constexpr uint32_t kRealizeDither = 0x80000000u;

// One lock guards the three tables. It is not recursive, so it must be released before calling a
// driver hook or another function here that takes it.
struct Objects {
    std::mutex lock;
    std::map<const CLIPOBJ*, ClipState> clips;
    std::map<const XLATEOBJ*, XlateState> xlates;
    std::map<const BRUSHOBJ*, BrushState> brushes;
    uint32_t uniq = 1;
};
Objects& O() {
    static Objects* o = new Objects();
    return *o;
}

template <typename T>
T* newRecord(const char* tag) {
    auto* p = static_cast<T*>(lowmem::Alloc(sizeof(T), tag, kSystemPid));
    if (p) std::memset(p, 0, sizeof(T));
    return p;
}

// Rectangle order per direction: rows top to bottom (down) or bottom to top
// (up), and within a row left to right (right) or right to left (left).
bool before(const RECTL& a, const RECTL& b, uint32_t direction) {
    // A direction that is neither up nor left, CD_ANY included, sorts as right and down.
    // Rectangles with equal top and left compare false both ways, as the sort requires.
    const bool up = direction == CD_RIGHTUP || direction == CD_LEFTUP;
    const bool left = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
    if (a.top != b.top) return up ? a.top > b.top : a.top < b.top;
    return left ? a.left > b.left : a.left < b.left;
}

// Moves one colour field from its place in one mask to its place in another, changing its width on
// the way. Each mask must be a single run of bits, since the width comes from the bit count and
// the position from the lowest set bit.
uint32_t channel(uint32_t value, uint32_t from, uint32_t to) {
    // Counting the trailing zeros of an empty mask is undefined, so a missing channel leaves here
    // as 0.
    if (!from || !to) return 0;
    const int fromShift = __builtin_ctz(from), toShift = __builtin_ctz(to);
    const int fromBits = __builtin_popcount(from), toBits = __builtin_popcount(to);
    uint32_t v = (value & from) >> fromShift;
    // Widening repeats the high bits, so full scale stays full scale.
    if (toBits > fromBits) {
        uint32_t wide = 0;
        // Copies of the value are appended until there are at least toBits bits, then the surplus
        // is shifted out. For 5 to 8 bits, 0x10 becomes the ten bits 0x210, extra is 2 and the
        // result is 0x84; 0x1F becomes 0xFF.
        for (int have = 0; have < toBits; have += fromBits) wide = (wide << fromBits) | v;
        const int extra = ((toBits + fromBits - 1) / fromBits) * fromBits - toBits;
        v = wide >> extra;
    } else {
        // Narrowing drops the low bits without rounding: 8 to 5 bits turns 0x87 into 0x10. Equal
        // widths shift by zero.
        v >>= fromBits - toBits;
    }
    return (v << toShift) & to;
}

}  // namespace

extern "C" CLIPOBJ* EngCreateClip() {
    auto* co = newRecord<CLIPOBJ>("eng:clip");
    if (co) {
        std::lock_guard<std::mutex> g(O().lock);
        // The bounds are still zero at this point, so the clip enumerates no rectangles until
        // SetClipTrivial or SetClipRects fills it in.
        co->iUniq = O().uniq++;
        co->iDComplexity = DC_TRIVIAL;
        O().clips[co] = {};
    }
    Log("EngCreateClip() = %s", co ? "made" : "null");
    return co;
}

extern "C" void EngDeleteClip(CLIPOBJ* pco) {
    if (!pco) return;
    {
        std::lock_guard<std::mutex> g(O().lock);
        // The entry goes before the memory does. Once freed, the address could be handed to a new
        // clip on another thread, and a late erase would drop that clip's state.
        O().clips.erase(pco);
    }
    lowmem::Free(pco);
    Log("EngDeleteClip()");
}

// Takes a sorted snapshot of the clip and rewinds it; CLIPOBJ_bEnum then hands it out in batches.
// Without this call first, a new clip has nothing to enumerate.
extern "C" uint32_t CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL, uint32_t iType, uint32_t iDirection, uint32_t cLimit) {
    if (!pco) return 0;
    std::lock_guard<std::mutex> g(O().lock);
    auto it = O().clips.find(pco);
    if (it == O().clips.end() || iType != CT_RECTANGLES) return 0;
    ClipState& s = it->second;
    // Only a complex clip enumerates its stored list. The other kinds are described by rclBounds
    // alone and give one rectangle, or none when the bounds are empty.
    if (pco->iDComplexity == DC_COMPLEX) {
        s.order = s.rects;
    } else {
        s.order.clear();
        if (!EmptyRect(pco->rclBounds)) s.order.push_back(pco->rclBounds);
    }
    const uint32_t direction = iDirection > CD_ANY ? CD_ANY : iDirection;
    std::stable_sort(s.order.begin(), s.order.end(),
                     [direction](const RECTL& a, const RECTL& b) { return before(a, b, direction); });
    s.next = 0;
    const size_t n = s.order.size();
    Log("CLIPOBJ_cEnumStart(direction %u) = %zu rectangles", iDirection, n);
    // The limit affects only the returned count: ten rectangles with a cLimit of 4 return
    // 0xFFFFFFFF, yet CLIPOBJ_bEnum still delivers all ten. A cLimit of 0 means no limit.
    return cLimit && n > cLimit ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

extern "C" BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, uint32_t cj, uint32_t* pul) {
    if (!pco || !pul || cj < sizeof(uint32_t)) return FALSE;
    std::lock_guard<std::mutex> g(O().lock);
    auto it = O().clips.find(pco);
    auto* out = reinterpret_cast<ENUMRECTS*>(pul);
    // Cleared before the lookup result is tested, so an unknown clip reports zero rectangles along
    // with FALSE.
    out->c = 0;
    if (it == O().clips.end()) return FALSE;
    ClipState& s = it->second;
    // Whole rectangles that fit after the count: with a 4-byte count and 16-byte rectangles, 100
    // bytes hold six.
    const size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    const size_t n = std::min(room, s.order.size() - s.next);
    // An empty clip has no storage to copy from.
    if (n) std::memcpy(out->arcl, s.order.data() + s.next, n * sizeof(RECTL));
    out->c = static_cast<uint32_t>(n);
    s.next += n;
    Log("CLIPOBJ_bEnum(%u bytes) = %zu rectangles", cj, n);
    // TRUE means more remain, so the last batch arrives together with FALSE and the caller must
    // use it before stopping. Seven rectangles in batches of three come as 3 and TRUE, 3 and TRUE,
    // 1 and FALSE.
    return s.next < s.order.size() ? TRUE : FALSE;
}

extern "C" uint32_t XLATEOBJ_iXlate(XLATEOBJ* pxlo, uint32_t iColor) {
    // Trivial translations are answered from the public record, without taking the lock or
    // searching the table.
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
    std::lock_guard<std::mutex> g(O().lock);
    auto it = O().xlates.find(pxlo);
    if (it == O().xlates.end()) return iColor;
    const XlateState& x = it->second;
    switch (x.kind) {
        case XlateState::Kind::Trivial: return iColor;
        // An index past the end of the table yields 0 instead of reading beyond it.
        case XlateState::Kind::Table: return iColor < x.table.size() ? x.table[iColor] : 0;
        case XlateState::Kind::ToMono: return iColor == x.background ? 1 : 0;
        case XlateState::Kind::Bitfields: break;
    }
    uint32_t out = 0;
    // The three channels are converted separately and merged. From masks F800, 07E0, 001F to
    // FF0000, 00FF00, 0000FF, the value 0xF800 becomes 0xFF0000.
    for (int i = 0; i < 3; ++i) out |= channel(iColor, x.source[i], x.target[i]);
    return out;
}

// Gives the driver zeroed storage for its form of the brush, normally from inside its realize
// hook. The pointer is kept in the engine's table and reaches pvRbrush only after the hook reports
// success.
extern "C" void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, uint32_t cj) {
    if (!pbo || !cj) return nullptr;
    std::lock_guard<std::mutex> g(O().lock);
    auto it = O().brushes.find(pbo);
    if (it == O().brushes.end()) return nullptr;
    // A brush holds one realization, so a repeated call invalidates the pointer returned earlier.
    lowmem::Free(it->second.realization);
    void* p = lowmem::Alloc(cj, "eng:rbrush", kSystemPid);
    if (p) std::memset(p, 0, cj);
    it->second.realization = p;
    return p;
}

namespace {

void* takeRealization(BRUSHOBJ* pbo, BOOL ok) {
    std::lock_guard<std::mutex> g(O().lock);
    auto it = O().brushes.find(pbo);
    // Looked up afresh because the hook stored its realization in the table after the caller
    // copied the state. When the hook fails, pvRbrush stays null and the next request tries again.
    if (ok && it != O().brushes.end()) pbo->pvRbrush = it->second.realization;
    Log("BRUSHOBJ_pvGetRbrush() = %s", pbo->pvRbrush ? "realized" : "null");
    return pbo->pvRbrush;
}

// Mono brushes reach the driver as a 1-bpp pattern with a two-entry table,
// dithered ones as the dither flag and the colour.
void* realizeSpecial(BRUSHOBJ* pbo, const BrushState& b, PFN_DrvRealizeBrush realize) {
    if (b.dither) return takeRealization(pbo, realize(pbo, b.target, nullptr, nullptr, nullptr, kRealizeDither | b.rgb));
    // Eight 1-bpp pixels fill one byte, and the stride of 4 pads each row to 32 bits. Only the
    // first byte of a row carries pattern.
    HSURF h = EngCreateBitmap(8, 8, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* pattern = h ? EngLockSurface(h) : nullptr;
    BOOL ok = FALSE;
    if (pattern) {
        for (int32_t y = 0; y < 8; ++y) static_cast<uint8_t*>(pattern->pvScan0)[y * pattern->lDelta] = b.rows[y];
        // Entry 0 is the background and entry 1 the foreground, matching CreateMonoBrush, where a
        // set bit selects the foreground.
        XLATEOBJ* two = platform::engine::CreateTableXlate({b.background, b.foreground});
        ok = realize(pbo, b.target, pattern, nullptr, two, 0);
        // The pattern and its table last only for the hook call, so the driver must copy whatever
        // it needs into its own realization.
        platform::engine::DeleteXlate(two);
        EngUnlockSurface(pattern);
    }
    if (h) EngDeleteSurface(h);
    return takeRealization(pbo, ok);
}

}  // namespace

// Returns the cached realization, or builds the pattern surface, runs the driver's realize hook
// and caches what the hook allocated.
extern "C" void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
    if (!pbo) return nullptr;
    if (pbo->pvRbrush) return pbo->pvRbrush;
    BrushState copy;
    {
        std::lock_guard<std::mutex> g(O().lock);
        auto it = O().brushes.find(pbo);
        if (it == O().brushes.end()) return nullptr;
        // Working from a copy lets the hook run without the lock, which BRUSHOBJ_pvAllocRbrush
        // needs to take during that call.
        copy = it->second;
    }
    auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(platform::engine::Hook(INDEX_DrvRealizeBrush));
    // A solid brush has no pattern, so it ends here with null and the driver uses iSolidColor
    // instead.
    if (!realize || !copy.target || copy.pattern.empty()) {
        Log("BRUSHOBJ_pvGetRbrush() = null (nothing to realize with)");
        return nullptr;
    }
    if (copy.mono || copy.dither) return realizeSpecial(pbo, copy, realize);
    // The pattern as an engine bitmap of the target's format.
    const uint32_t format = copy.target->iBitmapFormat;
    // Rows are rounded up to 32 bits: ten pixels at 24 bits are 240 bits, giving 8 words or 32
    // bytes. The 64-bit product keeps a wide pattern from overflowing.
    const int32_t stride = static_cast<int32_t>((uint64_t(copy.width) * platform::engine::detail::BitsPerPixel(format) + 31) / 32 * 4);
    HSURF h = EngCreateBitmap(copy.width, copy.height, stride, format, BMF_TOPDOWN, nullptr);
    SURFOBJ* pattern = h ? EngLockSurface(h) : nullptr;
    BOOL ok = FALSE;
    if (pattern) {
        for (int32_t y = 0; y < copy.height; ++y)
            for (int32_t x = 0; x < copy.width; ++x)
                platform::engine::detail::PutPixel(pattern, x, y, copy.pattern[size_t(y) * size_t(copy.width) + size_t(x)]);
        // The pattern's pixels are already in the target's format, so the driver gets a
        // translation that changes nothing.
        XLATEOBJ* trivial = platform::engine::CreateTrivialXlate();
        ok = realize(pbo, copy.target, pattern, nullptr, trivial, kRealizePattern);
        platform::engine::DeleteXlate(trivial);
        EngUnlockSurface(pattern);
    }
    if (h) EngDeleteSurface(h);
    std::lock_guard<std::mutex> g(O().lock);
    auto it = O().brushes.find(pbo);
    if (ok && it != O().brushes.end()) pbo->pvRbrush = it->second.realization;
    Log("BRUSHOBJ_pvGetRbrush() = %s", pbo->pvRbrush ? "realized" : "null");
    return pbo->pvRbrush;
}

namespace platform::engine {

void SetClipTrivial(CLIPOBJ* pco) {
    if (!pco) return;
    std::lock_guard<std::mutex> g(O().lock);
    pco->iDComplexity = DC_TRIVIAL;
    // The bounds span the whole non-negative range, so code that enumerates a trivial clip still
    // receives one rectangle covering everything from the origin.
    pco->rclBounds = {0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
    O().clips[pco].rects.clear();
}

// Drops empty rectangles, then derives the bounds and complexity from the rest. {0,0,10,10} with
// {20,5,30,40} gives bounds {0,0,30,40} and DC_COMPLEX. The input order is kept, not sorted.
void SetClipRects(CLIPOBJ* pco, const std::vector<RECTL>& rects) {
    if (!pco) return;
    std::vector<RECTL> kept;
    for (const RECTL& r : rects)
        if (!EmptyRect(r)) kept.push_back(r);
    RECTL bounds{0, 0, 0, 0};
    for (size_t i = 0; i < kept.size(); ++i) {
        const RECTL& r = kept[i];
        // The first rectangle seeds the bounds; a union with the zero rectangle would stretch them
        // to the origin.
        bounds = i == 0 ? r
                        : RECTL{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                                std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
    }
    std::lock_guard<std::mutex> g(O().lock);
    pco->rclBounds = bounds;
    // No rectangles at all also becomes DC_RECT, with empty bounds, which ClipRects and the
    // enumeration read as nothing to draw.
    pco->iDComplexity = kept.size() > 1 ? DC_COMPLEX : DC_RECT;
    // A new iUniq tells a driver that cached this clip that its copy is out of date.
    pco->iUniq = O().uniq++;
    O().clips[pco].rects = kept;
}

std::vector<RECTL> ClipRects(const CLIPOBJ* pco) {
    if (!pco) return {};
    if (pco->iDComplexity != DC_COMPLEX)
        return EmptyRect(pco->rclBounds) ? std::vector<RECTL>{} : std::vector<RECTL>{pco->rclBounds};
    std::lock_guard<std::mutex> g(O().lock);
    auto it = O().clips.find(pco);
    return it == O().clips.end() ? std::vector<RECTL>{} : it->second.rects;
}

// Slices the base into bands at the holes' top and bottom edges, then cuts each band sideways.
// Base {0,0,100,100} with hole {20,30,40,60} gives {0,0,100,30}, {0,30,20,60}, {40,30,100,60} and
// {0,60,100,100}. The results do not overlap and run top to bottom, left to right.
std::vector<RECTL> SubtractRects(const RECTL& base, const std::vector<RECTL>& holes) {
    if (EmptyRect(base)) return {};
    // The set sorts the edges and merges duplicates. A base that is not empty supplies two
    // distinct edges, so the loop below can look one ahead.
    std::set<int32_t> edges{base.top, base.bottom};
    for (const RECTL& h : holes) {
        if (EmptyRect(h)) continue;
        if (h.top > base.top && h.top < base.bottom) edges.insert(h.top);
        if (h.bottom > base.top && h.bottom < base.bottom) edges.insert(h.bottom);
    }
    std::vector<RECTL> out;
    std::vector<RECTL> lastBand;
    for (auto e = edges.begin(); std::next(e) != edges.end(); ++e) {
        const int32_t top = *e, bottom = *std::next(e);
        // The band's spans: the base's, cut by every hole across the band.
        std::vector<std::pair<int32_t, int32_t>> spans{{base.left, base.right}};
        for (const RECTL& h : holes) {
            // No hole edge falls inside a band, so a hole that touches the band at all spans its
            // full height and only its left and right matter.
            if (EmptyRect(h) || h.top >= bottom || h.bottom <= top) continue;
            std::vector<std::pair<int32_t, int32_t>> cut;
            for (auto [l, r] : spans) {
                if (h.right <= l || h.left >= r) {
                    cut.push_back({l, r});
                    continue;
                }
                // What survives on either side of the hole: span 0 to 100 cut by 20 to 40 leaves 0
                // to 20 and 40 to 100. A hole covering the whole span leaves neither piece.
                if (h.left > l) cut.push_back({l, h.left});
                if (h.right < r) cut.push_back({h.right, r});
            }
            spans = std::move(cut);
        }
        std::vector<RECTL> band;
        for (auto [l, r] : spans) band.push_back({l, top, r, bottom});
        // A band with the same spans as the one above extends it.
        bool same = !band.empty() && band.size() == lastBand.size();
        for (size_t i = 0; same && i < band.size(); ++i)
            same = band[i].left == lastBand[i].left && band[i].right == lastBand[i].right &&
                   lastBand[i].bottom == top;
        if (same) {
            // The tail of out is the previous band, so its rectangles grow in place, and lastBand
            // grows with them to keep the next comparison valid. A hole beside the base adds edges
            // but cuts nothing, and its bands merge back into one rectangle.
            for (size_t i = 0; i < band.size(); ++i) out[out.size() - band.size() + i].bottom = bottom;
            for (RECTL& r : lastBand) r.bottom = bottom;
            continue;
        }
        out.insert(out.end(), band.begin(), band.end());
        // A fully covered band is stored as empty, which keeps the bands above and below the gap
        // from being joined.
        lastBand = band;
    }
    return out;
}

namespace {
XLATEOBJ* newXlate(XlateState state, uint32_t flags) {
    auto* x = newRecord<XLATEOBJ>("eng:xlate");
    if (!x) return nullptr;
    std::lock_guard<std::mutex> g(O().lock);
    x->iUniq = O().uniq++;
    x->flXlate = flags;
    auto& s = O().xlates[x];
    // The state moves into the table before pulXlate is taken, so the pointer refers to the final
    // storage. Map entries do not move, and it holds until DeleteXlate.
    s = std::move(state);
    if (s.kind == XlateState::Kind::Table) {
        x->cEntries = static_cast<uint32_t>(s.table.size());
        x->pulXlate = s.table.data();
    }
    return x;
}
}  // namespace

XLATEOBJ* CreateTrivialXlate() { return newXlate({}, XO_TRIVIAL); }

XLATEOBJ* CreateTableXlate(const std::vector<uint32_t>& table) {
    XlateState s;
    s.kind = XlateState::Kind::Table;
    s.table = table;
    return newXlate(std::move(s), XO_TABLE);
}

XLATEOBJ* CreateBitfieldXlate(const uint32_t source[3], const uint32_t target[3]) {
    XlateState s;
    s.kind = XlateState::Kind::Bitfields;
    for (int i = 0; i < 3; ++i) {
        s.source[i] = source[i];
        s.target[i] = target[i];
    }
    // With no flags and no table exposed, colours have to go through XLATEOBJ_iXlate. Source and
    // target masks must list their channels in the same order.
    return newXlate(std::move(s), 0);
}

XLATEOBJ* CreateToMonoXlate(uint32_t background) {
    XlateState s;
    s.kind = XlateState::Kind::ToMono;
    s.background = background;
    return newXlate(std::move(s), XO_TO_MONO);
}

void DeleteXlate(XLATEOBJ* pxlo) {
    if (!pxlo) return;
    {
        std::lock_guard<std::mutex> g(O().lock);
        // This also destroys the vector behind pulXlate, so neither the record nor its table may
        // be used afterwards.
        O().xlates.erase(pxlo);
    }
    lowmem::Free(pxlo);
}

BRUSHOBJ* CreateSolidBrush(uint32_t colour) {
    auto* b = newRecord<BRUSHOBJ>("eng:brush");
    if (!b) return nullptr;
    b->iSolidColor = colour;
    std::lock_guard<std::mutex> g(O().lock);
    // An empty state has no pattern, which is how the other brush functions recognise a solid
    // brush.
    O().brushes[b] = {};
    return b;
}

BRUSHOBJ* CreatePatternBrush(int32_t width, int32_t height, const std::vector<uint32_t>& pixels, SURFOBJ* target) {
    // The count must match exactly because realization reads pixel y * width + x. The sign checks
    // come first, as a negative size would turn into a huge unsigned one.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) return nullptr;
    auto* b = newRecord<BRUSHOBJ>("eng:brush");
    if (!b) return nullptr;
    b->iSolidColor = kBrushNotSolid;
    std::lock_guard<std::mutex> g(O().lock);
    BrushState& s = O().brushes[b];
    s.pattern = pixels;
    s.width = width;
    s.height = height;
    s.target = target;
    return b;
}

BRUSHOBJ* CreateMonoBrush(const uint8_t rows[8], uint32_t foreground, uint32_t background, SURFOBJ* target) {
    std::vector<uint32_t> pixels(64);
    // Pixel 10 is row 1, column 2, so it tests bit 5 of rows[1]. The expanded colours are kept
    // beside the rows because BrushPattern reports them and realization refuses a brush with no
    // pattern.
    for (uint32_t i = 0; i < 64; ++i) pixels[i] = (rows[i / 8] >> (7 - i % 8)) & 1 ? foreground : background;
    BRUSHOBJ* b = CreatePatternBrush(8, 8, pixels, target);
    if (!b) return nullptr;
    // CreatePatternBrush has released the lock by now; holding it across that call would deadlock.
    std::lock_guard<std::mutex> g(O().lock);
    BrushState& s = O().brushes[b];
    s.mono = true;
    std::memcpy(s.rows, rows, 8);
    s.foreground = foreground;
    s.background = background;
    return b;
}

BRUSHOBJ* CreateHatchBrush(uint32_t style, uint32_t foreground, uint32_t background, SURFOBJ* target) {
    // One row set per hatch style, bit 7 the leftmost pixel.
    static constexpr uint8_t kHatches[6][8] = {
        {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // horizontal
        {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
        {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
        {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
        {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // cross
        {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
    };
    if (style >= 6) return nullptr;
    return CreateMonoBrush(kHatches[style], foreground, background, target);
}

BRUSHOBJ* CreateDitherBrush(uint32_t rgb, SURFOBJ* target) {
    auto dither = reinterpret_cast<uint32_t (*)(void*, uint32_t, uint32_t, uint32_t*)>(Hook(INDEX_DrvDitherColor));
    if (!dither || !target) return nullptr;
    // The hook fills one byte per pixel of an 8 by 8 cell through a 32-bit pointer; each byte is
    // then widened to a pixel value of its own.
    uint8_t indices[64] = {};
    dither(target->dhpdev, 0, rgb & 0xFFFFFF, reinterpret_cast<uint32_t*>(indices));
    std::vector<uint32_t> pixels(indices, indices + 64);
    BRUSHOBJ* b = CreatePatternBrush(8, 8, pixels, target);
    if (!b) return nullptr;
    std::lock_guard<std::mutex> g(O().lock);
    BrushState& s = O().brushes[b];
    s.dither = true;
    // The top byte is cleared so the colour cannot overlap kRealizeDither when the two are
    // combined.
    s.rgb = rgb & 0xFFFFFF;
    return b;
}

// Reports what the driver allocated, even if its hook then failed and pvRbrush stayed null. The
// pointer is borrowed and ends with the next allocation or DeleteBrush.
const void* BrushRealization(const BRUSHOBJ* pbo) {
    std::lock_guard<std::mutex> g(O().lock);
    auto it = O().brushes.find(pbo);
    return it == O().brushes.end() ? nullptr : it->second.realization;
}

void DeleteBrush(BRUSHOBJ* pbo) {
    if (!pbo) return;
    void* realization = nullptr;
    {
        std::lock_guard<std::mutex> g(O().lock);
        auto it = O().brushes.find(pbo);
        // Taken out before the erase, which would otherwise lose the only reliable pointer to the
        // driver's storage.
        if (it != O().brushes.end()) realization = it->second.realization;
        O().brushes.erase(pbo);
    }
    lowmem::Free(realization);
    lowmem::Free(pbo);
}

namespace detail {
// Drops the engine's state but leaves the record's memory alone, unlike EngDeleteClip.
void ForgetClip(const CLIPOBJ* pco) {
    std::lock_guard<std::mutex> g(O().lock);
    O().clips.erase(pco);
}

bool BrushPattern(const BRUSHOBJ* pbo, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
    std::lock_guard<std::mutex> g(O().lock);
    auto it = O().brushes.find(pbo);
    // Solid and unknown brushes return false with the outputs untouched; otherwise the caller gets
    // its own copy of the pixels.
    if (it == O().brushes.end() || it->second.pattern.empty()) return false;
    *pixels = it->second.pattern;
    *width = it->second.width;
    *height = it->second.height;
    return true;
}
}  // namespace detail

}  // namespace platform::engine
