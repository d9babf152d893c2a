// glTexImage1D, glTexImage2D and glTexImage3D: checks, the level's storage
// through the object's allocate-level procedure, the client image moved
// into it by the object's store procedure, then the object and the units
// told what changed.
#include "opengl/textures/tex_image.h"

#include <cstdint>

#include <algorithm>
#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/core/state_entry.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/tex_compressed.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"

namespace {

bool UnitHasTargetEnabled(const GLContext* c, uint32_t unit) {
    return (c->gl.en.textureEnables[unit] & kTexTargetEnableBits) != 0;
}

bool IsS3Format(GLenum f) { return f >= GL_RGB_S3TC && f <= GL_RGBA4_S3TC; }
bool IsBlockFormat(GLenum f) {
    return (f >= GL_COMPRESSED_RGB_S3TC_DXT1_EXT && f <= GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) ||
           f == GL_COMPRESSED_RGB_ARB || f == GL_COMPRESSED_RGBA_ARB;
}

// Sizes a 1D or 2D level lacks arrive as 1 + 2 x border.
int32_t Filler(GLint border) { return 2 * border + 1; }

void TellLevelChanged(GLContext* c, TexObject* t, uint32_t level, uint32_t face) {
    const TexLevel* r = texLevelOf(c, t, int32_t(level));
    if (t->levelChanged && r) t->levelChanged(c, t, level, face, 0, 0, 0, r->width, r->height, r->depth);
}

// The level's average colour, when the option asks for it and the
// level-0 format has a procedure for it.
void ComputeAverage(GLContext* c, TexObject* t, GLint level, const void* storage) {
    TexLevel* r = texLevelOf(c, t, level);
    if (!r) return;
    if (storage && c->textures.levelAverages && t->texelFormat && t->texelFormat->average) t->texelFormat->average(r);
    else r->averageValid = 0;
}

void TexImage1DBody(GLContext* c, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                    GLenum format, GLenum type, const GLvoid* pixels) {
    TexObject* t = texCheckImageArgs(c, target, level, internalFormat, border, format, type, 1);
    if (!t) return;
    if (!texCheckSizePowerOfTwo(width, border, target)) return;
    const GLenum internal = texBorderedFormat(c, texOneDimensionalFormat(c, GLenum(internalFormat)), border);
    if (!internal) return gcSetError(GL_INVALID_OPERATION);
    t = texObjectToModify(c, t);
    if (!t) return;
    t->clientType = type;
    // The automatic chain above a new image is laid out again in its format.
    t->facePrepared[0] = 0;
    void* storage = t->allocLevel(c, t, uint32_t(level), internal, width, Filler(border), Filler(border), border, 1);
    // 1D levels carry border rows above and below the image.
    if (pixels && storage)
        texStoreClientImage(c, t, uint32_t(level), width, 1, 1, format, type, pixels, 0, border, 0, false);
    TellLevelChanged(c, t, uint32_t(level), 0);
    texMarkImageChanged(c);
}

void TexImage3DBody(GLContext* c, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                    GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    // An explicit block format with a border goes on to the block path,
    // which refuses it once the other arguments passed.
    const GLenum bordered = texBorderedFormat(c, GLenum(internalFormat), border);
    const GLenum internal = bordered ? bordered : GLenum(internalFormat);
    if (IsS3Format(internal)) {
        if (!texS3tcEnabled(c)) return gcSetError(GL_INVALID_ENUM);
        return texCompressedImage3D(c, target, level, internal, width, height, depth, border, format, type, pixels);
    }
    if (IsBlockFormat(internal) && texS3tcEnabled(c))
        return texCompressedImage3D(c, target, level, internal, width, height, depth, border, format, type, pixels);
    TexObject* t = texCheckImageArgs(c, target, level, GLint(internal), border, format, type, 3);
    if (!t) return;
    if (!texCheckSizePowerOfTwo(width, border, target) || !texCheckSizePowerOfTwo(height, border, target) ||
        !texCheckSizePowerOfTwo(depth, border, target))
        return;
    t->clientType = type;
    void* storage =
        t->allocLevel(c, t, uint32_t(level), internal, width, height, depth, border, 3);
    if (pixels && storage)
        texStoreClientImage(c, t, uint32_t(level), width, height, depth, format, type, pixels, 0, 0, 0, false);
    texMarkImageChanged(c);
}

}  // namespace

void texMarkImageChanged(GLContext* context) {
    const uint32_t unit = texActiveUnit(context);
    if (!UnitHasTargetEnabled(context, unit)) return;
    gcMarkGroupInline(context, VALIDATE_TEXTURE);
    context->validation.sub.textureUnitsDirty |= 1u << unit;
    context->validation.stateChanged = 1;
}

