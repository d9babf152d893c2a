// glTexParameter*: the sampling parameters of the object bound to the
// active unit. Each accepted value is stored, mirrored into the unit's state
// words where it has an encoding, handed to the generation's setter, and
// marked for the validation pass; a refused one changes nothing.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_math.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/color_helpers.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/tex_entries.h"
#include "opengl/textures/texture_params.h"

namespace {

// The entries below set exactly one of the two pointers, and the integer one being non-null
// selects the conversion.
struct Arg : TexArg {
    // Colours, priorities and the fail value: integers are normalised.
    float Unit(int k = 0) const { return i ? swIntToColor(i[k]) : f[k]; }
};

// Compared as GLenum, so a negative value becomes a large one and matches none of the names listed
// here.
bool OneOf(int32_t v, std::initializer_list<GLenum> values) {
    return std::find(values.begin(), values.end(), GLenum(v)) != values.end();
}

// A reference into the active unit's state words, so SetBit changes them in place.
uint32_t& FirstWord(GLContext* c) { return c->textures.stateWords[texActiveUnit(c)][0]; }

void SetBit(uint32_t& word, uint32_t bit, bool on) { word = on ? word | bit : word & ~bit; }

// 4^lod, because the sampler compares these bounds with rho squared: lod is log2(rho), so a lod of
// 2 becomes 16.
float SquaredBound(float lod) {
    // 4^64 is 2^128, too large for a float, so bounds beyond 63 either way become the float limits
    // and in effect stop clamping.
    if (std::fabs(lod) > 63.0f) return lod < 0 ? -FLT_MAX : FLT_MAX;
    return std::pow(4.0f, lod);
}

// The mirrored-wrap names have older values too; both store the new one.
GLenum CanonicalWrap(GLenum v) {
    if (v == GL_MIRROR_CLAMP_KVL_OLD) return GL_MIRROR_CLAMP_KVL;
    if (v == GL_MIRROR_CLAMP_TO_EDGE_KVL_OLD) return GL_MIRROR_CLAMP_TO_EDGE_KVL;
    return v;
}

// Stores one parameter; the GL error, or 0. `changed` is false when the
// call must leave even the dirty marks alone.
GLenum SetParameter(GLContext* c, TexObject* t, GLenum target, GLenum pname, const Arg& a, bool* changed) {
    // The enum cases test the value before they store it, so an error return leaves the object,
    // the state words and the backend untouched. Backend setters are optional, hence the null test
    // before each call.
    TexParameters& p = t->params;
    const BackendProcs& b = c->backend;
    const bool rectangle = target == GL_TEXTURE_RECTANGLE_KVL;
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER: {
        const int32_t v = a.Int();
        if (!OneOf(v, {GL_NEAREST, GL_LINEAR})) return GL_INVALID_ENUM;
        p.magFilter = GLenum(v);
        if (b.setMagFilter) b.setMagFilter(c, t, p.magFilter);
        return 0;
    }
    case GL_TEXTURE_MIN_FILTER: {
        const int32_t v = a.Int();
        const bool plain = OneOf(v, {GL_NEAREST, GL_LINEAR});
        const bool mipmap = OneOf(v, {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR,
                                      GL_LINEAR_MIPMAP_LINEAR});
        // A rectangle texture has level 0 only, so the mipmap filters are refused for it.
        if (!plain && !(mipmap && !rectangle)) return GL_INVALID_ENUM;
        p.minFilter = GLenum(v);
        if (b.setMinFilter) b.setMinFilter(c, t, p.minFilter);
        return 0;
    }
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R: {
        const int32_t v = a.Int();
        const bool clamps = OneOf(v, {GL_CLAMP, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE});
        const bool others = OneOf(v, {GL_REPEAT, GL_MIRROR_CLAMP_KVL_OLD, GL_MIRROR_CLAMP_TO_EDGE_KVL_OLD,
                                      GL_MIRRORED_REPEAT, GL_MIRROR_CLAMP_KVL, GL_MIRROR_CLAMP_TO_EDGE_KVL});
        // Rectangle textures take only the three clamping modes, not the repeating or mirrored
        // ones.
        if (!clamps && !(others && !rectangle)) return GL_INVALID_ENUM;
        const GLenum wrap = CanonicalWrap(GLenum(v));
        if (pname == GL_TEXTURE_WRAP_S) {
            p.wrapS = wrap;
            if (b.setWrapS) b.setWrapS(t, wrap);
        } else if (pname == GL_TEXTURE_WRAP_T) {
            p.wrapT = wrap;
            if (b.setWrapT) b.setWrapT(t, wrap);
        } else {
            p.wrapR = wrap;
            if (b.setWrapR) b.setWrapR(t, wrap);
        }
        return 0;
    }
    case GL_TEXTURE_BORDER_COLOR: {
        for (int k = 0; k < 4; ++k) p.borderColor[k] = std::clamp(a.Unit(k), 0.0f, 1.0f);
        // Packed from the clamped colour, and before the setter, which is handed only the object
        // and has to find the colour there.
        p.borderColorPacked = texPackColor(p.borderColor);
        if (b.setBorderColor) b.setBorderColor(c, t);
        return 0;
    }
    case GL_TEXTURE_PRIORITY: t->priority = std::clamp(a.Unit(), 0.0f, 1.0f); return 0;
    case GL_TEXTURE_COMPARE_FAIL_VALUE_ARB:
        p.compareFailValue = std::clamp(a.Unit(), 0.0f, 1.0f);
        // The state word has one bit for the fail value, so 0.25 and 1.0 both set it; the exact
        // value stays in the parameters, where the software depth sampler reads it.
        SetBit(FirstWord(c), kTexWordCompareFail, p.compareFailValue != 0.0f);
        return 0;
    case GL_TEXTURE_MIN_LOD:
        p.minLod = a.Float();
        // The sampler clamps with the derived scales, not with minLod itself, so they must be
        // refreshed whenever either LOD bound changes.
        texStoreLodScales(t);
        return 0;
    case GL_TEXTURE_MAX_LOD:
        p.maxLod = a.Float();
        texStoreLodScales(t);
        return 0;
    case GL_TEXTURE_BASE_LEVEL:
    case GL_TEXTURE_MAX_LEVEL: {
        const int32_t v = a.Int();
        if (v < 0) return GL_INVALID_VALUE;
        if (pname == GL_TEXTURE_BASE_LEVEL && a.i && rectangle && v != 0) return GL_INVALID_VALUE;
        int32_t& level = pname == GL_TEXTURE_BASE_LEVEL ? p.baseLevel : p.maxLevel;
        // Setting the same level again must not throw away the completeness results or unload the
        // texture, so it ends here, without a dirty mark.
        if (level == v) {
            *changed = false;
            return 0;
        }
        // Stored before the calls below, since setLevelRange receives no level and can only take
        // it from the object.
        level = v;
        texLevelRangeMoved(c, t);
        if (b.setLevelRange) b.setLevelRange(t);
        return 0;
    }
    case GL_GENERATE_MIPMAP: p.generateMipmap = uint8_t(a.Int()); return 0;
    case GL_TEXTURE_MAX_ANISOTROPY_EXT: {
        // At least 1, which keeps the clamp's bounds in order and the logarithm's argument above
        // zero.
        const int32_t limit = int32_t(std::max(c->limits.maxAnisotropy, 1u));
        // Rounded down to a power of two: with a limit of 16, a request for 6 stores 2, meaning 4
        // samples.
        p.maxAnisotropyLog2 = gcFloorLog2(uint32_t(std::clamp(a.Int(), 1, limit)));
        // Anisotropy has no setter of its own; the min filter's setter is run again with the
        // filter unchanged.
        if (b.setMinFilter) b.setMinFilter(c, t, p.minFilter);
        return 0;
    }
    case GL_DEPTH_TEXTURE_MODE: {
        const int32_t v = a.Int();
        if (!OneOf(v, {GL_LUMINANCE, GL_INTENSITY, GL_ALPHA})) return GL_INVALID_ENUM;
        // The software depth sampler uses this mode to spread the single depth result over the
        // texel's components.
        p.depthMode = GLenum(v);
        t->baseFormatCode = texBaseFormatCode(GL_DEPTH_COMPONENT, p.depthMode);
        texStoreUnitBaseFormat(c, t);
        return 0;
    }
    case GL_TEXTURE_COMPARE_MODE: {
        const int32_t v = a.Int();
        if (!OneOf(v, {GL_NONE, GL_COMPARE_R_TO_TEXTURE})) return GL_INVALID_ENUM;
        p.compareMode = GLenum(v);
        SetBit(FirstWord(c), kTexWordCompareMode, v == GL_COMPARE_R_TO_TEXTURE);
        return 0;
    }
    case GL_TEXTURE_COMPARE_FUNC: {
        const int32_t v = a.Int();
        // The software sampler relies on just these two: anything but GL_GEQUAL is compared as
        // less or equal.
        if (!OneOf(v, {GL_LEQUAL, GL_GEQUAL})) return GL_INVALID_ENUM;
        p.compareFunc = GLenum(v);
        return 0;
    }
    default: return GL_INVALID_ENUM;
    }
}

