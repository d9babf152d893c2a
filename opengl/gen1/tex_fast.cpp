#include "opengl/gen1/tex_fast.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "opengl/core/viewport.h"
#include "opengl/gen1/blit.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/tex_storage.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/shared_heap.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/video_memory.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/sw_buffers.h"
#include "opengl/textures/texel_format.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"
#include "opengl/textures/textures.h"
#include "platform/core/types.h"

namespace {

constexpr uint32_t kCacheFlush = 0xC97;
constexpr uint32_t kWaitControl = 0x5C8;
constexpr uint32_t kTextureCacheFlush = 0xD0B;
// The read buffer's 32-bit pixels, blue first: the one texel layout a blit
// from it gives back unchanged.
constexpr int32_t kTexelIdBgra8 = 7;
constexpr uint32_t kMaxLevels = 12;

bool IsCube(const TexObject* t) { return t->targetKind == int32_t(kTexTargetCube); }

// One- and two-dimensional images and cube faces; 3D and rectangle
// textures keep to the general path.
bool KindTaken(const TexObject* t) {
    return t->targetKind == int32_t(kTexTarget1D) || t->targetKind == int32_t(kTexTarget2D) || IsCube(t);
}

uint32_t TexelBytes(const TexLevel* r) { return uint32_t(std::max(r->bitsPerTexel, 0)) / 8; }

// The surface kind the 2D engine moves texels of this size as; -1 for none.
int32_t BlitKind(const TexLevel* r) {
    if (r->compressed) return -1;
    switch (TexelBytes(r)) {
    case 2: return kSurface565;
    case 4: return kSurface8888;
    default: return -1;
    }
}

// The levels the resident copy holds: level 0 of every cube face; else the
// run the layout placed, from the base level under a mipmap filter.
uint32_t FirstLaidOut(const TexObject* t) {
    if (IsCube(t) || !texIsMipmapFilter(t->params.minFilter) || t->targetKind == int32_t(kTexTargetRectangle))
        return 0;
    return uint32_t(std::max(t->params.baseLevel, 0));
}

TexLevel* LaidOutLevel(const GLContext* c, const TexObject* t, uint32_t level) {
    if (!t->residency || t->laidOutLevels < 1) return nullptr;
    const uint32_t first = FirstLaidOut(t);
    const uint32_t count = IsCube(t) ? 1 : uint32_t(t->laidOutLevels);
    if (level < first || level >= first + count || level >= kMaxLevels) return nullptr;
    TexLevel* r = texLevelOf(c, t, int32_t(level));
    return r && r->data && r->residentGpuAddress ? r : nullptr;
}

// The level's resident copy as a blit destination, with the rectangle of
// `width` x `height` at (left, top); false when the blit cannot write it.
bool LevelView(const GLContext* c, const TexObject* t, uint32_t level, int32_t left, int32_t top, int32_t width,
               int32_t height, SurfaceDesc* view) {
    if (!KindTaken(t)) return false;
    const TexLevel* r = LaidOutLevel(c, t, level);
    if (!r) return false;
    const int32_t kind = BlitKind(r);
    if (kind < 0 || width <= 0 || height <= 0 || left < 0 || top < 0 || left > r->width - width ||
        top > r->height - height)
        return false;
    uint32_t pitch = 0, tiling = 0;
    gen1TexBlitDestination(t, r, level, &pitch, &tiling);
    *view = SurfaceDesc{};
    view->gpuOffset = r->residentGpuAddress;
    view->width = r->width;
    view->height = r->height;
    view->pitchBytes = int32_t(pitch);
    view->pitchPixels = int32_t(pitch / TexelBytes(r));
    view->surfaceKind = kind;
    view->tiling = int32_t(tiling);
    view->rect = RECT{left, top, left + width, top + height};
    return true;
}

// The general path applies the pixel transfer to what it copies; the blit
// moves the pixels as they are.
bool PlainTransfer(const GLContext* c) {
    const PixelTransferState& p = c->pixelTransfer;
    const float scales[4] = {p.redScale, p.greenScale, p.blueScale, p.alphaScale};
    const float biases[4] = {p.redBias, p.greenBias, p.blueBias, p.alphaBias};
    for (int k = 0; k < 4; ++k)
        if (scales[k] != 1.0f || biases[k] != 0.0f) return false;
    return !p.mapColor;
}

// A surface of the drawable's own in video memory, of 32-bit pixels.
bool ChipSurface(const DrawableBuffer* s) {
    return s && s->videoBacked && s->ownStorage && s->surfaceKind == kSurface8888;
}

// The texture caches see what the 2D engine wrote.
void FlushTextureCache(GLContext* c) {
    gen1WriteRegister(c, kTextureCacheFlush, 0xF);
    gen1WriteRegister(c, kWaitControl, 0x10000);
}

// The clipped read rectangle of the descriptor into the level.
bool CopyReadRect(GLContext* c, TexObject* t, uint32_t level, const PixelXferDesc* d) {
    // Only a copy that matches the host image may run ahead of it: pending
    // uploads would be lost, and an automatic mipmap chain must be rebuilt
    // from the new base image on the host.
    const uint32_t state = texResidencyState(t);
    if (state != kResidencyResident && state != kResidencyAhead) return false;
    if (t->params.generateMipmap && int32_t(level) == t->params.baseLevel) return false;
    const TexLevel* r = texLevelOf(c, t, int32_t(level));
    if (!r || r->formatId != kTexelIdBgra8) return false;
    DrawablePrivate* drawable = c->drawable;
    const SwColorBuffer* read = c->swr.read ? c->swr.read : &c->swr.front;
    const DrawableBuffer* surface = read->head.surface;
    if (!drawable || !ChipSurface(surface)) return false;
    // Without alpha bits the fourth byte is not the window's: GL reads
    // alpha 1.0 there, which a blit would not give.
    if (!read->hasAlpha) return false;
    const int32_t width = d->width, height = d->height;
    SurfaceDesc target{};
    if (!LevelView(c, t, level, d->dest.skipPixels, d->dest.skipRows, width, height, &target)) return false;

    // The descriptor's first pixel is the lowest GL row of the rectangle; a
    // flipped buffer keeps it last, so the rows go into the level reversed.
    const bool flipped = gcDrawableFlipped(c);
    const int32_t sx = int32_t(std::trunc(d->readX)) - c->limits.windowBiasX;
    const int32_t sy = int32_t(std::trunc(d->readY)) - c->limits.windowBiasY;
    const int32_t top = flipped ? sy - (height - 1) : sy;
    if (sx < 0 || top < 0 || sx > surface->width - width || top > surface->height - height) return false;
    SurfaceDesc source{};
    icdDescribeBuffer(drawable, surface, &source);
    // The texture is off the screen: no window clip applies to its writes.
    source.useWriteMask = 0;
    source.rect = RECT{sx, top, sx + width, top + height};

    // What the 3D engine drew reaches memory before the 2D engine reads it.
    gen1WriteRegister(c, kCacheFlush, 3);
    gen1WriteRegister(c, kWaitControl, 0x30000);
    if (!gen1BlitTextureImage(c, t, level, &source, target.rect.left, target.rect.top,
                              flipped ? gen1blit::kReverseRows : 0u))
        return false;
    FlushTextureCache(c);
    // The host image is behind until prepareTextureLevels reads it back.
    t->residency->contentState = kResidencyAhead;
    return true;
}

// Bytes of the resident copy a level's layout spans from its start: whole
// bands of 8 macro-tile rows, two rows a micro-tiled row.
uint64_t LayoutExtent(const Gen1TexLayout& layout, uint32_t height) {
    uint64_t rows = layout.micro ? (uint64_t(height) + 1) / 2 : height;
    if (layout.macro) rows = (rows + 7) / 8 * 8;
    return rows * layout.pitch;
}

// Reads one level's resident copy into its host image; a level whose layout
// would run past the copy's memory (its record changed since it was laid
// out) is left alone.
void ReadBackLevel(const TexObject* t, TexLevel* r, uint32_t level) {
    if (!r || !r->data || !r->residentCpuAddress || r->compressed) return;
    const uint32_t bytes = TexelBytes(r);
    if (bytes != 1 && bytes != 2 && bytes != 4) return;
    const Gen1TexLayout layout = gen1TexCpuLayout(t, r, level);
    const uint32_t width = uint32_t(std::max(r->width, 0)), height = uint32_t(std::max(r->height, 0));
    const uintptr_t start = t->residency->placement[0], at = reinterpret_cast<uintptr_t>(r->residentCpuAddress);
    if (at < start || at - start + LayoutExtent(layout, height) > t->residency->bytes) return;
    const size_t rowBytes = size_t(width) * bytes;
    auto* host = static_cast<uint8_t*>(r->data);
    const uint8_t* video = r->residentCpuAddress;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(host + y * rowBytes + size_t(x) * bytes, video + gen1TexTiledOffset(layout, x * bytes, y),
                        bytes);
}

}  // namespace

