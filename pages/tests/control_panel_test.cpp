// A page library on the framework, end to end: the Display control panel
// finds it in the registry, loads it, lets it decide on the display and
// shows its page in the sheet; the page exchanges its data with its
// controls and writes only on Apply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pages/common/drawing.h"
#include "platform/shell/control_panel.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::shell::HandlerStage;

constexpr char kTestClsid[] = "{3F6C21A0-7D44-4E19-A2B7-51C09E3D7710}";
constexpr char kResultKey[] = "SOFTWARE\\NORVELCO\\PAGETEST";

// Only the test's page library is registered with the panel.
void RegisterTestHandler() {
    platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, platform::shell::kDisplayHandlersKey);
    std::string handlers = platform::shell::kDisplayHandlersKey;
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, handlers + "\\hlxqtstpage", "", kTestClsid);
    platform::RegistrySetString(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kTestClsid + "\\InprocServer32", "",
                                "hlxqtstpage.dll");
    // A handler whose class is not registered adds nothing and stops nothing.
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, handlers + "\\missing", "",
                                "{00000000-1111-2222-3333-444444444444}");
}

platform::MachineConfig TwoDisplays() {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    platform::DisplayConfig first, second;
    first.rect = RECT{0, 0, 1024, 768};
    second.rect = RECT{1024, 0, 2048, 768};
    config.displays = {first, second};
    return config;
}

DWORD ResultValue(const char* name) {
    return platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kResultKey, name).value_or(0xDEAD);
}

TEST(DisplayPanel, ShowsTheOwnPagesOnly) {
    struct Case {
        const char* name;
        const char* device;
        HandlerStage stage;
        int pages;
    };
    // The test library takes the information page's test: the primary display only.
    const Case cases[] = {
        {"primary display", "\\\\.\\DISPLAY1", HandlerStage::Added, 1},
        {"second display", "\\\\.\\DISPLAY2", HandlerStage::Declined, 0},
        {"no such display", "\\\\.\\DISPLAY12", HandlerStage::Declined, 0},
    };
    platform::testing::TestMachine machine(TwoDisplays());
    RegisterTestHandler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::TestProcess process;
        process.run([&] {
            HWND sheet = 0;
            platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel(c.device, 0, &sheet);
            ASSERT_NE(panel, nullptr);
            const auto& reports = platform::shell::DisplayPanelHandlers(panel);
            ASSERT_EQ(reports.size(), 2u);
            EXPECT_EQ(reports[0].clsid, kTestClsid);
            EXPECT_EQ(reports[0].stage, c.stage);
            EXPECT_EQ(reports[0].pagesAdded, c.pages);
            EXPECT_EQ(reports[1].stage, HandlerStage::NoClass);
            EXPECT_EQ(platform::shell::DisplayPanelOpen(panel), c.pages > 0);
            platform::shell::CloseDisplayPanel(panel);
            // Every object went with the sheet, so the library unloaded.
            EXPECT_EQ(GetModuleHandleA("hlxqtstpage"), 0u);
        });
    }
}

TEST(DisplayPanel, AnotherDriversDisplayIsDeclined) {
    platform::testing::TestMachine machine;
    RegisterTestHandler();
    // The adapter's instance keys name another driver.
    platform::RegistrySetString(HKEY_LOCAL_MACHINE,
                                "System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000",
                                "drv", "other");
    platform::testing::TestProcess process;
    process.run([&] {
        // No page: a modal sheet of no pages would wait for its user, so look modeless.
        HWND sheet = 0;
        platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY1", 0, &sheet);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(platform::shell::DisplayPanelHandlers(panel)[0].stage, HandlerStage::Declined);
        EXPECT_EQ(platform::shell::DisplayPanelHandlers(panel)[0].result, CLASS_E_CLASSNOTAVAILABLE);
        platform::shell::CloseDisplayPanel(panel);
    });
}

struct PageOnSheet : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    void SetUp() override { RegisterTestHandler(); }
};

