/*
 * Answers the Windows version-information calls from two sources: entries registered by path, and
 * a version structure exported as a symbol by a module's ELF file. findVersion picks the source
 * and fills a FileVersionInfo, which buildBlock serialises into a tree of length-prefixed nodes.
 * The size call and the fetch call each repeat that work, with nothing cached between them.
 * VerQueryValueA uses neither source: it walks a block the caller already holds and returns
 * pointers into it. The registered entries are the only shared state and have their own lock.
 */
#include "platform/kernel/version.h"

#include <elf.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/kernel/file.h"
#include "platform/kernel/module.h"

namespace platform {
namespace {

constexpr size_t kMaxText = 255;  // longer registered texts are cut

// Makes lookups ignore case and slash direction: "C:/Game/HL.DLL" becomes "c:\game\hl.dll".
// Relative parts are not resolved, so a query must otherwise spell the path as it was registered.
// The unsigned char cast is needed because tolower is undefined for negative values.
std::string pathKey(const std::string& path) {
    std::string k = path;
    for (char& c : k) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

struct Registered {
    std::mutex lock;
    std::map<std::string, FileVersionInfo> files;
};
// Never freed, so it stays usable during static initialisation and exit.
Registered& registered() {
    static Registered* r = new Registered();
    return *r;
}

// Reads a defined dynamic symbol's bytes from a shared library's file, bounds
// checked throughout: the file is data here, nothing of it runs.
bool readElfSymbol(const std::string& path, const char* name, void* out, size_t size) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    void* map = MAP_FAILED;
    size_t fileSize = 0;
    // A file shorter than the ELF header is refused here, which lets the header be read below
    // without another check.
    if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        fileSize = static_cast<size_t>(st.st_size);
        map = mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (map == MAP_FAILED) return false;
    const auto* base = static_cast<const uint8_t*>(map);
    // Compares by subtraction because off + len could wrap in 64 bits. With a file of 100 bytes,
    // offset 90 and length 20, 20 <= 10 fails.
    auto inFile = [&](uint64_t off, uint64_t len) { return off <= fileSize && len <= fileSize - off; };
    bool found = false;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    // The entry sizes must equal the host's structures because both tables are indexed as plain
    // arrays. Both must also lie wholly inside the file before either is touched.
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
        eh->e_shentsize == sizeof(Elf64_Shdr) && eh->e_phentsize == sizeof(Elf64_Phdr) &&
        inFile(eh->e_shoff, uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr)) &&
        inFile(eh->e_phoff, uint64_t(eh->e_phnum) * sizeof(Elf64_Phdr))) {
        const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
        const auto* ph = reinterpret_cast<const Elf64_Phdr*>(base + eh->e_phoff);
        for (unsigned i = 0; i < eh->e_shnum && !found; ++i) {
            // For a dynamic symbol table, sh_link is the index of the section holding its names,
            // so it is range-checked before use.
            if (sh[i].sh_type != SHT_DYNSYM || sh[i].sh_link >= eh->e_shnum) continue;
            const Elf64_Shdr& strs = sh[sh[i].sh_link];
            if (!inFile(sh[i].sh_offset, sh[i].sh_size) || !inFile(strs.sh_offset, strs.sh_size)) continue;
            const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
            const char* names = reinterpret_cast<const char*>(base + strs.sh_offset);
            size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
            size_t nameLen = std::strlen(name);
            for (size_t s = 0; s < count; ++s) {
                const Elf64_Sym& sym = syms[s];
                // Skips undefined symbols and those smaller than the caller's structure. The name
                // must fit in the string table with its terminator, and comparing nameLen + 1
                // bytes stops a longer name with the same beginning from matching.
                if (sym.st_shndx == SHN_UNDEF || sym.st_size < size || sym.st_name >= strs.sh_size ||
                    strs.sh_size - sym.st_name <= nameLen ||
                    std::memcmp(names + sym.st_name, name, nameLen + 1) != 0)
                    continue;
                // The symbol's address is a load address; its bytes lie in the
                // file part of the PT_LOAD segment that covers it.
                for (unsigned p = 0; p < eh->e_phnum; ++p) {
                    // Tests against p_filesz, so zero-filled data that exists only in memory is
                    // refused. With p_vaddr 0x1000, p_filesz 0x200 and a symbol at 0x11F0, 0x10
                    // bytes remain and a size of 0x20 is rejected.
                    if (ph[p].p_type != PT_LOAD || sym.st_value < ph[p].p_vaddr ||
                        sym.st_value - ph[p].p_vaddr > ph[p].p_filesz ||
                        size > ph[p].p_filesz - (sym.st_value - ph[p].p_vaddr))
                        continue;
                    // Turns the address into a file offset: a symbol at 0x4010 in a segment loaded
                    // at 0x4000 from offset 0x3000 is at 0x3010.
                    uint64_t off = ph[p].p_offset + (sym.st_value - ph[p].p_vaddr);
                    if (inFile(off, size)) {
                        std::memcpy(out, base + off, size);
                        found = true;
                    }
                    break;
                }
                // The first symbol of that name settles the search of this table, whether or not
                // its bytes could be read.
                break;
            }
        }
    }
    munmap(map, fileSize);
    return found;
}

