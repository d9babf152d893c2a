/*
 * Keeps the current vertex weights, the count of blended units and the extra vertex streams, and
 * blends point and plane transforms from them. The weight, stream and normal entries are thin
 * typed wrappers over gcblend::Forms, instantiated here with the Generic policy, which checks the
 * arguments and stores into the context. gcVertexBlendARB turns a count into the unit mask; Blend
 * later reads that mask and the stored weights to sum the per-unit transforms. Both sides share
 * the state of the thread's current context, so a weight or count change shows in the next blended
 * transform. gcFillVertexBlendDispatch puts the entries into a dispatch table.
 */
#include "opengl/core/vertex_blend.h"

#include <cstdint>

#include "include/gl_kvl.h"
#include "opengl/core/color_forms.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/transform.h"
#include "opengl/core/vertex_blend_forms.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

namespace {

// ---- Blended transforms ----------------------------------------------------

// A record's transform of n components; a record no picker has filled yet
// still gives the full product.
void Apply(const MatrixRecord& m, int n, float* out, const float* v) {
    // Any n other than 2 or 3 selects the four-component transform, so callers pass only 2, 3 or
    // 4.
    const TransformProc proc = n == 2 ? m.transform2 : n == 3 ? m.transform3 : m.transform4;
    if (proc) return proc(out, v, &m);
    // Components v does not have are filled in as z = 0 and w = 1 and are not read, so a
    // two-component caller may pass an array of just two floats.
    gcTransformFull(out, v[0], v[1], n >= 3 ? v[2] : 0.0f, n == 4 ? v[3] : 1.0f, &m);
}

// Selects which matrix of each unit's stack top Blend applies: the modelview, the combined one, or
// the inverse transpose.
enum class Source { Modelview, Combined, Inverse };

// Sums weight times transformed v over the units that take part. With weights 0.25 and 0.75 and
// unit results of x = 4 and x = 8, the blended x is 0.25 * 4 + 0.75 * 8 = 7. The weights are used
// as stored and are not rescaled to add up to 1. Only the Combined source honours n; the other two
// read four components of v.
void Blend(GLContext* c, Source source, int n, float* dst, const float* v) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    TransformState& x = c->transform;
    const uint32_t units = gcVertexUnitLimit(c);
    for (uint32_t i = 0; i < units; ++i) {
        const float w = c->gl.currentWeights[i];
        // A unit left out of the count, or weighed 0, adds nothing; its
        // matrices are not read (nor its inverse brought up to date).
        if (!((x.vertexUnitMask >> i) & 1u) || w == 0.0f) continue;
        // A unit whose stack has no top entry is left out like one of weight 0, and the remaining
        // weights are not adjusted for it.
        MatrixStackEntry* top = x.modelviewStacks[i].top;
        if (!top) continue;
        // All four elements are added to the sum below, so a transform must write four outputs
        // even for a two-component input.
        float t[4];
        switch (source) {
        case Source::Modelview: Apply(top->matrix, 4, t, v); break;
        case Source::Combined: Apply(top->combined, n, t, v); break;
        case Source::Inverse:
            // The inverse is refreshed on demand, and only for units that take part, so this path
            // can change the matrix stack entry and needs a context that is not const.
            if (top->inverseStale) gcUpdateMatrixInverse(c, top);
            Apply(top->inverseTranspose, 4, t, v);
            break;
        }
        for (int k = 0; k < 4; ++k) sum[k] += w * t[k];
    }
    // dst is written only after the last unit has read v, so the two may be the same array.
    for (int k = 0; k < 4; ++k) dst[k] = sum[k];
}

// ---- Weights and streams -------------------------------------------------------

// The generic entries convert as glColor does and mark nothing beyond the
// stored values.
struct Generic {
    // Weights and normals are converted here, so integer types are scaled: a GLbyte of 127 becomes
    // 1.0. Stream positions go through Coord instead and keep their value.
    template <typename T>
    static float Color(T c) {
        return gccolor::ToColor(c);
    }
    // Forms::StreamIndex refuses a stream at or past this count, and also one at or past
    // kGcMaxVertexStreams. With a count of 2, only streams 0 and 1 are accepted.
    static uint32_t StreamLimit(const GLContext* c) { return c->arrays.streamCount; }
    static void WeightsStored(GLContext*) {}
    static void PositionStored(GLContext*, int) {}
    static void NormalStored(GLContext*, uint32_t) {}
};
using Entries = gcblend::Forms<Generic>;

