/*
 * Shows facts about the graphics board and its driver, without changing them. When the dialog
 * opens, readValues gathers the texts from the registry and the driver file, layOutRows closes the
 * gaps of rows that are not to be shown, and fillControls puts the texts into hidden static
 * controls. Painting later works from those controls, which give each text its place, and adds the
 * logo below. The layout step must come before the filling, because it empties the texts of the
 * hidden rows.
 */
#include "pages/hlxqinf/info_page.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "pages/common/framework.h"
#include "pages/common/page_layout.h"
#include "pages/hlxqinf/info_key.h"

namespace pages::info {

namespace {

// Holds only as long as base is the first member of InfoPage.
InfoPage* infoOf(PropertyPage* p) { return reinterpret_cast<InfoPage*>(p); }

// The miniport writes its texts as UTF-16 with their zero, as binary values.
constexpr DWORD kWideBufferSize = 1000;

// A missing string gives an empty text, thanks to the zeroed buffer.
std::string languageString(UINT id) {
    char text[256] = {};
    LoadStringA(Library().resources, id, text, sizeof text);
    return text;
}

// The low byte of each 16-bit character, up to the first zero; `dropLast`
// leaves out the last character read (the text's own zero).
std::string narrow(const BYTE* wide, DWORD size, bool dropLast) {
    // Size counts bytes, so an odd last byte is ignored. Six bytes holding "AB" and its zero are
    // three characters, and two with dropLast.
    DWORD characters = size / 2;
    if (dropLast && characters > 0) --characters;
    std::string text;
    for (DWORD i = 0; i < characters && wide[2 * i] != 0; ++i) text.push_back(static_cast<char>(wide[2 * i]));
    return text;
}

// A UTF-16 value narrowed; `present` tells whether it had data.
std::string readWide(InfoKey& key, const char* name, bool dropLast, bool* present) {
    BYTE buffer[kWideBufferSize] = {};
    // A value longer than 1000 bytes (500 characters) fails to read and counts as not present, as
    // an empty one does.
    DWORD size = sizeof buffer;
    *present = key.ReadData(name, buffer, &size) && size > 0;
    return *present ? narrow(buffer, size, dropLast) : std::string();
}

// The replacement text depends on whether data exists, not on what it says: a value that holds
// just its zero gives an empty text.
std::string wideOrNotAvailable(InfoKey& key, const char* name) {
    bool present = false;
    std::string text = readWide(key, name, false, &present);
    return present ? text : languageString(kStringNotAvailable);
}

// The shift turns the unit before printing: 67108864 bytes shifted by 20 give 64, shown as "64
// MByte". The format must take exactly one int.
std::string numberOrNotAvailable(InfoKey& key, const char* name, const char* format, int shift) {
    DWORD value = 0;
    if (!key.ReadDword(name, &value)) return languageString(kStringNotAvailable);
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(value >> shift));
    return text;
}

// The video BIOS text names its version after the characters "VR" (for
// example "... VR1.02 ..."). The version shows as major "." minor with the
// minor's digits as the BIOS writes them, so 1.02 and 1.2 stay apart.
std::string biosVersion(const BYTE* wide, DWORD size) {
    DWORD characters = size / 2;
    // The bound leaves room for the "R" after the "V". The first "VR" decides the result, and
    // later ones are not looked at.
    for (DWORD i = 0; i + 1 < characters; ++i) {
        if (wide[2 * i] != 'V' || wide[2 * i + 1] != 0 || wide[2 * i + 2] != 'R' || wide[2 * i + 3] != 0) continue;
        // Starts two characters past the "V". If the text ends there, this is empty and the answer
        // is "0.0".
        std::string after = narrow(wide + 2 * (i + 2), size - 2 * (i + 2), false);
        int major = 0, used = 0;
        // %n does not count as a conversion, so success is 1, and used tells where the number
        // ended.
        if (std::sscanf(after.c_str(), "%d%n", &major, &used) != 1) return "0.0";
        std::string minor;
        // For "1.02 ..." major is 1 and used is 1, the dot follows, and minor collects "02",
        // giving "1.02". "VR3" has no dot and gives "3.0". Reading at the end of the string is
        // allowed and yields its zero.
        if (after[static_cast<size_t>(used)] == '.') {
            for (size_t at = static_cast<size_t>(used) + 1; at < after.size() && after[at] >= '0' && after[at] <= '9';
                 ++at)
                minor.push_back(after[at]);
        }
        char text[64];
        std::snprintf(text, sizeof text, "%d.%s", major, minor.empty() ? "0" : minor.c_str());
        return text;
    }
    // Without "VR" the whole text is shown as it stands.
    return narrow(wide, size, false);
}

// The driver file's version text from its version resource: the
// Windows-1252 table first, then the Unicode one; "" when neither has one.
std::string fileVersionText(const std::string& path) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return std::string();
    // VerQueryValueA returns pointers into this block, so the text is copied out before the block
    // goes.
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return std::string();
    for (const char* entry : {"\\StringFileInfo\\040904e4\\FileVersion", "\\StringFileInfo\\040904b0\\FileVersion"}) {
        void* value = nullptr;
        UINT length = 0;
        // Only a missing entry leads on to the second table; an entry that is there but empty ends
        // the search.
        if (!VerQueryValueA(block.data(), entry, &value, &length)) continue;
        if (!value || length == 0) return std::string();
        // The reported length may include the closing zero, so strnlen stops at whichever comes
        // first.
        return std::string(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), length));
    }
    return std::string();
}

