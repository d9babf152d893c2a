// The driver's Drv* entry points: argument checks, the rendering-context
// records behind the handles, and calls into the parts that do the work.
#include <cstring>

#include "include/gl_icd.h"
#include "opengl/core/errors.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/geometry.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/icd_entry.h"
#include "opengl/shell/pbuffer.h"
#include "opengl/shell/overlay.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/shell/proc_address.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/window_hooks.h"
#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"

// C linkage keeps the Drv* names unmangled, and default visibility exports them, so the loader can
// find them by name.
#define ICD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Usable entries run from 0 to 254. Behind the count word they take words 1 to 255 of the block,
// clear of the realized word at 257.
constexpr int kPaletteEntries = 255;
constexpr uint32_t kOsClassNt4 = 16;
constexpr uint32_t kPaletteKey = 0x00FF00FF;
// The overlay palette block is a count word, 256 entries and, last, the word
// that says the palette was realized.
constexpr int kPaletteRealizedWord = 257;

// The DriverLock of an entry point; releasing it keeps the error code the
// entry point set.
class EntryLock {
public:
    // Taking the lock can fail, so entry points test held() before touching shared records. It
    // must be possible to nest on one thread: icdMakeContextCurrent holds it while DrvSetContext
    // takes it again.
    EntryLock() : held_(icdLockDriver()) {}
    ~EntryLock() {
        if (!held_) return;
        const DWORD error = GetLastError();
        icdUnlockDriver();
        SetLastError(error);
    }
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

// A thread without a context may have this placeholder as its current one, so code looking for a
// real context tests for it as well as for null.
GLContext* NoContextRecord() { return icdProcess().noContextRecord; }

// Signed to match ownerThread, where -1 means that no thread has the context current.
int32_t CallerThread() { return static_cast<int32_t>(GetCurrentThreadId()); }

// With the DriverLock held: makes the thread's current context not current.
bool ReleaseCurrentContext() {
    GLContext* current = icdGetCurrentContext();
    // Having nothing to release counts as success.
    if (!current || current == NoContextRecord()) return true;
    auto* record = static_cast<RenderingContextRecord*>(current->ws.owner);
    DrawableRecord* drawable = record->drawable;
    record->pendingDrawableEvents |= kBindingChangeUnderWay;
    // If the context refuses to let go, it stays current and keeps its drawable, and the caller
    // must not go on to destroy or replace it.
    if (!current->procs.loseCurrentProc(current, false)) return false;
    if (drawable) {
        // Takes the context off the drawable's list and gives back the reference DrvSetContext
        // added when it bound the two.
        icdUnbindContext(record, &drawable->boundContexts);
        icdReleaseDrawable(drawable);
    }
    record->drawable = nullptr;
    record->isCurrent = 0;
    record->window = 0;
    record->ownerThread = -1;
    icdSetCurrentContext(NoContextRecord());
    icdSetHookContexts(GetCurrentThreadId(), NoContextRecord());
    return true;
}

void FreeRecord(RenderingContextRecord* record) { icdFree(record); }

DHGLRC FailCreate(RenderingContextRecord* record, uint32_t code) {
    // The record must not be in the context list or own a backend context any more, since only its
    // memory is given back here.
    FreeRecord(record);
    icdSetLastError(code);
    return 0;
}

// Gives back the context's own DC by its kind.
void ReleaseOwnDC(HDC dc) {
    // Mirrors how DrvCreateLayerContext obtained the DC: GetDC for a window, which ReleaseDC
    // undoes, and CreateCompatibleDC for a memory DC, which DeleteDC undoes.
    if (GetObjectType(dc) == OBJ_DC) {
        ReleaseDC(WindowFromDC(dc), dc);
    } else if (GetObjectType(dc) == OBJ_MEMDC) {
        DeleteDC(dc);
    }
}

// Caller holds the DriverLock.
bool OtherContextOfWindow(HWND window) {
    // The list head is not a context itself, so the walk starts at its next link. Callers pass a
    // real window: a null one would match the contexts of memory DCs, which have no window either.
    for (const RenderingContextRecord* r = contextListHead.next; r; r = r->next)
        if (r->dc && WindowFromDC(r->dc) == window) return true;
    return false;
}

// What a layer context's plane starts with: black and white.
constexpr uint32_t kDefaultLayerPalette[2] = {0x000000, 0xFFFFFF};

// The layer's own pixel type, colour and accumulation sizes and flags
// replace the main plane's; depth and stencil stay the main plane's.
void MergeLayerDescription(PixelFormatDescriptor* pfd, const LayerPlaneDescriptor& plane, int layer) {
    pfd->dwFlags = plane.dwFlags;
    // The two descriptors share the order of these 15 bytes, from iPixelType through
    // cAccumAlphaBits. The copy stops right before cDepthBits, which is what keeps the main
    // plane's depth and stencil.
    std::memcpy(&pfd->iPixelType, &plane.iPixelType, 15);
    pfd->cAuxBuffers = plane.cAuxBuffers;
    pfd->iLayerType = static_cast<uint8_t>(layer);
    pfd->dwVisibleMask = plane.crTransparent;
    pfd->nSize = sizeof(PixelFormatDescriptor);
    pfd->nVersion = 1;
}

DrawableRecord* PaletteDrawable(HDC dc) {
    // Layer palettes exist for window DCs only. A missing drawable is reported as null, not
    // created.
    if (GetObjectType(dc) != OBJ_DC) return nullptr;
    return icdFindDrawable(dc, WindowFromDC(dc));
}

// The plane of the window's drawable (made from the descriptor when there
// is none yet) is set up on first describe.
void SetUpPlaneOnDescribe(HDC dc, const PixelFormatDescriptor& pfd) {
    PixelFormatRecord format{};
    icdPixelFormatFromDescriptor(&format, &pfd);
    HWND window = 0;
    icdClassifyDC(dc, &window);
    DrawableRecord* drawable = icdFindOrCreateDrawable(dc, window, &format);
    // hasOverlay is set only after the plane could be set up. A failure is not reported and leaves
    // the window without an overlay.
    if (drawable && icdInitOverlayPlane(drawable) && !drawable->hasOverlay) drawable->hasOverlay = 1;
}

}  // namespace

