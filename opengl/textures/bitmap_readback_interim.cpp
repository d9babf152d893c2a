// Until the pixel paths pack bitmaps into client memory, a bitmap read-back
// leaves the client's buffer as it was.
#include "opengl/textures/bitmap_readback.h"

void pixReadBackBitmap(GLContext*, PixelXferDesc*, int32_t) {}
