// A context's software buffer records and its current drawable: bound at
// every make-current, let go at lose-current.
#pragma once

struct GLContext;

// Binds the context's buffer records to its current drawable, building them
// first when they are not built for the context's format.
void swAttachDrawable(GLContext* context);
// Leaves no record pointing at a buffer of the drawable.
void swDetachDrawable(GLContext* context);
