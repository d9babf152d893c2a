// The Direct3D page: six options of the driver's Direct3D part, kept as
// decimal texts in the display's driver key.
#pragma once

#include "pages/common/drawing.h"
#include "pages/common/page.h"
#include "pages/common/page_help.h"
#include "platform/kernel/module.h"

namespace pages::d3d {

// Dialog template 129 of the language library.
constexpr WORD kD3DTemplate = 129;
constexpr int kTabControl = 1040;
constexpr int kDefaultsButton = 1054;
// The help file's name, a string of the language library.
constexpr UINT kStringHelpFile = 8;

enum D3DSettingIndex { kVSync, kExportCompressedTex, kExportWBuffer, kPixelCenter, kZFormats, kDitherAlpha,
                       kD3DSettingCount };

struct Direct3DPage {
    PropertyPage base;  // first: the framework sees a PropertyPage
    int settings[kD3DSettingCount];  // check states and radio indexes
    PageHelp help;
    PageTabCtrl tab;
    PageBackground background;
};

PropertyPage* CreateDirect3DPage();
void DestroyDirect3DPage(PropertyPage* page);

}  // namespace pages::d3d
