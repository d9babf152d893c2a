// The page libraries' COM surface: exports, class factory, the extension
// object's two faces, Initialize and AddPages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "pages/common/framework.h"
#include "pages/common/page.h"
#include "pages/tests/test_library.h"
#include "platform/testing/test_machine.h"

namespace {

using pages::Library;
using pages::testing::Controls;
using pages::testing::ResetLibrary;

// Drives a page library through its COM surface by calling straight through the C-style vtables. A
// test gets a class factory from the library's export, creates the extension object from it, and
// then works on that object's initialisation face or its sheet face. What comes back through the
// calls is checked together with the global state behind Library() and Controls(), such as the
// object count, the stored device name and the ownership calls. That state is shared by all tests,
// so it is reset around each test and again for each table row. References have to balance inside
// a row, because the object count and the unload answer are part of what is checked.
constexpr CLSID kOwnClsid = {0x3F6C21A0, 0x7D44, 0x4E19, {0xA2, 0xB7, 0x51, 0xC0, 0x9E, 0x3D, 0x77, 0x10}};
// Differs from kOwnClsid in the last digit of the first field alone, so a comparison that skips
// any part of the identifier would take it for the library's own.
constexpr CLSID kOtherClsid = {0x3F6C21A1, 0x7D44, 0x4E19, {0xA2, 0xB7, 0x51, 0xC0, 0x9E, 0x3D, 0x77, 0x10}};
// Anything a call must overwrite.
void* const kJunk = reinterpret_cast<void*>(0x1234);

// The machine is declared before the process, so it is built first and destroyed last, and the
// process has a machine under it for its whole life.
struct FrameworkTest : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    void SetUp() override { ResetLibrary(); }
    void TearDown() override { ResetLibrary(); }

    // Hands the caller one reference, which the caller must release or the object count stays
    // above zero. The check is an EXPECT because gtest's ASSERT macros need a function that
    // returns void.
    IClassFactory* factory() {
        void* p = nullptr;
        EXPECT_EQ(pages::PageDllGetClassObject(&kOwnClsid, &IID_IClassFactory, &p), S_OK);
        return static_cast<IClassFactory*>(p);
    }
    // Creates the extension and drops the factory at once, so the single reference left belongs to
    // the caller. A later Release that returns 0 therefore proves that no other reference was
    // kept.
    IShellExtInit* extension() {
        IClassFactory* f = factory();
        void* p = nullptr;
        EXPECT_EQ(f->lpVtbl->CreateInstance(f, nullptr, &IID_IShellExtInit, &p), S_OK);
        f->lpVtbl->Release(f);
        return static_cast<IShellExtInit*>(p);
    }
};

// One row per COM edge case: the call, its result, whether the out pointer
// is null afterwards and the library's object count once the test's own
// references are gone.
struct ComCase {
    const char* name;
    // Finds *out preset to kJunk. A row whose call has no out parameter must set it to null
    // itself, or the loop would take 0x1234 for an object and call Release through it.
    std::function<HRESULT(FrameworkTest&, void** out)> call;
    HRESULT result;
    // False means the call handed out a reference, which the loop then releases.
    bool outNull;
};

