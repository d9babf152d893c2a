#include <cstring>

#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/video_memory.h"
#include "opengl/textures/render_texture.h"
#include "opengl/textures/tex_image.h"
#include "opengl/textures/texture_objects.h"

namespace {

// How a colour buffer's pixels read as a client image, by surface kind.
struct BufferLayout {
    int32_t surfaceKind;
    GLenum format, type;
    int32_t bytes;
};
constexpr BufferLayout kLayouts[] = {
    {kSurface1555, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2},
    {kSurface565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
    {kSurface8888, GL_BGRA, GL_UNSIGNED_BYTE, 4},
    {kSurface4444, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2},
};

const BufferLayout* LayoutOf(int32_t kind) {
    for (const BufferLayout& l : kLayouts)
        if (l.surfaceKind == kind) return &l;
    return nullptr;
}

// The level record to fill: level 0 as the bind defined it; a further
// level of a mip chain is defined here in level 0's format.
TexLevel* LevelToFill(GLContext* c, TexObject* image, uint32_t level, int32_t width, int32_t height) {
    TexLevel* base = texLevelOf(c, image, 0);
    if (!base || !base->data) return nullptr;
    if (level == 0) return base;
    TexLevel* l = texLevelOf(c, image, int32_t(level));
    if (l && l->data && l->width == width && l->height == height && l->internalFormat == base->internalFormat)
        return l;
    if (!image->allocLevel ||
        !image->allocLevel(c, image, level, base->internalFormat, width, height, 1, 0, uint32_t(image->dimensions)))
        return nullptr;
    l = texLevelOf(c, image, int32_t(level));
    return l && l->data ? l : nullptr;
}

}  // namespace

// The parameter words a generation keeps behind an object follow the
// object's parameters from the saved object to the image and back.
void texRenderTextureBindHook(GLContext* c, TexObject* from, TexObject* to) {
    if (c && from && to && from->hwState && to->hwState && c->backend.copyTextureHwState)
        c->backend.copyTextureHwState(to, from);
}

bool texRenderTextureLendBuffer(GLContext* c, TexObject* image, uint32_t face, uint32_t level, DrawableBuffer* source,
                                DrawablePrivate* d, const uint8_t* pixels, int32_t pitchBytes, int32_t width,
                                int32_t height, bool) {
    const BufferLayout* layout = source ? LayoutOf(source->surfaceKind) : nullptr;
    if (!layout || !pixels || width <= 0 || height <= 0 || source->bytesPerPixel != layout->bytes ||
        pitchBytes < width * layout->bytes || !c->ws.alloc || face >= kTexMaxFaces || !image->faceLevels[face])
        return false;
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(layout->bytes);
    auto* tight = static_cast<uint8_t*>(c->ws.alloc(row * static_cast<size_t>(height), 1));
    if (!tight) return false;
    if (source->beginAccess) source->beginAccess(source, d);
    // A texture's first row is the image's bottom one; a buffer kept for
    // the screen stores its top row first.
    const bool topFirst = d && d->flipY;
    for (int32_t j = 0; j < height; ++j) {
        const int32_t from = topFirst ? height - 1 - j : j;
        std::memcpy(tight + static_cast<size_t>(j) * row, pixels + static_cast<intptr_t>(from) * pitchBytes, row);
    }
    if (source->endAccess) source->endAccess(source, d);
    TexLevel** kept = image->levels;
    image->levels = image->faceLevels[face];
    TexLevel* target = LevelToFill(c, image, level, width, height);
    if (target) {
        const int32_t b = target->border;
        texStoreClientImage(c, image, level, width, height, 1, layout->format, layout->type, tight, b, b, 0, true);
        target->averageValid = 0;
        if (image->levelChanged) image->levelChanged(c, image, level, face, 0, 0, 0, width, height, 1);
    }
    image->levels = kept;
    c->ws.free(tight);
    return target != nullptr;
}