// The miniport's file: the system directory's "drivers" folder and the file
// name of the service's image path.
std::string driverVersion(DWORD disable3DFlags) {
    // Stays the answer when any later step fails: no service key, no image path, no system
    // directory or no version text.
    std::string text = languageString(kStringNotAvailable);
    InfoKey service(HKEY_LOCAL_MACHINE);
    if (service.Open(kServiceKey, KEY_READ)) {
        std::string image = service.ReadText("ImagePath");
        // Just the last part of the path is kept, so "system32\drivers\a.sys" gives "a.sys"; a
        // path without a backslash is used whole.
        size_t slash = image.rfind('\\');
        std::string file = slash == std::string::npos ? image : image.substr(slash + 1);
        char system[MAX_PATH] = {};
        UINT length = GetSystemDirectoryA(system, sizeof system);
        // When the buffer is too small, GetSystemDirectoryA returns the size it needs, which this
        // comparison catches.
        if (!file.empty() && length > 0 && length < sizeof system) {
            std::string path = system;
            if (path.back() != '\\') path += '\\';
            path += "drivers\\" + file;
            std::string version = fileVersionText(path);
            if (!version.empty()) text = version;
        }
    }
    if (disable3DFlags == 0) text += " " + languageString(kString3DOff);
    return text;
}

void readValues(InfoPage* page) {
    InfoKey key(HKEY_LOCAL_MACHINE);
    // ReadDword leaves its target alone on failure, so without the value both optional rows are
    // hidden.
    page->visibility = 0;
    if (key.Open(kInfoKey, KEY_READ)) key.ReadDword("Visibility", &page->visibility);

    // The result needs no test: a failed Open leaves no key, and the reads below then fall back to
    // their replacement texts.
    key.Open(Library().driverKey, KEY_READ);
    bool present = false;
    std::string adapter = readWide(key, "HardwareInformation.AdapterString", true, &present);
    // Saved at once, because the bus type read two lines below overwrites present. fillControls
    // uses it to decide whether the bus text follows the adapter name.
    page->hasAdapter = present;
    page->adapter = present ? "KVL " + adapter : languageString(kStringNotAvailable);
    page->bus = readWide(key, "HardwareInformation.BusType", false, &present);
    page->chipType = wideOrNotAvailable(key, "HardwareInformation.ChipType");
    page->revision = wideOrNotAvailable(key, "HardwareInformation.RevisionID");
    page->memoryType = wideOrNotAvailable(key, "HardwareInformation.MemoryType");
    page->memorySize = numberOrNotAvailable(key, "HardwareInformation.MemorySize", "%d MByte", 20);
    page->chipClock = numberOrNotAvailable(key, "HardwareInformation.CurrentChipClockSpeed", "%d MHz", 0);
    page->memoryClock = numberOrNotAvailable(key, "HardwareInformation.CurrentMemoryClockSpeed", "%d MHz", 0);
    page->dacSpeed = numberOrNotAvailable(key, "HardwareInformation.CurrentDacSpeed", "%d MHz", 0);
    DWORD rate = 0;
    // Zero stands for an unknown rate and makes fillControls empty the bus caption.
    page->busRate = key.ReadDword("HLX.AGP_Speed", &rate) ? static_cast<int>(rate) : 0;

    // Fetched as raw bytes, since biosVersion searches the 16-bit characters itself.
    BYTE bios[kWideBufferSize] = {};
    DWORD biosSize = sizeof bios;
    page->bios = key.ReadData("HardwareInformation.BiosString", bios, &biosSize) && biosSize > 0
                     ? biosVersion(bios, biosSize)
                     : languageString(kStringNotAvailable);

    DWORD disable3DFlags = 1;
    key.ReadDword("Disable3DFlags", &disable3DFlags);
    page->driverVersion = driverVersion(disable3DFlags);
}