TEST_F(PageOnSheet, DataExchangeAndApply) {
    process.run([&] {
        HWND sheet = 0;
        platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY1", 0, &sheet);
        ASSERT_NE(panel, nullptr);
        HWND page = static_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        ASSERT_NE(page, 0u);
        // The page's values reached its controls.
        EXPECT_EQ(IsDlgButtonChecked(page, 1001), BST_CHECKED);
        char text[32] = {};
        GetDlgItemTextA(page, 1002, text, sizeof text);
        EXPECT_STREQ(text, "1.50");
        EXPECT_EQ(IsDlgButtonChecked(page, 1004), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(page, 1003), BST_UNCHECKED);
        // Its tab control paints no background.
        EXPECT_EQ(SendMessageA(GetDlgItem(page, 1031), WM_ERASEBKGND, 0, 0), TRUE);

        HWND apply = GetDlgItem(sheet, IDC_SHEET_APPLY);
        EXPECT_FALSE(IsWindowEnabled(apply));
        SendMessageA(GetDlgItem(page, 1001), BM_CLICK, 0, 0);
        EXPECT_TRUE(IsWindowEnabled(apply));
        // Nothing is written before Apply.
        EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, kResultKey));

        // Text that is no number keeps the page and writes nothing.
        SetDlgItemTextA(page, 1002, "abc");
        SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDC_SHEET_APPLY, BN_CLICKED), 0);
        EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, kResultKey));
        EXPECT_TRUE(IsWindowEnabled(apply));

        SetDlgItemTextA(page, 1002, " 2.25 ");
        SendMessageA(GetDlgItem(page, 1005), BM_CLICK, 0, 0);
        SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDC_SHEET_APPLY, BN_CLICKED), 0);
        EXPECT_EQ(ResultValue("Check"), 0u);
        DWORD bits = ResultValue("Number");
        float number;
        std::memcpy(&number, &bits, 4);
        EXPECT_FLOAT_EQ(number, 2.25f);
        EXPECT_EQ(ResultValue("Radio"), 2u);
        EXPECT_FALSE(IsWindowEnabled(apply));
        platform::shell::CloseDisplayPanel(panel);
    });
}

// The background picture: its greys follow the button face, its colours stay.
TEST_F(PageOnSheet, BackgroundTint) {
    process.run([&] {
        HMODULE module = LoadLibraryA("hlxqtstpage");
        ASSERT_NE(module, 0u);
        pages::PageBackground bg;
        pages::PageBackgroundInit(&bg, module);
        ASSERT_EQ(bg.loaded, 1);
        EXPECT_EQ(bg.colourCount, 16);
        for (COLORREF face : {COLORREF(0xC0C0C0), COLORREF(0x606060)}) {
            SCOPED_TRACE(face);
            const INT index = COLOR_BTNFACE;
            SetSysColors(1, &index, &face);
            ASSERT_TRUE(pages::PageBackgroundRebuildPalette(&bg));
            PALETTEENTRY entries[16];
            ASSERT_EQ(GetPaletteEntries(bg.palette, 0, 16, entries), 16u);
            for (int i = 0; i < 15; ++i) {
                int expected = face == 0xC0C0C0 ? i * 17 : i * 17 / 2;
                EXPECT_EQ(entries[i].peRed, expected) << i;
                EXPECT_EQ(entries[i].peBlue, expected) << i;
            }
            EXPECT_EQ(entries[15].peRed, 255);  // the colour entry stays
            EXPECT_EQ(entries[15].peGreen, 0);

            // Painted into a 32-bit bitmap one pixel larger than the client rectangle.
            HDC screen = GetDC(0);
            HDC memory = CreateCompatibleDC(screen);
            HBITMAP target = CreateBitmap(25, 17, 1, 32, nullptr);
            HGDIOBJ old = SelectObject(memory, target);
            pages::PageBackgroundPaint(&bg, memory, RECT{0, 0, 24, 16});
            SelectObject(memory, old);
            platform::BitmapStorage storage;
            ASSERT_TRUE(platform::GetBitmapStorage(target, &storage));
            auto pixel = [&](int x, int y) {
                return static_cast<const uint32_t*>(storage.bits)[y * storage.stride / 4 + x] & 0xFFFFFF;
            };
            // The picture's upper half: grey 14 left, grey 7 right; its
            // lower half ramps through the greys to red at the right.
            auto tinted = [&](int entry) {
                uint32_t g = face == 0xC0C0C0 ? entry * 17 : entry * 17 / 2;
                return g | (g << 8) | (g << 16);
            };
            EXPECT_EQ(pixel(3, 0), tinted(14));
            EXPECT_EQ(pixel(20, 0), tinted(7));
            EXPECT_EQ(pixel(3, 16), tinted(3));
            EXPECT_EQ(pixel(22, 16), 0xFF0000u);  // 0x00RRGGBB: red stays red
            DeleteObject(target);
            DeleteDC(memory);
            ReleaseDC(0, screen);
        }
        pages::PageBackgroundFree(&bg);
        // A library without picture 136 stays unloaded, paints nothing and
        // its palette handlers answer false.
        pages::PageBackgroundInit(&bg, GetModuleHandleA(nullptr));
        EXPECT_EQ(bg.loaded, 0);
        EXPECT_FALSE(pages::PageBackgroundRebuildPalette(&bg));
        EXPECT_FALSE(pages::PageBackgroundPaletteChanged(&bg, GetDesktopWindow()));
        FreeLibrary(module);
    });
}

}  // namespace

