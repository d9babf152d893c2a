/*
 * Answers and edits INI-style text files through the platform's own file calls. Each request reads
 * the whole file again and parses it into a list of lines, so nothing is cached between calls.
 * Reads then search that list for a section and key, while writes change the list and put the
 * entire file back. A single mutex covers each request from the read to the end. It is not
 * recursive, so the integer reader, which goes through the string reader, must not take it.
 */
#include "platform/kernel/profile.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/kernel/file.h"
#include "platform/kernel/process.h"

namespace platform {
namespace {

// One writer at a time: a write reads the whole file and puts it back.
std::mutex g_profileLock;

// Ignores case, so [Boot] and [BOOT] name the same section. `b` must not be null; callers rule
// that out first.
bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Strips spaces and tabs only. An all-blank string gives an empty one, since `b` reaches `e` and
// the second loop stops at once.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// A name holding a separator or a drive colon is used as given; a bare "app.ini" goes to the
// Windows directory.
std::string profilePath(const char* fileName) {
    const std::string name = fileName;
    if (name.find_first_of("\\/:") != std::string::npos) return name;
    return std::string(kWindowsDirectory) + "\\" + name;
}

// A parsed line: a section header, an entry of the section above it, or
// anything else (kept verbatim).
struct ProfileLine {
    enum Kind { Other, Header, Entry } kind = Other;
    std::string name;   // section or key
    std::string value;  // entries only
    // Only this field is written back, so a change to `name` or `value` alone never reaches the
    // file.
    std::string text;   // the line as read, without its line break
};

std::vector<ProfileLine> parseProfile(const std::string& text) {
    std::vector<ProfileLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a line break still counts: `at` then becomes size + 1, which ends
        // the loop. Text that ends in a break adds no empty line after it.
        if (end == std::string::npos) end = text.size();
        ProfileLine line;
        line.text = text.substr(at, end - at);
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        at = end + 1;
        const std::string t = trim(line.text);
        if (!t.empty() && t[0] == '[') {
            const size_t close = t.find(']');
            line.kind = ProfileLine::Header;
            // "[ab]" has its bracket at 3, so two characters are taken from 1. Text after the
            // bracket is ignored, and without a bracket the rest of the line is the name.
            line.name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        } else if (!t.empty() && t[0] != ';') {
            const size_t eq = t.find('=');
            // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c". A line
            // without one stays Other: no lookup finds it, but a rewrite keeps it.
            if (eq != std::string::npos) {
                line.kind = ProfileLine::Entry;
                line.name = trim(t.substr(0, eq));
                std::string v = trim(t.substr(eq + 1));
                // One matching pair of quotes is removed after trimming, so blanks inside the
                // quotes survive. The length check leaves a lone quote character alone.
                if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
                line.value = v;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// The whole file, or false (last error from the open) when it cannot be read.
bool readWhole(const std::string& path, std::string* text) {
    text->clear();
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE) return false;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) text->append(chunk, got);
    CloseHandle(f);
    return true;
}

// Every line gets CR LF, so a file with bare LF breaks is converted by its first rewrite.
bool writeWhole(const std::string& path, const std::vector<ProfileLine>& lines) {
    std::string text;
    for (const ProfileLine& l : lines) text += l.text + "\r\n";
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    const BOOL ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    CloseHandle(f);
    return ok && wrote == text.size();
}

// [first, end) of the lines of the section named `section` (the header at
// `first`), or first == lines.size() when there is none.
void findSection(const std::vector<ProfileLine>& lines, const char* section, size_t* first, size_t* end) {
    *first = *end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        // The first header with the name wins; later sections of the same name are not looked at.
        if (lines[i].kind != ProfileLine::Header || !sameName(lines[i].name, section)) continue;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != ProfileLine::Header) ++j;
        *first = i;
        *end = j;
        return;
    }
}

// Names each followed by a NUL, and a closing NUL; cut to size - 2 when long.
DWORD copyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::string list;
    for (const std::string& n : names) {
        list += n;
        list += '\0';
    }
    // The extra one is the closing NUL. "ab" and "c" make a list of 5 bytes and need size 6,
    // giving 5. With size 5, three bytes are copied, two NULs follow and the result is 3.
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        // An empty list must still end in two NULs for callers that walk it.
        if (list.empty() && size > 1) buffer[1] = '\0';
        return static_cast<DWORD>(list.size());
    }
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// `size` must be at least 1, or size - 1 wraps around. "hello" with size 4 gives "hel" and returns
// 3.
DWORD copyValue(const std::string& value, LPSTR buffer, DWORD size) {
    const size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

}  // namespace
}  // namespace platform

using platform::ProfileLine;

