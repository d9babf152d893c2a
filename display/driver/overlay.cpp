// The client overlay. The surface mirrors the desktop 1:1, so the scaler's
// source rectangle is its destination; the registers are programmed between
// the scaler's update lock and unlock, alternating between its two buffer
// register sets.
#include "display/driver/overlay.h"

#include <algorithm>
#include <cstring>

#include "display/driver/draw_queue.h"
#include "display/driver/driver.h"
#include "display/driver/offscreen.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/pool.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"
#include "include/display_services.h"
#include "include/kvl_ioctl.h"
#include "include/rqm_records.h"

namespace hlxq {

namespace {

// Overlay registers (byte offsets in queue 0's register block).
constexpr uint32_t kRegDestStart = 0x400, kRegDestEnd = 0x404;
// Second destination pair, written in place of the first when kCaps3AltDest is set and the family
// is in groupA; kControlAltDest is kept in step with the pair in use.
constexpr uint32_t kRegDestStartAlt = 0x600, kRegDestEndAlt = 0x604;
constexpr uint32_t kRegLock = 0x410;
constexpr uint32_t kRegControl = 0x420;
constexpr uint32_t kRegVerticalIncrement = 0x424;
constexpr uint32_t kRegVerticalPhase0 = 0x428, kRegVerticalPhase1 = 0x42C;
constexpr uint32_t kRegHeightLimit0 = 0x430, kRegHeightLimit1 = 0x434;
constexpr uint32_t kRegLocalBase = 0x43C;
constexpr uint32_t kRegBuffer0[4] = {0x440, 0x444, 0x448, 0x460};  // three bases, pitch
constexpr uint32_t kRegBuffer1[4] = {0x44C, 0x450, 0x454, 0x464};
constexpr uint32_t kRegBufferControl = 0x470;
constexpr uint32_t kRegBufferArm = 0x474;
constexpr uint32_t kRegStep = 0x480;
constexpr uint32_t kRegDecimation = 0x484;
constexpr uint32_t kRegHorizontalPhase0 = 0x488, kRegHorizontalPhase1 = 0x48C;
constexpr uint32_t kRegXRange[3] = {0x494, 0x498, 0x49C};
constexpr uint32_t kRegFetch = 0x4A0;
constexpr uint32_t kRegVideoKeyLow = 0x4E4, kRegVideoKeyHigh = 0x4E8;
constexpr uint32_t kRegGraphicsKeyLow = 0x4EC, kRegGraphicsKeyHigh = 0x4F0;
constexpr uint32_t kRegKeyControl = 0x4F4;
constexpr uint32_t kRegMemoryLocation = 0x148;
constexpr uint32_t kRegPllIndex = 0x08, kRegPllData = 0x0C;
constexpr uint32_t kRegDisplayStatus = 0x5C;

constexpr uint32_t kControlRun = 1u << 30, kControlDisable = 1u << 31, kControlAltDest = 1u << 14;
constexpr uint32_t kLockRequest = 0x1, kLockGranted = 0x8;
constexpr uint32_t kCaps3AltDest = 0x2000;
constexpr uint32_t kStatusPanelScaled = 0x8000000;  // the view is scaled to the panel

// The update lock is granted at the next frame; a controller that never
// grants it must not hang the escape.
constexpr int64_t kLockWaitMicroseconds = 200000;

// The 2D fill that paints the key (type-3 packet, opcode 0x9A).
constexpr uint32_t kFillHeader = 0xC0049A00;
constexpr uint32_t kFillSurfaceControl = 0xF03402, kFillBufferControl = 0xF03202;
constexpr uint32_t kFillControlKept = 0xD0;
constexpr uint32_t kFillDwords = 18;

// Block requests.
constexpr uint32_t kClientBlockFlags = 0x4010C21;
constexpr uint32_t kSurfaceBlockFlags = 0x1200000;
constexpr uint32_t kFreeBlockMode = 4;
constexpr uint32_t kVslFormat565 = 7;

// Families in this group may use the alternate destination registers, have control bits 5-7
// cleared when the overlay goes on, and have their clock shift read from the PLL.
bool groupA(uint32_t family) {
    switch (family) {
        case 5: case 6: case 7: case 22: case 23: case 42: case 43: return true;
        default: return false;
    }
}
bool readsClockShift(uint32_t family) { return groupA(family) || family == 8 || family == 47 || family == 48; }

volatile uint32_t* regs(const PDEV* pdev) { return QueueRegisters(pdev, 0); }
// Reads 0 when queue 0 has no register block, just as wr drops its write then, so the sequences
// below run through without hardware. A wait on a bit must test regs() itself.
uint32_t rd(const PDEV* pdev, uint32_t reg) {
    volatile uint32_t* r = regs(pdev);
    return r ? rqm::RqmReadRegister(r, reg) : 0;
}
void wr(const PDEV* pdev, uint32_t reg, uint32_t value) {
    if (volatile uint32_t* r = regs(pdev)) rqm::RqmWriteRegister(r, reg, value);
}

ClientOverlay& ov(PDEV* pdev) { return pdev->overlay; }

// Compares edges for equality, so a rectangle whose edges are reversed does not count as empty
// here.
bool emptyRect(const RECTL& r) { return r.right == r.left || r.bottom == r.top; }

// ---- miniport ----

BOOL commandFormat(PDEV* pdev, const OffscreenBlock* block) {
    uint32_t words[3] = {block->pitch, block->height, kVslFormat565};
    // The answer word is not read; the engine wants a buffer behind any size.
    uint32_t answer = 0;
    // The call returns 0 on success, which this turns into TRUE.
    return Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND, words, sizeof words, &answer, 4) == 0;
}

BOOL bVslOverlayFormat(PDEV* pdev, const OffscreenBlock* block) {
    // Refused while the overlay is on. vUpdateOverlay calls commandFormat directly because it may
    // have to repeat the command in that state.
    if (pdev->flStatus & kStatusOverlayOn) return FALSE;
    return commandFormat(pdev, block);
}

void vVslClearOverlay(PDEV* pdev) {
    uint32_t in = 0, out = 0;
    Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE, &in, 4, &out, 4);
}

