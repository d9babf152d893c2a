#include "pages/hlxqmul/screens.h"

#include <cstring>

#include "pages/common/driver_key.h"
#include "pages/common/framework.h"
#include "pages/common/registry_client.h"

namespace pages::mul {

namespace {

constexpr int kLastOrdinal = 9;
constexpr uint32_t kSelectionSize = 20;
// The two connectors' groups of display numbers: a display of each must be
// connected. The display selection's word 1 is the connected display mask,
// one bit per display number, numbered as the miniport enabled the display
// objects (CRT, CRT2, CV, then LCD, TV, then DFP, DFPx, as far as fitted). On
// a board of two connectors (CRT, CRT2, DFP, DFPx: displays 0-3) 0x5 is
// connector 1 (its analog or digital display) and 0xA connector 2; on a board
// with only CRT and DFP (displays 0 and 1) the analog and the digital one.
constexpr uint32_t kFirstGroup = 0x5, kSecondGroup = 0xA;
constexpr DWORD kPrimaryOnDesktop = DISPLAY_DEVICE_PRIMARY_DEVICE | DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
constexpr DWORD kLowestRefresh = 40, kHighestRefresh = 150, kFallbackRefresh = 60;

bool readDevice(int index, DISPLAY_DEVICEA* device) {
    *device = DISPLAY_DEVICEA{};
    device->cb = sizeof *device;
    return index >= 0 && EnumDisplayDevicesA(nullptr, DWORD(index), device, 0);
}

bool primaryOnDesktop(const DISPLAY_DEVICEA& d) { return (d.StateFlags & kPrimaryOnDesktop) == kPrimaryOnDesktop; }
bool onDesktop(const DISPLAY_DEVICEA& d) { return d.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP; }

// The connected display mask (word 1 of the display selection), read on a DC
// of `dc`; 0 when it does not answer.
uint32_t displaySelection(HDC dc) {
    uint32_t selection[kSelectionSize / 4] = {kSelectionSize};
    SendDisplayEscape(dc, vslesc::VSLESC_ADAPTER_GET_DISPLAY_SELECTION, 0, sizeof selection, selection, sizeof selection,
                      selection);
    return selection[1];
}

// One controller's record on a DC of `device`; a display without a DC
// leaves the record and counts as answered.
int queryController(const DISPLAY_DEVICEA& device, uint32_t controller, vslesc::ControllerDisplayInfo* record) {
    HDC dc = CreateDCA(nullptr, device.DeviceName, nullptr, nullptr);
    if (!dc) return 0;
    record->size = sizeof *record;
    const int result = SendDisplayEscape(dc, vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, controller, sizeof *record, record,
                                         sizeof *record, record);
    DeleteDC(dc);
    return result;
}

DEVMODEA modeOf(const DISPLAY_DEVICEA& device, DWORD which) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    EnumDisplaySettingsA(device.DeviceName, which, &mode);
    mode.dmSize = sizeof mode;
    return mode;
}

LONG change(const DISPLAY_DEVICEA* device, DEVMODEA* mode, DWORD flags) {
    return ChangeDisplaySettingsExA(device ? device->DeviceName : nullptr, mode, 0, flags, nullptr);
}

// A change, then time to settle.
void changeAndSettle(const DISPLAY_DEVICEA* device, DEVMODEA* mode, DWORD flags) {
    change(device, mode, flags);
    Sleep(kSettleMs);
}

// The saved modes: display 1 is A's at the time of saving, 2 is B's.
struct SavedModeValue {
    const char* name[2];
    DWORD DEVMODEA::*field;
};
constexpr SavedModeValue kSavedMode[] = {
    {{"CX1", "CX2"}, &DEVMODEA::dmPelsWidth},  {{"CY1", "CY2"}, &DEVMODEA::dmPelsHeight},
    {{"PEL1", "PEL2"}, &DEVMODEA::dmBitsPerPel}, {{"F1", "F2"}, &DEVMODEA::dmDisplayFrequency},
};

void saveMode(RegistryKey& key, int slot, const DEVMODEA& mode) {
    for (const SavedModeValue& v : kSavedMode) key.SetDword(v.name[slot], mode.*v.field);
    key.SetDword(slot == 0 ? "X1" : "X2", DWORD(mode.dmPosition.x));
    key.SetDword(slot == 0 ? "Y1" : "Y2", DWORD(mode.dmPosition.y));
}

// A value left absent keeps what the mode holds.
void loadMode(RegistryKey& key, int slot, DEVMODEA* mode) {
    for (const SavedModeValue& v : kSavedMode) key.GetDword(v.name[slot], &(mode->*v.field));
    DWORD x = DWORD(mode->dmPosition.x), y = DWORD(mode->dmPosition.y);
    key.GetDword(slot == 0 ? "X1" : "X2", &x);
    key.GetDword(slot == 0 ? "Y1" : "Y2", &y);
    mode->dmPosition = POINT{LONG(x), LONG(y)};
}

DWORD readHooksValue(const char* name) {
    RegistryKey key(HKEY_LOCAL_MACHINE);
    DWORD value = 0;
    if (key.Open(kHooksKey, KEY_READ) == ERROR_SUCCESS) key.GetDword(name, &value);
    return value;
}

// Detaches display B: its mode with a size of 0, stored, then applied.
void detachSecond(const Screens* s, DEVMODEA* mode) {
    mode->dmFields = kPlaceAndSize;
    mode->dmPelsWidth = mode->dmPelsHeight = 0;
    change(&s->b, mode, kStoreOnly);
    change(nullptr, nullptr, 0);
}

int sendLayout(HDC dc, uint32_t index, ScreenRecords* records) {
    return SendDisplayEscape(dc, vslesc::VSLESC_CONTROLLER_SET_CONFIG, index, sizeof *records, records, 0, nullptr);
}

// The large desktop: back to A as the board's primary output when needed,
// B off the desktop, then both controllers' layout to the driver.
void applyLargeDesktop(Screens* s) {
    const int restore = s->restoreLargeDesktop;
    const bool switched = SwitchPrimaryBack(s);
    s->restoreLargeDesktop = restore;
    if (restore == 1 && !switched) {
        DEVMODEA mode = modeOf(s->b, ENUM_CURRENT_SETTINGS);
        detachSecond(s, &mode);
    }
    {
        RegistryKey key(HKEY_LOCAL_MACHINE);
        key.Create(kHooksKey);
        key.SetDword(kRestoreLargeDesktop, DWORD(restore));
        key.SetDword(kSwitchPrimary, switched ? 1 : 0);
    }
    const DEVMODEA current = modeOf(s->a, ENUM_CURRENT_SETTINGS);
    for (vslesc::ControllerDisplayInfo& r : s->records.controller) {
        r.width = current.dmPelsWidth;
        r.height = current.dmPelsHeight;
        if (r.refresh < kLowestRefresh || r.refresh > kHighestRefresh) r.refresh = current.dmDisplayFrequency;
    }
    s->records.controller[0].expansion = 1;
    s->records.controller[1].expansion = 0;

    HDC dc = CreateDCA(nullptr, s->a.DeviceName, nullptr, nullptr);
    if (!dc) dc = CreateDCA(nullptr, s->b.DeviceName, nullptr, nullptr);
    if (!dc) return;
    // Each controller keeps one connector's group of the connected displays:
    // the records' masks are display masks too.
    const uint32_t g = displaySelection(dc);
    const uint32_t m = g & kFirstGroup, n = g & kSecondGroup;
    uint32_t& mask0 = s->records.controller[0].displays;
    uint32_t& mask1 = s->records.controller[1].displays;
    if (mask0 == m) {
        mask1 = n;
    } else if (mask0 == n) {
        mask1 = m;
    } else if (mask1 == m) {
        mask0 = n;
    }
    if (mask1 == n) mask0 = m;
    if (sendLayout(dc, 0, &s->records) != 0 && sendLayout(dc, 1, &s->records) != 0) {
        s->records.controller[1].refresh = kFallbackRefresh;
        if (sendLayout(dc, 0, &s->records) != 0) sendLayout(dc, 1, &s->records);
    }
    DeleteDC(dc);
}

// Two separate displays again: the primary switch undone when one was
// made, else B back on the desktop beside A.
void applySeparateDisplays(Screens* s) {
    if (readHooksValue(kSwitchPrimary) != 0) {
        DEVMODEA a = modeOf(s->a, ENUM_REGISTRY_SETTINGS);
        DEVMODEA b = modeOf(s->b, ENUM_REGISTRY_SETTINGS);
        {
            RegistryKey key(HKEY_LOCAL_MACHINE);
            key.Open(kHooksKey, KEY_READ);
            loadMode(key, 0, &b);
            loadMode(key, 1, &a);
        }
        a.dmFields = b.dmFields = kWholeMode;
        changeAndSettle(&s->a, &a, kTestOther);
        changeAndSettle(&s->b, &b, kTestPrimary);
        changeAndSettle(&s->a, &a, kStoreOther);
        changeAndSettle(&s->b, &b, kStorePrimary);
        changeAndSettle(nullptr, nullptr, kApplyStored);
        if (s->restoreLargeDesktop == 0) {
            QueryScreens(s);
            a = modeOf(s->a, ENUM_REGISTRY_SETTINGS);
            b = modeOf(s->b, ENUM_REGISTRY_SETTINGS);
            b.dmPelsWidth = b.dmPelsHeight = 0;
            a.dmPosition = POINT{0, 0};
            a.dmFields = b.dmFields = kWholeMode;
            change(&s->b, &b, kStoreOnly);
            change(&s->a, &a, kStoreOnly);
            change(nullptr, nullptr, 0);
        }
        return;
    }
    DEVMODEA b = modeOf(s->b, ENUM_REGISTRY_SETTINGS);
    b.dmFields = kModeAndPlace;
    if (change(&s->b, &b, kStoreAndReset) < 0) {
        b.dmPosition = POINT{LONG(modeOf(s->a, ENUM_REGISTRY_SETTINGS).dmPelsWidth), 0};
        change(&s->b, &b, kStoreOnly);
    }
    change(nullptr, nullptr, 0);
    if (s->restoreLargeDesktop == 0) {
        QueryScreens(s);
        detachSecond(s, &b);
    }
}

}  // namespace

