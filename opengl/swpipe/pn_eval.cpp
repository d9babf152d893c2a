#include "opengl/swpipe/pn_eval.h"

#include <cmath>
#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"

namespace {

enum class Walk { Triangles, Strip, Fan };

// What a member of the family computes: the attribute set, cubic or linear
// points, quadratic or linear normals (full set only), and the size of the
// sample records it steps through, in floats.
struct Kind {
    bool full;
    bool cubic;
    bool quadNormals;
    uint32_t floats;
};
constexpr Kind kBasicCubic{false, true, false, kPnRecordFloatsCubic};
constexpr Kind kBasicLinearWide{false, false, false, kPnRecordFloatsQuadNormal};
constexpr Kind kBasicLinear{false, false, false, kPnRecordFloatsLinear};
constexpr Kind kFullCubicQuad{true, true, true, kPnRecordFloatsCubic};
constexpr Kind kFullLinearQuad{true, false, true, kPnRecordFloatsQuadNormal};
constexpr Kind kFullCubicLin{true, true, false, kPnRecordFloatsCubic};
constexpr Kind kFullLinearLin{true, false, false, kPnRecordFloatsLinear};

// Which attributes a draw writes besides position, decided once per call
// from the state the chip draws with.
struct Plan {
    bool color;
    bool secondary;
    bool normal;
    bool weights;
    bool stream;  // vertex-stream-1 position and normal
    bool fog;
    uint32_t units;  // texture units, bit per unit
};

bool UsesSecondStream(const GLContext* c) {
    const TransformState& t = c->transform;
    for (uint32_t j = 0; j < kMatrixVertexUnits; ++j)
        if ((t.vertexUnitMask & (1u << j)) && t.blendStreamSource[j] != 0) return true;
    return false;
}

Plan MakePlan(const GLContext* c, bool full) {
    Plan p{};
    if (!full) {
        p.color = true;
        p.units = 0x3;
        return p;
    }
    const uint32_t e = c->gl.enables;
    const uint32_t e2 = c->gl.en.enableFlags2;
    const bool lit = (e & kEnableLighting) != 0;
    // Lit without colour material, the chip lights from the material and
    // never reads the vertex colour.
    p.color = !lit || (e & kEnableColorMaterial);
    const bool secondaryInUse = (e & kEnableColorSum) || (e2 & (kEnable2TextureEnv | kEnable2FragmentLitColors));
    p.secondary = !lit && secondaryInUse;
    p.normal = true;
    p.weights = (e & kEnableVertexBlend) != 0;
    p.stream = p.weights && UsesSecondStream(c);
    p.fog = (e & kEnableFog) && c->gl.fog.coordSource == GL_FOG_COORDINATE_EXT;
    const uint32_t units = c->limits.maxTextureUnits < kEnableTextureUnits ? c->limits.maxTextureUnits : kEnableTextureUnits;
    for (uint32_t u = 0; u < units; ++u)
        if (c->gl.en.textureEnables[u] & kTexEnableTargets) p.units |= 1u << u;
    return p;
}

float* Scratch(PnEvalState& e, uint32_t array) { return &e.arrays[array][0][0]; }

// Before the draw: the render sources of the arrays the member writes.
void Redirect(HwVertexBuffer& b, PnEvalState& e, const Plan& p, bool full) {
    b.arrays[kHwArrayPosition] = Scratch(e, kHwArrayPosition);
    b.arrays[kHwArrayColor] = Scratch(e, kHwArrayColor);
    for (uint32_t u = 0; u < 8; ++u)
        if (p.units & (1u << u)) b.arrays[kHwArrayTexture0 + u] = Scratch(e, kHwArrayTexture0 + u);
    if (!full) return;
    for (uint32_t a : {kHwArraySecondaryColor, kHwArrayNormal, kHwArrayWeights, kHwArrayStreamPosition,
                       kHwArrayStreamNormal})
        b.arrays[a] = Scratch(e, a);
    b.arrays[kHwArrayExtraWord] = e.fog;
}

// After the draw: back to the VertexBuffer's own arrays and its identity list.
void Restore(HwVertexBuffer& b) {
    for (uint32_t a = 0; a < kHwVec4Arrays; ++a) b.arrays[a] = &b.vec4Arrays[a][0][0];
    for (uint32_t a = 0; a < kHwWordArrays; ++a) b.arrays[kHwVec4Arrays + a] = b.wordArrays[a];
    b.identity = b.identityIndices;
}

inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// W0·a0 + W1·a1 + W2·a2 over `n` components.
inline void Blend(float* out, const float* a0, const float* a1, const float* a2, const float* w, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) out[k] = w[0] * a0[k] + w[1] * a1[k] + w[2] * a2[k];
}

