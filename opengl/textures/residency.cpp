// Residency of texture objects. A resident object's video copy is one
// allocation booked in the shared heap; its levels lie in it back to back,
// and each level remembers the part of it still to be sent. Everything that
// changes residency runs under the DriverLock, which is recursive: `load`
// calls itself through the mipmap rebuild, and the heap's callbacks run
// while the caller holds it.
#include "opengl/textures/residency.h"

#include <algorithm>

#include "opengl/hw/deferred_stream.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/texture_residency.h"
#include "opengl/textures/mipmap_chain.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"

namespace {

void AfterAllocation(void* texture) { texLayoutResidentLevels(static_cast<TexObject*>(texture)); }
void OnEvict(void* texture) { texOnEvict(static_cast<TexObject*>(texture)); }
void SetEntry(void* texture, SharedHeapEntry* entry) {
    texSetResidencyEntry(static_cast<TexObject*>(texture), entry);
}

// One for the process: the heap calls these with the object as argument.
constexpr ResidencyCallbacks kCallbacks = {&AfterAllocation, &OnEvict, &SetEntry};

void SetState(TexObject* t, uint32_t state) {
    if (t->residency) t->residency->contentState = state;
}

bool HoldsOwnCopy(const TexObject* t) {
    const uint32_t state = texResidencyState(t);
    return state != kResidencyNone && state != kResidencyPbuffer;
}

// A video copy a back end's fast path wrote ahead of the host image is read
// home first: once the memory goes, the host image is all there is.
void BringHome(GLContext* c, TexObject* t) {
    if (texResidencyState(t) == kResidencyAhead && !c->destroying && c->backend.prepareTextureLevels)
        c->backend.prepareTextureLevels(c, t);
}

// The memory goes back to the heap; the booking stays.
void GiveBack(GLContext* c, TexObject* t) {
    t->owner = c;
    icdTextureRelease(c, t->residency);
    SetState(t, kResidencyNone);
    t->laidOutLevels = 0;
}

uint32_t LevelLimit(const GLContext* c) { return c->limits.maxTextureLevels ? c->limits.maxTextureLevels : 12; }

TexRegion WholeLevel(const TexLevel* r) {
    return TexRegion{0, 0, 0, uint32_t(r->width), uint32_t(r->height), uint32_t(r->depth)};
}

// The bounding box of two regions, axis by axis (unsigned, as the regions are).
void Grow(uint32_t& origin, uint32_t& extent, uint32_t o, uint32_t e) {
    const uint32_t from = std::min(origin, o);
    const uint32_t to = std::max(origin + extent, o + e);
    origin = from;
    extent = to - from;
}

// Automatic mipmaps: a new base level makes the chain above it stale.
void NoteBaseLevelChange(GLContext* c, TexObject* t, uint32_t level, uint32_t face) {
    if (!t->params.generateMipmap || int32_t(level) != t->params.baseLevel) return;
    if (texResidencyState(t) == kResidencyAhead) SetState(t, kResidencyDirty);
    if (face < kTexMaxFaces && !t->facePrepared[face]) {
        texUncompressAutoLevels(c, t, int32_t(level));
        t->facePrepared[face] = 1;
    }
    t->mipmapsStale = 1;
}

// Finishes the owner's deferred command stream before the CPU writes a
// new resident copy.
void FinishDeferred(GLContext* c) { hwFinishDeferredStream(c); }

}  // namespace

uint32_t texResidencyState(const TexObject* texture) {
    return texture->residency ? texture->residency->contentState : kResidencyNone;
}

void texClearReferenced(TexObject* texture) {
    if (texture->residency) texture->residency->pinned = 0;
}

void texSetResidencyFamily(GLContext* context, TexObject* t) {
    if (context->textures.hostTextures) {
        t->load = &texLoadHostTexture;
        t->unload = &texUnloadHostTexture;
        t->levelChanged = &texLevelChangedHost;
    } else {
        t->load = &texMakeResident;
        t->unload = &texUnloadResident;
        t->levelChanged = &texLevelChangedResident;
    }
}

