// The per-vertex lighting procs and their pickers. One general sum serves
// every light kind; the infinite forms use the products and the H and L
// vectors cached per validation. The CPU forms differ only in how they
// normalise, take a distance or a reciprocal, and round a power-table index:
// the SSE forms use the approximate reciprocal (square root) instructions,
// the 3DNow! forms are portable emulations of that unit's estimates.
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "opengl/core/cpu_features.h"
#include "opengl/core/enables.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/hw/hub_color.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/color_material.h"
#include "opengl/swpipe/swpipe.h"

namespace {

bool Enabled(const GLContext* c, uint32_t bit) { return (c->gl.enables & bit) != 0; }

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// --- CPU forms ---------------------------------------------------------------

float SseRsqrt(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }
float SseRcp(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }

// The 3DNow! unit's estimates are good to about 15 (square root) and 14
// (reciprocal) bits; the emulation keeps that many.
float Truncated(float x, int droppedBits) {
    const uint32_t mask = ~((1u << droppedBits) - 1);
    return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & mask);
}
float EstimateRsqrt3dnow(float x) { return Truncated(1.0f / std::sqrt(x), 8); }
float EstimateRcp3dnow(float x) { return Truncated(1.0f / x, 9); }

// An estimate of 1 / sqrt(s) refined by one Newton step.
template <float (*Estimate)(float)>
void NormalizeRefined(float* out, const float* v) {
    const float s = Dot3(v, v);
    if (!(s > 0.0f)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const float y = Estimate(s);
    const float r = 0.5f * y * (3.0f - s * y * y);
    for (int i = 0; i < 3; ++i) out[i] = v[i] * r;
}

int RoundEven(float x) { return static_cast<int>(std::nearbyint(x)); }
int RoundHalfUp(float x) { return static_cast<int>(x + 0.5f); }
int RoundOneUp(float x) { return static_cast<int>(x + 1.0f); }

struct FormX87 {
    static void Normalize(float* out, const float* v) { swNormalizeFast(out, v); }
    static int Index(float x) { return RoundEven(x); }
    static float Distance(float d2) { return std::sqrt(d2); }
    static float Reciprocal(float x) { return 1.0f / x; }
};
struct FormSse {
    static void Normalize(float* out, const float* v) { NormalizeRefined<&SseRsqrt>(out, v); }
    static int Index(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }
    static float Distance(float d2) { return d2 > 0.0f ? d2 * SseRsqrt(d2) : 0.0f; }
    static float Reciprocal(float x) { return SseRcp(x); }
};
struct Form3dnow {
    static void Normalize(float* out, const float* v) { NormalizeRefined<&EstimateRsqrt3dnow>(out, v); }
    static int Index(float x) { return RoundHalfUp(x); }
    static float Distance(float d2) {
        if (!(d2 > 0.0f)) return 0.0f;
        const float y = EstimateRsqrt3dnow(d2);
        return d2 * (0.5f * y * (3.0f - d2 * y * y));
    }
    static float Reciprocal(float x) {
        float y = EstimateRcp3dnow(x);
        y = y * (2.0f - x * y);
        return y * (2.0f - x * y);
    }
};
// The separate-specular forms exist in the x87 form only.
struct FormSeparate : FormX87 {
    static int Index(float x) { return RoundHalfUp(x); }
};

// --- Shared pieces -------------------------------------------------------------

// An index past the table, or the integer indefinite a conversion of a
// value too large for an int gives, reads as the power's limit 1.0.
float Lookup(const float* table, int index) { return index >= 0 && index < 256 ? table[index] : 1.0f; }

struct Sums {
    float color[3];
    float specular[3];  // separate-specular forms only
};

// Clamps red, green and blue to [0, range]; a NaN stays as it is.
void StoreClamped(float* out, const float* sum, const float* range) {
    for (int i = 0; i < 3; ++i) {
        const float v = sum[i];
        out[i] = v <= 0.0f ? 0.0f : (v >= range[i] ? range[i] : v);
    }
}

void StoreResult(GLContext* c, uint32_t face, SwVertex* v, const Sums& s, bool separate) {
    const float* range = c->limits.framebufferColorRange;
    float* color = face ? v->backColor : v->color;
    StoreClamped(color, s.color, range);
    color[3] = c->swLight.materials[face].materialAlpha;
    if (!separate) return;
    float* secondary = face ? v->backSecondaryColor : v->secondaryColor;
    StoreClamped(secondary, s.specular, range);
    secondary[3] = 0.0f;
}

void FaceNormal(float* n, const float* normal, uint32_t face) {
    const float sign = face ? -1.0f : 1.0f;
    for (int i = 0; i < 3; ++i) n[i] = sign * normal[i];
}

void StartSums(const GLContext* c, uint32_t face, Sums& s) {
    std::memcpy(s.color, c->swLight.materials[face].sceneColor, sizeof s.color);
    s.specular[0] = s.specular[1] = s.specular[2] = 0.0f;
}

// One infinite light with cached products: ambient, then specular and
// diffuse when the normal faces the light.
template <int (*Index)(float), bool Separate>
void AddInfinite(const SwDerivedLight& d, const SwMaterialRecord& m, const float* n, const float* L, const float* H,
                 uint32_t face, Sums& s) {
    const float(*p)[4] = d.products[face];
    for (int i = 0; i < 3; ++i) s.color[i] += p[kSwProductRowAmbient][i];
    const float nl = Dot3(n, L);
    if (!(nl > 0.0f)) return;
    const float specular = Dot3(n, H) - m.specularThreshold;
    if (specular >= 0.0f && m.specularTable) {
        const float f = Lookup(m.specularTable->entries, Index(specular * m.specularScale));
        float* target = Separate ? s.specular : s.color;
        for (int i = 0; i < 3; ++i) target[i] += p[kSwProductRowSpecular][i] * f;
    }
    for (int i = 0; i < 3; ++i) s.color[i] += nl * p[kSwProductRowDiffuse][i];
}

// --- General form ------------------------------------------------------------

template <class Form>
float Attenuation(const SwDerivedLight& d, const float* vp) {
    const LightRecord& l = *d.light;
    if (std::bit_cast<uint32_t>(l.eyePosition[3]) == 0) return 1.0f;
    if (std::bit_cast<uint32_t>(d.linearAttenuation) == 0 && std::bit_cast<uint32_t>(d.quadraticAttenuation) == 0)
        return d.constantReciprocal;
    const float d2 = Dot3(vp, vp);
    const float dist = Form::Distance(d2);
    const float denominator = d.constantAttenuation + dist * (d.linearAttenuation + dist * d.quadraticAttenuation);
    return denominator == 0.0f ? 1.0f : Form::Reciprocal(denominator);
}

// The spot factor; false when the vertex lies outside the cone (the light
// then adds nothing, not even its ambient term).
template <class Form>
bool Spot(const SwDerivedLight& d, const float* vpn, float* a) {
    if (!d.spot) return true;
    const float neg[3] = {-vpn[0], -vpn[1], -vpn[2]};
    const float cosine = Dot3(neg, d.spotDirection);
    if (!(cosine > 0.0f) || cosine < d.spotThreshold || cosine < d.spotCosine) return false;
    const int i = Form::Index((cosine - d.spotThreshold) * d.spotScale);
    if (i < 256 && d.spotTable) *a *= d.spotTable->entries[i];
    return true;
}

template <class Form, bool Separate>
void LightGeneral(GLContext* c, uint32_t face, SwVertex* v) {
    const SwLightState& st = c->swLight;
    const MaterialRecord& M = face ? c->gl.backMaterial : c->gl.frontMaterial;
    const SwMaterialRecord& D = st.materials[face];
    float n[3];
    FaceNormal(n, v->normal, face);
    Sums s;
    StartSums(c, face, s);
    const bool eyeAtInfinity = v->eye[3] == 0.0f;
    for (const SwDerivedLight* d = st.enabledLights; d; d = d->next) {
        if (Separate && !d->perVertex && !eyeAtInfinity) {
            AddInfinite<&FormSeparate::Index, true>(*d, D, n, d->lightEye, d->halfEye, face, s);
            continue;
        }
        const LightRecord& l = *d->light;
        float vp[3], vpn[3];
        swLightVector(vp, v->eye, l.eyePosition);
        Form::Normalize(vpn, vp);
        float h[3];
        if (c->gl.lightModelLocalViewer) {
            const float toEye[3] = {-v->eye[0], -v->eye[1], -v->eye[2]};
            float ve[3];
            Form::Normalize(ve, toEye);
            for (int i = 0; i < 3; ++i) h[i] = vpn[i] + ve[i];
        } else {
            h[0] = vpn[0];
            h[1] = vpn[1];
            h[2] = vpn[2] + 1.0f;
        }
        float hn[3];
        Form::Normalize(hn, h);
        float a = Attenuation<Form>(*d, vp);
        if (!Spot<Form>(*d, vpn, &a)) continue;
        if (a == 0.0f) continue;
        float term[3], specular[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 3; ++i) term[i] = l.ambient[i] * M.ambient[i];
        const float nl = Dot3(n, vpn);
        if (nl > 0.0f) {
            const float x = Dot3(n, hn) - D.specularThreshold;
            if (x >= 0.0f && D.specularTable) {
                const float f = Lookup(D.specularTable->entries, Form::Index(x * D.specularScale));
                for (int i = 0; i < 3; ++i) specular[i] = l.specular[i] * M.specular[i] * f;
            }
            for (int i = 0; i < 3; ++i) term[i] += nl * l.diffuse[i] * M.diffuse[i];
        }
        for (int i = 0; i < 3; ++i) {
            if (Separate) {
                s.specular[i] += a * specular[i];
                s.color[i] += a * term[i];
            } else {
                s.color[i] += a * (term[i] + specular[i]);
            }
        }
    }
    StoreResult(c, face, v, s, Separate);
}

// --- Infinite forms ----------------------------------------------------------

// The sum over infinite lights with the cached L and H of eye or object space.
template <int (*Index)(float), bool Separate>
void LightInfinite(GLContext* c, uint32_t face, SwVertex* v, bool object) {
    const SwLightState& st = c->swLight;
    float n[3];
    FaceNormal(n, v->normal, face);
    Sums s;
    StartSums(c, face, s);
    for (const SwDerivedLight* d = st.enabledLights; d; d = d->next) {
        const float* L = object ? d->lightObject : d->lightEye;
        const float* H = object ? d->halfObject : d->halfEye;
        AddInfinite<Index, Separate>(*d, st.materials[face], n, L, H, face, s);
    }
    StoreResult(c, face, v, s, Separate);
}

template <int (*Index)(float), bool Separate>
void LightInfiniteEye(GLContext* c, uint32_t face, SwVertex* v) {
    LightInfinite<Index, Separate>(c, face, v, false);
}

MatrixRecord* Modelview(GLContext* c) {
    MatrixStackEntry* top = c->transform.modelviewStacks[c->transform.currentVertexUnit % kMatrixVertexUnits].top;
    return top ? &top->matrix : nullptr;
}

// The eye normal for a modelview whose bottom row is projective: through the
// vertex's completion proc, or S x n with S the modelview's inverse
// transpose while none is installed.
void CompleteEyeNormal(GLContext* c, SwVertex* v) {
    if (v->flags & kSwValidEyeNormal) return;
    if (SwCompletionProc complete = c->sw.completionProcs[swSizeCode(v)]) return complete(c, v, kSwValidEyeNormal);
    MatrixStackEntry* top = c->transform.modelviewStacks[c->transform.currentVertexUnit % kMatrixVertexUnits].top;
    if (top->inverseStale) gcUpdateMatrixInverse(c, top);
    const float* S = top->inverseTranspose.m;
    const float n[3] = {v->normal[0], v->normal[1], v->normal[2]};
    for (int r = 0; r < 3; ++r) v->normal[r] = S[r] * n[0] + S[4 + r] * n[1] + S[8 + r] * n[2];
    v->flags |= kSwValidEyeNormal;
}

// Whether the object-space vectors serve this vertex and modelview. A
// vertex whose normal was already taken to eye space (texture generation
// from the normal asks for it before the colour) is lit in eye space: its
// object normal is gone. Otherwise a general matrix with an affine bottom
// row is raised to the affine type in place (the procs picked for the
// general type stay valid for it); a projective one needs the eye normal,
// which is completed here.
bool ObjectSpaceServes(GLContext* c, SwVertex* v) {
    if (v->flags & kSwValidEyeNormal) return false;
    MatrixRecord* m = Modelview(c);
    if (!m || m->type != MATRIX_GENERAL) return true;
    const float* e = m->m;
    if (e[3] == 0.0f && e[7] == 0.0f && e[11] == 0.0f && e[15] == 1.0f) {
        m->type = MATRIX_AFFINE;
        return true;
    }
    CompleteEyeNormal(c, v);
    return false;
}

template <int (*Index)(float), bool Separate>
void LightInfiniteObject(GLContext* c, uint32_t face, SwVertex* v) {
    LightInfinite<Index, Separate>(c, face, v, ObjectSpaceServes(c, v));
}

// The four-wide SSE sums of the infinite forms: every component of the sum
// is clamped, then alpha is replaced by the material alpha.
void StoreSse(GLContext* c, uint32_t face, SwVertex* v, __m128 sum) {
    const __m128 range = _mm_loadu_ps(c->limits.framebufferColorRange);
    const __m128 clamped = _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), range);
    float* color = face ? v->backColor : v->color;
    _mm_storeu_ps(color, clamped);
    color[3] = c->swLight.materials[face].materialAlpha;
}

