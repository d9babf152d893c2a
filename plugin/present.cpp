// Presentation: the swap of a window's back buffer.
#include "plugin/gfx_window.h"

int GfxWindow::UpdateScreen() { return 0; }
