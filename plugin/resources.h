// The plug-in module's resources: the configuration dialogs, the logo and
// its strings, and the module instance they are loaded from.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

// The module instance the entry point keeps; the dialogs and the logo are
// loaded from it.
extern HINSTANCE gModuleInstance;

constexpr uint16_t kConfigureDialog = 102;
constexpr uint16_t kConfigureDialogShort = 111;  // without the two match boxes
// The logo bitmap shown in the dialog.
constexpr uint16_t kLogoBitmap = 1;
constexpr uint16_t kProductNameString = 2;
constexpr uint16_t kVersionMismatchString = 3;

// Dialog controls.
enum ConfigureControl : int {
    kCtlAaLines = 1004,
    kCtlSwapModel = 1005,
    kCtlWireStrips = 1006,
    kCtlFog = 1007,
    kCtlBkgMatch = 1008,
    kCtlTexMatch = 1009,
    kCtlTexSize = 1025,
    kCtlQuality = 1026,
    kCtlSpeed = 1027,
    kCtlCustom = 1028,
    kCtlTexLookup = 1029,
    kCtlMmLookup = 1030,
    kCtlHighQuality = 1031,
    kCtlLowQuality = 1032,
    kCtlDither = 1033,
    kCtlBkgSize = 1035,
    kCtlLogo = 1036,
};
