/*
 * Replaces a rectangle of texels inside an existing texture level, for 1D, 2D and 3D textures. The
 * public and the internal entry points pack their arguments into three-element offset and size
 * arrays and meet in SubImage, with a SubMode saying how the call runs. SubImage validates first,
 * then picks the level's face, decodes automatically compressed blocks, and either stores the
 * texels or hands a level that is still in blocks to BlockSubImage. Levels are looked up again
 * after each step that can replace them, so that order matters.
 */
#include "opengl/textures/tex_subimage.h"

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/core/render_mode.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/tex_compressed.h"
#include "opengl/textures/tex_image.h"
#include "opengl/textures/texture_objects.h"

namespace {

// A proxy target has no image to update, so texCheckSubImageArgs rejects these kinds with
// GL_INVALID_ENUM.
bool IsProxyKind(uint32_t kind) {
    return kind == kTexTargetProxy1D || kind == kTexTargetProxy2D || kind == kTexTargetProxy3D ||
           kind == kTexTargetProxyCube || kind == kTexTargetProxyRectangle;
}

// GL_DEPTH_COMPONENT lies just below the GL_RED to GL_LUMINANCE_ALPHA range and is left out on
// purpose: the caller tests it earlier, against the level's own format.
bool IsSubImageFormat(GLenum f) {
    return f == GL_COLOR_INDEX || (f >= GL_RED && f <= GL_LUMINANCE_ALPHA) || f == GL_ABGR_EXT || f == GL_BGR ||
           f == GL_BGRA || (f >= GL_COMPRESSED_RGB_S3TC_DXT1_EXT && f <= GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) ||
           f == GL_DUDV_KVL || f == GL_DU8DV8_KVL;
}

// A null format counts as not depth, so callers may pass one unchecked.
bool IsDepthRow(const TexelFormat* f) {
    return f && (f->id == kTexelIdDepth32 || f->id == kTexelIdDepth16);
}

// How a sub-image call runs.
struct SubMode {
    bool replay;  // tight source, no layout restore, no block re-encoding
    // When set, texObjectToModify runs before any level is touched and its result replaces the
    // looked-up object; the 3D entry points leave it off.
    bool beforeModify;
};

// Back ends that keep levels in their own layout restore the CPU's first.
void PrepareLevels(GLContext* c, TexObject* t, const SubMode& m) {
    if (!m.replay && texResidencyState(t) == 7 && c->backend.prepareTextureLevels)
        c->backend.prepareTextureLevels(c, t);
}

// A plain 2D sub-image of a block level: the rectangle is encoded into
// blocks and copied in, under the block rules.
void BlockSubImage(GLContext* c, TexObject* t, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                   GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
    // The blocks are encoded in the format the level already has, so the copy below needs no
    // conversion.
    const TexLevel* r = texTargetLevel(c, t, target, level);
    const GLenum blocks = texBlockFormatOfLevel(r);
    const uint64_t bytes = texCompressedImageBytes(blocks, width, height, 1);
    TexObject* checked = nullptr;
    // The block rules are checked before the scratch allocation, so a refused rectangle costs
    // neither memory nor encoding.
    if (texCheckCompressedSubImageArgs(c, target, level, xoffset, yoffset, width, height, blocks,
                                       GLsizei(bytes), &checked) <= 0)
        return;
    // The size is computed in 64 bits and compared with SIZE_MAX, so a 32-bit build reports out of
    // memory instead of allocating a truncated size.
    void* scratch = bytes <= SIZE_MAX ? c->ws.alloc(1, size_t(bytes)) : nullptr;
    if (!scratch) return gcSetError(GL_OUT_OF_MEMORY);
    // Null pixels or a failed encode skip the copy and leave the level as it was; the scratch is
    // freed on either path.
    if (pixels && texStoreCompressedImage(t, c, uint32_t(level), width, height, 1, blocks, format, type, pixels,
                                          scratch, bytes, 0))
        texCompressedSubImage2D(c, target, level, xoffset, yoffset, width, height, blocks, GLsizei(bytes), scratch);
    c->ws.free(scratch);
}

// Nothing in the texture changes until the argument, storage and range checks have passed. Offsets
// are relative to the image inside the border, and only the first `dimensions` entries of the
// arrays are range checked.
void SubImage(GLContext* c, GLenum target, GLint level, const int32_t offset[3], const int32_t size[3],
              int32_t dimensions, GLenum format, GLenum type, const GLvoid* pixels, const SubMode& m) {
    TexObject* t = texCheckSubImageArgs(c, target, level, format, type, dimensions);
    if (!t) return;
    TexLevel* r = texTargetLevel(c, t, target, level);
    // A sub-image never creates storage, so a level without data is an error here.
    if (!r || !r->data) return gcSetError(GL_INVALID_OPERATION);
    // Automatically compressed blocks pass the next test whatever the dimensions or mode, because
    // they are decoded below before the store.
    const bool blocks = texIsBlockLevel(r);
    // Only a 2D call outside replay can turn plain texels into blocks.
    if (blocks && (dimensions != 2 || m.replay) && !t->autoCompressed) return gcSetError(GL_INVALID_OPERATION);
    const int32_t levelSize[3] = {r->width, r->height, r->depth};
    for (int32_t k = 0; k < dimensions; ++k)
        if (texCheckSubRange(offset[k], size[k], levelSize[k], r->border) <= 0) return;
    if (dimensions == 2 && texIsRectangleTarget(target) && level != 0) return gcSetError(GL_INVALID_VALUE);
    // The object returned may differ from the one checked, so r must not be used again until it is
    // re-read from t further down.
    if (m.beforeModify) {
        t = texObjectToModify(c, t);
        if (!t) return;
    }
    const uint32_t face = texFaceIndex(target);
    // texLevelOf indexes through t->levels, so the pointer has to select the target's face before
    // the decode and the lookup below.
    t->levels = t->faceLevels[face];
    if (blocks && t->autoCompressed) {
        texUncompressBlockLevels(c, t);
        t->autoCompressed = 0;
    }
    // Fetched again because both the object and its level storage may have changed since the
    // checks.
    r = texLevelOf(c, t, level);
    if (texIsBlockLevel(r)) {
        // Still blocks: the rectangle has to be encoded (2D only, above).
        BlockSubImage(c, t, target, level, offset[0], offset[1], size[0], size[1], format, type, pixels);
        // Cleared even if BlockSubImage returned early.
        r->averageValid = 0;
        return;
    }
    PrepareLevels(c, t, m);
    const int32_t b = r->border;
    // 1D and 2D levels keep their image on slice 0 of the 2 x border + 1
    // they carry (where the image calls put it and fetch reads it), a 1D
    // image on the border row.
    const int32_t x = offset[0] + b, y = dimensions > 1 ? offset[1] + b : b, z = dimensions > 2 ? offset[2] + b : 0;
    const int32_t height = dimensions > 1 ? size[1] : 1, depth = dimensions > 2 ? size[2] : 1;
    // Null pixels store nothing, yet the change notifications below still run.
    if (pixels) texStoreClientImage(c, t, uint32_t(level), size[0], height, depth, format, type, pixels, x, y, z, m.replay);
    // The hook receives the caller's offsets, without the border added. For dimensions the call
    // lacks it gets offset 0 and the level's full extent, so a 1D update reports r->height rather
    // than 1.
    if (t->levelChanged)
        t->levelChanged(c, t, uint32_t(level), face, offset[0], dimensions > 1 ? offset[1] : 0,
                        dimensions > 2 ? offset[2] : 0, size[0], dimensions > 1 ? size[1] : r->height,
                        dimensions > 2 ? size[2] : r->depth);
    texMarkSubImageChanged(c);
    if (dimensions == 2) r->averageValid = 0;
}

}  // namespace

