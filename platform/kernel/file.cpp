/*
 * Carries out the Windows file calls on a POSIX file system: a Windows path becomes a real one,
 * the real call is made, and a failure's errno becomes a Win32 last error. Calls that take a path
 * map it through MapWindowsPath, which places the drives as folders under one root; calls that
 * take a handle find their FileObject through fileOf and work on its descriptor, which also holds
 * the file position. Reads, writes and flushes on pipe handles are passed to the pipe code first.
 * The root and the table of creation times are shared by the whole process, each under its own
 * lock.
 */
#include "platform/kernel/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/kernel/module.h"
#include "platform/kernel/file_find.h"
#include "platform/kernel/pipe.h"

namespace platform {
namespace {

// Owns the descriptor and closes it with the last reference. fileOf hands out a shared pointer, so
// a read in progress keeps the descriptor open even when another thread closes the handle
// meanwhile.
struct FileObject : KObject {
    FileObject(int f, DWORD a) : KObject(ObjectType::File), fd(f), access(a) {}
    ~FileObject() override { close(fd); }
    int fd;
    // Holds GENERIC_READ and GENERIC_WRITE bits: CreateFileA turns GENERIC_ALL into both, so the
    // later checks can test a single bit.
    DWORD access;
};

// Guards g_root and g_rootGiven. It is not recursive, so FileSystemRoot must not be called while
// it is held.
std::mutex g_rootLock;
std::string g_root;  // empty until first use
// Whether the drives were handed to the program (set, or inherited through
// the environment) rather than kept beside it by default.
bool g_rootGiven = false;

// The buffer doubles while getcwd reports it too small; for another failure, such as a deleted
// working folder, the answer is the relative ".".
std::string realCwd() {
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

// Makes the path and its missing parents, outermost first: "/a/b" gives mkdir "/a" and then
// "/a/b". The scan starts at 1 so that the leading slash does not yield an empty name. Results are
// not looked at, because a folder that is already there is the usual case.
void makeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

// The existing entry of `dir` that matches `name` without regard to case, or
// `name` itself: Windows names are case-blind, the real file system is not.
std::string matchComponent(const std::string& dir, const std::string& name) {
    struct stat st;
    // An exact match wins, which matters when "Readme" and "README" both exist; without one, the
    // first case-blind match in directory order is taken. lstat counts a link as an entry even
    // when its target is gone.
    if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
    DIR* d = opendir(dir.c_str());
    if (!d) return name;
    std::string found = name;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

DWORD errnoToWin32(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    // Opening a symlink with O_NOFOLLOW ends here, so a refused link reads as access denied.
    case ELOOP:
    case EROFS:
    case ENXIO:  // a FIFO without a reader, opened non-blocking
    case EBADF: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
    }
}

// Maps a path for an operation; false (ERROR_PATH_NOT_FOUND) for a path that
// has no real counterpart (empty, a UNC or device path).
bool mapPath(LPCSTR path, std::string* out) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    *out = MapWindowsPath(path);
    if (out->empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// For "/a/b/c" this checks that "/a/b" is a directory; a name directly under "/" has the root as
// its parent, which is there.
bool parentExists(const std::string& real) {
    size_t slash = real.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return true;
    struct stat st;
    return stat(real.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error of a failed operation on `real`: a missing parent directory is
// ERROR_PATH_NOT_FOUND, as Windows tells the two apart.
DWORD pathError(int e, const std::string& real) {
    // The error comes in as a value because the stat in parentExists may overwrite errno.
    if (e == ENOENT && !parentExists(real)) return ERROR_PATH_NOT_FOUND;
    return errnoToWin32(e);
}

std::shared_ptr<FileObject> fileOf(HANDLE h) { return HandleGet<FileObject>(h, ObjectType::File); }

// Opens per the disposition; *existed tells whether the file was there before.
int openForDisposition(const std::string& real, int flags, DWORD disposition, bool* existed) {
    *existed = false;
    switch (disposition) {
    case CREATE_NEW: return open(real.c_str(), flags | O_CREAT | O_EXCL, 0644);
    case OPEN_EXISTING: *existed = true; return open(real.c_str(), flags);
    case TRUNCATE_EXISTING: *existed = true; return open(real.c_str(), flags | O_TRUNC);
    default: break;
    }
    // CREATE_ALWAYS / OPEN_ALWAYS: create exclusively first, so that "existed"
    // is exact even when another process creates the file at the same time.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open(real.c_str(), flags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
        fd = open(real.c_str(), flags | (disposition == CREATE_ALWAYS ? O_TRUNC : 0));
        // ENOENT here means the file vanished between the two opens, so the next round tries to
        // create it again. A link to a missing target also lands here: the exclusive create sees
        // the link, the plain open finds no file.
        if (fd >= 0 || errno != ENOENT) {
            *existed = true;
            return fd;
        }
    }
    // Eight rounds without a result are reported as "file exists", so the loop cannot run on for
    // ever.
    errno = EEXIST;
    return -1;
}

}  // namespace

void SetFileSystemRoot(const std::string& path) {
    std::lock_guard<std::mutex> g(g_rootLock);
    // A relative root is fixed to the working folder of this moment, so a later change of folder
    // does not move the drives. Trailing slashes are then dropped because callers append "/C" and
    // the like.
    g_root = (!path.empty() && path[0] == '/') ? path : realCwd() + "/" + path;
    while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
    g_rootGiven = true;
}

std::string FileSystemRoot() {
    std::lock_guard<std::mutex> g(g_rootLock);
    if (g_root.empty()) {
        // A program started by another inherits its drives through the
        // environment; a program started alone keeps them beside itself.
        const char* inherited = std::getenv(kFileSystemRootVariable);
        // A relative value in the environment is ignored, as it would mean a different place in
        // each program's working folder. The choice is made once; g_root is not empty afterwards.
        g_rootGiven = inherited && inherited[0] == '/';
        g_root = g_rootGiven ? inherited : realCwd() + "/.hlxfs";
    }
    return g_root;
}

std::string CurrentDirectory() {
    // Called before the lock is taken, both because the lock is not recursive and because this
    // call may be what settles g_rootGiven.
    const std::string root = FileSystemRoot();
    bool given;
    {
        std::lock_guard<std::mutex> g(g_rootLock);
        given = g_rootGiven;
    }
    if (!given) return realCwd();
    // Drives handed to the program are all it has: a relative name must not
    // reach the folder the program happens to run in, which programs beside
    // it share (every test of a run works in one folder).
    const std::string c = root + "/C";
    makeDirs(c);
    return c;
}

// Turns a Windows path into a real one, or an empty string for a UNC or device path. With the root
// at /r, "c:\Temp\..\a.txt" becomes /r/C/a.txt: the letter is raised to a capital, "Temp" is
// pushed and popped again, and "a.txt" remains. "\x" belongs to drive C, a path starting with "/"
// is taken as a real one, and the rest is relative to CurrentDirectory. The drive's folder is made
// on the way; the file itself need not exist.
std::string MapWindowsPath(const std::string& path) {
    if (path.empty()) return {};
    std::string base;
    size_t restAt = 0;
    if (path[0] == '/') {
        base = "";
    } else if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        base = FileSystemRoot() + "/" + static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        makeDirs(base);
        // Skips the letter and colon. "C:foo" is read from the top of the drive, as no current
        // folder is kept per drive.
        restAt = 2;
    } else if (path[0] == '\\') {
        if (path.size() >= 2 && (path[1] == '\\' || path[1] == '/')) return {};  // UNC or device path
        base = FileSystemRoot() + "/C";
        makeDirs(base);
    } else {
        base = CurrentDirectory();
    }
    // Split into components; "." and ".." are resolved here so that ".." never
    // climbs out of a drive.
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = restAt; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (part == "..") {
                // With nothing left to pop, ".." is dropped, so the result stays below base.
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += path[i];
        }
    }
    std::string out = base;
    // Each component is matched inside the parent matched before it, so the order matters. From
    // the first missing component on, the caller's spelling is kept, which is how a new file gets
    // its name.
    for (const auto& p : parts) out += "/" + matchComponent(out.empty() ? "/" : out, p);
    return out.empty() ? "/" : out;
}

}  // namespace platform

using platform::FileObject;

// Checks the arguments, maps the path, opens it, and then judges the opened descriptor before
// making a handle. The share mode, security attributes and template handle are ignored. Each
// failure after the open has to close the descriptor until a FileObject owns it.
extern "C" HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags, HANDLE) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(access & (GENERIC_WRITE | GENERIC_ALL)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string real;
    if (!platform::mapPath(path, &real)) return INVALID_HANDLE_VALUE;
    bool wantRead = access & (GENERIC_READ | GENERIC_ALL);
    bool wantWrite = access & (GENERIC_WRITE | GENERIC_ALL);
    // Access with neither read nor write, as used to query a file, still needs a real mode and
    // gets O_RDONLY; the granted bits stay 0, so ReadFile refuses such a handle.
    int oflags = O_CLOEXEC | (wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY);
    bool noFollow = flags & FILE_FLAG_OPEN_REPARSE_POINT;
    // No-follow also opens non-blocking, so a FIFO planted at the path cannot
    // stall the open before the regular-file check refuses it.
    if (noFollow) oflags |= O_NOFOLLOW | O_NONBLOCK;
    bool existed = false;
    int fd = platform::openForDisposition(real, oflags, disposition, &existed);
    if (fd < 0) {
        int e = errno;
        SetLastError(platform::pathError(e, real));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Judged through the descriptor, not the path, so the object checked is the one that was
    // opened. The directory test is needed because a read-only open of a directory succeeds.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (noFollow && !S_ISREG(st.st_mode))) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK was wanted for the open alone; the handle's reads and writes go on in blocking
    // mode.
    if (noFollow) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    DWORD granted = (wantRead ? GENERIC_READ : 0) | (wantWrite ? GENERIC_WRITE : 0);
    HANDLE h = platform::HandleCreate(std::make_shared<FileObject>(fd, granted));
    if (!h) return INVALID_HANDLE_VALUE;  // the object closed the descriptor
    // Lets a caller that got a handle tell an opened file from a new one. OPEN_EXISTING sets
    // existed too but reports plain success, since there the file had to exist.
    bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

extern "C" BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, void* overlapped) {
    if (platform::IsPipeHandle(file)) return platform::PipeReadFile(file, buffer, bytesToRead, bytesRead, overlapped);
    if (bytesRead) *bytesRead = 0;
    auto f = platform::fileOf(file);
    if (!f) return FALSE;
    if (overlapped || (!buffer && bytesToRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(f->access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD done = 0;
    auto* out = static_cast<char*>(buffer);
    // read may return fewer bytes than asked before the end of the file, so the loop goes on until
    // the count is met or read returns 0. A signal just repeats the call.
    while (done < bytesToRead) {
        ssize_t n = read(f->fd, out + done, bytesToRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(platform::errnoToWin32(errno));
            // The bytes read before the error are still reported, as the file position has moved
            // past them.
            if (bytesRead) *bytesRead = done;
            return FALSE;
        }
        if (n == 0) break;  // end of file: success with fewer bytes
        done += static_cast<DWORD>(n);
    }
    if (bytesRead) *bytesRead = done;
    return TRUE;
}

extern "C" BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, void* overlapped) {
    if (platform::IsPipeHandle(file))
        return platform::PipeWriteFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
    if (bytesWritten) *bytesWritten = 0;
    auto f = platform::fileOf(file);
    if (!f) return FALSE;
    if (overlapped || (!buffer && bytesToWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(f->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < bytesToWrite) {
        ssize_t n = write(f->fd, in + done, bytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a full disk; going round again could loop without
        // end.
        if (n <= 0) {
            SetLastError(n < 0 ? platform::errnoToWin32(errno) : ERROR_DISK_FULL);
            if (bytesWritten) *bytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten) *bytesWritten = done;
    return TRUE;
}

extern "C" DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    auto f = platform::fileOf(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    if (method > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high word, the low word is unsigned; without one, the distance is sign-extended. So
    // 0xFFFFFFF0 alone moves back 16 bytes, with a high word of 0 it moves forward 4294967280, and
    // with a high word of -1 it is -16 again.
    int64_t move = distanceHigh
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : distance;
    int64_t from = 0;
    if (method == FILE_CURRENT) {
        from = lseek(f->fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st;
        // The size comes from fstat rather than a seek to the end, so a move refused below leaves
        // the position where it was.
        from = fstat(f->fd, &st) == 0 ? st.st_size : -1;
    }
    if (from < 0) {
        SetLastError(platform::errnoToWin32(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // From position 10, a move of -11 would end at -1 and is refused. The upper check compares
    // with INT64_MAX - move because adding first could overflow. A target past the end of the file
    // is allowed.
    if ((move < 0 && from + move < 0) || (move > 0 && from > INT64_MAX - move)) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t pos = lseek(f->fd, from + move, SEEK_SET);
    if (pos < 0) {
        SetLastError(platform::errnoToWin32(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // The position is returned in two halves: 5 GiB, 0x140000000, gives 1 here and 0x40000000 as
    // the result.
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    // A position whose low word is 0xFFFFFFFF is told from failure by the last error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(pos);
}

extern "C" BOOL SetEndOfFile(HANDLE file) {
    auto f = platform::fileOf(file);
    if (!f) return FALSE;
    if (!(f->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    // Cuts or extends the file at the current position, so callers seek first; an extended part
    // reads as zeros.
    if (pos < 0 || ftruncate(f->fd, pos) != 0) {
        SetLastError(platform::errnoToWin32(errno));
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    auto f = platform::fileOf(file);
    if (!f) return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        SetLastError(platform::errnoToWin32(errno));
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    // A file of 4294967295 bytes has the same low word as INVALID_FILE_SIZE, and the cleared error
    // is what tells them apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

extern "C" BOOL FlushFileBuffers(HANDLE file) {
    if (platform::IsPipeHandle(file)) return platform::PipeFlush(file);
    auto f = platform::fileOf(file);
    if (!f) return FALSE;
    if (!(f->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    fdatasync(f->fd);
    return TRUE;
}

extern "C" BOOL DeleteFileA(LPCSTR path) {
    std::string real;
    if (!platform::mapPath(path, &real)) return FALSE;
    struct stat st;
    // A read-only file stays until its attribute is cleared, as on Windows
    // (the real file system would let the owner unlink it).
    if (lstat(real.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // If lstat failed above, unlink meets the same missing path and supplies the error. For a
    // symlink, the link goes and its target stays.
    if (unlink(real.c_str()) != 0) {
        SetLastError(platform::pathError(errno, real));
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD GetFileAttributesA(LPCSTR path) {
    std::string real;
    if (!platform::mapPath(path, &real)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    // Follows links, unlike DeleteFileA, so a link reports its target and a dangling one counts as
    // not found.
    if (stat(real.c_str(), &st) != 0) {
        SetLastError(platform::pathError(errno, real));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

extern "C" BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    std::string real;
    if (!platform::mapPath(path, &real)) return FALSE;
    if (mkdir(real.c_str(), 0755) != 0) {
        int e = errno;
        // A missing parent is what ENOENT means here, since the new folder itself is expected to
        // be absent. An existing name gets ERROR_ALREADY_EXISTS, not the ERROR_FILE_EXISTS that
        // errnoToWin32 would give.
        SetLastError(e == EEXIST ? ERROR_ALREADY_EXISTS : e == ENOENT ? ERROR_PATH_NOT_FOUND : platform::errnoToWin32(e));
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL RemoveDirectoryA(LPCSTR path) {
    std::string real;
    if (!platform::mapPath(path, &real)) return FALSE;
    if (rmdir(real.c_str()) != 0) {
        SetLastError(platform::pathError(errno, real));
        return FALSE;
    }
    return TRUE;
}

// Copies the contents through a 64 KiB buffer. The source's permissions and times are not carried
// over: a new target gets mode 0644 less the umask.
extern "C" BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    std::string src, dst;
    if (!platform::mapPath(from, &src) || !platform::mapPath(to, &dst)) return FALSE;
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetLastError(platform::pathError(errno, src));
        return FALSE;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), 0644);
    if (out < 0) {
        int e = errno;
        close(in);
        SetLastError(platform::pathError(e, dst));
        return FALSE;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take part of the block, so w moves on by what was taken until all n bytes are
        // out.
        for (ssize_t w = 0; w < n;) {
            ssize_t k = write(out, buf + w, static_cast<size_t>(n - w));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) {
                ok = false;
                break;
            }
            w += k;
        }
        if (!ok) break;
    }
    // Saved first, because the two closes and the unlink may overwrite it.
    int e = errno;
    close(in);
    close(out);
    if (!ok) {
        unlink(dst.c_str());
        SetLastError(platform::errnoToWin32(e));
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL MoveFileA(LPCSTR from, LPCSTR to) {
    std::string src, dst;
    if (!platform::mapPath(from, &src) || !platform::mapPath(to, &dst)) return FALSE;
    // MoveFile never replaces an existing target.
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) != 0) {
        int e = errno;
        // EEXIST is the refused replacement. A move between file systems fails with
        // ERROR_NOT_SAME_DEVICE rather than turning into a copy.
        SetLastError(e == EEXIST ? ERROR_ALREADY_EXISTS : platform::pathError(e, e == ENOENT ? src : dst));
        return FALSE;
    }
    return TRUE;
}

namespace {
// Copies `text` when it fits; else returns the size needed with the terminator.
DWORD copyOut(const std::string& text, DWORD size, LPSTR buffer) {
    // "abc" needs a size of 4: with 3 the result is 4 and the buffer is untouched, with 4 the
    // result is 3. A result below the size given therefore means success.
    if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}
}  // namespace

extern "C" DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    // The answer is a real path, not a drive path; starting with "/", it is taken as it stands
    // when passed back to MapWindowsPath.
    return copyOut(platform::CurrentDirectory(), size, buffer);
}

extern "C" DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    static constexpr char kTemp[] = "C:\\WINDOWS\\TEMP\\";
    // Made on each call, so a caller can create files there at once.
    platform::makeDirs(platform::MapWindowsPath(kTemp));
    return copyOut(kTemp, size, buffer);
}

extern "C" UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    constexpr UINT kLength = sizeof(platform::kWindowsDirectory) - 1;
    // kLength leaves out the terminator, so a buffer of exactly kLength is one byte short.
    if (!buffer || size <= kLength) return kLength + 1;
    std::memcpy(buffer, platform::kWindowsDirectory, kLength + 1);
    return kLength;
}

namespace {
// A miss leaves a last error behind; OpenFile sets its own on each way out, so that one does not
// show.
bool isPlainFile(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The record may be null, since OpenFile comes here to refuse a null one.
HFILE openFileFails(OFSTRUCT* of, DWORD error) {
    if (of) of->nErrCode = static_cast<WORD>(error);
    SetLastError(error);
    return HFILE_ERROR;
}
}  // namespace

// Answers whether a file exists and where; styles without OF_EXIST are refused. A bare name is
// looked for in the current, the Windows and then the system directory, a relative name with a
// folder in the current directory alone, and a rooted name as given. The first plain file found
// ends the search.
extern "C" HFILE OpenFile(LPCSTR fileName, OFSTRUCT* of, UINT style) {
    if (!fileName || !of) return openFileFails(of, ERROR_INVALID_PARAMETER);
    std::memset(of, 0, sizeof *of);
    of->cBytes = sizeof(OFSTRUCT);
    of->fFixedDisk = 1;
    if (!(style & OF_EXIST)) return openFileFails(of, ERROR_NOT_SUPPORTED);
    const std::string name = fileName;
    if (name.empty()) return openFileFails(of, ERROR_FILE_NOT_FOUND);
    std::vector<std::string> candidates;
    const bool hasPath = name.find_first_of("\\/:") != std::string::npos;
    const bool rooted = name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':');
    if (rooted) {
        candidates.push_back(name);
    } else {
        candidates.push_back(platform::CurrentDirectory() + "/" + name);
        if (!hasPath) {
            char system[260];
            GetSystemDirectoryA(system, sizeof system);
            candidates.push_back(std::string(platform::kWindowsDirectory) + "\\" + name);
            candidates.push_back(std::string(system) + "\\" + name);
        }
    }
    for (const std::string& c : candidates) {
        if (!isPlainFile(c)) continue;
        // The terminator has to fit as well, so a path of OFS_MAXPATHNAME characters is already
        // too long. The search stops with an error here instead of trying the next candidate.
        if (c.size() >= OFS_MAXPATHNAME) return openFileFails(of, ERROR_FILENAME_EXCED_RANGE);
        std::memcpy(of->szPathName, c.c_str(), c.size() + 1);
        SetLastError(ERROR_SUCCESS);
        // Just a sign of success: no file was opened, so there is nothing to close.
        return 1;
    }
    return openFileFails(of, ERROR_FILE_NOT_FOUND);
}

// ---- file times ----
// Last-access and last-write times are the real file's; the creation time
// is the one SetFileTime gave, else the real file's status-change time.
namespace platform {
namespace {

constexpr uint64_t kFileTimeEpoch = 116444736000000000ull;  // 1601 to 1970 in 100 ns

FILETIME toFileTime(const timespec& t) {
    // One second and 500 ns give 10000000 + 5 units after the epoch. A time before 1970 works too:
    // the negative seconds wrap around in unsigned arithmetic, and adding the epoch wraps them
    // back.
    const uint64_t v = uint64_t(t.tv_sec) * 10000000ull + uint64_t(t.tv_nsec) / 100 + kFileTimeEpoch;
    return FILETIME{DWORD(v), DWORD(v >> 32)};
}

timespec toTimespec(const FILETIME& f) {
    const uint64_t v = (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    // Times before 1970 become 1970 here, since the unsigned subtraction would otherwise wrap to a
    // huge value.
    const uint64_t since = v > kFileTimeEpoch ? v - kFileTimeEpoch : 0;
    return timespec{time_t(since / 10000000ull), long(since % 10000000ull) * 100};
}

// Keyed by device and inode rather than by path, so a creation time follows its file through a
// rename and is the same for each handle on it. The table lives in memory and goes with the
// process.
struct CreationTimes {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, FILETIME> times;
};
CreationTimes& creationTimes() {
    static auto* c = new CreationTimes();
    return *c;
}

}  // namespace
}  // namespace platform

extern "C" BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    auto f = platform::fileOf(file);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (creation) {
        *creation = platform::toFileTime(st.st_ctim);
        auto& c = platform::creationTimes();
        std::lock_guard<std::mutex> g(c.lock);
        auto it = c.times.find({st.st_dev, st.st_ino});
        if (it != c.times.end()) *creation = it->second;
    }
    if (lastAccess) *lastAccess = platform::toFileTime(st.st_atim);
    if (lastWrite) *lastWrite = platform::toFileTime(st.st_mtim);
    return TRUE;
}

extern "C" BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                            const FILETIME* lastWrite) {
    auto f = platform::fileOf(file);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // UTIME_OMIT tells futimens to leave that time alone, so a null argument changes nothing.
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (lastAccess) times[0] = platform::toTimespec(*lastAccess);
    if (lastWrite) times[1] = platform::toTimespec(*lastWrite);
    if (futimens(f->fd, times) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Recorded after futimens has succeeded, so a failed call leaves the creation time as it was.
    if (creation) {
        auto& c = platform::creationTimes();
        std::lock_guard<std::mutex> g(c.lock);
        c.times[{st.st_dev, st.st_ino}] = *creation;
    }
    return TRUE;
}
