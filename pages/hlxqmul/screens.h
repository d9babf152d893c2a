// The two displays of a board with two controllers, and the two ways of
// putting them on the desktop: the large desktop, where one Windows display
// spans both controllers' monitors (the display driver drives both), or two
// separate Windows displays. The page changes the Windows display settings
// with ChangeDisplaySettingsExA, tells the driver the controllers' layout
// through the private escape, and leaves under HLXQHOOKS what the dual-screen
// hooks need to put things back.
#pragma once

#include "include/vsl_escape.h"
#include "platform/core/win32.h"

namespace pages::mul {

constexpr char kHooksKey[] = "SOFTWARE\\NORVELCO\\HLXQHOOKS";
constexpr char kRestoreLargeDesktop[] = "RestoreLargeDesktop";
constexpr char kSwitchPrimary[] = "SwitchPrimary";

// Field sets of the modes handed to ChangeDisplaySettingsExA.
constexpr DWORD kPlaceAndSize = 0x180020;        // position, width, height
constexpr DWORD kModeFields = 0x5C0000;          // bits per pixel, width, height, refresh
constexpr DWORD kModeAndPlace = 0x5C0020;        // the same and the position
constexpr DWORD kWholeMode = 0x7C0020;           // also the display flags
// ChangeDisplaySettingsExA's flags as the page passes them.
constexpr DWORD kStoreOnly = 0x10000001;         // CDS_NORESET | CDS_UPDATEREGISTRY
constexpr DWORD kStoreAndReset = 0x50000001;     // CDS_RESET | CDS_NORESET | CDS_UPDATEREGISTRY
constexpr DWORD kTestPrimary = 0x52;             // 0x40 | CDS_SET_PRIMARY | CDS_TEST
constexpr DWORD kTestOther = 0x42;               // 0x40 | CDS_TEST
constexpr DWORD kStorePrimary = 0x10000051;      // CDS_NORESET | 0x40 | CDS_SET_PRIMARY | CDS_UPDATEREGISTRY
constexpr DWORD kStoreOther = 0x10000041;        // CDS_NORESET | 0x40 | CDS_UPDATEREGISTRY
constexpr DWORD kApplyStored = 0x40;
// Each change is given this long to settle.
constexpr DWORD kSettleMs = 100;

// The record pair 0x120003 takes: one controller record each, as 0x120002
// gives them (`displays` a display mask, one bit per display number); word 48
// (`expansion`) carries the large-desktop flag.
struct ScreenRecords {
    vslesc::ControllerDisplayInfo controller[2];
};
static_assert(sizeof(ScreenRecords) == 152);

struct Screens {
    int deviceIndex[2];      // enumeration indexes of the driver's first two display devices
    DISPLAY_DEVICEA a;       // the primary display attached to the desktop
    DISPLAY_DEVICEA b;       // the other one
    ScreenRecords records;
    int restoreLargeDesktop;  // 1 while display B is attached to the desktop
};

// The two-display ownership test: the enumeration indexes of the first two
// display devices of this driver among display ordinals 0-9, when the one
// on the desktop (or else the second) has displays of both groups, 0x5 and
// 0xA, connected: the connected display mask's display numbers of the
// board's two connectors. False when there are fewer than two devices.
bool IsOwnScreenPair(int deviceIndex[2]);

// Reads both devices and both controllers' records; 1 when the large
// desktop is on (B not on the desktop, both controllers showing), else 0.
int QueryScreens(Screens* s);
// When display A is the board's secondary output, makes it primary again
// for the large desktop; true when it did. The modes before the switch are
// kept under HLXQHOOKS.
bool SwitchPrimaryBack(Screens* s);
// Goes to the large desktop or back to two displays.
void ApplyScreenLayout(Screens* s, bool largeDesktop);

// Where the page draws its two monitor pictures.
constexpr int kPictureWidth = 166, kPictureHeight = 153;
struct PictureLayout {
    int top, leftX, rightX;
};
// From the tab control's client rectangle (page coordinates) and the bottom
// of the check box.
PictureLayout LayoutPictures(const RECT& tab, int checkBoxBottom);
// The picture on the right: the shared desktop when it is wished, else a
// second desktop while B is on it, else a dark monitor.
WORD RightPicture(int largeDesktopWish, int restoreLargeDesktop);

}  // namespace pages::mul
