/*
 * Draws packed vertex records by turning them back into immediate-mode calls on the context's own
 * table. The record's layout number picks a row of kReplayRows, a table of loops generated one per
 * layout at compile time, and a shared primitive step puts Begin and End around that loop.
 * Single-primitive records pass all their vertices at once; range records first find the
 * per-primitive arrays stored behind the vertices and, if present, the indices. The install step
 * places these routines in the back end's packed words.
 */
#include "opengl/dispatch/packed_replay.h"

#include <array>
#include <utility>

#include "opengl/dispatch/dlist/packed_block.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"

namespace {

using VertexProc = void (*)(const GLfloat* v);
using ColorBytesProc = void (*)(const GLubyte* v);

// The own immediate table's entry of a slot, as the procedure type it takes.
template <typename P>
P Cell(const DispatchTable& t, uint32_t slot) {
    return reinterpret_cast<P>(t.cells[slot]);
}

// The attribute calls of one layout, fixed at compile time: texture
// coordinates, colour, normal, then the position that ends the vertex.
template <uint32_t L>
void ReplayVertices(const DispatchTable& t, const uint8_t* data, uint32_t first, uint32_t count) {
    constexpr PackedLayoutInfo info = packedLayoutInfo(L);
    // Entry 0 stands for no texture coordinates and is never looked up in the table, since slot 0
    // is a real cell.
    constexpr uint32_t kTexSlots[5] = {0, kSlot_TexCoord1fv, kSlot_TexCoord2fv, kSlot_TexCoord3fv, kSlot_TexCoord4fv};
    constexpr uint32_t kColorSlots[4] = {0, kSlot_Color4ubv, kSlot_Color3fv, kSlot_Color4fv};
    const VertexProc tex = info.texCoordCount ? Cell<VertexProc>(t, kTexSlots[info.texCoordCount]) : nullptr;
    // Offset 0 can mean no normal because the position occupies the start of the vertex.
    const VertexProc normal = info.normalOffset ? Cell<VertexProc>(t, kSlot_Normal3fv) : nullptr;
    const VertexProc vertex = Cell<VertexProc>(t, info.positionSize == 4 ? kSlot_Vertex4fv : kSlot_Vertex3fv);
    const uint32_t colorSlot = kColorSlots[info.colorKind];
    const uint8_t* v = data + static_cast<size_t>(first) * info.stride;
    for (uint32_t i = 0; i < count; ++i, v += info.stride) {
        if constexpr (info.texCoordCount != 0) tex(reinterpret_cast<const GLfloat*>(v + info.texCoordOffset));
        if constexpr (info.colorKind == 1) {
            // The colour cell is read again for each vertex, here and in the float branch, while
            // the other procedures were fetched once before the loop. A cell replaced during the
            // replay is thus picked up for colour only.
            Cell<ColorBytesProc>(t, colorSlot)(v + info.colorOffset);
        } else if constexpr (info.colorKind != 0) {
            Cell<VertexProc>(t, colorSlot)(reinterpret_cast<const GLfloat*>(v + info.colorOffset));
        }
        if constexpr (info.normalOffset != 0) normal(reinterpret_cast<const GLfloat*>(v + info.normalOffset));
        vertex(reinterpret_cast<const GLfloat*>(v));
    }
}

using ReplayProc = void (*)(const DispatchTable& t, const uint8_t* data, uint32_t first, uint32_t count);

template <size_t... L>
constexpr auto BuildRows(std::index_sequence<L...>) {
    return std::array<ReplayProc, sizeof...(L)>{&ReplayVertices<L>...};
}
// Row L holds the loop for layout L, so an index must stay below kPackedLayoutCount; Single and
// Range both check this before the lookup.
constexpr auto kReplayRows = BuildRows(std::make_index_sequence<kPackedLayoutCount>{});

void Primitive(const DispatchTable& t, uint32_t mode, ReplayProc replay, const uint8_t* data, uint32_t first,
               uint32_t count) {
    Cell<Gl11Proc_Begin>(t, kSlot_Begin)(mode);
    replay(t, data, first, count);
    Cell<Gl11Proc_End>(t, kSlot_End)();
}

void Single(GLContext* context, const PackedBlockHeader* h) {
    if (h->layout >= kPackedLayoutCount) return;
    Primitive(context->immediateTable, h->mode, kReplayRows[h->layout], packedVertexData(h), 0, h->vertexCount);
}

// The per-primitive arrays start at `arrays`: first vertex, vertex count,
// (first index and index count of an indexed list), then the mode array
// when the mode word asks for one.
void Range(GLContext* context, const PackedBlockHeader* h, const uint32_t* arrays, uint32_t arraysBeforeModes,
           uint32_t first, uint32_t count) {
    // The sum is 32-bit, so this rejects a count of 0 and also a range that wraps: first
    // 0xFFFFFFFF with count 2 gives 1.
    if (first + count <= first || h->layout >= kPackedLayoutCount) return;
    const uint32_t n = h->primitiveCount;
    const uint32_t* firstVertex = arrays;
    const uint32_t* vertexCount = arrays + n;
    // The offset is counted in arrays of n words: with 3 primitives the modes start at word 6 in a
    // plain record and at word 12 in an indexed one.
    const uint32_t* modes = arrays + static_cast<size_t>(arraysBeforeModes) * n;
    const ReplayProc replay = kReplayRows[h->layout];
    for (uint32_t i = first; i != first + count; ++i) {
        const uint32_t mode = h->mode == kPackedModePerPrimitive ? modes[i] : h->mode;
        Primitive(context->immediateTable, mode, replay, packedVertexData(h), firstVertex[i], vertexCount[i]);
    }
}

const uint32_t* AfterVertices(const PackedBlockHeader* h) {
    // The remainder only keeps the layout lookup in range; a record whose layout number is too
    // large is still dropped in Range before these pointers are read.
    const size_t bytes = static_cast<size_t>(h->vertexCount) * packedLayoutInfo(h->layout % kPackedLayoutCount).stride;
    return reinterpret_cast<const uint32_t*>(packedVertexData(h) + bytes);
}

}  // namespace

