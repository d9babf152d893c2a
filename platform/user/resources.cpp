// Strings, bitmaps and icons from a module's resource table.
#include "platform/user/resources.h"

#include "platform/core/lasterror.h"

int LoadStringA(HINSTANCE, UINT, LPSTR buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}
HBITMAP LoadBitmapA(HINSTANCE, LPCSTR) { return 0; }
HICON LoadIconA(HINSTANCE, LPCSTR) { return 0; }

namespace platform {
bool DecodePackedDib(const void*, size_t, int*, int*, std::vector<uint32_t>*) { return false; }
HBITMAP IconBitmap(HICON) { return 0; }
}  // namespace platform
