// Module resources: a library's table found through the loader, the lookup
// errors, strings, and bitmaps decoded from the BMP files the library embeds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "platform/user/dib.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

// The pixels of a bitmap of 32 bits per pixel, top row first.
std::vector<uint32_t> Pixels(HBITMAP bitmap, int* width, int* height) {
    // Returns an empty vector and leaves the width and height untouched when the storage lookup
    // fails or the bitmap is not 32 bits deep. Callers start both at 0 and compare with non-empty
    // pixels, so such a failure shows up as a mismatch.
    platform::BitmapStorage s;
    if (!platform::GetBitmapStorage(bitmap, &s) || s.bitsPerPixel != 32) return {};
    std::vector<uint32_t> out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            uint32_t v;
            // Each row starts at a multiple of the stride, which need not equal width times 4. The
            // copy through memcpy avoids assuming alignment.
            std::memcpy(&v, static_cast<uint8_t*>(s.bits) + size_t(y) * s.stride + size_t(x) * 4, 4);
            // The top byte is dropped so that expected values can be written as plain 0xRRGGBB.
            out.push_back(v & 0x00FFFFFF);
        }
    *width = s.width;
    *height = s.height;
    return out;
}

// Walks find, size, load and lock for each resource kind and checks the first bytes, which shows
// that the handle leads to the right data and not merely to some entry.
TEST(ModuleResources, FoundInALoadedLibrary) {
    TestMachine machine;
    TestProcess p;
    p.run([] {
        const HMODULE lib = LoadLibraryA("hlxtestres");
        // A failed ASSERT returns from the lambda only, so the steps after it, FreeLibrary
        // included, are skipped.
        ASSERT_NE(lib, 0u);
        // A bitmap resource is the BMP file less its 14-byte file header.
        struct Case {
            LPCSTR name;
            LPCSTR type;
            DWORD size;
            DWORD firstWord;
        };
        // Sizes follow from the DIB layout. Bitmap 1 is 40 header bytes, 16 table entries of 4
        // bytes and two 4-byte rows, 112 in all. Bitmap 2 is 40 bytes plus two rows of 6 bytes
        // padded to 8, 56 in all. The first word 40 is the header's own size field. "#2" is the
        // text form of integer id 2.
        const Case kCases[] = {
            {MAKEINTRESOURCEA(1), RT_BITMAP, 126 - 14, 40},
            {"#2", RT_BITMAP, 70 - 14, 40},
            {MAKEINTRESOURCEA(130), RT_GROUP_ICON, 70 - 14, 40},
            {MAKEINTRESOURCEA(10), RT_STRING, 6, 0x6D6D6147},  // "Gamm"
        };
        for (const Case& c : kCases) {
            // The name may be an integer id carried in a pointer, so it is traced as a number;
            // streaming it as text would dereference it.
            SCOPED_TRACE(reinterpret_cast<uintptr_t>(c.name));
            const HRSRC r = FindResourceA(lib, c.name, c.type);
            ASSERT_NE(r, 0u);
            EXPECT_EQ(SizeofResource(lib, r), c.size);
            const void* data = LockResource(LoadResource(lib, r));
            ASSERT_NE(data, nullptr);
            DWORD first;
            std::memcpy(&first, data, 4);
            EXPECT_EQ(first, c.firstWord);
            EXPECT_EQ(FindResourceA(lib, c.name, c.type), r) << "one handle per resource";
        }
        const HRSRC dialog = FindResourceA(lib, MAKEINTRESOURCEA(129), RT_DIALOG);
        ASSERT_NE(dialog, 0u);
        const auto* t = static_cast<const HlxDialogTemplate*>(LockResource(LoadResource(lib, dialog)));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->signature, kHlxDialogSignature);
        EXPECT_EQ(t->itemCount, 14);
        FreeLibrary(lib);
    });
}

