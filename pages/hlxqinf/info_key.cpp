/*
 * Reads registry values through one key handle at a time; Open replaces the handle, and while none
 * is held a read reports failure.
 */
#include "pages/hlxqinf/info_key.h"

namespace pages::info {

// Zeroing the handle lets Open and the destructor both call this without closing a key twice.
void InfoKey::close() {
    if (open_) RegCloseKey(open_);
    open_ = 0;
}

bool InfoKey::Open(LPCSTR subKey, REGSAM access) {
    close();
    HKEY key = 0;
    if (RegOpenKeyExA(root_, subKey, 0, access, &key) != ERROR_SUCCESS) return false;
    open_ = key;
    return true;
}

std::string InfoKey::ReadText(LPCSTR name) {
    char text[kTextSize] = {};
    DWORD size = sizeof text;
    if (!open_ || RegQueryValueExA(open_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
                      ERROR_SUCCESS)
        return std::string();
    // A value stored without its zero still ends inside the buffer.
    text[size < kTextSize ? size : kTextSize - 1] = '\0';
    return std::string(text);
}

// The stored type is not asked for, so a four-byte binary value passes as well; another size
// fails.
bool InfoKey::ReadDword(LPCSTR name, DWORD* value) {
    DWORD read = 0;
    DWORD size = sizeof read;
    if (!open_ || RegQueryValueExA(open_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) !=
                      ERROR_SUCCESS ||
        size != sizeof read)
        return false;
    *value = read;
    return true;
}

bool InfoKey::ReadData(LPCSTR name, BYTE* buffer, DWORD* size) {
    if (!open_ || RegQueryValueExA(open_, name, nullptr, nullptr, buffer, size) != ERROR_SUCCESS) {
        *size = 0;
        // The zeroed size keeps a caller from using the larger size that a too small buffer
        // reports.
        return false;
    }
    return true;
}

}  // namespace pages::info
