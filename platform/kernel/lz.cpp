/*
 * Implements the LZ file calls over ordinary Win32 file handles. LZOpenFileA opens the file and
 * enters its handle and real path in a locked table under a small number; LZCopy looks up both
 * numbers, reads the whole source into memory, expands it if it carries the SZDD magic, and writes
 * the result to the target. LZClose removes the entry and closes the handle.
 */
#include "platform/kernel/lz.h"

#include <mspack.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/kernel/process.h"

namespace platform {
namespace {

struct LzFile {
    HANDLE file;
    // Kept because libmspack's expander opens its input by path, not by handle.
    std::string realPath;
};

// LZ handles are small positive numbers, as the 16-bit API's were.
struct LzTable {
    std::mutex lock;
    std::map<INT, LzFile> files;
    // Counts up and is not wound back on close, so a closed number is not handed out again.
    INT next = 1;
};

LzTable& table() {
    static auto* t = new LzTable();
    return *t;
}

bool lookup(INT handle, LzFile* out) {
    std::lock_guard<std::mutex> g(table().lock);
    auto it = table().files.find(handle);
    if (it == table().files.end()) return false;
    *out = it->second;
    return true;
}

constexpr unsigned char kSzddMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

// Rewinds first, so a second LZCopy from the same source again reads it whole. A successful read
// of 0 bytes marks the end.
bool readAll(HANDLE file, std::vector<unsigned char>* out) {
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    unsigned char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) return false;
        if (got == 0) return true;
        out->insert(out->end(), chunk, chunk + got);
    }
}

// Expands an SZDD file into bytes through a scratch file of the real system.
bool expand(const std::string& realSource, std::vector<unsigned char>* out) {
    char scratch[] = "/tmp/hlx-lz-XXXXXX";
    const int fd = mkstemp(scratch);
    if (fd < 0) return false;
    // Only the unique name is wanted; the expander opens the path itself.
    close(fd);
    bool ok = false;
    if (msszdd_decompressor* szdd = mspack_create_szdd_decompressor(nullptr)) {
        ok = szdd->decompress(szdd, realSource.c_str(), scratch) == MSPACK_ERR_OK;
        mspack_destroy_szdd_decompressor(szdd);
    }
    if (ok) {
        FILE* f = std::fopen(scratch, "rb");
        ok = f != nullptr;
        if (f) {
            unsigned char chunk[65536];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
            std::fclose(f);
        }
    }
    // Reached whether or not the expansion worked, so the scratch file does not stay behind.
    unlink(scratch);
    return ok;
}

}  // namespace
}  // namespace platform

using namespace platform;

extern "C" INT LZOpenFileA(LPSTR fileName, OFSTRUCT* of, WORD style) {
    if (!fileName || !*fileName) return LZERROR_BADINHANDLE;
    const bool create = style & OF_CREATE;
    const DWORD access = create || (style & (OF_WRITE | OF_READWRITE)) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    HANDLE h = CreateFileA(fileName, access, FILE_SHARE_READ, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, 0);
    // Filled in before the result is checked, so the caller gets the path on failure too. Clearing
    // the struct first keeps a path cut by strncpy terminated.
    if (of) {
        std::memset(of, 0, sizeof *of);
        of->cBytes = sizeof *of;
        std::strncpy(of->szPathName, fileName, OFS_MAXPATHNAME - 1);
    }
    if (h == INVALID_HANDLE_VALUE) {
        if (of) of->nErrCode = static_cast<WORD>(GetLastError());
        return create ? LZERROR_BADOUTHANDLE : LZERROR_BADINHANDLE;
    }
    std::lock_guard<std::mutex> g(table().lock);
    const INT id = table().next++;
    table().files[id] = LzFile{h, MapWindowsPath(fileName)};
    return id;
}

extern "C" LONG LZCopy(INT source, INT target) {
    LzFile in, out;
    if (!lookup(source, &in)) return LZERROR_BADINHANDLE;
    if (!lookup(target, &out)) return LZERROR_BADOUTHANDLE;
    std::vector<unsigned char> bytes;
    if (!readAll(in.file, &bytes)) return LZERROR_READ;
    // The size test comes first, so a file shorter than the magic is copied as it is.
    if (bytes.size() >= sizeof kSzddMagic && std::memcmp(bytes.data(), kSzddMagic, sizeof kSzddMagic) == 0) {
        std::vector<unsigned char> expanded;
        // Works from the file on disk; the bytes already read served to recognise the format.
        if (!expand(in.realPath, &expanded)) return LZERROR_READ;
        bytes.swap(expanded);
    }
    DWORD written = 0;
    // Writes at the target's current position; a short write counts as a failure.
    if (!WriteFile(out.file, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written != bytes.size())
        return LZERROR_WRITE;
    return LONG(written);
}

extern "C" void LZClose(INT file) {
    LzFile f;
    {
        std::lock_guard<std::mutex> g(table().lock);
        auto it = table().files.find(file);
        if (it == table().files.end()) return;
        f = it->second;
        // Taken out under the lock, so of two closes of one number just one reaches CloseHandle.
        table().files.erase(it);
    }
    CloseHandle(f.file);
}

// The table still owns the handle; LZClose is what closes it.
extern "C" HANDLE LZFileHandle(INT file) {
    LzFile f;
    return lookup(file, &f) ? f.file : 0;
}
