// The display-list compile routines of fixed-size records: one per command
// form, each appending the record of its command (all forms of a command
// append the record of its float form, converted at compile time) and, in
// GL_COMPILE_AND_EXECUTE, performing the command through the context's own
// immediate table by replaying the record just written.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

// Puts the compile routines of this family into a compile template.
void dlFillCompileRoutines(DispatchTable& table);
// Whether `slot`'s cell in the compile template is one of these routines.
bool dlHasFixedCompileRoutine(uint32_t slot);

// The conversions of integer components, by type (exposed for the tests).
float dlNormalizeByte(int8_t c);
float dlNormalizeUbyte(uint8_t c);
float dlNormalizeShort(int16_t c);
float dlNormalizeUshort(uint16_t c);
float dlNormalizeInt(int32_t c);
float dlNormalizeUint(uint32_t c);