void texGiveBackResidentCopy(GLContext* context, TexObject* t) {
    if (context->textures.hostTextures) return;
    IcdDriverLock lock;
    if (!HoldsOwnCopy(t)) return;
    BringHome(context, t);
    GiveBack(context, t);
}

void texDropResidency(GLContext* context, TexObject* t) {
    if (!t->residency) return;
    IcdDriverLock lock;
    if (HoldsOwnCopy(t)) GiveBack(context, t);
    // A pbuffer's memory stays the pbuffer's: only the booking goes.
    if (t->residency && context->heapClient) icdSharedHeapRemoveEntry(&context->heapClient->heap, t->residency);
    t->residency = nullptr;
}

uint32_t texRegisterSharedEntry(GLContext* context, TexObject* t) {
    IcdDriverLock lock;
    if (t->residency) return 1;
    if (!context->heapClient) return 0;
    return icdSharedHeapAddEntry(&context->heapClient->heap, &OnEvict, &SetEntry, t, &t->residency) && t->residency ? 1 : 0;
}

void texSetResidencyEntry(TexObject* texture, SharedHeapEntry* entry) { texture->residency = entry; }

uint32_t texMakeResident(GLContext* context, TexObject* t, uint32_t) {
    IcdDriverLock lock;
    t->owner = context;
    // The first three generations cannot sample a texture border; the
    // drawable's device says which generation draws.
    const int32_t generation = context->drawable ? context->drawable->adapter.generation : int32_t(context->generation);
    if (t->hasBorder && generation >= 1 && generation <= 3) {
        SetState(t, kResidencyNone);
        return 0;
    }
    uint32_t state = texResidencyState(t);
    // A dirty copy whose memory went (another process took it) is laid out
    // afresh.
    if (state == kResidencyDirty && t->residency->block == 0) state = kResidencyNone;
    switch (state) {
    case kResidencyResident: break;
    case kResidencyDirty: texLayoutResidentLevels(t); break;
    case kResidencyPbuffer:
    case kResidencyAhead: texRegenerateMipmaps(context, t); return state;
    default: {
        // Without the generation's size there is no copy to make: the
        // texture is drawn in software.
        if (!context->backend.computeTextureLevelOffset) {
            SetState(t, kResidencyNone);
            return 0;
        }
        const uint32_t size = context->backend.computeTextureLevelOffset(context, t);
        const ContextOptions& o = context->options;
        if (!icdTextureMakeResident(context, &kCallbacks, size, o.textureLocalAllowed != 0, o.textureAgpAllowed != 0, t,
                                    &t->residency)) {
            SetState(t, kResidencyNone);
            return 0;
        }
        if (t->residency) t->residency->pinned = 1;
        break;
    }
    }
    SetState(t, kResidencyResident);
    texRegenerateMipmaps(context, t);
    return 1;
}

