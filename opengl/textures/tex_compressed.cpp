/*
 * Defines, updates and reads back texture levels held as S3TC blocks, and decides what format a
 * level is kept in when blocks cannot hold it. An upload checks its arguments, selects the array
 * of levels its target addresses, has the object's allocLevel lay out the level, and stores the
 * data only if the resulting record really holds blocks. Sub-image updates skip allocation and
 * copy whole blocks into existing storage. The selected array stays in t->levels, so UseFace has
 * to run before any texLevelOf lookup on a 2D or cube target. A failed check records a GL error
 * and returns before the object is touched.
 */
#include "opengl/textures/tex_compressed.h"

#include <algorithm>
#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/tex_image.h"
#include "opengl/textures/texel_format.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"

namespace {

// The four S3TC enums are consecutive (RGB DXT1, RGBA DXT1, DXT3, DXT5), so a range test covers
// them.
bool IsDxtFormat(GLenum f) { return f >= GL_COMPRESSED_RGB_S3TC_DXT1_EXT && f <= GL_COMPRESSED_RGBA_S3TC_DXT5_EXT; }

// A generic format names only the channels and leaves the layout to the driver, so a level
// requested with one may hold either blocks or plain texels.
bool IsGenericCompressed(GLenum f) { return f >= GL_COMPRESSED_ALPHA && f <= GL_COMPRESSED_RGBA; }

// Tests the layout actually stored, not the format requested. A null record answers false, which
// lets callers use this as their null check too.
bool IsBlockLevel(const TexLevel* r) { return r && r->formatId >= kTexelIdDxt1 && r->formatId <= kTexelIdDxt5; }

// The level record of a target's level array (a cube face's own array).
TexLevel* FaceLevel(const GLContext* c, const TexObject* t, GLenum target, GLint level) {
    const uint32_t face = texFaceIndex(target);
    // The negative test comes before the cast to unsigned, and the face count is checked before
    // faceLevels is indexed. The array entry returned may itself be null, so callers still have to
    // test the result.
    if (!t || level < 0 || uint32_t(level) >= c->limits.maxTextureLevels || int32_t(face) >= t->faceCount ||
        !t->faceLevels[face])
        return nullptr;
    return t->faceLevels[face][level];
}

// Level operations address the target's array: a cube face's own, else the
// object's own.
void UseFace(TexObject* t, GLenum target) {
    // The choice outlives the call: t->levels keeps pointing at this face until something sets it
    // again.
    t->levels = t->faceLevels[texFaceIndex(target)];
}

// Reads the record through texLevelOf, so the face must already be selected. The reported box
// starts at 0, 0, 0 and spans the record's full size; without a callback or a record nothing is
// reported.
void TellWholeLevelChanged(GLContext* c, TexObject* t, GLint level, uint32_t face) {
    const TexLevel* r = texLevelOf(c, t, level);
    if (t->levelChanged && r) t->levelChanged(c, t, uint32_t(level), face, 0, 0, 0, r->width, r->height, r->depth);
}

bool Is2DOrFace(GLenum target) { return target == GL_TEXTURE_2D || texIsCubeFace(target); }

// Also holds for negative values: -4 passes and -2 does not, so an aligned negative offset is left
// for the range check to refuse.
bool IsMultipleOf4(int32_t v) { return (v & 3) == 0; }

}  // namespace

bool texIsBlockLevel(const TexLevel* level) { return IsBlockLevel(level); }

// The chooser is asked first because only its row tells whether the request would end up as blocks
// (a non-zero blockSize). The base format comes back through the same call, and a request with no
// row is returned unchanged.
GLenum texBorderedFormat(GLContext* context, GLenum internalFormat, GLint border) {
    if (border == 0) return internalFormat;
    GLenum base = 0;
    const TexelFormat* row = texChooseTexelFormat(context, internalFormat, GL_UNSIGNED_BYTE, &base);
    if (!row || !row->blockSize) return internalFormat;
    return IsGenericCompressed(internalFormat) ? base : 0;
}