// A hidden row leaves no gap: each row below it takes the place of the row
// above (rows are caption and value pairs).
struct RowMove {
    int caption, value;            // the row that moves
    int toCaption, toValue;        // the row whose place it takes
};
// In the English dialog the chip clock row is at 72: the DAC row goes from 84 to 72, the memory
// type from 96 to 84, and so on until the bus row goes from 132 to 120.
constexpr RowMove kChipClockHidden[] = {
    {1026, 1027, 1036, 1037}, {1028, 1029, 1026, 1027}, {1015, 1022, 1028, 1029},
    {1016, 1023, 1015, 1022}, {1034, 1035, 1016, 1023},
};
// Just the bus row lies below the memory clock, so one move is enough.
constexpr RowMove kMemoryClockHidden[] = {
    {1034, 1035, 1016, 1023},
};

template <size_t N>
void moveRows(HWND window, const RowMove (&moves)[N]) {
    // Every row takes the place the row above had before any moved.
    RECT places[N][2];
    // All places are read before the first move. With a single loop, the second row would find the
    // first one already moved, and the rows would pile up in one place.
    for (size_t i = 0; i < N; ++i) {
        places[i][0] = ControlClientRect(window, moves[i].toCaption);
        places[i][1] = ControlClientRect(window, moves[i].toValue);
    }
    for (size_t i = 0; i < N; ++i) {
        MoveControlTo(window, moves[i].caption, places[i][0]);
        MoveControlTo(window, moves[i].value, places[i][1]);
    }
}

void layOutRows(InfoPage* page) {
    HWND window = page->base.window;
    if (!(page->visibility & kShowChipClock)) {
        // The emptied text reaches the value's control through fillControls; the caption is
        // emptied right here.
        page->chipClock.clear();
        SetDlgItemTextA(window, 1036, "");
        moveRows(window, kChipClockHidden);
    }
    // Must follow the chip clock step, since it uses the places as they are now. With both rows
    // hidden, the memory clock has moved to 108 and the bus row ends there; in the reverse order
    // the bus row would stop at 120 and leave a gap.
    if (!(page->visibility & kShowMemoryClock)) {
        page->memoryClock.clear();
        SetDlgItemTextA(window, 1016, "");
        moveRows(window, kMemoryClockHidden);
    }
}

