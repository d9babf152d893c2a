// The queue server's escape decoding: the private escape's functions
// 0x600000-0x60FFFF and the older escape numbers 0xF000-0xF00B.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

// Private-escape door: `in` and `out` are the bytes after the escape header;
// returns the escape's answer.
int32_t RqmEscape(RqmAdapter* adapter, void* client, uint32_t function, uint32_t inSize, const void* in,
                  uint32_t outSize, void* out);
// Escapes 0xF000-0xF00B.
int32_t RqmQsEscape(RqmAdapter* adapter, void* client, uint32_t escape, const void* in, uint32_t inSize, void* out,
                    uint32_t outSize);

}  // namespace rqm
