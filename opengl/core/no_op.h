// The empty primitive procedure, in the shape of each primitive kind. A
// picker installs it where every primitive of a kind must vanish (both
// faces culled, say): the first-primitive wrapper then runs once per group
// and each later primitive costs one call that does nothing.
#pragma once

struct GLContext;
struct SwVertex;

void gcNoOp2(GLContext* context, const SwVertex* a);
void gcNoOp2(GLContext* context, const SwVertex* a, const SwVertex* b);
void gcNoOp2(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);
