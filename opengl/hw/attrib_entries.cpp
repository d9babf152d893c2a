/*
 * Takes the per-vertex attribute calls an application makes between primitives or inside them,
 * converts each to float and stores it as current state in the GL context. The hardware forms also
 * leave a mark in the vertex buffer's batch records, so that the open batch knows which call
 * shapes it has seen; the plain forms stop at the store. X-macros stamp out the typed entries over
 * a few store helpers, and the same type lists build tables of slot and function pairs. The
 * writers at the end copy those tables into a dispatch table, and the colour form written there
 * decides whether a colour call also updates the shadow copy.
 */
#include "opengl/hw/attrib_entries.h"

#include "opengl/core/current_values.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/vertex_blend_forms.h"
#include "opengl/dispatch/cell.h"
#include "opengl/gen1/host_path.h"
#include "opengl/hw/attrib_convert.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/glcontext.h"

namespace {

// Returns a reference into the batch's own set of records, so callers change the mark in place.
// The slot is used as a plain array index and must already be in range.
AttribArrayRecord& BatchRecord(GLContext* c, uint32_t slot) {
    return c->vertexBuffer.records[kHwSetBatch][slot];
}

// Colour forms: the shadow copy is written on every call only while
// lighting and colour material are both off; otherwise validation brings it
// up to date and the call is spared the second store.
template <bool Shadow>
void StoreColor(float r, float g, float b, float a, uint32_t code) {
    GLContext* c = gcCurrentContext();
    gcWriteColor(c->gl.currentColor, r, g, b, a);
    // Shadow is settled at compile time, so the choice costs nothing per call: it is made when
    // hwWriteColorEntries picks which set of cells to install.
    if constexpr (Shadow) gcWriteColor(c->gl.colorCopy, r, g, b, a);
    // The bits accumulate. A batch that has seen both glColor3 and glColor4 ends with 0x1 | 0x2 =
    // 0x3, which tells a mixed batch from a uniform one.
    BatchRecord(c, kHwSlotColor).componentCode |= code;
}

// Leaves both the shadow copy and the batch record alone, so code that relies on either of them
// learns nothing from a call made through this form.
void StorePlainColor(float r, float g, float b, float a) {
    gcWriteColor(gcCurrentContext()->gl.currentColor, r, g, b, a);
}

// The family has three-component forms only, so alpha is always stored as 1 and kHwCodeThree is
// the one code ever marked here.
void StoreSecondaryColor(float r, float g, float b) {
    GLContext* c = gcCurrentContext();
    gcWriteColor(c->gl.currentSecondaryColor, r, g, b, 1.0f);
    BatchRecord(c, kHwSlotSecondaryColor).componentCode |= kHwCodeThree;
    // The hook is optional and a null pointer means there is nothing to run. It comes after the
    // store and the mark so that it finds the new colour already in the context.
    if (HwContextProc sync = c->hwValidation.secondaryColorProc) sync(c);
}

// Keeps the vector as it was given, without scaling it to unit length, and leaves the batch's
// normal record untouched, unlike StoreNormal.
void StorePlainNormal(float x, float y, float z) {
    float* n = gcCurrentContext()->gl.cur.normal;
    n[0] = x;
    n[1] = y;
    n[2] = z;
}

void StoreNormal(float x, float y, float z) {
    GLContext* c = gcCurrentContext();
    float* n = c->gl.cur.normal;
    n[0] = x;
    n[1] = y;
    n[2] = z;
    // A plain assignment is enough, since every glNormal form has three components; repeated calls
    // in one batch write the same value again.
    BatchRecord(c, kHwSlotNormal).hwStride = kHwNormalStride;
}

// All four coordinates are written on every call, so an r or q left by an earlier, longer form
// cannot survive a shorter one. The unit indexes both the context array and the batch records
// unchecked: callers pass 0 or a unit resolved by hwTextureUnitOfTarget.
void StoreCoords(GLContext* c, uint32_t unit, float s, float t, float r, float q, uint32_t code) {
    float* tc = c->gl.currentTexCoord[unit];
    tc[0] = s;
    tc[1] = t;
    tc[2] = r;
    tc[3] = q;
    // The texture slots follow one another from kHwSlotTexture0, so unit 1 marks the record right
    // after unit 0's.
    BatchRecord(c, kHwSlotTexture0 + unit).componentCode |= code;
}

// A third coordinate the chip cannot interpolate by itself unless the unit
// samples a cube map or generates its coordinates: the host pipeline takes
// the primitive over.
void StoreCoordsRQ(GLContext* c, uint32_t unit, float s, float t, float r, float q) {
    // Three- and four-coordinate calls share this code; the batch does not tell them apart,
    // because the missing q has already been filled in with 1.
    StoreCoords(c, unit, s, t, r, q, kHwCodeFour);
    // Multiplying 0xF by a single-bit flag gives that bit and the three above it: a flag of 0x10
    // would give 0xF0. Any one of these bits, or the cube map bit, is enough to stay on the
    // hardware path.
    constexpr uint32_t kKeepsHardware = kTexEnableCubeMap | 0xFu * kTexEnableGenS;
    // The decision rests on the call form and the unit's enables, not on the values:
    // glTexCoord4f(s, t, 0, 1) moves the primitive just as a non-zero r does. The new coordinates
    // are stored before the move starts.
    if (!(c->gl.en.textureEnables[unit] & kKeepsHardware)) hwMoveVerticesToSoftwarePipeline(c);
    // Set on both paths, even when the hardware keeps the primitive. Nothing in these entries
    // clears it again.
    c->hwVertex.texRCoord = 1;
}

// glTexCoord always addresses unit 0. The coordinates not given take GL's defaults, so
// glTexCoord1f(0.5f) stores (0.5, 0, 0, 1): the callers supply t = 0, and r = 0 and q = 1 are
// added here.
void Coords12(float s, float t) {
    StoreCoords(gcCurrentContext(), 0, s, t, 0.0f, 1.0f, kHwCodeThree);
}
// The three-coordinate entries pass q = 1, so this one helper serves both lengths.
void Coords34(float s, float t, float r, float q) { StoreCoordsRQ(gcCurrentContext(), 0, s, t, r, q); }

// Resolves the target first, so a bad one raises GL_INVALID_ENUM and leaves the current
// coordinates and the batch records as they were.
void MultiCoords12(GLenum target, float s, float t) {
    GLContext* c = gcCurrentContext();
    const int32_t unit = hwTextureUnitOfTarget(c, target);
    if (unit < 0) return gcSetError(GL_INVALID_ENUM);
    StoreCoords(c, static_cast<uint32_t>(unit), s, t, 0.0f, 1.0f, kHwCodeThree);
}
// Same rejection as MultiCoords12. A bad target therefore cannot push the open primitive onto the
// host pipeline either.
void MultiCoords34(GLenum target, float s, float t, float r, float q) {
    GLContext* c = gcCurrentContext();
    const int32_t unit = hwTextureUnitOfTarget(c, target);
    // The test must come before the cast below, which would turn -1 into a huge unsigned index.
    if (unit < 0) return gcSetError(GL_INVALID_ENUM);
    StoreCoordsRQ(c, static_cast<uint32_t>(unit), s, t, r, q);
}

}  // namespace

