/*
 * Executes records whose payload has to be interpreted before a call can be made. The priorities
 * record is split into its arrays and sent through the immediate table. The packed records go to
 * the back end: the opcode has already chosen the function here, which picks one backend entry and
 * passes the payload as a block header, either alone or with a primitive range. The visibility
 * tests at the end let the walk go on unchanged.
 */
#include "opengl/dispatch/dlist/replays.h"

#include "opengl/dispatch/dlist/packed_block.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"

// The payload is 1 + 2n words: the count, n names, n priorities.
void dlPlayPrioritizeTextures(GLContext* c, const uint32_t* payload) {
    const auto n = static_cast<GLsizei>(payload[0]);
    const GLuint* names = payload + 1;
    // The priorities have no offset of their own; they start where the names end. With n = 3 the
    // names are payload[1] to payload[3] and the priorities begin at payload[4].
    const auto* priorities = reinterpret_cast<const GLclampf*>(names + n);
    reinterpret_cast<Gl11Proc_PrioritizeTextures>(c->immediateTable.cells[kSlot_PrioritizeTextures])(n, names,
                                                                                                      priorities);
}

namespace {

// A view of the record in place, valid only as long as the list's memory is.
const PackedBlockHeader* Block(const uint32_t* payload) { return reinterpret_cast<const PackedBlockHeader*>(payload); }

// The pointer is called without a test, so the back end must have filled in the entry before such
// a record is replayed.
void Whole(GLContext* c, PackedDrawProc proc, const uint32_t* payload) { proc(c, Block(payload)); }
// For back-end entries that can draw part of a block. The range given here covers all of it: a
// block of 12 primitives is passed 0 and 12.
void Range(GLContext* c, PackedRangeProc proc, const uint32_t* payload) {
    proc(c, Block(payload), 0, Block(payload)->primitiveCount);
}

}  // namespace

void dlExecPacked(GLContext* c, const uint32_t* p) { Whole(c, c->backend.packedDraw, p); }
void dlExecPackedIndexed(GLContext* c, const uint32_t* p) { Whole(c, c->backend.packedDrawIndexed, p); }
void dlExecPackedList(GLContext* c, const uint32_t* p) { Range(c, c->backend.packedDrawRange, p); }
void dlExecPackedListIndexed(GLContext* c, const uint32_t* p) { Range(c, c->backend.packedDrawIndexedRange, p); }
void dlExecPackedBuilt(GLContext* c, const uint32_t* p) { Whole(c, c->backend.packedReplay, p); }
void dlExecPackedBuiltIndexed(GLContext* c, const uint32_t* p) { Whole(c, c->backend.packedReplayIndexed, p); }
void dlExecPackedBuiltList(GLContext* c, const uint32_t* p) { Range(c, c->backend.packedReplayRange, p); }
void dlExecPackedBuiltListIndexed(GLContext* c, const uint32_t* p) {
    Range(c, c->backend.packedReplayIndexedRange, p);
}
// No cull tree is built yet, so every primitive of a culled record counts
// as visible: one run over the whole record.
void dlExecCulledList(GLContext* c, const uint32_t* p) { Range(c, c->backend.packedDrawRange, p); }
void dlExecCulledListIndexed(GLContext* c, const uint32_t* p) { Range(c, c->backend.packedDrawIndexedRange, p); }
void dlExecCulledBuiltList(GLContext* c, const uint32_t* p) { Range(c, c->backend.packedReplayRange, p); }
void dlExecCulledBuiltListIndexed(GLContext* c, const uint32_t* p) {
    Range(c, c->backend.packedReplayIndexedRange, p);
}

// The visibility tests pass everything until the tests themselves exist:
// nothing is skipped.
void dlExecSegmentTest(GLContext*, const uint32_t*) {}
void dlExecSegmentEnd(GLContext*, const uint32_t*) {}
// Answering the payload unchanged is what tells ReplayRegionTest that nothing is skipped.
const uint32_t* dlExecRegionTest(GLContext*, const uint32_t* payload) { return payload; }
const uint32_t* dlExecRegionEnd(GLContext*, const uint32_t* payload) { return payload; }
