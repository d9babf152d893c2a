// PNG files of 8-bit RGB pictures: the one writer of the pictures of the
// screen, hlxsim's and an application's (HLX_SCREENSHOT).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Writes `rgb` (width x height pixels, 3 bytes each, top row first) to `path`;
// false with the reason in `error`.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
              std::string* error);

}  // namespace platform