const ComCase kComCases[] = {
    {"other CLSID",
     [](FrameworkTest&, void** out) { return pages::PageDllGetClassObject(&kOtherClsid, &IID_IClassFactory, out); },
     CLASS_E_CLASSNOTAVAILABLE, true},
    {"factory for IUnknown",
     [](FrameworkTest&, void** out) { return pages::PageDllGetClassObject(&kOwnClsid, &IID_IUnknown, out); }, S_OK,
     false},
    {"factory for an interface it lacks",
     [](FrameworkTest&, void** out) { return pages::PageDllGetClassObject(&kOwnClsid, &IID_IShellExtInit, out); },
     E_NOINTERFACE, true},
    {"aggregation",
     [](FrameworkTest& t, void** out) {
         IClassFactory* f = t.factory();
         // Its vtable pointer is null, so the factory has to refuse on the mere presence of an
         // outer object, without calling it. The interface asked for is IUnknown, the one COM
         // allows with aggregation, so the refusal cannot come from the interface.
         IUnknown outer{};
         HRESULT hr = f->lpVtbl->CreateInstance(f, &outer, &IID_IUnknown, out);
         f->lpVtbl->Release(f);
         return hr;
     },
     CLASS_E_NOAGGREGATION, true},
    {"instance for the class factory interface",
     [](FrameworkTest& t, void** out) {
         IClassFactory* f = t.factory();
         // The factory and the extension are separate objects: an instance does not answer for the
         // interface its factory has.
         HRESULT hr = f->lpVtbl->CreateInstance(f, nullptr, &IID_IClassFactory, out);
         f->lpVtbl->Release(f);
         return hr;
     },
     E_NOINTERFACE, true},
    {"instance for the sheet face",
     [](FrameworkTest& t, void** out) {
         IClassFactory* f = t.factory();
         HRESULT hr = f->lpVtbl->CreateInstance(f, nullptr, &IID_IShellPropSheetExt, out);
         f->lpVtbl->Release(f);
         return hr;
     },
     S_OK, false},
    {"LockServer",
     [](FrameworkTest& t, void** out) {
         IClassFactory* f = t.factory();
         HRESULT hr = f->lpVtbl->LockServer(f, TRUE);
         // S_OK is 0, so the combined value stays S_OK just when both calls returned it. The lock
         // is taken and given back, as the loop expects the library to be unloadable afterwards.
         hr |= f->lpVtbl->LockServer(f, FALSE);
         f->lpVtbl->Release(f);
         *out = nullptr;
         return hr;
     },
     S_OK, true},
    {"ReplacePage",
     [](FrameworkTest& t, void** out) {
         IShellExtInit* init = t.extension();
         IShellPropSheetExt* sheet = nullptr;
         init->lpVtbl->QueryInterface(init, &IID_IShellPropSheetExt, reinterpret_cast<void**>(&sheet));
         // The callback would accept any page, so E_FAIL is the method's own answer and not a
         // refusal passed on.
         HRESULT hr = sheet->lpVtbl->ReplacePage(sheet, 0, [](HPROPSHEETPAGE, LPARAM) { return TRUE; }, 0);
         sheet->lpVtbl->Release(sheet);
         init->lpVtbl->Release(init);
         *out = nullptr;
         return hr;
     },
     E_FAIL, true},
};

TEST_F(FrameworkTest, ComEdgeCases) {
    for (const ComCase& c : kComCases) {
        SCOPED_TRACE(c.name);
        ResetLibrary();
        process.run([&] {
            // Starts as junk so that a failing call which leaves the pointer untouched is caught:
            // the failing rows expect null, not the old value.
            void* out = kJunk;
            EXPECT_EQ(c.call(*this, &out), c.result);
            EXPECT_EQ(out == nullptr, c.outNull);
            // Works for the factory and for either face, since every COM vtable starts with
            // QueryInterface, AddRef and Release.
            auto* object = static_cast<IUnknown*>(out);
            if (object) {
                // In the row that asks the factory for IUnknown the object held here is the
                // factory itself, so a factory keeps the library loaded just as an extension does.
                EXPECT_EQ(pages::PageDllCanUnloadNow(), S_FALSE);
                object->lpVtbl->Release(object);
            }
            // Whatever happened, nothing lives on once the caller let go.
            EXPECT_EQ(Library().objectCount, 0);
            EXPECT_EQ(pages::PageDllCanUnloadNow(), S_OK);
        });
    }
}

TEST_F(FrameworkTest, BothFacesAreOneObject) {
    process.run([&] {
        IShellExtInit* init = extension();
        IShellPropSheetExt* sheet = nullptr;
        ASSERT_EQ(init->lpVtbl->QueryInterface(init, &IID_IShellPropSheetExt, reinterpret_cast<void**>(&sheet)), S_OK);
        EXPECT_NE(static_cast<void*>(sheet), static_cast<void*>(init));
        // The sheet face comes first in the object, the initialisation face after it.
        EXPECT_EQ(reinterpret_cast<char*>(init) - reinterpret_cast<char*>(sheet), static_cast<ptrdiff_t>(sizeof(void*)));
        void* unknown = nullptr;
        ASSERT_EQ(sheet->lpVtbl->QueryInterface(sheet, &IID_IUnknown, &unknown), S_OK);
        // COM identifies an object by its IUnknown pointer. Asking the sheet face must lead to the
        // initialisation face, although the sheet face is the one at the start of the object.
        EXPECT_EQ(unknown, static_cast<void*>(init));
        // One count for both faces: 3 references now.
        EXPECT_EQ(sheet->lpVtbl->AddRef(sheet), 4u);
        // The reference was added through the sheet face and is dropped through the other one: 4
        // becomes 3. The releases below take it to 2, 1 and 0.
        EXPECT_EQ(init->lpVtbl->Release(init), 3u);
        // Counts objects, not references: it is 1 while three references are held.
        EXPECT_EQ(Library().objectCount, 1);
        static_cast<IUnknown*>(unknown)->lpVtbl->Release(static_cast<IUnknown*>(unknown));
        sheet->lpVtbl->Release(sheet);
        EXPECT_EQ(pages::PageDllCanUnloadNow(), S_FALSE);
        EXPECT_EQ(init->lpVtbl->Release(init), 0u);
        EXPECT_EQ(pages::PageDllCanUnloadNow(), S_OK);
    });
}

