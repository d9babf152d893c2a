// The opcode jump table. The list commands' own records (nested lists, the
// glCallLists record, the list base and the error record) replay here; every
// other opcode is skipped by its size until its record format is built.
#include "opengl/dispatch/dlist/replay_table.h"

#include "opengl/shell/glcontext.h"

namespace {

void ReplayListBase(GLContext* context, const uint32_t* record) {
    reinterpret_cast<void (*)(GLuint)>(context->immediateTable.cells[kSlot_ListBase])(record[1]);
}

constexpr DlReplayProc Row(uint32_t opcode) {
    switch (opcode) {
        case 0: return &dlReplayCallList;
        case 1: return &dlReplayCallLists;
        case 2: return &ReplayListBase;
        case 210: return &dlReplayError;
        default: return &dlReplaySkip;
    }
}

struct Table {
    DlReplayProc rows[kDlOpcodeCount];
    constexpr Table() : rows{} {
        for (uint32_t k = 0; k < kDlOpcodeCount; ++k) rows[k] = Row(k);
    }
};
constexpr Table kTable{};

}  // namespace

const DlReplayProc kDlReplayTable[kDlOpcodeCount] = {
#define R8(k) kTable.rows[k], kTable.rows[k + 1], kTable.rows[k + 2], kTable.rows[k + 3], \
              kTable.rows[k + 4], kTable.rows[k + 5], kTable.rows[k + 6], kTable.rows[k + 7]
    R8(0),   R8(8),   R8(16),  R8(24),  R8(32),  R8(40),  R8(48),  R8(56),  R8(64),  R8(72),
    R8(80),  R8(88),  R8(96),  R8(104), R8(112), R8(120), R8(128), R8(136), R8(144), R8(152),
    R8(160), R8(168), R8(176), R8(184), R8(192), R8(200),
    kTable.rows[208], kTable.rows[209], kTable.rows[210],
#undef R8
};

void dlReplaySkip(GLContext*, const uint32_t*) {}
