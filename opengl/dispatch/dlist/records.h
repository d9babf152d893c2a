// The record format of a display list: one header word (opcode in the low
// half, payload size or the long mark in the high half), then the payload.
// A long record's header is followed by a byte count B of what follows it.
// Records are 4-byte aligned; a variable part is rounded up to whole words
// and its pad bytes are never written.
#pragma once

#include <cstdint>

#include "opengl/dispatch/dlist/replay_table.h"

constexpr uint32_t kDlLongMark = 0x8000;
// Every fixed-size record fits this many bytes (header and byte count
// included), so a writer that keeps kDlHeadroom bytes free behind the cursor
// never tests space before it writes.
constexpr uint32_t kDlSmallRecordLimit = 80;
constexpr uint32_t kDlHeadroom = 84;
// A short record's size field must keep size + 4 below the long mark.
constexpr uint32_t kDlShortPayloadLimit = 32760;

enum DlOpcode : uint16_t {
    kDlCallList = 0,
    kDlCallLists = 1,
    kDlListBase = 2,
    kDlBegin = 3,
    kDlBitmap = 4,
    kDlColor3 = 5,
    kDlColor4 = 6,
    kDlColor4ub = 7,
    kDlEdgeFlag = 8,
    kDlEnd = 9,
    kDlIndex = 10,
    kDlNormal3 = 11,
    kDlRasterPos2 = 12,
    kDlRect = 15,
    kDlTexCoord1 = 16,
    kDlVertex2 = 20,
    kDlClipPlane = 23,
    kDlFogf = 26,
    kDlFogi = 27,
    kDlLightf = 30,
    kDlLighti = 31,
    kDlLightModelf = 32,
    kDlLightModeli = 33,
    kDlMaterialf = 36,
    kDlMateriali = 37,
    kDlPolygonStipple = 40,
    kDlTexParameterf = 43,
    kDlTexParameteri = 44,
    kDlTexImage1D = 45,
    kDlTexImage2D = 46,
    kDlTexEnvf = 47,
    kDlTexEnvi = 48,
    kDlTexGend = 49,
    kDlTexGenf = 50,
    kDlTexGeni = 51,
    kDlMap1 = 73,
    kDlMap2 = 74,
    kDlPixelMapfv = 91,
    kDlPixelMapuiv = 92,
    kDlPixelMapusv = 93,
    kDlDrawPixels = 96,
    kDlPrioritizeTextures = 116,
    kDlTexSubImage1D = 117,
    kDlTexSubImage2D = 118,
    kDlMultiTexCoord1 = 121,
    kDlVertexStream2 = 128,
    kDlNormalStream3 = 131,
    kDlSecondaryColor3 = 132,
    kDlSecondaryColor3ub = 133,
    kDlTexImage3D = 136,
    kDlTexSubImage3D = 137,
    kDlCompressedTexImage3D = 139,
    kDlCompressedTexSubImage1D = 144,
    kDlWeightbv = 145,
    kDlPointParameterf = 155,
    kDlPointParameteri = 156,
    kDlTexBumpParameteriv = 157,
    kDlTexBumpParameterfv = 158,
    kDlSetInvariant = 160,
    kDlVariantbv = 161,
    kDlVertexAttrib4Niv = 177,
    kDlVertexAttrib4Nuiv = 178,
    kDlProgramString = 179,
    kDlSlot659 = 186,
    kDlBeginOcclusionQuery = 192,
    kDlEndOcclusionQuery = 193,
    kDlPackedFirst = 194,
    kDlPackedLast = 205,
    kDlSegmentTest = 206,
    kDlSegmentEnd = 207,
    kDlRegionTest = 208,
    kDlRegionEnd = 209,
    kDlError = 210,
};

// The flags word of an error record's longer form (code, flags): any flag
// makes the record raise GL_INVALID_OPERATION inside glBegin/glEnd.
constexpr uint32_t kDlErrorDrawGuard = 2;

constexpr uint32_t dlShortHeader(uint32_t opcode, uint32_t payloadBytes) { return opcode | payloadBytes << 16; }
constexpr uint32_t dlLongHeader(uint32_t opcode) { return opcode | kDlLongMark << 16; }
// A long record is known by its header alone: no short record's size field
// reaches the mark, so an opcode with short records may also have long ones
// (the pixel maps past a short record's payload).
constexpr bool dlIsLongRecord(uint32_t header) { return header >> 16 == kDlLongMark; }
constexpr uint32_t dlRound4(uint64_t bytes) { return static_cast<uint32_t>((bytes + 3) & ~uint64_t{3}); }

static_assert(dlShortHeader(kDlColor3, 12) == 0x000C0005 && dlLongHeader(kDlPrioritizeTextures) == 0x80000074);
