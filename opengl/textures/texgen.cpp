// glTexGen*, the per-vertex texture-coordinate generation of the host
// pipeline and the texture matrix applied after it.
#include "opengl/textures/texgen.h"

#include <cmath>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_math.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/vertex_blend.h"
#include "opengl/shell/blockcopy.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/textures/textures.h"

// The unit's texgen enables carry the same bit per coordinate as the two
// needed-input words.
static_assert(kTexEnableGenS == kTexGenBitS);

namespace {

// The values of one glTexGen call as every form sees them.
struct GenArg {
    // The vector entries set one of the three pointers and leave the others null, and they drop a
    // null argument first, so Float and Mode can take i as the last choice without testing it.
    const GLdouble* d;
    const GLfloat* f;
    const GLint* i;
    float Float(int k) const { return d ? static_cast<float>(Double(k)) : f ? f[k] : static_cast<float>(i[k]); }
    // A display list hands doubles over at 4-byte alignment: read them bytewise.
    double Double(int k) const {
        double v;
        std::memcpy(&v, d + k, sizeof v);
        return v;
    }
    // The mode, truncated toward zero; a value no integer holds is no mode.
    GLenum Mode() const {
        if (i) return static_cast<GLenum>(i[0]);
        const double v = d ? Double(0) : static_cast<double>(f[0]);
        // Written as a negated range test so that NaN fails it too. The bounds are open because
        // truncation comes after: 4294967295.5 still fits as 4294967295. The 0 returned otherwise
        // is a value ModeAllowed refuses.
        if (!(v > -2147483649.0 && v < 4294967296.0)) return 0;
        // A negative value goes through int32_t first, since converting a double of -1 or below
        // straight to an unsigned type is undefined.
        return v < 0.0 ? static_cast<GLenum>(static_cast<int32_t>(v)) : static_cast<GLenum>(static_cast<uint32_t>(v));
    }
};

// Clamped to the size of the per-unit arrays, so loops bounded by this count stay inside them
// whatever limit the context reports.
uint32_t UnitCount(const GLContext* c) {
    const uint32_t n = c->limits.maxTextureUnits;
    return n < kGcMaxTextureUnits ? n : kGcMaxTextureUnits;
}

// An out-of-range active unit falls back to unit 0, so the result can index the per-unit arrays
// directly.
uint32_t ActiveUnit(const GLContext* c) {
    const uint32_t u = c->gl.en.activeTexture;
    return u < kGcMaxTextureUnits ? u : 0;
}

// Whether a coordinate (0 S .. 3 Q) may take a mode.
bool ModeAllowed(uint32_t coord, GLenum mode) {
    switch (mode) {
    case GL_EYE_LINEAR:
    case GL_OBJECT_LINEAR: return true;
    // Sphere mapping yields two components and the two modes below three, so R with GL_SPHERE_MAP
    // (coord 2) or Q with GL_NORMAL_MAP (coord 3) is refused.
    case GL_SPHERE_MAP: return coord < 2;
    case GL_REFLECTION_MAP:
    case GL_NORMAL_MAP: return coord < 3;
    default: return false;
    }
}

// The two needed-input words follow the mode: the eye position for the
// eye-linear, sphere and reflection maps, the normal for the sphere,
// reflection and normal maps.
void SetNeeds(TexUnitState& u, uint32_t coord, GLenum mode) {
    // S, T, R and Q give 0x4, 0x8, 0x10 and 0x20. Both words are rewritten on each change so that
    // no need of the old mode lingers: moving T from sphere to normal map clears 0x8 in
    // eyeCoordMask and keeps it in normalCoordMask.
    const uint32_t bit = kTexGenBitS << coord;
    const bool eye = mode == GL_EYE_LINEAR || mode == GL_SPHERE_MAP || mode == GL_REFLECTION_MAP;
    const bool normal = mode == GL_SPHERE_MAP || mode == GL_REFLECTION_MAP || mode == GL_NORMAL_MAP;
    u.eyeCoordMask = eye ? u.eyeCoordMask | bit : u.eyeCoordMask & ~bit;
    u.normalCoordMask = normal ? u.normalCoordMask | bit : u.normalCoordMask & ~bit;
}

// Common body of the vector forms, and of the scalar forms through them. Every error path returns
// before it stores anything, so a refused call leaves the unit as it was.
void TexGen(GLenum coord, GLenum pname, const GenArg& arg) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (coord < GL_S || coord > GL_Q) return gcSetError(GL_INVALID_ENUM);
    const uint32_t k = coord - GL_S;
    const uint32_t unit = ActiveUnit(c);
    TexUnitState& u = c->textures.units[unit];
    switch (pname) {
    case GL_TEXTURE_GEN_MODE: {
        const GLenum mode = arg.Mode();
        // Setting the mode already in force returns before the dirty marks at the end, so it
        // causes no revalidation.
        if (mode == u.genMode[k]) return;
        if (!ModeAllowed(k, mode)) return gcSetError(GL_INVALID_ENUM);
        SetNeeds(u, k, mode);
        u.genMode[k] = mode;
        break;
    }
    case GL_OBJECT_PLANE:
        for (int j = 0; j < 4; ++j) u.objectPlane[k][j] = arg.Float(j);
        break;
    // The plane is transformed once, by the modelview current at this call; later matrix changes
    // do not touch the stored result. With a modelview that translates by 5 in z, plane (0, 0, 1,
    // 0) is stored as (0, 0, 1, -5), so its dot product with the eye position gives back object z.
    case GL_EYE_PLANE: {
        MatrixStackEntry* modelview = c->transform.modelviewStacks[0].top;
        if (!modelview) return;
        const float p[4] = {arg.Float(0), arg.Float(1), arg.Float(2), arg.Float(3)};
        // Under vertex blending the plane goes through the blend of the
        // units' inverses, as the clip planes do.
        if (gcVertexBlendOn(c)) {
            gcBlendedInverseTransform(c, u.eyePlane[k], p);
            break;
        }
        // The inverse is refreshed only on demand, so this must come before inverseTranspose is
        // read, or the plane would go through the inverse of an older matrix.
        if (modelview->inverseStale) gcUpdateMatrixInverse(c, modelview);
        const MatrixRecord& inverse = modelview->inverseTranspose;
        if (inverse.transform4) inverse.transform4(u.eyePlane[k], p, &inverse);
        else gcTransformPoint4(u.eyePlane[k], p, &inverse);
        break;
    }
    default: return gcSetError(GL_INVALID_ENUM);
    }
    // Reached only when a mode changed or a plane was stored. The group mark and the unit's own
    // bit go together: one names the kind of state, the other the unit.
    gcMarkGroup(c, VALIDATE_TEXGEN);
    c->validation.sub.texGenDirty |= 1u << unit;
}

