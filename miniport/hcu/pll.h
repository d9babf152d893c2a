// The PLLs behind the index/data register pair: access, clock read-back,
// the pixel-PLL divider choice and its programming sequence, and the TMDS
// PLL control value. The mode set, the clock code and the display objects
// all reach the PLLs through these routines, so the index register is
// always left idle (bits 0-5 and 7 clear) for a BIOS call or another agent.
#pragma once

#include <cstdint>

#include "miniport/hcu/hcu.h"

namespace hlxqm {

// PLL register indexes.
namespace pll {
constexpr uint32_t kControl = 0x02, kReferenceDivider = 0x03, kFraction = 0x04, kDividers = 0x07, kSource = 0x08,
                   kDisplayClock = 0x09, kMemoryEngine = 0x0A, kEngineControl = 0x0D, kMemoryControl = 0x12,
                   kControl2 = 0x2A, kReferenceDivider2 = 0x2B, kDividers2 = 0x2C, kSource2 = 0x2D,
                   kDisplayClock2 = 0x2E;
constexpr uint32_t kLastIndex = 0x3F;
// Reads of the atomic-update bit before the programming sequence goes on
// without it: the update either happened or will not.
constexpr uint32_t kUpdateWaitReads = 200;
}  // namespace pll

// What PLL access needs of its caller: the register file and the access
// flags (bit 0: dummy reads around each access; bit 0x2000: read back after
// a write). The controller object and the display objects each hold one.
struct PllAccess {
    volatile uint32_t* registers;
    uint32_t flags;
};
constexpr uint32_t kPllDummyReads = 0x1, kPllIntegrated = 0x2, kPllReadBack = 0x2000;
uint32_t PllAccessWrite(const PllAccess& a, uint32_t index, uint32_t orBits, uint32_t andMask);
uint32_t PllAccessRead(const PllAccess& a, uint32_t index);

// PLL[index] = orBits | (PLL[index] & andMask). The value read back when the
// chip wants a read-back after writes, else the context's `ChipFlags2`.
uint32_t HcuWritePll(HcuContext* c, uint32_t index, uint32_t orBits, uint32_t andMask);
uint32_t HcuReadPll(HcuContext* c, uint32_t index);

// Clocks in 10 kHz units, 0 when a divider is 0. `out` (may be null)
// receives the dividers the clock came from.
uint32_t HcuGetMemoryClock(HcuContext* c, PllDividers* out);
uint32_t HcuGetEngineClock(HcuContext* c, PllDividers* out);
uint32_t HcuGetMemoryClockAlt(HcuContext* c);
// The pixel clock of an enabled CRTC; 0 when it is off or a divider is 0.
uint32_t HcuGetPixelClock(HcuContext* c, uint32_t crtc);

// Dividers for `clock` on `crtc` (post divider `post`, or 0 to choose one)
// for a CRTC driving `displayTypes`. 1 with `out` filled; 0, `out`
// untouched, when the BIOS gives the PLL no usable limits or the clock is 0.
uint32_t HcuComputePixelPll(HcuContext* c, uint32_t crtc, uint32_t clock, uint32_t post, PllDividers* out,
                            uint32_t displayTypes);
// The PLL control value of the control list's first entry above `vco`; 0
// when none is.
uint32_t HcuPllControl(const HcuContext* c, uint64_t vco);
// The pixel-PLL post divider of a post-divider code (bits 0-2 used).
uint32_t HcuPixelPostDivider(uint32_t code);
// The full programming sequence; the dividers are kept for the CRTC.
void HcuProgramPixelPll(HcuContext* c, uint32_t crtc, const PllDividers* d);
// 0 when the CRTC's PLL already runs these dividers as its pixel clock, else 1.
uint32_t HcuIsPixelPllDifferent(HcuContext* c, uint32_t crtc, const PllDividers* d);
// Whether `crtc` must run its PLL at half the clock with post divider `post`
// (a KT51 whose other CRTC drives a TV at 1024 x 768).
uint32_t HcuHalfClockNeeded(const HcuContext* c, uint32_t crtc, uint32_t post);
// After a mode set on `crtc`: reprograms the other CRTC's PLL when its
// half-clock need changed with this mode.
void HcuRecheckOtherPll(HcuContext* c, uint32_t crtc);
// Register 0x2A8 from the TMDS PLL control list (and 0x2A4 bit 28 from the
// coherent mode) when the DFP is among `displayTypes`.
void HcuProgramTmdsPll(HcuContext* c, uint32_t displayTypes, uint32_t clock);

// The LT40 form: dividers from the adapter's reference, or the fixed
// crystal table when the BIOS names another; `tvWidth` nonzero for a TV
// mode (its width picks the post divider programmed). 0 when no parameters fit.
uint32_t HcuComputeLt40Pll(HcuContext* c, uint32_t clock, uint32_t tvWidth, PllDividers* out);
void HcuProgramLt40Pll(HcuContext* c, uint32_t crtc, const PllDividers* d);
// The fixed panel dividers of the BIOS LCD table (its post-divider index is
// a pixel-PLL post-divider code), with the control value for their VCO. 0
// when the table gives no reference or feedback divider.
uint32_t HcuBiosPanelDividers(HcuContext* c, PllDividers* out);

// Companions of the mode set: PLL 0x08 bit 8 for clocks above the ECP
// limit; bit 6 of the source register saved and cleared, then restored;
// PLL 0x09 bit 24 from the horizontal sync polarity.
void HcuSetEcpDivider(HcuContext* c, uint32_t clock);
uint32_t HcuSaveLineCounterReadBack(HcuContext* c, uint32_t crtc);
void HcuRestoreLineCounterReadBack(HcuContext* c, uint32_t crtc, uint32_t saved);
void HcuSetSyncPolarityBit(HcuContext* c, uint32_t crtc, uint32_t timingFlags);

// The BIOS PLL block's fields the PLL and bandwidth code use, from the ROM
// image; the block stays zero when the ROM has none inside the image.
// Controller register access by byte offset (nothing without a register file).
uint32_t HcuRegisterRead(const HcuContext* c, uint32_t byteOffset);
void HcuRegisterWrite(const HcuContext* c, uint32_t byteOffset, uint32_t value);
void HcuReadPllBlock(const HcuAdapterRecord* adapter, HcuPllBlock* out);

}  // namespace hlxqm
