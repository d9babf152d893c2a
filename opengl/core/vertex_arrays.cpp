/*
 * Records the application's client vertex arrays in the current context's c->arrays, where later
 * draw validation picks them up. The pointer setters check their arguments, then pass a PointerSet
 * to Fill, which rewrites one descriptor; the index and element arrays are written on their own
 * paths. Buffer-backed arrays go the same way through PointAtBuffer, which adds the buffer, its
 * GPU address and the direct-fetch bits afterwards. The client-active stream and texture unit
 * decide which descriptor a call lands in, so they must be selected first. Changes are announced
 * through VALIDATE_ARRAYS and the dirty flags rather than acted on here. gcInitArrayState has to
 * run before the other calls, and gcFreeArrayState returns the buffer references and work blocks
 * at the end.
 */
#include "opengl/core/vertex_arrays.h"

#include <initializer_list>
#include <iterator>

#include "include/gl_kvl.h"
#include "opengl/core/attrib_fetch.h"
#include "opengl/core/errors.h"
#include "opengl/core/object_buffer.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/imm_forwarders.h"
#include "opengl/shell/glcontext.h"

namespace {

// Maps a type enum to one bit of a mask: GL_BYTE is bit 0 and GL_FLOAT, six enumerants later, is
// bit 6. The type must lie in GL_BYTE..GL_DOUBLE, since a larger difference could shift past the
// 32 bits.
constexpr uint32_t TypeBit(GLenum type) { return 1u << (type - GL_BYTE); }
constexpr uint32_t kTypesVertex = TypeBit(GL_SHORT) | TypeBit(GL_INT) | TypeBit(GL_FLOAT) | TypeBit(GL_DOUBLE);
constexpr uint32_t kTypesNormal = kTypesVertex | TypeBit(GL_BYTE);
// GL_2_BYTES, GL_3_BYTES and GL_4_BYTES sit between GL_FLOAT and GL_DOUBLE but appear in no mask,
// so they pass InRange and are then turned down by Accepts.
constexpr uint32_t kTypesAll = kTypesNormal | TypeBit(GL_UNSIGNED_BYTE) | TypeBit(GL_UNSIGNED_SHORT) |
                               TypeBit(GL_UNSIGNED_INT);
constexpr uint32_t kTypesFog = TypeBit(GL_FLOAT) | TypeBit(GL_DOUBLE);
constexpr uint32_t kTypesIndex =
    TypeBit(GL_UNSIGNED_BYTE) | TypeBit(GL_SHORT) | TypeBit(GL_INT) | TypeBit(GL_FLOAT) | TypeBit(GL_DOUBLE);

// The element proc of an array the forwarders have no form for (the
// defaults before any pointer is set): an element call does nothing.
void NoElement(const void*) {}

bool InRange(GLenum type) { return type >= GL_BYTE && type <= GL_DOUBLE; }
// The range test has to come first, because TypeBit is only defined for types inside it.
bool Accepts(uint32_t mask, GLenum type) { return InRange(type) && (mask & TypeBit(type)) != 0; }
// Indexes the table without a check, so callers must have validated the type; type 0 must not
// reach it.
int32_t Bytes(GLenum type) { return kBytesPerType[type - GL_BYTE]; }

GLContext* Current() { return gcCurrentContext(); }
ClientArrayState& Arrays(GLContext* c) { return c->arrays; }

// Returns false so that a setter can record the error and leave in one statement. The false also
// tells the EXT forms not to store their count.
bool Fail(GLenum code) {
    gcSetError(code);
    return false;
}

// What one setter writes into its descriptor after the checks passed.
struct PointerSet {
    uint32_t id;
    uint32_t bit;               // enable bit of the array
    int32_t size;
    GLenum type;
    int32_t stride;
    const void* pointer;
    ConvertTable table;
    int32_t convertSize;        // secondary colour converts three components for size 4 too
    uint32_t fastBit;           // set when the layout is the fast-fetch one
    bool notes;                 // vertex, normal, colour, texture coordinates
};

// The bit a pointer note carries for an array the back end keeps an attribute
// record of: stream 0's position and normal, the colour, a texture unit (the
// hook takes the client-active one). Stream 1 has no record and is re-bound.
uint32_t NoteBit(uint32_t id) {
    if (id == kArrayVertex0) return kArrayBitVertex;
    if (id == kArrayNormal0) return kArrayBitNormal;
    if (id == kArrayColor) return kArrayBitColor;
    // Covers ids 4 to 11; id 12 is already the weight array. The bit comes back unshifted whatever
    // the unit is.
    if (id >= kArrayTexCoord0 && id < kArrayTexCoord0 + 8) return kArrayBitTexCoord;
    return 0;
}

// Rewrites the descriptor for client memory and drops whatever buffer it held. Buffer-backed
// callers must therefore set buffer, gpuAddress and the fetch bits after this returns, or they
// would be wiped.
void Fill(GLContext* c, const PointerSet& p, bool compareStrideOnly = false) {
    ClientArrayState& a = Arrays(c);
    VertexArrayDesc& d = a.arrayDescs[p.id];
    // Compared before the fields are overwritten. The edge-flag setter compares the stride alone,
    // because it always passes type 0 while the descriptor may start with another type.
    const bool changed = compareStrideOnly ? d.stride != p.stride
                                           : (d.type != p.type || d.stride != p.stride || d.size != p.size);
    // This early mark matters for the note path at the end, which returns without marking. There,
    // a new address alone leaves the group unmarked, while a new layout or a move away from direct
    // buffer fetch still forces validation.
    if (changed || (a.bufferFetchArrays & p.bit)) gcMarkGroup(c, VALIDATE_ARRAYS);
    gcObjectBufferUnref(c, d.buffer);
    d.pointer = p.pointer;
    d.gpuAddress = 0;
    d.buffer = nullptr;
    d.size = p.size;
    d.type = p.type;
    d.stride = p.stride;
    // Stride 0 means tightly packed: three floats give 3 x 4 = 12 bytes. Type 0 counts one byte
    // per component, which also keeps Bytes from indexing outside its table.
    d.effectiveStride = p.stride ? p.stride : p.size * (p.type ? Bytes(p.type) : 1);
    d.elementCount = 0;
    d.hwFormat = 0;
    // For type 0 the conversion proc and needsConversion keep their earlier values, as there is no
    // type to look them up by.
    if (p.type) {
        d.convertProc = gcConvertProc(p.table, p.type, p.convertSize);
        const bool colour = p.id == kArrayColor || p.id == kArraySecondaryColor;
        // Floats are usable as they are, and so are unsigned-byte colours. An array of GL_SHORT
        // positions gets 1 here, a GL_UNSIGNED_BYTE colour array 0.
        d.needsConversion = p.type != GL_FLOAT && !(colour && p.type == GL_UNSIGNED_BYTE);
    }
    const ElementProc element = dispImmElementProc(p.id, p.type, p.size);
    // A missing forwarder becomes NoElement rather than null, so the stored proc can be called
    // without a test.
    d.elementProc = element ? element : &NoElement;
    a.bufferFetchArrays &= ~p.bit;
    // Only ids 0 to 3, the positions and normals of both streams, leave the locked set when they
    // are pointed elsewhere during a lock. Other arrays keep their locked bit.
    if (p.id <= kArrayNormal1) a.lockedArrays &= ~p.bit;
    if (p.fastBit) a.fastFormatArrays |= p.bit;
    else a.fastFormatArrays &= ~p.bit;
    a.vertexFormatDirty = 1;
    if (p.id <= kArrayVertex1) a.arrayLayoutDirty = 1;
    // On the hardware vertex path a back end that keeps its own attribute
    // records only needs the new address: the arrays stay bound as they are.
    const uint32_t noteBit = p.notes ? NoteBit(p.id) : 0;
    // The shortcut needs all four conditions: an array with a record, the hardware path enabled, a
    // hook installed and no need for the software path. If one fails, the arrays are marked for a
    // full re-bind below.
    if (noteBit && c->options.hwVertexPathEnabled && c->draw.noteArrayPointer && !c->draw.softwarePathNeeded)
        return c->draw.noteArrayPointer(c, p.pointer, noteBit);
    gcMarkGroup(c, VALIDATE_ARRAYS);
}

// The vertex setter's last check (the type's element proc) comes after the
// comparison, so a byte type leaves VALIDATE_ARRAYS marked.
bool VertexPointer(GLContext* c, GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    if (stride < 0) return Fail(GL_INVALID_VALUE);
    if (!InRange(type)) return Fail(GL_INVALID_ENUM);
    if (size < 2 || size > 4) return Fail(GL_INVALID_VALUE);
    ClientArrayState& a = Arrays(c);
    // Stream 0 or 1 selects descriptor 0 or 1, and the enable bit is shifted by the same amount so
    // that the two stay in step.
    const uint32_t id = kArrayVertex0 + a.clientActiveVertexStream;
    const VertexArrayDesc& d = a.arrayDescs[id];
    if (d.type != type || d.stride != stride || d.size != size) gcMarkGroup(c, VALIDATE_ARRAYS);
    if (!Accepts(kTypesVertex, type)) return Fail(GL_INVALID_ENUM);
    // Three floats are the only position layout that takes the fast fetch; two or four floats, or
    // another type, clear the fast bit.
    Fill(c, {id, kArrayBitVertex << a.clientActiveVertexStream, size, type, stride, pointer,
             kConvertVertexTexCoord, size, (type == GL_FLOAT && size == 3) ? 1u : 0u, true});
    return true;
}

// There is no size argument to check, since a normal always has three components, so the range and
// type tests collapse into one Accepts call.
bool NormalPointer(GLContext* c, GLenum type, GLsizei stride, const GLvoid* pointer) {
    if (stride < 0) return Fail(GL_INVALID_VALUE);
    if (!Accepts(kTypesNormal, type)) return Fail(GL_INVALID_ENUM);
    ClientArrayState& a = Arrays(c);
    Fill(c, {kArrayNormal0 + a.clientActiveVertexStream, kArrayBitNormal << a.clientActiveVertexStream, 3, type,
             stride, pointer, kConvertNormal, 3, 0, true});
    return true;
}

// Shared by the primary and secondary colour setters, so both report the same error for the same
// bad argument. It touches no descriptor.
bool ColorChecks(GLint size, GLenum type, GLsizei stride) {
    if (stride < 0) return Fail(GL_INVALID_VALUE), false;
    if (!InRange(type)) return Fail(GL_INVALID_ENUM), false;
    if (size < 3 || size > 4) return Fail(GL_INVALID_VALUE), false;
    if (!Accepts(kTypesAll, type)) return Fail(GL_INVALID_ENUM), false;
    return true;
}

bool ColorPointer(GLContext* c, GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    if (!ColorChecks(size, type, stride)) return false;
    // Four unsigned bytes are the fast layout for colours; four floats are accepted but fetched
    // the ordinary way.
    Fill(c, {kArrayColor, kArrayBitColor, size, type, stride, pointer, kConvertColor, size,
             (type == GL_UNSIGNED_BYTE && size == 4) ? 1u : 0u, true});
    return true;
}

bool TexCoordPointer(GLContext* c, GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    if (stride < 0) return Fail(GL_INVALID_VALUE);
    if (!InRange(type)) return Fail(GL_INVALID_ENUM);
    if (size < 1 || size > 4) return Fail(GL_INVALID_VALUE);
    if (!Accepts(kTypesVertex, type)) return Fail(GL_INVALID_ENUM);
    ClientArrayState& a = Arrays(c);
    // The client-active unit offsets both the id and the bit, so unit 2 writes descriptor 6. Two
    // floats are the fast layout here.
    Fill(c, {kArrayTexCoord0 + a.clientActiveTexture, kArrayBitTexCoord << a.clientActiveTexture, size, type, stride,
             pointer, kConvertVertexTexCoord, size, (type == GL_FLOAT && size == 2) ? 1u : 0u, true});
    return true;
}

// Colour indices live in their own record outside arrayDescs, so Fill is not used and neither the
// array group nor the dirty flags are touched.
bool IndexPointer(GLContext* c, GLenum type, GLsizei stride, const GLvoid* pointer) {
    if (stride < 0) return Fail(GL_INVALID_VALUE);
    if (!Accepts(kTypesIndex, type)) return Fail(GL_INVALID_ENUM);
    IndexArrayState& i = Arrays(c).index;
    // The old reference must be dropped before the field is cleared two steps later, otherwise the
    // buffer could no longer be released.
    gcObjectBufferUnref(c, i.buffer);
    i.pointer = pointer;
    i.type = type;
    i.stride = stride;
    i.buffer = nullptr;
    i.gpuAddress = 0;
    return true;
}

// Edge flags carry no type argument. Passing type 0 to Fill makes a stride of 0 come out as 1 x 1
// = one byte per flag.
bool EdgeFlagPointer(GLContext* c, GLsizei stride, const GLvoid* pointer) {
    if (stride < 0) return Fail(GL_INVALID_VALUE);
    PointerSet p{kArrayEdgeFlag, kArrayBitEdgeFlag, 1, 0, stride, pointer, kConvertFog, 1, 0, false};
    Fill(c, p, true);
    VertexArrayDesc& d = Arrays(c).arrayDescs[kArrayEdgeFlag];
    d.type = 0;
    d.effectiveStride = stride ? stride : 1;
    return true;
}

// The client-state switches by enum: the bit (shifted by stream or unit where
// the array has one per stream or unit), or the index array.
bool SwitchBit(const ClientArrayState& a, GLenum array, uint32_t* bit) {
    switch (array) {
        case GL_VERTEX_ARRAY: *bit = kArrayBitVertex << a.clientActiveVertexStream; return true;
        case GL_NORMAL_ARRAY: *bit = kArrayBitNormal << a.clientActiveVertexStream; return true;
        case GL_COLOR_ARRAY: *bit = kArrayBitColor; return true;
        case GL_TEXTURE_COORD_ARRAY: *bit = kArrayBitTexCoord << a.clientActiveTexture; return true;
        case GL_EDGE_FLAG_ARRAY: *bit = kArrayBitEdgeFlag; return true;
        case GL_FOG_COORDINATE_ARRAY_EXT: *bit = kArrayBitFogCoord; return true;
        case GL_SECONDARY_COLOR_ARRAY_EXT: *bit = kArrayBitSecondaryColor; return true;
        case GL_WEIGHT_ARRAY_ARB: *bit = kArrayBitWeight; return true;
        case GL_ELEMENT_ARRAY_KVL: *bit = kArrayBitElement; return true;
        case GL_INDEX_ARRAY: *bit = 0; return true;
        default: return false;
    }
}

// Shared body of the enable and disable calls. It works out the new switch state first and
// compares it with the old one, so enabling an array that is already on causes no revalidation.
void SetClientState(GLenum array, bool on) {
    GLContext* c = Current();
    if (gcRefuseInsideBegin(c)) return;
    ClientArrayState& a = Arrays(c);
    uint32_t bit = 0;
    if (!SwitchBit(a, array, &bit)) return gcSetError(GL_INVALID_ENUM);
    bool changed;
    // SwitchBit returns bit 0 only for the index array, whose switch is a field of its own instead
    // of a bit in enabledArrays.
    if (bit == 0) {
        changed = a.index.enabled != static_cast<uint32_t>(on);
        a.index.enabled = on;
    } else {
        const uint32_t next = on ? (a.enabledArrays | bit) : (a.enabledArrays & ~bit);
        changed = next != a.enabledArrays;
        a.enabledArrays = next;
    }
    // glVertexBlendARB and glIsEnabled read the weight array's switch here.
    if (array == GL_WEIGHT_ARRAY_ARB) {
        if (on) c->gl.en.enableFlags2 |= kEnable2WeightArray;
        else c->gl.en.enableFlags2 &= ~kEnable2WeightArray;
    }
    if (changed) gcMarkGroup(c, VALIDATE_ARRAYS);
}

// glInterleavedArrays formats: texture, colour and vertex sizes, colour type,
// colour, normal and vertex offsets and the tight stride, in bytes. The rows
// follow the format enumerants, so format - GL_V2F picks the row.
struct InterleavedFormat {
    GLenum format;
    int32_t texSize, colorSize;
    GLenum colorType;
    bool normal;
    int32_t vertexSize;
    int32_t colorOffset, normalOffset, vertexOffset, stride;
};
constexpr InterleavedFormat kInterleaved[] = {
    {GL_V2F, 0, 0, 0, false, 2, 0, 0, 0, 8},
    {GL_V3F, 0, 0, 0, false, 3, 0, 0, 0, 12},
    {GL_C4UB_V2F, 0, 4, GL_UNSIGNED_BYTE, false, 2, 0, 0, 4, 12},
    {GL_C4UB_V3F, 0, 4, GL_UNSIGNED_BYTE, false, 3, 0, 0, 4, 16},
    {GL_C3F_V3F, 0, 3, GL_FLOAT, false, 3, 0, 0, 12, 24},
    {GL_N3F_V3F, 0, 0, 0, true, 3, 0, 0, 12, 24},
    {GL_C4F_N3F_V3F, 0, 4, GL_FLOAT, true, 3, 0, 16, 28, 40},
    {GL_T2F_V3F, 2, 0, 0, false, 3, 0, 0, 8, 20},
    {GL_T4F_V4F, 4, 0, 0, false, 4, 0, 0, 16, 32},
    {GL_T2F_C4UB_V3F, 2, 4, GL_UNSIGNED_BYTE, false, 3, 8, 0, 12, 24},
    {GL_T2F_C3F_V3F, 2, 3, GL_FLOAT, false, 3, 8, 0, 20, 32},
    {GL_T2F_N3F_V3F, 2, 0, 0, true, 3, 0, 8, 20, 32},
    {GL_T2F_C4F_N3F_V3F, 2, 4, GL_FLOAT, true, 3, 8, 24, 36, 48},
    {GL_T4F_C4F_N3F_V4F, 4, 4, GL_FLOAT, true, 4, 16, 32, 44, 60},
};
// Checks order and count separately: a swapped row fails the loop, while a missing last row passes
// the loop and fails the count. gcInterleavedArrays indexes the table by subtraction and relies on
// both.
constexpr bool InterleavedRowsFollowTheFormats() {
    for (uint32_t k = 0; k < std::size(kInterleaved); ++k)
        if (kInterleaved[k].format != GL_V2F + k) return false;
    return std::size(kInterleaved) == GL_T4F_C4F_N3F_V4F - GL_V2F + 1;
}
static_assert(InterleavedRowsFollowTheFormats());

template <typename Proc>
Proc Own(GLContext* c, uint32_t slot) {
    return reinterpret_cast<Proc>(c->immediateTable.cells[slot]);
}

constexpr uint32_t kPnSideEntryBytes = 12;
constexpr uintptr_t kPnVertexAlignment = 32;

// Serves both teardown and a half-failed allocation, hence the test on each block. pnVertices is
// only an aligned address inside pnVerticesBlock, so it is cleared but never freed.
void FreePnSideStorage(GLContext* c) {
    ClientArrayState& a = c->arrays;
    for (void* block : {a.pnVerticesBlock, a.pnSideWords})
        if (block) c->ws.free(block);
    a.pnVerticesBlock = a.pnSideWords = nullptr;
    a.pnVertices = nullptr;
}

// The tessellator's work blocks for the deepest level it may be asked for.
// A context without the window-system heap behind it (the state alone) has
// nowhere to take them from and is left as a failed allocation leaves it.
void AllocPnSideStorage(GLContext* c) {
    ClientArrayState& a = c->arrays;
    if (!c->ws.allocZeroed) return;
    const size_t n = c->limits.maxPnTriangleLevel;
    // The sum 1 + 2 + ... + (n + 2), a triangle with n + 2 points on its longest row. Level 7
    // gives 9 x 10 / 2 = 45 vertices, and the side words below take 9 x 9 x 12 = 972 bytes.
    const size_t vertices = (n + 2) * (n + 3) / 2;
    a.pnVerticesBlock = c->ws.allocZeroed(vertices * sizeof(SwVertex) + kPnVertexAlignment);
    a.pnSideWords = c->ws.allocZeroed((n + 2) * (n + 2) * kPnSideEntryBytes);
    // Both blocks or neither: if one allocation fails the other is given back, so a non-null
    // pnVertices means the side words exist too.
    if (!a.pnVerticesBlock || !a.pnSideWords) {
        FreePnSideStorage(c);
        return;
    }
    // Rounds up to the next multiple of 32: a block at 0x1010 yields 0x1020. This moves the start
    // by at most 31 bytes, which the extra 32 requested above cover.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(a.pnVerticesBlock) + kPnVertexAlignment - 1) &
                         ~(kPnVertexAlignment - 1);
    a.pnVertices = reinterpret_cast<SwVertex*>(at);
}

}  // namespace

