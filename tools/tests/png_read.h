// Reads a PNG file back as 8-bit RGB, as a picture viewer would.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hlxsim::testing {

struct Png {
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel
};

inline Png readPng(const std::string& path) {
    Png p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return p;
    }
    p.ok = true;
    p.width = image.width;
    p.height = image.height;
    return p;
}

}  // namespace hlxsim::testing