// Each row breaks one part of the lookup, and the error must tell which: the name, the type, the
// module's table, the module handle or the parameter.
TEST(ModuleResources, LookupErrors) {
    TestMachine machine;
    TestProcess p;
    p.run([] {
        const HMODULE lib = LoadLibraryA("hlxtestres");
        // Loads as a valid module but has no resource data, which separates that error from a bad
        // handle.
        const HMODULE bare = LoadLibraryA("hlxtestdll");
        ASSERT_NE(lib, 0u);
        ASSERT_NE(bare, 0u);
        struct Case {
            HMODULE module;
            LPCSTR name;
            LPCSTR type;
            DWORD error;
        };
        // Id 1 exists as a bitmap, so asking for it as RT_ICON must blame the type, not the name.
        // "#99999" lies above 65535, the largest integer id, and "#" has no digits; both count as
        // names that are not found.
        const Case kCases[] = {
            {lib, MAKEINTRESOURCEA(3), RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
            {lib, "BACKGROUND", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
            {lib, "#", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
            {lib, "#99999", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
            {lib, MAKEINTRESOURCEA(1), RT_ICON, ERROR_RESOURCE_TYPE_NOT_FOUND},
            {lib, MAKEINTRESOURCEA(1), "BITMAPS", ERROR_RESOURCE_TYPE_NOT_FOUND},
            {bare, MAKEINTRESOURCEA(1), RT_BITMAP, ERROR_RESOURCE_DATA_NOT_FOUND},
            {0x7777, MAKEINTRESOURCEA(1), RT_BITMAP, ERROR_INVALID_HANDLE},
            {lib, nullptr, RT_BITMAP, ERROR_INVALID_PARAMETER},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.module << " " << reinterpret_cast<uintptr_t>(c.name));
            // Neighbouring rows expect the same code, so without this reset a value left by the
            // previous row could pass for a fresh one.
            SetLastError(0);
            EXPECT_EQ(FindResourceA(c.module, c.name, c.type), 0u);
            EXPECT_EQ(GetLastError(), c.error);
        }
        // Handles of other kinds are not resources.
        EXPECT_EQ(LockResource(static_cast<HGLOBAL>(lib)), nullptr);
        EXPECT_EQ(SizeofResource(lib, 0x7E00FFFF), 0u);
        FreeLibrary(bare);
        FreeLibrary(lib);
    });
}

TEST(ModuleResources, StringsAreCutToTheBuffer) {
    TestMachine machine;
    TestProcess p;
    p.run([] {
        const HMODULE lib = LoadLibraryA("hlxtestres");
        ASSERT_NE(lib, 0u);
        struct Case {
            UINT id;
            int size;
            int length;
            const char* text;
        };
        // The returned length leaves out the terminator, which still has to fit: size 6 holds all
        // of "Gamma", while size 4 leaves "Gam" and a length of 3. Ids 12 and 13 give length 0 and
        // an empty string. The percent signs of id 11 come back as they are.
        const Case kCases[] = {
            {10, 64, 5, "Gamma"}, {10, 6, 5, "Gamma"}, {10, 4, 3, "Gam"},
            {11, 64, 10, "%dx%d %dHz"}, {12, 8, 0, ""}, {13, 8, 0, ""},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.id << " in " << c.size);
            char buf[64];
            // The filler shows both that a terminator was really written, even for length 0, and
            // that nothing was stored beyond the given size.
            std::memset(buf, 'x', sizeof buf);
            EXPECT_EQ(LoadStringA(lib, c.id, buf, c.size), c.length);
            EXPECT_STREQ(buf, c.text);
            // With size 64 the byte at buf[c.size] would lie outside the array, so only smaller
            // sizes are checked.
            if (c.size < 64) {
                EXPECT_EQ(buf[c.size], 'x') << "wrote past the buffer";
            }
        }
        // Size 0 hands out the string itself.
        const char* text = nullptr;
        // In this mode the buffer argument is the address of a pointer to fill in. The text is
        // compared by the returned count, as a terminator is not to be relied on, and before the
        // library is freed.
        EXPECT_EQ(LoadStringA(lib, 10, reinterpret_cast<LPSTR>(&text), 0), 5);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::strncmp(text, "Gamma", 5), 0);
        FreeLibrary(lib);
    });
}

TEST(ModuleResources, BitmapsDecodeFromTheirFiles) {
    TestMachine machine;
    TestProcess p;
    p.run([] {
        const HMODULE lib = LoadLibraryA("hlxtestres");
        ASSERT_NE(lib, 0u);
        struct Case {
            int id;
            int width, height;
            std::vector<uint32_t> pixels;
        };
        // Pixels are listed top row first whatever the file's row order, so a decoder that ignored
        // the order would swap the two rows.
        const Case kCases[] = {
            // 4 bits, rows bottom-up in the file, a 16-entry table.
            {1, 3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0x000000, 0xFF0000}},
            // 24 bits, rows top-down.
            {2, 2, 2, {0x102030, 0xA0B0C0, 0xFFFFFF, 0x010203}},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.id);
            const HBITMAP b = LoadBitmapA(lib, MAKEINTRESOURCEA(c.id));
            ASSERT_NE(b, 0u);
            int w = 0, h = 0;
            EXPECT_EQ(Pixels(b, &w, &h), c.pixels);
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            DeleteObject(b);
        }
        // The icon is the same picture, behind one handle per resource.
        const HICON icon = LoadIconA(lib, MAKEINTRESOURCEA(130));
        ASSERT_NE(icon, 0u);
        EXPECT_EQ(LoadIconA(lib, MAKEINTRESOURCEA(130)), icon);
        // The caller owns this bitmap and deletes it below; the icon handle itself is not
        // destroyed here.
        const HBITMAP picture = platform::IconBitmap(icon);
        int w = 0, h = 0;
        EXPECT_EQ(Pixels(picture, &w, &h), kCases[1].pixels);
        DeleteObject(picture);
        EXPECT_EQ(LoadIconA(lib, MAKEINTRESOURCEA(131)), 0u);
        EXPECT_EQ(LoadBitmapA(lib, MAKEINTRESOURCEA(3)), 0u);
        FreeLibrary(lib);
    });
}