bool gen1BlitTextureImage(GLContext* c, TexObject* t, uint32_t level, SurfaceDesc* source, int32_t left, int32_t top,
                          uint32_t flags) {
    if (!c || !t || !source) return false;
    const RECT& s = source->rect;
    SurfaceDesc target{};
    if (!LevelView(c, t, level, left, top, s.right - s.left, s.bottom - s.top, &target)) return false;
    CopyRequest request{source, &target, flags, nullptr};
    return gen1EmitBlit(c, &request);
}

bool gen1TexImageFast(GLContext* c, TexObject* t, PixelXferDesc* d, uint32_t level, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t) {
    if (!c || !t || !d || c->options.fastPathsOff || !PlainTransfer(c)) return false;
    return CopyReadRect(c, t, level, d);
}

bool gen1TexSubImageFast(GLContext* c, TexObject* t, PixelXferDesc* d, uint32_t level, int32_t xoffset,
                         int32_t yoffset, int32_t zoffset, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!c || !t || zoffset < 0) return false;
    TexLevel* r = texLevelOf(c, t, int32_t(level));
    if (!r || !r->data) return false;
    void* image = r->data;
    const size_t slice = size_t(TexelBytes(r)) * size_t(std::max(r->width, 0)) * size_t(std::max(r->height, 0));
    r->data = static_cast<uint8_t*>(image) + slice * size_t(zoffset);
    const bool done = gen1TexImageFast(c, t, d, level, xoffset, yoffset, x, y, width, height);
    // The record owns its storage from the first slice on, whatever the copy did.
    r->data = image;
    return done;
}