// Sets the state a context starts with. The limits must be filled in beforehand, as the weight
// limit and the tessellator blocks are sized from them. The old contents are overwritten without
// being released, so a state that holds buffers or blocks has to go through gcFreeArrayState
// first.
void gcInitArrayState(GLContext* c) {
    ClientArrayState& a = c->arrays;
    a = ClientArrayState{};
    a.streamCount = 2;
    // A reported limit of 0 falls back to 4 units; gcWeightPointerARB and the array-object checks
    // use the result as the largest weight size.
    a.vertexUnitLimit = c->limits.maxVertexUnits ? c->limits.maxVertexUnits : 4;
    struct Default {
        uint32_t first, last;
        int32_t size;
        GLenum type;
        ConvertTable table;
        uint32_t initFlag;
    };
    // Each row covers an inclusive range of ids, so one row serves both streams or all eight
    // texture units. Ids without a row, such as the element array and the variants, get only the
    // element proc and context set below.
    constexpr Default kDefaults[] = {
        {kArrayVertex0, kArrayVertex1, 4, GL_FLOAT, kConvertVertexTexCoord, 0},
        {kArrayNormal0, kArrayNormal1, 3, GL_FLOAT, kConvertNormal, 1},
        {kArrayTexCoord0, kArrayTexCoord0 + 7, 4, GL_FLOAT, kConvertVertexTexCoord, 0},
        {kArrayWeights, kArrayWeights, 1, GL_FLOAT, kConvertWeights, 1},
        {kArrayColor, kArrayColor, 4, GL_FLOAT, kConvertColor, 1},
        {kArraySecondaryColor, kArraySecondaryColor, 3, GL_FLOAT, kConvertColor, 1},
        {kArrayFogCoord, kArrayFogCoord, 1, GL_FLOAT, kConvertFog, 1},
        {kArrayEdgeFlag, kArrayEdgeFlag, 1, GL_INT, kConvertFog, 0},
    };
    // Runs over every descriptor, not just those with defaults, so that an element call on an
    // array that was never pointed reaches NoElement instead of a null proc.
    for (VertexArrayDesc& d : a.arrayDescs) {
        d.elementProc = &NoElement;
        d.context = c;
    }
    for (const Default& row : kDefaults) {
        for (uint32_t id = row.first; id <= row.last; ++id) {
            VertexArrayDesc& d = a.arrayDescs[id];
            d.size = row.size;
            d.type = row.type;
            // Four floats start with a step of 16 bytes, while stride itself stays 0, as if the
            // application had passed it.
            d.effectiveStride = row.size * Bytes(row.type);
            d.initFlag = row.initFlag;
            if (id != kArrayEdgeFlag) d.convertProc = gcConvertProc(row.table, row.type, row.size);
        }
    }
    a.index.type = GL_FLOAT;
    AllocPnSideStorage(c);
}

