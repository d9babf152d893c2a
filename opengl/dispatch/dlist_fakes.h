// The display-list compile routines the array draws record into, as
// stand-ins until the list machinery exists: each records its call in a log
// instead of a list block. Nothing is raised at compile time; a recorded
// error is what the list would raise when it runs.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

void dlBegin(GLenum mode);
void dlEnd();
void dlRecordError(GLenum code);
// The compile routine of the element command in `slot` (one of the
// immediate forwarders' slots), with its leading word (unit, stream, count
// or id; 0 for a command without one) and the element's address.
void dlCompileElement(uint32_t slot, uint32_t argument, const void* address);

enum class DlOp : uint8_t { Begin, End, Error, Element };
struct DlRecord {
    DlOp op;
    uint32_t value;       // mode, error code or slot
    uint32_t argument;
    const void* address;
};
struct DlLog {
    static constexpr uint32_t kCapacity = 256;
    uint32_t count;       // every call, also those past the capacity
    DlRecord records[kCapacity];
    void clear() { count = 0; }
};
DlLog& dlLog();
