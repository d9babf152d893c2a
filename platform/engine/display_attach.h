// A display leaving the desktop and coming back, as the desktop's display
// settings ask: the video port's instance of the display hears the
// dual-view switch, then the display driver's PDEV goes or comes.
#pragma once

#include <cstdint>

namespace platform::engine {

// Takes display `index` off the desktop: the miniport instance hears the
// dual-view detach first, so the reset that follows (DrvAssertMode FALSE)
// disables the instance and gives its controller back; then the PDEV goes
// (DrvDisableSurface, DrvDisablePDEV). False, with the display still up,
// when the driver will not let the hardware go. True for a display that is
// already down.
bool DetachDisplay(uint32_t index);
// Puts display `index` back: the dual-view attach, then the PDEV of the
// machine's display entry's mode (EnableDisplay). False when the driver
// cannot bring it up.
bool AttachDisplay(uint32_t index);

}  // namespace platform::engine
