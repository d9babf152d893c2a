/*
 * Creates, updates, queries, maps and deletes object buffers, and runs a table of GPU timestamps
 * beside them. A buffer entry point looks its name up with LockBuffer, which takes a reference,
 * works on the record, and hands the reference back through gcObjectBufferUnref; whichever holder
 * drops the last one ends in Destroy. Placement is decided once, at creation, against a quarter of
 * the adapter's video memory. Timestamps go from new to send to wait to delete, and share the
 * command buffer's pending fence list with the flush code. Both halves keep their state in the
 * GLContext and record errors with gcSetError.
 */
#include "opengl/core/object_buffer.h"

#include <atomic>
#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/device.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/video_memory.h"
#include "opengl/textures/textures.h"
#include "platform/kernel/sync.h"

namespace {

constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kPoolLocal = 0;
constexpr uint32_t kPoolAgp = 1;

// fetch_sub yields the count before the drop, so 1 means this caller gave up the last reference
// and alone may free the record.
bool LastReference(NamedObject* record) {
    return std::atomic_ref<int32_t>(record->refCount).fetch_sub(1) <= 1;
}

// The cast works because head is the first member of ObjectBuffer. A non-null result carries an
// extra reference, which the caller must return with gcObjectBufferUnref on every path.
ObjectBuffer* LockBuffer(GLContext* c, GLuint name) {
    if (!name || !c->bufferNameSpace) return nullptr;
    return reinterpret_cast<ObjectBuffer*>(gcNamesLockObject(c->bufferNameSpace, name));
}

void Copy(GLContext* c, void* destination, const void* source, size_t bytes) {
    if (c->backend.blockCopy) c->backend.blockCopy(destination, source, bytes);
    else std::memcpy(destination, source, bytes);
}

// The shell's block services keep 32-bit client addresses.
VideoBlock ToVideoBlock(const ObjectBufferBlock& b) {
    VideoBlock v{};
    v.size = b.size;
    v.pool = b.pool;
    v.cpuAddress = PtrToUlong32(b.cpuAddress);
    v.gpuAddress = b.gpuAddress;
    v.blockId = b.blockId;
    v.releaseStampLow = b.releaseStamp[0];
    v.releaseStampHigh = b.releaseStamp[1];
    return v;
}

// Size and release stamps are not taken back: the size stays the rounded one chosen at creation,
// and the stamps are written only when the buffer is freed.
void FromVideoBlock(ObjectBufferBlock& b, const VideoBlock& v) {
    b.pool = v.pool;
    b.cpuAddress = Ulong32ToPtr<void>(v.cpuAddress);
    b.gpuAddress = v.gpuAddress;
    b.blockId = v.blockId;
}

// Flushes the commands that still read the buffer.
void FlushPending(GLContext* c, const ObjectBuffer* b) {
    if (b->pendingInCommands && c->backend.flushToFront) c->backend.flushToFront(c);
}

// Block, host copy and record of a buffer no name holds (any more).
void Destroy(GLContext* c, ObjectBuffer* b) {
    // Block id 0 marks a record that owns no video memory, so there is nothing to give back to the
    // shell.
    if (b->block.blockId) {
        VideoBlock v = ToVideoBlock(b->block);
        icdFreeObjectBufferMemory(c, &v);
    }
    if (b->hostCopy) c->ws.free(b->hostCopy);
    c->ws.free(b);
}

// The video memory the adapter of the context's drawable has, a quarter of
// it being what buffers may take.
uint32_t Quarter(const GLContext* c) { return c->drawable ? c->drawable->adapter.videoMemorySize >> 2 : 0; }

}  // namespace

void gcInitObjectBufferState(GLContext* context) {
    context->bufferMemoryLost = 0;
    context->bufferLocalBytes = 0;
    // A failure here leaves the pointer null. LockBuffer then finds no buffer, and
    // gcNewObjectBufferKVL tries again to create the space.
    context->bufferNameSpace = gcNewNameSpace(context, kNameTypeObjectBuffer);
    context->mappedBufferCount = 0;
}

void gcObjectBufferRef(void* buffer) {
    if (!buffer) return;
    std::atomic_ref<int32_t>(static_cast<NamedObject*>(buffer)->refCount).fetch_add(1);
}

void gcObjectBufferUnref(GLContext* context, void* buffer) {
    if (!buffer) return;
    // Going through the type table makes this the same path the name space uses, so a name's
    // reference and a descriptor's are dropped alike.
    kNameTypeDescs[kNameTypeObjectBuffer].freeObject(context, static_cast<NamedObject*>(buffer));
}