// The attribute array `array` of the input, entries of four floats.
struct Corners {
    const float* v[3];
};
inline Corners At(float* const* in, uint32_t array, const uint32_t* tri) {
    const float* base = in[array];
    return {{base + 4 * tri[0], base + 4 * tri[1], base + 4 * tri[2]}};
}

// Evaluates the patch of one triangle into the scratch arrays.
template <Kind K>
void EvalPatch(GLContext* c, float* const* in, const Plan& p, const uint32_t* tri) {
    const PnTessState& s = c->pnTess;
    PnEvalState& e = c->pnEval;
    const Corners P = At(in, kHwArrayPosition, tri);
    const Corners N = At(in, kHwArrayNormal, tri);
    float e01[3], e12[3], e20[3];
    for (int k = 0; k < 3; ++k) {
        e01[k] = P.v[1][k] - P.v[0][k];
        e12[k] = P.v[2][k] - P.v[1][k];
        e20[k] = P.v[0][k] - P.v[2][k];
    }
    // Once per triangle: the corner normals against the edges for cubic
    // points, the mid-edge coefficients for quadratic normals. An edge of
    // zero length bends nothing (kij = 0).
    float d0a = 0, d0b = 0, d1a = 0, d1b = 0, d2a = 0, d2b = 0;
    if constexpr (K.cubic) {
        d0a = Dot(e01, N.v[0]), d0b = Dot(e20, N.v[0]);
        d1a = Dot(e12, N.v[1]), d1b = Dot(e01, N.v[1]);
        d2a = Dot(e20, N.v[2]), d2b = Dot(e12, N.v[2]);
    }
    float k01 = 0, k12 = 0, k20 = 0;
    if constexpr (K.full && K.quadNormals) {
        auto coefficient = [](const float* edge, const float* ni, const float* nj) {
            const float sum[3] = {ni[0] + nj[0], ni[1] + nj[1], ni[2] + nj[2]};
            const float length2 = Dot(edge, edge);
            return length2 != 0.0f ? Dot(edge, sum) / length2 : 0.0f;
        };
        k01 = coefficient(e01, N.v[0], N.v[1]);
        k12 = coefficient(e12, N.v[1], N.v[2]);
        k20 = coefficient(e20, N.v[2], N.v[0]);
    }

    const int32_t count = s.sampleCount;
    // The basic set takes its two named corners as stored.
    const int32_t first = K.full ? 0 : 1;
    const int32_t end = K.full ? count : count - 1;
    float* outPos = Scratch(e, kHwArrayPosition);
    for (int32_t i = first; i < end; ++i) {
        const float* r = s.sampleTable + i * K.floats;
        float w[3];
        if constexpr (K.floats == kPnRecordFloatsCubic) w[0] = r[3], w[1] = r[7], w[2] = r[11];
        else w[0] = r[0], w[1] = r[1], w[2] = r[2];

        float* pos = outPos + 4 * i;
        Blend(pos, P.v[0], P.v[1], P.v[2], w, 3);
        if constexpr (K.cubic) {
            const float t0 = r[4] * d0a + r[0] * d0b;
            const float t1 = r[5] * d1a + r[1] * d1b;
            const float t2 = r[6] * d2a + r[2] * d2b;
            for (int k = 0; k < 3; ++k) pos[k] += N.v[0][k] * t0 + N.v[1][k] * t1 + N.v[2][k] * t2;
        }
        pos[3] = 1.0f;

        if constexpr (K.full) {
            float* n = Scratch(e, kHwArrayNormal) + 4 * i;
            Blend(n, N.v[0], N.v[1], N.v[2], w, 3);
            if constexpr (K.quadNormals) {
                const float* q = K.floats == kPnRecordFloatsCubic ? r + 8 : r + 4;
                for (int k = 0; k < 3; ++k) n[k] += q[0] * k01 * e01[k] + q[1] * k12 * e12[k] + q[2] * k20 * e20[k];
            }
            const float length = std::sqrt(Dot(n, n));
            if (length > 0.0f) {
                const float scale = 1.0f / length;
                for (int k = 0; k < 3; ++k) n[k] *= scale;
            }
        }
        if (p.color) {
            const Corners a = At(in, kHwArrayColor, tri);
            Blend(Scratch(e, kHwArrayColor) + 4 * i, a.v[0], a.v[1], a.v[2], w, 4);
        }
        for (uint32_t u = 0; u < 8; ++u) {
            if (!(p.units & (1u << u))) continue;
            const Corners a = At(in, kHwArrayTexture0 + u, tri);
            Blend(Scratch(e, kHwArrayTexture0 + u) + 4 * i, a.v[0], a.v[1], a.v[2], w, 4);
        }
        if constexpr (K.full) {
            if (p.secondary) {
                const Corners a = At(in, kHwArraySecondaryColor, tri);
                float* out = Scratch(e, kHwArraySecondaryColor) + 4 * i;
                Blend(out, a.v[0], a.v[1], a.v[2], w, 3);
                out[3] = 0.0f;
            }
            if (p.weights) {
                const Corners a = At(in, kHwArrayWeights, tri);
                Blend(Scratch(e, kHwArrayWeights) + 4 * i, a.v[0], a.v[1], a.v[2], w, 4);
            }
            if (p.stream) {
                const Corners a = At(in, kHwArrayStreamPosition, tri);
                float* out = Scratch(e, kHwArrayStreamPosition) + 4 * i;
                Blend(out, a.v[0], a.v[1], a.v[2], w, 3);
                out[3] = 1.0f;
                const Corners m = At(in, kHwArrayStreamNormal, tri);
                Blend(Scratch(e, kHwArrayStreamNormal) + 4 * i, m.v[0], m.v[1], m.v[2], w, 3);
            }
            if (p.fog) {
                const float* f = in[kHwArrayExtraWord];
                e.fog[i] = w[0] * f[tri[0]] + w[1] * f[tri[1]] + w[2] * f[tri[2]];
            }
        }
    }
    if constexpr (!K.full) {
        // Corner 0 is sample 0, corner 2 the last one.
        constexpr uint32_t kCopied[] = {kHwArrayPosition, kHwArrayColor, kHwArrayTexture0, kHwArrayTexture0 + 1};
        const uint32_t samples[2] = {0, static_cast<uint32_t>(count - 1)};
        const uint32_t corners[2] = {tri[0], tri[2]};
        for (int k = 0; k < 2; ++k)
            for (uint32_t a : kCopied) std::memcpy(Scratch(e, a) + 4 * samples[k], in[a] + 4 * corners[k], 16);
    }
}

