// Level storage: every size check comes before any change, and every size
// is 64-bit, so a refused level leaves the object as it was and a level
// count never passes the context's level limit.
#include <algorithm>
#include <cstdint>

#include "opengl/core/errors.h"
#include "opengl/core/matrix_math.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"

namespace {

uint64_t Positive(int32_t v) { return v > 0 ? uint64_t(v) : 0; }

// The size limit of an object's kind on every axis of level 0.
uint64_t SizeLimit(const GLContext* c, int32_t kind) {
    switch (kind) {
    case kTexTarget3D:
    case kTexTargetProxy3D: return c->limits.maxTextureSize3D;
    case kTexTargetCube:
    case kTexTargetProxyCube: return c->limits.maxCubeMapSize;
    default: return c->limits.maxTextureSize;
    }
}

bool IsRectangle(int32_t kind) { return kind == kTexTargetRectangle || kind == kTexTargetProxyRectangle; }

void StoreBaseFormatCode(GLContext* c, TexObject* t, GLenum base, bool intoUnit) {
    t->baseFormatCode = texBaseFormatCode(base, t->params.depthMode);
    if (intoUnit) texStoreUnitBaseFormat(c, t);
}

// The sizes and format a level reports; a null row clears the format.
void SetLevelFormat(TexLevel* r, int32_t width, int32_t height, int32_t depth, int32_t border,
                    GLenum internalFormat, GLenum base, const TexelFormat* f) {
    r->width = width;
    r->height = height;
    r->depth = depth;
    r->border = border;
    r->internalFormat = internalFormat;
    r->baseFormat = base;
    r->formatId = f ? f->id : 0;
    r->format = f;
    r->redBits = f ? f->redBits : 0;
    r->greenBits = f ? f->greenBits : 0;
    r->blueBits = f ? f->blueBits : 0;
    r->alphaBits = f ? f->alphaBits : 0;
    r->luminanceBits = f ? f->luminanceBits : 0;
    r->intensityBits = f ? f->intensityBits : 0;
}

// A level without storage: no sizes, no format, nothing to fetch.
void ClearLevel(TexLevel* r) {
    SetLevelFormat(r, 0, 0, 0, 0, 0, 0, nullptr);
    r->storageBytes = 0;
    r->texelsPerImage = 0;
    r->innerWidth = r->innerHeight = r->innerDepth = 0;
    r->innerWidthF = r->innerHeightF = r->innerDepthF = 0.0f;
    r->log2Width = r->log2Height = r->log2Depth = 0;
    r->depthBits = 0;
    r->average[0] = r->average[1] = r->average[2] = r->average[3] = 0;
    r->averageValid = 0;
    r->fetch = nullptr;
    r->compressed = 0;
}

void NoFetch(GLContext*, const TexLevel*, const TexObject*, int32_t, int32_t, int32_t, float*) {}

void* ProxyLevel(GLContext* c, TexObject* t, uint32_t level, GLenum internalFormat, int32_t width, int32_t height,
                 int32_t depth, int32_t border, bool cube) {
    TexLevel* r = texLevelOf(c, t, int32_t(level));
    if (!r) return nullptr;
    GLenum base = 0;
    const TexelFormat* f = texChooseTexelFormat(c, internalFormat, t->clientType, &base);
    StoreBaseFormatCode(c, t, base, false);
    // A proxy answers what the real target would: a volume is held to the
    // volume limit, or an application probing for a large 3D texture is told
    // yes and then refused.
    const uint64_t limit = cube ? c->limits.maxCubeMapSize : SizeLimit(c, t->targetKind);
    const uint64_t w = Positive(width - 2 * border) << level, h = Positive(height - 2 * border) << level;
    const uint64_t d = Positive(depth - 2 * border) << level;
    const bool tooLarge = w > limit || h > limit || (!cube && d > limit);
    if (tooLarge || !f) SetLevelFormat(r, 0, 0, 0, 0, 0, 0, nullptr);
    else SetLevelFormat(r, width, height, depth, border, internalFormat, base, f);
    r->fetch = &NoFetch;
    return nullptr;
}

}  // namespace

