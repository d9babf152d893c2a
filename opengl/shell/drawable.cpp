/*
 * Creates, finds, counts references to and destroys the records that rendering contexts draw to,
 * and also supplies host-memory buffers and builds or tears down a context's GLContext. Creation
 * opens the device in stages, lets the options and the chip generation's filler set up the private
 * part, allocates buffer descriptors, installs presentation and only then links the record behind
 * a single list anchor. The DriverLock guards linking, lookup and unlinking; release unlinks a
 * record first and dismantles it afterwards, buffers before heap and heap before device. Contexts
 * reach their drawable through the lock hook, which also handles the drawable events left pending
 * on the owning rendering context.
 */
#include "opengl/shell/drawable.h"

#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/gen1/drawable_fill.h"
#include "opengl/gen2/drawable_fill.h"
#include "opengl/gen3/drawable_fill.h"
#include "opengl/gen4/drawable_fill.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/drawable_callbacks.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/fast_swap.h"
#include "opengl/shell/geometry.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/options.h"
#include "opengl/shell/pbuffer.h"
#include "opengl/shell/overlay.h"
#include "opengl/shell/presentation.h"
#include "opengl/shell/rqm_host.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/video_memory.h"
#include "opengl/shell/window_hooks.h"
#include "platform/core/win32.h"

