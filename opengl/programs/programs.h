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

struct ProgramState {
    // The objects of name 0, bound until the application binds others.
    ProgramObject defaultVertexProgram, defaultVertexShader, defaultFragmentProgram, defaultFragmentShader;
    const ProgramObject* boundVertexProgram;
    const ProgramObject* boundVertexShader;
    const ProgramObject* boundFragmentProgram;
    const ProgramObject* boundFragmentShader;
    const char* errorString;  // of the last program text that failed to load; empty when none
    int32_t errorPosition;    // where that text failed; -1 when none
};

// Binds the objects of name 0.
void progInitProgramState(GLContext* context);
// The lifetime of the vertex-shader, fragment-shader and program state the
// front ends keep beside the bound objects; the front ends are not built
// yet (programs/interim.cpp).
void progInitVertexShaderState(GLContext* context);
void progFreeVertexShaderState(GLContext* context);
void progBeginFragmentShader(GLContext* context);
void progEndFragmentShader(GLContext* context);
void progFreeProgramState(GLContext* context);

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