// ---- blocks ----

BOOL bAllocClientBlock(PDEV* pdev, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                       rqm::RqmBlockDescription* reply) {
    rqm::RqmAllocRequest r{};
    r.size = sizeof r;
    r.flags = kClientBlockFlags;
    r.heap = pdev->hBitmapHeap;
    r.slot = 0;
    r.type = 1;
    // In bits: the client buffers ask for 1 byte per pixel, which gives 8 here.
    r.bpp = 8 * bytesPerPixel;
    r.width = width;
    r.height = height;
    std::memset(reply, 0, sizeof *reply);
    reply->size = sizeof *reply;
    return rqm::RqmAllocBlock(pdev->adapter, MemClient(pdev), &r, sizeof r, reply, sizeof *reply) == 0;
}

BOOL bFreeClientBlock(PDEV* pdev, uint32_t handle) {
    rqm::RqmBlockOp op{};
    op.size = sizeof op;
    op.flags = kFreeBlockMode;
    op.heap = pdev->hBitmapHeap;
    op.block = handle;
    return rqm::RqmFreeBlock(pdev->adapter, MemClient(pdev), &op, sizeof op) == 0;
}

// Fills `out` with one block description, without the CPU address. On failure `out` is left
// untouched.
BOOL bQueryBlock(PDEV* pdev, uint32_t handle, void* out) {
    rqm::RqmBlockOp op{};
    op.size = sizeof op;
    op.heap = pdev->hBitmapHeap;
    op.block = handle;
    rqm::RqmBlockDescription reply{};
    reply.size = sizeof reply;
    if (rqm::RqmQueryBlock(pdev->adapter, MemClient(pdev), &op, sizeof op, &reply, sizeof reply) != 0) return FALSE;
    // The record goes back to an escape caller in user mode: the kernel's
    // address of the block is none of its business.
    reply.cpu = 0;
    std::memcpy(out, &reply, sizeof reply);
    return TRUE;
}

uint8_t* record(void* out, int i) { return static_cast<uint8_t*>(out) + i * dsvc::kBlockDescriptionBytes; }

BOOL bQueryOverlayBlocks(PDEV* pdev, void* out) {
    const ClientOverlay& o = ov(pdev);
    // The record order differs from the handle order: handles[1] answers in record 2 and
    // handles[2] in record 1, the same places bAllocOverlay gives buffer1 and buffer2. Both paths
    // must keep this mapping, or a second client would see the buffers swapped.
    return bQueryBlock(pdev, o.handles[0], record(out, 0)) && bQueryBlock(pdev, o.handles[1], record(out, 2)) &&
           bQueryBlock(pdev, o.handles[2], record(out, 1));
}

// A client buffer's record: no memory of its own to free through the
// allocator (the buffer goes back with bFreeClientBlock first).
void vDropClientRecord(PDEV* pdev, OffscreenBlock*& b) {
    // The pointer is taken by reference and cleared, so a repeated call for the same buffer does
    // nothing.
    if (!b) return;
    b->handle = 0;
    vFreeBlock(pdev, b);
    b = nullptr;
}

// Allocates one client buffer, wraps it in a record on the block list and copies its description
// to `out`. At 1 byte per pixel the width serves as the pitch too. On failure it returns null and
// `out` is not written.
OffscreenBlock* pClientBuffer(PDEV* pdev, uint32_t width, uint32_t height, void* out) {
    rqm::RqmBlockDescription reply;
    if (!bAllocClientBlock(pdev, width, height, 1, &reply)) return nullptr;
    OffscreenBlock* b = pAllocBlockRecord(pdev, pdev->hBitmapHeap, reply, width, height, 1, 0);
    if (!b) return nullptr;  // the record's failure already gave the block back
    vLinkBlock(pdev, b);
    reply.cpu = 0;  // towards the escape caller, as every record of the reply
    std::memcpy(out, &reply, sizeof reply);
    return b;
}

// ---- registers ----

void vOverlayLock(PDEV* pdev) {
    wr(pdev, kRegLock, rd(pdev, kRegLock) | kLockRequest);
    const int64_t since = rqm::RqmMicroseconds();
    // The register block is tested on each turn because rd gives 0 without one, which would
    // otherwise look like a lock that is still pending until the time runs out. After a timeout
    // the caller carries on and programs the registers anyway.
    while (regs(pdev) && !(rd(pdev, kRegLock) & kLockGranted)) {
        if (rqm::RqmMicroseconds() - since >= kLockWaitMicroseconds) {
            rqm::RqmDebugPrint("hlxq: overlay: update lock not granted within 200 ms\n");
            break;
        }
    }
}

void vOverlayUnlock(PDEV* pdev) {
    wr(pdev, kRegLock, rd(pdev, kRegLock) & ~kLockRequest);
    wr(pdev, kRegDisplayStatus, rd(pdev, kRegDisplayStatus) | 0x2);
}

void vSetVideoKey(PDEV* pdev, uint32_t key) {
    uint32_t low, high;
    vVideoKeyWords(key, &low, &high);
    wr(pdev, kRegVideoKeyLow, low);
    wr(pdev, kRegVideoKeyHigh, high);
}

void vSetGraphicsKey(PDEV* pdev, uint32_t key) {
    const auto* primary = pdev->primary ? static_cast<const OffscreenBlock*>(pdev->primary->storage) : nullptr;
    // At 2 bytes per pixel the depth alone cannot tell 555 from 565, so the primary's format code
    // decides. Without a primary, 565 is assumed.
    const bool rgb555 = primary && primary->formatCode == 3;
    uint32_t low, high;
    vGraphicsKeyWords(key, pdev->cBytesPerPixel, rgb555, &low, &high);
    wr(pdev, kRegGraphicsKeyLow, low);
    wr(pdev, kRegGraphicsKeyHigh, high);
}