// Tries the target ranges in turn, the ARB enums first, and returns the unit as a signed number so
// that -1 can stand for no match.
int32_t hwTextureUnitOfTarget(const GLContext* c, GLenum target) {
    constexpr GLenum kSgisTexture0 = 0x835E, kSgisTexture1 = 0x835F, kSgisOldTexture0 = 0x83C6;
    const uint32_t units = c->limits.maxTextureUnits;
    // One unsigned comparison checks both ends of the range, because a target below GL_TEXTURE0
    // wraps to a very large number. With 4 units, GL_TEXTURE0 + 2 gives 2, while GL_TEXTURE0 + 4
    // fails the test and goes on to the ranges below.
    if (target - GL_TEXTURE0 < units) return static_cast<int32_t>(target - GL_TEXTURE0);
    if (target == kSgisTexture0 || target == kSgisTexture1) return static_cast<int32_t>(target - kSgisTexture0);
    // The same wrap-around check on the older range: with at least 2 units, 0x83C7 gives 1.
    if (target - kSgisOldTexture0 < units) return static_cast<int32_t>(target - kSgisOldTexture0);
    return -1;
}

// Ten entries per type: four glColor shapes with the shadow store, the same four without it, and
// two secondary-colour shapes. Three-component forms supply alpha 1 and mark kHwCodeThree. Vector
// forms read exactly as many elements as their name says, so a caller's array may end there.
#define HLX_HW_DEFINE_COLOR(sfx, T)                                                                         \
    void hwColor3##sfx(T r, T g, T b) {                                                                      \
        StoreColor<true>(hwToColor(r), hwToColor(g), hwToColor(b), 1.0f, kHwCodeThree);                      \
    }                                                                                                        \
    void hwColor3##sfx##v(const T* v) {                                                                      \
        StoreColor<true>(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2]), 1.0f, kHwCodeThree);             \
    }                                                                                                        \
    void hwColor4##sfx(T r, T g, T b, T a) {                                                                 \
        StoreColor<true>(hwToColor(r), hwToColor(g), hwToColor(b), hwToColor(a), kHwCodeFour);               \
    }                                                                                                        \
    void hwColor4##sfx##v(const T* v) {                                                                      \
        StoreColor<true>(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2]), hwToColor(v[3]), kHwCodeFour);  \
    }                                                                                                        \
    void hwColor3##sfx##NoShadow(T r, T g, T b) {                                                            \
        StoreColor<false>(hwToColor(r), hwToColor(g), hwToColor(b), 1.0f, kHwCodeThree);                     \
    }                                                                                                        \
    void hwColor3##sfx##vNoShadow(const T* v) {                                                              \
        StoreColor<false>(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2]), 1.0f, kHwCodeThree);            \
    }                                                                                                        \
    void hwColor4##sfx##NoShadow(T r, T g, T b, T a) {                                                       \
        StoreColor<false>(hwToColor(r), hwToColor(g), hwToColor(b), hwToColor(a), kHwCodeFour);              \
    }                                                                                                        \
    void hwColor4##sfx##vNoShadow(const T* v) {                                                              \
        StoreColor<false>(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2]), hwToColor(v[3]), kHwCodeFour); \
    }                                                                                                        \
    void hwSecondaryColor3##sfx##EXT(T r, T g, T b) {                                                        \
        StoreSecondaryColor(hwToColor(r), hwToColor(g), hwToColor(b));                                       \
    }                                                                                                        \
    void hwSecondaryColor3##sfx##vEXT(const T* v) {                                                          \
        StoreSecondaryColor(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2]));                              \
    }