// The untessellated draw while the set-up has no tables for the state (an
// allocation refused, or a change not yet validated): the regular row as if
// the PN row were not there.
bool TablesReady(const PnTessState& s, uint32_t floats) {
    if (!s.indexTable || !s.sampleTable) return false;
    if (s.sampleCount < 3 || s.sampleCount > static_cast<int32_t>(kPnScratchEntries)) return false;
    const uint32_t held = s.pointSelector == 1 ? kPnRecordFloatsCubic
                          : s.normalSelector == 2 ? kPnRecordFloatsQuadNormal
                                                  : kPnRecordFloatsLinear;
    return held == floats;
}

template <Kind K, Walk W>
void Member(GLContext* c) {
    HwVertexBuffer& b = c->vertexBuffer;
    PnEvalState& e = c->pnEval;
    const HwBatchProc* regular = e.regularRow;
    if (!regular || b.mode >= kHwPrimitiveModes) return;
    const PnTessState& s = c->pnTess;
    if (!TablesReady(s, K.floats)) {
        if (regular[b.mode]) regular[b.mode](c);
        return;
    }
    const HwBatchProc triangles = regular[GL_TRIANGLES];
    float* in[kHwAttribArrays];
    std::memcpy(in, b.arrays, sizeof in);
    const Plan p = MakePlan(c, K.full);
    const uint32_t vertices = b.count < kHwBatchEntries ? b.count : kHwBatchEntries;

    // The primitive's own mode chooses the carry into the next batch and
    // the trim at glEnd: a strip or fan split over batches must go on as one.
    const uint32_t mode = b.mode;
    Redirect(b, e, p, K.full);
    auto draw = [&](uint32_t a, uint32_t v1, uint32_t v2) {
        const uint32_t tri[3] = {a, v1, v2};
        EvalPatch<K>(c, in, p, tri);
        // The regular procedure may consume the count and index source it
        // draws from: each patch sets them afresh.
        b.identity = &s.indexTable[0].v[0];
        b.count = static_cast<uint32_t>(s.indexCount);
        b.mode = GL_TRIANGLES;
        if (triangles) triangles(c);
    };
    if constexpr (W == Walk::Triangles) {
        for (uint32_t i = 0; i + 3 <= vertices; i += 3) draw(i, i + 1, i + 2);
    } else if constexpr (W == Walk::Strip) {
        uint32_t a = 0, v1 = 1;
        for (uint32_t i = 0; i + 2 < vertices; ++i) {
            draw(a, v1, i + 2);
            if (i % 2 == 0) a = i + 2;
            else v1 = i + 2;
        }
    } else {
        for (uint32_t i = 0; i + 2 < vertices; ++i) draw(0, i + 1, i + 2);
    }
    Restore(b);
    b.count = vertices;
    b.mode = mode;
}

}  // namespace

