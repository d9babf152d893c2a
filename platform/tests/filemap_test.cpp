/*
 * These tests share memory between views and processes through the Win32 file-mapping calls: a
 * section is created or opened by name, mapped, committed, written and released. Code given to a
 * TestProcess's run acts as that process for handles and view ownership, yet the pointers it
 * obtains are used directly from the test body too. A test can therefore write through one
 * process's view and read through another's. Commit state and contents belong to the section,
 * while addresses and handles belong to the process that got them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "platform/core/lowmem.h"
#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/videoport.h"

using platform::testing::TestMachine;
using platform::testing::TestProcess;

namespace {

constexpr DWORD kFourMegabytes = 4u << 20;
constexpr DWORD kOneMegabyte = 1u << 20;

// True if the region at p is committed mapped memory of at least the given size. VirtualQuery ends
// a region where the state changes, so a range that is only partly committed fails. A failed query
// also gives false, so a false result alone does not tell reserved memory from unmapped memory.
// Callers pass page-aligned addresses, because the region is counted from the start of p's page.
bool committed(const void* p, size_t bytes) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(p, &info, sizeof info) == 0) return false;
    return info.State == MEM_COMMIT && info.Type == MEM_MAPPED && info.RegionSize >= bytes;
}

class FileMappingTest : public ::testing::Test {
protected:
    // Built anew for each test before its body runs, and destroyed after the TestProcess objects
    // local to that body.
    TestMachine machine_;
};

TEST_F(FileMappingTest, ReservedSectionSharedByTwoProcesses) {
    TestProcess a, b;
    HANDLE ha = 0, hb = 0;
    char* viewA = nullptr;
    char* viewB = nullptr;
    a.run([&] {
        ha = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, kFourMegabytes,
                                "HLXTEST_SHM");
        ASSERT_NE(ha, 0u);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        // A size of 0 maps from the offset to the end of the section, here all 4 MiB.
        viewA = static_cast<char*>(MapViewOfFile(ha, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    });
    b.run([&] {
        hb = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, kFourMegabytes,
                                "HLXTEST_SHM");
        ASSERT_NE(hb, 0u);
        // Creating an existing name still succeeds and returns a handle to the same section; the
        // last error is the only sign that it was not new.
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        viewB = static_cast<char*>(MapViewOfFile(hb, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    });
    // An ASSERT inside a run lambda leaves only the lambda, so the pointers are checked again
    // before the body uses them.
    ASSERT_NE(viewA, nullptr);
    ASSERT_NE(viewB, nullptr);
    EXPECT_NE(viewA, viewB);
    // Each view has to end below 4 GiB, so that its addresses fit a 32-bit pointer.
    EXPECT_LT(reinterpret_cast<uintptr_t>(viewA) + kFourMegabytes, uintptr_t{1} << 32);
    EXPECT_LT(reinterpret_cast<uintptr_t>(viewB) + kFourMegabytes, uintptr_t{1} << 32);
    EXPECT_FALSE(committed(viewA, 1));
    EXPECT_FALSE(committed(viewB, 1));

    // Commit state belongs to the section: A's commit opens B's view too.
    a.run([&] { EXPECT_EQ(VirtualAlloc(viewA, kOneMegabyte, MEM_COMMIT, PAGE_READWRITE), viewA); });
    EXPECT_TRUE(committed(viewB, kOneMegabyte));
    // Only the first 1 MiB was committed, so the page right after it is still just reserved in B's
    // view.
    EXPECT_FALSE(committed(viewB + kOneMegabyte, 1));
    // B counts as owner of the memory in its own view even though A made the commit.
    b.run([&] { EXPECT_TRUE(lowmem::IsOwnedBy(b.pid(), viewB, kOneMegabyte)); });

    std::strcpy(viewA + 100, "written by A");
    EXPECT_STREQ(viewB + 100, "written by A");
    // Offset 0xFFFFF is the last committed byte; this also checks sharing in the direction from B
    // to A.
    viewB[kOneMegabyte - 1] = 'B';
    EXPECT_EQ(viewA[kOneMegabyte - 1], 'B');

    a.run([&] {
        // The pointer and the handle are A's, so both are released while running as A.
        EXPECT_TRUE(UnmapViewOfFile(viewA));
        EXPECT_TRUE(CloseHandle(ha));
    });
    // B keeps the section and its contents.
    EXPECT_STREQ(viewB + 100, "written by A");
    b.run([&] {
        EXPECT_TRUE(UnmapViewOfFile(viewB));
        EXPECT_TRUE(CloseHandle(hb));
    });
}

TEST_F(FileMappingTest, CommittedSectionIsUsableAtOnceInEveryView) {
    // Only 20 bytes are asked for, and no VirtualAlloc follows: SEC_COMMIT alone must make the
    // views usable.
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, 20, nullptr);
    ASSERT_NE(h, 0u);
    auto* first = static_cast<uint32_t*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
    auto* second = static_cast<uint32_t*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 20));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Element 4 covers bytes 16 to 19, the last whole value within the 20 bytes, and new section
    // memory reads as zero.
    EXPECT_EQ(second[4], 0u);
    first[4] = 0xC0FFEE;
    EXPECT_EQ(second[4], 0xC0FFEEu);
    EXPECT_TRUE(FlushViewOfFile(first, 20));
    EXPECT_TRUE(UnmapViewOfFile(first));
    EXPECT_TRUE(UnmapViewOfFile(second));
    CloseHandle(h);
}

TEST_F(FileMappingTest, LaterViewsSeeEarlierCommits) {
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, 0x30000, nullptr);
    ASSERT_NE(h, 0u);
    auto* first = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(first, nullptr);
    // Commits work in whole pages: 10 bytes at 0x21000 commit 0x21000 to 0x21FFF, which is why
    // 0x1000 bytes are expected through the second view.
    ASSERT_NE(VirtualAlloc(first + 0x21000, 10, MEM_COMMIT, PAGE_READWRITE), nullptr);
    first[0x21000] = 'x';
    // A view from offset 0x20000 puts the committed page at 0x1000 into it.
    auto* second = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0x20000, 0));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(committed(second + 0x1000, 0x1000));
    EXPECT_FALSE(committed(second, 1));
    EXPECT_EQ(second[0x1000], 'x');
    // A commit past the view's end is refused, even inside its 64 KiB region.
    auto* small = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0x11000));
    ASSERT_NE(small, nullptr);
    // The view ends at 0x11000 and the address is at 0x12000. The section itself runs on to
    // 0x30000, so it is the view's limit that is being tested.
    EXPECT_EQ(VirtualAlloc(small + 0x12000, 10, MEM_COMMIT, PAGE_READWRITE), nullptr);
    UnmapViewOfFile(first);
    UnmapViewOfFile(second);
    UnmapViewOfFile(small);
    CloseHandle(h);
}

TEST_F(FileMappingTest, BadRequestsGetTheirErrors) {
    HANDLE rw = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, nullptr);
    HANDLE ro = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0x1000, nullptr);
    ASSERT_NE(rw, 0u);
    ASSERT_NE(ro, 0u);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    struct ViewCase {
        const char* what;
        HANDLE mapping;
        DWORD access;
        DWORD offset;
        SIZE_T bytes;
        DWORD error;
    };
    // Offsets must be multiples of 64 KiB, so the page-aligned 0x1000 is still refused. Against
    // the section of 0x20000 bytes, 0x20001 is one byte too many, and an offset of 0x20000 leaves
    // nothing to map.
    const ViewCase kViews[] = {
        {"unaligned offset", rw, FILE_MAP_READ, 0x1000, 0, ERROR_MAPPED_ALIGNMENT},
        {"past the end", rw, FILE_MAP_READ, 0, 0x20001, ERROR_ACCESS_DENIED},
        {"offset at the end", rw, FILE_MAP_READ, 0x20000, 0, ERROR_ACCESS_DENIED},
        {"write to read-only", ro, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
        {"no access", rw, 0, 0, 0, ERROR_ACCESS_DENIED},
        {"copy on write", rw, FILE_MAP_COPY, 0, 0, ERROR_ACCESS_DENIED},
        {"not a mapping", event, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
        {"no handle", 0, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : kViews) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(MapViewOfFile(c.mapping, c.access, 0, c.offset, c.bytes), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }

    struct CreateCase {
        const char* what;
        HANDLE file;
        DWORD protect;
        DWORD sizeHigh, sizeLow;
        DWORD error;
    };
    // A high word of 1 with a low word of 0 asks for 4 GiB. The last row passes the event's handle
    // as the file and expects ERROR_NOT_SUPPORTED, not a complaint about the handle's type.
    const CreateCase kCreates[] = {
        {"size 0", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, ERROR_INVALID_PARAMETER},
        {"reserve and commit", INVALID_HANDLE_VALUE, PAGE_READWRITE | SEC_RESERVE | SEC_COMMIT, 0, 16,
         ERROR_INVALID_PARAMETER},
        {"no page protection", INVALID_HANDLE_VALUE, PAGE_NOACCESS, 0, 16, ERROR_INVALID_PARAMETER},
        {"larger than memory", INVALID_HANDLE_VALUE, PAGE_READWRITE, 1, 0, ERROR_NOT_ENOUGH_MEMORY},
        {"a real file", event, PAGE_READWRITE, 0, 16, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : kCreates) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, c.sizeHigh, c.sizeLow, "HLXTEST_BAD"), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The failed creations above all used this name, so not finding it shows that none of them
    // left a section behind.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "HLXTEST_BAD"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, nullptr), 0u);
    // Sections share one namespace with the other named kernel objects.
    HANDLE named = CreateEventA(nullptr, FALSE, FALSE, "HLXTEST_CLASH");
    ASSERT_NE(named, 0u);
    // The name belongs to an event, so creating must fail instead of returning a handle to an
    // object of the wrong type.
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "HLXTEST_CLASH"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "HLXTEST_CLASH"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(named);

    // Unmapping takes a view's base, in the process that owns it, once.
    auto* view = static_cast<char*>(MapViewOfFile(rw, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    TestProcess other;
    other.run([&] {
        EXPECT_FALSE(UnmapViewOfFile(view));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    });
    EXPECT_FALSE(UnmapViewOfFile(view + 0x1000));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    // The range starts at 0x1000 and would end at 0x21000, beyond the view's 0x20000 bytes.
    EXPECT_FALSE(FlushViewOfFile(view + 0x1000, 0x20000));
    // Succeeds only because the refused attempts, by the other process and at a wrong address,
    // left the view mapped.
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_FALSE(FlushViewOfFile(view, 1));

    CloseHandle(event);
    CloseHandle(rw);
    CloseHandle(ro);
}

TEST_F(FileMappingTest, NamedSectionLivesWhileAHandleOrViewRefersToIt) {
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x1000, "HLXTEST_LIFE");
    ASSERT_NE(h, 0u);
    auto* view = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    view[0] = 'k';
    CloseHandle(h);
    // The only handle is closed by now, so the first view alone keeps the section, its name and
    // its contents alive.
    HANDLE again = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "HLXTEST_LIFE");
    ASSERT_NE(again, 0u);
    auto* view2 = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view2, nullptr);
    EXPECT_EQ(view2[0], 'k');
    CloseHandle(again);
    UnmapViewOfFile(view);
    UnmapViewOfFile(view2);
    // Both handles and both views are gone, and the name goes with the last of them.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "HLXTEST_LIFE"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A new section of the old name starts empty.
    h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x1000, "HLXTEST_LIFE");
    // ERROR_SUCCESS rather than ERROR_ALREADY_EXISTS confirms a new section; the 'k' written to
    // the old one must not show up in it.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    view = static_cast<char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0);
    UnmapViewOfFile(view);
    CloseHandle(h);
}

TEST_F(FileMappingTest, ProcessEndReleasesItsViews) {
    TestProcess a, b;
    char* viewA = nullptr;
    char* viewB = nullptr;
    a.run([&] {
        // This handle is not closed anywhere, and neither is B's: releasing them is left to the
        // end of each process.
        HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, 0x20000,
                                      "HLXTEST_END");
        viewA = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    });
    b.run([&] {
        HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "HLXTEST_END");
        viewB = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(VirtualAlloc(viewB, 0x1000, MEM_COMMIT, PAGE_READWRITE), nullptr);
    });
    ASSERT_NE(viewA, nullptr);
    ASSERT_NE(viewB, nullptr);
    viewB[7] = 'b';
    b.end();
    // Query finds nothing at the address any more, so B's view was unmapped without a call to
    // UnmapViewOfFile.
    EXPECT_FALSE(lowmem::Query(viewB, nullptr));
    // The section and what B committed and wrote stay for A.
    EXPECT_EQ(viewA[7], 'b');
    // A's own handle and view still hold the section, so its name can be opened after B has ended.
    a.run([&] { EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "HLXTEST_END") != 0, true); });
    a.end();
    EXPECT_FALSE(lowmem::Query(viewA, nullptr));
    // This is asked from outside both processes: with A's handles and view released too, no
    // reference keeps the name.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "HLXTEST_END"), 0u);
}

}  // namespace

namespace {

// A read-only view is readable memory of its process but not writable: a
// lock for writing refuses it, one for reading takes it.
TEST_F(FileMappingTest, ReadOnlyViewsAreNotWritableMemory) {
    TestProcess p;
    p.run([&] {
        HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kOneMegabyte, nullptr);
        ASSERT_NE(h, 0u);
        void* readOnly = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
        void* writable = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        ASSERT_NE(readOnly, nullptr);
        ASSERT_NE(writable, nullptr);
        using lowmem::Access;
        EXPECT_TRUE(lowmem::IsOwnedBy(p.pid(), readOnly, kOneMegabyte, Access::Read));
        EXPECT_FALSE(lowmem::IsOwnedBy(p.pid(), readOnly, kOneMegabyte, Access::Write));
        // The page is committed, so false here comes from the missing write access alone.
        EXPECT_FALSE(lowmem::IsCommitted(readOnly, 1, Access::Write));
        EXPECT_TRUE(lowmem::IsOwnedBy(p.pid(), writable, kOneMegabyte, Access::Write));

        // IoReadAccess only reads from the memory, so the read-only view is enough. IoModifyAccess
        // also writes, so the same view must be refused.
        for (auto [operation, address, locks] : {std::tuple{IoModifyAccess, readOnly, false},
                                                 std::tuple{IoReadAccess, readOnly, true},
                                                 std::tuple{IoWriteAccess, writable, true}}) {
            PMDL mdl = IoAllocateMdl(address, 4096, FALSE, FALSE, nullptr);
            ASSERT_NE(mdl, nullptr);
            EXPECT_EQ(MmProbeAndLockPages(mdl, UserMode, operation) != FALSE, locks) << operation;
            // Only pages that were locked may be unlocked, while the MDL itself is freed in either
            // case.
            if (locks) MmUnlockPages(mdl);
            IoFreeMdl(mdl);
        }
        UnmapViewOfFile(readOnly);
        UnmapViewOfFile(writable);
        CloseHandle(h);
    });
}

}  // namespace