// A DIB header that lies is refused, never read past.
TEST(ModuleResources, DamagedDibsAreRefused) {
    struct Case {
        const char* what;
        int32_t width, height;
        uint16_t bits;
        uint32_t compression, colours;
        size_t size;  // bytes given, header included
    };
    // 40 + 64 + 8 = 112 bytes: three 4-bit pixels take 2 bytes, and each row is padded to 4.
    const size_t full = sizeof(BITMAPINFOHEADER) + 16 * 4 + 4 * 2;  // 3 x 2 at 4 bits
    // Only "whole" is valid; each other row changes one thing. "huge" needs 50,000 bytes times
    // 100,000 rows, which overflows 32 bits. "long table" claims 300 colours where 8 bits can
    // index 256. INT32_MIN has no positive counterpart, so a top-down height cannot simply be
    // negated.
    const Case kCases[] = {
        {"whole", 3, 2, 4, BI_RGB, 0, full},
        {"short pixels", 3, 2, 4, BI_RGB, 0, full - 1},
        {"short header", 3, 2, 4, BI_RGB, 0, 20},
        {"16 bits", 3, 2, 16, BI_RGB, 0, full},
        {"compressed", 3, 2, 4, 2, 0, full},
        {"no width", 0, 2, 4, BI_RGB, 0, full},
        {"huge", 100000, 100000, 4, BI_RGB, 0, full},
        {"long table", 3, 2, 8, BI_RGB, 300, full},
        {"lowest height", 3, INT32_MIN, 4, BI_RGB, 0, full},
    };
    // Larger than any size used below; the bytes after the header stay zero, so the valid case has
    // a black table and index 0 throughout.
    std::vector<uint8_t> dib(4096, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        BITMAPINFOHEADER h{};
        h.biSize = sizeof h;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biPlanes = 1;
        h.biBitCount = c.bits;
        h.biCompression = c.compression;
        h.biClrUsed = c.colours;
        std::memcpy(dib.data(), &h, sizeof h);
        // An exact-size copy, so that a read past it is caught.
        std::vector<uint8_t> given(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(c.size));
        int w = 0, ht = 0;
        std::vector<uint32_t> pixels;
        EXPECT_EQ(platform::DecodePackedDib(given.data(), given.size(), &w, &ht, &pixels), std::string(c.what) == "whole");
    }
}

// A program's own image gets a table through the platform.
TEST(ModuleResources, RegisteredTableOfTheImage) {
    TestMachine machine;
    TestProcess p;
    p.run([] {
        // Static storage keeps the rows and the table alive for as long as the platform may hold
        // the registered pointer.
        static constexpr HlxResource kRows[] = {HLX_STRING_RESOURCE(7, "seven")};
        static constexpr HlxResourceTable kTable{kHlxResourceSignature, 1, kRows};
        const HMODULE image = GetModuleHandleA(nullptr);
        SetLastError(0);
        // Module 0 stands for the program's own image, the same module that
        // GetModuleHandleA(nullptr) names for the registration below.
        EXPECT_EQ(FindResourceA(0, MAKEINTRESOURCEA(7), RT_STRING), 0u);
        EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
        platform::RegisterModuleResources(image, &kTable);
        char buf[16];
        EXPECT_EQ(LoadStringA(0, 7, buf, sizeof buf), 5);
        EXPECT_STREQ(buf, "seven");
        // A null table withdraws the registration, after which the same string lookup yields 0
        // again.
        platform::RegisterModuleResources(image, nullptr);
        EXPECT_EQ(LoadStringA(0, 7, buf, sizeof buf), 0);
    });
}

}  // namespace
