// Presentation: the swap of a window's back buffer, with a swap hint for
// the part that changed.
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>

#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/gfx_window.h"

namespace {

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// The smallest rectangle holding both; an empty one adds nothing.
RECT Unite(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// A host's damage rectangle may hold any words: the hint's edges and sizes
// are worked out in 64 bits and kept within what OpenGL takes.
GLint Saturate(int64_t v) {
    return static_cast<GLint>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

int GfxWindow::UpdateScreen() {
    MakeCurrent(this);
    const int32_t r = viewportRight, b = viewportBottom;
    const bool partial = damageState == 1 && (damageRect.left != 0 || damageRect.right < r || damageRect.top != 0 ||
                                              damageRect.bottom < b);
    RECT update{};
    const bool exposed = window && GetUpdateRect(window, &update, FALSE);
    if (!exposed && damageState == 0) return 0;
    if (partial && CapabilityTable[kCapSwapHints] && gProcs.addSwapHintRect) {
        const RECT hint = Unite(exposed ? update : RECT{}, damageRect);
        gProcs.addSwapHintRect(hint.left, Saturate(int64_t{b} - hint.bottom),
                               Saturate(int64_t{hint.right} - hint.left + 1), Saturate(int64_t{hint.bottom} - hint.top + 1));
    }
    // The first presentation shows only the clear colour; the host draws
    // the viewport again after it.
    if (clearOnSwap) {
        glClearColor(clearColor[0], clearColor[1], clearColor[2], 0);
        glDisable(GL_SCISSOR_TEST);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        clearOnSwap = 0;
    }
    return SwapBuffers(dc);
}
