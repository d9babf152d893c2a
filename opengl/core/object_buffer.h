// Object buffers as the vertex-array state sees them: the record bound in the
// context's object-buffer name space, and the references array descriptors
// hold on it. A descriptor (live or saved by glPushClientAttrib) that names a
// buffer owns one reference, so deleting the name cannot free a buffer an
// array still reads; the last reference goes through the type's freeObject.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/names.h"
#include "opengl/shell/command_buffer.h"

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

// The buffer type's callbacks of the name space.
//
// Drops one reference (the name's, an array descriptor's or a lookup's); the
// last one flushes commands that still read the buffer, frees its block once
// the GPU has passed its last use, and frees the record.
void gcFreeObjectBuffer(GLContext* context, NamedObject* buffer);
// After a display change: 1 when the buffer's contents are gone (an AGP
// buffer always answers 1 and leaves the context's lost flag alone).
int gcObjectBufferIsLost(GLContext* context, NamedObject* buffer);
// After a display change: a local buffer whose block was lost gets it back
// in place; the contents are the application's to write again.
void gcObjectBufferRestore(GLContext* context, NamedObject* buffer);

// The back end's buffer update for a chip that reads buffers in place: the
// bytes go straight to the block (after a finish unless the chip is of the
// fourth generation, which orders its own reads).
void gcObjectBufferCopyIn(GLContext* context, uint32_t buffer, uint32_t offset, uint32_t size, const void* data);

// The entry points.
GLuint gcNewObjectBufferKVL(GLsizei size, const GLvoid* pointer, GLenum usage);
GLboolean gcIsObjectBufferKVL(GLuint buffer);
void gcUpdateObjectBufferKVL(GLuint buffer, GLuint offset, GLsizei size, const GLvoid* pointer, GLenum preserve);
void gcGetObjectBufferfvKVL(GLuint buffer, GLenum pname, GLfloat* params);
void gcGetObjectBufferivKVL(GLuint buffer, GLenum pname, GLint* params);
void gcDeleteObjectBufferKVL(GLuint buffer);
GLvoid* gcMapObjectBufferKVL(GLuint buffer);
void gcUnmapObjectBufferKVL(GLuint buffer);
void gcMapTexture3DKVL(GLint level, GLvoid** pointer);
void gcUnmapTexture3DKVL();

// Timestamps. A handle is a number from the context's own table, never an
// address, so a stale or made-up handle is refused instead of followed.
struct TimestampRecord {
    FenceRecord fence;  // stamped by the flush that follows the send
    GLuint handle;
};
struct TimestampTable {
    uint32_t capacity;
    TimestampRecord** slots;
    uint16_t* generations;  // of each slot, so a deleted handle stays unknown
};
void gcNewTimestampKVL(GLuint* handle);
void gcDeleteTimestampKVL(GLuint handle);
void gcSendTimestampKVL(GLuint handle);
void gcWaitTimestampKVL(GLuint handle);
// The context's teardown: every timestamp still held is taken off the
// command buffer's pending list and freed, then the table.
void gcFreeTimestamps(GLContext* context);

// Puts the buffer, 3D-texture mapping and timestamp entries into a template
// DispatchTable; none of them is compiled into a list.
void gcFillObjectBufferDispatch(DispatchTable& table);
