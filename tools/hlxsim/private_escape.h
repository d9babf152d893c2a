// The private escape as a client sends it: the escape header, then the
// function's payload, through ExtEscape on a display DC.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "include/kvl_escape.h"
#include "platform/user/gdi.h"

namespace hlxsim {

// ExtEscape's answer: a queue-server function answers its status XOR
// kQsResultXor; 0 means the escape did not reach the display driver.
inline int32_t PrivateEscape(HDC dc, uint32_t function, const void* payload, uint32_t size, void* out,
                             uint32_t outSize) {
    std::vector<uint8_t> in(sizeof(EscapeHeader) + size);
    const EscapeHeader head{static_cast<uint32_t>(in.size()), function, 0, 0};
    std::memcpy(in.data(), &head, sizeof head);
    if (size) std::memcpy(in.data() + sizeof head, payload, size);
    return ExtEscape(dc, kEscPrivate, static_cast<int>(in.size()), reinterpret_cast<const char*>(in.data()),
                     static_cast<int>(outSize), static_cast<char*>(out));
}

}  // namespace hlxsim
