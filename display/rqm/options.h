// The 52 RQM options, fetched from the miniport by index into the adapter's
// 116-byte option record.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

uint32_t RqmReadOptions(RqmAdapter* adapter, HANDLE device);
// The number in an option text: "0x" hex, leading "0" octal, else decimal;
// anything else 0.
uint32_t RqmParseOptionNumber(const char* text);

}  // namespace rqm
