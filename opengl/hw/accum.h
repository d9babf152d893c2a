// The accumulation buffer's owner: the record a context with an
// accumulation buffer gets when its buffers are set up.
#pragma once

struct GLContext;
struct SwBuffer;

// Fills the context's accumulation buffer record: its procedures, scales
// and operations. Called by make-current when the context's format has an
// accumulation buffer.
void hwInitAccumBuffer(SwBuffer* record, GLContext* context);
