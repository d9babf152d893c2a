// The information page: a read-only description of the adapter over the
// page's background picture.
#pragma once

#include "pages/common/drawing.h"
#include "pages/common/page.h"

namespace pages::info {

// Dialog template 129 of the language library.
constexpr WORD kInfoTemplate = 129;
constexpr int kTabControl = 1031;

struct InfoPage {
    PropertyPage base;  // first: the framework sees a PropertyPage
    PageTabCtrl tab;
    PageBackground background;
};

PropertyPage* CreateInfoPage();
void DestroyInfoPage(PropertyPage* page);

}  // namespace pages::info