// Shared body of the two blend-environment entries. valid is false when the caller's parameter
// could not be turned into an int; that is reported as GL_INVALID_ENUM, like an unknown pname,
// before param is looked at.
void BlendEnv(GLenum pname, bool valid, GLint param) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (pname != GL_VERTEX_SOURCE_KVL || !valid) return gcSetError(GL_INVALID_ENUM);
    // A negative param wraps to a large unsigned value and is refused as out of range. StreamIndex
    // has then already recorded the error, so the return below stays silent.
    const int32_t s = Entries::StreamIndex(c, static_cast<GLenum>(param));
    if (s < 0) return;
    TransformState& x = c->transform;
    // The source is set for the current vertex unit, not for the stream named. A current unit at
    // or past kMatrixVertexUnits changes nothing and records no error.
    if (x.currentVertexUnit < kMatrixVertexUnits) x.blendStreamSource[x.currentVertexUnit] = static_cast<uint32_t>(s);
}

}  // namespace

// The blended transforms below do not test this themselves; the caller has to ask first.
bool gcVertexBlendOn(const GLContext* context) { return (context->gl.enables & kEnableVertexBlend) != 0; }

void gcBlendedModelviewTransform(GLContext* context, float* dst, const float* v) {
    Blend(context, Source::Modelview, 4, dst, v);
}
// Exactly two floats of v are read here, three and four in the next two forms.
void gcBlendedTransform2(GLContext* context, float* dst, const float* v) { Blend(context, Source::Combined, 2, dst, v); }
void gcBlendedTransform3(GLContext* context, float* dst, const float* v) { Blend(context, Source::Combined, 3, dst, v); }
void gcBlendedTransform4(GLContext* context, float* dst, const float* v) { Blend(context, Source::Combined, 4, dst, v); }
void gcBlendedInverseTransform(GLContext* context, float* dst, const float* v) {
    Blend(context, Source::Inverse, 4, dst, v);
}

// The six weight entries differ only in component type. A size below 0 or above the unit limit is
// GL_INVALID_VALUE, and so is a full set while the weights must sum to unity. In that mode the
// weight after the last one given is derived: 0.5 and 0.25 make the third 0.25, and a size of 0
// makes the first 1. Weights past those written keep their old values, and a null pointer with a
// size above 0 is ignored.
void gcWeightbvARB(GLint size, const GLbyte* weights) { Entries::Weights(size, weights); }
void gcWeightsvARB(GLint size, const GLshort* weights) { Entries::Weights(size, weights); }
void gcWeightivARB(GLint size, const GLint* weights) { Entries::Weights(size, weights); }
void gcWeightfvARB(GLint size, const GLfloat* weights) { Entries::Weights(size, weights); }
void gcWeightdvARB(GLint size, const GLdouble* weights) { Entries::Weights(size, weights); }
void gcWeightuivARB(GLint size, const GLuint* weights) { Entries::Weights(size, weights); }

