// glGetTexParameter*, glGetTexLevelParameter* and glGetTexEnv*: each reads
// one record of the active unit and converts it to the caller's type.
#include "opengl/textures/texture_query.h"

#include <cmath>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/core/state_query.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/tex_compressed.h"
#include "opengl/textures/tex_image.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"

namespace {

// Values gathered in the form the state keeps them, converted once.
struct Gathered {
    QueryKind kind = QUERY_INT;
    uint32_t n = 0;
    float f[4] = {};
    int32_t i[4] = {};
    void Ints(int32_t v) {
        kind = QUERY_INT;
        i[0] = v;
        n = 1;
    }
    void Floats(const float* v, uint32_t count, QueryKind k = QUERY_FLOAT) {
        kind = k;
        for (uint32_t j = 0; j < count; ++j) f[j] = v[j];
        n = count;
    }
    void Float(float v, QueryKind k = QUERY_FLOAT) { Floats(&v, 1, k); }
    void Emit(GLContext* c, void* out, QueryType type) const {
        const void* values = kind == QUERY_INT ? static_cast<const void*>(i) : static_cast<const void*>(f);
        gcConvertQueryValues(c, kind, values, type, out, n);
    }
};

// Truncated toward zero in the integer form, as the value is kept. The
// whole value goes through the query conversion, which saturates where a
// 32-bit integer cannot hold it (a level of detail may be set to 1e10).
void FloatOrTruncated(Gathered& g, float v, QueryType type) { g.Float(type == kQueryTypeInt ? std::trunc(v) : v); }

bool GatherParameter(const TexObject* t, GLenum pname, QueryType type, Gathered& g) {
    const TexParameters& p = t->params;
    switch (pname) {
    case GL_TEXTURE_BORDER_COLOR: g.Floats(p.borderColor, 4, QUERY_NORMALIZED); return true;
    case GL_TEXTURE_MAG_FILTER: g.Ints(int32_t(p.magFilter)); return true;
    case GL_TEXTURE_MIN_FILTER: g.Ints(int32_t(p.minFilter)); return true;
    case GL_TEXTURE_WRAP_S: g.Ints(int32_t(p.wrapS)); return true;
    case GL_TEXTURE_WRAP_T: g.Ints(int32_t(p.wrapT)); return true;
    case GL_TEXTURE_WRAP_R: g.Ints(int32_t(p.wrapR)); return true;
    case GL_TEXTURE_PRIORITY: g.Float(t->priority, QUERY_NORMALIZED); return true;
    case GL_TEXTURE_RESIDENT: g.Ints(texIsResident(t) ? 1 : 0); return true;
    case GL_TEXTURE_COMPARE_FAIL_VALUE_ARB: FloatOrTruncated(g, p.compareFailValue, type); return true;
    case GL_TEXTURE_MIN_LOD: FloatOrTruncated(g, p.minLod, type); return true;
    case GL_TEXTURE_MAX_LOD: FloatOrTruncated(g, p.maxLod, type); return true;
    case GL_TEXTURE_BASE_LEVEL: g.Ints(p.baseLevel); return true;
    case GL_TEXTURE_MAX_LEVEL: g.Ints(p.maxLevel); return true;
    case GL_GENERATE_MIPMAP: g.Ints(p.generateMipmap); return true;
    case GL_TEXTURE_COMPARE_MODE: g.Ints(int32_t(p.compareMode)); return true;
    case GL_TEXTURE_COMPARE_FUNC: g.Ints(int32_t(p.compareFunc)); return true;
    default: return false;
    }
}

void GetTexParameter(GLenum target, GLenum pname, void* out, QueryType type) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const TexObject* t = texObjectForTarget(c, target);
    Gathered g;
    if (!t || !GatherParameter(t, pname, type, g)) {
        gcSetError(GL_INVALID_ENUM);
        return;
    }
    g.Emit(c, out, type);
}

