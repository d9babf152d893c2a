// Size rules of escape requests: how many bytes a request's input or output
// must have before any handler sees it.
#pragma once

#include <cstdint>

namespace rqm {

// NoneOrAtLeast: absent, or at least n bytes.
enum class Need : uint8_t { Any, Exactly, AtLeast, NoneOrAtLeast };

constexpr bool Meets(Need need, uint32_t want, uint32_t have) {
    switch (need) {
        case Need::Any: return true;
        case Need::Exactly: return have == want;
        case Need::AtLeast: return have >= want;
        case Need::NoneOrAtLeast: return have == 0 || have >= want;
    }
    return false;
}

// A rule that asks for bytes asks for the buffer too.
constexpr bool NeedsBuffer(Need need, uint32_t want) {
    return (need == Need::Exactly || need == Need::AtLeast) && want != 0;
}

}  // namespace rqm
