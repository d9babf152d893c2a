// What the ARB program table asks of the vertex-program target: its
// context-wide state, its per-program record, binding, loading program text,
// the environment and local parameters, and the counts the program queries
// report. The vertex-program front end is not built yet: the shipped driver
// answers for it with an empty record that no text loads into
// (programs/vertex_program_interim.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

// Makes entry 0, the vertex default, current; frees the context-wide tables.
void progInitVertexProgramState(GLContext* context);
void progFreeVertexProgramState(GLContext* context);
// Bytes of a record; the table hands zero-filled blocks of this size.
size_t progVertexProgramRecordSize();
// Prepares a zero-filled record for a program with no string; false when
// what it needs cannot be had. Release frees what the record owns, not the
// record itself.
bool progInitVertexProgramRecord(GLContext* context, void* record);
void progFreeVertexProgramRecord(GLContext* context, void* record);
// Binds table entry `index`; nothing when it is already bound.
void progBindVertexProgram(GLContext* context, uint32_t index);
// Loads text into the bound entry; records the GL error itself and always
// leaves the program error position and string describing the outcome.
void progLoadVertexProgramString(GLContext* context, uint32_t format, int32_t length, const void* string);
// Four floats for parameter `index`; an index out of range records
// GL_INVALID_VALUE, and a getter that records an error answers false and
// writes nothing.
void progSetVertexEnvParameter(GLContext* context, uint32_t index, const float* values);
bool progGetVertexEnvParameter(GLContext* context, uint32_t index, float* values);
void progSetVertexLocalParameter(GLContext* context, uint32_t index, const float* values);
bool progGetVertexLocalParameter(GLContext* context, uint32_t index, float* values);
// The count a program query reports for the bound program (instructions,
// temporaries, parameters and attributes and their native forms, and
// whether it is under the native limits), by the query's pname.
int32_t progVertexProgramCount(const GLContext* context, const void* record, uint32_t pname);
