// What the package ships holds no test support: the three deliverables,
// read with nm, contain and export no symbol of it, and the main job links
// no test library and contains none of their code. Test support is known by
// name: the project names its test setters, fakes, recording stand-ins and
// their logs, scripted answers and test-support libraries so that they can
// be told from the driver's own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "include/gl_dispatch.h"

namespace {

struct Symbol {
    char type;         // nm's letter: T global text, t local text, D data, ...
    std::string name;  // demangled
};

struct Listing {
    bool ran = false;
    std::vector<Symbol> symbols;
};

// What a file defines (what it takes from other modules is theirs), as nm
// prints it: "<address> <type> <name>"; a demangled name may hold blanks.
Listing Nm(const std::string& file, bool dynamic) {
    const std::string nm = std::string(HLX_NM).empty() ? "nm" : HLX_NM;
    const std::string command = nm + " -C --defined-only " + (dynamic ? "-D " : "") + "'" + file + "' 2>/dev/null";
    Listing listing;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return listing;
    std::string line;
    for (int ch; (ch = std::fgetc(pipe)) != EOF;) {
        if (ch != '\n') {
            line += static_cast<char>(ch);
            continue;
        }
        const size_t at = line.find(' ') + 1;
        if (at != 0 && at + 2 <= line.size()) listing.symbols.push_back({line[at], line.substr(at + 2)});
        line.clear();
    }
    listing.ran = pclose(pipe) == 0;
    return listing;
}

// A name pattern: text found anywhere in the name, at its end, or at the
// start of a qualified name (not inside a longer identifier).
enum class Where : uint8_t { Anywhere, AtEnd, StartOfName };
struct Pattern {
    const char* text;
    Where where;
    const char* what;
};

// Names that only test support carries.
const Pattern kTestSupportNames[] = {
    {"ForTest", Where::Anywhere, "a test setter or reset"},
    {"TestHook", Where::Anywhere, "a hook a test build exports"},
    {"Fake", Where::Anywhere, "a fake"},
    {"Recording", Where::Anywhere, "a recording stand-in"},
    {"StandIn", Where::Anywhere, "a stand-in"},
    {"Script", Where::Anywhere, "scripted answers"},
    {"BoardAnswer", Where::Anywhere, "the scripted layer's fixed board answers"},
    {"hlxtest::", Where::StartOfName, "the project's test support"},
    {"testing::", Where::StartOfName, "GoogleTest or the platform's test support"},
    {"Log()", Where::Anywhere, "the log of a recording stand-in"},
};
// The OpenGL driver's own diagnostic log, which a user switches on
// ("ErrorLog" writes OGLError.txt), shares the log accessors' shape.
// (An unoptimised build keeps the symbols of inline functions and constants,
// among them the drivers' own "fake" EDID rules and dual-view notice.)
const char* const kDriverOwnNames[] = {"icdInitErrorLog()",
                                       "icdCloseErrorLog()",
                                       "hlxqm::vslrule::kCvFakeEdid3",
                                       "hlxqm::vslrule::kTvFakeEdid2",
                                       "hlxqm::vslrule::kLcdFakeEdid2",
                                       "hlxq::bFakesDualViewNotify(",
                                       "hlxq::kCaps4DisableFakeDualViewNotify"};

// Names of test libraries and test builds.
const Pattern kTestLibraryNames[] = {
    {"_testing", Where::AtEnd, "test support shared by a folder's tests"},
    {"_internal", Where::AtEnd, "a deliverable's static copy for its tests"},
    {"_test", Where::AtEnd, "a deliverable's test build"},
    {"gtest", Where::Anywhere, "GoogleTest"},
    {"gmock", Where::Anywhere, "GoogleTest"},
    {"GTest::", Where::Anywhere, "GoogleTest"},
};

bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool Matches(const std::string& name, const Pattern& p) {
    const std::string text = p.text;
    switch (p.where) {
    case Where::AtEnd:
        return name.size() >= text.size() && name.compare(name.size() - text.size(), text.size(), text) == 0;
    case Where::StartOfName:
        for (size_t at = name.find(text); at != std::string::npos; at = name.find(text, at + 1))
            if (at == 0 || !IdentifierChar(name[at - 1])) return true;
        return false;
    default:
        return name.find(text) != std::string::npos;
    }
}

// What a name is, by the first pattern it matches; null for the rest.
template <size_t N>
const char* Kind(const std::string& name, const Pattern (&patterns)[N]) {
    for (const Pattern& p : patterns)
        if (Matches(name, p)) return p.what;
    return nullptr;
}

const char* TestSupportKind(const std::string& name) {
    for (const char* own : kDriverOwnNames)
        if (name.rfind(own, 0) == 0) return nullptr;
    return Kind(name, kTestSupportNames);
}

const char* TestLibraryKind(const std::string& name) { return Kind(name, kTestLibraryNames); }

// Every symbol of test support in a listing, one line each.
std::string TestSupportIn(const Listing& listing) {
    std::string found;
    for (const Symbol& s : listing.symbols)
        if (const char* what = TestSupportKind(s.name)) found += "  " + s.name + " (" + what + ")\n";
    return found;
}

bool Defines(const Listing& listing, const std::string& name) {
    for (const Symbol& s : listing.symbols)
        if (s.name == name && s.type == 'T') return true;
    return false;
}

struct Shipped {
    const char* name;
    const char* file;
    const char* anExport;  // proves the file was read and is what it should be
};

void PrintTo(const Shipped& m, std::ostream* out) { *out << m.name; }

class ShippedModule : public testing::TestWithParam<Shipped> {};

}  // namespace