void dlReplayPackedPrims(GLContext* context, const PackedBlockHeader* header) { Single(context, header); }
void dlReplayPackedPrimsB(GLContext* context, const PackedBlockHeader* header) { Single(context, header); }

void dlReplayPackedRange(GLContext* context, const PackedBlockHeader* header, uint32_t first, uint32_t count) {
    Range(context, header, AfterVertices(header), 2, first, count);
}

void dlReplayPackedIndexedRange(GLContext* context, const PackedBlockHeader* header, uint32_t first,
                                uint32_t count) {
    // 16-bit indices padded to a whole word.
    const size_t indexBytes = (static_cast<size_t>(header->indexCount) * 2 + 3) & ~size_t{3};
    // Five indices take 10 bytes and are rounded up to 12, four stay at 8. The indices themselves
    // are stepped over, not read.
    const auto* arrays = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(AfterVertices(header)) +
                                                           indexBytes);
    Range(context, header, arrays, 4, first, count);
}

bool dlPackedBuildNone(GLContext*, ListGeometryBuffer*) { return false; }

void dlInstallPackedReplay(GLContext* context) {
    BackendProcs& b = context->backend;
    b.packedBuild = &dlPackedBuildNone;
    b.packedDraw = b.packedReplay = &dlReplayPackedPrims;
    b.packedDrawIndexed = b.packedReplayIndexed = &dlReplayPackedPrimsB;
    b.packedDrawRange = b.packedReplayRange = &dlReplayPackedRange;
    b.packedDrawIndexedRange = b.packedReplayIndexedRange = &dlReplayPackedIndexedRange;
}
