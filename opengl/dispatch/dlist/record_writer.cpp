/*
 * Appending only reserves room at the list's cursor and writes the header; the caller fills in the
 * payload through the returned pointer. With no open block, or when the reservation fails, both
 * appenders answer null.
 */
#include "opengl/dispatch/dlist/record_writer.h"

#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/shell/glcontext.h"

namespace {

// A list record with no block to write into holds nothing: drop the record.
bool Writable(const GLContext* c) { return c->compilingList && c->compilingList->current; }

}  // namespace

uint32_t* dlAppendRecord(GLContext* c, uint32_t opcode, uint32_t payloadBytes) {
    if (!Writable(c)) return nullptr;
    uint32_t* record = dlReserveRecord(c, 4 + payloadBytes);
    if (record) record[0] = dlShortHeader(opcode, payloadBytes);
    return record;
}

uint32_t* dlAppendLongRecord(GLContext* c, uint32_t opcode, uint32_t byteCount) {
    if (!Writable(c)) return nullptr;
    uint32_t* record = dlReserveRecord(c, 8 + byteCount);
    if (record) {
        // A byteCount of 20 reserves 28 bytes, and the caller's payload starts at record + 2.
        record[0] = dlLongHeader(opcode);
        record[1] = byteCount;
    }
    return record;
}

bool dlExecutesToo(const GLContext* c) { return c->listMode == GL_COMPILE_AND_EXECUTE; }
