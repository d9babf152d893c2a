// The primary surface's layout switch (tiling.h).
#include "display/driver/tiling.h"

#include <algorithm>

#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"
#include "display/rqm/block_access.h"
#include "display/rqm/engine_setup.h"
#include "display/rqm/queue.h"
#include "include/kvl_ioctl.h"
#include "include/vsl_escape.h"

namespace hlxq {

namespace {

// Converts the on-screen primary between linear and tiled layouts and keeps engine, memory
// manager, miniport and controllers in agreement about it. vSwitchTiling drives the work: it
// checks the displays, unregisters layouts going off, has the pixels converted through a temporary
// block or else by strips, reprograms the controllers, then registers layouts coming on. The
// tiling bits of flStatus are the shared record of the current layout and change only after the
// controllers do, so helpers that need the new layout earlier take it as an argument. Register
// waits are bounded, so a stopped controller delays a switch but cannot hang it.
constexpr uint32_t kBlockTiling = kObMacroTiled | kObMicroTiled;  // 0x42000000
// While this is set, conversion through a temporary block is refused and vProgramScanout computes
// a view position for each controller instead of using the block's start.
constexpr uint32_t kStatusPanning = 0x80;
constexpr uint32_t kStatusOwnBases = 0x200, kStatusWholeView = 0x8;
constexpr uint32_t kBusAgp = 0x1, kBusPciGart = 0x8;
constexpr uint32_t kQueueCpuDriven = 0x1;

// A controller's registers (byte offsets).
struct ControllerRegisters {
    uint32_t address;        // scanout start, written with bit 31
    uint32_t offsetControl;  // 0x8200 macro, 0x2200 micro, bit 16 held during a switch
    uint32_t tileOffset;     // family 44
    uint32_t status;         // bit 0: vertical blank
};
// The index is the controller number, which is also its bit in the active mask.
constexpr ControllerRegisters kControllers[2] = {{0x224, 0x228, 0x350, 0x5C}, {0x324, 0x328, 0x358, 0x3FC}};
constexpr uint32_t kRegSecondGeneral = 0x3F8;
constexpr uint32_t kSecondRunning = 1u << 25;
constexpr uint32_t kVerticalBlank = 0x1;
constexpr uint32_t kHeldBit = 0x10000;
constexpr uint32_t kMacroScan = 0x8000, kMicroScan = 0x2000, kTiledScan = 0x200;
// Bits 12-15 and 28-31 of the tile offset register, the ones outside the x field (0-11) and the y
// field (16-27); they are read back and kept.
constexpr uint32_t kTopBits = 0xF000F000;

// The 2D engine's registers for a copy without the queue.
constexpr uint32_t kRegControl = 0x146C, kRegScissorTopLeft = 0x16EC, kRegScissorBottomRight = 0x16F0;
constexpr uint32_t kRegSourceWord = 0x1428, kRegTargetWord = 0x142C, kRegDirection = 0x16C0;
constexpr uint32_t kRegSourceXY = 0x1434, kRegTargetXY = 0x1438, kRegSize = 0x143C;
constexpr uint32_t kCopyHeader = 0xC0059200;

constexpr uint32_t kTempFlags = 0x1008040, kStripFlags = 0x1008000, kStripFlagsAlt = 0xA000;
// Compared with cTexTiled before a texture-class block is tiled: with eight counted, the next is
// refused.
constexpr uint32_t kMaxTextureTiled = 8;

// A status that never shows what the switch waits for (a controller that
// stopped) must not hang it: after several frames at the lowest refresh the
// switch goes on.
constexpr int64_t kWaitMicroseconds = 200000;

// The storage pointer is cast only after kDsVideo has been seen, so the flag test must stay first.
// Callers must cope with null; vSwitchTiling then converts nothing.
OffscreenBlock* primaryBlock(PDEV* pdev) {
    if (!pdev->primary || !(pdev->primary->flags & kDsVideo)) return nullptr;
    auto* b = static_cast<OffscreenBlock*>(pdev->primary->storage);
    return b && b->state == kObValid ? b : nullptr;
}

// Where the controllers find a block: its place in video memory (the
// allocation's second address word), which the mode set also programs.
uint32_t displayAddress(const OffscreenBlock* b) { return b->regionOffset; }

// Without an instance word the mask is 0, and the loops over active controllers do nothing.
uint32_t activeControllers(const PDEV* pdev) { return pdev->pInstanceWord ? *pdev->pInstanceWord & 3 : 0; }

// Reads 0 when no registers are mapped. A wait for a bit to clear then ends at once, while a wait
// for a bit to set runs to its time bound.
uint32_t readReg(PDEV* pdev, uint32_t offset) {
    volatile uint32_t* r = QueueRegisters(pdev, 0);
    return r ? rqm::RqmReadRegister(r, offset) : 0;
}

void writeReg(PDEV* pdev, uint32_t offset, uint32_t value) {
    if (volatile uint32_t* r = QueueRegisters(pdev, 0)) rqm::RqmWriteRegister(r, offset, value);
}

// Spins until `done` holds or the bound passes.
template <typename Done>
void spinUntil(Done done) {
    // The condition is tested before the clock, so one that already holds costs no pause. Nothing
    // tells the caller whether the condition or the bound ended the wait.
    const int64_t since = rqm::RqmMicroseconds();
    while (!done() && rqm::RqmMicroseconds() - since < kWaitMicroseconds) rqm::RqmPause();
}

// Controller 1 can be stopped although the active mask names it. Waits on it test this as well, so
// that they end at once instead of using up the bound.
bool secondRunning(PDEV* pdev) { return (readReg(pdev, kRegSecondGeneral) & kSecondRunning) != 0; }

// The start of the next vertical blank: the flag goes clear, then set.
void waitNextBlank(PDEV* pdev, uint32_t c) {
    const uint32_t status = kControllers[c].status;
    auto running = [&] { return c == 0 || secondRunning(pdev); };
    // Waiting for clear first keeps a blank already under way from counting, as little of it may
    // be left. Each of the two spins has its own bound, so the call can last about 400 ms.
    spinUntil([&] { return !running() || !(readReg(pdev, status) & kVerticalBlank); });
    spinUntil([&] { return !running() || (readReg(pdev, status) & kVerticalBlank); });
}

// The block tiling bits of flStatus layout bits.
uint32_t blockBitsOf(uint32_t state) {
    // Example: 0x84000, both layouts, becomes 0x42000000.
    return ((state & kStatusMacroTiled) ? kObMacroTiled : 0) | ((state & kStatusMicroTiled) ? kObMicroTiled : 0);
}

// The memory manager's tiling type (1 none, 2 macro, 3 micro, 4 both) of block tiling bits.
uint32_t tilingTypeOf(uint32_t bits) {
    // The test for both bits comes first because either single test would also match a block that
    // has both.
    if ((bits & kBlockTiling) == kBlockTiling) return 4;
    if (bits & kObMacroTiled) return 2;
    return (bits & kObMicroTiled) ? 3 : 1;
}

// Callers use this as the point after which queued copies have run, before they move the
// controllers, reuse a strip or free a block.
void flush(PDEV* pdev) {
    if (rqm::RqmQueue* q = DrawQueue(pdev)) rqm::RqmQsFlush(nullptr, q);
}

bool queued(PDEV* pdev) {
    const rqm::RqmQueue* q = DrawQueue(pdev);
    return q && (pdev->ulBusFlags & (kBusAgp | kBusPciGart)) && (q->flags & kQueueCpuDriven);
}

// One whole-surface copy of `width` x `height` pixels from (0, 0) to (0, 0):
// through the queue, or the engine's registers written directly.
void copySurface(PDEV* pdev, uint32_t source, uint32_t target, uint32_t width, uint32_t height) {
    if (queued(pdev)) {
        // Seven words: the header and the six it announces, its count field holding 5, one less
        // than the body.
        if (uint32_t* c = pEnterQueue(pdev, 7)) {
            *c++ = kCopyHeader;
            *c++ = pdev->ulBltControl | 0xCC0003;
            *c++ = source;
            *c++ = target;
            *c++ = 0;
            *c++ = 0;
            *c++ = width << 16 | height;
            vLeaveQueue(pdev, c);
        }
        return;
    }
    rqm::RqmQueue* q = DrawQueue(pdev);
    if (!q || !q->registers) return;
    rqm::QueueWrite(q, kRegControl, pdev->ulBltControl | 0x52CC3003);
    // Opens the scissor to its full range so that one left by earlier drawing cannot clip the
    // copy.
    rqm::QueueWrite(q, kRegScissorTopLeft, 0);
    rqm::QueueWrite(q, kRegScissorBottomRight, 0x1FFF1FFF);
    rqm::QueueWrite(q, kRegSourceWord, source);
    rqm::QueueWrite(q, kRegTargetWord, target);
    rqm::QueueWrite(q, kRegDirection, 3);
    rqm::QueueWrite(q, kRegSourceXY, 0);
    rqm::QueueWrite(q, kRegTargetXY, 0);
    // The height is in the upper half here, while the packet above has the width there: 1024 x 768
    // is 0x03000400 in this register and 0x04000300 in the packet.
    rqm::QueueWrite(q, kRegSize, height << 16 | width);
}

// The primary's pitch-offset word in layout `state`.
uint32_t primaryWord(const OffscreenBlock* b, uint32_t state) {
    // Both layouts share the same address and pitch and differ only in tiling type. Copying
    // straight from one word to the other would overwrite pixels not yet read, hence the detour
    // through another block.
    return rqm::RqmPitchOffsetWord(b->pitch, tilingTypeOf(blockBitsOf(state)), b->gpu);
}

// `bRetilePrimaryByCopy`: the primary is copied to a temporary block, which
// the controllers show meanwhile, and back in the new layout.
bool bRetilePrimaryByCopy(PDEV* pdev, OffscreenBlock* b, uint32_t from, uint32_t to) {
    // Below, every active controller is pointed at the start of the temporary block, which would
    // lose a panned view's position. The caller goes on to the strips instead.
    if (pdev->flStatus & kStatusPanning) return false;
    // Rounded up so that the last tile row is copied whole: 1050 lines become 1056.
    const uint32_t height = ulAlignUp(b->height, 8);
    OffscreenBlock* temp = pAllocSurfaceBlock(pdev, b->pitch, height, pdev->cBytesPerPixel, kTempFlags);
    if (!temp) return false;
    // A block can come back without being valid; it is returned and the caller falls back to
    // strips.
    if (temp->state != kObValid) {
        vFreeBlock(pdev, temp);
        return false;
    }
    // The temporary block holds the primary's bytes as they lie: it is
    // described in the old layout.
    const uint32_t tempWord = rqm::RqmPitchOffsetWord(temp->pitch, tilingTypeOf(blockBitsOf(from)), temp->gpu);
    // Source and target are both in the old layout, so the controllers can move to the temporary
    // block by address alone, with their layout bits unchanged.
    copySurface(pdev, primaryWord(b, from), tempWord, b->pitchPixels, height);
    for (int i = 0; i < 2; ++i) {
        rqm::RqmQueue* q = pdev->pQueue[i] ? pdev->pQueue[i]->queue : nullptr;
        if (!q || !q->ringBase || !q->registers) continue;
        rqm::QueueWrite(q, kRegControl, (pdev->ulBltControl & 0xF00) | 0x520030D2);
        rqm::QueueWrite(q, kRegScissorTopLeft, 0);
        rqm::QueueWrite(q, kRegScissorBottomRight, 0x1FFF1FFF);
        rqm::QueueWrite(q, kRegTargetWord, tempWord);
        rqm::QueueWrite(q, kRegDirection, 3);
        rqm::QueueWrite(q, kRegTargetXY, 0);
        rqm::QueueWrite(q, kRegSize, temp->height << 16 | temp->width);
    }
    // The copy is done before the controllers show the temporary block.
    flush(pdev);
    const uint32_t active = activeControllers(pdev);
    const uint32_t shown = displayAddress(temp) | 0x80000000u;
    for (uint32_t c = 0; c < 2; ++c)
        if (active & (1u << c)) writeReg(pdev, kControllers[c].address, shown);
    // The primary is about to be overwritten, so first wait until the register reads back the
    // temporary block's address.
    if (active & 1) spinUntil([&] { return readReg(pdev, kControllers[0].address) == shown; });
    if (active & 2) spinUntil([&] { return !secondRunning(pdev) || readReg(pdev, kControllers[1].address) == shown; });
    // The conversion itself: the engine reads in the old layout and writes in the new one, because
    // the two words differ in tiling type.
    copySurface(pdev, tempWord, primaryWord(b, to), b->pitchPixels, height);
    // The block is given back only once the copy out of it has run.
    flush(pdev);
    vFreeBlock(pdev, temp);
    // The caller reprograms the controllers next; waiting here lets that begin at the start of a
    // blank, the last active controller's when both are on.
    for (uint32_t c = 0; c < 2; ++c)
        if (active & (1u << c)) waitNextBlank(pdev, c);
    return true;
}

// `bRetilePrimaryByStrips`: the primary is converted in place, one band of
// lines at a time through a strip block. A band is 8 lines, a whole tile
// row; 16 where a layout with both tilings takes part (its tile rows span
// 16 lines).
bool bRetilePrimaryByStrips(PDEV* pdev, OffscreenBlock* b, uint32_t from, uint32_t to) {
    // Either end of the switch counts: going from macro to both takes 16 lines, going from macro
    // to linear takes 8.
    const bool both = (from & kStatusTiling) == kStatusTiling || (to & kStatusTiling) == kStatusTiling;
    const uint32_t band = both ? 16 : 8;
    OffscreenBlock* strip = pAllocSurfaceBlock(pdev, b->pitch, band, pdev->cBytesPerPixel, kStripFlags);
    if (!strip) strip = pAllocSurfaceBlock(pdev, b->pitch, band, pdev->cBytesPerPixel, kStripFlagsAlt);
    if (!strip) return false;
    if (strip->state != kObValid) {
        vFreeBlock(pdev, strip);
        return false;
    }
    flush(pdev);
    const uint32_t active = activeControllers(pdev);
    // Type 1: the strip is linear whatever the primary's old and new layouts are.
    const uint32_t stripWord = rqm::RqmPitchOffsetWord(strip->pitch, 1, strip->gpu);
    const uint32_t control = pdev->ulBltControl | 0x2CC0003;
    bool waited[2] = {false, false};
    for (uint32_t y = 0; y < b->height; y += band) {
        // The last band may be short: with 1050 lines and bands of 16, it starts at 1040 and has
        // 10.
        const uint32_t n = std::min(band, b->height - y);
        for (uint32_t c = 0; c < 2; ++c) {
            const auto top = static_cast<uint32_t>(std::max<LONG>(pdev->rclView[c].top, 0));
            // Each controller is waited for once, at the first band that reaches its view. With
            // the top at 100 and bands of 8, the band at 88 ends at 96 and is skipped, while the
            // one at 96 waits. A negative top counts as 0.
            if (!(active & (1u << c)) || waited[c] || y + n <= top) continue;
            waited[c] = true;
            const uint32_t status = kControllers[c].status;
            // Unlike waitNextBlank, this accepts a blank already under way.
            spinUntil([&] { return (c == 1 && !secondRunning(pdev)) || (readReg(pdev, status) & kVerticalBlank); });
        }
        uint32_t* p = pEnterQueue(pdev, 14);
        if (!p) break;
        // Two packets: the first takes n lines at y out to the top of the strip, the second puts
        // them back at the same y in the new layout. Because a band covers whole tile rows, the
        // write back lands only on lines already saved; a band cutting through a tile row would
        // destroy pixels of the next band.
        const uint32_t words[14] = {kCopyHeader, control,  primaryWord(b, from), stripWord, y,     0,
                                    b->pitchPixels << 16 | n,
                                    kCopyHeader, control,  stripWord, primaryWord(b, to), 0, y,
                                    b->pitchPixels << 16 | n};
        for (uint32_t w : words) *p++ = w;
        vLeaveQueue(pdev, p);
        // The blank waits run on the CPU, so bands must not pile up in the queue behind them.
        flush(pdev);
    }
    vFreeBlock(pdev, strip);
    return true;
}

// `vFlushAfterTiling`.
void vFlushAfterTiling(PDEV* pdev) {
    // With tiling disabled by flCaps there is neither a flush nor a mark in flStatus.
    if (pdev->flCaps & kCapsDisableTiling) return;
    flush(pdev);
    pdev->flStatus |= kStatusTilingSwitched;
}

}  // namespace

// True when both sides reach the limit and at least one passes it. Against 1600 x 1200, 1920 x
// 1200 exceeds, while 1600 x 1200 itself and 1920 x 1080 do not.
bool bModeExceeds(uint32_t width, uint32_t height, uint32_t w, uint32_t h) {
    return width >= w && height >= h && !(width == w && height == h);
}

bool bTilingModeSizeOk(const PDEV* pdev) {
    if (pdev->flCaps4 & kCaps4TilingAnySize) return true;
    if (bModeExceeds(pdev->cxScreen, pdev->cyScreen, 1600, 1200)) return false;
    const uint32_t heads = pdev->pShared ? pdev->pShared->state : 0;
    const bool both = pdev->flControllers == 3 || ((heads & 0x4) && !(heads & 0x2));
    // With both in use the lower limit applies: 1400 x 1050 passes for a single display but is
    // refused here.
    return !(both && bModeExceeds(pdev->cxScreen, pdev->cyScreen, 1280, 1024));
}

bool bTilingAllowedForDisplays(const PDEV* pdev, uint32_t state) {
    // Linear is accepted before any other test, so turning tiling off is never refused on account
    // of the displays.
    if (!state) return true;
    const uint32_t bpp = pdev->cBytesPerPixel;
    if ((state & kStatusMicroTiled) && !(pdev->ulFamily == 44 && (bpp == 2 || bpp == 4))) return false;
    if ((pdev->flCaps & kCapsDisableTiling) || !QueueRegisters(pdev, 0)) return false;
    // Three bytes per pixel never tile, and one byte does so only on family 44.
    if (!(bpp == 2 || bpp == 4 || (bpp == 1 && pdev->ulFamily == 44))) return false;
    const uint32_t flag = InstanceFlag(pdev);
    for (uint32_t c = 0; c < 2; ++c) {
        if (!(pdev->flControllers & (1u << c))) continue;
        // The first word is the size of the request in bytes, four words of 4.
        uint32_t request[4] = {16, vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, c, flag};
        vslesc::ControllerDisplayInfo info{};
        info.size = sizeof(info);
        // A query that fails is no objection.
        if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_ESCAPE, request, sizeof(request), &info, sizeof(info)) == 0 &&
            (info.status & 3))
            return false;
    }
    return pdev->ulFamily != 44 || bTilingModeSizeOk(pdev);
}