namespace {

// The window-system side's second word per thread. Its slot is taken at load,
// so a process that has used up its slots (1088 on Windows 2000 and XP)
// refuses the driver at once instead of failing later on some thread.
DWORD g_platformSlot = TLS_OUT_OF_INDEXES;

}  // namespace

bool icdPlatformProcessAttach(uint32_t threadId) {
    (void)threadId;
    g_platformSlot = TlsAlloc();
    // False makes the attach fail.
    return g_platformSlot != TLS_OUT_OF_INDEXES;
}

// A refused load runs this too, with no slot to give back.
bool icdPlatformProcessDetach(uint32_t threadId) {
    (void)threadId;
    icdDetachWindowHooks();
    if (g_platformSlot == TLS_OUT_OF_INDEXES) return true;
    const BOOL freed = TlsFree(g_platformSlot);
    // Resetting the slot makes a second detach return true without freeing the index again.
    g_platformSlot = TLS_OUT_OF_INDEXES;
    return freed == TRUE;
}

ICD_EXPORT BOOL DrvValidateVersion(ULONG version) { return version <= 1 ? TRUE : FALSE; }

ICD_EXPORT void* DrvGetProcAddress(LPCSTR name) { return reinterpret_cast<void*>(icdLookupProc(name)); }

ICD_EXPORT DHGLRC DrvCreateLayerContext(HDC dc, int layer) {
    // The checks and the overlay setup for a layer come first; the context itself is built under
    // the DriverLock. Each failure gives back what was acquired up to that point and frees the
    // record.
    const int pixelFormat = GetPixelFormat(dc);
    icdInstallWindowHooks(dc);
    if (pixelFormat == 0) {
        icdSetLastError(kIcdErrInvalidPixelFormat);
        return 0;
    }
    auto* record = static_cast<RenderingContextRecord*>(icdAllocZeroed(sizeof(RenderingContextRecord)));
    if (!record) {
        icdSetLastError(kIcdErrNoMemory);
        return 0;
    }
    if (!DescribePixelFormat(dc, pixelFormat, sizeof(PixelFormatDescriptor), &record->pfd))
        return FailCreate(record, kIcdErrInvalidPixelFormat);
    record->pfd.iLayerType = 0;
    if (layer != 0) {
        LayerPlaneDescriptor plane{};
        if (!DrvDescribeLayerPlane(dc, pixelFormat, layer, sizeof plane, &plane))
            return FailCreate(record, kIcdErrInvalidPixelFormat);
        // A layer context needs a drawable that already has its overlay set up, which
        // DrvSetPixelFormat does, or the describe call above on Windows NT 4.0.
        DrawableRecord* drawable = icdFindDrawable(dc, WindowFromDC(dc));
        MergeLayerDescription(&record->pfd, plane, layer);
        if (!drawable || !drawable->hasOverlay) return FailCreate(record, kIcdErrAny);
        // Allocated once and owned by the drawable, so later layer contexts refill the same block
        // and a failure further down does not free it.
        if (!drawable->overlayExtra)
            drawable->overlayExtra = static_cast<PixelFormatRecord*>(icdAllocZeroed(sizeof(PixelFormatRecord)));
        if (!drawable->overlayExtra) return FailCreate(record, kIcdErrNoMemory);
        icdPixelFormatFromDescriptor(drawable->overlayExtra, &record->pfd);
        // A count of 0 means no palette was ever set. Later layer contexts find a count and leave
        // the application's colours alone.
        if (drawable->overlayPalette[0] == 0) {
            DrvSetLayerPaletteEntries(dc, layer, 1, 2, kDefaultLayerPalette);
            DrvRealizeLayerPalette(dc, layer, TRUE);
        }
    }
    EntryLock lock;
    if (!lock.held()) return FailCreate(record, kIcdErrAny);
    record->isCurrent = 0;
    record->ownerThread = -1;
    record->pixelFormat = pixelFormat;
    record->formatMayChange = 0;
    record->pendingDrawableEvents = 0;
    const DWORD type = GetObjectType(dc);
    if (type == OBJ_DC) record->window = WindowFromDC(dc);
    // The backend is built against the caller's DC. Once everything has succeeded, the record
    // switches to a DC of its own, so the context does not depend on the caller keeping this one.
    record->dc = dc;
    if (!icdCreateBackendContext(record)) return FailCreate(record, kIcdErrAny);
    if (layer != 0) {
        record->glContext->layerContext = 1;
    } else {
        record->glContext->formatRecord.layerCounts = 0;
    }
    // DC kinds other than window and memory get no DC of their own and fail below with kIcdErrAny.
    HDC own = type == OBJ_DC ? GetDC(WindowFromDC(dc)) : type == OBJ_MEMDC ? CreateCompatibleDC(dc) : 0;
    // A failed list insertion is reported as lack of memory, and the new DC and the backend
    // context are both undone before the record is freed.
    if (!own || !icdAddContext(record)) {
        if (own) ReleaseOwnDC(own);
        icdDestroyBackendContext(record);
        return FailCreate(record, own ? kIcdErrNoMemory : kIcdErrAny);
    }
    record->dc = own;
    return record->handle;
}

