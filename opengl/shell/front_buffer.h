// The access bracket of a drawable's front buffer, as the submission path
// calls it around a batch the kernel could not place while the front buffer
// was in use: the buffer's own beginAccess and endAccess operations (for the
// screen: describe it, refresh the clip list, keep the cursor hidden).
#pragma once

struct DrawablePrivate;

// The front buffer's beginAccess and endAccess operations, when it has them.
void icdFrontBufferBeginAccess(DrawablePrivate* drawable);
void icdFrontBufferEndAccess(DrawablePrivate* drawable);
