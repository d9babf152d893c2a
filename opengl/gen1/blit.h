// The first generation's rectangle moves: the 2D engine's blit, the copy
// drawn by the 3D engine as a textured rectangle, the solid fill of a
// buffer rectangle, and the cache flush that makes what the chip drew
// visible to its own reads.
//
// A request is the shell's CopyRequest: a source and a destination
// SurfaceDesc, each with its `rect`, and the flags below (bit 2, the wait
// for the retrace, belongs to the shell's command blocks).
#pragma once

#include <cstdint>

struct CopyRequest;
struct DrawablePrivate;
struct GLContext;
struct SurfaceDesc;

namespace gen1blit {
constexpr uint32_t kSampleOffset = 0x1;   // offset the source coordinates of a multisampled source
constexpr uint32_t kRestoreState = 0x4;   // the textured copy puts back the registers it changed
constexpr uint32_t kReverseRows = 0x10;   // the destination's rows in the opposite order
}  // namespace gen1blit

// The blit control's format code of a surface kind (0 for a kind the 2D
// engine does not move).
uint32_t gen1BlitFormatCode(int32_t surfaceKind);

// Words a blit of `rows` source rows takes: 18, or 14 + 4 a row reversed.
uint32_t gen1BlitWords(const CopyRequest* request, uint32_t rows);
// Writes the 2D blit of the request at `out` (the caller made the room of
// gen1BlitWords); the end of what it wrote.
uint32_t* gen1BuildBlitPacket(uint32_t* out, const CopyRequest* request);
// The emitBlit word: the blit into the context's command buffer.
bool gen1EmitBlit(GLContext* context, const void* request);

// Writes the textured-rectangle copy at `out`; `sampleMode` is the source's
// multisample mode (3 or 4 move the coordinates by 0.375 or 0.5 with
// kSampleOffset). The end of what it wrote.
uint32_t* gen1BuildTexturedBlitPacket(GLContext* context, uint32_t* out, const CopyRequest* request,
                                      int32_t sampleMode);
// The emitBlitAlt word: the textured copy into the context's command
// buffer, with the state put back under kRestoreState.
bool gen1EmitTexturedBlit(GLContext* context, void* work, const void* request);

// The drawable's copyRect and blitRect words: the copy in a command block
// of its own, outside every context's buffer.
bool gen1ScreenBlitRect(DrawablePrivate* drawable, CopyRequest* request);
bool gen1ScreenTexturedBlitRect(DrawablePrivate* drawable, CopyRequest* request);

// The copyBufferRect word: fills `rectangle` (left, top, right, bottom) of
// `surface` (a DrawableBuffer of `drawable`) with `value` by the 2D engine.
void gen1CopyBufferRect(GLContext* context, void* drawable, void* surface, const int32_t* rectangle, uint32_t value);

// The flushRenderCaches word: the depth and colour caches written back.
void gen1FlushRenderCaches(GLContext* context);