ICD_EXPORT DHGLRC DrvCreateContext(HDC dc) { return DrvCreateLayerContext(dc, 0); }

ICD_EXPORT BOOL DrvDeleteContext(DHGLRC handle) {
    // Once the process has detached, the records are no longer touched and deletion simply
    // succeeds.
    if (icdProcess().processDetached) return TRUE;
    RenderingContextRecord* record = handle ? icdFindContext(handle) : nullptr;
    if (!record) {
        icdSetLastError(kIcdErrInvalidHandle);
        return FALSE;
    }
    EntryLock lock;
    if (!lock.held()) {
        icdSetLastError(kIcdErrAny);
        return FALSE;
    }
    if (record->isCurrent) {
        // A context that is current on another thread cannot be deleted; on this thread it is
        // released first.
        if (record->ownerThread != CallerThread()) return FALSE;
        if (!ReleaseCurrentContext()) return FALSE;
    }
    // On failure the record stays in the list with its DC, so the handle remains valid.
    if (!icdDestroyBackendContext(record)) {
        icdSetLastError(kIcdErrAny);
        return FALSE;
    }
    const HDC dc = record->dc;
    // The window has to be read before the DC is given back, because afterwards the DC no longer
    // leads to it.
    const HWND window = WindowFromDC(dc);
    ReleaseOwnDC(dc);
    // Must come before the search for other contexts, which would otherwise find this record and
    // keep the drawable.
    icdRemoveContext(record);
    // The window's drawable holds one reference from its pixel format, not
    // one per context: it goes with the window's last context, and another
    // context still drawing into the window keeps it whole.
    if (window && !OtherContextOfWindow(window))
        icdDetachWindowDrawable(icdFindDrawable(static_cast<HDC>(0xFFFFFFFFu), window), window);
    FreeRecord(record);
    return TRUE;
}

