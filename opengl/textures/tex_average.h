// Level averages: one colour summarising a mip level, which the
// completeness check compares across levels. The texel-format rows of the
// 8-bit, packed 16-bit, 32-bit and block layouts carry one.
#pragma once

#include "opengl/textures/texel_format.h"

// Level averages: the interior's w x h texels read from the start of the
// storage, row sums shifted by log2 w and totals by log2 h, stored as four
// bytes in the layout's own units; then the valid flag. A bordered level
// therefore averages its first w x h stored texels.
void texAverageLevelSingle8(TexLevel* level);  // L8, A8, I8: the value in red
void texAverageLevelLa8(TexLevel* level);
void texAverageLevel565(TexLevel* level);
void texAverageLevel4444(TexLevel* level);
void texAverageLevel1555(TexLevel* level);
void texAverageLevelBgra32(TexLevel* level);
void texAverageLevelBgrx32(TexLevel* level);
void texAverageLevelRgba32(TexLevel* level);
void texAverageLevelRgbx32(TexLevel* level);
void texAverageLevelDxt1(TexLevel* level);
void texAverageLevelDxt3(TexLevel* level);
void texAverageLevelDxt5(TexLevel* level);
// Three-byte texels, for a source image briefly standing as the level's storage.
void texAverageLevelBgr24(TexLevel* level);
void texAverageLevelRgb24(TexLevel* level);
