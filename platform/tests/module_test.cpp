/*
 * Tests the module loader and the version-resource calls with small libraries whose DllMain writes
 * each call to the debug log. A test usually loads and frees inside a TestProcess, then compares
 * the log with the exact list of attach and detach calls it expects. Load counts, handles and
 * library state belong to a process, so the order of loads, frees and process ends decides the
 * results. Later tests read version blocks through the same calls a program would use and damage
 * one to see it refused.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

using platform::testing::TestMachine;
using platform::testing::TestProcess;

namespace {

using IncrementProc = int (*)();

// The test libraries' DllMain calls, in the order they happened, as
// "<library> <reason> reserved=<0|1>" (thread and process ids dropped).
std::vector<std::string> dllEvents() {
    std::vector<std::string> out;
    for (const std::string& line : platform::DebugLog()) {
        // Searching backwards from position 0 can match just at the start, so this keeps the lines
        // that begin with the test libraries' common prefix.
        if (line.rfind("hlxtest", 0) != 0) continue;
        std::istringstream in(line);
        std::string name, reason, pid, tid, reserved;
        in >> name >> reason >> pid >> tid >> reserved;
        // A line such as "hlxtestdll process-attach 12 34 reserved=0" becomes "hlxtestdll
        // process-attach reserved=0", which can be compared exactly because the ids differ from
        // run to run.
        out.push_back(name + " " + reason + " " + reserved);
    }
    return out;
}

int callIncrement(HMODULE h) {
    // The export is looked up through the handle on every call, so the answer comes from the
    // calling process's own copy of the library. A missing export gives -1, which no count can be
    // confused with.
    auto inc = reinterpret_cast<IncrementProc>(GetProcAddress(h, "TestDllIncrement"));
    return inc ? inc() : -1;
}

DWORD WINAPI quietThread(LPVOID) { return 0; }

// Starts a thread with CreateThread in the calling process and waits for its end.
void runCreatedThread() {
    HANDLE t = CreateThread(nullptr, 0, quietThread, nullptr, 0, nullptr);
    ASSERT_NE(t, 0u);
    // The ten-second limit turns a stuck thread into a failed check instead of a hung run. The
    // wait also keeps the next step of a test from overlapping the thread.
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    CloseHandle(t);
}

class ModuleTest : public ::testing::Test {
protected:
    // dllEvents reads the whole log, so lines left by an earlier test would appear in this one's
    // list.
    void SetUp() override { platform::DebugLogClear(); }
    TestMachine machine_;
};

TEST_F(ModuleTest, NameFormsNameOneModuleWithOneLoadCount) {
    TestProcess p;
    p.run([] {
        HMODULE first = LoadLibraryA("hlxtestdll");
        ASSERT_NE(first, 0u);
        // The spellings differ in case, path and extension, and one ends in a bare dot; each must
        // find the module already loaded. With the first load they bring its count to six.
        const char* kForms[] = {"HLXTESTDLL.DLL", "C:\\WINDOWS\\system32\\hlxtestdll.dll", "hlxtestdll.drv",
                                "HlxTestDll.", "hlxtestdll.so"};
        for (const char* form : kForms) {
            SCOPED_TRACE(form);
            EXPECT_EQ(LoadLibraryA(form), first);
            EXPECT_EQ(GetModuleHandleA(form), first);
        }
        // One FreeLibrary per load; only the last one detaches.
        for (size_t i = 0; i < std::size(kForms); ++i) EXPECT_TRUE(FreeLibrary(first));
        // Six loads less five frees leaves one, so the module is still found; the next free takes
        // the count to zero.
        EXPECT_EQ(GetModuleHandleA("hlxtestdll"), first);
        EXPECT_TRUE(FreeLibrary(first));
        SetLastError(0);
        EXPECT_EQ(GetModuleHandleA("hlxtestdll"), 0u);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        // The handle is stale after the last free, so one free too many is refused.
        EXPECT_FALSE(FreeLibrary(first));
    });
    // Six loads and six frees still produce a single attach and a single detach.
    EXPECT_EQ(dllEvents(), (std::vector<std::string>{"hlxtestdll process-attach reserved=0",
                                                     "hlxtestdll process-detach reserved=0"}));
}

TEST_F(ModuleTest, MissingModuleIsModNotFound) {
    const char* kMissing[] = {"hlxnosuchlib", "C:\\WINDOWS\\system32\\hlxnosuchlib.dll", ""};
    for (const char* name : kMissing) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name), 0u);
        // The loop asks for some error from every name; the exact code is checked below for the
        // plain name.
        EXPECT_NE(GetLastError(), 0u);
        EXPECT_EQ(GetModuleHandleA(name), 0u);
    }
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("hlxnosuchlib"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryA(nullptr), 0u);
}

TEST_F(ModuleTest, GetProcAddressSeesOnlyTheLibrarysOwnExports) {
    TestProcess p;
    p.run([] {
        HMODULE h = LoadLibraryA("hlxtestdll");
        ASSERT_NE(h, 0u);
        EXPECT_NE(GetProcAddress(h, "DllMain"), nullptr);
        // An exported variable is found like a function, and the pointer leads to the library's
        // own variable. The increment made next is therefore visible through it.
        auto* counter = reinterpret_cast<int*>(GetProcAddress(h, "testCounter"));
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(callIncrement(h), 1);
        EXPECT_EQ(*counter, 1);
        // Symbols of the libraries it depends on (libc, the platform), hidden
        // symbols, and ordinals are not its exports.
        const char* kNotExported[] = {"malloc", "OutputDebugStringA", "LoadLibraryA", "g_events", "testcounter"};
        // The last name differs from the exported testCounter in one capital, so the lookup has to
        // respect case.
        for (const char* name : kNotExported) {
            SCOPED_TRACE(name);
            SetLastError(0);
            EXPECT_EQ(GetProcAddress(h, name), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
        }
        // A pointer value this small stands for an ordinal by Win32 convention and is not read as
        // a string.
        EXPECT_EQ(GetProcAddress(h, reinterpret_cast<LPCSTR>(uintptr_t{1})), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
        FreeLibrary(h);
        // Once the library is gone the handle itself is at fault, so the error differs from the
        // one for a missing name.
        EXPECT_EQ(GetProcAddress(h, "TestDllIncrement"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    });
}

TEST_F(ModuleTest, DllMainRunsInWindowsOrder) {
    TestProcess p;
    p.run([] {
        ASSERT_NE(LoadLibraryA("hlxtestdll"), 0u);
        ASSERT_NE(LoadLibraryA("hlxtestdll2"), 0u);
        // The thread starts after both loads, so both libraries hear of it: attach in load order,
        // detach in reverse.
        runCreatedThread();
    });
    // Neither library was freed, so ending the process is what detaches them, and that is why
    // their last calls carry a non-null reserved argument.
    p.end();
    EXPECT_EQ(dllEvents(), (std::vector<std::string>{
                               "hlxtestdll process-attach reserved=0",
                               "hlxtestdll2 process-attach reserved=0",
                               "hlxtestdll thread-attach reserved=0",
                               "hlxtestdll2 thread-attach reserved=0",
                               "hlxtestdll2 thread-detach reserved=0",
                               "hlxtestdll thread-detach reserved=0",
                               // Process end: reverse load order, reserved non-NULL.
                               "hlxtestdll2 process-detach reserved=1",
                               "hlxtestdll process-detach reserved=1",
                           }));
}

TEST_F(ModuleTest, OnlyThreadsStartedAfterTheLoadAndByCreateThreadAttach) {
    TestProcess p;
    p.run([] {
        HMODULE h = LoadLibraryA("hlxtestdll");
        ASSERT_NE(h, 0u);
        // A real thread that CreateThread did not start gets no calls.
        std::thread plain([] { platform::RunThreadExitHooks(); });
        // That thread even ran the exit hooks, yet the expected list has no detach for it, because
        // it never had an attach. The join keeps it apart from the created thread that follows.
        plain.join();
        // The one thread-attach and thread-detach pair in the list comes from this thread.
        runCreatedThread();
        // From here on new threads are silent for this library, but the process-detach at the free
        // still arrives.
        EXPECT_TRUE(DisableThreadLibraryCalls(h));
        runCreatedThread();
        FreeLibrary(h);
    });
    EXPECT_EQ(dllEvents(), (std::vector<std::string>{
                               "hlxtestdll process-attach reserved=0",
                               "hlxtestdll thread-attach reserved=0",
                               "hlxtestdll thread-detach reserved=0",
                               "hlxtestdll process-detach reserved=0",
                           }));
}

TEST_F(ModuleTest, RefusedAttachFailsTheLoadAndUnloads) {
    TestProcess p;
    p.run([] {
        // Had the first failure left the library loaded, the second attempt would find it there
        // and log no new attach.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SetLastError(0);
            EXPECT_EQ(LoadLibraryA("hlxtestfail"), 0u);
            EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
            EXPECT_EQ(GetModuleHandleA("hlxtestfail"), 0u);
        }
    });
    // Each attempt is a fresh load: attach, then the detach that undoes it.
    EXPECT_EQ(dllEvents(), (std::vector<std::string>{
                               "hlxtestfail process-attach reserved=0",
                               "hlxtestfail process-detach reserved=0",
                               "hlxtestfail process-attach reserved=0",
                               "hlxtestfail process-detach reserved=0",
                           }));
}

TEST_F(ModuleTest, EachProcessHasItsOwnCopyOfTheLibrarysState) {
    TestProcess a, b;
    HMODULE ha = 0, hb = 0;
    int* counterA = nullptr;
    int* counterB = nullptr;
    a.run([&] {
        ha = LoadLibraryA("hlxtestdll");
        ASSERT_NE(ha, 0u);
        // The address is kept outside the lambda so that it can be compared with B's after both
        // have run.
        counterA = reinterpret_cast<int*>(GetProcAddress(ha, "testCounter"));
        EXPECT_EQ(callIncrement(ha), 1);
        EXPECT_EQ(callIncrement(ha), 2);
    });
    std::string copyPath;
    b.run([&] {
        hb = LoadLibraryA("hlxtestdll");
        ASSERT_NE(hb, 0u);
        counterB = reinterpret_cast<int*>(GetProcAddress(hb, "testCounter"));
        // The count starts at 1 in B although A's has reached 2, so the two do not share the
        // variable.
        EXPECT_EQ(callIncrement(hb), 1);
        // A's handle means nothing in B.
        EXPECT_EQ(GetProcAddress(ha, "TestDllIncrement"), nullptr);
        // Equal handle values would make this call free B's own library, so it is made just when
        // they differ.
        if (ha != hb) {
            EXPECT_FALSE(FreeLibrary(ha));
        }
        copyPath = platform::ModuleLoadedPath(hb);
        // The real path is the file the search finds, while the loaded path saved above is the
        // copy B actually runs from.
        EXPECT_EQ(platform::ModuleRealPath(hb), platform::FindModuleFile("hlxtestdll"));
    });
    ASSERT_NE(counterA, nullptr);
    ASSERT_NE(counterB, nullptr);
    EXPECT_NE(counterA, counterB);
    // A carries on from 2 to 3, and B's counter, read directly, stays at 1.
    a.run([&] { EXPECT_EQ(callIncrement(ha), 3); });
    EXPECT_EQ(*counterB, 1);
    EXPECT_NE(copyPath, platform::FindModuleFile("hlxtestdll"));
    EXPECT_TRUE(std::filesystem::exists(copyPath));
    // Ending B unloads its library and must also delete the copy on disk. The path was saved
    // earlier because the handle is no use after this.
    b.end();
    EXPECT_FALSE(std::filesystem::exists(copyPath));
    // The last unload really unloads: a new load starts from fresh state.
    a.run([&] {
        EXPECT_TRUE(FreeLibrary(ha));
        HMODULE again = LoadLibraryA("hlxtestdll");
        ASSERT_NE(again, 0u);
        // The old count was 3; a library that had stayed in memory would answer 4 here.
        EXPECT_EQ(callIncrement(again), 1);
        FreeLibrary(again);
    });
}

TEST_F(ModuleTest, AddedDirectoriesAreSearchedFirst) {
    // The process id in the name keeps runs at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("hlx-moddir-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(platform::FindModuleFile("hlxtestdll"), dir / "hlxdirtest.so",
                               std::filesystem::copy_options::overwrite_existing);
    // The copy has a name that the default search does not find, so this failure shows that the
    // later success is due to the added directory.
    EXPECT_EQ(LoadLibraryA("hlxdirtest"), 0u);
    platform::AddModuleDirectory(dir.string());
    // The request is in capitals with a .DLL ending, yet it has to find the lower-case .so file.
    HMODULE h = LoadLibraryA("HLXDIRTEST.DLL");
    EXPECT_NE(h, 0u);
    // canonical resolves links in the temporary path, so both sides name the file in the same way.
    EXPECT_EQ(platform::ModuleRealPath(h), std::filesystem::canonical(dir / "hlxdirtest.so").string());
    EXPECT_EQ(callIncrement(h), 1);
    FreeLibrary(h);
    // Takes the directory out of the search before it is deleted, so later loads do not look
    // there.
    platform::ClearModuleDirectories();
    std::filesystem::remove_all(dir);
}

int builtinAnswer() { return 42; }
int builtinOther() { return 7; }

TEST_F(ModuleTest, BuiltinModulesAreThereInEveryProcess) {
    // The table maps export names to functions in this program, so no library file is involved.
    // Registration comes before either process is created.
    platform::RegisterBuiltinModule("hlxbuiltin", "hlxbuiltin.dll",
                                    {{"Answer", reinterpret_cast<void*>(&builtinAnswer)},
                                     {"Other", reinterpret_cast<void*>(&builtinOther)}});
    TestProcess a, b;
    HMODULE ha = 0, hb = 0;
    a.run([&] { ha = GetModuleHandleA("HLXBUILTIN"); });
    b.run([&] {
        hb = GetModuleHandleA("C:\\WINDOWS\\system32\\hlxbuiltin.dll");
        EXPECT_EQ(LoadLibraryA("hlxbuiltin"), hb);
        auto answer = reinterpret_cast<int (*)()>(GetProcAddress(hb, "Answer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        char name[64];
        // The length leaves out the terminator: 20 characters up to and including the last
        // backslash, and 14 for the file name.
        EXPECT_EQ(GetModuleFileNameA(hb, name, sizeof name), 34u);
        EXPECT_STREQ(name, "C:\\WINDOWS\\system32\\hlxbuiltin.dll");
    });
    EXPECT_NE(ha, 0u);
    // A library from a file has its own copy in each process, but a builtin module has one handle
    // that works in both.
    EXPECT_EQ(ha, hb);

    // Hiding applies to one export by name; the other stays visible, and clearing the flag brings
    // the first back.
    platform::SetBuiltinExportHidden("hlxbuiltin", "Answer", true);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(ha, "Answer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetProcAddress(ha, "Other"), nullptr);
    platform::SetBuiltinExportHidden("hlxbuiltin", "Answer", false);
    EXPECT_NE(GetProcAddress(ha, "Answer"), nullptr);
    EXPECT_EQ(GetProcAddress(ha, "Missing"), nullptr);
}

TEST_F(ModuleTest, ModuleFileNamesAndShortBuffers) {
    TestProcess p("C:\\Program Files\\Viewer\\viewer.exe");
    p.run([] {
        char buf[MAX_PATH];
        // A null module means the process's own program, whose path was given to TestProcess.
        EXPECT_EQ(GetModuleFileNameA(0, buf, sizeof buf), 34u);
        EXPECT_STREQ(buf, "C:\\Program Files\\Viewer\\viewer.exe");
        HMODULE self = GetModuleHandleA(nullptr);
        ASSERT_NE(self, 0u);
        EXPECT_EQ(GetModuleHandleA(nullptr), self);
        EXPECT_EQ(GetModuleFileNameA(self, buf, sizeof buf), 34u);

        HMODULE h = LoadLibraryA("hlxtestdll");
        ASSERT_NE(h, 0u);
        EXPECT_EQ(GetModuleFileNameA(h, buf, sizeof buf), 34u);
        EXPECT_STREQ(buf, "C:\\WINDOWS\\system32\\hlxtestdll.dll");

        // A short buffer gets a cut, terminated copy and the buffer size back.
        struct ShortCase {
            DWORD size;
            DWORD result;
            const char* text;
            DWORD error;
        };
        // The name has 34 characters and needs 35 bytes. With 34 bytes, 33 characters and the
        // terminator are stored and 34 comes back; with 35 the full name fits and 34 comes back
        // too. The return value cannot tell these apart, so a caller has to look at the last
        // error.
        const ShortCase kCases[] = {
            {34, 34, "C:\\WINDOWS\\system32\\hlxtestdll.dl", ERROR_INSUFFICIENT_BUFFER},
            {5, 5, "C:\\W", ERROR_INSUFFICIENT_BUFFER},
            {1, 1, "", ERROR_INSUFFICIENT_BUFFER},
            {35, 34, "C:\\WINDOWS\\system32\\hlxtestdll.dll", 0},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.size);
            // The filler makes any write past the given size visible; the byte just after it is
            // checked below.
            std::memset(buf, 'x', sizeof buf);
            SetLastError(0);
            EXPECT_EQ(GetModuleFileNameA(h, buf, c.size), c.result);
            EXPECT_STREQ(buf, c.text);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(buf[c.size], 'x');
        }
        SetLastError(0);
        // With no room even for a terminator the result is zero, unlike the cut copies above.
        EXPECT_EQ(GetModuleFileNameA(h, buf, 0), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        FreeLibrary(h);
        EXPECT_EQ(GetModuleFileNameA(h, buf, sizeof buf), 0u);
        // A stale handle gives this error here, while GetProcAddress reports an invalid handle.
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    });
}

TEST_F(ModuleTest, SystemDirectory) {
    char buf[MAX_PATH];
    EXPECT_EQ(GetSystemDirectoryA(buf, sizeof buf), 19u);
    EXPECT_STREQ(buf, "C:\\WINDOWS\\system32");
    std::strcpy(buf, "untouched");
    // 19 bytes hold the text but not its terminator. The result is then the size needed, 20 with
    // the terminator, and the buffer is left alone, unlike the cut copy GetModuleFileNameA makes.
    EXPECT_EQ(GetSystemDirectoryA(buf, 19), 20u);
    EXPECT_STREQ(buf, "untouched");
}

// ---- Version resources -----------------------------------------------------

std::vector<uint8_t> versionBlock(const char* path) {
    // The call is expected to zero this, so it starts at another value.
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    EXPECT_EQ(handle, 0u);
    // A file without a version gives an empty block, which the callers assert against before they
    // query it.
    if (size == 0) return {};
    std::vector<uint8_t> block(size);
    EXPECT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    return block;
}

std::string queryText(const std::vector<uint8_t>& block, const char* sub) {
    void* value = nullptr;
    UINT length = 0;
    // A failed query becomes a text of its own, so a table of cases can list absent entries beside
    // present ones.
    if (!VerQueryValueA(block.data(), sub, &value, &length)) return "<none>";
    // The reported length of a string includes its terminator.
    EXPECT_EQ(length, std::strlen(static_cast<char*>(value)) + 1);
    return static_cast<char*>(value);
}

TEST_F(ModuleTest, DeliverableVersionIsReadWithoutRunningTheLibrary) {
    std::vector<uint8_t> block = versionBlock("C:\\WINDOWS\\system32\\hlxtestdll.dll");
    ASSERT_FALSE(block.empty());
    // The log is still empty, so reading the version did not run DllMain.
    EXPECT_TRUE(dllEvents().empty());

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each word pair packs two parts of the version, high half first: 6 and 14 here, 10 and 6343
    // below, together 6.14.10.6343.
    EXPECT_EQ(fixed->dwFileVersionMS, (6u << 16) | 14u);
    EXPECT_EQ(fixed->dwFileVersionLS, (10u << 16) | 6343u);
    EXPECT_EQ(fixed->dwFileType, VFT_DLL);

    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    // One translation is two 16-bit words, language and then code page. 0x0409 and 0x04B0 together
    // spell the table name 040904B0 used in the paths below.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<WORD*>(value)[0], 0x0409);
    EXPECT_EQ(static_cast<WORD*>(value)[1], 0x04B0);

    struct TextCase {
        const char* sub;
        const char* text;
    };
    // The second entry shows that paths ignore case. The last three ask for a table that is not
    // there, a string that is not there, and something beneath a string, which has no children.
    const TextCase kTexts[] = {
        {"\\StringFileInfo\\040904B0\\FileVersion", "6.14.10.6343"},
        {"\\stringfileinfo\\040904b0\\FILEVERSION", "6.14.10.6343"},
        {"\\StringFileInfo\\040904B0\\CompanyName", "KVL Systems Inc."},
        {"\\StringFileInfo\\040904B0\\FileDescription", "Loader test library"},
        {"\\StringFileInfo\\040904B0\\ProductName", "HLX Q"},
        {"\\StringFileInfo\\040904B0\\ProductVersion", "6.14.10.6343"},
        {"\\StringFileInfo\\040904B0\\OriginalFilename", "hlxtestdll.dll"},
        {"\\StringFileInfo\\040904E4\\FileVersion", "<none>"},
        {"\\StringFileInfo\\040904B0\\Comments", "<none>"},
        {"\\StringFileInfo\\040904B0\\FileVersion\\More", "<none>"},
    };
    for (const auto& c : kTexts) {
        SCOPED_TRACE(c.sub);
        EXPECT_EQ(queryText(block, c.sub), c.text);
    }
}

TEST_F(ModuleTest, VersionQueryErrors) {
    struct SizeCase {
        const char* path;
        DWORD error;
    };
    const SizeCase kCases[] = {
        {"hlxtestdll2.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},  // a library with no version
        {"C:\\nowhere\\nothing.exe", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSizeA(c.path, nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
    DWORD size = GetFileVersionInfoSizeA("hlxtestdll", nullptr);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    SetLastError(0);
    // One byte too few is refused outright and not filled with a cut block.
    EXPECT_FALSE(GetFileVersionInfoA("hlxtestdll", 0, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Not a version block: refused, not walked. (The root's length word is
    // all a reader has to go by, so the junk is as long as it claims.)
    std::vector<uint8_t> junk(0x10000, 0xFF);
    void* value = nullptr;
    UINT length = 0;
    // The junk's length word reads 0xFFFF, which is within its 0x10000 bytes, so the refusal must
    // come from the contents and not from a read past the end.
    EXPECT_FALSE(VerQueryValueA(junk.data(), "\\", &value, &length));
    EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, &length));
    // A child claiming more than its parent holds is not followed.
    ASSERT_TRUE(GetFileVersionInfoA("hlxtestdll", 0, size, block.data()));
    // The undamaged block answers this query, so the failure below is due to the two bytes changed
    // in between.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
    // The root has a 6-byte header and a 16-byte key with its terminator, 22 bytes padded to 24;
    // the 52 bytes of VS_FIXEDFILEINFO then end at 76.
    constexpr size_t kFirstChild = 76;  // after the root's header, key and VS_FIXEDFILEINFO
    // Confirms the offset before anything is overwritten: the key follows the child's own 6-byte
    // header, and 15 bytes take in its terminator.
    ASSERT_EQ(std::memcmp(block.data() + kFirstChild + 6, "StringFileInfo", 15), 0);
    // The low byte comes first, so the two writes make the child's length 0xFFF0, or 65520 bytes.
    block[kFirstChild] = 0xF0;
    block[kFirstChild + 1] = 0xFF;
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
    // The root's own value lies before the damaged child and needs no walk through it, so it is
    // still readable.
    EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
}

TEST_F(ModuleTest, RegisteredFileVersionForAProgram) {
    platform::FileVersionInfo info;
    info.fileVersion[0] = 5;
    info.fileVersion[1] = 1;
    info.fileVersionText = "5.1.0.0";
    info.codePage = 0x04E4;
    platform::RegisterFileVersion("C:\\3dsmax5\\3dsmax.exe", info);
    // The path differs from the registered one in case, so the lookup has to ignore it.
    std::vector<uint8_t> block = versionBlock("c:\\3DSMAX5\\3dsmax.EXE");
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    char table[64];
    // The table name is built from the translation the block reports, as a program would do it, so
    // the test does not assume a language.
    std::snprintf(table, sizeof table, "\\StringFileInfo\\%04X%04X\\FileVersion", static_cast<WORD*>(value)[0],
                  static_cast<WORD*>(value)[1]);
    EXPECT_EQ(queryText(block, table), "5.1.0.0");
    // Removes the registration, after which the path has no version again.
    platform::UnregisterFileVersion("C:\\3dsmax5\\3dsmax.exe");
    EXPECT_EQ(GetFileVersionInfoSizeA("C:\\3dsmax5\\3dsmax.exe", nullptr), 0u);
}

}  // namespace
