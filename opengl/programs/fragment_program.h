// What the ARB program table asks of the fragment-program target: its
// context-wide state, its per-program record, binding, loading program text,
// the environment and local parameters, and the counts the program queries
// report. The fragment-program front end is not built yet: the shipped driver
// answers for it with an empty record that no text loads into
// (programs/fragment_program_interim.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

// Makes entry 1, the fragment default, current; frees the context-wide tables.
void progInitFragmentProgramState(GLContext* context);
void progFreeFragmentProgramState(GLContext* context);
// Bytes of a record; the table hands zero-filled blocks of this size.
size_t progFragmentProgramRecordSize();
// Prepares a zero-filled record for a program with no string; false when
// what it needs cannot be had. Release frees what the record owns, not the
// record itself.
bool progInitFragmentProgramObject(GLContext* context, void* record);
void progFreeFragmentProgramObject(GLContext* context, void* record);
// Binds table entry `index`; nothing when it is already bound.
void progBindFragmentProgram(GLContext* context, uint32_t index);
// Loads text into the bound entry; records the GL error itself and always
// leaves the program error position and string describing the outcome.
void progLoadFragmentProgramString(GLContext* context, uint32_t format, int32_t length, const void* string);
// Four floats for parameter `index`; an index out of range records
// GL_INVALID_VALUE, and a getter that records an error answers false and
// writes nothing.
void progSetFragmentEnvParam(GLContext* context, uint32_t index, const float* values);
bool progGetFragmentEnvParam(GLContext* context, uint32_t index, float* values);
void progSetFragmentLocalParam(GLContext* context, uint32_t index, const float* values);
bool progGetFragmentLocalParam(GLContext* context, uint32_t index, float* values);
// The count or limit a program query reports for the bound program (ALU,
// texture and indirection counts, instructions, temporaries, parameters and
// attributes and their native forms, whether it is under the native limits,
// and the context's fragment-program limits), by the query's pname.
int32_t progFragmentProgramCount(const GLContext* context, const void* record, uint32_t pname);