void texMarkSubImageChanged(GLContext* context) {
    if (!UnitHasTargetEnabled(context, texActiveUnit(context))) return;
    gcMarkGroupInline(context, VALIDATE_TEXTURE_IMAGE);
    context->validation.stateChanged = 1;
}

TexObject* texObjectToModify(GLContext* context, TexObject* texture) {
    if (!texture || !texture->unbindHook) return texture;
    return texture->unbindHook(context, texture, texActiveUnit(context));
}

namespace {

void LevelSide(PixelImageSide* side, const TexLevel* level, int32_t x, int32_t y, int32_t z) {
    side->format = level->format->storeFormat;
    side->type = level->format->storeType;
    side->alignment = level->format->rowAlignment;
    side->base = static_cast<uint8_t*>(level->data);
    side->rowLength = level->width;
    side->imageHeight = level->height;
    side->skipPixels = x;
    side->skipRows = y;
    side->skipImages = z;
}

// The staged rectangle as blocks of the level's format, written over the
// whole level or over the blocks the rectangle covers. The encoder works
// into blocks of its own so that a failed encode leaves the level alone.
bool EncodeStaging(GLContext* c, TexObject* t, TexLevel* r, uint32_t level, const TexLevelDest& d) {
    const int32_t bx = d.x - r->border, by = d.y - r->border;
    const bool whole = d.width >= r->innerWidth && d.height >= r->innerHeight && d.depth >= r->innerDepth;
    const bool onBlocks = d.depth == 1 && bx >= 0 && by >= 0 && bx % 4 == 0 && by % 4 == 0 &&
                          (d.width % 4 == 0 || bx + d.width == r->innerWidth) &&
                          (d.height % 4 == 0 || by + d.height == r->innerHeight);
    if (!whole && !onBlocks) return false;
    const GLenum blocks = texBlockFormatOfLevel(r);
    const uint64_t bytes = texCompressedImageBytes(blocks, d.width, d.height, d.depth);
    auto* scratch = bytes && bytes <= SIZE_MAX ? static_cast<uint8_t*>(c->ws.alloc(1, size_t(bytes))) : nullptr;
    if (!scratch) {
        gcSetError(GL_OUT_OF_MEMORY);
        return false;
    }
    // The encoder reads its source under the unpack modes: the staging
    // texels are tightly packed whatever the application set.
    PixelStoreModes& unpack = c->textures.unpack;
    const PixelStoreModes application = unpack;
    unpack = PixelStoreModes{0, 0, 0, 0, 0, 1, 0, 0};
    const bool encoded = texStoreCompressedImage(t, c, level, d.width, d.height, d.depth, blocks, GL_RGBA,
                                                 GL_UNSIGNED_BYTE, d.staging, scratch, bytes, 0);
    unpack = application;
    if (encoded) {
        if (whole) std::memcpy(r->data, scratch, size_t(std::min<uint64_t>(bytes, r->storageBytes)));
        else texCopyBlocks(r, bx, by, d.width, d.height, scratch);
        r->averageValid = 0;
    }
    c->ws.free(scratch);
    return encoded;
}

}  // namespace

bool texBeginLevelDest(GLContext* context, const TexLevel* level, int32_t x, int32_t y, int32_t z, int32_t width,
                       int32_t height, int32_t depth, TexLevelDest* dest) {
    *dest = TexLevelDest{};
    dest->x = x, dest->y = y, dest->z = z;
    dest->width = width, dest->height = height, dest->depth = depth;
    if (!texIsBlockLevel(level)) {
        LevelSide(&dest->side, level, x, y, z);
        return true;
    }
    const uint64_t bytes = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) *
                           uint64_t(std::max(depth, 0)) * 4;
    dest->staging = bytes && bytes <= SIZE_MAX ? static_cast<uint8_t*>(context->ws.alloc(1, size_t(bytes))) : nullptr;
    if (!dest->staging) {
        gcSetError(GL_OUT_OF_MEMORY);
        return false;
    }
    PixelImageSide& side = dest->side;
    side.format = GL_RGBA;
    side.type = GL_UNSIGNED_BYTE;
    side.alignment = 1;
    side.base = dest->staging;
    side.rowLength = width;
    side.imageHeight = height;
    return true;
}

