// What the system does on its own towards windows and threads: display-mode
// and power events to every top-level window, the sizing loop of a drag,
// and the cursor's display count.
#pragma once

#include <cstdint>

#include "platform/core/types.h"
#include "platform/user/message.h"

using HCURSOR = uint32_t;

extern "C" {
// The calling thread's cursor display count, from 0: FALSE lowers it, TRUE
// raises it; the cursor shows while it is 0 or above. Answers the new count.
int ShowCursor(BOOL show);
// A cursor of w x h pixels from AND and XOR planes (1 bit a pixel, most
// significant bit first, rows padded to 16 bits); 0 when the size is not
// one a cursor can have (1-64 each way) or a plane is missing.
HCURSOR CreateCursor(HINSTANCE instance, int xHot, int yHot, int width, int height, const void* andPlane,
                     const void* xorPlane);
BOOL DestroyCursor(HCURSOR cursor);
// Makes `cursor` (0: none) the screen's pointer; answers the previous one.
HCURSOR SetCursor(HCURSOR cursor);
// Moves the pointer; the position is kept within the screen.
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);
}

namespace platform::user {

// Each top-level window's thread is given 100 ms to take the message: a new
// display mode (wParam bits per pixel, lParam width | height << 16), and a
// power event (wParam PBT_*).
void BroadcastDisplayChange(uint32_t bitsPerPixel, uint32_t width, uint32_t height);
void BroadcastPowerEvent(WPARAM event);

// A user dragging the window's `edge` (WMSZ_*) so that its rectangle becomes
// `wanted`, as the system's sizing loop does it: WM_GETMINMAXINFO fills the
// limits (the window proposes; the answer bounds the size), WM_SIZING may
// change the rectangle, and the window takes the rectangle as it stands
// then. Answers the rectangle the window got.
RECT DragWindowEdge(HWND window, WPARAM edge, RECT wanted);

}  // namespace platform::user