void LightInfiniteSse(GLContext* c, uint32_t face, SwVertex* v, bool object) {
    const SwLightState& st = c->swLight;
    const SwMaterialRecord& D = st.materials[face];
    float n[3];
    FaceNormal(n, v->normal, face);
    __m128 sum = _mm_setr_ps(D.sceneColor[0], D.sceneColor[1], D.sceneColor[2], 0.0f);
    for (const SwDerivedLight* d = st.enabledLights; d; d = d->next) {
        const float(*p)[4] = d->products[face];
        sum = _mm_add_ps(sum, _mm_loadu_ps(p[kSwProductRowAmbient]));
        const float* L = object ? d->lightObject : d->lightEye;
        const float* H = object ? d->halfObject : d->halfEye;
        const float nl = Dot3(n, L);
        if (!(nl > 0.0f)) continue;
        const float x = Dot3(n, H) - D.specularThreshold;
        if (x >= 0.0f && D.specularTable) {
            const float f = Lookup(D.specularTable->entries, FormSse::Index(x * D.specularScale));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(p[kSwProductRowSpecular]), _mm_set1_ps(f)));
        }
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(p[kSwProductRowDiffuse]), _mm_set1_ps(nl)));
    }
    StoreSse(c, face, v, sum);
}

// --- Pickers -------------------------------------------------------------------