// Sets how many units blend, always the lowest ones. A count of 0 is accepted and leaves no unit
// taking part.
void gcVertexBlendARB(GLint count) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    // The sign is tested before the cast, which would otherwise turn a negative count into a large
    // one.
    if (count < 0 || static_cast<uint32_t>(count) > gcVertexUnitLimit(c)) return gcSetError(GL_INVALID_VALUE);
    TransformState& x = c->transform;
    const uint32_t n = static_cast<uint32_t>(count);
    // One bit for each unit below the count: 3 gives (1 << 3) - 1 = 7, units 0 to 2.
    x.vertexUnitMask = (1u << n) - 1u;
    // The weight array's fetched size follows the count.
    if ((c->gl.en.enableFlags2 & kEnable2WeightArray) && n != x.activeVertexUnits) c->arrays.vertexFormatDirty = 1;
    // Only the units below the count had their combined matrices worked
    // out; the ones it now takes in need theirs.
    if (n > x.activeVertexUnits) {
        c->validation.transformDirty |= kTransformDirtyModelview;
        gcMarkGroup(c, VALIDATE_TRANSFORM);
    }
    // Stored only now because both comparisons above need the previous count. Going from 2 to 4
    // marks the transforms, going from 4 to 2 does not.
    x.activeVertexUnits = n;
    // These marks are made even when the count has not changed. Lighting and vertex-blend
    // validation are added only while lighting is enabled.
    if (c->gl.enables & kEnableLighting) {
        gcMarkGroup(c, VALIDATE_LIGHTING);
        gcMarkGeneralChange(c);
        gcMarkGroup(c, VALIDATE_VERTEX_BLEND);
    } else {
        gcMarkGeneralChange(c);
    }
}

void gcVertexBlendEnviKVL(GLenum pname, GLint param) { BlendEnv(pname, true, param); }
void gcVertexBlendEnvfKVL(GLenum pname, GLfloat param) {
    // Only a value an int holds names anything; a cast of any other would be
    // undefined.
    const bool fits = param >= -2147483648.0f && param < 2147483648.0f;
    // NaN fails both comparisons and so counts as not fitting. The 0 is only a placeholder, since
    // BlendEnv rejects the call before using it. A value that fits loses its fraction in the cast.
    BlendEnv(pname, fits, fits ? static_cast<GLint>(param) : 0);
}

// The template arguments must describe the same glVertex form: stream 0 casts the table cell in
// that slot to the given procedure type and calls it. Other streams store (x, y, 0, 1). A null v
// is dropped without an error, but only after the stream enum has been checked.
void gcVertexStream2ivKVL(GLenum s, const GLint* v) {
    Entries::StreamVertexV<Gl11Proc_Vertex2iv, kSlot_Vertex2iv, 2>(s, v);
}
void gcVertexStream2fvKVL(GLenum s, const GLfloat* v) {
    Entries::StreamVertexV<Gl11Proc_Vertex2fv, kSlot_Vertex2fv, 2>(s, v);
}
// The scalar forms take the component count from the number of arguments, the vector forms from
// the explicit last template argument.
void gcVertexStream2dKVL(GLenum s, GLdouble x, GLdouble y) {
    Entries::StreamVertex<Gl11Proc_Vertex2d, kSlot_Vertex2d>(s, x, y);
}
void gcVertexStream3sKVL(GLenum s, GLshort x, GLshort y, GLshort z) {
    Entries::StreamVertex<Gl11Proc_Vertex3s, kSlot_Vertex3s>(s, x, y, z);
}
void gcVertexStream3svKVL(GLenum s, const GLshort* v) {
    Entries::StreamVertexV<Gl11Proc_Vertex3sv, kSlot_Vertex3sv, 3>(s, v);
}
// Past stream 0 an int is stored as a float, so magnitudes above 2^24 may round: 16777217 becomes
// 16777216.
void gcVertexStream3iKVL(GLenum s, GLint x, GLint y, GLint z) {
    Entries::StreamVertex<Gl11Proc_Vertex3i, kSlot_Vertex3i>(s, x, y, z);
}
void gcVertexStream3ivKVL(GLenum s, const GLint* v) {
    Entries::StreamVertexV<Gl11Proc_Vertex3iv, kSlot_Vertex3iv, 3>(s, v);
}
void gcVertexStream3fKVL(GLenum s, GLfloat x, GLfloat y, GLfloat z) {
    Entries::StreamVertex<Gl11Proc_Vertex3f, kSlot_Vertex3f>(s, x, y, z);
}
void gcVertexStream3fvKVL(GLenum s, const GLfloat* v) {
    Entries::StreamVertexV<Gl11Proc_Vertex3fv, kSlot_Vertex3fv, 3>(s, v);
}
// Stream 0 hands the doubles on unchanged; every other stream narrows them to float.
void gcVertexStream3dKVL(GLenum s, GLdouble x, GLdouble y, GLdouble z) {
    Entries::StreamVertex<Gl11Proc_Vertex3d, kSlot_Vertex3d>(s, x, y, z);
}
void gcVertexStream3dvKVL(GLenum s, const GLdouble* v) {
    Entries::StreamVertexV<Gl11Proc_Vertex3dv, kSlot_Vertex3dv, 3>(s, v);
}
// With four components nothing is filled in, and w is stored as given rather than set to 1.
void gcVertexStream4sKVL(GLenum s, GLshort x, GLshort y, GLshort z, GLshort w) {
    Entries::StreamVertex<Gl11Proc_Vertex4s, kSlot_Vertex4s>(s, x, y, z, w);
}
void gcVertexStream4svKVL(GLenum s, const GLshort* v) {
    Entries::StreamVertexV<Gl11Proc_Vertex4sv, kSlot_Vertex4sv, 4>(s, v);
}
void gcVertexStream4iKVL(GLenum s, GLint x, GLint y, GLint z, GLint w) {
    Entries::StreamVertex<Gl11Proc_Vertex4i, kSlot_Vertex4i>(s, x, y, z, w);
}
void gcVertexStream4ivKVL(GLenum s, const GLint* v) {
    Entries::StreamVertexV<Gl11Proc_Vertex4iv, kSlot_Vertex4iv, 4>(s, v);
}
void gcVertexStream4fKVL(GLenum s, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    Entries::StreamVertex<Gl11Proc_Vertex4f, kSlot_Vertex4f>(s, x, y, z, w);
}
void gcVertexStream4fvKVL(GLenum s, const GLfloat* v) {
    Entries::StreamVertexV<Gl11Proc_Vertex4fv, kSlot_Vertex4fv, 4>(s, v);
}
void gcVertexStream4dKVL(GLenum s, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
    Entries::StreamVertex<Gl11Proc_Vertex4d, kSlot_Vertex4d>(s, x, y, z, w);
}
void gcVertexStream4dvKVL(GLenum s, const GLdouble* v) {
    Entries::StreamVertexV<Gl11Proc_Vertex4dv, kSlot_Vertex4dv, 4>(s, v);
}

