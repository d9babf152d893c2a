#include "platform/machine/config.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/registry/registry_text.h"

namespace platform {
namespace {

std::string trim(const std::string& s) { return TrimText(s); }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decimal (or 0x hex) integers in [lo, hi].
bool parseInt(const std::string& text, long long lo, long long hi, long long* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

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
    if (in >> extra || v[2] <= v[0] || v[3] <= v[1]) return false;
    *out = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]), static_cast<LONG>(v[3])};
    return true;
}

// Each key parser returns an empty string or what was wrong with the value.
using MachineKeyFn = std::string (*)(const std::string& value, MachineConfig* c);
using DisplayKeyFn = std::string (*)(const std::string& value, DisplayConfig* d);

std::string badNumber(const std::string& v) { return "bad number '" + v + "'"; }
std::string badYesNo(const std::string& v) { return "expected yes or no, got '" + v + "'"; }

template <typename T>
std::string setInt(const std::string& v, long long lo, long long hi, T* field) {
    long long n;
    if (!parseInt(v, lo, hi, &n)) return badNumber(v);
    *field = static_cast<T>(n);
    return "";
}

std::string setBool(const std::string& v, bool* field) { return parseBool(v, field) ? "" : badYesNo(v); }

std::string setText(const std::string& v, std::string* field) {
    if (v.empty()) return "empty value";
    *field = v;
    return "";
}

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
         if (!parseInt(v, 16, 65536, &mb)) return badNumber(v);
         c->physicalMemory = static_cast<uint64_t>(mb) << 20;
         return std::string();
     }},
    {"processors", [](const std::string& v, MachineConfig* c) { return setInt(v, 1, 32, &c->processorCount); }},
    {"board", [](const std::string& v, MachineConfig* c) { return setText(v, &c->board); }},
    {"computer_name", [](const std::string& v, MachineConfig* c) { return setText(v, &c->computerName); }},
    {"multimon_api", [](const std::string& v, MachineConfig* c) { return setBool(v, &c->multiMonitorApi); }},
    {"admin", [](const std::string& v, MachineConfig* c) { return setBool(v, &c->userIsAdmin); }},
    {"get_version_fails", [](const std::string& v, MachineConfig* c) { return setBool(v, &c->getVersionFails); }},
};

const struct {
    const char* key;
    DisplayKeyFn parse;
} kDisplayKeys[] = {
    {"rect", [](const std::string& v, DisplayConfig* d) -> std::string {
         return parseRect(v, &d->rect) ? "" : "bad rectangle '" + v + "' (left top right bottom)";
     }},
    {"work", [](const std::string& v, DisplayConfig* d) -> std::string {
         return parseRect(v, &d->work) ? "" : "bad rectangle '" + v + "' (left top right bottom)";
     }},
    {"bpp", [](const std::string& v, DisplayConfig* d) -> std::string {
         long long n;
         if (!parseInt(v, 8, 32, &n) || n % 8) return "bad bits per pixel '" + v + "' (8, 16, 24, 32)";
         d->bitsPerPixel = static_cast<uint32_t>(n);
         return "";
     }},
    {"frequency", [](const std::string& v, DisplayConfig* d) { return setInt(v, 1, 500, &d->frequency); }},
    {"primary", [](const std::string& v, DisplayConfig* d) { return setBool(v, &d->primary); }},
    {"attached", [](const std::string& v, DisplayConfig* d) { return setBool(v, &d->attached); }},
    {"description", [](const std::string& v, DisplayConfig* d) { return setText(v, &d->deviceString); }},
};

constexpr size_t kMaxDisplays = 16;

enum class Section { None, Machine, Display, Registry };

struct Parser {
    explicit Parser(const std::string& name) : fileName(name) {}
    const std::string& fileName;
    MachineConfig config = DefaultMachineConfig();
    Section section = Section::None;
    std::set<std::string> seenSections;
    std::set<std::string> seenKeys;  // in the current section
    std::string error;

    bool fail(int line, const std::string& what) {
        error = fileName + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    bool header(int line, const std::string& name) {
        seenKeys.clear();
        std::string n = lower(trim(name));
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
        if (n.rfind("display", 0) == 0 && parseInt(trim(n.substr(7)), 1, kMaxDisplays, &number)) {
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
        size_t eq = text.find('=');
        if (eq == std::string::npos) return fail(line, "expected 'key = value'");
        std::string key = lower(trim(text.substr(0, eq)));
        std::string value = trim(text.substr(eq + 1));
        if (!seenKeys.insert(key).second) return fail(line, "duplicate key '" + key + "'");
        std::string what = "unknown key '" + key + "'";
        if (section == Section::Machine) {
            for (const auto& k : kMachineKeys)
                if (key == k.key) what = k.parse(value, &config);
        } else {
            for (const auto& k : kDisplayKeys)
                if (key == k.key) what = k.parse(value, &displays.back());
        }
        if (!what.empty()) return fail(line, what);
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
                        std::string* error) {
    Parser p(fileName);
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
        bool keep = p.section == Section::Registry;
        anyRegistry |= keep;
        registryText += (keep ? raw : std::string()) + "\n";
    }
    if (ok && anyRegistry) {
        std::vector<RegistryTextOp> ops;
        ok = ParseRegistryText(registryText, fileName, &ops, &p.error);
    }
    if (!ok) {
        if (error) *error = p.error;
        return false;
    }
    if (!p.displays.empty()) p.config.displays = p.displays;
    p.config.registryText = anyRegistry ? registryText : std::string();
    *out = p.config;
    return true;
}

bool LoadMachineConfigFile(const std::string& path, MachineConfig* out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = path + ": cannot open the file";
        return false;
    }
    std::ostringstream text;
    text << f.rdbuf();
    return ParseMachineConfig(text.str(), path, out, error);
}

}  // namespace platform