// A scalar form carries the mode only; inside glBegin/glEnd any name is
// refused as the call itself.
bool ScalarRefused(GLenum pname) {
    // The scalar entries pass on the address of a single value, while a plane name would make
    // TexGen read four. Refusing every name but the mode keeps it from reading past the parameter.
    if (pname == GL_TEXTURE_GEN_MODE) return false;
    if (gcStateContext()) gcSetError(GL_INVALID_ENUM);
    return true;
}

inline float Dot(const float* plane, const float* p) {
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] * p[3];
}

NormalizeProc Normalizer(const GLContext* c) {
    return c->backend.normalizeVector ? c->backend.normalizeVector : &gcVec3Normalize;
}

// The eye position's direction, reflected about the eye normal.
void Reflection(GLContext* c, const SwVertex* v, float* r) {
    float u[3];
    Normalizer(c)(u, v->eye);
    const float* n = v->normal;
    // r = u - 2(n.u)n, which is a true reflection only for a unit-length normal; the normal is not
    // normalized here. Eye (0, 0, -5) with normal (0, 0, 1) gives u = (0, 0, -1), d = -1 and r =
    // (0, 0, 1).
    const float d = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
    for (int k = 0; k < 3; ++k) r[k] = u[k] - 2.0f * d * n[k];
}

// Eye selects both the position and the matching plane set at compile time. N is 2 or 4; with 2
// the vertex keeps its own r and q.
template <bool Eye, int N>
void Linear(GLContext* c, SwVertex* v) {
    const uint32_t unit = ActiveUnit(c);
    const TexUnitState& u = c->textures.units[unit];
    const float* p = Eye ? v->eye : v->object;
    float* out = v->texCoord[unit];
    for (int k = 0; k < N; ++k) out[k] = Dot(Eye ? u.eyePlane[k] : u.objectPlane[k], p);
}

void TransformCoord(GLContext* c, SwVertex* v) {
    const uint32_t unit = ActiveUnit(c);
    const MatrixStackEntry* top = c->transform.textureStacks[unit].top;
    if (!top || top->matrix.type == MATRIX_IDENTITY) return;
    const MatrixRecord& m = top->matrix;
    // Copied first because the result is written over the same four floats that are being read.
    const float in[4] = {v->texCoord[unit][0], v->texCoord[unit][1], v->texCoord[unit][2], v->texCoord[unit][3]};
    if (m.transform4) m.transform4(v->texCoord[unit], in, &m);
    else gcTransformPoint4(v->texCoord[unit], in, &m);
}

