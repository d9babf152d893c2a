// The BIOS tables BIL runs: register tables, the PLL (register-init) table,
// the board table with its I2C writes, and the location of the memory-init tables.
#pragma once

#include "miniport/bil/bil.h"

// 0 done or skipped, 1 bad version or header, 5 no end within the limit or outside the image.
ULONG BilRunRegisterTable(BilRecord* r, volatile ULONG* base, ULONG offset, bool forced);
// 1 at the end marker, 0 on a bad version, no end or a read outside the image.
ULONG BilRunRegisterInitTable(BilRecord* r, volatile ULONG* base, ULONG pllOffset);
// 0 sent; 1 when the engine kind is neither 4 nor 5 (nothing sent) or the engine never finished.
ULONG BilI2cWrite(BilRecord* r, volatile ULONG* base, ULONG engineKind, UCHAR device, const UCHAR* data, ULONG length);
// 0, or 1 when a BIOS read fails, an entry kind is unknown or an I2C write times out.
ULONG BilRunBoardTable(BilRecord* r, volatile ULONG* base, const UCHAR* table);
// Memory-init tables X and Y (0: absent); 1 when a BIOS read fails.
ULONG BilLocateTables(BilRecord* r, const UCHAR* table, ULONG* tableX, ULONG* tableY);
// Polls `index` until (value & mask) == want, stalling between reads; false on time-out.
bool BilPollRegister(BilRecord* r, volatile ULONG* base, ULONG index, ULONG mask, ULONG want, ULONG stallUs, ULONG tries);
