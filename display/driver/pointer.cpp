// The hardware pointer: slot set-up, cursor enable and disable, position,
// mode and panning, and the two pointer hooks. The registers are written
// directly through queue 0's register block, never through the ring.
#include "display/driver/pointer.h"

#include <algorithm>
#include <cstring>

#include "display/driver/copy_routines.h"
#include "display/driver/notify.h"
#include "display/driver/offscreen.h"
#include "display/driver/pointer_convert.h"
#include "display/driver/rotation.h"
#include "display/driver/tiling.h"
#include "display/rqm/hwlock.h"
#include "display/rqm/queue.h"

namespace hlxq {

namespace {

namespace cr = cursor_reg;

// A vertical blank comes every frame; a controller whose status never shows
// one (stopped between two reads) must not hang the hook, so each wait ends
// after a few frames at the lowest refresh and the change goes ahead.
constexpr int64_t kBlankWaitMicroseconds = 100000;
// flStatus: a full-screen client owns the display; the pointer does not pan.
constexpr uint32_t kStatusFullScreenClient = 0x80000000;

// A missing record and a record without a queue both answer null, so callers need one test only.
rqm::RqmQueue* queueOf(const PDEV* pdev, int i) { return pdev->pQueue[i] ? pdev->pQueue[i]->queue : nullptr; }

// Without a mapped register block each register reads as 0, so a tested status or control bit
// counts as clear.
uint32_t readReg(const PDEV* pdev, uint32_t offset) {
    volatile uint32_t* r = QueueRegisters(pdev, 0);
    return r ? rqm::RqmReadRegister(r, offset) : 0;
}

// Without a mapped register block the write is dropped and the caller is not told.
void writeReg(const PDEV* pdev, uint32_t offset, uint32_t value) {
    if (volatile uint32_t* r = QueueRegisters(pdev, 0)) rqm::RqmWriteRegister(r, offset, value);
}

// Polls until `done` holds or the bound passes.
template <typename Done>
void boundedWait(Done done) {
    // The condition is tested before the clock, so a state that already holds costs no wait.
    // Nothing tells the caller whether the condition or the bound ended the loop, so the code
    // after a wait must be right in both cases.
    const int64_t since = rqm::RqmMicroseconds();
    while (!done()) {
        if (rqm::RqmMicroseconds() - since >= kBlankWaitMicroseconds) return;
        rqm::RqmPause();
    }
}

bool inBlank(const PDEV* pdev, uint32_t c) { return readReg(pdev, cr::kStatus[c]) & cr::kVerticalBlank; }

void waitBlank(const PDEV* pdev, uint32_t c) {
    boundedWait([&] { return inBlank(pdev, c); });
}

// Controller 2 blanks only while it runs.
void waitSecondBlank(const PDEV* pdev) {
    // The control register is read again on each poll, so a controller that stops during the wait
    // ends it at once instead of running into the time bound.
    boundedWait([&] { return !(readReg(pdev, cr::kControl[1]) & cr::kControllerOn) || inBlank(pdev, 1); });
}

// Bit c of this word says that the PDEV drives controller c. A null pointer gives 0, and the PDEV
// then drives neither.
uint32_t instanceWord(const PDEV* pdev) { return pdev->pInstanceWord ? *pdev->pInstanceWord : 0; }
bool drives(const PDEV* pdev, uint32_t c) { return instanceWord(pdev) & (1u << c); }
bool spanned(const PDEV* pdev) { return pdev->flStatus & kStatusSpanned; }
uint32_t sharedFlags(const PDEV* pdev) { return pdev->pShared ? pdev->pShared->sharedFlags : 0; }
uint32_t rotation(const PDEV* pdev) {
    return (pdev->flCaps & kCapsNoRotation) ? 0 : static_cast<uint32_t>(pdev->RotationTable[0]);
}

// findSlot skips slots whose iUniq is 0, so this is enough to retire a slot. The image address
// stays, and the slot can be filled again.
void clearSlotIdentity(kvl::CursorSlot& s) {
    s.iUniq = 0;
    s.psoShape = 0;
}

void clearAllIdentities(PDEV* pdev) {
    if (!pdev->pShared) return;
    for (kvl::CursorSlot& s : pdev->pShared->cursor) clearSlotIdentity(s);
}

void setQueueFlags(PDEV* pdev, uint32_t bits, bool on) {
    for (int i = 0; i < 2; ++i)
        if (rqm::RqmQueue* q = queueOf(pdev, i)) q->flags = on ? q->flags | bits : q->flags & ~bits;
}

void hideDriven(PDEV* pdev) {
    for (uint32_t c = 0; c < 2; ++c)
        if (drives(pdev, c)) vHideCursor(pdev, c);
}

// Half-open test: left and top belong to the rectangle, right and bottom do not, so a point on the
// seam of two adjacent views lies in only one of them.
bool inside(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The rotation routines of the display's quarter and half turns: the
// point through the table's point routine.
void rotatePoint(const PDEV* pdev, int32_t* x, int32_t* y) {
    // The point stays as it was when the display is not turned, or when the table has no routine
    // or there is no primary to take the size from.
    if (rotation(pdev) == 0) return;
    RotPointFn fn = RotPoint(pdev);
    if (!fn || !pdev->primary) return;
    POINTL p{*x, *y};
    fn(&p, pdev->primary->cx, pdev->primary->cy);
    *x = p.x;
    *y = p.y;
}

// With reset, the slot identities are forgotten and each cursor is hidden before its enable bit is
// set, so no old image flashes up at an old place; a later vSetCursorPosition brings it into view.
// Without reset, the cursor comes back with the slots as they are. A controller whose queue flag
// is already set is left alone.
void turnOn(PDEV* pdev, bool reset) {
    rqm::RqmQueue* q0 = queueOf(pdev, 0);
    if (reset) clearAllIdentities(pdev);
    if (drives(pdev, 0) && q0 && !(q0->flags & kQueueCursorOn)) {
        writeReg(pdev, cr::kColour0[0], 0);
        writeReg(pdev, cr::kColour1[0], 0xFFFFFFFF);
        if (reset) vHideCursor(pdev, 0);
        // The control word is read before the wait, so that the enabling write follows directly
        // once the blank is seen.
        const uint32_t control = readReg(pdev, cr::kControl[0]);
        waitBlank(pdev, 0);
        writeReg(pdev, cr::kControl[0], control | cr::kEnable);
        q0->flags |= kQueueCursorOn;
    }
    if (drives(pdev, 1)) {
        if (!q0 || (q0->flags & rqm::kQueueSecondCursorOn)) return;
        writeReg(pdev, cr::kColour0[1], 0);
        writeReg(pdev, cr::kColour1[1], 0xFFFFFFFF);
        if (reset) vHideCursor(pdev, 1);
        const uint32_t control = readReg(pdev, cr::kControl[1]);
        waitSecondBlank(pdev);
        writeReg(pdev, cr::kControl[1], control | cr::kEnable);
        // Position word: x in bits 16-29, y in the low bits. For example 0x80640032 gives x = 100
        // and y = 50, or y = 25 when controller 1 runs in double scan; the mask drops the top bit,
        // which the position routine sets.
        if (!reset && !(sharedFlags(pdev) & 0x4) && !spanned(pdev)) {
            // Controller 2 takes up where controller 1's cursor stands.
            const uint32_t p = readReg(pdev, cr::kPosition[0]);
            // In double scan the register holds y doubled; the position
            // routine doubles it again for controller 2, so halve it here.
            const uint32_t y = (readReg(pdev, cr::kControl[0]) & cr::kDoubleScan) ? (p >> 1) & 0x7FF : p & 0xFFF;
            vSetCursorPosition(pdev, static_cast<int32_t>((p >> 16) & 0x3FFF), static_cast<int32_t>(y), 1);
        }
        // The controller 2 flag is kept on queue 0 as well; bCursorEnabled looks for it there and
        // not on queue 1.
        q0->flags |= rqm::kQueueSecondCursorOn;
        return;
    }
    // Reached only when this PDEV does not drive controller 2: its flag is then dropped, unless
    // the shared record's bit 0x4 keeps it.
    if (q0 && !(sharedFlags(pdev) & 0x4)) q0->flags &= ~rqm::kQueueSecondCursorOn;
}

// Only the enable bits and the queue flags change. The slots keep their identities and images, so
// a later vShowCursor without reset can go on from them.
void turnOff(PDEV* pdev) {
    rqm::RqmQueue* q0 = queueOf(pdev, 0);
    if (!q0) return;
    if (drives(pdev, 0) && (q0->flags & kQueueCursorOn)) {
        const uint32_t control = readReg(pdev, cr::kControl[0]);
        waitBlank(pdev, 0);
        writeReg(pdev, cr::kControl[0], control & ~cr::kEnable);
        rqm::RqmQsAcquireLock(q0);
        q0->flags &= ~kQueueCursorOn;
    }
    if (drives(pdev, 1) && (q0->flags & rqm::kQueueSecondCursorOn)) {
        const uint32_t control = readReg(pdev, cr::kControl[1]);
        if (control & cr::kControllerOn) waitSecondBlank(pdev);
        writeReg(pdev, cr::kControl[1], control & ~cr::kEnable);
        q0->flags &= ~rqm::kQueueSecondCursorOn;
    }
}

}  // namespace

// Tells what the queue flags record, not what the registers hold. DrvSetPointerShape asks before
// and after vShowCursor to learn whether the cursor could be switched on.
bool bCursorEnabled(const PDEV* pdev) {
    const rqm::RqmQueue* q0 = queueOf(pdev, 0);
    const rqm::RqmQueue* q1 = queueOf(pdev, 1);
    return (q0 && (q0->flags & (kQueueCursorOn | rqm::kQueueSecondCursorOn))) || (q1 && (q1->flags & kQueueCursorOn));
}

// On false the cursor is also marked disabled in flCaps, and DrvSetPointerShape then declines each
// shape. On true each slot has its image address, and those not in use by the partner are empty.
bool bInitCursorSlots(PDEV* pdev) {
    kvl::SharedStateRecord* s = pdev->pShared;
    if (!s) {
        pdev->flCaps |= kCapsDisableCursor;
        return false;
    }
    // This must come before the slot loop: once the driven controllers show no slot, a shownSlot
    // entry that still matches there belongs to the other instance.
    for (uint32_t c = 0; c < 2; ++c)
        if (drives(pdev, c)) s->shownSlot[c] = kvl::kNoCursorSlot;
    if (s->cursorAreaCpu) {
        for (uint32_t i = 0; i < kvl::kCursorSlots; ++i) {
            kvl::CursorSlot& slot = s->cursor[i];
            // A slot the partner instance shows keeps its contents.
            if ((s->shownSlot[0] == i || s->shownSlot[1] == i) && slot.iUniq) continue;
            // The two addresses must name the same memory: the image is written through pvImage,
            // while the controller is given ulGpuOffset.
            slot.ulGpuOffset = s->cursorAreaGpu + kCursorSlotBytes * i;
            slot.pvImage = s->cursorAreaCpu + kCursorSlotBytes * i;
            slot.xHot = slot.yHot = slot.cx = slot.cy = 0;
            slot.iUniq = 0;
        }
        return true;
    }
    // Without a cursor area the slots lose their image address, and the flags cleared below make
    // bCursorEnabled answer false.
    for (kvl::CursorSlot& slot : s->cursor) {
        clearSlotIdentity(slot);
        slot.pvImage = 0;
    }
    pdev->flStatus &= ~(kStatusColorShape | kStatusAlphaShape);
    if (rqm::RqmQueue* q0 = queueOf(pdev, 0)) {
        q0->flags &= ~(kQueueCursorOn | rqm::kQueueSecondCursorOn);
        rqm::RqmQsAcquireLock(q0);
    }
    if (rqm::RqmQueue* q1 = queueOf(pdev, 1)) q1->flags &= ~kQueueCursorOn;
    pdev->flCaps |= kCapsDisableCursor;
    return false;
}

void vClearCursorSlots(PDEV* pdev) { clearAllIdentities(pdev); }

void vShowCursor(PDEV* pdev, bool on, bool reset) {
    if (on) turnOn(pdev, reset);
    else turnOff(pdev);
}

// Hides by moving the cursor to a parking position instead of clearing its enable bit. That needs
// no wait for a blank, and the next vSetCursorPosition shows the cursor again. The hidden bit in
// the shared record is what DrvMovePointer compares to notice a change.
void vHideCursor(PDEV* pdev, uint32_t c) {
    uint32_t regs = 2;  // none
    // While spanned, the controller is taken as given, without asking whether this PDEV drives it;
    // otherwise a controller it does not drive is left untouched.
    if (spanned(pdev)) regs = c == 0 ? 0 : 1;
    else if (c < 2 && drives(pdev, c)) regs = c;
    if (regs < 2) {
        writeReg(pdev, cr::kPosition[regs], cr::kHidePosition);
        writeReg(pdev, cr::kHotSpot[regs], cr::kHideHotSpot);
        if (pdev->pShared) pdev->pShared->sharedFlags |= regs == 0 ? kSharedHidden1 : kSharedHidden2;
    }
    // On these chips the position and mode routines test the memory configuration bit besides the
    // shape flags, so they still use the 32-bit row pitch and an ARGB mode after the flags are
    // gone.
    if (pdev->ulMemoryConfig & kInfoArgbCursorOnly) pdev->flStatus &= ~(kStatusColorShape | kStatusAlphaShape);
}

// Takes the hot spot's place on the turned desktop and converts it to the image's top left corner
// in controller c's view. The registers cannot take a negative corner, so the part of the image
// beyond the left or top edge is cut off through the image address and the hot spot word. Needs a
// slot chosen by showSlot; without one nothing is written.
void vSetCursorPosition(PDEV* pdev, int32_t x, int32_t y, uint32_t c) {
    kvl::SharedStateRecord* s = pdev->pShared;
    if (!s || c > 1) return;
    // showSlot gives the same index to each controller this PDEV drives, so the entry of the first
    // driven one serves for both.
    const uint32_t index = s->shownSlot[(instanceWord(pdev) & 1) ? 0 : 1];
    if (index >= kvl::kCursorSlots || (readReg(pdev, cr::kPositionLock) & (1u << 27))) return;
    const kvl::CursorSlot& slot = s->cursor[index];
    const bool doubleScan = readReg(pdev, cr::kControl[c]) & cr::kDoubleScan;
    // The unclamped point is kept for the span test at the end; clamping could move an outside
    // point onto a view's edge.
    const int32_t ux = x, uy = y;
    x = std::clamp<int32_t>(x, 0, static_cast<int32_t>(pdev->cxScreen));
    y = std::clamp<int32_t>(y, 0, static_cast<int32_t>(pdev->cyScreen));
    const int32_t dx = x - pdev->rclView[c].left - static_cast<int32_t>(slot.xHot);
    const int32_t dy = y - pdev->rclView[c].top - static_cast<int32_t>(slot.yHot);
    // Zero or negative: the columns and rows that lie beyond the left and top edge. With x = 3, a
    // view starting at 0 and xHot = 10, dx is -7, so the position becomes 0 and nx = -7 shortens
    // the shown width.
    const int32_t nx = std::min(dx, 0), ny = std::min(dy, 0);
    const bool wide = (pdev->flStatus & kStatusColorShape) || (pdev->ulMemoryConfig & kInfoArgbCursorOnly);
    // A row is 64 pixels wide: 256 bytes at 32 bits per pixel, or 16 bytes for the 8-byte AND row
    // followed by the 8-byte XOR row. It must match what the image builders write.
    const uint32_t rowPitch = wide ? 256 : 16;
    // Rows above the screen edge are skipped in the image.
    const uint32_t image = (slot.ulGpuOffset - static_cast<uint32_t>(ny) * rowPitch) | 0x80000000u;
    uint32_t py = static_cast<uint32_t>(std::max(dy, 0));
    if (doubleScan) py *= 2;
    const uint32_t position = (0x8000u | static_cast<uint32_t>(std::max(dx, 0))) << 16 | (py & 0xFFFF);
    // With cy = 32 and dy = -5, 27 rows remain and the vertical part is 64 - 27 = 37. In double
    // scan each row counts twice, which gives 64 - 54 = 10.
    const uint32_t shownRows = static_cast<uint32_t>(static_cast<int32_t>(slot.cy) + ny);
    const uint32_t hotY = doubleScan ? 64 - 2 * shownRows : 64 - shownRows;
    // The horizontal part is 64 less the columns still shown. The builders put the image against
    // the right end of the 64 columns, so a 32-pixel shape with 7 columns cut off gives 39: 32
    // unused columns and the 7 cut ones.
    const uint32_t hot = ((64 - static_cast<uint32_t>(static_cast<int32_t>(slot.cx) + nx)) << 16 | (hotY & 0xFFFF)) &
                         0x7FFFFFFF;
    // The image and position words carry bit 31 and the hot spot word has it clear. Keep the hot
    // spot last, so that the group ends with the bit clear.
    writeReg(pdev, cr::kImage[c], image);
    writeReg(pdev, cr::kPosition[c], position);
    vSetCursorMode(pdev, c);
    writeReg(pdev, cr::kHotSpot[c], hot);
    s->sharedFlags &= ~(c == 0 ? kSharedHidden1 : kSharedHidden2);
    if (!spanned(pdev)) return;
    // In a span the point can lie in one view and outside the other, so each controller whose view
    // does not hold it is hidden. The shift ends the loop once no controller bit is left:
    // flControllers = 1 tests controller 0 only.
    for (uint32_t m = 0; m < 2 && (pdev->flControllers >> m); ++m)
        if (!inside(pdev->rclView2[m], ux, uy)) vHideCursor(pdev, m);
}

// Picks the mode field from the shape flags: 0 for a monochrome shape, 1 for colour with an AND
// mask, 2 or 3 for ARGB. The flags must therefore describe the shape in the slot before the cursor
// is positioned.
void vSetCursorMode(PDEV* pdev, uint32_t c) {
    if (c > 1) return;
    const uint32_t control = readReg(pdev, cr::kControl[c]);
    // The control register is read again here because waits may lie between the first read and
    // this write; only the mode field is replaced.
    auto writeMode = [&](uint32_t mode) {
        writeReg(pdev, cr::kControl[c], (readReg(pdev, cr::kControl[c]) & ~cr::kModeMask) | mode << cr::kModeShift);
    };
    const bool argbOnly = pdev->ulMemoryConfig & kInfoArgbCursorOnly;
    if (!argbOnly && !(pdev->flStatus & kStatusAlphaShape)) {
        if (pdev->flStatus & kStatusColorShape) writeMode(1);
        else if (control & (0x3u << cr::kModeShift)) writeMode(0);
        return;
    }
    const bool select3 = readReg(pdev, cr::kModeSelect[c]) & cr::kMode3Select;
    // This bit is set in modes 2 and 3 alike, so an ARGB mode is already on and no wait for a
    // blank is needed. Mode 3 is written again if it is selected; otherwise the present mode
    // stays.
    if (control & (0x2u << cr::kModeShift)) {
        if (select3) writeMode(3);
        return;
    }
    if (argbOnly) {
        // The switch into an ARGB mode lands at the start of a blank.
        if (c == 0) {
            // First the running blank must end, then the next one begin. Waiting for a blank alone
            // could return near its end and leave too little time for the switch.
            boundedWait([&] { return !inBlank(pdev, 0); });
            waitBlank(pdev, 0);
        } else if (readReg(pdev, cr::kControl[1]) & cr::kControllerOn) {
            boundedWait([&] { return !(readReg(pdev, cr::kControl[1]) & cr::kControllerOn) || !inBlank(pdev, 1); });
            waitSecondBlank(pdev);
        }
    }
    writeMode(select3 ? 3 : 2);
}

// Moves the view just far enough to take in the point and keeps its size. The moved edge lands on
// a multiple of 8: a view 0 to 1024 and a point at 1100, inside the bounds, give a right edge of
// 1104 and a left edge of 80. The left edge stays on the 8-pixel grid only if the width is a
// multiple of 8.
void vClampPanView(RECT* view, const RECT* fallback, const RECT* bounds, POINTL p) {
    const RECT& b = bounds ? *bounds : *fallback;
    // Bounds narrower than one 8-pixel step (or empty) give a lower limit
    // above the upper one: the upper limit wins rather than a clamp with
    // crossed limits.
    const auto clampTo = [](int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); };
    // The limits are rounded inwards, so the view cannot be pulled past the bounds by the later
    // rounding: bounds of 4 to 1597 limit the point to 8 to 1592.
    int32_t x = clampTo(p.x, (b.left + 7) & ~7, b.right & ~7);
    int32_t y = clampTo(p.y, (b.top + 7) & ~7, b.bottom & ~7);
    const int32_t w = view->right - view->left, h = view->bottom - view->top;
    if (x < view->left) view->left = x & ~7;
    else if (x > view->right) view->left = ((x + 7) & ~7) - w;
    if (y < view->top) view->top = y & ~7;
    else if (y > view->bottom) view->top = ((y + 7) & ~7) - h;
    view->right = view->left + w;
    view->bottom = view->top + h;
}

// Acts only while the view shows part of the desktop. Coordinates come by value, so the turn made
// here does not reach DrvMovePointer, which turns its own copy afterwards.
void vPanToPointer(PDEV* pdev, int32_t x, int32_t y, uint32_t c) {
    if (!(pdev->flStatus & kStatusViewPartial) || c > 1) return;
    // DrvMovePointer pans before it returns on a negative y, so such values do arrive here; the
    // primary's height is added, and -1 on 768 rows becomes 767.
    if (y < 0 && pdev->primary) y += pdev->primary->cy;
    if (!(pdev->flCaps & kCapsNoRotation)) rotatePoint(pdev, &x, &y);
    const RECT desktop{0, 0, static_cast<LONG>(pdev->cxScreen), static_cast<LONG>(pdev->cyScreen)};
    // The controller's own bounds are passed here, so the desktop rectangle would count only if
    // that pointer were null.
    vClampPanView(&pdev->rclView[c], &desktop, &pdev->rclView2[c], POINTL{x, y});
    // The base is the primary's, unless the DirectDraw side shows pages of
    // its own on the controllers; the view's corner lies in it as the
    // primary's layout has it.
    const OffscreenBlock* b =
        pdev->primary && (pdev->primary->flags & kDsVideo) ? static_cast<OffscreenBlock*>(pdev->primary->storage)
                                                           : nullptr;
    const bool ownBase = (pdev->flStatus & kStatusDirectDraw) && !(pdev->flStatus & kStatusDisplayWide);
    // The primary's display address: its place in video memory, as the mode
    // set and the layout switch program it.
    const uint32_t base = ownBase ? pdev->ulScanoutBase[c] : b && b->state == kObValid ? b->regionOffset : 0;
    ScanoutWords w{};
    vComputeScanoutAddress(pdev, base, c, &w);
    const uint32_t address = w.address;
    // As with the cursor registers, the address goes out with bit 31 set and the offset word,
    // written last, with it clear.
    writeReg(pdev, cr::kScanoutAddress[c], address | 0x80000000u);
    if (pdev->ulFamily == 44) writeReg(pdev, cr::kTileOffset[c], w.tileOffset);
    writeReg(pdev, cr::kScanoutOffset[c], w.offsetControl & 0x7FFFFFFF);
    // The registers are written on each call, but clients hear of it only when the address really
    // moved. The stored address is the one without bit 31.
    if (address != pdev->ulScanout[c]) {
        pdev->ulScanout[c] = address;
        vNotifyClients(pdev, kNotifyPointer, pdev->flControllers);
    }
}

// Turns the hot spot with the image; w and h go in unturned and come out as the turned size. For a
// 32 by 64 shape with its hot spot at (3, 5), turn 1 gives (58, 3), turn 2 gives (28, 58) and turn
// 3 gives (5, 28). The new point is computed before the sizes are swapped, because it needs the
// old ones.
void vRotateHotSpot(uint32_t r, int32_t* xHot, int32_t* yHot, int32_t* w, int32_t* h) {
    const int32_t x = *xHot, y = *yHot;
    switch (r) {
        case 1: *xHot = *h - y - 1; *yHot = x; std::swap(*w, *h); break;
        case 2: *xHot = *w - x - 1; *yHot = *h - y - 1; break;
        case 3: *xHot = y; *yHot = *w - x - 1; std::swap(*w, *h); break;
        default: break;
    }
}

namespace {

// One shape as the pipeline sees it.
struct Shape {
    SURFOBJ* identity;     // the colour surface, else the mask
    bool colour;
    // For a monochrome shape the height is that of one plane, half of the mask surface.
    int32_t width, height;
    const uint8_t* pixels;  // colour pixels
    int32_t pixelPitch;
    uint32_t format;        // BMF_* of the colour pixels
    const uint8_t* andPlane;  // null with per-pixel alpha
    // Also the pitch of the XOR plane, in bytes.
    int32_t andPitch;
    const uint8_t* xorPlane;  // monochrome only
};

// The engine's 32-bit identity of a surface: its handle.
uint32_t surfaceId(const SURFOBJ* so) { return so->hsurf ? so->hsurf : PtrToUlong32(so); }

// Where a colour surface's pixels are; false declines the shape.
bool colourPixels(SURFOBJ* so, Shape* s) {
    // Three places are possible: the engine's own bitmap, a block in video memory, and a device
    // surface whose pixels lie in a system memory bitmap. A video block can be read only if it has
    // a CPU address.
    if (so->iType == STYPE_BITMAP || !so->dhsurf) {
        if (!so->pvScan0) return false;
        s->pixels = static_cast<const uint8_t*>(so->pvScan0);
        s->pixelPitch = so->lDelta;
        return true;
    }
    auto* ds = static_cast<DeviceSurface*>(so->dhsurf);
    if (ds->flags & kDsVideo) {
        auto* b = static_cast<OffscreenBlock*>(ds->storage);
        if (!b || !b->cpu) return false;
        s->pixels = b->cpu;
        s->pixelPitch = static_cast<int32_t>(b->pitch);
        return true;
    }
    auto* dib = static_cast<SURFOBJ*>(ds->storage);
    if (!dib || !dib->pvScan0) return false;
    s->pixels = static_cast<const uint8_t*>(dib->pvScan0);
    s->pixelPitch = dib->lDelta;
    return true;
}

// Classifies the shape (steps of the shape hook before the slot search);
// false declines it.
bool classify(PDEV* pdev, SURFOBJ* mask, SURFOBJ* colour, uint32_t fl, Shape* s) {
    *s = {};
    if (colour) {
        // A slot and the colour rotation buffer hold 64 rows: taller colour
        // shapes would run into the next slot.
        if (colour->sizlBitmap[0] > 64 || colour->sizlBitmap[1] > 64 || (pdev->flCaps2 & kCaps2DisableColorCursor))
            return false;
        if (fl & SPS_ALPHA) {
            if (pdev->flCaps2 & kCaps2DisableAlphaCursor) return false;
            pdev->flStatus |= kStatusAlphaShape;
        } else {
            pdev->flStatus &= ~kStatusAlphaShape;
        }
        if (!colourPixels(colour, s)) return false;
        pdev->flStatus |= kStatusColorShape;
        s->identity = colour;
        s->colour = true;
        s->width = colour->sizlBitmap[0];
        s->height = colour->sizlBitmap[1];
        s->format = colour->iBitmapFormat;
        if (!(fl & SPS_ALPHA)) {
            // The mask is read for each pixel of the colour shape, so it must be at least as
            // large. Alpha shapes skip this and keep a null AND plane.
            if (!mask || !mask->pvScan0 || mask->sizlBitmap[0] < s->width || mask->sizlBitmap[1] < s->height)
                return false;
            s->andPlane = static_cast<const uint8_t*>(mask->pvScan0);
            s->andPitch = mask->lDelta;
        }
        return true;
    }
    // The caller has made sure that a mask exists when there is no colour surface. The mask holds
    // the AND plane with the XOR plane below it, so a pointer of 64 rows comes as 128.
    if (!mask->pvScan0 || mask->sizlBitmap[0] > 64 || mask->sizlBitmap[1] > 128) return false;
    pdev->flStatus &= ~(kStatusColorShape | kStatusAlphaShape);
    s->identity = mask;
    s->width = mask->sizlBitmap[0];
    s->height = mask->sizlBitmap[1] / 2;
    s->andPlane = static_cast<const uint8_t*>(mask->pvScan0);
    s->andPitch = mask->lDelta;
    // The XOR plane starts one plane further on, rounded down to a multiple of 4 bytes: a pitch of
    // 4 and 32 rows give 128.
    s->xorPlane = s->andPlane + ((static_cast<ptrdiff_t>(mask->lDelta) * s->height) & ~ptrdiff_t{3});
    return true;
}

// The quarter and half turns of a one-bit plane and of 8, 16 and 32-bpp
// pixels, by turn (1..3).
using RotMonoRoutine = int32_t (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
using RotCopyRoutine = void (*)(PDEV*, uintptr_t, uintptr_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t, int32_t, bool, uint32_t);
constexpr RotMonoRoutine kRotMonoByTurn[3] = {vRotMonoQ1, vRotMonoQ2, vRotMonoQ3};
struct RotCopyRow {
    uint32_t format;
    int32_t bytesPerPixel;
    RotCopyRoutine byTurn[3];
};
constexpr RotCopyRow kRotCopyByFormat[] = {
    {BMF_8BPP, 1, {vRotCopy8Q1, vRotCopy8Q2, vRotCopy8Q3}},
    {BMF_16BPP, 2, {vRotCopy16Q1, vRotCopy16Q2, vRotCopy16Q3}},
    {BMF_32BPP, 4, {vRotCopy32Q1, vRotCopy32Q2, vRotCopy32Q3}},
};

// The shape's width and height once turned.
void turnSize(uint32_t r, Shape* s) {
    // Call this with turns 1 to 3 only: any value but 2 swaps the sides, 0 included.
    if (r != 2) std::swap(s->width, s->height);
}

// Turns a monochrome shape's two planes into the pointer buffers; the shape
// then reads from them.
bool bRotateMonoShape(PDEV* pdev, uint32_t r, Shape* s) {
    if (r < 1 || r > 3 || !pdev->pvPointerAnd || !pdev->pvPointerXor) return false;
    const RotMonoRoutine turn = kRotMonoByTurn[r - 1];
    // Both planes are turned with the old pitch and size, and the returned pitch fits both. The
    // shape's fields may change only after the second turn.
    const int32_t pitch = turn(pdev->pvPointerAnd, s->andPlane, s->andPitch, 0, 0, s->width, s->height);
    turn(pdev->pvPointerXor, s->xorPlane, s->andPitch, 0, 0, s->width, s->height);
    s->andPlane = pdev->pvPointerAnd;
    s->xorPlane = pdev->pvPointerXor;
    s->andPitch = pitch;
    turnSize(r, s);
    return true;
}

// Turns a colour shape's pixels into the colour buffer and its AND plane,
// when it has one, into the AND buffer. 24-bpp pixels stay as they are (the
// image builder declines them); other formats fail.
bool bRotateColorShape(PDEV* pdev, uint32_t r, Shape* s) {
    if (r < 1 || r > 3 || !pdev->pvPointerColour || !pdev->pvPointerAnd) return false;
    if (s->format == BMF_24BPP) return true;
    const RotCopyRow* row = nullptr;
    for (const RotCopyRow& c : kRotCopyByFormat)
        if (c.format == s->format) row = &c;
    if (!row) return false;
    // The pixel routines take the size after the turn, the one-bit routines the size before it. A
    // 32 by 48 shape at 32 bits per pixel and turn 1 gives 48 by 32 with a pitch of 192 bytes.
    const int32_t tw = r == 2 ? s->width : s->height, th = r == 2 ? s->height : s->width;
    const int32_t pitch = tw * row->bytesPerPixel;
    row->byTurn[r - 1](pdev, reinterpret_cast<uintptr_t>(pdev->pvPointerColour), reinterpret_cast<uintptr_t>(s->pixels),
                       pitch, s->pixelPitch, 0, 0, 0, 0, tw, th, false, 0);
    s->pixels = pdev->pvPointerColour;
    s->pixelPitch = pitch;
    if (s->andPlane) {
        s->andPitch = kRotMonoByTurn[r - 1](pdev->pvPointerAnd, s->andPlane, s->andPitch, 0, 0, s->width, s->height);
        s->andPlane = pdev->pvPointerAnd;
    }
    // Last, because the turn of the AND plane above still needs the unturned size.
    turnSize(r, s);
    return true;
}

// The 256 colours an 8-bpp shape uses when the PDEV has no palette entries.
void staticPalette(uint32_t table[256]) {
    std::memset(table, 0, 256 * 4);
    for (int i = 0; i < 10; ++i) {
        table[i] = kStaticColours[i];
        table[246 + i] = kStaticColours[10 + i];
    }
}

bool buildMono(const PDEV* pdev, const Shape& s, uint8_t* image) {
    // Other widths are declined, so each row fills whole 32-bit units. For a quarter turn this is
    // the width after the turn.
    if (s.width != 32 && s.width != 64) return false;
    if (pdev->ulMemoryConfig & kInfoArgbCursorOnly) {
        static constexpr uint32_t kColours[2] = {0x00000000, 0xFFFFFFFF};
        // The converter finds the XOR plane one plane below the AND plane; a
        // turned shape keeps its planes in two buffers, so they are staged
        // one below the other first.
        if (s.xorPlane == s.andPlane + ptrdiff_t(s.height) * s.andPitch)
            return vMonoPointerToArgb(image, s.andPlane, 256, s.andPitch, 0, 0, 64 - s.width, 0, 64, s.height, kColours);
        // The staging buffer holds two planes of 64 rows with 8 bytes each; more rows would
        // overrun it.
        if (s.height > 64) return false;
        uint8_t staged[2 * 64 * 8];
        const int32_t rowBytes = s.width / 8;
        for (int32_t y = 0; y < s.height; ++y) {
            std::memcpy(staged + ptrdiff_t(y) * rowBytes, s.andPlane + ptrdiff_t(y) * s.andPitch, rowBytes);
            std::memcpy(staged + ptrdiff_t(s.height + y) * rowBytes, s.xorPlane + ptrdiff_t(y) * s.andPitch, rowBytes);
        }
        return vMonoPointerToArgb(image, staged, 256, rowBytes, 0, 0, 64 - s.width, 0, 64, s.height, kColours);
    }
    // Places the row at the right end of its 8 bytes: 32 pixels are 4 bytes at offset 4, 64 pixels
    // fill all 8. The bytes before a narrow row are not written; the hot spot word counts those
    // columns out.
    const uint32_t bytes = static_cast<uint32_t>(s.width) / 8, at = 8 - bytes;
    for (int32_t y = 0; y < s.height; ++y) {
        uint8_t* row = image + 16 * y;
        std::memcpy(row + at, s.andPlane + ptrdiff_t(y) * s.andPitch, bytes);
        std::memcpy(row + 8 + at, s.xorPlane + ptrdiff_t(y) * s.andPitch, bytes);
    }
    return true;
}

bool buildColour(const PDEV* pdev, const Shape& s, uint8_t* image) {
    // Right-aligns the image in the 64 columns, as the horizontal part of the hot spot word
    // expects.
    const int32_t c0 = 64 - s.width;
    switch (s.format) {
        case BMF_8BPP: {
            uint32_t table[256];
            if (pdev->pPal) std::memcpy(table, pdev->pPal, sizeof(table));
            else staticPalette(table);
            vXlate8To32(image, s.pixels, 256, s.pixelPitch, 0, 0, c0, 0, 64, s.height, table);
            break;
        }
        case BMF_16BPP: vRgb565To8888(image, s.pixels, 256, s.pixelPitch, 0, 0, c0, 0, 64, s.height, nullptr); break;
        case BMF_32BPP: vCopy32(image, s.pixels, 256, s.pixelPitch, 0, 0, c0, 0, 64, s.height, nullptr); break;
        default: return false;
    }
    // Alpha shapes carry their transparency in the pixels and have no AND plane, so the loop below
    // must not run for them.
    if (pdev->flStatus & kStatusAlphaShape) return true;
    const bool argbOnly = pdev->ulMemoryConfig & kInfoArgbCursorOnly;
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* mask = s.andPlane + ptrdiff_t(y) * s.andPitch;
        auto* row = reinterpret_cast<uint32_t*>(image + 256 * y) + c0;
        for (int32_t x = 0; x < s.width; ++x) {
            // The leftmost pixel is the highest bit of a byte: x = 10 is bit 5 of byte 1.
            const bool andBit = (mask[x >> 3] >> (7 - (x & 7))) & 1;
            if (argbOnly) {
                // A screen-inverting pixel has no ARGB form.
                if (andBit && row[x]) return false;
                // A clear AND bit means an opaque pixel, so alpha becomes 255. With the bit set
                // only a zero pixel gets this far, and it stays fully transparent.
                if (!andBit) row[x] |= 0xFF000000u;
            } else {
                // In this format the AND bit travels in bit 31 of the pixel and replaces whatever
                // the source had there.
                row[x] = (row[x] & 0x7FFFFFFF) | (andBit ? 0x80000000u : 0);
            }
        }
    }
    return true;
}

// On false the image memory may already be partly overwritten, so the caller must clear the slot's
// identity.
bool bBuildCursorImage(const PDEV* pdev, const Shape& s, uint8_t* image) {
    return s.colour ? buildColour(pdev, s, image) : buildMono(pdev, s, image);
}

// The engine draws the pointer after a decline, so the hardware cursor is hidden to keep two
// pointers from showing.
uint32_t decline(PDEV* pdev) {
    setQueueFlags(pdev, kQueueShapeDeclined, true);
    hideDriven(pdev);
    return SPS_DECLINE;
}

void storeGeometry(kvl::CursorSlot& slot, int32_t xHot, int32_t yHot, int32_t w, int32_t h) {
    slot.xHot = static_cast<uint32_t>(xHot);
    slot.yHot = static_cast<uint32_t>(yHot);
    slot.cx = static_cast<uint32_t>(w);
    slot.cy = static_cast<uint32_t>(h);
}

void showSlot(PDEV* pdev, uint32_t index) {
    for (uint32_t c = 0; c < 2; ++c)
        if (drives(pdev, c)) pdev->pShared->shownSlot[c] = index;
}

// The slot that already holds this shape, or kNoCursorSlot.
uint32_t findSlot(const PDEV* pdev, const Shape& s) {
    const kvl::SharedStateRecord* sh = pdev->pShared;
    const uint32_t id = surfaceId(s.identity);
    for (uint32_t i = 0; i < kvl::kCursorSlots; ++i) {
        const kvl::CursorSlot& slot = sh->cursor[i];
        // Handle and iUniq must both match. A surface with iUniq 0 never matches, because that
        // value also marks an empty slot, and its shape is built anew each time.
        if (slot.psoShape != id || slot.iUniq != s.identity->iUniq || !slot.iUniq) continue;
        // While slots are shared, one filled by the other instance does not count as a match.
        if (sh->slotSharing && slot.iInstance != pdev->iInstance) continue;
        return i;
    }
    return kvl::kNoCursorSlot;
}

}  // namespace

}  // namespace hlxq

