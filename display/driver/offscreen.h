// The driver's records of video memory that holds a surface (the primary,
// device bitmaps), the bitmap heap they come from, and the moves of device
// bitmaps out of video memory.
#pragma once

#include <cstdint>

#include "display/driver/driver.h"

namespace hlxq {

// Allocation flags of an off-screen block.
constexpr uint32_t kObPrimaryClass = 0x40;
constexpr uint32_t kObMemoryClassByHeap = 0x100;
constexpr uint32_t kObTypeBit9 = 0x200;  // the reply's type nibble was 2
constexpr uint32_t kObPrimary = 0x800;
constexpr uint32_t kObKind4 = 0x1000;
constexpr uint32_t kObMemoryClass14 = 0x2000;
constexpr uint32_t kObClassBit16 = 0x4000;
constexpr uint32_t kObKind1 = 0x8000;
constexpr uint32_t kObSecondHeap = 0x10000;
constexpr uint32_t kObRotated = 0x40000;
constexpr uint32_t kObTextureClass = 0x100000;
constexpr uint32_t kObKind3 = 0x200000;
constexpr uint32_t kObMacroTiled = 0x2000000;
constexpr uint32_t kObDeviceBitmap = 0x4000000;  // also the in-use mark once allocated
constexpr uint32_t kObInUse = 0x4000000;
constexpr uint32_t kObNoPitchAlign = 0x8000000;
constexpr uint32_t kObMicroTiled = 0x40000000;

constexpr uint32_t kObFlagsPrimary = 0x1008840;
constexpr uint32_t kObFlagsDeviceBitmap = 0x4008100;
constexpr uint32_t kObFlagsDeviceBitmapAlt = 0x5008000;  // flCaps 0x400000
constexpr uint32_t kObValid = 128;
constexpr uint32_t kOffscreenTag = 0x4B4C4253;  // allocation tag of the records

struct OffscreenBlock {
    uint32_t flags;
    uint32_t pitchPixels;
    uint32_t pitchOffset;  // the form in which packets name the surface
    uint32_t bytesPerPixel;
    uint32_t width, height;
    int32_t formatCode;
    uint32_t pitch;  // bytes
    uint32_t size;
    uint8_t* cpu;
    uint32_t gpu;
    uint32_t regionOffset;
    uint32_t formatField;
    DeviceSurface* owner;
    uint32_t reserved[2];
    uint64_t releaseStamp;  // 0, or the submit timestamp after which the memory may be reused
    uint32_t state;         // kObValid while the record is valid
    OffscreenBlock* prev;
    OffscreenBlock* next;
    uint32_t handle;        // the memory manager's; 0 while the memory is released
    uint32_t placement[3];
};

// The record of a driver-managed surface (the engine's dhsurf).
constexpr uint32_t kDsVideo = 0x1;       // storage is an OffscreenBlock
constexpr uint32_t kDsPrimary = 0x2;
constexpr uint32_t kDsSystem = 0x10;     // storage is the locked DIB surface
constexpr uint32_t kDsDerived = 0x20;
constexpr uint32_t kDsRotated = 0x40;
constexpr uint32_t kDsOwnsBits = 0x80;

// A packet's pitch-offset word for a block: its tiling, pitch and GPU offset.
uint32_t ulBlockPitchOffset(const OffscreenBlock* b);
uint32_t ulTiledPitch(uint32_t pitch);
bool bTilingAllowed(PDEV* pdev, uint32_t pitch, uint32_t flags);
uint32_t ulAlignUp(uint32_t value, uint32_t alignment);

OffscreenBlock* pAllocSurfaceBlock(PDEV* pdev, uint32_t pitch, uint32_t height, uint32_t bytesPerPixel,
                                   uint32_t flags);
OffscreenBlock* pAllocBlock(PDEV* pdev, uint32_t flags, uint32_t pitch, uint32_t height, uint32_t bytesPerPixel,
                            uint32_t mask);
// The record of an allocated block; when no record can be had the block is
// freed from `heap` (0: left alone).
OffscreenBlock* pAllocBlockRecord(PDEV* pdev, uint32_t heap, const rqm::RqmBlockDescription& reply, uint32_t pitch,
                                  uint32_t height, uint32_t bytesPerPixel, uint32_t flags);
void vFreeBlock(PDEV* pdev, OffscreenBlock* block);
// Frees the record alone (it leaves the block list); the memory stays with
// whoever owns it, as for a block wrapping DirectDraw memory.
void vDropBlockRecord(PDEV* pdev, OffscreenBlock* block);
// Puts a record made by pAllocBlockRecord on the PDEV's block list.
void vLinkBlock(PDEV* pdev, OffscreenBlock* block);
// The block's memory moved (a description of its new place): addresses and
// the pitch-offset word follow.
void vTakeBlockPlace(OffscreenBlock* block, const rqm::RqmBlockDescription& reply);
bool bEvictDeviceBitmaps(PDEV* pdev);
bool bCreateBitmapHeap(PDEV* pdev);
bool bDestroyBitmapHeap(PDEV* pdev);
uint32_t ulCheckBlocks(PDEV* pdev);
bool bSuspendBlocks(PDEV* pdev, bool resume);

// The memory manager's client of this PDEV.
rqm::RqmMemClient* MemClient(const PDEV* pdev);

// Surfaces.
bool bEnablePrimary(PDEV* pdev);
void vDisablePrimary(PDEV* pdev, bool full);
bool bMoveToSystemMemory(PDEV* pdev, DeviceSurface* ds);
bool bMoveToVideoMemory(PDEV* pdev, DeviceSurface* ds);
uint32_t ulDDFormatCode(const DDPIXELFORMAT& format);
uint32_t ulDstFormatField(uint32_t code);
uint32_t ulTexFormatCode(uint32_t code);
bool bNoInit(PDEV* pdev);

// The mode set and the engine's default state (display_mode.cpp).
bool bSetDisplayMode(PDEV* pdev, bool enable, bool* changed, uint32_t engineFlags);
void vInitEngineState(PDEV* pdev, const OffscreenBlock* primary);
void vReadDisplayState(PDEV* pdev);
// ulPanScale from the first flat-panel display (type 2 or 3) of controller 0
// as VSL lists it; left as it was when none answers.
void vReadPanScale(PDEV* pdev);
bool bSetDefaultPalette(PDEV* pdev);
// The switch away from the mode (hardware mode reset, video memory saved,
// the primary's memory released) and the way back.
bool bSuspendDisplay(PDEV* pdev);
bool bResumeDisplay(PDEV* pdev);
void vAnnounceModeChange(PDEV* pdev);
void vRestoreTextMode(PDEV* pdev);

// A whole-surface copy through the copy table's plain same-format routine
// (the table is filled first when the surface enable has not yet).
void vCopyNativePlain(PDEV* pdev, uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                      uint32_t width, uint32_t height);
// Copies a video-memory area into the scratch buffer with the 2D engine and
// returns once it landed.
void vCopyToScratchSync(PDEV* pdev, uint32_t srcPitchOffset, POINTL src, RECTL scratch, uint32_t scratchPitch,
                        uint32_t control);

}  // namespace hlxq
