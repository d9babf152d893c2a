#include "opengl/core/array_emulation.h"

#include <cstddef>
#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/attrib_fetch.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/imm_forwarders.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr uint32_t kTextureUnits = 8;

// Bytes of one component of the array's type (1 for a type without a row).
uint32_t ComponentBytes(const VertexArrayDesc& d) {
    return d.type >= GL_BYTE && d.type <= GL_DOUBLE ? kBytesPerType[d.type - GL_BYTE] : 1;
}

// Every element of the array lies at an address its typed forms may read:
// storage exists, and the first element and the stride keep the type's
// alignment.
bool Direct(const VertexArrayDesc& d) {
    const uint32_t unit = ComponentBytes(d);
    // A type without a row size (the packed and two-to-four-byte groups)
    // has no alignment to keep.
    if (unit <= 1) return d.pointer != nullptr;
    return d.pointer && reinterpret_cast<uintptr_t>(d.pointer) % unit == 0 &&
           static_cast<uint32_t>(d.effectiveStride) % unit == 0;
}

// Element i's address, copied out into `scratch` when it is misaligned for
// its type; null for an array that never got storage (nothing is sent, and
// no address is formed from the null pointer).
const void* ElementAddress(const VertexArrayDesc& d, int64_t i, uint8_t (&scratch)[32 * sizeof(GLdouble)]) {
    if (!d.pointer) return nullptr;
    const uint8_t* at = static_cast<const uint8_t*>(d.pointer) + static_cast<ptrdiff_t>(i * d.effectiveStride);
    const uint32_t unit = ComponentBytes(d);
    const size_t bytes = size_t{unit} * static_cast<uint32_t>(d.size);
    if (unit <= 1 || reinterpret_cast<uintptr_t>(at) % unit == 0 || bytes > sizeof scratch) return at;
    std::memcpy(scratch, at, bytes);
    return scratch;
}

// One element through the array's element proc, in the two forms the procs
// come in: the address alone, or a leading word (stream, unit, count, id).
template <bool Careful>
void Send(const VertexArrayDesc& d, int64_t i) {
    if constexpr (Careful) {
        alignas(8) uint8_t scratch[32 * sizeof(GLdouble)];
        if (const void* at = ElementAddress(d, i, scratch)) d.elementProc(at);
    } else {
        d.elementProc(static_cast<const uint8_t*>(d.pointer) + static_cast<ptrdiff_t>(i * d.effectiveStride));
    }
}

template <bool Careful>
void SendWith(const VertexArrayDesc& d, uint32_t argument, int64_t i) {
    const auto proc = reinterpret_cast<ElementProcWithArg>(dispCell(d.elementProc));
    if constexpr (Careful) {
        alignas(8) uint8_t scratch[32 * sizeof(GLdouble)];
        if (const void* at = ElementAddress(d, i, scratch)) proc(argument, at);
    } else {
        proc(argument, static_cast<const uint8_t*>(d.pointer) + static_cast<ptrdiff_t>(i * d.effectiveStride));
    }
}

// ---- The specialised sets ---------------------------------------------------

constexpr uint32_t kSetColor = 0x1, kSetNormal = 0x2, kSetTex = 0x4;

template <uint32_t Set, bool Careful>
void EmitSet(const VertexArrayDesc* d, GLint first, GLint end) {
    for (int64_t i = first; i < end; ++i) {
        if constexpr ((Set & kSetColor) != 0) Send<Careful>(d[kArrayColor], i);
        if constexpr ((Set & kSetNormal) != 0) SendWith<Careful>(d[kArrayNormal0], GL_VERTEX_STREAM0_KVL, i);
        if constexpr ((Set & kSetTex) != 0) SendWith<Careful>(d[kArrayTexCoord0], GL_TEXTURE0, i);
        Send<Careful>(d[kArrayVertex0], i);
    }
}

