/*
 * Points the platform's file system root at a folder under the host's temporary directory while a
 * test runs, then restores the earlier root and deletes the folder. Tests place and check files
 * there directly through host streams, without going through the platform's own file calls.
 */
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace platform::testing {

// A test machine whose drives live in a fresh host folder for each test, so
// the files one test writes never meet another's.
class DriveRootTest : public ::testing::Test {
protected:
    explicit DriveRootTest(const char* prefix) : prefix_(prefix) {}

    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                (prefix_ + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids recur, so an aborted run may have left files under this same name.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        previousRoot_ = platform::FileSystemRoot();
        platform::SetFileSystemRoot(root_.string());
    }
    void TearDown() override {
        // Restored before the delete, so the platform's root does not name a folder that is
        // already gone.
        platform::SetFileSystemRoot(previousRoot_);
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path drive() const { return root_ / "C"; }
    void writeReal(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string readReal(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string prefix_;
    std::filesystem::path root_;
    std::string previousRoot_;
    TestMachine machine_;
};

}  // namespace platform::testing
