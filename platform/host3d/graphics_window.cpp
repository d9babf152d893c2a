#include "platform/host3d/graphics_window.h"

// The interface's own answers for the two slots a window need not implement.
int HostGraphicsWindow::ReservedQuery(int32_t, void*) { return 0; }

int HostGraphicsWindow::ReservedConstant() { return 100; }