// Unlike positions, a normal for stream 0 does not go through the dispatch table; it replaces the
// current normal and closes no vertex. Integer components are scaled, so a GLbyte of 127 is stored
// as 1.0.
void gcNormalStream3bKVL(GLenum s, GLbyte x, GLbyte y, GLbyte z) { Entries::StreamNormal(s, x, y, z); }
// A null v stores nothing, yet a bad stream enum is still recorded as an error.
void gcNormalStream3bvKVL(GLenum s, const GLbyte* v) { Entries::StreamNormalV(s, v); }
void gcNormalStream3sKVL(GLenum s, GLshort x, GLshort y, GLshort z) { Entries::StreamNormal(s, x, y, z); }
void gcNormalStream3svKVL(GLenum s, const GLshort* v) { Entries::StreamNormalV(s, v); }
void gcNormalStream3iKVL(GLenum s, GLint x, GLint y, GLint z) { Entries::StreamNormal(s, x, y, z); }
void gcNormalStream3ivKVL(GLenum s, const GLint* v) { Entries::StreamNormalV(s, v); }
void gcNormalStream3fKVL(GLenum s, GLfloat x, GLfloat y, GLfloat z) { Entries::StreamNormal(s, x, y, z); }
void gcNormalStream3fvKVL(GLenum s, const GLfloat* v) { Entries::StreamNormalV(s, v); }
void gcNormalStream3dKVL(GLenum s, GLdouble x, GLdouble y, GLdouble z) { Entries::StreamNormal(s, x, y, z); }
void gcNormalStream3dvKVL(GLenum s, const GLdouble* v) { Entries::StreamNormalV(s, v); }

