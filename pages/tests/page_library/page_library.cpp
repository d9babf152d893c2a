// A page library for the tests, built like the shipped ones on the shared
// framework: one page with a check box, a number, three radio buttons, a
// tab control and the background picture, which the framework erases with.
// It takes the information page's class and ownership test; Apply writes
// what the page holds to HKLM "SOFTWARE\NORVELCO\PAGETEST". Two strings
// name a help file and a topic base, as the shipped pages' do.
#include <cstring>
#include <new>

#include "pages/common/drawing.h"
#include "pages/common/framework.h"
#include "pages/common/page.h"
#include "page_library_files.h"

namespace {

constexpr int kCheck = 1001;
constexpr int kNumber = 1002;
constexpr int kRadioFirst = 1003;
constexpr int kTab = 1031;
constexpr char kResultKey[] = "SOFTWARE\\NORVELCO\\PAGETEST";

struct TestPage {
    pages::PropertyPage base;  // first: the framework sees a PropertyPage
    int check;
    float number;
    int radio;
    pages::PageTabCtrl tab;
    pages::PageBackground background;
};

TestPage* pageOf(pages::PropertyPage* p) { return reinterpret_cast<TestPage*>(p); }

void exchange(pages::PropertyPage* p, pages::DataExchange* dx) {
    TestPage* page = pageOf(p);
    pages::DdxCheck(dx, kCheck, &page->check);
    pages::DdxFloatText(dx, kNumber, &page->number, 2);
    pages::DdxRadio(dx, kRadioFirst, 3, &page->radio);
    pages::DdxControl(dx, kTab, &page->tab.control);
}

intptr_t changed(pages::PropertyPage* p, WPARAM, LPARAM) {
    pages::SetModified(p, true);
    return TRUE;
}

BOOL apply(pages::PropertyPage* p) {
    TestPage* page = pageOf(p);
    if (!pages::UpdateData(p, true)) return FALSE;
    HKEY key = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kResultKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return TRUE;  // results other than success are not the user's concern
    }
    DWORD values[3] = {static_cast<DWORD>(page->check), 0, static_cast<DWORD>(page->radio)};
    std::memcpy(&values[1], &page->number, 4);
    const char* names[3] = {"Check", "Number", "Radio"};
    for (int i = 0; i < 3; ++i) {
        RegSetValueExA(key, names[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), 4);
    }
    RegCloseKey(key);
    return TRUE;
}

constexpr pages::MessageMapEntry kMessageMap[] = {
    {WM_COMMAND, BN_CLICKED, kCheck, kCheck, changed},
    {WM_COMMAND, BN_CLICKED, kRadioFirst, kRadioFirst + 2, changed},
};

constexpr pages::PageClass kTestPageClass = {129, kMessageMap, std::size(kMessageMap), exchange, nullptr, nullptr,
                                             nullptr, apply, nullptr};

pages::PropertyPage* createPage() {
    auto* page = new (std::nothrow) TestPage{};
    if (!page) return nullptr;
    pages::PropertyPageInit(&page->base, &kTestPageClass, pages::Library().resources);
    page->check = 1;
    page->number = 1.5f;
    page->radio = 1;
    pages::PageTabCtrlInit(&page->tab);
    pages::PageUseBackground(&page->base, &page->background, pages::Library().module);
    return &page->base;
}

void destroyPage(pages::PropertyPage* p) {
    TestPage* page = pageOf(p);
    pages::UnsubclassControl(&page->tab.control);
    pages::PageBackgroundFree(&page->background);
    delete page;
}

WORD icon() { return 130; }

constexpr HlxDialogItem kControls[] = {
    {kCheck, WC_BUTTONA, "Option", 7, 7, 80, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 0},
    {kNumber, WC_EDITA, "", 7, 20, 40, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0},
    {kRadioFirst, WC_BUTTONA, "One", 7, 36, 50, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0},
    {kRadioFirst + 1, WC_BUTTONA, "Two", 7, 48, 50, 10, BS_AUTORADIOBUTTON | WS_VISIBLE, 0},
    {kRadioFirst + 2, WC_BUTTONA, "Three", 7, 60, 50, 10, BS_AUTORADIOBUTTON | WS_VISIBLE, 0},
    {kTab, WC_TABCONTROLA, "", 100, 7, 80, 60, WS_VISIBLE, 0},
};
constexpr HlxDialogTemplate kPageTemplate =
    HLX_DIALOG_TEMPLATE(WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 200, 120, "Test page", kControls);

constexpr HlxResource kResources[] = {
    HLX_BITMAP_RESOURCE(pages::kBackgroundBitmap, hlx_file_background_bmp),
    HLX_ICON_RESOURCE(130, hlx_file_background_bmp),
    HLX_DIALOG_RESOURCE(129, kPageTemplate),
    // The help file's name and the topics' base, as the pages keep them.
    HLX_STRING_RESOURCE(8, "pagetest.hlp"),
    HLX_STRING_RESOURCE(1, "40"),
};

}  // namespace

HLX_RESOURCES(kResources);

const pages::PageLibraryVariant pages::kPageLibraryVariant = {
    pages::PageLibraryId::Info, icon, pages::IsOwnPrimaryDisplay, nullptr, createPage, destroyPage, "hlxqtstpage"};

PAGE_LIBRARY_EXPORTS()