namespace {

// These repeat the Win32 PFD_ flag and pixel-type values, so they must stay equal to what
// applications put in a PIXELFORMATDESCRIPTOR.
constexpr DWORD kPfdDoubleBuffer = 0x1;
constexpr DWORD kPfdStereo = 0x2;
constexpr DWORD kPfdSwapCopy = 0x400;
constexpr uint8_t kPfdTypeRgba = 0;
constexpr uint8_t kPfdTypeColorIndex = 1;
// The count word and 256 four-byte entries take 1028 bytes, so this leaves four spare.
constexpr size_t kOverlayPaletteBytes = 1032;

// Anchor of the drawable list: its olderLink is the newest record.
DrawableRecord g_anchor = {};

// Eight bits at shift 16 give 0xFF << 16 = 0x00FF0000, and zero bits give an empty mask. A width
// of 32 is handled apart because shifting a 32-bit one by 32 is undefined.
uint32_t MaskOf(uint8_t bits, uint8_t shift) {
    return bits >= 32 ? 0xFFFFFFFFu << shift : ((1u << bits) - 1) << shift;
}

// True means that a real context is current, not that anything was revalidated. The pending bits
// are only tested here; clearing them is left to others, such as icdLockDrawable.
bool RevalidateIfPending(DrawablePrivate* drawable) {
    if (!drawable || !drawable->owner) return false;
    GLContext* current = icdGetCurrentContext();
    if (!current || current == icdProcess().noContextRecord) return false;
    auto* owner = static_cast<RenderingContextRecord*>(current->ws.owner);
    if (owner && (owner->pendingDrawableEvents & (kDrawableGeometryChanged | kDrawableLost | kDrawableSwapped)))
        icdValidateDrawableGeometry(drawable->owner);
    return true;
}

// Stops at the first step that fails and leaves one flag for each step that succeeded. The flags
// are the only record of what must be closed later, so a new step needs its flag set right after
// it succeeds.
void OpenDevice(DrawableRecord* record, HDC dc) {
    DrawablePrivate& p = record->priv;
    if (!icdQueryAdapterInfo(dc, &p.adapter)) return;
    p.initFlags |= kDrawableAdapterDescribed;
    // Zero is success here, unlike the neighbouring calls, which answer true.
    if (icdOpenDevice(dc, false, &p.device) != 0) return;
    p.initFlags |= kDrawableDeviceOpen;
    if (!icdDisplayDeviceOfDC(dc, p.displayDeviceName)) return;
    p.initFlags |= kDrawableDisplayNamed;
    if (!icdOpenDrawableHeap(&p)) return;
    p.initFlags |= kDrawableHeapOpen;
    if (!icdCreateDrawableRqmInterface(&p)) return;
    p.initFlags |= kDrawableRqmAttached;
}

// The command-queue client goes with its drawable, with any host stream
// block nobody took over.
void ReleaseQueueClient(DrawablePrivate* p) {
    // Both callers run this before they close the heap and the device. It needs p->free, which
    // icdCreateDrawable installs before anything can fail.
    if (p->rqmHost.client) icdRqmRelease(&p->rqmHost);
    if (p->rqmStreamHost) p->free(p->rqmStreamHost);
    p->rqmStreamHost = nullptr;
}

// Descriptors of every buffer; a cube map has six faces, other drawables one.
bool AllocBufferDescriptors(DrawablePrivate* p) {
    // The results are checked together at the end, so a failure leaves some descriptors allocated;
    // the caller must then run FreeBufferDescriptors.
    const size_t faces = p->cubeMap ? 6 : 1;
    auto one = [&](size_t count) { return static_cast<DrawableBuffer*>(p->allocArray(count, sizeof(DrawableBuffer))); };
    p->frontPrimary = one(1);
    p->frontSecondary = one(1);
    p->resolve = one(1);
    p->colorFaces = one(faces);
    p->backFaces = one(faces);
    p->accumFaces = one(faces);
    p->depthFaces = one(faces);
    p->stencilFaces = one(faces);
    p->overlayBuffers = one(2);
    if (!p->frontPrimary || !p->frontSecondary || !p->resolve || !p->colorFaces || !p->backFaces ||
        !p->accumFaces || !p->depthFaces || !p->stencilFaces || !p->overlayBuffers)
        return false;
    // The working pointers start at face 0; on a cube map they are moved from face to face while
    // the Faces pointers keep owning the arrays.
    p->front = p->frontPrimary;
    p->color = p->colorFaces;
    p->back = p->backFaces;
    p->accum = p->accumFaces;
    p->depth = p->depthFaces;
    p->stencil = p->stencilFaces;
    return true;
}

// Also cleans up a half-finished allocation, so any of these pointers may be null.
void FreeBufferDescriptors(DrawablePrivate* p) {
    DrawableBuffer** owned[] = {&p->frontPrimary, &p->frontSecondary, &p->resolve,
                                &p->colorFaces,   &p->backFaces,      &p->accumFaces,
                                &p->depthFaces,   &p->stencilFaces,   &p->overlayBuffers};
    for (DrawableBuffer** b : owned) {
        icdFree(*b);
        *b = nullptr;
    }
    // These only alias the arrays just freed, so they are cleared and not freed.
    p->front = p->color = p->back = p->accum = p->depth = p->stencil = nullptr;
}

// Room for four rectangles behind the 32-byte region header; the bound starts empty.
constexpr int32_t kSwapHintStartCapacity = 4;
// Size and type follow the Win32 RGNDATAHEADER, whose type 1 marks a list of rectangles.
constexpr uint32_t kRegionHeaderBytes = 32;
constexpr uint32_t kRegionRectangles = 1;

bool CreateSwapHintRegion(DrawableRecord* record) {
    // 32 + 4 x 16 + 4 = 100 bytes. The zeroed allocation also sets the rectangle count to 0.
    const size_t bytes = kRegionHeaderBytes + kSwapHintStartCapacity * sizeof(RECT) + 4;
    record->swapHintRegion = static_cast<uint32_t*>(icdAllocZeroed(bytes));
    if (!record->swapHintRegion) return false;
    record->swapHintRegion[0] = kRegionHeaderBytes;
    record->swapHintRegion[1] = kRegionRectangles;
    record->swapHintCapacity = kSwapHintStartCapacity;
    return true;
}

// The generation's filler of the DrawablePrivate's operation block, by generation 1-4.
using GenerationFiller = void (*)(HDC dc, DrawableRecord* record);
// Indexed by generation minus one, so the order of the entries matters.
constexpr GenerationFiller kGenerationFillers[] = {&gen1FillDrawableRecord, &gen2FillScreenProcs,
                                                   &gen3FillSurfaceProcs, &gen4FillDeviceCaps};

// A generation outside 1 to 4 leaves the operation block as it was, so its procedures can be null.
void FillGenerationBlock(HDC dc, DrawableRecord* record) {
    const int32_t generation = record->priv.adapter.generation;
    if (generation >= 1 && generation <= 4) kGenerationFillers[generation - 1](dc, record);
}


// A window drawable on a one-monitor desktop registers, whatever its format;
// a double-buffered one that the display driver finds alone may swap fast.
void DecideFastSwap(DrawableRecord* record, const PixelFormatRecord* format) {
    DrawablePrivate* p = &record->priv;
    if (icdGetSystemMetrics(SM_CMONITORS) >= 2 || record->dcKind != kDcWindow || !record->window) return;
    // Registration comes before the feature test, so the window is registered even where fast swap
    // is turned off.
    const uint32_t state = icdFastSwapRegister(record->window);
    if (icdProcess().featureFlags & kFeatureNoFastSwap) return;
    // swapOffB is a per-drawable option, so the options must have been read before this runs.
    // Formats that ask for copy swaps are left out, since they expect the back buffer to survive
    // the swap.
    if (state != 1 || p->swapOffB || !format || !format->doubleBuffer || format->swapCopy) return;
    p->fastSwap = 1;
    p->flipReprogram = 1;
}

// A pbuffer's drawable keeps every buffer of its own, draws unscaled, and
// takes its texture traits from the pbuffer.
void TakePbufferTraits(DrawableRecord* record) {
    // Runs after the options are read, because it overrides the anti-aliasing mode and tuning they
    // may have set.
    DrawablePrivate& p = record->priv;
    p.offscreenFront = p.privateBackBuffer = p.privateDepthBuffer = 1;
    p.isPbuffer = 1;
    p.fsaaMode = 0;
    for (int32_t& v : p.multisampleTuning) v = 0;
    p.scale = nullptr;
    p.supersampled = 0;
    // Held to the end of the function, so the pbuffer record cannot leave under the lock's
    // protection while its fields are read.
    IcdDriverLock lock;
    const PbufferRecord* pbuffer = icdFindPbufferByDc(record->dc);
    if (!pbuffer) return;
    p.renderTexture = pbuffer->textureTarget != static_cast<uint32_t>(WGL_NO_TEXTURE_ARB);
    p.mipmapped = pbuffer->mipmapTexture != 0;
    p.cubeMap = pbuffer->textureTarget == static_cast<uint32_t>(WGL_TEXTURE_CUBE_MAP_ARB);
}

// The buffers go face by face on a cube map, except where the six faces
// share the first face's allocation (the third generation's layout).
void FreeBuffers(DrawableRecord* record) {
    DrawablePrivate& p = record->priv;
    // The procedure is installed late in icdCreateDrawable, so a record without one has no buffers
    // to free through it.
    if (!record->freeBuffersProc) return;
    if (!p.cubeMap || !p.colorFaces) {
        record->freeBuffersProc(&p);
        return;
    }
    // Face 1 holding the same block as face 0 reveals the shared layout. The test for a nonzero
    // handle matters because two faces without storage would also compare equal.
    const bool shared = p.adapter.generation == 3 && p.colorFaces[0].memoryHandle != 0 &&
                        p.colorFaces[1].memoryHandle == p.colorFaces[0].memoryHandle;
    // A shared block must be freed through one face only; six passes would free it repeatedly.
    const int32_t faces = shared ? 1 : 6;
    for (int32_t f = 0; f < faces; ++f) {
        // The free procedure takes just the drawable, so the working pointers are aimed at each
        // face in turn. They end on the last face, which is harmless as the descriptors are freed
        // soon after.
        p.color = p.colorFaces + f;
        p.back = p.backFaces + f;
        p.accum = p.accumFaces + f;
        p.depth = p.depthFaces + f;
        p.stencil = p.stencilFaces + f;
        record->freeBuffersProc(&p);
    }
}

}  // namespace