using namespace hlxq;

// Takes the engine's pointer shape into a slot and shows it, or declines so
// that the engine draws the pointer itself.
extern "C" uint32_t DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ*, int32_t xHot,
                                       int32_t yHot, int32_t x, int32_t y, RECTL*, uint32_t fl) {
    PDEV* pdev = PdevOf(pso);
    if (!pdev) return SPS_DECLINE;
    if ((pdev->flCaps & kCapsDisableCursor) || !pdev->pShared) return decline(pdev);
    // No mask and no alpha shape means no pointer at all: the cursor is hidden, and the call still
    // succeeds.
    if (!psoMask && !(fl & SPS_ALPHA)) {
        hideDriven(pdev);
        setQueueFlags(pdev, kQueueShapeDeclined, false);
        return SPS_ACCEPT_NOEXCLUDE;
    }
    if (!psoColor && !psoMask) return decline(pdev);
    Shape shape;
    if (!classify(pdev, psoMask, psoColor, fl, &shape)) return decline(pdev);
    kvl::SharedStateRecord* sh = pdev->pShared;
    const uint32_t r = rotation(pdev);
    // Copied before any turn, since the rotation helpers swap the sides in the shape while
    // vRotateHotSpot needs the unturned size.
    int32_t w = shape.width, h = shape.height;

    uint32_t index = (pdev->flCaps2 & kCaps2NoSlotReuse) ? kvl::kNoCursorSlot : findSlot(pdev, shape);
    if (index != kvl::kNoCursorSlot) {
        showSlot(pdev, index);
        // The pixels in the slot are already turned, but the engine's hot spot comes unturned on
        // each call, so it is turned and stored again on a hit too.
        vRotateHotSpot(r, &xHot, &yHot, &w, &h);
        storeGeometry(sh->cursor[index], xHot, yHot, w, h);
    } else {
        if ((pdev->ulMemoryConfig & kInfoDrainBeforeShape) && queueOf(pdev, 0))
            rqm::RqmQsFlush(nullptr, queueOf(pdev, 0));
        // Slots are taken in turn, and 7 is followed by 0. lastSlot moves on only once the image
        // is built, so a declined shape leaves the same slot next in line.
        index = (sh->lastSlot + 1) & 7;
        kvl::CursorSlot& slot = sh->cursor[index];
        if (!slot.pvImage) return decline(pdev);
        // The slot holds the shape as the turned display shows it.
        const bool turned = r >= 1 && r <= 3;
        if (turned && !(shape.colour ? bRotateColorShape(pdev, r, &shape) : bRotateMonoShape(pdev, r, &shape))) {
            clearSlotIdentity(slot);
            return decline(pdev);
        }
        vRotateHotSpot(r, &xHot, &yHot, &w, &h);
        if (!bBuildCursorImage(pdev, shape, Ulong32ToPtr<uint8_t>(slot.pvImage))) {
            // The build may have overwritten part of the old image; with its identity left in
            // place, findSlot could later show the spoiled pixels as the old shape.
            clearSlotIdentity(slot);
            return decline(pdev);
        }
        sh->lastSlot = index;
        showSlot(pdev, index);
        // The identity is written only after the image is complete, so a match in findSlot stands
        // for a finished image.
        slot.psoShape = surfaceId(shape.identity);
        slot.iUniq = shape.identity->iUniq;
        slot.iInstance = pdev->iInstance;
        storeGeometry(slot, xHot, yHot, w, h);
    }
    if (!bCursorEnabled(pdev)) {
        vShowCursor(pdev, true, true);
        // The cursor is still off when there is no queue 0 or this PDEV drives neither controller;
        // the engine then has to draw the pointer.
        if (!bCursorEnabled(pdev)) return decline(pdev);
    }
    // Choosing a slot touches no register. This call programs the new image address along with
    // position, mode and hot spot.
    DrvMovePointer(pso, x, y, nullptr);
    setQueueFlags(pdev, kQueueShapeDeclined, false);
    return SPS_ACCEPT_NOEXCLUDE;
}

