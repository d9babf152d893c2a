// VSL, the display abstraction layer, as the miniport core calls it, with
// VSL's own signatures. The miniport links interim.cpp, which forwards each
// entry point to the layer's own code (context.h and the files beside it);
// the test build links a scripted layer in its place.
#pragma once

#include <cstdint>

namespace hlxqm {

// The memory-requirement list the caller builds (80 bytes).
struct VslMemoryRequirements {
    uint32_t size;   // 80
    uint32_t count;  // 9
    struct Entry {
        uint32_t size;
        uint32_t address;
    } entries[9];
};
static_assert(sizeof(VslMemoryRequirements) == 80);

constexpr uint32_t kHvslSize = 62524;
constexpr uint32_t kVslControllerBlock = 9216;
constexpr uint32_t kVslDisplayBlock = 2048;

struct VslInitArgs {
    void* hvsl;
    void* deviceHandle;  // the library handle VSL passes back to the services
    uint32_t instanceHint;
    VslMemoryRequirements* requirements;
};

// Results of VslEnableController: 1 success; 2, 3, 7 adjust and retry; 4, 6 failure; 5 refusal.
uint32_t VslGetLibraryVersion();
uint32_t VslGetContextSize(uint32_t* hvslSize, VslMemoryRequirements* list);
uint32_t VslInitialize(const VslInitArgs* args);
uint32_t VslEnableController(void* hvsl, uint32_t controller);
void VslDisableController(void* hvsl, uint32_t controller, uint32_t flag);
// mode: {0, width, height, depth, refresh}; all zero when no mode is set.
// Returns 1 either way: no mode is an answer, not a failure.
uint32_t VslGetCurrentMode(void* hvsl, uint32_t controller, uint32_t mode[5]);
// Takes over the primary instance's table and its connected displays.
uint32_t VslSetModeTable(void* hvsl, const void* table, uint32_t displayMask);
// mode as for VslGetCurrentMode; the instance's controller mask when the
// mode can be set, else 0. `fromList` 1 lets the matching lower the mode.
uint32_t VslValidateMode(void* hvsl, uint32_t instance, const uint32_t mode[5], uint32_t fromList);
uint32_t VslGetModeCount(void* hvsl);
// The instance's mode list, 20-byte entries smallest first; 0 and nothing
// written when `room` is below the table's count.
uint32_t VslGetModeList(void* hvsl, uint32_t instance, void* out, uint32_t room);
// The same list as the operating system takes it: 80-byte records whose
// ModeIndex is the table index; 0 when `room` is below the table's count.
uint32_t VslGetVideoModeList(void* hvsl, uint32_t instance, void* out, uint32_t room);
// The instance's current mode as an 80-byte record; 0 when no mode is set.
uint32_t VslGetCurrentVideoModeInformation(void* hvsl, void* out, uint32_t instance);
// Sets the table mode the 80-byte record's ModeIndex names; the instance's
// controller mask, 0 on failure.
uint32_t VslSetMode(void* hvsl, uint32_t instance, const void* request, uint32_t full);
// 52 bytes: the controller's mode, its display window and its viewport; 0
// for a controller that does not exist or shows nothing.
uint32_t VslGetControllerTiming(void* hvsl, void* out, uint32_t controller);
// Takes the instance's controllers back (the display driver gives up its mode).
void VslResetInstance(void* hvsl, uint32_t instance);
// Sets the mode on the instance's controllers, showing the surface at GPU
// address `surfaceBase` with `pitch` pixels per line; `full` 1 matches the
// mode table fully. The instance's controller mask, 0 on failure.
uint32_t VslSetModeEx(void* hvsl, uint32_t controller, const uint32_t mode[5], uint32_t surfaceBase, uint32_t pitch,
                      uint32_t full);
// DPMS state 1 on, 2 standby, 3 suspend, 4 off; 1 on success, 0 on failure.
uint32_t VslSetDpmsState(void* hvsl, uint32_t state);
uint32_t VslGetDpmsState(void* hvsl);
// Palette entries {red, green, blue, -} first .. first + count - 1 of the
// instance's 8-bpp controllers; 0 when the range leaves the 256 entries.
uint32_t VslSetPalette(void* hvsl, uint32_t instance, const void* clut, uint32_t first, uint32_t count);
// The active gamma table of a driver instance: 256 {red, green, blue, spare}
// 16-bit entries (2,048 bytes); 1 on success.
uint32_t VslGetGammaTable(void* hvsl, uint32_t instance, void* table);
uint32_t VslSetGammaTable(void* hvsl, uint32_t instance, const void* table);
uint32_t VslQueryGameGamma(void* hvsl, uint32_t instance);
uint32_t VslSetGameGamma(void* hvsl, uint32_t instance, uint32_t on);
// The operating system's TV-output request (356 bytes, answered in place): 1 success, -1 failure.
int32_t VslHandleVideoParameters(void* hvsl, uint32_t instance, void* parameters);
// request: 16-byte header {size, code, -, controller index} then data.
// 0 success, 1, 3, 4 (short input), 5 (short output), 6 (bad index).
uint32_t VslEscape(void* hvsl, const void* request, uint32_t requestLength, void* reply, uint32_t replyLength,
                   uint32_t* replyLengthOut);
// The overlay stream of a controller: reserve for {bytes per line, lines,
// format code} (nonzero on success), release, and whether one is reserved.
uint32_t VslReserveOverlay(void* hvsl, uint32_t controller, uint32_t bytesPerLine, uint32_t lines, uint32_t format);
void VslReleaseOverlay(void* hvsl, uint32_t controller);
uint32_t VslIsOverlayReserved(void* hvsl, uint32_t controller);
// The display driver enters or leaves exclusive mode on an instance.
void VslSetControllerEventFlag(void* hvsl, uint32_t instance);
void VslClearControllerEventFlag(void* hvsl, uint32_t instance);
// The tiling of the instance's desktop (0 linear .. 3 macro and micro); 0
// when the instance has no controller of its number.
uint32_t VslSetInstancePowerFlag(void* hvsl, uint32_t instance, uint32_t tiling);
// Keeps the configuration now in force in the display maps, for the next selection.
void VslSaveDisplayMapping(void* hvsl, uint32_t instance);
// The controller's 20-entry reservation list: add a value under a new key
// (1, or 0 when full or bad), remove or change the entry of a key (1 when
// found, else 0), and the largest value held (0 when none).
uint32_t VslAddReservation(void* hvsl, uint32_t controller, uint32_t value, uint32_t* key);
uint32_t VslRemoveReservation(void* hvsl, uint32_t controller, uint32_t key);
uint32_t VslChangeReservation(void* hvsl, uint32_t controller, uint32_t key, uint32_t value);
uint32_t VslGetLargestReservation(void* hvsl, uint32_t controller);
// Nonzero when the instance's displays may be switched now: not while its
// desktop spans the controllers.
uint32_t VslValidateChildState(void* hvsl, uint32_t instance);
// After a resume: detects and selects the displays again with `instances`
// driver instances counted as enabled, when the layer's resume rule allows; 0.
uint32_t VslRedetectDisplays(void* hvsl, uint32_t instances);
// After the system returns from full-screen text mode: looks at the displays
// again, as the layer's rules ask (none while a resume re-detection stands).
void VslDetectAfterFullScreen(void* hvsl, uint32_t instance);
// The first instance's word that a second one exists; the layer needs nothing from it.
void VslNotifySecondInstance(void* hvsl, uint32_t controller);
// The displays the first controller of instance 0 drives (the panel alone
// when the layer's rule keeps it on the primary desktop); 0 when none.
uint32_t VslGetPrimaryDisplays(void* hvsl);
// The controller's displays with one taken away when it drives more than one
// (a TV first, then a CRT, then a DFP; never a panel). `unused` is not read.
uint32_t VslReduceControllerDisplays(void* hvsl, uint32_t unused, uint32_t controller);
uint32_t VslGetEnabledInstanceCount(void* hvsl);

}  // namespace hlxqm
