// Text: GDI draws the string into the window's 512 x 32 one-bit bitmap, and
// the set pixels go to OpenGL as a glBitmap.
#pragma once

#include <cstdint>

#include "plugin/gfx_window.h"

// The text bitmap's size; text beyond it is cut.
constexpr int32_t kTextBitmapWidth = 512;
constexpr int32_t kTextBitmapHeight = 32;
constexpr int32_t kTextBitmapRowBytes = kTextBitmapWidth / 8;
constexpr size_t kTextImageBytes = kTextBitmapRowBytes * kTextBitmapHeight;  // 2,048

// Makes the window's memory DC with the text bitmap selected into it, and
// frees them again. Construction and destruction call these.
bool CreateTextBitmap(GfxWindow* w);
void DestroyTextBitmap(GfxWindow* w);

// The glyph of `text` in the window's glyph buffer: `width` x `height`
// pixels, (width + 7) / 8 bytes a row, bottom row first, drawn pixels 1.
struct TextGlyph {
    int32_t width;
    int32_t height;
};
TextGlyph BuildTextBitmap(GfxWindow* w, const char* text);
