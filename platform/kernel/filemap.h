// File mappings backed by the paging file. One section per name, shared by
// every simulated process; each view is its own address range in the low arena
// over the section's one backing, so views in one or several processes see each
// other's writes. A SEC_RESERVE section starts with no page committed;
// VirtualAlloc(MEM_COMMIT) inside any view commits the pages for the section,
// hence in every view.
#pragma once

#include "platform/core/types.h"
#include "platform/kernel/sync.h"

constexpr DWORD SEC_RESERVE = 0x04000000;
constexpr DWORD SEC_COMMIT = 0x08000000;

constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;

extern "C" {
// Only paging-file sections (file == INVALID_HANDLE_VALUE); a real file gives
// ERROR_NOT_SUPPORTED. Opening an existing name returns a handle to it with
// ERROR_ALREADY_EXISTS (its size stays); a name held by another kind of
// object (an event, a mutex) gives ERROR_INVALID_HANDLE. `security` is ignored.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name);
// NULL with ERROR_FILE_NOT_FOUND when no section has the name.
HANDLE OpenFileMappingA(DWORD access, BOOL inheritHandle, LPCSTR name);
// Maps `bytes` (0: to the end) from a 64 KiB-aligned offset; NULL with
// ERROR_MAPPED_ALIGNMENT, ERROR_ACCESS_DENIED (past the end, write access to a
// read-only section, or FILE_MAP_COPY alone: no copy-on-write views) or
// ERROR_NOT_ENOUGH_MEMORY.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
// `base` must be a view's base address in the calling process.
BOOL UnmapViewOfFile(LPCVOID base);
BOOL FlushViewOfFile(LPCVOID address, SIZE_T bytes);
}