void icdPixelFormatFromDescriptor(PixelFormatRecord* out, const PixelFormatDescriptor* pfd) {
    *out = PixelFormatRecord{};
    out->rgbaMode = pfd->iPixelType == kPfdTypeRgba;
    out->colorIndexMode = pfd->iPixelType == kPfdTypeColorIndex;
    out->doubleBuffer = static_cast<uint8_t>(pfd->dwFlags & kPfdDoubleBuffer);
    // Keeps the flag's own bit, so a stereo format stores 2, not 1; test it against zero.
    out->stereo = static_cast<uint8_t>(pfd->dwFlags & kPfdStereo);
    out->haveAccum = pfd->cAccumBits != 0;
    out->haveDepth = pfd->cDepthBits != 0;
    out->haveStencil = pfd->cStencilBits != 0;
    // Reduced to 0 or 1 because 0x400 does not fit in a byte and a plain cast would give 0.
    out->swapCopy = (pfd->dwFlags & kPfdSwapCopy) ? 1 : 0;
    out->redBits = pfd->cRedBits;
    out->greenBits = pfd->cGreenBits;
    out->blueBits = pfd->cBlueBits;
    out->alphaBits = pfd->cAlphaBits;
    out->redMask = MaskOf(pfd->cRedBits, pfd->cRedShift);
    out->greenMask = MaskOf(pfd->cGreenBits, pfd->cGreenShift);
    out->blueMask = MaskOf(pfd->cBlueBits, pfd->cBlueShift);
    out->alphaMask = MaskOf(pfd->cAlphaBits, pfd->cAlphaShift);
    out->colorBits = out->colorBits2 = pfd->cColorBits;
    out->accumRedBits = pfd->cAccumRedBits;
    out->accumGreenBits = pfd->cAccumGreenBits;
    out->accumBlueBits = pfd->cAccumBlueBits;
    out->accumAlphaBits = pfd->cAccumAlphaBits;
    out->depthBits = pfd->cDepthBits;
    out->stencilBits = pfd->cStencilBits;
    out->auxBuffers = 0;
    // In a Win32 descriptor bReserved holds the overlay plane count in its low four bits and the
    // underlay count in its high four, so 0x01 means one overlay.
    out->layerCounts = pfd->bReserved;
    out->layerCountsByte = pfd->bReserved;
}