void gcFreeObjectBuffer(GLContext* context, NamedObject* record) {
    if (!record || !LastReference(record)) return;
    auto* b = reinterpret_cast<ObjectBuffer*>(record);
    // With no context passed, the buffer's creator stands in, since flushing and freeing both need
    // one.
    GLContext* c = context ? context : b->context;
    if (!c) return;
    FlushPending(c, b);
    // ToVideoBlock copies these stamps into the block handed to the shell, so they must be set
    // before Destroy builds it.
    b->block.releaseStamp[0] = b->lastUseStamp[0];
    b->block.releaseStamp[1] = b->lastUseStamp[1];
    // A buffer may die while still mapped. The count is adjusted here because no unmap can reach
    // the record afterwards, and the test keeps it from going below 0.
    if (b->mapped && c->mappedBufferCount) --c->mappedBufferCount;
    Destroy(c, b);
}

int gcObjectBufferIsLost(GLContext* context, NamedObject* record) {
    auto* b = reinterpret_cast<ObjectBuffer*>(record);
    if (b->block.pool != kPoolLocal) return 1;
    // A record without a block (block 0 is the screen's) has nothing to lose.
    VideoBlock v = ToVideoBlock(b->block);
    // The context flag short-circuits the query: once one local block is found lost, later local
    // buffers answer 1 without asking the shell, for as long as the flag stays set.
    if (context->bufferMemoryLost || (v.blockId && icdIsBlockLost(context, &v))) {
        context->bufferMemoryLost = 1;
        return 1;
    }
    context->bufferMemoryLost = 0;
    return 0;
}

void gcObjectBufferRestore(GLContext* context, NamedObject* record) {
    auto* b = reinterpret_cast<ObjectBuffer*>(record);
    if (b->block.pool != kPoolLocal || !b->block.blockId) return;
    VideoBlock v = ToVideoBlock(b->block);
    if (!icdIsBlockLost(context, &v)) return;
    // A result of 0 is success, and only then are the new addresses and block id stored. Otherwise
    // the record keeps its old values.
    if (icdLocateBlock(context, &v) == 0) FromVideoBlock(b->block, v);
}

void gcObjectBufferCopyIn(GLContext* context, uint32_t buffer, uint32_t offset, uint32_t size, const void* data) {
    ObjectBuffer* b = LockBuffer(context, buffer);
    if (!b) return;
    // The caller checked the range; a buffer the update did not come through is checked here.
    if (data && uint64_t{offset} + size <= b->block.size && b->block.cpuAddress) {
        // The block is overwritten in place, so commands already issued that read the old bytes
        // must complete first.
        if (!context->drawable || context->drawable->adapter.generation != 4) {
            if (context->finishProc) context->finishProc(context);
        }
        Copy(context, static_cast<uint8_t*>(b->block.cpuAddress) + offset, data, size);
    }
    gcObjectBufferUnref(context, b);
}