// The per-element tests are taken once per call: only a set with an array
// that lacks storage or alignment pays for them on every element.
template <uint32_t Set>
void EmitSetRange(const VertexArrayDesc* d, GLint first, GLint end) {
    if (first >= end) return;
    const bool direct = Direct(d[kArrayVertex0]) && (!(Set & kSetColor) || Direct(d[kArrayColor])) &&
                        (!(Set & kSetNormal) || Direct(d[kArrayNormal0])) &&
                        (!(Set & kSetTex) || Direct(d[kArrayTexCoord0]));
    if (direct) EmitSet<Set, false>(d, first, end);
    else EmitSet<Set, true>(d, first, end);
}

// ---- The general emission order ---------------------------------------------

// The enabled arrays of a draw in emission order, gathered once per call so
// the per-element loop tests nothing; only an array without storage or
// alignment (`direct` clear) is looked at per element. An entry with
// `withArgument` clear takes the address alone.
struct EmitEntry {
    const VertexArrayDesc* desc;
    uint32_t argument;
    bool withArgument;
    bool direct;
};
struct EmitList {
    EmitEntry entries[2 + 1 + kTextureUnits + 3 + 1 + 32 + 1];
    uint32_t count = 0;
    void add(const VertexArrayDesc& d, uint32_t argument, bool withArgument) {
        entries[count++] = {&d, argument, withArgument, Direct(d)};
    }
};

void BuildList(const GLContext* c, const VertexArrayDesc* d, EmitList& list) {
    const uint32_t on = c->arrays.enabledArrays, variants = c->arrays.enabledVariantArrays;
    const uint32_t units = c->limits.maxTextureUnits < kTextureUnits ? c->limits.maxTextureUnits : kTextureUnits;
    if (on & kArrayBitNormal) list.add(d[kArrayNormal0], GL_VERTEX_STREAM0_KVL, true);
    if (on & (kArrayBitNormal << 1)) list.add(d[kArrayNormal1], GL_VERTEX_STREAM1_KVL, true);
    if (on & kArrayBitColor) list.add(d[kArrayColor], 0, false);
    for (uint32_t u = 0; u < units; ++u)
        if (on & (kArrayBitTexCoord << u)) list.add(d[kArrayTexCoord0 + u], GL_TEXTURE0 + u, true);
    if (on & kArrayBitSecondaryColor) list.add(d[kArraySecondaryColor], 0, false);
    if (on & kArrayBitFogCoord) list.add(d[kArrayFogCoord], 0, false);
    if (on & kArrayBitWeight) list.add(d[kArrayWeights], static_cast<uint32_t>(d[kArrayWeights].size), true);
    if (on & (kArrayBitVertex << 1)) list.add(d[kArrayVertex1], GL_VERTEX_STREAM1_KVL, true);
    for (uint32_t v = 0; v < 32; ++v)
        if (variants & (1u << v)) list.add(d[kArrayVariant0 + v], d[kArrayVariant0 + v].variantId, true);
    // The stream-0 vertex completes the vertex, so it goes last.
    if (on & kArrayBitVertex) list.add(d[kArrayVertex0], 0, false);
}

void EmitElement(const EmitList& list, int64_t i) {
    for (uint32_t k = 0; k < list.count; ++k) {
        const EmitEntry& e = list.entries[k];
        if (e.direct) {
            if (e.withArgument) SendWith<false>(*e.desc, e.argument, i);
            else Send<false>(*e.desc, i);
        } else {
            if (e.withArgument) SendWith<true>(*e.desc, e.argument, i);
            else Send<true>(*e.desc, i);
        }
    }
}

// The context whose descriptor block this is (each descriptor knows it).
const GLContext* Owner(const VertexArrayDesc* d) {
    return d[kArrayVertex0].context ? d[kArrayVertex0].context : gcCurrentContext();
}