// *window is written only for a window DC; for the other kinds the caller's value stays, so it
// should be initialised beforehand.
int32_t icdClassifyDC(HDC dc, HWND* window) {
    switch (GetObjectType(dc)) {
    case OBJ_DC: {
        HWND w = WindowFromDC(dc);
        if (w) {
            if (window) *window = w;
            return kDcWindow;
        }
        // A display DC without a window may belong to a pbuffer, and that lookup needs the lock.
        IcdDriverLock lock;
        return icdFindPbufferByDc(dc) ? kDcPbuffer : kDcOther;
    }
    case OBJ_MEMDC:
        return GetCurrentObject(dc, OBJ_BITMAP) ? kDcMemory : kDcOther;
    default:
        return kDcOther;
    }
}

// Failure to open the device is not fatal: the record is still built, with deviceReady at 0. Null
// comes back only when memory runs out. The new record carries one reference, which the caller
// owes to icdReleaseDrawable.
DrawableRecord* icdCreateDrawable(HDC dc, HWND window, PixelFormatRecord* format) {
    auto* record = static_cast<DrawableRecord*>(icdAllocZeroed(sizeof(DrawableRecord)));
    if (!record) return nullptr;
    DrawablePrivate& p = record->priv;
    // The owner link and the allocators go in first, since the later steps and the failure path
    // work through them.
    p.owner = record;
    p.allocZeroed = &icdAllocZeroed;
    p.allocArray = &icdAlloc;
    p.realloc = &icdRealloc;
    p.free = &icdFree;
    record->hasFocus = 1;
    // The mutex is named, so each record holds its own handle to one shared kernel object, and
    // closing a handle leaves the others valid.
    record->fastSwapMutex = CreateMutexA(nullptr, FALSE, "HLX_FAST_SWAP_Mutex");

    OpenDevice(record, dc);
    // Ready means that all five steps succeeded: 0x1 + 0x4 + 0x8 + 0x10 + 0x20 = 0x3D. If the heap
    // fails to open, the flags stop at 0xD and the generation's filler is skipped.
    p.deviceReady = p.initFlags == kDrawableAllReady;
    // Needs only the adapter description, so it runs even if a later opening step failed.
    if (p.initFlags & kDrawableAdapterDescribed) icdApplyBoardDefaults(&p.adapter);
    if (p.deviceReady) FillGenerationBlock(dc, record);
    icdReadDrawableOptions(dc, &p, format);

    record->dc = dc;
    record->window = window;
    record->displayConfigSerial = icdQueryDisplayConfigSerial();
    record->destroyed = 0;
    record->dcKind = icdClassifyDC(dc, nullptr);
    if (record->dcKind == kDcPbuffer) TakePbufferTraits(record);
    p.modes = static_cast<PixelFormatRecord*>(icdAllocZeroed(sizeof(PixelFormatRecord)));
    record->overlayPalette = static_cast<uint32_t*>(icdAllocZeroed(kOverlayPaletteBytes));
    // The record is not yet in any list here, so undoing it takes no unlinking. Anything newly
    // allocated above this point must be freed in this block too.
    if (!p.modes || !record->overlayPalette || !AllocBufferDescriptors(&p) || !CreateSwapHintRegion(record)) {
        ReleaseQueueClient(&p);
        if (p.initFlags & kDrawableHeapOpen) icdCloseDrawableHeap(&p);
        if (p.initFlags & kDrawableDeviceOpen) icdCloseDevice(&p.device);
        if (record->fastSwapMutex) CloseHandle(record->fastSwapMutex);
        FreeBufferDescriptors(&p);
        icdFree(record->swapHintRegion);
        icdFree(p.modes);
        icdFree(record->overlayPalette);
        icdFree(record);
        return nullptr;
    }
    // Without a caller's format the drawable keeps an all-zero one.
    if (format) *p.modes = *format;
    if (p.modes->layerCountsByte >= 1) icdAddLayeredDrawable(record);
    p.validateForContext = &RevalidateIfPending;
    p.queryGeometry = &icdQueryGeometry;
    p.addSwapHintRect = &icdAddSwapHintRect;
    p.setClipBound = &icdSetClipBound;
    p.lock = &icdLockDrawable;
    p.unlock = &icdUnlockDrawable;
    p.flipY = 1;
    DecideFastSwap(record, format);
    p.swapInterval = 1;
    // Zero means that nothing before this point chose a limit.
    if (p.maxScaledSize == 0.0f) p.maxScaledSize = 2048.0f;
    icdQueryWindowGeometry(record);
    record->freeBuffersProc = &icdFreeDrawableBuffers;
    if (record->dcKind == kDcWindow || record->dcKind == kDcPbuffer) {
        // The mode is reset in the caller's own record, not in the copy taken above; a caller that
        // passed no format gets the drawable's.
        PixelFormatRecord* caller = format ? format : p.modes;
        caller->bufferOpsMode = 0;
        icdInstallPresentation(record, caller);
    }

    // Linking comes last, so a lookup on another thread cannot meet a half-built record.
    IcdDriverLock lock;
    // The newest record points back at the anchor, so unlinking it updates the list head with no
    // special case.
    record->newerLink = &g_anchor;
    record->olderLink = g_anchor.olderLink;
    if (g_anchor.olderLink) g_anchor.olderLink->newerLink = record;
    g_anchor.olderLink = record;
    record->refCount = 1;
    p.swapCount = 1;
    return record;
}