#define HLX_PN_MEMBERS(name, kind)                                                        \
    void swPnEvalTri##name(GLContext* c) { Member<kind, Walk::Triangles>(c); }            \
    void swPnEvalStrip##name(GLContext* c) { Member<kind, Walk::Strip>(c); }              \
    void swPnEvalFan##name(GLContext* c) { Member<kind, Walk::Fan>(c); }
HLX_PN_MEMBERS(Cubic, kBasicCubic)
HLX_PN_MEMBERS(LinearWide, kBasicLinearWide)
HLX_PN_MEMBERS(Linear, kBasicLinear)
HLX_PN_MEMBERS(CubicQuadN, kFullCubicQuad)
HLX_PN_MEMBERS(LinearQuadN, kFullLinearQuad)
HLX_PN_MEMBERS(CubicLinN, kFullCubicLin)
HLX_PN_MEMBERS(LinearLinN, kFullLinearLin)
#undef HLX_PN_MEMBERS

void swPnEvalForward(GLContext* c) {
    const HwVertexBuffer& b = c->vertexBuffer;
    const HwBatchProc* regular = c->pnEval.regularRow;
    if (regular && b.mode < kHwPrimitiveModes && regular[b.mode]) regular[b.mode](c);
}

#define HLX_PN_ROW(name)                                                                          \
    {&swPnEvalForward, &swPnEvalForward, &swPnEvalForward,     &swPnEvalForward,                  \
     &swPnEvalTri##name, &swPnEvalStrip##name, &swPnEvalFan##name, &swPnEvalForward,              \
     &swPnEvalForward, &swPnEvalForward}
const PnEvalRow swPnEvalRows[kPnEvalRows] = {
    HLX_PN_ROW(Cubic),      HLX_PN_ROW(LinearWide),  HLX_PN_ROW(Cubic),     HLX_PN_ROW(Linear),
    HLX_PN_ROW(CubicQuadN), HLX_PN_ROW(LinearQuadN), HLX_PN_ROW(CubicLinN), HLX_PN_ROW(LinearLinN),
};
#undef HLX_PN_ROW

uint32_t swPnEvalRowIndex(bool full, GLenum normalMode, GLenum pointMode) {
    return 4u * full + 2u * (normalMode == GL_PN_TRIANGLES_NORMAL_MODE_LINEAR_KVL) +
           (pointMode == GL_PN_TRIANGLES_POINT_MODE_LINEAR_KVL);
}
