// The shell-extension framework every page library is built on: the library
// exports and class factory, the extension object with its two faces, the
// choice of the language library, the application object that owns the
// library's one page, the display ordinal of the shell's device name and the
// private escape to the display driver.
//
// Each page library defines `kPageLibraryVariant` and expands
// PAGE_LIBRARY_EXPORTS() once in one source.
#pragma once

#include "platform/core/win32.h"
#include "platform/shell/com.h"
#include "platform/shell/propsheet.h"
#include "pages/common/driver_key.h"
#include "pages/common/language_groups.h"

namespace pages {

struct PropertyPage;

// The six page libraries.
enum class PageLibraryId : uint8_t { Info, Config, Adjust, MultiScreen, Direct3D, ExtendedVisuals };

// CLSID of each page library, by PageLibraryId.
struct PageClassRow {
    PageLibraryId library;
    const char* name;  // the library's file name
    CLSID clsid;
};
extern const PageClassRow kPageClassTable[6];
const PageClassRow* PageClassOf(PageLibraryId library);

// What one page library adds to the framework.
struct PageLibraryVariant {
    PageLibraryId library;
    // The tab icon's resource id in the language library (AddPages).
    WORD (*iconId)();
    // Whether the display named by the library's device name is this driver's
    // (Initialize's last step); may keep a driver key in the library state.
    bool (*isOwnDisplay)();
    // Optional: runs first at library start (before the language library).
    void (*beforeStart)();
    // Makes the library's page object (library start); null when it cannot.
    PropertyPage* (*createPage)();
    // Frees it (library end).
    void (*destroyPage)(PropertyPage* page);
    // The language libraries' base name; null: the library's own file name.
    const char* languageBase;
};

// Each page library's own record.
extern const PageLibraryVariant kPageLibraryVariant;

// The most characters of a device name the library keeps.
constexpr int kDeviceNameMax = 127;

// Library-wide state, one per page library and process.
struct PageLibraryState {
    LONG objectCount;                   // live factories and extension objects
    char deviceName[kDeviceNameMax + 1];  // from Initialize
    HMODULE module;                     // the page library itself
    HMODULE resources;                  // the language library, or `module`
    PropertyPage* page;                 // the application object's page
    int secondDisplay;                  // adjustment page: the display shown is the second
    char driverKey[kDriverKeyPathSize];  // the key the ownership test found
};
PageLibraryState& Library();

// ---- exports ----
HRESULT PageDllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT PageDllCanUnloadNow();
// The application object: at library start it loads the language library
// (which then serves every resource of the page) and makes the page; at
// library end it frees both.
void PageAppInitInstance(HMODULE module);
void PageAppExitInstance();
// Runs them from the library's process attach and detach.
BOOL PageDllMain(HMODULE module, DWORD reason, void* reserved);

// ---- language libraries ----
// Loads "<base>.<suffix>" for the user's language, else "<base>.enu"; 0 when
// neither loads.
HMODULE LoadLanguageLibraryOf(const char* base);
// The language library of this page library.
HMODULE LoadLanguageLibrary();

// ---- the shell's display ----
// Copies the low bytes of a zero-terminated UTF-16 name, at most
// kDeviceNameMax characters, terminated.
void DeviceNameFromWide(const WCHAR* wide, size_t wideChars, char out[kDeviceNameMax + 1]);

// The ownership tests (Initialize's last step); each keeps the driver key
// it found in the library state.
// The primary display of this driver only (information, extended visuals).
bool IsOwnPrimaryDisplay();
// Any display of this driver (Direct3D).
bool IsOwnOrdinalDisplay();
// A display of this driver attached to the desktop (adjustment). When the
// shell's display is not attached, the first attached display of this
// driver among the ordinals 0-9 is taken in its place: the device name
// becomes its name, the second-display flag is set and `secondDisplayTest`
// decides.
bool IsOwnAttachedDisplay(bool (*secondDisplayTest)());

// ---- the private escape ----
// One request of the display driver's private escape on `dc`: a 16-byte
// header {payload + 16, function, index, 0} and the payload. 6 without
// sending for a payload or an output buffer given with length 0; else
// ExtEscape's result unchanged (0 is success).
int SendDisplayEscape(HDC dc, uint32_t function, uint32_t index, uint32_t payloadLength, const void* payload,
                      uint32_t outputLength, void* output);

}  // namespace pages

// The exports of a page library; expand once in the library's own source.
#define PAGE_LIBRARY_EXPORTS()                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, \
                                                                                 void** ppv) {              \
        return pages::PageDllGetClassObject(clsid, riid, ppv);                                              \
    }                                                                                                       \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                           \
        return pages::PageDllCanUnloadNow();                                                                \
    }                                                                                                       \
    extern "C" __attribute__((visibility("default"))) BOOL DllMain(HMODULE module, DWORD reason,            \
                                                                   void* reserved) {                        \
        return pages::PageDllMain(module, reason, reserved);                                                \
    }