// Eight types times ten shapes give 80 functions. The header runs the same list over its
// declarations, so a type added to the list reaches both sides at once.
HLX_HW_COLOR_TYPES(HLX_HW_DEFINE_COLOR)
#undef HLX_HW_DEFINE_COLOR

#define HLX_HW_DEFINE_NORMAL(sfx, T)                                                           \
    void hwNormal3##sfx(T x, T y, T z) { StoreNormal(hwToColor(x), hwToColor(y), hwToColor(z)); } \
    void hwNormal3##sfx##v(const T* v) { StoreNormal(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2])); }
HLX_HW_NORMAL_TYPES(HLX_HW_DEFINE_NORMAL)
#undef HLX_HW_DEFINE_NORMAL

#define HLX_HW_DEFINE_COORD(sfx, T)                                                                         \
    void hwTexCoord1##sfx(T s) { Coords12(hwToCoord(s), 0.0f); }                                            \
    void hwTexCoord1##sfx##v(const T* v) { Coords12(hwToCoord(v[0]), 0.0f); }                               \
    void hwTexCoord2##sfx(T s, T t) { Coords12(hwToCoord(s), hwToCoord(t)); }                               \
    void hwTexCoord2##sfx##v(const T* v) { Coords12(hwToCoord(v[0]), hwToCoord(v[1])); }                    \
    void hwTexCoord3##sfx(T s, T t, T r) { Coords34(hwToCoord(s), hwToCoord(t), hwToCoord(r), 1.0f); }      \
    void hwTexCoord3##sfx##v(const T* v) {                                                                  \
        Coords34(hwToCoord(v[0]), hwToCoord(v[1]), hwToCoord(v[2]), 1.0f);                                  \
    }                                                                                                       \
    void hwTexCoord4##sfx(T s, T t, T r, T q) {                                                             \
        Coords34(hwToCoord(s), hwToCoord(t), hwToCoord(r), hwToCoord(q));                                   \
    }                                                                                                       \
    void hwTexCoord4##sfx##v(const T* v) {                                                                  \
        Coords34(hwToCoord(v[0]), hwToCoord(v[1]), hwToCoord(v[2]), hwToCoord(v[3]));                       \
    }                                                                                                       \
    void hwMultiTexCoord1##sfx##ARB(GLenum target, T s) { MultiCoords12(target, hwToCoord(s), 0.0f); }      \
    void hwMultiTexCoord1##sfx##vARB(GLenum target, const T* v) {                                           \
        MultiCoords12(target, hwToCoord(v[0]), 0.0f);                                                       \
    }                                                                                                       \
    void hwMultiTexCoord2##sfx##ARB(GLenum target, T s, T t) {                                              \
        MultiCoords12(target, hwToCoord(s), hwToCoord(t));                                                  \
    }                                                                                                       \
    void hwMultiTexCoord2##sfx##vARB(GLenum target, const T* v) {                                           \
        MultiCoords12(target, hwToCoord(v[0]), hwToCoord(v[1]));                                            \
    }                                                                                                       \
    void hwMultiTexCoord3##sfx##ARB(GLenum target, T s, T t, T r) {                                         \
        MultiCoords34(target, hwToCoord(s), hwToCoord(t), hwToCoord(r), 1.0f);                              \
    }                                                                                                       \
    void hwMultiTexCoord3##sfx##vARB(GLenum target, const T* v) {                                           \
        MultiCoords34(target, hwToCoord(v[0]), hwToCoord(v[1]), hwToCoord(v[2]), 1.0f);                     \
    }                                                                                                       \
    void hwMultiTexCoord4##sfx##ARB(GLenum target, T s, T t, T r, T q) {                                    \
        MultiCoords34(target, hwToCoord(s), hwToCoord(t), hwToCoord(r), hwToCoord(q));                      \
    }                                                                                                       \
    void hwMultiTexCoord4##sfx##vARB(GLenum target, const T* v) {                                           \
        MultiCoords34(target, hwToCoord(v[0]), hwToCoord(v[1]), hwToCoord(v[2]), hwToCoord(v[3]));          \
    }
