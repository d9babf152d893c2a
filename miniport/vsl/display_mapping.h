// Which displays are lit and which controller drives which display for which
// driver instance: the display-map tables, their building, applying and
// capturing, and the selection run at every instance enable and re-detection.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// Rule bits the selection and the map building act on, by rule word.
namespace maprule {
constexpr uint32_t kNoTvAndLcdOnCrtc1 = 0x1, kSelectionScheme1 = 0x4, kUseLastSelected1 = 0x400,
                   kDefaultsOnPrimaryOnly1 = 0x800, kUseEnabledAtBoot1 = 0x4000, kCrtOverLcdDefault1 = 0x10000,
                   kNoCrtAndLcd1 = 0x20000, kUseCmos1 = 0x80000, kNoTvAndCrt1 = 0x100000, kMobile1 = 0x800000,
                   kLcdDefault1 = 0x2000000, kNoCrtAndTvActive1 = 0x8000000, kNoDynamicMapUpdate1 = 0x10000000,
                   kSavePanLock1 = 0x40000000, kOneDisplayBootDefault1 = 0x80000000;
constexpr uint32_t kDefaultMode32bpp2 = 0x200000, kNoCvAndTvActive2 = 0x4000000,
                   kNoCrtTvAndDviActive2 = 0x10000000, kFullScreenToWindows2 = 0x20000000,
                   kNoSwitchWithOverlay2 = 0x40000000, kNoSwitchInExclusiveMode2 = 0x80000000;
constexpr uint32_t kLcdOnCrtc1Always3 = 0x2, kForceLcdOnPrimary3 = 0x80, kCvDefault3 = 0x2000,
                   kFullScreenSelection3 = 0x8000, kRestrict2Active3 = 0x20000, kNoCrtAndDfp3 = 0x40000,
                   kRegistryAccess3 = 0x80000;
constexpr uint32_t kExtTmdsOnPrimary4 = 0x1;
}  // namespace maprule

constexpr uint32_t kNoDisplay = 7;
// VslInstanceRecord flags.
constexpr uint32_t kMapTableObjectData = 0x02, kMapTableSelectObjectData = 0x08;

// Types and displays.
uint32_t VslTypesOfDisplays(const Hvsl* h, uint32_t displayMask);
// The first display whose type word has all bits of `type`; kNoDisplay for none.
uint32_t VslFindDisplayByType(const Hvsl* h, uint32_t type);
uint32_t VslCountConnectedDisplays(const Hvsl* h);
uint32_t VslCountDisplaysOfTypes(const Hvsl* h, uint32_t types);
uint32_t VslLimitDisplayTypes(const Hvsl* h, uint32_t types, uint32_t n);
uint32_t VslFirstControllerOfInstance(const Hvsl* h, uint32_t instance);
uint32_t VslLcdSharesController(const Hvsl* h);
uint32_t VslHasDualDisplayController(const Hvsl* h);
uint32_t VslGetPrimaryDisplays(const Hvsl* h);
uint32_t VslReduceControllerDisplays(const Hvsl* h, uint32_t unused, uint32_t controller);
uint32_t VslGetEnabledInstanceCount(const Hvsl* h);
// The second instance needs no word of the first's changes: nothing to do.
void VslNotifySecondInstance(Hvsl* h, uint32_t unused);

// Whether the controllers may drive these type masks together (nonzero: yes).
uint32_t VslConfigurationAllowed(Hvsl* h, const uint32_t typeMasks[kMaxControllers]);
// Whether a free controller may take one display of `type` beside the types `placed` elsewhere.
uint32_t VslSingleTypeAllowed(Hvsl* h, uint32_t controller, uint32_t type, uint32_t placed);

void VslBuildDisplayMap(Hvsl* h, VslDisplayMap* map, uint32_t instances, uint32_t types, uint32_t scheme);
// which: kMapTableObjectData or kMapTableSelectObjectData.
void VslBuildDisplayMapTable(Hvsl* h, VslDisplayMap table[kMaxInstances][128], uint32_t which);
// 1 when some controller and display were assigned without overlap.
uint32_t VslApplyDisplayMap(Hvsl* h, const VslDisplayMap* map);
void VslCaptureDisplayMap(Hvsl* h, VslDisplayMap* map);
void VslMirrorMapForOneInstance(Hvsl* h, uint32_t types, VslDisplayMap table[kMaxInstances][128]);
// Nonzero when this instance's triple of the connected types' entry fits
// beside the other instance; then `controllers` and `displays` hold it.
uint32_t VslCheckCurrentMap(Hvsl* h, uint32_t instance, uint32_t* controllers, uint32_t displays[kMaxControllers]);

// Reads the saved map table `which` (kMapTableObjectData or
// kMapTableSelectObjectData) into place when all of it is present; 1 then.
// A table saved only in part leaves the one in memory as it was; so does a
// table with changes still to be written (1: it is the newer one).
uint32_t VslReadMapTable(Hvsl* h, uint32_t which);
void VslReadLastDisplays(Hvsl* h);
void VslWriteLastDisplays(Hvsl* h);
uint32_t VslQueryBootDisplays(Hvsl* h);
// Nonzero when a connected display's largest mode changed since it was saved; `types` gets their types.
uint32_t VslDisplaysChangedSinceSave(Hvsl* h, uint32_t* types);
void VslSelectDisplays(Hvsl* h, uint32_t instance);
void VslSaveDisplayMapping(Hvsl* h, uint32_t instance);
uint32_t VslFullRedetect(Hvsl* h);
uint32_t VslFullScreenReselect(Hvsl* h);
void VslDetectAfterFullScreen(Hvsl* h, uint32_t instance);

}  // namespace hlxqm