ICD_EXPORT const DispatchTable* DrvSetContext(HDC dc, DHGLRC handle, SetProcTableCallback setProcTable) {
    EntryLock lock;
    if (!lock.held()) {
        icdSetLastError(kIcdErrAny);
        return nullptr;
    }
    const int pixelFormat = GetPixelFormat(dc);
    RenderingContextRecord* record = icdFindContext(handle);
    // Binding the same context to its own DC again changes nothing, so the table in force is
    // returned without a release and rebind.
    if (record && record->dc == dc && record->glContext && record->glContext == icdGetCurrentContext())
        return gcCurrentDispatch();
    HWND window = 0;
    const int32_t kind = icdClassifyDC(dc, &window);
    if (kind == kDcMemory || kind == kDcOther) {
        icdSetLastError(kIcdErrInvalidHandle);
        return nullptr;
    }
    if (handle == 0) {
        // Without a record to hold it, the callback is kept on the list head.
        contextListHead.setProcTable = setProcTable;
        gcInstallNoContextDispatch(icdGetCurrentContext());
        return gcCurrentDispatch();
    }
    if (!record) {
        icdSetLastError(kIcdErrInvalidHandle);
        return nullptr;
    }
    // A context may be current on one thread at a time; the owning thread itself may bind it again
    // to another DC.
    if (record->isCurrent && record->ownerThread != CallerThread()) {
        icdSetLastError(kIcdErrInvalidParameter);
        return nullptr;
    }
    DrawableRecord* drawable = icdFindOrCreateDrawable(dc, window, record->pixelFormatRecord);
    if (!drawable) {
        icdSetLastError(kIcdErrInvalidHandle);
        return nullptr;
    }
    // A drawable without a format yet takes the one set on the DC, so that the comparison below
    // has something to compare.
    if (drawable->pixelFormat == 0) drawable->pixelFormat = pixelFormat;
    if (kind == kDcPbuffer) record->formatMayChange = 1;
    if (drawable->pixelFormat != record->pixelFormat) {
        // Only a context that has been bound to a pbuffer may take on a different format. The flag
        // stays set, so it may also change when it later goes back to a window.
        if (!record->formatMayChange) {
            icdSetLastError(kIcdErrInvalidPixelFormat);
            return nullptr;
        }
        record->pixelFormat = drawable->pixelFormat;
        // Buffers made for the old format no longer fit, so they are marked for rebuilding.
        record->glContext->setupState |= kSetupBuffersChanged;
    }
    record->setProcTable = setProcTable;
    // This reference belongs to the binding. The failure paths below take it back by hand, and
    // after success ReleaseCurrentContext does.
    ++drawable->refCount;
    record->drawable = drawable;
    if (record->glContext->layerContext) {
        if (!drawable->hasOverlay) {
            record->drawable = nullptr;
            --drawable->refCount;
            icdSetLastError(kIcdErrInvalidHandle);
            return nullptr;
        }
        // Selects which plane a swap of this drawable presents: 1 for the overlay, 0 for the main
        // plane. DrvSwapLayerBuffers sets it temporarily for the same purpose.
        drawable->overlaySwap = 1;
    } else {
        drawable->overlaySwap = 0;
    }
    if (kind == kDcPbuffer) {
        IcdDriverLock pbufferLock;
        // A pbuffer has no window to measure, so its size comes from its own record.
        if (const PbufferRecord* pbuffer = icdFindPbufferByDc(drawable->dc)) icdSetPbufferDrawableSize(drawable, pbuffer);
    } else {
        // Known before the buffers are made: their layout depends on it.
        const ContextOptions& options = record->glContext->options;
        if (options.fastPathsOff || options.fastPathsOffForced) drawable->priv.hostDrawn = 1;
        icdValidateDrawableGeometry(drawable);
    }
    // Stays up while the context is being made current and is cleared at the end, once thread,
    // drawable and hooks agree.
    record->pendingDrawableEvents |= kBindingChangeUnderWay;
    record->window = window;
    GLContext* context = record->glContext;
    // The context needs its drawable and window in the record at this point. On refusal both are
    // taken out again and the thread's current context is not replaced.
    if (!context->procs.makeCurrentProc(context)) {
        record->window = 0;
        record->drawable = nullptr;
        --drawable->refCount;
        return nullptr;
    }
    icdSetCurrentContext(context);
    icdSetHookContexts(GetCurrentThreadId(), context);
    record->isCurrent = 1;
    record->ownerThread = CallerThread();
    icdBindContext(record, &drawable->boundContexts);
    // Swaps the mark for a pending geometry change, so the size is looked at again after every new
    // binding.
    record->pendingDrawableEvents = (record->pendingDrawableEvents & ~kBindingChangeUnderWay) |
                                    kDrawableGeometryChanged;
    return gcCurrentDispatch();
}