HLX_HW_COORD_TYPES(HLX_HW_DEFINE_COORD)
#undef HLX_HW_DEFINE_COORD

void hwColor3dPlain(GLdouble r, GLdouble g, GLdouble b) {
    // The plain colours exist only in the shapes listed here, not for the whole type list, which
    // is why they are written out by hand instead of coming from a macro.
    StorePlainColor(hwToColor(r), hwToColor(g), hwToColor(b), 1.0f);
}
void hwColor3dvPlain(const GLdouble* v) { StorePlainColor(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2]), 1.0f); }
// Float components are stored as they come, with no conversion and no clamping at this point.
void hwColor3fPlain(GLfloat r, GLfloat g, GLfloat b) { StorePlainColor(r, g, b, 1.0f); }
void hwColor3sPlain(GLshort r, GLshort g, GLshort b) {
    StorePlainColor(hwToColor(r), hwToColor(g), hwToColor(b), 1.0f);
}
void hwColor3svPlain(const GLshort* v) { StorePlainColor(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2]), 1.0f); }
// Integer components go through hwToColor, as in the marking forms, so the stored colour does not
// depend on which form was installed.
void hwColor4bPlain(GLbyte r, GLbyte g, GLbyte b, GLbyte a) {
    StorePlainColor(hwToColor(r), hwToColor(g), hwToColor(b), hwToColor(a));
}
void hwColor4dvPlain(const GLdouble* v) {
    StorePlainColor(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2]), hwToColor(v[3]));
}
void hwColor4fvPlain(const GLfloat* v) { StorePlainColor(v[0], v[1], v[2], v[3]); }
void hwColor4iPlain(GLint r, GLint g, GLint b, GLint a) {
    StorePlainColor(hwToColor(r), hwToColor(g), hwToColor(b), hwToColor(a));
}
void hwColor4uiPlain(GLuint r, GLuint g, GLuint b, GLuint a) {
    StorePlainColor(hwToColor(r), hwToColor(g), hwToColor(b), hwToColor(a));
}
void hwColor4uivPlain(const GLuint* v) {
    StorePlainColor(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2]), hwToColor(v[3]));
}

void hwNormal3bPlain(GLbyte x, GLbyte y, GLbyte z) { StorePlainNormal(hwToColor(x), hwToColor(y), hwToColor(z)); }
// Forwards the raw bytes to the scalar form, which converts them; converting here as well would
// scale them twice.
void hwNormal3bvPlain(const GLbyte* v) { hwNormal3bPlain(v[0], v[1], v[2]); }
void hwNormal3dPlain(GLdouble x, GLdouble y, GLdouble z) {
    StorePlainNormal(hwToColor(x), hwToColor(y), hwToColor(z));
}
void hwNormal3fPlain(GLfloat x, GLfloat y, GLfloat z) { StorePlainNormal(x, y, z); }
void hwNormal3ivPlain(const GLint* v) { StorePlainNormal(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2])); }

