// Entry stubs: one per named DispatchTable slot. A stub reads the calling
// thread's GL-context word, then that context's current table, and jumps
// through cell k with the caller's arguments and return address untouched, so
// one address serves every context, thread and chip generation. A thread
// whose word was never filled goes through dispNoContextTable.
//
// Slots 0-335 are the exported OpenGL 1.1 functions (exported by name from
// the deliverable only); slots 336-657 and 663-678 are the extension entry
// points handed out by name.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "include/gl_proc_names.h"

// The stubs themselves, written in assembly, one symbol per slot.
#define HLX_STUB_DECLARE(k) extern "C" void hlxEntryStub_##k();
#define HLX_STUB_DECLARE_GL11(k, ret, name, params, args) HLX_STUB_DECLARE(k)
HLX_GL11_FUNCTIONS(HLX_STUB_DECLARE_GL11)
HLX_GL_EXTENSION_SLOTS(HLX_STUB_DECLARE)
#undef HLX_STUB_DECLARE_GL11
#undef HLX_STUB_DECLARE

// The stub of `slot`, or null for a slot without one (658-662, 679, out of range).
DispatchProc dispEntryStub(uint32_t slot);
