// What drawable creation asks of the fourth generation: its copy operations
// and constants in the DrawablePrivate.
#pragma once

#include "platform/core/types.h"

struct DrawableRecord;

void gen4FillDeviceCaps(HDC dc, DrawableRecord* record);
