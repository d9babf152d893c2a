// A context's software buffer records and its current drawable: bound at
// every make-current, let go at lose-current.
#pragma once

struct GLContext;

// Binds the context's buffer records to its current drawable, building them
// first when they are not built for the context's format: inside the
// drawable lock, each record the format has through its own attach op (first
// colour, second colour, accumulation, depth, stencil). The state derived
// from the drawable is marked for the next validation.
void swAttachDrawable(GLContext* context);
// Inside the drawable lock, lets go of the format's records through their
// detach ops in the attach's order; no record is left pointing at a buffer
// of the drawable.
void swDetachDrawable(GLContext* context);