using GenProc = void (*)(GLContext*, SwVertex*);

// The proc for a unit's enabled coordinates when one proc covers them all.
struct Uniform {
    // Compared as an exact mask: 0x0C is S and T, 0x1C adds R, 0x3C adds Q.
    uint32_t coords;
    GLenum mode;
    GenProc proc;
};
constexpr Uniform kUniform[] = {
    {0x0C, GL_EYE_LINEAR, &texGenEyeLinearSt},
    {0x0C, GL_OBJECT_LINEAR, &texGenObjectLinearSt},
    {0x0C, GL_SPHERE_MAP, &texGenSphereMapSt},
    {0x1C, GL_NORMAL_MAP, &texGenNormalMapStr},
    {0x1C, GL_REFLECTION_MAP, &texGenReflectionMapStr},
    {0x3C, GL_EYE_LINEAR, &texGenEyeLinearStrq},
    {0x3C, GL_OBJECT_LINEAR, &texGenObjectLinearStrq},
};

GenProc PickGen(const GLContext* c, uint32_t unit, uint32_t coords) {
    const TexUnitState& u = c->textures.units[unit];
    for (const Uniform& row : kUniform) {
        // A mask with no row of its own, such as S alone (0x04) or eye-linear on S, T and R
        // (0x1C), ends at texGenPerCoordinate, which handles any mix.
        if (row.coords != coords) continue;
        bool same = true;
        for (uint32_t k = 0; k < 4; ++k)
            if ((coords & (kTexGenBitS << k)) && u.genMode[k] != row.mode) same = false;
        if (same) return row.proc;
    }
    return &texGenPerCoordinate;
}

}  // namespace

void texTexGendv(GLenum coord, GLenum pname, const GLdouble* params) {
    // A null pointer is ignored here without setting an error.
    if (params) TexGen(coord, pname, GenArg{params, nullptr, nullptr});
}
void texTexGenfv(GLenum coord, GLenum pname, const GLfloat* params) {
    if (params) TexGen(coord, pname, GenArg{nullptr, params, nullptr});
}
void texTexGeniv(GLenum coord, GLenum pname, const GLint* params) {
    if (params) TexGen(coord, pname, GenArg{nullptr, nullptr, params});
}
void texTexGend(GLenum coord, GLenum pname, GLdouble param) {
    if (!ScalarRefused(pname)) texTexGendv(coord, pname, &param);
}
void texTexGenf(GLenum coord, GLenum pname, GLfloat param) {
    if (!ScalarRefused(pname)) texTexGenfv(coord, pname, &param);
}
void texTexGeni(GLenum coord, GLenum pname, GLint param) {
    if (!ScalarRefused(pname)) texTexGeniv(coord, pname, &param);
}

void texGenEyeLinearSt(GLContext* c, SwVertex* v) { Linear<true, 2>(c, v); }
void texGenEyeLinearStrq(GLContext* c, SwVertex* v) { Linear<true, 4>(c, v); }
void texGenObjectLinearSt(GLContext* c, SwVertex* v) { Linear<false, 2>(c, v); }
void texGenObjectLinearStrq(GLContext* c, SwVertex* v) { Linear<false, 4>(c, v); }

void texGenSphereMapSt(GLContext* c, SwVertex* v) { texSphereMapCoords(c, v, v->texCoord[ActiveUnit(c)]); }

void texGenNormalMapStr(GLContext* c, SwVertex* v) {
    float* out = v->texCoord[ActiveUnit(c)];
    for (int k = 0; k < 3; ++k) out[k] = v->normal[k];
}

void texGenReflectionMapStr(GLContext* c, SwVertex* v) { Reflection(c, v, v->texCoord[ActiveUnit(c)]); }

