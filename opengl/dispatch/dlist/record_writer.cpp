#include "opengl/dispatch/dlist/record_writer.h"

#include <cstring>

#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/shell/glcontext.h"

uint32_t* dlAppendRecord(GLContext* c, uint32_t opcode, uint32_t payloadBytes) {
    uint32_t* record = dlReserveRecord(c, 4 + payloadBytes);
    if (record) record[0] = dlShortHeader(opcode, payloadBytes);
    return record;
}

uint32_t* dlAppendLongRecord(GLContext* c, uint32_t opcode, uint32_t byteCount) {
    uint32_t* record = dlReserveRecord(c, 8 + byteCount);
    if (record) {
        record[0] = dlLongHeader(opcode);
        record[1] = byteCount;
    }
    return record;
}

bool dlExecutesToo(const GLContext* c) { return c->listMode == GL_COMPILE_AND_EXECUTE; }

bool dlAppendCountedRecord(GLContext* c, uint32_t opcode, const uint32_t* lead, uint32_t leadCount, int64_t count,
                           uint32_t width, const void* values) {
    const int64_t bytes = count * width;
    if (count < 0 || leadCount * 4 + int64_t{dlRound4(static_cast<uint64_t>(bytes))} > kDlShortPayloadLimit) {
        dlRecordError(GL_INVALID_VALUE);
        return false;
    }
    const uint32_t payload = leadCount * 4 + dlRound4(static_cast<uint64_t>(bytes));
    if (uint32_t* record = dlAppendRecord(c, opcode, payload)) {
        std::memcpy(record + 1, lead, leadCount * 4);
        auto* out = reinterpret_cast<uint8_t*>(record + 1 + leadCount);
        if (values) std::memcpy(out, values, static_cast<size_t>(bytes));
        else std::memset(out, 0, static_cast<size_t>(bytes));
    }
    return true;
}