// The check itself: names of what the project uses as test support are
// recognised, the driver's own names are not.
TEST(TestSupportNames, AreToldFromTheDriversOwn) {
    struct Row {
        const char* name;
        bool testSupport;
    };
    const Row rows[] = {
        {"gcResetCpuProbeForTest()", true},
        {"icdSetSlotReuseCountForTest(unsigned int, unsigned int)", true},
        {"HlxqmTestHooks", true},
        {"guard variable for HlxqmTestHooks::hooks", true},
        {"hlxtest::FakeEscapeService::clear()", true},
        {"typeinfo for hlxtest::FakeEscapeService", true},
        {"hlxqm::Script()", true},
        {"hlxqm::VslScript::~VslScript()", true},
        {"(anonymous namespace)::TransformStandIn(GLContext*, SwVertexBatch*)", true},
        {"hlxtest::RecordingEmitter(unsigned int)", true},
        {"testing::Test::SetUp()", true},
        {"platform::testing::TestMachine::~TestMachine()", true},
        {"dlLog()", true},
        {"swLightingLog()::log", true},
        {"hwArrayEmitterLog()", true},
        {"icdInitErrorLog()", false},
        {"icdCloseErrorLog() [clone .cold]", false},
        {"swClipTestVertex(GLContext*, SwVertex*)", false},
        {"BilTestMemorySize(BilRecord*, unsigned int volatile*, unsigned int)", false},
        {"BilQuickMemoryTest(BilRecord*, unsigned int volatile*, unsigned int)", false},
        {"icdInstallWindowHooks(unsigned int)", false},
        {"icdEscRecordService(unsigned int, void*)", false},
        {"hlxq::(anonymous namespace)::gHooks", false},
        {"dispEntryStub(unsigned int)", false},
        {"DrvDescribePixelFormat", false},
        {"gcOrthoMatrix(MatrixRecord*, double, double, double, double, double, double, int, int)", false},
    };
    for (const Row& r : rows) EXPECT_EQ(TestSupportKind(r.name) != nullptr, r.testSupport) << r.name;

    const Row libraries[] = {
        {"hlxqgl_testing", true},    {"platform_testing", true}, {"hlxqgl_internal", true},
        {"hlxq_internal", true},     {"hlxqm_test", true},       {"GTest::gtest_main", true},
        {"GTest::gmock", true},      {"/usr/lib/libgtest.a", true}, {"platform", false},
        {"hlxqgl", false},           {"dl", false},              {"pthread", false},
    };
    for (const Row& r : libraries) EXPECT_EQ(TestLibraryKind(r.name) != nullptr, r.testSupport) << r.name;
}

TEST_P(ShippedModule, ContainsAndExportsNoTestSupport) {
    const Shipped& m = GetParam();
    const Listing all = Nm(m.file, false);
    const Listing exported = Nm(m.file, true);
    ASSERT_TRUE(all.ran && exported.ran) << "nm could not read " << m.file;
    ASSERT_TRUE(Defines(exported, m.anExport)) << m.file << " does not export " << m.anExport;
    ASSERT_TRUE(Defines(all, m.anExport)) << m.file << " has no symbol table to read";
    EXPECT_EQ(TestSupportIn(all), "") << m.file << " contains test support";
    EXPECT_EQ(TestSupportIn(exported), "") << m.file << " exports test support";
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ShippedModule,
                         testing::Values(Shipped{"hlxqgl", HLXQGL_FILE, "DrvSetContext"},
                                         Shipped{"hlxq", HLXQ_FILE, "DrvEnableDriver"},
                                         Shipped{"hlxqm", HLXQM_FILE, "DriverEntry"}),
                         [](const testing::TestParamInfo<Shipped>& info) { return std::string(info.param.name); });

#ifdef HLXQINF_FILE
// The control panel's page libraries.
INSTANTIATE_TEST_SUITE_P(PageLibraries, ShippedModule,
                         testing::Values(Shipped{"hlxqinf", HLXQINF_FILE, "DllGetClassObject"}),
                         [](const testing::TestParamInfo<Shipped>& info) { return std::string(info.param.name); });
