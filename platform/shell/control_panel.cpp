/*
 * Collects property pages from in-process COM handlers and hands them to PropertySheetA as one
 * sheet. The modeless and the modal entry point both go through loadPanel, which makes a data
 * object for the device name, runs the registered CLSIDs through runHandler and gathers the
 * outcome in a DisplayPanel. The panel keeps modules and extension objects alive while the pages
 * exist, since the pages' code may belong to those modules. Teardown therefore has a fixed order:
 * first the sheet, then the extension objects, then the modules, then the panel.
 */
#include "platform/shell/control_panel.h"

#include <cstring>
#include <new>

#include "platform/core/win32.h"
#include "platform/shell/propsheet.h"

namespace platform::shell {

// ---- the data object ----

namespace {

// The face must stay the first member, because dataOf turns the interface pointer back into the
// object with a plain cast.
struct DisplayDataObject {
    IDataObject face;
    LONG refs;
    std::u16string name;
};

DisplayDataObject* dataOf(IDataObject* self) { return reinterpret_cast<DisplayDataObject*>(self); }

HRESULT dataQueryInterface(IDataObject* self, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!riid || !(IsEqualGUID(*riid, IID_IUnknown) || IsEqualGUID(*riid, IID_IDataObject))) return E_NOINTERFACE;
    *ppv = self;
    ++dataOf(self)->refs;
    return S_OK;
}

ULONG dataAddRef(IDataObject* self) { return static_cast<ULONG>(++dataOf(self)->refs); }

ULONG dataRelease(IDataObject* self) {
    DisplayDataObject* d = dataOf(self);
    // The count is copied because the object, and its refs field with it, may be gone by the
    // return.
    LONG refs = --d->refs;
    if (refs == 0) delete d;
    return static_cast<ULONG>(refs);
}

// Shared by GetData and QueryGetData so that both give the same answer. The order of the tests
// decides which error a request with several mismatches gets.
HRESULT checkFormat(const FORMATETC* f) {
    if (!f) return E_INVALIDARG;
    if (f->cfFormat != RegisterClipboardFormatA(kDisplayDeviceFormat)) return DV_E_FORMATETC;
    if (f->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (f->lindex != -1) return DV_E_LINDEX;
    if (!(f->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return S_OK;
}

HRESULT dataGetData(IDataObject* self, const FORMATETC* format, STGMEDIUM* medium) {
    if (!medium) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    HRESULT hr = checkFormat(format);
    if (FAILED(hr)) return hr;
    const std::u16string& name = dataOf(self)->name;
    // The terminator is copied too: "\\.\DISPLAY1" has 12 characters, so 13 units of 2 bytes make
    // 26.
    size_t bytes = (name.size() + 1) * sizeof(char16_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return E_OUTOFMEMORY;
    void* p = GlobalLock(memory);
    if (!p) {
        GlobalFree(memory);
        return E_OUTOFMEMORY;
    }
    std::memcpy(p, name.c_str(), bytes);
    GlobalUnlock(memory);
    // pUnkForRelease stays null from the clearing above, which leaves freeing the memory to the
    // receiver.
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    return S_OK;
}

HRESULT dataGetDataHere(IDataObject*, const FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }
HRESULT dataQueryGetData(IDataObject*, const FORMATETC* format) { return checkFormat(format); }
HRESULT dataCanonical(IDataObject*, const FORMATETC*, FORMATETC* out) {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
}
HRESULT dataSetData(IDataObject*, const FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }
HRESULT dataEnumFormatEtc(IDataObject*, DWORD, void** e) {
    if (e) *e = nullptr;
    return E_NOTIMPL;
}
HRESULT dataDAdvise(IDataObject*, const FORMATETC*, DWORD, void*, DWORD*) { return E_NOTIMPL; }
HRESULT dataDUnadvise(IDataObject*, DWORD) { return E_NOTIMPL; }
HRESULT dataEnumDAdvise(IDataObject*, void** e) {
    if (e) *e = nullptr;
    return E_NOTIMPL;
}

constexpr IDataObjectVtbl kDataVtbl = {dataQueryInterface, dataAddRef,    dataRelease,       dataGetData,
                                       dataGetDataHere,    dataQueryGetData, dataCanonical,   dataSetData,
                                       dataEnumFormatEtc,  dataDAdvise,   dataDUnadvise,     dataEnumDAdvise};

}  // namespace

IDataObject* CreateDisplayDataObject(const char* deviceName) {
    auto* d = new (std::nothrow) DisplayDataObject{{&kDataVtbl}, 1, {}};
    if (!d) return nullptr;
    // Each byte becomes one UTF-16 unit. The unsigned cast keeps byte 0xE9 at 0x00E9 instead of
    // sign-extending it to 0xFFE9 where char is signed.
    for (const char* p = deviceName ? deviceName : ""; *p; ++p) d->name.push_back(static_cast<unsigned char>(*p));
    return &d->face;
}

// ---- the handlers ----

struct LoadedHandler {
    // Recorded once DllGetClassObject was found, even if a later step failed, so that
    // releaseHandlers can balance the LoadLibraryA.
    HMODULE module;
    IShellExtInit* extension;  // kept while the sheet shows its pages
};

struct DisplayPanel {
    std::vector<HandlerReport> reports;
    std::vector<LoadedHandler> handlers;
    // Handles in the order the handlers added them, which becomes the tab order. The sheet takes
    // the pages over, so the panel does not destroy them.
    std::vector<HPROPSHEETPAGE> pages;
    HWND sheet;
};

namespace {

// The CLSIDs of the registered handlers, in the key's order.
std::vector<std::string> registeredHandlers() {
    std::vector<std::string> out;
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDisplayHandlersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        char name[kRegMaxKeyName + 1];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        GUID g;
        if (GuidFromText(name, &g)) {
            out.push_back(name);
            continue;
        }
        // A named subkey holds the CLSID as its default value.
        HKEY sub = 0;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        char text[64] = {};
        // One byte is held back so that a value stored without its terminator still ends in a zero
        // from the initialiser.
        DWORD type = 0, size = sizeof text - 1;
        if (RegQueryValueExA(sub, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) == ERROR_SUCCESS &&
            type == REG_SZ) {
            // The text is not checked here; runHandler parses it and reports NoClass when it is no
            // CLSID.
            out.push_back(text);
        }
        RegCloseKey(sub);
    }
    RegCloseKey(key);
    return out;
}

// An empty result stands for a missing key, a missing value or a wrong type alike; runHandler
// reports it as NoClass.
std::string serverModule(const std::string& clsid) {
    HKEY key = 0;
    std::string path = "CLSID\\" + clsid + "\\InprocServer32";
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char module[MAX_PATH] = {};
    DWORD type = 0, size = sizeof module - 1;
    LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(module), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    return module;
}

BOOL collectPage(HPROPSHEETPAGE page, LPARAM lParam) {
    auto* panel = reinterpret_cast<DisplayPanel*>(lParam);
    // The limit counts the pages of the whole panel, so the 65th is refused whichever handler
    // offers it.
    if (!page || panel->pages.size() >= 64) return FALSE;
    panel->pages.push_back(page);
    return TRUE;
}

// Runs the COM steps of one handler; its pages join panel->pages.
void runHandler(DisplayPanel* panel, const std::string& clsidText, IDataObject* data) {
    // The stage is moved on before each step is tried, so whichever step fails, the report already
    // names it. The result stays S_OK for the early failures that yield no HRESULT.
    HandlerReport report{clsidText, serverModule(clsidText), HandlerStage::NoClass, S_OK, 0};
    GUID clsid{};
    if (!GuidFromText(clsidText.c_str(), &clsid) || report.module.empty()) {
        panel->reports.push_back(report);
        return;
    }
    report.stage = HandlerStage::NoModule;
    HMODULE module = LoadLibraryA(report.module.c_str());
    auto getClassObject =
        module ? reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(module, "DllGetClassObject")) : nullptr;
    if (!getClassObject) {
        if (module) FreeLibrary(module);
        panel->reports.push_back(report);
        return;
    }
    LoadedHandler loaded{module, nullptr};
    IClassFactory* factory = nullptr;
    report.stage = HandlerStage::NoFactory;
    report.result = getClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(report.result) && factory) {
        report.stage = HandlerStage::NoInstance;
        IShellExtInit* init = nullptr;
        report.result = factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IShellExtInit,
                                                        reinterpret_cast<void**>(&init));
        factory->lpVtbl->Release(factory);
        if (SUCCEEDED(report.result) && init) {
            report.stage = HandlerStage::Declined;
            report.result = init->lpVtbl->Initialize(init, nullptr, data, 0);
            IShellPropSheetExt* ext = nullptr;
            if (SUCCEEDED(report.result)) {
                report.stage = HandlerStage::NoSheetFace;
                report.result = init->lpVtbl->QueryInterface(init, &IID_IShellPropSheetExt,
                                                             reinterpret_cast<void**>(&ext));
            }
            if (SUCCEEDED(report.result) && ext) {
                size_t before = panel->pages.size();
                report.stage = HandlerStage::Added;
                report.result = ext->lpVtbl->AddPages(ext, collectPage, reinterpret_cast<LPARAM>(panel));
                // Counted from the panel itself: 2 pages before and 5 after give 3, even if
                // AddPages then returned a failure.
                report.pagesAdded = static_cast<int>(panel->pages.size() - before);
                ext->lpVtbl->Release(ext);
                // The init reference passes to the panel and keeps the extension alive after ext
                // is released.
                loaded.extension = init;
            } else {
                init->lpVtbl->Release(init);
            }
        }
    }
    panel->handlers.push_back(loaded);
    panel->reports.push_back(report);
}

DisplayPanel* loadPanel(const char* deviceName) {
    auto* panel = new (std::nothrow) DisplayPanel{};
    if (!panel) return nullptr;
    IDataObject* data = CreateDisplayDataObject(deviceName);
    if (!data) {
        delete panel;
        return nullptr;
    }
    for (const std::string& clsid : registeredHandlers()) runHandler(panel, clsid, data);
    data->lpVtbl->Release(data);
    return panel;
}

// Call this after the sheet and its pages are gone, since page callbacks may run code in the
// modules freed here.
void releaseHandlers(DisplayPanel* panel) {
    for (LoadedHandler& h : panel->handlers) {
        if (h.extension) h.extension->lpVtbl->Release(h.extension);
        h.extension = nullptr;
    }
    // A second pass is needed because two CLSIDs may share one module: asked while the other's
    // object still lives, DllCanUnloadNow could refuse.
    for (LoadedHandler& h : panel->handlers) {
        auto canUnload = reinterpret_cast<DllCanUnloadNowProc>(GetProcAddress(h.module, "DllCanUnloadNow"));
        // A module whose objects live on stays loaded, as the shell leaves it.
        if (!canUnload || canUnload() == S_OK) FreeLibrary(h.module);
    }
    panel->handlers.clear();
}

// The header borrows the storage of panel->pages, so that vector must not change until
// PropertySheetA has read it. Without PSH_PROPSHEETPAGE in the flags, phpage is read as an array
// of handles.
PROPSHEETHEADERA panelHeader(DisplayPanel* panel, HWND parent, DWORD flags) {
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    h.dwFlags = flags;
    h.hwndParent = parent;
    h.pszCaption = "Display Properties";
    h.nPages = static_cast<UINT>(panel->pages.size());
    h.phpage = panel->pages.data();
    return h;
}

}  // namespace

