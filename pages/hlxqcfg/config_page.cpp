/*
 * Lets the user choose, create, edit and delete named driver option profiles and writes the chosen
 * one into the driver's registry key. Identifying the display comes first: it fills the shared
 * library state with the key paths and the mode that the icon, the look and the saving depend on.
 * The dialog then loads the profiles into a vector that runs parallel to the list box, and the
 * handlers work on a copy of the selected record. Profile changes stay in memory until Apply,
 * which updates the profile keys and then the driver keys, and asks for a restart if needed.
 */
#include "pages/hlxqcfg/config_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <iterator>
#include <new>

#include "pages/common/framework.h"
#include "pages/common/registry_client.h"
#include "include/kvl_escape.h"

namespace pages::config {

// Folds the two check box values back into the capability word and leaves its other bits alone.
// The bit 13 box is inverted: bit13Clear 0 with bit12Set 1 sets both bits, while 1 and 1 sets
// kBit12 alone.
void ApplyOptionBits(ProfileRecord* record) {
    record->Capabilities &= ~(kBit12 | kBit13);
    if (record->bit13Clear == 0) record->Capabilities |= kBit13;
    if (record->bit12Set == 1) record->Capabilities |= kBit12;
}

// One zero-initialised state serves the whole library. IdentifyConfigDisplay fills it, so the key
// paths are empty until that has run.
ConfigLibraryState& ConfigLibrary() {
    static ConfigLibraryState state{};
    return state;
}

// Looks for a key of this package's service first, then for one of the other service. On failure
// primaryKey is left empty and OtherDriverMode false.
bool IdentifyConfigDisplay() {
    ConfigLibraryState& cfg = ConfigLibrary();
    const char* device = Library().deviceName;
    const int ordinal = DisplayOrdinalOf(device);
    cfg.OtherDriverMode = false;
    if (FindDriverKey(DriverKeyFormId::Config, ordinal, cfg.primaryKey, sizeof cfg.primaryKey, kPackageService, 0)) {
        // This driver's second display, wherever it is, gets the same values.
        cfg.secondaryKey[0] = 0;
        // The second display is optional, so the result is ignored. The path was emptied
        // beforehand, and SaveProfiles takes an empty secondaryKey to mean there is nothing more
        // to write.
        FindDriverKey(DriverKeyFormId::Config, -1, cfg.secondaryKey, sizeof cfg.secondaryKey, kPackageService, 1);
        return true;
    }
    cfg.secondaryKey[0] = 0;
    if (!FindDriverKey(DriverKeyFormId::Config, ordinal, cfg.primaryKey, sizeof cfg.primaryKey, kOtherService, 0)) {
        cfg.primaryKey[0] = 0;
        return false;
    }
    // The other line's driver must be of the board class that hosts our
    // OpenGL driver...
    uint32_t request[24] = {96};
    uint32_t reply[24] = {};
    HDC dc = CreateDCA(nullptr, device, nullptr, nullptr);
    const int result = SendDisplayEscape(dc, kDsBoardClass, 0, sizeof request, request, sizeof reply, reply);
    if (dc) DeleteDC(dc);
    if (result != 0 || !(reply[2] & 1)) {
        cfg.primaryKey[0] = 0;
        return false;
    }
    // ... and that driver must be registered.
    RegistryKey key(HKEY_LOCAL_MACHINE);
    key.Open(kOpenGlRegistration, KEY_READ);
    if (key.GetString("Dll").empty()) {
        cfg.primaryKey[0] = 0;
        return false;
    }
    // The mode is switched on only after all the tests have passed, so the early returns above
    // leave it false.
    cfg.OtherDriverMode = true;
    return true;
}

// The answer is meaningful only after IdentifyConfigDisplay has set the mode.
WORD ConfigIcon() { return ConfigLibrary().OtherDriverMode ? kIconOtherDriver : kIconOwn; }

// ---- profiles in the registry ----

namespace {

std::string profileKey(const char* name) { return std::string(kProfilesKey) + "\\" + name; }

// A missing value reads the same as a stored 0.
DWORD dwordOr0(RegistryKey& key, const char* name) {
    DWORD value = 0;
    return key.GetDword(name, &value) ? value : 0;
}

}  // namespace

// Fills everything but the name, which stays the caller's business. With no Capabilities value the
// word is 0, so bit13Clear becomes 1 and bit12Set 0.
void ReadConfigProfile(const char* keyPath, ProfileRecord* record) {
    RegistryKey key(HKEY_LOCAL_MACHINE);
    key.Open(keyPath, KEY_READ);
    record->Deleteable = dwordOr0(key, "Deleteable");
    record->Capabilities = dwordOr0(key, "Capabilities");
    record->CapabilitiesEx = dwordOr0(key, "CapabilitiesEx");
    record->bit13Clear = (record->Capabilities & kBit13) ? 0 : 1;
    record->bit12Set = (record->Capabilities & kBit12) ? 1 : 0;
}

// Changes the record as well as the registry, because the check box values are folded into its
// capability word first. If the key cannot be created nothing is written and the caller is not
// told.
void WriteConfigProfile(const char* keyPath, ProfileRecord* record) {
    ApplyOptionBits(record);
    RegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.Create(keyPath)) return;
    key.SetDword("Capabilities", record->Capabilities);
    key.SetDword("CapabilitiesEx", record->CapabilitiesEx);
    key.SetDword("Deleteable", record->Deleteable);
}

