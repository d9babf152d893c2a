// What ChangeDisplaySettingsExA does beyond a mode change, and its log.
//
// Each display has a registry mode (ENUM_REGISTRY_SETTINGS: size, depth,
// refresh, position, attached or not), at first the mode it booted in.
// CDS_UPDATEREGISTRY stores the asked mode there; CDS_NORESET stores it
// without applying it; a call with no device and no mode applies every
// display's registry mode. A mode with DM_POSITION moves the display on the
// desktop; a width and height of 0 detach it, a size for a detached display
// attaches it; CDS_SET_PRIMARY makes it the primary display (the desktop's
// origin moves to it). Every call is logged with its answer.
#pragma once

#include <string>
#include <vector>

#include "platform/core/types.h"
#include "platform/user/display.h"

constexpr DWORD CDS_GLOBAL = 0x00000008;
constexpr DWORD CDS_SET_PRIMARY = 0x00000010;
constexpr DWORD CDS_VIDEOPARAMETERS = 0x00000020;
constexpr DWORD CDS_ENABLE_UNSAFE_MODES = 0x00000100;
constexpr DWORD CDS_DISABLE_UNSAFE_MODES = 0x00000200;
constexpr DWORD CDS_NORESET = 0x10000000;
constexpr DWORD CDS_RESET = 0x40000000;
constexpr DWORD DM_BITSPERPEL_SIZE_REFRESH = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
constexpr LONG DISP_CHANGE_RESTART = 1;
constexpr LONG DISP_CHANGE_NOTUPDATED = -3;

namespace platform::user {

// One ChangeDisplaySettingsExA call: the device as named (empty for null),
// the mode's fields as passed (hasMode false for null), the flags and the answer.
struct DisplaySettingsCall {
    std::string device;
    bool hasMode = false;
    DEVMODEA mode{};
    DWORD flags = 0;
    LONG result = 0;
};

// The calls since the machine started or the log was cleared.
std::vector<DisplaySettingsCall> DisplaySettingsCalls();
void ClearDisplaySettingsCalls();

}  // namespace platform::user
