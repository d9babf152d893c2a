/*
 * Keeps a doubly linked list of rendering contexts behind a static head and gives each linked
 * record a 32-bit handle built from a reusable slot. Adding takes a slot before it links, removing
 * unlinks and then frees the slot, so a slot serves one live record at a time. Find,
 * next-of-window, bind and unbind take the driver lock themselves, while add and remove rely on
 * the caller holding it. Teardown drains the list from the front and destroys the no-context
 * record last.
 */
#include "opengl/shell/context_list.h"

#include "opengl/shell/drawable.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"
#include "platform/core/win32.h"

RenderingContextRecord contextListHead = {};
HandleSlot* handleSlots = nullptr;
HandleSlot* freeHandleHint = nullptr;
uint32_t liveContextCount = 0;

namespace {

// The high half of a handle counts reuses; after 0xFFFF it starts again at 1,
// so that no handle is ever 0 (the head's handle).
uint32_t NextReuseCount(uint32_t count) {
    return count >= 0xFFFF ? 1 : count + 1;
}

// Searches circularly from the slot freed last, wrapping from the tail to the newest slot, so one
// full turn visits every slot. A null hint means nothing was freed yet, and then no search is
// needed.
HandleSlot* TakeFreeSlot() {
    if (!freeHandleHint) return nullptr;
    HandleSlot* slot = freeHandleHint;
    do {
        if (!slot->inUse) return slot;
        slot = slot->next ? slot->next : handleSlots;
    } while (slot != freeHandleHint);
    return nullptr;
}

void ReleaseHandle(uint32_t handle) {
    for (HandleSlot* slot = handleSlots; slot; slot = slot->next) {
        if (slot->index == (handle & 0xFFFF)) {
            slot->inUse = 0;
            freeHandleHint = slot;
            break;
        }
    }
    --liveContextCount;
}

// The head is a real record, so the first entry has a non-null prev and needs no special case.
void Unlink(RenderingContextRecord* record) {
    if (record->prev) record->prev->next = record->next;
    if (record->next) record->next->prev = record->prev;
    record->prev = record->next = nullptr;
}

}  // namespace

bool icdAddContext(RenderingContextRecord* record) {
    HandleSlot* slot = TakeFreeSlot();
    if (slot) {
        slot->reuseCount = NextReuseCount(slot->reuseCount);
        slot->inUse = 1;
    } else {
        // The slot is obtained before the record is touched, so a failed allocation leaves the
        // list as it was.
        slot = static_cast<HandleSlot*>(icdAllocZeroed(sizeof(HandleSlot)));
        if (!slot) return false;
        slot->reuseCount = 1;
        // Every existing slot is in use here, so the live count equals the number of slots and is
        // the next unused index. The first context gets index 0 and handle 0x10000, the second
        // 0x10001; once the first is removed, its slot next yields 0x20000.
        slot->index = liveContextCount;
        slot->inUse = 1;
        slot->next = handleSlots;
        handleSlots = slot;
    }
    record->next = contextListHead.next;
    record->prev = &contextListHead;
    if (contextListHead.next) contextListHead.next->prev = record;
    contextListHead.next = record;
    record->handle = (slot->reuseCount << 16) | slot->index;
    ++liveContextCount;
    return true;
}

void icdRemoveContext(RenderingContextRecord* record) {
    Unlink(record);
    ReleaseHandle(record->handle);
}

RenderingContextRecord* icdFindContext(uint32_t handle) {
    IcdDriverLock lock;
    for (RenderingContextRecord* r = &contextListHead; r; r = r->next)
        if (r->handle == handle) return r;
    return nullptr;
}

// The search resumes at the link of `after`, so that record must still be on the list. The head
// itself is never returned.
RenderingContextRecord* icdNextContextOfWindow(HWND window, RenderingContextRecord* after) {
    IcdDriverLock lock;
    for (RenderingContextRecord* r = (after ? after : &contextListHead)->next; r; r = r->next)
        if (r->window == window) return r;
    return nullptr;
}

uint32_t icdLiveContextCount() { return liveContextCount; }

// A record has one nextBound link, so it can be on only one drawable's list at a time; unbind it
// before binding it elsewhere.
void icdBindContext(RenderingContextRecord* record, RenderingContextRecord** boundContexts) {
    IcdDriverLock lock;
    record->nextBound = *boundContexts;
    *boundContexts = record;
}

void icdUnbindContext(RenderingContextRecord* record, RenderingContextRecord** boundContexts) {
    IcdDriverLock lock;
    for (RenderingContextRecord** link = boundContexts; *link; link = &(*link)->nextBound) {
        if (*link == record) {
            *link = record->nextBound;
            record->nextBound = nullptr;
            return;
        }
    }
}

void icdLinkNoContextRecord(GLContext* noContextRecord) {
    contextListHead.glContext = noContextRecord;
    if (noContextRecord) noContextRecord->ws.owner = &contextListHead;
}

// Starts past the head, so the no-context record yields 0, the same answer as an unknown context.
uint32_t icdFindContextHandle(GLContext* context) {
    for (RenderingContextRecord* r = contextListHead.next; r; r = r->next)
        if (r->glContext == context) return r->handle;
    return 0;
}

void icdDestroyAllContexts() {
    // Each pass takes the first record and ends by removing it, which is what moves the loop on.
    while (RenderingContextRecord* record = contextListHead.next) {
        if (record->isCurrent) {
            record->pendingDrawableEvents |= kBindingChangeUnderWay;
            // The lose-current callback runs only when the calling thread owns the context; for
            // another thread's context just the bookkeeping below is undone.
            if (record->ownerThread == static_cast<int32_t>(GetCurrentThreadId()))
                record->glContext->procs.loseCurrentProc(record->glContext, true);
            if (record->drawable) {
                // The record leaves the drawable's list before the drawable is released, since the
                // list head lives inside the drawable.
                icdUnbindContext(record, &record->drawable->boundContexts);
                icdReleaseDrawable(record->drawable);
            }
            record->drawable = nullptr;
            record->isCurrent = 0;
            record->window = 0;
            record->ownerThread = -1;
        }
        // A refused destroy stops the teardown with this record still linked and its handle still
        // valid.
        if (record->glContext && !record->glContext->procs.destroyProc(record->glContext)) {
            SetLastError(kIcdErrorBase);
            return;
        }
        icdFree(record->pixelFormatRecord);
        icdRemoveContext(record);
        icdFree(record);
    }
    GLContext* noContext = icdProcess().noContextRecord;
    if (noContext) {
        if (!noContext->procs.destroyProc(noContext)) {
            SetLastError(kIcdErrorBase);
            return;
        }
        icdProcess().noContextRecord = nullptr;
        contextListHead.glContext = nullptr;
    }
}