ICD_EXPORT BOOL DrvReleaseContext(DHGLRC handle) {
    EntryLock lock;
    if (!lock.held()) {
        icdSetLastError(kIcdErrAny);
        return FALSE;
    }
    (void)icdFindContext(handle);
    // It is the thread's current context that is released, whichever handle was passed.
    return ReleaseCurrentContext() ? TRUE : FALSE;
}

ICD_EXPORT BOOL DrvShareLists(DHGLRC first, DHGLRC second) {
    RenderingContextRecord* a = first ? icdFindContext(first) : nullptr;
    RenderingContextRecord* b = second ? icdFindContext(second) : nullptr;
    if (!a || !b || !a->glContext || !b->glContext) {
        icdSetLastError(kIcdErrInvalidHandle);
        return FALSE;
    }
    EntryLock lock;
    // The hook takes its arguments in reverse: the second context, which receives the lists, comes
    // before the first, which provides them.
    if (!lock.held() || !a->glContext->procs.shareListsProc(b->glContext, a->glContext)) {
        icdSetLastError(kIcdErrInvalidParameter);
        return FALSE;
    }
    return TRUE;
}

ICD_EXPORT BOOL DrvCopyContext(DHGLRC source, DHGLRC destination, UINT mask) {
    RenderingContextRecord* from = source ? icdFindContext(source) : nullptr;
    RenderingContextRecord* to = destination ? icdFindContext(destination) : nullptr;
    if (!from || !to || !from->glContext || !to->glContext) {
        icdSetLastError(kIcdErrInvalidHandle);
        return FALSE;
    }
    // Only the low 20 bits, the range of GL_ALL_ATTRIB_BITS, are accepted: 0x000FFFFF passes and
    // 0x00100000 is refused.
    if (mask & 0xFFF00000u) {
        icdSetLastError(kIcdErrInvalidParameter);
        return FALSE;
    }
    // The destination must not be current on the calling thread; the source may be.
    if (to->glContext == icdGetCurrentContext()) {
        icdSetLastError(kIcdErrAccessDenied);
        return FALSE;
    }
    EntryLock lock;
    if (!lock.held() || !to->glContext->procs.copyContextProc) return FALSE;
    return to->glContext->procs.copyContextProc(to->glContext, from->glContext, mask) ? TRUE : FALSE;
}

