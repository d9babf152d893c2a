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

}  // namespace

void texRenderTextureBindHook(GLContext*, TexObject*, TexObject*) {}

bool texRenderTextureLendBuffer(GLContext* c, TexObject* image, uint32_t face, DrawableBuffer* source,
                                DrawablePrivate* d, int32_t width, int32_t height, bool) {
    const BufferLayout* layout = source ? LayoutOf(source->surfaceKind) : nullptr;
    if (!layout || !source->address || width <= 0 || height <= 0 || source->bytesPerPixel != layout->bytes ||
        width > source->width || height > source->height || !c->ws.alloc)
        return false;
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(layout->bytes);
    auto* tight = static_cast<uint8_t*>(c->ws.alloc(row * static_cast<size_t>(height), 1));
    if (!tight) return false;
    if (source->beginAccess) source->beginAccess(source, d);
    // A texture's first row is the image's bottom one; a buffer kept for
    // the screen stores its top row first.
    const bool topFirst = d && d->flipY;
    for (int32_t j = 0; j < height; ++j) {
        const int32_t from = topFirst ? source->height - 1 - j : j;
        std::memcpy(tight + static_cast<size_t>(j) * row, source->address + static_cast<intptr_t>(from) * source->pitchBytes,
                    row);
    }
    if (source->endAccess) source->endAccess(source, d);
    TexLevel** kept = image->levels;
    image->levels = image->faceLevels[face];
    TexLevel* level = texLevelOf(c, image, 0);
    const bool stored = level && level->data;
    if (stored) {
        const int32_t b = level->border;
        texStoreClientImage(c, image, 0, width, height, 1, layout->format, layout->type, tight, b, b, 0, true);
        level->averageValid = 0;
        if (image->levelChanged) image->levelChanged(c, image, 0, face, 0, 0, 0, width, height, 1);
    }
    image->levels = kept;
    c->ws.free(tight);
    return stored;
}
