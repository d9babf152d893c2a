// Slots whose work is not built yet: each answers as the window does when
// the feature is unavailable (nothing presented, no text, no dialog), so a
// host keeps running and redraws.
#include "plugin/gfx_window.h"
#include "plugin/window_lines.h"

void GfxWindow::FinishCreation(int32_t, int32_t) {}

// The module's export until the probe and the window thread are built: no
// window, as when the host's stock driver is missing.
extern "C" __attribute__((visibility("default"))) HostGraphicsWindow* GetGFXWindow(HWND, HostWindowSetup*) {
    return nullptr;
}
