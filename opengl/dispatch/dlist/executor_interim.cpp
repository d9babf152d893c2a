// The executor's share of the replay table until the list store lands: no
// list exists to call, an error record raises its code.
#include "opengl/core/errors.h"
#include "opengl/dispatch/dlist/records.h"

bool dlIsLongOpcode(uint32_t opcode) {
    switch (opcode) {
    case 1: case 4: case 45: case 46: case 73: case 74: case 96: case 116: case 117: case 118:
    case 136: case 137: case 139: case 140: case 141: case 142: case 143: case 144: case 179:
        return true;
    default:
        return opcode >= kDlPackedFirst && opcode <= kDlPackedLast;
    }
}
void dlReplayCallList(GLContext*, const uint32_t*) {}
void dlReplayCallLists(GLContext*, const uint32_t*) {}
void dlReplayError(GLContext*, const uint32_t* record) { gcSetError(record[1]); }
void dlReplaySkip(GLContext*, const uint32_t*) {}
