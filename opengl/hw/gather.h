// Attribute gather: after glVertex stored a position in the vertex buffer,
// the context's gather procedure copies the current value of every
// attribute the batch needs into the same entry of that attribute's array.
// One straight-line routine per combination of attribute groups; render-path
// selection computes the combination's index (hwGatherIndex) and stores the
// routine from hwGatherTable as the buffer's gather procedure.
//
// Also here: the per-vertex material gathers and the material fill of a
// batch already under way, for generations that take glMaterial inside
// glBegin/glEnd.
#pragma once

#include <array>
#include <cstdint>

#include "opengl/core/gl_state.h"
#include "opengl/hw/vertex_buffer.h"

struct GLContext;

// What render-path selection knows of the units beside the GL state.
struct HwGatherState {
    // The enabled-unit list, ascending; per listed unit the word of its
    // current coordinates the cube-map form keeps in word 3 (r on a
    // cube-mapped unit, q otherwise).
    uint32_t unitCount;
    uint8_t units[kGcMaxTextureUnits];
    uint8_t cubeThirdWord[kGcMaxTextureUnits];
    uint32_t hwGenUnits;        // bit u: the chip generates all of unit u's enabled coordinates
    uint32_t hwVectorGenUnits;  // bit u: ... and among them normal- or reflection-map ones
    uint32_t blendStreams;      // vertex streams blended while vertex blending is on
    HwGatherProc base;          // the routine a material gather runs first
};

constexpr uint32_t kHwGatherEntries = 145;
constexpr uint32_t kHwGatherUnit0Texture3D = 144;

// index = C + 2N + 4T + 12S + 24B + 72X, or 144 while unit 0 samples a 3D
// texture. C colour, N normal, T texture coordinates (0 none, 1 unit 0, 2 the
// enabled-unit list), S secondary colour, B vertex blending (0 off, 1 one
// stream, 2 more), X the cube-map form.
uint32_t hwGatherIndex(const GLContext* context);
// Whether the secondary colour reaches the fragments: colour sum on, or a
// texture environment that reads it. Lighting makes its own.
bool hwSecondaryColorInUse(const GLContext* context);
// Lists the units with a texture target on, with their cube-map third word.
void hwListEnabledUnits(GLContext* context);

// Links into the batch list (the head is the position record, which glVertex
// fills) exactly the records of the arrays the gather of `index` fills, each
// pointing at its array with a 16-byte stride, so the renderers know which
// arrays hold the batch. The enabled-unit list must be current.
void hwLinkBatchList(GLContext* context, uint32_t index);

// Null where no combination exists (no colour, normal or coordinates).
extern const std::array<HwGatherProc, kHwGatherEntries> hwGatherTable;

// The base gather, then the front material (and, two-sided, the back).
void hwGatherFrontMaterial(GLContext* context, const GcState* current);
void hwGatherTwoSidedMaterial(GLContext* context, const GcState* current);
// Gives every vertex already in the batch the materials current now, before
// a glMaterial inside the batch changes them.
void hwFillBufferedAttributes(GLContext* context);