// Takes no lock and adds no reference; null when the list is empty.
DrawableRecord* icdNewestDrawable() { return g_anchor.olderLink; }

DrawableRecord* icdFindDrawable(HDC key, HWND window) {
    IcdDriverLock lock;
    for (DrawableRecord* r = g_anchor.olderLink; r; r = r->olderLink) {
        // A record with a window is matched by window alone and its DC is ignored. A window-less
        // one is matched by DC, unless it is marked destroyed. No reference is added for the
        // caller.
        if (r->window ? r->window == window : (r->dc == key && !r->destroyed)) return r;
    }
    // A parent window finds nothing, but what happened to it (a move, a new
    // monitor) happened to the drawables of its children too.
    DrawableRecord* found = nullptr;
    for (DrawableRecord* r = g_anchor.olderLink; r && !found; r = r->olderLink) {
        if (!r->window) {
            if (r->dc == key && !r->destroyed) found = r;
            continue;
        }
        // Climbs from each drawable's window towards the top. If C lies in B and B in A, a lookup
        // of A refreshes C's monitor split and fast-swap state yet returns null, so a failed
        // lookup still has effects.
        for (HWND up = GetParent(r->window); up; up = GetParent(up)) {
            if (up != window) continue;
            icdUpdateMonitorSplit(r);
            icdFastSwapChanged(r);
        }
    }
    return found;
}

// The lock spans both the search and the creation, so two threads cannot each build a record for
// the same window. It nests, as both callees take it again. A found record keeps its reference
// count and its old format.
DrawableRecord* icdFindOrCreateDrawable(HDC dc, HWND window, PixelFormatRecord* format) {
    IcdDriverLock lock;
    if (DrawableRecord* r = icdFindDrawable(dc, window)) return r;
    return icdCreateDrawable(dc, window, format);
}