struct LightProcRow {
    SwLightProc general, infiniteEye, infiniteObject;
};
constexpr LightProcRow kX87Procs = {&swLightGeneral, &swLightInfiniteEye, &swLightInfiniteObject};
constexpr LightProcRow kSseProcs = {&swLightGeneralSse, &swLightInfiniteEyeSse, &swLightInfiniteObjectSse};
constexpr LightProcRow k3dnowProcs = {&swLightGeneral3dnow, &swLightInfiniteEye3dnow, &swLightInfiniteObject3dnow};
constexpr LightProcRow kSeparateProcs = {&swLightGeneralSeparateSpecular, &swLightInfiniteEyeSeparateSpecular,
                                         &swLightInfiniteObjectSeparateSpecular};

SwLightProc Choose(const LightProcRow& row, bool anyLocal, bool scaled) {
    if (anyLocal) return row.general;
    return scaled ? row.infiniteEye : row.infiniteObject;
}

}  // namespace

void swNormalizeFast(float* out, const float* v) {
    const float s = Dot3(v, v);
    if (!(s > 0.0f)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    if (s == 1.0f) {
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
        return;
    }
    const float y0 = std::bit_cast<float>(0x5F375A00u - (std::bit_cast<uint32_t>(s) >> 1));
    const float t = s * y0 * y0;
    const float u = 3.0f - t;
    const float r = y0 * u * (12.0f - t * u * u) / 16.0f;
    for (int i = 0; i < 3; ++i) out[i] = v[i] * r;
}

void swLightVector(float* out, const float* V, const float* P) {
    const bool lightW = P[3] != 0.0f, vertexW = V[3] != 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (!lightW && !vertexW) out[i] = P[i] - V[i];
        else if (!lightW) out[i] = P[i];
        else if (!vertexW) out[i] = -V[i];
        else out[i] = P[i] * V[3] - V[i] * P[3];
    }
}

