// The hardware pointer: a 64 x 64 cursor on each of the two display
// controllers, fed from eight shape slots in video memory that the two
// driver instances of a controller pair share through the shared record.
#pragma once

#include <cstdint>

#include "display/driver/driver.h"

namespace hlxq {

// flStatus bits of the current shape (both clear for a monochrome shape).
constexpr uint32_t kStatusColorShape = 0x40000000;
constexpr uint32_t kStatusAlphaShape = 0x8000;
// flStatus: the desktop spans both controllers (wide, tall).
constexpr uint32_t kStatusSpanned = 0x30000;
// flCaps2: never reuse a slot.
constexpr uint32_t kCaps2NoSlotReuse = 0x10000;
// ulMemoryConfig: the cursor takes only 32-bit ARGB images; drain queue 0
// before a slot is rewritten.
constexpr uint32_t kInfoArgbCursorOnly = 0x2000;
constexpr uint32_t kInfoDrainBeforeShape = 0x20;
// Queue flags: the cursor is on at controller 1 (queue 0; on queue 1 it
// counts too); the last shape was declined (both queues). Queue 0's 0x10
// is controller 2's (rqm::kQueueSecondCursorOn).
constexpr uint32_t kQueueCursorOn = 0x8;
constexpr uint32_t kQueueShapeDeclined = 0x20;
// Shared flags: the cursor is hidden on controller 1 / 2.
constexpr uint32_t kSharedHidden1 = 0x8, kSharedHidden2 = 0x10;

// Pointer registers of the queue-0 register block (byte offsets).
namespace cursor_reg {
constexpr uint32_t kImage[2] = {0x260, 0x360};
constexpr uint32_t kPosition[2] = {0x264, 0x364};
constexpr uint32_t kHotSpot[2] = {0x268, 0x368};
constexpr uint32_t kColour0[2] = {0x26C, 0x36C};
constexpr uint32_t kColour1[2] = {0x270, 0x370};
constexpr uint32_t kControl[2] = {0x50, 0x3F8};
constexpr uint32_t kStatus[2] = {0x5C, 0x3FC};
constexpr uint32_t kModeSelect[2] = {0xD60, 0xD68};
constexpr uint32_t kScanoutAddress[2] = {0x224, 0x324};
constexpr uint32_t kScanoutOffset[2] = {0x228, 0x328};
constexpr uint32_t kTileOffset[2] = {0x350, 0x358};
constexpr uint32_t kPositionLock = 0x28;  // bit 27: positions are not written
constexpr uint32_t kHidePosition = 0x80000000, kHideHotSpot = 0x003F003F;
constexpr uint32_t kDoubleScan = 0x1, kEnable = 1u << 16, kControllerOn = 1u << 25;
constexpr uint32_t kModeShift = 20, kModeMask = 0x7u << 20;
constexpr uint32_t kVerticalBlank = 0x1, kMode3Select = 0x100;
}  // namespace cursor_reg

constexpr uint32_t kCursorSlotBytes = 0x4000;
constexpr uint32_t kCursorSize = 64;

bool bInitCursorSlots(PDEV* pdev);
void vClearCursorSlots(PDEV* pdev);
void vShowCursor(PDEV* pdev, bool on, bool reset);
void vHideCursor(PDEV* pdev, uint32_t controller);
void vSetCursorPosition(PDEV* pdev, int32_t x, int32_t y, uint32_t controller);
void vSetCursorMode(PDEV* pdev, uint32_t controller);
void vPanToPointer(PDEV* pdev, int32_t x, int32_t y, uint32_t controller);
// Moves `view` (keeping its size) so that it holds the point, clamped to
// `bounds` (or to `fallback`, the desktop, when no bounds are given).
void vClampPanView(RECT* view, const RECT* fallback, const RECT* bounds, POINTL point);
// The hot spot and size of a w x h shape after the display's rotation.
void vRotateHotSpot(uint32_t rotation, int32_t* xHot, int32_t* yHot, int32_t* w, int32_t* h);
// Whether the cursor is on at any controller this pair drives.
bool bCursorEnabled(const PDEV* pdev);

}  // namespace hlxq

// Pointer and palette hooks.
extern "C" {
uint32_t DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ* pxlo, int32_t xHot,
                            int32_t yHot, int32_t x, int32_t y, RECTL* prcl, uint32_t fl);
void DrvMovePointer(SURFOBJ* pso, int32_t x, int32_t y, RECTL* prcl);
int32_t DrvSetPalette(void* dhpdev, PALOBJ* ppalo, uint32_t fl, uint32_t iStart, uint32_t cColors);
}
