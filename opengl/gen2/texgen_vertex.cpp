/*
 * Computes texture coordinates for one vertex, writing only the components whose mask bit is set
 * and leaving the others as they were. The two linear forms share one plane loop; the sphere map
 * reflects the eye vector about the normal.
 */
#include "opengl/gen2/texgen_vertex.h"

#include <cmath>

#include "opengl/textures/textures.h"

namespace {

float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// Bit k selects component k: mask 5 writes result[0] and result[2].
void Planes(const float* point, const float (*planes)[4], uint32_t mask, float* result) {
    for (uint32_t k = 0; k < 4; ++k)
        if (mask & (1u << k)) result[k] = Dot4(point, planes[k]);
}

}  // namespace

void gen2TexGenNone(const HwTexGenVertex*, const TexUnitState*, uint32_t, float*) {}

void gen2TexGenEyeLinearVertex(const HwTexGenVertex* v, const TexUnitState* unit, uint32_t mask, float* result) {
    Planes(v->eye, unit->eyePlane, mask, result);
}

void gen2TexGenObjectLinearVertex(const HwTexGenVertex* v, const TexUnitState* unit, uint32_t mask,
                                  float* result) {
    Planes(v->object, unit->objectPlane, mask, result);
}

// Sphere maps give s and t only.
void gen2TexGenSphereMapVertex(const HwTexGenVertex* v, const TexUnitState*, uint32_t mask, float* result) {
    const float* u = v->eyeUnit;
    const float* n = v->normal;
    const float twoDot = 2.0f * (n[0] * u[0] + n[1] * u[1] + n[2] * u[2]);
    const float rx = u[0] - twoDot * n[0], ry = u[1] - twoDot * n[1], rz = u[2] - twoDot * n[2] + 1.0f;
    float m = 2.0f * std::sqrt(rx * rx + ry * ry + rz * rz);
    // A reflection of (0, 0, -1) makes m zero; rx and ry are zero too, so dividing by 1 gives 0.5
    // for both.
    if (m == 0.0f) m = 1.0f;
    if (mask & kHwGenS) result[0] = rx / m + 0.5f;
    if (mask & kHwGenT) result[1] = ry / m + 0.5f;
}
