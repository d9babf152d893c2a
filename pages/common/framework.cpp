/*
 * Runs a shell extension as hand-built COM: the shell gets a factory from PageDllGetClassObject,
 * the factory makes an extension object, and that object's two faces take the display's name
 * (initInitialize) and hand over the page (sheetAddPages). What they share sits in the one state
 * returned by Library(): process attach fills in the module, resources and page, Initialize the
 * device name. The ownership tests read that name and keep the driver key they find.
 * SendDisplayEscape stands apart and packs one request for the driver.
 */
#include "pages/common/framework.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "pages/common/page.h"

namespace pages {

namespace {

// The ids differ only in this first field. Its last byte runs from A0 to A3 and then A5 and A6, so
// it cannot be worked out from the PageLibraryId value.
constexpr CLSID pageClsid(uint32_t first) {
    return {first, 0x7D44, 0x4E19, {0xA2, 0xB7, 0x51, 0xC0, 0x9E, 0x3D, 0x77, 0x10}};
}

}  // namespace

const PageClassRow kPageClassTable[6] = {
    {PageLibraryId::Info, "hlxqinf", pageClsid(0x3F6C21A0)},
    {PageLibraryId::Config, "hlxqcfg", pageClsid(0x3F6C21A1)},
    {PageLibraryId::Adjust, "hlxqadj", pageClsid(0x3F6C21A2)},
    {PageLibraryId::MultiScreen, "hlxqmul", pageClsid(0x3F6C21A3)},
    {PageLibraryId::Direct3D, "hlxqd3d", pageClsid(0x3F6C21A5)},
    {PageLibraryId::ExtendedVisuals, "hlxqevi", pageClsid(0x3F6C21A6)},
};

const PageClassRow* PageClassOf(PageLibraryId library) {
    for (const PageClassRow& row : kPageClassTable) {
        if (row.library == library) return &row;
    }
    return nullptr;
}

PageLibraryState& Library() {
    static PageLibraryState state{};
    return state;
}

// ---- class factory ----

namespace {

struct PageClassFactory {
    IClassFactory face;
    LONG refs;
};

struct PageShellExt {
    // The order of the faces is part of the object's shape: the property
    // sheet face first, then the initialisation face.
    IShellPropSheetExt sheetFace;
    IShellExtInit initFace;
    LONG refs;
};

PageClassFactory* factoryOf(IClassFactory* self) { return reinterpret_cast<PageClassFactory*>(self); }
PageShellExt* extOfSheet(IShellPropSheetExt* self) { return reinterpret_cast<PageShellExt*>(self); }
// A caller holds the address of initFace, which lies behind sheetFace, so its offset is taken off
// to reach the object; a plain cast would read refs from the wrong place.
PageShellExt* extOfInit(IShellExtInit* self) {
    return reinterpret_cast<PageShellExt*>(reinterpret_cast<char*>(self) - offsetof(PageShellExt, initFace));
}

HRESULT createShellExt(REFIID riid, void** ppv);

HRESULT factoryQueryInterface(IClassFactory* self, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!riid) return E_NOINTERFACE;
    if (IsEqualGUID(*riid, IID_IUnknown) || IsEqualGUID(*riid, IID_IClassFactory)) {
        *ppv = self;
        self->lpVtbl->AddRef(self);
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG factoryAddRef(IClassFactory* self) { return static_cast<ULONG>(++factoryOf(self)->refs); }

ULONG factoryRelease(IClassFactory* self) {
    PageClassFactory* f = factoryOf(self);
    LONG refs = --f->refs;
    if (refs == 0) {
        --Library().objectCount;
        delete f;
    }
    return static_cast<ULONG>(refs);
}

HRESULT factoryCreateInstance(IClassFactory*, IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return createShellExt(riid, ppv);
}

HRESULT factoryLockServer(IClassFactory*, BOOL) { return S_OK; }

constexpr IClassFactoryVtbl kFactoryVtbl = {factoryQueryInterface, factoryAddRef, factoryRelease,
                                            factoryCreateInstance, factoryLockServer};

// ---- the extension object ----

HRESULT extQueryInterface(PageShellExt* ext, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!riid) return E_NOINTERFACE;
    // IUnknown is answered with initFace whichever face was asked, because COM compares that
    // pointer to tell whether two interfaces belong to one object.
    if (IsEqualGUID(*riid, IID_IShellExtInit) || IsEqualGUID(*riid, IID_IUnknown)) {
        *ppv = &ext->initFace;
    } else if (IsEqualGUID(*riid, IID_IShellPropSheetExt)) {
        *ppv = &ext->sheetFace;
    } else {
        return E_NOINTERFACE;
    }
    ++ext->refs;
    return S_OK;
}

ULONG extAddRef(PageShellExt* ext) { return static_cast<ULONG>(++ext->refs); }

ULONG extRelease(PageShellExt* ext) {
    LONG refs = --ext->refs;
    if (refs == 0) {
        --Library().objectCount;
        delete ext;
    }
    return static_cast<ULONG>(refs);
}

HRESULT sheetQueryInterface(IShellPropSheetExt* self, REFIID riid, void** ppv) {
    return extQueryInterface(extOfSheet(self), riid, ppv);
}
ULONG sheetAddRef(IShellPropSheetExt* self) { return extAddRef(extOfSheet(self)); }
ULONG sheetRelease(IShellPropSheetExt* self) { return extRelease(extOfSheet(self)); }

// Turns the page made at process attach into a sheet page. The icon is added here because
// PropertyPageInit sets only PSP_DEFAULT. Without a page, as when createPage gave null, the answer
// is E_FAIL.
HRESULT sheetAddPages(IShellPropSheetExt*, LPFNADDPROPSHEETPAGE addPage, LPARAM lParam) {
    PropertyPage* page = Library().page;
    if (!addPage || !page) return E_FAIL;
    page->psp.dwFlags |= PSP_USEICONID;
    page->psp.pszIcon = MAKEINTRESOURCEA(kPageLibraryVariant.iconId());
    HPROPSHEETPAGE handle = CreatePropertySheetPageA(&page->psp);
    // The sheet owns the handle only once addPage accepts it; a refused one has to be destroyed
    // here or it would leak.
    if (handle && !addPage(handle, lParam)) DestroyPropertySheetPage(handle);
    return S_OK;
}

HRESULT sheetReplacePage(IShellPropSheetExt*, UINT, LPFNADDPROPSHEETPAGE, LPARAM) { return E_FAIL; }

// The initialisation face's IUnknown entries are the other face's.
HRESULT initQueryInterface(IShellExtInit* self, REFIID riid, void** ppv) {
    return extQueryInterface(extOfInit(self), riid, ppv);
}
ULONG initAddRef(IShellExtInit* self) { return extAddRef(extOfInit(self)); }
ULONG initRelease(IShellExtInit* self) { return extRelease(extOfInit(self)); }

// The data object supplies the name as a global block of UTF-16 text. It is stored before
// isOwnDisplay runs, since the ownership tests read it from the library state.
HRESULT initInitialize(IShellExtInit*, const void*, IDataObject* data, HKEY) {
    UINT format = RegisterClipboardFormatA("Display Device");
    if (!data) return E_FAIL;
    FORMATETC request = {static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->lpVtbl->GetData(data, &request, &medium)) || !medium.hGlobal) return E_FAIL;
    const auto* wide = static_cast<const WCHAR*>(GlobalLock(medium.hGlobal));
    PageLibraryState& lib = Library();
    if (wide) {
        // The block's size bounds the name, should the sender leave it unterminated.
        DeviceNameFromWide(wide, GlobalSize(medium.hGlobal) / sizeof(WCHAR), lib.deviceName);
        GlobalUnlock(medium.hGlobal);
    } else {
        lib.deviceName[0] = 0;
    }
    GlobalFree(medium.hGlobal);
    return kPageLibraryVariant.isOwnDisplay() ? S_OK : CLASS_E_CLASSNOTAVAILABLE;
}

constexpr IShellPropSheetExtVtbl kSheetVtbl = {sheetQueryInterface, sheetAddRef, sheetRelease, sheetAddPages,
                                               sheetReplacePage};
constexpr IShellExtInitVtbl kInitVtbl = {initQueryInterface, initAddRef, initRelease, initInitialize};

HRESULT createShellExt(REFIID riid, void** ppv) {
    auto* ext = new (std::nothrow) PageShellExt{{&kSheetVtbl}, {&kInitVtbl}, 0};
    if (!ext) return E_OUTOFMEMORY;
    ++Library().objectCount;
    // A refused interface leaves the object at count 0: it goes at once.
    ++ext->refs;
    HRESULT hr = extQueryInterface(ext, riid, ppv);
    extRelease(ext);
    return hr;
}

}  // namespace

