// The control-panel page libraries' COM exports, as a shell (or anything
// else that loads them) calls them: class objects asked for any class and
// interface, instances made with and without an outer object, faces asked of
// each other, Initialize with data objects that offer the display's name
// well-formed, cut, unterminated, of any display number, in the wrong medium
// or not at all, AddPages with a callback that takes or refuses pages,
// ReplacePage; the pages a callback took are shown in a sheet on the display
// driver and pressed (Apply, OK, Cancel, their own controls) or destroyed
// unshown.
//
// Checked, besides the sanitizers: a failed call leaves its out pointer
// null; a library answers DllCanUnloadNow S_FALSE while the input holds a
// reference to one of its objects, and S_OK once every reference is given back.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_support.h"
#include "fuzz/common/machine_rig.h"
#include "platform/core/current.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/module.h"
#include "platform/shell/com.h"
#include "platform/shell/propsheet.h"
#include "platform/user/user.h"

namespace {

using hlxfuzz::Reader;

constexpr uint32_t kStepsPerInput = 40;

const char* const kLibraries[] = {"hlxqinf", "hlxqadj", "hlxqcfg", "hlxqevi", "hlxqd3d", "hlxqmul"};
// Each library's own class, by the last word of its identifier.
constexpr uint32_t kOwnClass[] = {0x3F6C21A0, 0x3F6C21A2, 0x3F6C21A1, 0x3F6C21A6, 0x3F6C21A5, 0x3F6C21A3};

constexpr CLSID clsid(uint32_t last) {
    return CLSID{last, 0x7D44, 0x4E19, {0xA2, 0xB7, 0x51, 0xC0, 0x9E, 0x3D, 0x77, 0x10}};
}
const CLSID kClasses[] = {clsid(0x3F6C21A0), clsid(0x3F6C21A1), clsid(0x3F6C21A2), clsid(0x3F6C21A3),
                          clsid(0x3F6C21A4), clsid(0x3F6C21A5), clsid(0x3F6C21A6), clsid(0x3F6C21A7)};
const IID kInterfaces[] = {IID_IUnknown, IID_IClassFactory, IID_IShellExtInit, IID_IShellPropSheetExt,
                           IID_IDataObject};

// ---- the data object the input describes ----

struct DataObject {
    IDataObject face;
    std::vector<uint8_t> bytes;  // what the global block holds
    bool fail = false;
    DWORD tymed = TYMED_HGLOBAL;
    bool noBlock = false;
};

DataObject* self(IDataObject* d) { return reinterpret_cast<DataObject*>(d); }

HRESULT dQuery(IDataObject* d, REFIID riid, void** ppv) {
    if (IsEqualGUID(*riid, IID_IUnknown) || IsEqualGUID(*riid, IID_IDataObject)) {
        *ppv = d;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG dAddRef(IDataObject*) { return 2; }
ULONG dRelease(IDataObject*) { return 1; }
HRESULT dGetData(IDataObject* d, const FORMATETC*, STGMEDIUM* medium) {
    DataObject* o = self(d);
    if (o->fail) return DV_E_FORMATETC;
    medium->tymed = o->tymed;
    medium->pUnkForRelease = nullptr;
    medium->hGlobal = 0;
    if (o->noBlock) return S_OK;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, o->bytes.size());
    if (!block) return E_OUTOFMEMORY;
    if (!o->bytes.empty()) {
        void* p = GlobalLock(block);
        std::memcpy(p, o->bytes.data(), o->bytes.size());
        GlobalUnlock(block);
    }
    medium->hGlobal = block;
    return S_OK;
}
HRESULT dNotImpl2(IDataObject*, const FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }
HRESULT dQueryGet(IDataObject* d, const FORMATETC*) { return self(d)->fail ? DV_E_FORMATETC : S_OK; }
HRESULT dCanon(IDataObject*, const FORMATETC*, FORMATETC*) { return E_NOTIMPL; }
HRESULT dSet(IDataObject*, const FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }
HRESULT dEnum(IDataObject*, DWORD, void**) { return E_NOTIMPL; }
HRESULT dAdvise(IDataObject*, const FORMATETC*, DWORD, void*, DWORD*) { return E_NOTIMPL; }
HRESULT dUnadvise(IDataObject*, DWORD) { return E_NOTIMPL; }
HRESULT dEnumAdvise(IDataObject*, void**) { return E_NOTIMPL; }
const IDataObjectVtbl kDataVtbl = {dQuery, dAddRef, dRelease, dGetData, dNotImpl2, dQueryGet,
                                   dCanon, dSet,    dEnum,    dAdvise,  dUnadvise, dEnumAdvise};

void describeData(Reader& r, DataObject* o) {
    o->face.lpVtbl = &kDataVtbl;
    o->fail = r.Below(10) == 0;
    o->noBlock = r.Below(16) == 0;
    o->tymed = r.Below(12) == 0 ? r.U32() : TYMED_HGLOBAL;
    std::string name;
    const char* const names[] = {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY10", "\\\\.\\DISPLAY",
                                 "\\\\.\\display1", "\\\\.\\DISPLAY0", "\\\\.\\DISPLAY4294967297", "DISPLAY1", ""};
    switch (r.Below(6)) {
        case 0: name = std::string(r.Below(300), static_cast<char>('0' + r.Below(75))); break;
        default: name = r.Pick(names); break;
    }
    o->bytes.clear();
    for (char c : name) {
        o->bytes.push_back(static_cast<uint8_t>(c));
        o->bytes.push_back(r.Below(16) == 0 ? r.U8() : 0);
    }
    switch (r.Below(4)) {
        case 0: break;  // unterminated
        case 1: o->bytes.resize(r.Below(static_cast<uint32_t>(o->bytes.size()) + 1)); break;  // cut
        default: o->bytes.insert(o->bytes.end(), {0, 0}); break;
    }
}

// ---- the libraries and what the input holds of them ----

struct Library {
    HMODULE module = 0;
    DllGetClassObjectProc getClassObject = nullptr;
    DllCanUnloadNowProc canUnloadNow = nullptr;
    int references = 0;  // references to its objects the input holds
};

struct Held {
    int library;
    IUnknown* object;
};

struct Input {
    Library libraries[std::size(kLibraries)];
    std::vector<Held> held;
    std::vector<int> loaded;
    std::vector<HPROPSHEETPAGE> pages;
    DataObject data;
};

BOOL takePage(HPROPSHEETPAGE page, LPARAM lParam) {
    auto* in = reinterpret_cast<Input*>(lParam & ~LPARAM(1));
    if (lParam & 1) return FALSE;
    in->pages.push_back(page);
    return TRUE;
}

void hold(Input& in, int library, void* object) {
    in.held.push_back(Held{library, static_cast<IUnknown*>(object)});
    ++in.libraries[library].references;
}

void checkOut(HRESULT hr, void* out, const char* call) {
    if (FAILED(hr) && out) hlxfuzz::Fail("%s failed (%#x) and left its out pointer set", call, static_cast<unsigned>(hr));
    if (SUCCEEDED(hr) && !out) hlxfuzz::Fail("%s succeeded with no object", call);
}

const IID& pickIid(Reader& r, IID* scratch) {
    if (r.Below(8)) return r.Pick(kInterfaces);
    r.Bytes(scratch, sizeof *scratch);
    return *scratch;
}

// Shows the pages the callbacks took in a modeless sheet and presses things.
void showPages(Reader& r, Input& in) {
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_MODELESS | PSH_NOAPPLYNOW * r.Below(2);
    header.pszCaption = "Display Properties";
    header.nPages = static_cast<UINT>(in.pages.size());
    header.phpage = in.pages.data();
    const intptr_t sheet = PropertySheetA(&header);
    hlxfuzz::Trace("sheet of %u pages: %ld", header.nPages, static_cast<long>(sheet));
    in.pages.clear();  // the sheet owns them now, or destroyed them
    if (sheet <= 0) return;
    const HWND window = static_cast<HWND>(sheet);
    for (uint32_t i = 0, n = r.Below(12); i < n; ++i) {
        if (!SendMessageA(window, PSM_GETCURRENTPAGEHWND, 0, 0)) break;
        switch (r.Below(5)) {
            case 0: SendMessageA(window, PSM_PRESSBUTTON, r.Pick({PSBTN_OK, PSBTN_APPLYNOW, PSBTN_CANCEL}), 0); break;
            case 1: SendMessageA(window, PSM_SETCURSEL, r.Below(8), 0); break;
            default: {
                // A control of the page: a click or a notification.
                const HWND page = static_cast<HWND>(SendMessageA(window, PSM_GETCURRENTPAGEHWND, 0, 0));
                const int id = static_cast<int>(1000 + r.Below(80));
                const HWND control = GetDlgItem(page, id);
                const WPARAM code = r.Pick({0u, 1u, 5u, 0x300u, 0x400u});  // clicked, selection, edits
                SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, code), static_cast<LPARAM>(control));
                if (r.Below(3) == 0) SendMessageA(page, WM_HSCROLL, r.Below(9), static_cast<LPARAM>(control));
                break;
            }
        }
        hlxfuzz::CountCalls();
    }
    DestroyWindow(window);
}

