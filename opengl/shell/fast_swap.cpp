/*
 * Keeps this process in step with the fast-swap state the display driver answers through an
 * escape, and carries back-buffer contents across a change of surface. Register and unregister
 * return the new state and broadcast it; a notified process asks the driver again and applies the
 * answer under the DriverLock, which makes the drawables react. Setting the fast-swap surface and
 * the save and restore pair serve that reaction. The shared state is icdFastSwapStateWord, which
 * the escape wrapper overwrites with every reply.
 */
#include "opengl/shell/fast_swap.h"

#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/presentation.h"
#include "opengl/shell/swap.h"
#include "platform/core/win32.h"

namespace {

// Top bit of the lock word: held. The low 30 bits carry the owner's id, so 0x80000005 means held
// by owner 5.
constexpr uint32_t kLockHeldBit = 0x80000000u;
constexpr uint32_t kLockOwnerBits = 0x3FFFFFFFu;

bool OneMonitor() { return icdGetSystemMetrics(SM_CMONITORS) < 2; }

// A negative reply becomes 0, which callers take as no answer.
uint32_t Reply(int32_t state) { return state < 0 ? 0 : static_cast<uint32_t>(state); }

// The sender holds the DriverLock while every top-level window hears of the state.
void Broadcast(uint32_t state) {
    IcdDriverLock lock;
    const ThreadRecord* self = icdCurrentThreadRecord();
    const UINT message = RegisterWindowMessageA(kFastSwapNotifyName);
    // The lock owner's id travels as lParam, so that a receiving thread of this same process can
    // recognise the lock its sender holds.
    SendMessageTimeoutA(HWND_BROADCAST, message, state, self ? self->lockOwnerId : 0, SMTO_NORMAL,
                        kFastSwapNotifyTimeoutMs, nullptr);
}

// A buffer whose pixel (0, 0) is the screen's: the whole screen.
RECT ScreenRect(const DrawableRecord* r) {
    return RECT{0, 0, static_cast<LONG>(r->screenWidth), static_cast<LONG>(r->screenHeight)};
}

// Each rectangle is in its own buffer's coordinates and replaces the one icdDescribeBuffer filled
// in.
bool Blit(DrawablePrivate* d, DrawableBuffer* from, RECT fromRect, DrawableBuffer* to, RECT toRect) {
    if (!d->blitRect) return false;
    SurfaceDesc source{}, destination{};
    icdDescribeBuffer(d, from, &source);
    icdDescribeBuffer(d, to, &destination);
    source.rect = fromRect;
    destination.rect = toRect;
    CopyRequest request{&source, &destination, 0, nullptr};
    return d->blitRect(d, &request);
}

}  // namespace

uint32_t icdFastSwapCurrentState() { return OneMonitor() ? Reply(icdFastSwapStateWord) : 0; }

uint32_t icdWindowFastSwapState(const DrawablePrivate*) { return icdFastSwapCurrentState(); }

uint32_t icdFastSwapRegister(HWND window) {
    const uint32_t state = Reply(icdEscFastSwapState(kFastSwapRegister, 0, 0, window));
    // State 1 means this window is alone, so there is nobody to tell.
    if (state > 1) Broadcast(state);
    return state;
}

uint32_t icdFastSwapUnregister(HWND window) {
    const uint32_t state = Reply(icdEscFastSwapState(kFastSwapUnregister, 0, 0, window));
    // The last drawable left learns that it is alone again.
    if (state != 0) Broadcast(state);
    return state;
}

uint32_t icdFastSwapReset() { return Reply(icdEscFastSwapState(kFastSwapClearPage, 0, 0, 0)); }

uint32_t icdFastSwapQueryState() {
    // The escape wrapper keeps every reply; a query must leave the applied state alone.
    const int32_t applied = icdFastSwapStateWord;
    const uint32_t state = Reply(icdEscFastSwapState(kFastSwapQuery, 0, 0, 0));
    icdFastSwapStateWord = applied;
    return state;
}

void icdFastSwapApplyState(uint32_t state) {
    if (state == 0 || state == Reply(icdFastSwapStateWord)) return;
    IcdDriverLock lock;
    // Stored before the drawables react, because their reaction reads the current state back from
    // this word.
    icdFastSwapStateWord = static_cast<int32_t>(state);
    icdFastSwapStateChanged();
}

