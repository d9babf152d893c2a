// Each test runs on drives of its own (platform/testing/drive): what one test
// leaves on C:, or under a relative name, is gone for the next, in the same process or in another run
// beside it, and programs a test starts are handed the same drives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/win32.h"

namespace {

constexpr char kMarker[] = "C:\\WINDOWS\\Help\\left-behind.hlp";
// A name without a drive, as a program writes beside itself (an error log).
constexpr char kRelativeMarker[] = "left-behind.txt";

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
    f = CreateFileA(kRelativeMarker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_NE(GetFileAttributesA(kRelativeMarker), INVALID_FILE_ATTRIBUTES);
    // It lands on the test's drive, where the program's current directory is.
    EXPECT_NE(GetFileAttributesA("C:\\left-behind.txt"), INVALID_FILE_ATTRIBUTES);
    char current[4096];
    ASSERT_GT(GetCurrentDirectoryA(sizeof current, current), 0u);
    EXPECT_EQ(std::string(current).rfind(g_firstRoot, 0), 0u) << current;
}

TEST(FreshDrive, TheNextTestDoesNotSeeIt) {
    EXPECT_EQ(GetFileAttributesA(kMarker), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(kRelativeMarker), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / kRelativeMarker))
        << "nothing in the working folder every test shares";
    const std::string root = platform::FileSystemRoot();
    EXPECT_NE(root, g_firstRoot);
    // Nothing of it under the working folder, which every test shares.
    EXPECT_NE(root.rfind(std::filesystem::current_path().string(), 0), 0u) << root;
    const char* handedOn = std::getenv(platform::kFileSystemRootVariable);
    ASSERT_NE(handedOn, nullptr);
    EXPECT_EQ(std::string(handedOn), root);
}

}  // namespace
