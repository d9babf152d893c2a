// What drawable creation asks of the first generation: its block of copy
// operations and constants in the DrawablePrivate, and the page-flip
// register words (also used by the second and third generations).
#pragma once

#include <cstdint>

#include "platform/core/types.h"

struct DrawableRecord;
struct DrawablePrivate;

void gen1FillDrawableRecord(HDC dc, DrawableRecord* record);
// Writes the page-flip register words at `block` (register, value pairs);
// the end of what it wrote.
uint32_t* gen1BuildSwapRegisterWords(DrawablePrivate* drawable, uint32_t* block);
