// The multi-screen page: a check box for the large desktop over two monitor
// pictures (the left one the first display, the right one what the second
// shows), acting only on Apply and only when the wish changed.
#pragma once

#include "pages/common/drawing.h"
#include "pages/common/page.h"
#include "pages/common/page_help.h"
#include "pages/hlxqmul/screens.h"

namespace pages::mul {

// Dialog template 168 of the language library.
constexpr WORD kMultiScreenTemplate = 168;
constexpr int kTabControl = 1029;
constexpr int kLargeDesktopCheck = 1064;
// The help file's name (after the Windows directory's "\Help\").
constexpr UINT kHelpFileString = 8;
constexpr int kHelpTopic = 3;
// The monitor pictures of the page library.
constexpr WORD kFirstPicture = 165;
constexpr int kPictureCount = 3;
// What marks the pictures' transparent pixels.
constexpr COLORREF kPictureKey = 0x0000FFFF;

// Library-wide: the enumeration indexes the ownership test found.
extern int gScreenDeviceIndex[2];
// The library's ownership test; keeps the indexes.
bool IsOwnMultiScreenDisplay();

struct MultiScreenPage {
    PropertyPage base;  // first: the framework sees a PropertyPage
    PageTabCtrl tab;
    PageBackground background;
    Screens screens;
    int largeDesktopWish;
    int largeDesktopAtStart;
    HBITMAP picture[kPictureCount];
    HBITMAP mask[kPictureCount];
    PictureLayout layout;
    PageHelp help;
};

PropertyPage* CreateMultiScreenPage();
void DestroyMultiScreenPage(PropertyPage* page);

}  // namespace pages::mul