// Compares a record with what the driver key holds now: 0 means no difference was found, 1 a
// change that needs no restart, 2 a change that does. It must run before the record is written to
// that key, or it would compare the record with itself.
int RebootTest(ConfigPage* page, ProfileRecord* record) {
    const ConfigLibraryState& cfg = ConfigLibrary();
    ProfileRecord inKey{};
    ReadConfigProfile(cfg.primaryKey, &inKey);
    ApplyOptionBits(record);
    RegistryKey key(HKEY_LOCAL_MACHINE);
    key.Open(cfg.primaryKey, KEY_READ);
    DWORD flagsEx = 0, flags = 0;
    // RebootFlagsEx masks the extended bits whose change needs a restart. If either flags value is
    // missing, the answer is the cautious 2.
    if (!key.GetDword("RebootFlagsEx", &flagsEx) || ((record->CapabilitiesEx ^ inKey.CapabilitiesEx) & flagsEx)) {
        return 2;
    }
    if (!key.GetDword("RebootFlags", &flags)) return 2;
    // Bit 11 is the global option's, compared on its own.
    const DWORD wanted = record->Capabilities | kBit11;
    // Setting bit 11 on both sides takes it out of the comparison, so a difference there cannot
    // lead to a restart through the mask.
    const DWORD now = inKey.Capabilities | kBit11;
    if (wanted == now) return page->bit11Shown != page->bit11Stored ? 1 : 0;
    // The exclusive or leaves the changed bits. With wanted 5 and now 4 the changed bit is 1: a
    // RebootFlags of 1 gives 2, a RebootFlags of 2 gives 1.
    return ((wanted ^ now) & flags) ? 2 : 1;
}

// Compares with exact letter case. The registry name of the default profile is tested apart,
// because its record carries a display name from the resources instead.
bool IsKnownProfile(const ConfigPage* page, const char* name) {
    if (std::strcmp(name, kDefaultProfile) == 0) return true;
    for (const ProfileRecord& p : page->profiles) {
        if (std::strcmp(p.name, name) == 0) return true;
    }
    return false;
}

// Rejects null, the empty string and any name with a backslash, which the registry would take as a
// path separator.
bool IsValidProfileName(const char* name) { return name && *name && !std::strchr(name, '\\'); }

// Registry key names ignore letter case: a profile named like another in
// another case would share that profile's key (and "default" would write
// into the installation's read-only Default).
bool SharesAProfileKey(const ConfigPage* page, const char* name) {
    if (strcasecmp(name, kDefaultProfile) == 0) return true;
    for (const ProfileRecord& p : page->profiles)
        if (strcasecmp(p.name, name) == 0) return true;
    return false;
}