// Leaves block->flags alone: the caller must update them after the call, since the next call
// compares against them to see whether there is anything to do.
bool bSetBlockTiling(PDEV* pdev, OffscreenBlock* block, uint32_t tiling) {
    tiling &= kBlockTiling;
    if ((block->flags & kBlockTiling) == tiling) return true;
    const bool texture = block->flags & kObTextureClass;
    if (tiling) {
        const rqm::RqmMemState* state = pdev->adapter ? rqm::MemState(pdev->adapter) : nullptr;
        if (!state || !(state->tilingClass & 0xFF)) return false;
        if (texture && pdev->cTexTiled >= kMaxTextureTiled) return false;
    }
    OffscreenBlock* primary = primaryBlock(pdev);
    const bool isPrimary = block == primary;
    rqm::RqmAccessRequest r{};
    r.size = sizeof(r);
    r.flags = isPrimary ? 1 : 2;
    r.block = block->handle;
    // Only the primary carries a tiling type; for other blocks both the request and the miniport
    // get 0.
    uint32_t mode = isPrimary ? tilingTypeOf(tiling) : 0;
    r.mode = mode;
    rqm::RqmMemClient* client = MemClient(pdev);
    if (tiling) {
        // The old registration is ended before the miniport's mode changes, and the block is
        // registered again only afterwards.
        rqm::RqmEndBlockAccess(pdev->adapter, client, &r, sizeof(r));
        Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_SET_TILING_MODE, &mode, sizeof(mode), nullptr, 0);
        if (rqm::RqmBeginBlockAccess(pdev->adapter, client, &r, sizeof(r)) != 0) return false;
        if (texture) ++pdev->cTexTiled;
        return true;
    }
    // The count drops only for an access that really ended, and not below zero, where it would
    // wrap and block further textures.
    if (rqm::RqmEndBlockAccess(pdev->adapter, client, &r, sizeof(r)) == 0 && texture && pdev->cTexTiled)
        --pdev->cTexTiled;
    // The primary is registered again at once as type 1, linear. Other blocks stay unregistered.
    if (isPrimary) {
        r.mode = mode = 1;
        Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_SET_TILING_MODE, &mode, sizeof(mode), nullptr, 0);
        rqm::RqmBeginBlockAccess(pdev->adapter, client, &r, sizeof(r));
    }
    return true;
}

