// Version resources. A deliverable states its version once with
// HLX_VERSION_RESOURCE; the loader reads that record straight from the file
// (no code of the library runs), as Windows reads a DLL's version resource.
// Other files (a host program's executable) get a version through
// platform::RegisterFileVersion.
//
// GetFileVersionInfoA hands out a version block of nodes
//     {WORD length, WORD valueLength, WORD type, key text, pad to 4, value, pad to 4, children}
// rooted at "VS_VERSION_INFO" (value: VS_FIXEDFILEINFO), with the children
// "StringFileInfo\<lang><codepage>\<name>" and "VarFileInfo\Translation".
// Only VerQueryValueA reads it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/types.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileType) == 36);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x3F;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;
constexpr DWORD VFT_DRV = 3;

// The record HLX_VERSION_RESOURCE puts in a deliverable's file. Text fields
// are fixed arrays so the record needs no relocation and can be read from the
// file as it lies there.
struct HlxVersionResource {
    uint32_t signature;  // kHlxVersionSignature
    uint32_t size;       // sizeof(HlxVersionResource)
    uint16_t fileVersion[4];  // major, minor, build, private
    char fileVersionText[64];
    char companyName[64];
    char fileDescription[128];
    char productName[128];
    char productVersionText[64];
};
static_assert(sizeof(HlxVersionResource) == 464);
static_assert(offsetof(HlxVersionResource, fileVersionText) == 16);
static_assert(offsetof(HlxVersionResource, productVersionText) == 400);

constexpr uint32_t kHlxVersionSignature = 0x52455648;  // "HVER"
#define HLX_VERSION_SYMBOL "hlxVersionResource"

// Declares the library's version. Use once, at namespace scope, in one source.
//   HLX_VERSION_RESOURCE("6.14.10.6343", 6, 14, 10, 6343, "KVL Systems Inc.",
//                        "Display driver", "HLX Q", "6.14.10.6343");
#define HLX_VERSION_RESOURCE(fileVersionText, v1, v2, v3, v4, company, description, product,   \
                             productVersionText)                                               \
    extern "C" __attribute__((visibility("default"), used)) const HlxVersionResource           \
        hlxVersionResource = {kHlxVersionSignature, sizeof(HlxVersionResource),               \
                              {v1, v2, v3, v4}, fileVersionText, company, description,         \
                              product, productVersionText}

extern "C" {
// Size of the version block of a file; 0 with ERROR_RESOURCE_TYPE_NOT_FOUND when
// the file has none, ERROR_FILE_NOT_FOUND when there is no such file. `handle`
// (optional) is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
// Copies the version block; FALSE with ERROR_INSUFFICIENT_BUFFER when `size` is
// below the block's size.
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
// Finds a value in a version block: "\" (VS_FIXEDFILEINFO),
// "\VarFileInfo\Translation" (language and code-page words),
// "\StringFileInfo\040904B0\FileVersion" (text; keys compare case-insensitively).
// `*length` is the value's bytes, or its characters with the terminator for text.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length);
}

namespace platform {

// A version for a file that is not a deliverable.
struct FileVersionInfo {
    uint16_t fileVersion[4] = {0, 0, 0, 0};
    uint16_t productVersion[4] = {0, 0, 0, 0};
    DWORD fileType = VFT_APP;
    uint16_t language = 0x0409;
    uint16_t codePage = 0x04B0;
    std::string fileVersionText;
    std::string companyName;
    std::string fileDescription;
    std::string productName;
    std::string productVersionText;
    std::string internalName;
    std::string originalFilename;
};
// Registers (or replaces) the version of a Windows path such as
// "C:\3dsmax5\3dsmax.exe" (matched case-insensitively).
void RegisterFileVersion(const std::string& windowsPath, const FileVersionInfo& info);
void UnregisterFileVersion(const std::string& windowsPath);

}  // namespace platform