// A new factory starts at count 0 and is raised to 1 for the length of the query. If the query
// succeeds the count goes 1, 2, 1 and the caller holds the last reference; if it is refused it
// goes 1, 0, and the release deletes the factory and takes it off the object count.
HRESULT PageDllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    const PageClassRow* row = PageClassOf(kPageLibraryVariant.library);
    if (!clsid || !row || !IsEqualGUID(*clsid, row->clsid)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) PageClassFactory{{&kFactoryVtbl}, 0};
    if (!factory) return E_OUTOFMEMORY;
    ++Library().objectCount;
    factoryAddRef(&factory->face);
    HRESULT hr = factoryQueryInterface(&factory->face, riid, ppv);
    factoryRelease(&factory->face);
    return hr;
}

HRESULT PageDllCanUnloadNow() { return Library().objectCount == 0 ? S_OK : S_FALSE; }

// beforeStart runs with the module already known, and createPage comes last so that it can use
// lib.resources in its final form.
void PageAppInitInstance(HMODULE module) {
    PageLibraryState& lib = Library();
    lib.module = module;
    lib.resources = module;
    if (kPageLibraryVariant.beforeStart) kPageLibraryVariant.beforeStart();
    // Without a language library the library's own module serves the resources.
    if (HMODULE language = LoadLanguageLibrary()) lib.resources = language;
    lib.page = kPageLibraryVariant.createPage ? kPageLibraryVariant.createPage() : nullptr;
}