ICD_EXPORT LONG DrvDescribePixelFormat(HDC dc, LONG index, ULONG bytes, PixelFormatDescriptor* descriptor) {
    if (icdProcess().useSoftwareFallback) return 0;
    PixelFormatDescriptor local{};
    // Windows counts formats from 1 and the driver's table from 0, so index 3 asks for entry 2.
    // Without a descriptor, -1 asks for the number of formats only.
    const int32_t count = icdDescribePixelFormat(dc, descriptor ? &local : nullptr, descriptor ? index - 1 : -1);
    if (count == 0) return 0;
    // A caller with a shorter structure gets just its leading bytes: with 20 given, the first 20
    // of 40 are copied.
    if (descriptor && bytes > 0) std::memcpy(descriptor, &local, bytes < sizeof local ? bytes : sizeof local);
    return count;
}

ICD_EXPORT BOOL DrvSetPixelFormat(HDC dc, LONG index) {
    const HWND window = WindowFromDC(dc);
    PixelFormatDescriptor pfd{};
    DrawableRecord* drawable = icdFindDrawable(dc, window);
    // Remembered so that a refused overlay gives up only a drawable made by this call, never one
    // that was there before.
    const bool created = drawable == nullptr;
    if (!drawable) {
        if (!DescribePixelFormat(dc, index, sizeof pfd, &pfd)) return FALSE;
        PixelFormatRecord format{};
        icdPixelFormatFromDescriptor(&format, &pfd);
        drawable = icdCreateDrawable(dc, window, &format);
        if (!drawable) return FALSE;
    }
    // A window's format can be set once; any later call is refused, even with the same index.
    if (drawable->pixelFormat != 0) return FALSE;
    if (!DescribePixelFormat(dc, index, sizeof pfd, &pfd)) return FALSE;
    const DWORD type = GetObjectType(dc);
    if (type == OBJ_DC) {
        // The format must support the kind of target: window drawing for a window, bitmap drawing
        // for a memory DC. Other DC kinds are refused.
        if (drawable->dcKind == kDcWindow && !(pfd.dwFlags & PFD_DRAW_TO_WINDOW)) return FALSE;
    } else if (type == OBJ_MEMDC) {
        if (!(pfd.dwFlags & PFD_DRAW_TO_BITMAP)) return FALSE;
    } else {
        return FALSE;
    }
    drawable->pixelFormat = index;
    // The low four bits of bReserved count the overlay planes, so the plane is set up for formats
    // with exactly one.
    if ((pfd.bReserved & 0xF) == 1) {
        if (!icdInitOverlayPlane(drawable)) {
            // A refused format is not the window's: another may be set, on
            // a drawable made for that one rather than for the overlay.
            drawable->pixelFormat = 0;
            if (created) icdReleaseDrawable(drawable);
            return FALSE;
        }
        drawable->hasOverlay = 1;
    }
    icdRegisterWindowOfOtherThread(window);
    return TRUE;
}

