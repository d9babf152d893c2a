// The "Configure OpenGL" dialog and the window's configure slot: the dialog
// shows the settings, its presets fill the controls, and OK stores them in
// the process's settings and the settings file.
#include <GL/gl.h>

#include "platform/core/win32.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/gfx_window.h"
#include "plugin/resources.h"
#include "plugin/settings.h"
#include "plugin/textures.h"

namespace {

// The combo boxes' items, and the sizes the two size lists offer: the item
// index i stands for 1 << (i + shift).
const char* const kBkgSizes[] = {"128", "256", "512", "1024"};
// Must stay in step with kTexSizeShift and TexSizeItem: item 0 is 1 << 6 = 64 and item 4 is 1 <<
// 10 = 1024.
const char* const kTexSizes[] = {"64", "128", "256", "512", "1024"};
// The item index itself is the stored setting, here and in the two lookup lists, so reordering the
// items would change what existing settings files mean.
const char* const kDithers[] = {"None", "Ordered", "Floyd-Steinberg"};
const char* const kTexLookups[] = {"Nearest", "Linear"};
const char* const kMmLookups[] = {"None", "Nearest", "Linear"};
constexpr int kBkgSizeShift = 7;
constexpr int kTexSizeShift = 6;
constexpr int kMiddleSize = 2;  // 512 for backgrounds, 256 for textures

// Controls that can be changed only in Custom mode.
constexpr int kCustomOnly[] = {kCtlAaLines, kCtlFog,         kCtlWireStrips, kCtlBkgSize, kCtlTexSize,
                               kCtlHighQuality, kCtlLowQuality, kCtlTexLookup, kCtlMmLookup};

// What a preset puts in the controls.
struct Preset {
    int control;
    int checked;  // check boxes and radio buttons: 1 or 0; combo boxes: the item
};
// Dithering is left out because this preset picks High Quality, which keeps the dithering list
// disabled. Whatever was selected there stays and is stored by OK.
constexpr Preset kQuality[] = {
    {kCtlAaLines, 1}, {kCtlFog, 1},         {kCtlWireStrips, 0},  {kCtlBkgSize, kMiddleSize},
    {kCtlTexSize, kMiddleSize}, {kCtlHighQuality, 1}, {kCtlTexLookup, 1}, {kCtlMmLookup, 2},
};
// Item 2 for dithering is "Floyd-Steinberg". It is set here because Low Quality is the mode in
// which the dithering list applies.
constexpr Preset kSpeed[] = {
    {kCtlAaLines, 1}, {kCtlFog, 0},        {kCtlWireStrips, 1}, {kCtlBkgSize, kMiddleSize},
    {kCtlTexSize, kMiddleSize}, {kCtlLowQuality, 1}, {kCtlDither, 2}, {kCtlTexLookup, 0},
    {kCtlMmLookup, 0},
};

// Tells ApplyPreset whether a preset's number is an item index or a check state, so a combo box
// added to a preset has to be listed here too.
bool IsCombo(int control) {
    return control == kCtlBkgSize || control == kCtlTexSize || control == kCtlDither || control == kCtlTexLookup ||
           control == kCtlMmLookup;
}

bool Checked(HWND d, int control) { return IsDlgButtonChecked(d, control) == BST_CHECKED; }

void SetCheck(HWND d, int control, int32_t on) { CheckDlgButton(d, control, on ? BST_CHECKED : BST_UNCHECKED); }

// An index outside the list clears the selection. A stored value such as 7 for dithering then
// shows as blank, and Selection later returns the current value, so OK keeps the 7.
void Select(HWND d, int control, int item) { SendDlgItemMessageA(d, control, CB_SETCURSEL, item, 0); }

// The array reference supplies the item count. The strings have to be added before the selection
// is made, since an index into an empty list selects nothing.
template <size_t N>
void Fill(HWND d, int control, const char* const (&items)[N], int selected) {
    for (const char* item : items) SendDlgItemMessageA(d, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    Select(d, control, selected);
}

// The item of a combo box, or `current` when none is selected.
int32_t Selection(HWND d, int control, int32_t current) {
    const LRESULT item = SendDlgItemMessageA(d, control, CB_GETCURSEL, 0, 0);
    return item == CB_ERR ? current : static_cast<int32_t>(item);
}

// One of a radio group by a setting's value; none when the value names no button.
void CheckRadio(HWND d, int first, int last, int32_t value) {
    // The buttons need consecutive ids in value order: profile 2 gives 1026 + 2 = 1028, the Custom
    // button. In the other branch, id 0 matches no button, so the whole group is cleared.
    if (value >= 0 && value <= last - first)
        CheckRadioButton(d, first, last, first + value);
    else
        CheckRadioButton(d, first, last, 0);
}

int BkgSizeItem(int32_t size) {
    switch (size) {
    case 128: return 0;
    case 256: return 1;
    case 1024: return 3;
    // A size that is not in the list shows as 512, so a hand-edited 300 becomes 512 once OK is
    // pressed.
    default: return 2;
    }
}

int TexSizeItem(int32_t size) {
    switch (size) {
    case 64: return 0;
    case 128: return 1;
    case 512: return 3;
    case 1024: return 4;
    default: return 2;
    }
}

// Custom is inferred from neither preset being checked, so a profile value that names no button
// also leaves the controls editable. The dithering list needs Low Quality as well.
void UpdateEnabledStates(HWND d) {
    const bool custom = !Checked(d, kCtlQuality) && !Checked(d, kCtlSpeed);
    for (int control : kCustomOnly) EnableWindow(GetDlgItem(d, control), custom);
    EnableWindow(GetDlgItem(d, kCtlDither), custom && Checked(d, kCtlLowQuality));
}

// The quality pair goes through CheckRadioButton because CheckDlgButton would check one button
// without clearing its partner. Disabled controls still accept these messages, so a preset can be
// applied while they are locked.
template <size_t N>
void ApplyPreset(HWND d, const Preset (&preset)[N]) {
    for (const Preset& p : preset) {
        if (IsCombo(p.control))
            Select(d, p.control, p.checked);
        else if (p.control == kCtlHighQuality || p.control == kCtlLowQuality)
            CheckRadioButton(d, kCtlHighQuality, kCtlLowQuality, p.control);
        else
            SetCheck(d, p.control, p.checked);
    }
    // The clicked profile button is already checked when its notification arrives, so this call
    // sees the new profile.
    UpdateEnabledStates(d);
}

void InitDialog(HWND d, GfxWindow* w) {
    // Keeps the window for StoreSettings, which needs its board class when OK is pressed.
    SetWindowLongPtrA(d, DWLP_USER, reinterpret_cast<LONG_PTR>(w));
    CheckRadio(d, kCtlQuality, kCtlCustom, CapabilityTable[kCapProfile]);
    SetCheck(d, kCtlAaLines, gSettings.aaLines);
    SetCheck(d, kCtlFog, CapabilityTable[kCapFog]);
    SetCheck(d, kCtlWireStrips, CapabilityTable[kCapWireStrips]);
    Fill(d, kCtlBkgSize, kBkgSizes, BkgSizeItem(CapabilityTable[kCapBkgSize]));
    SetCheck(d, kCtlBkgMatch, gSettings.bkgMatch);
    Fill(d, kCtlTexSize, kTexSizes, TexSizeItem(CapabilityTable[kCapTexSize]));
    SetCheck(d, kCtlTexMatch, gSettings.texMatch);
    // The stored value runs opposite to what the name suggests: 0 is High Quality and 1 is Low
    // Quality.
    CheckRadio(d, kCtlHighQuality, kCtlLowQuality, gSettings.textureDepth);
    Fill(d, kCtlDither, kDithers, CapabilityTable[kCapDither]);
    Fill(d, kCtlTexLookup, kTexLookups, gSettings.texLookup);
    Fill(d, kCtlMmLookup, kMmLookups, gSettings.mmLookup);
    SetCheck(d, kCtlSwapModel, CapabilityTable[kCapSwapModel]);
    // A missing logo leaves the picture empty.
    if (const HBITMAP logo = LoadBitmapA(gModuleInstance, MAKEINTRESOURCEA(kLogoBitmap)))
        SendDlgItemMessageA(d, kCtlLogo, STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(logo));
    // Has to come last, as it reads the radio buttons set above.
    UpdateEnabledStates(d);
}

// OK: the controls into the settings, in the order the file's readers
// expect them to change, then the file.
void StoreSettings(HWND d) {
    const auto* w = reinterpret_cast<const GfxWindow*>(GetWindowLongPtrA(d, DWLP_USER));
    CapabilityTable[kCapSwapModel] = Checked(d, kCtlSwapModel);
    CapabilityTable[kCapWireStrips] = Checked(d, kCtlWireStrips);
    // Reads kCapWireStrips, so it must follow the line that stores it. Without a window, class 0
    // gives the same answer as strips being off.
    UpdateWireStripsAnswer(w ? w->boardClass : 0);
    // This entry and the next two are taken again from the driver probe, not from any control, and
    // replace whatever the table held.
    CapabilityTable[kCapBufferRegions] = gExtensions.bufferRegionsUsable ? 1 : 0;
    CapabilityTable[kCapSwapHints] = gExtensions.swapHint ? 1 : 0;
    CapabilityTable[kCapDrawElements] = gProcs.drawElements ? 1 : 0;
    // With neither preset checked the result is 2, Custom, matching the button order CheckRadio
    // uses.
    CapabilityTable[kCapProfile] = Checked(d, kCtlQuality) ? 0 : Checked(d, kCtlSpeed) ? 1 : 2;
    gSettings.aaLines = Checked(d, kCtlAaLines);
    CapabilityTable[kCapFog] = Checked(d, kCtlFog);
    // Item 3 gives 1 << (3 + 7) = 1024. With nothing selected, the item of the current size is
    // used.
    CapabilityTable[kCapBkgSize] = 1 << (Selection(d, kCtlBkgSize, BkgSizeItem(CapabilityTable[kCapBkgSize])) +
                                         kBkgSizeShift);
    gSettings.bkgMatch = Checked(d, kCtlBkgMatch);
    CapabilityTable[kCapTexSize] = 1 << (Selection(d, kCtlTexSize, TexSizeItem(CapabilityTable[kCapTexSize])) +
                                         kTexSizeShift);
    gSettings.texMatch = Checked(d, kCtlTexMatch);
    gSettings.textureDepth = Checked(d, kCtlHighQuality) ? 0 : 1;
    CapabilityTable[kCapDither] = Selection(d, kCtlDither, CapabilityTable[kCapDither]);
    gSettings.texLookup = Selection(d, kCtlTexLookup, gSettings.texLookup);
    gSettings.mmLookup = Selection(d, kCtlMmLookup, gSettings.mmLookup);
    // Runs after all the assignments because it writes the values from memory.
    WriteProfile();
}

// Setting a null image detaches the bitmap and returns the old handle, which LoadBitmapA leaves to
// its caller to delete.
void ReleaseLogo(HWND d) {
    const auto logo = static_cast<HBITMAP>(SendDlgItemMessageA(d, kCtlLogo, STM_SETIMAGE, IMAGE_BITMAP, 0));
    if (logo) DeleteObject(logo);
}

void Command(HWND d, int control) {
    switch (control) {
    case kCtlQuality: ApplyPreset(d, kQuality); break;
    case kCtlSpeed: ApplyPreset(d, kSpeed); break;
    case kCtlCustom: UpdateEnabledStates(d); break;
    // Both quality buttons are disabled outside Custom mode, so a click on either can switch the
    // dithering list without checking the profile.
    case kCtlHighQuality: EnableWindow(GetDlgItem(d, kCtlDither), FALSE); break;
    case kCtlLowQuality: EnableWindow(GetDlgItem(d, kCtlDither), TRUE); break;
    case IDOK:
        StoreSettings(d);
        EndDialog(d, 1);
        break;
    case IDCANCEL: EndDialog(d, 0); break;
    default: break;
    }
}

}  // namespace

intptr_t ConfigureDialogProc(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: InitDialog(d, reinterpret_cast<GfxWindow*>(lParam)); return TRUE;
    case WM_COMMAND:
        // Combo box notifications such as a changed selection have nonzero codes and stop here;
        // their choices are read only on OK. Enter and Escape arrive as IDOK and IDCANCEL with
        // code 0 and pass.
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        Command(d, LOWORD(wParam));
        return TRUE;
    // The child controls still exist at this point, so the logo can still be taken back from its
    // control.
    case WM_DESTROY: ReleaseLogo(d); return FALSE;
    default: return FALSE;
    }
}

// With an owner the call blocks until the dialog closes, which keeps the window pointer passed to
// it usable throughout. Without one, no dialog opens and the current filter settings are applied
// to OpenGL instead.
void GfxWindow::Configure(HWND owner) {
    if (owner) {
        DialogBoxParamA(gModuleInstance, MAKEINTRESOURCEA(kConfigureDialog), owner, &ConfigureDialogProc,
                        reinterpret_cast<LPARAM>(this));
        return;
    }
    // The settings' filters on the texture the active unit samples.
    MakeCurrent(this);
    // Texture parameters go to the texture bound in the current context, so MakeCurrent has to
    // come first.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(TextureMinFilter(false)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(TextureMagFilter()));
}
