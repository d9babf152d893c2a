// The window patch list of the first two generations: command words written
// in window coordinates are logged as they are written and rewritten for the
// window's screen origin and surfaces just before the buffer is submitted.
#pragma once

#include <cstdint>

#include "opengl/gen1/gen1_state.h"

struct GLContext;

// The patch kinds, by the words they cover.
namespace patch {
constexpr uint32_t kColorOffset = 0;
constexpr uint32_t kColorPitch = 1;
constexpr uint32_t kBlitDestination = 2;
constexpr uint32_t kCoordinatePair = 3;
constexpr uint32_t kRectangle = 4;
constexpr uint32_t kViewport = 5;
constexpr uint32_t kClipRect = 6;
constexpr uint32_t kStipple = 7;
constexpr uint32_t kWindowOffset = 8;
constexpr uint32_t kGen2Position = 9;
}  // namespace patch

// Allocates the list (zero-filled) at context creation; false when refused.
bool gen1AllocatePatchList(GLContext* context);
void gen1FreePatchList(GLContext* context);
// The deferred stream's hooks: the side buffer's words are logged in a list
// of their own, so the main stream's records survive the capture, and move
// with the words when they are appended (dropped when the words are).
void gen1BeginDeferredPatches(GLContext* context);
void gen1EndDeferredPatches(GLContext* context);
void gen1DeferredPatchesAppended(GLContext* context, const uint32_t* from, uint32_t words, uint32_t* to);
// Empties the list (a new command buffer starts).
void gen1ResetPatchList(GLContext* context);
// Rewrites the logged words: mode 1 on the main submission, 0 on the second.
uint32_t gen1ApplyWindowPatches(GLContext* context, uint32_t mode);
// The BackendProcs forms of the two.
void gen1ResetPatchListProc(GLContext* context, uint32_t value);
void gen1ApplyWindowPatchesProc(GLContext* context, uint32_t mode, uint32_t a, uint32_t b);

// Whether the drawable is a window shown on the screen, whose words move with it.
bool gen1DrawableOnScreen(const GLContext* context);
// Whether clip words are logged: the always-patch word or an on-screen window.
bool gen1PatchesClipWords(const GLContext* context);

// Room for `words` command words and `patches` records; flushes the buffer
// first when either is short, so that a writer never fills the list.
void gen1ReserveCommandSpace(GLContext* context, uint32_t words, uint32_t patches);
// One register write with its room reserved; nothing is written when the
// command buffer cannot be had.
void gen1WriteRegister(GLContext* context, uint32_t reg, uint32_t value);
// Logs one record.
void gen1LogPatch(GLContext* context, uint32_t kind, uint32_t* word);

// Register-word emitters the first two generations share; each answers
// `out` advanced past what it wrote. The caller has reserved the room.
uint32_t* hwEmitViewport(GLContext* context, uint32_t* out);
uint32_t* hwEmitClipRect(GLContext* context, uint32_t* out);
uint32_t* hwEmitPolygonStipple(GLContext* context, uint32_t* out);
uint32_t* hwEmitWindowOffset(GLContext* context, uint32_t* out);