void texLayoutResidentLevels(TexObject* t) {
    SharedHeapEntry* e = t->residency;
    GLContext* c = t->owner;
    if (!e || !c) return;
    uintptr_t cpu = e->placement[0];
    uint32_t gpu = e->placement[1];
    FinishDeferred(c);
    const BackendProcs& b = c->backend;
    if (t->dimensions == 3 && b.mapTexture3DLevels) {
        b.mapTexture3DLevels(t, reinterpret_cast<uint8_t*>(cpu), gpu);
        return;
    }
    if (t->targetKind == int32_t(kTexTargetCube) && b.mapCubeTextureLevels) {
        b.mapCubeTextureLevels(t, reinterpret_cast<uint8_t*>(cpu), gpu);
        return;
    }
    uint32_t minWidth = 0, minHeight = 0;
    if (b.computeTexturePitch && t->levels) b.computeTexturePitch(t, t->levels[0], &minWidth, &minHeight);
    // Only level 0 unless a mipmap filter samples the chain; a base level
    // past the level records lays out nothing.
    const int32_t limit = int32_t(LevelLimit(c));
    int32_t first = 0, last = 0;
    if (texIsMipmapFilter(t->params.minFilter) && t->targetKind != int32_t(kTexTargetRectangle)) {
        first = t->params.baseLevel;
        last = std::min(t->levelCount - 1, t->params.maxLevel);
    }
    first = std::max(first, 0);
    last = std::min(last, limit - 1);
    t->laidOutLevels = 0;
    for (int32_t l = first; l <= last; ++l) {
        TexLevel* r = texLevelOf(c, t, l);
        if (!r || !r->upload) break;
        r->residentCpuAddress = reinterpret_cast<uint8_t*>(cpu);
        r->residentGpuAddress = gpu;
        if (b.placeTextureLevel) b.placeTextureLevel(t, uint32_t(l));
        const TexRegion& u = r->uploadRegion;
        r->upload(c, t, r, uint32_t(l), int32_t(u.x), int32_t(u.y), int32_t(u.width), int32_t(u.height));
        r->uploadRegion = WholeLevel(r);
        // Only a 3D object without a mapper of its own lays its slices out
        // here, one after another; a bordered 2D level records a depth of 3
        // but holds one plane.
        const int64_t slices = t->dimensions == 3 ? std::max<int64_t>(r->depth, 1) : 1;
        const int64_t bytes = int64_t(r->bitsPerTexel) * std::max<int64_t>(r->height, minHeight) *
                              std::max<int64_t>(r->width, minWidth) * slices / 8;
        cpu += uintptr_t(bytes);
        gpu += uint32_t(bytes);
        ++t->laidOutLevels;
    }
}

uint32_t texLevelChangedResident(GLContext* context, TexObject* t, uint32_t level, uint32_t face, int32_t x,
                                 int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth) {
    t->owner = context;
    TexLevel* r = texLevelOf(context, t, int32_t(level));
    const uint32_t state = texResidencyState(t);
    if (r && state == kResidencyResident) {
        r->uploadRegion = TexRegion{uint32_t(x), uint32_t(y), uint32_t(z), uint32_t(width), uint32_t(height),
                                    uint32_t(depth)};
        SetState(t, kResidencyDirty);
    } else if (r && state == kResidencyDirty) {
        TexRegion& g = r->uploadRegion;
        Grow(g.x, g.width, uint32_t(x), uint32_t(width));
        Grow(g.y, g.height, uint32_t(y), uint32_t(height));
        Grow(g.z, g.depth, uint32_t(z), uint32_t(depth));
    }
    NoteBaseLevelChange(context, t, level, face);
    return 1;
}

void texRegenerateMipmaps(GLContext* context, TexObject* t) {
    if (!t->params.generateMipmap || !t->mipmapsStale || !texIsMipmapFilter(t->params.minFilter)) return;
    const BackendProcs& b = context->backend;
    if (!(b.generateMipmaps && b.generateMipmaps(context, t, t->params.baseLevel))) {
        texDropShortLayout(context, t);
        const uint32_t state = texResidencyState(t);
        if (state == kResidencyAhead && b.prepareTextureLevels) b.prepareTextureLevels(context, t);
        if (state != kResidencyPbuffer) {
            texBuildMipmapChain(context, t, t->params.baseLevel);
            t->mipmapsStale = 0;
            SetState(t, kResidencyDirty);
            // The nested call finds the copy dirty and sends the new levels.
            t->load(context, t, t->loadArgument);
        }
    }
    t->mipmapsStale = 0;
}

void texBuildOwedMipmaps(GLContext* context, TexObject* t) {
    if (!t->params.generateMipmap || !t->mipmapsStale || texResidencyState(t) == kResidencyPbuffer) return;
    // The chain is built from the base level as the host holds it.
    BringHome(context, t);
    texBuildMipmapChain(context, t, t->params.baseLevel);
    t->mipmapsStale = 0;
    if (texResidencyState(t) == kResidencyResident) SetState(t, kResidencyDirty);
}

void texDropShortLayout(GLContext* context, TexObject* t) {
    // The levels a layout places: base up to the smaller of the max level
    // and the chain's last. Counting the chain from level 0 instead would
    // find every copy with a base level above 0 short, and send it again
    // before each draw.
    const int32_t needed =
        std::max(0, std::min(t->params.maxLevel - t->params.baseLevel + 1, t->levelCount - t->params.baseLevel));
    if (texIsMipmapFilter(t->params.minFilter) && t->laidOutLevels < needed) t->unload(context, t);
}

