// What a DispatchTable cell holds: any entry point, stored under the one
// procedure type and called back through the slot's own C signature.
#pragma once

#include "include/gl_dispatch.h"

template <typename F>
inline DispatchProc dispCell(F* entry) {
    return reinterpret_cast<DispatchProc>(entry);
}
