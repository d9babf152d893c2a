/*
 * Switches the context between rendering, selection and feedback, and hands bitmaps and window
 * positions to the raster code. The bitmap entry and half of the window-position entries first go
 * through gcMakeRasterStateValid, because they use derived state at once and cannot wait for a
 * draw to validate it. The mode switch does the opposite: it records the new mode, marks the
 * context as needing validation and returns the count the old mode left behind.
 */
#include "opengl/core/render_mode.h"

#include "opengl/core/errors.h"
#include "opengl/core/raster_pos.h"
#include "opengl/core/selection.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/textures.h"

namespace {

// Reads the mode still in force, so it must run before the mode is replaced. Feedback counts
// floats by pointer difference: a position 12 floats past the buffer start returns 12.
GLint LeftModeResult(const GLContext* c) {
    const GcSelectState& s = c->gl.select;
    switch (c->gl.renderMode) {
    case GL_FEEDBACK:
        return s.feedbackOverflow ? -1 : static_cast<GLint>(s.feedbackPos - s.feedbackBuffer);
    case GL_SELECT:
        return s.selectOverflow ? -1 : s.hitCount;
    default:
        return 0;
    }
}

// Two or three coordinates as floats, then the window-position procedure.
template <int N, bool Validate, typename T>
void WindowPos(const T* v) {
    GLContext* c = gcCurrentContext();
    if (Validate) {
        bool validated = false;
        if (!gcMakeRasterStateValid(c, &validated)) return;
    } else if (gcRefuseInsideBegin(c)) {
        return;
    }
    // With N == 2 the third element stays unset, so the choice of procedure below must follow N.
    float f[3];
    for (int i = 0; i < N; ++i) f[i] = static_cast<float>(v[i]);
    if (N == 2) gcWindowPosProc2(c, f);
    else gcWindowPosProc3(c, f);
}

}  // namespace

bool gcMakeRasterStateValid(GLContext* c, bool* validated) {
    *validated = false;
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return false;
    }
    ValidationState& v = c->validation;
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
        // The state moves on even when the back end has no validateState hook, so later calls skip
        // this branch until something marks the context again.
        c->beginState = kBeginOutsideValid;
        *validated = true;
    } else if (v.pendingEmitGroups || v.pendingEmitGroups2) {
        // Work validated but not yet written to the chip: validate in full
        // so the raster code sees what the chip will.
        v.dirtyGroups2 |= kDirtyFullRevalidate;
        v.stateChanged = 1;
        if (c->backend.validateState) c->backend.validateState(c);
        *validated = true;
    }
    return true;
}

GLint gcRenderMode(GLenum mode) {
    GLContext* c = gcCurrentContext();
    if (gcRefuseInsideBegin(c)) return 0;
    if (mode != GL_RENDER && mode != GL_FEEDBACK && mode != GL_SELECT) {
        gcSetError(GL_INVALID_ENUM);
        return 0;
    }
    // Taken before anything is reset: gcBeginSelectPass clears hitCount, and entering feedback
    // rewinds the position the count comes from.
    const GLint result = LeftModeResult(c);
    gcMarkGeneralChange(c);
    c->gl.renderMode = mode;
    // Only marked here; the validation itself runs at the next entry that asks for valid state.
    c->beginState = kBeginNeedsValidation;
    c->validation.stateChanged = 1;
    GcSelectState& s = c->gl.select;
    // Without a buffer the mode is still entered: the error is the only sign.
    if (mode == GL_FEEDBACK) {
        if (!s.feedbackBuffer) {
            gcSetError(GL_INVALID_OPERATION);
        } else {
            // Each entry into feedback starts at the front of the buffer, so a second GL_FEEDBACK
            // call overwrites the values of the first.
            s.feedbackPos = s.feedbackBuffer;
            s.feedbackOverflow = 0;
        }
    } else if (mode == GL_SELECT) {
        if (!s.selectBuffer) gcSetError(GL_INVALID_OPERATION);
        else gcBeginSelectPass(c);
    }
    return result;
}

void gcBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
              const GLubyte* bitmap) {
    GLContext* c = gcCurrentContext();
    bool validated = false;
    if (!gcMakeRasterStateValid(c, &validated)) return;
    if (validated) {
        // After validating, the back end's own bitmap entry takes the call;
        // when that entry is this one, going through it again would validate
        // again for ever, so carry on here instead.
        auto own = reinterpret_cast<Gl11Proc_Bitmap>(c->immediateTable.cells[kSlot_Bitmap]);
        if (own && own != &gcBitmap) return own(width, height, xorig, yorig, xmove, ymove, bitmap);
    }
    // Checked after the hand-over above, so another entry installed in the table receives the
    // sizes as the application gave them. Zero sizes pass on to bitmapProc.
    if (width < 0 || height < 0) return gcSetError(GL_INVALID_VALUE);
    if (c->bitmapProc) c->bitmapProc(c, width, height, xorig, yorig, xmove, ymove, bitmap);
}

// Which forms validate first is the chip's own choice, kept as it is.
void gcWindowPos2dARB(GLdouble x, GLdouble y) { const GLdouble v[2] = {x, y}; WindowPos<2, true>(v); }
void gcWindowPos2fARB(GLfloat x, GLfloat y) { const GLfloat v[2] = {x, y}; WindowPos<2, true>(v); }
void gcWindowPos2iARB(GLint x, GLint y) { const GLint v[2] = {x, y}; WindowPos<2, true>(v); }
void gcWindowPos2sARB(GLshort x, GLshort y) { const GLshort v[2] = {x, y}; WindowPos<2, true>(v); }
void gcWindowPos2dvARB(const GLdouble* v) { WindowPos<2, false>(v); }
void gcWindowPos2fvARB(const GLfloat* v) { WindowPos<2, false>(v); }
void gcWindowPos2ivARB(const GLint* v) { WindowPos<2, false>(v); }
void gcWindowPos2svARB(const GLshort* v) { WindowPos<2, false>(v); }
// For three components the choice is the other way round from two: here the vector forms validate
// and the scalar forms only refuse a call inside glBegin/glEnd.
void gcWindowPos3dARB(GLdouble x, GLdouble y, GLdouble z) { const GLdouble v[3] = {x, y, z}; WindowPos<3, false>(v); }
void gcWindowPos3fARB(GLfloat x, GLfloat y, GLfloat z) { const GLfloat v[3] = {x, y, z}; WindowPos<3, false>(v); }
void gcWindowPos3iARB(GLint x, GLint y, GLint z) { const GLint v[3] = {x, y, z}; WindowPos<3, false>(v); }
void gcWindowPos3sARB(GLshort x, GLshort y, GLshort z) { const GLshort v[3] = {x, y, z}; WindowPos<3, false>(v); }
void gcWindowPos3dvARB(const GLdouble* v) { WindowPos<3, true>(v); }
void gcWindowPos3fvARB(const GLfloat* v) { WindowPos<3, true>(v); }
void gcWindowPos3ivARB(const GLint* v) { WindowPos<3, true>(v); }
void gcWindowPos3svARB(const GLshort* v) { WindowPos<3, true>(v); }

void gcFillRenderModeDispatch(DispatchTable& t) {
    t.cells[kSlot_RenderMode] = dispCell(&gcRenderMode);
    t.cells[kSlot_Bitmap] = dispCell(&gcBitmap);
    // Table position decides the slot, and the order differs from the declarations: the vector
    // forms run iv, sv, fv, dv. gcWindowPos2ivARB at index 4 therefore lands in slot 552, and
    // gcWindowPos3dvARB at index 15 in slot 563.
    const DispatchProc windowPos[16] = {
        dispCell(&gcWindowPos2dARB),  dispCell(&gcWindowPos2fARB),  dispCell(&gcWindowPos2iARB),
        dispCell(&gcWindowPos2sARB),  dispCell(&gcWindowPos2ivARB), dispCell(&gcWindowPos2svARB),
        dispCell(&gcWindowPos2fvARB), dispCell(&gcWindowPos2dvARB), dispCell(&gcWindowPos3iARB),
        dispCell(&gcWindowPos3sARB),  dispCell(&gcWindowPos3fARB),  dispCell(&gcWindowPos3dARB),
        dispCell(&gcWindowPos3ivARB), dispCell(&gcWindowPos3svARB), dispCell(&gcWindowPos3fvARB),
        dispCell(&gcWindowPos3dvARB),
    };
    constexpr uint32_t kSlotWindowPos2dARB = 548;  // the sixteen forms follow in the proc table's order
    for (uint32_t i = 0; i < 16; ++i) t.cells[kSlotWindowPos2dARB + i] = windowPos[i];
}
