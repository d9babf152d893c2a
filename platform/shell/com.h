// The component-object records the shell and its extensions share: result
// codes, interface identifiers and the interface tables of IUnknown,
// IClassFactory, IDataObject, IShellExtInit and IShellPropSheetExt.
//
// An interface is a record whose first word points at its table of
// functions; every function takes the interface pointer first. An object
// that offers several interfaces holds one such word per face, and each
// face's IUnknown entries reach the same object.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/core/types.h"
#include "platform/kernel/resource.h"

// ---- results ----
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
constexpr HRESULT DV_E_LINDEX = static_cast<HRESULT>(0x80040068u);
constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID*;
using REFCLSID = const CLSID*;

inline bool IsEqualGUID(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The interfaces' identifiers.
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IShellPropSheetExt = {0x000214E9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex, 38 characters and
// the terminator), the form the registry keys of classes use.
void GuidToText(const GUID& guid, char text[39]);
// Reads that form (any case, braces required); false for anything else.
bool GuidFromText(const char* text, GUID* guid);

// ---- data transfer ----
using CLIPFORMAT = WORD;

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;

struct FORMATETC {
    CLIPFORMAT cfFormat;
    void* ptd;  // target device: none here
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
static_assert(offsetof(FORMATETC, ptd) == 8);
static_assert(offsetof(FORMATETC, dwAspect) == 16);
static_assert(offsetof(FORMATETC, lindex) == 20);
static_assert(offsetof(FORMATETC, tymed) == 24);
static_assert(sizeof(FORMATETC) == 32);

struct IUnknown;

struct STGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;         // TYMED_HGLOBAL: memory the receiver frees
    IUnknown* pUnkForRelease;
};
static_assert(offsetof(STGMEDIUM, hGlobal) == 4);
static_assert(offsetof(STGMEDIUM, pUnkForRelease) == 8);

// ---- interfaces ----
struct IUnknownVtbl {
    HRESULT (*QueryInterface)(IUnknown* self, REFIID riid, void** ppv);
    ULONG (*AddRef)(IUnknown* self);
    ULONG (*Release)(IUnknown* self);
};
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

struct IClassFactory;
struct IClassFactoryVtbl {
    HRESULT (*QueryInterface)(IClassFactory* self, REFIID riid, void** ppv);
    ULONG (*AddRef)(IClassFactory* self);
    ULONG (*Release)(IClassFactory* self);
    HRESULT (*CreateInstance)(IClassFactory* self, IUnknown* outer, REFIID riid, void** ppv);
    HRESULT (*LockServer)(IClassFactory* self, BOOL lock);
};
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

// Only GetData and QueryGetData are used here; the other entries keep the
// table's order and answer E_NOTIMPL.
struct IDataObject;
struct IDataObjectVtbl {
    HRESULT (*QueryInterface)(IDataObject* self, REFIID riid, void** ppv);
    ULONG (*AddRef)(IDataObject* self);
    ULONG (*Release)(IDataObject* self);
    HRESULT (*GetData)(IDataObject* self, const FORMATETC* format, STGMEDIUM* medium);
    HRESULT (*GetDataHere)(IDataObject* self, const FORMATETC* format, STGMEDIUM* medium);
    HRESULT (*QueryGetData)(IDataObject* self, const FORMATETC* format);
    HRESULT (*GetCanonicalFormatEtc)(IDataObject* self, const FORMATETC* in, FORMATETC* out);
    HRESULT (*SetData)(IDataObject* self, const FORMATETC* format, STGMEDIUM* medium, BOOL release);
    HRESULT (*EnumFormatEtc)(IDataObject* self, DWORD direction, void** enumerator);
    HRESULT (*DAdvise)(IDataObject* self, const FORMATETC* format, DWORD flags, void* sink, DWORD* connection);
    HRESULT (*DUnadvise)(IDataObject* self, DWORD connection);
    HRESULT (*EnumDAdvise)(IDataObject* self, void** enumerator);
};
struct IDataObject {
    const IDataObjectVtbl* lpVtbl;
};

struct IShellExtInit;
struct IShellExtInitVtbl {
    HRESULT (*QueryInterface)(IShellExtInit* self, REFIID riid, void** ppv);
    ULONG (*AddRef)(IShellExtInit* self);
    ULONG (*Release)(IShellExtInit* self);
    // folder: the item list of the folder (none for a control panel).
    HRESULT (*Initialize)(IShellExtInit* self, const void* folder, IDataObject* data, HKEY programKey);
};
struct IShellExtInit {
    const IShellExtInitVtbl* lpVtbl;
};

struct PropSheetPage;
using HPROPSHEETPAGE = PropSheetPage*;
// Adds one page to the sheet being built; FALSE refuses it (the caller then
// destroys the page).
using LPFNADDPROPSHEETPAGE = BOOL (*)(HPROPSHEETPAGE page, LPARAM lParam);

struct IShellPropSheetExt;
struct IShellPropSheetExtVtbl {
    HRESULT (*QueryInterface)(IShellPropSheetExt* self, REFIID riid, void** ppv);
    ULONG (*AddRef)(IShellPropSheetExt* self);
    ULONG (*Release)(IShellPropSheetExt* self);
    HRESULT (*AddPages)(IShellPropSheetExt* self, LPFNADDPROPSHEETPAGE addPage, LPARAM lParam);
    HRESULT (*ReplacePage)(IShellPropSheetExt* self, UINT pageId, LPFNADDPROPSHEETPAGE replace, LPARAM lParam);
};
struct IShellPropSheetExt {
    const IShellPropSheetExtVtbl* lpVtbl;
};

// The exports an in-process server offers.
using DllGetClassObjectProc = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);
using DllCanUnloadNowProc = HRESULT (*)();
