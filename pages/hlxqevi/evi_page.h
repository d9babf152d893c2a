// The extended visuals page: the anti-aliasing settings of the driver. Its
// first tab edits the OpenGL driver's full-scene anti-aliasing options in the
// driver key's "OpenGL" subkey, its second tab the anti-aliasing mode and
// ratio kept as texts in the driver key; two capability bits go with them.
#pragma once

#include "pages/common/drawing.h"
#include "pages/common/page.h"
#include "pages/common/page_help.h"
#include "platform/kernel/module.h"

namespace pages::evi {

// Dialog template 129 of the language library.
constexpr WORD kEviTemplate = 129;
constexpr int kFrameTab = 1040;    // the frame: a tab control without tabs
constexpr int kModeTabs = 1055;    // the two tabs
constexpr int kDefaultsButton = 1056;
constexpr int kSlider = 1064;      // the placeholder the slider is made over
constexpr int kScaleText = 1065;
constexpr int kResolutionLabel = 1066;

// Strings of the language library.
constexpr UINT kStringHelpFile = 8;
constexpr UINT kStringOpenGLTab = 9;
constexpr UINT kStringOtherTab = 10;
constexpr UINT kStringResolutionFormat = 11;

constexpr int kHelpTopic = 12;

// The highest scale the slider offers is kScaleOffset + kLevelCount - 1.
constexpr int kLevelCount = 5;
constexpr int kScaleOffset = 2;

struct ExtendedVisualsPage {
    PropertyPage base;  // first: the framework sees a PropertyPage
    int tab;            // 0: OpenGL, 1: the driver key's values
    int subMode[2];     // A: radio group 1058/1059
    int mode[2];        // B: radio group 1061/1062/1063 (0 off, 2 scaled)
    int level[2];       // C: the slider, 0 to 4
    int capability[2];  // check boxes 1067, 1068
    PageHelp help;
    char label[128];    // the resolution label, painted by the page
    HWND slider;
    PageTabCtrl frameTab, modeTabs;
    PageBackground background;
};

PropertyPage* CreateExtendedVisualsPage();
void DestroyExtendedVisualsPage(PropertyPage* page);

}  // namespace pages::evi
