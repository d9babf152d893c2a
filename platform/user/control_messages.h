// The halves of message parameters, as controls and dialogs pack them. The
// messages themselves and their records are in notify.h.
#pragma once

#include <cstdint>

#include "platform/core/types.h"
#include "platform/user/notify.h"

#define LOWORD(l) (static_cast<WORD>(static_cast<uintptr_t>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<uintptr_t>(l) >> 16) & 0xFFFF))
#define MAKEWPARAM(low, high) \
    (static_cast<WPARAM>((static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16)))
#define MAKELPARAM(low, high) \
    (static_cast<LPARAM>((static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16)))
#define MAKELONG(low, high) \
    (static_cast<LONG>((static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16)))