// Positions the cursor on each controller this PDEV drives; x < 0 hides it.
extern "C" void DrvMovePointer(SURFOBJ* pso, int32_t x, int32_t y, RECTL*) {
    PDEV* pdev = PdevOf(pso);
    if (!pdev) return;
    if (x < 0) {
        hideDriven(pdev);
        return;
    }
    const rqm::RqmQueue* q0 = queueOf(pdev, 0);
    const uint32_t q0Flags = q0 ? q0->flags : 0;
    // Panning comes first because it can move rclView, which vSetCursorPosition subtracts from the
    // point.
    if ((pdev->flStatus & kStatusViewPartial) && !(pdev->flStatus & kStatusFullScreenClient)) {
        if (drives(pdev, 0) && (q0Flags & kQueueCursorOn)) vPanToPointer(pdev, x, y, 0);
        if (drives(pdev, 1) && (q0Flags & rqm::kQueueSecondCursorOn)) vPanToPointer(pdev, x, y, 1);
    }
    if (y < 0) return;
    if (!(pdev->flCaps & kCapsNoRotation)) rotatePoint(pdev, &x, &y);
    // Taken before any cursor is shown or hidden, so that the comparison at the end sees what this
    // move changed.
    const uint32_t before = sharedFlags(pdev);
    if (bCursorEnabled(pdev)) {
        for (uint32_t c = 0; c < 2; ++c) {
            if (!drives(pdev, c)) continue;
            if (inside(pdev->rclView2[c], x, y)) vSetCursorPosition(pdev, x, y, c);
            else vHideCursor(pdev, c);
        }
    } else {
        // With reset each cursor is enabled in its hidden place, so this move only switches it on
        // and a later one positions it.
        vShowCursor(pdev, true, true);
    }
    const kvl::SharedStateRecord* s = pdev->pShared;
    // The exclusive-or keeps the bits that differ, so the event is sent only when a cursor went
    // from shown to hidden or back, not on each move.
    if (s && s->stateMismatch && ((s->sharedFlags ^ before) & (kSharedHidden1 | kSharedHidden2)))
        Ioctl(pdev->hDriver, kvl::IOCTL_KVL_SIGNAL_MODE_CHANGE_EVENT, nullptr, 0, nullptr, 0);
}