// Unlike texBorderedFormat, this hands an explicit block format back unchanged instead of
// answering 0.
GLenum texOneDimensionalFormat(GLContext* context, GLenum internalFormat) {
    GLenum base = 0;
    const TexelFormat* row = texChooseTexelFormat(context, internalFormat, GL_UNSIGNED_BYTE, &base);
    return row && row->blockSize && IsGenericCompressed(internalFormat) ? base : internalFormat;
}

GLenum texBlockFormatOfLevel(const TexLevel* level) {
    // DXT1 blocks serve two formats: a level asked for as the one with
    // one-bit alpha is that format, whatever else holds DXT1 is the opaque one.
    if (IsBlockLevel(level) && level->internalFormat == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT)
        return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    // A level requested as generic GL_COMPRESSED_RGB but stored as DXT1 answers the opaque DXT1
    // format, so a sub-image update naming the RGBA DXT1 format fails the equality test in
    // texCheckCompressedSubImageArgs.
    switch (level ? level->formatId : 0) {
    case kTexelIdDxt1: return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    case kTexelIdDxt3: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    case kTexelIdDxt5: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    default: return 0;
    }
}

TexLevel* texTargetLevel(const GLContext* c, const TexObject* t, GLenum target, GLint level) {
    return FaceLevel(c, t, target, level);
}

namespace {

}  // namespace

int32_t texCheckCompressedSubImageArgs(GLContext* c, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                           GLsizei height, GLenum format, GLsizei imageSize, TexObject** out) {
    TexObject* t = texCheckCompressedTarget(c, target, level, 2);
    if (!t) return -1;
    // The level's own layout decides, not the one allocated last.
    const TexLevel* r = FaceLevel(c, t, target, level);
    GLenum error = 0;
    // The first failing test picks the error. IsBlockLevel leads because it also rejects a missing
    // record, which the later branches read. A size that is not a multiple of 4 passes only when
    // it equals the level's own: width 2 is accepted on a level 2 wide, while width 6 on a level
    // 16 wide is refused.
    if (!IsBlockLevel(r) || texBlockFormatOfLevel(r) != format) error = GL_INVALID_OPERATION;
    else if (!IsMultipleOf4(xoffset) || !IsMultipleOf4(yoffset) || (!IsMultipleOf4(width) && width != r->width) ||
             (!IsMultipleOf4(height) && height != r->height))
        error = GL_INVALID_OPERATION;
    else if (uint64_t(int64_t(imageSize)) != texCompressedImageBytes(format, width, height, 1) || imageSize < 0)
        error = GL_INVALID_VALUE;
    else if (!r->data) error = GL_INVALID_OPERATION;
    if (error) {
        gcSetError(error);
        return -1;
    }
    // Both 0 and -1 are passed straight back. With a width of 0 in range the answer is 0 before
    // the y axis is looked at, and the output pointer is written only when both axes answer 1.
    const int32_t x = texCheckSubRange(xoffset, width, r->width, r->border);
    if (x <= 0) return x;
    const int32_t y = texCheckSubRange(yoffset, height, r->height, r->border);
    if (y <= 0) return y;
    *out = t;
    return 1;
}

int32_t texCheckSubRange(int32_t offset, int32_t size, int32_t levelSize, int32_t border) {
    // Widened to 64 bits so that an offset near the 32-bit maximum plus a size cannot wrap and
    // pass. levelSize includes both borders: for size 18 and border 1, offsets start at -1 and the
    // end may reach 17, which is all 18 texels.
    const int64_t o = offset, s = size;
    if (s < 0 || o < -int64_t{border} || o + s > int64_t{levelSize} - border) {
        gcSetError(GL_INVALID_VALUE);
        return -1;
    }
    return s == 0 ? 0 : 1;
}

