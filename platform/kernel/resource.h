// Module resources. A deliverable declares its resources once, as a table of
// rows {type, id, size, data} under the exported name "hlxResourceTable"
// (HLX_RESOURCES); FindResourceA and the user32 loaders read that table from
// the loaded module. A program's own image or a built-in module gets a table
// through platform::RegisterModuleResources.
//
// What each type's data is:
//   RT_BITMAP      a BMP file as written to disk (hlx_embed_files embeds it);
//                  FindResourceA hands out the packed DIB behind the 14-byte
//                  file header, as a bitmap resource holds it.
//   RT_GROUP_ICON  an icon: a BMP file as for RT_BITMAP (the icon's picture).
//   RT_STRING      a terminated string, one row per string id (no bundles of 16).
//   RT_DIALOG      an HlxDialogTemplate (platform/user/dialog.h).
// Names are integer ids (MAKEINTRESOURCEA) or their "#<number>" text form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"

using HRSRC = uint32_t;
using HGLOBAL = uint32_t;

// The module has no resource table.
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

// The resource types this loader knows, as their integer names.
constexpr WORD kRtBitmap = 2;
constexpr WORD kRtIcon = 3;
constexpr WORD kRtDialog = 5;
constexpr WORD kRtString = 6;
constexpr WORD kRtGroupIcon = 14;
#define RT_BITMAP MAKEINTRESOURCEA(kRtBitmap)
#define RT_ICON MAKEINTRESOURCEA(kRtIcon)
#define RT_DIALOG MAKEINTRESOURCEA(kRtDialog)
#define RT_STRING MAKEINTRESOURCEA(kRtString)
#define RT_GROUP_ICON MAKEINTRESOURCEA(kRtGroupIcon)

// One resource of a module.
struct HlxResource {
    WORD type;   // kRt*
    WORD id;
    uint32_t size;  // bytes at `data`
    const void* data;
};
static_assert(sizeof(HlxResource) == 16);

struct HlxResourceTable {
    uint32_t signature;  // kHlxResourceSignature
    uint32_t count;
    const HlxResource* rows;
};

constexpr uint32_t kHlxResourceSignature = 0x53455248;  // "HRES"
#define HLX_RESOURCE_SYMBOL "hlxResourceTable"

// Rows for the table. A bitmap or icon row takes an array hlx_embed_files
// made from a BMP file; a string row a literal; a dialog row a template.
#define HLX_BITMAP_RESOURCE(id, file) HlxResource{kRtBitmap, (id), sizeof(file), (file)}
#define HLX_ICON_RESOURCE(id, file) HlxResource{kRtGroupIcon, (id), sizeof(file), (file)}
#define HLX_STRING_RESOURCE(id, text) HlxResource{kRtString, (id), sizeof(text), (text)}
#define HLX_DIALOG_RESOURCE(id, tmpl) HlxResource{kRtDialog, (id), sizeof(tmpl), &(tmpl)}

// Declares the library's resources from a constexpr array of rows. Use once,
// at namespace scope, in one source of the library.
#define HLX_RESOURCES(rowArray)                                                                      \
    extern "C" __attribute__((visibility("default"), used)) const HlxResourceTable hlxResourceTable = \
        {kHlxResourceSignature, static_cast<uint32_t>(sizeof(rowArray) / sizeof((rowArray)[0])), (rowArray)}

extern "C" {
// The resource of `type` named `name` in `module` (0: the process's image);
// 0 with ERROR_RESOURCE_DATA_NOT_FOUND when the module has no table,
// ERROR_RESOURCE_TYPE_NOT_FOUND when it has no resource of that type,
// ERROR_RESOURCE_NAME_NOT_FOUND when none of that name,
// ERROR_INVALID_HANDLE for a bad module.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// The resource's data handle (valid while the module stays loaded).
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The resource's bytes, read-only; null for a bad handle.
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
}

namespace platform {

// Gives a module without its own table (the program's image, a built-in
// module) a resource table; null takes it away.
void RegisterModuleResources(HMODULE module, const HlxResourceTable* table);

// The resource row found for a handle FindResourceA gave, or null.
const HlxResource* ResourceRow(HRSRC resource);

}  // namespace platform
