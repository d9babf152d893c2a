// Engine and memory clock reprogramming, and the PLL 10 divider record the
// display driver watches.
#pragma once

#include "miniport/bil/bil.h"

// 1 done (or nothing to do), 0 on a read failure or a bad PLL-table version.
ULONG BilReprogramClocks(BilRecord* r, volatile ULONG* base, ULONG pllOffset, ULONG clockOffset);
