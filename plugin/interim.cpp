// Slots whose work is not built yet: each answers as the window does when
// the feature is unavailable (nothing presented, no text, no dialog), so a
// host keeps running and redraws.
#include "plugin/gfx_window.h"
#include "plugin/window_lines.h"

void GfxWindow::Configure(HWND) {}

int GfxWindow::UpdateScreen() { return 0; }

void DrawWindowTextGL(GfxWindow* w, const IPoint3*, const char*) { MakeCurrent(w); }