void fillControls(InfoPage* page) {
    HWND window = page->base.window;
    const std::string adapterLine = page->hasAdapter ? page->adapter + " " + page->bus : page->adapter;
    // The table holds pointers, so adapterLine has to live until the loop below is done.
    const std::pair<int, const std::string*> texts[] = {
        {1019, &adapterLine},       {1020, &page->chipType},   {1021, &page->revision},
        {1022, &page->memorySize},  {1023, &page->memoryClock}, {1024, &page->bios},
        {1025, &page->driverVersion}, {1027, &page->dacSpeed}, {1029, &page->memoryType},
        {1037, &page->chipClock},
    };
    for (const auto& [id, text] : texts) SetDlgItemTextA(window, id, text->c_str());
    // An unknown rate leaves the value control as the template made it, empty, and removes the
    // caption, so the row vanishes. Any other positive rate than kBusRatePci goes into the AGP
    // text as a number.
    if (page->busRate <= 0) {
        SetDlgItemTextA(window, 1034, "");
    } else if (page->busRate == kBusRatePci) {
        SetDlgItemTextA(window, 1035, "PCI");
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "AGP %dx", page->busRate);
        SetDlgItemTextA(window, 1035, text);
    }
}

BOOL initDialog(PropertyPage* p) {
    InfoPage* page = infoOf(p);
    readValues(page);
    layOutRows(page);
    fillControls(page);
    return TRUE;
}

// The logo shows its picture where the mask is black and the button face
// elsewhere in its rectangle, whatever the face colour is.
void drawLogo(InfoPage* page, HDC dc) {
    HMODULE module = Library().module;
    HBITMAP picture = LoadBitmapA(module, MAKEINTRESOURCEA(kLogoBitmap));
    HBITMAP mask = LoadBitmapA(module, MAKEINTRESOURCEA(kLogoMask));
    BITMAP size{};
    // Both pictures are needed, and the mask's size rules the drawing.
    if (picture && mask && GetObjectA(mask, sizeof size, &size)) {
        RECT anchor = ControlClientRect(page->base.window, 1007);
        // Control 1007 serves as an anchor: the logo starts at its smaller x, one pixel below its
        // bottom.
        const int x = anchor.left < anchor.right ? anchor.left : anchor.right;
        const int y = anchor.bottom + 1;
        HDC faceDc = CreateCompatibleDC(dc);
        HDC maskDc = CreateCompatibleDC(dc);
        HDC pictureDc = CreateCompatibleDC(dc);
        HBITMAP face = CreateCompatibleBitmap(dc, size.bmWidth, size.bmHeight);
        HGDIOBJ oldFace = SelectObject(faceDc, face);
        HGDIOBJ oldMask = SelectObject(maskDc, mask);
        HGDIOBJ oldPicture = SelectObject(pictureDc, picture);
        RECT all{0, 0, size.bmWidth, size.bmHeight};
        HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(faceDc, &all, brush);
        DeleteObject(brush);
        // White in the mask keeps the face colour and black clears it, so the copy that follows
        // leaves black exactly where the picture belongs.
        BitBlt(faceDc, 0, 0, size.bmWidth, size.bmHeight, maskDc, 0, 0, SRCAND);
        BitBlt(dc, x, y, size.bmWidth, size.bmHeight, faceDc, 0, 0, SRCCOPY);
        // Raster operation that keeps the destination where the source is black and clears it
        // where the source is white.
        constexpr DWORD kAndNotSource = 0x220326;
        // Blackens the picture outside its own area. This alters the bitmap itself, which does no
        // harm as it is loaded anew for each drawing.
        BitBlt(pictureDc, 0, 0, size.bmWidth, size.bmHeight, maskDc, 0, 0, kAndNotSource);
        // XOR with black changes nothing: inside the logo the picture meets black, and outside it
        // black meets the face colour.
        BitBlt(dc, x, y, size.bmWidth, size.bmHeight, pictureDc, 0, 0, SRCINVERT);
        // The old objects go back first, because GDI does not delete a bitmap that is still
        // selected into a DC.
        SelectObject(faceDc, oldFace);
        SelectObject(maskDc, oldMask);
        SelectObject(pictureDc, oldPicture);
        DeleteObject(face);
        DeleteDC(faceDc);
        DeleteDC(maskDc);
        DeleteDC(pictureDc);
    }
    // Outside the block, so that one bitmap is freed even when the other failed to load.
    if (picture) DeleteObject(picture);
    if (mask) DeleteObject(mask);
}

