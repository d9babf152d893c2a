/*
 * Runs the dialog page that turns two displays into one large desktop and back. The ownership test
 * leaves the two device indexes in a library-wide array, which dialog setup copies into the page,
 * so the test has to succeed before the dialog opens. From then on the check box's wish, the state
 * last queried and the saved restore value decide which picture is painted and whether Apply does
 * anything. After a change the screens are queried again, and the page keeps what the query
 * reports.
 */
#include "pages/hlxqmul/multi_screen_page.h"

#include <iterator>
#include <new>

#include "pages/common/driver_settings.h"
#include "pages/common/framework.h"
#include "pages/common/registry_client.h"

namespace pages::mul {

int gScreenDeviceIndex[2] = {-1, -1};

// The array can be partly written even when the answer is false, because each index is stored as
// soon as it is found.
bool IsOwnMultiScreenDisplay() { return IsOwnScreenPair(gScreenDeviceIndex); }

namespace {

// The cast holds only while `base` stays the first member of MultiScreenPage.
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

// The new wish has to be read from the check box before the repaint, since painting picks the
// right picture from it. The left picture does not depend on the wish, so its area stays valid.
intptr_t largeDesktopClicked(PropertyPage* p, WPARAM, LPARAM) {
    MultiScreenPage* page = pageOf(p);
    UpdateData(p, true);
    const RECT right = rightPictureRect(page);
    InvalidateRect(p->window, &right, TRUE);
    SetModified(p, true);
    return TRUE;
}

void paintContents(PropertyPage* p, HDC dc) {
    MultiScreenPage* page = pageOf(p);
    // Turns a resource number into an array index: with the wish off and a restore value of 1, 166
    // - 165 gives picture 1. With the wish on the index is 0, the same picture as on the left.
    const int right = RightPicture(page->largeDesktopWish, page->screens.restoreLargeDesktop) - kFirstPicture;
    DrawTransparent(dc, page->picture[0], page->mask[0], page->layout.leftX, page->layout.top, 0, 0, kPictureWidth,
                    kPictureHeight);
    DrawTransparent(dc, page->picture[right], page->mask[right], page->layout.rightX, page->layout.top, 0, 0,
                    kPictureWidth, kPictureHeight);
}

intptr_t paint(PropertyPage* p, WPARAM, LPARAM) { return PaintPage(p, paintContents); }

// The layout changes only when the wish differs from what the page found;
// then the sheet closes on the new configuration.
intptr_t apply(PropertyPage* p, WPARAM, LPARAM) {
    MultiScreenPage* page = pageOf(p);
    SetMessageResult(p, PSNRET_NOERROR);
    if (page->largeDesktopWish == page->largeDesktopAtStart) return TRUE;
    ApplyScreenLayout(&page->screens, page->largeDesktopWish != 0);
    // Wish and starting state both take the queried result, so a layout that was not reached is
    // not recorded as current: a wish of 1 answered by 0 leaves both at 0.
    page->largeDesktopWish = page->largeDesktopAtStart = QueryScreens(&page->screens);
    // Comes after the query because a layout change can swap which device is `a`, the primary one.
    PersistDriverSettings(page->screens.a.DeviceName);
    // Posted rather than sent, so this notification returns before the sheet handles its Cancel
    // button.
    PostMessageA(GetParent(p->window), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    return TRUE;
}

void showHelp(PropertyPage* p) { ShowHelpTopic(p->window, pageOf(p)->help, kHelpTopic); }

intptr_t contextMenu(PropertyPage* p, WPARAM, LPARAM) {
    showHelp(p);
    return TRUE;
}

intptr_t help(PropertyPage* p, WPARAM, LPARAM) {
    showHelp(p);
    return FALSE;
}

void loadPictures(MultiScreenPage* page) {
    for (int i = 0; i < kPictureCount; ++i) {
        page->picture[i] = LoadBitmapA(Library().module, MAKEINTRESOURCEA(kFirstPicture + i));
        page->mask[i] = page->picture[i] ? CreateColorMask(page->picture[i], kPictureKey) : 0;
    }
}

// Clearing the handles makes a second call harmless; setup and destruction both rely on that.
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
    // A check box ending at y = 60 puts the pictures at y = 80; the spare width is split into
    // three equal gaps.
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
        // Has to precede QueryScreens, which overwrites the value with 1 when the second display
        // is on the desktop and with 0 when no large desktop is found. The registry's value
        // therefore survives only while a large desktop is active.
        page->screens.restoreLargeDesktop = int(restore);
    }
    PageHelpInit(&page->help, Library().resources, kHelpFileString, 0);
    // Releases the bitmaps of an earlier dialog if the same page object is set up again.
    freePictures(page);
    loadPictures(page);
    placePictures(page);
    page->screens.deviceIndex[0] = gScreenDeviceIndex[0];
    page->screens.deviceIndex[1] = gScreenDeviceIndex[1];
    page->largeDesktopWish = page->largeDesktopAtStart = QueryScreens(&page->screens);
    UpdateData(p, false);
    return TRUE;
}

constexpr MessageMapEntry kMessageMap[] = {
    {WM_NOTIFY, PSN_SETACTIVE, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_KILLACTIVE, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_RESET, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_APPLY, 0, 0xFFFF, apply},
    {WM_COMMAND, BN_CLICKED, kLargeDesktopCheck, kLargeDesktopCheck, largeDesktopClicked},
    {WM_PAINT, 0, 0, 0, paint},
    {WM_CONTEXTMENU, 0, 0, 0, contextMenu},
    {WM_HELP, 0, 0, 0, help},
};

constexpr PageClass kMultiScreenPageClass = {
    kMultiScreenTemplate, kMessageMap, std::size(kMessageMap), exchange, initDialog, nullptr, nullptr, nullptr,
    nullptr};

}  // namespace

PropertyPage* CreateMultiScreenPage() {
    // The braces zero the picture and mask handles, so freePictures can run on a page whose dialog
    // never opened.
    auto* page = new (std::nothrow) MultiScreenPage{};
    if (!page) return nullptr;
    PropertyPageInit(&page->base, &kMultiScreenPageClass, Library().resources);
    PageTabCtrlInit(&page->tab);
    PageUseBackground(&page->base, &page->background, Library().module);
    page->screens.deviceIndex[0] = page->screens.deviceIndex[1] = -1;
    return &page->base;
}

void DestroyMultiScreenPage(PropertyPage* p) {
    MultiScreenPage* page = pageOf(p);
    UnsubclassControl(&page->tab.control);
    PageBackgroundFree(&page->background);
    freePictures(page);
    // Deletes through the full page type, matching the allocation; the caller holds only a pointer
    // to `base`.
    delete page;
}

}  // namespace pages::mul