bool texFinishLevelDest(GLContext* context, TexObject* texture, TexLevel* level, uint32_t index, TexLevelDest* dest,
                        bool written) {
    if (!dest->staging) return written;
    const bool stored = written && EncodeStaging(context, texture, level, index, *dest);
    context->ws.free(dest->staging);
    dest->staging = nullptr;
    return stored;
}

void texStoreClientImage(GLContext* context, TexObject* texture, uint32_t level, int32_t width, int32_t height,
                         int32_t depth, GLenum format, GLenum type, const void* pixels, int32_t x, int32_t y,
                         int32_t z, bool tight) {
    TexLevel* r = texLevelOf(context, texture, int32_t(level));
    if (!r || !r->data || !r->format || !texture->storeImage) return;
    TexLevelDest dest;
    if (!texBeginLevelDest(context, r, x, y, z, width, height, depth, &dest)) return;
    PixelXferDesc d{};
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.zoomX = d.zoomY = 1.0f;
    d.source.format = format;
    d.source.type = type;
    d.source.base = static_cast<uint8_t*>(const_cast<void*>(pixels));
    d.volume = texture->dimensions >= 3;
    pixSetupUnpack(context, &d, tight);
    d.dest = dest.side;
    pixStoreAddress(&d);
    pixDestAddress(&d);
    // A store that records an error leaves nothing worth encoding.
    const GLenum before = context->pendingError;
    texture->storeImage(context, &d, texture, level);
    texFinishLevelDest(context, texture, r, level, &dest, before != 0 || context->pendingError == 0);
}

namespace {

// The block format an image of this internal format is compressed into on
// the fly, and the option that asks for it; 0 for formats never compressed.
struct AutoCompressRow {
    GLenum first, last;
    GLenum blockFormat;
    int32_t ContextOptions::* option;
};
constexpr AutoCompressRow kAutoCompress[] = {
    {3, 3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, &ContextOptions::textureAutoCompress},
    {GL_RGB, GL_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, &ContextOptions::textureAutoCompress},
    {GL_R3_G3_B2, GL_R3_G3_B2, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, &ContextOptions::textureAutoCompress},
    {GL_RGB4, GL_RGB16, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, &ContextOptions::textureAutoCompress},
    {4, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, &ContextOptions::textureAutoCompressAlpha},
    {GL_RGBA, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, &ContextOptions::textureAutoCompressAlpha},
    {GL_RGBA2, GL_RGBA16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, &ContextOptions::textureAutoCompressAlpha},
};

// What the automatic compression decided for one glTexImage2D call.
struct AutoChoice {
    GLenum internal;   // the format the call goes on with
    GLenum requested;  // the format the application asked for
    int32_t option;    // the option that chose `internal`, 0 when none did
    TexObject* texture;
};

// False when the call already failed (no object for the target).
bool ChooseAutoCompression(GLContext* c, GLenum target, GLint level, GLint border, const GLvoid* pixels,
                           AutoChoice* choice) {
    const ContextOptions& o = c->options;
    if ((o.textureAutoCompress == 0 && o.textureAutoCompressAlpha == 0) || texIsRectangleTarget(target) ||
        texIsCubeFace(target) || !pixels || border != 0)
        return true;
    // Without an encoder no image can be compressed on the fly; every image
    // keeps the format it asked for.
    if (!texBlockEncoderPresent()) return true;
    TexObject* t = texObjectForTarget(c, target);
    if (!t) {
        gcSetError(GL_INVALID_ENUM);
        return false;
    }
    if (level < 0 || (level > 0 && !t->autoCompressed)) return true;
    const AutoCompressRow* row = nullptr;
    for (const AutoCompressRow& r : kAutoCompress)
        if (choice->requested >= r.first && choice->requested <= r.last) row = &r;
    if (!row || o.*row->option == 0) return true;
    const int32_t option = o.*row->option;
    const TexLevel* existing = texLevelOf(c, t, level);
    if (option > 0 && existing && existing->data) {
        // A level specified again under a quality grade goes uncompressed,
        // and so does every level the encoder made before.
        if (t->autoCompressed) {
            texUncompressBlockLevels(c, t);
            t->autoCompressed = 0;
        }
        return true;
    }
    choice->internal = row->blockFormat;
    choice->option = option;
    choice->texture = t;
    return true;
}

}  // namespace

