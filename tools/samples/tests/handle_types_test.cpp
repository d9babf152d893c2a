// The application header's handle types as a compiler sees them: a program
// passing one kind of handle where another is due does not compile, in C++
// and in C with -Werror, while absent handles written as nullptr, NULL or 0
// compile warning-free. And a C++ program's handles, records and procedures
// cross the application library's boundary intact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/samples/tests/run_program.h"

namespace {

namespace fs = std::filesystem;

enum class Language { C, Cxx };

struct CompileCase {
    const char* name;
    Language language;
    const char* body;        // main()'s statements
    const char* diagnostic;  // nullptr: compiles; else text the compiler's error holds
};

// One row per program; the mixed-up ones name the handle kind given.
constexpr CompileCase kPrograms[] = {
    {"dc_for_window_cxx", Language::Cxx, "HDC dc = GetDC(nullptr); ReleaseDC(dc, dc);", "HDC__"},
    {"dc_for_window_c", Language::C, "HDC dc = GetDC(NULL); ReleaseDC(dc, dc);", "HDC__"},
    {"context_for_dc_cxx", Language::Cxx, "HGLRC rc = wglGetCurrentContext(); wglMakeCurrent(rc, rc);", "HGLRC__"},
    {"context_for_dc_c", Language::C, "HGLRC rc = wglGetCurrentContext(); wglMakeCurrent(rc, rc);", "HGLRC__"},
    {"window_as_instance_c", Language::C, "WNDCLASSA wc; wc.hInstance = GetDesktopWindow(); (void)wc;", "HWND__"},
    {"monitor_for_window_cxx", Language::Cxx,
     "HMONITOR m = MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY); ShowWindow(m, SW_SHOW);", "HMONITOR__"},
    {"absent_handles_cxx", Language::Cxx,
     "HWND w = CreateWindowExA(0, \"C\", \"W\", WS_POPUP, 0, 0, 1, 1, nullptr, NULL, 0, nullptr);"
     "HDC dc = GetDC(w); ReleaseDC(w, dc); wglMakeCurrent(nullptr, NULL); wglMakeCurrent(0, 0);"
     "SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE); HMODULE m = GetModuleHandleA(nullptr);"
     "HINSTANCE i = m; HANDLE any = w; MSG msg; GetMessageA(&msg, NULL, 0, 0);"
     "if (w == nullptr || !dc || i == NULL || any == 0) return 1;",
     nullptr},
    {"absent_handles_c", Language::C,
     "HWND w = CreateWindowExA(0, \"C\", \"W\", WS_POPUP, 0, 0, 1, 1, NULL, 0, NULL, NULL);"
     "HDC dc = GetDC(w); HMODULE m; HINSTANCE i; HANDLE any = w; MSG msg;"
     "ReleaseDC(w, dc); wglMakeCurrent(NULL, 0); SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE);"
     "m = GetModuleHandleA(NULL); i = m; GetMessageA(&msg, 0, 0, 0);"
     "if (w == NULL || !dc || i == 0 || any == NULL) return 1;",
     nullptr},
};

TEST(HandleTypes, MixedKindsDoNotCompileAndAbsentHandlesDo) {
    const fs::path folder = fs::absolute("handle_types_test_" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const CompileCase& c : kPrograms) {
        SCOPED_TRACE(c.name);
        const bool cxx = c.language == Language::Cxx;
        const fs::path source = folder / (std::string(c.name) + (cxx ? ".cpp" : ".c"));
        std::ofstream(source) << "#include <hlxwin32.h>\nint main(void) {\n" << c.body << "\nreturn 0;\n}\n";
        const fs::path log = folder / (std::string(c.name) + ".log");
        const std::string line = std::string("'") + (cxx ? HLX_CXX_COMPILER : HLX_C_COMPILER) +
                                 "' -fsyntax-only -Wall -Wextra -Werror -I'" + HLX_APP_INCLUDE_DIR + "' '" +
                                 source.string() + "' >'" + log.string() + "' 2>&1";
        const int status = std::system(line.c_str());
        const std::string output = samples_testing::Slurp(log);
        if (!c.diagnostic) {
            EXPECT_EQ(status, 0) << output;
            EXPECT_EQ(output, "");
        } else {
            EXPECT_NE(status, 0) << output;
            EXPECT_NE(output.find(c.diagnostic), std::string::npos) << output;
        }
    }
    if (!testing::Test::HasFailure()) fs::remove_all(folder);
}

// The checks handles_check makes, each printing "name: ok" when it held.
constexpr const char* kBoundaryChecks[] = {
    "create-record",                     // WM_CREATE's record in the program's layout
    "create-record-passed-on",           // CallWindowProcA passes the platform's record on
    "create-refused",                    // -1 from a base procedure still fails the creation
    "parent-of-child",                   // a handle given in comes back equal
    "procedure-word-is-the-programs",    // GWLP_WNDPROC gives the program's own procedure
    "subclass-passes-on",                // subclassing and CallWindowProcA to the program's
    "context-current",                   // wgl handles come back as given
    "driver-procedure-callable",         // the driver's subclass, through CallWindowProcA
    "driver-procedure-called-directly",  // ... and called as a function
    "driver-procedure-set-back",         // ... and set back as it came
    "posted-message",                    // MSG from PeekMessageA
    "paint-record",                      // PAINTSTRUCT through BeginPaint and EndPaint
    "timer-procedure",                   // a TIMERPROC hears its window
    "thunk-limit",                       // the 257th procedure fails with ERROR_NOT_ENOUGH_MEMORY
    "known-procedure-past-the-limit",    // one that crossed before still crosses
};

TEST(ApplicationBoundary, HandlesRecordsAndProceduresCrossIntact) {
    const samples_testing::Outcome r = samples_testing::RunAs(samples_testing::BinDir() / "handles_check", {});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* check : kBoundaryChecks)
        EXPECT_NE(r.out.find(std::string(check) + ": ok\n"), std::string::npos) << check << "\n" << r.out;
}

}  // namespace