// Captions and values in painting order.
constexpr int kPlainLabels[] = {1010, 1019, 1011, 1020, 1012, 1021, 1036, 1037, 1028, 1029,
                                1015, 1022, 1016, 1023, 1026, 1027, 1017, 1024, 1018, 1025};
constexpr int kHeadings[] = {1013, 1014};
constexpr COLORREF kPciColour = 0x000000FF;  // RGB(255, 0, 0)

// The controls are hidden, so their texts appear only through this function; paint and printClient
// share it. The bus row is missing from kPlainLabels because its colour depends on the bus rate.
void paintContents(PropertyPage* p, HDC dc) {
    for (int id : kPlainLabels) DrawControlLabel(p, dc, id, false, true);
    for (int id : kHeadings) DrawControlLabel(p, dc, id, true, false);
    if (infoOf(p)->busRate == kBusRatePci) {
        COLORREF old = SetTextColor(dc, kPciColour);
        DrawControlLabel(p, dc, 1034, false, false);
        DrawControlLabel(p, dc, 1035, false, false);
        // The DC belongs to the caller, so its text colour is put back.
        SetTextColor(dc, old);
    } else {
        DrawControlLabel(p, dc, 1034, false, true);
        DrawControlLabel(p, dc, 1035, false, true);
    }
    drawLogo(infoOf(p), dc);
}

intptr_t paint(PropertyPage* p, WPARAM, LPARAM) { return PaintPage(p, paintContents); }

// The whole page into a DC of the caller's (a picture of the page).
intptr_t printClient(PropertyPage* p, WPARAM wParam, LPARAM) {
    // WM_PRINTCLIENT carries the target DC in wParam. The background is drawn first, or it would
    // cover the texts.
    HDC dc = static_cast<HDC>(wParam);
    PaintPageBackground(p, dc);
    paintContents(p, dc);
    return TRUE;
}

// The tab control is the one thing bound here; no setting travels between controls and page.
void exchange(PropertyPage* p, DataExchange* dx) { DdxControl(dx, kTabControl, &infoOf(p)->tab.control); }

// The page has no help of its own.
intptr_t ignored(PropertyPage*, WPARAM, LPARAM) { return TRUE; }
intptr_t noHelp(PropertyPage* p, WPARAM, LPARAM) {
    SetMessageResult(p, FALSE);
    return TRUE;
}

// The page only shows: every notification of the sheet and of its tab is
// answered with 0.
constexpr MessageMapEntry kMessageMap[] = {
    {WM_NOTIFY, PSN_SETACTIVE, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_KILLACTIVE, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_APPLY, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_RESET, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, TCN_SELCHANGE, kTabControl, kTabControl, PageAnswerZero},
    {WM_PAINT, 0, 0, 0, paint},
    {WM_PRINTCLIENT, 0, 0, 0, printClient},
    {WM_CONTEXTMENU, 0, 0, 0, ignored},
    {WM_HELP, 0, 0, 0, noHelp},
};

// The place where the extended visuals page names its apply function is null here, as there is
// nothing to store.
constexpr PageClass kInfoPageClass = {kInfoTemplate, kMessageMap, std::size(kMessageMap), exchange, initDialog,
                                      nullptr,       nullptr,     nullptr,                nullptr};

}  // namespace

// Gives null when memory runs out; otherwise the caller holds the page until DestroyInfoPage. No
// registry access happens yet, since the values are read when the dialog opens.
PropertyPage* CreateInfoPage() {
    auto* page = new (std::nothrow) InfoPage{};
    if (!page) return nullptr;
    PropertyPageInit(&page->base, &kInfoPageClass, Library().resources);
    PageTabCtrlInit(&page->tab);
    PageUseBackground(&page->base, &page->background, Library().module);
    return &page->base;
}

// Lets go of the tab control and the background while the page that contains them still exists,
// then deletes it by its full type.
void DestroyInfoPage(PropertyPage* p) {
    InfoPage* page = infoOf(p);
    UnsubclassControl(&page->tab.control);
    PageBackgroundFree(&page->background);
    delete page;
}

}  // namespace pages::info
