/*
 * Turns configuration text of [machine], [display N] and registry sections into a MachineConfig.
 * ParseMachineConfig splits the text into lines and hands headers and settings to a Parser, which
 * keeps the current section and looks each key up in a table of small setter functions. A setter
 * checks the value and stores it, or returns the complaint that Parser prefixes with file name and
 * line. Registry lines bypass the tables: they are collected, checked at the end and stored as
 * text. Parsing works on a copy of the base configuration, so the caller's output changes only on
 * full success.
 */
#include "platform/machine/config.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include "platform/board/board.h"
#include "platform/registry/registry_text.h"

namespace platform {
namespace {

std::string trim(const std::string& s) { return TrimText(s); }

// The cast to unsigned char is required: std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 0x7F.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A decimal (or 0x hex) integer.
bool parseNumber(const std::string& text, long long* out) {
    if (text.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    char* end = nullptr;
    // Base 0 picks the radix from the prefix: "0x10" is 16, and a leading 0 means octal, so "010"
    // is 8. The end pointer check below then refuses trailing text such as "16MB".
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno || *end != '\0') return false;
    *out = v;
    return true;
}

// Decimal (or 0x hex) integers in [lo, hi].
bool parseInt(const std::string& text, long long lo, long long hi, long long* out) {
    long long v;
    // `*out` is written only when the number is in range, so a caller's value survives a refusal.
    if (!parseNumber(text, &v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A value written in double quotes stands for the text between them.
std::string unquote(const std::string& v) {
    // The size test keeps a lone quote character as it is, since it would otherwise count as both
    // the opening and the closing quote. A value of two quotes becomes the empty string, which
    // setText later refuses.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

// Matches whole words without regard to case. Anything else, the empty string included, returns
// false and leaves `*out` alone, so a field keeps its earlier value.
bool parseBool(const std::string& text, bool* out) {
    static const struct {
        const char* word;
        bool value;
    } kWords[] = {{"yes", true}, {"true", true}, {"on", true},   {"1", true},
                  {"no", false}, {"false", false}, {"off", false}, {"0", false}};
    std::string t = lower(text);
    for (const auto& w : kWords)
        if (t == w.word) {
            *out = w.value;
            return true;
        }
    return false;
}

// "left top right bottom", non-empty.
bool parseRect(const std::string& text, RECT* out) {
    std::istringstream in(text);
    std::string parts[4], extra;
    long long v[4];
    for (int i = 0; i < 4; ++i)
        if (!(in >> parts[i]) || !parseInt(parts[i], -32768, 32767, &v[i])) return false;
    // A fifth word makes the line invalid, so "0 0 1024 768 9" is refused. Right and bottom must
    // be strictly greater than left and top, which keeps width and height positive for callers
    // that subtract them.
    if (in >> extra || v[2] <= v[0] || v[3] <= v[1]) return false;
    *out = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]), static_cast<LONG>(v[3])};
    return true;
}

// Each key parser returns an empty string or what was wrong with the value.
using MachineKeyFn = std::string (*)(const std::string& value, MachineConfig* c);
using DisplayKeyFn = std::string (*)(const std::string& value, DisplayConfig* d);

std::string badYesNo(const std::string& v) { return "expected yes or no, got '" + v + "'"; }

// What is wrong with `v` as a number in [lo, hi], or "" with `*out` set.
std::string checkNumber(const std::string& v, long long lo, long long hi, long long* out) {
    // The number lands in `*out` before the range test, unlike in parseInt. After an out-of-range
    // answer it holds the refused number, so callers must test the returned text before using it.
    if (!parseNumber(v, out)) return "bad number '" + v + "'";
    if (*out < lo || *out > hi)
        return "number " + v + " is out of range (" + std::to_string(lo) + "-" + std::to_string(hi) + ")";
    return "";
}

// Stores the number only after the check passed; `n` may be unset otherwise. The cast to T does
// not check anything, so the range passed in must fit the field's type.
template <typename T>
std::string setInt(const std::string& v, long long lo, long long hi, T* field) {
    long long n;
    std::string what = checkNumber(v, lo, hi, &n);
    if (what.empty()) *field = static_cast<T>(n);
    return what;
}

// The boards the package supports, as the user may name them. The board
// model has further profiles (first- and second-generation chips) that exist
// for the tests of the code paths those chips take; the miniport does not
// bring them up.
constexpr const char* kBoards[] = {"HLX 5300", "HLX 5100", "HLX 5300 DC"};

std::string boardList() {
    std::string list;
    for (const char* b : kBoards) list += (list.empty() ? "" : ", ") + std::string(b);
    return list;
}

// Names are matched exactly, case and spaces included. The profile lookup after the loop never
// accepts a board; it only decides whether the user is told that the name is an unsupported test
// profile or that it is unknown.
std::string setBoard(const std::string& v, MachineConfig* c) {
    if (v.empty()) return "empty value";
    for (const char* b : kBoards)
        if (v == b) {
            c->board = v;
            return "";
        }
    board::BoardConfig profile;
    if (board::ProfileByName(v, &profile))
        return "board '" + v + "' is a test profile of an older chip generation that the miniport does not support (boards: " +
               boardList() + ")";
    return "unknown board '" + v + "' (boards: " + boardList() + ")";
}

// The display modes the miniport's mode table holds: every size at every
// depth and refresh rate. The table has no 24-bit modes.
struct ModeSize {
    long long width, height;
};
// These tables serve both the checks and the lists printed in error messages, so a changed entry
// shows up in both. Sizes are kept as pairs because width and height must match the same entry:
// 1280x768 is refused although both numbers occur.
constexpr ModeSize kModeSizes[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
constexpr long long kModeDepths[] = {8, 16, 32};
constexpr long long kModeRates[] = {60, 75};

// The array is taken by reference so that N is deduced from the table. The unit follows each
// value, giving "60 Hz, 75 Hz" for the refresh rates.
template <typename T, size_t N>
std::string listOf(const T (&values)[N], const char* unit) {
    std::string list;
    for (const T& v : values) list += (list.empty() ? "" : ", ") + std::to_string(v) + unit;
    return list;
}

std::string sizeList() {
    std::string list;
    for (const ModeSize& m : kModeSizes)
        list += (list.empty() ? "" : ", ") + std::to_string(m.width) + "x" + std::to_string(m.height);
    return list;
}

// The position is free but the size must be a mode. "1024 0 2304 1024" is 2304 - 1024 = 1280 wide
// and 1024 high, so it is accepted as a 1280x1024 display to the right of a 1024-wide one.
std::string setRect(const std::string& v, DisplayConfig* d) {
    RECT r;
    if (!parseRect(v, &r)) return "bad rectangle '" + v + "' (left top right bottom)";
    const long long w = r.right - r.left, h = r.bottom - r.top;
    for (const ModeSize& m : kModeSizes)
        if (m.width == w && m.height == h) {
            d->rect = r;
            return "";
        }
    return "display size " + std::to_string(w) + "x" + std::to_string(h) +
           " is not a mode the board and monitor can set (sizes: " + sizeList() + ")";
}

// Accepts exact table members and does not round to the nearest one: a frequency of 70 is refused
// with the list "60 Hz, 75 Hz". The field is untouched on refusal.
template <size_t N>
std::string setModeNumber(const std::string& v, const long long (&allowed)[N], const char* what, const char* unit,
                          uint32_t* field) {
    long long n;
    if (!parseNumber(v, &n)) return "bad number '" + v + "'";
    for (long long a : allowed)
        if (a == n) {
            *field = static_cast<uint32_t>(n);
            return "";
        }
    return std::string(what) + " " + v + " is not one the board and monitor can set (" + listOf(allowed, unit) + ")";
}

std::string setBool(const std::string& v, bool* field) { return parseBool(v, field) ? "" : badYesNo(v); }

std::string setText(const std::string& v, std::string* field) {
    if (v.empty()) return "empty value";
    *field = v;
    return "";
}

// All checks come before the clear, so a refused value leaves the earlier language in place. The
// result is stored in upper case: "enu" becomes "ENU".
std::string setLanguage(const std::string& v, MachineConfig* c) {
    bool letters = v.size() == 3;
    for (char ch : v) letters = letters && std::isalpha(static_cast<unsigned char>(ch));
    if (!letters) return "language '" + v + "' is not three letters";
    c->language.clear();
    for (char ch : v) c->language += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return "";
}

std::string setOpenGlRoad(const std::string& v, MachineConfig* c) {
    static const struct {
        const char* word;
        OpenGlRoad road;
    } kRoads[] = {{"software", OpenGlRoad::Software}, {"chip", OpenGlRoad::Chip}};
    const std::string t = lower(v);
    for (const auto& r : kRoads)
        if (t == r.word) {
            c->openGl = r.road;
            return "";
        }
    return "unknown opengl '" + v + "' (software, chip)";
}

std::string setTvConnectors(const std::string& v, MachineConfig* c) {
    static const struct {
        const char* word;
        uint32_t loads;
    } kLoads[] = {{"none", 0}, {"composite", 1}, {"s-video", 2}, {"both", 3}};
    const std::string t = lower(v);
    for (const auto& l : kLoads)
        if (t == l.word) {
            c->tvConnectors = l.loads;
            return "";
        }
    return "unknown tv '" + v + "' (none, composite, s-video, both)";
}

// A display on one of the board's outputs (display-type bit `bit`), or none.
std::string setAttached(const std::string& v, uint32_t bit, MachineConfig* c) {
    bool on = false;
    if (!parseBool(v, &on)) return badYesNo(v);
    // Two masks give each output three states: forced on, forced off, or in neither mask when no
    // setting named it. Both must be updated together so that a bit is never left in the two at
    // once. With "dfp = no", bit 0x08 leaves the On mask and enters the Off mask.
    c->outputsAttachedOn = on ? (c->outputsAttachedOn | bit) : (c->outputsAttachedOn & ~bit);
    c->outputsAttachedOff = on ? (c->outputsAttachedOff & ~bit) : (c->outputsAttachedOff | bit);
    return "";
}

// A notebook panel is both fitted and attached.
std::string setPanel(const std::string& v, MachineConfig* c) {
    constexpr uint32_t kPanel = 0x02;
    bool on = false;
    if (!parseBool(v, &on)) return badYesNo(v);
    c->outputsFittedOn = on ? (c->outputsFittedOn | kPanel) : (c->outputsFittedOn & ~kPanel);
    c->outputsFittedOff = on ? (c->outputsFittedOff & ~kPanel) : (c->outputsFittedOff | kPanel);
    // The value has already parsed as yes or no above, so this second parse cannot fail and leave
    // the panel fitted but not attached.
    return setAttached(v, kPanel, c);
}

// The outputs the board has, by name: "crt crt2 dfp dfpx" is a board of two
// connectors, each with an analog and a digital display. Replaces the
// profile's fitted outputs.
std::string setOutputs(const std::string& v, MachineConfig* c) {
    static const struct {
        const char* word;
        uint32_t type;
    } kOutputs[] = {{"crt", 0x01}, {"lcd", 0x02}, {"tv", 0x04}, {"dfp", 0x08},
                    {"crt2", 0x10}, {"dfpx", 0x20}, {"cv", 0x40}};
    constexpr uint32_t kAll = 0x7F;
    std::istringstream in(lower(v));
    uint32_t fitted = 0;
    for (std::string word; in >> word;) {
        uint32_t type = 0;
        for (const auto& o : kOutputs)
            if (word == o.word) type = o.type;
        // An unknown word ends the parse before either mask is written, so a misspelt list changes
        // nothing.
        if (!type) return "unknown output '" + word + "' (crt, lcd, tv, dfp, crt2, dfpx, cv)";
        fitted |= type;
    }
    if (!fitted) return "no outputs named (crt, lcd, tv, dfp, crt2, dfpx, cv)";
    // Both masks are overwritten, so together they cover all seven outputs: "crt crt2 dfp dfpx"
    // gives On 0x39 and Off 0x7F & ~0x39 = 0x46. This also discards what an earlier "panel" line
    // put in the fitted masks, so with both keys present the later line decides whether the panel
    // is fitted.
    c->outputsFittedOn = fitted;
    c->outputsFittedOff = kAll & ~fitted;
    return "";
}

std::string setLid(const std::string& v, MachineConfig* c) {
    const std::string t = lower(v);
    if (t != "open" && t != "closed") return "unknown lid '" + v + "' (open, closed)";
    c->lidClosed = t == "closed";
    return "";
}

// Maps a key to its setter. Keys must be spelled in lower case here, because Parser::keyValue
// lowers the user's key before comparing. The lambdas capture nothing, which lets them convert to
// plain function pointers.
const struct {
    const char* key;
    MachineKeyFn parse;
} kMachineKeys[] = {
    {"os", [](const std::string& v, MachineConfig* c) -> std::string {
         return ParseOsClass(v, &c->os) ? "" : "unknown os '" + v + "' (95, 98, me, nt4, 2000, xp)";
     }},
    {"service_pack", [](const std::string& v, MachineConfig* c) { return setInt(v, 0, 9, &c->servicePack); }},
    {"memory_mb", [](const std::string& v, MachineConfig* c) {
         long long mb;
         std::string what = checkNumber(v, 16, 65536, &mb);
         // The widening must come before the shift: 65536 MB is 2^36 bytes, which does not fit in
         // 32 bits.
         if (what.empty()) c->physicalMemory = static_cast<uint64_t>(mb) << 20;
         return what;
     }},
    {"processors", [](const std::string& v, MachineConfig* c) { return setInt(v, 1, 32, &c->processorCount); }},
    {"board", setBoard},
    {"computer_name", [](const std::string& v, MachineConfig* c) { return setText(v, &c->computerName); }},
    {"language", setLanguage},
    {"multimon_api", [](const std::string& v, MachineConfig* c) { return setBool(v, &c->multiMonitorApi); }},
    {"admin", [](const std::string& v, MachineConfig* c) { return setBool(v, &c->userIsAdmin); }},
    {"get_version_fails", [](const std::string& v, MachineConfig* c) { return setBool(v, &c->getVersionFails); }},
    {"timestamp_interrupt", [](const std::string& v, MachineConfig* c) { return setBool(v, &c->timestampInterrupt); }},
    {"opengl", setOpenGlRoad},
    {"tv", setTvConnectors},
    {"crt", [](const std::string& v, MachineConfig* c) { return setAttached(v, 0x01, c); }},
    {"dfp", [](const std::string& v, MachineConfig* c) { return setAttached(v, 0x08, c); }},
    {"crt2", [](const std::string& v, MachineConfig* c) { return setAttached(v, 0x10, c); }},
    {"dfpx", [](const std::string& v, MachineConfig* c) { return setAttached(v, 0x20, c); }},
    {"outputs", setOutputs},
    {"panel", setPanel},
    {"lid", setLid},
};

// The same scheme for display sections; the setters write to the display whose section was opened
// last.
const struct {
    const char* key;
    DisplayKeyFn parse;
} kDisplayKeys[] = {
    {"rect", setRect},
    {"work", [](const std::string& v, DisplayConfig* d) -> std::string {
         // The work area is checked as a rectangle only. It is not held to the mode sizes and not
         // compared with `rect`.
         return parseRect(v, &d->work) ? "" : "bad rectangle '" + v + "' (left top right bottom)";
     }},
    {"bpp", [](const std::string& v, DisplayConfig* d) {
         return setModeNumber(v, kModeDepths, "bits per pixel", "", &d->bitsPerPixel);
     }},
    {"frequency", [](const std::string& v, DisplayConfig* d) {
         return setModeNumber(v, kModeRates, "refresh rate", " Hz", &d->frequency);
     }},
    {"primary", [](const std::string& v, DisplayConfig* d) { return setBool(v, &d->primary); }},
    {"attached", [](const std::string& v, DisplayConfig* d) { return setBool(v, &d->attached); }},
    {"description", [](const std::string& v, DisplayConfig* d) { return setText(v, &d->deviceString); }},
};

constexpr size_t kMaxDisplays = 16;

enum class Section { None, Machine, Display, Registry };

// State carried from line to line. `fileName` is a reference, so the string passed in must outlive
// the Parser, while `config` is a copy that may be left half changed when a line fails. `displays`
// is gathered apart from `config.displays` so that the base's displays stay intact until the file
// is known to name its own.
struct Parser {
    Parser(const std::string& name, const MachineConfig& base) : fileName(name), config(base) {}
    const std::string& fileName;
    MachineConfig config;
    Section section = Section::None;
    std::set<std::string> seenSections;
    std::set<std::string> seenKeys;  // in the current section
    std::string error;

    // Always returns false, so callers can record the error and return in one statement.
    bool fail(int line, const std::string& what) {
        error = fileName + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    bool header(int line, const std::string& name) {
        // Keys are unique per section, so "rect" may appear again in the next display.
        seenKeys.clear();
        std::string n = lower(trim(name));
        // Registry sections are recognised before the duplicate test and are not entered in
        // `seenSections`, so the same registry section may be opened more than once here.
        if (IsRegistrySectionName(name)) {
            section = Section::Registry;
            return true;
        }
        if (!seenSections.insert(n).second) return fail(line, "duplicate section [" + trim(name) + "]");
        if (n == "machine") {
            section = Section::Machine;
            return true;
        }
        long long number;
        // The rest after "display" is trimmed, so "display2" and "display 2" both work. A missing
        // number, or one outside 1 to 16, falls through to the unknown section error.
        if (n.rfind("display", 0) == 0 && parseInt(trim(n.substr(7)), 1, kMaxDisplays, &number)) {
            // Requiring the next number in sequence keeps `displayCount` equal to
            // `displays.size()`. It also catches "display 1" after "display1", which the duplicate
            // test sees as different names.
            if (static_cast<size_t>(number) != displayCount + 1)
                return fail(line, "display sections must run 1, 2, ... in order (got " + std::to_string(number) + ")");
            section = Section::Display;
            ++displayCount;
            displays.emplace_back();
            return true;
        }
        return fail(line, "unknown section [" + trim(name) + "]");
    }

    bool keyValue(int line, const std::string& text) {
        if (section == Section::None) return fail(line, "setting outside a section");
        // The split is at the first '=', so a value may itself contain one.
        size_t eq = text.find('=');
        if (eq == std::string::npos) return fail(line, "expected 'key = value'");
        std::string key = lower(trim(text.substr(0, eq)));
        // Trimming comes before unquoting, so spaces inside the quotes are kept.
        std::string value = unquote(trim(text.substr(eq + 1)));
        if (!seenKeys.insert(key).second) return fail(line, "duplicate key '" + key + "'");
        // Starts as the failure text; a matching key replaces it with its setter's answer, which
        // is empty on success.
        std::string what = "unknown key '" + key + "'";
        if (section == Section::Machine) {
            for (const auto& k : kMachineKeys)
                if (key == k.key) what = k.parse(value, &config);
        } else {
            // ParseMachineConfig sends no registry lines here, so the section is Display and
            // `displays` has at least the entry that header() added.
            for (const auto& k : kDisplayKeys)
                if (key == k.key) what = k.parse(value, &displays.back());
        }
        if (!what.empty()) return fail(line, what);
        // Comparing with the earlier displays is enough, since this runs each time a display is
        // made primary and later ones make the same check in their turn.
        if (section == Section::Display && key == "primary" && displays.back().primary)
            for (size_t i = 0; i + 1 < displays.size(); ++i)
                if (displays[i].primary) return fail(line, "more than one primary display");
        return true;
    }

    size_t displayCount = 0;
    std::vector<DisplayConfig> displays;
};

}  // namespace

bool ParseMachineConfig(const std::string& text, const std::string& fileName, MachineConfig* out,
                        std::string* error, const MachineConfig* base) {
    Parser p(fileName, base ? *base : DefaultMachineConfig());
    // Registry sections are kept line for line (other lines blanked), so the
    // registry text's line numbers are the file's.
    std::string registryText;
    bool anyRegistry = false;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    bool ok = true;
    while (ok && std::getline(in, raw)) {
        ++line;
        std::string s = trim(StripRegistryComment(raw));
        bool isHeader = !s.empty() && s[0] == '[';
        if (isHeader) {
            if (s.back() != ']') {
                ok = p.fail(line, "bad section header");
                break;
            }
            ok = p.header(line, s.substr(1, s.size() - 2));
        } else if (!s.empty() && p.section != Section::Registry) {
            ok = p.keyValue(line, s);
        }
        // Read after the line was handled, so a registry section's own header is kept, while the
        // header that ends it is blanked.
        bool keep = p.section == Section::Registry;
        anyRegistry |= keep;
        registryText += (keep ? raw : std::string()) + "\n";
    }
    if (ok && anyRegistry) {
        std::vector<RegistryTextOp> ops;
        // The parsed operations are dropped: this run only validates the text, and reports errors
        // under the file's own line numbers. What gets stored is the text itself.
        ok = ParseRegistryText(registryText, fileName, &ops, &p.error);
    }
    if (!ok) {
        if (error) *error = p.error;
        return false;
    }
    // Displays are replaced as a whole, not merged: a file with just [display 1] drops all
    // displays of the base, and a file with none keeps them. Registry text, in contrast, is added
    // after the base's.
    if (!p.displays.empty()) p.config.displays = p.displays;
    if (anyRegistry) p.config.registryText += registryText;
    *out = p.config;
    return true;
}

bool LoadMachineConfigFile(const std::string& path, MachineConfig* out, std::string* error,
                           const MachineConfig* base) {
    struct stat st{};
    // A directory is tested for first because opening one for reading can succeed on POSIX
    // systems. If stat itself fails, the open below reports the problem.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (error) *error = path + ": is a directory, not a configuration file";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = path + ": cannot open the file";
        return false;
    }
    std::ostringstream text;
    // For an empty file this sets the fail bit on `text`, not on `f`. The empty string then parses
    // without error and yields the base configuration unchanged.
    text << f.rdbuf();
    if (f.bad()) {
        if (error) *error = path + ": cannot read the file";
        return false;
    }
    return ParseMachineConfig(text.str(), path, out, error, base);
}

}  // namespace platform
