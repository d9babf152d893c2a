// Until the second generation's surface copies are built: its constants,
// no copy operations and no flip.
#include "opengl/gen2/drawable_fill.h"

#include "opengl/shell/drawable.h"

void gen2FillScreenProcs(HDC, DrawableRecord* record) {
    DrawablePrivate& d = record->priv;
    d.maxScaledSize = 2048.0f;
    d.chipSwapConstant = 3223;
    d.coordLimit = 2047.625f;
}
