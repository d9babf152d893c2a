#include "opengl/shell/overlay.h"

#include <algorithm>
#include <cstring>

#include "include/display_services.h"
#include "include/kvl_escape.h"
#include "include/rqm_records.h"
#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/video_memory.h"
#include "platform/core/win32.h"

namespace {

// A layered-drawable list node.
struct LayeredNode {
    DrawableRecord* record;
    LayeredNode* older;
    LayeredNode* newer;
};

OverlayPlaneBuffers g_overlay = {};
HDC g_overlayDC = 0;
LayeredNode* g_newestLayered = nullptr;
// The overlay-window record as last sent: size, flags, the caller's key,
// one unused word, then left, top, right, bottom.
uint32_t g_overlayWindow[8] = {};

// Describe answers: 0 described; 1 the block is gone (the set-up fails);
// anything else leaves the buffers unfilled.
constexpr uint32_t kDescribeGone = 1;

// Describe answer for a block the drawable's heap does not hold.
constexpr uint32_t kDescribeNotInHeap = kQsMemNoBlock;
// Reply flag: the block lies in local video memory.
constexpr uint32_t kReplyLocal = 0x1;

uint32_t Describe(DrawablePrivate* d, uint32_t block, rqm::RqmBlockDescription* reply) {
    rqm::RqmBlockOp request{};
    request.block = block;
    return icdMemServiceQuery(&d->device, &request, reply);
}

// The display driver keeps the plane's blocks in its own block heap, so the
// drawable's heap does not hold them; the record the display driver handed
// out is then their description. It has no place in this process: the
// process sees all of local video memory through one view, which is where
// the screen's block lies, so a block's place is the screen's moved by the
// difference of their GPU offsets. A block that is not wholly inside local
// video memory gets no place (and the plane no storage).
bool PlaceOwnersBlock(DrawablePrivate* d, const rqm::RqmBlockDescription& given, rqm::RqmBlockDescription* out) {
    rqm::RqmBlockDescription screen{};
    if (Describe(d, 0, &screen) != 0 || !screen.clientAddress || !(screen.flags & kReplyLocal) ||
        !(given.flags & kReplyLocal))
        return false;
    MemHeapInfo info{};
    icdMemServiceHeapInfo(&d->device, &info);
    rqm::RqmPoolDescription pools;
    static_assert(sizeof pools == sizeof info);
    std::memcpy(&pools, &info, sizeof pools);
    const uint64_t low = pools.localGpu, high = low + pools.localTotal;
    const uint64_t rows = std::max(given.height, given.alignedHeight);
    const uint64_t start = given.gpu, end = start + uint64_t{given.pitch} * rows;
    const uint64_t screenStart = screen.gpu;
    if (start < low || end > high || end <= start || screenStart < low || screenStart >= high) return false;
    const int64_t place = int64_t{screen.clientAddress} + (int64_t(start) - int64_t(screenStart));
    if (place <= 0 || place + int64_t(end - start) > int64_t{UINT32_MAX}) return false;
    *out = given;
    out->clientAddress = static_cast<uint32_t>(place);
    out->cpu = 0;
    return true;
}

// One of the plane's surfaces from its description: screen-sized, its
// pixel (0,0) the screen's.
void FillPlaneBuffer(DrawablePrivate* d, DrawableBuffer* b, const rqm::RqmBlockDescription& reply, int32_t bits,
                     int32_t kind) {
    std::memset(b, 0, sizeof *b);
    b->bitsPerPixel = bits;
    b->bytesPerPixel = bits / 8;
    b->log2BytesPerPixel = bits == 16 ? 1 : 0;
    b->surfaceKind = kind;
    b->ownStorage = 0;
    icdFillBufferFromReply(d, b, reply);
    b->address = b->address2;
    b->width = static_cast<int32_t>(d->owner->screenWidth);
    b->height = static_cast<int32_t>(d->owner->screenHeight);
    b->videoBacked = 1;
    b->fill = &icdFillBuffer;
    b->free = &icdKeepBuffer;
}

}  // namespace

OverlayPlaneBuffers* icdOverlayPlaneBuffers() { return &g_overlay; }
HDC icdOverlayDC() { return g_overlayDC; }

void icdResetOverlayPlane() {
    g_overlay = OverlayPlaneBuffers{};
    g_overlayDC = 0;
    while (LayeredNode* n = g_newestLayered) {
        g_newestLayered = n->older;
        icdFree(n);
    }
    std::memset(g_overlayWindow, 0, sizeof g_overlayWindow);
}

bool icdSetUpOverlayBuffers(DrawableRecord* record, OverlayPlaneBuffers* overlay) {
    if (!record || !overlay) return false;
    DrawablePrivate* d = &record->priv;
    const uint32_t savedWidth = record->screenWidth, savedHeight = record->screenHeight;
    uint32_t width = 0, height = 0, bits = 0;
    if (icdQueryScreenSize(d, &width, &height, &bits) == 0) {
        record->screenWidth = width;
        record->screenHeight = height;
    }
    dsvc::OverlaySurfacesReply surfaces{};
    bool ok = icdEscGetOverlaySurfaces(record->dc, &surfaces.blocks[0], &surfaces.blocks[1], &surfaces.blocks[2]);
    if (ok) {
        // The display driver hands out the shown surface first; its tile
        // words are the display driver's placement, not the describe's.
        rqm::RqmBlockDescription described[3] = {};
        constexpr int kOrder[3] = {0, 2, 1};
        // Every surface must be described before any is filled: a reply
        // left zeroed would give a buffer at address 0 and a set-up word of
        // 0 that reads as "no plane" while the format claims one.
        bool described0 = true, gone = false;
        for (int i : kOrder) {
            uint32_t status = Describe(d, surfaces.blocks[i].handle, &described[i]);
            if (status == kDescribeNotInHeap && PlaceOwnersBlock(d, surfaces.blocks[i], &described[i])) status = 0;
            described0 = described0 && status == 0;
            gone = gone || status == kDescribeGone;
        }
        auto* first = reinterpret_cast<uint32_t*>(&described[0]);
        const auto* given = reinterpret_cast<const uint32_t*>(&surfaces.blocks[0]);
        for (int w = 13; w <= 15; ++w) first[w] = given[w];
        if (described0) {
            FillPlaneBuffer(d, &overlay->buffers[kOverlaySurface], described[0], 16, kSurface565);
            FillPlaneBuffer(d, &overlay->buffers[kOverlayFront], described[1], 8, kSurfaceOverlay8);
            FillPlaneBuffer(d, &overlay->buffers[kOverlayBack], described[2], 8, kSurfaceOverlay8);
            overlay->setUpWord = described[0].handle;
        } else if (gone) {
            ok = false;
        }
    }
    record->screenWidth = savedWidth;
    record->screenHeight = savedHeight;
    return ok;
}

