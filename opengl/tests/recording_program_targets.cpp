// The vertex- and fragment-program targets of the test build
// (recording_program_targets.h); their tear-downs are logged as neighbour
// calls.
#include "opengl/tests/recording_program_targets.h"

#include <GL/gl.h>

#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/programs/fragment_program.h"
#include "opengl/programs/programs.h"
#include "opengl/programs/vertex_program.h"
#include "opengl/shell/glcontext.h"
#include "opengl/tests/neighbour_calls.h"

namespace {

// One fake serves every context, so environment parameters set through one context are read back
// through another.
ProgramTargetFake g_fake;

// The record-size functions report the size of this struct, so the block behind an entry's record
// has room for the local parameters that Local reaches by its cast.
struct FakeRecord {
    ProgramObject object;
    float local[ProgramTargetFake::kParameters][4];
};

// A refused record is not counted, so liveRecords balances only if releases follow successful
// constructions. The record's memory is left as it came.
bool Construct(void*) {
    if (g_fake.refuseRecords) return false;
    ++g_fake.liveRecords;
    return true;
}

void Load(GLContext* c, uint32_t target, uint32_t format, int32_t length, const void* string) {
    const auto* text = static_cast<const uint8_t*>(string);
    // The refusal comes before the entry is touched, so the program bound earlier keeps its
    // string, format and length.
    if (text[0] == 'X') {
        progSetProgramError(c, 2, "refused");
        return gcSetError(GL_INVALID_OPERATION);
    }
    // The copy is made before the old string is freed; if memory runs out, the entry still owns
    // its former text.
    auto* copy = static_cast<uint8_t*>(c->ws.alloc(static_cast<size_t>(length), 1));
    if (!copy) return gcSetError(GL_OUT_OF_MEMORY);
    std::memcpy(copy, text, static_cast<size_t>(length));
    ProgramEntry* e = progBoundEntry(c, target);
    c->ws.free(e->string);
    e->string = copy;
    e->format = format;
    // The copy gets no terminator, so readers of the string must go by this length.
    e->length = length;
    // Position -1 replaces the one left by an earlier refused text.
    progSetProgramError(c, -1, "");
}

// Index 3 passes and 4 raises GL_INVALID_VALUE. Callers test this first, so a bad index never
// reaches the arrays.
bool Check(uint32_t index) {
    if (index < ProgramTargetFake::kParameters) return true;
    gcSetError(GL_INVALID_VALUE);
    return false;
}

// The bound entry is looked up on each call, so local parameters follow the binding. The index
// must already have passed Check.
float* Local(GLContext* c, uint32_t target, uint32_t index) {
    return static_cast<FakeRecord*>(progBoundEntry(c, target)->record)->local[index];
}

void Set(float* to, const float* v) { std::memcpy(to, v, 4 * sizeof(float)); }
// The comma expression turns the copy into true, which lets the getters return Check and Get
// joined in one expression.
bool Get(const float* from, float* v) { return std::memcpy(v, from, 4 * sizeof(float)), true; }

}  // namespace

ProgramTargetFake& progTargetFake() { return g_fake; }

void progInitVertexProgramState(GLContext* c) { progMakeVertexProgramCurrent(c, 0); }
void progFreeVertexProgramState(GLContext* c) { neighbourCalls().add(c, "progFreeVertexProgramState"); }
size_t progVertexProgramRecordSize() { return sizeof(FakeRecord); }
bool progInitVertexProgramRecord(GLContext*, void* record) { return Construct(record); }
void progFreeVertexProgramRecord(GLContext*, void*) { --g_fake.liveRecords; }
void progBindVertexProgram(GLContext* c, uint32_t index) {
    // Binding the index that is already bound does nothing, so the make-current work is not
    // repeated.
    if (c->programs.vertex.boundProgram != index) progMakeVertexProgramCurrent(c, index);
}
void progLoadVertexProgramString(GLContext* c, uint32_t format, int32_t length, const void* string) {
    Load(c, GL_VERTEX_PROGRAM_ARB, format, length, string);
}
void progSetVertexEnvParameter(GLContext*, uint32_t i, const float* v) {
    if (Check(i)) Set(g_fake.env[0][i], v);
}
bool progGetVertexEnvParameter(GLContext*, uint32_t i, float* v) { return Check(i) && Get(g_fake.env[0][i], v); }
void progSetVertexLocalParameter(GLContext* c, uint32_t i, const float* v) {
    if (Check(i)) Set(Local(c, GL_VERTEX_PROGRAM_ARB, i), v);
}
bool progGetVertexLocalParameter(GLContext* c, uint32_t i, float* v) {
    return Check(i) && Get(Local(c, GL_VERTEX_PROGRAM_ARB, i), v);
}
// The program asked about plays no part in the answer: pname 0x88A0 gives 0x10000 | 0x88A0 =
// 0x188A0 here and 0x288A0 from the fragment query.
int32_t progVertexProgramCount(const GLContext*, const void*, uint32_t pname) {
    return fakeProgramCount(kFakeVertexCountTag, pname);
}

// The fragment target starts on index 1, where the vertex target starts on 0.
void progInitFragmentProgramState(GLContext* c) { progMakeFragmentProgramCurrent(c, 1); }
void progFreeFragmentProgramState(GLContext* c) { neighbourCalls().add(c, "progFreeFragmentProgramState"); }
size_t progFragmentProgramRecordSize() { return sizeof(FakeRecord); }
bool progInitFragmentProgramObject(GLContext*, void* record) { return Construct(record); }
void progFreeFragmentProgramObject(GLContext*, void*) { --g_fake.liveRecords; }
void progBindFragmentProgram(GLContext* c, uint32_t index) {
    if (c->programs.fragment.boundProgram != index) progMakeFragmentProgramCurrent(c, index);
}
void progLoadFragmentProgramString(GLContext* c, uint32_t format, int32_t length, const void* string) {
    Load(c, GL_FRAGMENT_PROGRAM_ARB, format, length, string);
}
void progSetFragmentEnvParam(GLContext*, uint32_t i, const float* v) {
    // Row 1 belongs to the fragment target, so equal indexes on the two targets do not overwrite
    // each other.
    if (Check(i)) Set(g_fake.env[1][i], v);
}
bool progGetFragmentEnvParam(GLContext*, uint32_t i, float* v) { return Check(i) && Get(g_fake.env[1][i], v); }
void progSetFragmentLocalParam(GLContext* c, uint32_t i, const float* v) {
    if (Check(i)) Set(Local(c, GL_FRAGMENT_PROGRAM_ARB, i), v);
}
bool progGetFragmentLocalParam(GLContext* c, uint32_t i, float* v) {
    return Check(i) && Get(Local(c, GL_FRAGMENT_PROGRAM_ARB, i), v);
}
int32_t progFragmentProgramCount(const GLContext*, const void*, uint32_t pname) {
    return fakeProgramCount(kFakeFragmentCountTag, pname);
}