namespace {

// The names are compared exactly as they were enumerated or written.
bool owned(const ConfigPage* page, const std::string& name) {
    return std::find(page->ownedKeys.begin(), page->ownedKeys.end(), name) != page->ownedKeys.end();
}

// Rewrites bit 11 alone within the stored capability word and records the profile's name. The key
// is opened, not created, so a driver key that is missing stays missing.
void setDriverKeyOptions(const char* keyPath, const char* profileName, int bit11) {
    RegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.Open(keyPath, KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
    key.SetString("CurrentProfile", profileName);
    DWORD caps = dwordOr0(key, "Capabilities");
    caps = bit11 ? (caps | kBit11) : (caps & ~kBit11);
    key.SetDword("Capabilities", caps);
}

}  // namespace

// Writes the page's whole state to the registry and returns RebootTest's answer for the current
// profile. Stale keys go first, then the profiles are written, then the driver keys.
int SaveProfiles(ConfigPage* page) {
    // Only keys this page listed or wrote and that are no longer profiles
    // go: a key someone else made meanwhile is not the page's to delete.
    {
        RegistryKey profiles(HKEY_LOCAL_MACHINE);
        profiles.Open(kProfilesKey, KEY_ALL_ACCESS);
        for (DWORD index = 0;;) {
            const std::string name = profiles.EnumKey(index);
            if (name.empty()) break;
            if (!SharesAProfileKey(page, name.c_str()) && owned(page, name)) {
                RegistryKey gone(HKEY_LOCAL_MACHINE);
                // After a deletion the later subkeys move down one place, so the index stays: once
                // 2 is gone, the former 3 is the new 2. If the deletion fails the index moves on,
                // which keeps the loop from trying the same key for ever.
                if (gone.DeleteKey(profileKey(name.c_str()).c_str())) continue;
            }
            ++index;
        }
    }
    // The old list was needed for the deletions above. From here it is rebuilt from the keys
    // written now, so that a later Apply can delete them.
    page->ownedKeys.clear();
    // Starts at 1 because record 0 is the default profile, whose key is never written.
    for (size_t i = 1; i < page->profiles.size(); ++i) {
        WriteConfigProfile(profileKey(page->profiles[i].name).c_str(), &page->profiles[i]);
        page->ownedKeys.emplace_back(page->profiles[i].name);
    }
    const ConfigLibraryState& cfg = ConfigLibrary();
    // Must come before the next write, which replaces the very values the test compares with.
    const int result = RebootTest(page, &page->current);
    WriteConfigProfile(cfg.primaryKey, &page->current);
    if (cfg.secondaryKey[0]) WriteConfigProfile(cfg.secondaryKey, &page->current);
    // The default profile is listed under its display name but stored in the registry under
    // kDefaultProfile.
    const char* name =
        std::strcmp(page->current.name, page->defaultRecord.name) == 0 ? kDefaultProfile : page->current.name;
    // Follows WriteConfigProfile because that call stores the record's own bit 11 along with the
    // rest of the word; this one then sets the bit from the global option.
    setDriverKeyOptions(cfg.primaryKey, name, page->bit11Shown);
    page->bit11Stored = page->bit11Shown;
    if (cfg.secondaryKey[0]) setDriverKeyOptions(cfg.secondaryKey, name, page->bit11Shown);
    return result;
}

// ---- the page ----

namespace {

ConfigPage* configOf(PropertyPage* p) { return reinterpret_cast<ConfigPage*>(p); }
HWND item(ConfigPage* page, int id) { return PageItem(&page->base, id); }

// An id with no string gives an empty result, as the buffer starts zeroed. Longer texts are cut to
// 511 characters.
std::string loadString(UINT id) {
    char text[512] = {};
    LoadStringA(Library().resources, id, text, sizeof text);
    return text;
}

bool isDefault(const ConfigPage* page, const ProfileRecord& record) {
    return std::strcmp(record.name, page->defaultRecord.name) == 0;
}

// The target must hold kProfileNameMax + 1 bytes; a longer name is cut and still terminated.
void copyName(char* out, const char* name) { std::snprintf(out, kProfileNameMax + 1, "%s", name); }

void enable(ConfigPage* page, int id, bool on) { EnableWindow(item(page, id), on ? TRUE : FALSE); }

// Locks or unlocks the two options that belong to a profile; the bit 11 box is global and is left
// alone. The separate labels exist only in other-driver mode, once SetupSkin has created them.
void EnableOptionEdits(ConfigPage* page, bool on, bool focus) {
    enable(page, kBit13Check, on);
    enable(page, kBit12Check, on);
    if (ConfigLibrary().OtherDriverMode) {
        enable(page, kBit13Label, on);
        enable(page, kBit12Label, on);
    }
    if (on && focus) SetFocus(item(page, kBit13Check));
}

void changed(ConfigPage* page) { SetModified(&page->base, true); }

// Delete and Edit for the current record.
void updateButtons(ConfigPage* page, bool focusNewWhenStuck) {
    if (isDefault(page, page->current)) {
        // Matters after a deletion, when the focus is still on the Delete button that is about to
        // be disabled; keyboard input would otherwise be stuck there.
        if (focusNewWhenStuck) SetFocus(item(page, kNewButton));
        enable(page, kDeleteButton, false);
        enable(page, kEditButton, false);
        return;
    }
    enable(page, kEditButton, true);
    enable(page, kDeleteButton, page->current.Deleteable != 0);
    if (focusNewWhenStuck && !page->current.Deleteable) SetFocus(item(page, kNewButton));
}

void exchange(PropertyPage* p, DataExchange* dx) {
    ConfigPage* page = configOf(p);
    DdxControl(dx, kTabControl, &page->tab.control);
    const bool skinned = ConfigLibrary().OtherDriverMode;
    // The caption is output only, so it is rebuilt when showing and skipped when saving. Its "%1"
    // is replaced by the current profile's name.
    if (!dx->save) {
        std::string caption = loadString(kStrCaption);
        const size_t at = caption.find("%1");
        if (at != std::string::npos) caption.replace(at, 2, page->current.name);
        SetDlgItemTextA(p->window, kProfileCaption, caption.c_str());
    }
    if (!skinned) {
        DdxCheck(dx, kBit13Check, &page->current.bit13Clear);
        DdxCheck(dx, kBit12Check, &page->current.bit12Set);
        DdxCheck(dx, kBit11Check, &page->bit11Shown);
        return;
    }
    // The skinned toggles keep their state as the pressed state.
    struct Toggle {
        int id;
        int* value;
    };
    const Toggle toggles[] = {
        {kBit13Check, &page->current.bit13Clear}, {kBit12Check, &page->current.bit12Set},
        {kBit11Check, &page->bit11Shown}};
    for (const Toggle& t : toggles) {
        // A state of exactly 4, the pushed flag, reads as 1 and any other state as 0.
        if (dx->save) {
            *t.value = SendMessageA(item(page, t.id), BM_GETSTATE, 0, 0) == 4 ? 1 : 0;
        } else {
            SendMessageA(item(page, t.id), BM_SETSTATE, static_cast<WPARAM>(*t.value), 1);
        }
    }
    if (!dx->save) {
        for (int id : {kProfileCaption, kBit13Check, kBit12Check}) InvalidateRect(item(page, id), nullptr, TRUE);
    }
}

void addListLine(ConfigPage* page, const char* name) {
    SendMessageA(item(page, kProfileList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
}

}  // namespace

// Rebuilds the records and the list box together, so that line n always stands for profiles[n],
// with the default at 0. That relies on the list box keeping the order of insertion. The default
// record's name must be set before the call.
void LoadProfiles(ConfigPage* page) {
    const ConfigLibraryState& cfg = ConfigLibrary();
    page->profiles.clear();
    page->ownedKeys.clear();
    SendMessageA(item(page, kProfileList), LB_RESETCONTENT, 0, 0);
    ReadConfigProfile(profileKey(kDefaultProfile).c_str(), &page->defaultRecord);
    page->profiles.push_back(page->defaultRecord);
    addListLine(page, page->defaultRecord.name);

    std::string currentName;
    {
        RegistryKey driver(HKEY_LOCAL_MACHINE);
        driver.Open(cfg.primaryKey, KEY_READ);
        currentName = driver.GetString("CurrentProfile");
        page->bit11Shown = page->bit11Stored = (dwordOr0(driver, "Capabilities") & kBit11) ? 1 : 0;
    }
    // Stays at the default profile when CurrentProfile is empty or names no listed profile.
    int selection = 0;
    RegistryKey profiles(HKEY_LOCAL_MACHINE);
    profiles.Open(kProfilesKey, KEY_READ);
    for (DWORD index = 0;; ++index) {
        const std::string name = profiles.EnumKey(index);
        if (name.empty()) break;
        // The default is already record 0; a key bearing its display name would appear as a second
        // line that isDefault could not tell from it.
        if (name == page->defaultRecord.name || name == kDefaultProfile) continue;
        // A name longer than a profile holds could not be written back under
        // its own key; such a key is left alone, neither listed nor deleted.
        if (name.size() > static_cast<size_t>(kProfileNameMax)) continue;
        ProfileRecord record{};
        copyName(record.name, name.c_str());
        ReadConfigProfile(profileKey(name.c_str()).c_str(), &record);
        page->profiles.push_back(record);
        page->ownedKeys.push_back(name);
        addListLine(page, record.name);
        // The record has just been appended, so its index is the size less one: the first profile
        // after the default makes the size 2 and gets index 1.
        if (name == currentName) selection = static_cast<int>(page->profiles.size() - 1);
    }
    SendMessageA(item(page, kProfileList), LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    page->selected = selection;
    // This is a copy. Edits reach the vector only when readOptions stores them back.
    page->current = page->profiles[static_cast<size_t>(selection)];
    if (isDefault(page, page->current)) {
        enable(page, kDeleteButton, false);
        enable(page, kEditButton, false);
    } else if (!page->current.Deleteable) {
        enable(page, kDeleteButton, false);
    }
}

namespace {

// ---- the new-profile dialog ----

intptr_t NewProfileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The page pointer is null for messages that arrive before WM_INITDIALOG has stored it, which
    // is why the OK branch tests it.
    auto* page = reinterpret_cast<ConfigPage*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        // Keeps the typed text within what a record's name can hold, so the buffer read on OK does
        // not cut it.
        SendDlgItemMessageA(dialog, kNameEdit, EM_LIMITTEXT, kProfileNameMax, 0);
        return TRUE;
    case WM_WINDOWPOSCHANGING: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (pos && (pos->flags & SWP_SHOWWINDOW)) SetFocus(GetDlgItem(dialog, kNameEdit));
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && page) {
            char name[kProfileNameMax + 1] = {};
            GetDlgItemTextA(dialog, kNameEdit, name, sizeof name);
            // A "\" would make the name a path of keys, which Apply would
            // write nested and a later Apply delete as a tree.
            if (!IsValidProfileName(name)) {
                SetFocus(GetDlgItem(dialog, kNameEdit));
                return TRUE;
            }
            // The second test catches names that differ in case alone, such as "Games" when
            // "games" is listed.
            if (IsKnownProfile(page, name) || SharesAProfileKey(page, name)) {
                MessageBoxA(dialog, loadString(kStrDuplicateText).c_str(), loadString(kStrDuplicateCaption).c_str(),
                            MB_ICONERROR);
                SetFocus(GetDlgItem(dialog, kNameEdit));
                return TRUE;
            }
            // Only the name is replaced, so the new profile starts with the options of the one
            // that was selected. Cancel leaves the current record untouched.
            copyName(page->current.name, name);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

intptr_t onNewProfile(PropertyPage* p, WPARAM, LPARAM) {
    ConfigPage* page = configOf(p);
    EnableOptionEdits(page, false, false);
    const INT_PTR answer = DialogBoxParamA(Library().resources, MAKEINTRESOURCEA(kNewProfileTemplate), p->window,
                                           NewProfileDlgProc, reinterpret_cast<LPARAM>(page));
    if (answer != IDOK) return TRUE;
    // The copied record may come from a profile that cannot be deleted, such as the default, so
    // the flag is set afresh.
    page->current.Deleteable = 1;
    page->profiles.push_back(page->current);
    addListLine(page, page->current.name);
    page->selected = static_cast<int>(page->profiles.size() - 1);
    SendMessageA(item(page, kProfileList), LB_SETCURSEL, static_cast<WPARAM>(page->selected), 0);
    UpdateData(p, false);
    changed(page);
    enable(page, kDeleteButton, true);
    enable(page, kEditButton, true);
    return TRUE;
}

// Removes the profile from memory and from the list. Its registry key stays until Apply, when
// SaveProfiles finds it in ownedKeys but no longer among the profiles.
intptr_t onDeleteProfile(PropertyPage* p, WPARAM, LPARAM) {
    ConfigPage* page = configOf(p);
    EnableOptionEdits(page, false, false);
    std::string text = loadString(kStrDeleteText);
    const size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, page->current.name);
    if (MessageBoxA(p->window, text.c_str(), loadString(kStrDeleteCaption).c_str(), MB_YESNO | MB_ICONQUESTION) !=
        IDYES) {
        return TRUE;
    }
    const int index = page->selected;
    // Index 0 is the default profile, which must always remain; this also keeps the vector from
    // becoming empty.
    if (index <= 0 || index >= static_cast<int>(page->profiles.size())) return TRUE;
    page->profiles.erase(page->profiles.begin() + index);
    SendMessageA(item(page, kProfileList), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    // Selects the record that moved into the gap, or the new last one. With four records, deleting
    // 1 keeps 1, while deleting 3 leaves three records and gives min(3, 2) = 2.
    page->selected = std::min(index, static_cast<int>(page->profiles.size()) - 1);
    SendMessageA(item(page, kProfileList), LB_SETCURSEL, static_cast<WPARAM>(page->selected), 0);
    page->current = page->profiles[static_cast<size_t>(page->selected)];
    UpdateData(p, false);
    changed(page);
    updateButtons(page, true);
    return TRUE;
}

intptr_t onProfileSelChange(PropertyPage* p, WPARAM, LPARAM) {
    ConfigPage* page = configOf(p);
    EnableOptionEdits(page, false, false);
    const LRESULT index = SendMessageA(item(page, kProfileList), LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL returns -1 when no line is selected.
    if (index < 0 || index >= static_cast<LRESULT>(page->profiles.size())) return TRUE;
    page->current = page->profiles[static_cast<size_t>(index)];
    UpdateData(p, false);
    // Choosing the same line again refreshes the controls but does not mark the page as changed.
    if (index == page->selected) return TRUE;
    page->selected = static_cast<int>(index);
    changed(page);
    updateButtons(page, false);
    return TRUE;
}

intptr_t onEditProfile(PropertyPage* p, WPARAM, LPARAM) {
    EnableOptionEdits(configOf(p), true, true);
    return TRUE;
}

// Takes the controls into the current record and stores it back in the vector, so that selecting
// another profile and returning keeps the edit.
void readOptions(ConfigPage* page) {
    UpdateData(&page->base, true);
    ApplyOptionBits(&page->current);
    if (page->selected >= 0 && page->selected < static_cast<int>(page->profiles.size())) {
        page->profiles[static_cast<size_t>(page->selected)] = page->current;
    }
    changed(page);
}

intptr_t onOptionClicked(PropertyPage* p, WPARAM, LPARAM) {
    EnableOptionEdits(configOf(p), true, false);
    readOptions(configOf(p));
    return TRUE;
}

// Locks the profile's own options again, since this click concerns the global one. The exchange in
// readOptions picks up bit11Shown.
intptr_t onGlobalOptionClicked(PropertyPage* p, WPARAM, LPARAM) {
    EnableOptionEdits(configOf(p), false, false);
    readOptions(configOf(p));
    return TRUE;
}

intptr_t onSetActive(PropertyPage* p, WPARAM, LPARAM) {
    ConfigPage* page = configOf(p);
    SetMessageResult(p, 0);
    // Any non-zero answer means the page differs from the driver key, even without a click by the
    // user, so Apply is offered.
    if (RebootTest(page, &page->current)) changed(page);
    return TRUE;
}

// Serves both leaving the page and cancelling. It locks the options and writes nothing to the
// registry.
intptr_t onLeave(PropertyPage* p, WPARAM, LPARAM) {
    EnableOptionEdits(configOf(p), false, false);
    SetMessageResult(p, 0);
    return TRUE;
}

intptr_t onApply(PropertyPage* p, WPARAM, LPARAM) {
    ConfigPage* page = configOf(p);
    EnableOptionEdits(page, false, false);
    // Only 2 makes the property sheet ask for a restart; 0 and 1 are saved without notice.
    if (SaveProfiles(page) == 2) SendMessageA(GetParent(p->window), PSM_RESTARTWINDOWS, 0, 0);
    p->modified = false;
    SetMessageResult(p, PSNRET_NOERROR);
    return TRUE;
}

// ---- help ----

// In other-driver mode a check box's label joins its rectangle.
constexpr HelpArea kHelpAreas[] = {
    {kProfileList, 1, 0},           {kNewButton, 2, 0},           {kDeleteButton, 3, 0},
    {kEditButton, 4, 0},            {kBit13Check, 5, kBit13Label}, {kBit12Check, 6, kBit12Label},
    {kBit11Check, 7, kBit11Label},
};

void showHelp(PropertyPage* p, POINT screen) {
    const int topic =
        HelpTopicAt(p->window, screen, kHelpAreas, std::size(kHelpAreas), -1, ConfigLibrary().OtherDriverMode);
    ShowHelpTopic(p->window, configOf(p)->help, topic);
}

intptr_t onHelp(PropertyPage* p, WPARAM, LPARAM lParam) {
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    if (info) showHelp(p, info->MousePos);
    return TRUE;
}

intptr_t onContextMenu(PropertyPage* p, WPARAM, LPARAM lParam) {
    showHelp(p, ContextMenuPoint(lParam));
    return TRUE;
}

// ---- look ----

// The skinned look has no background picture.
intptr_t eraseBackground(PropertyPage* p, WPARAM wParam, LPARAM) {
    // The message result below is TRUE in both modes, which tells Windows that the erasing is
    // done.
    if (!ConfigLibrary().OtherDriverMode) PaintPageBackground(p, static_cast<HDC>(wParam));
    SetMessageResult(p, TRUE);
    return TRUE;
}

// The check boxes' captions become labels beside the skinned toggles.
struct SkinnedOption {
    int check;
    int label;
    DWORD style;
};
// The labels for bits 12 and 13 start disabled to match their boxes, which are locked until Edit.
// The bit 11 label starts enabled because that option is always open.
constexpr SkinnedOption kSkinnedOptions[] = {
    {kBit12Check, kBit12Label, WS_CHILD | WS_VISIBLE | WS_DISABLED},
    {kBit13Check, kBit13Label, WS_CHILD | WS_VISIBLE | WS_DISABLED},
    {kBit11Check, kBit11Label, WS_CHILD | WS_VISIBLE},
};
// A COLORREF holds blue, green and red from the high byte down, so this is red 0x32, green 0x96,
// blue 0xCD.
constexpr COLORREF kToggleColour = 0xCD9632;

// Prepares the renderer first, as the manager and both frames are given a pointer to it. The page
// must therefore not move in memory while the skin is attached.
void SetupSkin(ConfigPage* page) {
    HWND window = page->base.window;
    skin::SkinRendererInit(&page->renderer);
    page->renderer.module = Library().module;
    page->manager = skin::SkinControlManager{};
    skin::SkinManagerInit(&page->manager, window, &page->renderer);
    skin::SkinFrameAttach(&page->frames[0], item(page, kOptionsTitle), &page->renderer, 54);
    skin::SkinFrameAttach(&page->frames[1], item(page, kProfileCaption), &page->renderer, 54);
    for (int id : {kNewButton, kDeleteButton, kEditButton}) {
        skin::SkinAttach(&page->manager, id, 0, 6, nullptr, nullptr, nullptr);
    }
    const bool rtl = (GetWindowLongA(window, GWL_EXSTYLE) & skin::WS_EX_LAYOUTRTL) != 0;
    for (const SkinnedOption& o : kSkinnedOptions) {
        HWND check = item(page, o.check);
        if (!check) continue;
        const LRESULT font = SendMessageA(check, WM_GETFONT, 0, 0);
        char text[200] = {};
        GetWindowTextA(check, text, sizeof text);
        // The text is removed from the box only after it has been read, as it reappears in the new
        // label.
        SetWindowTextA(check, "");
        RECT r{};
        GetWindowRect(check, &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        ScreenToClient(window, &corners[0]);
        ScreenToClient(window, &corners[1]);
        // In a mirrored window client x runs from the right, so the left edge gets the larger
        // value. Edges at 390 and 290 are exchanged to 290 and 390, giving a width of 100 instead
        // of -100.
        if (rtl) std::swap(corners[0].x, corners[1].x);
        // The label starts 30 pixels in and 4 down from the box's corner, leaving room for the
        // toggle, and takes over the box's size.
        HWND label = CreateWindowExA(0, WC_STATICA, text, o.style, corners[0].x + 30, corners[0].y + 4,
                                     corners[1].x - corners[0].x, corners[1].y - corners[0].y, window,
                                     static_cast<HMENU>(o.label), Library().resources, nullptr);
        if (label) SendMessageA(label, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    }
    // The toggles are attached after the loop above has taken each box's font, text and rectangle.
    for (int id : {kBit12Check, kBit13Check, kBit11Check}) {
        skin::SkinAttach(&page->manager, id, 2, 11, &kToggleColour, &kToggleColour, nullptr);
    }
    page->skinned = true;
}

// Can be called twice, from WM_DESTROY and again from DestroyConfigPage: the flag turns the second
// call into nothing. The controls and frames are detached before the renderer they point to is
// freed.
void RemoveSkin(ConfigPage* page) {
    if (!page->skinned) return;
    skin::SkinDetachAll(&page->manager);
    for (skin::SkinFrameStatic& f : page->frames) skin::SkinFrameDetach(&f);
    skin::SkinRendererFree(&page->renderer);
    page->skinned = false;
}

intptr_t onDestroy(PropertyPage* p, WPARAM, LPARAM) {
    RemoveSkin(configOf(p));
    UnsubclassControl(&configOf(p)->tab.control);
    return FALSE;
}

// The order matters: LoadProfiles needs the default's display name, EnableOptionEdits needs the
// labels that SetupSkin creates, and the final UpdateData shows the record that LoadProfiles
// selected.
BOOL initDialog(PropertyPage* p) {
    ConfigPage* page = configOf(p);
    if (!ConfigLibrary().OtherDriverMode) DecideRegistryProxyMode();
    page->defaultRecord = ProfileRecord{};
    copyName(page->defaultRecord.name, loadString(kStrDefaultName).c_str());
    LoadProfiles(page);
    PageHelpInit(&page->help, Library().resources, kStrHelpFile, kStrHelpBase);
    if (ConfigLibrary().OtherDriverMode) SetupSkin(page);
    EnableOptionEdits(page, false, false);
    UpdateData(p, false);
    return TRUE;
}

// Bits 12 and 13 share a handler that keeps the profile's options open, while bit 11 has its own
// that locks them.
constexpr MessageMapEntry kMessageMap[] = {
    {WM_NOTIFY, PSN_SETACTIVE, 0, 0xFFFF, onSetActive},
    {WM_NOTIFY, PSN_KILLACTIVE, 0, 0xFFFF, onLeave},
    {WM_NOTIFY, PSN_RESET, 0, 0xFFFF, onLeave},
    {WM_NOTIFY, PSN_APPLY, 0, 0xFFFF, onApply},
    {WM_COMMAND, BN_CLICKED, kNewButton, kNewButton, onNewProfile},
    {WM_COMMAND, BN_CLICKED, kDeleteButton, kDeleteButton, onDeleteProfile},
    {WM_COMMAND, BN_CLICKED, kEditButton, kEditButton, onEditProfile},
    {WM_COMMAND, LBN_SELCHANGE, kProfileList, kProfileList, onProfileSelChange},
    {WM_COMMAND, BN_CLICKED, kBit13Check, kBit13Check, onOptionClicked},
    {WM_COMMAND, BN_CLICKED, kBit12Check, kBit12Check, onOptionClicked},
    {WM_COMMAND, BN_CLICKED, kBit11Check, kBit11Check, onGlobalOptionClicked},
    {WM_HELP, 0, 0, 0, onHelp},
    {WM_CONTEXTMENU, 0, 0, 0, onContextMenu},
    {WM_ERASEBKGND, 0, 0, 0, eraseBackground},
    {WM_PAINT, 0, 0, 0, PageOnPaintNothing},
    {WM_DESTROY, 0, 0, 0, onDestroy},
};

constexpr PageClass kConfigPageClass = {kConfigTemplate, kMessageMap, std::size(kMessageMap), exchange, initDialog,
                                        nullptr,         nullptr,     nullptr,                nullptr};

}  // namespace

// Returns null when memory runs out. The caller holds the page through its base, and
// DestroyConfigPage must release it.
PropertyPage* CreateConfigPage() {
    auto* page = new (std::nothrow) ConfigPage{};
    if (!page) return nullptr;
    PropertyPageInit(&page->base, &kConfigPageClass, Library().resources);
    PageTabCtrlInit(&page->tab);
    PageUseBackground(&page->base, &page->background, Library().module);
    return &page->base;
}

// Undoes the skin and the subclassing again in case WM_DESTROY did not, then frees the background
// before the memory that holds it.
void DestroyConfigPage(PropertyPage* p) {
    ConfigPage* page = configOf(p);
    RemoveSkin(page);
    UnsubclassControl(&page->tab.control);
    PageBackgroundFree(&page->background);
    delete page;
}

}  // namespace pages::config
