// Drives of their own for a test: the files one test writes (the settings
// file beside the host) never meet another test's, nor the other build's
// test program running beside it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/kernel/file.h"

namespace plugintest {

class FreshDrive {
public:
    FreshDrive() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("hlxplugin-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        previous_ = platform::FileSystemRoot();
        platform::SetFileSystemRoot(root_.string());
    }
    ~FreshDrive() {
        platform::SetFileSystemRoot(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FreshDrive(const FreshDrive&) = delete;
    FreshDrive& operator=(const FreshDrive&) = delete;

private:
    std::filesystem::path root_;
    std::string previous_;
};

}  // namespace plugintest
