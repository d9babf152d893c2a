// Lights of a GfxWindow: the host's lights into OpenGL's, kept per index so
// that a projection change can place them again.
#include <GL/gl.h>

#include <algorithm>

#include "plugin/build_config.h"
#include "plugin/gfx_window.h"

namespace {

void LightColor(GLenum light, GLenum name, const float* c) { glLightfv(light, name, c); }

}  // namespace

void GfxWindow::SetLight(int32_t index, const Light* light) {
    // A context may offer more lights than the window keeps records for.
    const int32_t usable = std::min(lightCount, kLightRecords);
    if (index < -1 || index > usable - 1) return;
    MakeCurrent(this);
    if (index == -1) {
        ambientLight[0] = light ? light->color.x : 0;
        ambientLight[1] = light ? light->color.y : 0;
        ambientLight[2] = light ? light->color.z : 0;
    } else if (light) {
        LightRecord& r = lights[index];
        r.host = *light;
        r.color = {light->color.x * light->intensity, light->color.y * light->intensity,
                   light->color.z * light->intensity};
        r.attenuationEnd = light->attenuationEnd <= light->attenuationStart ? light->attenuationStart + 1
                                                                            : light->attenuationEnd;
        r.transform = objectTransform;
        r.inUse = 1;
    } else {
        lights[index].inUse = 0;
    }
    bool allDirectional = true;
    for (const LightRecord& r : lights)
        if (r.inUse && r.host.type != kLightDirectional) allDirectional = false;
    const float zero[4] = {0, 0, 0, 1};
    float c[4] = {0, 0, 0, 1};
    if (light) {
        c[0] = light->color.x * light->intensity;
        c[1] = light->color.y * light->intensity;
        c[2] = light->color.z * light->intensity;
    }
    if (index == -1) {
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, light ? c : zero);
        return;
    }
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(index);
    if (light) {
        if (light->affectDiffuse || light->affectSpecular) {
            if (kLightAmbientAndExponent) LightColor(id, GL_AMBIENT, zero);
            LightColor(id, GL_DIFFUSE, light->affectDiffuse ? c : zero);
            LightColor(id, GL_SPECULAR, light->affectSpecular ? c : zero);
        } else {
            // A light that touches neither term still lights through its ambient part.
            if (kLightAmbientAndExponent) LightColor(id, GL_AMBIENT, c);
            LightColor(id, GL_DIFFUSE, zero);
            LightColor(id, GL_SPECULAR, zero);
        }
        const float directional[4] = {0, 0, 1, 0}, local[4] = {0, 0, 0, 1};
        glLightfv(id, GL_POSITION, light->type == kLightDirectional ? directional : local);
        glLightf(id, GL_SPOT_CUTOFF, light->type == kLightSpot ? light->falloff : 180.0f);
        if (kLightAmbientAndExponent) glLightf(id, GL_SPOT_EXPONENT, 1.0f);
        // From the distances as the host gave them; a distance of 0 or less
        // leaves that term off rather than handing OpenGL an infinity.
        const float start = light->attenuationStart, end = light->attenuationEnd;
        const uint32_t flags = light->attenuationFlags;
        float linear = 0, quadratic = 0;
        if (!kLightAmbientAndExponent) {
            if (flags && end > 0) linear = 4.0f / end;
        } else if (flags & kAttenuationQuadratic) {
            if (start > 0) quadratic = 1.0f / (start * start);
        } else if (flags & kAttenuationInverse) {
            if (start > 0) linear = 1.0f / start;
        } else if (flags & kAttenuationLinear) {
            if (end > 0) linear = 4.0f / end;
        }
        glLightf(id, GL_LINEAR_ATTENUATION, linear);
        glLightf(id, GL_QUADRATIC_ATTENUATION, quadratic);
        if (light->type != kLightOmni) {
            const float down[3] = {0, 0, -1};
            glLightfv(id, GL_SPOT_DIRECTION, down);
        }
        if (!lightEnabled[index]) {
            glEnable(id);
            lightEnabled[index] = 1;
        }
    } else if (lightEnabled[index]) {
        glDisable(id);
        lightEnabled[index] = 0;
    }
    const int32_t wantLocal = allDirectional ? 0 : 1;
    if (wantLocal != localViewer) {
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, wantLocal);
        localViewer = wantLocal;
    }
}

// Only the ambient and emission terms: the per-light terms have no light
// positions to work from, as the host expects of this driver.
void GfxWindow::LightVertex(const Point3&, const Point3&, Point3* out) {
    if (!out) return;
    const float s = material.selfIllumination;
    float c[3] = {0, 0, 0};
    if (s > 0) {
        c[0] = s * material.diffuse.x;
        c[1] = s * material.diffuse.y;
        c[2] = s * material.diffuse.z;
    }
    const float ambient[3] = {material.ambient.x, material.ambient.y, material.ambient.z};
    for (int i = 0; i < 3; ++i) {
        if (c[i] < 0) c[i] = 0;
        c[i] += ambient[i] * ambientLight[i];
        if (c[i] > 1) c[i] = 1;
    }
    *out = {c[0], c[1], c[2]};
}