template <typename Index>
void EmitIndexed(GLenum mode, GLsizei count, const GLvoid* indices) {
    GLContext* c = gcCurrentContext();
    const DispatchTable& own = c->immediateTable;
    reinterpret_cast<Gl11Proc_Begin>(own.cells[kSlot_Begin])(mode);
    if (indices) {
        EmitList list;
        BuildList(c, c->arrays.arrayDescs, list);
        for (GLsizei k = 0; k < count; ++k) {
            Index index;
            std::memcpy(&index, static_cast<const uint8_t*>(indices) + size_t(k) * sizeof(Index), sizeof index);
            EmitElement(list, int64_t{index});
        }
    }
    reinterpret_cast<Gl11Proc_End>(own.cells[kSlot_End])();
}

}  // namespace

void gcEmitRangeVertex(const VertexArrayDesc* d, GLint first, GLint end) { EmitSetRange<0>(d, first, end); }
void gcEmitRangeColorVertex(const VertexArrayDesc* d, GLint first, GLint end) {
    EmitSetRange<kSetColor>(d, first, end);
}
void gcEmitRangeNormalVertex(const VertexArrayDesc* d, GLint first, GLint end) {
    EmitSetRange<kSetNormal>(d, first, end);
}
void gcEmitRangeColorNormalVertex(const VertexArrayDesc* d, GLint first, GLint end) {
    EmitSetRange<kSetColor | kSetNormal>(d, first, end);
}
void gcEmitRangeTexVertex(const VertexArrayDesc* d, GLint first, GLint end) { EmitSetRange<kSetTex>(d, first, end); }
void gcEmitRangeColorTexVertex(const VertexArrayDesc* d, GLint first, GLint end) {
    EmitSetRange<kSetColor | kSetTex>(d, first, end);
}
void gcEmitRangeNormalTexVertex(const VertexArrayDesc* d, GLint first, GLint end) {
    EmitSetRange<kSetNormal | kSetTex>(d, first, end);
}
void gcEmitRangeColorNormalTexVertex(const VertexArrayDesc* d, GLint first, GLint end) {
    EmitSetRange<kSetColor | kSetNormal | kSetTex>(d, first, end);
}

void gcEmitRangeGeneral(const VertexArrayDesc* d, GLint first, GLint end) {
    if (first >= end) return;
    EmitList list;
    BuildList(Owner(d), d, list);
    for (int64_t i = first; i < end; ++i) EmitElement(list, i);
}

void gcEmitIndexedUbyte(GLenum mode, GLsizei count, const GLvoid* indices) {
    EmitIndexed<uint8_t>(mode, count, indices);
}
void gcEmitIndexedUshort(GLenum mode, GLsizei count, const GLvoid* indices) {
    EmitIndexed<uint16_t>(mode, count, indices);
}
void gcEmitIndexedUint(GLenum mode, GLsizei count, const GLvoid* indices) {
    EmitIndexed<uint32_t>(mode, count, indices);
}

const EmitRangeProc gcEmitRangeTable[kEmitRangeSetCount] = {
    &gcEmitRangeVertex,          &gcEmitRangeColorVertex,    &gcEmitRangeNormalVertex,
    &gcEmitRangeColorNormalVertex, &gcEmitRangeTexVertex,    &gcEmitRangeColorTexVertex,
    &gcEmitRangeNormalTexVertex, &gcEmitRangeColorNormalTexVertex,
    &gcEmitRangeGeneral,         &gcEmitRangeGeneral,        &gcEmitRangeGeneral,
    &gcEmitRangeGeneral,         &gcEmitRangeGeneral,        &gcEmitRangeGeneral,
    &gcEmitRangeGeneral,         &gcEmitRangeGeneral,        &gcEmitRangeGeneral,
    &gcEmitRangeGeneral,         &gcEmitRangeGeneral,
};

const EmitIndexedProc gcEmitIndexedTable[5] = {&gcEmitIndexedUbyte, nullptr, &gcEmitIndexedUshort, nullptr,
                                               &gcEmitIndexedUint};
