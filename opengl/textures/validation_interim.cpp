// What the hub's validation pass asks of textures and pixels, until the
// texture subsystem exists: no texgen or pixel-transfer procedure to pick,
// and every bound texture counts as usable. Shipped and test builds alike.
#include "opengl/textures/textures.h"

void texPickTexGenProcs(GLContext*) {}
void texResolveUnitTexture(GLContext*, uint32_t) {}
bool texValidateBoundTextures(GLContext*) { return true; }
void pixValidatePixelState(GLContext*) {}
bool pixValidateDrawableBuffers(GLContext*) { return true; }
void pixPickBitmapProc(GLContext*) {}
