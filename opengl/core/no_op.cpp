/*
 * Each overload returns at once and leaves the context and vertices untouched.
 */
#include "opengl/core/no_op.h"

void gcNoOp2(GLContext*, const SwVertex*) {}
void gcNoOp2(GLContext*, const SwVertex*, const SwVertex*) {}
void gcNoOp2(GLContext*, const SwVertex*, const SwVertex*, const SwVertex*) {}