// The path shared by the four entries. `scalar` tells that the argument points at a single value,
// so the border colour, which reads four, has to be refused before SetParameter would read past
// it.
void TexParameter(GLenum target, GLenum pname, const Arg& a, bool scalar) {
    GLContext* c = gcStateContext();
    // Without a context the call is dropped and no error is recorded.
    if (!c) return;
    TexObject* t = texObjectForTarget(c, target);
    if (!t || (scalar && pname == GL_TEXTURE_BORDER_COLOR)) {
        gcSetError(GL_INVALID_ENUM);
        return;
    }
    bool changed = true;
    if (const GLenum error = SetParameter(c, t, target, pname, a, &changed)) {
        gcSetError(error);
        return;
    }
    // Reached only after success; the mark goes to the active unit, the same one whose state words
    // were written.
    if (changed) texMarkUnitParameters(c, texActiveUnit(c));
}

}  // namespace

void texStoreLodScales(TexObject* t) {
    t->minLodScale = SquaredBound(t->params.minLod);
    t->maxLodScale = SquaredBound(t->params.maxLod);
}

// Also for callers outside this file: the new range must already be in the parameters.
void texLevelRangeMoved(GLContext* context, TexObject* t) {
    // The range the completeness bytes describe has moved.
    t->baseComplete = t->mipmapComplete = 0;
    // An object with residency state 0 is left alone; otherwise its own unload procedure, if it
    // has one, is run.
    if (texResidencyState(t) != 0 && t->unload) t->unload(context, t);
}

void texTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
    TexParameter(target, pname, Arg{params, nullptr}, false);
}
void texTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
    TexParameter(target, pname, Arg{nullptr, params}, false);
}
// The address of the by-value parameter is enough, as SetParameter reads the value during the call
// and does not keep the pointer.
void texTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    TexParameter(target, pname, Arg{&param, nullptr}, true);
}
void texTexParameteri(GLenum target, GLenum pname, GLint param) {
    TexParameter(target, pname, Arg{nullptr, &param}, true);
}