ICD_EXPORT BOOL DrvSwapBuffers(HDC dc) {
    // The all-ones value stands in for a DC, leaving the window to identify the drawable; the DC
    // passed in need not be the one it was made with.
    DrawableRecord* drawable = icdFindDrawable(static_cast<HDC>(0xFFFFFFFFu), WindowFromDC(dc));
    if (!drawable) return FALSE;
    // With skipSwap the swap-time glFinish has swapped already.
    if (drawable->priv.skipSwap) return TRUE;
    return icdSwapBuffersImpl(&drawable->priv) ? TRUE : FALSE;
}

ICD_EXPORT BOOL DrvDescribeLayerPlane(HDC dc, int pixelFormat, int layer, UINT bytes,
                                      LayerPlaneDescriptor* descriptor) {
    (void)bytes;
    PixelFormatDescriptor pfd{};
    // DescribePixelFormat comes back into DrvDescribePixelFormat, whose
    // DriverLock reads the thread record with TlsGetValue, and that clears
    // the last error: a refusal without a code of its own keeps the caller's.
    const DWORD callerError = GetLastError();
    if (pixelFormat == 0 || layer == 0 || !DescribePixelFormat(dc, pixelFormat, sizeof pfd, &pfd)) {
        icdSetLastError(kIcdErrInvalidPixelFormat);
        return FALSE;
    }
    SetLastError(callerError);
    // The whole byte must be 1: one overlay plane and, in the upper four bits, no underlay.
    if (pfd.bReserved != 1 || !descriptor) return FALSE;
    // Windows NT 4.0 never sets a pixel format with an overlay plane through
    // DrvSetPixelFormat first: describing the plane sets it up.
    if (icdProcess().osClass == kOsClassNt4) SetUpPlaneOnDescribe(dc, pfd);
    // The driver has a single kind of overlay, so the description is fixed: 8-bit colour index,
    // reported as plane 1.
    LayerPlaneDescriptor plane{};
    plane.nSize = sizeof plane;
    plane.nVersion = 1;
    plane.dwFlags = 0x1021;
    plane.iPixelType = PFD_TYPE_COLORINDEX;
    plane.cColorBits = 8;
    plane.cDepthBits = 24;
    plane.iLayerPlane = 1;
    *descriptor = plane;
    return TRUE;
}

ICD_EXPORT int DrvSetLayerPaletteEntries(HDC dc, int layer, int start, int count, const uint32_t* colours) {
    if (layer == 0) {
        icdSetLastError(kIcdErrInvalidPixelFormat);
        return 0;
    }
    DrawableRecord* drawable = colours ? PaletteDrawable(dc) : nullptr;
    if (!drawable || start < 0 || start >= kPaletteEntries || count <= 0) return 0;
    // A run past the end is shortened and the return value says how much was stored: start 250
    // with 10 colours stores 5.
    if (start + count > kPaletteEntries) count = kPaletteEntries - start;
    const int end = start + count;
    uint32_t* palette = drawable->overlayPalette;
    uint32_t& used = palette[0];
    uint32_t* entries = palette + 1;
    if (used < static_cast<uint32_t>(end)) used = static_cast<uint32_t>(end);
    std::memcpy(entries + start, colours, static_cast<size_t>(count) * sizeof(uint32_t));
    // Entry 0 is reserved for the key colour, so a colour the caller supplied for it is replaced.
    entries[0] = kPaletteKey;
    if (end < kPaletteEntries) {
        entries[end] = kPaletteKey;
        // Counts the key entry placed after the colours. The default palette starts at 1 with 2
        // colours: end is 3, entry 3 becomes the key and the count goes from 3 to 4.
        if (static_cast<uint32_t>(end) >= used) ++used;
    }
    return count;
}

ICD_EXPORT int DrvGetLayerPaletteEntries(HDC dc, int layer, int start, int count, uint32_t* colours) {
    if (layer == 0) {
        icdSetLastError(kIcdErrInvalidPixelFormat);
        return 0;
    }
    DrawableRecord* drawable = PaletteDrawable(dc);
    if (!drawable || !colours || layer != 1 || start < 0 || count <= 0) return 0;
    // A range is returned whole or not at all, and the wider type keeps the sum from overflowing.
    // With a count of 4, start 2 and count 2 succeed, while count 3 returns 0.
    if (static_cast<int64_t>(start) + count > drawable->overlayPalette[0]) return 0;
    std::memcpy(colours, drawable->overlayPalette + 1 + start, static_cast<size_t>(count) * sizeof(uint32_t));
    return count;
}