// The setter's result is dropped here because any error has already been recorded; only the EXT
// form needs to know whether the call was accepted.
void gcVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLContext* c = Current();
    if (!gcRefuseInsideBegin(c)) VertexPointer(c, size, type, stride, pointer);
}

void gcNormalPointer(GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLContext* c = Current();
    if (!gcRefuseInsideBegin(c)) NormalPointer(c, type, stride, pointer);
}

void gcColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLContext* c = Current();
    if (!gcRefuseInsideBegin(c)) ColorPointer(c, size, type, stride, pointer);
}

void gcSecondaryColorPointerEXT(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLContext* c = Current();
    if (gcRefuseInsideBegin(c) || !ColorChecks(size, type, stride)) return;
    // The descriptor keeps the application's size so that stepping stays right: four unsigned
    // bytes with stride 0 advance 4 bytes, although only three components are converted.
    Fill(c, {kArraySecondaryColor, kArrayBitSecondaryColor, size, type, stride, pointer, kConvertColor, 3, 0, false});
}

void gcTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLContext* c = Current();
    if (!gcRefuseInsideBegin(c)) TexCoordPointer(c, size, type, stride, pointer);
}

void gcFogCoordPointerEXT(GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLContext* c = Current();
    if (gcRefuseInsideBegin(c)) return;
    if (stride < 0) return gcSetError(GL_INVALID_VALUE);
    if (!Accepts(kTypesFog, type)) return gcSetError(GL_INVALID_ENUM);
    Fill(c, {kArrayFogCoord, kArrayBitFogCoord, 1, type, stride, pointer, kConvertFog, 1, 0, false});
}

