// The access bracket of a drawable's front buffer, as the submission path
// calls it around a batch the kernel could not place while the front buffer
// was in use. The drawable buffers are not built yet: the shipped bracket
// (shell/interim.cpp) has no buffer to prepare.
#pragma once

struct DrawablePrivate;

// The front buffer's beginAccess and endAccess operations, when it has them.
void icdFrontBufferBeginAccess(DrawablePrivate* drawable);
void icdFrontBufferEndAccess(DrawablePrivate* drawable);
