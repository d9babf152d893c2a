/*
 * Carries out the ARB program calls against the context's program table, where slots 0 and 1 are
 * the unnamed vertex and fragment defaults and named programs follow. A call fetches the context,
 * turns its GL target into a Target and hands target-specific work to the vertex or fragment
 * operations. Bindings are table indices, not names, so a deletion has to rebind and renumber.
 * Programs come into being on their first bind, not when names are generated. Parameter calls
 * reach their operation through function arrays indexed by Target, integer queries through a table
 * of rows.
 */
#include "opengl/programs/program_calls.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/programs/fragment_program.h"
#include "opengl/programs/programs.h"
#include "opengl/programs/vertex_program.h"
#include "opengl/shell/glcontext.h"

namespace {

// The enumerators double as indices into the setter and getter arrays below, so their values 0, 1
// and 2 must stay in step with the order of those arrays.
enum class Target { None, Vertex, Fragment };

// Records no error, so a caller can choose its own: the two program queries answer None with
// GL_INVALID_OPERATION, while CheckedTarget uses GL_INVALID_ENUM. It also turns the GL target
// stored in a table entry back into a Target.
Target TargetOf(GLenum target) {
    if (target == GL_VERTEX_PROGRAM_ARB) return Target::Vertex;
    if (target == GL_FRAGMENT_PROGRAM_ARB) return Target::Fragment;
    return Target::None;
}

// The calls that take a target refuse an unknown one with GL_INVALID_ENUM.
Target CheckedTarget(GLenum target) {
    const Target t = TargetOf(target);
    if (t == Target::None) gcSetError(GL_INVALID_ENUM);
    return t;
}

// Whatever is not Vertex yields the fragment state, None included, so callers rule None out first.
ProgramTargetState& StateOf(GLContext* c, Target t) {
    return t == Target::Vertex ? c->programs.vertex : c->programs.fragment;
}

// Takes a table index, not a program name. The entry must already be in the table, since making a
// program current reads that entry's record.
void Bind(GLContext* c, Target t, uint32_t index) {
    if (t == Target::Vertex) progBindVertexProgram(c, index);
    else progBindFragmentProgram(c, index);
}

// The first entry of that name, or programCount.
uint32_t Find(const ProgramState& p, uint32_t name) {
    // Both default programs carry name 0, so a search for 0 would stop at slot 0. Callers deal
    // with name 0 before they search.
    uint32_t i = 0;
    while (i < p.programCount && p.programEntries[i].name != name) ++i;
    return i;
}

// The target's own clean-up runs while the record is still allocated, then the memory goes back.
// The text is not touched here; RemoveEntry frees it.
void ReleaseRecord(GLContext* c, ProgramEntry& e) {
    if (e.target == GL_VERTEX_PROGRAM_ARB) progFreeVertexProgramRecord(c, e.record);
    else progFreeFragmentProgramObject(c, e.record);
    c->ws.free(e.record);
    e.record = nullptr;
}

// Room for one more entry: the table is replaced, larger by eight, when the
// entry added would be at 7 modulo 8. False, with the table as it was, when
// the larger one cannot be had.
bool MakeRoom(GLContext* c) {
    ProgramState& p = c->programs;
    // With 7 entries the table is replaced by one of 15, with 15 by one of 23, so the slot at
    // programCount exists whenever this returns true. With the 2 entries present after start-up
    // nothing is allocated.
    if (p.programCount % 8 != 7) return true;
    const uint32_t room = p.programCount + 8;
    auto* table = static_cast<ProgramEntry*>(c->ws.alloc(room, sizeof(ProgramEntry)));
    if (!table) return false;
    // Only the filled entries are copied, and the old table is released after that. References to
    // entries go stale here, but the bound program pointers come from the records, which do not
    // move.
    std::memcpy(table, p.programEntries, p.programCount * sizeof(ProgramEntry));
    c->ws.free(p.programEntries);
    p.programEntries = table;
    p.programCapacity = room;
    return true;
}

// A new program of that name for the target: its record made, the table
// grown; nothing changes when memory runs out.
bool AddEntry(GLContext* c, Target t, uint32_t name) {
    const bool vertex = t == Target::Vertex;
    void* record = c->ws.allocZeroed(vertex ? progVertexProgramRecordSize() : progFragmentProgramRecordSize());
    // A null record skips the initialiser and falls through to the shared failure path.
    bool made = record && (vertex ? progInitVertexProgramRecord(c, record) : progInitFragmentProgramObject(c, record));
    // Growing the table is the last step that can fail, so there is just the new record to undo.
    // It has been initialised by then and needs its target's clean-up as well as the free below; a
    // record whose initialiser failed gets the free alone.
    if (made && !MakeRoom(c)) {
        if (vertex) progFreeVertexProgramRecord(c, record);
        else progFreeFragmentProgramObject(c, record);
        made = false;
    }
    if (!made) {
        c->ws.free(record);
        gcSetError(GL_OUT_OF_MEMORY);
        return false;
    }
    ProgramState& p = c->programs;
    const uint32_t target = vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
    // The entry is written whole, since a slot of a freshly grown table has not been filled yet.
    // The count rises only now, with the record complete, so a lookup cannot meet a half-made
    // program.
    p.programEntries[p.programCount++] = ProgramEntry{name, target, 0, -1, nullptr, record};
    return true;
}

// Closes the gap so that entries stay contiguous, which Find and programCount depend on. The
// caller must first have moved any binding off this index: an equal index is left alone below and
// would then denote the following entry.
void RemoveEntry(GLContext* c, uint32_t index) {
    ProgramState& p = c->programs;
    ProgramEntry& e = p.programEntries[index];
    // The reference names a slot, not a program. After the move it would show the next entry, so
    // record and text are both released before it.
    ReleaseRecord(c, e);
    c->ws.free(e.string);
    std::memmove(&p.programEntries[index], &p.programEntries[index + 1],
                 (p.programCount - index - 1) * sizeof(ProgramEntry));
    p.programCount -= 1;
    // The move leaves a second copy of the last entry in the vacated slot; blanking it keeps one
    // record and one text from having two holders.
    p.programEntries[p.programCount] = ProgramEntry{};
    // Indices past the gap follow their entries down: once entry 3 is removed, a binding to 5
    // becomes 4 and one to 2 stays. The records stay put, so nothing has to be rebound.
    for (ProgramTargetState* s : {&p.vertex, &p.fragment}) {
        if (s->boundProgram > index) s->boundProgram -= 1;
        if (s->defaultProgram > index) s->defaultProgram -= 1;
    }
}

using Setter = void (*)(GLContext*, uint32_t, const float*);
using Getter = bool (*)(GLContext*, uint32_t, float*);

// Indexed by Target. The null at None is not reached, because SetParameter and GetParameter turn
// an unknown target away before they index.
constexpr Setter kEnvSetters[] = {nullptr, &progSetVertexEnvParameter, &progSetFragmentEnvParam};
constexpr Setter kLocalSetters[] = {nullptr, &progSetVertexLocalParameter, &progSetFragmentLocalParam};
constexpr Getter kEnvGetters[] = {nullptr, &progGetVertexEnvParameter, &progGetFragmentEnvParam};
constexpr Getter kLocalGetters[] = {nullptr, &progGetVertexLocalParameter, &progGetFragmentLocalParam};

// The parameter index is passed on unchecked; judging its range is left to the target's setter.
void SetParameter(const Setter* setters, GLenum target, GLuint index, const float* v) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const Target t = CheckedTarget(target);
    if (t == Target::None) return;
    setters[static_cast<int>(t)](c, index, v);
}