void PageAppExitInstance() {
    PageLibraryState& lib = Library();
    // The page goes first, while the module its resources come from is still loaded. The library's
    // own module is not freed, since it was not loaded here.
    if (lib.page && kPageLibraryVariant.destroyPage) kPageLibraryVariant.destroyPage(lib.page);
    lib.page = nullptr;
    if (lib.resources && lib.resources != lib.module) FreeLibrary(lib.resources);
    lib.resources = lib.module;
}

BOOL PageDllMain(HMODULE module, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) PageAppInitInstance(module);
    if (reason == DLL_PROCESS_DETACH) PageAppExitInstance();
    return TRUE;
}

// ---- language libraries ----

HMODULE LoadLanguageLibraryOf(const char* base) {
    char code[6] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, code, sizeof code) <= 0) code[0] = 0;
    char suffix[4];
    // The abbreviation "DES" gives the suffix "deu" and so, for example, hlxqadj.deu; when the
    // locale query fails, the empty code leads to "enu".
    LanguageSuffix(code, suffix);
    std::string name = std::string(base) + ".";
    if (HMODULE language = LoadLibraryA((name + suffix).c_str())) return language;
    return LoadLibraryA((name + "enu").c_str());
}

HMODULE LoadLanguageLibrary() {
    if (kPageLibraryVariant.languageBase) return LoadLanguageLibraryOf(kPageLibraryVariant.languageBase);
    const PageClassRow* row = PageClassOf(kPageLibraryVariant.library);
    return row ? LoadLanguageLibraryOf(row->name) : 0;
}

// ---- the shell's display ----

void DeviceNameFromWide(const WCHAR* wide, size_t wideChars, char out[kDeviceNameMax + 1]) {
    size_t n = 0;
    // The length test stands before wide[n] so that nothing beyond the block is read. At most 127
    // characters are copied, which leaves out[127] for the terminator; a null pointer gives an
    // empty name.
    for (; wide && n < wideChars && n < static_cast<size_t>(kDeviceNameMax) && wide[n]; ++n) {
        out[n] = static_cast<char>(wide[n] & 0xFF);
    }
    out[n] = 0;
}

// ---- ownership ----