void vSetVideoKeyMode(PDEV* pdev, bool on) {
    // The mask 0x133 also clears bits 4 and 5, which hold the graphics key's mode.
    // vSetGraphicsKeyMode therefore has to run after this, as it does in vUpdateOverlay; the other
    // order would lose its setting.
    wr(pdev, kRegKeyControl, (rd(pdev, kRegKeyControl) & ~0x133u) | (on ? 0x103u : 0u));
}
void vSetGraphicsKeyMode(PDEV* pdev, bool on) {
    // Bits 4-5 are cleared first, so the addition cannot carry. Off is a value of its own (0x10),
    // not zero.
    wr(pdev, kRegKeyControl, (rd(pdev, kRegKeyControl) & ~0x30u) + (on ? 0x20u : 0x10u));
}

// Reads through the PLL index/data pair: the low six index bits become 8 and bit 7 is set, then
// the old index is put back so that the register is left as it was found. The result is bits 8-9
// of the data, 0 to 3; data of 0x0200 gives 2.
uint32_t ulReadClockShift(PDEV* pdev) {
    const uint32_t saved = rd(pdev, kRegPllIndex);
    wr(pdev, kRegPllIndex, (saved & ~0x37u) | 0x88u);
    const uint32_t v = rd(pdev, kRegPllData);
    wr(pdev, kRegPllIndex, saved);
    return (v >> 8) & 3;
}

// kStatusOverlayScaler remembers the last state, so a repeated call for the same state touches no
// register.
void vOverlayScaler(PDEV* pdev, bool on) {
    if (on) {
        if (pdev->flStatus & kStatusOverlayScaler) return;
        pdev->flStatus |= kStatusOverlayScaler;
        wr(pdev, kRegControl, rd(pdev, kRegControl) | kControlRun);
        // The low 16 bits of the memory location become the upper half of the base: 0x1234 is
        // written as 0x12340000.
        wr(pdev, kRegLocalBase, rd(pdev, kRegMemoryLocation) << 16);
        return;
    }
    if (!(pdev->flStatus & kStatusOverlayScaler)) return;
    pdev->flStatus &= ~kStatusOverlayScaler;
    wr(pdev, kRegControl, rd(pdev, kRegControl) & ~kControlRun);
}

// Turning on sets up the pixel format and the buffer control but no rectangle; vPlaceOverlay
// supplies that next. Turning off stops the scaler and resets the per-overlay state, and does
// nothing if the overlay is not on.
void vOverlayOnOff(PDEV* pdev, bool on) {
    ClientOverlay& o = ov(pdev);
    if (on) {
        pdev->flStatus |= kStatusOverlayOn;
        if (readsClockShift(pdev->ulFamily)) o.clockShift = ulReadClockShift(pdev);
        // The mask clears bits 8-11, 24, 30 and 31. This drops kControlDisable, left by an earlier
        // switch-off, while 0x41000000 sets bit 24 and kControlRun again.
        uint32_t control = (rd(pdev, kRegControl) & 0x3EFFF0FF) | kOverlayFormat565 | 0x41000000 | 0xC;
        if (groupA(pdev->ulFamily)) control &= ~0xE0u;
        wr(pdev, kRegControl, control);
        wr(pdev, kRegBufferControl, (rd(pdev, kRegBufferControl) & ~0x130u) | 0x200);
        return;
    }
    if (!(pdev->flStatus & kStatusOverlayOn)) return;
    vOverlayScaler(pdev, false);
    pdev->flStatus &= ~kStatusOverlayOn;
    o.bufferSelect = 0;
    // With no current block, the next vUpdateOverlay must carry kOverlayUpdateFormat before the
    // surface is shown again.
    o.current = nullptr;
    std::memset(o.savedBases, 0, sizeof o.savedBases);
    o.clipped = {};
    wr(pdev, kRegDestStart, 0);
    wr(pdev, kRegDestEnd, 0);
    wr(pdev, kRegControl, rd(pdev, kRegControl) | kControlDisable);
}

// Writes the bases and the pitch into the register set whose turn it is, then flips bufferSelect
// so that the next call uses the other set. The buffer control comes last, when the set it selects
// is complete.
void vSetOverlayBuffers(PDEV* pdev, const uint32_t bases[3]) {
    ClientOverlay& o = ov(pdev);
    // Rounded down to a multiple of 16 bytes: 2570 becomes 2560. Without a current block the pitch
    // is 0.
    const uint32_t pitch = o.current ? (o.current->pitch / 16) << 4 : 0;
    uint32_t b[3];
    for (int i = 0; i < 3; ++i) b[i] = bases[i] & 0x7FFFFF0;
    uint32_t control = rd(pdev, kRegBufferControl) & ~0x7u;
    const uint32_t* set = o.bufferSelect ? kRegBuffer1 : kRegBuffer0;
    // Set 1 is marked twice, by bit 0 of its first base and by the low two bits of the buffer
    // control. The bases have their low four bits masked off, so bit 0 is free for this.
    wr(pdev, set[0], o.bufferSelect ? b[0] | 1 : b[0]);
    wr(pdev, set[1], b[1]);
    wr(pdev, set[2], b[2]);
    wr(pdev, set[3], pitch);
    if (o.bufferSelect) control |= 0x3;
    std::memcpy(o.savedBases, b, sizeof b);
    o.bufferSelect ^= 1;
    // Bit 6 is inverted relative to the value just read, so it changes with each new set of bases.
    wr(pdev, kRegBufferControl, control ^ 0x40);
}

// f = (a << 16) + b / 2 (less half a step without the video key); the
// fraction is its bits 11-15, the integer part is counted from the start of
// the a's tap group.
struct Phase {
    int64_t integer;
    uint32_t fraction;
};
// Example with a = 5, b = 0x10000, c = 2, d = 4. Without the video key f is 0x50000 and two whole
// groups are taken off, so the integer is 5 - 4 + 2 + 1 = 4 and the fraction 0. With the key f is
// 0x58000: the integer stays 4 and the fraction is 16, half of 32.
Phase vOverlayPhase(int32_t a, uint32_t b, int32_t c, int32_t d, bool videoKey) {
    int64_t f = (int64_t{a} << 16) + b / 2;
    if (!videoKey) f -= 0x8000;
    // Division rounding towards minus infinity; plain C++ division rounds towards zero. For a = -3
    // and c = 2 it gives -2, so the position within the group is 1 and not -1.
    const int64_t groups = a >= 0 ? a / c : -((-int64_t{a} + c - 1) / c);
    return {(f >> 16) - c * groups + d / 2 + 1, static_cast<uint32_t>((f >> 11) & 0x1F)};
}

