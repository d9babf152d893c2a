// What drawable creation asks of the second generation: its block of copy
// operations and constants in the DrawablePrivate.
#pragma once

#include "platform/core/types.h"

struct DrawableRecord;

void gen2FillScreenProcs(HDC dc, DrawableRecord* record);