// Reads exactly four values and converts them to float, so doubles may lose precision. A null
// params returns before the context and target are looked at, and so records no error even for a
// bad target.
template <typename T>
void SetParameterv(const Setter* setters, GLenum target, GLuint index, const T* params) {
    if (!params) return;
    const float v[4] = {static_cast<float>(params[0]), static_cast<float>(params[1]), static_cast<float>(params[2]),
                        static_cast<float>(params[3])};
    SetParameter(setters, target, index, v);
}

// The four floats of the target's getter, or false when the call or the
// getter recorded an error.
bool GetParameter(const Getter* getters, GLenum target, GLuint index, float* v) {
    GLContext* c = gcStateContext();
    if (!c) return false;
    const Target t = CheckedTarget(target);
    // The caller may read v only after a true result.
    return t != Target::None && getters[static_cast<int>(t)](c, index, v);
}

// The getters deliver floats and the caller wants doubles, hence the local array. On failure the
// caller's array keeps its contents; with null params the getter is not run and no error arises.
void GetParameterdv(const Getter* getters, GLenum target, GLuint index, GLdouble* params) {
    float v[4];
    if (!params || !GetParameter(getters, target, index, v)) return;
    for (int i = 0; i < 4; ++i) params[i] = v[i];
}

// Where a program query's answer comes from, by target.
enum class Source : uint8_t { Length, Format, Binding, Zero, Count, Limit };
// The limit member must be set wherever vertex is Limit, since Answer applies it without a test.
// The fragment column must not use Limit, because Answer reads those values from the vertex
// limits.
struct QueryRow {
    GLenum pname;
    Source vertex, fragment;
    int32_t VertexProgramLimits::*limit;  // for a vertex Limit
};
using L = VertexProgramLimits;
// The columns differ where the targets do. ALU and texture counts and their maxima are a plain 0
// for vertex programs but are asked of the fragment operations; the maxima for instructions,
// temporaries and the like read a stored vertex limit but again ask the fragment side. A pname
// without a row is refused with GL_INVALID_ENUM.
constexpr QueryRow kQueryRows[] = {
    {GL_PROGRAM_LENGTH_ARB, Source::Length, Source::Length, nullptr},
    {GL_PROGRAM_FORMAT_ARB, Source::Format, Source::Format, nullptr},
    {GL_PROGRAM_BINDING_ARB, Source::Binding, Source::Binding, nullptr},
    {GL_PROGRAM_ALU_INSTRUCTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_PROGRAM_TEX_INSTRUCTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_PROGRAM_TEX_INDIRECTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, Source::Zero, Source::Count, nullptr},
    {GL_PROGRAM_INSTRUCTIONS_ARB, Source::Count, Source::Count, nullptr},
    {GL_PROGRAM_TEMPORARIES_ARB, Source::Count, Source::Count, nullptr},
    {GL_PROGRAM_PARAMETERS_ARB, Source::Count, Source::Count, nullptr},
    {GL_PROGRAM_ATTRIBS_ARB, Source::Count, Source::Count, nullptr},
    {GL_PROGRAM_ADDRESS_REGISTERS_ARB, Source::Zero, Source::Zero, nullptr},
    {GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, Source::Count, Source::Count, nullptr},
    {GL_PROGRAM_NATIVE_TEMPORARIES_ARB, Source::Count, Source::Count, nullptr},
    {GL_PROGRAM_NATIVE_PARAMETERS_ARB, Source::Count, Source::Count, nullptr},
    {GL_PROGRAM_NATIVE_ATTRIBS_ARB, Source::Count, Source::Count, nullptr},
    {GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, Source::Zero, Source::Zero, nullptr},
    {GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, Source::Count, Source::Count, nullptr},
    {GL_MAX_PROGRAM_INSTRUCTIONS_ARB, Source::Limit, Source::Count, &L::instructions},
    {GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, Source::Limit, Source::Count, &L::nativeInstructions},
    {GL_MAX_PROGRAM_TEMPORARIES_ARB, Source::Limit, Source::Count, &L::temporaries},
    {GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, Source::Limit, Source::Count, &L::nativeTemporaries},
    {GL_MAX_PROGRAM_PARAMETERS_ARB, Source::Limit, Source::Count, &L::parameters},
    {GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB, Source::Limit, Source::Count, &L::nativeParameters},
    {GL_MAX_PROGRAM_ATTRIBS_ARB, Source::Limit, Source::Count, &L::attributes},
    {GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB, Source::Limit, Source::Count, &L::nativeAttributes},
    {GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, Source::Limit, Source::Count, &L::addressRegisters},
    {GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, Source::Limit, Source::Count, &L::nativeAddressRegisters},
    {GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, Source::Limit, Source::Count, &L::localParameters},
    {GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, Source::Limit, Source::Count, &L::envParameters},
};

