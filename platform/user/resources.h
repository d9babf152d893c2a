// The user32 side of module resources: strings, bitmaps and icons read from
// a module's resource table (platform/kernel/resource.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/types.h"
#include "platform/kernel/resource.h"
#include "platform/user/window.h"

extern "C" {
// Copies string `id` of `instance` into `buffer` (cut to size - 1 characters,
// terminated); returns the characters copied, 0 when there is no such
// string. With size 0 `buffer` receives a pointer to the read-only string
// itself and the return is its length.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
// A bitmap of 32 bits per pixel made from the RT_BITMAP resource `name` (1,
// 4, 8, 24 or 32 bits per pixel, bottom-up or top-down, uncompressed); 0 with
// ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_RESOURCE_DATA_NOT_FOUND (a DIB this
// loader cannot read).
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
// An icon handle for the RT_GROUP_ICON resource `name` (the same handle for
// repeated loads); 0 with ERROR_RESOURCE_NAME_NOT_FOUND.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
}

namespace platform {

// A packed DIB (BITMAPINFOHEADER, colour table, pixels) decoded to rows of
// 0x00RRGGBB pixels, top row first; false for a header this loader does not
// read or data shorter than the header says.
bool DecodePackedDib(const void* dib, size_t size, int* width, int* height, std::vector<uint32_t>* pixels);
// The picture of an icon LoadIconA gave, as a 32-bit bitmap made for the
// caller (delete it with DeleteObject); 0 for a bad handle.
HBITMAP IconBitmap(HICON icon);

}  // namespace platform