bool IsOwnScreenPair(int deviceIndex[2]) {
    int found = 0;
    for (int ordinal = 0; ordinal <= kLastOrdinal && found < 2; ++ordinal) {
        char key[kDriverKeyPathSize];
        int index = -1;
        if (FindDriverKey(DriverKeyFormId::MultiScreen, ordinal, key, sizeof key, nullptr, 0, &index) == 1) {
            deviceIndex[found++] = index;
        }
    }
    if (found < 2) return false;
    DISPLAY_DEVICEA device;
    if (!readDevice(deviceIndex[0], &device) || !primaryOnDesktop(device)) readDevice(deviceIndex[1], &device);
    HDC dc = CreateDCA(nullptr, device.DeviceName, nullptr, nullptr);
    if (!dc) return false;
    const uint32_t types = displaySelection(dc) & 0xFF;
    DeleteDC(dc);
    return (types & kFirstGroup) && (types & kSecondGroup);
}

int QueryScreens(Screens* s) {
    for (int index : s->deviceIndex) {
        DISPLAY_DEVICEA device;
        readDevice(index, &device);
        (primaryOnDesktop(device) ? s->a : s->b) = device;
    }
    vslesc::ControllerDisplayInfo* r = s->records.controller;
    if (queryController(s->a, 0, &r[0]) == 0) {
        queryController(onDesktop(s->b) ? s->b : s->a, 1, &r[1]);
    } else {
        queryController(s->a, 1, &r[0]);
        queryController(s->b, 0, &r[1]);
    }
    if (onDesktop(s->b)) {
        s->restoreLargeDesktop = 1;
        return 0;
    }
    if (r[0].displays && r[1].displays) return 1;
    s->restoreLargeDesktop = 0;
    return 0;
}