// The pnames in the table are distinct, so the first match is the only one and row order does not
// matter.
const QueryRow* FindRow(GLenum pname) {
    for (const QueryRow& r : kQueryRows)
        if (r.pname == pname) return &r;
    return nullptr;
}

// Reports on the program now bound to the target, which may be the default. The entry is used
// without a null test, which rests on the bound index staying below programCount, as binding and
// RemoveEntry keep it.
int32_t Answer(GLContext* c, Target t, const QueryRow& row) {
    const ProgramEntry& e = *progBoundEntry(c, t == Target::Vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB);
    switch (t == Target::Vertex ? row.vertex : row.fragment) {
    case Source::Length: return e.length;
    case Source::Format: return static_cast<int32_t>(e.format);
    case Source::Binding: return static_cast<int32_t>(e.name);
    case Source::Zero: return 0;
    // Reached for the vertex target only. For GL_MAX_PROGRAM_ATTRIBS_ARB the member pointer picks
    // attributes, which progStoreVertexProgramLimits sets to 32.
    case Source::Limit: return c->limits.vertexProgram.*row.limit;
    case Source::Count: break;
    }
    // Count leaves the switch to end up here. The pname goes along, so a single function per
    // target serves all Count rows.
    return t == Target::Vertex ? progVertexProgramCount(c, e.record, row.pname)
                               : progFragmentProgramCount(c, e.record, row.pname);
}

}  // namespace

