/*
 * Decides whether a texture image call may go ahead and records the GL error when it may not.
 * texCheckImage2DArgs puts the size and rectangle rules around texCheckImageArgs, which finds the
 * target's object and runs the shared tests as one else-if chain, so a refused call records a
 * single error. Formats are looked up in the range tables below. texPixelTypeError only returns
 * its error and leaves the recording to its caller. The texture itself is not changed here, and a
 * null or false result means the error has already been recorded.
 */
#include "opengl/textures/tex_image.h"

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/pixel_layout.h"
#include "opengl/textures/texel_format.h"

GLenum texPixelTypeError(GLenum type, GLenum format) {
    switch (const PixelTypePairs pairs = pixTypePairs(type)) {
        case PixelTypePairs::None: return GL_INVALID_ENUM;
        case PixelTypePairs::ColorIndex: return format == GL_COLOR_INDEX ? 0 : GL_INVALID_ENUM;
        default: return pixTypeTakesFormat(pairs, format) ? 0 : GL_INVALID_OPERATION;
    }
}

namespace {

// Both ends are inclusive; a lone value is written as a range of itself.
struct Range {
    GLenum first, last;
};
// The ranges rely on the numeric order of the GL enums: GL_STENCIL_INDEX (0x1901) sits between the
// first two rows and is therefore refused.
constexpr Range kPixelFormats[] = {
    {GL_COLOR_INDEX, GL_COLOR_INDEX},
    {GL_DEPTH_COMPONENT, GL_LUMINANCE_ALPHA},  // depth, red ... luminance-alpha
    {GL_ABGR_EXT, GL_ABGR_EXT},
    {GL_BGR, GL_BGRA},
    {GL_RGB_S3TC, GL_RGBA4_S3TC},
    {GL_DUDV_KVL, GL_DU8DV8_KVL},
};
// 1 to 4 are the old component counts. The third row starts at GL_ALPHA, so GL_RED, GL_GREEN and
// GL_BLUE, which are valid pixel formats above, are refused as internal formats.
constexpr Range kInternalFormats[] = {
    {1, 4},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT},
    {GL_ALPHA, GL_LUMINANCE_ALPHA},  // alpha, RGB, RGBA, luminance, luminance-alpha
    {GL_R3_G3_B2, GL_R3_G3_B2},
    {GL_ALPHA4, GL_INTENSITY16},  // sized alpha, luminance, luminance-alpha, intensity
    {GL_RGB4, GL_RGBA16},         // sized RGB and RGBA
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32},
    {GL_RGB_S3TC, GL_RGBA4_S3TC},
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
    {GL_COMPRESSED_ALPHA, GL_COMPRESSED_RGBA},
    {GL_DUDV_KVL, GL_DU8DV8_KVL},
    {GL_RGBA_FLOAT32_KVL, GL_LUMINANCE_ALPHA_FLOAT16_KVL},
};

template <size_t N>
bool InRanges(const Range (&ranges)[N], GLenum value) {
    for (const Range& r : ranges)
        if (value >= r.first && value <= r.last) return true;
    return false;
}

// The formats that name S3TC blocks outright. They exist only while S3TC
// storage does, and blocks tile 2D images: a 1D image cannot have them.
bool IsExplicitBlockFormat(GLenum internalFormat) {
    return (internalFormat >= GL_RGB_S3TC && internalFormat <= GL_RGBA4_S3TC) ||
           (internalFormat >= GL_COMPRESSED_RGB_S3TC_DXT1_EXT && internalFormat <= GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
}

bool IsDepthFormat(GLenum internalFormat) {
    return internalFormat == GL_DEPTH_COMPONENT ||
           (internalFormat >= GL_DEPTH_COMPONENT16 && internalFormat <= GL_DEPTH_COMPONENT32);
}

// Depth textures exist as 1D and 2D objects bound to their own targets.
bool DepthAllowed(GLenum target, GLenum format, int32_t dimensions) {
    // Depth storage takes depth pixels only; texCheckImageArgs tests the reverse, depth pixels
    // into colour storage, earlier.
    if (format != GL_DEPTH_COMPONENT) return false;
    if (dimensions == 1) return target == GL_TEXTURE_1D || target == GL_PROXY_TEXTURE_1D;
    if (dimensions == 2) return target == GL_TEXTURE_2D || target == GL_PROXY_TEXTURE_2D;
    return false;
}

}  // namespace

