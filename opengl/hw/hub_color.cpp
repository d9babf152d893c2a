#include "opengl/hw/hub_color.h"

#include <cstdint>
#include <cstring>

#include "opengl/core/color_forms.h"
#include "opengl/core/current_values.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

namespace {

// The generic entry and the shadow copy in one routine. A hook other than
// the hub's (one a back end put there after the cells were picked) still
// runs in place of the copy, as the generic entry would run it. Only the
// own immediate table holds this routine, and that table is current only
// while its context is: the context is not tested.
void StoreWithShadow(float r, float g, float b, float a) {
    GLContext* c = gcCurrentContext();
    gcWriteColor(c->gl.currentColor, r, g, b, a);
    c->gl.cur.colorChanged = 1;
    const LightingHook hook = c->gl.lighting.colorMaterialHook;
    if (hook == &hwColorMaterialHook) {
        gcWriteColor(c->gl.colorCopy, r, g, b, a);
        return;
    }
    if (hook) hook(c);
}
using Shadow = gccolor::Forms<&StoreWithShadow>;

struct ColorRow {
    uint32_t slot;
    DispatchProc generic, shadow;
};

#define HLX_HUB_COLOR_ROWS(sfx, T)                                                                             \
    {kSlot_Color3##sfx, dispCell(&gcColor3##sfx), dispCell(&Shadow::Three<T>)},                                \
        {kSlot_Color3##sfx##v, dispCell(&gcColor3##sfx##v), dispCell(&Shadow::ThreeV<T>)},                     \
        {kSlot_Color4##sfx, dispCell(&gcColor4##sfx), dispCell(&Shadow::Four<T>)},                             \
        {kSlot_Color4##sfx##v, dispCell(&gcColor4##sfx##v), dispCell(&Shadow::FourV<T>)},
const ColorRow kColorRows[] = {HLX_GC_COLOR_TYPES(HLX_HUB_COLOR_ROWS)};
#undef HLX_HUB_COLOR_ROWS
static_assert(sizeof kColorRows / sizeof(ColorRow) == 32);

}  // namespace

void hwColorMaterialHook(GLContext* c) {
    HwContextProc changed = c->hwValidation.currentColorProc;
    if (changed == &hwSyncShadowColor) {
        std::memcpy(c->gl.colorCopy, c->gl.currentColor, sizeof c->gl.colorCopy);
        return;
    }
    if (changed) changed(c);
}

void hwSetCurrentColorProc(GLContext* context, HwContextProc proc) {
    context->hwValidation.currentColorProc = proc;
    hwPickColorEntries(context);
}

void hwPickColorEntries(GLContext* context) {
    const bool shadow = context->hwValidation.currentColorProc == &hwSyncShadowColor;
    DispatchProc* cells = context->immediateTable.cells;
    for (const ColorRow& r : kColorRows) {
        DispatchProc& cell = cells[r.slot];
        if (cell == r.generic || cell == r.shadow) cell = shadow ? r.shadow : r.generic;
    }
}
