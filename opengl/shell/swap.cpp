/*
 * Ends a drawable's frame by flipping the scanout to the back buffer or by copying it, then holds
 * the application back while too many earlier swaps are unfinished. icdUpdateFlipMode decides
 * beforehand whether flips may happen, and icdSwapBuffersImpl acts on that through flipNext,
 * falling back to the record's copy procedure when a flip showed nothing. A flip exchanges the
 * contents of the front and back descriptors, so each path that fails or leaves flip mode must
 * exchange them back. When the display configuration changes, icdRevalidateDisplayConfig rebuilds
 * the display DCs, buffers and presentation in a fixed order, with flip mode left before the
 * buffers are freed.
 */
#include "opengl/shell/swap.h"

#include "opengl/core/errors.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/fast_swap.h"
#include "opengl/shell/geometry.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/shell/presentation.h"
#include "opengl/shell/shared_heap.h"
#include "opengl/shell/texture_residency.h"
#include "opengl/shell/video_memory.h"
#include "opengl/shell/window_hooks.h"
#include "platform/core/win32.h"

uint8_t icdDisplayConfigChanged = 0;
// Only the value 1 lets a flip wait for vertical sync; see SwapControlAtOnce.
int32_t icdProcessSwapInterval = 1;
uint32_t icdProcessSwapCount = 0;

