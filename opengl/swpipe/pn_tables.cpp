// The PN set-up: the per-level index tables and the per-level-and-mode
// sample tables, built the first time a validation needs them and kept
// until the context goes, so that evaluating a patch costs only multiplies
// and adds per sample.
#include "opengl/swpipe/pn_tables.h"

#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"

namespace {

// Each writer rounds every stored word to a float once, after forming its
// products in extended precision.
using Wide = long double;
using PnSampleWriter = void (*)(PnTessState* state, int32_t sample, float w0, float w1, float w2);

float* Record(PnTessState* s, int32_t sample, uint32_t floats) { return s->sampleTable + sample * floats; }

void swPnSampleLinear(PnTessState* s, int32_t sample, float w0, float w1, float w2) {
    float* r = Record(s, sample, kPnRecordFloatsLinear);
    r[0] = w0;
    r[1] = w1;
    r[2] = w2;
    r[3] = 0.0f;
}

void swPnSampleQuadNormal(PnTessState* s, int32_t sample, float w0, float w1, float w2) {
    float* r = Record(s, sample, kPnRecordFloatsQuadNormal);
    const Wide a = w0, b = w1, c = w2;
    r[0] = w0;
    r[1] = w1;
    r[2] = w2;
    r[3] = 0.0f;
    r[4] = static_cast<float>(-2 * a * b);
    r[5] = static_cast<float>(-2 * b * c);
    r[6] = static_cast<float>(-2 * a * c);
    r[7] = 0.0f;
}

// Words 0-2 and 4-6: the cubic edge terms of the corner normals; 3, 7, 11
// the corner weights; 8-10 the quadratic normal's mid-edge weights, left 0
// here for linear normals.
void CubicWords(float* r, float w0, float w1, float w2) {
    const Wide a = w0, b = w1, c = w2;
    const Wide h = 0.5L * a * b * c;
    r[0] = static_cast<float>(a * a * c + h);
    r[1] = static_cast<float>(a * b * b + h);
    r[2] = static_cast<float>(b * c * c + h);
    r[3] = w0;
    r[4] = static_cast<float>(-(a * a * b + h));
    r[5] = static_cast<float>(-(b * b * c + h));
    r[6] = static_cast<float>(-(a * c * c + h));
    r[7] = w1;
    r[11] = w2;
}

void swPnSampleCubic(PnTessState* s, int32_t sample, float w0, float w1, float w2) {
    float* r = Record(s, sample, kPnRecordFloatsCubic);
    CubicWords(r, w0, w1, w2);
    r[8] = r[9] = r[10] = 0.0f;
}

void swPnSampleCubicQuadNormal(PnTessState* s, int32_t sample, float w0, float w1, float w2) {
    float* r = Record(s, sample, kPnRecordFloatsCubic);
    CubicWords(r, w0, w1, w2);
    const Wide a = w0, b = w1, c = w2;
    r[8] = static_cast<float>(-2 * a * b);
    r[9] = static_cast<float>(-2 * b * c);
    r[10] = static_cast<float>(-2 * a * c);
}

// By point selector + normal selector.
constexpr PnSampleWriter kSampleWriters[4] = {
    &swPnSampleLinear,
    &swPnSampleCubic,
    &swPnSampleQuadNormal,
    &swPnSampleCubicQuadNormal,
};

// The barycentric weights of sample (j, k) of an n-segment grid. On an
// edge the smaller weight (n div 2 breaking the tie) is i·u and the other
// 1 minus it, so the two triangles sharing the edge agree on its samples
// whichever way round they name its corners.
void Weights(int32_t n, int32_t j, int32_t k, float* w) {
    const int32_t t = n - j - k;
    const int32_t m = n / 2;
    const float u = 1.0f / static_cast<float>(n);
    auto times = [u](int32_t i) { return static_cast<float>(i) * u; };
    float& w0 = w[0];
    float& w1 = w[1];
    float& w2 = w[2];
    if (j == 0 && k == 0) {
        w0 = 1.0f, w1 = 0.0f, w2 = 0.0f;
    } else if (k == n) {
        w0 = 0.0f, w1 = 1.0f, w2 = 0.0f;
    } else if (j == n) {
        w0 = 0.0f, w1 = 0.0f, w2 = 1.0f;
    } else if (t == 0) {
        w0 = 0.0f;
        if (k > m) w2 = times(j), w1 = 1.0f - w2;
        else w1 = times(k), w2 = 1.0f - w1;
    } else if (k == 0) {
        w1 = 0.0f;
        if (j > m) w0 = times(t), w2 = 1.0f - w0;
        else w2 = times(j), w0 = 1.0f - w2;
    } else if (j == 0) {
        w2 = 0.0f;
        if (t > m) w1 = times(k), w0 = 1.0f - w1;
        else w0 = times(t), w1 = 1.0f - w0;
    } else {
        w0 = times(t);
        w1 = times(k);
        w2 = static_cast<float>(Wide{1} - w0 - w1);
    }
}

// Row j's first sample is v, row j + 1's is w.
void FillIndexTable(PnIndexTable* out, int32_t n) {
    uint32_t v = 0;
    for (int32_t j = 0; j < n; ++j) {
        const uint32_t w = v + static_cast<uint32_t>(n - j + 1);
        *out++ = {{v, v + 1, w}};
        for (uint32_t p = 1; p + j < static_cast<uint32_t>(n); ++p) {
            *out++ = {{v + p, w + p, w + p - 1}};
            *out++ = {{v + p, v + p + 1, w + p}};
        }
        v = w;
    }
}

void FillSampleTable(PnTessState* s, int32_t n) {
    const PnSampleWriter writer = kSampleWriters[s->pointSelector + s->normalSelector];
    int32_t sample = 0;
    for (int32_t j = 0; j <= n; ++j) {
        for (int32_t k = 0; k <= n - j; ++k) {
            float w[3];
            Weights(n, j, k, w);
            writer(s, sample++, w[0], w[1], w[2]);
        }
    }
}

uint32_t RecordFloats(const PnTessState& s) {
    if (s.pointSelector == 1) return kPnRecordFloatsCubic;
    return s.normalSelector == 2 ? kPnRecordFloatsQuadNormal : kPnRecordFloatsLinear;
}

// A table that cannot be had is asked for again at the next set-up; the
// application hears of it once, not at every retry.
void Refused(GLContext* c, uint32_t bits, uint32_t wasRetrying) {
    if (!wasRetrying) gcSetError(GL_OUT_OF_MEMORY);
    c->pnTess.retryBits |= bits;
}

}  // namespace