void gcEdgeFlagPointer(GLsizei stride, const GLvoid* pointer) {
    GLContext* c = Current();
    if (!gcRefuseInsideBegin(c)) EdgeFlagPointer(c, stride, pointer);
}

void gcIndexPointer(GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLContext* c = Current();
    if (!gcRefuseInsideBegin(c)) IndexPointer(c, type, stride, pointer);
}

void gcWeightPointerARB(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    GLContext* c = Current();
    if (gcRefuseInsideBegin(c)) return;
    if (stride < 0) return gcSetError(GL_INVALID_VALUE);
    ClientArrayState& a = Arrays(c);
    // The tests run left to right, so a size below 1 is rejected before the cast to unsigned could
    // turn a negative value into a large one.
    if (!Accepts(kTypesAll, type) || size < 1 || static_cast<uint32_t>(size) > a.vertexUnitLimit)
        return gcSetError(GL_INVALID_ENUM);
    Fill(c, {kArrayWeights, kArrayBitWeight, size, type, stride, pointer, kConvertWeights, size, 0, false});
}

// Writes the descriptor directly instead of through Fill. The call takes no stride, so indices are
// read tightly packed: GL_UNSIGNED_SHORT gives 2 for both stride fields.
void gcElementPointerKVL(GLenum type, const GLvoid* pointer) {
    GLContext* c = Current();
    if (gcRefuseInsideBegin(c)) return;
    if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT)
        return gcSetError(GL_INVALID_ENUM);
    ClientArrayState& a = Arrays(c);
    VertexArrayDesc& d = a.arrayDescs[kArrayElement];
    // A new address with the same type does not mark the group, unless the old array was fetched
    // straight from a buffer; vertexFormatDirty is set either way.
    if (d.type != type || (a.bufferFetchArrays & kArrayBitElement)) gcMarkGroup(c, VALIDATE_ARRAYS);
    gcObjectBufferUnref(c, d.buffer);
    d.pointer = pointer;
    d.gpuAddress = 0;
    d.buffer = nullptr;
    d.size = 1;
    d.type = type;
    d.stride = d.effectiveStride = Bytes(type);
    d.elementCount = 0;
    d.hwFormat = 0;
    a.bufferFetchArrays &= ~kArrayBitElement;
    a.vertexFormatDirty = 1;
}