// Turns the clipped destination and its source part into scaler registers: destination corners,
// vertical and horizontal increments, decimation, phases, source range, and finally the buffer
// bases. It is called between vOverlayLock and vOverlayUnlock, by way of vPlaceOverlay.
void vProgramOverlay(PDEV* pdev) {
    ClientOverlay& o = ov(pdev);
    const RECT& v = pdev->rclView[0];
    const RECTL& s = o.sourceSub;
    int32_t dl = o.clipped.left, dt = o.clipped.top, dr = o.clipped.right, db = o.clipped.bottom;
    // Nothing to show stops the scaler. The test also guarantees that W and H are at least 1, and
    // both are divisors below.
    if (dt >= db || dl >= dr || v.right < dl || v.bottom < dt || dr < v.left || db < v.top || !o.current) {
        vOverlayScaler(pdev, false);
        return;
    }
    const bool panel = pdev->flStatus & kStatusPanelScaled;
    if (panel) {
        if (v.bottom - v.top >= db || dt == 0) db += 1;
        if (v.right - v.left >= dr || dl == 0) dr += 1;
    }
    // Both corners are relative to the view, with y in the upper half and x in the lower, and the
    // end is inclusive. For a view at the origin and a destination of (100,50)-(740,530), not
    // panel-scaled, start is 0x00320064 and end is 0x021102E3.
    const uint32_t start = uint32_t(dt - v.top) << 16 | (uint32_t(dl - v.left) & 0xFFFF);
    const uint32_t end = uint32_t(db - v.top - 1) << 16 | (uint32_t(dr - v.left - 1) & 0xFFFF);
    if ((pdev->flCaps3 & kCaps3AltDest) && groupA(pdev->ulFamily)) {
        wr(pdev, kRegDestStartAlt, start);
        wr(pdev, kRegDestEndAlt, end);
        wr(pdev, kRegControl, rd(pdev, kRegControl) | kControlAltDest);
    } else {
        wr(pdev, kRegDestStart, start);
        wr(pdev, kRegDestEnd, end);
        wr(pdev, kRegControl, rd(pdev, kRegControl) & ~kControlAltDest);
    }

    const int64_t w = s.right - s.left, h = s.bottom - s.top;
    const int64_t W = dr - dl, H = db - dt;
    // Truncation in vScaleClipRect can leave a thin clip without any source pixel. Stopping here
    // also keeps M, a divisor below, above zero.
    if (w <= 0 || h <= 0) {
        vOverlayScaler(pdev, false);
        return;
    }
    // The vertical increment is source lines per destination line in 16.16 form, so equal heights
    // give 0x10000. On a scaled panel the low 16 bits of ulPanScale times 16 replace the 0x10000,
    // which makes 0x1000 the neutral scale.
    const uint64_t L = panel ? uint64_t(std::max<int64_t>(h, 1)) * ((pdev->ulPanScale & 0xFFFF) * 16) / uint64_t(H + 1)
                             : uint64_t(h) * 0x10000 / uint64_t(H);
    // The lowest four fraction bits are dropped: 0x10000 becomes 0x1000 and is written as
    // 0x100000.
    wr(pdev, kRegVerticalIncrement, uint32_t(L / 16) << 8);

    // The clock shift counts as extra source width. N (truncated) and Y (rounded) are source per
    // destination, O is the inverse. With w = W = 640 and shift 0 all three are 0x10000; with
    // shift 1, N and Y are 0x20000 and O is 0x8000.
    const uint64_t M = uint64_t(w) << o.clockShift;
    const uint64_t N = M * 0x10000 / uint64_t(W);
    const uint64_t Y = (M * 0x10000 + uint64_t(W) / 2) / uint64_t(W);
    const uint64_t O = (uint64_t(W) * 0x10000 + M / 2) / M;

    const ScalerMode mode = ScalerModeFor(uint32_t(std::min<uint64_t>(O, 0xFFFFFFFF)));
    // The 14-bit step is written twice, in bits 16-29 and in bits 0-13.
    wr(pdev, kRegStep, ((mode.step << 16) & 0x3FFFFFFF) | (mode.step & 0x3FFF));
    wr(pdev, kRegDecimation, mode.mode << 8 | mode.mode);

    const bool vk = o.videoKey != 0;
    // Y, the rounded increment, feeds the phase, while the source range below takes the truncated
    // N. For s.left = 0 and Y = 0x10000 without the video key, the integer is 3 and the word
    // 0x30000000; with the key the fraction 16 makes it 0x30080000.
    const Phase hp = vOverlayPhase(s.left, uint32_t(Y), 2, 4, vk);
    const uint32_t hword = ((uint32_t(hp.integer) << 13) | hp.fraction) << 15;
    wr(pdev, kRegHorizontalPhase0, hword);
    wr(pdev, kRegHorizontalPhase1, hword);
    const Phase vp0 = vOverlayPhase(s.top, uint32_t(L), 1, 2, vk);
    const Phase vp1 = vOverlayPhase(s.top, uint32_t(L), 2, 2, vk);
    // Here the integer starts at bit 20 and the fraction at bit 15. For s.top = 0 and L = 0x10000
    // without the video key, both words are 0x200002.
    wr(pdev, kRegVerticalPhase0, (((uint32_t(vp0.integer) << 5) | vp0.fraction) << 15) | 2);
    wr(pdev, kRegVerticalPhase1, (((uint32_t(vp1.integer) << 5) | vp1.fraction) << 15) | 2);

    // The base is cut to 16 bytes, which is 8 pixels at 2 bytes each, and ulOverlayXRange carries
    // the pixels cut off. With a pitch and region offset that are multiples of 16, s.left = 13 is
    // 26 bytes in: the base moves by 16 and the range starts at pixel 5.
    const uint32_t base =
        (o.current->pitch * uint32_t(s.top) + 2 * uint32_t(s.left) + o.current->regionOffset) & 0x7FFFFF0;
    wr(pdev, kRegXRange[0], ulOverlayXRange(s.left, s.right, uint32_t(std::min<uint64_t>(N, 0xFFFFFFFF))));
    wr(pdev, kRegXRange[1], 0);
    wr(pdev, kRegXRange[2], 0);
    wr(pdev, kRegHeightLimit0, uint32_t(h - 1) << 16 | 0xFFF);
    wr(pdev, kRegHeightLimit1, uint32_t(h - 1) << 16 | 0x7FF);
    const uint32_t bases[3] = {base, 0, 0};
    vSetOverlayBuffers(pdev, bases);
    // Started after the rest of the registers are written, so the first run already has a full set
    // of values.
    vOverlayScaler(pdev, true);
}

