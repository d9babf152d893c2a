/*
 * Sets up and tears down the context's program state and keeps track of which program is current.
 * Initialisation builds a table with one default program per target, in slots 0 and 1, which the
 * bind and delete calls rely on. Making a program current updates both the bound index and the
 * direct object pointer, and marks validation work if that target is enabled. The accessors at the
 * end read through those pointers and give neutral values when nothing is bound.
 */
#include "opengl/programs/programs.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/programs/fragment_program.h"
#include "opengl/programs/vertex_program.h"
#include "opengl/shell/glcontext.h"

namespace {

// MakeRoom first replaces the table when it holds 7 entries and goes by the count, not by
// programCapacity, so this must not drop below 7.
constexpr uint32_t kFirstTableRoom = 8;

// The slot is written before the record is tested, so a failed allocation leaves a null record
// there, which progFreeProgramState checks for.
bool MakeDefault(GLContext* c, uint32_t index, uint32_t target, size_t recordSize) {
    ProgramEntry& e = c->programs.programEntries[index];
    e = ProgramEntry{0, target, 0, -1, nullptr, c->ws.allocZeroed(recordSize)};
    return e.record != nullptr;
}

}  // namespace

// These are the values the vertex maximum queries return through the member pointers in
// kQueryRows.
void progStoreVertexProgramLimits(VertexProgramLimits* l) {
    l->instructions = l->nativeInstructions = 65535;
    l->temporaries = l->nativeTemporaries = 65535;
    l->parameters = l->nativeParameters = 65535;
    l->localParameters = l->envParameters = 65535;
    l->attributes = l->nativeAttributes = 32;
    l->programMatrices = 32;
    l->addressRegisters = l->nativeAddressRegisters = 1;
}

bool progInitProgramState(GLContext* context) {
    ProgramState& p = context->programs;
    p = ProgramState{};
    // These point at objects inside the state itself, so a copy of the state would still point
    // into the original.
    p.boundVertexShader = &p.defaultVertexShader;
    p.boundFragmentShader = &p.defaultFragmentShader;
    p.errorPosition = -1;
    p.nextProgramName = 1;
    // One zero byte is an empty string; having it from the start lets progSetProgramError clear
    // the text without allocating.
    p.errorString = static_cast<char*>(context->ws.allocZeroed(1));
    p.programEntries = static_cast<ProgramEntry*>(context->ws.alloc(kFirstTableRoom, sizeof(ProgramEntry)));
    // The count is still 0 here, so a later free walks no entries.
    if (!p.errorString || !p.programEntries) return false;
    p.programCapacity = kFirstTableRoom;
    // Counted before the records exist, so a failure below frees both slots.
    p.programCount = 2;
    const bool made = MakeDefault(context, 0, GL_VERTEX_PROGRAM_ARB, progVertexProgramRecordSize()) &&
                      MakeDefault(context, 1, GL_FRAGMENT_PROGRAM_ARB, progFragmentProgramRecordSize());
    if (!made) return false;
    p.vertex.defaultProgram = 0;
    p.fragment.defaultProgram = 1;
    // The vertex default adopts its zero-filled record as it is.
    progInitVertexProgramState(context);
    // Needs slot 1 and its record in place, because it makes that program current at once.
    progInitFragmentProgramState(context);
    if (!progInitFragmentProgramObject(context, p.programEntries[1].record)) return false;
    progBindFragmentProgram(context, 1);
    return true;
}

// The front ends' states go first, while the table and its records still exist. Per entry, the
// target's clean-up precedes the release of its record, and the bound pointers are cleared at the
// end.
void progFreeProgramState(GLContext* context) {
    ProgramState& p = context->programs;
    if (p.programEntries) {
        progFreeVertexProgramState(context);
        progFreeFragmentProgramState(context);
    }
    for (uint32_t i = 0; i < p.programCount; ++i) {
        ProgramEntry& e = p.programEntries[i];
        if (e.record) {
            if (e.target == GL_VERTEX_PROGRAM_ARB) progFreeVertexProgramRecord(context, e.record);
            else progFreeFragmentProgramObject(context, e.record);
        }
        context->ws.free(e.record);
        context->ws.free(e.string);
        e = ProgramEntry{};
    }
    p.programCount = p.programCapacity = 0;
    context->ws.free(p.programEntries);
    p.programEntries = nullptr;
    context->ws.free(p.errorString);
    p.errorString = nullptr;
    p.boundVertexProgram = p.boundFragmentProgram = nullptr;
}