namespace {

// The generic state keeps a row for every stream this base can name.
static_assert(kMaxVertexStreams <= kGcMaxVertexStreams);
// Ties the generic base constant to the GL enum, so that an index taken from either one names the
// same stream.
static_assert(kVertexStream0 == GL_VERTEX_STREAM0_KVL);

// The hub's entries convert as its attribute entries do and mark the batch's
// change words: the weights given, the stream size bits (z for three
// components, w for four) and each stream's normal change word, with stream
// 0's normal marked as glNormal marks it.
struct Hub {
    // Weights and stream normals use the same conversion as glColor and glNormal, so integer
    // arguments are normalised in the same way.
    template <typename T>
    static float Color(T c) {
        return hwToColor(c);
    }
    // The smaller of the context's stream count and this base's own maximum. Since that maximum is
    // asserted above not to exceed kGcMaxVertexStreams, an index below the limit also has a row in
    // the generic state.
    static uint32_t StreamLimit(const GLContext* c) {
        return c->hwVertex.streamCount < kMaxVertexStreams ? c->hwVertex.streamCount : kMaxVertexStreams;
    }
    static void WeightsStored(GLContext* c) { BatchRecord(c, kHwSlotWeights).componentCode |= kHwWeightsGiven; }
    // One word serves all the streams, so the bits say that some stream was given z or w, not
    // which one.
    static void PositionStored(GLContext* c, int n) {
        // A four-component call sets the w bit alone, 0x2, without the z bit; a batch that uses
        // both shapes gathers 0x3. Code that needs to know whether z was given has to test both
        // bits.
        c->hwVertex.streamSizeBits |= n == 4 ? kHwStreamHasW : kHwStreamHasZ;
    }
    static void NormalStored(GLContext* c, uint32_t s) {
        c->hwVertex.normalChange[s] = kHwNormalStride;
        // Stream 0's normal is the current normal, so the batch's normal record must change too;
        // otherwise a normal given through the stream entry would go unnoticed where a glNormal
        // call would not.
        if (s == 0) BatchRecord(c, kHwSlotNormal).hwStride = kHwNormalStride;
    }
};
using Entries = gcblend::Forms<Hub>;

// Stream 0 is the position: the vertex goes through the own table's glVertex2.
void StoreStream2(GLenum stream, float x, float y) {
    // Common path of the two-component stream entries, which arrive here already converted to
    // float.
    GLContext* c = gcCurrentContext();
    const int32_t s = Entries::StreamIndex(c, stream);
    // A negative index means the stream was not accepted, so the call ends before it stores or
    // emits anything.
    if (s < 0) return;
    if (s == 0) {
        // The array lives on this stack frame, so the vertex function has to take its two values
        // before it returns.
        const GLfloat v[2] = {x, y};
        // The cell is read from the context at each call, so the vertex goes to whichever
        // glVertex2fv is installed at that moment. The cast restores the real signature, since the
        // table holds every entry under one common pointer type.
        return reinterpret_cast<Gl11Proc_Vertex2fv>(c->immediateTable.cells[kSlot_Vertex2fv])(v);
    }
    // All four components are written, with z = 0 and w = 1, so nothing is left from an earlier
    // three- or four-component call. The stream size bits are not touched, because this shape
    // gives neither z nor w.
    float* out = c->gl.streamPositions[s];
    out[0] = x;
    out[1] = y;
    out[2] = 0.0f;
    out[3] = 1.0f;
}

}  // namespace

// Positions are not normalised: a short of 5 becomes 5.0f. Every short fits a float exactly, so
// the implicit conversion loses nothing.
void hwVertexStream2sKVL(GLenum stream, GLshort x, GLshort y) { StoreStream2(stream, x, y); }
void hwVertexStream2svKVL(GLenum stream, const GLshort* v) { StoreStream2(stream, v[0], v[1]); }
void hwVertexStream2iKVL(GLenum stream, GLint x, GLint y) {
    // The cast is explicit because it can round: a float holds whole numbers exactly up to 2^24,
    // so 16777217 is stored as 16777216.
    StoreStream2(stream, static_cast<float>(x), static_cast<float>(y));
}
void hwVertexStream2fKVL(GLenum stream, GLfloat x, GLfloat y) { StoreStream2(stream, x, y); }
void hwVertexStream2dvKVL(GLenum stream, const GLdouble* v) {
    StoreStream2(stream, static_cast<float>(v[0]), static_cast<float>(v[1]));
}

