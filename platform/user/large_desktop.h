// The large desktop: a display whose driver runs both controllers of its
// board as one picture. While the display after it is off the desktop and the
// driver has taken a controller configuration that gives both controllers a
// display, the display is one monitor over both rectangles: its own and the
// detached display's last one, side by side or one below the other as that
// display was placed. Attaching the other display splits it again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"

namespace platform::user {

// The display driver of `display` took a controller configuration (`records`:
// the 76-byte controller records as passed, `bytes` long): two records that each give
// a display join it with the display after it, anything else separates it.
void NoteControllerConfiguration(uint32_t display, const void* records, size_t bytes);

// The display's rectangle and work area on the desktop, joined or not; false
// for a display that is not there or not attached.
bool DesktopRectOf(uint32_t display, RECT* rect, RECT* work);

}  // namespace platform::user
