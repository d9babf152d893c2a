// The sample application run as a user runs it: its own process, the machine
// from the built-in default or from HLX_MACHINE_CONFIG, nothing else set up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The samples land beside this test program.
fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out, err;
};

// Runs `program` with HLX_MACHINE_CONFIG naming a file of `config` (no
// variable when `config` is null) and `extra` (NAME=VALUE) in its
// environment, its streams caught in files.
Outcome RunProgram(const fs::path& program, const char* config, const char* extra = nullptr) {
    const std::string tag = "hello_gl_test_" + std::to_string(getpid());
    const fs::path outFile = tag + ".out", errFile = tag + ".err", configFile = tag + ".cfg";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("HLX_MACHINE_CONFIG=", 0) != 0) env.emplace_back(*e);
    if (config) {
        std::ofstream(configFile) << config;
        env.push_back("HLX_MACHINE_CONFIG=" + configFile.string());
    }
    if (extra) env.push_back(extra);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t child = 0;
    Outcome r;
    int waitStatus = 0;
    if (posix_spawn(&child, path.c_str(), &files, nullptr, argv, envp.data()) == 0 &&
        waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus))
        r.status = WEXITSTATUS(waitStatus);
    posix_spawn_file_actions_destroy(&files);
    r.out = Slurp(outFile);
    r.err = Slurp(errFile);
    for (const fs::path& f : {outFile, errFile, configFile}) fs::remove(f);
    return r;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// A 640 x 480 WS_OVERLAPPEDWINDOW has a 4-pixel sizing frame on each side and
// a 19-pixel caption, so its client area is 632 x 453. glTranslatef(0.5, 0, 0)
// on the identity leaves (0.5, 0, 0) in the matrix's last column, and the
// vertex array keeps the size and pointer glVertexPointer gave it.
const char* const kWorkingRun[] = {
    "GL_VENDOR: KVL Systems Inc.",
    "GL_VIEWPORT: 0 0 632 453",
    "GL_COLOR_CLEAR_VALUE: 0 0.25 0.5 1",
    "GL_DEPTH_TEST: on",
    "GL_MODELVIEW_MATRIX translation: 0.5 0 0",
    "GL_VERTEX_ARRAY_SIZE: 2, GL_VERTEX_ARRAY_POINTER: the triangle's array",
    "SwapBuffers: TRUE",
    "glGetError: 0x0",
};

class HelloGl : public testing::TestWithParam<const char*> {};

