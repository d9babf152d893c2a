// Each test runs on drives of its own (platform/testing/drive): what one test
// leaves on C: is gone for the next, in the same process or in another run
// beside it, and programs a test starts are handed the same drives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/win32.h"

namespace {

constexpr char kMarker[] = "C:\\WINDOWS\\Help\\left-behind.hlp";

std::string g_firstRoot;

// The two run in this order (GoogleTest keeps a file's order unless shuffled).
TEST(FreshDrive, ATestLeavesAFileBehind) {
    g_firstRoot = platform::FileSystemRoot();
    ASSERT_TRUE(CreateDirectoryA("C:\\WINDOWS", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryA("C:\\WINDOWS\\Help", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    HANDLE f = CreateFileA(kMarker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_NE(GetFileAttributesA(kMarker), INVALID_FILE_ATTRIBUTES);
}

TEST(FreshDrive, TheNextTestDoesNotSeeIt) {
    EXPECT_EQ(GetFileAttributesA(kMarker), INVALID_FILE_ATTRIBUTES);
    const std::string root = platform::FileSystemRoot();
    EXPECT_NE(root, g_firstRoot);
    // Nothing of it under the working folder, which every test shares.
    EXPECT_NE(root.rfind(std::filesystem::current_path().string(), 0), 0u) << root;
    const char* handedOn = std::getenv(platform::kFileSystemRootVariable);
    ASSERT_NE(handedOn, nullptr);
    EXPECT_EQ(std::string(handedOn), root);
}

}  // namespace
