// Every test of every test program starts on drives of its own: a fresh,
// empty folder as the simulated file system's root, removed when the test
// ends. CTest runs tests side by side, each in its own process in one working
// folder; with the default root (<cwd>/.hlxfs) a file one test writes on C:
// (a help file, an error log, an installed package) would be seen, or
// removed, by another running at the same time. Programs a test starts find
// the same drives through the environment. A fixture that sets a root of its
// own still does, inside the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/kernel/file.h"

namespace {

class FreshDrivePerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        root_ = std::filesystem::temp_directory_path() /
                ("hlxfs-" + std::to_string(::getpid()) + "-" + std::to_string(++started_));
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        std::filesystem::create_directories(root_, ignored);
        previousRoot_ = platform::FileSystemRoot();
        const char* inherited = std::getenv(platform::kFileSystemRootVariable);
        previousVariable_ = inherited ? std::optional<std::string>(inherited) : std::nullopt;
        platform::SetFileSystemRoot(root_.string());
        ::setenv(platform::kFileSystemRootVariable, root_.c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        platform::SetFileSystemRoot(previousRoot_);
        if (previousVariable_)
            ::setenv(platform::kFileSystemRootVariable, previousVariable_->c_str(), 1);
        else
            ::unsetenv(platform::kFileSystemRootVariable);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
    std::string previousRoot_;
    std::optional<std::string> previousVariable_;
    unsigned started_ = 0;
};

// Registered before main runs; GoogleTest owns the listener from here on.
[[maybe_unused]] const bool g_freshDriveRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDrivePerTest);
    return true;
}();

}  // namespace