// The part of the source that the clipped destination shows.
void vScaleClipRect(ClientOverlay& o) {
    const RECTL& S = o.source;
    const RECTL& D = o.destination;
    const RECTL& C = o.clipped;
    // An empty destination would divide by zero, so its extent counts as 1.
    const int64_t dw = D.right - D.left ? D.right - D.left : 1;
    const int64_t dh = D.bottom - D.top ? D.bottom - D.top : 1;
    const int64_t sw = S.right - S.left, sh = S.bottom - S.top;
    RECTL& r = o.sourceSub;
    r.left = int32_t(S.left + (C.left - D.left) * sw / dw);
    // Right and bottom are built from the truncated left and top plus the scaled size, not scaled
    // on their own. At 1:1 from the origin, a clip of 100 to 1920 gives exactly 100 to 1920.
    r.right = int32_t(r.left + (C.right - C.left) * sw / dw);
    r.top = int32_t(S.top + sh * (C.top - D.top) / dh);
    r.bottom = int32_t(r.top + (C.bottom - C.top) * sh / dh);
}

// Moves the destination to (x, y) at its present size, clips it to the first view, derives the
// source part and programs the scaler. It needs kStatusOverlayOn, so vOverlayOnOff has to come
// first.
void vPlaceOverlay(PDEV* pdev, int32_t x, int32_t y) {
    if (!(pdev->flStatus & kStatusOverlayOn)) return;
    ClientOverlay& o = ov(pdev);
    const int32_t w = o.destination.right - o.destination.left, h = o.destination.bottom - o.destination.top;
    o.destination = {x, y, x + w, y + h};
    const RECT& v = pdev->rclView[0];
    // bIntersectRect leaves top and bottom unwritten when the rectangles miss each other
    // horizontally, so they are given values beforehand. Its result is not needed: a miss leaves
    // an empty `clipped`, on which vProgramOverlay stops the scaler.
    o.clipped = o.destination;
    bIntersectRect(o.destination, RECTL{v.left, v.top, v.right, v.bottom}, &o.clipped);
    vScaleClipRect(o);
    wr(pdev, kRegFetch, rd(pdev, kRegFetch) | 0xF);
    wr(pdev, kRegBufferArm, 0xAAAAA);
    vProgramOverlay(pdev);
}

// ---- key fill ----

void vFillOverlayKey(PDEV* pdev, const RECTL& area) {
    // Paints the key colour into the surface and zeros into the same area of both client buffers,
    // in one queue entry. Until all three blocks exist it does nothing.
    ClientOverlay& o = ov(pdev);
    if (!o.surface || !o.buffer1 || !o.buffer2) return;
    // Never past the surface, whatever rectangle the window reported.
    RECTL r;
    const RECTL whole{0, 0, int32_t(o.surface->width), int32_t(o.surface->height)};
    if (!bIntersectRect(area, whole, &r)) return;
    // Three packets of six dwords, a header and five words each, make up kFillDwords. A null
    // return means that no entry was opened, so vLeaveQueue must not be called.
    uint32_t* p = pEnterQueue(pdev, kFillDwords);
    if (!p) return;
    const uint32_t kept = pdev->ulBltControl & kFillControlKept;
    // These packets take x in the upper half and y in the lower, the reverse of the overlay's
    // destination registers.
    const uint32_t at = uint32_t(r.left) << 16 | (uint32_t(r.top) & 0xFFFF);
    const uint32_t size = uint32_t(r.right - r.left) << 16 | (uint32_t(r.bottom - r.top) & 0xFFFF);
    struct Target {
        const OffscreenBlock* block;
        uint32_t control, colour;
    };
    // The same coordinates fit all three blocks because they share width and height in pixels; the
    // differing pixel size is left to the control word and the pitch-offset.
    const Target targets[3] = {{o.surface, kFillSurfaceControl, dsvc::kOverlayKeyColour},
                               {o.buffer1, kFillBufferControl, 0},
                               {o.buffer2, kFillBufferControl, 0}};
    for (const Target& t : targets) {
        *p++ = kFillHeader;
        *p++ = kept | t.control;
        *p++ = t.block->pitchOffset;
        *p++ = t.colour;
        *p++ = at;
        *p++ = size;
    }
    vLeaveQueue(pdev, p);
}

// ---- windows ----

OverlayWindowNode* pFindOverlayNode(ClientOverlay& o, uint32_t window) {
    for (OverlayWindowNode* n = o.windows; n; n = n->next)
        if (n->window == window) return n;
    return nullptr;
}

bool bAddOverlayNode(PDEV* pdev, uint32_t window, const RECTL& client) {
    ClientOverlay& o = ov(pdev);
    auto* n = static_cast<OverlayWindowNode*>(
        rqm::RqmAllocMem(nullptr, nullptr, nullptr, 1, sizeof(OverlayWindowNode), kOverlayNodeTag));
    if (!n) return false;
    *n = {nullptr, window, client};
    // The first window replaces the bounds. bAllocOverlay set them to the whole surface, and a
    // union with that could not get any smaller.
    if (!o.windows) o.bounds = client;
    OverlayWindowNode** tail = &o.windows;
    while (*tail) tail = &(*tail)->next;
    *tail = n;
    return true;
}

