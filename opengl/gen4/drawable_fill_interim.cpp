// Until the fourth generation's blit is built: its constants and no copy operations.
#include "opengl/gen4/drawable_fill.h"

#include "opengl/shell/drawable.h"

void gen4FillDeviceCaps(HDC, DrawableRecord* record) {
    DrawablePrivate& d = record->priv;
    d.chipSwapConstant = 0;
    d.coordLimit = 2047.625f;
    d.maxScaledSize = 2048.0f;
}