// ---- Initialize ----

// A data object answering GetData as its test says.
struct ScriptedData {
    // Must stay the first member, because scriptedGetData casts the interface pointer back to the
    // whole structure. The test also fills the first four members by position, so their order
    // matters.
    IDataObject face;
    std::u16string name;
    HRESULT answer = S_OK;
    // Makes GetData report success and global memory while the handle stays null.
    bool nullHandle = false;
    FORMATETC asked{};
    int calls = 0;
};

HRESULT scriptedGetData(IDataObject* self, const FORMATETC* f, STGMEDIUM* medium) {
    auto* d = reinterpret_cast<ScriptedData*>(self);
    ++d->calls;
    // Recorded before the scripted failure is returned, so the request can be checked in the
    // failing rows too.
    d->asked = *f;
    *medium = STGMEDIUM{};
    if (FAILED(d->answer)) return d->answer;
    medium->tymed = TYMED_HGLOBAL;
    if (d->nullHandle) return S_OK;
    // Two bytes for each character and for the terminator: the 12 characters of \\.\DISPLAY2 need
    // (12 + 1) * 2 = 26 bytes.
    size_t bytes = (d->name.size() + 1) * 2;
    medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(medium->hGlobal), d->name.c_str(), bytes);
    GlobalUnlock(medium->hGlobal);
    return S_OK;
}

HRESULT unusedQi(IDataObject*, REFIID, void**) { return E_NOINTERFACE; }
// Stands in for both AddRef and Release. The data object lives on the test's stack, so no count
// decides its life.
ULONG unusedRef(IDataObject*) { return 1; }

// The entries follow IDataObject's method order: the three of IUnknown, then GetData. The rest are
// null, so Initialize can get its data through GetData alone.
const IDataObjectVtbl kScriptedVtbl = {unusedQi, unusedRef, unusedRef, scriptedGetData, nullptr, nullptr,
                                       nullptr,  nullptr,   nullptr,   nullptr,         nullptr, nullptr};

// Turns each byte into one 16-bit character, which is right for the ASCII names used here.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST_F(FrameworkTest, InitializeTakesTheDeviceNameAndAsksOwnership) {
    struct Case {
        const char* name;
        std::u16string device;
        HRESULT answer;
        bool nullHandle;
        bool own;
        // E_FAIL also serves the ownership check below as the sign that no name arrived, so a
        // refused display must have a different code.
        HRESULT result;
        // The stored name after the call. It stays in place even when the ownership test then
        // refuses the display.
        std::string kept;
    };
    const std::string longName = "\\\\.\\DISPLAY1" + std::string(200, 'x');
    // The long name has 12 + 200 = 212 characters, of which 127 are kept. In the low byte row the
    // character 0x0131 is cut to 0x31, the digit 1, and with the 1 after it the name ends in 11.
    const Case cases[] = {
        {"own display", Wide("\\\\.\\DISPLAY2"), S_OK, false, true, S_OK, "\\\\.\\DISPLAY2"},
        {"another driver's display", Wide("\\\\.\\DISPLAY3"), S_OK, false, false, CLASS_E_CLASSNOTAVAILABLE,
         "\\\\.\\DISPLAY3"},
        {"long name cut to 127", Wide(longName), S_OK, false, true, S_OK, longName.substr(0, 127)},
        {"only the low byte of each character", std::u16string(u"\\\\.\\DISPLAY\u01311"), S_OK, false, true, S_OK,
         "\\\\.\\DISPLAY11"},
        {"GetData fails", Wide("\\\\.\\DISPLAY1"), E_FAIL, false, true, E_FAIL, ""},
        {"no memory handed", Wide("\\\\.\\DISPLAY1"), S_OK, true, true, E_FAIL, ""},
    };
    process.run([&] {
        // Registering the same format name again gives the same number, so this can be compared
        // with what the library asked for.
        UINT format = RegisterClipboardFormatA("Display Device");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ResetLibrary();
            Controls().ownDisplay = c.own;
            ScriptedData data{{&kScriptedVtbl}, c.device, c.answer, c.nullHandle};
            IShellExtInit* init = extension();
            EXPECT_EQ(init->lpVtbl->Initialize(init, nullptr, &data.face, 0), c.result);
            EXPECT_EQ(Library().deviceName, c.kept);
            EXPECT_EQ(data.calls, 1);
            EXPECT_EQ(data.asked.cfFormat, format);
            EXPECT_EQ(data.asked.ptd, nullptr);
            EXPECT_EQ(data.asked.dwAspect, DVASPECT_CONTENT);
            EXPECT_EQ(data.asked.lindex, -1);
            EXPECT_EQ(data.asked.tymed, TYMED_HGLOBAL);
            // The ownership test runs only once a name arrived.
            EXPECT_EQ(Controls().ownershipCalls, c.result == E_FAIL ? 0 : 1);
            init->lpVtbl->Release(init);
        }
        ResetLibrary();
        IShellExtInit* init = extension();
        // Without a data object there is nothing to ask, and Initialize has to fail without
        // touching the null pointer.
        EXPECT_EQ(init->lpVtbl->Initialize(init, nullptr, nullptr, 0), E_FAIL);
        init->lpVtbl->Release(init);
    });
}