void texCopyBlocks(TexLevel* r, int32_t xoffset, int32_t yoffset, int32_t width, int32_t height,
                   const uint8_t* data) {
    // Repeats the layout and storage tests because the record is looked up again after the
    // arguments were checked. Negative offsets are refused, since they would turn into huge values
    // in the size_t arithmetic below.
    if (!IsBlockLevel(r) || !r->data || xoffset < 0 || yoffset < 0) return;
    const size_t blockBytes = r->formatId == kTexelIdDxt1 ? 8 : 16;
    // Levels 1 or 2 texels wide or high still occupy one whole block, so the rectangle is raised
    // to match.
    width = std::max(width, 4);
    height = std::max(height, 4);
    const size_t perRow = size_t(std::max(r->width / 4, 1));
    const size_t rowBytes = size_t(width / 4) * blockBytes;
    auto* storage = static_cast<uint8_t*>(r->data);
    for (int32_t row = 0; row < height / 4; ++row) {
        // Offsets count blocks, not texels. For a 16 x 16 DXT1 level, perRow is 4; a copy of 8 x 4
        // at (8, 4) has rowBytes 16 and starts at (1 * 4 + 2) * 8 = 48, filling bytes 48 to 63 of
        // 128.
        const size_t at = ((size_t(yoffset / 4) + size_t(row)) * perRow + size_t(xoffset / 4)) * blockBytes;
        // Stops at the first row that would run past the storage; rows already copied stay. Source
        // rows are packed tightly, so the source advances by rowBytes while the level advances by
        // its own row length.
        if (at + rowBytes > r->storageBytes) return;
        std::memcpy(storage + at, data + size_t(row) * rowBytes, rowBytes);
    }
}