void swLightGeneral(GLContext* c, uint32_t face, SwVertex* v) { LightGeneral<FormX87, false>(c, face, v); }
void swLightGeneralSse(GLContext* c, uint32_t face, SwVertex* v) { LightGeneral<FormSse, false>(c, face, v); }
void swLightGeneral3dnow(GLContext* c, uint32_t face, SwVertex* v) { LightGeneral<Form3dnow, false>(c, face, v); }
void swLightGeneralSeparateSpecular(GLContext* c, uint32_t face, SwVertex* v) {
    LightGeneral<FormSeparate, true>(c, face, v);
}

void swLightInfiniteEye(GLContext* c, uint32_t face, SwVertex* v) { LightInfiniteEye<&RoundHalfUp, false>(c, face, v); }
void swLightInfiniteEye3dnow(GLContext* c, uint32_t face, SwVertex* v) {
    LightInfiniteEye<&RoundOneUp, false>(c, face, v);
}
void swLightInfiniteEyeSeparateSpecular(GLContext* c, uint32_t face, SwVertex* v) {
    LightInfiniteEye<&RoundHalfUp, true>(c, face, v);
}
void swLightInfiniteObject(GLContext* c, uint32_t face, SwVertex* v) {
    LightInfiniteObject<&RoundHalfUp, false>(c, face, v);
}
void swLightInfiniteObject3dnow(GLContext* c, uint32_t face, SwVertex* v) {
    LightInfiniteObject<&RoundOneUp, false>(c, face, v);
}
void swLightInfiniteObjectSeparateSpecular(GLContext* c, uint32_t face, SwVertex* v) {
    LightInfiniteObject<&RoundHalfUp, true>(c, face, v);
}

