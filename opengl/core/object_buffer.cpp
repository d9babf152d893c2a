#include "opengl/core/object_buffer.h"

#include <atomic>

#include "opengl/shell/glcontext.h"

void gcInitObjectBufferState(GLContext* context) {
    context->bufferMemoryLost = 0;
    context->bufferLocalBytes = 0;
    context->bufferNameSpace = gcNewNameSpace(context, kNameTypeObjectBuffer);
    context->mappedBufferCount = 0;
}

void gcObjectBufferRef(void* buffer) {
    if (!buffer) return;
    std::atomic_ref<int32_t>(static_cast<NamedObject*>(buffer)->refCount).fetch_add(1);
}

void gcObjectBufferUnref(GLContext* context, void* buffer) {
    if (!buffer) return;
    kNameTypeDescs[kNameTypeObjectBuffer].freeObject(context, static_cast<NamedObject*>(buffer));
}