void progProgramStringARB(GLenum target, GLenum format, GLsizei length, const GLvoid* string) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // The previous load's error position and text are wiped before the checks, so even a call
    // refused below leaves position -1 and an empty string.
    progSetProgramError(c, -1, "");
    // A zero or negative length ends the call without an error, before format and target are
    // examined.
    if (length <= 0) return;
    if (format != GL_PROGRAM_FORMAT_ASCII_ARB) return gcSetError(GL_INVALID_ENUM);
    const Target t = CheckedTarget(target);
    if (t == Target::None) return;
    // No text to read: the loaders are never handed a null string.
    if (!string) return gcSetError(GL_INVALID_VALUE);
    if (t == Target::Vertex) progLoadVertexProgramString(c, format, length, string);
    else progLoadFragmentProgramString(c, format, length, string);
}

void progBindProgramARB(GLenum target, GLuint program) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const Target t = CheckedTarget(target);
    if (t == Target::None) return;
    ProgramState& p = c->programs;
    // Name 0 selects the target's default, which has a slot like other programs but is not to be
    // looked up by name.
    if (program == 0) return Bind(c, t, StateOf(c, t).defaultProgram);
    const uint32_t at = Find(p, program);
    if (at < p.programCount) {
        // A name belongs to the target it was first bound to; binding it to the other one is
        // refused and leaves both bindings as they were.
        if (TargetOf(p.programEntries[at].target) != t) return gcSetError(GL_INVALID_OPERATION);
        return Bind(c, t, at);
    }
    // An unknown name is created on the spot. AddEntry appends, so the new program sits at
    // programCount - 1; if it fails, it has recorded the error and the old binding stays.
    if (AddEntry(c, t, program)) Bind(c, t, p.programCount - 1);
}

