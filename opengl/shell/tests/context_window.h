// The window a context built inside the driver draws to: a 640 x 480 pop-up
// of its own class and its DC, named in a rendering-context record with the
// first double-buffered pixel format. Shared by the shell's context tests
// and the client benchmark.
#pragma once

#include "opengl/shell/context_list.h"

namespace hlxtest {

// Registers `className` (a window procedure that does nothing), opens the
// window and fills the record's window, DC, owner thread (-1: none) and
// pixel format description.
void OpenContextWindow(const char* className, RenderingContextRecord* record);
// Releases the DC and destroys the window the record names.
void CloseContextWindow(RenderingContextRecord* record);

}  // namespace hlxtest
