// The "Configure OpenGL" dialog and the window's configure slot.
#include "platform/core/win32.h"
#include "plugin/gfx_window.h"
#include "plugin/resources.h"
#include "plugin/settings.h"

intptr_t ConfigureDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

void GfxWindow::Configure(HWND) {}
