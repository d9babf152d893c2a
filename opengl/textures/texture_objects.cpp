/*
 * Builds texture objects, gives them their level records and tears them down again. Creation takes
 * one zeroed block for the object and its hardware state, sets defaults, then uses the target kind
 * to pick dimensions, face count and level allocator before a second block is made for the level
 * records. Later work arrives through the procedures stored in the object and acts on the face
 * that `levels` points at. Texel storage is separate for each level, so release frees it before
 * the level block, and the object itself last.
 */
#include "opengl/textures/texture_objects.h"

#include <cfloat>
#include <cstring>
#include <new>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/image_store.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/texture_params.h"

namespace {

struct KindRow {
    uint32_t kind;
    int32_t dimensions;
    int32_t faceCount;
    TexAllocLevelProc allocLevel;
};
// Indexed by kind without comparing the first column, so the row order must follow the kTexTarget
// values.
constexpr KindRow kKinds[kTexTargetCount] = {
    {kTexTarget1D, 1, 1, &texAllocLevel},
    {kTexTarget2D, 2, 1, &texAllocLevel},
    {kTexTargetProxy1D, 1, 1, &texProxyLevel},
    {kTexTargetProxy2D, 2, 1, &texProxyLevel},
    {kTexTarget3D, 3, 1, &texAllocLevel},
    {kTexTargetProxy3D, 3, 1, &texProxyLevel},
    {kTexTargetCube, 2, kTexMaxFaces, &texAllocLevel},
    {kTexTargetProxyCube, 2, kTexMaxFaces, &texProxyCubeLevel},
    {kTexTargetRectangle, 2, 1, &texAllocLevel},
    {kTexTargetProxyRectangle, 2, 1, &texProxyLevel},
};

// Block size, cell layout and the release walk all use this count, so it must not change while an
// object lives. A limit of zero counts as 12.
uint32_t MaxLevels(const GLContext* c) { return c->limits.maxTextureLevels ? c->limits.maxTextureLevels : 12; }

// One block per object: the pointer cells of every face, then the records
// in the same order.
size_t LevelBlockBytes(const GLContext* c, int32_t faces) {
    // With 12 levels, a cube map's six faces take 72 pointers followed by 72 records.
    return size_t(faces) * MaxLevels(c) * (sizeof(TexLevel*) + sizeof(TexLevel));
}

bool MakeLevelBlock(GLContext* c, TexObject* t) {
    const uint32_t levels = MaxLevels(c);
    void* block = c->ws.allocZeroed(LevelBlockBytes(c, t->faceCount));
    if (!block) return false;
    auto** cells = static_cast<TexLevel**>(block);
    auto* records = reinterpret_cast<TexLevel*>(cells + size_t(t->faceCount) * levels);
    for (int32_t f = 0; f < t->faceCount; ++f) {
        t->faceLevels[f] = cells + size_t(f) * levels;
        for (uint32_t l = 0; l < levels; ++l) {
            // Face f, level l sits at f * levels + l: with 12 levels, face 2 level 3 is record 27.
            TexLevel* record = new (&records[size_t(f) * levels + l]) TexLevel{};
            // A level never specified reports internal format 1, GL's initial value.
            record->internalFormat = 1;
            t->faceLevels[f][l] = record;
        }
    }
    t->levels = t->faceLevels[0];
    return true;
}

void SetDefaults(TexObject* t, uint32_t kind) {
    // Rectangle textures do not support repeating wrap modes, so their default is clamp to edge.
    texDefaultParameters(&t->params, kind == kTexTargetRectangle ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    t->minLodScale = -FLT_MAX;
    t->maxLodScale = FLT_MAX;
}

}  // namespace

int32_t texKindDimensions(uint32_t kind) { return kind < kTexTargetCount ? kKinds[kind].dimensions : 2; }

TexLevel* texLevelOf(const GLContext* context, const TexObject* texture, int32_t level) {
    if (!texture || !texture->levels || level < 0 || uint32_t(level) >= MaxLevels(context)) return nullptr;
    return texture->levels[level];
}

void texInitTextureModule(GLContext* context) {
    context->textures.createTextureObject = &texCreateObject;
}

TexObject* texCreateObject(GLContext* context, GLuint name, uint32_t kind) {
    void* block = context->ws.allocZeroed(sizeof(TexObject) + context->textureHwStateSize);
    if (!block) return nullptr;
    auto* t = new (block) TexObject{};
    // Points into the object's own block, so it is never freed separately.
    t->hwState = reinterpret_cast<uint8_t*>(t) + sizeof(TexObject);
    t->faceCount = 1;
    t->owner = context;
    t->refCount = 1;
    t->targetKind = int32_t(kind);
    t->release = &texReleaseObject;
    texSetResidencyFamily(context, t);
    t->name = t->nameCopy = name;
    t->priority = 1.0f;
    SetDefaults(t, kind);
    // The hook runs once defaults are set but before any level record exists.
    if (context->backend.resetTextureParameters) context->backend.resetTextureParameters(context, t);
    if (kind < kTexTargetCount) {
        t->dimensions = kKinds[kind].dimensions;
        t->allocLevel = kKinds[kind].allocLevel;
        // Must precede MakeLevelBlock, which sizes the block by it.
        t->faceCount = kKinds[kind].faceCount;
    }
    t->freeLevel = &texFreeLevel;
    t->storeImage = &texStoreImageDefault;
    t->copyImage = &texStoreCopiedImage;
    if (!MakeLevelBlock(context, t)) {
        context->ws.free(t);
        return nullptr;
    }
    // The new object compares nothing and fails nothing.
    context->textures.stateWords[texActiveUnit(context)][0] &= ~0x380000u;
    return t;
}

void* texAllocLevel(GLContext* context, TexObject* texture, uint32_t level, GLenum internalFormat, int32_t width,
                    int32_t height, int32_t depth, int32_t border, uint32_t dimensions) {
    // A new level changes the layout: a resident copy never survives it.
    texGiveBackResidentCopy(context, texture);
    void* storage =
        texAllocLevelStorage(context, texture, level, internalFormat, width, height, depth, border, dimensions);
    // Without storage or a texel format, the upload fields stay untouched and the backend is not
    // told.
    if (!texture->texelFormat || !storage) return storage;
    TexLevel* r = texture->levels[level];
    r->upload = context->backend.uploadTextureImage;
    r->bitsPerTexel = r->format->bitsPerTexel;
    // Whole bytes only: 16 bits give 2, while 4 bits give 0.
    r->bytesPerTexel = r->bitsPerTexel / 8;
    r->uploadRegion = r->allocRegion = TexRegion{0, 0, 0, uint32_t(r->width), uint32_t(r->height), uint32_t(r->depth)};
    r->compressed = r->formatId >= kTexelIdDxt1 && r->formatId <= kTexelIdDxt5;
    if (context->backend.textureLevelAllocated) context->backend.textureLevelAllocated(context, texture, level);
    return storage;
}

void texFreeLevel(GLContext* context, TexObject* texture, uint32_t level) {
    TexLevel* r = texLevelOf(context, texture, int32_t(level));
    if (!r || !r->data) return;
    context->ws.free(r->data);
    // Cleared so a second call does nothing; the record's size and format stay.
    r->data = nullptr;
}

// The reference count is not consulted here, so the caller must know that nobody still uses the
// object.
void texReleaseObject(GLContext* context, TexObject* texture) {
    texDropResidency(context, texture);
    const uint32_t levels = MaxLevels(context);
    for (int32_t f = 0; f < texture->faceCount; ++f) {
        if (!texture->faceLevels[f]) continue;
        for (uint32_t l = 0; l < levels; ++l) {
            TexLevel*& cell = texture->faceLevels[f][l];
            if (cell && cell->data) context->ws.free(cell->data);
            cell = nullptr;
        }
    }
    // Face 0's cells start the block, so this one call frees the pointers and records of every
    // face.
    if (texture->faceLevels[0]) context->ws.free(texture->faceLevels[0]);
    TextureState& s = context->textures;
    for (uint32_t u = 0; u < kGcMaxTextureUnits; ++u) {
        // Units still bound to the object are emptied, or they would keep a dangling pointer.
        if (s.current[u] != texture) continue;
        s.current[u] = nullptr;
        s.samples[u] = 0;
        s.stateWords[u][0] &= ~kTexWordInUse;
    }
    context->ws.free(texture);
}
