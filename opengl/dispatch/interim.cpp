// The element compile routines until list records exist: a list can be
// opened and stored, but the commands these serve record nothing yet.
#include "opengl/dispatch/display_lists.h"

void dlBegin(GLenum) {}
void dlEnd() {}
void dlCompileElement(uint32_t, uint32_t, const void*) {}