namespace {

// The package's own registration at boot reaches the information page and
// its English language library.
TEST(DisplayPanel, InformationPageFromTheBootRegistration) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    process.run([&] {
        HWND sheet = 0;
        platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY1", 0, &sheet);
        ASSERT_NE(panel, nullptr);
        int added = 0;
        for (const auto& report : platform::shell::DisplayPanelHandlers(panel)) {
            if (report.module != "hlxqinf.dll") continue;
            EXPECT_EQ(report.stage, HandlerStage::Added);
            added += report.pagesAdded;
        }
        EXPECT_EQ(added, 1);
        HWND tab = static_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
        char title[64] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = title;
        item.cchTextMax = sizeof title;
        bool found = false;
        for (int i = 0; i < SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0) && !found; ++i) {
            SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            found = std::string(title) == "Information";
            if (found) SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
        }
        EXPECT_TRUE(found);
        HWND page = static_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        ASSERT_NE(page, 0u);
        EXPECT_NE(GetDlgItem(page, 1019), 0u);
        EXPECT_EQ(SendMessageA(GetDlgItem(page, 1031), WM_ERASEBKGND, 0, 0), TRUE);
        platform::shell::CloseDisplayPanel(panel);
    });
}

}  // namespace

namespace {

// Labels painted where the page's controls lie.
TEST_F(PageOnSheet, ControlLabels) {
    process.run([&] {
        HWND sheet = 0;
        platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY1", 0, &sheet);
        ASSERT_NE(panel, nullptr);
        HWND window = static_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        pages::PropertyPage* page = pages::PageOfWindow(window);
        ASSERT_NE(page, nullptr);
        RECT control{};
        GetWindowRect(GetDlgItem(window, 1001), &control);
        POINT corner{control.left, control.top};
        ScreenToClient(window, &corner);
        auto toPixel = [](COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
        struct Case {
            bool embossed;
            int colour;  // a system colour the text shows in
        };
        for (const Case& c : {Case{false, COLOR_WINDOWTEXT}, Case{true, COLOR_BTNHIGHLIGHT}}) {
            SCOPED_TRACE(c.embossed);
            HDC dc = CreateCompatibleDC(0);
            HBITMAP bitmap = CreateBitmap(300, 200, 1, 32, nullptr);
            HGDIOBJ old = SelectObject(dc, bitmap);
            RECT all{0, 0, 300, 200};
            HBRUSH back = CreateSolidBrush(0x563412);
            FillRect(dc, &all, back);
            DeleteObject(back);
            pages::DrawControlLabel(page, dc, 1001, c.embossed, true);
            platform::BitmapStorage s;
            ASSERT_TRUE(platform::GetBitmapStorage(bitmap, &s));
            uint32_t want = toPixel(GetSysColor(c.colour));
            int left = 300, top = 200;
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 300; ++x) {
                    if ((static_cast<const uint32_t*>(s.bits)[y * s.stride / 4 + x] & 0xFFFFFF) != want) continue;
                    left = std::min(left, x);
                    top = std::min(top, y);
                }
            }
            // The text starts at the control's corner (less the emboss depth).
            int depth = c.embossed ? 1 : 0;
            EXPECT_GE(left, corner.x - depth);
            EXPECT_LE(left, corner.x - depth + 3);
            EXPECT_GE(top, corner.y - depth);
            EXPECT_LE(top, corner.y - depth + 6);
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
        }
        platform::shell::CloseDisplayPanel(panel);
    });
}

}  // namespace