void texGenPerCoordinate(GLContext* c, SwVertex* v) {
    const uint32_t unit = ActiveUnit(c);
    const TexUnitState& u = c->textures.units[unit];
    // Enables and modes are read afresh for each vertex, and a coordinate that is not enabled
    // keeps the value the vertex already has.
    const uint32_t coords = c->gl.en.textureEnables[unit] & kTexGenBitsAll;
    float* out = v->texCoord[unit];
    // The sphere pair and the reflection are computed once per vertex, for
    // every coordinate that takes one of their components.
    float sphere[2], reflection[3];
    bool haveSphere = false, haveReflection = false;
    for (uint32_t k = 0; k < 4; ++k) {
        if (!(coords & (kTexEnableGenS << k))) continue;
        switch (u.genMode[k]) {
        case GL_EYE_LINEAR: out[k] = Dot(u.eyePlane[k], v->eye); break;
        case GL_OBJECT_LINEAR: out[k] = Dot(u.objectPlane[k], v->object); break;
        case GL_SPHERE_MAP:
            // sphere holds two floats, so this guard also keeps the index below in range for R and
            // Q; the reflection case does the same for Q.
            if (k > 1) break;
            if (!haveSphere) texSphereMapCoords(c, v, sphere);
            haveSphere = true;
            out[k] = sphere[k];
            break;
        case GL_NORMAL_MAP:
            if (k < 3) out[k] = v->normal[k];
            break;
        case GL_REFLECTION_MAP:
            if (k > 2) break;
            if (!haveReflection) Reflection(c, v, reflection);
            haveReflection = true;
            out[k] = reflection[k];
            break;
        default: break;
        }
    }
}

void texSphereMapCoords(GLContext* c, const SwVertex* v, float* st) {
    if (c->cpuFeatures & kCpuSse) return gcSphereMapCoords(Normalizer(c), v->eye, v->normal, st);
    float r[3];
    Reflection(c, v, r);
    const float m = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f));
    // m is zero when the reflection is exactly (0, 0, -1). The division would then be 0/0, so the
    // centre of the map is used. For r = (0, 0, 1), m is 4 and the result is also (0.5, 0.5).
    if (m == 0.0f) {
        st[0] = st[1] = 0.5f;
        return;
    }
    st[0] = r[0] / m + 0.5f;
    st[1] = r[1] / m + 0.5f;
}

void texGenAndTransformCoord(GLContext* c, SwVertex* v) {
    // The matrix step reads what generation has just written, so the order matters. With no
    // generation proc the vertex's own coordinates go through the matrix.
    if (const GenProc gen = c->textures.texGenProcs[ActiveUnit(c)]) gen(c, v);
    TransformCoord(c, v);
}

void texTransformCoord(GLContext* c, SwVertex* v) { TransformCoord(c, v); }

uint32_t texGenVertexInputs(const GLContext* c) {
    uint32_t inputs = 0;
    for (uint32_t u = 0; u < UnitCount(c); ++u) {
        const uint32_t on = c->gl.en.textureEnables[u] & kTexGenBitsAll;
        // Depends on the procs chosen by texPickTexGenProcs, so it must run after that. Only
        // enabled coordinates count: S and T on sphere map give 0x0C in both words and ask for
        // both inputs, while a mode set on a disabled coordinate asks for nothing.
        if (!on || !c->textures.texGenProcs[u]) continue;
        if (on & c->textures.units[u].eyeCoordMask) inputs |= kSwValidEye;
        if (on & c->textures.units[u].normalCoordMask) inputs |= kSwValidEyeNormal;
    }
    return inputs;
}

void texRunCoordProcs(GLContext* c, SwVertex* v) {
    // The procs take no unit argument and find theirs through activeTexture, so the application's
    // selection is saved here and put back after the loop.
    const uint32_t saved = c->gl.en.activeTexture;
    for (uint32_t u = 0; u < UnitCount(c); ++u) {
        const SwVertexProc proc = c->rasterState.texCoordProcs[u];
        if (!proc) continue;
        c->gl.en.activeTexture = u;
        proc(c, v);
    }
    c->gl.en.activeTexture = saved;
}

void texPickTexGenProcs(GLContext* context) {
    TextureState& t = context->textures;
    // Runs over the whole array, not just the usable units, so that entries past UnitCount are set
    // to null and texRunCoordProcs has no stale proc to find.
    for (uint32_t u = 0; u < kGcMaxTextureUnits; ++u) {
        const uint32_t coords = context->gl.en.textureEnables[u] & kTexGenBitsAll;
        const GenProc gen = u < UnitCount(context) && coords ? PickGen(context, u, coords) : nullptr;
        t.texGenProcs[u] = t.texGenProcsCopy[u] = gen;
        SwVertexProc coord = nullptr;
        // A usable unit gets a proc even with generation off, since its texture matrix still has
        // to be applied.
        if (u < UnitCount(context)) coord = gen ? &texGenAndTransformCoord : &texTransformCoord;
        context->rasterState.texCoordProcs[u] = coord;
    }
}