void icdFastSwapNotified(uint32_t announcedState, uint32_t senderOwnerId) {
    ThreadRecord* self = icdCurrentThreadRecord();
    if (!self || announcedState == icdFastSwapCurrentState()) return;
    const uint32_t state = icdFastSwapQueryState();
    // The count may have changed again since the message was sent, so the fresh answer is compared
    // too.
    if (state == 0 || state == icdFastSwapCurrentState()) return;
    // Only a thread of this process that holds the DriverLock now (and waits
    // in the broadcast) may lend its id; a stranger's id would let this thread
    // into the lock beside its owner.
    const DriverLockRecord* lock = icdProcess().lock;
    const uint32_t word = lock ? __atomic_load_n(&lock->lockWord, __ATOMIC_ACQUIRE) : 0;
    const bool borrow = senderOwnerId != 0 && (word & kLockHeldBit) && (word & kLockOwnerBits) == senderOwnerId;
    const uint32_t own = self->lockOwnerId;
    // With the sender's id this thread can enter the lock in icdFastSwapApplyState; otherwise it
    // would wait for a sender that is itself waiting on this message. Its own id is put back
    // afterwards.
    if (borrow) self->lockOwnerId = senderOwnerId;
    icdFastSwapApplyState(state);
    self->lockOwnerId = own;
}

void icdSetFastSwapSurface(DrawablePrivate* d) {
    DrawableRecord* record = d->owner;
    if (!OneMonitor() || icdFastSwapStateWord != 1) return;
    if (!d->modes || !d->modes->doubleBuffer || d->modes->swapCopy) return;
    if (!d->front || !d->back || !d->flipReprogram) return;
    if (d->front->gpuOffset == 0 || d->back->gpuOffset == 0) return;
    const RECT screen = ScreenRect(record);
    // The back buffer takes the screen's pixels first; its handle goes to the display driver only
    // if that copy succeeded.
    if (!Blit(d, d->front, screen, d->back, screen)) return;
    icdEscFastSwapState(kFastSwapSetPage, d->device.heapHandle, static_cast<uint32_t>(d->back->memoryHandle),
                        record->window);
}

bool icdSaveBackBuffer(DrawablePrivate* d, DrawableBuffer* keep) {
    DrawableRecord* record = d->owner;
    *keep = DrawableBuffer{};
    DrawableBuffer* back = d->back;
    if (!back || !back->memoryHandle || d->bufferWidth <= 0 || d->bufferHeight <= 0) return false;
    icdInitVideoBuffer(keep, d, back->bitsPerPixel);
    keep->ownStorage = 1;
    // Asked for as a colour surface: a back-buffer request in state 1 would
    // get the screen-sized fast-swap surface, not a window-sized one.
    if (keep->allocate(keep, 0, 0, static_cast<int32_t>(record->width), static_cast<int32_t>(record->height), d,
                       kBufferRoleColor) != kBufferInVideoMemory) {
        // An allocation that landed outside video memory is given back, and `keep` is left empty.
        if (keep->memoryHandle && keep->free) keep->free(keep, d);
        *keep = DrawableBuffer{};
        return false;
    }
    RECT area{0, 0, d->bufferWidth, d->bufferHeight};
    RECT source = area;
    // A back buffer without its own storage is addressed in screen coordinates: a 640x480 window
    // at (100, 50) is read from (100, 50) to (740, 530).
    if (!back->ownStorage) source = RECT{d->bufferX, d->bufferY, d->bufferX + area.right, d->bufferY + area.bottom};
    Blit(d, back, source, keep, area);
    return true;
}

void icdRestoreBackBuffer(DrawablePrivate* d, DrawableBuffer* keep) {
    if (!keep->memoryHandle) return;
    DrawableBuffer* back = d->back;
    const RECT area{0, 0, keep->width, keep->height};
    RECT target = area;
    // Decided by where the back buffer lives now, which may differ from where it lived at the
    // save.
    if (!back->ownStorage) target = RECT{d->bufferX, d->bufferY, d->bufferX + area.right, d->bufferY + area.bottom};
    if (back->memoryHandle) Blit(d, keep, area, back, target);
    // Freed even when there was no back buffer to copy into; clearing `keep` then stops the caller
    // from freeing it twice.
    if (keep->free) keep->free(keep, d);
    *keep = DrawableBuffer{};
}