TexObject* texCheckCompressedTarget(GLContext* context, GLenum target, GLint level, int32_t dimensions) {
    // The level is tested before the object is looked up, so a call with both a bad level and a
    // bad target reports GL_INVALID_VALUE.
    if (level < 0 || uint32_t(level) >= context->limits.maxTextureLevels) {
        gcSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    TexObject* t = texObjectForTarget(context, target);
    if (!t || t->dimensions != dimensions || texIsRectangleTarget(target)) {
        gcSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    return t;
}

void texCompressedImage2D(GLContext* c, GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels,
                          int32_t option) {
    if (level < 0) {
        // A chain of levels 0 to n in one buffer, for block data only: the
        // buffer's layout is known only for blocks.
        const uint32_t blockBytes = texBlockBytes(format);
        // Negated in 64 bits because the most negative 32-bit level has no positive counterpart.
        const int64_t last = -int64_t{level};
        if (!blockBytes || last > int64_t{c->limits.maxTextureLevels} - 1) return gcSetError(GL_INVALID_VALUE);
        const auto* data = static_cast<const uint8_t*>(pixels);
        for (int32_t i = 0; i <= last; ++i) {
            // The level passed is now 0 or more, so the recursion is one deep. Each level runs its
            // own checks, and an error in one does not stop the rest.
            texCompressedImage2D(c, target, i, internalFormat, width, height, border, format, type, data, option);
            // Steps over the level just stored, counting at least one block per axis. An 8 x 8
            // DXT1 chain down to 1 x 1 puts its levels at bytes 0, 32, 40 and 48. A null buffer
            // stays null, so every level is laid out without data.
            if (data) data += size_t(std::max(width / 4, 1)) * size_t(std::max(height / 4, 1)) * blockBytes;
            width = std::max(width / 2, 1);
            height = std::max(height / 2, 1);
        }
        return;
    }
    if (gcRefuseInsideBegin(c)) return;
    TexObject* t = texCheckImage2DArgs(c, target, level, GLint(internalFormat), width, height, border, format, type);
    if (!t) return;
    // Blocks cover the image in whole 4 x 4 tiles and have no place for a
    // border: such a level is refused, as a compressed upload's is.
    if (border != 0) return gcSetError(GL_INVALID_OPERATION);
    t->clientType = type;
    // allocLevel and texLevelOf receive the object but no target, so the face has to be selected
    // before either runs.
    UseFace(t, target);
    const uint32_t face = texFaceIndex(target);
    // The automatic chain above a new image is laid out again in its format.
    t->facePrepared[face] = 0;
    // The border is 0 by now, so the depth argument 2 * border + 1 is 1.
    void* storage = t->allocLevel(c, t, uint32_t(level), internalFormat, width, height, 2 * border + 1, border, 2);
    TexLevel* r = texLevelOf(c, t, level);
    // The record is tested after allocation because a generic request may have been given a plain
    // layout, and the block store must not write into that. Null pixels leave the level allocated
    // but unfilled.
    if (pixels && storage && IsBlockLevel(r))
        texStoreCompressedImage(t, c, uint32_t(level), width, height, 1, internalFormat, format, type, pixels,
                                storage, r->storageBytes, option);
    TellWholeLevelChanged(c, t, level, face);
    texMarkImageChanged(c);
}

void texCompressedImage3D(GLContext* c, GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                          GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                          const GLvoid* pixels) {
    if (gcRefuseInsideBegin(c)) return;
    TexObject* t = texCheckImageArgs(c, target, level, GLint(internalFormat), border, format, type, 3);
    if (!t) return;
    // The axes are tested in turn and the first bad one ends the call, ahead of the border test
    // below.
    if (!texCheckSizePowerOfTwo(width, border, target) || !texCheckSizePowerOfTwo(height, border, target) ||
        !texCheckSizePowerOfTwo(depth, border, target))
        return;
    if (border != 0) return gcSetError(GL_INVALID_OPERATION);
    t->clientType = type;
    void* storage = t->allocLevel(c, t, uint32_t(level), internalFormat, width, height, depth, border, 3);
    TexLevel* r = texLevelOf(c, t, level);
    if (pixels && storage && IsBlockLevel(r))
        texStoreCompressedImage(t, c, uint32_t(level), width, height, depth, internalFormat, format, type, pixels,
                                storage, r->storageBytes, 0);
    texMarkImageChanged(c);
}

void texCompressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                             GLint border, GLsizei imageSize, const GLvoid* data) {
    GLContext* c = gcCurrentContext();
    if (!c || !texEnterImageCall(c, kSlot_CompressedTexImage2D, &texCompressedTexImage2D, target, level,
                                 internalFormat, width, height, border, imageSize, data))
        return;
    GLenum error = 0;
    // The order decides which error is reported: a non-square cube face gives GL_INVALID_VALUE
    // even when its format is also wrong. The negative test on imageSize precedes the unsigned
    // comparison.
    if (!texS3tcEnabled(c)) error = GL_INVALID_ENUM;
    else if (texIsCubeFace(target) && width != height) error = GL_INVALID_VALUE;
    else if (!Is2DOrFace(target) || !IsDxtFormat(internalFormat)) error = GL_INVALID_ENUM;
    else if (border != 0) error = GL_INVALID_OPERATION;
    else if (imageSize < 0 || uint64_t(imageSize) != texCompressedImageBytes(internalFormat, width, height, 1))
        error = GL_INVALID_VALUE;
    if (error) return gcSetError(error);
    TexObject* t = texCheckCompressedTarget(c, target, level, 2);
    if (!t || !texCheckSizePowerOfTwo(width, 0, target) || !texCheckSizePowerOfTwo(height, 0, target)) return;
    // The object to write may differ from the one looked up, so everything below has to use the
    // returned pointer.
    t = texObjectToModify(c, t);
    if (!t) return;
    t->clientType = GL_UNSIGNED_BYTE;
    UseFace(t, target);
    const uint32_t face = texFaceIndex(target);
    t->facePrepared[face] = 0;
    // No blocks at all: GL's empty image, no error.
    if (width == 0 || height == 0) {
        // This path allocates nothing and returns before the levelChanged callback, but the image
        // change is still marked.
        texEmptyLevel(c, t, uint32_t(level));
        return texMarkImageChanged(c);
    }
    void* storage = t->allocLevel(c, t, uint32_t(level), internalFormat, width, height, 1, 0, 2);
    TexLevel* r = texLevelOf(c, t, level);
    // The data is already in the requested block format, so the same enum is passed as both
    // internal and source format.
    if (data && storage && IsBlockLevel(r))
        texStoreCompressedImage(t, c, uint32_t(level), width, height, 1, internalFormat, internalFormat,
                                GL_UNSIGNED_BYTE, data, storage, r->storageBytes, 0);
    TellWholeLevelChanged(c, t, level, face);
    texMarkImageChanged(c);
}

void texCompressedSubImage2D(GLContext* c, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                             GLsizei height, GLenum format, GLsizei imageSize, const GLvoid* data) {
    TexObject* t = nullptr;
    // An empty rectangle leaves here together with the errors, so it neither modifies the object
    // nor marks a change.
    if (texCheckCompressedSubImageArgs(c, target, level, xoffset, yoffset, width, height, format, imageSize, &t) <= 0) return;
    t = texObjectToModify(c, t);
    if (!t) return;
    UseFace(t, target);
    // Looked up only now, after the object to modify and its face are settled; the record used by
    // the checks belonged to the object found first.
    TexLevel* r = texLevelOf(c, t, level);
    if (data) texCopyBlocks(r, xoffset, yoffset, width, height, static_cast<const uint8_t*>(data));
    // The whole level is reported even though only a rectangle was written.
    TellWholeLevelChanged(c, t, level, texFaceIndex(target));
    texMarkSubImageChanged(c);
}

void texCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                GLsizei height, GLenum format, GLsizei imageSize, const GLvoid* data) {
    GLContext* c = gcCurrentContext();
    if (!c || gcRefuseInsideBegin(c)) return;
    if (!Is2DOrFace(target) || !IsDxtFormat(format)) return gcSetError(GL_INVALID_ENUM);
    texCompressedSubImage2D(c, target, level, xoffset, yoffset, width, height, format, imageSize, data);
}