// The layout comes from flStatus, not from an argument; vProgramScanout depends on this.
void vComputeScanoutAddress(PDEV* pdev, uint32_t base, uint32_t index, ScanoutWords* out) {
    const ControllerRegisters& k = kControllers[index & 1];
    const bool family44 = pdev->ulFamily == 44;
    out->offsetControl = readReg(pdev, k.offsetControl) & ~0xFu;
    out->tileOffset = family44 ? readReg(pdev, k.tileOffset) & kTopBits : 0;
    const uint32_t bpp = pdev->cBytesPerPixel;
    const OffscreenBlock* b = primaryBlock(pdev);
    // Without a valid primary block the pitch recorded in the PDEV stands in.
    const uint32_t P = b ? b->pitchPixels : pdev->ulPrimaryPitchPixels;
    const auto x = static_cast<uint32_t>(std::max<LONG>(pdev->rclView[index & 1].left, 0));
    const auto y = static_cast<uint32_t>(std::max<LONG>(pdev->rclView[index & 1].top, 0));
    const bool tiled = pdev->flStatus & kStatusTiling;
    uint32_t offset;
    if (tiled && bpp) {
        // Pixels in one tile line of 256 bytes; a tile has 8 such lines, 2048 bytes.
        const uint32_t g = 256 / bpp;
        out->offsetControl |= y % 16;
        out->tileOffset |= (y & 0xFFF) << 16 | (x & 0xFFF);
        // Whole tile rows above, then whole tiles to the left, then the line and pixel within the
        // tile. Example with 4 bytes per pixel, P 1024, x 100, y 20: g is 64, the first term
        // (16384 + 36) * 4 = 65680, the second (8 | 4) * 256 = 3072, together 68752.
        offset = (P * (y / 8) * 8 + x % g) * bpp + ((x / g) << 3 | (y & 7)) * 256;
    } else {
        offset = bpp * (x + y * P);
    }
    // Family 44 takes the view's position from tileOffset, so the address stays at the base;
    // adding the offset would count the position twice.
    if (family44 && tiled) {
        out->address = base;
        return;
    }
    if (bpp == 3) offset -= offset % 24;
    out->address = base + offset;
}

