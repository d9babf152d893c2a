// Per-thread words the system OpenGL library keeps for every thread: the
// driver's GL-context word (what the driver reads on every GL call) and the
// DispatchTable the library's gl* exports call through.
#pragma once

struct DispatchTable;

// The words themselves. Initial-exec: the platform library is loaded with
// the program, so they sit in the static TLS block and every module, the
// driver's entry stubs included, reaches them with one load from the thread
// pointer: no call, no __tls_get_addr, no argument register touched. Only
// these two words take that model; the driver holds no TLS of its own, so
// loading it (and its private copies) needs no static TLS space.
extern "C" {
extern __thread void* hlxGlContextWord __attribute__((tls_model("initial-exec")));
extern __thread const DispatchTable* hlxGlDispatchWord __attribute__((tls_model("initial-exec")));
}

namespace platform {

// The GL-context word of the calling thread; 0 until the driver stores one.
inline void* GlThreadContext() { return hlxGlContextWord; }
inline void SetGlThreadContext(void* context) { hlxGlContextWord = context; }

// The DispatchTable the calling thread's gl* calls go through; null when none.
inline const DispatchTable* GlThreadDispatch() { return hlxGlDispatchWord; }
// Hands the thread a table (null: none). The gl* functions judge it here,
// once: the count and the cells of slots 0-335 as they stand now decide
// whether a call goes straight through its cell or is checked every time.
void SetGlThreadDispatch(const DispatchTable* table);

}  // namespace platform
