#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The host program lands beside this test program.
std::string hlxsimPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "hlxsim";
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "hlxsim";
}

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs hlxsim with `args`, capturing both streams through files in the test's
// working directory.
RunResult runHlxsim(const std::string& args) {
    std::string tag = "hlxsim_test_" + std::to_string(getpid());
    std::string outPath = tag + ".out", errPath = tag + ".err";
    std::string cmd = "'" + hlxsimPath() + "' " + args + " >" + outPath + " 2>" + errPath;
    int status = std::system(cmd.c_str());
    RunResult r;
    if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

// A configuration file that lives for one test.
class ConfigFile {
public:
    explicit ConfigFile(const std::string& text) : path_("hlxsim_test_" + std::to_string(getpid()) + ".cfg") {
        std::ofstream(path_) << text;
    }
    ~ConfigFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
private:
    std::string path_;
};

TEST(Hlxsim, WithoutArgumentsPrintsTheDefaultMachine) {
    RunResult r = runHlxsim("");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* text : {"Windows XP (5.1.2600, Service Pack 2)", "1024 MB", "HLX 5300", "\\\\.\\DISPLAY1",
                             "(0,0)-(1280,1024)", "primary", "\\Device\\Video0 -> \\Registry\\Machine\\",
                             "== miniport", "chip family: MT61 (44)", "memory: 128 MB", "bus: AGP 4x, mode 2", "event log: (none)",
                             "== display", "DrvEnableDriver(0x30100) -> version 0x30100, 34 hooks",
                             "display 1 PDEV: family 44, surface enabled", "client: context 0x",
                             "wait 0x7fffffff (retired)", "after its end: 0 context(s) left",
                             "(second queue), waits sleep on the timestamp interrupt",
                             "lock event refused (0x7ffffffb): two queues, no lock protocol",
                             "client: queue 1: wait 0x7fffffff (retired)",
                             "-- the same board without its second command fetcher --",
                             "(one queue), waits sleep on the timestamp interrupt", "registered, owner id 2",
                             "holds the lock word 0x80000002",
                             "client process ends with 1 context(s), 1 heap(s), lock word 0x80000002",
                             "after its end: 0 context(s) left, 0 heap(s), lock word 0x1 (back with the driver)",
                             "display driver shut down", "== opengl",
                             "escape service: recording fake", "pixel format: ", "GL_VENDOR: KVL Systems Inc.",
                             "GL_RENDERER: ", "GL_VERSION: 1.3.",
                             "state: depth test on after glPushAttrib/glPopAttrib, line width 2.5 reads 3",
                             "GL_VIEWPORT: 0 0 632 453", "GL_CURRENT_COLOR: 1 0.5 0 1",
                             "drew 3 vertices from a 3-component array at the application's pointer",
                             "GL errors: draw 0x0, read-back 0x0", "driver unloaded", "steps passed"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;

    // The OpenGL driver on the display driver itself, with no fake in the path.
    size_t step = r.out.find("== opengl on the display driver");
    ASSERT_NE(step, std::string::npos) << r.out;
    const std::string onDriver = r.out.substr(step);
    for (const char* text : {"escape service: display driver hlxq", "driver: KVLHLXWS", "GL_VENDOR: KVL Systems Inc.",
                             "GL errors: draw 0x0, read-back 0x0", "context deleted",
                             "after the application's end: 0 queue-server context(s) of it left"})
        EXPECT_NE(onDriver.find(text), std::string::npos) << text << "\n" << onDriver;
}

TEST(Hlxsim, ConfigurationFileShapesTheMachine) {
    ConfigFile cfg("[machine]\nos = nt4\nservice_pack = 6\nmemory_mb = 256\n"
                   "[display 1]\n[display 2]\nrect = 0 0 1024 768\n"
                   "[HKLM\\SOFTWARE\\Extra]\n\"A\"=dword:1\n");
    RunResult r = runHlxsim("--config " + cfg.path() + " --verbose");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* text : {"Windows NT 4.0 (4.0.1381, Service Pack 6)", "256 MB", "Displays:       2",
                             "(1280,0)-(2304,768)", "\\Device\\Video1 -> ", "== debug log"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST(Hlxsim, BadInvocationsExitWithTwo) {
    ConfigFile bad("[machine]\nos = xp\n\nspeed = fast\n");
    struct Case {
        std::string args;
        int exitCode;
        std::string err;  // expected in stderr
    } cases[] = {
        {"--config " + bad.path(), 2, bad.path() + ":4: unknown key 'speed'"},
        {"--config no-such-file.cfg", 2, "no-such-file.cfg: cannot open the file"},
        {"--frobnicate", 2, "usage: hlxsim"},
        {"--config", 2, "usage: hlxsim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = runHlxsim(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    RunResult help = runHlxsim("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: hlxsim"), std::string::npos);
}

}  // namespace