// Unlinks and frees the first node of this window, if there is one. Walking by the address of the
// link lets the head be removed like any other node. The bounds are not recomputed.
void vRemoveOverlayNode(ClientOverlay& o, uint32_t window) {
    for (OverlayWindowNode** p = &o.windows; *p; p = &(*p)->next) {
        if ((*p)->window != window) continue;
        OverlayWindowNode* n = *p;
        *p = n->next;
        rqm::RqmFreeMem(nullptr, nullptr, nullptr, n, kOverlayNodeTag);
        return;
    }
}

void vFreeOverlayNodes(ClientOverlay& o) {
    while (OverlayWindowNode* n = o.windows) {
        // The link is read before the node that holds it is freed.
        o.windows = n->next;
        rqm::RqmFreeMem(nullptr, nullptr, nullptr, n, kOverlayNodeTag);
    }
}

// Widens the present bounds by every window's client rectangle, then cuts them to the surface.
// Without a surface the right and bottom edges end at 0 or below.
void vOverlayBounds(ClientOverlay& o) {
    RECTL& b = o.bounds;
    for (const OverlayWindowNode* n = o.windows; n; n = n->next) {
        b.left = std::min(b.left, n->client.left);
        b.top = std::min(b.top, n->client.top);
        b.right = std::max(b.right, n->client.right);
        b.bottom = std::max(b.bottom, n->client.bottom);
    }
    const int32_t w = o.surface ? int32_t(o.surface->width) : 0, h = o.surface ? int32_t(o.surface->height) : 0;
    b.left = std::max(b.left, 0);
    b.top = std::max(b.top, 0);
    b.right = std::min(b.right, w);
    b.bottom = std::min(b.bottom, h);
}

// A changed region gets the key again in each visible rectangle.
void vRepaintRegion(PDEV* pdev, WNDOBJ* wo) {
    const CLIPOBJ& co = wo->coClient;
    RECTL r;
    // A single rectangle is repainted directly and a complex region is enumerated; for any other
    // complexity nothing is painted.
    if (co.iDComplexity == DC_RECT) {
        if (bIntersectRect(wo->rclClient, co.rclBounds, &r)) vFillOverlayKey(pdev, r);
        return;
    }
    if (co.iDComplexity != DC_COMPLEX) return;
    struct {
        uint32_t count;
        RECTL rects[50];
    } batch{};
    // The count and 50 rectangles of 16 bytes: 4 + 800. WNDOBJ_bEnum writes the count and the
    // rectangles as one run of memory, so there must be no padding between them.
    static_assert(sizeof(batch) == 804);
    WNDOBJ_cEnumStart(wo, CT_RECTANGLES, CD_ANY, 0);
    WNDOBJ_bEnum(wo, sizeof batch, &batch.count);
    // Keeps the loop inside the array whatever count comes back; the batch starts zeroed, so an
    // enumeration that writes nothing paints nothing.
    const uint32_t count = std::min<uint32_t>(batch.count, 50);
    for (uint32_t i = 0; i < count; ++i)
        if (bIntersectRect(batch.rects[i], wo->rclClient, &r)) vFillOverlayKey(pdev, r);
}

// Tears down everything bAllocOverlay built except the driver object, whatever the reference
// count. The scaler is switched off before the memory it reads is freed.
void vReleaseOverlay(PDEV* pdev) {
    ClientOverlay& o = ov(pdev);
    vOverlayOnOff(pdev, false);
    vVslClearOverlay(pdev);
    if (o.surface) vFreeBlock(pdev, o.surface);
    o.surface = nullptr;
    pdev->flStatus &= ~kStatusOverlayOn;
    o.current = nullptr;
    // The client memory goes back by the handles kept in the overlay, before vDropClientRecord
    // clears the handle in each record and frees the record alone.
    if (o.buffer1 && o.handles[1]) bFreeClientBlock(pdev, o.handles[1]);
    if (o.buffer2 && o.handles[2]) bFreeClientBlock(pdev, o.handles[2]);
    vDropClientRecord(pdev, o.buffer1);
    vDropClientRecord(pdev, o.buffer2);
    vFreeOverlayNodes(o);
    std::memset(o.handles, 0, sizeof o.handles);
    o.cAllocations = o.cReferences = 0;
}

void vForgetDriverObject(PDEV* pdev) {
    ClientOverlay& o = ov(pdev);
    // The first FALSE keeps the engine from running bOverlayOwnerEnded, so deleting the object
    // does not release the overlay.
    if (o.driverObject) EngDeleteDriverObj(o.driverObject, FALSE, FALSE);
    o.driverObject = 0;
}

// The allocating process ended without freeing: every reference it took
// goes with it, so the next client allocates afresh.
BOOL bOverlayOwnerEnded(DRIVEROBJ* obj) {
    auto* pdev = static_cast<PDEV*>(obj->pvObj);
    if (!pdev || pdev->cjSize != kPdevSize) return TRUE;
    ClientOverlay& o = ov(pdev);
    // Returning TRUE lets the engine delete the object itself. The handle is cleared so that
    // vForgetDriverObject does not delete it a second time.
    o.driverObject = 0;
    if (o.surface) vReleaseOverlay(pdev);
    return TRUE;
}

}  // namespace

// Returns whether the rectangles overlap; edges that merely touch do not count. When they miss
// horizontally it returns before top and bottom of `out` are written.
BOOL bIntersectRect(const RECTL& a, const RECTL& b, RECTL* out) {
    out->left = std::max(a.left, b.left);
    out->right = std::min(a.right, b.right);
    if (out->left >= out->right) return FALSE;
    out->top = std::max(a.top, b.top);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->top < out->bottom;
}

