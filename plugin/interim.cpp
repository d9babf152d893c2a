// Slots whose work is not built yet: each answers as the window does when
// the feature is unavailable (no buffer regions, no textures, nothing
// presented), so a host keeps running and redraws.
#include "plugin/gfx_window.h"
#include "plugin/window_lines.h"

void GfxWindow::FinishCreation(int32_t, int32_t) {}
void GfxWindow::Configure(HWND) {}

void GfxWindow::ResetDamage() { damageState = 0; }

void GfxWindow::AddDamageRect(const RECT* rect) {
    if (!rect || damageState == -1) {
        damageState = -1;
        return;
    }
    RECT r = *rect;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.bottom > height) r.bottom = height;
    if (r.right > width) r.right = width;
    if (damageState == 1) {
        if (r.left < damageRect.left) damageRect.left = r.left;
        if (r.top < damageRect.top) damageRect.top = r.top;
        if (r.right > damageRect.right) damageRect.right = r.right;
        if (r.bottom > damageRect.bottom) damageRect.bottom = r.bottom;
    } else {
        damageRect = r;
        damageState = 1;
    }
}

int GfxWindow::GetDamageRect(RECT* rect) {
    if (damageState == 0) return 0;
    if (rect) *rect = damageRect;
    return 1;
}

int GfxWindow::UpdateScreen() { return 0; }



void GfxWindow::SetBackgroundOffset(int32_t x, int32_t y) {
    backgroundOffsetX = x;
    backgroundOffsetY = y;
}


int GfxWindow::GetTextureTiling(int32_t index, int32_t) {
    return (index >= 0 && index < 3) ? lastTiling[index] : 0;
}



void DrawWindowTextGL(GfxWindow* w, const IPoint3*, const char*) { MakeCurrent(w); }

// The module's export until the probe and the window thread are built: no
// window, as when the host's stock driver is missing.
extern "C" __attribute__((visibility("default"))) HostGraphicsWindow* GetGFXWindow(HWND, HostWindowSetup*) {
    return nullptr;
}