void vProgramScanout(PDEV* pdev, uint32_t state) {
    const OffscreenBlock* b = primaryBlock(pdev);
    const uint32_t primary = b ? displayAddress(b) : 0;
    const uint32_t active = activeControllers(pdev);
    for (uint32_t c = 0; c < 2; ++c) {
        if (!(active & (1u << c))) continue;
        const ControllerRegisters& k = kControllers[c];
        ScanoutWords w{};
        if (pdev->flStatus & kStatusPanning) {
            // A controller's own base is used only when the whole-view bit is clear; otherwise
            // both views start from the primary.
            const bool own = (pdev->flStatus & kStatusOwnBases) && !(pdev->flStatus & kStatusWholeView);
            const uint32_t saved = pdev->flStatus;
            // vSwitchTiling updates flStatus only after this function returns, so the new layout
            // is put in for the length of the call and the saved value restored straight after.
            // Without this the view would be computed for the old layout.
            pdev->flStatus = (saved & ~kStatusTiling) | (state & kStatusTiling);
            vComputeScanoutAddress(pdev, own ? pdev->ulScanoutBase[c] : primary, c, &w);
            pdev->flStatus = saved;
        } else {
            w.address = primary;
            w.offsetControl = readReg(pdev, k.offsetControl) & ~0xFu;
            w.tileOffset = pdev->ulFamily == 44 ? readReg(pdev, k.tileOffset) & kTopBits : 0;
        }
        writeReg(pdev, k.address, w.address | 0x80000000u);
        // The swap clients tell a flipped page from the primary by this word.
        if (c == 0) pdev->ulPrimaryDisplayOffset = w.address | 0x80000000u;
        if (pdev->ulFamily == 44) writeReg(pdev, k.tileOffset, w.tileOffset);
        // The old layout bits go out before the new ones come in. kTiledScan accompanies either
        // layout, so macro alone sets 0x8200 and linear leaves all three clear.
        uint32_t v = w.offsetControl & ~(kMacroScan | kMicroScan | kTiledScan);
        if (state & kStatusMacroTiled) v |= kMacroScan | kTiledScan;
        if (state & kStatusMicroTiled) v |= kMicroScan | kTiledScan;
        writeReg(pdev, k.offsetControl, v & 0x7FFFFFFF);
    }
}