extern "C" DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                          DWORD size, LPCSTR fileName) {
    if (!buffer || size == 0 || !fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(platform::g_profileLock);
    std::string text;
    const bool found = platform::readWhole(platform::profilePath(fileName), &text);
    // An unreadable file leaves `text` empty, so it parses to no lines and the lookups below fall
    // through to the default.
    const std::vector<ProfileLine> lines = platform::parseProfile(text);
    if (!section) {
        std::vector<std::string> names;
        for (const ProfileLine& l : lines)
            if (l.kind == ProfileLine::Header) names.push_back(l.name);
        return platform::copyList(names, buffer, size);
    }
    size_t first, end;
    platform::findSection(lines, section, &first, &end);
    if (!key) {
        std::vector<std::string> names;
        // For a missing section both bounds equal lines.size(), so this loop and the key search
        // below do not run.
        for (size_t i = first + 1; i < end; ++i)
            if (lines[i].kind == ProfileLine::Entry) names.push_back(lines[i].name);
        return platform::copyList(names, buffer, size);
    }
    for (size_t i = first + 1; i < end; ++i)
        if (lines[i].kind == ProfileLine::Entry && platform::sameName(lines[i].name, key))
            return platform::copyValue(lines[i].value, buffer, size);
    // The default is trimmed like a stored value, but keeps its quotes, which only the parser
    // removes.
    const DWORD n = platform::copyValue(platform::trim(defaultValue ? defaultValue : ""), buffer, size);
    SetLastError(found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return n;
}

extern "C" UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    // A null here would make the string reader return a list of names instead of a value.
    if (!section || !key) return static_cast<UINT>(defaultValue);
    // Any answer longer than a number's digits is cut, which leaves its value.
    char text[64];
    // A marker no value can hold tells "absent" from an empty value.
    const DWORD n = GetPrivateProfileStringA(section, key, "\x01", text, sizeof text, fileName);
    if (n == 1 && text[0] == '\x01') return static_cast<UINT>(defaultValue);
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    uint32_t value = 0;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9') digit = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
        else break;
        // Wraps modulo 2^32, so "4294967297" gives 1. Parsing stops at the first non-digit:
        // "12abc" gives 12, "0x1F" gives 31, and an empty value gives 0 rather than the default.
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    }
    return negative ? 0u - value : value;
}

// A null key deletes the section and a null value deletes the key. Deleting what is absent
// succeeds without rewriting the file.
extern "C" BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (!section || !fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(platform::g_profileLock);
    const std::string path = platform::profilePath(fileName);
    std::string text;
    const bool exists = platform::readWhole(path, &text);
    std::vector<ProfileLine> lines = platform::parseProfile(text);
    size_t first, end;
    platform::findSection(lines, section, &first, &end);
    if (!key || !value) {
        if (first == lines.size()) return TRUE;  // nothing to delete
        if (!key) {
            // The range starts at the header and runs to the next one, so comments and blank lines
            // in between go too.
            lines.erase(lines.begin() + static_cast<long>(first), lines.begin() + static_cast<long>(end));
        } else {
            size_t i = first + 1;
            while (i < end && !(lines[i].kind == ProfileLine::Entry && platform::sameName(lines[i].name, key))) ++i;
            if (i == end) return TRUE;
            lines.erase(lines.begin() + static_cast<long>(i));
        }
        return platform::writeWhole(path, lines);
    }
    ProfileLine entry;
    entry.kind = ProfileLine::Entry;
    entry.name = key;
    entry.value = value;
    // The value is stored exactly as passed; trimming and quote removal happen when it is read
    // back.
    entry.text = std::string(key) + "=" + value;
    if (first == lines.size()) {
        ProfileLine header;
        header.kind = ProfileLine::Header;
        header.name = section;
        header.text = "[" + std::string(section) + "]";
        lines.push_back(header);
        lines.push_back(entry);
    } else {
        // `last` follows the last non-blank line, so a new key lands above the blank lines that
        // separate sections. With the header at 0, an entry at 1 and a blank at 2, it is inserted
        // at 2. In an empty section it goes right below the header.
        size_t i = first + 1, last = first;
        for (; i < end; ++i) {
            if (lines[i].kind == ProfileLine::Entry && platform::sameName(lines[i].name, key)) break;
            if (!platform::trim(lines[i].text).empty()) last = i;
        }
        // Replaces the whole line, so the key takes the caller's spelling and any spacing around
        // '=' is lost.
        if (i < end) lines[i] = entry;
        else lines.insert(lines.begin() + static_cast<long>(last + 1), entry);
    }
    // The Windows directory is always there on a real machine.
    if (!exists && std::string(fileName).find_first_of("\\/:") == std::string::npos)
        CreateDirectoryA(platform::kWindowsDirectory, nullptr);
    return platform::writeWhole(path, lines);
}