void step(Reader& r, Input& in) {
    IID scratchIid;
    switch (r.Below(10)) {
        case 0:
        case 1: {  // a class object, usually of one of the libraries this tree has
            int lib = static_cast<int>(r.Below(std::size(kLibraries)));
            if (r.Below(4) && !in.loaded.empty()) lib = r.Pick(in.loaded);
            Library& l = in.libraries[lib];
            if (!l.getClassObject) return;
            CLSID cls = clsid(kOwnClass[lib]);
            if (r.Below(4) == 0) cls = r.Pick(kClasses);
            else if (r.Below(16) == 0) r.Bytes(&cls, sizeof cls);
            const IID& iid = r.Below(2) ? IID_IClassFactory : pickIid(r, &scratchIid);
            void* out = reinterpret_cast<void*>(0x1234);
            HRESULT hr = l.getClassObject(&cls, &iid, &out);
            hlxfuzz::CountCalls();
            checkOut(hr, out, "DllGetClassObject");
            if (SUCCEEDED(hr)) hold(in, lib, out);
            break;
        }
        case 2:
        case 3:
        case 9: {  // a call on a held object through the face the input thinks it has
            if (in.held.empty()) return;
            const Held h = r.Pick(in.held);
            IUnknown* o = h.object;
            const IID& iid = pickIid(r, &scratchIid);
            // Every face starts with IUnknown's three entries; beyond them the
            // input must know what it holds: ask the object first.
            void* face = nullptr;
            HRESULT hr = o->lpVtbl->QueryInterface(o, &iid, &face);
            hlxfuzz::CountCalls();
            checkOut(hr, face, "QueryInterface");
            if (FAILED(hr)) return;
            hold(in, h.library, face);
            if (IsEqualGUID(iid, IID_IClassFactory)) {
                auto* f = static_cast<IClassFactory*>(face);
                if (r.Below(4) == 0) {
                    // The libraries keep no lock count: a lock does not keep them loaded.
                    if (f->lpVtbl->LockServer(f, r.Below(2)) != S_OK) hlxfuzz::Fail("LockServer refused");
                    return;
                }
                IUnknown outer{};
                void* out = reinterpret_cast<void*>(0x1234);
                const IID& want = r.Below(2) ? (r.Below(2) ? IID_IShellExtInit : IID_IShellPropSheetExt)
                                             : pickIid(r, &scratchIid);
                hr = f->lpVtbl->CreateInstance(f, r.Below(8) == 0 ? &outer : nullptr, &want, &out);
                hlxfuzz::CountCalls();
                checkOut(hr, out, "CreateInstance");
                if (SUCCEEDED(hr)) hold(in, h.library, out);
            } else if (IsEqualGUID(iid, IID_IShellExtInit)) {
                auto* e = static_cast<IShellExtInit*>(face);
                describeData(r, &in.data);
                hr = e->lpVtbl->Initialize(e, nullptr, r.Below(16) ? &in.data.face : nullptr, r.U32());
                hlxfuzz::Trace("Initialize %#x", static_cast<unsigned>(hr));
                hlxfuzz::CountCalls();
            } else if (IsEqualGUID(iid, IID_IShellPropSheetExt)) {
                auto* e = static_cast<IShellPropSheetExt*>(face);
                const LPARAM refuse = r.Below(6) == 0;
                if (r.Below(6) == 0) e->lpVtbl->ReplacePage(e, r.U32(), takePage, reinterpret_cast<LPARAM>(&in) | refuse);
                else hr = e->lpVtbl->AddPages(e, takePage, reinterpret_cast<LPARAM>(&in) | refuse);
                hlxfuzz::Trace("AddPages %#x, %zu pages held", static_cast<unsigned>(hr), in.pages.size());
                hlxfuzz::CountCalls();
            }
            break;
        }
        case 4:
        case 5: {  // give a reference back
            if (in.held.empty()) return;
            const size_t at = r.Below(static_cast<uint32_t>(in.held.size()));
            const Held h = in.held[at];
            in.held.erase(in.held.begin() + static_cast<ptrdiff_t>(at));
            h.object->lpVtbl->Release(h.object);
            --in.libraries[h.library].references;
            hlxfuzz::CountCalls();
            break;
        }
        case 6: {  // the unload question
            const int lib = static_cast<int>(r.Below(std::size(kLibraries)));
            Library& l = in.libraries[lib];
            if (!l.canUnloadNow) return;
            const HRESULT hr = l.canUnloadNow();
            hlxfuzz::CountCalls();
            if (l.references > 0 && hr == S_OK)
                hlxfuzz::Fail("%s may unload while %d of its references are held", kLibraries[lib], l.references);
            break;
        }
        case 7:
            if (!in.pages.empty()) showPages(r, in);
            break;
        case 8:
            if (!in.pages.empty() && r.Below(2)) {
                DestroyPropertySheetPage(in.pages.back());
                in.pages.pop_back();
            }
            break;
    }
}

}  // namespace

