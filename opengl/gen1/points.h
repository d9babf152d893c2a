// The first generation's wide, smooth and sprite points. The chip's
// rasteriser draws one-pixel points only, so a larger point is sent as a
// quad (a four-vertex fan), as a quad textured with the context's
// disc-coverage texture, or as a grid of one-pixel points whose alpha is
// scaled by their share of the disc. Around each such point the chip's
// viewport transform is identity and three raster words are overridden; all
// of them hold their previous values again after the point.
#pragma once

#include <cstdint>

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// The raster-word overrides of a point (OR masks after the cleared bits).
namespace gen1point {
constexpr uint32_t kSetupClear = 1u << 18;
constexpr uint32_t kSetupSet = 0x300001E;
constexpr uint32_t kSetup2Clear = 1u << 16;
constexpr uint32_t kSetup2Set = 0x3;
constexpr uint32_t kSetup2DiscSet = 0x200000;
constexpr uint32_t kEnableClear = 0x1;
constexpr uint32_t kEnableDiscClear = 1u << 29;
constexpr uint32_t kEnableDiscSet = 0x4040;
// The disc texture's unit words (five from 0x721) while a disc is drawn.
constexpr uint32_t kDiscUnitRegister = 0x721;
constexpr uint32_t kDiscUnitWords[5] = {0x11000003, 0x2006640, 0 /* the disc's address */, 0x800800, 0x800071};
// The vertex-format bit of one further (s, t) pair behind each vertex.
constexpr uint32_t kFormatExtraPair = 1u << 10;
}  // namespace gen1point

// One point of one pixel: one inline packet of one point.
void gen1OnePixelPoint(GLContext* context, const SwVertex* vertex);

// The point procedures the picker chooses from (sizes from the context's
// point size, the attenuated size of the host pipeline, or the vertex).
void gen1DrawSquarePoint(GLContext* context, const SwVertex* vertex);
void gen1DrawSmoothPointGrid(GLContext* context, const SwVertex* vertex);
void gen1DrawSmoothPointTextured(GLContext* context, const SwVertex* vertex);
void gen1DrawAttenuatedPoint(GLContext* context, const SwVertex* vertex);
void gen1DrawAttenuatedSmoothPointGrid(GLContext* context, const SwVertex* vertex);
void gen1DrawAttenuatedSmoothPointTextured(GLContext* context, const SwVertex* vertex);
void gen1DrawSpritePoint(GLContext* context, const SwVertex* vertex);
void gen1DrawSmoothSpritePointGrid(GLContext* context, const SwVertex* vertex);
void gen1DrawSmoothSpritePointTextured(GLContext* context, const SwVertex* vertex);
// The host pipeline's point quads (groups of four corners) drawn as
// coverage grids with sprite coordinates.
void gen1DrawSmoothSpriteQuads(GLContext* context, SwVertexBatch* batch);

// The point procedure of the state (null: the state's points are not wide,
// smooth, attenuated or sprites, and the one-pixel procedure serves).
using Gen1PointProc = void (*)(GLContext* context, const SwVertex* vertex);
Gen1PointProc gen1PointProcFor(GLContext* context);
// Whether the disc texture can stand in for the coverage grid.
bool gen1DiscTexturePossible(GLContext* context);
