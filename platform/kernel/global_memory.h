// Global memory blocks: the clipboard-era allocator that data objects and
// shell records still pass around. A fixed block's handle is its address;
// a moveable block is reached through GlobalLock, which counts locks.
// Blocks come from the process heap, so they lie below 4 GiB.
#pragma once

#include "platform/core/types.h"

using HGLOBAL = HANDLE;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
// GlobalFlags' lock count mask.
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

extern "C" {
// 0 with ERROR_INVALID_PARAMETER for flags other than the ones above, or
// ERROR_NOT_ENOUGH_MEMORY. A size of 0 gives a 0-byte block.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address (a moveable block's lock count goes up); null with
// ERROR_INVALID_HANDLE for a handle that is not a live block.
LPVOID GlobalLock(HGLOBAL block);
// TRUE while the block stays locked; FALSE with ERROR_SUCCESS when the
// count reaches 0, with ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL block);
// 0 on success; the handle back with ERROR_INVALID_HANDLE for a bad one.
HGLOBAL GlobalFree(HGLOBAL block);
// The size asked for; 0 with ERROR_INVALID_HANDLE for a bad handle.
SIZE_T GlobalSize(HGLOBAL block);
// The lock count in the low byte; GMEM_INVALID_HANDLE for a bad handle.
UINT GlobalFlags(HGLOBAL block);
// The handle of a block from its address (fixed or locked moveable).
HGLOBAL GlobalHandle(LPCVOID memory);
}

constexpr DWORD ERROR_NOT_LOCKED = 158;