namespace {

// Indices into swapStamps wrap with this mask, so the ring has 16 slots and a distance between two
// indices is at most 15.
constexpr uint32_t kSwapRingMask = 15;
constexpr DWORD kFastSwapMutexWaitMs = 30000;
// A throttle wait that never ends would hang the application's swap: after
// this long the swap goes on without the stamps it waited for.
constexpr DWORD kThrottleLimitMs = 2000;
// Bit 16 of a swap control word. It is the one bit this code changes there; the others keep the
// values read from the display.
constexpr uint32_t kFlipAtOnce = 0x10000;
constexpr uint32_t kFlipBlockBytes = 112;
constexpr uint32_t kLeaveFlipBlockBytes = 4096;
constexpr uint32_t kFlipSubmitFlag = 0x200000;
// Contains kFlipSubmitFlag as well as bit 0x400000, so or-ing it onto flags that already hold the
// first changes nothing but the second.
constexpr uint32_t kFlipWindowChangedFlags = 0x600000;
constexpr uint32_t kOsWindows2000 = 17;
constexpr uint32_t kControllerSwapRegister[2] = {138, 202};
constexpr uint32_t kDisplayValueId = 4102;
// A kernel service busy for good would hang the flip: after this many
// answers of busy the flip is abandoned and the frame copied instead.
constexpr int kBusyRetries = 64;

constexpr GLenum kDepth32 = 0x81A7, kDepth16 = 0x81A5;
constexpr GLenum kBgra = 0x80E1, kBgr = 0x80E0, kRed = 0x1903;
constexpr GLenum kUnsigned565 = 0x8363;

// Walks the linked list of contexts bound to the drawable. The list must not change during the
// walk, so the caller holds the driver lock.
void ForEachBound(DrawablePrivate* d, void (*fn)(RenderingContextRecord*)) {
    for (RenderingContextRecord* r = d->owner->boundContexts; r; r = r->nextBound) fn(r);
}

void MarkSwapped(RenderingContextRecord* r) { r->pendingDrawableEvents |= kDrawableSwapped; }

// Makes a context validate `group` again before it next draws. A bound record may have no GL
// context yet, and is then skipped. `general` also dirties the general group, which a flip needs
// and a mere multisample clear does not.
void MarkGroup(RenderingContextRecord* r, uint32_t group, bool general) {
    GLContext* c = r->glContext;
    if (!c) return;
    c->beginState = kBeginNeedsValidation;
    gcMarkGroup(c, group);
    if (general) c->validation.dirtyGroups |= kDirtyGeneral;
    c->validation.stateChanged = 1;
}

// The conditional applies to the whole conjunction: the bit is clear only when the drawable waits
// for vertical sync and the interval is exactly 1. With vertical sync off, or with interval 0, the
// result is 0x10000.
uint32_t SwapControlAtOnce(const DrawablePrivate* d) {
    return icdSwapWaitsForVSync(d) && icdProcessSwapInterval == 1 ? 0 : kFlipAtOnce;
}

// Merges the bit into the words of both controllers and leaves their other bits alone. For example
// 0x00010003 becomes 0x00000003 when the flip is to wait.
void SetSwapControl(DrawablePrivate* d) {
    const uint32_t atOnce = SwapControlAtOnce(d);
    for (uint32_t& word : d->swapControl) word = (word & ~kFlipAtOnce) | atOnce;
}

// The fast-swap surface follows the front again after flips changed it.
// The re-program flag is set for this call only: a re-program still pending
// for the next flip stays pending.
void ReprogramFastSwap(DrawablePrivate* d) {
    // Nothing to do without a fast-swap surface, or while the window's fast-swap state is not 1.
    if (!d->fastSwap || icdWindowFastSwapState(d) != 1) return;
    const uint8_t pending = d->flipReprogram;
    d->flipReprogram = 1;
    icdSetFastSwapSurface(d);
    d->flipReprogram = pending;
}

// The scanout's tiling word: the buffer's macro and micro tiling bits on top of `base`.
uint32_t ScanoutTiling(int32_t tiling, uint32_t base) {
    // Bit 0 of the buffer's tiling goes to bit 31 and bit 1 to bit 30: tiling 3 with base 1 gives
    // 0xC0000001, tiling 0 gives just the base.
    if (tiling & 0x1) base |= 0x80000000u;
    if (tiling & 0x2) base |= 0x40000000u;
    return base;
}

// Swaps the descriptors' contents, not the pointers, so d->front keeps naming the buffer on screen
// and code holding these pointers sees the change. A second call with the same `back` undoes the
// first, the `flipped` bit included.
void ExchangeFrontAndBack(DrawablePrivate* d, DrawableBuffer* back) {
    const DrawableBuffer t = *d->front;
    *d->front = *back;
    *back = t;
    d->flipped ^= 1;
}

// A command block for the flip registers: the service's block, retried while busy.
bool RequestBlock(DrawablePrivate* d, uint32_t bytes, QsRequest* request) {
    for (int tries = 0; tries < kBusyRetries; ++tries) {
        *request = QsRequest{};
        // The request is cleared and filled anew on each try, so nothing of a busy answer is
        // carried into the next one.
        request->bytes = bytes;
        const uint32_t status = icdServiceCall(&d->device, request);
        if (status == 0) return true;
        // Only a busy answer is worth repeating; any other failure ends the flip at once.
        if (status != kQsMemBusy) return false;
        Sleep(1);
    }
    icdLogError("Swap: no command block for the flip after 64 busy answers");
    return false;
}

uint32_t SubmitBlock(DrawablePrivate* d, QsRequest* request, uint32_t flags, uint32_t bytes) {
    // The service may have handed out the block as newBuffer only. The submit works on `buffer`,
    // and a request submitted a second time keeps the one it has.
    if (!request->buffer) request->buffer = request->newBuffer;
    request->flags = flags;
    request->bytes = bytes;
    return icdSubmitRequestLocked(&d->device, d, request);
}

// Bytes from the block's start to where the register procedure stopped, rounded down to whole
// words. Seven words written at 0x1000 end at 0x101C and give 28. A result of 0 means that no
// command was written, which icdPageFlip treats as a frame not shown.
uint32_t WrittenBytes(const QsRequest& request, const uint32_t* end) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(end) - request.address) & ~3u;
}