// The EXT forms check the count first; the count is kept only when the core
// setter accepted the call, and never limits drawing.
namespace {
// The begin/end test comes before the count test, so inside glBegin a negative count is not what
// gets reported. The core setter runs only after both have passed.
bool CountChecks(GLContext* c, GLsizei count) {
    if (gcRefuseInsideBegin(c)) return false;
    if (count < 0) return Fail(GL_INVALID_VALUE);
    return true;
}
}  // namespace

void gcVertexPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer) {
    GLContext* c = Current();
    if (CountChecks(c, count) && VertexPointer(c, size, type, stride, pointer))
        c->arrays.arrayDescs[kArrayVertex0 + c->arrays.clientActiveVertexStream].elementCount = count;
}

void gcNormalPointerEXT(GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer) {
    GLContext* c = Current();
    if (CountChecks(c, count) && NormalPointer(c, type, stride, pointer))
        c->arrays.arrayDescs[kArrayNormal0 + c->arrays.clientActiveVertexStream].elementCount = count;
}

void gcColorPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer) {
    GLContext* c = Current();
    if (CountChecks(c, count) && ColorPointer(c, size, type, stride, pointer))
        c->arrays.arrayDescs[kArrayColor].elementCount = count;
}

void gcIndexPointerEXT(GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer) {
    GLContext* c = Current();
    if (CountChecks(c, count) && IndexPointer(c, type, stride, pointer)) c->arrays.index.count = count;
}

void gcTexCoordPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer) {
    GLContext* c = Current();
    if (CountChecks(c, count) && TexCoordPointer(c, size, type, stride, pointer))
        c->arrays.arrayDescs[kArrayTexCoord0 + c->arrays.clientActiveTexture].elementCount = count;
}

void gcEdgeFlagPointerEXT(GLsizei stride, GLsizei count, const GLboolean* pointer) {
    GLContext* c = Current();
    if (CountChecks(c, count) && EdgeFlagPointer(c, stride, pointer))
        c->arrays.arrayDescs[kArrayEdgeFlag].elementCount = count;
}

