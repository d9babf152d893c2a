/*
 * Forwards the start and end of an access to the front buffer's own operations, doing nothing when
 * drawable, buffer or operation is null.
 */
#include "opengl/shell/front_buffer.h"

#include "opengl/shell/drawable.h"

void icdFrontBufferBeginAccess(DrawablePrivate* drawable) {
    DrawableBuffer* front = drawable ? drawable->front : nullptr;
    if (front && front->beginAccess) front->beginAccess(front, drawable);
}

void icdFrontBufferEndAccess(DrawablePrivate* drawable) {
    DrawableBuffer* front = drawable ? drawable->front : nullptr;
    if (front && front->endAccess) front->endAccess(front, drawable);
}
