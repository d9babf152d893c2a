// Files. Windows paths map onto the real file system:
//   "C:\dir\f.txt" -> <root>/C/dir/f.txt  (root: SetFileSystemRoot, default $HLX_FS_ROOT if it
//                                      names an absolute path, else <cwd>/.hlxfs)
//   "\dir\f.txt"   -> <root>/C/dir/f.txt  (the current drive is C:)
//   "dir\f.txt"    -> <current directory>/dir/f.txt: <root>/C when the root was set or
//                                      inherited, else the real current directory
//   "/abs/path"    -> itself (a real path, as GetCurrentDirectoryA reports it)
// Backslashes become slashes, and each existing component is matched without
// regard to case, as on Windows. Reads and writes are synchronous.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/types.h"
#include "platform/kernel/sync.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_ALL = 0x10000000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
// Here: open or create a regular file only, and never follow a symbolic link
// at the last path component (the open fails with ERROR_ACCESS_DENIED instead).
// Meant for log files written into places other users can reach.
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;

using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;
constexpr UINT OF_EXIST = 0x4000;
constexpr UINT OFS_MAXPATHNAME = 128;

struct OFSTRUCT {
    BYTE cBytes;  // sizeof(OFSTRUCT)
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
};
static_assert(sizeof(OFSTRUCT) == 136);
static_assert(offsetof(OFSTRUCT, nErrCode) == 2);
static_assert(offsetof(OFSTRUCT, szPathName) == 8);
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;

extern "C" {
// `security` and `templateFile` are accepted and ignored.
// Opening an existing file with CREATE_ALWAYS or OPEN_ALWAYS succeeds with
// ERROR_ALREADY_EXISTS as the last error (0 otherwise).
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// `overlapped` must be NULL (no asynchronous I/O here).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, void* overlapped);
// New position's low word; INVALID_SET_FILE_POINTER with the last error set on failure
// (ERROR_NEGATIVE_SEEK before the start). With `distanceHigh` the move is 64-bit.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
// Cuts or extends the file at the current position.
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL FlushFileBuffers(HANDLE file);
BOOL DeleteFileA(LPCSTR path);
DWORD GetFileAttributesA(LPCSTR path);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR path);
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// The real current directory (a real path; see above). Returns its length, or
// the size needed with the terminator when the buffer is too short.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
// "C:\WINDOWS\TEMP\" (created on demand); same size rule as GetCurrentDirectoryA.
DWORD GetTempPathA(DWORD size, LPSTR buffer);
// "C:\WINDOWS": its length, or the size needed with the terminator when
// `size` is too small (the buffer is then left alone).
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
// Only OF_EXIST is offered (other styles: HFILE_ERROR, ERROR_NOT_SUPPORTED).
// A name without a path is looked for in the current directory, then the
// Windows directory, then the system directory. Found: 1, with `of`'s path
// set to where it was found. Not found: HFILE_ERROR, with the error in the
// last error and `nErrCode`. A path too long for `szPathName`:
// ERROR_FILENAME_EXCED_RANGE.
HFILE OpenFile(LPCSTR fileName, OFSTRUCT* of, UINT style);
}

namespace platform {

constexpr char kWindowsDirectory[] = "C:\\WINDOWS";

// The environment variable that hands a program's drives to the programs it starts.
constexpr char kFileSystemRootVariable[] = "HLX_FS_ROOT";
// Where drive paths live; created on first use.
void SetFileSystemRoot(const std::string& path);
std::string FileSystemRoot();
// The real path a Windows path maps to (see the header comment).
std::string MapWindowsPath(const std::string& path);
// The real folder relative paths start from (what GetCurrentDirectoryA reports).
std::string CurrentDirectory();

}  // namespace platform
