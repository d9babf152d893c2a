// The pixel-transfer operations as span stages (scale and bias, the colour
// maps, index shift and offset, the index and stencil maps, depth scale and
// bias), and the builders of the lookup tables that do a whole transfer of
// an unsigned-byte value in one lookup.
//
// The colour stages take components in [0, 1] in the order of their source
// format and write RGBA spans in the colour buffer's units; a component the
// format lacks takes the transferred default colour (validation's).
#pragma once

#include "opengl/textures/pixel_state.h"
#include "opengl/textures/pixel_xfer.h"

void pixTransferRGBA(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferABGR(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferBGRA(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferRGB(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferBGR(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferRed(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferGreen(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferBlue(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferAlpha(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferLuminance(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferLuminanceAlpha(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
void pixTransferLuminanceAlphaPair(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
// The colour stage of a source format; null for a format without one.
PixSpanProc pixFindColorTransferStage(GLenum format);

// Depth: scaled, biased and held in [0, 1].
void pixTransferDepth(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
// Stencil indices: shift, offset and, with GL_MAP_STENCIL, S_TO_S.
void pixTransferStencil(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
// Colour indices: shift, offset and, with GL_MAP_COLOR, I_TO_I for an index
// destination; for an RGBA destination the I_TO_R..I_TO_A maps.
void pixTransferIndex(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);

// Each builder allocates its tables on first use, fills them from the
// current transfer and sets its valid flag. Without memory it records
// GL_OUT_OF_MEMORY once, leaves no table and answers false: the transfer
// then runs through the stages above.
bool pixBuildRgbaModifyTables(GLContext* context, PixelLookupTables* tables);
bool pixBuildIndexModifyTable(GLContext* context, PixelLookupTables* tables);
bool pixBuildIndexToRgbaTables(GLContext* context, PixelLookupTables* tables);

// The index shift as it applies to values of `bits` bits: a positive shift
// beyond them is taken modulo 32 and held to them.
int32_t pixEffectiveIndexShift(int32_t shift, int32_t bits);
