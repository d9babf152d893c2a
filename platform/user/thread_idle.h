// Waiting for a window's thread to run out of work, as whoever drives an
// application from outside (the machine's user, a test, the main job) must
// before looking at what its input did.
#pragma once

#include "platform/core/types.h"

namespace platform::user {

// True once the thread of `window` waits in GetMessageA with no message
// queued for it (so everything posted before has been handled); false when
// that does not happen within `timeoutMs` of host time, or for a bad window.
bool WaitForThreadIdle(HWND window, DWORD timeoutMs);

}  // namespace platform::user