// The source is a fixed-size array that may be full to its last byte without a terminator, hence
// the bounded length.
void setText(std::string* out, const char* text, size_t cap) { *out = std::string(text, strnlen(text, cap)); }

// 0 when `path` has a version (in *info), else the error to report.
DWORD findVersion(const std::string& path, FileVersionInfo* info) {
    {
        // A registered entry wins over a module at the same path. The inner scope releases the
        // lock before the file work below.
        Registered& r = registered();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.files.find(pathKey(path));
        if (it != r.files.end()) {
            *info = it->second;
            return ERROR_SUCCESS;
        }
    }
    std::string module = FindModuleFile(path);
    if (!module.empty()) {
        // The exact size is required as well as the signature, so a structure of another layout
        // counts as no version resource instead of being misread.
        HlxVersionResource res;
        if (!readElfSymbol(module, HLX_VERSION_SYMBOL, &res, sizeof res) || res.signature != kHlxVersionSignature ||
            res.size != sizeof res)
            return ERROR_RESOURCE_TYPE_NOT_FOUND;
        std::copy(std::begin(res.fileVersion), std::end(res.fileVersion), info->fileVersion);
        // The numeric product version repeats the file version; only the product text is read
        // separately.
        std::copy(std::begin(res.fileVersion), std::end(res.fileVersion), info->productVersion);
        info->fileType = VFT_DLL;
        setText(&info->fileVersionText, res.fileVersionText, sizeof res.fileVersionText);
        setText(&info->companyName, res.companyName, sizeof res.companyName);
        setText(&info->fileDescription, res.fileDescription, sizeof res.fileDescription);
        setText(&info->productName, res.productName, sizeof res.productName);
        setText(&info->productVersionText, res.productVersionText, sizeof res.productVersionText);
        info->internalName = ModuleKey(path);
        info->originalFilename = info->internalName + ".dll";
        return ERROR_SUCCESS;
    }
    struct stat st;
    std::string real = MapWindowsPath(path);
    // Separates a file that exists without version data from a path that leads nowhere.
    if (!real.empty() && stat(real.c_str(), &st) == 0) return ERROR_RESOURCE_TYPE_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

// The version block: nodes {WORD length, WORD valueLength, WORD type, key,
// pad, value, pad, children}, each aligned to 4 bytes from the block's start.
class BlockWriter {
public:
    // Writes a header, key and value, leaving the length as 0 for end() to fill in. valueLength is
    // what the header states and valueBytes what is copied. It returns an offset rather than a
    // pointer because the vector may move as it grows.
    size_t begin(const char* key, const void* value, size_t valueLength, size_t valueBytes, bool text) {
        size_t start = out_.size();
        put16(0);
        put16(static_cast<uint16_t>(valueLength));
        put16(text ? 1 : 0);
        out_.insert(out_.end(), key, key + std::strlen(key) + 1);
        pad();
        const auto* v = static_cast<const uint8_t*>(value);
        out_.insert(out_.end(), v, v + valueBytes);
        pad();
        return start;
    }
    // The length runs to the current end of the output, so children must be ended before their
    // parent. A node begun at 100 and ended at 500 is 400 bytes, stored as 0x90, 0x01. Padding is
    // included, which keeps the next sibling aligned.
    void end(size_t start) {
        size_t length = out_.size() - start;
        out_[start] = static_cast<uint8_t>(length);
        out_[start + 1] = static_cast<uint8_t>(length >> 8);
    }
    void text(const char* key, const std::string& value) {
        // The cut keeps the whole block far below the 65,535 bytes a WORD length can express. The
        // stated value length includes the terminator, so "1.2" is stored as 4.
        std::string v = value.substr(0, kMaxText);
        end(begin(key, v.c_str(), v.size() + 1, v.size() + 1, true));
    }
    std::vector<uint8_t>& bytes() { return out_; }

private:
    void put16(uint16_t v) {
        out_.push_back(static_cast<uint8_t>(v));
        out_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void pad() {
        while (out_.size() % 4) out_.push_back(0);
    }
    std::vector<uint8_t> out_;
};

std::vector<uint8_t> buildBlock(const FileVersionInfo& info) {
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = DWORD(info.fileVersion[0]) << 16 | info.fileVersion[1];
    fixed.dwFileVersionLS = DWORD(info.fileVersion[2]) << 16 | info.fileVersion[3];
    fixed.dwProductVersionMS = DWORD(info.productVersion[0]) << 16 | info.productVersion[1];
    fixed.dwProductVersionLS = DWORD(info.productVersion[2]) << 16 | info.productVersion[3];
    fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
    fixed.dwFileOS = VOS_NT_WINDOWS32;
    fixed.dwFileType = info.fileType;

    BlockWriter w;
    size_t root = w.begin("VS_VERSION_INFO", &fixed, sizeof fixed, sizeof fixed, false);
    size_t strings = w.begin("StringFileInfo", nullptr, 0, 0, true);
    char table[9];
    // The table's key is language then code page, four hex digits each: 0x0409 and 1252 give
    // "040904E4", and the ninth byte holds the terminator.
    std::snprintf(table, sizeof table, "%04X%04X", info.language, info.codePage);
    size_t tableNode = w.begin(table, nullptr, 0, 0, true);
    const std::pair<const char*, const std::string*> texts[] = {
        {"CompanyName", &info.companyName},         {"FileDescription", &info.fileDescription},
        {"FileVersion", &info.fileVersionText},     {"InternalName", &info.internalName},
        {"OriginalFilename", &info.originalFilename}, {"ProductName", &info.productName},
        {"ProductVersion", &info.productVersionText},
    };
    // Empty texts get no node, so a query for one fails as not found instead of returning an empty
    // string.
    for (const auto& [key, value] : texts)
        if (!value->empty()) w.text(key, *value);
    w.end(tableNode);
    w.end(strings);
    size_t vars = w.begin("VarFileInfo", nullptr, 0, 0, true);
    // Must hold the same pair as the table's key, since callers read it to build the path of the
    // string table.
    const WORD translation[2] = {info.language, info.codePage};
    w.end(w.begin("Translation", translation, sizeof translation, sizeof translation, false));
    w.end(vars);
    w.end(root);
    // bytes() returns a reference, so without the move the block would be copied.
    return std::move(w.bytes());
}

// One parsed node of a version block; false when it does not fit in `limit`.
struct Node {
    // The pointers lead into the parsed block, so a node is usable only while that block exists.
    const uint8_t* start;
    size_t length;
    const char* key;
    const uint8_t* value;
    size_t valueLength;
    bool text;
    size_t children;  // offset of the first child from `start`
};

// Rounds up to a multiple of 4: 22 becomes 24 and 24 stays.
size_t align4(size_t v) { return (v + 3) & ~size_t(3); }

bool parseNode(const uint8_t* start, size_t limit, Node* n) {
    if (limit < 6) return false;
    n->start = start;
    n->length = start[0] | size_t(start[1]) << 8;
    n->valueLength = start[2] | size_t(start[3]) << 8;
    n->text = (start[4] | start[5] << 8) == 1;
    // Seven is the least a node can be: six header bytes and the terminator of an empty key.
    if (n->length < 7 || n->length > limit) return false;
    n->key = reinterpret_cast<const char*>(start + 6);
    size_t keyLength = strnlen(n->key, n->length - 6);
    if (keyLength == n->length - 6) return false;  // unterminated key
    // For "VS_VERSION_INFO", 6 + 15 + 1 = 22, so the value starts at 24. Aligning from the node's
    // start suffices because nodes themselves begin on 4-byte boundaries.
    size_t valueAt = align4(6 + keyLength + 1);
    if (valueAt + n->valueLength > n->length) return false;
    n->value = start + valueAt;
    // May equal or pass the node's length when there are no children; the loop in findChild then
    // does not run.
    n->children = align4(valueAt + n->valueLength);
    return true;
}

bool findChild(const Node& parent, const std::string& key, Node* out) {
    // `out` also serves as the cursor: its length leads to the next sibling. parseNode accepts no
    // length below 7, so the offset always advances. On failure `out` may hold the last sibling
    // visited.
    for (size_t at = parent.children; at < parent.length; at = align4(at + out->length)) {
        if (!parseNode(parent.start + at, parent.length - at, out)) return false;
        if (strcasecmp(out->key, key.c_str()) == 0) return true;
    }
    return false;
}

}  // namespace

void RegisterFileVersion(const std::string& windowsPath, const FileVersionInfo& info) {
    Registered& r = registered();
    std::lock_guard<std::mutex> g(r.lock);
    // Replaces an earlier entry for the same path.
    r.files[pathKey(windowsPath)] = info;
}

void UnregisterFileVersion(const std::string& windowsPath) {
    Registered& r = registered();
    std::lock_guard<std::mutex> g(r.lock);
    // Does nothing for an unknown path. Afterwards findVersion falls back to the module or file
    // there.
    r.files.erase(pathKey(windowsPath));
}

}  // namespace platform

