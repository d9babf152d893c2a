/*
 * Searches a device context's pixel formats in index order for the first that suits, and
 * optionally sets it.
 */
#include "opengl/tests/pixel_format_pick.h"

#include "platform/opengl32/opengl32.h"

namespace hlxtest {

int FirstDoubleBufferedRgba(HDC dc) {
    PixelFormatDescriptor pfd{};
    // DescribePixelFormat returns the highest format index, so this call serves for the count; 0
    // skips the loop.
    const int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
    const uint32_t wanted = PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    for (int i = 1; i <= count; ++i) {
        if (!DescribePixelFormat(dc, i, sizeof pfd, &pfd)) continue;
        // All three flags must be present, not just one of them.
        if ((pfd.dwFlags & wanted) == wanted && pfd.iPixelType == PFD_TYPE_RGBA) return i;
    }
    return 0;
}

int SetFirstDoubleBufferedRgba(HDC dc) {
    const int index = FirstDoubleBufferedRgba(dc);
    if (!index) return 0;
    PixelFormatDescriptor pfd{};
    if (!DescribePixelFormat(dc, index, sizeof pfd, &pfd) || !SetPixelFormat(dc, index, &pfd)) return 0;
    return index;
}

}  // namespace hlxtest
