#include "opengl/shell/swap_interval.h"

#include "opengl/shell/attach.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/swap.h"

namespace {

// The current context's drawable; null for the no-context record or a
// context without one. `attached` tells a thread the driver never saw.
DrawablePrivate* CurrentDrawable(bool* attached) {
    GLContext* context = icdGetCurrentContext();
    *attached = context != nullptr;
    if (!context || context == icdProcess().noContextRecord) return nullptr;
    return context->drawable;
}

}  // namespace

BOOL icdWglSwapIntervalEXT(int interval) {
    bool attached = false;
    DrawablePrivate* drawable = CurrentDrawable(&attached);
    if (!drawable) return FALSE;
    const int32_t value = interval < 0 ? 0 : interval > 1 ? 1 : interval;
    icdProcessSwapInterval = value;
    drawable->swapInterval = value;
    drawable->flipReprogram = 1;
    return TRUE;
}

int icdWglGetSwapIntervalEXT() {
    bool attached = false;
    const DrawablePrivate* drawable = CurrentDrawable(&attached);
    if (!attached) return 1;
    if (!drawable) return 0;
    return drawable->flipEnabled ? icdProcessSwapInterval : drawable->swapInterval;
}