bool IsGenericCompressed(GLenum internalFormat) {
    return internalFormat >= GL_COMPRESSED_ALPHA && internalFormat <= GL_COMPRESSED_RGBA;
}

// A generic compressed request reads as what was made of it: the specific
// block format of a level held as blocks, else the base internal format of
// the request (the row's store format is a transfer layout, not a GL
// internal format).
GLenum ReportedInternalFormat(const TexLevel* r) {
    if (!IsGenericCompressed(r->internalFormat)) return r->internalFormat;
    return texIsBlockLevel(r) ? texBlockFormatOfLevel(r) : r->baseFormat;
}

bool GatherLevel(const TexObject* t, const TexLevel* r, GLenum pname, Gathered& g) {
    switch (pname) {
    case GL_TEXTURE_WIDTH: g.Ints(r->width); return true;
    case GL_TEXTURE_HEIGHT: g.Ints(t->dimensions >= 2 ? r->height : r->height - 2 * r->border); return true;
    case GL_TEXTURE_DEPTH: g.Ints(t->dimensions == 3 ? r->depth : r->depth - 2 * r->border); return true;
    case GL_TEXTURE_BORDER: g.Ints(r->border); return true;
    case GL_TEXTURE_INTERNAL_FORMAT: g.Ints(int32_t(ReportedInternalFormat(r))); return true;
    case GL_TEXTURE_RED_SIZE: g.Ints(r->redBits); return true;
    case GL_TEXTURE_GREEN_SIZE: g.Ints(r->greenBits); return true;
    case GL_TEXTURE_BLUE_SIZE: g.Ints(r->blueBits); return true;
    case GL_TEXTURE_ALPHA_SIZE: g.Ints(r->alphaBits); return true;
    case GL_TEXTURE_LUMINANCE_SIZE: g.Ints(r->luminanceBits); return true;
    case GL_TEXTURE_INTENSITY_SIZE: g.Ints(r->intensityBits); return true;
    case GL_TEXTURE_COMPRESSED_IMAGE_SIZE:
        // What glGetCompressedTexImage writes, so a buffer sized by it holds it.
        g.Ints(int32_t(texCompressedImageBytes(r)));
        return true;
    case GL_TEXTURE_COMPRESSED: g.Ints(r->format && r->format->blockSize ? 1 : 0); return true;
    // GL_ARB_depth_texture adds the name to both forms.
    case GL_TEXTURE_DEPTH_SIZE: g.Ints(r->depthBits); return true;
    default: return false;
    }
}

void GetTexLevelParameter(GLenum target, GLint level, GLenum pname, void* out, QueryType type) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // A level query names one image: a cube map has six, so it takes a face
    // (or the proxy cube map), never the cube map itself.
    const TexObject* t = target == GL_TEXTURE_CUBE_MAP ? nullptr : texObjectForTarget(c, target);
    if (!t) {
        gcSetError(GL_INVALID_ENUM);
        return;
    }
    // GL keeps the image state per face: a face target reads its own array,
    // and the query leaves the array the image paths last selected alone.
    const TexLevel* r = texIsCubeFace(target) ? texTargetLevel(c, t, target, level) : texLevelOf(c, t, level);
    if (!r) {
        gcSetError(GL_INVALID_VALUE);
        return;
    }
    Gathered g;
    if (!GatherLevel(t, r, pname, g)) {
        gcSetError(GL_INVALID_ENUM);
        return;
    }
    g.Emit(c, out, type);
}