bool IsOwnPrimaryDisplay() {
    PageLibraryState& lib = Library();
    // \\.\DISPLAY2 gives ordinal 1; a name without a number gives -2, which differs from the -1
    // that would try every device.
    int ordinal = DisplayOrdinalOf(lib.deviceName);
    return FindDriverKey(DriverKeyFormId::Primary, ordinal, lib.driverKey, sizeof lib.driverKey) == 1;
}

bool IsOwnOrdinalDisplay() {
    PageLibraryState& lib = Library();
    int ordinal = DisplayOrdinalOf(lib.deviceName);
    return FindDriverKey(DriverKeyFormId::Direct3D, ordinal, lib.driverKey, sizeof lib.driverKey) == 1;
}

namespace {

// The display device at enumeration index `index`, when it is attached to the desktop.
bool attachedDevice(int index, DISPLAY_DEVICEA* device) {
    *device = DISPLAY_DEVICEA{};
    device->cb = sizeof *device;
    return index >= 0 && EnumDisplayDevicesA(nullptr, static_cast<DWORD>(index), device, 0) &&
           (device->StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
}

}  // namespace

// Works in two stages. The shell's own display is accepted if it is attached. Otherwise, if
// \\.\DISPLAY1 has a key but is detached and \\.\DISPLAY2 has a key and is attached, the search
// passes over ordinal 0 and ordinal 1 replaces name and key. It ends at that display, so a refusal
// by secondDisplayTest, or a null test, gives false with the state already changed.
bool IsOwnAttachedDisplay(bool (*secondDisplayTest)()) {
    PageLibraryState& lib = Library();
    lib.secondDisplay = 0;
    int index = -1;
    int ordinal = DisplayOrdinalOf(lib.deviceName);
    if (!FindDriverKey(DriverKeyFormId::Adjust, ordinal, lib.driverKey, sizeof lib.driverKey, nullptr, 0, &index)) {
        return false;
    }
    DISPLAY_DEVICEA device;
    if (attachedDevice(index, &device)) return true;
    for (int other = 0; other <= 9; ++other) {
        int otherIndex = -1;
        // Candidates are looked up into a local buffer, so lib.driverKey changes only when one is
        // taken; both buffers are kDriverKeyPathSize bytes, which the whole-array copy needs.
        char key[kDriverKeyPathSize];
        if (!FindDriverKey(DriverKeyFormId::Adjust, other, key, sizeof key, nullptr, 0, &otherIndex)) continue;
        if (!attachedDevice(otherIndex, &device)) continue;
        std::snprintf(lib.deviceName, sizeof lib.deviceName, "%.*s", static_cast<int>(sizeof device.DeviceName),
                      device.DeviceName);
        std::memcpy(lib.driverKey, key, sizeof key);
        lib.secondDisplay = 1;
        return secondDisplayTest ? secondDisplayTest() : false;
    }
    return false;
}

// ---- the private escape ----

int SendDisplayEscape(HDC dc, uint32_t function, uint32_t index, uint32_t payloadLength, const void* payload,
                      uint32_t outputLength, void* output) {
    constexpr int kBadArguments = 6;
    if ((payload && payloadLength == 0) || (!payload && payloadLength != 0)) return kBadArguments;
    if ((output && outputLength == 0) || (!output && outputLength != 0)) return kBadArguments;
    // ExtEscape takes its lengths as int. Subtracting the header size from INT_MAX, rather than
    // adding it to payloadLength, keeps the test itself from wrapping around.
    if (payloadLength > static_cast<uint32_t>(INT_MAX) - sizeof(EscapeHeader) || outputLength > INT_MAX) {
        return kBadArguments;
    }
    // The first field counts the header too: an 8-byte payload gives 24, which is also the size of
    // the request. Both parts are joined because ExtEscape takes a single input block.
    EscapeHeader header{payloadLength + static_cast<uint32_t>(sizeof(EscapeHeader)), function, index, 0};
    std::vector<char> request(sizeof header + payloadLength);
    std::memcpy(request.data(), &header, sizeof header);
    if (payload) std::memcpy(request.data() + sizeof header, payload, payloadLength);
    return ExtEscape(dc, kEscPrivate, static_cast<int>(request.size()), request.data(),
                     static_cast<int>(outputLength), static_cast<LPSTR>(output));
}

}  // namespace pages
