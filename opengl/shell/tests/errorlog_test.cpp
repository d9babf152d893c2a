#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "opengl/shell/errorlog.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/tests/shell_fixture.h"
#include "platform/registry/registry.h"

namespace {

using hlxtest::ShellTest;

// Each test logs into a directory of its own, so parallel runs never share the file.
class ErrorLog : public ShellTest {
protected:
    ErrorLog() : previous_(std::filesystem::current_path()) {
        dir_ = std::filesystem::temp_directory_path() /
               ("glshell-errorlog-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~ErrorLog() override {
        icdCloseErrorLog();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path previous_, dir_;
    void setSwitch(std::optional<DWORD> value) {
        if (value) platform::RegistrySetDword(HKEY_LOCAL_MACHINE, "Software\\Generic\\OpenGL", "ErrorLog", *value);
        icdInitErrorLog();
    }
    std::string logPath() {
        char dir[260];
        GetCurrentDirectoryA(sizeof(dir), dir);
        return platform::MapWindowsPath(std::string(dir) + "\\OGLError.txt");
    }
    std::string fileText() {
        std::ifstream in(logPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ErrorLog, WithTheSwitchOffOnlyTheDebuggerHearsIt) {
    for (std::optional<DWORD> value : {std::optional<DWORD>{}, std::optional<DWORD>{0}}) {
        std::filesystem::remove(logPath());
        platform::DebugLogClear();
        setSwitch(value);
        icdLogError("texture upload failed");
        EXPECT_EQ(platform::DebugLogText(), "OGL ERR:texture upload failed\n");
        EXPECT_FALSE(std::filesystem::exists(logPath()));
    }
}

TEST_F(ErrorLog, FirstLineCreatesTheFileAfresh) {
    {
        std::ofstream old(logPath());
        old << "left from an earlier run\n";
    }
    setSwitch(1);
    icdLogError("first");
    icdLogError("second");
    icdCloseErrorLog();
    EXPECT_EQ(fileText(), "OGL ERR:first\nOGL ERR:second\n");
    std::filesystem::remove(logPath());
}

TEST_F(ErrorLog, LongMessagesAreCutNotOverrun) {
    setSwitch(1);
    platform::DebugLogClear();
    std::string message(400, 'x');
    icdLogError(message.c_str());
    icdCloseErrorLog();
    const std::string expected = "OGL ERR:" + std::string(246, 'x') + "\n";
    EXPECT_EQ(platform::DebugLogText(), expected);
    EXPECT_EQ(fileText(), expected);
    std::filesystem::remove(logPath());
}

// A link planted under the log's name must not redirect the write.
TEST_F(ErrorLog, PlantedLinkIsNotFollowed) {
    std::filesystem::remove(logPath());
    const std::string target = logPath() + ".target";
    {
        std::ofstream t(target);
        t << "precious";
    }
    std::filesystem::create_symlink(target, logPath());
    setSwitch(1);
    platform::DebugLogClear();
    icdLogError("message");
    EXPECT_EQ(platform::DebugLogText(), "OGL ERR:message\n") << "the debugger still gets the line";
    icdCloseErrorLog();
    std::ifstream t(target);
    std::string content;
    std::getline(t, content);
    EXPECT_EQ(content, "precious");
    std::filesystem::remove(logPath());
    std::filesystem::remove(target);
}

TEST(IcdErrors, LastErrorCarriesTheDriverFacility) {
    icdSetLastError(kIcdErrInvalidPixelFormat);
    EXPECT_EQ(GetLastError(), 0xC00707D0u);
    icdSetLastError(kIcdErrAny);
    EXPECT_EQ(GetLastError(), 0xC0070000u);
}

TEST(IcdHeap, AllocationsAreZeroedAndLow) {
    auto* p = static_cast<uint8_t*>(icdAlloc(16, 8));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(p[i], 0);
    EXPECT_LT(reinterpret_cast<uintptr_t>(p), uintptr_t{1} << 32);
    p[0] = 42;
    p = static_cast<uint8_t*>(icdRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 42);
    icdFree(p);
    EXPECT_EQ(icdAlloc(SIZE_MAX / 2, 4), nullptr) << "count x size overflows";
    void* z = icdAllocZeroed(0);
    EXPECT_NE(z, nullptr);
    icdFree(z);
    icdFree(nullptr);
}

}  // namespace
