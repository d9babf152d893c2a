// The information page's own registry key: it only reads, and reads what
// every user may read, so it goes to the registry directly and never
// through the registry pipe.
#pragma once

#include <string>

#include "platform/core/win32.h"

namespace pages::info {

class InfoKey {
public:
    // Texts longer than this (with their zero) read as empty.
    static constexpr DWORD kTextSize = 261;

    explicit InfoKey(HKEY root) : root_(root) {}
    ~InfoKey() { close(); }
    InfoKey(const InfoKey&) = delete;
    InfoKey& operator=(const InfoKey&) = delete;

    // Closes the key it holds, then opens root\subKey; a failure leaves no key.
    bool Open(LPCSTR subKey, REGSAM access);
    // A value's text; empty when it cannot be read.
    std::string ReadText(LPCSTR name);
    // Four bytes into *value; false (and *value untouched) when they cannot be read.
    bool ReadDword(LPCSTR name, DWORD* value);
    // Up to *size bytes; on failure *size becomes 0.
    bool ReadData(LPCSTR name, BYTE* buffer, DWORD* size);

private:
    void close();

    HKEY root_;
    HKEY open_ = 0;
};

}  // namespace pages::info