bool icdReleaseDrawable(DrawableRecord* record) {
    if (!record) return false;
    DrawablePrivate& p = record->priv;
    bool lastDrawable = false;
    {
        // The count, the flip and the list change together: no lookup finds
        // a record on its way out, and its front is on screen again before
        // the record leaves the list.
        IcdDriverLock lock;
        if (--record->refCount > 0) return false;
        if (p.frontPrimary) icdLeavePageFlip(&p);
        if (record->newerLink) record->newerLink->olderLink = record->olderLink;
        if (record->olderLink) record->olderLink->newerLink = record->newerLink;
        // Decided under the lock, while the list is known to match this release; the plane itself
        // is released after the lock is dropped.
        lastDrawable = g_anchor.olderLink == nullptr;
    }
    // Every listed record leaves the layered list, whether or not its plane
    // was ever set up: the list must not keep a freed record.
    icdRemoveLayeredDrawable(record);
    // The plane is the process's: it goes with the last drawable.
    if (lastDrawable && icdOverlayPlaneBuffers()->setUpWord != 0) icdReleaseOverlayBuffers(icdOverlayPlaneBuffers());
    // This hook runs while the buffers, heap and device still exist; destroyHookB runs once they
    // are gone.
    if (p.destroyHookA) p.destroyHookA(&p);
    // Must precede FreeBufferDescriptors, because it reads the face arrays to find the storage.
    FreeBuffers(record);
    ReleaseQueueClient(&p);
    if (p.initFlags & kDrawableHeapOpen) icdCloseDrawableHeap(&p);
    if (p.initFlags & kDrawableDeviceOpen) icdCloseDevice(&p.device);
    if (p.destroyHookB) p.destroyHookB(&p);
    if (record->fastSwapMutex) CloseHandle(record->fastSwapMutex);
    FreeBufferDescriptors(&p);
    p.free(record->swapHintRegion);
    p.free(p.modes);
    p.free(p.clipRects);
    p.free(record->overlayPalette);
    p.free(record->overlayExtra);
    // Must stay last: p lives inside the record, so nothing may touch either afterwards.
    p.free(record);
    return true;
}

void icdLockDrawable(GLContext* context) {
    // The lock attaches a thread that has no owner id yet. Asking the display
    // driver again would hand out a fresh id each time, leaking the old one
    // and orphaning a DriverLock this thread already holds (a fill locks the
    // drawable inside its own hold).
    icdLockDriver();
    auto* owner = static_cast<RenderingContextRecord*>(context->ws.owner);
    // Returns with the lock held, so the matching icdUnlockDrawable is needed on this path too.
    if (!owner) return;
    uint32_t& events = owner->pendingDrawableEvents;
    // While a binding change is under way the geometry event stays pending, and a later lock picks
    // it up.
    if ((events & kDrawableGeometryChanged) && !(events & kBindingChangeUnderWay)) {
        // Each bit is cleared before its procedure runs, so a nested lock does not handle the
        // event again and one raised meanwhile is kept.
        events &= ~kDrawableGeometryChanged;
        if (context->beginState != 1) context->procs.revalidateProc(context);
    }
    if (events & kDrawableLost) {
        events &= ~kDrawableLost;
        context->procs.revalidateQuietProc(context);
    }
    if (events & kDrawableSwapped) {
        events &= ~kDrawableSwapped;
        context->procs.revalidateQuietProc(context);
    }
}

void icdUnlockDrawable(GLContext*) { icdUnlockDriver(); }

namespace {

// Host memory as a buffer kind's allocation: 16 on success, as after a fallback.
int32_t AllocateHostStorage(DrawableBuffer* b, int32_t, int32_t, int32_t width, int32_t height, DrawablePrivate* d,
                            uint32_t) {
    // Position and role mask are ignored, since host storage depends only on the size.
    return icdAllocHostBuffer(b, width, height, d) ? kBufferInHostMemory : kBufferNoStorage;
}

}  // namespace

// Leaves the buffer ready but without storage. It drops memoryHandle without freeing it, so
// earlier storage must be released first. The bit count must be positive, because
// icdAllocHostBuffer divides by the bytes per pixel.
void icdInitHostBuffer(DrawableBuffer* b, int32_t bits) {
    b->width = b->height = 0;
    b->address = b->address2 = nullptr;
    b->sizeBytes = b->pitchBytes = 0;
    b->memoryHandle = 0;
    b->fill = nullptr;
    b->bitsPerPixel = bits;
    b->ownStorage = 1;
    // 24-bit pixels are stored in four bytes. Thus 8 bits give 1 byte and log2 0, 16 bits give 2
    // and 1, and 24 or 32 bits give 4 and 2.
    b->bytesPerPixel = bits == 24 ? 4 : (bits + 7) / 8;
    b->log2BytesPerPixel = b->bytesPerPixel >= 4 ? 2 : b->bytesPerPixel >= 2 ? 1 : 0;
    b->videoBacked = 0;
    b->allocate = &AllocateHostStorage;
    b->free = &icdFreeHostBuffer;
    b->isLost = &icdHostBufferLost;
    // Host memory needs no access bracket; empty procedures spare callers a null test.
    b->beginAccess = [](DrawableBuffer*, DrawablePrivate*) {};
    b->endAccess = [](DrawableBuffer*, DrawablePrivate*) {};
    b->fillMask = ~0u;
    b->unclipped = 1;
}

