// The executor's jump table: one replay per opcode 0-210. A replay receives
// the address of the record's header word; the executor advances by the
// header's size (by the byte count for the long opcodes).
#pragma once

#include <cstdint>

struct GLContext;

using DlReplayProc = void (*)(GLContext*, const uint32_t* record);
extern const DlReplayProc kDlReplayTable[211];
