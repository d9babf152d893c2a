// Object buffers as the vertex-array state sees them: the record bound in the
// context's object-buffer name space, and the references array descriptors
// hold on it. A descriptor (live or saved by glPushClientAttrib) that names a
// buffer owns one reference, so deleting the name cannot free a buffer an
// array still reads; the last reference goes through the type's freeObject.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/names.h"

struct GLContext;

struct ObjectBufferBlock {
    uint32_t size;        // bytes, a multiple of 4096
    uint32_t pool;        // 0 local video memory, 1 AGP
    void* cpuAddress;
    uint32_t gpuAddress;
    uint32_t blockId;
    uint32_t releaseStamp[2];
};

struct ObjectBuffer {
    NamedObject head;     // refCount
    GLContext* context;
    GLuint name;
    GLenum usage;
    uint32_t mapped;
    ObjectBufferBlock block;
    uint32_t pendingInCommands;
    uint32_t lastUseStamp[2];
    void* hostCopy;
};

// One more reference for a descriptor that now names the buffer.
void gcObjectBufferRef(void* buffer);
// A descriptor stops naming the buffer; the last reference frees it.
void gcObjectBufferUnref(GLContext* context, void* buffer);