std::vector<uint32_t> hlxfuzz::DictionaryWords() {
    const uint32_t codes[] = {0x3F6C21A0, 0x3F6C21A1, 0x3F6C21A2, 0x3F6C21A3, 0x3F6C21A5, 0x3F6C21A6, 0x000214E8,
                              0x000214E9, 0x00000001, 0x0000010E, PSBTN_OK,   PSBTN_APPLYNOW, PSBTN_CANCEL};
    return hlxfuzz::Join(codes, {});
}

namespace {

// The shell's process and the libraries it has loaded live for the whole
// run, as a control panel's do: loading a library again puts its code at new
// addresses, and the sanitizer keeps every stack it records through it, so a
// run that reloads grows until it runs out of mappings.

struct Shell {
    std::unique_ptr<hlxfuzz::InputProcess> process;
    Library libraries[std::size(kLibraries)];
    std::vector<int> loaded;
};

void openShell(Shell& shell) {
    shell.process = std::make_unique<hlxfuzz::InputProcess>("C:\\WINDOWS\\system32\\rundll32.exe");
    platform::ScopedProcess as(shell.process->pid());
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
        Library& l = shell.libraries[i];
        l.module = LoadLibraryA(kLibraries[i]);
        if (!l.module) continue;
        l.getClassObject = reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(l.module, "DllGetClassObject"));
        l.canUnloadNow = reinterpret_cast<DllCanUnloadNowProc>(GetProcAddress(l.module, "DllCanUnloadNow"));
        if (!l.getClassObject || !l.canUnloadNow) hlxfuzz::Fail("%s lacks its exports", kLibraries[i]);
        shell.loaded.push_back(static_cast<int>(i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool up = false;
    static Shell shell;
    if (!up) {
        std::string why;
        if (!hlxfuzz::StartDisplayDriver(false, &why)) {
            std::fprintf(stderr, "fuzz: the display driver did not come up: %s\n", why.c_str());
            std::abort();
        }
        up = true;
    }
    hlxfuzz::StartInput();
    if (!shell.process) openShell(shell);
    Reader r(data, size);
    auto in = std::make_unique<Input>();
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
        in->libraries[i] = shell.libraries[i];
        in->libraries[i].references = 0;
    }
    in->loaded = shell.loaded;
    {
        platform::ScopedProcess as(shell.process->pid());
        for (uint32_t i = 0; i < kStepsPerInput && !r.done(); ++i) step(r, *in);
        for (HPROPSHEETPAGE page : in->pages) DestroyPropertySheetPage(page);
        in->pages.clear();
        // Every reference back.
        for (const Held& h : in->held) {
            h.object->lpVtbl->Release(h.object);
            --in->libraries[h.library].references;
        }
        in->held.clear();
        for (size_t i = 0; i < std::size(kLibraries); ++i) {
            Library& l = in->libraries[i];
            if (l.module && l.canUnloadNow() != S_OK)
                hlxfuzz::Fail("%s will not unload with every reference given back", kLibraries[i]);
        }
    }
    return 0;
}
