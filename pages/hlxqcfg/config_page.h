// The configuration page: the user picks a named profile of the drivers'
// capability bits, makes new profiles from the current one, deletes those
// that allow it and edits two per-profile options and one global option.
// Apply writes the profile into the display's driver key and asks for a
// restart when a changed bit needs one. On displays that another product
// line's driver drives (hosting this package's OpenGL driver) the page takes
// the skinned look.
#pragma once

#include <string>
#include <vector>

#include "pages/common/drawing.h"
#include "pages/common/driver_key.h"
#include "pages/common/page.h"
#include "pages/common/page_help.h"
#include "pages/hlxqcfg/skin.h"

namespace pages::config {

constexpr WORD kConfigTemplate = 129;
constexpr WORD kNewProfileTemplate = 101;
constexpr WORD kIconOwn = 130;
constexpr WORD kIconOtherDriver = 131;

// Controls of the page.
constexpr int kProfileList = 27;
constexpr int kNewButton = 29;
constexpr int kDeleteButton = 30;
constexpr int kOptionsTitle = 31;
constexpr int kEditButton = 32;
constexpr int kProfileCaption = 33;
constexpr int kBit12Check = 1033;
constexpr int kBit11Check = 1034;
constexpr int kBit13Check = 1037;
constexpr int kTabControl = 1040;
constexpr int kBit12Label = 1041;
constexpr int kBit13Label = 1042;
constexpr int kBit11Label = 1043;
// The new-profile dialog's name field.
constexpr int kNameEdit = 34;
constexpr int kProfileNameMax = 99;

// Strings of the language library.
constexpr UINT kStrHelpBase = 1;
constexpr UINT kStrCaption = 2;
constexpr UINT kStrDeleteCaption = 3;
constexpr UINT kStrDeleteText = 4;
constexpr UINT kStrDuplicateCaption = 5;
constexpr UINT kStrDuplicateText = 6;
constexpr UINT kStrDefaultName = 7;
constexpr UINT kStrHelpFile = 8;

constexpr char kProfilesKey[] = "SOFTWARE\\NORVELCO\\HLX Q\\Profiles";
constexpr char kDefaultProfile[] = "Default";
constexpr char kOtherService[] = "KVL2MTAG";
constexpr char kOpenGlRegistration[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers\\kvlhlxws";

constexpr DWORD kBit11 = 0x800;
constexpr DWORD kBit12 = 0x1000;
constexpr DWORD kBit13 = 0x2000;

struct ProfileRecord {
    char name[kProfileNameMax + 1];
    int bit13Clear;  // check box 1037
    int bit12Set;    // check box 1033
    DWORD Capabilities;
    DWORD CapabilitiesEx;
    DWORD Deleteable;
};

// The record's two option fields into its Capabilities bits 13 and 12.
void ApplyOptionBits(ProfileRecord* record);

// What the ownership test found, for the life of the library.
struct ConfigLibraryState {
    char primaryKey[kDriverKeyPathSize];
    char secondaryKey[kDriverKeyPathSize];  // this driver's other display; never in other-driver mode
    bool OtherDriverMode;
};
ConfigLibraryState& ConfigLibrary();

// Whether the library's display is this driver's primary display, or the
// other product line's primary display hosting this package's OpenGL driver.
bool IdentifyConfigDisplay();

struct ConfigPage {
    PropertyPage base;  // first: the framework sees a PropertyPage
    PageTabCtrl tab;
    PageBackground background;
    ProfileRecord defaultRecord;
    ProfileRecord current;
    std::vector<ProfileRecord> profiles;  // entry 0 is the default profile
    // Profile keys this page listed or wrote: the only ones Apply may delete.
    std::vector<std::string> ownedKeys;
    int selected;
    int bit11Shown, bit11Stored;
    PageHelp help;
    // Other-driver mode.
    bool skinned;
    skin::SkinRenderer renderer;
    skin::SkinControlManager manager;
    skin::SkinFrameStatic frames[2];
};

// Reads a profile's values under HKLM `keyPath`; missing ones read 0.
void ReadConfigProfile(const char* keyPath, ProfileRecord* record);
void WriteConfigProfile(const char* keyPath, ProfileRecord* record);
// 0 nothing to apply, 1 a change, 2 a change that needs a restart.
int RebootTest(ConfigPage* page, ProfileRecord* record);
// Apply; RebootTest's answer from before the driver key changed.
int SaveProfiles(ConfigPage* page);
bool IsKnownProfile(const ConfigPage* page, const char* name);
// A profile name the new-profile dialog takes: not empty, no key separator.
bool IsValidProfileName(const char* name);
// Whether `name` names the Default profile's or a listed profile's key in any letter case.
bool SharesAProfileKey(const ConfigPage* page, const char* name);
void LoadProfiles(ConfigPage* page);

PropertyPage* CreateConfigPage();
void DestroyConfigPage(PropertyPage* page);
WORD ConfigIcon();

}  // namespace pages::config
