// Registry text: the regedit-like form the machine configuration uses for
// registry contents.
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Generic\OpenGL]   ; creates the key
//   "ErrorLog"=dword:00000001
//   "Name"="text with \"escapes\""                 ; REG_SZ, stored with its zero
//   @="default value"
//   "Path"=expand:"%SystemRoot%\\system32"
//   "List"=multi:"a","b"
//   "Blob"=hex:01,02,ff                            ; a trailing ",\" continues the line
//   "Raw"=hex(5):00,00,00,01                       ; any type by number
//   "Big"=qword:0000000100000000
//   "Old"=-                                        ; deletes the value
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Stale]           ; deletes the key and its subkeys
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/types.h"

namespace platform {

struct RegistryTextOp {
    enum class Kind : uint8_t { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    HKEY root = 0;
    std::string path;
    std::string name;  // value name ("" for the default value)
    DWORD type = 0;
    std::vector<uint8_t> data;
    int line = 0;  // where it came from, 1-based
};

// Parses registry text; on failure `error` reads "<fileName>:<line>: <what>".
bool ParseRegistryText(const std::string& text, const std::string& fileName,
                       std::vector<RegistryTextOp>* ops, std::string* error);
// Applies parsed operations through the registry's C++ API.
void ApplyRegistryOps(const std::vector<RegistryTextOp>& ops);
// Parses, then applies only when the whole text is good.
bool ApplyRegistryText(const std::string& text, const std::string& fileName, std::string* error);

// Shared with the machine configuration reader:
// the line without its ';' comment (a ';' inside a quoted string stays);
std::string StripRegistryComment(const std::string& line);
// The text without leading and trailing blanks (spaces, tabs, line ends).
std::string TrimText(const std::string& s);
// whether a section name (the text between the brackets) names a registry key.
bool IsRegistrySectionName(const std::string& section);

}  // namespace platform