extern "C" DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) {
    if (handle) *handle = 0;
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    platform::FileVersionInfo info;
    // findVersion returns 0 on success, so the branch is entered only with an error to report.
    if (DWORD error = platform::findVersion(path, &info)) {
        SetLastError(error);
        return 0;
    }
    return static_cast<DWORD>(platform::buildBlock(info).size());
}

extern "C" BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data) {
    if (!path || !*path || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::FileVersionInfo info;
    if (DWORD error = platform::findVersion(path, &info)) {
        SetLastError(error);
        return FALSE;
    }
    std::vector<uint8_t> block = platform::buildBlock(info);
    // Checked before any copying, so a buffer that is too small is left untouched. This can happen
    // after a correct size call if the path was registered with longer texts in the meantime.
    if (size < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

extern "C" BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length) {
    if (!block || !subBlock || !value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *value = nullptr;
    if (length) *length = 0;
    const auto* start = static_cast<const uint8_t*>(block);
    platform::Node node;
    // The root's own length bounds every read below.
    size_t rootLength = start[0] | size_t(start[1]) << 8;
    if (!platform::parseNode(start, rootLength, &node) || std::strcmp(node.key, "VS_VERSION_INFO") != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::string path = subBlock;
    size_t at = 0;
    // Descends one node per path part: "\StringFileInfo\040904E4\CompanyName" takes three steps.
    // Empty parts are skipped, so "\" stays at the root and yields its VS_FIXEDFILEINFO.
    while (at < path.size()) {
        size_t next = path.find('\\', at);
        if (next == std::string::npos) next = path.size();
        if (next > at) {
            // A separate node is needed because findChild overwrites its output while still
            // reading the parent.
            platform::Node child;
            if (!platform::findChild(node, path.substr(at, next - at), &child)) {
                SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
                return FALSE;
            }
            node = child;
        }
        at = next + 1;
    }
    // Pure containers such as "\StringFileInfo" are found but carry no value, so they fail like a
    // missing name.
    if (node.valueLength == 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return FALSE;
    }
    *value = const_cast<uint8_t*>(node.value);
    // The length is as stored in the node, so for texts it counts the terminator. The returned
    // pointer lies inside the caller's block and must not be freed on its own.
    if (length) *length = static_cast<UINT>(node.valueLength);
    return TRUE;
}
