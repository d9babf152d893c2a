// The program front ends' variant setter as the test build links it: the
// values each call handed over, in call order.
#pragma once

#include <cstdint>

struct VariantCall {
    uint32_t id;
    float values[4];
};
struct VariantLog {
    static constexpr uint32_t kCapacity = 16;
    uint32_t count;  // every call, also those past the capacity
    VariantCall calls[kCapacity];
    void clear() { count = 0; }
};
VariantLog& progVariantLog();
