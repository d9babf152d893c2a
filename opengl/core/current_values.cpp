/*
 * Stores the current colour and colour index, and passes swap hint rectangles to the drawable. The
 * typed colour forms end in gcStoreCurrentColor, which writes four floats, marks the colour
 * changed and then runs the colour-material hook. Index calls carry the value both as an integer
 * and as a float: an ordinary context stores the float, while an overlay context turns the integer
 * into a red byte and sends it through the glColor3ub stub. The last function puts these entry
 * points into a dispatch table.
 */
#include "opengl/core/current_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "opengl/core/color_forms.h"
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/entry_stubs.h"
#include "opengl/shell/glcontext.h"

namespace {

// The store every generic colour form ends in.
void StoreGeneric(float r, float g, float b, float a) { gcStoreCurrentColor(gcCurrentContext(), r, g, b, a); }
using Generic = gccolor::Forms<&StoreGeneric>;

// An overlay layer is palettised: its index is the red byte of a colour.
// Floats go toward zero; a value no int32 holds saturates instead of being
// undefined.
int32_t IndexToInt(double c) {
    // NaN is caught first because std::clamp would hand it on to an undefined cast. 300.7 gives
    // 300, -1.5 gives -1 and 1e12 gives 2147483647.
    if (std::isnan(c)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(c), -2147483648.0, 2147483647.0));
}

// On an overlay the cast to GLubyte keeps the low eight bits, so index 300 arrives as red 44.
void Index(int32_t asInteger, float asFloat) {
    GLContext* context = gcCurrentContext();
    if (!context) return;
    if (context->layerContext) {
        // Through the exported entry, so the colour takes whatever form the
        // context's current table gives glColor3ub.
        reinterpret_cast<Gl11Proc_Color3ub>(&hlxEntryStub_19)(static_cast<GLubyte>(asInteger), 0, 0);
        return;
    }
    context->gl.currentIndex = asFloat;
    context->gl.cur.colorChanged = 1;
}

}  // namespace

static_assert(kSlot_Color3ub == 19, "the overlay index path calls stub 19 as glColor3ub");

void gcInitCurrentExtras(GLContext* context) {
    GcCurrentExtras& e = context->gl.cur;
    // Clears the whole record first, so the normal becomes (0, 0, 1) and colorChanged starts at 0.
    e = GcCurrentExtras{};
    e.normal[2] = 1.0f;
}

void gcStoreCurrentColor(GLContext* context, float r, float g, float b, float a) {
    if (!context) return;
    gcWriteColor(context->gl.currentColor, r, g, b, a);
    context->gl.cur.colorChanged = 1;
    // The hook gets only the context, so the new colour must be in place before it is called.
    if (context->gl.lighting.colorMaterialHook) context->gl.lighting.colorMaterialHook(context);
}

#define HLX_COLOR_FORMS(suffix, T)                                                   \
    void gcColor3##suffix(T r, T g, T b) { Generic::Three(r, g, b); }                 \
    void gcColor3##suffix##v(const T* v) { Generic::ThreeV(v); }                      \
    void gcColor4##suffix(T r, T g, T b, T a) { Generic::Four(r, g, b, a); }          \
    void gcColor4##suffix##v(const T* v) { Generic::FourV(v); }
HLX_GC_COLOR_TYPES(HLX_COLOR_FORMS)
#undef HLX_COLOR_FORMS

void gcIndexd(GLdouble c) { Index(IndexToInt(c), static_cast<float>(c)); }
void gcIndexdv(const GLdouble* c) { gcIndexd(*c); }
void gcIndexf(GLfloat c) { Index(IndexToInt(c), c); }
void gcIndexfv(const GLfloat* c) { gcIndexf(*c); }
void gcIndexi(GLint c) { Index(c, static_cast<float>(c)); }
void gcIndexiv(const GLint* c) { gcIndexi(*c); }
void gcIndexs(GLshort c) { Index(c, static_cast<float>(c)); }
void gcIndexsv(const GLshort* c) { gcIndexs(*c); }
void gcIndexub(GLubyte c) { Index(c, static_cast<float>(c)); }
void gcIndexubv(const GLubyte* c) { gcIndexub(*c); }

void gcAddSwapHintRectWIN(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* context = gcCurrentContext();
    if (!context) return;
    if (context->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return;
    }
    DrawablePrivate* d = context->drawable;
    if (!d) return;
    int64_t w = d->bufferWidth, h = d->bufferHeight;
    if (d->owner) {
        w = d->owner->width;
        h = d->owner->height;
    }
    // 64-bit sums: x + width must not wrap before it is clamped.
    const int64_t left = std::clamp<int64_t>(x, 0, w);
    // In a buffer 640 wide, x = -10 with width 100 gives left 0 and right 90, so the hint is 90
    // wide.
    const int64_t right = std::clamp<int64_t>(int64_t{x} + width, 0, w);
    const int64_t bottom = std::clamp<int64_t>(y, 0, h);
    const int64_t top = std::clamp<int64_t>(int64_t{y} + height, 0, h);
    int64_t rect[4] = {left, bottom, right - left, top - bottom};
    // A rectangle that is empty, negative in size or wholly outside becomes the whole buffer
    // instead of being dropped.
    if (rect[2] <= 0 || rect[3] <= 0) {
        rect[0] = rect[1] = 0;
        rect[2] = w;
        rect[3] = h;
    }
    if (!context->formatRecord.doubleBuffer) return;
    if (!d->addSwapHintRect) return;
    if (!d->addSwapHintRect(d, static_cast<int32_t>(rect[0]), static_cast<int32_t>(rect[1]),
                            static_cast<int32_t>(rect[2]), static_cast<int32_t>(rect[3])))
        gcSetError(GL_OUT_OF_MEMORY);
}

void gcFillCurrentValueDispatch(DispatchTable& t) {
// Pastes one name into both the slot constant and the function, so a cell cannot be paired with
// another entry's function.
#define HLX_FILL_CELL(name, params) t.cells[kSlot_##name] = dispCell(&gc##name);
    HLX_CURRENT_COLOR_ENTRIES(HLX_FILL_CELL)
    HLX_CURRENT_INDEX_ENTRIES(HLX_FILL_CELL)
#undef HLX_FILL_CELL
    t.cells[kSlotAddSwapHintRectWIN] = dispCell(&gcAddSwapHintRectWIN);
}
