// What PN triangles ask of the third generation: its PN state-group
// procedure (the host set-up and the generation's own format key) and the
// render-path selection that puts a PN evaluation row (swpipe/pn_eval.h) in
// front of its regular Begin/End row.
#pragma once

struct GLContext;

void gen3EmitVertexFormatBits(GLContext* context);
void gen3SelectRenderPath(GLContext* context);
