#include "pages/hlxqmul/multi_screen_page.h"

#include <cstdio>
#include <iterator>
#include <new>

#include "pages/common/driver_settings.h"
#include "pages/common/framework.h"
#include "pages/common/registry_client.h"

namespace pages::mul {

int gScreenDeviceIndex[2] = {-1, -1};

bool IsOwnMultiScreenDisplay() { return IsOwnScreenPair(gScreenDeviceIndex); }

namespace {

MultiScreenPage* pageOf(PropertyPage* p) { return reinterpret_cast<MultiScreenPage*>(p); }

void exchange(PropertyPage* p, DataExchange* dx) {
    MultiScreenPage* page = pageOf(p);
    DdxControl(dx, kTabControl, &page->tab.control);
    DdxCheck(dx, kLargeDesktopCheck, &page->largeDesktopWish);
}

RECT rightPictureRect(const MultiScreenPage* page) {
    return RECT{page->layout.rightX, page->layout.top, page->layout.rightX + kPictureWidth,
                page->layout.top + kPictureHeight};
}

intptr_t largeDesktopClicked(PropertyPage* p, WPARAM, LPARAM) {
    MultiScreenPage* page = pageOf(p);
    UpdateData(p, true);
    const RECT right = rightPictureRect(page);
    InvalidateRect(p->window, &right, TRUE);
    SetModified(p, true);
    return TRUE;
}

intptr_t paint(PropertyPage* p, WPARAM, LPARAM) {
    MultiScreenPage* page = pageOf(p);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(p->window, &ps);
    const int right = RightPicture(page->largeDesktopWish, page->screens.restoreLargeDesktop) - kFirstPicture;
    DrawTransparent(dc, page->picture[0], page->mask[0], page->layout.leftX, page->layout.top, 0, 0, kPictureWidth,
                    kPictureHeight);
    DrawTransparent(dc, page->picture[right], page->mask[right], page->layout.rightX, page->layout.top, 0, 0,
                    kPictureWidth, kPictureHeight);
    EndPaint(p->window, &ps);
    return TRUE;
}

intptr_t eraseBackground(PropertyPage* p, WPARAM wParam, LPARAM) {
    RECT client{};
    GetClientRect(p->window, &client);
    PageBackgroundPaint(&pageOf(p)->background, static_cast<HDC>(wParam), client);
    SetMessageResult(p, TRUE);
    return TRUE;
}

intptr_t systemColoursChanged(PropertyPage* p, WPARAM, LPARAM) {
    PageBackgroundRebuildPalette(&pageOf(p)->background);
    return FALSE;
}

intptr_t paletteChanged(PropertyPage* p, WPARAM, LPARAM) {
    PageBackgroundPaletteChanged(&pageOf(p)->background, p->window);
    return FALSE;
}

intptr_t answerZero(PropertyPage* p, WPARAM, LPARAM) {
    SetMessageResult(p, 0);
    return TRUE;
}

// The layout changes only when the wish differs from what the page found;
// then the sheet closes on the new configuration.
intptr_t apply(PropertyPage* p, WPARAM, LPARAM) {
    MultiScreenPage* page = pageOf(p);
    SetMessageResult(p, PSNRET_NOERROR);
    if (page->largeDesktopWish == page->largeDesktopAtStart) return TRUE;
    ApplyScreenLayout(&page->screens, page->largeDesktopWish != 0);
    page->largeDesktopWish = page->largeDesktopAtStart = QueryScreens(&page->screens);
    PersistDriverSettings(page->screens.a.DeviceName);
    PostMessageA(GetParent(p->window), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    return TRUE;
}

void showHelp(PropertyPage* p) {
    const MultiScreenPage* page = pageOf(p);
    if (page->helpFile[0]) WinHelpA(p->window, page->helpFile, HELP_CONTEXTPOPUP, kHelpTopic);
}

intptr_t contextMenu(PropertyPage* p, WPARAM, LPARAM) {
    showHelp(p);
    return TRUE;
}

intptr_t help(PropertyPage* p, WPARAM, LPARAM) {
    showHelp(p);
    return FALSE;
}

// The Windows directory's help file of the page, or "" when it is not there.
void findHelpFile(MultiScreenPage* page) {
    char directory[MAX_PATH] = {};
    char name[MAX_PATH] = {};
    GetWindowsDirectoryA(directory, sizeof directory);
    LoadStringA(Library().resources, kHelpFileString, name, sizeof name);
    std::snprintf(page->helpFile, sizeof page->helpFile, "%s\\Help\\%s", directory, name);
    OFSTRUCT of{};
    if (OpenFile(page->helpFile, &of, OF_EXIST) == HFILE_ERROR) page->helpFile[0] = 0;
}

void loadPictures(MultiScreenPage* page) {
    for (int i = 0; i < kPictureCount; ++i) {
        page->picture[i] = LoadBitmapA(Library().module, MAKEINTRESOURCEA(kFirstPicture + i));
        page->mask[i] = page->picture[i] ? CreateColorMask(page->picture[i], kPictureKey) : 0;
    }
}

void freePictures(MultiScreenPage* page) {
    for (int i = 0; i < kPictureCount; ++i) {
        if (page->picture[i]) DeleteObject(page->picture[i]);
        if (page->mask[i]) DeleteObject(page->mask[i]);
        page->picture[i] = page->mask[i] = 0;
    }
}

// The pictures sit side by side in the tab control, below the check box.
void placePictures(MultiScreenPage* page) {
    HWND window = page->base.window;
    RECT tab{};
    HWND tabWindow = GetDlgItem(window, kTabControl);
    GetClientRect(tabWindow, &tab);
    POINT corners[2] = {{tab.left, tab.top}, {tab.right, tab.bottom}};
    for (POINT& pt : corners) {
        ClientToScreen(tabWindow, &pt);
        ScreenToClient(window, &pt);
    }
    // Under a right-to-left layout the mapped corners come out swapped.
    tab = RECT{std::min(corners[0].x, corners[1].x), corners[0].y, std::max(corners[0].x, corners[1].x), corners[1].y};
    RECT check{};
    GetWindowRect(GetDlgItem(window, kLargeDesktopCheck), &check);
    POINT bottom{check.left, check.bottom};
    ScreenToClient(window, &bottom);
    page->layout = LayoutPictures(tab, bottom.y);
}

BOOL initDialog(PropertyPage* p) {
    MultiScreenPage* page = pageOf(p);
    DecideRegistryProxyMode();
    page->screens.restoreLargeDesktop = 0;
    {
        RegistryKey key(HKEY_LOCAL_MACHINE);
        DWORD restore = 0;
        if (key.Open(kHooksKey, KEY_READ) == ERROR_SUCCESS) key.GetDword(kRestoreLargeDesktop, &restore);
        page->screens.restoreLargeDesktop = int(restore);
    }
    findHelpFile(page);
    freePictures(page);
    loadPictures(page);
    placePictures(page);
    page->screens.deviceIndex[0] = gScreenDeviceIndex[0];
    page->screens.deviceIndex[1] = gScreenDeviceIndex[1];
    page->largeDesktopWish = page->largeDesktopAtStart = QueryScreens(&page->screens);
    UpdateData(p, false);
    PageBackgroundRebuildPalette(&page->background);
    return TRUE;
}

constexpr MessageMapEntry kMessageMap[] = {
    {WM_NOTIFY, PSN_SETACTIVE, 0, 0xFFFF, answerZero},
    {WM_NOTIFY, PSN_KILLACTIVE, 0, 0xFFFF, answerZero},
    {WM_NOTIFY, PSN_RESET, 0, 0xFFFF, answerZero},
    {WM_NOTIFY, PSN_APPLY, 0, 0xFFFF, apply},
    {WM_COMMAND, BN_CLICKED, kLargeDesktopCheck, kLargeDesktopCheck, largeDesktopClicked},
    {WM_PAINT, 0, 0, 0, paint},
    {WM_ERASEBKGND, 0, 0, 0, eraseBackground},
    {WM_SYSCOLORCHANGE, 0, 0, 0, systemColoursChanged},
    {WM_PALETTECHANGED, 0, 0, 0, paletteChanged},
    {WM_CONTEXTMENU, 0, 0, 0, contextMenu},
    {WM_HELP, 0, 0, 0, help},
};

constexpr PageClass kMultiScreenPageClass = {
    kMultiScreenTemplate, kMessageMap, std::size(kMessageMap), exchange, initDialog, nullptr, nullptr, nullptr,
    nullptr};

}  // namespace

PropertyPage* CreateMultiScreenPage() {
    auto* page = new (std::nothrow) MultiScreenPage{};
    if (!page) return nullptr;
    PropertyPageInit(&page->base, &kMultiScreenPageClass, Library().resources);
    PageTabCtrlInit(&page->tab);
    PageBackgroundInit(&page->background, Library().module);
    page->screens.deviceIndex[0] = page->screens.deviceIndex[1] = -1;
    return &page->base;
}

void DestroyMultiScreenPage(PropertyPage* p) {
    MultiScreenPage* page = pageOf(p);
    UnsubclassControl(&page->tab.control);
    PageBackgroundFree(&page->background);
    freePictures(page);
    delete page;
}

}  // namespace pages::mul