// Weights have vector forms only. Size and pointer are handed on as given; the shared form
// converts through Hub::Color and marks the batch through Hub::WeightsStored.
#define HLX_HW_DEFINE_WEIGHT(sfx, T) \
    void hwWeight##sfx##vARB(GLint size, const T* weights) { Entries::Weights(size, weights); }
HLX_HW_COLOR_TYPES(HLX_HW_DEFINE_WEIGHT)
#undef HLX_HW_DEFINE_WEIGHT

#define HLX_HW_DEFINE_STREAM(sfx, T)                                                      \
    void hwVertexStream3##sfx##KVL(GLenum s, T x, T y, T z) {                             \
        Entries::StreamVertex<Gl11Proc_Vertex3##sfx, kSlot_Vertex3##sfx>(s, x, y, z);     \
    }                                                                                     \
    void hwVertexStream3##sfx##vKVL(GLenum s, const T* v) {                               \
        Entries::StreamVertexV<Gl11Proc_Vertex3##sfx##v, kSlot_Vertex3##sfx##v, 3>(s, v); \
    }                                                                                     \
    void hwVertexStream4##sfx##KVL(GLenum s, T x, T y, T z, T w) {                        \
        Entries::StreamVertex<Gl11Proc_Vertex4##sfx, kSlot_Vertex4##sfx>(s, x, y, z, w);  \
    }                                                                                     \
    void hwVertexStream4##sfx##vKVL(GLenum s, const T* v) {                               \
        Entries::StreamVertexV<Gl11Proc_Vertex4##sfx##v, kSlot_Vertex4##sfx##v, 4>(s, v); \
    }
HLX_HW_COORD_TYPES(HLX_HW_DEFINE_STREAM)
#undef HLX_HW_DEFINE_STREAM

#define HLX_HW_DEFINE_NORMAL_STREAM(sfx, T)                                                        \
    void hwNormalStream3##sfx##KVL(GLenum s, T x, T y, T z) { Entries::StreamNormal(s, x, y, z); } \
    void hwNormalStream3##sfx##vKVL(GLenum s, const T* v) { Entries::StreamNormalV(s, v); }
HLX_HW_NORMAL_TYPES(HLX_HW_DEFINE_NORMAL_STREAM)
#undef HLX_HW_DEFINE_NORMAL_STREAM