// Expands one format into the separate pointer and enable calls, each of which acts on the
// client-active stream and texture unit. With GL_C4UB_V3F and stride 0, colours are read from the
// pointer itself and positions from 4 bytes further on, both 16 bytes apart.
void gcInterleavedArrays(GLenum format, GLsizei stride, const GLvoid* pointer) {
    GLContext* c = Current();
    if (gcRefuseInsideBegin(c)) return;
    if (stride < 0) return gcSetError(GL_INVALID_VALUE);
    // Guards the table lookup on the next line; together with the static_assert above it keeps the
    // row index between 0 and 13.
    if (format < GL_V2F || format > GL_T4F_C4F_N3F_V4F) return gcSetError(GL_INVALID_ENUM);
    const InterleavedFormat& f = kInterleaved[format - GL_V2F];
    if (stride == 0) stride = f.stride;
    const auto* base = static_cast<const uint8_t*>(pointer);
    // Through the own table, so a back end that replaced an entry sees the calls.
    auto enable = Own<Gl11Proc_EnableClientState>(c, kSlot_EnableClientState);
    auto disable = Own<Gl11Proc_DisableClientState>(c, kSlot_DisableClientState);
    // None of the formats supplies these arrays, so leaving them enabled would mix data from
    // earlier pointers into the draw.
    for (GLenum off : {GL_EDGE_FLAG_ARRAY, GL_FOG_COORDINATE_ARRAY_EXT, GL_WEIGHT_ARRAY_ARB,
                       GL_SECONDARY_COLOR_ARRAY_EXT})
        disable(off);
    if (f.texSize) {
        enable(GL_TEXTURE_COORD_ARRAY);
        Own<Gl11Proc_TexCoordPointer>(c, kSlot_TexCoordPointer)(f.texSize, GL_FLOAT, stride, base);
    } else {
        disable(GL_TEXTURE_COORD_ARRAY);
    }
    if (f.colorSize) {
        Own<Gl11Proc_ColorPointer>(c, kSlot_ColorPointer)(f.colorSize, f.colorType, stride, base + f.colorOffset);
        enable(GL_COLOR_ARRAY);
    } else {
        disable(GL_COLOR_ARRAY);
    }
    disable(GL_INDEX_ARRAY);  // no format carries an index
    if (f.normal) {
        enable(GL_NORMAL_ARRAY);
        Own<Gl11Proc_NormalPointer>(c, kSlot_NormalPointer)(GL_FLOAT, stride, base + f.normalOffset);
    } else {
        disable(GL_NORMAL_ARRAY);
    }
    enable(GL_VERTEX_ARRAY);
    Own<Gl11Proc_VertexPointer>(c, kSlot_VertexPointer)(f.vertexSize, GL_FLOAT, stride, base + f.vertexOffset);
    // The pointer calls may have taken the note path in Fill, which can leave the group unmarked,
    // so the whole set is marked once here.
    gcMarkGroup(c, VALIDATE_ARRAYS);
}

// Locks do not nest: a second call before the unlock is GL_INVALID_OPERATION and leaves the first
// range in place. A count of 0 is accepted.
void gcLockArraysEXT(GLint first, GLsizei count) {
    GLContext* c = Current();
    if (gcRefuseInsideBegin(c)) return;
    if (first < 0 || count < 0) return gcSetError(GL_INVALID_VALUE);
    ClientArrayState& a = c->arrays;
    if (a.arrayFlags & ARRAY_FLAG_LOCKED) return gcSetError(GL_INVALID_OPERATION);
    a.arrayFlags |= ARRAY_FLAG_LOCKED;
    a.lockFirst = first;
    a.lockCount = count;
    // A snapshot: arrays enabled after this point do not join the locked set, and Fill takes
    // positions and normals out of it when they are re-pointed.
    a.lockedArrays = a.enabledArrays;
    a.vertexFormatDirty = a.arrayLayoutDirty = 1;
}

void gcUnlockArraysEXT() {
    GLContext* c = Current();
    if (gcRefuseInsideBegin(c)) return;
    ClientArrayState& a = c->arrays;
    if (!(a.arrayFlags & ARRAY_FLAG_LOCKED)) return gcSetError(GL_INVALID_OPERATION);
    // One assignment turns LOCKED off and LOCK_STALE on while the other flags keep their values.
    // Both dirty flags follow, as on locking, because the layout chosen for the locked range no
    // longer holds.
    a.arrayFlags = (a.arrayFlags & ~ARRAY_FLAG_LOCKED) | ARRAY_FLAG_LOCK_STALE;
    a.lockFirst = a.lockCount = 0;
    a.lockedArrays = 0;
    a.vertexFormatDirty = a.arrayLayoutDirty = 1;
}

// Works inside glBegin/glEnd too: it only selects what later setters act on.
void gcClientActiveVertexStreamKVL(GLenum stream) {
    GLContext* c = Current();
    ClientArrayState& a = c->arrays;
    // The upper bound keeps the descriptor ids apart: with two streams, positions use ids 0-1 and
    // normals 2-3, so a stream number of 2 would make the vertex setter write the first normal
    // array.
    if (stream < GL_VERTEX_STREAM0_KVL || stream >= GL_VERTEX_STREAM0_KVL + a.streamCount)
        return gcSetError(GL_INVALID_ENUM);
    a.clientActiveVertexStream = stream - GL_VERTEX_STREAM0_KVL;
}

void gcEnableClientState(GLenum array) { SetClientState(array, true); }
void gcDisableClientState(GLenum array) { SetClientState(array, false); }

