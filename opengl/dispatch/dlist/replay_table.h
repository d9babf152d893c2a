// The executor's jump table: one replay per record opcode 0-210. A replay
// gets the context and the record's header word; the executor itself moves
// on by the header's size (or, for the long records, by the byte count after
// the header), so a replay never advances anything.
#pragma once

#include <cstdint>

struct GLContext;

using DlReplayProc = void (*)(GLContext* context, const uint32_t* record);

constexpr uint32_t kDlOpcodeCount = 211;
extern const DlReplayProc kDlReplayTable[kDlOpcodeCount];

// True for the opcodes whose header size field is 0x8000 and whose byte count
// follows the header.
bool dlIsLongOpcode(uint32_t opcode);

// The replays the list machinery itself owns.
void dlReplayCallList(GLContext* context, const uint32_t* record);   // 0
void dlReplayCallLists(GLContext* context, const uint32_t* record);  // 1
void dlReplayError(GLContext* context, const uint32_t* record);      // 210
// Raises what an error record with `code` and `flags` raises where it runs;
// true when it was refused as inside glBegin/glEnd.
bool dlRaiseRecordedError(GLContext* context, uint32_t code, uint32_t flags);
// A record whose replay is not built: the walk skips it by its size.
void dlReplaySkip(GLContext* context, const uint32_t* record);
