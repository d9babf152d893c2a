/*
 * Writes an RGB buffer to disk as a PNG through libpng. WritePng checks the buffer's size and
 * opens and closes the file, while writeRows does the encoding and turns a libpng error into
 * false. After a failed write the partial file is removed. The error string is set only on
 * failure, and its pointer must not be null.
 */
#include "platform/core/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// libpng reports errors through a long jump: nothing with a destructor may
// live between the setjmp and the calls that can fail.
bool writeRows(FILE* f, uint32_t width, uint32_t height, const uint8_t* rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error in a later call jumps back here with a nonzero value, so this branch also
    // cleans up after failures further down.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Widening y first keeps the offset of a large picture from wrapping at 32 bits.
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
              std::string* error) {
    if (width == 0 || height == 0 || rgb.size() != static_cast<size_t>(width) * height * 3) {
        *error = "the picture has no pixels";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = path + ": cannot write the file (" + std::strerror(errno) + ")";
        return false;
    }
    const bool written = writeRows(f, width, height, rgb.data());
    // fclose flushes buffered data, so a full disk may show up only here.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        *error = path + ": writing the PNG failed";
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
