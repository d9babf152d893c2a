// The host's stock OpenGL graphics driver "oglgfx.drv", as much of it as a
// graphics-window plug-in meets: the GetGFXWindow export. This one makes no
// window; it keeps what it was asked, for the host's report and for tests
// of the plug-in's hand-over.
#include <cstdint>

#include "platform/core/types.h"

class HostGraphicsWindow;
struct HostWindowSetup;

namespace {

int32_t gCalls = 0;
HWND gLastParent = 0;
HostWindowSetup* gLastSetup = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) HostGraphicsWindow* GetGFXWindow(HWND parent,
                                                                                   HostWindowSetup* setup) {
    ++gCalls;
    gLastParent = parent;
    gLastSetup = setup;
    return nullptr;
}

// How many requests came, and the last one's arguments.
extern "C" __attribute__((visibility("default"))) int32_t StockDriverRequests(HWND* lastParent,
                                                                              HostWindowSetup** lastSetup) {
    if (lastParent) *lastParent = gLastParent;
    if (lastSetup) *lastSetup = gLastSetup;
    return gCalls;
}
