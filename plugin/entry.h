// The module's entry: the once-per-process renderer check, the hand-over to
// the host's stock driver, and the board class of a renderer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"

// The class of a renderer string: 1 for "4200" or "T1", 2 for "T3", "T4" or
// "T2", else 0 (null reads as empty).
int32_t BoardClassOf(const char* renderer);
// BoardClassOf the current context's GL_RENDERER.
int32_t GetBoardClass();
// Whether a renderer string names this package's boards.
bool RendererIsOurs(const char* renderer);

// The path of `fileName` beside the host's executable, in `out`; false (out
// empty) when the executable's folder and the name do not fit in `size`.
bool HostFilePath(const char* fileName, char* out, size_t size);

// The host's configuration file and the stock driver the hand-over names.
constexpr const char* kHostIniName = "3dsmax.ini";
constexpr const char* kStockDriver = "oglgfx.drv";