bool icdAllocHostBuffer(DrawableBuffer* b, int32_t width, int32_t height, DrawablePrivate* d) {
    // Rows are whole 32-byte lines with at least one spare line of pixels.
    const int32_t k = 32 / b->bytesPerPixel;
    // With 4-byte pixels k is 8, so a width of 100 gives 96 + 8 = 104 pixels, or 416 bytes. A
    // width of 96 also gives 104: an exact multiple still gains a whole line.
    const int32_t pitchPixels = width / k * k + k;
    const size_t bytes = static_cast<size_t>(b->bytesPerPixel) * pitchPixels * height;
    // The extra 31 bytes leave room to align the start. On failure the buffer's fields stay
    // unchanged.
    void* memory = b->memoryHandle ? d->realloc(reinterpret_cast<void*>(b->memoryHandle), bytes + 31)
                                   : d->allocArray(1, bytes + 31);
    if (!memory) {
        icdLogError(b->memoryHandle ? "Mem: Update: Realloc failed" : "Mem: Update: Malloc failed");
        return false;
    }
    // The raw pointer is kept because realloc and free need it; the aligned one is only for
    // drawing. A block at 0x1005 has its pixels start at 0x1020.
    b->memoryHandle = reinterpret_cast<uintptr_t>(memory);
    b->address = b->address2 = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory) + 31) & ~uintptr_t{31});
    b->pitchPixels = pitchPixels;
    b->sizeBytes = static_cast<int32_t>(bytes);
    b->pitchBytes = pitchPixels * b->bytesPerPixel;
    b->width = width;
    b->height = height;
    b->tiling = 0;
    return true;
}

// Clearing the handle makes a second call harmless. The address and size fields keep their old
// values, so memoryHandle is what tells whether storage exists.
bool icdFreeHostBuffer(DrawableBuffer* b, DrawablePrivate* d) {
    if (b->memoryHandle) d->free(reinterpret_cast<void*>(b->memoryHandle));
    b->memoryHandle = 0;
    return true;
}

// Unlike video memory, host memory is not taken away by a display mode change.
bool icdHostBufferLost(DrawableBuffer*, DrawablePrivate*) { return false; }

void icdReleaseAllDrawables() {
    while (DrawableRecord* r = g_anchor.olderLink) {
        // Forces the next release to be the final one, whoever still holds references; their
        // pointers are invalid afterwards. The loop ends because each release unlinks the newest
        // record.
        r->refCount = 1;
        icdReleaseDrawable(r);
    }
}

void* icdDrawablePrivateOf(GLContext* context) {
    auto* owner = context ? static_cast<RenderingContextRecord*>(context->ws.owner) : nullptr;
    return owner && owner->drawable ? &owner->drawable->priv : nullptr;
}

bool icdCreateBackendContext(RenderingContextRecord* record) {
    auto* format = static_cast<PixelFormatRecord*>(icdAllocZeroed(sizeof(PixelFormatRecord)));
    if (!format) return false;
    icdPixelFormatFromDescriptor(format, &record->pfd);
    record->pixelFormatRecord = format;
    // The table is shared by all contexts, so the owner must be set just before each creation. The
    // functions here find the rendering context again through ws.owner.
    icdWindowSystemProcs.owner = record;
    record->glContext = icdCreateGLContext(&icdWindowSystemProcs, format);
    if (!record->glContext) {
        icdFree(format);
        record->pixelFormatRecord = nullptr;
        return false;
    }
    return true;
}

bool icdDestroyBackendContext(RenderingContextRecord* record) {
    GLContext* context = record->glContext;
    // The destroy procedure may refuse; the record then keeps its context and format, so the call
    // can be repeated. The format is freed only after the context built with it is gone.
    if (context && !context->procs.destroyProc(context)) return false;
    record->glContext = nullptr;
    icdFree(record->pixelFormatRecord);
    record->pixelFormatRecord = nullptr;
    return true;
}
