// Lines and markers: the marker glyphs (types 0-12) as glBitmap takes them.
#pragma once

#include <cstdint>

// Two bytes a row, bottom row first; null for types without a glyph.
const uint8_t* MarkerGlyph(int32_t type);
