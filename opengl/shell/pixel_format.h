// The driver's list of accelerated pixel formats: built from six templates
// chosen by the desktop depth, the depth-buffer options and the adapter,
// expanded into buffering, swap-copy, accumulation and overlay variants.
#pragma once

#include <cstdint>

#include "include/gl_icd.h"
#include "platform/core/types.h"

struct PixelFormatEntry {
    PixelFormatDescriptor pfd;
    uint32_t samples;
    uint32_t pbufferOnly;
};

// Number of formats (rebuilding the list when needed); with `out` and a
// 0-based index inside the list, copies that entry. An index outside the
// list gives 0 with `out`, else the count. 0 also means no formats.
int32_t icdDescribePixelFormat(HDC dc, PixelFormatDescriptor* out, int32_t index);
// The samples and pbuffer-only words of format `index` (1-based), 0 outside the list.
void icdPixelFormatExtras(int32_t index, PixelFormatEntry* entry);
// Append to the list (each call again): four pbuffer-only formats on a 16-bit
// desktop; six multisample formats on a generation-3 adapter.
void icdAddPbufferFormats(HDC dc);
void icdAddMultisampleFormats(HDC dc);
// Forgets the list so that the next describe rebuilds it (not on NT 4).
void icdDropPixelFormats();

enum PixelFormatTemplate : uint8_t { kT0, kT1, kT2, kT3, kT4, kT5 };

struct PixelFormatVariant {
    bool shared;
    bool accumulation;
    bool doubleBuffered;
    bool swapCopy;
    bool overlay;
};
// One entry from a template for the given desktop depth and masks.
void icdBuildPixelFormat(PixelFormatEntry* entry, PixelFormatTemplate tmpl, uint32_t desktopDepth,
                         uint32_t redMask, uint32_t greenMask, uint32_t blueMask, const PixelFormatVariant& v);
// The template list of a depth mode and desktop depth (16 or 32); returns its length.
uint32_t icdTemplateList(uint32_t depthMode, bool perfSet, uint32_t desktopDepth, PixelFormatTemplate out[2]);

// The process's list (freed and rebuilt as a whole), its length, whether
// the next describe rebuilds it, and the desktop depth it was built for.
extern PixelFormatEntry* pixelFormats;
extern int32_t pixelFormatCount;
extern bool pixelFormatsStale;
extern uint32_t lastDesktopDepth;