bool icdReleaseOverlayBuffers(OverlayPlaneBuffers* overlay) {
    if (!overlay) return false;
    if (!icdEscReleaseOverlaySurfaces(g_overlayDC)) return false;
    if (g_overlayDC) DeleteDC(g_overlayDC);
    g_overlayDC = 0;
    // The plane's 8-bit surfaces went with the 16-bit one: none of the three
    // may still point at them.
    for (DrawableBuffer& b : overlay->buffers) std::memset(&b, 0, sizeof b);
    overlay->setUpWord = 0;
    return true;
}

bool icdInitOverlayPlane(DrawableRecord* record) {
    if (g_overlay.setUpWord != 0) return true;
    const bool ok = icdSetUpOverlayBuffers(record, &g_overlay);
    // One DC for the process: a failed set-up tried again keeps the one it has.
    if (!g_overlayDC) {
        g_overlayDC = CreateDCA(nullptr, "\\\\.\\display1", nullptr, nullptr);
        if (!g_overlayDC) g_overlayDC = CreateDCA(nullptr, "\\\\.\\display2", nullptr, nullptr);
    }
    return ok;
}

void icdAddLayeredDrawable(DrawableRecord* record) {
    auto* node = static_cast<LayeredNode*>(icdAllocZeroed(sizeof(LayeredNode)));
    if (!node) return;
    IcdDriverLock lock;
    node->record = record;
    node->older = g_newestLayered;
    if (g_newestLayered) g_newestLayered->newer = node;
    g_newestLayered = node;
}

void icdRemoveLayeredDrawable(DrawableRecord* record) {
    IcdDriverLock lock;
    for (LayeredNode* n = g_newestLayered; n; n = n->older) {
        if (n->record != record) continue;
        if (n->newer) n->newer->older = n->older;
        if (n->older) n->older->newer = n->newer;
        if (g_newestLayered == n) g_newestLayered = n->older;
        icdFree(n);
        return;
    }
}

bool icdIsLayeredDrawable(const DrawableRecord* record) {
    IcdDriverLock lock;
    for (const LayeredNode* n = g_newestLayered; n; n = n->older)
        if (n->record == record) return true;
    return false;
}

int32_t icdAliasOverlaySurface(DrawableBuffer* b, int32_t, int32_t, int32_t width, int32_t height,
                               DrawablePrivate* d, uint32_t mask) {
    const DrawableBuffer& plane = g_overlay.buffers[mask == kBufferRoleBack ? kOverlayBack : kOverlayFront];
    // Without the plane there is nothing to show: no storage rather than a
    // buffer at address 0.
    if (g_overlay.setUpWord == 0 || !plane.memoryHandle) {
        b->present = 0;
        return kBufferNoStorage;
    }
    b->ownStorage = plane.ownStorage;
    b->memoryHandle = plane.memoryHandle;
    b->tiling = plane.tiling;
    b->baseTiling = plane.baseTiling;
    b->gpuOffset = plane.gpuOffset;
    b->baseGpuOffset = plane.baseGpuOffset;
    b->address = plane.address;
    b->address2 = plane.address2;
    b->pitchBytes = plane.pitchBytes;
    b->pitchPixels = plane.pitchPixels;
    for (int i = 0; i < 7; ++i) b->replyWords[i] = plane.replyWords[i];
    b->alignedHeight = plane.alignedHeight;
    b->directAccess = plane.directAccess;
    b->present = 1;
    b->videoBacked = 1;
    if (!b->ownStorage) {
        const RECT& w = d->owner->windowRect;
        b->address = b->address2 + static_cast<intptr_t>(w.top) * b->pitchBytes +
                     static_cast<intptr_t>(w.left) * b->bytesPerPixel;
        b->width = static_cast<int32_t>(d->owner->screenWidth);
        b->height = static_cast<int32_t>(d->owner->screenHeight);
    } else {
        b->width = width;
        b->height = height;
    }
    return kBufferInVideoMemory;
}

bool icdSendOverlayWindow(DrawableRecord* record, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    g_overlayWindow[0] = sizeof(dsvc::OverlayUpdateRequest);
    g_overlayWindow[1] = dsvc::kOverlayUpdateWindow;
    g_overlayWindow[4] = static_cast<uint32_t>(left);
    g_overlayWindow[5] = static_cast<uint32_t>(top);
    g_overlayWindow[6] = static_cast<uint32_t>(right);
    g_overlayWindow[7] = static_cast<uint32_t>(bottom);
    return record && icdEscSetOverlayWindow(record->dc, g_overlayWindow);
}

const uint32_t* icdOverlayWindowRecord() { return g_overlayWindow; }
