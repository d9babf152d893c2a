#include "opengl/textures/tex_image.h"

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"

namespace {

// Which pixel formats a pixel type may pair with, and the error otherwise.
enum class Pairs : uint8_t { Any, ColorIndex, Rgb, Rgba };
struct TypeRow {
    GLenum type;
    Pairs pairs;
};
constexpr TypeRow kTypes[] = {
    {GL_BYTE, Pairs::Any},
    {GL_UNSIGNED_BYTE, Pairs::Any},
    {GL_SHORT, Pairs::Any},
    {GL_UNSIGNED_SHORT, Pairs::Any},
    {GL_INT, Pairs::Any},
    {GL_UNSIGNED_INT, Pairs::Any},
    {GL_FLOAT, Pairs::Any},
    {GL_BITMAP, Pairs::ColorIndex},
    {GL_UNSIGNED_BYTE_3_3_2, Pairs::Rgb},
    {GL_UNSIGNED_BYTE_2_3_3_REV, Pairs::Rgb},
    {GL_UNSIGNED_SHORT_5_6_5, Pairs::Rgb},
    {GL_UNSIGNED_SHORT_5_6_5_REV, Pairs::Rgb},
    {GL_UNSIGNED_SHORT_4_4_4_4, Pairs::Rgba},
    {GL_UNSIGNED_SHORT_5_5_5_1, Pairs::Rgba},
    {GL_UNSIGNED_INT_8_8_8_8, Pairs::Rgba},
    {GL_UNSIGNED_INT_10_10_10_2, Pairs::Rgba},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, Pairs::Rgba},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, Pairs::Rgba},
    {GL_UNSIGNED_INT_8_8_8_8_REV, Pairs::Rgba},
    {GL_UNSIGNED_INT_2_10_10_10_REV, Pairs::Rgba},
};

}  // namespace

GLenum texPixelTypeError(GLenum type, GLenum format) {
    for (const TypeRow& row : kTypes) {
        if (row.type != type) continue;
        switch (row.pairs) {
            case Pairs::ColorIndex: return format == GL_COLOR_INDEX ? 0 : GL_INVALID_ENUM;
            case Pairs::Rgb: return format == GL_RGB || format == GL_BGR ? 0 : GL_INVALID_OPERATION;
            case Pairs::Rgba:
                return format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA ? 0 : GL_INVALID_OPERATION;
            default: return 0;
        }
    }
    return GL_INVALID_ENUM;
}

namespace {

struct Range {
    GLenum first, last;
};
constexpr Range kPixelFormats[] = {
    {GL_COLOR_INDEX, GL_COLOR_INDEX},
    {GL_DEPTH_COMPONENT, GL_LUMINANCE_ALPHA},  // depth, red ... luminance-alpha
    {GL_ABGR_EXT, GL_ABGR_EXT},
    {GL_BGR, GL_BGRA},
    {GL_RGB_S3TC, GL_RGBA4_S3TC},
    {GL_DUDV_KVL, GL_DU8DV8_KVL},
};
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

bool IsDepthFormat(GLenum internalFormat) {
    return internalFormat == GL_DEPTH_COMPONENT ||
           (internalFormat >= GL_DEPTH_COMPONENT16 && internalFormat <= GL_DEPTH_COMPONENT32);
}

// Depth textures exist as 1D and 2D objects bound to their own targets.
bool DepthAllowed(GLenum target, GLenum format, int32_t dimensions) {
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
    const GLenum internal = static_cast<GLenum>(internalFormat);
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
    const int64_t inner = int64_t{size} - 2 * int64_t{border};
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