void swPnSetupTessLevel(GLContext* c) {
    PnTessState& s = c->pnTess;
    const uint32_t wasRetrying = s.retryBits;
    const uint32_t bits = (c->pnDirtyBits | s.retryBits) & kPnDirtyAll;
    if (!bits) return;
    s.retryBits = 0;
    // The entry keeps the level within 0..7; the clamp keeps the table
    // slots safe from a level stored any other way.
    const float level = c->gl.pnTessellationLevel;
    int32_t L = level >= 0.0f ? static_cast<int32_t>(level < 7.0f ? level : 7.0f) : 0;
    if (L >= static_cast<int32_t>(kPnLevelCount)) L = kPnLevelCount - 1;

    if (bits & kPnDirtyLevel) {
        s.level = L;
        s.segments = L + 1;
        s.sampleCount = kPnSampleCounts[L];
        s.triangleCount = kPnTriangleCounts[L];
        s.indexCount = kPnIndexCounts[L];
        if (!s.indexTables[L]) {
            const int32_t n = L + 1;
            auto* table = static_cast<PnIndexTable*>(c->ws.allocZeroed(sizeof(PnIndexTable) * n * n));
            if (table) FillIndexTable(table, n);
            else Refused(c, kPnDirtyLevel, wasRetrying);
            s.indexTables[L] = table;
        }
        s.indexTable = s.indexTables[L];
    }
    if (bits & (kPnDirtyPointMode | kPnDirtyNormalMode)) {
        s.pointSelector = c->gl.pnPointMode == GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL ? 1 : 0;
        s.normalSelector = c->gl.pnNormalMode == GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL ? 2 : 0;
    }
    const int32_t slot = 4 * L + s.normalSelector + s.pointSelector;
    s.sampleSlot = slot;
    if (!s.sampleTables[slot]) {
        const size_t bytes = RecordFloats(s) * sizeof(float) * kPnSampleCounts[L];
        auto* table = static_cast<float*>(c->ws.allocZeroed(bytes));
        s.sampleTables[slot] = table;
        s.sampleTable = table;
        if (table) {
            std::memset(table, 0, bytes);
            FillSampleTable(&s, L + 1);
        } else {
            Refused(c, kPnDirtyPointMode, wasRetrying);
        }
    }
    s.sampleTable = s.sampleTables[slot];
}
