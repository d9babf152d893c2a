// Register, indexed-register, ROM and PCI-configuration access shared by every
// part of BIL. Register numbers are dword indexes into the register aperture.
#pragma once

#include "miniport/bil/bil.h"

ULONG BilReadReg(const BilRecord* r, volatile ULONG* base, ULONG index);
void BilWriteReg(const BilRecord* r, volatile ULONG* base, ULONG index, ULONG value);
// Memory-controller registers through index 126 / data 127; a write sets bit 8 of the index.
ULONG BilReadMc(const BilRecord* r, volatile ULONG* base, ULONG index);
void BilWriteMc(const BilRecord* r, volatile ULONG* base, ULONG index, ULONG value);
// PLL registers through index 2 / data 3; register 2 is left as found.
ULONG BilReadPll(const BilRecord* r, volatile ULONG* base, ULONG index);
void BilWritePll(const BilRecord* r, volatile ULONG* base, ULONG index, ULONG value);
void BilUpdatePllByte(const BilRecord* r, volatile ULONG* base, ULONG index, ULONG lane, ULONG newBits, ULONG keepMask);
void BilStall(const BilRecord* r, ULONG microseconds);

// Copies BIOS bytes; 1 when [offset, offset+length) leaves the image (nothing copied).
ULONG BilReadRom(const BilRecord* r, void* buffer, ULONG offset, ULONG length);
// Bounds-checked little-endian reads; false outside the image.
bool BilRomU8(const BilRecord* r, ULONG offset, UCHAR* out);
bool BilRomU16(const BilRecord* r, ULONG offset, USHORT* out);
bool BilRomU32(const BilRecord* r, ULONG offset, ULONG* out);
// The BIOS table word at byte `at` of the table (0 when unreadable).
USHORT BilTableWord(const UCHAR* table, ULONG at);

// Bus-0 configuration: 0, or 1 when the callback moved a different number of bytes.
ULONG BilReadHostConfig(const BilRecord* r, ULONG slot, ULONG offset, ULONG length, void* buffer);
ULONG BilWriteHostConfig(const BilRecord* r, ULONG slot, ULONG offset, ULONG length, const void* buffer);
// First function on bus 0 with this class triple, or BIL_NO_SLOT.
ULONG BilFindPciFunction(const BilRecord* r, UCHAR baseClass, UCHAR subClass, UCHAR progIf, UCHAR header[16]);
ULONG BilEnableOwnBusMaster(const BilRecord* r);