void progDeleteProgramsARB(GLsizei n, const GLuint* programs) {
    GLContext* c = gcStateContext();
    if (!c || n < 1 || !programs) return;
    ProgramState& p = c->programs;
    for (GLsizei i = 0; i < n; ++i) {
        // Name 0 is treated as not found, which keeps the defaults from being deleted. Unknown
        // names are skipped without an error, and so is a repeat: for {5, 5} the second search
        // finds nothing.
        const uint32_t at = programs[i] ? Find(p, programs[i]) : p.programCount;
        if (at >= p.programCount) continue;
        const Target t = TargetOf(p.programEntries[at].target);
        const ProgramTargetState& s = StateOf(c, t);
        // Falls back to the default before the entry goes, so that the current program is not left
        // pointing at a freed record. RemoveEntry relies on this, as it adjusts only indices above
        // the one removed.
        if (s.boundProgram == at) Bind(c, t, s.defaultProgram);
        RemoveEntry(c, at);
    }
}

void progGenProgramsARB(GLsizei n, GLuint* programs) {
    GLContext* c = gcStateContext();
    if (!c || n < 1 || !programs) return;
    ProgramState& p = c->programs;
    // Hands out consecutive numbers and makes no table entry: starting from 1, a request for 3
    // yields 1, 2 and 3 and leaves 4 as the next. Until a name is bound, progIsProgramARB answers
    // GL_FALSE for it.
    for (GLsizei i = 0; i < n; ++i) programs[i] = p.nextProgramName + static_cast<uint32_t>(i);
    p.nextProgramName += static_cast<uint32_t>(n);
}

void progProgramEnvParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    const float v[4] = {x, y, z, w};
    SetParameter(kEnvSetters, target, index, v);
}

void progProgramEnvParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
    // This array cannot be null; the pointer form is used for its conversion to float.
    const GLdouble v[4] = {x, y, z, w};
    SetParameterv(kEnvSetters, target, index, v);
}

void progProgramEnvParameter4fvARB(GLenum target, GLuint index, const GLfloat* params) {
    SetParameterv(kEnvSetters, target, index, params);
}

void progProgramEnvParameter4dvARB(GLenum target, GLuint index, const GLdouble* params) {
    SetParameterv(kEnvSetters, target, index, params);
}

// Local parameters take the same path as environment ones and differ just in the function array
// handed over.
void progProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    const float v[4] = {x, y, z, w};
    SetParameter(kLocalSetters, target, index, v);
}

void progProgramLocalParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
    const GLdouble v[4] = {x, y, z, w};
    SetParameterv(kLocalSetters, target, index, v);
}

void progProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat* params) {
    SetParameterv(kLocalSetters, target, index, params);
}

void progProgramLocalParameter4dvARB(GLenum target, GLuint index, const GLdouble* params) {
    SetParameterv(kLocalSetters, target, index, params);
}

void progGetProgramEnvParameterfvARB(GLenum target, GLuint index, GLfloat* params) {
    float v[4];
    // No conversion is needed, so the four floats are copied as a block, and only once the getter
    // has succeeded.
    if (params && GetParameter(kEnvGetters, target, index, v)) std::memcpy(params, v, sizeof v);
}

void progGetProgramEnvParameterdvARB(GLenum target, GLuint index, GLdouble* params) {
    GetParameterdv(kEnvGetters, target, index, params);
}

void progGetProgramLocalParameterfvARB(GLenum target, GLuint index, GLfloat* params) {
    float v[4];
    if (params && GetParameter(kLocalGetters, target, index, v)) std::memcpy(params, v, sizeof v);
}

void progGetProgramLocalParameterdvARB(GLenum target, GLuint index, GLdouble* params) {
    GetParameterdv(kLocalGetters, target, index, params);
}

