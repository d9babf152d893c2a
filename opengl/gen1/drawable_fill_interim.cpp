// Until the first generation's screen copies are built: its constants, no
// copy operations (every blit is refused, so swaps copy by CPU) and no flip.
#include "opengl/gen1/drawable_fill.h"

#include "opengl/shell/drawable.h"

void gen1FillDrawableRecord(HDC, DrawableRecord* record) {
    DrawablePrivate& d = record->priv;
    d.maxScaledSize = 2048.0f;
    d.chipSwapConstant = 3223;
    d.coordLimit = 2047.625f;
}

uint32_t* gen1BuildSwapRegisterWords(DrawablePrivate*, uint32_t* block) { return block; }