namespace {

// One assignment to a dispatch table: the cell's index and the function to put there, cast to the
// common pointer type so that entries of different signatures fit in one array.
struct EntryCell {
    uint32_t slot;
    DispatchProc proc;
};

// Each row ends in a comma, so the expansions for successive types join into a single initialiser
// list.
#define HLX_HW_COLOR_CELLS(sfx, T)                                           \
    {kSlot_Color3##sfx, dispCell(&hwColor3##sfx)},                           \
    {kSlot_Color3##sfx##v, dispCell(&hwColor3##sfx##v)},                     \
    {kSlot_Color4##sfx, dispCell(&hwColor4##sfx)},                           \
    {kSlot_Color4##sfx##v, dispCell(&hwColor4##sfx##v)},
const EntryCell kShadowColorCells[] = {HLX_HW_COLOR_TYPES(HLX_HW_COLOR_CELLS)};
#undef HLX_HW_COLOR_CELLS

// The macro name is used again with the same four slots per type but the NoShadow functions. Both
// tables must cover the same slots: a slot present in one alone would keep its old function after
// a switch of colour form.
#define HLX_HW_COLOR_CELLS(sfx, T)                                           \
    {kSlot_Color3##sfx, dispCell(&hwColor3##sfx##NoShadow)},                 \
    {kSlot_Color3##sfx##v, dispCell(&hwColor3##sfx##vNoShadow)},             \
    {kSlot_Color4##sfx, dispCell(&hwColor4##sfx##NoShadow)},                 \
    {kSlot_Color4##sfx##v, dispCell(&hwColor4##sfx##vNoShadow)},
const EntryCell kNoShadowColorCells[] = {HLX_HW_COLOR_TYPES(HLX_HW_COLOR_CELLS)};
#undef HLX_HW_COLOR_CELLS

#define HLX_HW_SECONDARY_CELLS(sfx, T)                                           \
    {kSlot_SecondaryColor3##sfx##EXT, dispCell(&hwSecondaryColor3##sfx##EXT)},   \
    {kSlot_SecondaryColor3##sfx##vEXT, dispCell(&hwSecondaryColor3##sfx##vEXT)},
#define HLX_HW_NORMAL_CELLS(sfx, T)                        \
    {kSlot_Normal3##sfx, dispCell(&hwNormal3##sfx)},       \
    {kSlot_Normal3##sfx##v, dispCell(&hwNormal3##sfx##v)},
// The multitexture slots carry the SGIS names but receive the ARB entries. That works because
// hwTextureUnitOfTarget accepts the SGIS enums as well as GL_TEXTURE0 and up.
#define HLX_HW_COORD12_CELLS(sfx, T)                                          \
    {kSlot_TexCoord1##sfx, dispCell(&hwTexCoord1##sfx)},                      \
    {kSlot_TexCoord1##sfx##v, dispCell(&hwTexCoord1##sfx##v)},                \
    {kSlot_TexCoord2##sfx, dispCell(&hwTexCoord2##sfx)},                      \
    {kSlot_TexCoord2##sfx##v, dispCell(&hwTexCoord2##sfx##v)},                \
    {kSlot_MTexCoord1##sfx##SGIS, dispCell(&hwMultiTexCoord1##sfx##ARB)},     \
    {kSlot_MTexCoord1##sfx##vSGIS, dispCell(&hwMultiTexCoord1##sfx##vARB)},   \
    {kSlot_MTexCoord2##sfx##SGIS, dispCell(&hwMultiTexCoord2##sfx##ARB)},     \
    {kSlot_MTexCoord2##sfx##vSGIS, dispCell(&hwMultiTexCoord2##sfx##vARB)},
// Kept apart from the shorter forms because these entries reach StoreCoordsRQ, which may hand the
// open primitive to the host pipeline.
#define HLX_HW_COORD34_CELLS(sfx, T)                                          \
    {kSlot_TexCoord3##sfx, dispCell(&hwTexCoord3##sfx)},                      \
    {kSlot_TexCoord3##sfx##v, dispCell(&hwTexCoord3##sfx##v)},                \
    {kSlot_TexCoord4##sfx, dispCell(&hwTexCoord4##sfx)},                      \
    {kSlot_TexCoord4##sfx##v, dispCell(&hwTexCoord4##sfx##v)},                \
    {kSlot_MTexCoord3##sfx##SGIS, dispCell(&hwMultiTexCoord3##sfx##ARB)},     \
    {kSlot_MTexCoord3##sfx##vSGIS, dispCell(&hwMultiTexCoord3##sfx##vARB)},   \
    {kSlot_MTexCoord4##sfx##SGIS, dispCell(&hwMultiTexCoord4##sfx##ARB)},     \
    {kSlot_MTexCoord4##sfx##vSGIS, dispCell(&hwMultiTexCoord4##sfx##vARB)},
const EntryCell kAttributeCells[] = {
    HLX_HW_COLOR_TYPES(HLX_HW_SECONDARY_CELLS)
    HLX_HW_NORMAL_TYPES(HLX_HW_NORMAL_CELLS)
    HLX_HW_COORD_TYPES(HLX_HW_COORD12_CELLS)
};
const EntryCell kThreeAndFourCells[] = {HLX_HW_COORD_TYPES(HLX_HW_COORD34_CELLS)};
#undef HLX_HW_SECONDARY_CELLS
#undef HLX_HW_NORMAL_CELLS
#undef HLX_HW_COORD12_CELLS
#undef HLX_HW_COORD34_CELLS

// Four shapes for each of eight types. The size checks stop the build when a type list or a row
// macro changes without the tables being looked at again.
static_assert(sizeof kShadowColorCells / sizeof(EntryCell) == 32);
// Two secondary-colour shapes for 8 types, two normal shapes for 5 types and eight coordinate
// shapes for 4 types, 58 cells in all.
static_assert(sizeof kAttributeCells / sizeof(EntryCell) == 16 + 10 + 32);
static_assert(sizeof kThreeAndFourCells / sizeof(EntryCell) == 32);

#define HLX_HW_WEIGHT_CELLS(sfx, T) {kSlot_Weight##sfx##vARB, dispCell(&hwWeight##sfx##vARB)},
#define HLX_HW_STREAM_CELLS(sfx, T)                                                 \
    {kSlot_VertexStream3##sfx##KVL, dispCell(&hwVertexStream3##sfx##KVL)},          \
    {kSlot_VertexStream3##sfx##vKVL, dispCell(&hwVertexStream3##sfx##vKVL)},        \
    {kSlot_VertexStream4##sfx##KVL, dispCell(&hwVertexStream4##sfx##KVL)},          \
    {kSlot_VertexStream4##sfx##vKVL, dispCell(&hwVertexStream4##sfx##vKVL)},
#define HLX_HW_NORMAL_STREAM_CELLS(sfx, T)                                          \
    {kSlot_NormalStream3##sfx##KVL, dispCell(&hwNormalStream3##sfx##KVL)},          \
    {kSlot_NormalStream3##sfx##vKVL, dispCell(&hwNormalStream3##sfx##vKVL)},
// The rows add up to 8 weights, 4 x 4 = 16 longer stream forms, 2 x 5 = 10 normal streams and the
// 5 two-component forms, 39 cells, which is the total the assertion below reaches from the slot
// numbers.
const EntryCell kWeightStreamCells[] = {
    HLX_HW_COLOR_TYPES(HLX_HW_WEIGHT_CELLS)
    HLX_HW_COORD_TYPES(HLX_HW_STREAM_CELLS)
    HLX_HW_NORMAL_TYPES(HLX_HW_NORMAL_STREAM_CELLS)
    {kSlot_VertexStream2sKVL, dispCell(&hwVertexStream2sKVL)},
    {kSlot_VertexStream2svKVL, dispCell(&hwVertexStream2svKVL)},
    {kSlot_VertexStream2iKVL, dispCell(&hwVertexStream2iKVL)},
    {kSlot_VertexStream2fKVL, dispCell(&hwVertexStream2fKVL)},
    {kSlot_VertexStream2dvKVL, dispCell(&hwVertexStream2dvKVL)},
};
#undef HLX_HW_WEIGHT_CELLS
#undef HLX_HW_STREAM_CELLS
#undef HLX_HW_NORMAL_STREAM_CELLS
// Slots 477-484 and 397-430 but 400, 402 and 403.
static_assert(sizeof kWeightStreamCells / sizeof(EntryCell) == 8 + (430 - 397 + 1) - 3);

// The array is taken by reference so that its length is deduced and cannot disagree with the
// table. Cells that are not listed keep what they held, and slot numbers are not checked.
template <size_t N>
void Write(DispatchTable& table, const EntryCell (&cells)[N]) {
    for (const EntryCell& e : cells) table.cells[e.slot] = e.proc;
}

}  // namespace

// The glColor cells are not written here; they depend on the colour form and have their own
// writer. With threeAndFour false, the longer texture cells keep whatever the table already
// contained.
void hwWriteAttributeEntries(DispatchTable& table, bool threeAndFour) {
    Write(table, kAttributeCells);
    if (threeAndFour) Write(table, kThreeAndFourCells);
}

// Any non-zero form selects the no-shadow cells. The choice has to follow the lighting and colour
// material state: with both off, no-shadow cells would leave the shadow copy behind the current
// colour. All 32 slots are replaced either way, so switching back and forth is complete.
void hwWriteColorEntries(DispatchTable& table, uint32_t colorForm) {
    if (colorForm) Write(table, kNoShadowColorCells);
    else Write(table, kShadowColorCells);
}

// Leaves the slots of the three two-component forms absent from the table as they are, so the
// generic entries must already be in place.
void hwWriteWeightStreamEntries(DispatchTable& table) { Write(table, kWeightStreamCells); }

// Replaces ten cells and no others: five plain normals and five two-component streams. The plain
// colours are not installed by this function.
void hwFillStoreOnlyDispatch(DispatchTable& t) {
    t.cells[kSlot_Normal3b] = dispCell(&hwNormal3bPlain);
    t.cells[kSlot_Normal3bv] = dispCell(&hwNormal3bvPlain);
    t.cells[kSlot_Normal3d] = dispCell(&hwNormal3dPlain);
    t.cells[kSlot_Normal3f] = dispCell(&hwNormal3fPlain);
    t.cells[kSlot_Normal3iv] = dispCell(&hwNormal3ivPlain);
    // These are the same functions that the hardware tables use. For stream 0 they call through
    // the current context's immediate table, not through the table being filled here.
    t.cells[kSlot_VertexStream2sKVL] = dispCell(&hwVertexStream2sKVL);
    t.cells[kSlot_VertexStream2svKVL] = dispCell(&hwVertexStream2svKVL);
    t.cells[kSlot_VertexStream2iKVL] = dispCell(&hwVertexStream2iKVL);
    t.cells[kSlot_VertexStream2fKVL] = dispCell(&hwVertexStream2fKVL);
    t.cells[kSlot_VertexStream2dvKVL] = dispCell(&hwVertexStream2dvKVL);
}