void progGetProgramivARB(GLenum target, GLenum pname, GLint* params) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // Target and pname are checked before params is, so a call with null params still records its
    // errors but stores nothing.
    const Target t = TargetOf(target);
    if (t == Target::None) return gcSetError(GL_INVALID_OPERATION);
    const QueryRow* row = FindRow(pname);
    if (!row) return gcSetError(GL_INVALID_ENUM);
    if (params) *params = Answer(c, t, *row);
}

void progGetProgramStringARB(GLenum target, GLenum pname, GLvoid* string) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const Target t = TargetOf(target);
    if (t == Target::None) return gcSetError(GL_INVALID_OPERATION);
    if (pname != GL_PROGRAM_STRING_ARB) return gcSetError(GL_INVALID_ENUM);
    const ProgramEntry& e = *progBoundEntry(c, target);
    // Copies exactly length bytes and adds no terminating zero; a caller can size its buffer from
    // GL_PROGRAM_LENGTH_ARB. A program without text leaves the buffer untouched.
    if (string && e.length >= 1 && e.string) std::memcpy(string, e.string, static_cast<size_t>(e.length));
}

GLboolean progIsProgramARB(GLuint program) {
    GLContext* c = gcStateContext();
    // The defaults hold name 0, so without this test Find would report 0 as a program.
    if (!c || program == 0) return GL_FALSE;
    return Find(c->programs, program) < c->programs.programCount ? GL_TRUE : GL_FALSE;
}

// A slot must get the function with its own signature, because display-list code casts a cell of
// the immediate table back to its slot's procedure type and calls it.
void progFillProgramDispatch(DispatchTable& t) {
    t.cells[kSlot_ProgramStringARB] = dispCell(&progProgramStringARB);
    t.cells[kSlot_BindProgramARB] = dispCell(&progBindProgramARB);
    t.cells[kSlot_DeleteProgramsARB] = dispCell(&progDeleteProgramsARB);
    t.cells[kSlot_GenProgramsARB] = dispCell(&progGenProgramsARB);
    t.cells[kSlot_ProgramEnvParameter4fARB] = dispCell(&progProgramEnvParameter4fARB);
    t.cells[kSlot_ProgramEnvParameter4dARB] = dispCell(&progProgramEnvParameter4dARB);
    t.cells[kSlot_ProgramEnvParameter4fvARB] = dispCell(&progProgramEnvParameter4fvARB);
    t.cells[kSlot_ProgramEnvParameter4dvARB] = dispCell(&progProgramEnvParameter4dvARB);
    t.cells[kSlot_ProgramLocalParameter4fARB] = dispCell(&progProgramLocalParameter4fARB);
    t.cells[kSlot_ProgramLocalParameter4dARB] = dispCell(&progProgramLocalParameter4dARB);
    t.cells[kSlot_ProgramLocalParameter4fvARB] = dispCell(&progProgramLocalParameter4fvARB);
    t.cells[kSlot_ProgramLocalParameter4dvARB] = dispCell(&progProgramLocalParameter4dvARB);
    t.cells[kSlot_GetProgramEnvParameterfvARB] = dispCell(&progGetProgramEnvParameterfvARB);
    t.cells[kSlot_GetProgramEnvParameterdvARB] = dispCell(&progGetProgramEnvParameterdvARB);
    t.cells[kSlot_GetProgramLocalParameterfvARB] = dispCell(&progGetProgramLocalParameterfvARB);
    t.cells[kSlot_GetProgramLocalParameterdvARB] = dispCell(&progGetProgramLocalParameterdvARB);
    t.cells[kSlot_GetProgramivARB] = dispCell(&progGetProgramivARB);
    t.cells[kSlot_GetProgramStringARB] = dispCell(&progGetProgramStringARB);
    t.cells[kSlot_IsProgramARB] = dispCell(&progIsProgramARB);
}
