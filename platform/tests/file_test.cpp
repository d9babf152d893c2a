/*
 * These tests drive the Win32 file calls against a real directory tree and check the outcome on
 * both sides. A test opens, moves or deletes through a path such as C:\f.txt, then looks at the
 * host file behind it through drive(), readReal or std::filesystem. Results are judged together
 * with GetLastError, so the last error is often set to a known value before a call to keep a stale
 * code from passing. Within a test the steps usually build on the files and handle positions left
 * by the steps above, so reordering them changes the expected values.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "platform/tests/drive_root_fixture.h"

namespace fs = std::filesystem;

namespace {

class FileTest : public platform::testing::DriveRootTest {
protected:
    FileTest() : DriveRootTest("hlx-files-") {}
};

// The share mode is fixed at 0, yet AccessAndHandleChecks opens one file twice through this helper
// and expects both handles, so the tests count on opens not excluding one another.
HANDLE openFile(const char* path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileA(path, access, 0, nullptr, disposition, flags, 0);
}

TEST_F(FileTest, DispositionsAgainstMissingAndExistingFiles) {
    // One row per disposition and starting state; existing files hold "abc".
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        // Compared after a successful open too: the code is then 0 or, for the two ALWAYS
        // dispositions on an existing file, ERROR_ALREADY_EXISTS.
        DWORD error;
        int sizeAfter;  // -1: no file
    };
    // On an existing "abc", CREATE_ALWAYS and OPEN_ALWAYS both open and report
    // ERROR_ALREADY_EXISTS; only the size tells them apart, 0 after the first and 3 after the
    // second.
    constexpr Case kCases[] = {
        {CREATE_NEW, false, true, 0, 0},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 3},
        {CREATE_ALWAYS, false, true, 0, 0},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
        {OPEN_EXISTING, true, true, 0, 3},
        {OPEN_ALWAYS, false, true, 0, 0},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 3},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
        {TRUNCATE_EXISTING, true, true, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
        // The row before may have left f.txt behind, as CREATE_NEW does even when it fails on an
        // existing file. Removing a missing file is no error here, so the first row passes too.
        fs::remove(drive() / "f.txt");
        if (c.exists) writeReal(drive() / "f.txt", "abc");
        // No row expects 12345, so the rows with error 0 show that a plain successful open resets
        // the last error.
        SetLastError(12345);
        HANDLE h = openFile("C:\\f.txt", GENERIC_READ | GENERIC_WRITE, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        std::error_code ec;
        // The error_code form reports a missing file through ec instead of throwing, and ec then
        // becomes the -1 of sizeAfter.
        auto size = fs::file_size(drive() / "f.txt", ec);
        EXPECT_EQ(ec ? -1 : static_cast<int>(size), c.sizeAfter);
    }
}

TEST_F(FileTest, BadArgumentsAreRefused) {
    struct Case {
        const char* path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    };
    // The dispositions run from CREATE_NEW (1) to TRUNCATE_EXISTING (5), so 0 and 6 lie just
    // outside on either side. TRUNCATE_EXISTING is a valid value but needs GENERIC_WRITE, which
    // its row leaves out.
    const Case kCases[] = {
        {"C:\\f.txt", GENERIC_WRITE, 0, ERROR_INVALID_PARAMETER},
        {"C:\\f.txt", GENERIC_WRITE, 6, ERROR_INVALID_PARAMETER},
        {"C:\\f.txt", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
        {"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {nullptr, GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"\\\\server\\share\\f.txt", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"C:\\no\\such\\dir\\f.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"C:\\", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},  // a directory
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        SetLastError(0);
        EXPECT_EQ(openFile(c.path, c.access, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(FileTest, ReadWriteAndSeek) {
    HANDLE h = openFile("C:\\log.txt", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    // Starts at 7 so that the 0 expected below proves the high word is written even for a small
    // file.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 11u);
    EXPECT_EQ(high, 0u);

    char buf[16] = {};
    // The write left the position at 11; offset 6 is where "world" begins.
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    ASSERT_TRUE(ReadFile(h, buf, 5, &done, nullptr));
    EXPECT_EQ(std::string(buf, done), "world");
    // At the end a read succeeds with nothing.
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ(done, 0u);

    // Each seek starts from the state before it: 11 - 5 = 6 from the end, then 6 - 6 = 0 from the
    // current position.
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(h, -6, nullptr, FILE_CURRENT), 0u);
    // Before the start: refused, and the position stays.
    SetLastError(0);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // Moving by 0 from the current position only reports it, which shows that the refused seek
    // changed nothing.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0u);
    // The move methods end at FILE_END (2), so 3 is the first invalid one.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A 64-bit move through the high word (the file stays sparse).
    LONG moveHigh = 1;
    // The target is 1 * 2^32 + 16; the low half comes back as the result and the high half through
    // moveHigh.
    EXPECT_EQ(SetFilePointer(h, 16, &moveHigh, FILE_BEGIN), 16u);
    EXPECT_EQ(moveHigh, 1);
    // The failed call above left ERROR_INVALID_PARAMETER, so success must clear it. Callers depend
    // on this with a high word, because a valid low half can equal INVALID_SET_FILE_POINTER.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // SetEndOfFile cuts at the current position, so the seek to 5 decides that "hello" is what
    // remains.
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(readReal(drive() / "log.txt"), "hello");
}

TEST_F(FileTest, AccessAndHandleChecks) {
    writeReal(drive() / "data.bin", "xyz");
    HANDLE reader = openFile("C:\\data.bin", GENERIC_READ, OPEN_EXISTING);
    HANDLE writer = openFile("C:\\data.bin", GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char buf[4];
    // Starts at 99 so that the 0 checked below shows a refused write still resets the count.
    DWORD done = 99;
    SetLastError(0);
    EXPECT_FALSE(WriteFile(reader, "a", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(ReadFile(writer, buf, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The reader has the right access here, so the null buffer alone causes the refusal.
    EXPECT_FALSE(ReadFile(reader, nullptr, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A file handle of another process, a closed one, and an object of another type.
    platform::testing::TestProcess other;
    // Handles belong to a process: the same value that works in the test body must mean nothing
    // while the code runs as the other process.
    other.run([&] {
        EXPECT_FALSE(ReadFile(reader, buf, 1, &done, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    });
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(WriteFile(event, "a", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
    EXPECT_TRUE(CloseHandle(reader));
    // No handle is created between the close and this read, so the old value cannot have come to
    // stand for a new object.
    EXPECT_FALSE(ReadFile(reader, buf, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(reader, nullptr), INVALID_FILE_SIZE);
    EXPECT_TRUE(CloseHandle(writer));
}

// Counts this process's descriptors from Linux's /proc. The directory being listed is itself open
// and counted, so a single result is one too high; compare two calls instead.
size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST_F(FileTest, ClosingTheHandleOrEndingTheProcessClosesTheFile) {
    size_t before = openDescriptors();
    HANDLE h = openFile("C:\\a.txt", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openDescriptors(), before + 1);
    CloseHandle(h);
    EXPECT_EQ(openDescriptors(), before);

    platform::testing::TestProcess p;
    // The handle is dropped without CloseHandle, so the count can return to its start only if
    // ending the process closes the file.
    p.run([] { EXPECT_NE(openFile("C:\\b.txt", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE); });
    p.end();
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FileTest, WindowsPathsMapIntoTheRootWithoutRegardToCase) {
    writeReal(drive() / "Data" / "Settings.INI", "x=1");
    struct Case {
        const char* path;
        fs::path real;
    };
    // Existing names come back in their stored spelling, whatever case was asked for, and a
    // missing last name keeps the spelling given. In the dotted row the two leading ".." stop at
    // the drive's root, "." drops out and "x\.." cancels although no x exists, which leaves
    // Data\Settings.INI.
    const Case kCases[] = {
        {"C:\\Data\\Settings.INI", drive() / "Data" / "Settings.INI"},
        {"c:\\DATA\\settings.ini", drive() / "Data" / "Settings.INI"},
        {"C:/data/SETTINGS.ini", drive() / "Data" / "Settings.INI"},
        {"\\Data\\Settings.INI", drive() / "Data" / "Settings.INI"},
        {"C:\\..\\..\\Data\\.\\x\\..\\Settings.INI", drive() / "Data" / "Settings.INI"},  // ".." stays on the drive
        {"D:\\new.txt", root_ / "D" / "new.txt"},
        {"C:\\Data\\missing.txt", drive() / "Data" / "missing.txt"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::MapWindowsPath(c.path), c.real.string());
    }
    HANDLE h = openFile("c:\\data\\SETTINGS.INI", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8];
    DWORD done = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    // The buffer is neither initialised nor terminated, so the string is built from the 3 bytes
    // that done reports.
    EXPECT_EQ(std::string(buf, done), "x=1");
    CloseHandle(h);

    // Relative paths start from the current directory: C:\ of the drive the
    // program was given, never the folder it runs in.
    char cwd[4096];
    ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
    // The current directory is reported as a host path, not as C:\, so it can be compared with
    // drive() directly.
    EXPECT_EQ(std::string(cwd), (drive()).string());
    EXPECT_EQ(platform::MapWindowsPath("sub\\f.txt"), std::string(cwd) + "/sub/f.txt");
}

TEST_F(FileTest, NoFollowOpensOnlyRegularFilesAndNeverALink) {
    writeReal(drive() / "target.txt", "keep me");
    fs::create_symlink(drive() / "target.txt", drive() / "link.txt");
    // Following this link with CREATE_ALWAYS would create absent.txt, which the test looks for
    // afterwards.
    fs::create_symlink(drive() / "absent.txt", drive() / "dangling.txt");
    // A plain write-only open of a FIFO without a reader blocks on POSIX systems, so the refusal
    // has to come without waiting for one.
    ASSERT_EQ(mkfifo((drive() / "fifo").c_str(), 0600), 0);
    fs::create_directory(drive() / "dir");
    constexpr DWORD kNoFollow = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    const char* kRefused[] = {"C:\\link.txt", "C:\\dangling.txt", "C:\\fifo", "C:\\dir"};
    for (const char* path : kRefused) {
        SCOPED_TRACE(path);
        SetLastError(0);
        // CREATE_ALWAYS makes a wrong follow visible, since it would empty target.txt; its content
        // is checked after the loop.
        EXPECT_EQ(openFile(path, GENERIC_WRITE, CREATE_ALWAYS, kNoFollow), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(readReal(drive() / "target.txt"), "keep me");
    EXPECT_FALSE(fs::exists(drive() / "absent.txt"));

    HANDLE h = openFile("C:\\log.txt", GENERIC_WRITE, CREATE_ALWAYS, kNoFollow);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The count pointer may be null when the caller does not want the number written.
    EXPECT_TRUE(WriteFile(h, "ok", 2, nullptr, nullptr));
    CloseHandle(h);
    EXPECT_EQ(readReal(drive() / "log.txt"), "ok");
    // Without the flag a link is followed.
    h = openFile("C:\\link.txt", GENERIC_READ, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(FileTest, DirectoryAndNameOperations) {
    EXPECT_TRUE(CreateDirectoryA("C:\\Work", nullptr));
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA("C:\\Work", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA("C:\\No\\Work", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Looked up as "work" although created as "Work", so directory names ignore case as well.
    EXPECT_EQ(GetFileAttributesA("C:\\work"), FILE_ATTRIBUTE_DIRECTORY);

    writeReal(drive() / "Work" / "a.txt", "A");
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\a.txt"), FILE_ATTRIBUTE_NORMAL);
    // A missing last name gives ERROR_FILE_NOT_FOUND, while a missing folder on the way to it
    // gives ERROR_PATH_NOT_FOUND, as the two pairs of checks show.
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\none.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA("C:\\None\\none.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // TRUE means fail if the target exists: the first copy creates b.txt and the same call then
    // fails on it.
    EXPECT_TRUE(CopyFileA("C:\\Work\\a.txt", "C:\\Work\\b.txt", TRUE));
    EXPECT_FALSE(CopyFileA("C:\\Work\\a.txt", "C:\\Work\\b.txt", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_FALSE(CopyFileA("C:\\Work\\zzz.txt", "C:\\Work\\c.txt", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readReal(drive() / "Work" / "b.txt"), "A");

    // MoveFile never replaces.
    EXPECT_FALSE(MoveFileA("C:\\Work\\a.txt", "C:\\Work\\b.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileA("C:\\Work\\a.txt", "C:\\Work\\c.txt"));
    EXPECT_EQ(GetFileAttributesA("C:\\Work\\a.txt"), INVALID_FILE_ATTRIBUTES);

    EXPECT_FALSE(DeleteFileA("C:\\Work"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Work still holds b.txt and c.txt at this point; the removal succeeds only after both are
    // deleted below.
    EXPECT_FALSE(RemoveDirectoryA("C:\\Work"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_TRUE(DeleteFileA("C:\\Work\\b.txt"));
    EXPECT_TRUE(DeleteFileA("C:\\Work\\C.TXT"));
    EXPECT_FALSE(DeleteFileA("C:\\Work\\b.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectoryA("C:\\Work"));
}

TEST_F(FileTest, DirectoryQueriesReportTheSizeNeeded) {
    char buf[4096];
    DWORD length = GetCurrentDirectoryA(sizeof buf, buf);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::string(buf), platform::MapWindowsPath("C:\\"));
    // On success the result leaves out the terminator, but when the buffer is too small it is the
    // size needed with it. A buffer of exactly length characters is one short, hence length + 1.
    EXPECT_EQ(GetCurrentDirectoryA(length, buf), length + 1);
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), length + 1);

    EXPECT_EQ(GetTempPathA(sizeof buf, buf), 16u);
    EXPECT_STREQ(buf, "C:\\WINDOWS\\TEMP\\");
    EXPECT_EQ(GetFileAttributesA(buf), FILE_ATTRIBUTE_DIRECTORY);
    // The path has 16 characters, so 16 bytes leave no room for the terminator and 17 is asked
    // for.
    EXPECT_EQ(GetTempPathA(16, buf), 17u);
}

}  // namespace
