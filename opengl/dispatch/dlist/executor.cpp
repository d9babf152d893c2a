// The list executor: finds a list through the call cache, guards the
// nesting depth and walks its blocks record by record through the opcode
// jump table. Its callers hold the name space's read lock for the whole run.
#include "opengl/core/errors.h"
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/dispatch/dlist/replay_table.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr uint32_t kOpcodeRegionTest = 208;
constexpr uint32_t kOpcodeRegionEnd = 209;

// Expanded into one flag per opcode at compile time, so the test is a single index. An entry at or
// above kDlOpcodeCount would not compile, since the constant evaluation would write past the rows.
constexpr uint16_t kLongOpcodes[] = {1,   4,   45,  46,  73,  74,  96,  116, 117, 118, 136, 137, 139, 140,
                                     141, 142, 143, 144, 179, 194, 195, 196, 197, 198, 199, 200, 201, 202,
                                     203, 204, 205};

struct LongTable {
    bool rows[kDlOpcodeCount];
    constexpr LongTable() : rows{} {
        for (uint16_t op : kLongOpcodes) rows[op] = true;
    }
};
constexpr LongTable kLong{};

}  // namespace

bool dlIsLongOpcode(uint32_t opcode) { return opcode < kDlOpcodeCount && kLong.rows[opcode]; }

void dlExecuteList(GLContext* context, uint32_t name) {
    const DisplayList* list = dlLookupList(context, name);
    // A missing or empty list leaves before the depth is raised, so the decrement at the end pairs
    // with every increment.
    if (!list || list->total == 0) return;
    // At the limit the nested call raises the error and returns, and the calling list goes on with
    // its next record. This is what ends a list that calls itself.
    if (context->listDepth >= kListMaxDepth) return gcSetError(GL_INVALID_OPERATION);
    context->listDepth += 1;
    for (const ListBlock* block = dlAt<ListBlock>(list->first); block; block = dlAt<ListBlock>(block->next)) {
        const uint8_t* at = dlBlockPayload(block);
        const uint8_t* const end = at + block->used;
        while (at < end) {
            const auto* record = reinterpret_cast<const uint32_t*>(at);
            const uint32_t opcode = record[0] & 0xFFFF;
            const uint32_t size = record[0] >> 16;
            // An opcode without a replay row is stepped over by the 16-bit payload size in its
            // header, plus 4 bytes for the header itself.
            if (opcode >= kDlOpcodeCount) {
                at += 4 + size;
                continue;
            }
            const uint8_t* payload = at + 4;
            const uint8_t* next = payload + size;
            // A long record keeps its payload size in the second word, so its payload starts 8
            // bytes in. A glCallLists of five byte names stores 16 there, and the next record
            // begins 8 + 16 = 24 bytes on.
            if (dlIsLongRecord(record[0])) {
                payload = at + 8;
                next = payload + record[1];
            }
            // While the skip is on, records are passed over unreplayed up to and including the
            // next kDlEnd, which also turns it off.
            if (context->listSkipDraw) {
                if (opcode == kDlEnd) context->listSkipDraw = 0;
                at = next;
                continue;
            }
            if (opcode == kOpcodeRegionTest || opcode == kOpcodeRegionEnd) {
                // A region test may skip what follows: its replay leaves the
                // payload position the walk resumes from.
                context->listWalkFrom = nullptr;
                kDlReplayTable[opcode](context, record);
                // listWalkFrom takes the place of the payload start, so the payload length is kept
                // and added to the new position.
                if (context->listWalkFrom) next = context->listWalkFrom + (next - payload);
            } else {
                kDlReplayTable[opcode](context, record);
            }
            at = next;
        }
    }
    context->listSkipDraw = 0;  // a guarded draw never runs past its own list
    context->listDepth -= 1;
    // Nested lists leave the work counter to grow; it is compared after the outermost list has
    // ended, when the depth is back at 0.
    if (context->listDrawWork > kListDrawWorkLimit && context->listDepth == 0) {
        if (context->backend.finish) context->backend.finish(context);
        context->listDrawWork = 0;
    }
}

// Goes straight to the executor: dlExecCallList would take the read lock again and reset the
// nesting depth.
void dlReplayCallList(GLContext* context, const uint32_t* record) { dlExecuteList(context, record[1]); }

void dlReplayCallLists(GLContext* context, const uint32_t* record) {
    const auto n = static_cast<GLsizei>(record[2]);
    if (n < 0) return gcSetError(GL_INVALID_VALUE);
    if (n == 0) return;
    dlCallListsBody(context, n, record[3], record + 4);
}

// Returns true when a flagged record is met between glBegin and glEnd. GL_INVALID_OPERATION then
// replaces the recorded code, which is not raised.
bool dlRaiseRecordedError(GLContext* context, uint32_t code, uint32_t flags) {
    if (flags && context->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return true;
    }
    if (code != GL_NO_ERROR) gcSetError(code);
    return false;
}

void dlReplayError(GLContext* context, const uint32_t* record) {
    // An error record with a 4-byte payload has no flags word; reading record[2] there would pick
    // up whatever follows the record.
    const uint32_t flags = (record[0] >> 16) >= 8 ? record[2] : 0;
    if (dlRaiseRecordedError(context, record[1], flags) && (flags & kDlErrorDrawGuard)) context->listSkipDraw = 1;
}
