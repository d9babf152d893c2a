// PN patches evaluated on the host for a chip's own Begin/End render path:
// a row of render procedures that a generation's render-path selection puts
// in front of its regular row. Each triangle of the open primitive becomes
// the samples of its patch, written into the context's scratch arrays, and
// the regular row's GL_TRIANGLES procedure draws them from the current
// index table in one call.
//
// Entries 4-6 (triangles, strips, fans) are members of the family below;
// the other modes go to the regular row unchanged. The row index is
// 4 · full + 2 · (linear normals) + (linear points); the basic set carries
// position, primary colour and texture units 0 and 1, the full set
// everything the chip's lighting, blending, fog and texturing read.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/hw/vertex_buffer.h"

struct GLContext;

using PnEvalRow = HwBatchProc[kHwPrimitiveModes];
constexpr uint32_t kPnEvalRows = 8;
extern const PnEvalRow swPnEvalRows[kPnEvalRows];

// The row for the modes and the generation's full-set flag.
uint32_t swPnEvalRowIndex(bool full, GLenum normalMode, GLenum pointMode);

// Calls the saved regular row's procedure for the current primitive mode.
void swPnEvalForward(GLContext* context);

// The family: row 0 and 2 (basic, cubic points), 1 (basic, linear points,
// 32-byte records), 3 (basic, linear points and normals), 4-7 the full set.
void swPnEvalTriCubic(GLContext* context);
void swPnEvalStripCubic(GLContext* context);
void swPnEvalFanCubic(GLContext* context);
void swPnEvalTriLinearWide(GLContext* context);
void swPnEvalStripLinearWide(GLContext* context);
void swPnEvalFanLinearWide(GLContext* context);
void swPnEvalTriLinear(GLContext* context);
void swPnEvalStripLinear(GLContext* context);
void swPnEvalFanLinear(GLContext* context);
void swPnEvalTriCubicQuadN(GLContext* context);
void swPnEvalStripCubicQuadN(GLContext* context);
void swPnEvalFanCubicQuadN(GLContext* context);
void swPnEvalTriLinearQuadN(GLContext* context);
void swPnEvalStripLinearQuadN(GLContext* context);
void swPnEvalFanLinearQuadN(GLContext* context);
void swPnEvalTriCubicLinN(GLContext* context);
void swPnEvalStripCubicLinN(GLContext* context);
void swPnEvalFanCubicLinN(GLContext* context);
void swPnEvalTriLinearLinN(GLContext* context);
void swPnEvalStripLinearLinN(GLContext* context);
void swPnEvalFanLinearLinN(GLContext* context);