GLuint gcNewObjectBufferKVL(GLsizei size, const GLvoid* pointer, GLenum usage) {
    GLContext* c = gcStateContext();
    if (!c) return 0;
    if (usage != GL_STATIC_KVL && usage != GL_DYNAMIC_KVL) {
        gcSetError(GL_INVALID_ENUM);
        return 0;
    }
    // A negative size would round to nothing and then be copied as ~2 GB.
    if (size < 0) {
        gcSetError(GL_INVALID_VALUE);
        return 0;
    }
    if (!c->bufferNameSpace) {
        c->bufferNameSpace = gcNewNameSpace(c, kNameTypeObjectBuffer);
        if (!c->bufferNameSpace) return 0;
        c->bufferLocalBytes = 0;
    }
    // Rounds up to whole pages: 5000 + 4095 = 9095, masked to 8192. In 64 bits, a size near 2^31
    // cannot overflow before the comparisons with the quarter.
    const uint64_t rounded = (uint64_t(uint32_t(size)) + kPageBytes - 1) & ~uint64_t(kPageBytes - 1);
    const uint64_t quarter = Quarter(c);
    // AGP limits each buffer; local memory limits the context's total.
    const bool agpFits = c->options.bufferAgpAllowed && rounded <= quarter;
    uint32_t pool;
    // Local memory is preferred. With a 16 MB quarter and 12 MB already used, a 6 MB buffer fails
    // the local test (18 > 16) but still passes the AGP one, which looks at this buffer alone.
    if (c->options.bufferLocalAllowed && c->bufferLocalBytes + rounded <= quarter) pool = kPoolLocal;
    else if (agpFits) pool = kPoolAgp;
    else {
        gcSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    auto* b = static_cast<ObjectBuffer*>(c->ws.allocZeroed(sizeof(ObjectBuffer)));
    if (!b) {
        gcSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    // This first reference becomes the name's once gcNamesInsert succeeds.
    b->head.refCount = 1;
    b->context = c;
    b->usage = usage;
    b->block.size = uint32_t(rounded);
    b->block.pool = pool;
    VideoBlock v = ToVideoBlock(b->block);
    bool placed = icdAllocObjectBufferMemory(c, &v);
    // The budget test only counts this context's own bytes, so the shell may still find no local
    // room. AGP gets one try, under the same limits as a direct AGP placement.
    if (!placed && pool == kPoolLocal && agpFits) {
        v.pool = kPoolAgp;
        placed = icdAllocObjectBufferMemory(c, &v);
    }
    if (!placed) {
        c->ws.free(b);
        gcSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    FromVideoBlock(b->block, v);
    b->block.pool = v.pool;
    if (c->keepBufferShadows && size > 0) {
        // The host copy has the size the application asked for, not the rounded block size.
        b->hostCopy = c->ws.alloc(1, size_t(size));
        if (!b->hostCopy) {
            Destroy(c, b);
            gcSetError(GL_OUT_OF_MEMORY);
            return 0;
        }
    }
    if (pointer && size > 0) {
        Copy(c, b->block.cpuAddress, pointer, size_t(size));
        if (b->hostCopy) Copy(c, b->hostCopy, pointer, size_t(size));
    }
    GLuint name = 0;
    // The name is reserved first and bound to the record after, so a failure between the two has a
    // bare reservation to undo.
    gcNamesGenerate(c, c->bufferNameSpace, 1, &name);
    // Without a name the buffer could never be reached again: give it all back.
    if (!name || !gcNamesInsert(c, c->bufferNameSpace, name, &b->head)) {
        if (name) gcNamesDeleteRange(c, c->bufferNameSpace, name, 1);
        Destroy(c, b);
        gcSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    b->name = name;
    // Counted only once nothing can fail any more, so no error path has to subtract it. The pool
    // is read from the block because the AGP retry may have changed it.
    if (b->block.pool == kPoolLocal) c->bufferLocalBytes += b->block.size;
    return name;
}

GLboolean gcIsObjectBufferKVL(GLuint buffer) {
    GLContext* c = gcStateContext();
    if (!c) return GL_FALSE;
    ObjectBuffer* b = LockBuffer(c, buffer);
    if (!b) return GL_FALSE;
    gcObjectBufferUnref(c, b);
    return GL_TRUE;
}

void gcUpdateObjectBufferKVL(GLuint buffer, GLuint offset, GLsizei size, const GLvoid* pointer, GLenum preserve) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // A zero name or size returns before the other arguments are looked at, so a bad preserve
    // value raises no error in that case.
    if (buffer == 0 || size == 0) return;
    // The value is checked but not passed on; both accepted values lead to the same update.
    if (preserve != GL_PRESERVE_KVL && preserve != GL_DISCARD_KVL) return gcSetError(GL_INVALID_ENUM);
    ObjectBuffer* b = LockBuffer(c, buffer);
    if (!b) return gcSetError(GL_INVALID_VALUE);
    // In 64 bits: an offset near 2^32 must not wrap back inside the block.
    if (size < 0 || uint64_t{offset} + uint64_t(size) > b->block.size) {
        gcObjectBufferUnref(c, b);
        return gcSetError(GL_INVALID_VALUE);
    }
    // The lookup's reference is held across the call, so the record stays alive while the back end
    // finds it again by name.
    if (c->backend.updateObjectBuffer) c->backend.updateObjectBuffer(c, buffer, offset, uint32_t(size), pointer);
    gcObjectBufferUnref(c, b);
}

namespace {

// The value of a buffer query, or false with the query's error recorded.
bool BufferParameter(GLuint buffer, GLenum pname, uint32_t* value) {
    GLContext* c = gcStateContext();
    if (!c) return false;
    ObjectBuffer* b = LockBuffer(c, buffer);
    if (!b) {
        gcSetError(GL_INVALID_VALUE);
        return false;
    }
    bool known = true;
    // This is the page-rounded size: a buffer created with 5000 bytes reports 8192.
    if (pname == GL_OBJECT_BUFFER_SIZE_KVL) *value = b->block.size;
    else if (pname == GL_OBJECT_BUFFER_USAGE_KVL) *value = b->usage;
    else known = false;
    gcObjectBufferUnref(c, b);
    if (!known) gcSetError(GL_INVALID_ENUM);
    return known;
}

}  // namespace

void gcGetObjectBufferfvKVL(GLuint buffer, GLenum pname, GLfloat* params) {
    uint32_t value = 0;
    // The size converts exactly: it is a multiple of 4096 and below 2^30, well within a float's 24
    // significant bits.
    if (BufferParameter(buffer, pname, &value) && params) *params = static_cast<GLfloat>(value);
}

void gcGetObjectBufferivKVL(GLuint buffer, GLenum pname, GLint* params) {
    uint32_t value = 0;
    if (BufferParameter(buffer, pname, &value) && params) *params = static_cast<GLint>(value);
}

void gcDeleteObjectBufferKVL(GLuint buffer) {
    GLContext* c = gcStateContext();
    if (!c) return;
    ObjectBuffer* b = LockBuffer(c, buffer);
    if (!b) return gcSetError(GL_INVALID_VALUE);
    // Read while the lookup's reference still keeps the record alive. It mirrors the addition made
    // at creation, which also counted local buffers only.
    if (b->block.pool == kPoolLocal) c->bufferLocalBytes -= b->block.size;
    gcObjectBufferUnref(c, b);
    // Removing the name drops the name's own reference. If an array descriptor still holds one,
    // the record and its block live on until that is released.
    gcNamesDeleteList(c, c->bufferNameSpace, 1, &buffer);
}

GLvoid* gcMapObjectBufferKVL(GLuint buffer) {
    GLContext* c = gcStateContext();
    if (!c) return nullptr;
    ObjectBuffer* b = LockBuffer(c, buffer);
    if (!b) {
        gcSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    // Commands not yet submitted have to go out first, since the wait below covers submitted work.
    FlushPending(c, b);
    // Only the buffer's own last use is waited for, not all outstanding work.
    if (b->lastUseStamp[0] || b->lastUseStamp[1]) {
        CommandBuffer& cb = c->cb;
        const uint32_t keptLow = cb.lastSubmitStampLow, keptHigh = cb.lastSubmitStampHigh;
        // icdWaitForLastSubmit takes its target from the command buffer, so the buffer's stamp is
        // lent to it for the call. The real values must be put back, because gcSendTimestampKVL
        // also reads them.
        cb.lastSubmitStampLow = b->lastUseStamp[0];
        cb.lastSubmitStampHigh = b->lastUseStamp[1];
        icdWaitForLastSubmit(c);
        cb.lastSubmitStampLow = keptLow;
        cb.lastSubmitStampHigh = keptHigh;
    }
    // The mapped field is a flag, not a depth: mapping twice counts once, and a single unmap ends
    // it.
    if (!b->mapped) ++c->mappedBufferCount;
    b->mapped = 1;
    void* address = b->block.cpuAddress;
    gcObjectBufferUnref(c, b);
    // The address outlives the reference just dropped, because the name still holds its own.
    return address;
}

void gcUnmapObjectBufferKVL(GLuint buffer) {
    GLContext* c = gcStateContext();
    if (!c) return;
    ObjectBuffer* b = LockBuffer(c, buffer);
    if (!b) return gcSetError(GL_INVALID_VALUE);
    // Unmapping a buffer that is not mapped changes nothing and raises no error.
    if (b->mapped && c->mappedBufferCount) --c->mappedBufferCount;
    b->mapped = 0;
    gcObjectBufferUnref(c, b);
}

void gcMapTexture3DKVL(GLint level, GLvoid** pointer) {
    GLContext* c = gcStateContext();
    if (!c) {
        if (pointer) *pointer = nullptr;
        return;
    }
    TexObject* t = texObjectForTarget(c, GL_TEXTURE_3D);
    const uint32_t levels = c->limits.maxTextureLevels;
    if (!t || !t->levels || level < 0 || uint32_t(level) >= levels) {
        if (pointer) *pointer = nullptr;
        return gcSetError(GL_INVALID_VALUE);
    }
    // The load callback runs before the level is read, so the pointer returned reflects whatever
    // it set up. A level with no record gives null without an error.
    if (t->load) t->load(c, t, t->loadArgument);
    const TexLevel* l = t->levels[level];
    if (pointer) *pointer = l ? l->data : nullptr;
}

// Mapping hands out the level's own data pointer and records nothing, so there is nothing to undo.
void gcUnmapTexture3DKVL() {}

namespace {

constexpr uint32_t kHandleSlotBits = 16;
constexpr uint32_t kHandleSlotMask = (1u << kHandleSlotBits) - 1;
// A wait answered with neither done nor unavailable for this long gives up,
// so a device that stopped answering cannot hang the application.
constexpr DWORD kTimestampWaitBoundMs = 2000;

// The low 16 bits hold the slot plus one and the high 16 its generation: 0x00030002 is slot 1,
// generation 3. Comparing the whole handle refuses one whose slot has since been reused. Low bits
// of 0 would wrap the index, hence the separate test.
TimestampRecord* FindTimestamp(GLContext* c, GLuint handle) {
    const TimestampTable* t = c->timestamps;
    const uint32_t slot = (handle & kHandleSlotMask) - 1;
    if (!t || (handle & kHandleSlotMask) == 0 || slot >= t->capacity) return nullptr;
    TimestampRecord* r = t->slots[slot];
    return r && r->handle == handle ? r : nullptr;
}

// A slot for a new record, growing the table; false when nothing can be had.
bool FreeSlot(GLContext* c, uint32_t* slot) {
    TimestampTable* t = c->timestamps;
    if (!t) {
        t = static_cast<TimestampTable*>(c->ws.allocZeroed(sizeof(TimestampTable)));
        if (!t) return false;
        // The empty table is kept even if the arrays below cannot be allocated; its capacity of 0
        // makes the next call try them again.
        c->timestamps = t;
    }
    for (uint32_t i = 0; i < t->capacity; ++i)
        if (!t->slots[i]) {
            *slot = i;
            return true;
        }
    const uint32_t grown = t->capacity ? t->capacity * 2 : 16;
    // Slot plus one must fit in 16 bits. Doubling from 16 reaches 32768, and the next step, 65536,
    // is refused, so a context holds at most 32768 timestamps.
    if (grown > kHandleSlotMask) return false;
    auto* slots = static_cast<TimestampRecord**>(c->ws.allocZeroed(grown * sizeof(TimestampRecord*)));
    auto* generations = static_cast<uint16_t*>(c->ws.allocZeroed(grown * sizeof(uint16_t)));
    if (!slots || !generations) {
        c->ws.free(slots);
        c->ws.free(generations);
        return false;
    }
    if (t->capacity) {
        std::memcpy(slots, t->slots, t->capacity * sizeof(TimestampRecord*));
        // Generations must survive the move, or handles of deleted records could match again.
        std::memcpy(generations, t->generations, t->capacity * sizeof(uint16_t));
    }
    c->ws.free(t->slots);
    c->ws.free(t->generations);
    *slot = t->capacity;
    t->slots = slots;
    t->generations = generations;
    t->capacity = grown;
    return true;
}

// Takes the record off the command buffer's pending list, where a flush
// that submitted nothing leaves it: a record freed, or queued again, while
// still linked would corrupt the list.
void Unlink(GLContext* c, TimestampRecord* r) {
    // Walking the links rather than the records lets the head and a middle entry be removed the
    // same way. A record that is not on the list is left as it is.
    for (FenceRecord** f = &c->cb.pendingFences; *f; f = &(*f)->next)
        if (*f == &r->fence) {
            *f = r->fence.next;
            r->fence.next = nullptr;
            return;
        }
}

void WaitForStamp(GLContext* c, TimestampRecord* r) {
    const uint32_t flags = c->device.waitForRetire ? kQsReqWaitRetire : 0;
    const uint64_t stamp = (uint64_t{r->fence.stampHigh} << 32) | r->fence.stampLow;
    const DWORD started = GetTickCount();
    uint32_t status;
    do {
        // The status is asked for at least once. The unsigned tick difference stays right when the
        // counter wraps: from 0xFFFFFF00 to 0x00000100 is 512 ms.
        status = icdWaitForTimestamp(&c->device, flags, stamp);
    } while (status != 0 && status != kQsUnavailable && GetTickCount() - started < kTimestampWaitBoundMs);
    // Done here however the wait ended, so after a timeout the record can still be sent again or
    // freed.
    Unlink(c, r);
    r->fence.pending = 0;
}

void FreeTimestamp(GLContext* c, TimestampRecord* r) {
    TimestampTable* t = c->timestamps;
    const uint32_t slot = (r->handle & kHandleSlotMask) - 1;
    // Only the slot is emptied. Its generation stays, and the next record placed there gets a
    // different handle.
    t->slots[slot] = nullptr;
    Unlink(c, r);
    c->ws.free(r);
}

}  // namespace

void gcNewTimestampKVL(GLuint* handle) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    uint32_t slot = 0;
    TimestampRecord* r = nullptr;
    // If this allocation fails the slot is still null, so it remains free for a later call.
    if (FreeSlot(c, &slot)) r = static_cast<TimestampRecord*>(c->ws.allocZeroed(sizeof(TimestampRecord)));
    if (!r) {
        if (handle) *handle = 0;
        return gcSetError(GL_OUT_OF_MEMORY);
    }
    TimestampTable* t = c->timestamps;
    // The generation moves on with each record, so the handles of deleted
    // records do not come back at once; it skips 0 to keep handles non-zero.
    if (++t->generations[slot] == 0) t->generations[slot] = 1;
    // The first record in slot 0 gets 0x00010001. The added 1 keeps the low half non-zero, as
    // FindTimestamp requires.
    r->handle = (uint32_t{t->generations[slot]} << kHandleSlotBits) | (slot + 1);
    t->slots[slot] = r;
    if (handle) *handle = r->handle;
}

void gcDeleteTimestampKVL(GLuint handle) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    TimestampRecord* r = FindTimestamp(c, handle);
    if (!r) return gcSetError(GL_INVALID_VALUE);
    // A fence still pending is waited for, within the time bound, before its record goes away.
    if (r->fence.pending) WaitForStamp(c, r);
    FreeTimestamp(c, r);
}

void gcSendTimestampKVL(GLuint handle) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    TimestampRecord* r = FindTimestamp(c, handle);
    if (!r) return gcSetError(GL_INVALID_VALUE);
    // A second send before the first is stamped is ignored; queuing the same fence twice would
    // break the pending list.
    if (r->fence.pending) return;
    // The fence has to be on the list before the flush, which is what stamps it.
    icdQueueFence(c, &r->fence);
    icdFlushCommandBuffer(c);
    // A flush with nothing to submit stamps nothing: every command before
    // the send went with the last batch, so its stamp is the one to wait for.
    if (r->fence.pending) {
        Unlink(c, r);
        r->fence.stampLow = c->cb.lastSubmitStampLow;
        r->fence.stampHigh = c->cb.lastSubmitStampHigh;
        r->fence.pending = 0;
    }
}

void gcWaitTimestampKVL(GLuint handle) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    TimestampRecord* r = FindTimestamp(c, handle);
    if (!r) return gcSetError(GL_INVALID_VALUE);
    WaitForStamp(c, r);
}

