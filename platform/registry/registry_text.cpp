/*
 * Turns registry text into a list of operations and replays that list on the registry.
 * ParseRegistryText splits the text into lines, strips comments, joins continued lines, and hands
 * each section header to parseSection and each other line to parseValueLine, which reads it
 * through a Cursor. The current section is the state carried between lines: its root and path are
 * copied into every value operation below it. Parsing touches no registry key, so
 * ApplyRegistryText can reject a bad text before ApplyRegistryOps changes anything.
 */
#include "platform/registry/registry_text.h"

#include <cctype>
#include <cstring>

#include "platform/registry/registry.h"

namespace platform {
namespace {

std::string trim(const std::string& s) { return TrimText(s); }

// The casts to unsigned char matter: toupper is undefined for the negative values a plain char may
// hold.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// A cursor over one value line; every parse step reports what it expected.
struct Cursor {
    explicit Cursor(const std::string& text) : s(text) {}
    // Held by reference, so the text must outlive the cursor.
    const std::string& s;
    size_t pos = 0;
    std::string error;

    bool atEnd() const { return pos >= s.size(); }
    void skipSpaces() {
        while (!atEnd() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    }
    // On a mismatch only blanks are consumed, so a caller can try one alternative after another at
    // the same place.
    bool eat(char c) {
        skipSpaces();
        if (atEnd() || s[pos] != c) return false;
        ++pos;
        return true;
    }
    bool eatWord(const char* w) {
        skipSpaces();
        if (!startsWithNoCase(s.substr(pos), w)) return false;
        pos += std::strlen(w);
        return true;
    }
    bool fail(const std::string& what) {
        // The first message wins, so a later failure cannot hide the one nearest the cause.
        // Returning false lets a caller fail and return in one expression.
        if (error.empty()) error = what;
        return false;
    }
    // "text" with \" \\ \n \t escapes.
    bool quoted(std::string* out) {
        skipSpaces();
        if (atEnd() || s[pos] != '"') return fail("expected a quoted string");
        out->clear();
        for (++pos; !atEnd(); ++pos) {
            char c = s[pos];
            if (c == '"') {
                // Steps over the closing quote, so the next parse step starts right after the
                // string.
                ++pos;
                return true;
            }
            if (c == '\\') {
                // A backslash as the last character has nothing to escape; leaving the loop
                // reports the string as unterminated.
                if (++pos >= s.size()) break;
                switch (s[pos]) {
                    case '"': c = '"'; break;
                    case '\\': c = '\\'; break;
                    case 'n': c = '\n'; break;
                    case 't': c = '\t'; break;
                    default: return fail(std::string("bad escape '\\") + s[pos] + "'");
                }
            }
            out->push_back(c);
        }
        return fail("unterminated string");
    }
    // 1 to maxDigits hex digits.
    bool hexNumber(size_t maxDigits, uint64_t* out) {
        skipSpaces();
        size_t start = pos;
        uint64_t v = 0;
        // Takes the whole run of digits, even past maxDigits, so that a number that is too long is
        // refused instead of being split: "hex:123" is an error, not 12 followed by 3.
        while (!atEnd() && std::isxdigit(static_cast<unsigned char>(s[pos]))) {
            char d = static_cast<char>(std::tolower(static_cast<unsigned char>(s[pos++])));
            v = v * 16 + static_cast<uint64_t>(d <= '9' ? d - '0' : d - 'a' + 10);
        }
        size_t n = pos - start;
        if (n == 0 || n > maxDigits) return fail("bad hex number");
        *out = v;
        return true;
    }
};

bool parseHexBytes(Cursor& c, std::vector<uint8_t>* out) {
    out->clear();
    c.skipSpaces();
    if (c.atEnd()) return true;  // "hex:" alone is an empty value
    do {
        uint64_t b;
        if (!c.hexNumber(2, &b)) {
            // Assigned directly because hexNumber has already recorded its own message, which
            // fail() would keep.
            c.error = "bad hex byte list";
            return false;
        }
        out->push_back(static_cast<uint8_t>(b));
    } while (c.eat(','));
    return true;
}

// The terminating zero is part of the stored data: "ab" becomes the bytes 61 62 00.
void appendString(std::vector<uint8_t>* out, const std::string& s) {
    out->insert(out->end(), s.begin(), s.end());
    out->push_back(0);
}

// A little-endian number of `bytes` bytes, written as up to 2*bytes hex digits.
bool setNumber(Cursor& c, DWORD type, size_t bytes, RegistryTextOp* op) {
    uint64_t v = 0;
    if (!c.hexNumber(2 * bytes, &v)) return false;
    op->type = type;
    op->data.resize(bytes);
    // Lowest byte first, whatever the host's byte order: dword:00000102 is stored as 02 01 00 00.
    // Fewer digits are accepted too, so dword:1 gives 01 00 00 00.
    for (size_t i = 0; i < bytes; ++i) op->data[i] = static_cast<uint8_t>(v >> (8 * i));
    return true;
}

// name=data, with the op's root and path already set.
bool parseValueLine(const std::string& line, RegistryTextOp* op, std::string* error) {
    Cursor c(line);
    if (c.eat('@')) {
        op->name.clear();
    } else if (!c.quoted(&op->name)) {
        *error = "expected a value name (\"name\" or @)";
        return false;
    }
    if (op->name.size() > kRegMaxValueName) {
        *error = "value name too long";
        return false;
    }
    if (!c.eat('=')) {
        *error = "expected '=' after the value name";
        return false;
    }
    op->kind = RegistryTextOp::Kind::SetValue;
    op->data.clear();
    bool ok = true;
    c.skipSpaces();
    if (c.eat('-')) {
        op->kind = RegistryTextOp::Kind::DeleteValue;
    } else if (!c.atEnd() && line[c.pos] == '"') {
        std::string s;
        ok = c.quoted(&s);
        op->type = REG_SZ;
        appendString(&op->data, s);
    } else if (c.eatWord("dword:")) {
        ok = setNumber(c, REG_DWORD, 4, op);
    } else if (c.eatWord("qword:")) {
        ok = setNumber(c, REG_QWORD, 8, op);
    } else if (c.eatWord("expand:")) {
        std::string s;
        ok = c.quoted(&s);
        op->type = REG_EXPAND_SZ;
        appendString(&op->data, s);
    } else if (c.eatWord("multi:")) {
        op->type = REG_MULTI_SZ;
        c.skipSpaces();
        if (!c.atEnd()) {
            do {
                std::string s;
                ok = c.quoted(&s);
                appendString(&op->data, s);
            } while (ok && c.eat(','));
        }
        // The extra zero ends the list: multi:"a","b" becomes 61 00 62 00 00, and "multi:" with
        // nothing after it becomes a single zero byte.
        op->data.push_back(0);
    } else if (c.eatWord("hex(")) {
        uint64_t t = 0;
        // The type number is read as hex, so hex(10) means type 16; eight digits just fill a
        // DWORD. The chain stops at the first part that fails, and that part's message is the one
        // reported.
        ok = c.hexNumber(8, &t) && (c.eat(')') || c.fail("expected ')'")) && (c.eat(':') || c.fail("expected ':'")) &&
             parseHexBytes(c, &op->data);
        op->type = static_cast<DWORD>(t);
    } else if (c.eatWord("hex:")) {
        op->type = REG_BINARY;
        ok = parseHexBytes(c, &op->data);
    } else {
        *error = "unknown value syntax";
        return false;
    }
    c.skipSpaces();
    // Every value form ends here, so leftovers such as the 2 in "dword:1 2" are refused rather
    // than ignored.
    if (ok && !c.atEnd()) ok = c.fail("unexpected text after the value");
    if (!ok) *error = c.error;
    return ok;
}

bool parseSection(const std::string& name, RegistryTextOp* op, std::string* error) {
    std::string n = trim(name);
    op->kind = RegistryTextOp::Kind::CreateKey;
    if (!n.empty() && n[0] == '-') {
        op->kind = RegistryTextOp::Kind::DeleteKey;
        n = trim(n.substr(1));
    }
    size_t slash = n.find('\\');
    std::string rootName = n.substr(0, slash);
    if (!RegistryParseRootName(rootName, &op->root)) {
        *error = "unknown registry root '" + rootName + "'";
        return false;
    }
    // A header without a backslash names the root itself and leaves the path empty, which is
    // accepted for creating but not for deleting.
    op->path = slash == std::string::npos ? "" : n.substr(slash + 1);
    // A path made only of backslashes counts as the root too, so "[-HKEY_LOCAL_MACHINE\]" is
    // refused.
    if (op->kind == RegistryTextOp::Kind::DeleteKey && op->path.find_first_not_of('\\') == std::string::npos) {
        *error = "a registry root cannot be deleted";
        return false;
    }
    return true;
}

}  // namespace

std::string StripRegistryComment(const std::string& line) {
    bool inQuote = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Inside quotes a backslash hides the next character, so \" does not end the string.
        // Outside quotes it is ordinary, as in key paths and the ",\" line ending.
        if (inQuote && c == '\\') {
            ++i;
        } else if (c == '"') {
            inQuote = !inQuote;
        } else if (c == ';' && !inQuote) {
            return line.substr(0, i);
        }
    }
    return line;
}

bool IsRegistrySectionName(const std::string& section) {
    std::string n = trim(section);
    if (!n.empty() && n[0] == '-') n = trim(n.substr(1));
    HKEY root;
    // The prefix alone is enough, so a misspelled HKEY_ root still counts as a registry section.
    // The root that is looked up is discarded; only the yes or no matters.
    return startsWithNoCase(n, "HKEY_") || RegistryParseRootName(n.substr(0, n.find('\\')), &root);
}

bool ParseRegistryText(const std::string& text, const std::string& fileName, std::vector<RegistryTextOp>* ops,
                       std::string* error) {
    std::vector<std::string> lines;
    // The <= lets an empty text, or one ending in a line feed, yield a last empty line, which the
    // main loop skips.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    auto fail = [&](int line, const std::string& what) {
        if (error) *error = fileName + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    ops->clear();
    bool inKey = false;
    RegistryTextOp section;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Taken before continuation lines advance i, so errors and operations point at the line
        // where the value begins.
        int lineNo = static_cast<int>(i) + 1;
        std::string s = trim(StripRegistryComment(lines[i]));
        // A hex list may run over several lines, each but the last ending in ",\".
        while (s.size() >= 2 && s.compare(s.size() - 2, 2, ",\\") == 0 && i + 1 < lines.size())
            s = s.substr(0, s.size() - 1) + trim(StripRegistryComment(lines[++i]));
        if (s.empty()) continue;
        std::string what;
        if (s[0] == '[') {
            if (s.back() != ']') return fail(lineNo, "bad section header");
            section = RegistryTextOp{};
            section.line = lineNo;
            if (!parseSection(s.substr(1, s.size() - 2), &section, &what)) return fail(lineNo, what);
            ops->push_back(section);
            // After a deleted key no values are accepted until the next header that creates one.
            inKey = section.kind == RegistryTextOp::Kind::CreateKey;
            continue;
        }
        // section.line stays 0 until a header is read, which tells the two errors apart.
        if (!inKey) return fail(lineNo, section.line ? "value under a deleted key" : "value outside a key section");
        RegistryTextOp op = section;
        op.line = lineNo;
        if (!parseValueLine(s, &op, &what)) return fail(lineNo, what);
        ops->push_back(std::move(op));
    }
    return true;
}

void ApplyRegistryOps(const std::vector<RegistryTextOp>& ops) {
    using Kind = RegistryTextOp::Kind;
    // Text order is kept because it carries meaning: deleting a key and then creating it again
    // leaves it with only the values that follow.
    for (const auto& op : ops) {
        switch (op.kind) {
            case Kind::CreateKey: RegistryCreateKey(op.root, op.path); break;
            case Kind::DeleteKey: RegistryDeleteTree(op.root, op.path); break;
            case Kind::SetValue:
                RegistrySetValue(op.root, op.path, op.name, op.type, op.data.data(), op.data.size());
                break;
            case Kind::DeleteValue: RegistryDeleteValue(op.root, op.path, op.name); break;
        }
    }
}

bool ApplyRegistryText(const std::string& text, const std::string& fileName, std::string* error) {
    std::vector<RegistryTextOp> ops;
    // On failure ops may already hold the operations before the bad line, so they must not be
    // applied.
    if (!ParseRegistryText(text, fileName, &ops, error)) return false;
    ApplyRegistryOps(ops);
    return true;
}

std::string TrimText(const std::string& s) {
    // Includes the carriage return, because ParseRegistryText splits at line feeds only and would
    // otherwise keep it at the end of each CRLF line.
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace platform