void* texAllocLevelStorage(GLContext* context, TexObject* t, uint32_t level, GLenum internalFormat, int32_t width,
                           int32_t height, int32_t depth, int32_t border, uint32_t dimensions) {
    GLContext* c = context;
    TexLevel* r = texLevelOf(c, t, int32_t(level));
    const uint64_t w = Positive(width - 2 * border), h = Positive(height - 2 * border);
    const uint64_t d = Positive(depth - 2 * border);
    GLenum base = 0;
    const TexelFormat* f = texChooseTexelFormat(c, internalFormat, t->clientType, &base);
    if (!r || w == 0 || h == 0 || !f) {
        gcSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    // level < L, so each implied level-0 size fits 64 bits.
    const uint64_t W = w << level, H = h << level, D = d << level;
    if ((IsRectangle(t->targetKind) && (W > c->limits.maxRectangleSize || H > c->limits.maxRectangleSize)) ||
        W > SizeLimit(c, t->targetKind) || H > SizeLimit(c, t->targetKind) || D > SizeLimit(c, t->targetKind)) {
        gcSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    const uint64_t bytes = texLevelBytes(f, width, height, depth);

    // Past the checks every size fits the 32-bit limits.
    t->levelCount = std::min<int32_t>(gcFloorLog2(uint32_t(std::max({W, H, D}))) + 1,
                                      int32_t(c->limits.maxTextureLevels));
    StoreBaseFormatCode(c, t, base, true);
    if (r->data) c->ws.free(r->data);
    r->data = bytes <= SIZE_MAX ? c->ws.alloc(1, size_t(bytes)) : nullptr;
    if (!r->data) {
        // The old texels are gone: the record says so, so nothing samples or
        // reads back the sizes of storage it no longer has.
        ClearLevel(r);
        t->baseComplete = t->mipmapComplete = 0;
        gcSetError(GL_OUT_OF_MEMORY);
        return nullptr;
    }
    SetLevelFormat(r, width, height, depth, border, internalFormat, base, f);
    r->texelsPerImage = width * height;
    r->innerWidth = int32_t(w);
    r->innerHeight = int32_t(h);
    r->innerDepth = int32_t(d);
    r->innerWidthF = float(w);
    r->innerHeightF = float(h);
    r->innerDepthF = float(d);
    r->log2Width = gcFloorLog2(uint32_t(w));
    r->log2Height = gcFloorLog2(uint32_t(h));
    r->log2Depth = gcFloorLog2(uint32_t(d));
    r->depthBits = f->depthBits;
    r->storageBytes = bytes;
    r->average[0] = r->average[1] = r->average[2] = r->average[3] = 0;
    r->averageValid = 0;
    if (dimensions > 2) r->fetch = border ? f->fetch3DBordered : f->fetch3D;
    else r->fetch = border ? f->fetch2DBordered : f->fetch2D;

    t->baseComplete = t->mipmapComplete = 0;
    t->texelFormat = f;
    if (level == 0) {
        t->hasBorder = border >= 1;
        t->log2BaseSize = std::max({r->log2Width, r->log2Height, r->log2Depth});
    }
    return r->data;
}

void texEmptyLevel(GLContext* context, TexObject* t, uint32_t level) {
    TexLevel* r = texLevelOf(context, t, int32_t(level));
    if (!r) return;
    texGiveBackResidentCopy(context, t);
    if (r->data) context->ws.free(r->data);
    r->data = nullptr;
    ClearLevel(r);
    t->baseComplete = t->mipmapComplete = 0;
}

void* texProxyLevel(GLContext* context, TexObject* texture, uint32_t level, GLenum internalFormat, int32_t width,
                    int32_t height, int32_t depth, int32_t border, uint32_t) {
    return ProxyLevel(context, texture, level, internalFormat, width, height, depth, border, false);
}

void* texProxyCubeLevel(GLContext* context, TexObject* texture, uint32_t level, GLenum internalFormat,
                        int32_t width, int32_t height, int32_t depth, int32_t border, uint32_t) {
    return ProxyLevel(context, texture, level, internalFormat, width, height, depth, border, true);
}
