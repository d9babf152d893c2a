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

// The context's object-buffer state at its creation: an empty name space of
// buffers, nothing in local video memory, nothing mapped, nothing lost.
void gcInitObjectBufferState(GLContext* context);

// One more reference for a descriptor that now names the buffer.
void gcObjectBufferRef(void* buffer);
// A descriptor stops naming the buffer; the last reference frees it.
void gcObjectBufferUnref(GLContext* context, void* buffer);

// The buffer type's callbacks of the name space. The buffer entry points
// and the video-memory blocks behind them are not built yet; until then the
// shipped bodies (core/interim.cpp) hold no block to lose or restore.
//
// Drops one reference (the name's or an array descriptor's); the last one
// destroys the buffer.
void gcFreeObjectBuffer(GLContext* context, NamedObject* buffer);
// After a display change: 1 when the buffer's contents are gone.
int gcObjectBufferIsLost(GLContext* context, NamedObject* buffer);
// After a display change: gives a buffer whose block was lost a block again.
void gcObjectBufferRestore(GLContext* context, NamedObject* buffer);
