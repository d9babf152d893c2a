// The pixel format the tests, benchmarks and the main job draw with: the
// first double-buffered RGBA format that draws to a window.
#pragma once

#include "platform/core/win32.h"

namespace hlxtest {

// Its index on `dc`, or 0 when the driver offers none.
int FirstDoubleBufferedRgba(HDC dc);
// Sets it on `dc`: its index, or 0 when there is none or SetPixelFormat
// refuses it.
int SetFirstDoubleBufferedRgba(HDC dc);

}  // namespace hlxtest