void vSwitchTiling(PDEV* pdev, uint32_t state) {
    if (!(pdev->flStatus & kStatusSurfaceEnabled)) return;
    state &= kStatusTiling;
    const uint32_t current = pdev->flStatus & kStatusTiling;
    const uint32_t changed = (state ^ current) & kStatusTiling;
    // Example: from macro (0x4000) to micro (0x80000), changed is 0x84000, on is 0x80000 and off
    // is 0x4000.
    const uint32_t on = changed & ~current, off = changed & current;
    const uint32_t active = activeControllers(pdev);
    uint32_t held[2] = {0, 0};
    for (uint32_t c = 0; c < 2; ++c) {
        if (!(active & (1u << c))) continue;
        const uint32_t v = readReg(pdev, kControllers[c].offsetControl);
        // Bit 16 is cleared for the length of the switch; its old value is kept for each
        // controller and put back by the last loop.
        held[c] = v & kHeldBit;
        writeReg(pdev, kControllers[c].offsetControl, v & ~kHeldBit & 0x7FFFFFFF);
    }
    OffscreenBlock* b = primaryBlock(pdev);
    bool ended = false;  // the conversion failed: the state stays and nothing more is done
    if (changed && b) {
        if (!bTilingAllowedForDisplays(pdev, state)) {
            // Refused: the controllers show the primary linear.
            if (on) {
                const uint32_t layouts = ((on & kStatusMacroTiled) ? kMacroScan : 0) | ((on & kStatusMicroTiled) ? kMicroScan : 0);
                for (uint32_t c = 0; c < 2; ++c) {
                    if (!(active & (1u << c))) continue;
                    writeReg(pdev, kControllers[c].address, displayAddress(b) | 0x80000000u);
                    if (c == 0) pdev->ulPrimaryDisplayOffset = displayAddress(b) | 0x80000000u;
                    const uint32_t v = readReg(pdev, kControllers[c].offsetControl);
                    writeReg(pdev, kControllers[c].offsetControl, v & ~layouts & 0x7FFFFFFF);
                }
            }
        } else if (!on || !(on & kStatusMacroTiled) ||
                   (bTilingAllowed(pdev, b->pitch, b->flags) && displayAddress(b) % 4096 == 0)) {
            // Turning macro tiling on gets here only if bTilingAllowed accepts the block and its
            // address is a multiple of 4096; otherwise pixels and state stay as they are. Other
            // changes skip those two tests.
            bool converted = true;
            // Layouts going off are unregistered before the pixels move, while those coming on are
            // registered only once the controllers show them. Going from both to macro leaves
            // 0x2000000 registered here.
            if (off) {
                bSetBlockTiling(pdev, b, blockBitsOf(current & ~off));
                b->flags &= ~blockBitsOf(off);
                b->pitchOffset = ulBlockPitchOffset(b);
            }
            if ((changed & kStatusMacroTiled) || ((changed & kStatusMicroTiled) && pdev->ulFamily == 44))
                converted = bRetilePrimaryByCopy(pdev, b, current, state) ||
                            bRetilePrimaryByStrips(pdev, b, current, state);
            ended = !converted;
            if (converted) {
                // The engine must have finished writing the new layout before the controllers
                // start to read it.
                flush(pdev);
                vProgramScanout(pdev, state);
                if (on) {
                    bSetBlockTiling(pdev, b, blockBitsOf(state));
                    b->flags |= blockBitsOf(on);
                    b->pitchOffset = ulBlockPitchOffset(b);
                }
                // Comes last, as the steps above still work from the old layout in flStatus.
                pdev->flStatus = (pdev->flStatus & ~kStatusTiling) | state;
            }
        }
    }
    if (on && !ended) vFlushAfterTiling(pdev);
    for (uint32_t c = 0; c < 2; ++c) {
        if (!(active & (1u << c))) continue;
        // Read afresh, because vProgramScanout may have rewritten the register since the first
        // loop.
        const uint32_t v = readReg(pdev, kControllers[c].offsetControl);
        writeReg(pdev, kControllers[c].offsetControl, ((v & ~kHeldBit) | held[c]) & 0x7FFFFFFF);
    }
}

bool bEnableTiling(PDEV* pdev, bool force) {
    if (!force && (pdev->flCaps3 & kCaps3NoPrimaryTiling)) return false;
    // Wipes whatever the records held, so this has to come before the switch.
    for (rqm::RqmAccessRequest& r : pdev->BlockAccess) {
        r = {};
        r.size = sizeof(r);
        r.flags = 4;
    }
    vSwitchTiling(pdev, kStatusMacroTiled);
    // True means only that the switch was permitted. vSwitchTiling reports nothing, so flStatus
    // has to be read to learn whether the primary is now tiled.
    return true;
}

void vDisableTiling(PDEV* pdev, bool force) {
    // With the flCaps3 bit set, a primary tiled by a forced enable goes linear only through a
    // forced disable.
    if (force || !(pdev->flCaps3 & kCaps3NoPrimaryTiling)) vSwitchTiling(pdev, 0);
}

}  // namespace hlxq