// Writes only the slots named here and leaves the rest of the table as it was. Each slot must get
// the entry of its own signature, because cells are cast back to a procedure type chosen by slot
// when they are called.
void gcFillVertexBlendDispatch(DispatchTable& t) {
    t.cells[kSlot_WeightbvARB] = dispCell(&gcWeightbvARB);
    t.cells[kSlot_WeightsvARB] = dispCell(&gcWeightsvARB);
    t.cells[kSlot_WeightivARB] = dispCell(&gcWeightivARB);
    t.cells[kSlot_WeightfvARB] = dispCell(&gcWeightfvARB);
    t.cells[kSlot_WeightdvARB] = dispCell(&gcWeightdvARB);
    t.cells[kSlot_WeightuivARB] = dispCell(&gcWeightuivARB);
    t.cells[kSlot_VertexBlendARB] = dispCell(&gcVertexBlendARB);
    t.cells[kSlot_VertexBlendEnviKVL] = dispCell(&gcVertexBlendEnviKVL);
    t.cells[kSlot_VertexBlendEnvfKVL] = dispCell(&gcVertexBlendEnvfKVL);
    // Of the two-component forms only 2iv, 2fv and 2d are set; the slots for 2s, 2sv, 2i, 2f and
    // 2dv are not touched.
    t.cells[kSlot_VertexStream2ivKVL] = dispCell(&gcVertexStream2ivKVL);
    t.cells[kSlot_VertexStream2fvKVL] = dispCell(&gcVertexStream2fvKVL);
    t.cells[kSlot_VertexStream2dKVL] = dispCell(&gcVertexStream2dKVL);
    t.cells[kSlot_VertexStream3sKVL] = dispCell(&gcVertexStream3sKVL);
    t.cells[kSlot_VertexStream3svKVL] = dispCell(&gcVertexStream3svKVL);
    t.cells[kSlot_VertexStream3iKVL] = dispCell(&gcVertexStream3iKVL);
    t.cells[kSlot_VertexStream3ivKVL] = dispCell(&gcVertexStream3ivKVL);
    t.cells[kSlot_VertexStream3fKVL] = dispCell(&gcVertexStream3fKVL);
    t.cells[kSlot_VertexStream3fvKVL] = dispCell(&gcVertexStream3fvKVL);
    t.cells[kSlot_VertexStream3dKVL] = dispCell(&gcVertexStream3dKVL);
    t.cells[kSlot_VertexStream3dvKVL] = dispCell(&gcVertexStream3dvKVL);
    t.cells[kSlot_VertexStream4sKVL] = dispCell(&gcVertexStream4sKVL);
    t.cells[kSlot_VertexStream4svKVL] = dispCell(&gcVertexStream4svKVL);
    t.cells[kSlot_VertexStream4iKVL] = dispCell(&gcVertexStream4iKVL);
    t.cells[kSlot_VertexStream4ivKVL] = dispCell(&gcVertexStream4ivKVL);
    t.cells[kSlot_VertexStream4fKVL] = dispCell(&gcVertexStream4fKVL);
    t.cells[kSlot_VertexStream4fvKVL] = dispCell(&gcVertexStream4fvKVL);
    t.cells[kSlot_VertexStream4dKVL] = dispCell(&gcVertexStream4dKVL);
    t.cells[kSlot_VertexStream4dvKVL] = dispCell(&gcVertexStream4dvKVL);
    t.cells[kSlot_NormalStream3bKVL] = dispCell(&gcNormalStream3bKVL);
    t.cells[kSlot_NormalStream3bvKVL] = dispCell(&gcNormalStream3bvKVL);
    t.cells[kSlot_NormalStream3sKVL] = dispCell(&gcNormalStream3sKVL);
    t.cells[kSlot_NormalStream3svKVL] = dispCell(&gcNormalStream3svKVL);
    t.cells[kSlot_NormalStream3iKVL] = dispCell(&gcNormalStream3iKVL);
    t.cells[kSlot_NormalStream3ivKVL] = dispCell(&gcNormalStream3ivKVL);
    t.cells[kSlot_NormalStream3fKVL] = dispCell(&gcNormalStream3fKVL);
    t.cells[kSlot_NormalStream3fvKVL] = dispCell(&gcNormalStream3fvKVL);
    t.cells[kSlot_NormalStream3dKVL] = dispCell(&gcNormalStream3dKVL);
    t.cells[kSlot_NormalStream3dvKVL] = dispCell(&gcNormalStream3dvKVL);
}
