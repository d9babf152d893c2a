// The accumulation operations are not built yet: the record gets the
// default head, so its attach and detach are safe to call and it points at
// no memory.
#include "opengl/hw/accum.h"

#include "opengl/textures/sw_buffers.h"

void hwInitAccumBuffer(SwBuffer* record, GLContext*) { swInitBufferRecord(record); }
