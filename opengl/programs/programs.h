// The GPU program state that the generic core reads: which ARB vertex
// program, EXT vertex shader, fragment program and fragment shader are bound,
// the properties of each that the enables copy into their words, and the
// texture units the fragment stages sample. Building and compiling programs
// belongs to the program front ends, which are not built yet: until then
// the objects of name 0 stay bound and a program is the record the core
// reads.
#pragma once

#include <cstdint>

struct GLContext;

struct ProgramObject {
    uint32_t name;
    // Fragment programs: byte 0 reads the lit colours, byte 1 and byte 2
    // describe depth handling; the enables copy them into enableFlags2.
    uint8_t properties[3];
    uint8_t shaderFlag;        // fragment shaders: reads the lit colours
    uint32_t textureUnitMask;  // texture units the program samples
    // Vertex programs and shaders: the current attributes the program reads
    // (kProgInput* bits) and, by texture unit, whether it reads that unit's
    // coordinates.
    uint32_t inputUsage;
    uint8_t unitUse[8];
};

// Bits of a vertex program's input-usage word.
constexpr uint32_t kProgInputColor = 0x1;
constexpr uint32_t kProgInputSecondaryColor = 0x2;
constexpr uint32_t kProgInputTexCoords = 0x4;
constexpr uint32_t kProgInputNormal = 0x8;
constexpr uint32_t kProgInputFogCoord = 0x40;
constexpr uint32_t kProgInputWeights = 0x80;

// One ARB program object of the context's program table.
struct ProgramEntry {
    uint32_t name;    // 0 for the two default programs
    uint32_t target;  // GL_VERTEX_PROGRAM_ARB or GL_FRAGMENT_PROGRAM_ARB
    uint32_t format;  // 0 until a string loads, then its format
    int32_t length;   // -1 until a string loads
    uint8_t* string;  // the loaded text as the application passed it
    // The target's record, owned by the entry. Every target record begins
    // with the ProgramObject the core reads.
    void* record;
};

// Per program target: table indexes of its default and its bound entry.
struct ProgramTargetState {
    uint32_t defaultProgram;
    uint32_t boundProgram;
};

// The context's vertex-program limits; a back end may lower the native ones.
struct VertexProgramLimits {
    int32_t instructions, nativeInstructions;
    int32_t temporaries, nativeTemporaries;
    int32_t parameters, nativeParameters;
    int32_t attributes, nativeAttributes;
    int32_t addressRegisters, nativeAddressRegisters;
    int32_t localParameters, envParameters;
    int32_t programMatrices;
};

struct ProgramState {
    // The EXT objects of name 0, bound until the application binds others.
    ProgramObject defaultVertexShader, defaultFragmentShader;
    // The current records: the targets' bind operations set the two
    // program ones to the bound entry's record.
    const ProgramObject* boundVertexProgram;
    const ProgramObject* boundVertexShader;
    const ProgramObject* boundFragmentProgram;
    const ProgramObject* boundFragmentShader;
    char* errorString;      // of the last program text loaded; "" when it loaded
    int32_t errorPosition;  // where that text failed; -1 when none
    uint32_t nextProgramName;
    uint32_t programCount;
    uint32_t programCapacity;
    ProgramEntry* programEntries;  // entries 0 and 1: the vertex and fragment defaults
    ProgramTargetState vertex, fragment;
};

// The context's vertex-program limits before a back end lowers them.
void progStoreVertexProgramLimits(VertexProgramLimits* limits);

// Sets up the program table with the two default programs and binds them;
// false when memory runs out (progFreeProgramState still frees what was made).
bool progInitProgramState(GLContext* context);
// Records the outcome of the last program load; false, with the error
// position kept but an empty string, when the text cannot be copied.
bool progSetProgramError(GLContext* context, int32_t position, const char* text);
// The entry bound to GL_VERTEX_PROGRAM_ARB or GL_FRAGMENT_PROGRAM_ARB.
ProgramEntry* progBoundEntry(GLContext* context, uint32_t target);
// Makes table entry `index` the target's bound program and its record the
// current one, and has an enabled target revalidated: the common part of
// both targets' bind operations.
void progMakeVertexProgramCurrent(GLContext* context, uint32_t index);
void progMakeFragmentProgramCurrent(GLContext* context, uint32_t index);
// The ProgramObject at the head of a target record.
inline ProgramObject* progRecordObject(void* record) { return static_cast<ProgramObject*>(record); }
// Releases every program entry, the table and the error string.
void progFreeProgramState(GLContext* context);

// The lifetime of the vertex-shader and fragment-shader state the front
// ends keep beside the bound objects; the front ends are not built yet
// (programs/interim.cpp).
void progInitVertexShaderState(GLContext* context);
void progFreeVertexShaderState(GLContext* context);
void progBeginFragmentShader(GLContext* context);
void progEndFragmentShader(GLContext* context);

// The common variant and attribute setter: four floats for variant or
// attribute `id` (the fetch tables' element procs end here).
void progVariantfvEXT(uint32_t id, const float* values);

// The elements of vertex-shader symbol `id` (a variant or invariant): 1, 4
// or 16 for its scalar, vector or matrix data type; 0 for no such symbol.
uint32_t progSymbolElementCount(const GLContext* context, uint32_t id);

// What glGetString(GL_PROGRAM_ERROR_STRING_ARB) returns.
const char* progProgramErrorString(const GLContext* context);

// What the enables and the draw path read.
const uint8_t* progFragmentProgramProperties(const GLContext* context);
bool progFragmentShaderFlag(const GLContext* context);
uint32_t progFragmentProgramUnitMask(const GLContext* context);
uint32_t progFragmentShaderUnitMask(const GLContext* context);