bool texIsRectangleTarget(GLenum target) {
    return target == GL_TEXTURE_RECTANGLE_KVL || target == GL_PROXY_TEXTURE_RECTANGLE_KVL;
}

bool texIsCubeFace(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

uint32_t texFaceIndex(GLenum target) {
    return texIsCubeFace(target) ? target - GL_TEXTURE_CUBE_MAP_POSITIVE_X + 1 : 0;
}

TexObject* texCheckImageArgs(GLContext* context, GLenum target, GLint level, GLint internalFormat, GLint border,
                             GLenum format, GLenum type, int32_t dimensions) {
    TexObject* texture = texObjectForTarget(context, target);
    GLenum error = 0;
    // A negative internal format wraps to a large unsigned value, which the range tables then
    // judge like any other.
    const GLenum internal = static_cast<GLenum>(internalFormat);
    // The dimension test refuses a real target used with the wrong call, such as GL_TEXTURE_2D
    // given to glTexImage1D.
    if (!texture || static_cast<int32_t>(texture->dimensions) != dimensions) {
        error = GL_INVALID_ENUM;
    } else if (const GLenum e = texPixelTypeError(type, format)) {
        error = e;
    } else if (!InRanges(kPixelFormats, format)) {
        error = GL_INVALID_ENUM;
    } else if (format == GL_DEPTH_COMPONENT && !IsDepthFormat(internal)) {
        error = GL_INVALID_OPERATION;
    } else if (level < 0 || static_cast<uint32_t>(level) >= context->limits.maxTextureLevels) {
        error = GL_INVALID_VALUE;
    } else if (!InRanges(kInternalFormats, internal)) {
        error = GL_INVALID_ENUM;
    } else if (IsExplicitBlockFormat(internal) && (dimensions == 1 || !texS3tcEnabled(context))) {
        error = GL_INVALID_ENUM;
    } else if (IsDepthFormat(internal) && !DepthAllowed(target, format, dimensions)) {
        error = GL_INVALID_OPERATION;
    } else if (border != 0 && border != 1) {
        error = GL_INVALID_VALUE;
    }
    if (error) {
        gcSetError(error);
        return nullptr;
    }
    return texture;
}

bool texCheckSizePowerOfTwo(GLsizei size, GLint border, GLenum target) {
    // Widened to 64 bits so that a very negative size less the border cannot overflow. With border
    // 1, a size of 66 leaves 64 and passes, 64 leaves 62 and fails.
    const int64_t inner = int64_t{size} - 2 * int64_t{border};
    // The bit test also lets 0 through, so an empty image is accepted.
    if (inner >= 0 && (texIsRectangleTarget(target) || (inner & (inner - 1)) == 0)) return true;
    gcSetError(GL_INVALID_VALUE);
    return false;
}

TexObject* texCheckImage2DArgs(GLContext* context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                               GLsizei height, GLint border, GLenum format, GLenum type) {
    if (texIsCubeFace(target) && width != height) {
        gcSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    TexObject* texture = texCheckImageArgs(context, target, level, internalFormat, border, format, type, 2);
    if (!texture) return nullptr;
    // The || stops at a bad width, so the height cannot record a second error.
    if (!texCheckSizePowerOfTwo(width, border, target) || !texCheckSizePowerOfTwo(height, border, target))
        return nullptr;
    // The rectangle target's size limit is the level allocator's.
    GLenum error = 0;
    if (texIsRectangleTarget(target) && format == GL_COLOR_INDEX) error = GL_INVALID_ENUM;
    else if (texIsRectangleTarget(target) && (level != 0 || border != 0)) error = GL_INVALID_VALUE;
    if (error) {
        gcSetError(error);
        return nullptr;
    }
    return texture;
}