bool SwitchPrimaryBack(Screens* s) {
    if (!std::strstr(s->a.DeviceString, "SECONDARY")) return false;
    DEVMODEA a = modeOf(s->a, ENUM_REGISTRY_SETTINGS);
    DEVMODEA b = modeOf(s->b, ENUM_REGISTRY_SETTINGS);
    {
        RegistryKey key(HKEY_LOCAL_MACHINE);
        key.Create(kHooksKey);
        saveMode(key, 0, a);
        saveMode(key, 1, b);
    }
    if (s->restoreLargeDesktop == 0) {
        b.dmFields = DM_POSITION;
        if (change(&s->b, &b, kStoreOnly) < 0) {
            b.dmPosition = POINT{LONG(a.dmPelsWidth), 0};
            change(&s->b, &b, kStoreOnly);
        }
        changeAndSettle(nullptr, nullptr, 0);
    }
    changeAndSettle(&s->b, nullptr, kTestPrimary);
    changeAndSettle(&s->a, nullptr, kTestOther);
    changeAndSettle(&s->b, nullptr, kStorePrimary);
    changeAndSettle(&s->a, nullptr, kStoreOther);
    changeAndSettle(nullptr, nullptr, kApplyStored);
    // B takes A's former mode.
    a.dmFields = kModeFields;
    if (change(&s->b, &a, CDS_UPDATEREGISTRY) != 0) {
        a.dmDisplayFrequency = kFallbackRefresh;
        changeAndSettle(&s->b, &a, CDS_UPDATEREGISTRY);
    }
    QueryScreens(s);
    return true;
}

void ApplyScreenLayout(Screens* s, bool largeDesktop) {
    if (largeDesktop) {
        applyLargeDesktop(s);
    } else {
        applySeparateDisplays(s);
    }
}

PictureLayout LayoutPictures(const RECT& tab, int checkBoxBottom) {
    const int d = (tab.right - tab.left - 2 * kPictureWidth) / 3;
    return {checkBoxBottom + 20, tab.left + d, tab.left + 2 * d + kPictureWidth};
}

WORD RightPicture(int largeDesktopWish, int restoreLargeDesktop) {
    if (largeDesktopWish) return 165;
    return restoreLargeDesktop == 1 ? 166 : 167;
}

}  // namespace pages::mul