namespace {

// What glArrayObjectKVL accepts per array: the descriptor, its bit, sizes,
// types with a conversion proc, and the setter's conversion table.
struct ObjectArrayRule {
    uint32_t id;
    uint32_t bit;
    int32_t minSize, maxSize;  // maxSize 0: the vertex-unit limit
    uint32_t types;
    ConvertTable table;
};

// Resolves the same stream and unit selection as the plain setters, so set and query calls agree
// on the descriptor. It returns false with the rule untouched for GL_INDEX_ARRAY, which callers
// must handle beforehand.
bool ObjectArrayRuleOf(const ClientArrayState& a, GLenum array, ObjectArrayRule* rule) {
    // The modulo keeps the unit inside the texture descriptors, so the id cannot run on into the
    // weight array.
    const uint32_t stream = a.clientActiveVertexStream, unit = a.clientActiveTexture % kGcMaxTextureUnits;
    switch (array) {
        case GL_VERTEX_ARRAY:
            *rule = {kArrayVertex0 + stream, kArrayBitVertex << stream, 2, 4, kTypesVertex, kConvertVertexTexCoord};
            return true;
        case GL_NORMAL_ARRAY:
            *rule = {kArrayNormal0 + stream, kArrayBitNormal << stream, 3, 3, kTypesNormal, kConvertNormal};
            return true;
        case GL_COLOR_ARRAY: *rule = {kArrayColor, kArrayBitColor, 3, 4, kTypesAll, kConvertColor}; return true;
        case GL_TEXTURE_COORD_ARRAY:
            *rule = {kArrayTexCoord0 + unit, kArrayBitTexCoord << unit, 1, 4, kTypesVertex, kConvertVertexTexCoord};
            return true;
        case GL_EDGE_FLAG_ARRAY:
            *rule = {kArrayEdgeFlag, kArrayBitEdgeFlag, 1, 1, TypeBit(GL_UNSIGNED_BYTE), kConvertFog};
            return true;
        case GL_FOG_COORDINATE_ARRAY_EXT:
            *rule = {kArrayFogCoord, kArrayBitFogCoord, 1, 1, kTypesFog, kConvertFog};
            return true;
        case GL_SECONDARY_COLOR_ARRAY_EXT:
            *rule = {kArraySecondaryColor, kArrayBitSecondaryColor, 3, 4, kTypesAll, kConvertColor};
            return true;
        case GL_WEIGHT_ARRAY_ARB:
            *rule = {kArrayWeights, kArrayBitWeight, 1, 0, kTypesAll, kConvertWeights};
            return true;
        case GL_ELEMENT_ARRAY_KVL:
            *rule = {kArrayElement, kArrayBitElement, 1, 1,
                     TypeBit(GL_UNSIGNED_BYTE) | TypeBit(GL_UNSIGNED_SHORT) | TypeBit(GL_UNSIGNED_INT), kConvertFog};
            return true;
        default: return false;
    }
}

// The bits a buffer-backed array of this layout sets: whether the chip reads
// it straight from the buffer, and whether the fast fetch reads it.
void ObjectArrayBits(ClientArrayState& a, const ObjectArrayRule& r, int32_t size, GLenum type) {
    bool direct = type == GL_FLOAT;
    bool fast = type == GL_FLOAT && ((r.id <= kArrayVertex1 && size == 3) ||
                                     (r.id >= kArrayTexCoord0 && r.id < kArrayWeights && size == 2));
    if ((r.id == kArrayColor || r.id == kArraySecondaryColor) && type == GL_UNSIGNED_BYTE && size == 4) {
        direct = true;
        fast = r.id == kArrayColor;
    }
    // Replaces the float test above, which can never hold for indices: 16-bit and 32-bit indices
    // are read directly, 8-bit ones are not.
    if (r.id == kArrayElement) direct = type != GL_UNSIGNED_BYTE;
    a.bufferFetchArrays = direct ? (a.bufferFetchArrays | r.bit) : (a.bufferFetchArrays & ~r.bit);
    a.fastFormatArrays = fast ? (a.fastFormatArrays | r.bit) : (a.fastFormatArrays & ~r.bit);
}

// Points one descriptor at buffer data; the descriptor keeps the caller's
// reference on the buffer.
void PointAtBuffer(GLContext* c, const ObjectArrayRule& r, int32_t size, GLenum type, GLsizei stride,
                   ObjectBuffer* buffer, uint32_t offset) {
    ClientArrayState& a = c->arrays;
    const void* data = static_cast<const uint8_t*>(buffer->block.cpuAddress) + offset;
    if (r.id == kArrayElement) {
        VertexArrayDesc& d = a.arrayDescs[kArrayElement];
        gcObjectBufferUnref(c, d.buffer);
        d.pointer = data;
        d.size = 1;
        d.type = type;
        d.stride = d.effectiveStride = Bytes(type);
        d.elementCount = 0;
    } else {
        const int32_t convertSize = r.id == kArraySecondaryColor ? 3 : size;
        // Passing notes as false keeps the back end's pointer hook out of it, so Fill always marks
        // the arrays for a full re-bind.
        Fill(c, {r.id, r.bit, size, type, stride, data, r.table, convertSize, 0, false});
        if (r.id == kArrayEdgeFlag) a.arrayDescs[r.id].effectiveStride = stride ? stride : 1;
    }
    VertexArrayDesc& d = a.arrayDescs[r.id];
    // Stored only now, because Fill sets the field to null. The CPU pointer and the GPU address
    // carry the same offset, so both name the same element 0.
    d.buffer = buffer;
    d.gpuAddress = buffer->block.gpuAddress + offset;
    ObjectArrayBits(a, r, size, type);
    a.vertexFormatDirty = 1;
    if (r.id <= kArrayVertex1) a.arrayLayoutDirty = 1;
    gcMarkGroup(c, VALIDATE_ARRAYS);
}

// The checks after the buffer is found: GL_INVALID_ENUM for an array or type
// the array does not take, GL_INVALID_VALUE for a size it does not take.
GLenum ObjectArrayError(const ClientArrayState& a, GLenum array, GLint size, GLenum type, ObjectArrayRule* rule) {
    if (array == GL_INDEX_ARRAY) return Accepts(kTypesIndex, type) ? 0 : GL_INVALID_ENUM;
    if (!ObjectArrayRuleOf(a, array, rule)) return GL_INVALID_ENUM;
    // Weights have no fixed upper size, so their limit is taken from the context.
    const int32_t maxSize = rule->maxSize ? rule->maxSize : static_cast<int32_t>(a.vertexUnitLimit);
    if (size < rule->minSize || size > maxSize) return GL_INVALID_VALUE;
    if (!Accepts(rule->types, type)) return GL_INVALID_ENUM;
    return 0;
}

}  // namespace

void gcArrayObjectKVL(GLenum array, GLint size, GLenum type, GLsizei stride, GLuint bufferName, GLuint offset) {
    GLContext* c = Current();
    if (gcRefuseInsideBegin(c)) return;
    if (stride < 0 || bufferName == 0) return gcSetError(GL_INVALID_VALUE);
    if (!InRange(type)) return gcSetError(GL_INVALID_ENUM);
    // The lookup hands back a referenced buffer. From here on each way out either drops that
    // reference or stores the buffer in a descriptor or the index record.
    auto* buffer = reinterpret_cast<ObjectBuffer*>(gcNamesLockObject(c->bufferNameSpace, bufferName));
    if (!buffer) return gcSetError(GL_INVALID_VALUE);
    ObjectArrayRule rule{};
    // The offset is tested first, so it wins over a bad array or type. An offset equal to the
    // buffer size is accepted; one byte more is GL_INVALID_VALUE.
    const GLenum error =
        offset > buffer->block.size ? GL_INVALID_VALUE : ObjectArrayError(c->arrays, array, size, type, &rule);
    if (error) {
        gcObjectBufferUnref(c, buffer);
        return gcSetError(error);
    }
    if (array == GL_INDEX_ARRAY) {
        IndexArrayState& i = c->arrays.index;
        // The old buffer is released before the new one is stored. If they are the same object,
        // the reference from the lookup keeps it alive.
        gcObjectBufferUnref(c, i.buffer);
        i.pointer = static_cast<const uint8_t*>(buffer->block.cpuAddress) + offset;
        i.type = type;
        i.stride = stride;
        i.buffer = buffer;
        i.gpuAddress = buffer->block.gpuAddress + offset;
        return;
    }
    PointAtBuffer(c, rule, size, type, stride, buffer, offset);
}