#endif

#ifdef HLXQCFG_FILE
INSTANTIATE_TEST_SUITE_P(ConfigurationPage, ShippedModule,
                         testing::Values(Shipped{"hlxqcfg", HLXQCFG_FILE, "DllGetClassObject"}),
                         [](const testing::TestParamInfo<Shipped>& info) { return std::string(info.param.name); });
#endif

#ifdef KVLOM5GL_FILE
// The 3D host's display plug-ins.
INSTANTIATE_TEST_SUITE_P(HostPlugins, ShippedModule,
                         testing::Values(Shipped{"kvlom5gl", KVLOM5GL_FILE, "GetGFXWindow"},
                                         Shipped{"kvlom4gl", KVLOM4GL_FILE, "GetGFXWindow"}),
                         [](const testing::TestParamInfo<Shipped>& info) { return std::string(info.param.name); });
#endif

#ifdef HLXQCO_FILE
// The setup tools: the co-installer and the two programs.
INSTANTIATE_TEST_SUITE_P(SetupTools, ShippedModule,
                         testing::Values(Shipped{"hlxqco", HLXQCO_FILE, "HLXQCoInstaller"},
                                         Shipped{"kvlimxgl", KVLIMXGL_FILE, "WinMain"},
                                         Shipped{"hlxqdel", HLXQDEL_FILE, "WinMain"}),
                         [](const testing::TestParamInfo<Shipped>& info) { return std::string(info.param.name); });
#endif

#ifdef KVLPDLGL_FILE
// The dual-screen window hooks and their loader.
INSTANTIATE_TEST_SUITE_P(DualScreen, ShippedModule,
                         testing::Values(Shipped{"kvlpdlgl", KVLPDLGL_FILE, "InitAppHooks"},
                                         Shipped{"kvlpapgl", KVLPAPGL_FILE, "WinMain"}),
                         [](const testing::TestParamInfo<Shipped>& info) { return std::string(info.param.name); });
#endif

TEST(MainJobProgram, LinksNoTestLibrary) {
    std::ifstream list(HLXSIM_LINK_LIBRARIES_FILE);
    ASSERT_TRUE(list) << "no list of hlxsim's link libraries at " << HLXSIM_LINK_LIBRARIES_FILE;
    std::vector<std::string> libraries;
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) libraries.push_back(line);
    ASSERT_NE(std::find(libraries.begin(), libraries.end(), "platform"), libraries.end())
        << "the list does not hold what hlxsim certainly links";
    for (const std::string& library : libraries)
        if (const char* what = TestLibraryKind(library))
            ADD_FAILURE() << "hlxsim links " << library << " (" << what << ")";

    const Listing all = Nm(HLXSIM_FILE, false);
    ASSERT_TRUE(all.ran && !all.symbols.empty()) << "nm could not read " << HLXSIM_FILE;
    EXPECT_EQ(TestSupportIn(all), "") << "hlxsim contains test support";
}

// The OpenGL driver exports the OpenGL 1.1 functions by their GL names (its
// test build must not, and the two are built from one set of objects).
TEST(OpenGlDriver, ExportsEveryGl11FunctionByName) {
    const Listing exported = Nm(HLXQGL_FILE, true);
    ASSERT_TRUE(exported.ran) << "nm could not read " << HLXQGL_FILE;
    const char* const names[] = {
#define HLX_GL11_NAME(k, ret, name, params, args) "gl" #name,
        HLX_GL11_FUNCTIONS(HLX_GL11_NAME)
#undef HLX_GL11_NAME
    };
    ASSERT_EQ(std::size(names), 336u);
    for (const char* name : names) EXPECT_TRUE(Defines(exported, name)) << name;
}

#if defined(HLXQEVI_FILE) && defined(HLXQD3D_FILE)
// The anti-aliasing and Direct3D page libraries.
INSTANTIATE_TEST_SUITE_P(SettingsPageLibraries, ShippedModule,
                         testing::Values(Shipped{"hlxqevi", HLXQEVI_FILE, "DllGetClassObject"},
                                         Shipped{"hlxqd3d", HLXQD3D_FILE, "DllCanUnloadNow"}),
                         [](const testing::TestParamInfo<Shipped>& info) { return std::string(info.param.name); });
#endif

#ifdef HLXQADJ_FILE
// The adjustment page library.
INSTANTIATE_TEST_SUITE_P(AdjustmentPageLibrary, ShippedModule,
                         testing::Values(Shipped{"hlxqadj", HLXQADJ_FILE, "DllGetClassObject"}),
                         [](const testing::TestParamInfo<Shipped>& info) { return std::string(info.param.name); });
#endif