// Opens one DC for the primary monitor and one for a secondary, and hands the same two handles to
// the drawable and to each bound context. Because they are shared, whoever deletes them must first
// clear the copies, as icdRevalidateDisplayConfig does. The old handles are overwritten here, so
// they must have been deleted before.
void RecreateDisplayDCs(DrawablePrivate* d) {
    struct Found {
        char primary[32], secondary[32];
    } found{};
    icdEnumDisplayMonitors(
        0, nullptr,
        [](HMONITOR monitor, HDC, RECT*, LPARAM data) -> BOOL {
            // The lambda captures nothing, as a Windows callback requires; the result travels
            // through the LPARAM.
            auto* f = reinterpret_cast<Found*>(data);
            MONITORINFOEXA info{};
            info.cbSize = sizeof info;
            // A monitor that cannot be queried is passed over; returning TRUE keeps the
            // enumeration going.
            if (!icdGetMonitorInfo(monitor, &info)) return TRUE;
            char* slot = (info.dwFlags & MONITORINFOF_PRIMARY) ? f->primary : f->secondary;
            // Stops after 31 characters, so the zeroed last byte of the slot still ends the name.
            for (int i = 0; i < 31 && info.szDevice[i]; ++i) slot[i] = info.szDevice[i];
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    HDC primary = found.primary[0] ? CreateDCA(nullptr, found.primary, nullptr, nullptr) : 0;
    HDC secondary = found.secondary[0] ? CreateDCA(nullptr, found.secondary, nullptr, nullptr) : 0;
    d->device.primaryDC = primary;
    d->device.secondaryDC = secondary;
    for (RenderingContextRecord* r = d->owner->boundContexts; r; r = r->nextBound) {
        if (!r->glContext) continue;
        r->glContext->device.primaryDC = primary;
        r->glContext->device.secondaryDC = secondary;
    }
}

void DeleteDisplayDCs(DeviceRecord* device) {
    if (device->primaryDC) DeleteDC(device->primaryDC);
    if (device->secondaryDC) DeleteDC(device->secondaryDC);
    // Cleared so that a second call finds nothing left to delete.
    device->primaryDC = device->secondaryDC = 0;
}

// Waits until at most `maxPendingSwaps` earlier swaps are unfinished. The
// whole wait is bounded: past the limit each remaining stamp is asked once
// more and the swap goes on, with one log line.
void Throttle(DrawablePrivate* d) {
    // Steps past the slot this swap has just stamped. The count of unfinished swaps is the masked
    // distance from the read index: with write 1 and read 14 it is (1 - 14) & 15 = 3, so one stamp
    // is waited for when maxPendingSwaps is 2. A limit of 15 or more never waits.
    d->swapWriteIndex = (d->swapWriteIndex + 1) & kSwapRingMask;
    d->swapThrottled = 0;
    const DWORD start = GetTickCount();
    bool gaveUp = false;
    const uint32_t flags = d->device.waitForRetire ? kQsReqWaitRetire : 0;
    while (static_cast<uint32_t>((d->swapWriteIndex - d->swapReadIndex) & kSwapRingMask) >
           static_cast<uint32_t>(d->maxPendingSwaps)) {
        const uint64_t stamp = d->swapStamps[d->swapReadIndex];
        uint32_t status = icdWaitForTimestamp(&d->device, flags, stamp);
        // An unavailable stamp counts as finished, since asking again would bring no other answer.
        while (status != 0 && status != kQsUnavailable) {
            // The unsigned difference stays right when the tick count wraps around to 0.
            if (gaveUp || GetTickCount() - start > kThrottleLimitMs) {
                if (!gaveUp) icdLogError("Swap: an earlier swap did not finish in 2000 ms");
                gaveUp = true;
                break;
            }
            d->swapThrottled = 1;
            // Polls without a sleep only when sleepFlag is clear and the device says that no sleep
            // is needed.
            if (d->adapter.sleepFlag || !d->device.sleepNotNeeded) Sleep(static_cast<DWORD>(d->throttleSleepMs));
            status = icdWaitForTimestamp(&d->device, flags, stamp);
            // A stale DC can't answer for the stamp, so the display configuration is checked and
            // rebuilt if it changed; the loop then asks again within the same time limit.
            if (status == kQsStaleDc) icdRevalidateDisplayConfig(d);
        }
        d->swapReadIndex = (d->swapReadIndex + 1) & kSwapRingMask;
    }
}

}  // namespace

// The buffer that holds the finished frame: the resolve buffer when supersampling, which
// icdSwapBuffersImpl fills from the back buffer before presenting, otherwise the back buffer
// itself.
DrawableBuffer* icdSwapSource(DrawablePrivate* d) { return d->fsaaMode && d->supersampled ? d->resolve : d->back; }

// Either the drawable's own setting or the process-wide feature flag is enough.
bool icdSwapWaitsForVSync(const DrawablePrivate* d) {
    return d->waitVSync || (icdProcess().featureFlags & kFeatureWaitVSync);
}

// Translates a drawable's buffer into the form the blit procedures take. Front and depth are
// recognised by pointer, so `b` must be one of the drawable's own descriptors and not a copy.
void icdDescribeBuffer(DrawablePrivate* d, const DrawableBuffer* b, SurfaceDesc* out) {
    *out = SurfaceDesc{};
    out->gpuOffset = b->gpuOffset;
    out->width = b->width;
    out->height = b->height;
    out->pitchBytes = b->pitchBytes;
    out->pitchPixels = b->pitchPixels;
    out->surfaceKind = b->surfaceKind;
    out->tiling = b->tiling;
    // An 8-bit buffer that is no overlay occupies the top byte of a 32-bit word, and a 24-bit one
    // the lower three. The masks 0xFF000000 and 0x00FFFFFF complement each other, so writing
    // through one leaves the other's bits as they were.
    if (b->bitsPerPixel == 8 && b->surfaceKind != kSurfaceOverlay8) {
        out->writeMask = 0xFF000000u;
        out->useWriteMask = 1;
    } else if (b->bitsPerPixel == 24) {
        out->writeMask = 0x00FFFFFFu;
        out->useWriteMask = 1;
    }
    // A buffer without storage of its own lies within the screen, so its coordinates are relative
    // to the screen.
    out->screenRelative = b->ownStorage ? 0 : 1;
    out->isFront = b == d->front ? 1 : 0;
    out->address = b->address;
    out->bufferWords[0] = b->msState;
    out->bufferWords[1] = static_cast<int32_t>(b->replyWords[0]);
    out->bufferWords[2] = static_cast<int32_t>(b->replyWords[1]);
    if (b == d->depth) {
        const bool wide = b->bytesPerPixel == 4;
        out->glFormat = wide ? kDepth32 : kDepth16;
        out->glType = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    } else if (b->surfaceKind == kSurfaceOverlay8) {
        out->glFormat = kRed;
        out->glType = GL_UNSIGNED_BYTE;
    } else {
        const bool wide = b->bytesPerPixel == 4;
        out->glFormat = wide ? kBgra : kBgr;
        out->glType = wide ? GL_UNSIGNED_BYTE : kUnsigned565;
    }
}

// Copies between two buffers of the drawable, holding the driver lock throughout. `rect` is in the
// destination's coordinates, and null means the whole of both buffers. With toSource the same two
// areas are used but the copy runs from `destination` to `source`. Returns false when no blit
// procedure is installed.
bool icdBlitSurfaceRect(DrawablePrivate* d, DrawableBuffer* source, DrawableBuffer* destination, const RECT* rect,
                        bool toSource) {
    IcdDriverLock lock;
    SurfaceDesc from{}, to{};
    icdDescribeBuffer(d, source, &from);
    icdDescribeBuffer(d, destination, &to);
    const bool multisampled = d->fsaaMode == 3 || d->fsaaMode == 4;
    if (rect) {
        to.rect = *rect;
        from.rect = *rect;
        // A supersampled source is larger than the destination, so its rectangle is scaled and
        // truncated to whole pixels: with scales of 2, (10, 20, 30, 40) becomes (20, 40, 60, 80).
        // In modes 3 and 4 both sides use the same coordinates.
        if (!multisampled && d->scale) {
            from.rect = RECT{static_cast<LONG>(rect->left * d->scale[0]), static_cast<LONG>(rect->top * d->scale[1]),
                             static_cast<LONG>(rect->right * d->scale[0]),
                             static_cast<LONG>(rect->bottom * d->scale[1])};
        }
    } else {
        to.rect = RECT{0, 0, destination->width, destination->height};
        from.rect = multisampled ? to.rect : RECT{0, 0, source->width, source->height};
    }
    if (!d->blitRect) return false;
    CopyRequest request{&from, &to, 1, nullptr};
    if (toSource) request = CopyRequest{&to, &from, 0, nullptr};
    return d->blitRect(d, &request);
}

// Presents one frame, then throttles. The result is nonzero on success. The driver lock is taken
// only in short scopes, not across the flip or copy procedure.
uintptr_t icdSwapBuffersImpl(DrawablePrivate* d) {
    DrawableRecord* record = d->owner;
    // When swapping is switched off nothing is shown, yet the caller gets the record's address, a
    // nonzero value that reads as success. The throttle and the counters below still run.
    uintptr_t result = reinterpret_cast<uintptr_t>(record);
    if (!d->swapOffA && !d->swapOffB) {
        {
            IcdDriverLock lock;
            ForEachBound(d, &MarkSwapped);
        }
        icdReleaseOffscreenColor(d);
        // The resolve must come before the flip or copy, because icdSwapSource presents the
        // resolve buffer.
        if (d->fsaaMode && d->supersampled) icdBlitSurfaceRect(d, d->back, d->resolve, nullptr, false);
        if ((d->fsaaMode == 3 || d->fsaaMode == 4) && d->back->msState) {
            IcdDriverLock lock;
            // The state lives in the buffer's descriptor, so each bound context has to validate
            // its clear state again to notice it.
            d->back->msState = 2;
            for (RenderingContextRecord* r = record->boundContexts; r; r = r->nextBound)
                MarkGroup(r, VALIDATE_CLEAR, false);
        }
        const bool overlay = record->hasOverlay && record->overlaySwap;
        // Taken before Throttle advances the write index. The flip or the copy procedure is handed
        // this slot for the stamp that later swaps wait for.
        uint64_t* slot = &d->swapStamps[d->swapWriteIndex];
        // A flip shows the whole buffer, so it is ruled out when the overlay is swapped too or a
        // hint region limits the swap to part of the window.
        if (d->flipNext && !overlay && record->swapHintRegion[2] == 0) {
            if (record->needsFlipReset) {
                icdSetFastSwapSurface(d);
                record->needsFlipReset = 0;
            }
            // An abandoned flip has shown nothing: the copy shows the frame instead.
            result = icdPageFlip(d, slot) ? 1 : record->swapProc && record->swapProc(record, slot) ? 1 : 0;
            // Front and back have traded memory, so each bound context must pick up its draw
            // surface again before it draws the next frame.
            IcdDriverLock lock;
            for (RenderingContextRecord* r = record->boundContexts; r; r = r->nextBound)
                MarkGroup(r, VALIDATE_DRAW_SURFACE, true);
        } else {
            record->needsFlipReset = 0;
            result = record->swapProc && record->swapProc(record, slot) ? 1 : 0;
            IcdDriverLock lock;
            // A hint region counts for one swap only; with its size cleared, the next swap may
            // flip again.
            record->swapHintRegion[2] = 0;
            record->swapHintRegion[3] = 0;
        }
    }
    Throttle(d);
    ++icdProcessSwapCount;
    ++d->swapCount;
    if (icdProcess().osClass == kOsWindows2000) Sleep(0);
    return result;
}

// Rebuilds what depends on the display when its configuration serial has moved on, and returns
// whether it did. Without bound contexts it leaves the old serial in place, so a later call with a
// context still sees the change.
bool icdRevalidateDisplayConfig(DrawablePrivate* d) {
    DrawableRecord* record = d->owner;
    const DWORD wait = record->fastSwapMutex ? WaitForSingleObject(record->fastSwapMutex, kFastSwapMutexWaitMs)
                                             : WAIT_FAILED;
    bool rebuilt = false;
    const int32_t serial = icdQueryDisplayConfigSerial();
    if (record->boundContexts && serial != record->displayConfigSerial) {
        IcdDriverLock lock;
        // Stored before the rebuild, so that another call for the same change finds equal serials
        // and does not rebuild again.
        record->displayConfigSerial = serial;
        icdDisplayConfigChanged = 1;
        // After a first rebuild the contexts hold the drawable's own DCs: each is deleted once.
        for (RenderingContextRecord* r = record->boundContexts; r; r = r->nextBound) {
            if (!r->glContext) continue;
            // Geometry in video memory and the heaps' device records belong to the old display
            // state, so they are dropped while each context still has its old DCs.
            dlDropVideoMemoryGeometry(r->glContext);
            if (r->glContext->heapClient) icdDropSharedHeapDevice(&r->glContext->heapClient->heap);
            // Superblocks may keep a client the context has since left open.
            for (VideoSuperblock* sb = r->glContext->superblocks; sb; sb = sb->next)
                if (sb->client && sb->client != r->glContext->heapClient) icdDropSharedHeapDevice(&sb->client->heap);
            DeviceRecord& device = r->glContext->device;
            if (device.primaryDC == d->device.primaryDC) device.primaryDC = 0;
            if (device.secondaryDC == d->device.secondaryDC) device.secondaryDC = 0;
            DeleteDisplayDCs(&device);
        }
        // The contexts' copies of these handles were cleared above, so the drawable is the last to
        // hold them. New DCs must exist before flip mode is left, because that sets the scanout
        // tiling through the primary DC.
        DeleteDisplayDCs(&d->device);
        RecreateDisplayDCs(d);
        icdFastSwapReset();
        // Leaving flip mode uses the front and back descriptors, so it comes before the buffers
        // are freed.
        icdLeavePageFlip(d);
        icdRestoreLostBuffers(d);
        icdFreeDrawableBuffers(d);
        icdDropPixelFormats();
        icdReadDrawableOptions(d->device.primaryDC, d, d->modes);
        icdInstallPresentation(record, d->modes);
        // The old size and validity are wiped so that the validation below can't take the former
        // geometry for the current one.
        d->bufferWidth = d->bufferHeight = 0;
        d->geometryValid = 0;
        icdValidateDrawableGeometry(record);
        for (RenderingContextRecord* r = record->boundContexts; r; r = r->nextBound)
            if (r->glContext) icdRestoreContextVideoCopies(r->glContext);
        rebuilt = true;
    }
    // Only a wait that got the mutex may release it.
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ReleaseMutex(record->fastSwapMutex);
    return rebuilt;
}

namespace {

// The window changed under a flip: flip mode ends, a private back buffer
// takes window-sized storage of its own again, and when memory went or the
// display changed the drawable is restored and sized afresh.
void ResizeAfterWindowChange(DrawablePrivate* d) {
    DrawableRecord* record = d->owner;
    icdLeavePageFlip(d);
    if (d->privateBackBuffer) {
        DrawableBuffer* b = d->flipped ? d->color : d->back;
        if (b) b->ownStorage = 1;
    }
    icdResizeDrawableBuffers(d, record->origin.x, record->origin.y, static_cast<int32_t>(record->width),
                             static_cast<int32_t>(record->height));
    const uint32_t oldValue = d->displayValue;
    // A display value that can't be read counts as changed, which leads to the full restore.
    const bool changed = !icdQueryDisplayValue(d, kDisplayValueId, &d->displayValue) || d->displayValue != oldValue;
    const bool lost = icdCheckLostBuffers(d, false);
    if (!lost && !changed) return;
    icdLeavePageFlip(d);
    icdRestoreLostBuffers(d);
    icdRefreshDeviceCaps(&d->device);
    icdValidateDrawableGeometry(record);
}

}  // namespace

// Shows the back buffer by programming the scanout registers. Returns true only when a non-empty
// command block was accepted; on false the descriptors are back as they were and the caller must
// copy the frame. A non-null stampSlot receives the flip's stamp, or 0 when the submit failed.
bool icdPageFlip(DrawablePrivate* d, uint64_t* stampSlot) {
    d->flipPending = 0;
    bool reprogrammed = false;
    if (d->flipReprogram) {
        SetSwapControl(d);
        d->flipPending = 1;
        d->flipReprogram = 0;
        reprogrammed = true;
    }
    DrawableBuffer* back = icdSwapSource(d);
    // Computed before the exchange, while `back` still describes the frame to be shown. The
    // register procedure runs later and finds the offset in the drawable.
    d->flipOffsetDelta = static_cast<int32_t>(back->gpuOffset - d->adapter.frameBufferBase);
    ExchangeFrontAndBack(d, back);
    bool exchanged = true;
    QsRequest request{};
    uint32_t bytes = 0;
    // Starts as a failure, so that a missing register procedure or command block takes the same
    // way out as a refused submit.
    uint32_t status = 1;
    if (d->swapRegisterProc && RequestBlock(d, kFlipBlockBytes, &request)) {
        uint32_t* start = Ulong32ToPtr<uint32_t>(request.address);
        bytes = WrittenBytes(request, d->swapRegisterProc(d, start));
        const uint32_t flags = (d->device.caps.flags & kCapAllSubmitsFlag) ? kFlipSubmitFlag : 0;
        status = SubmitBlock(d, &request, flags, bytes);
        if (status == kQsMemFailed || status == kQsStaleDc) {
            // The block was written for a display state that no longer holds. Its commands are
            // dropped by submitting it again with length 0, and the zero also makes this flip
            // report false even if that submit succeeds.
            bytes = 0;
            icdRevalidateDisplayConfig(d);
            status = SubmitBlock(d, &request, flags, 0);
        } else if (status == kQsWindowChanged) {
            // The flip did not happen: the descriptors describe the screen
            // again before flip mode is left from the state it is really in.
            ExchangeFrontAndBack(d, back);
            exchanged = false;
            ResizeAfterWindowChange(d);
            bytes = 0;
            status = SubmitBlock(d, &request, flags | kFlipWindowChangedFlags, 0);
        } else if (reprogrammed) {
            ReprogramFastSwap(d);
        }
    }
    if (stampSlot)
        *stampSlot = status == 0 ? (static_cast<uint64_t>(request.stampHigh) << 32) | request.stampLow : 0;
    // A flip that did not happen leaves the buffer on screen where it was.
    if ((bytes == 0 || status != 0) && exchanged) ExchangeFrontAndBack(d, back);
    // An empty batch that went through still showed nothing: the caller
    // must copy the frame instead.
    return status == 0 && bytes != 0;
}

// Returns the drawable to its unflipped state and puts the original front back on screen. Pbuffers
// are left untouched, and a drawable with neither flip mode nor a fast-swap surface needs no more
// than the first checks.
void icdLeavePageFlip(DrawablePrivate* d) {
    if (d->owner->dcKind == kDcPbuffer) return;
    ReprogramFastSwap(d);
    if (!d->flipEnabled && !d->fastSwap) return;
    // After an odd number of flips the descriptors are exchanged; after an even number the
    // original front is already shown and no registers need writing.
    if (d->flipped) {
        d->flipPending = 0;
        d->flipReprogram = 0;
        ExchangeFrontAndBack(d, icdSwapSource(d));
        d->flipped = 0;
        // The front goes back on screen: its memory must be there again, and
        // a restored front may sit at a new offset.
        if (icdCheckLostBuffers(d, true)) icdRestoreLostBuffers(d);
        // Set up after a possible restore, so that the block carries the front's present offset.
        SetSwapControl(d);
        d->flipOffsetDelta = static_cast<int32_t>(d->front->gpuOffset - d->adapter.frameBufferBase);
        d->flipPending = 1;
        QsRequest request{};
        if (d->swapRegisterProc && RequestBlock(d, kLeaveFlipBlockBytes, &request)) {
            uint32_t* start = Ulong32ToPtr<uint32_t>(request.address);
            SubmitBlock(d, &request, 0, WrittenBytes(request, d->swapRegisterProc(d, start)));
        }
    }
    d->flipEnabled = 0;
    d->flipNext = 0;
    // Only tiling that icdUpdateFlipMode programmed is undone, and the front's descriptor is set
    // back to its base tiling along with the scanout.
    if (d->flipProgrammed) {
        const int32_t base = d->front->baseTiling;
        icdSetScanoutTiling(d->device.primaryDC, ScanoutTiling(base, 0));
        d->flipProgrammed = 0;
        d->front->tiling = base;
    }
}

// Enters or leaves flip mode as the window becomes full screen or stops being so. flipEnabled
// records that the choice was made, flipNext whether swaps really flip; the first can be set
// without the second.
void icdUpdateFlipMode(DrawableRecord* record) {
    DrawablePrivate* d = &record->priv;
    // If the display can't answer the query, the window is treated as not full screen.
    if (record->fullScreen && !icdQueryDisplayValue(d, kDisplayValueId, &d->displayValue)) record->fullScreen = 0;
    if (!record->fullScreen) {
        icdLeavePageFlip(d);
        d->flipNext = 0;
        return;
    }
    // The choice stands until icdLeavePageFlip clears flipEnabled, so repeated calls cost little.
    if (d->flipEnabled) return;
    d->flipReprogram = 1;
    d->flipEnabled = 1;
    d->clearMarkA = d->clearMarkB = 0;
    bool macro = false, micro = false;
    icdQueryTiledScanout(d->device.primaryDC, &macro, &micro);
    const DrawableBuffer* candidate = icdSwapSource(d);
    // One scanout setup must serve both buffers: the display has to support each kind of tiling
    // the candidate uses, and the pitches must match, since a flip changes only the offset. A mode
    // that asks for copying rules flips out.
    d->flipNext = d->deviceReady && d->allowFlip && d->swapRegisterProc && (!(candidate->tiling & 0x1) || macro) &&
                  (!(candidate->tiling & 0x2) || micro) && candidate->pitchBytes == d->front->pitchBytes &&
                  !(d->modes && d->modes->swapCopy);
    const int32_t tiling = d->flipNext ? d->back->tiling : d->front->tiling;
    if (icdSetScanoutTiling(d->device.primaryDC, ScanoutTiling(tiling, 1))) {
        d->flipProgrammed = 1;
        // The scanout now reads with the back buffer's tiling, so the front must be described, and
        // drawn, in the same way.
        if (d->flipNext) d->front->tiling = d->back->tiling;
    } else if (d->front->tiling != d->back->tiling) {
        // Without the new tiling a flip would show one of the two buffers with the wrong layout.
        d->flipNext = 0;
    }
    if (!d->flipNext) return;
    // The current register values are the base into which SetSwapControl merges its bit. If one
    // can't be read, a flip would write unknown bits, so swaps copy instead.
    if (!icdQueryDisplayValue(d, kControllerSwapRegister[0], &d->swapControl[0])) d->flipNext = 0;
    if (d->flipNext && d->adapter.hasSecondController &&
        !icdQueryDisplayValue(d, kControllerSwapRegister[1], &d->swapControl[1]))
        d->flipNext = 0;
}
