// Building and destroying a GLContext, and the shell's PlatformProcs words
// that process attach and the drawables reach it through.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;
struct WindowSystemProcs;
struct PixelFormatRecord;
struct DrawablePrivate;

// Builds a context for the record in table->owner; null on failure, with
// everything acquired so far released again, newest first.
GLContext* icdCreateGLContext(const WindowSystemProcs* table, const PixelFormatRecord* format);
// The context's destroyProc: releases what the context owns. Always true.
bool icdDestroyGLContext(GLContext* context);
// Bytes of the context block (largest layout of the four generations).
size_t icdContextLayoutSize();
// Largest per-texture hardware state of the four generations.
size_t icdTextureHwStateSize();

// Reads display value `id` from the display driver on the drawable's DC, or
// on a screen DC when there is no drawable; false when it does not answer.
bool icdQueryDisplayValue(DrawablePrivate* drawable, uint32_t id, uint32_t* value);

// Limit defaults stored before any generation runs.
void icdStoreLimitDefaults(GLContext* context);
