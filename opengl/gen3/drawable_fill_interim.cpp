// Until the third generation's blits are built: its constants and display
// value, no copy operations and no flip.
#include "opengl/gen3/drawable_fill.h"

#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext_build.h"

namespace {
// The display value the back end keeps, without its at-once bit.
constexpr uint32_t kGen3DisplayValueId = 4102;
constexpr uint32_t kDisplayValueAtOnce = 0x10000;
}  // namespace

void gen3FillSurfaceProcs(HDC, DrawableRecord* record) {
    DrawablePrivate& d = record->priv;
    d.chipSwapConstant = 5011;
    d.coordLimit = 4095.625f;
    uint32_t value = 0;
    if (icdQueryDisplayValue(&d, kGen3DisplayValueId, &value)) d.gen3DisplayValue = value & ~kDisplayValueAtOnce;
}