TEST_P(HelloGl, RunsOnTheBuiltInMachineWithNoSetUp) {
    const Outcome r = RunProgram(BinDir() / GetParam(), nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* line : kWorkingRun) EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.out.find("double-buffered"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(CAndCpp, HelloGl, testing::Values("hello_gl_c", "hello_gl_cpp"));

// Eight programs at once, each on its own machine (its own board, command
// processor, miniport and display driver), all competing for the host's
// processors: every one ends by itself, well within the time a hung wait on
// the board would take, and every one works.
TEST(HelloGlEightAtOnce, EveryMachineFinishesAndWorks) {
    constexpr int kPrograms = 8;
    // Far above what eight take under the sanitisers on two loaded
    // processors; a wait that hangs reaches it.
    constexpr auto kLimit = std::chrono::seconds(240);
    const std::string tag = "hello_gl_eight_" + std::to_string(getpid()) + "_";
    const std::string program = (BinDir() / "hello_gl_c").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("HLX_MACHINE_CONFIG=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t children[kPrograms] = {};
    for (int i = 0; i < kPrograms; ++i) {
        const std::string out = tag + std::to_string(i) + ".out", err = tag + std::to_string(i) + ".err";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        EXPECT_EQ(posix_spawn(&children[i], path.c_str(), &files, nullptr, argv, envp.data()), 0) << i;
        posix_spawn_file_actions_destroy(&files);
    }

    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    int status[kPrograms] = {};
    bool ended[kPrograms] = {};
    int left = 0;
    for (pid_t child : children) left += child > 0;
    while (left > 0 && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < kPrograms; ++i) {
            if (ended[i] || children[i] <= 0) continue;
            if (waitpid(children[i], &status[i], WNOHANG) == children[i]) {
                ended[i] = true;
                --left;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < kPrograms; ++i) {
        SCOPED_TRACE(testing::Message() << "program " << i);
        const fs::path out = tag + std::to_string(i) + ".out", err = tag + std::to_string(i) + ".err";
        if (children[i] > 0 && !ended[i]) {
            kill(children[i], SIGKILL);
            waitpid(children[i], &status[i], 0);
            ADD_FAILURE() << "still running after " << kLimit.count() << " s";
        } else if (children[i] > 0) {
            EXPECT_TRUE(WIFEXITED(status[i]) && WEXITSTATUS(status[i]) == 0) << "wait status " << status[i];
        }
        const std::string text = Slurp(out), errors = Slurp(err);
        EXPECT_EQ(errors, "");
        EXPECT_NE(text.find("glGetError: 0x0\n"), std::string::npos) << text;
        fs::remove(out);
        fs::remove(err);
    }
}

// The deliverables are found beside the application library, so a program
// built or copied elsewhere runs the same.
TEST(HelloGlElsewhere, FindsTheDriversFromAnotherFolder) {
    const fs::path dir = fs::current_path() / ("hello_gl_elsewhere_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(BinDir() / "hello_gl_c", dir / "hello_gl_c", fs::copy_options::overwrite_existing);
    const Outcome r = RunProgram(dir / "hello_gl_c", nullptr);
    fs::remove_all(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("GL_VENDOR: KVL Systems Inc.\n"), std::string::npos) << r.out;
}

// The smallest program there is, on the built-in machine with nothing set
// up, on both roads its drawing can take: the driver's default (the chip's,
// every user's road, with the fast-paths-off value unset) and the host
// pipeline an application gets by default here. Its context's first draw
// (after a clear) ends without a fault and without a GL error. The
// double-buffered 32-bit format with depth it asks for is the third. (Where
// the triangle lands is the integration tests'.)
TEST(FirstDrawProgram, DrawsWithoutAFaultOnTheDefaultMachine) {
    for (const char* config : {"[machine]\nopengl = chip\n", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(config ? config : "(no configuration)");
        const Outcome r = RunProgram(BinDir() / "first_draw", config);
        EXPECT_EQ(r.status, 0) << "a fault does not end with an exit status\n" << r.err;
        EXPECT_EQ(r.err, "");
        for (const char* line : {"pixel format 3", "glGetError: 0x0"})
            EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
    }
}

constexpr char kDriversKey[] = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers";

struct Unusable {
    const char* what;
    std::string config;
    std::string reason;  // the one line the system OpenGL library says
};

// The display driver names its OpenGL driver "KVLHLXWS"; the registry entry
// under that name says which module to load.
const Unusable kUnusable[] = {
    {"no registration",
     std::string("[-") + kDriversKey + "\\KVLHLXWS]\n",
     std::string("opengl32: no OpenGL driver registered as \"KVLHLXWS\" (no Dll value under ") + kDriversKey +
         "\\KVLHLXWS)"},
    {"a module that is not there",
     std::string("[") + kDriversKey + "\\KVLHLXWS]\n\"Dll\"=\"nosuchdriver\"\n",
     "opengl32: the OpenGL driver \"nosuchdriver\" registered as \"KVLHLXWS\" did not load: no such module beside "
     "the program or in the module directories (error 126)"},
    {"a module that refuses the process",
     std::string("[") + kDriversKey + "\\KVLHLXWS]\n\"Dll\"=\"hlxtestfail\"\n",
     "opengl32: the OpenGL driver \"hlxtestfail\" registered as \"KVLHLXWS\" did not load: its DllMain refused "
     "the process (error 1114)"},
    {"a display mode the driver draws in no format",
     "[display 1]\nbpp = 8\n",
     "opengl32: the OpenGL driver \"hlxqgl\" offers no pixel format on \\\\.\\DISPLAY1"},
    {"a module that is not an OpenGL driver",
     std::string("[") + kDriversKey + "\\KVLHLXWS]\n\"Dll\"=\"hlxtestdll\"\n",
     "opengl32: the OpenGL driver \"hlxtestdll\" has no DrvValidateVersion"},
};

TEST(HelloGlWithoutAUsableDriver, SaysWhyOnceAndFails) {
    for (const Unusable& m : kUnusable) {
        SCOPED_TRACE(m.what);
        const Outcome r = RunProgram(BinDir() / "hello_gl_c", m.config.c_str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(LinesStartingWith(r.err, "opengl32:"), std::vector<std::string>{m.reason}) << r.err;
        EXPECT_EQ(r.out.find("GL_VENDOR"), std::string::npos) << r.out;
    }
}

// With HLX_DEBUG_ECHO=1 the machine's debugger output reaches standard
// error: a working run writes none, and a reason the system library gives
// both there and to the debugger is written once.
TEST(HelloGlDebugEcho, AWorkingRunWritesNothingAndAReasonComesOnce) {
    const Outcome working = RunProgram(BinDir() / "hello_gl_c", nullptr, "HLX_DEBUG_ECHO=1");
    EXPECT_EQ(working.status, 0) << working.err;
    EXPECT_EQ(working.err, "");
    const Unusable& refusing = kUnusable[2];
    const Outcome r = RunProgram(BinDir() / "hello_gl_c", refusing.config.c_str(), "HLX_DEBUG_ECHO=1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(LinesStartingWith(r.err, "opengl32:"), std::vector<std::string>{refusing.reason}) << r.err;
}

TEST(HelloGlBadConfiguration, EndsBeforeMainWithStatusTwo) {
    const Outcome r = RunProgram(BinDir() / "hello_gl_c", "[machine]\nprocessors = 0\n");
    EXPECT_EQ(r.status, 2);
    const std::string prefix = "hlxapp: HLX_MACHINE_CONFIG: hello_gl_test_" + std::to_string(getpid()) + ".cfg:2: ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
