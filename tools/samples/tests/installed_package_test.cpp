// The package installed into a prefix of its own, then the samples built from
// a folder outside the tree as a user builds them, warning-free in C and C++:
// with CMake (find_package(HLX)) and with the compilers and pkg-config; each
// runs and finds the drivers beside the installed application library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/samples/tests/run_program.h"

namespace {

using samples_testing::Outcome;
using samples_testing::RunAs;
using samples_testing::Slurp;
namespace fs = std::filesystem;

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class InstalledPackage : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::absolute("installed_package_test_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        prefix_ = root_ / "prefix";
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(root_);
    }

    // Runs a shell command line with its output in a log; false with the log.
    bool Shell(const std::string& line, std::string* log) {
        const fs::path logFile = root_ / "command.log";
        const int status = std::system((line + " >" + Quoted(logFile) + " 2>&1").c_str());
        *log = line + "\n" + Slurp(logFile);
        return status == 0;
    }

    fs::path root_, prefix_;
};

TEST_F(InstalledPackage, BuildsAndRunsTheSamplesFromOutsideTheTree) {
    std::string log;
    ASSERT_TRUE(Shell(std::string("'") + HLX_CMAKE_COMMAND + "' --install '" + HLX_BUILD_DIR + "' --prefix " +
                          Quoted(prefix_),
                      &log))
        << log;
    for (const char* file : {"include/hlxwin32.h", "lib/hlx/libhlxapp_runtime.so", "lib/hlx/hlxapp_start.o",
                             "lib/hlx/libplatform.so", "lib/hlx/libOpenGL.so.0", "lib/hlx/hlxqm.so", "lib/hlx/hlxq.so",
                             "lib/hlx/hlxqgl.so", "lib/cmake/HLX/HLXConfig.cmake", "lib/pkgconfig/hlxapp.pc",
                             "share/hlx/samples/hello_gl.c", "share/hlx/samples/spin_gl.c",
                             "share/hlx/samples/quads_gl.c", "share/hlx/samples/window_gl.cpp",
                             "share/hlx/samples/CMakeLists.txt"})
        EXPECT_TRUE(fs::exists(prefix_ / file)) << file;

    // A folder of the user's own, away from the tree and the build.
    const fs::path source = root_ / "myapp";
    fs::copy(prefix_ / "share/hlx/samples", source, fs::copy_options::recursive);

    // CMake: find_package(HLX) with the prefix on CMAKE_PREFIX_PATH; every
    // sample, C and C++, builds warning-free.
    const std::string warnings = "-Wall -Wextra -Werror";
    const fs::path build = root_ / "build";
    std::string generator = std::string(" -G '") + HLX_CMAKE_GENERATOR + "'";
    if (std::string(HLX_MAKE_PROGRAM).size()) generator += std::string(" -DCMAKE_MAKE_PROGRAM='") + HLX_MAKE_PROGRAM + "'";
    ASSERT_TRUE(Shell(std::string("'") + HLX_CMAKE_COMMAND + "' -S " + Quoted(source) + " -B " + Quoted(build) +
                          generator + " -DCMAKE_PREFIX_PATH=" + Quoted(prefix_) + " '-DCMAKE_C_FLAGS=" + warnings +
                          "' '-DCMAKE_CXX_FLAGS=" + warnings + "'",
                      &log))
        << log;
    ASSERT_TRUE(Shell(std::string("'") + HLX_CMAKE_COMMAND + "' --build " + Quoted(build), &log)) << log;

    // cc and pkg-config, GLU after the application library; the C samples
    // also as C++.
    const std::string pkgConfig = "PKG_CONFIG_PATH=" + Quoted(prefix_ / "lib/pkgconfig") + " pkg-config --cflags --libs hlxapp";
    struct Compile {
        const char* program;
        const char* compiler;  // with the language when it is not the file's own
        const char* file;
        const char* libraries;
    } compiles[] = {
        {"hello_pc", "cc", "hello_gl.c", ""},          {"hello_pc_cpp", "c++ -x c++", "hello_gl.c", ""},
        {"spin_pc", "cc", "spin_gl.c", " -lGLU"},      {"spin_pc_cpp", "c++ -x c++", "spin_gl.c", " -lGLU"},
        {"quads_pc_cpp", "c++ -x c++", "quads_gl.c", " -lGLU"}, {"window_pc", "c++", "window_gl.cpp", ""},
    };
    for (const Compile& c : compiles) {
        SCOPED_TRACE(c.program);
        // -x none: the libraries after the source are objects and libraries again.
        EXPECT_TRUE(Shell(std::string(c.compiler) + " " + warnings + " -o " + Quoted(root_ / c.program) + " " +
                              Quoted(source / c.file) + " -x none $(" + pkgConfig + ")" + c.libraries,
                          &log))
            << log;
    }

    // The build tree is gone from view: the programs find everything from the prefix.
    for (const fs::path& program : {build / "hello_gl", build / "hello_gl_cpp", root_ / "hello_pc", root_ / "hello_pc_cpp"}) {
        SCOPED_TRACE(program.string());
        const Outcome r = RunAs(program, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("GL_VENDOR: KVL Systems Inc.\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("SwapBuffers: TRUE\n"), std::string::npos) << r.out;
    }
    const struct {
        fs::path program;
        const char* line;
    } loops[] = {
        {build / "spin_gl", "spin_gl: 2 frames drawn"},
        {root_ / "spin_pc", "spin_gl: 2 frames drawn"},
        {root_ / "spin_pc_cpp", "spin_gl: 2 frames drawn"},
        {build / "quads_gl", "quads_gl: 2 frames drawn"},
        {root_ / "quads_pc_cpp", "quads_gl: 2 frames drawn"},
        {build / "window_gl", "window_gl: 2 frames drawn in a 392 x 273 window"},
        {root_ / "window_pc", "window_gl: 2 frames drawn in a 392 x 273 window"},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.program.string());
        const Outcome r = RunAs(loop.program, {"HLX_FRAMES=2"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(loop.line), std::string::npos) << r.out;
    }
}

}  // namespace