void gcFreeTimestamps(GLContext* context) {
    TimestampTable* t = context->timestamps;
    if (!t) return;
    // Teardown does not wait for the GPU; FreeTimestamp only unlinks each record before freeing
    // it.
    for (uint32_t i = 0; i < t->capacity; ++i)
        if (t->slots[i]) FreeTimestamp(context, t->slots[i]);
    context->ws.free(t->slots);
    context->ws.free(t->generations);
    context->ws.free(t);
    // With the pointer cleared, a second call returns at once.
    context->timestamps = nullptr;
}

// Fills three separate index groups, 564 to 569, 579 to 580 and 673 to 678, and leaves the other
// cells of the table as they were.
void gcFillObjectBufferDispatch(DispatchTable& t) {
    t.cells[564] = dispCell(&gcNewObjectBufferKVL);
    t.cells[565] = dispCell(&gcIsObjectBufferKVL);
    t.cells[566] = dispCell(&gcUpdateObjectBufferKVL);
    t.cells[567] = dispCell(&gcGetObjectBufferfvKVL);
    t.cells[568] = dispCell(&gcGetObjectBufferivKVL);
    t.cells[569] = dispCell(&gcDeleteObjectBufferKVL);
    t.cells[579] = dispCell(&gcMapObjectBufferKVL);
    t.cells[580] = dispCell(&gcUnmapObjectBufferKVL);
    t.cells[673] = dispCell(&gcMapTexture3DKVL);
    t.cells[674] = dispCell(&gcUnmapTexture3DKVL);
    t.cells[675] = dispCell(&gcNewTimestampKVL);
    t.cells[676] = dispCell(&gcDeleteTimestampKVL);
    t.cells[677] = dispCell(&gcSendTimestampKVL);
    t.cells[678] = dispCell(&gcWaitTimestampKVL);
}
