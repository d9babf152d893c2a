// The object-buffer and occlusion-query callbacks until their entry points
// exist. No buffer can be created yet, so none has a video-memory block to
// release, lose or restore, and no query has a result block of the
// generation's: a release frees only the record (and a buffer's host copy).
#include "opengl/core/object_buffer.h"
#include "opengl/core/occlusion_query.h"

#include <atomic>

#include "opengl/shell/glcontext.h"

namespace {

bool LastReference(NamedObject* record) {
    return std::atomic_ref<int32_t>(record->refCount).fetch_sub(1) <= 1;
}

}  // namespace

void gcFreeObjectBuffer(GLContext* context, NamedObject* record) {
    if (!record || !LastReference(record) || !context) return;
    auto* buffer = reinterpret_cast<ObjectBuffer*>(record);
    if (buffer->mapped && context->mappedBufferCount) --context->mappedBufferCount;
    if (buffer->hostCopy) context->ws.free(buffer->hostCopy);
    context->ws.free(buffer);
}

int gcObjectBufferIsLost(GLContext*, NamedObject*) { return 0; }

void gcObjectBufferRestore(GLContext*, NamedObject*) {}

void gcFreeOcclusionQueryObject(GLContext* context, NamedObject* record) {
    if (!record || !LastReference(record) || !context) return;
    context->ws.free(record);
}