// Picks the first row whose threshold the magnification (destination over source, 0x10000 = 1:1)
// reaches, and computes the source step from it. 0x10000 takes row 0 with a step of 0x1000; 0x7FFF
// falls to row 1, where the factor 2 brings the step back to 0x1000.
ScalerMode ScalerModeFor(uint32_t magnification) {
    struct Row {
        uint32_t threshold, mode, factor;
    };
    static constexpr Row kRows[] = {{0x8000, 1, 1}, {0x4000, 2, 2}, {0x2000, 3, 4}, {0x1000, 4, 8}, {0x800, 5, 16}};
    for (uint32_t i = 0; i < 5; ++i) {
        const Row& r = kRows[i];
        if (magnification < r.threshold) continue;
        // The inverse of the magnification after decimation, rounded, with 0x1000 as 1.0. In each
        // row threshold times factor is 0x8000, so a magnification that reaches the threshold
        // gives at most 0x2000 and passes the test below.
        const uint32_t s = uint32_t((0xFFFFFFFFull / (uint64_t{r.factor} * magnification) + 8) >> 4);
        if (s <= 0x2000) return {i, r.mode, s};
    }
    // Below 0x800, and for 0, the last row is used with the step held at 0x1FFF, so a zero
    // magnification never becomes a divisor.
    return {4, kRows[4].mode, uint32_t((0xFFFFFFFFull / (16ull * 0x800)) >> 4)};
}

// Packs the first pixel within its group of eight (upper half) and the last pixel counted from
// that group's start (lower half). For sl = 13, sr = 653 and increment 0x10000, the last pixel is
// 653 - 8 - 1 = 644 and the word 0x50284.
uint32_t ulOverlayXRange(int32_t sl, int32_t sr, uint32_t increment) {
    uint32_t low = uint32_t(sr - (sl & ~7) - 1) & 0xFFFF;
    struct Rounding {
        uint32_t upTo, multiple;
    };
    static constexpr Rounding kRounding[] = {{0x20000, 1}, {0x40000, 2}, {0x80000, 4}, {0x100000, 8}};
    uint32_t multiple = 16;
    for (const Rounding& r : kRounding) {
        if (increment <= r.upTo) {
            multiple = r.multiple;
            break;
        }
    }
    // The larger the increment, the coarser the last pixel is rounded down. Above 0x100000 the
    // multiple is 16, and 644 becomes 640. The mask works because the multiples are powers of two.
    low &= ~(multiple - 1);
    return uint32_t(sl & 7) << 16 | low;
}

// Spreads a 565 key over three ten-bit fields, each component at the top of its field. The high
// word fills the bits below, so the range takes in every value that shares the key's leading bits.
// 0xF81F gives low 0x3E0003E0 and high 0x3FF03FFF.
void vVideoKeyWords(uint32_t k, uint32_t* low, uint32_t* high) {
    *low = (k & 0xF800) << 14 | (k & 0x7E0) << 9 | (k & 0x1F) << 5;
    *high = *low | 0x1F03C1F;
}

// Builds the key range in 8:8:8 form; the high word differs only in its top byte, so that byte
// does not affect the match. 0xF81F in 565 and 0x7C1F in 555 both give low 0xF800F8 and high
// 0xFFF800F8.
void vGraphicsKeyWords(uint32_t k, uint32_t bytesPerPixel, bool rgb555, uint32_t* low, uint32_t* high) {
    switch (bytesPerPixel) {
        // The palette index is repeated in all three bytes: 0x12 becomes 0x121212.
        case 1: *low = (k & 0xFF) * 0x010101; break;
        case 2:
            // Each component moved to the top of its byte.
            *low = rgb555 ? (k & 0x7C00) << 9 | (k & 0x3E0) << 6 | (k & 0x1F) << 3
                          : (k & 0xF800) << 8 | (k & 0x7E0) << 5 | (k & 0x1F) << 3;
            break;
        default: *low = k; break;
    }
    *high = *low | 0xFF000000;
}

BOOL bAllocOverlay(PDEV* pdev, void* out) {
    ClientOverlay& o = ov(pdev);
    // A further client shares the existing blocks and gets their descriptions. The counts rise
    // after the query has succeeded, so a failed call leaves no reference to give back.
    if (o.cReferences) {
        if (!bQueryOverlayBlocks(pdev, out)) return FALSE;
        ++o.cAllocations;
        ++o.cReferences;
        return TRUE;
    }
    o.surface = o.buffer1 = o.buffer2 = nullptr;
    std::memset(o.handles, 0, sizeof o.handles);
    vFreeOverlayNodes(o);
    // A driver object left from an owner that ended stays the engine's.
    vForgetDriverObject(pdev);
    // Ties the overlay to the allocating process: when that ends, the engine calls
    // bOverlayOwnerEnded. Each failure path below deletes the object again.
    o.driverObject = EngCreateDriverObj(pdev, bOverlayOwnerEnded, pdev->hdev);

    const uint32_t width = pdev->cxSurface, height = pdev->cySurface;
    OffscreenBlock* surface = pAllocSurfaceBlock(pdev, 2 * width, height, 2, kSurfaceBlockFlags);
    if (!surface || surface->state != kObValid) {
        if (surface) vFreeBlock(pdev, surface);
        vForgetDriverObject(pdev);
        return FALSE;
    }
    // The allocation was told a pitch in bytes, not a width. vFillOverlayKey clips against these
    // fields and vOverlayBounds cuts to them, so they must be in pixels.
    surface->width = width;
    surface->height = height;
    if (!bQueryBlock(pdev, surface->handle, record(out, 0))) {
        vFreeBlock(pdev, surface);
        vForgetDriverObject(pdev);
        return FALSE;
    }
    auto* reply = reinterpret_cast<rqm::RqmBlockDescription*>(record(out, 0));
    reply->tiles[0][0] = surface->placement[0];
    reply->tiles[0][1] = surface->placement[1] * 4;
    reply->tiles[0][2] = surface->placement[2];
    surface->formatField = kOverlayFormat565;
    surface->formatCode = 4;
    // The command takes pitch and height from the block, so it can only follow the allocation.
    if (!bVslOverlayFormat(pdev, surface)) {
        vFreeBlock(pdev, surface);
        vForgetDriverObject(pdev);
        return FALSE;
    }
    // Making the surface current at once lets the first vUpdateOverlay go ahead without
    // kOverlayUpdateFormat.
    o.surface = o.current = surface;
    o.handles[0] = surface->handle;

    o.buffer1 = pClientBuffer(pdev, width, height, record(out, 2));
    o.buffer2 = o.buffer1 ? pClientBuffer(pdev, width, height, record(out, 1)) : nullptr;
    // Both buffers or none: a lone buffer1 gives back its memory first and its record second, and
    // then the surface is freed too.
    if (!o.buffer2) {
        if (o.buffer1) {
            bFreeClientBlock(pdev, o.buffer1->handle);
            vDropClientRecord(pdev, o.buffer1);
        }
        vFreeBlock(pdev, surface);
        o.surface = o.current = nullptr;
        o.handles[0] = 0;
        vForgetDriverObject(pdev);
        return FALSE;
    }
    o.handles[1] = o.buffer1->handle;
    o.handles[2] = o.buffer2->handle;
    o.cAllocations = o.cReferences = 1;
    o.bounds = {0, 0, int32_t(width), int32_t(height)};
    // Has to follow the buffers, since vFillOverlayKey paints nothing while one of them is absent.
    vFillOverlayKey(pdev, o.bounds);
    return TRUE;
}

