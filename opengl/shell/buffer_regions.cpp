/*
 * Saves rectangles of the front, back, depth or stencil buffer in storage of their own and copies
 * them back later. A read clips its rectangle to the window, allocates storage if the region has
 * none, flushes the command buffer and copies; a draw checks its source against what the last read
 * saved and copies the other way. Colour goes through the drawable's copy operation, depth tries
 * one and falls back to the CPU, and stencil is copied by the CPU. Regions live in a list on the
 * context and are found by handle, and one that was never read has nothing to draw.
 */
#include "opengl/shell/buffer_regions.h"

#include <algorithm>
#include <cstring>

#include "include/kvl_escape.h"
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/device.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/texture_residency.h"

namespace {

// ---- Rectangles ------------------------------------------------------------

RECT Intersect(const RECT& a, const RECT& b) {
    // Rectangles that do not meet come out inverted, left past right or top past bottom. ClipPair
    // turns such bounds into an empty copy, so no test is made here.
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Clips two rectangles of one copy to their own bounds together, so that each
// pixel still lands where it would have; false when nothing is left.
bool ClipPair(RECT* a, const RECT& boundsA, RECT* b, const RECT& boundsB) {
    // Both are first trimmed to their common size, keeping the left and top edges. Each later cut
    // is applied to both, so they stay equal in size.
    const LONG width = std::min(a->right - a->left, b->right - b->left);
    const LONG height = std::min(a->bottom - a->top, b->bottom - b->top);
    if (width <= 0 || height <= 0) return false;
    a->right = a->left + width, a->bottom = a->top + height;
    b->right = b->left + width, b->bottom = b->top + height;
    // Each cut is the largest overhang of either rectangle, or 0. Take a from -5 to 10 in bounds 0
    // to 100, and b from 0 to 15 in bounds 0 to 12: the left cut is 5 and the right cut 3, leaving
    // a at 0 to 7 and b at 5 to 12.
    LONG cut = std::max({LONG{0}, boundsA.left - a->left, boundsB.left - b->left});
    a->left += cut, b->left += cut;
    cut = std::max({LONG{0}, boundsA.top - a->top, boundsB.top - b->top});
    a->top += cut, b->top += cut;
    cut = std::max({LONG{0}, a->right - boundsA.right, b->right - boundsB.right});
    a->right -= cut, b->right -= cut;
    cut = std::max({LONG{0}, a->bottom - boundsA.bottom, b->bottom - boundsB.bottom});
    a->bottom -= cut, b->bottom -= cut;
    return a->left < a->right && a->top < a->bottom;
}

// Reads through `owner`, which must not be null; the read and draw entry points test it first.
LONG ClientWidth(const DrawablePrivate* d) { return static_cast<LONG>(d->owner->width); }
LONG ClientHeight(const DrawablePrivate* d) { return static_cast<LONG>(d->owner->height); }

// A buffer that is not of the window's own size is the screen-sized surface
// the window sits in at (bufferX, bufferY).
bool MovedByOrigin(const DrawableBuffer* b) { return !b->ownStorage; }

// Bytes the CPU copies move per pixel of a buffer.
int32_t CpuPixelBytes(const DrawableBuffer* b) { return b->bytesPerPixel == 2 ? 2 : 4; }

// The part of the window (its own coordinates) the buffer holds.
RECT BufferBounds(const DrawablePrivate* d, const DrawableBuffer* b, bool cpu) {
    const LONG ox = MovedByOrigin(b) ? d->bufferX : 0, oy = MovedByOrigin(b) ? d->bufferY : 0;
    // The window's origin is taken off to get window coordinates. A shared surface 1024 wide with
    // the window at bufferX 300 ends at 724, so a window 800 wide loses its last 76 columns; at
    // bufferX -20 the left bound becomes 20.
    LONG right = b->width - ox;
    // A CPU copy walks rows by the pitch: it must not step past a row's end.
    if (cpu) right = std::min<LONG>(right, b->pitchBytes / CpuPixelBytes(b) - ox);
    return Intersect(RECT{0, 0, ClientWidth(d), ClientHeight(d)}, RECT{-ox, -oy, right, b->height - oy});
}

// A row ends at the smaller of the stated width and what the pitch holds: width 1000 with a pitch
// of 2048 bytes at 32 bits gives 512. Below 8 bits per pixel the byte count is 0 and the division
// is skipped.
RECT StorageBounds(const rqm::RqmBlockDescription* s) {
    LONG width = static_cast<LONG>(s->width);
    const uint32_t bytes = s->bpp / 8;
    if (bytes) width = std::min<LONG>(width, static_cast<LONG>(s->pitch / bytes));
    return RECT{0, 0, width, static_cast<LONG>(s->height)};
}

// Goes from window to surface coordinates. Clipping has to come first, since BufferBounds works in
// window coordinates.
RECT MovedRect(const DrawablePrivate* d, const DrawableBuffer* b, RECT r) {
    if (MovedByOrigin(b)) {
        r.left += d->bufferX, r.right += d->bufferX;
        r.top += d->bufferY, r.bottom += d->bufferY;
    }
    return r;
}

// ---- Storage ---------------------------------------------------------------

// Storage codes of the tiling layouts, by the buffer's bits (0x1 macro, 0x2
// micro, 0x4 the third layout).
constexpr uint32_t kTilingModeOfBits[8] = {1, 2, 3, 4, 7, 8, 3, 4};
// The description's tiling bits of each storage code.
constexpr int32_t kTilingOfMode[9] = {0, 0, 0x1, 0x2, 0x3, 0x1, 0x1, 0x4, 0x5};

// 8 and 24 bits are kept in 32-bit pixels.
uint32_t StorageBits(int32_t bits) { return bits == 8 || bits == 24 ? 32u : static_cast<uint32_t>(bits); }

// ---- Copies ----------------------------------------------------------------

enum class Direction { kToStorage, kToBuffer };

// Keeps both descriptions in one object because the request from RequestOf points into it; it must
// outlive the copy call.
struct CopySides {
    SurfaceDesc buffer, storage;
};

// Both rectangles clipped; false when nothing of the copy is left.
bool ClipCopy(DrawablePrivate* d, const DrawableBuffer* buffer, RECT* bufferRect, const BufferRegion* region,
              RECT* storageRect, bool cpu) {
    return ClipPair(bufferRect, BufferBounds(d, buffer, cpu), storageRect, StorageBounds(region->storage));
}

void Describe(DrawablePrivate* d, DrawableBuffer* buffer, const RECT& bufferRect, const BufferRegion* region,
              const RECT& storageRect, CopySides* out) {
    icdDescribeBuffer(d, buffer, &out->buffer);
    out->buffer.rect = MovedRect(d, buffer, bufferRect);
    // Resets the whole description, so the rectangle has to be stored after this call.
    icdDescribeRegionStorage(region, &out->storage);
    out->storage.rect = storageRect;
}

CopyRequest RequestOf(CopySides* sides, Direction dir) {
    return dir == Direction::kToStorage ? CopyRequest{&sides->buffer, &sides->storage, 0, nullptr}
                                        : CopyRequest{&sides->storage, &sides->buffer, 0, nullptr};
}

// Uses `copyRect`, or `blitRect` when that is null. False covers a missing buffer, storage or
// operation, a copy clipped away entirely and a failure the operation reports.
bool RegionBlit(DrawablePrivate* d, DrawableBuffer* buffer, RECT bufferRect, BufferRegion* region,
                RECT storageRect, Direction dir) {
    if (!buffer || !region->storage) return false;
    const CopyRectProc copy = d->copyRect ? d->copyRect : d->blitRect;
    if (!copy || !ClipCopy(d, buffer, &bufferRect, region, &storageRect, false)) return false;
    CopySides sides{};
    Describe(d, buffer, bufferRect, region, storageRect, &sides);
    CopyRequest request = RequestOf(&sides, dir);
    return copy(d, &request);
}

// What a CPU draw keeps of the destination: the depth of a depth-stencil
// pair keeps its stencil byte, the stencil keeps the depth.
uint32_t DrawWriteMask(const DrawableBuffer* b) {
    // The mask names the bits taken from storage: the top byte for an 8-bit buffer, the low 24 for
    // depth. 0 means the whole pixel is replaced without reading the destination.
    if (b->bitsPerPixel == 8) return 0xFF000000u;
    if (b->bitsPerPixel == 24 || b->depthBits == 24) return 0x00FFFFFFu;
    return 0;
}

// memcpy puts no alignment demand on `p`; a 16-bit pixel comes back zero-extended.
uint32_t LoadPixel(const uint8_t* p, int32_t bytes) {
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void StorePixel(uint8_t* p, int32_t bytes, uint32_t v) {
    if (bytes == 2) {
        const auto h = static_cast<uint16_t>(v);
        std::memcpy(p, &h, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

rqm::RqmAccessRequest BlockAccessOf(const DrawableBuffer* b) {
    rqm::RqmAccessRequest request{};
    request.flags = 1;
    request.block = static_cast<uint32_t>(b->memoryHandle);
    return request;
}

// Copies pixel by pixel. False means the pixels could not be reached, while a copy clipped to
// nothing counts as done.
bool RegionCpu(DrawablePrivate* d, DrawableBuffer* buffer, RECT bufferRect, BufferRegion* region, RECT storageRect,
               Direction dir) {
    if (!region->storage) return false;
    const rqm::RqmBlockDescription* s = region->storage;
    uint8_t* storageBase = Ulong32ToPtr<uint8_t>(s->clientAddress);
    if (!buffer || !storageBase) return false;
    if (!ClipCopy(d, buffer, &bufferRect, region, &storageRect, true)) return true;

    bool direct = buffer->directAccess || buffer == d->front || !buffer->tiling;
    bool begun = false;
    rqm::RqmAccessRequest access = BlockAccessOf(buffer);
    // `begun` remembers that the memory service granted access (status 0), so that each exit below
    // pairs it with an end. A refusal leaves `direct` false, and the loop then asks `pixelAddress`
    // for each pixel.
    if (!direct) direct = begun = icdMemServiceBeginAccess(&d->device, &access) == 0;
    // Without linear access the generation's pixel addressing is the only way in.
    if ((direct && !buffer->address) || (!direct && !d->pixelAddress)) {
        if (begun) icdMemServiceEndAccess(&d->device, &access);
        return false;
    }
    // Masking is for draws alone. A read stores the full pixel, so saved depth may carry a stencil
    // byte, and the draw decides which bits to use.
    const uint32_t mask = dir == Direction::kToBuffer ? DrawWriteMask(buffer) : 0;
    const int32_t bufferBytes = CpuPixelBytes(buffer);
    const int32_t storageBytes = s->bpp == 16 ? 2 : 4;
    for (LONG row = 0; row < bufferRect.bottom - bufferRect.top; ++row) {
        const LONG by = bufferRect.top + row, sy = storageRect.top + row;
        for (LONG col = 0; col < bufferRect.right - bufferRect.left; ++col) {
            const LONG bx = bufferRect.left + col, sx = storageRect.left + col;
            uint8_t* sp = storageBase + static_cast<ptrdiff_t>(sy) * s->pitch + static_cast<ptrdiff_t>(sx) * storageBytes;
            uint8_t* bp = direct ? buffer->address + static_cast<ptrdiff_t>(by) * buffer->pitchBytes +
                                       static_cast<ptrdiff_t>(bx) * bufferBytes
                                 : d->pixelAddress(d, d->depth, bx, by);
            if (!bp) continue;
            if (dir == Direction::kToStorage) {
                StorePixel(sp, storageBytes, LoadPixel(bp, bufferBytes));
            } else {
                uint32_t v = LoadPixel(sp, storageBytes);
                // With mask 0x00FFFFFF, a stored 0xAA123456 over 0x55FFFFFF gives 0x55123456: new
                // depth, old stencil. With 0xFF000000 the result is 0xAAFFFFFF.
                if (mask) v = (v & mask) | (LoadPixel(bp, bufferBytes) & ~mask);
                StorePixel(bp, bufferBytes, v);
            }
        }
    }
    if (begun) icdMemServiceEndAccess(&d->device, &access);
    return true;
}

void RegionDepth(DrawablePrivate* d, DrawableBuffer* buffer, RECT bufferRect, BufferRegion* region, RECT storageRect,
                 Direction dir) {
    if (!buffer || !region->storage) return;
    if (d->depthCopyRect) {
        // Clips copies, so that the CPU fallback starts from the caller's rectangles and applies
        // its own pitch bound.
        RECT b = bufferRect, s = storageRect;
        if (!ClipCopy(d, buffer, &b, region, &s, false)) return;
        CopySides sides{};
        Describe(d, buffer, b, region, s, &sides);
        CopyRequest request = RequestOf(&sides, dir);
        if (d->depthCopyRect(d, &request)) return;
    }
    RegionCpu(d, buffer, bufferRect, region, storageRect, dir);
}

// ---- The context's list ----------------------------------------------------

BufferRegion* Find(GLContext* c, GLuint handle) {
    // Handle 0 matches nothing, which lets icdNewBufferRegion answer 0 for failure. A null context
    // is accepted too, so callers pass the current one unchecked.
    if (!c || !handle) return nullptr;
    for (BufferRegion* r = c->bufferRegions; r; r = r->next)
        if (r->handle == handle) return r;
    return nullptr;
}

// Counts on from the last handle, skipping 0 and handles still in the list. If the count wraps
// while region 1 is alive, the next handle is 2.
GLuint NextHandle(GLContext* c) {
    do {
        ++c->lastBufferRegion;
    } while (c->lastBufferRegion == 0 || Find(c, c->lastBufferRegion));
    return c->lastBufferRegion;
}

// Pairs a type byte with its allocator. The table is indexed by the GL enum, while KindOf searches
// it by the byte a region stores.
struct RegionKind {
    uint8_t type;
    bool (*alloc)(DrawablePrivate*, const DrawableBuffer*, BufferRegion*);
};
// By the GL_KTX region enum (front, back, Z, stencil).
constexpr RegionKind kRegionKinds[4] = {
    {kRegionFront, &icdAllocFrontRegionStorage},
    {kRegionBack, &icdAllocBackRegionStorage},
    {kRegionDepth, &icdAllocDepthRegionStorage},
    {kRegionStencil, &icdAllocStencilRegionStorage},
};

const RegionKind* KindOf(uint8_t type) {
    for (const RegionKind& k : kRegionKinds)
        if (k.type == type) return &k;
    return nullptr;
}

// The buffer a region's storage is allocated for: stencil storage follows the
// depth surface it shares, and needs the stencil record to exist.
DrawableBuffer* AllocationBuffer(GLContext* c, uint8_t type) {
    switch (type) {
    case kRegionFront: return c->swr.front.head.surface;
    case kRegionBack: return c->swr.back.head.surface;
    case kRegionDepth: return c->swr.depth.head.surface;
    case kRegionStencil: return c->swr.stencil.head.surface ? c->swr.depth.head.surface : nullptr;
    default: return nullptr;
    }
}

// The stencil path first lets the back end settle the rectangle, in surface
// coordinates unless the depth buffer is of the window's own size.
void StencilFill(GLContext* c, LONG x, LONG y, LONG width, LONG height) {
    if (!c->backend.fillRect) return;
    const DrawableBuffer* depth = c->swr.depth.head.surface;
    const DrawablePrivate* d = c->drawable;
    if (!(depth && depth->ownStorage)) x += d->bufferX, y += d->bufferY;
    c->backend.fillRect(c, x, y, width, height);
}

}  // namespace

// ---- Storage ---------------------------------------------------------------

uint32_t icdRegionTilingMode(int32_t tilingBits) { return kTilingModeOfBits[tilingBits & 7]; }

// On success the region owns the description until icdFreeRegionStorage releases it with the
// block. The region should have no storage on entry, since the old pointer would be overwritten.
bool icdAllocRegionStorage(DrawablePrivate* d, uint32_t kindFlags, const DrawableBuffer* buffer,
                           BufferRegion* region) {
    auto* storage = static_cast<rqm::RqmBlockDescription*>(icdAllocZeroed(sizeof(rqm::RqmBlockDescription)));
    if (!storage) return false;
    rqm::RqmAllocRequest request{};
    request.flags = kindFlags | 0x21;
    request.width = d->owner->width ? d->owner->width : 1;
    request.height = d->owner->height ? d->owner->height : 1;
    // An 8- or 24-bit buffer gets 32-bit storage, so one saved pixel has room for depth and
    // stencil together.
    request.bpp = StorageBits(buffer->bitsPerPixel);
    // Tiling bits 0x3, macro and micro, become code 4; bits above the low three are ignored.
    request.type = icdRegionTilingMode(buffer->tiling);
    if (icdMemServiceAlloc(&d->device, &request, storage) != 0) {
        icdFree(storage);
        region->storage = nullptr;
        return false;
    }
    region->storage = storage;
    return true;
}

bool icdAllocFrontRegionStorage(DrawablePrivate* d, const DrawableBuffer* buffer, BufferRegion* region) {
    return icdAllocRegionStorage(d, kRegionFrontFlags, buffer, region);
}
bool icdAllocBackRegionStorage(DrawablePrivate* d, const DrawableBuffer* buffer, BufferRegion* region) {
    return icdAllocRegionStorage(d, kRegionBackFlags, buffer, region);
}
bool icdAllocDepthRegionStorage(DrawablePrivate* d, const DrawableBuffer* buffer, BufferRegion* region) {
    return icdAllocRegionStorage(d, kRegionDepthFlags, buffer, region);
}
// Takes the depth flags because AllocationBuffer hands stencil regions the depth surface.
bool icdAllocStencilRegionStorage(DrawablePrivate* d, const DrawableBuffer* buffer, BufferRegion* region) {
    return icdAllocRegionStorage(d, kRegionDepthFlags, buffer, region);
}

bool icdFreeRegionStorage(BufferRegion* region, DrawablePrivate* d) {
    if (!region->storage) return false;
    rqm::RqmBlockOp request{};
    request.flags = kMemFreeNow;
    // The block's handle lives in the description, so the block is freed first. The pointer is
    // cleared whatever the status, so a second call finds nothing to free.
    request.block = region->storage->handle;
    const uint32_t status = icdMemServiceFree(&d->device, &request);
    icdFree(region->storage);
    region->storage = nullptr;
    return status == 0;
}

void icdDescribeRegionStorage(const BufferRegion* region, SurfaceDesc* out) {
    const rqm::RqmBlockDescription* s = region->storage;
    *out = SurfaceDesc{};
    out->gpuOffset = s->gpu;
    out->width = static_cast<int32_t>(s->width);
    out->height = static_cast<int32_t>(s->height);
    out->pitchBytes = static_cast<int32_t>(s->pitch);
    const uint32_t bytes = s->bpp / 8;
    out->pitchPixels = bytes ? static_cast<int32_t>(s->pitch / bytes) : 0;
    const bool wide = s->bpp == 32;
    out->surfaceKind = wide ? 6 : 4;
    // Reverses icdRegionTilingMode for bits 0 to 5: code 4 goes back to 0x3 and code 8 to 0x5. A
    // code outside the table is described as untiled.
    out->tiling = s->accessMode < std::size(kTilingOfMode) ? kTilingOfMode[s->accessMode] : 0;
    out->address = Ulong32ToPtr<uint8_t>(s->clientAddress);
    out->glFormat = wide ? GL_BGRA : GL_BGR;
    out->glType = wide ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_5_6_5;
}

// ---- Copies ----------------------------------------------------------------

bool icdReadFrontRegion(DrawablePrivate* d, DrawableBuffer* buffer, const RECT* bufferRect, BufferRegion* region,
                        const RECT* storageRect) {
    return RegionBlit(d, buffer, *bufferRect, region, *storageRect, Direction::kToStorage);
}
bool icdReadBackRegion(DrawablePrivate* d, DrawableBuffer* buffer, const RECT* bufferRect, BufferRegion* region,
                       const RECT* storageRect) {
    return RegionBlit(d, buffer, *bufferRect, region, *storageRect, Direction::kToStorage);
}
void icdReadDepthRegion(DrawablePrivate* d, DrawableBuffer* buffer, const RECT* bufferRect, BufferRegion* region,
                        const RECT* storageRect) {
    RegionDepth(d, buffer, *bufferRect, region, *storageRect, Direction::kToStorage);
}
bool icdReadStencilRegion(DrawablePrivate* d, DrawableBuffer* buffer, const RECT* bufferRect, BufferRegion* region,
                          const RECT* storageRect) {
    // Goes straight to the CPU copy, with no drawable copy operation tried first.
    return RegionCpu(d, buffer, *bufferRect, region, *storageRect, Direction::kToStorage);
}
bool icdDrawFrontRegion(DrawablePrivate* d, BufferRegion* region, const RECT* storageRect, DrawableBuffer* buffer,
                        const RECT* bufferRect) {
    return RegionBlit(d, buffer, *bufferRect, region, *storageRect, Direction::kToBuffer);
}
bool icdDrawBackRegion(DrawablePrivate* d, BufferRegion* region, const RECT* storageRect, DrawableBuffer* buffer,
                       const RECT* bufferRect) {
    return RegionBlit(d, buffer, *bufferRect, region, *storageRect, Direction::kToBuffer);
}
void icdDrawDepthRegion(DrawablePrivate* d, BufferRegion* region, const RECT* storageRect, DrawableBuffer* buffer,
                        const RECT* bufferRect) {
    RegionDepth(d, buffer, *bufferRect, region, *storageRect, Direction::kToBuffer);
}
bool icdDrawStencilRegion(DrawablePrivate* d, BufferRegion* region, const RECT* storageRect, DrawableBuffer* buffer,
                          const RECT* bufferRect) {
    return RegionCpu(d, buffer, *bufferRect, region, *storageRect, Direction::kToBuffer);
}

// ---- Entry points ----------------------------------------------------------

GLuint icdBufferRegionEnabled() {
    GLContext* c = gcCurrentContext();
    return c && c->options.bufferRegionsEnabled ? 1 : 0;
}

GLuint icdNewBufferRegion(GLenum type) {
    GLContext* c = gcCurrentContext();
    if (!c) return 0;
    // `type` is an index from 0 to 3, while the region keeps the table's type byte: index 2 is
    // stored as kRegionDepth, which is 4. Storage waits for the first read.
    if (type >= std::size(kRegionKinds)) {
        gcSetError(GL_INVALID_ENUM);
        return 0;
    }
    auto* region = static_cast<BufferRegion*>(icdAllocZeroed(sizeof(BufferRegion)));
    if (!region) return 0;
    region->type = kRegionKinds[type].type;
    region->handle = NextHandle(c);
    region->next = c->bufferRegions;
    c->bufferRegions = region;
    return region->handle;
}

void icdDeleteBufferRegion(GLuint handle) {
    GLContext* c = gcCurrentContext();
    BufferRegion* region = Find(c, handle);
    if (!region) return;
    // Walks the links rather than the records, so removing the first region needs no special case.
    for (BufferRegion** link = &c->bufferRegions; *link; link = &(*link)->next) {
        if (*link == region) {
            *link = region->next;
            break;
        }
    }
    if (region->storage && c->drawable) icdFreeRegionStorage(region, c->drawable);
    // icdFreeRegionStorage has already cleared the pointer, so the description is not freed twice;
    // without a drawable it is released here.
    icdFree(region->storage);
    icdFree(region);
}

void icdReadBufferRegion(GLuint handle, GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* c = gcCurrentContext();
    BufferRegion* region = Find(c, handle);
    if (!region || x < 0 || y < 0 || width < 1 || height < 1) return;
    DrawablePrivate* d = c->drawable;
    if (!d || !d->owner) return;
    const RegionKind* kind = KindOf(region->type);
    if (!kind) return;
    // Only what lies inside the window is saved: the storage is the window's
    // size, and the region's size is the part that was read.
    const int64_t clientW = ClientWidth(d), clientH = ClientHeight(d);
    // Trims at the right edge, and the next line at the top: in a window 800 wide, x 700 with
    // width 200 saves 100 columns. An x at or past the edge gives 0 or less, and the read is
    // dropped.
    const auto w = static_cast<int32_t>(std::min<int64_t>(width, clientW - x));
    const auto h = static_cast<int32_t>(std::min<int64_t>(height, clientH - y));
    if (w < 1 || h < 1) return;

    // Storage kept for an unchanged size still fits after the window shrinks, because the window
    // held a rectangle this large when it was allocated.
    if (region->storage && (w != region->width || h != region->height)) icdFreeRegionStorage(region, d);
    if (!region->storage) {
        DrawableBuffer* buffer = AllocationBuffer(c, region->type);
        if (!buffer) return;
        if (!kind->alloc(d, buffer, region)) {
            // A failed allocation is tried once more after the context's texture entries are
            // dropped.
            icdTextureDropContextEntries(c);
            if (!kind->alloc(d, buffer, region)) return;
        }
    }
    region->x = x, region->y = y, region->width = w, region->height = h;
    const auto H = static_cast<LONG>(clientH);
    // Turns GL's bottom-up y into rows counted from the top: window height 600, y 100 and h 50
    // give rows 450 to 500. The saved part goes to the storage's top-left corner, wherever it lay
    // in the window.
    const RECT source{x, H - y - h, x + w, H - y};
    const RECT storage{0, 0, w, h};
    // Has to precede the copy, which does not go through the command buffer here and could
    // otherwise miss drawing still queued.
    icdFlushCommandBuffer(c);
    switch (region->type) {
    case kRegionFront: icdReadFrontRegion(d, c->swr.front.head.surface, &source, region, &storage); break;
    case kRegionBack: icdReadBackRegion(d, c->swr.back.head.surface, &source, region, &storage); break;
    case kRegionDepth:
        if (d->surfaceBlit) d->surfaceBlit(d, &source);
        icdReadDepthRegion(d, c->swr.depth.head.surface, &source, region, &storage);
        break;
    case kRegionStencil:
        StencilFill(c, x, y, w, h);
        icdReadStencilRegion(d, c->swr.stencil.head.surface, &source, region, &storage);
        break;
    default: break;
    }
}

void icdDrawBufferRegion(GLuint handle, GLint x, GLint y, GLsizei width, GLsizei height, GLint xDest, GLint yDest) {
    GLContext* c = gcCurrentContext();
    BufferRegion* region = Find(c, handle);
    // A region whose storage went with a failed read has nothing to draw.
    if (!region || !region->storage) return;
    DrawablePrivate* d = c->drawable;
    if (!d || !d->owner) return;
    const int64_t clientW = ClientWidth(d), clientH = ClientHeight(d);
    // The sums are made in 64 bits so that a large x plus width cannot wrap and pass the check.
    const int64_t right = int64_t{x} + width, top = int64_t{y} + height;
    // The source must lie wholly inside what was saved, but the destination needs just its
    // lower-left corner in the window. What runs past the right or top edge is clipped by the
    // copy.
    if (width <= 0 || height <= 0 || width > region->width || height > region->height || x < 0 || y < 0 ||
        right > region->width || top > region->height || xDest < 0 || yDest < 0 || xDest >= clientW ||
        yDest >= clientH)
        return;
    // Every value is bounded by the region's or the window's size here.
    const LONG RH = region->height, H = static_cast<LONG>(clientH);
    // Rows flip against the saved height here and against the window's on the next line. With 50
    // saved rows, y 10 and height 20 take rows 20 to 40; in a window 600 high, yDest 100 puts them
    // at rows 480 to 500.
    const RECT storage{x, RH - y - height, x + width, RH - y};
    const RECT dest{xDest, H - height - yDest, xDest + width, H - yDest};
    icdFlushCommandBuffer(c);
    switch (region->type) {
    case kRegionFront: icdDrawFrontRegion(d, region, &storage, c->swr.front.head.surface, &dest); break;
    case kRegionBack: icdDrawBackRegion(d, region, &storage, c->swr.back.head.surface, &dest); break;
    case kRegionDepth:
        if (d->surfaceBlit) d->surfaceBlit(d, &dest);
        icdDrawDepthRegion(d, region, &storage, c->swr.depth.head.surface, &dest);
        break;
    case kRegionStencil:
        StencilFill(c, xDest, yDest, width, height);
        // Passes the stencil record, not the depth one its storage was allocated for, because
        // DrawWriteMask picks its bits from the record it gets.
        icdDrawStencilRegion(d, region, &storage, c->swr.stencil.head.surface, &dest);
        break;
    default: break;
    }
}

// The cells carry no context: each entry point looks up the current one when called, so the same
// functions serve any table.
void icdFillBufferRegionDispatch(DispatchTable& table) {
    table.cells[kSlot_BufferRegionEnabled] = dispCell(&icdBufferRegionEnabled);
    table.cells[kSlot_NewBufferRegion] = dispCell(&icdNewBufferRegion);
    table.cells[kSlot_DeleteBufferRegion] = dispCell(&icdDeleteBufferRegion);
    table.cells[kSlot_ReadBufferRegion] = dispCell(&icdReadBufferRegion);
    table.cells[kSlot_DrawBufferRegion] = dispCell(&icdDrawBufferRegion);
}

// Resets the list head without freeing, so it suits a context that holds no regions yet; existing
// ones would be lost.
void icdClearBufferRegions(GLContext* c) { c->bufferRegions = nullptr; }

void icdFreeBufferRegions(GLContext* c) {
    for (BufferRegion* r = c->bufferRegions; r;) {
        // The link is read before the record that holds it is freed.
        BufferRegion* next = r->next;
        if (r->storage && c->drawable) icdFreeRegionStorage(r, c->drawable);
        icdFree(r->storage);
        icdFree(r);
        r = next;
    }
    c->bufferRegions = nullptr;
}