bool gen1CopyTextureImageFast(GLContext* c, TexObject* t, uint32_t level) {
    if (!c || !t || !c->drawable || c->options.fastPathsOff || IsCube(t) || !KindTaken(t)) return false;
    // A copy ahead of the host image must not be overwritten by it.
    const uint32_t state = texResidencyState(t);
    if (state != kResidencyResident && state != kResidencyDirty) return false;
    const uint32_t base = uint32_t(std::max(t->params.baseLevel, 0));
    const uint32_t last = std::min<uint32_t>(level, uint32_t(std::max(t->levelCount - 1, 0)));
    TempSurface temps[kMaxLevels] = {};
    uint32_t used = 0;
    bool done = base <= last;
    for (uint32_t l = base; done && l <= last && l < kMaxLevels; ++l) {
        TexLevel* r = LaidOutLevel(c, t, l);
        if (!r || BlitKind(r) < 0) {
            done = false;
            break;
        }
        TempSurface& temp = temps[used];
        temp.width = uint32_t(r->width);
        temp.height = uint32_t(r->height);
        temp.surfaceKind = BlitKind(r);
        const size_t rowBytes = size_t(r->width) * TexelBytes(r);
        if (!icdAllocSurface(c->drawable, &temp, 0) || !temp.address || temp.pitchBytes < rowBytes) {
            done = false;
            if (temp.blockId) ++used;
            break;
        }
        ++used;
        auto* rows = Ulong32ToPtr<uint8_t>(temp.address);
        for (int32_t y = 0; y < r->height; ++y)
            std::memcpy(rows + size_t(y) * temp.pitchBytes, static_cast<const uint8_t*>(r->data) + size_t(y) * rowBytes,
                        rowBytes);
        SurfaceDesc source{};
        source.gpuOffset = temp.gpuOffset;
        source.width = r->width;
        source.height = r->height;
        source.pitchBytes = int32_t(temp.pitchBytes);
        source.pitchPixels = int32_t(temp.pitchPixels);
        source.surfaceKind = temp.surfaceKind;
        source.tiling = int32_t(temp.tilingBits & 3);
        source.rect = RECT{0, 0, r->width, r->height};
        done = gen1BlitTextureImage(c, t, l, &source, 0, 0, 0);
    }
    if (used) {
        if (done) FlushTextureCache(c);
        // The temporary surfaces go once the chip has read them. A chip
        // that did not finish within the wait's bound answers for no level:
        // the general path sends them again.
        icdFlushCommandBuffer(c);
        if (icdWaitForLastSubmit(c) != 0) done = false;
        for (uint32_t i = 0; i < used; ++i) {
            const SurfaceFreeRecord free{&temps[i], 0, 0, 0};
            icdFreeSurface(c->drawable, &free);
        }
    }
    return done;
}

void gen1TileTextureLevels(GLContext* c, TexObject* t) {
    if (!c || !t || !t->residency || t->laidOutLevels < 1) return;
    if (c->backend.finish) c->backend.finish(c);
    if (IsCube(t)) {
        for (int32_t f = 1; f < t->faceCount && f < int32_t(kTexMaxFaces); ++f)
            if (t->faceLevels[f]) ReadBackLevel(t, t->faceLevels[f][0], 0);
    } else if (t->dimensions < 3 && t->levels) {
        const uint32_t first = FirstLaidOut(t);
        const uint32_t end = std::min<uint32_t>(first + uint32_t(t->laidOutLevels), kMaxLevels);
        for (uint32_t l = first; l < end && int32_t(l) < t->levelCount; ++l) ReadBackLevel(t, t->levels[l], l);
    }
    if (texResidencyState(t) == kResidencyAhead) t->residency->contentState = kResidencyResident;
}

void gen1InstallTextureFastPaths(GLContext* context) {
    BackendProcs& b = context->backend;
    b.prepareTextureLevels = &gen1TileTextureLevels;
    b.texImageFast = &gen1TexImageFast;
    b.texSubImageFast = &gen1TexSubImageFast;
    b.copyTextureImage = &gen1CopyTextureImageFast;
}