void texOnEvict(TexObject* t) {
    GLContext* c = t->owner;
    const bool ownerAlive = c && !c->destroying;
    const uint32_t state = texResidencyState(t);
    if (state == kResidencyAhead && ownerAlive && c->backend.prepareTextureLevels)
        c->backend.prepareTextureLevels(c, t);
    // Unless the chip uploads by blits, the CPU writes AGP textures
    // directly: the GPU must be done with the memory before another
    // texture's texels land in it.
    const bool cpuWrites = ownerAlive && !(c->drawable && c->drawable->blitTextureUploads);
    if (t->residency && t->residency->pool == 1 && cpuWrites && c->backend.finish) c->backend.finish(c);
    // An object whose owner has gone keeps its levels; it is sent whole
    // all the same.
    if (state == kResidencyDirty && t->levels) {
        const int32_t levels = c ? std::min(t->levelCount, int32_t(LevelLimit(c))) : t->levelCount;
        for (int32_t l = 0; l < levels; ++l) t->levels[l]->uploadRegion = WholeLevel(t->levels[l]);
    }
    SetState(t, kResidencyNone);
    // Levels a back end built lived only in the video copy.
    if (!t->mipmapsStale) t->mipmapsStale = 1;
}

uint32_t texUnloadResident(GLContext* context, TexObject* t) {
    IcdDriverLock lock;
    if (!HoldsOwnCopy(t)) return 1;
    BringHome(context, t);
    GiveBack(context, t);
    return 1;
}

uint32_t texLoadHostTexture(GLContext* context, TexObject* t, uint32_t) {
    texRegenerateMipmaps(context, t);
    t->hostLoaded = 1;
    return 1;
}

uint32_t texUnloadHostTexture(GLContext*, TexObject* t) {
    t->hostLoaded = 0;
    return 1;
}

uint32_t texLevelChangedHost(GLContext* context, TexObject* t, uint32_t level, uint32_t face, int32_t, int32_t,
                             int32_t, int32_t, int32_t, int32_t) {
    NoteBaseLevelChange(context, t, level, face);
    return 1;
}

namespace {

// The host path samples the host copy's levels: automatic mipmaps a texture
// that is not made resident still needs are built there, in software.
void RebuildHostLevels(GLContext* c, TexObject* t) {
    if (!t->params.generateMipmap || !t->mipmapsStale || !texIsMipmapFilter(t->params.minFilter)) return;
    texBuildMipmapChain(c, t, t->params.baseLevel);
    t->mipmapsStale = 0;
}

}  // namespace

bool texValidateBoundTextures(GLContext* context) {
    TextureState& s = context->textures;
    // Units past the highest one ever made active or enabled have never
    // sampled anything.
    const uint32_t units = std::min<uint32_t>(std::max(context->gl.en.textureUnitsInUse, 1u), kGcMaxTextureUnits);
    // Drawing into a buffer the chip cannot reach goes to software anyway:
    // no texture needs video memory for it.
    const HwBufferSelection& buffers = context->hwValidation.buffers;
    if (buffers.bufferCode & ~buffers.drawBits & kHwBufferBoth) {
        for (uint32_t u = 0; u < units; ++u)
            if (TexObject* t = s.current[u]) RebuildHostLevels(context, t);
        return true;
    }
    for (uint32_t u = 0; u < units; ++u) {
        TexObject* t = s.current[u];
        if (!t) continue;
        texDropShortLayout(context, t);
        if (texResidencyState(t) == kResidencyResident) {
            t->residency->pinned = 1;
            continue;
        }
        if (!t->load(context, t, t->loadArgument)) {
            // The draw goes to the host path, which samples every unit:
            // this one and those not yet visited need their levels built.
            for (uint32_t v = u; v < units; ++v)
                if (TexObject* later = s.current[v]) RebuildHostLevels(context, later);
            return false;
        }
    }
    return true;
}
