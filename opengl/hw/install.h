// How a chip generation puts its entries into the context's back-end
// DispatchTable, by the table's install-state word (lockFlag):
//   1   a render-path selection has just written the vertex-path entries
//       itself: keep them and write nothing else;
//   4   a full installation is pending (first make-current, or the
//       validation pass moving back to the hardware path);
//   5   both; 0 installed.
// Every installation ends with lockFlag 0 and, unless a display list is
// being compiled, hands the table to the system library once.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

constexpr uint32_t kInstallVertexPathFresh = 1;
constexpr uint32_t kInstallFullPending = 4;

// A generation's entries: everything but the colour commands, and the
// colour commands by the table's colour-form word (0 plain, 1 the
// colour-material form).
struct HwDispatchWriter {
    void (*writeEntries)(DispatchTable& table);
    void (*writeColorEntries)(DispatchTable& table, uint32_t colorForm);
};

// The installDispatch protocol.
void hwInstallDispatch(GLContext* context, const HwDispatchWriter& writer);
// The installDispatchExtensions protocol: the colour entries only; with
// `install` the table is handed over too.
void hwInstallColorEntries(GLContext* context, const HwDispatchWriter& writer, uint32_t install);

// The four vertex-path entries a render-path selection writes itself.
struct HwVertexPathEntries {
    DispatchProc begin, end, drawArrays, drawElements;
};
// Writes them, marks them fresh and runs the generation's installDispatch.
void hwSelectVertexPath(GLContext* context, const HwVertexPathEntries& entries);
