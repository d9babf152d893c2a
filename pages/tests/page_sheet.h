// Test support: the Display control panel opened on a display, with one of
// the package's pages brought to the front, and pixels read back from a
// window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "platform/shell/control_panel.h"
#include "platform/shell/propsheet.h"
#include "platform/testing/test_machine.h"
#include "platform/user/dib.h"

namespace pages::testing {

// A test on a fresh machine, with a process of the user's to run in.
struct MachineTest : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
};

// The control panel for `device` showing the page whose tab reads `title`.
class PageSheet {
public:
    PageSheet(const char* title, const char* device = "\\\\.\\DISPLAY1") {
        panel_ = platform::shell::OpenDisplayPanel(device, 0, &sheet_);
        if (!panel_) return;
        HWND tab = static_cast<HWND>(SendMessageA(sheet_, PSM_GETTABCONTROL, 0, 0));
        char text[64] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        for (int i = 0; i < SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0); ++i) {
            SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            if (std::string(text) != title) continue;
            SendMessageA(sheet_, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
            page_ = static_cast<HWND>(SendMessageA(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0));
            break;
        }
    }
    ~PageSheet() {
        if (panel_) platform::shell::CloseDisplayPanel(panel_);
    }
    PageSheet(const PageSheet&) = delete;
    PageSheet& operator=(const PageSheet&) = delete;

    HWND sheet() const { return sheet_; }
    HWND page() const { return page_; }
    std::string Text(int id) const {
        char text[256] = {};
        GetDlgItemTextA(page_, id, text, sizeof text);
        return text;
    }
    void Click(int id) const { SendMessageA(GetDlgItem(page_, id), BM_CLICK, 0, 0); }
    void Apply() const { SendMessageA(sheet_, WM_COMMAND, MAKEWPARAM(IDC_SHEET_APPLY, BN_CLICKED), 0); }
    // OK: every page applies, then the sheet closes.
    void Ok() const { SendMessageA(sheet_, WM_COMMAND, MAKEWPARAM(IDC_SHEET_OK, BN_CLICKED), 0); }
    bool ApplyEnabled() const { return IsWindowEnabled(GetDlgItem(sheet_, IDC_SHEET_APPLY)); }
    bool Checked(int id) const { return IsDlgButtonChecked(page_, id) == BST_CHECKED; }
    // Control `id`'s rectangle in the page's client coordinates.
    RECT Place(int id) const {
        RECT r{};
        GetWindowRect(GetDlgItem(page_, id), &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(page_, &a);
        ScreenToClient(page_, &b);
        return RECT{a.x, a.y, b.x, b.y};
    }

private:
    platform::shell::DisplayPanel* panel_ = nullptr;
    HWND sheet_ = 0;
    HWND page_ = 0;
};

// A 32-bit memory bitmap filled with one colour, for a test to draw into
// through dc() and read back.
class MarkedBitmap {
public:
    MarkedBitmap(int width, int height, COLORREF fill) {
        dc_ = CreateCompatibleDC(0);
        bitmap_ = CreateBitmap(width, height, 1, 32, nullptr);
        old_ = SelectObject(dc_, bitmap_);
        RECT all{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
        platform::GetBitmapStorage(bitmap_, &storage_);
    }
    ~MarkedBitmap() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    MarkedBitmap(const MarkedBitmap&) = delete;
    MarkedBitmap& operator=(const MarkedBitmap&) = delete;

    HDC dc() const { return dc_; }
    // The pixel as a COLORREF (0x00BBGGRR); 0xFFFFFFFF outside.
    COLORREF At(int x, int y) const {
        if (!storage_.bits || x < 0 || y < 0 || x >= storage_.width || y >= storage_.height) return 0xFFFFFFFF;
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(storage_.bits) + size_t(y) * storage_.stride + size_t(x) * 4, 4);
        return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }
    // How many pixels of `r` have colour `c`.
    int Count(const RECT& r, COLORREF c) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += At(x, y) == c;
        return n;
    }

private:
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ old_ = 0;
    platform::BitmapStorage storage_;
};

// The client rectangle of a window.
inline RECT ClientOf(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r;
}

// A window's client area painted into a 32-bit memory bitmap (WM_PRINTCLIENT).
class WindowPicture : public MarkedBitmap {
public:
    explicit WindowPicture(HWND window) : MarkedBitmap(ClientOf(window).right, ClientOf(window).bottom, 0) {
        SendMessageA(window, WM_PRINTCLIENT, static_cast<WPARAM>(dc()), 0);
    }
};

// A UTF-16 text with its zero, as the miniport stores its texts.
inline std::vector<uint8_t> Wide(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (char c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// A page's help file under the Windows directory while the object lives.
class HelpFile {
public:
    explicit HelpFile(const std::string& name) : path_("C:\\WINDOWS\\Help\\" + name) {
        CreateDirectoryA("C:\\WINDOWS", nullptr);
        CreateDirectoryA("C:\\WINDOWS\\Help", nullptr);
        HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path_;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    ~HelpFile() { DeleteFileA(path_.c_str()); }
    HelpFile(const HelpFile&) = delete;
    HelpFile& operator=(const HelpFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The first display's adapter key, as the pages find it.
constexpr char kDisplay1Key[] =
    "System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000";

}  // namespace pages::testing
