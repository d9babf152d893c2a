// The information page: a read-only description of the adapter over the
// page's background picture, read from the registry (the adapter's device
// key, the driver's service key and the page's own key) and the driver
// file's version.
#pragma once

#include <string>

#include "pages/common/drawing.h"
#include "pages/common/page.h"

namespace pages::info {

// Dialog template 129 of the language library.
constexpr WORD kInfoTemplate = 129;
constexpr int kTabControl = 1031;

// The page's own key and the driver's service.
constexpr char kInfoKey[] = "SOFTWARE\\NORVELCO\\HLXQINFO";
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ";

// Strings of the language library.
constexpr UINT kStringNotAvailable = 2;
constexpr UINT kString3DOff = 1171;

// The logo in the page library itself: the picture and its mask (black
// where the picture shows).
constexpr WORD kLogoBitmap = 102;
constexpr WORD kLogoMask = 103;

// "Visibility" bits of the page's key.
constexpr DWORD kShowChipClock = 1u << 0;
constexpr DWORD kShowMemoryClock = 1u << 1;

// The bus rate that stands for a PCI board; it is shown in red.
constexpr int kBusRatePci = 3;

struct InfoPage {
    PropertyPage base;  // first: the framework sees a PropertyPage
    std::string adapter, bus, chipType, revision, memoryType, memorySize, memoryClock, chipClock, dacSpeed, bios,
        driverVersion;
    bool hasAdapter;     // the adapter text came from the registry
    int busRate;         // "HLX.AGP_Speed", 0 when absent
    DWORD visibility;    // "Visibility", 0 when absent
    PageTabCtrl tab;
    PageBackground background;
};

PropertyPage* CreateInfoPage();
void DestroyInfoPage(PropertyPage* page);

}  // namespace pages::info