namespace {

// The buffer and GPU address an array's descriptor (or the index record) holds.
bool ObjectArrayBinding(const ClientArrayState& a, GLenum array, const void** buffer, uint32_t* gpuAddress) {
    if (array == GL_INDEX_ARRAY) {
        *buffer = a.index.buffer;
        *gpuAddress = a.index.gpuAddress;
        return true;
    }
    ObjectArrayRule rule{};
    if (!ObjectArrayRuleOf(a, array, &rule)) return false;
    *buffer = a.arrayDescs[rule.id].buffer;
    *gpuAddress = a.arrayDescs[rule.id].gpuAddress;
    return true;
}

bool GetArrayObjectParam(GLenum array, GLenum pname, GLint* out) {
    GLContext* c = Current();
    if (gcRefuseInsideBegin(c)) return false;
    if (pname != GL_ARRAY_OBJECT_BUFFER_KVL && pname != GL_ARRAY_OBJECT_OFFSET_KVL) return Fail(GL_INVALID_ENUM);
    const void* buffer = nullptr;
    uint32_t gpuAddress = 0;
    if (!ObjectArrayBinding(c->arrays, array, &buffer, &gpuAddress)) return Fail(GL_INVALID_ENUM);
    const auto* b = static_cast<const ObjectBuffer*>(buffer);
    // An array in client memory has no buffer and reports 0 for both queries.
    if (!b) *out = 0;
    else if (pname == GL_ARRAY_OBJECT_BUFFER_KVL) *out = static_cast<GLint>(b->name);
    else *out = static_cast<GLint>(gpuAddress - b->block.gpuAddress);
    return true;
}

}  // namespace

void gcGetArrayObjectivKVL(GLenum array, GLenum pname, GLint* params) {
    GLint value = 0;
    // A null params is tolerated: the checks still run and record errors, but nothing is written.
    // On failure the application's value is left alone.
    if (GetArrayObjectParam(array, pname, &value) && params) *params = value;
}

void gcGetArrayObjectfvKVL(GLenum array, GLenum pname, GLfloat* params) {
    GLint value = 0;
    if (GetArrayObjectParam(array, pname, &value) && params) *params = static_cast<GLfloat>(value);
}

// Drops one reference for each descriptor and one for the index record. Clearing the fields makes
// a second call harmless, since nothing is left to release twice.
void gcReleaseArrayObjects(GLContext* c) {
    ClientArrayState& a = c->arrays;
    for (VertexArrayDesc& d : a.arrayDescs) {
        gcObjectBufferUnref(c, d.buffer);
        d.buffer = nullptr;
    }
    gcObjectBufferUnref(c, a.index.buffer);
    a.index.buffer = nullptr;
}

// The window-system heap must still be usable here, because the tessellator blocks are returned
// through c->ws.
void gcFreeArrayState(GLContext* c) {
    gcReleaseArrayObjects(c);
    FreePnSideStorage(c);
}

// The counterpart of gcReleaseArrayObjects: it adds one reference for each buffer pointer in the
// given state, so that a copied state can be released independently of its source. The tessellator
// blocks are not counted and can have only one owner.
void gcRetainArrayObjects(ClientArrayState& a) {
    for (VertexArrayDesc& d : a.arrayDescs) gcObjectBufferRef(d.buffer);
    gcObjectBufferRef(a.index.buffer);
}

// Each entry must have the signature its slot expects. gcInterleavedArrays casts the cells of the
// context's own table back to typed procs, and the compiler cannot check that match.
void gcFillArrayDispatch(DispatchTable& t) {
    t.cells[kSlot_VertexPointer] = dispCell(&gcVertexPointer);
    t.cells[kSlot_NormalPointer] = dispCell(&gcNormalPointer);
    t.cells[kSlot_ColorPointer] = dispCell(&gcColorPointer);
    t.cells[kSlot_TexCoordPointer] = dispCell(&gcTexCoordPointer);
    t.cells[kSlot_EdgeFlagPointer] = dispCell(&gcEdgeFlagPointer);
    t.cells[kSlot_IndexPointer] = dispCell(&gcIndexPointer);
    t.cells[kSlot_InterleavedArrays] = dispCell(&gcInterleavedArrays);
    t.cells[kSlot_EnableClientState] = dispCell(&gcEnableClientState);
    t.cells[kSlot_DisableClientState] = dispCell(&gcDisableClientState);
    t.cells[337] = dispCell(&gcColorPointerEXT);
    t.cells[339] = dispCell(&gcEdgeFlagPointerEXT);
    t.cells[341] = dispCell(&gcIndexPointerEXT);
    t.cells[342] = dispCell(&gcNormalPointerEXT);
    t.cells[343] = dispCell(&gcTexCoordPointerEXT);
    t.cells[344] = dispCell(&gcVertexPointerEXT);
    t.cells[345] = dispCell(&gcLockArraysEXT);
    t.cells[346] = dispCell(&gcUnlockArraysEXT);
    t.cells[352] = dispCell(&gcFogCoordPointerEXT);
    t.cells[394] = dispCell(&gcClientActiveVertexStreamKVL);
    t.cells[451] = dispCell(&gcSecondaryColorPointerEXT);
    t.cells[485] = dispCell(&gcWeightPointerARB);
    t.cells[576] = dispCell(&gcElementPointerKVL);
    t.cells[570] = dispCell(&gcArrayObjectKVL);
    t.cells[571] = dispCell(&gcGetArrayObjectfvKVL);
    t.cells[572] = dispCell(&gcGetArrayObjectivKVL);
}