ICD_EXPORT BOOL DrvRealizeLayerPalette(HDC dc, int layer, BOOL realize) {
    if (layer == 0) {
        icdSetLastError(kIcdErrInvalidPixelFormat);
        return FALSE;
    }
    DrawableRecord* drawable = PaletteDrawable(dc);
    if (!drawable) return FALSE;
    // The escape is sent only when realizing is asked for; if it fails, the realized word is left
    // as it was.
    if (realize &&
        !icdEscSetLayerPalette(dc, drawable->window, static_cast<uint32_t>(layer), drawable->overlayPalette[0], 1,
                               drawable->overlayPalette + 1))
        return FALSE;
    drawable->overlayPalette[kPaletteRealizedWord] = 1;
    return TRUE;
}

ICD_EXPORT BOOL DrvSwapLayerBuffers(HDC dc, UINT planes) {
    // Bit 0 is tested first and ends the call, so 0x3 swaps the main plane alone.
    if (planes & 0x1) {
        SwapBuffers(dc);
        return TRUE;
    }
    if (planes & 0x2) {
        DrawableRecord* drawable = icdFindDrawable(static_cast<HDC>(0xFFFFFFFFu), WindowFromDC(dc));
        if (!drawable) return FALSE;
        if (drawable->hasOverlay) {
            // The selection is saved and restored around the swap, so a main-plane context bound
            // to the window still swaps its own plane afterwards.
            const uint8_t wasSwapping = drawable->overlaySwap;
            drawable->overlaySwap = 1;
            icdSwapBuffersImpl(&drawable->priv);
            drawable->overlaySwap = wasSwapping;
        }
        return TRUE;
    }
    return TRUE;
}

BOOL icdMakeContextCurrent(HDC draw, HDC read, DHGLRC handle) {
    EntryLock lock;
    if (!draw || !read || !lock.held()) return FALSE;
    RenderingContextRecord* record = icdFindContext(handle);
    if (!record || !record->glContext) return FALSE;
    GLContext* previous = icdGetCurrentContext();
    auto* previousRecord = previous ? static_cast<RenderingContextRecord*>(previous->ws.owner) : nullptr;
    // Read before anything is released, while the previous context can still be found. Its
    // callback is preferred, and the new record's own is used when there was no context.
    SetProcTableCallback callback = previousRecord ? previousRecord->setProcTable : record->setProcTable;
    if (draw == read) {
        ReleaseCurrentContext();
        DrvSetContext(read, handle, callback);
        return TRUE;
    }
    GLContext* context = record->glContext;
    context->setupState |= kSetupBuffersChanged;
    ReleaseCurrentContext();
    // With different DCs the context is bound twice. This first binding to the read DC is there to
    // find or create its drawable and bring its geometry up to date.
    DrvSetContext(read, handle, record->setProcTable);
    // Must be fetched now, because the release on the next line clears record->drawable.
    DrawableRecord* readDrawable = record->drawable;
    ReleaseCurrentContext();
    DrvSetContext(draw, handle, callback);
    // Set after the final binding to the draw DC, so the context ends up drawing to one drawable
    // and reading from the other.
    context->readDrawable = readDrawable;
    if (readDrawable) {
        context->readWidth = readDrawable->width;
        context->readHeight = readDrawable->height;
    }
    context->readDC = read;
    return TRUE;
}

HDC icdGetCurrentReadDC() {
    GLContext* context = icdGetCurrentContext();
    // A thread without a real context has no read DC and gets 0.
    if (!context || context == NoContextRecord()) return 0;
    return context->readDC;
}