void swLightInfiniteEyeSse(GLContext* c, uint32_t face, SwVertex* v) { LightInfiniteSse(c, face, v, false); }

void swLightInfiniteObjectSse(GLContext* c, uint32_t face, SwVertex* v) {
    LightInfiniteSse(c, face, v, ObjectSpaceServes(c, v));
}

void swNoLight(GLContext*, uint32_t, SwVertex*) {}

void swPickLightProcs(GLContext* c) {
    SwLightState& s = c->swLight;
    if (!Enabled(c, kEnableLighting)) {
        s.lightProc = s.lightProcX87 = &swNoLight;
        c->sw.lightingProc = s.lightProc;
        return;
    }
    bool anyLocal = false;
    for (const SwDerivedLight* d = s.enabledLights; d && !anyLocal; d = d->next) anyLocal = d->perVertex != 0;
    // Object-space lighting holds only for unit 0's modelview: a blended
    // vertex is lit in eye space, with the eye normal the blend gives it.
    const bool scaled = Enabled(c, kEnableNormalize) || Enabled(c, kEnableRescaleNormal) ||
                        Enabled(c, kEnableVertexBlend);
    if (c->gl.lightModelSeparateSpecular) {
        s.lightProc = s.lightProcX87 = Choose(kSeparateProcs, anyLocal, scaled);
    } else if (c->cpuFeatures & kCpuSse) {
        s.lightProc = Choose(kSseProcs, anyLocal, scaled);
        s.lightProcX87 = Choose(kX87Procs, anyLocal, scaled);
    } else if (c->cpuFeatures & kCpu3DNow) {
        s.lightProc = s.lightProcX87 = Choose(k3dnowProcs, anyLocal, scaled);
    } else {
        s.lightProc = s.lightProcX87 = Choose(kX87Procs, anyLocal, scaled);
    }
    // The deferred lighting stage and the completion procs light through
    // the pipeline's word.
    c->sw.lightingProc = s.lightProc;
}

void swPickLightingProcs(GLContext* c) {
    if (c->formatRecord.colorIndexMode) {
        hwSetCurrentColorProc(c, c->layerContext ? &swUpdateUnlitColor : &swNoOp1);
        return;
    }
    if (Enabled(c, kEnableColorMaterial)) {
        swPickColorMaterialProcs(c);
    } else if (Enabled(c, kEnableLighting)) {
        hwSetCurrentColorProc(c, &swNoOp1);
    } else {
        hwSetCurrentColorProc(c, &swUpdateUnlitColor);
    }
    c->hwValidation.secondaryColorProc = &swUpdateUnlitSecondaryColor;
}
