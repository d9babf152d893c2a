// IOCTLs that reach the display abstraction layer (VSL) directly: the
// general escape channel, mode validation, the current mode, gamma, and the
// rotation and overlay TV settings the miniport keeps in the registry.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

uint32_t VslEscapeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// Registers the display driver's escape scratch buffer (input word: its
// kernel address inside the frame buffer; 0 for none).
uint32_t SetClientWordIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t VslValidateModeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t VslGetCurrentModeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// Sets the display driver's mode on the instance's controllers, showing its
// primary surface; replies the controller mask, or after a validated display
// switch the controllers the switch configured.
uint32_t VslSetModeExIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// The mode count and the 20-byte mode list (input word: room in entries).
uint32_t VslGetModeCountIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t VslGetModeListIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// A controller's mode, display window and viewport (input word: controller index).
uint32_t VslGetTimingIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t SetRotationIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryRotationIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// Keeps the rotation-tracking word and tells the display driver's mode-change waiters.
uint32_t SetTrackRotationIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// Whether a pair of rotation settings is listed as not supported.
uint32_t QueryUnsupportedRotationsIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// The controller's reservation list: the largest value as the status; add,
// remove or change one reservation (ReservationRequest).
uint32_t VslQueryReservationIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t VslReservationIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t VslNotifySecondInstanceIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// Controller 0's overlay stream: reserve for {bytes per line, lines, format}, release, query.
uint32_t VslControllerCommandIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t VslClearControllerStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t VslQueryControllerStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// Word 1 enters the display driver's exclusive mode, anything else leaves it.
uint32_t VslSetControllerFlagIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t VslSetTilingModeIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

// Gamma tables (2,048 bytes) and game gamma of the instance's driver instance.
uint32_t SetGammaTableIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t GetGammaTableIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t QueryGameGammaIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t SetGameGammaIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
// The overlay's TV ("Cinema") settings the miniport keeps in the registry.
uint32_t GetOverlayTvSettingsIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);
uint32_t SetOverlayTvSettingsIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p);

// The second VSL instance of a dual-chip board, which set requests repeat
// on; null when there is none.
void* SecondVsl(const HwDeviceExtension* e);

// The IOCTL status a VSL escape result maps to.
uint32_t VslStatusToIoctl(uint32_t vslStatus);

}  // namespace hlxqm
