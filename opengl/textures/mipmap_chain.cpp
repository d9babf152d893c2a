// Generated mipmap levels: each level is sampled from the one below with
// the linear level sampler at the corners shared by 2 x 2 (x 2) texel
// blocks, which gives the block's average, and stored through the object's
// own store path (blocks through the encoder for compressed levels).
#include "opengl/textures/mipmap_chain.h"

#include <algorithm>

#include "opengl/shell/glcontext.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/tex_image.h"
#include "opengl/textures/tex_sample.h"
#include "opengl/textures/texture_objects.h"

namespace {

// The last level a chain above `from` fills: the max level, or the last of
// the chain the level sizes imply, whichever comes first. Included, as the
// completeness walk includes it, or a chain ending at the max level would
// leave the texture incomplete.
int32_t LastLevel(const TexObject* t) { return std::min(t->params.maxLevel, t->levelCount - 1); }

// Turns automatically compressed levels back into texels once.
void Uncompress(GLContext* c, TexObject* t) {
    if (!t->autoCompressed) return;
    texUncompressBlockLevels(c, t);
    t->autoCompressed = 0;
}

// Half of an inner size, at least 1.
int32_t Half(int32_t inner) { return std::max(1, inner / 2); }

// The linear level sampler of a dimension count.
TexLevelSampleProc LinearSampler(int32_t dimensions) {
    if (dimensions <= 1) return &texSampleLinear1D;
    return dimensions == 2 ? &texSampleLinear2D : &texSampleLinear3D;
}

// The pixel-transfer flags of the context, cleared while generated levels
// are stored: level 0 went through the transfer already.
struct TransferOff {
    GLContext* c;
    PixelDerivedState saved;
    explicit TransferOff(GLContext* context) : c(context), saved(context->pixelDerived) {
        PixelDerivedState& p = c->pixelDerived;
        p.colorTransfer = p.indexProcessing = p.stencilProcessing = p.depthProcessing = 0;
    }
    ~TransferOff() {
        PixelDerivedState& p = c->pixelDerived;
        p.colorTransfer = saved.colorTransfer;
        p.indexProcessing = saved.indexProcessing;
        p.stencilProcessing = saved.stencilProcessing;
        p.depthProcessing = saved.depthProcessing;
    }
};

}  // namespace

int32_t texUncompressAutoLevels(GLContext* context, TexObject* t, int32_t from) {
    Uncompress(context, t);
    const int32_t last = LastLevel(t);
    for (int32_t i = from + 1; i <= last; ++i) {
        const TexLevel* p = texLevelOf(context, t, i - 1);
        if (!p || !p->format || p->innerWidth <= 0) return i - 1;
        const int32_t b = p->border;
        // 1D levels keep their one row (and its border rows), 2D levels
        // their one slice; only the axes the object has are halved.
        const int32_t width = Half(p->innerWidth) + 2 * b;
        const int32_t height = t->dimensions >= 2 ? Half(p->innerHeight) + 2 * b : p->height;
        const int32_t depth = t->dimensions >= 3 ? Half(p->innerDepth) + 2 * b : p->depth;
        // A level already laid out as the chain needs it is kept: allocating
        // it again would only give the resident copy back.
        const TexLevel* r = texLevelOf(context, t, i);
        if (r && r->data && r->format && r->internalFormat == p->internalFormat && r->width == width &&
            r->height == height && r->depth == depth && r->border == b)
            continue;
        if (!t->allocLevel || !t->allocLevel(context, t, uint32_t(i), p->internalFormat, width, height, depth, b,
                                             uint32_t(t->dimensions)))
            return i - 1;
    }
    return last;
}

void texGenerateLevelChain(GLContext* context, TexObject* t, int32_t from, int32_t last, float* scratch,
                           uint64_t scratchTexels) {
    const TexLevelSampleProc sample = t->levelSampleLinear;
    if (!sample) return;
    TransferOff transferOff(context);
    for (int32_t i = from + 1; i <= last; ++i) {
        const TexLevel* p = texLevelOf(context, t, i - 1);
        TexLevel* r = texLevelOf(context, t, i);
        if (!p || !r || !p->data || !r->data || !p->fetch) return;
        const int32_t w = p->innerWidth, h = std::max(p->innerHeight, 1), d = std::max(p->innerDepth, 1);
        if (w <= 0) return;
        // One sample per 2 x 2 (x 2) block, an odd texel at the end making
        // a block of its own. The samples are the next level's inner texels:
        // a level specified at another size than the chain implies (levels
        // are specified one by one, and a texture is loaded however
        // incomplete) ends the chain before anything is sampled, and so
        // does one whose samples the scratch image cannot hold.
        const int32_t columns = (w + 1) / 2, rows = (h + 1) / 2, slices = (d + 1) / 2;
        const int32_t heightRoom = t->dimensions >= 2 ? r->innerHeight : 1;
        const int32_t depthRoom = t->dimensions >= 3 ? r->innerDepth : 1;
        if (columns > r->innerWidth || rows > heightRoom || slices > depthRoom) return;
        if (uint64_t(columns) * uint64_t(rows) * uint64_t(slices) > scratchTexels) return;
        // An axis of one texel is sampled at its centre, which weighs that
        // texel alone whatever the wrap mode (at 1.0 a clamping mode would
        // blend in the border).
        auto at = [](int32_t k, int32_t size) { return size == 1 ? 0.5f : float(k); };
        float* out = scratch;
        for (int32_t z = 1; z <= d; z += 2)
            for (int32_t y = 1; y <= h; y += 2)
                for (int32_t x = 1; x <= w; x += 2) {
                    out[0] = out[1] = out[2] = 0.0f;
                    out[3] = 1.0f;
                    sample(context, t, p, at(x, w), at(y, h), at(z, d), out);
                    out += 4;
                }
        const int32_t b = r->border;
        texStoreClientImage(context, t, uint32_t(i), columns, rows, slices, GL_RGBA, GL_FLOAT, scratch, b, b,
                            t->dimensions >= 3 ? b : 0, true);
    }
}

