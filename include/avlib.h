// Records AVLib shares with the outside multimedia drivers and with the
// miniport's private request. Records that carry routine pointers or
// addresses are native 64-bit records in their documented field order; the
// size words the library checks are stamps the caller writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace avlib {

// NTSTATUS values AVLib answers outside drivers with.
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusUnsuccessful = 0xC0000001u;
constexpr uint32_t kStatusInvalidParameter = 0xC000000Du;
constexpr uint32_t kStatusNotSupported = 0xC00000BBu;
constexpr uint32_t kStatusNoContext = 0xC00000C2u;

// IOCTL 0x23212C's buffer: a wire record with 32-bit pointer words (the
// caller's memory lies below 4 GiB).
struct PrivateRequestBlock {
    uint32_t command;
    uint32_t inputSize;
    uint32_t input;
    uint32_t outputSize;
    uint32_t output;
};
static_assert(sizeof(PrivateRequestBlock) == 20);
static_assert(offsetof(PrivateRequestBlock, output) == 16);

}  // namespace avlib