bool GatherEnv(GLContext*, const EnvRecord& e, GLenum pname, QueryType type, Gathered& g) {
    switch (pname) {
    case GL_TEXTURE_ENV_MODE: g.Ints(int32_t(e.mode)); return true;
    case GL_TEXTURE_ENV_COLOR: {
        g.Floats(e.colorGiven, 4, QUERY_NORMALIZED);
        return true;
    }
    case GL_ALPHA_SCALE: FloatOrTruncated(g, e.alphaScale, type); return true;
    case GL_RGB_SCALE: FloatOrTruncated(g, e.rgbScale, type); return true;
    case GL_COMBINE_RGB: g.Ints(int32_t(e.combineRgb)); return true;
    case GL_COMBINE_ALPHA: g.Ints(int32_t(e.combineAlpha)); return true;
    case GL_SOURCE0_RGB:
    case GL_SOURCE1_RGB:
    case GL_SOURCE2_RGB: g.Ints(int32_t(e.sourceRgb[pname - GL_SOURCE0_RGB])); return true;
    case GL_SOURCE0_ALPHA:
    case GL_SOURCE1_ALPHA:
    case GL_SOURCE2_ALPHA: g.Ints(int32_t(e.sourceAlpha[pname - GL_SOURCE0_ALPHA])); return true;
    case GL_OPERAND0_RGB:
    case GL_OPERAND1_RGB:
    case GL_OPERAND2_RGB: g.Ints(int32_t(e.operandRgb[pname - GL_OPERAND0_RGB])); return true;
    case GL_OPERAND0_ALPHA:
    case GL_OPERAND1_ALPHA:
    case GL_OPERAND2_ALPHA: g.Ints(int32_t(e.operandAlpha[pname - GL_OPERAND0_ALPHA])); return true;
    case GL_TEXTURE_OUTPUT_RGB_KVLX: g.Ints(int32_t(e.outputRgb)); return true;
    case GL_TEXTURE_OUTPUT_ALPHA_KVLX: g.Ints(int32_t(e.outputAlpha)); return true;
    case GL_BUMP_TARGET_KVL: g.Ints(int32_t(e.bumpTarget)); return true;
    case GL_TEXTURE_LOD_BIAS: FloatOrTruncated(g, e.lodBias, type); return true;
    case GL_COORD_REPLACE: g.Ints(e.coordReplace ? 1 : 0); return true;
    default: return false;
    }
}

// The targets the environment query takes, as the setter does: the
// environment answers every name of the record, the filter control of
// GL_EXT_texture_lod_bias the bias alone (0: every name).
struct EnvTarget {
    GLenum target;
    GLenum onlyName;
};
constexpr EnvTarget kEnvTargets[] = {
    {GL_TEXTURE_ENV, 0},
    {GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT},
};

bool EnvTargetTakes(GLenum target, GLenum pname) {
    for (const EnvTarget& row : kEnvTargets)
        if (row.target == target) return row.onlyName == 0 || row.onlyName == pname;
    return false;
}

void GetTexEnv(GLenum target, GLenum pname, void* out, QueryType type) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // The setter writes stage 0 of the active unit under either target.
    const EnvRecord& e = c->textures.units[texActiveUnit(c)].env[0];
    Gathered g;
    if (!EnvTargetTakes(target, pname) || !GatherEnv(c, e, pname, type, g)) {
        gcSetError(GL_INVALID_ENUM);
        return;
    }
    g.Emit(c, out, type);
}

}  // namespace

bool texIsResident(const TexObject* texture) { return texResidencyState(texture) != 0; }

void gcGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params) {
    GetTexParameter(target, pname, params, kQueryTypeFloat);
}
void gcGetTexParameteriv(GLenum target, GLenum pname, GLint* params) {
    GetTexParameter(target, pname, params, kQueryTypeInt);
}
void gcGetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params) {
    GetTexLevelParameter(target, level, pname, params, kQueryTypeFloat);
}
void gcGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
    GetTexLevelParameter(target, level, pname, params, kQueryTypeInt);
}
void gcGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) { GetTexEnv(target, pname, params, kQueryTypeFloat); }
void gcGetTexEnviv(GLenum target, GLenum pname, GLint* params) { GetTexEnv(target, pname, params, kQueryTypeInt); }
