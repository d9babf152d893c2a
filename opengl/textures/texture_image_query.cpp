// glGetTexGen* and glGetTexImage: the texture-coordinate generation of the
// active unit, and a level's image read back through the pixel path.
#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/core/state_query.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/mipmap_chain.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/tex_compressed.h"
#include "opengl/textures/tex_image.h"
#include "opengl/textures/texel_format.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"
#include "opengl/textures/texture_query.h"

namespace {

void GetTexGen(GLenum coord, GLenum pname, void* out, QueryType type) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // The coordinate is looked at before the name.
    if (coord < GL_S || coord > GL_Q) return gcSetError(GL_INVALID_ENUM);
    const uint32_t k = coord - GL_S;
    const TexUnitState& u = c->textures.units[texActiveUnit(c)];
    switch (pname) {
    case GL_TEXTURE_GEN_MODE: {
        // An enumerant reads as its value in every form, never rounded.
        const int32_t mode = int32_t(u.genMode[k]);
        gcConvertQueryValues(c, QUERY_INT, &mode, type, out, 1);
        return;
    }
    case GL_OBJECT_PLANE: gcConvertQueryValues(c, QUERY_FLOAT, u.objectPlane[k], type, out, 4); return;
    // Kept in eye coordinates, as GL reports it.
    case GL_EYE_PLANE: gcConvertQueryValues(c, QUERY_FLOAT, u.eyePlane[k], type, out, 4); return;
    default: return gcSetError(GL_INVALID_ENUM);
    }
}

// Targets an image cannot be read from: a proxy has no texels, and a cube
// map has six images, so only its faces name one.
constexpr GLenum kNoImageTargets[] = {
    GL_PROXY_TEXTURE_1D, GL_PROXY_TEXTURE_2D, GL_PROXY_TEXTURE_3D, GL_PROXY_TEXTURE_CUBE_MAP,
    GL_PROXY_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_CUBE_MAP,
};

constexpr GLenum kReadFormats[] = {
    GL_RED, GL_GREEN, GL_BLUE,     GL_ALPHA,   GL_RGB,     GL_RGBA,
    GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_ABGR_EXT, GL_BGR, GL_BGRA, GL_DUDV_KVL,
    GL_DEPTH_COMPONENT,  // GL_ARB_depth_texture
};

// Which formats a packed type may be read into.
constexpr uint8_t kPackedRgb = 0x1;   // GL_RGB only: GL_BGR has no packed form
constexpr uint8_t kPackedRgba = 0x2;  // GL_RGBA, GL_ABGR_EXT, GL_BGRA
struct PackedType {
    GLenum type;
    uint8_t formats;
};
constexpr PackedType kPackedTypes[] = {
    {GL_UNSIGNED_BYTE_3_3_2, kPackedRgb},         {GL_UNSIGNED_BYTE_2_3_3_REV, kPackedRgb},
    {GL_UNSIGNED_SHORT_5_6_5, kPackedRgb},        {GL_UNSIGNED_SHORT_5_6_5_REV, kPackedRgb},
    {GL_UNSIGNED_SHORT_4_4_4_4, kPackedRgba},     {GL_UNSIGNED_SHORT_4_4_4_4_REV, kPackedRgba},
    {GL_UNSIGNED_SHORT_5_5_5_1, kPackedRgba},     {GL_UNSIGNED_SHORT_1_5_5_5_REV, kPackedRgba},
    {GL_UNSIGNED_INT_8_8_8_8, kPackedRgba},       {GL_UNSIGNED_INT_8_8_8_8_REV, kPackedRgba},
    {GL_UNSIGNED_INT_10_10_10_2, kPackedRgba},    {GL_UNSIGNED_INT_2_10_10_10_REV, kPackedRgba},
};

template <typename T, size_t N>
bool In(const T (&list)[N], GLenum v) {
    for (const T& x : list)
        if (x == v) return true;
    return false;
}

uint8_t PackedClassOf(GLenum format) {
    if (format == GL_RGB) return kPackedRgb;
    if (format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA) return kPackedRgba;
    return 0;
}

// 0 when the pair may be read, else the error it records.
GLenum TypeError(GLenum format, GLenum type) {
    if (type >= GL_BYTE && type <= GL_FLOAT) return 0;
    for (const PackedType& row : kPackedTypes)
        if (row.type == type) return (row.formats & PackedClassOf(format)) ? 0 : GL_INVALID_OPERATION;
    return GL_INVALID_ENUM;
}

bool IsBlockId(int32_t id) { return id >= 11 && id <= 13; }

}  // namespace

void gcGetTexGenfv(GLenum coord, GLenum pname, GLfloat* params) { GetTexGen(coord, pname, params, kQueryTypeFloat); }
void gcGetTexGendv(GLenum coord, GLenum pname, GLdouble* params) { GetTexGen(coord, pname, params, kQueryTypeDouble); }
void gcGetTexGeniv(GLenum coord, GLenum pname, GLint* params) { GetTexGen(coord, pname, params, kQueryTypeInt); }

void gcGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
    GLContext* c = gcStateContext();
    if (!c) return;
    TexObject* t = In(kNoImageTargets, target) ? nullptr : texObjectForTarget(c, target);
    if (!t) return gcSetError(GL_INVALID_ENUM);
    if (level < 0 || uint32_t(level) >= c->limits.maxTextureLevels) return gcSetError(GL_INVALID_VALUE);
    if (!In(kReadFormats, format)) return gcSetError(GL_INVALID_ENUM);
    if (const GLenum e = TypeError(format, type)) return gcSetError(e);
    // A rectangle has no mipmaps: asking for one is an error even where the
    // level record is empty.
    if (target == GL_TEXTURE_RECTANGLE_KVL && level != 0) return gcSetError(GL_INVALID_VALUE);
    // Before the level is looked up: building the chain may give the levels
    // new storage.
    if (level > t->params.baseLevel) texBuildOwedMipmaps(c, t);
    const TexLevel* r = texIsCubeFace(target) ? texTargetLevel(c, t, target, level) : texLevelOf(c, t, level);
    if (!r || !r->format || !r->data) return;
    // Depth values read only as depth, and colours only as colours.
    if ((format == GL_DEPTH_COMPONENT) != (r->baseFormat == GL_DEPTH_COMPONENT)) return gcSetError(GL_INVALID_OPERATION);
    const int32_t width = r->width;
    const int32_t height = t->dimensions == 1 ? r->height - 2 * r->border : r->height;
    const int32_t depth = t->dimensions < 3 ? r->depth - 2 * r->border : r->depth;
    // No pack buffer exists to make a null address an offset: nothing to write into.
    if (width <= 0 || height <= 0 || !pixels) return;

    PixelXferDesc d{};
    pixSetupClientDest(c, &d, width, height, depth, format, type, pixels);
    DxtTexel* decoded = nullptr;
    if (IsBlockId(r->formatId)) {
        // Four floats a texel, every stored row (a 1D level's border rows
        // too: the read skips them) of every image of the level; counted in
        // 64 bits, so a size no allocation can hold is refused rather than
        // wrapped.
        const int32_t rows = t->dimensions == 1 ? r->height : height;
        const uint64_t texels = uint64_t(width) * uint64_t(rows);
        const uint64_t images = uint64_t(depth > 1 ? depth : 1);
        const uint64_t bytes = texels * images * sizeof(DxtTexel);
        if (bytes / images / sizeof(DxtTexel) == texels && bytes <= SIZE_MAX)
            decoded = static_cast<DxtTexel*>(c->ws.alloc(size_t(bytes), 1));
        if (!decoded) return gcSetError(GL_OUT_OF_MEMORY);
        // The decoder takes one image at a time; the blocks of each follow
        // those of the one before.
        const uint64_t imageBytes = texLevelBytes(r->format, width, rows, 1);
        const auto* blocks = static_cast<const uint8_t*>(r->data);
        for (uint64_t z = 0; z < images; ++z)
            texDecodeDxtImage(r->formatId, width, rows, blocks + z * imageBytes, decoded + z * texels);
        // An RGB level has no alpha to give: DXT1's transparent code reads
        // as opaque black there, as every RGB texel reads with alpha 1.
        if (r->baseFormat == GL_RGB)
            for (uint64_t i = 0; i < texels * images; ++i) decoded[i].alpha = 1.0f;
        PixelImageSide& s = d.source;
        std::memset(&s, 0, sizeof s);
        s.format = GL_RGBA;
        s.type = GL_FLOAT;
        s.base = reinterpret_cast<uint8_t*>(decoded);
        s.rowLength = width;
        s.imageHeight = rows;
        s.alignment = 1;
        s.skipRows = t->dimensions == 1 ? r->border : 0;
    } else {
        // The level found for the target is the one read, whichever face
        // the image paths last selected.
        texSetupLevelRecordReadback(&d, t, r);
    }
    // The set-up takes the level's stored rows; the image read is the one
    // GL reports, the border rows of a one-dimensional level skipped.
    d.width = width;
    d.height = height;
    d.depth = depth;
    // Image height and skipped images are the third dimension's modes.
    if (t->dimensions < 3) d.dest.skipImages = 0;
    if (texResidencyState(t) == kResidencyAhead && c->backend.prepareTextureLevels)
        c->backend.prepareTextureLevels(c, t);
    pixStoreAddress(&d);
    pixDestAddress(&d);
    // GL applies no pixel transfer to a texture image read back.
    if (c->imageProcs.convertImageFetchProc) c->imageProcs.convertImageFetchProc(c, r, &d, 0);
    if (decoded) c->ws.free(decoded);
}
