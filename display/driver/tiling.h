// The primary surface's layout switch: linear, macro-tiled, micro-tiled or
// both, while it is on screen. The pixels are converted by the 2D engine
// (through a temporary block, or in place in bands of lines), the block is
// registered again with the memory manager and the miniport (which binds the
// surface register that shows the CPU a tiled primary linear), and the
// controllers' scanout registers are reprogrammed.
#pragma once

#include <cstdint>

#include "display/driver/driver.h"

namespace hlxq {

struct OffscreenBlock;

// flStatus bits of the primary's layout.
constexpr uint32_t kStatusMacroTiled = 0x4000;
constexpr uint32_t kStatusMicroTiled = 0x80000;
constexpr uint32_t kStatusTiling = kStatusMacroTiled | kStatusMicroTiled;
constexpr uint32_t kStatusTilingSwitched = 0x40000;  // a switch turned tiling on once
// flCaps3: the primary is never tiled unless forced.
constexpr uint32_t kCaps3NoPrimaryTiling = 0x8;
// flCaps4: no mode size limit for tiling.
constexpr uint32_t kCaps4TilingAnySize = 0x40000000;

// What a controller's scanout registers take for a view.
struct ScanoutWords {
    uint32_t address;        // without bit 31
    uint32_t offsetControl;  // bits 0-3 the fine line offset
    uint32_t tileOffset;     // family 44: top bits kept, y in 16-27, x in 0-11
};

// `vSwitchTiling`: the primary goes to layout `state` (flStatus bits
// 0x4000 and 0x80000).
void vSwitchTiling(PDEV* pdev, uint32_t state);
// `bEnableTiling`: macro tiling on (unless flCaps3 forbids it and `force`
// is clear); the block-access records are set up.
bool bEnableTiling(PDEV* pdev, bool force);
// `vDisableTiling`: the primary goes linear (unless flCaps3 keeps it and
// `force` is clear).
void vDisableTiling(PDEV* pdev, bool force);
// `bTilingAllowedForDisplays`: whether the chip, the depth and every active
// display allow layout `state`.
bool bTilingAllowedForDisplays(const PDEV* pdev, uint32_t state);
// `bTilingModeSizeOk` (family 44) and `bModeExceeds`.
bool bTilingModeSizeOk(const PDEV* pdev);
bool bModeExceeds(uint32_t width, uint32_t height, uint32_t w, uint32_t h);
// `bSetBlockTiling`: registers `block` with the memory manager and the
// miniport with block tiling bits `tiling` (0x2000000 macro, 0x40000000 micro).
bool bSetBlockTiling(PDEV* pdev, OffscreenBlock* block, uint32_t tiling);
// `vComputeScanoutAddress`: controller `index`'s scanout words for its view
// over `base` in the primary's current layout.
void vComputeScanoutAddress(PDEV* pdev, uint32_t base, uint32_t index, ScanoutWords* out);
// `vProgramScanout`: the active controllers show the primary in layout `state`.
void vProgramScanout(PDEV* pdev, uint32_t state);

}  // namespace hlxq
