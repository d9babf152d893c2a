/*
 * Intercepts the accumulation set-up to note its record and context before passing both on
 * unchanged.
 */
#include "opengl/tests/recording_accum.h"

#include <atomic>

#include "opengl/hw/accum.h"
#include "opengl/tests/neighbour_calls.h"

namespace {

std::atomic<SwBuffer*> lastRecord{nullptr};

}  // namespace

SwBuffer* recordedAccumRecord() { return lastRecord.load(); }

// hwInitAccumBuffer, reached through the linker's wrap: logged, then the shipped set-up.
extern "C" {
// With the linker's wrap option, calls to the mangled name arrive at __wrap_, and __real_ reaches
// the wrapped function; both must spell that name exactly.
void __real__Z17hwInitAccumBufferP8SwBufferP9GLContext(SwBuffer* record, GLContext* context);
void __wrap__Z17hwInitAccumBufferP8SwBufferP9GLContext(SwBuffer* record, GLContext* context) {
    lastRecord.store(record);
    neighbourCalls().add(context, "hwInitAccumBuffer");
    __real__Z17hwInitAccumBufferP8SwBufferP9GLContext(record, context);
}
}