void texCompressedTexImage1D(GLenum, GLint, GLenum, GLsizei, GLint, GLsizei, const GLvoid*) {
    GLContext* c = gcCurrentContext();
    if (!c || gcRefuseInsideBegin(c)) return;
    gcSetError(GL_INVALID_ENUM);
}

void texCompressedTexImage3D(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei, const GLvoid*) {
    GLContext* c = gcCurrentContext();
    if (!c || gcRefuseInsideBegin(c)) return;
    gcSetError(GL_INVALID_ENUM);
}

void texCompressedTexSubImage1D(GLenum, GLint, GLint, GLsizei, GLenum, GLsizei, const GLvoid*) {
    // Needs only a current context; gcRefuseInsideBegin is not consulted here.
    if (gcCurrentContext()) gcSetError(GL_INVALID_ENUM);
}

void texCompressedTexSubImage3D(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLsizei,
                                const GLvoid*) {
    if (gcCurrentContext()) gcSetError(GL_INVALID_ENUM);
}

void texGetCompressedTexImage(GLenum target, GLint level, GLvoid* image) {
    GLContext* c = gcCurrentContext();
    if (!c || gcRefuseInsideBegin(c)) return;
    TexObject* t = texObjectForTarget(c, target);
    if (!t) return gcSetError(GL_INVALID_ENUM);
    if (level < 0 || uint32_t(level) >= c->limits.maxTextureLevels) return gcSetError(GL_INVALID_VALUE);
    const TexLevel* r = FaceLevel(c, t, target, level);
    // A level with no record or no storage returns quietly, leaving the caller's memory untouched
    // and no error set.
    if (!r || !r->data) return;
    const GLenum f = r->internalFormat;
    // Tests the requested format rather than the stored layout, so a generic compressed level kept
    // as plain texels can be read back too.
    if (!IsDxtFormat(f) && !IsGenericCompressed(f)) return gcSetError(GL_INVALID_OPERATION);
    const size_t bytes = texCompressedImageBytes(r);
    if (!image || !bytes) return;
    // The backend's own copy routine is used when one is installed, and memcpy otherwise. Either
    // writes exactly the size computed above, so the caller's buffer must hold that much.
    if (c->backend.blockCopy) c->backend.blockCopy(image, r->data, bytes);
    else std::memcpy(image, r->data, bytes);
}

uint32_t texCompressedImageBytes(const TexLevel* r) {
    if (!r) return 0;
    if (IsBlockLevel(r)) return uint32_t(r->storageBytes);
    // The test for a positive size keeps an empty level from becoming -1 and then a huge unsigned
    // count. With 1,025 stored bytes the answer is 1,024.
    return IsGenericCompressed(r->internalFormat) && r->storageBytes > 0 ? uint32_t(r->storageBytes - 1) : 0;
}
