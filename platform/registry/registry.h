// The registry: one machine-wide tree of keys and typed values, shared by every
// simulated process. User-mode code reaches it through the advapi32 functions
// below (opened keys are per-process handles); the kernel-side stand-ins and
// test fixtures use the C++ API in namespace platform, which bypasses access
// checks as kernel code does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/types.h"

struct FILETIME;  // last-write times are not kept; callers get zero

using REGSAM = DWORD;
using PHKEY = HKEY*;

// The predefined roots. They are fixed values, not handle-table rows.
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;

// RegCreateKeyExA options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest key-name component and value name, in characters.
constexpr DWORD kRegMaxKeyName = 255;
constexpr DWORD kRegMaxValueName = 16383;

// Every function returns a Win32 error code (ERROR_SUCCESS on success) and
// leaves the thread's last error alone, as advapi32 does.
extern "C" {
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM access, void* security, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegCloseKey(HKEY key);
LONG RegFlushKey(HKEY key);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD cbData);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD cbData);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Fails with ERROR_ACCESS_DENIED while the key has subkeys.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Subkeys enumerate in name order (case-insensitive), values in creation order.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD cchClass, FILETIME* lastWriteTime);
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD cchName);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD cchValueName, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD cbData);
// Lengths exclude the terminating zero; value lengths are in bytes.
LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                      LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptor,
                      FILETIME* lastWriteTime);
}

namespace platform {

// Paths below use backslashes, relative to a predefined root; a leading
// backslash is tolerated and an empty path names the root itself. Names
// compare case-insensitively and keep the case they were created with.

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;  // exactly the stored bytes
};

// Creates the key and any missing intermediate keys; false only for a bad root
// or a malformed path.
bool RegistryCreateKey(HKEY root, const std::string& path);
bool RegistryKeyExists(HKEY root, const std::string& path);
// Setters create the key when missing.
bool RegistrySetValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                      const void* data, size_t size);
bool RegistrySetDword(HKEY root, const std::string& path, const std::string& name, DWORD value);
// Stored with its terminating zero, as REG_SZ (or REG_EXPAND_SZ).
bool RegistrySetString(HKEY root, const std::string& path, const std::string& name,
                       const std::string& value, DWORD type = REG_SZ);
// Each string zero-terminated, then one more zero.
bool RegistrySetMultiString(HKEY root, const std::string& path, const std::string& name,
                            const std::vector<std::string>& values);
bool RegistrySetBinary(HKEY root, const std::string& path, const std::string& name,
                       const std::vector<uint8_t>& bytes);

std::optional<RegistryValue> RegistryGetValue(HKEY root, const std::string& path,
                                              const std::string& name);
// A REG_DWORD of exactly four bytes; anything else is absent.
std::optional<DWORD> RegistryGetDword(HKEY root, const std::string& path, const std::string& name);
// A REG_SZ or REG_EXPAND_SZ, cut at its first zero.
std::optional<std::string> RegistryGetString(HKEY root, const std::string& path,
                                             const std::string& name);
// The raw bytes of a value of any type.
std::optional<std::vector<uint8_t>> RegistryGetBinary(HKEY root, const std::string& path,
                                                      const std::string& name);

bool RegistryDeleteValue(HKEY root, const std::string& path, const std::string& name);
// Deletes a key with everything below it; false when it does not exist. Open
// handles on the deleted keys then see ERROR_KEY_DELETED.
bool RegistryDeleteTree(HKEY root, const std::string& path);

// Names of the direct subkeys (name order) and of the values (creation order).
std::vector<std::string> RegistrySubkeys(HKEY root, const std::string& path);
std::vector<std::string> RegistryValueNames(HKEY root, const std::string& path);

// Keys (not counting the root) and values below a key.
struct RegistryCounts {
    size_t keys = 0;
    size_t values = 0;
};
RegistryCounts RegistryCount(HKEY root, const std::string& path = "");

// "HKEY_LOCAL_MACHINE" for the predefined roots, nullptr otherwise.
const char* RegistryRootName(HKEY root);
// Parses a root name: "HKEY_LOCAL_MACHINE" or "HKLM" (any case), and so on.
bool RegistryParseRootName(const std::string& name, HKEY* root);
// Splits a kernel path ("\Registry\Machine\System\...", "\Registry\User\...")
// into a root and a path below it.
bool RegistrySplitKernelPath(const std::string& kernelPath, HKEY* root, std::string* path);

// Empties every root. Open handles see ERROR_KEY_DELETED afterwards.
void RegistryClear();

}  // namespace platform