DisplayPanel* OpenDisplayPanel(const char* deviceName, HWND parent, HWND* sheet) {
    if (sheet) *sheet = 0;
    DisplayPanel* panel = loadPanel(deviceName);
    if (!panel) return nullptr;
    PROPSHEETHEADERA h = panelHeader(panel, parent, PSH_MODELESS);
    intptr_t window = PropertySheetA(&h);
    // PropertySheetA has already released the pages when it fails, which leaves the handlers and
    // the panel to undo.
    if (window <= 0) {
        releaseHandlers(panel);
        delete panel;
        return nullptr;
    }
    panel->sheet = static_cast<HWND>(window);
    if (sheet) *sheet = panel->sheet;
    return panel;
}

const std::vector<HandlerReport>& DisplayPanelHandlers(const DisplayPanel* panel) { return panel->reports; }

bool DisplayPanelOpen(const DisplayPanel* panel) {
    // OK and Cancel merely hide a modeless sheet, so its window outlives them; the message answers
    // zero once the sheet is marked closed.
    return panel && IsWindow(panel->sheet) && SendMessageA(panel->sheet, PSM_GETCURRENTPAGEHWND, 0, 0) != 0;
}

void CloseDisplayPanel(DisplayPanel* panel) {
    if (!panel) return;
    // Destroying the window runs the pages' PSPCB_RELEASE callbacks, which must still find their
    // modules loaded.
    if (panel->sheet && IsWindow(panel->sheet)) DestroyWindow(panel->sheet);
    releaseHandlers(panel);
    delete panel;
}

intptr_t RunDisplayPanel(const char* deviceName, HWND parent, std::vector<HandlerReport>* report) {
    DisplayPanel* panel = loadPanel(deviceName);
    if (!panel) return -1;
    PROPSHEETHEADERA h = panelHeader(panel, parent, 0);
    intptr_t result = PropertySheetA(&h);
    if (report) *report = panel->reports;
    releaseHandlers(panel);
    delete panel;
    return result;
}

}  // namespace platform::shell
