// What PN triangles ask of the second generation: its PN state-group
// procedure (the chip's tessellator state, or the host set-up when the chip
// cannot draw the state) and the render-path selection that puts a PN
// evaluation row (swpipe/pn_eval.h) in front of its regular Begin/End row.
#pragma once

struct GLContext;

void gen2PnStateGroupProc(GLContext* context);
void gen2SelectRenderPath(GLContext* context);
