// The client overlay: a screen-sized 16-bit 5:6:5 surface that the chip's
// overlay scaler shows over the desktop where the desktop holds the key
// colour, and two 8-bit client buffers of the same size. The OpenGL driver
// allocates, frees and switches it through the private client services; the
// window tracking reports the windows that use it, whose client rectangles
// make the overlay's destination.
#pragma once

#include <cstdint>

#include "include/ddi.h"
#include "include/display_services.h"
#include "platform/engine/engine.h"

namespace hlxq {

struct PDEV;
struct OffscreenBlock;

// flStatus bits of the overlay.
constexpr uint32_t kStatusOverlayOn = 0x400000;       // allocated and not switched off
constexpr uint32_t kStatusOverlayScaler = 0x100000;   // the scaler runs

// The scaler's code for 16-bit 5:6:5 (bits 8-11 of its control register).
constexpr uint32_t kOverlayFormat565 = 0x400;
constexpr uint32_t kOverlayNodeTag = 0x4000;

// A window that shows the overlay, keyed by its handle.
struct OverlayWindowNode {
    OverlayWindowNode* next;
    uint32_t window;
    RECTL client;
};

// The overlay's state in the PDEV.
struct ClientOverlay {
    HDRVOBJ driverObject;  // of the allocating process
    uint32_t cAllocations, cReferences;
    OffscreenBlock* surface;  // the 5:6:5 surface the scaler shows
    OffscreenBlock* buffer1;
    OffscreenBlock* buffer2;
    RECTL bounds;  // union of the windows' client rectangles, inside the surface
    OverlayWindowNode* windows;
    uint32_t handles[3];  // surface, buffer 1, buffer 2
    OffscreenBlock* current;  // the block the scaler shows
    uint32_t clockShift;      // J
    uint32_t bufferSelect;    // which register set the next programming writes
    uint32_t savedBases[3];
    uint32_t videoKey;  // the video key is on
    RECTL source, destination, clipped, sourceSub;
};

// The intersection rule of the 2D code: left/right first (FALSE at once when
// empty, top and bottom of `out` then unwritten), then top/bottom.
BOOL bIntersectRect(const RECTL& a, const RECTL& b, RECTL* out);

// Function 0x400500: the three 144-byte block descriptions go to `out`
// (surface, client buffer 2, client buffer 1).
BOOL bAllocOverlay(PDEV* pdev, void* out);
// Function 0x400501.
void vFreeOverlay(PDEV* pdev);
// Function 0x400503, and the window tracking's updates.
void vUpdateOverlay(PDEV* pdev, const dsvc::OverlayUpdateRequest& request);
// The window tracking's change report for a window that shows the overlay
// (window 0: a surface change without a tracked window).
void vOverlayWndObjChange(WNDOBJ* wo, uint32_t change, uint32_t window);
// The PDEV goes away: the overlay goes with it, whatever its references.
void vDestroyOverlay(PDEV* pdev);

// The scaler's decimation row for a magnification O (16.16): its mode value
// and the step word s.
struct ScalerMode {
    uint32_t row, mode, step;
};
ScalerMode ScalerModeFor(uint32_t magnification);
// The x-range word of a source span [sl, sr) at horizontal increment N (16.16).
uint32_t ulOverlayXRange(int32_t sl, int32_t sr, uint32_t increment);
// The key register pairs: the video key (10-bit components) and the graphics
// key at the primary's pixel size; `rgb555` when a 16-bit primary is 5:5:5.
void vVideoKeyWords(uint32_t key, uint32_t* low, uint32_t* high);
void vGraphicsKeyWords(uint32_t key, uint32_t bytesPerPixel, bool rgb555, uint32_t* low, uint32_t* high);

}  // namespace hlxq