// The position is stored even if the text cannot be. Empty text just truncates the existing
// string; other text is copied before the old string is freed, and when memory runs out the old
// message is emptied so it cannot pass for the new one.
bool progSetProgramError(GLContext* context, int32_t position, const char* text) {
    ProgramState& p = context->programs;
    p.errorPosition = position;
    const size_t bytes = std::strlen(text) + 1;
    if (p.errorString && bytes == 1) {
        p.errorString[0] = 0;
        return true;
    }
    char* copy = static_cast<char*>(context->ws.allocZeroed(bytes));
    if (!copy) {
        if (p.errorString) p.errorString[0] = 0;
        return false;
    }
    std::memcpy(copy, text, bytes);
    context->ws.free(p.errorString);
    p.errorString = copy;
    return true;
}

// A target other than GL_VERTEX_PROGRAM_ARB is taken as fragment. The pointer holds only until the
// table grows or an entry is removed.
ProgramEntry* progBoundEntry(GLContext* context, uint32_t target) {
    ProgramState& p = context->programs;
    const uint32_t index = target == GL_VERTEX_PROGRAM_ARB ? p.vertex.boundProgram : p.fragment.boundProgram;
    return index < p.programCount ? &p.programEntries[index] : nullptr;
}

void progMakeVertexProgramCurrent(GLContext* context, uint32_t index) {
    ProgramState& p = context->programs;
    EnableState& en = context->gl.en;
    // Taken before the pointer is replaced, to tell below whether the enables were following the
    // old program.
    const ProgramObject* old = p.boundVertexProgram;
    p.vertex.boundProgram = index;
    p.boundVertexProgram = progRecordObject(p.programEntries[index].record);
    // The enables hold the current program while either vertex target is on;
    // it must never outlive the record it points at.
    if (en.activeVertexProgram == old && old) en.activeVertexProgram = p.boundVertexProgram;
    // With the target disabled, a bind leaves validation unmarked.
    if (en.enableFlags2 & kEnable2VertexProgram) {
        gcMarkGroup(context, VALIDATE_VERTEX_PROGRAM);
        context->validation.sub.vertexProgramDirty |= 0xF;
    }
}

// The index is not range-checked and must name a filled entry, since its record is read at once.
void progMakeFragmentProgramCurrent(GLContext* context, uint32_t index) {
    ProgramState& p = context->programs;
    p.fragment.boundProgram = index;
    p.boundFragmentProgram = progRecordObject(p.programEntries[index].record);
    if (context->gl.en.enableFlags2 & kEnable2FragmentProgram) {
        gcMarkGroup(context, VALIDATE_FRAGMENT_PROGRAM);
        context->gl.lighting.fragmentDirty |= 0x3;
    }
}

// The result belongs to the state and may be freed by the next progSetProgramError.
const char* progProgramErrorString(const GLContext* context) {
    const char* text = context->programs.errorString;
    return text ? text : "";
}

const uint8_t* progFragmentProgramProperties(const GLContext* context) {
    // Static, so the pointer stays valid after the return; callers get three zero bytes when no
    // program is bound.
    static constexpr uint8_t kNone[3] = {};
    const ProgramObject* fp = context->programs.boundFragmentProgram;
    return fp ? fp->properties : kNone;
}

bool progFragmentShaderFlag(const GLContext* context) {
    const ProgramObject* fs = context->programs.boundFragmentShader;
    return fs && fs->shaderFlag;
}

// Without a bound program the mask is 0, so no unit is reported.
uint32_t progFragmentProgramUnitMask(const GLContext* context) {
    const ProgramObject* fp = context->programs.boundFragmentProgram;
    return fp ? fp->textureUnitMask : 0;
}

uint32_t progFragmentShaderUnitMask(const GLContext* context) {
    const ProgramObject* fs = context->programs.boundFragmentShader;
    return fs ? fs->textureUnitMask : 0;
}