void texImage2DBody(GLContext* c, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                    GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    // An explicit block format with a border goes on to the block path,
    // which refuses it once the other arguments passed.
    const GLenum bordered = texBorderedFormat(c, GLenum(internalFormat), border);
    const GLenum requested = bordered ? bordered : GLenum(internalFormat);
    AutoChoice choice{requested, requested, 0, nullptr};
    if (!ChooseAutoCompression(c, target, level, border, pixels, &choice)) return;
    GLenum internal = choice.internal;
    if (internal == GL_RGB_S3TC || internal == GL_RGB4_S3TC) {
        if (!texS3tcEnabled(c)) return gcSetError(GL_INVALID_ENUM);
        // On the first two generations a 128 x 128 level 0 of unit 1 in
        // this format is kept as 5:6:5 texels instead of blocks.
        const bool asRgb5 = c->generation <= 2 && texActiveUnit(c) == 1 && width == 128 && height == 128 && level == 0;
        if (!asRgb5)
            return texCompressedImage2D(c, target, level, internal, width, height, border, format, type, pixels, 0);
        internal = GL_RGB5;
    } else if (internal == GL_RGBA_S3TC || internal == GL_RGBA4_S3TC) {
        return texCompressedImage2D(c, target, level, internal, width, height, border, format, type, pixels, 0);
    } else if (IsBlockFormat(internal)) {
        const int32_t option = choice.option;
        if (texS3tcEnabled(c)) {
            if (option > 0) choice.texture->autoCompressed = 1;
            // The measures of an image the encoder never saw (refused
            // arguments, no memory for the level) must not pass for this
            // one's: they read as failing until the encoder writes its own.
            if (level == 0 && option > 0) choice.texture->compressionStats.smoothPercent = INT32_MAX;
            texCompressedImage2D(c, target, level, internal, width, height, border, format, type, pixels, option);
            // A graded compression of level 0 stays only when the encoder's
            // measures pass that grade; grades above 3 never do.
            if (level != 0 || option <= 0) return;
            auto* stats = reinterpret_cast<uint32_t*>(&choice.texture->compressionStats);
            if (icdThresholdTest(stats, uint32_t(option))) return;
            internal = choice.requested;
        } else if (option > 0) {
            internal = choice.requested;
        }
    }
    TexObject* t = texCheckImage2DArgs(c, target, level, GLint(internal), width, height, border, format, type);
    if (!t) return;
    t = texObjectToModify(c, t);
    if (!t) return;
    t->clientType = type;
    const uint32_t face = texFaceIndex(target);
    t->levels = t->faceLevels[face];
    t->facePrepared[face] = 0;
    t->autoCompressed = 0;
    void* storage = t->allocLevel(c, t, uint32_t(level), internal, width, height, Filler(border), border, 2);
    if (pixels && storage)
        texStoreClientImage(c, t, uint32_t(level), width, height, 1, format, type, pixels, 0, 0, 0, false);
    ComputeAverage(c, t, level, storage);
    TellLevelChanged(c, t, uint32_t(level), face);
    texMarkImageChanged(c);
}

void texTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border, GLenum format,
                   GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (!c || !texEnterImageCall(c, kSlot_TexImage1D, &texTexImage1D, target, level, internalFormat, width, border,
                                 format, type, pixels))
        return;
    TexImage1DBody(c, target, level, internalFormat, width, border, format, type, pixels);
}

void texTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                   GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (!c || !texEnterImageCall(c, kSlot_TexImage2D, &texTexImage2D, target, level, internalFormat, width, height,
                                 border, format, type, pixels))
        return;
    texImage2DBody(c, target, level, internalFormat, width, height, border, format, type, pixels);
}

void texTexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
                   GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (!c || !texEnterImageCall(c, kSlot_TexImage3D, &texTexImage3D, target, level, internalFormat, width, height,
                                 depth, border, format, type, pixels))
        return;
    TexImage3DBody(c, target, level, internalFormat, width, height, depth, border, format, type, pixels);
}

namespace {

// The replay forms validate in place and never dispatch again: a list is
// being executed through the current table already.
GLContext* ReplayContext() {
    GLContext* c = gcCurrentContext();
    bool validated = false;
    if (!c || !gcMakeRasterStateValid(c, &validated)) return nullptr;
    return c;
}

}  // namespace

void texImage1DInternal(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                        GLenum format, GLenum type, const GLvoid* pixels) {
    if (GLContext* c = ReplayContext())
        TexImage1DBody(c, target, level, internalFormat, width, border, format, type, pixels);
}

void texImage2DInternal(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                        GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    if (GLContext* c = ReplayContext())
        texImage2DBody(c, target, level, internalFormat, width, height, border, format, type, pixels);
}

void texImage3DInternal(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                        GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    if (GLContext* c = ReplayContext())
        TexImage3DBody(c, target, level, internalFormat, width, height, depth, border, format, type, pixels);
}