namespace {

// Inner texels of the largest level a chain from `from` to `last` samples,
// on any of the object's level arrays: the faces of a cube map are
// specified one by one and need not share a size.
uint64_t LargestLevelRead(const GLContext* c, TexObject* t, int32_t from, int32_t last) {
    TexLevel** const current = t->levels;
    uint64_t largest = 0;
    const bool cube = t->targetKind == kTexTargetCube;
    for (uint32_t face = cube ? 1 : 0; face < (cube ? kTexMaxFaces : 1); ++face) {
        if (cube && !(t->levels = t->faceLevels[face])) continue;
        for (int32_t i = from; i < last; ++i) {
            const TexLevel* p = texLevelOf(c, t, i);
            if (!p || !p->data || p->innerWidth <= 0) break;
            const uint64_t texels = uint64_t(p->innerWidth) * uint64_t(std::max(p->innerHeight, 1)) *
                                    uint64_t(std::max(p->innerDepth, 1));
            largest = std::max(largest, texels);
        }
    }
    t->levels = current;
    return largest;
}

}  // namespace

void texGenerateMipmaps(GLContext* context, TexObject* t, int32_t from) {
    if (!context || !t || from < 0) return;
    const int32_t last = LastLevel(t);
    TexLevel** const current = t->levels;
    const bool cube = t->targetKind == kTexTargetCube;
    if (cube) t->levels = t->faceLevels[1];
    Uncompress(context, t);
    const TexLevel* base = texLevelOf(context, t, from);
    const TexLevel* zero = texLevelOf(context, t, 0);
    if (!base || !base->data) {
        t->levels = current;
        return;
    }
    if (zero) t->baseFormat = zero->baseFormat;
    t->levelSampleLinear = LinearSampler(t->dimensions);
    // Four floats a texel of the largest level sampled: every level above
    // it has fewer.
    const uint64_t texels = LargestLevelRead(context, t, from, last);
    const uint64_t bytes = texels * 4 * sizeof(float);
    auto* scratch = texels && texels <= SIZE_MAX / (4 * sizeof(float))
                        ? static_cast<float*>(context->ws.alloc(1, size_t(bytes)))
                        : nullptr;
    if (!scratch) {
        t->levels = current;
        return;
    }
    if (cube) {
        for (uint32_t face = 1; face < kTexMaxFaces; ++face) {
            if (!t->faceLevels[face]) continue;
            t->levels = t->faceLevels[face];
            texGenerateLevelChain(context, t, from, last, scratch, texels);
        }
    } else {
        texGenerateLevelChain(context, t, from, last, scratch, texels);
    }
    context->ws.free(scratch);
    t->levels = current;
}

void texBuildMipmapChain(GLContext* context, TexObject* texture, int32_t baseLevel) {
    texGenerateMipmaps(context, texture, baseLevel);
}

void texSetupLevelReadback(PixelXferDesc* descriptor, const TexObject* texture, int32_t level) {
    const TexLevel* r = texture->levels && level >= 0 && level < texture->levelCount ? texture->levels[level] : nullptr;
    texSetupLevelRecordReadback(descriptor, texture, r);
}

void texSetupLevelRecordReadback(PixelXferDesc* descriptor, const TexObject* texture, const TexLevel* r) {
    PixelXferDesc& d = *descriptor;
    if (!r || !r->format) return;
    PixelImageSide& s = d.source;
    s.base = static_cast<uint8_t*>(r->data);
    s.skipPixels = 0;
    s.skipRows = texture->dimensions == 1 ? r->border : 0;
    s.skipImages = 0;
    d.width = r->width;
    d.height = r->height;
    s.rowLength = r->width;
    s.imageHeight = r->height;
    s.format = r->format->storeFormat;
    s.type = r->format->storeType;
    s.alignment = r->format->rowAlignment;
}

void pixSetupClientSource(GLContext* context, PixelXferDesc* descriptor, int32_t width, int32_t height, int32_t depth,
                          GLenum format, GLenum type, const void* pixels, bool tight) {
    PixelXferDesc& d = *descriptor;
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.source.format = format;
    d.source.type = type;
    d.source.base = static_cast<uint8_t*>(const_cast<void*>(pixels));
    d.zoomX = d.zoomY = 1.0f;
    d.clampNeeded = 0;
    // The caller knows the texture: it drops the skipped images of an
    // image below three dimensions after this.
    d.volume = 1;
    pixSetupUnpack(context, descriptor, tight);
}

void pixSetupClientDest(GLContext* context, PixelXferDesc* descriptor, int32_t width, int32_t height, int32_t depth,
                        GLenum format, GLenum type, void* pixels) {
    PixelXferDesc& d = *descriptor;
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.dest.format = format;
    d.dest.type = type;
    d.dest.base = static_cast<uint8_t*>(pixels);
    d.zoomX = d.zoomY = 1.0f;
    d.clampNeeded = 0;
    // As for the source: the caller drops the third dimension's modes.
    d.volume = 1;
    pixSetupPack(context, descriptor);
}
