// Appending records to the list being compiled. Every writer keeps the
// headroom: after a record is reserved at least kDlHeadroom bytes stay free
// behind the cursor (a new block is chained when fewer remain), so a record
// of up to 80 bytes always fits without a space test.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// Reserves a short record of `payloadBytes` and writes its header; answers
// the header's address. A record above 80 bytes in all is pre-grown. Null
// when the list cannot hold it (its block could not grow): the record is
// dropped and the caller writes nothing.
uint32_t* dlAppendRecord(GLContext* context, uint32_t opcode, uint32_t payloadBytes);
// The same for a long record whose byte count B (written after the header)
// is `byteCount`; the payload starts two words after the header.
uint32_t* dlAppendLongRecord(GLContext* context, uint32_t opcode, uint32_t byteCount);
// True while the list's mode is GL_COMPILE_AND_EXECUTE.
bool dlExecutesToo(const GLContext* context);

// Appends a short record of the `leadCount` leading words, then `count`
// elements of `width` bytes copied from `values` (zeros when it is null).
// The size is worked in 64 bits: a negative count, or elements that pass a
// short record's payload, record GL_INVALID_VALUE instead. False then.
bool dlAppendCountedRecord(GLContext* context, uint32_t opcode, const uint32_t* lead, uint32_t leadCount,
                           int64_t count, uint32_t width, const void* values);
