// The package installed into a prefix of its own, then a sample built from a
// folder outside the tree as a user builds it: with CMake (find_package(HLX))
// and with cc and pkg-config; each runs and finds the drivers beside the
// installed application library.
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
                             "share/hlx/samples/quads_gl.c", "share/hlx/samples/CMakeLists.txt"})
        EXPECT_TRUE(fs::exists(prefix_ / file)) << file;

    // A folder of the user's own, away from the tree and the build.
    const fs::path source = root_ / "myapp";
    fs::copy(prefix_ / "share/hlx/samples", source, fs::copy_options::recursive);

    // CMake: find_package(HLX) with the prefix on CMAKE_PREFIX_PATH.
    const fs::path build = root_ / "build";
    std::string generator = std::string(" -G '") + HLX_CMAKE_GENERATOR + "'";
    if (std::string(HLX_MAKE_PROGRAM).size()) generator += std::string(" -DCMAKE_MAKE_PROGRAM='") + HLX_MAKE_PROGRAM + "'";
    ASSERT_TRUE(Shell(std::string("'") + HLX_CMAKE_COMMAND + "' -S " + Quoted(source) + " -B " + Quoted(build) +
                          generator + " -DCMAKE_PREFIX_PATH=" + Quoted(prefix_),
                      &log))
        << log;
    ASSERT_TRUE(Shell(std::string("'") + HLX_CMAKE_COMMAND + "' --build " + Quoted(build) + " --target hello_gl spin_gl",
                      &log))
        << log;

    // cc and pkg-config, GLU after the application library.
    const std::string pkgConfig = "PKG_CONFIG_PATH=" + Quoted(prefix_ / "lib/pkgconfig") + " pkg-config --cflags --libs hlxapp";
    ASSERT_TRUE(Shell("cc -o " + Quoted(root_ / "hello_pc") + " " + Quoted(source / "hello_gl.c") + " $(" + pkgConfig + ")",
                      &log))
        << log;
    ASSERT_TRUE(Shell("cc -o " + Quoted(root_ / "spin_pc") + " " + Quoted(source / "spin_gl.c") + " $(" + pkgConfig +
                          ") -lGLU",
                      &log))
        << log;

    // The build tree is gone from view: the programs find everything from the prefix.
    for (const fs::path& program : {build / "hello_gl", root_ / "hello_pc"}) {
        SCOPED_TRACE(program.string());
        const Outcome r = RunAs(program, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("GL_VENDOR: KVL Systems Inc.\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("SwapBuffers: TRUE\n"), std::string::npos) << r.out;
    }
    for (const fs::path& program : {build / "spin_gl", root_ / "spin_pc"}) {
        SCOPED_TRACE(program.string());
        const Outcome r = RunAs(program, {"HLX_FRAMES=2"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("spin_gl: 2 frames drawn"), std::string::npos) << r.out;
    }
}

}  // namespace
