// Listing, attributes, moves and times of files on the simulated drives
// (paths as file.h maps them).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/types.h"
#include "platform/kernel/module.h"

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320);
static_assert(offsetof(WIN32_FIND_DATAA, cFileName) == 44);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

extern "C" {
// The first file of a folder matching the last component's pattern ('*' any
// run, '?' one character, any case); INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND when none does (ERROR_PATH_NOT_FOUND without the folder).
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
// The next match, in name order; FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);
// FILE_ATTRIBUTE_READONLY is kept (a read-only file cannot be deleted or
// written: ERROR_ACCESS_DENIED); the other bits are accepted.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
// A move or rename, or with MOVEFILE_DELAY_UNTIL_REBOOT the move (a NULL
// target: the deletion) is put on the machine's pending list instead.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
// Creation, last-access and last-write times of an open file (any may be NULL).
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
}

namespace platform {

// A move the machine does at its next start: `to` empty for a deletion.
struct PendingMove {
    std::string from;
    std::string to;
};
std::vector<PendingMove> PendingFileMoves();
void ClearPendingFileMoves();

}  // namespace platform