// ---- AddPages ----

struct AddPagesTest : FrameworkTest {
    pages::PropertyPage page{};
    // Static, because the callbacks are plain function pointers without access to the fixture. The
    // counts outlive a test, so each row sets them back to 0.
    static inline int released = 0;
    static inline int offered = 0;
    // PSPCB_RELEASE comes when a page is destroyed, which makes it the witness for a refused page.
    // The nonzero return lets a page be created on PSPCB_CREATE.
    static UINT pageCallback(HWND, UINT message, PROPSHEETPAGEA*) {
        if (message == PSPCB_RELEASE) ++released;
        return 1;
    }
    // Trades the initialisation face for the sheet face of the same object. The first reference is
    // released after the second is taken, so the object survives and the caller owns one
    // reference.
    IShellPropSheetExt* sheetFace() {
        IShellExtInit* init = extension();
        IShellPropSheetExt* sheet = nullptr;
        init->lpVtbl->QueryInterface(init, &IID_IShellPropSheetExt, reinterpret_cast<void**>(&sheet));
        init->lpVtbl->Release(init);
        return sheet;
    }
};

TEST_F(AddPagesTest, PageCarriesTheIconAndARefusedPageIsDestroyed) {
    static HPROPSHEETPAGE taken = nullptr;
    struct Case {
        const char* name;
        LPFNADDPROPSHEETPAGE callback;
        bool hasPage;
        HRESULT result;
        int offeredPages;
        int releasedPages;
    };
    // A refused page still gives S_OK: it is offered once and then destroyed, hence one release.
    // Without a callback or a page nothing is offered and nothing is destroyed.
    const Case cases[] = {
        {"accepted", [](HPROPSHEETPAGE p, LPARAM) { ++offered; taken = p; return TRUE; }, true, S_OK, 1, 0},
        {"refused", [](HPROPSHEETPAGE, LPARAM) { ++offered; return FALSE; }, true, S_OK, 1, 1},
        {"no callback", nullptr, true, E_FAIL, 0, 0},
        {"no page", [](HPROPSHEETPAGE, LPARAM) { ++offered; return TRUE; }, false, E_FAIL, 0, 0},
    };
    process.run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ResetLibrary();
            Controls().icon = 131;
            offered = released = 0;
            taken = nullptr;
            page = pages::PropertyPage{};
            page.psp.dwSize = sizeof page.psp;
            // PSP_USEICONID is left out here, so finding it after the call proves that AddPages
            // set it.
            page.psp.dwFlags = PSP_USECALLBACK;
            page.psp.pfnCallback = pageCallback;
            Library().page = c.hasPage ? &page : nullptr;
            IShellPropSheetExt* sheet = sheetFace();
            EXPECT_EQ(sheet->lpVtbl->AddPages(sheet, c.callback, 0), c.result);
            EXPECT_EQ(offered, c.offeredPages);
            EXPECT_EQ(released, c.releasedPages);
            if (c.result == S_OK) {
                EXPECT_TRUE(page.psp.dwFlags & PSP_USEICONID);
                EXPECT_EQ(page.psp.pszIcon, MAKEINTRESOURCEA(131));
            }
            // An accepted page belongs to the taker, so the test destroys it. This comes after the
            // released count was compared, as it adds a release of its own.
            if (taken) {
                EXPECT_TRUE(DestroyPropertySheetPage(taken));
            }
            sheet->lpVtbl->Release(sheet);
        }
    });
}

// ---- the shell's display ----

TEST(DeviceNameFromWide, StopsAtTheBlockEnd) {
    // An unterminated name in a block of 5 characters.
    const char16_t wide[5] = {u'A', u'B', u'C', u'D', u'E'};
    char out[pages::kDeviceNameMax + 1];
    // Fills the buffer with a visible character, so a missing terminator would show as z
    // characters after ABCDE.
    std::memset(out, 'z', sizeof out);
    pages::DeviceNameFromWide(wide, 5, out);
    EXPECT_STREQ(out, "ABCDE");
}

}  // namespace
