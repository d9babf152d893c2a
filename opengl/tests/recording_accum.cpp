#include "opengl/tests/recording_accum.h"

#include <atomic>

#include "opengl/hw/accum.h"
#include "opengl/tests/neighbour_calls.h"
#include "opengl/textures/sw_buffers.h"

namespace {

std::atomic<SwBuffer*> lastRecord{nullptr};

}  // namespace

SwBuffer* recordedAccumRecord() { return lastRecord.load(); }

void hwInitAccumBuffer(SwBuffer* record, GLContext* context) {
    lastRecord.store(record);
    neighbourCalls().add(context, "hwInitAccumBuffer");
    swInitBufferRecord(record);
}
