// Client services that change or report display settings: rotation, the
// full-screen client mode, event registration, the client event state, game
// gamma, driver messages, overlay and TV-out settings, bus capabilities, and
// the features not built yet (notification slots, client overlay).
#pragma once

#include <cstdint>

#include "display/driver/driver.h"

namespace hlxq {

// Each takes the payload and its size, the output and its size, after the
// dispatcher's size rules; each returns the service's result code.
uint32_t ulRotationInfo(PDEV* pdev, void* out);
uint32_t ulCheckRotation(PDEV* pdev, const void* payload, void* out);
uint32_t ulSetRotation(PDEV* pdev, const void* payload, void* out);
uint32_t ulQueryRotationTracking(PDEV* pdev, void* out);
uint32_t ulSetRotationTracking(PDEV* pdev, const void* payload);
uint32_t ulClientMode(PDEV* pdev, const void* payload);
uint32_t ulRegisterEvent(PDEV* pdev, const void* payload);
uint32_t ulClientEventState(PDEV* pdev, const void* payload, uint32_t outSize, void* out);
uint32_t ulClientEventTick(PDEV* pdev);
uint32_t ulGameGamma(PDEV* pdev, const void* payload, uint32_t outSize, void* out);
uint32_t ulDriverMessage(PDEV* pdev, const void* payload, uint32_t outSize, void* out);
uint32_t ulQueryOverlayTv(PDEV* pdev, void* out);
uint32_t ulSetOverlayTv(PDEV* pdev, const void* payload);
uint32_t ulBackBlock(PDEV* pdev, void* out);
uint32_t ulQueryBusCaps(PDEV* pdev, void* out);
uint32_t ulSetBusCaps(PDEV* pdev, const void* payload, void* out);

// The display flags clients read (0x400104 and the controller
// descriptions): 0x4 macro tiling on, 0x10 micro tiling on.
uint32_t ulDisplayFlags(const PDEV* pdev);

// Leaves the full-screen client mode's controller state (also at PDEV disable).
void vClearControllerFlag(PDEV* pdev);

}  // namespace hlxq
