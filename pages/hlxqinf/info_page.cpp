#include "pages/hlxqinf/info_page.h"

#include <iterator>
#include <new>

#include "pages/common/framework.h"

namespace pages::info {

namespace {

InfoPage* infoOf(PropertyPage* p) { return reinterpret_cast<InfoPage*>(p); }

void exchange(PropertyPage* p, DataExchange* dx) { DdxControl(dx, kTabControl, &infoOf(p)->tab.control); }

intptr_t eraseBackground(PropertyPage* p, WPARAM wParam, LPARAM) {
    RECT client{};
    GetClientRect(p->window, &client);
    PageBackgroundPaint(&infoOf(p)->background, static_cast<HDC>(wParam), client);
    SetMessageResult(p, TRUE);
    return TRUE;
}

intptr_t systemColoursChanged(PropertyPage* p, WPARAM, LPARAM) {
    PageBackgroundRebuildPalette(&infoOf(p)->background);
    return FALSE;
}

intptr_t paletteChanged(PropertyPage* p, WPARAM, LPARAM) {
    PageBackgroundPaletteChanged(&infoOf(p)->background, p->window);
    return FALSE;
}

// The page only shows: every notification of the sheet and of its tab is
// answered with 0.
intptr_t nothingToDo(PropertyPage* p, WPARAM, LPARAM) {
    SetMessageResult(p, 0);
    return TRUE;
}

BOOL initDialog(PropertyPage* p) {
    PageBackgroundRebuildPalette(&infoOf(p)->background);
    return TRUE;
}

constexpr MessageMapEntry kMessageMap[] = {
    {WM_NOTIFY, PSN_SETACTIVE, 0, 0xFFFF, nothingToDo},
    {WM_NOTIFY, PSN_KILLACTIVE, 0, 0xFFFF, nothingToDo},
    {WM_NOTIFY, PSN_APPLY, 0, 0xFFFF, nothingToDo},
    {WM_NOTIFY, PSN_RESET, 0, 0xFFFF, nothingToDo},
    {WM_NOTIFY, TCN_SELCHANGE, kTabControl, kTabControl, nothingToDo},
    {WM_ERASEBKGND, 0, 0, 0, eraseBackground},
    {WM_SYSCOLORCHANGE, 0, 0, 0, systemColoursChanged},
    {WM_PALETTECHANGED, 0, 0, 0, paletteChanged},
};

constexpr PageClass kInfoPageClass = {kInfoTemplate, kMessageMap, std::size(kMessageMap), exchange, initDialog,
                                      nullptr,       nullptr,     nullptr,                nullptr};

}  // namespace

PropertyPage* CreateInfoPage() {
    auto* page = new (std::nothrow) InfoPage{};
    if (!page) return nullptr;
    PropertyPageInit(&page->base, &kInfoPageClass, Library().resources);
    PageTabCtrlInit(&page->tab);
    PageBackgroundInit(&page->background, Library().module);
    return &page->base;
}

void DestroyInfoPage(PropertyPage* p) {
    InfoPage* page = infoOf(p);
    UnsubclassControl(&page->tab.control);
    PageBackgroundFree(&page->background);
    delete page;
}

}  // namespace pages::info
