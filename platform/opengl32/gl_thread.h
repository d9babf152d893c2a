// Per-thread words the system OpenGL library keeps for every thread: the
// driver's GL-context word (what the driver reads on every GL call) and the
// DispatchTable the library's gl* exports call through.
#pragma once

struct DispatchTable;

// The GL-context word itself, for entry stubs that must read it without a
// call (machine code; C++ goes through GlThreadContext).
extern "C" __thread void* hlxGlContextWord;

namespace platform {

// The GL-context word of the calling thread; 0 until the driver stores one.
void* GlThreadContext();
void SetGlThreadContext(void* context);

// The DispatchTable the calling thread's gl* calls go through; null when none.
const DispatchTable* GlThreadDispatch();
void SetGlThreadDispatch(const DispatchTable* table);

}  // namespace platform
