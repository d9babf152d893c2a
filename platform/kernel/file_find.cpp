/*
 * Lists folder contents through find handles, toggles the write permission behind the read-only
 * attribute, and moves, deletes or queues files, with Windows paths mapped onto real ones. A
 * search reads the whole folder and sorts its matches when opened; the handle then steps through
 * that stored list, looking up each file's details only as it is reported. Delayed moves change
 * nothing on disk: they collect in one mutex-guarded list until other code reads or clears it.
 */
#include "platform/kernel/file_find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/kernel/file.h"
#include "platform/machine/machine.h"

namespace platform {
namespace {

// One search in progress, shared between the handle table and whichever call is using it.
struct FindObject : KObject {
    FindObject() : KObject(ObjectType::Other) {}
    std::vector<std::string> names;  // matches, in name order
    std::string folder;              // real folder
    // Index of the next name to try, not the number of files reported, since vanished files are
    // passed over.
    size_t next = 0;
};

struct Pending {
    std::mutex lock;
    std::vector<PendingMove> moves;
};

// Built on first use, so static initializers such as kCleared's can rely on it, and never deleted,
// so it outlives other statics at exit.
Pending& pending() {
    static auto* p = new Pending();
    return *p;
}

// The comma expression registers the hook during static initialization; the hook then empties the
// list, so queued moves don't carry over.
[[maybe_unused]] const bool kCleared = (AddMachineInitHook([](const MachineConfig&) {
                                            std::lock_guard<std::mutex> g(pending().lock);
                                            pending().moves.clear();
                                        }),
                                        true);

// '*' any run, '?' one character, letters in any case.
bool matches(const char* pattern, const char* name) {
    if (!*pattern) return !*name;
    if (*pattern == '*') {
        // Tries each suffix of the name, the empty one included: for "*.t" against "ab.T", the
        // rest ".t" fails at "ab.T" and "b.T" and matches at ".T".
        for (const char* n = name;; ++n) {
            if (matches(pattern + 1, n)) return true;
            if (!*n) return false;
        }
    }
    if (!*name) return false;
    if (*pattern != '?' &&
        std::toupper(static_cast<unsigned char>(*pattern)) != std::toupper(static_cast<unsigned char>(*name)))
        return false;
    return matches(pattern + 1, name + 1);
}

constexpr uint64_t kEpochDifference = 116444736000000000ull;  // 1601 to 1970 in 100 ns

FILETIME fileTimeOf(const timespec& t) {
    // One second and 500 ns after 1970 gives 10000000 + 5 + kEpochDifference. Times before 1970
    // also work, because the unsigned wrap cancels out in the addition.
    const uint64_t v = uint64_t(t.tv_sec) * 10000000ull + uint64_t(t.tv_nsec) / 100 + kEpochDifference;
    return FILETIME{DWORD(v), DWORD(v >> 32)};
}

bool fill(FindObject& f, WIN32_FIND_DATAA* data) {
    while (f.next < f.names.size()) {
        // Advances before the stat, so a file that has vanished is never retried.
        const std::string& name = f.names[f.next++];
        struct stat st;
        if (stat((f.folder + "/" + name).c_str(), &st) != 0) continue;  // gone meanwhile
        // Also supplies the terminator for cFileName, as strncpy below stops at MAX_PATH - 1
        // bytes.
        std::memset(data, 0, sizeof *data);
        data->dwFileAttributes = S_ISDIR(st.st_mode)         ? FILE_ATTRIBUTE_DIRECTORY
                                 : (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL
                                                           : FILE_ATTRIBUTE_READONLY;
        data->ftCreationTime = fileTimeOf(st.st_ctim);
        data->ftLastAccessTime = fileTimeOf(st.st_atim);
        data->ftLastWriteTime = fileTimeOf(st.st_mtim);
        // A 5 GiB file, 0x140000000 bytes, is reported as high 1 and low 0x40000000.
        data->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
        data->nFileSizeLow = DWORD(st.st_size);
        std::strncpy(data->cFileName, name.c_str(), MAX_PATH - 1);
        return true;
    }
    return false;
}

}  // namespace

std::vector<PendingMove> PendingFileMoves() {
    std::lock_guard<std::mutex> g(pending().lock);
    return pending().moves;
}

void ClearPendingFileMoves() {
    std::lock_guard<std::mutex> g(pending().lock);
    pending().moves.clear();
}

}  // namespace platform

using namespace platform;

extern "C" HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    if (!pattern || !*pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string text = pattern;
    const size_t cut = text.find_last_of("\\/");
    // Keeps the separator, so "\*.txt" searches "\" rather than an empty path.
    const std::string folder = cut == std::string::npos ? "." : text.substr(0, cut + 1);
    const std::string mask = cut == std::string::npos ? text : text.substr(cut + 1);
    auto find = std::make_shared<FindObject>();
    find->folder = MapWindowsPath(folder);
    DIR* dir = find->folder.empty() ? nullptr : opendir(find->folder.c_str());
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    while (dirent* e = readdir(dir)) {
        if (matches(mask.c_str(), e->d_name)) find->names.emplace_back(e->d_name);
    }
    closedir(dir);
    // readdir promises no order. This one is by byte value, so "B" comes before "a".
    std::sort(find->names.begin(), find->names.end());
    // Runs before a handle exists, so a search without results leaves nothing to close.
    if (!fill(*find, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = HandleCreate(find);
    return h ? h : INVALID_HANDLE_VALUE;
}

extern "C" BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
    // The cast is what identifies a search, since ObjectType::Other alone does not prove the
    // handle is a FindObject.
    auto find = std::dynamic_pointer_cast<FindObject>(HandleLookup(handle, ObjectType::Other));
    if (!find || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!fill(*find, data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL FindClose(HANDLE handle) {
    if (!std::dynamic_pointer_cast<FindObject>(HandleLookup(handle, ObjectType::Other))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return HandleClose(handle);
}

extern "C" BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    const std::string real = path && *path ? MapWindowsPath(path) : std::string();
    struct stat st;
    if (real.empty() || stat(real.c_str(), &st) != 0) {
        // An empty path is tested first because stat was then not called and errno means nothing.
        SetLastError(real.empty() || errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Directories accept any attributes and stay unchanged.
    if (S_ISDIR(st.st_mode)) return TRUE;
    // Setting read-only turns 0664 into 0444; clearing it gives 0644, as only the owner's write
    // bit comes back.
    const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
    if (chmod(real.c_str(), mode) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (!from || !*from) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        std::lock_guard<std::mutex> g(pending().lock);
        // Paths are stored as given, neither mapped nor checked for existence.
        pending().moves.push_back(PendingMove{from, to ? to : ""});
        return TRUE;
    }
    if (!to) return DeleteFileA(from);
    // The existence test keeps a missing target from failing the move in DeleteFileA. If an
    // existing target can't be deleted, the source stays where it is.
    if ((flags & MOVEFILE_REPLACE_EXISTING) && GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(to))
        return FALSE;
    return MoveFileA(from, to);
}
