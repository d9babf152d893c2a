// The pages' registry access. The pages keep their settings under
// HKEY_LOCAL_MACHINE, which an ordinary user may not change; so each call
// here either goes to the registry itself or, in proxy mode, travels as one
// RegistryPipeMessage to the registry-proxy service, which carries it out.
// The client functions take the arguments of the registry functions they
// stand for and return a Win32 result code; an unreachable service shows as
// 1 with no outputs written (open and create still null their handle).
#pragma once

#include <string>

#include "include/registry_pipe.h"
#include "platform/core/win32.h"
#include "platform/kernel/pipe.h"

namespace pages {

// Proxy mode: one flag per page library and process. Nothing but
// DecideRegistryProxyMode sets it, and nothing clears it.
extern bool gRegistryProxyMode;

// The pages' test at dialog start: opens HKLM "System" with KEY_ALL_ACCESS
// directly; when that fails, every later registry call of the library, reads
// included, goes through the pipe.
void DecideRegistryProxyMode();

// In proxy mode, names of more than 2,047 characters and data of more than
// 2,048 bytes do not fit the message: ERROR_INVALID_PARAMETER, nothing sent.
// Buffer sizes are cut to 2,048 (the caller's size words too), and a reply's
// lengths are cut to what was asked, so nothing lands past a caller's buffer.
LONG RegClientOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Class, options and security attributes are not sent in proxy mode.
LONG RegClientCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                          void* security, PHKEY result, LPDWORD disposition);
LONG RegClientCloseKey(HKEY key);
LONG RegClientEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved, LPDWORD type,
                        LPBYTE data, LPDWORD cbData);
LONG RegClientSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
LONG RegClientEnumKey(HKEY key, DWORD index, LPSTR name, DWORD cchName);
// In proxy mode the value's type is not returned.
LONG RegClientQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData);
LONG RegClientDeleteValue(HKEY key, LPCSTR name);
LONG RegClientDeleteKey(HKEY key, LPCSTR subKey);

// Deletes parent\subkey with everything below it, as far as it can: 1 when
// the key itself went, else 0. Every step goes through the client.
int DeleteTree(HKEY parent, LPCSTR subKey);

// A key object over the client: a root and at most one open subkey.
class RegistryKey {
public:
    // The text buffers of EnumKey and GetString; longer texts fail.
    static constexpr DWORD kTextSize = 261;
    // The setters' answer when no key is open.
    static constexpr LONG kNoKeyOpen = ERROR_PATH_NOT_FOUND;

    explicit RegistryKey(HKEY root) : root_(root) {}
    virtual ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Closes the open key, then opens root\subKey; the result code.
    LONG Open(LPCSTR subKey, REGSAM access);
    // Closes the open key, then creates or opens root\subKey with
    // KEY_ALL_ACCESS: REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY, 0 on failure.
    DWORD Create(LPCSTR subKey);
    // Closes the open key, then deletes root\subKey's tree: 1 or 0.
    int DeleteKey(LPCSTR subKey);
    // The open key's subkey at `index`; empty past the last one, with no key
    // open, or on any failure.
    std::string EnumKey(DWORD index);
    // A value's text; empty with no key open or on failure.
    std::string GetString(LPCSTR name);
    // 1 when exactly four bytes were read into `value`, else 0.
    int GetDword(LPCSTR name, DWORD* value);
    // A REG_SZ of strlen(text) + 1 bytes.
    LONG SetString(LPCSTR name, LPCSTR text);
    LONG SetDword(LPCSTR name, DWORD value);
    LONG SetBinary(LPCSTR name, const void* bytes, DWORD length);

    HKEY root() const { return root_; }
    HKEY openKey() const { return open_; }

private:
    void close();

    HKEY root_;
    HKEY open_ = 0;
};

}  // namespace pages
