// Records the system OpenGL library and an OpenGL driver exchange through the
// Drv* entry points: the pixel-format and layer-plane descriptions, and the
// signatures of the entry points themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"
#include "platform/core/types.h"

// The pixel-format description (40 bytes).
struct PixelFormatDescriptor {
    // The two 16-bit fields and the 32-bit flags fill bytes 0 to 7, so the byte fields start at
    // offset 8 with no padding. By Windows convention nSize holds the structure's own size, 40
    // here.
    uint16_t nSize, nVersion;
    uint32_t dwFlags;
    // Each colour channel is a width and a shift: 8 red bits with a shift of 16 occupy mask
    // 0xFF0000 of a pixel. The order is part of the binary layout. These twenty bytes run from
    // offset 8 to 27, which leaves the next 32-bit field aligned at 28.
    uint8_t iPixelType, cColorBits, cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits,
        cBlueShift, cAlphaBits, cAlphaShift, cAccumBits, cAccumRedBits, cAccumGreenBits,
        cAccumBlueBits, cAccumAlphaBits, cDepthBits, cStencilBits, cAuxBuffers, iLayerType,
        bReserved;
    uint32_t dwLayerMask, dwVisibleMask, dwDamageMask;
};
// Both sides read this record as raw memory, so a field added, resized or moved must fail the
// build here. The sum is 8 + 20 + 3 * 4 = 40.
static_assert(sizeof(PixelFormatDescriptor) == 40);
static_assert(offsetof(PixelFormatDescriptor, iPixelType) == 8);
// A check in the middle of the byte run catches two swapped or dropped neighbours that the total
// size alone could miss.
static_assert(offsetof(PixelFormatDescriptor, cDepthBits) == 23);
static_assert(offsetof(PixelFormatDescriptor, bReserved) == 27);
static_assert(offsetof(PixelFormatDescriptor, dwLayerMask) == 28);

// The layer-plane description (32 bytes).
struct LayerPlaneDescriptor {
    uint16_t nSize, nVersion;
    uint32_t dwFlags;
    // Same twenty-byte run as in PixelFormatDescriptor, except that offset 26 holds iLayerPlane
    // instead of iLayerType.
    uint8_t iPixelType, cColorBits, cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits,
        cBlueShift, cAlphaBits, cAlphaShift, cAccumBits, cAccumRedBits, cAccumGreenBits,
        cAccumBlueBits, cAccumAlphaBits, cDepthBits, cStencilBits, cAuxBuffers, iLayerPlane,
        bReserved;
    // A single 32-bit value ends the record, giving 28 + 4 = 32 bytes. It matters only when
    // dwFlags has LPD_TRANSPARENT.
    uint32_t crTransparent;
};
static_assert(sizeof(LayerPlaneDescriptor) == 32);
static_assert(offsetof(LayerPlaneDescriptor, iLayerPlane) == 26);
static_assert(offsetof(LayerPlaneDescriptor, crTransparent) == 28);

// Single-bit values for PixelFormatDescriptor::dwFlags, combined with OR and tested with AND; a
// double-buffered window format for OpenGL has 0x1 | 0x4 | 0x20 = 0x25.
constexpr uint32_t PFD_DOUBLEBUFFER = 0x1;
constexpr uint32_t PFD_STEREO = 0x2;
constexpr uint32_t PFD_DRAW_TO_WINDOW = 0x4;
constexpr uint32_t PFD_DRAW_TO_BITMAP = 0x8;
constexpr uint32_t PFD_SUPPORT_GDI = 0x10;
constexpr uint32_t PFD_SUPPORT_OPENGL = 0x20;
constexpr uint32_t PFD_GENERIC_FORMAT = 0x40;
constexpr uint32_t PFD_NEED_PALETTE = 0x80;
constexpr uint32_t PFD_NEED_SYSTEM_PALETTE = 0x100;
constexpr uint32_t PFD_SWAP_EXCHANGE = 0x200;
constexpr uint32_t PFD_SWAP_COPY = 0x400;
constexpr uint32_t PFD_SWAP_LAYER_BUFFERS = 0x800;
constexpr uint32_t PFD_GENERIC_ACCELERATED = 0x1000;
// LayerPlaneDescriptor flags.
constexpr uint32_t LPD_SHARE_DEPTH = 0x40;
// The LPD values reuse bits that mean something else in a pixel format: 0x80 is also
// PFD_NEED_PALETTE, so test each set only against its own record's dwFlags.
constexpr uint32_t LPD_SHARE_STENCIL = 0x80;
constexpr uint32_t LPD_SHARE_ACCUM = 0x100;
constexpr uint32_t LPD_TRANSPARENT = 0x1000;
// Values for iPixelType, not bits: compare for equality, since RGBA is zero and an AND test would
// never match it.
constexpr uint8_t PFD_TYPE_RGBA = 0;
constexpr uint8_t PFD_TYPE_COLORINDEX = 1;

using DHGLRC = uint32_t;
using HGLRC = uint32_t;
// The library's callback that takes a new DispatchTable for the thread.
using SetProcTableCallback = void (*)(const DispatchTable* table);

// The driver's exports, with the library's signatures.
using DrvValidateVersionProc = BOOL (*)(ULONG version);
using DrvGetProcAddressProc = void* (*)(LPCSTR name);
using DrvCreateContextProc = DHGLRC (*)(HDC dc);
using DrvCreateLayerContextProc = DHGLRC (*)(HDC dc, int layer);
using DrvDeleteContextProc = BOOL (*)(DHGLRC context);
using DrvSetContextProc = const DispatchTable* (*)(HDC dc, DHGLRC context, SetProcTableCallback callback);
using DrvReleaseContextProc = BOOL (*)(DHGLRC context);
using DrvShareListsProc = BOOL (*)(DHGLRC first, DHGLRC second);
using DrvCopyContextProc = BOOL (*)(DHGLRC source, DHGLRC destination, UINT mask);
using DrvDescribePixelFormatProc = LONG (*)(HDC dc, LONG index, ULONG bytes, PixelFormatDescriptor* pfd);
using DrvSetPixelFormatProc = BOOL (*)(HDC dc, LONG index);
using DrvSwapBuffersProc = BOOL (*)(HDC dc);
using DrvDescribeLayerPlaneProc = BOOL (*)(HDC dc, int pixelFormat, int layer, UINT bytes,
                                           LayerPlaneDescriptor* descriptor);
using DrvSetLayerPaletteEntriesProc = int (*)(HDC dc, int layer, int start, int count, const uint32_t* colours);
using DrvGetLayerPaletteEntriesProc = int (*)(HDC dc, int layer, int start, int count, uint32_t* colours);
using DrvRealizeLayerPaletteProc = BOOL (*)(HDC dc, int layer, BOOL realize);
using DrvSwapLayerBuffersProc = BOOL (*)(HDC dc, UINT planes);

// The make-current-read pair reached through DispatchTable cells 470 and 471.
using MakeContextCurrentProc = BOOL (*)(HDC draw, HDC read, DHGLRC context);
using GetCurrentReadDCProc = HDC (*)();