// Returns the target's object, or null after recording one error. The tests run in order and the
// first failure wins; the level range is tested only when the others pass.
TexObject* texCheckSubImageArgs(GLContext* context, GLenum target, GLint level, GLenum format, GLenum type,
                                int32_t dimensions) {
    TexObject* t = texObjectForTarget(context, target);
    GLenum error = 0;
    if (!t || IsProxyKind(uint32_t(t->targetKind)) || t->dimensions != dimensions) {
        error = GL_INVALID_ENUM;
    } else if (const GLenum e = texPixelTypeError(type, format)) {
        error = e;
    } else if (format == GL_DEPTH_COMPONENT) {
        const TexLevel* r = texTargetLevel(context, t, target, level);
        // The level's own format decides; the object's format stands in when the level is absent
        // or has none.
        if (!IsDepthRow(r && r->format ? r->format : t->texelFormat)) error = GL_INVALID_OPERATION;
    } else if (!IsSubImageFormat(format)) {
        error = GL_INVALID_ENUM;
    }
    if (!error && (level < 0 || uint32_t(level) >= context->limits.maxTextureLevels)) error = GL_INVALID_VALUE;
    if (error) {
        gcSetError(error);
        return nullptr;
    }
    return t;
}

void texTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                      const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (!c || gcRefuseInsideBegin(c)) return;
    // Unused dimensions get offset 0 and size 1.
    const int32_t offset[3] = {xoffset, 0, 0}, size[3] = {width, 1, 1};
    SubImage(c, target, level, offset, size, 1, format, type, pixels, SubMode{false, true});
}

void texTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                      GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (!c || gcRefuseInsideBegin(c)) return;
    const int32_t offset[3] = {xoffset, yoffset, 0}, size[3] = {width, height, 1};
    SubImage(c, target, level, offset, size, 2, format, type, pixels, SubMode{false, true});
}

void texTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                      GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (!c || gcRefuseInsideBegin(c)) return;
    const int32_t offset[3] = {xoffset, yoffset, zoffset}, size[3] = {width, height, depth};
    SubImage(c, target, level, offset, size, 3, format, type, pixels, SubMode{false, false});
}

// The internal forms skip the glBegin test and run as replay, so a level in blocks that were not
// automatically compressed is refused.
void texSubImage1DInternal(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                           const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    const int32_t offset[3] = {xoffset, 0, 0}, size[3] = {width, 1, 1};
    SubImage(c, target, level, offset, size, 1, format, type, pixels, SubMode{true, true});
}

void texSubImage2DInternal(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                           GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    const int32_t offset[3] = {xoffset, yoffset, 0}, size[3] = {width, height, 1};
    SubImage(c, target, level, offset, size, 2, format, type, pixels, SubMode{true, true});
}

void texSubImage3DInternal(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                           GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    bool validated = false;
    // Unlike the 1D and 2D forms, this one gives up without storing anything if the raster state
    // cannot be made valid.
    if (!c || !gcMakeRasterStateValid(c, &validated)) return;
    const int32_t offset[3] = {xoffset, yoffset, zoffset}, size[3] = {width, height, depth};
    SubImage(c, target, level, offset, size, 3, format, type, pixels, SubMode{true, false});
}
