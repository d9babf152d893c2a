// Attribute fetch and conversion: one element, or a run of elements, of a
// vertex array into the floats of the software vertex records, selected by
// tables indexed by type and size so no loop tests the type.
#pragma once

#include <cstdint>

#include "opengl/core/vertex_array.h"

// What the conversions read from the context.
struct FetchState {
    float colorRange[4];           // framebuffer component ranges
    uint32_t vertexSizeFormat;     // flags word of a fetched position
    uint32_t vertexStride;         // bytes per software vertex
    uint32_t flagsOffset;          // byte offset of the flags word in a vertex
    uint32_t weightSumUnity;       // GL_WEIGHT_SUM_UNITY_ARB enabled
    uint32_t activeVertexUnits;    // glVertexBlendARB's count
    uint32_t vertexUnitLimit;
};

constexpr uint32_t kEdgeFlagBit = 0x1000;

// Type index t = type - GL_BYTE: the GL_2_BYTES .. GL_4_BYTES rows are never filled.
constexpr uint32_t kFetchTypeCount = 11;
constexpr uint32_t kConvertEntries = kFetchTypeCount * 5;  // t x 5 + size
extern const uint8_t kBytesPerType[kFetchTypeCount];

// The conversion tables, indexed by t x 5 + size; null marks a format the
// array does not accept.
enum ConvertTable : uint32_t {
    kConvertVertexTexCoord,   // raw, missing y, z = 0 and w = 1
    kConvertNormal,           // signed-normalised, three floats
    kConvertColor,            // normalised, scaled to the colour ranges
    kConvertFog,              // one float
    kConvertWeights,          // normalised, size floats
    kConvertTableCount,
};
ConvertProc gcConvertProc(ConvertTable table, GLenum type, int32_t size);

// Copies of the current value: 4, 3 or 1 floats from src.
void gcCopyCurrent4(const FetchState* state, const void* src, float* dst);
void gcCopyCurrent3(const FetchState* state, const void* src, float* dst);
void gcCopyCurrent1(const FetchState* state, const void* src, float* dst);

// Range fetches: count elements from `first` into consecutive vertices. A
// disabled array (activeProc is currentProc) repeats the current value.
void gcFetchRangeGeneric(const FetchState* state, const VertexArrayDesc* desc, uint8_t* firstVertex,
                         int32_t first, int32_t count);
// Also writes each vertex's flags word: vertexSizeFormat with the edge flag.
void gcFetchRangeVertex(const FetchState* state, const VertexArrayDesc* desc, uint8_t* firstVertex,
                        int32_t first, int32_t count);
// Also completes the weights to a sum of 1 when the context asks for it.
void gcFetchRangeWeights(const FetchState* state, const VertexArrayDesc* desc, uint8_t* firstVertex,
                         int32_t first, int32_t count);

// The two commonest array sets, fetched without a call per element:
// A = position float x 3, texture unit 0 float x 2, colour ubyte x 4;
// B = A plus texture unit 1 float x 2.
struct FastFetchArrays {
    const VertexArrayDesc* position;
    const VertexArrayDesc* texCoord0;
    const VertexArrayDesc* color;
    const VertexArrayDesc* texCoord1;  // set B only
};
using FastFetchProc = void (*)(const FetchState* state, const FastFetchArrays* arrays, uint8_t* firstVertex,
                               int32_t first, int32_t count);
struct FastFetchProcs {
    FastFetchProc setA, setB;
};
// x87, 3DNow! and SSE forms; the SSE form moves two positions per step.
extern const FastFetchProcs kFastFetchPlain, kFastFetch3dnow, kFastFetchSse;
// SSE (4) if present, else 3DNow! (2), else the plain form.
const FastFetchProcs& gcSelectFastFetch(uint32_t cpuFeatures);

// Vertex-program attribute and vertex-shader variant tables: 64 entries
// indexed by (normalised x 4 + size - 1) x 8 + column, the columns byte,
// unsigned byte, short, unsigned short, int, unsigned int, float, double.
// Both forms give four floats (missing y, z = 0, w = 1); the normalised
// rule clamps floats and doubles to [-1, 1].
constexpr uint32_t kProgramTableEntries = 64;
// One element with the attribute or variant id: converted, then handed to
// the program front end's variant setter.
using VariantElementProc = void (*)(uint32_t id, const void* src);
// The entry of a type, size and rule; ~0u for a type the tables lack.
uint32_t gcProgramTableIndex(GLenum type, int32_t size, bool normalised);
VariantElementProc gcProgramElementProc(GLenum type, int32_t size, bool normalised);
ConvertProc gcProgramConvertProc(GLenum type, int32_t size, bool normalised);

// The variant conversion table: one row per data kind and rule (row = kind
// x 2 + normalised), one column per type index (GL_2_BYTES .. GL_4_BYTES
// empty). A scalar fetches one component, a vector four; a matrix is
// fetched a column (four components) per call.
enum VariantKind : uint32_t { kVariantScalar, kVariantVector, kVariantMatrix, kVariantKindCount };
constexpr uint32_t kVariantTableRows = kVariantKindCount * 2;
ConvertProc gcVariantConvertProc(VariantKind kind, bool normalised, GLenum type);

// The generations' array copies: count elements from a source `stride`
// bytes apart into packed words at destination.
using ArrayCopyProc = void (*)(void* destination, const void* source, uint32_t count, uint32_t stride);
// Tables of kConvertEntries procs indexed by t x 5 + size, which a
// generation copies at set-up. A keeps values raw (small integers packed,
// a missing w as 1); B normalises (bytes packed with a missing alpha of
// 0xFF, the other integers to floats). Null where no copy exists.
const ArrayCopyProc* gcArrayCopyTableA();
const ArrayCopyProc* gcArrayCopyTableB();
