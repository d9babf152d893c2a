// The second generation's per-vertex texture-coordinate routines that the
// host texgen's mixed form borrows: eye-linear, object-linear and sphere-map
// coordinates of one vertex, and the routine for a coordinate that is not
// generated.
#pragma once

#include <cstdint>

#include "opengl/hw/texgen.h"

void gen2TexGenNone(const HwTexGenVertex* vertex, const TexUnitState* unit, uint32_t mask, float* result);
void gen2TexGenEyeLinearVertex(const HwTexGenVertex* vertex, const TexUnitState* unit, uint32_t mask,
                               float* result);
void gen2TexGenObjectLinearVertex(const HwTexGenVertex* vertex, const TexUnitState* unit, uint32_t mask,
                                  float* result);
void gen2TexGenSphereMapVertex(const HwTexGenVertex* vertex, const TexUnitState* unit, uint32_t mask,
                               float* result);
