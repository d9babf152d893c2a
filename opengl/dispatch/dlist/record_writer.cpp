#include "opengl/dispatch/dlist/record_writer.h"

#include "opengl/dispatch/dlist/records.h"
#include "opengl/shell/glcontext.h"

// No list can be opened until the list store exists: every record is
// dropped and nothing executes twice.
uint32_t* dlAppendRecord(GLContext*, uint32_t, uint32_t) { return nullptr; }
uint32_t* dlAppendLongRecord(GLContext*, uint32_t, uint32_t) { return nullptr; }
bool dlExecutesToo(const GLContext*) { return false; }