// Gives back one reference. The last one deletes the driver object first, so that the process
// ending later does not release an overlay allocated in the meantime.
void vFreeOverlay(PDEV* pdev) {
    ClientOverlay& o = ov(pdev);
    if (!o.surface) return;
    if (o.cAllocations) --o.cAllocations;
    if (o.cReferences) --o.cReferences;
    if (o.cReferences) return;
    vForgetDriverObject(pdev);
    vReleaseOverlay(pdev);
}

// Releases the overlay however many references are still held.
void vDestroyOverlay(PDEV* pdev) {
    vForgetDriverObject(pdev);
    if (ov(pdev).surface) vReleaseOverlay(pdev);
}

// Applies one client request: switch off, or set the keys and program the overlay over the current
// bounds. It does nothing without a surface or with empty bounds.
void vUpdateOverlay(PDEV* pdev, const dsvc::OverlayUpdateRequest& request) {
    ClientOverlay& o = ov(pdev);
    if (emptyRect(o.bounds) || !o.surface) return;
    const uint32_t flags = request.flags;
    if (flags & dsvc::kOverlayUpdateOff) {
        if ((pdev->flStatus & kStatusOverlayOn) && o.current == o.surface) {
            vOverlayOnOff(pdev, false);
            vVslClearOverlay(pdev);
        }
        return;
    }
    if (o.current != o.surface) {
        // The scaler does not show the surface: the format is commanded
        // again whether or not the overlay counts as allocated, and the
        // surface is what it shows from then on.
        if (!(flags & dsvc::kOverlayUpdateFormat) || !commandFormat(pdev, o.surface)) return;
        o.current = o.surface;
    }
    const uint32_t own = request.key;
    if (flags & (dsvc::kOverlayUpdateVideoKey | dsvc::kOverlayVideoKeyCaller)) {
        o.videoKey = 1;
        // The caller's video key is cut to the 16 bits of the 565 surface. The graphics key below
        // is passed whole, because its width depends on the desktop's depth.
        vSetVideoKey(pdev, (flags & dsvc::kOverlayVideoKeyCaller) ? own & 0xFFFF : dsvc::kOverlayKeyColour);
        vSetVideoKeyMode(pdev, true);
    } else {
        o.videoKey = 0;
        vSetVideoKeyMode(pdev, false);
    }
    if (flags & (dsvc::kOverlayUpdateGraphicsKey | dsvc::kOverlayGraphicsKeyCaller)) {
        vSetGraphicsKey(pdev, (flags & dsvc::kOverlayGraphicsKeyCaller) ? own : dsvc::kOverlayKeyColour);
        vSetGraphicsKeyMode(pdev, true);
    } else {
        vSetGraphicsKeyMode(pdev, false);
    }
    // Source and destination start out equal, which gives the 1:1 mapping; vPlaceOverlay then
    // clips both.
    o.source = o.destination = o.bounds;
    vOverlayLock(pdev);
    // Must come before vPlaceOverlay, which returns at once while the overlay is off. Both run
    // under the update lock so that the new register values take effect together.
    vOverlayOnOff(pdev, true);
    vPlaceOverlay(pdev, o.bounds.left, o.bounds.top);
    vOverlayUnlock(pdev);
}

void vOverlayWndObjChange(WNDOBJ* wo, uint32_t change, uint32_t window) {
    PDEV* pdev = wo ? PdevOf(wo->psoOwner) : nullptr;
    // Window changes count only while the scaler runs; before that no node is recorded.
    if (!pdev || !(pdev->flStatus & kStatusOverlayScaler)) return;
    ClientOverlay& o = ov(pdev);
    switch (change) {
        case WOC_RGN_SURFACE_DELTA:
        case WOC_RGN_CLIENT_DELTA: vRepaintRegion(pdev, wo); break;
        case WOC_RGN_CLIENT: {
            // Only a client area visible as a single rectangle updates the node and the bounds;
            // for any other region the last recorded rectangle stays.
            if (wo->coClient.iDComplexity != DC_RECT) break;
            if (OverlayWindowNode* n = pFindOverlayNode(o, window)) n->client = wo->rclClient;
            else if (!bAddOverlayNode(pdev, window, wo->rclClient)) break;
            // The bounds must take in the new rectangle first, because vUpdateOverlay places the
            // overlay by them.
            vOverlayBounds(o);
            dsvc::OverlayUpdateRequest request{};
            request.size = sizeof request;
            request.flags = dsvc::kOverlayUpdateWindow;
            vUpdateOverlay(pdev, request);
            break;
        }
        case WOC_DELETE: vRemoveOverlayNode(o, window); break;
        default: break;
    }
}

}  // namespace hlxq
