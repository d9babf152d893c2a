// What drawable creation asks of the third generation: its block of copy
// operations and constants in the DrawablePrivate, and the display value
// its back end keeps.
#pragma once

#include "platform/core/types.h"

struct DrawableRecord;

void gen3FillSurfaceProcs(HDC dc, DrawableRecord* record);
