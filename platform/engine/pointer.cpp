// The engine's pointer and palette calls into the display driver: shapes
// and moves go to DrvSetPointerShape and DrvMovePointer; a shape the driver
// declines the engine draws itself, saving the pixels under it through the
// driver's copy hook. Palette colours go to DrvSetPalette.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/engine/engine_state.h"

using namespace platform::engine;
using platform::engine::detail::Log;

namespace {

using platform::engine::detail::kMaxDisplays;

// One display's pointer: the shape's surfaces, and for an engine-drawn
// pointer the pixels it covers.
struct Pointer {
    Pointer() = default;
    // The struct owns surface handles that release gives back, and a copy would give them back
    // twice. There is no destructor to do it, so release has to run before a record is dropped,
    // except in ForgetPointers.
    Pointer(const Pointer&) = delete;
    // A copy of the caller's shape: SetPointerShape compares the next shape with it, and
    // drawSoftware reads its planes.
    PointerShape shape;
    HSURF mask = 0, colour = 0;
    // The mask and colour surfaces stay locked from makeSurfaces to release, so these pointers can
    // be handed to the driver at any time between.
    SURFOBJ* maskSo = nullptr;
    SURFOBJ* colourSo = nullptr;
    // Set from the driver's last answer to the shape; MovePointer uses it to choose between
    // drawing and the driver's hook.
    bool software = false;
    // True only while the engine's image is on the screen, which is when `under` and `saved`
    // describe pixels to put back.
    bool shown = false;
    RECTL under{};     // screen area the saved pixels came from
    HSURF saved = 0;   // device-format copy of that area
};

std::array<std::unique_ptr<Pointer>, kMaxDisplays>& Pointers() {
    // An empty slot means the display has no pointer shape.
    static auto* p = new std::array<std::unique_ptr<Pointer>, kMaxDisplays>();
    return *p;
}

// The screen as the hooks receive it.
SURFOBJ Screen(const DisplayState* d) {
    SURFOBJ so{};
    // If the lock fails the result stays zeroed apart from dhpdev. Its size is then 0 x 0, and
    // drawSoftware clips the pointer away.
    if (SURFOBJ* locked = EngLockSurface(d->surface)) {
        so = *locked;
        EngUnlockSurface(locked);
    }
    so.dhpdev = d->pdev;
    return so;
}

// Unlocks before it deletes and clears both references, so a second call on the same pair does
// nothing.
void freeSurface(HSURF& h, SURFOBJ*& so) {
    if (so) EngUnlockSurface(so);
    if (h) EngDeleteSurface(h);
    h = 0;
    so = nullptr;
}

void release(Pointer& p) {
    freeSurface(p.mask, p.maskSo);
    freeSurface(p.colour, p.colourSo);
    // The saved copy is locked only during use, so there is no lock to undo here.
    SURFOBJ* none = nullptr;
    freeSurface(p.saved, none);
}

// Bytes in a 1-bit row padded to 32 bits: width 32 takes 4 bytes, width 33 takes 8.
int32_t rowBytes(int32_t width) { return ((width + 31) / 32) * 4; }

// The mask surface (AND over XOR) and the colour surface of a shape.
bool makeSurfaces(Pointer& p) {
    const PointerShape& s = p.shape;
    const int32_t pitch = rowBytes(s.width);
    const size_t plane = static_cast<size_t>(pitch) * s.height;
    // The copies below trust these sizes, so a shape whose planes are shorter than its dimensions
    // is refused first. A false return can leave surfaces behind in p, and the caller has to
    // release them.
    if (s.width <= 0 || s.height <= 0 || s.andPlane.size() < plane) return false;
    const bool colour = !s.colour.empty();
    if (!colour && s.xorPlane.size() < plane) return false;
    if (colour && s.colour.size() < static_cast<size_t>(s.width) * s.height) return false;
    // Double height holds the AND plane with the XOR plane below it. A 32 x 32 shape has a pitch
    // of 4 and a plane of 128 bytes, so XOR starts at byte 128, row 32.
    p.mask = EngCreateBitmap(s.width, 2 * s.height, pitch, BMF_1BPP, BMF_TOPDOWN, nullptr);
    p.maskSo = p.mask ? EngLockSurface(p.mask) : nullptr;
    if (!p.maskSo) return false;
    auto* bits = static_cast<uint8_t*>(p.maskSo->pvScan0);
    std::memcpy(bits, s.andPlane.data(), plane);
    // A colour shape carries its picture in the colour surface, so the XOR half is cleared.
    if (colour) std::memset(bits + plane, 0, plane);
    else std::memcpy(bits + plane, s.xorPlane.data(), plane);
    if (!colour) return true;
    p.colour = EngCreateBitmap(s.width, s.height, s.width * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
    p.colourSo = p.colour ? EngLockSurface(p.colour) : nullptr;
    if (!p.colourSo) return false;
    std::memcpy(p.colourSo->pvScan0, s.colour.data(), static_cast<size_t>(s.width) * s.height * 4);
    return true;
}

bool bitOf(const std::vector<uint8_t>& plane, int32_t pitch, int32_t x, int32_t y) {
    // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted right by 5.
    return (plane[static_cast<size_t>(y) * pitch + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// A 0x00RRGGBB colour in a 16- or 32-bit screen format.
uint32_t toDevice(uint32_t format, uint32_t rgb) {
    if (format != BMF_16BPP) return rgb;
    // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF0000 becomes 0xF800 and 0xFFFFFF
    // becomes 0xFFFF.
    return ((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F);
}

uint32_t readPixel(const SURFOBJ* so, int32_t x, int32_t y) {
    const uint8_t* row = static_cast<const uint8_t*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    // Starts at zero because a 16-bit pixel fills only two of the four bytes. Formats other than
    // 16 and 32 bits must not reach this; drawSoftware turns them away.
    uint32_t v = 0;
    std::memcpy(&v, row + x * (so->iBitmapFormat == BMF_16BPP ? 2 : 4), so->iBitmapFormat == BMF_16BPP ? 2 : 4);
    return v;
}

// A plain copy: ROP 0xCC in both bytes of the ROP4, so neither mask nor brush is needed.
BOOL copyBits(SURFOBJ* dst, SURFOBJ* src, RECTL* r, POINTL* at) {
    return BitBltSurfaces(dst, src, nullptr, nullptr, nullptr, r, at, nullptr, nullptr, nullptr, 0xCCCC);
}

// Puts the saved pixels back.
void eraseSoftware(const DisplayState* d, Pointer& p) {
    if (!p.shown || !p.saved) return;
    SURFOBJ screen = Screen(d);
    SURFOBJ* saved = EngLockSurface(p.saved);
    POINTL origin{0, 0};
    if (saved) copyBits(&screen, saved, &p.under, &origin);
    if (saved) EngUnlockSurface(saved);
    p.shown = false;
}

// Saves the pixels under the pointer at (x, y) and draws it there: the
// shape composed over a copy of them goes back through the copy hook.
void drawSoftware(const DisplayState* d, Pointer& p, int32_t x, int32_t y) {
    // The old image has to go first; otherwise the save below could take the pointer's own pixels
    // for the background and put them back later.
    eraseSoftware(d, p);
    const uint32_t format = d->devmode.dmBitsPerPel == 16   ? BMF_16BPP
                            : d->devmode.dmBitsPerPel == 32 ? BMF_32BPP
                                                            : 0;
    // A negative x hides the pointer: the old image is already erased and nothing new is drawn.
    if (x < 0 || (format != BMF_16BPP && format != BMF_32BPP)) return;
    const PointerShape& s = p.shape;
    SURFOBJ screen = Screen(d);
    // Places the shape so that its hot spot falls on (x, y), then cuts it to the screen.
    RECTL r{x - s.xHot, y - s.yHot, x - s.xHot + s.width, y - s.yHot + s.height};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, screen.sizlBitmap[0]);
    r.bottom = std::min(r.bottom, screen.sizlBitmap[1]);
    if (r.left >= r.right || r.top >= r.bottom) return;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const int32_t bpp = format == BMF_16BPP ? 2 : 4;
    SURFOBJ* none = nullptr;
    // The clipped size can differ from one position to the next, so the save surface is made anew
    // each time.
    freeSurface(p.saved, none);
    // Rows are padded to 4 bytes: 5 pixels of 2 bytes take 12.
    p.saved = EngCreateBitmap(w, h, ((w * bpp) + 3) & ~3, format, BMF_TOPDOWN, nullptr);
    // The image is composed off the screen, which then receives the finished picture in one copy.
    HSURF composedH = EngCreateBitmap(w, h, ((w * bpp) + 3) & ~3, format, BMF_TOPDOWN, nullptr);
    SURFOBJ* saved = p.saved ? EngLockSurface(p.saved) : nullptr;
    SURFOBJ* composed = composedH ? EngLockSurface(composedH) : nullptr;
    if (saved && composed) {
        RECTL all{0, 0, w, h};
        POINTL from{r.left, r.top}, origin{0, 0};
        copyBits(saved, &screen, &all, &from);
        copyBits(composed, saved, &all, &origin);
        const int32_t pitch = rowBytes(s.width);
        for (int32_t row = 0; row < h; ++row) {
            for (int32_t col = 0; col < w; ++col) {
                // Goes from the clipped area back to the shape's own pixels. With x = 5, a hot
                // spot of 8 and a left edge cut from -3 to 0, column 0 reads shape column 3.
                const int32_t sx = r.left + col - (x - s.xHot), sy = r.top + row - (y - s.yHot);
                const bool andBit = bitOf(s.andPlane, pitch, sx, sy);
                uint32_t v = readPixel(saved, col, row);
                if (!s.colour.empty()) {
                    const uint32_t c = toDevice(format, s.colour[static_cast<size_t>(sy) * s.width + sx]);
                    // Where the AND bit is 0 the colour replaces the screen; where it is 1 the
                    // colour is XORed in, so a zero colour there leaves the screen as it is.
                    v = andBit ? v ^ c : c;
                } else {
                    const bool xorBit = bitOf(s.xorPlane, pitch, sx, sy);
                    const uint32_t white = toDevice(format, 0xFFFFFF);
                    // AND and XOR bits choose between four results: 0,0 black, 0,1 white, 1,0 the
                    // screen unchanged, 1,1 the screen inverted.
                    v = andBit ? (xorBit ? v ^ white : v) : (xorBit ? white : 0);
                }
                detail::PutPixel(composed, col, row, v);
            }
        }
        copyBits(&screen, composed, &r, &origin);
        // The clipped rectangle has the size of `saved`, so eraseSoftware can copy back from its
        // origin.
        p.under = r;
        p.shown = true;
    }
    // Also reached when a surface could not be made. Nothing was drawn then, and `shown` is still
    // false from the erase.
    if (saved) EngUnlockSurface(saved);
    if (composed) EngUnlockSurface(composed);
    if (composedH) EngDeleteSurface(composedH);
}

}  // namespace

namespace platform::engine {

namespace detail {

// Gives the surfaces back without restoring the screen under an engine-drawn pointer.
void DropPointer(uint32_t index) {
    if (index >= kMaxDisplays || !Pointers()[index]) return;
    release(*Pointers()[index]);
    Pointers()[index].reset();
}

void ForgetPointers() {
    // The surfaces went with the reset: the records go without touching them.
    for (auto& p : Pointers()) p.reset();
}

}  // namespace detail

// Sets, replaces or, with a null shape, removes the pointer of a display. Returns 0 when the
// display has no device, SPS_DECLINE when the shape is malformed, the driver declines or there is
// no hook, and otherwise the driver's own answer.
uint32_t SetPointerShape(uint32_t index, const PointerShape* shape, int32_t x, int32_t y) {
    const DisplayState* d = Display(index);
    if (index >= kMaxDisplays || !d || !d->pdev) return 0;
    std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(index));
    auto& slot = Pointers()[index];
    // Must run before release, which deletes the saved pixels.
    if (slot) eraseSoftware(d, *slot);
    // An unchanged shape keeps its surfaces; the driver is still called with them below.
    const bool same = slot && shape && slot->shape.width == shape->width && slot->shape.height == shape->height &&
                      slot->shape.xHot == shape->xHot && slot->shape.yHot == shape->yHot &&
                      slot->shape.andPlane == shape->andPlane && slot->shape.xorPlane == shape->xorPlane &&
                      slot->shape.colour == shape->colour;
    if (!same) {
        if (slot) release(*slot);
        slot.reset();
        if (shape) {
            slot = std::make_unique<Pointer>();
            slot->shape = *shape;
            // The surfaces may be half made, so release cleans up before the slot is emptied. The
            // earlier pointer is gone by then, and the driver is not called.
            if (!makeSurfaces(*slot)) {
                release(*slot);
                slot.reset();
                return SPS_DECLINE;
            }
        }
    }
    auto set = reinterpret_cast<PFN_DrvSetPointerShape>(Hook(INDEX_DrvSetPointerShape));
    SURFOBJ screen = Screen(d);
    const PointerShape* s = slot ? &slot->shape : nullptr;
    // Stays as it is when the driver has no hook, so the engine draws the pointer then too.
    uint32_t answer = SPS_DECLINE;
    if (set)
        answer = set(&screen, slot ? slot->maskSo : nullptr, slot ? slot->colourSo : nullptr, nullptr,
                     s ? s->xHot : 0, s ? s->yHot : 0, x, y, nullptr, 0);
    Log("DrvSetPointerShape(display %u, %d x %d at %d, %d) = %u", index, s ? s->width : 0, s ? s->height : 0, x, y,
        answer);
    if (slot) {
        slot->software = answer == SPS_DECLINE;
        if (slot->software) drawSoftware(d, *slot, x, y);
    }
    return answer;
}

void MovePointer(uint32_t index, int32_t x, int32_t y) {
    const DisplayState* d = Display(index);
    if (index >= kMaxDisplays || !d || !d->pdev) return;
    std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(index));
    auto& slot = Pointers()[index];
    // An engine-drawn pointer moves by being redrawn; drawSoftware erases the old position itself,
    // and the driver is not told.
    if (slot && slot->software) {
        drawSoftware(d, *slot, x, y);
        return;
    }
    auto move = reinterpret_cast<PFN_DrvMovePointer>(Hook(INDEX_DrvMovePointer));
    SURFOBJ screen = Screen(d);
    if (move) move(&screen, x, y, nullptr);
}

bool EngineDrawsPointer(uint32_t index) {
    return index < kMaxDisplays && Pointers()[index] && Pointers()[index]->software;
}

bool SetPaletteColours(uint32_t index, uint32_t start, const std::vector<uint32_t>& colours) {
    const DisplayState* d = Display(index);
    auto setPalette = reinterpret_cast<PFN_DrvSetPalette>(Hook(INDEX_DrvSetPalette));
    if (!d || !d->pdev || !setPalette || colours.empty()) return false;
    std::lock_guard<std::recursive_mutex> g(detail::DeviceLock(index));
    // The engine's palette holds the entries from `start` on at their own
    // places, so PALOBJ_cGetColors(start, n) reads exactly the new ones.
    std::vector<uint32_t> all(start + colours.size(), 0);
    // With start = 10 and 3 colours the table has 13 entries: 0 to 9 are zero and 10 to 12 hold
    // the new ones.
    std::copy(colours.begin(), colours.end(), all.begin() + start);
    HENGPALETTE h = EngCreatePalette(PAL_INDEXED, static_cast<uint32_t>(all.size()), all.data(), 0, 0, 0);
    if (!h) return false;
    // The object and its palette exist only for the duration of the hook call; the palette is
    // deleted as soon as the driver returns.
    PALOBJ palo{h};
    const int32_t ok = setPalette(d->pdev, &palo, 0, start, static_cast<uint32_t>(colours.size()));
    EngDeletePalette(h);
    Log("DrvSetPalette(display %u, %u + %zu) = %d", index, start, colours.size(), ok);
    return ok != 0;
}

}  // namespace platform::engine
