// Materials and colours of a GfxWindow: the host's material into OpenGL's,
// the render flags it forces, its texture maps and its screen door.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "plugin/build_config.h"
#include "plugin/capabilities.h"
#include "plugin/gfx_window.h"
#include "plugin/render_state.h"

namespace {

// Turns the colours and the material a host hands to a GfxWindow into OpenGL state. SetMaterial
// copies the material, starts again from requestedFlags, adds or drops flags as the material
// demands, and from the result chooses textures, screen door, lighting colours and polygon mode.
// It ends with ApplyRenderFlags when the flags differ from those it found on entry. SetColor keeps
// each colour in the window, and SetMaterial uses it for the flat colour of wire and shade-limited
// drawing. While hit testing, SetMaterial stores the material and flags and sends none of this.
constexpr float kScreenDoorBelow = 0.95f;

void Material4(GLenum face, GLenum name, float r, float g, float b, float a) {
    const float v[4] = {r, g, b, a};
    glMaterialfv(face, name, v);
}

bool SameColor(const float* kept, float r, float g, float b) { return kept[0] == r && kept[1] == g && kept[2] == b; }

}  // namespace

void GfxWindow::SetColor(int32_t kind, float r, float g, float b) {
    MakeCurrent(this);
    switch (kind) {
    case 1:
        fillColor[0] = r;
        fillColor[1] = g;
        fillColor[2] = b;
        fillColor[3] = opacity;
        glColor4f(r, g, b, opacity);
        break;
    // The text colour is stored for later use; nothing goes to OpenGL here.
    case 2:
        if (!SameColor(textColor, r, g, b)) {
            textColor[0] = r;
            textColor[1] = g;
            textColor[2] = b;
        }
        break;
    case 3: {
        if (SameColor(clearColor, r, g, b)) break;
        clearColor[0] = r;
        clearColor[1] = g;
        clearColor[2] = b;
        // The fog is mixed into a copy, so clearColor keeps the host's own value. With fogAmount2
        // at 0.25, a fog channel of 1 and a clear channel of 0.2 give 0.25 + 0.15 = 0.4.
        float c[3] = {r, g, b};
        // Fog that covers the background tints the cleared colour as it tints the scene.
        if (fogOn && fogAffectsBackground)
            for (int i = 0; i < 3; ++i) c[i] = fogColor[i] * fogAmount2 + c[i] * (1 - fogAmount2);
        glClearColor(c[0], c[1], c[2], 0);
        break;
    }
    // Kind 0 and any unknown kind land here. The alpha in lineColor[3] is sent as it stands.
    default:
        lineColor[0] = r;
        lineColor[1] = g;
        lineColor[2] = b;
        glColor4f(lineColor[0], lineColor[1], lineColor[2], lineColor[3]);
        break;
    }
}

void GfxWindow::SetMaterial(const Material& m, int32_t) {
    const uint32_t remembered = effectiveFlags;
    MakeCurrent(this);
    material = m;
    // Starting from the requested flags keeps what the previous material forced from sticking to
    // this one.
    uint32_t f = requestedFlags;
    effectiveFlags = f;
    if (!(f & kFlagHitTest)) {
        const Point3& s = material.specular;
        // Highlights need a positive specular channel, strength and exponent together; one of them
        // missing drops the flag.
        if ((s.x <= 0 && s.y <= 0 && s.z <= 0) || material.shininessStrength <= 0 || material.shininess <= 0)
            f &= ~kFlagSpecular;
        if (material.shadeLimit == 0) f |= kFlagWire;
        if (material.shadeLimit == 1) f |= kFlagShadeLimit1;
        if (material.doubleSided) f |= kFlagTwoSided;
        effectiveFlags = f;
        // This runs before the texture loop, which may whiten the diffuse colour, so the flat
        // colour is the material's own.
        if (f & (kFlagWire | kFlagShadeLimit1))
            SetColor((f & kFlagWire) ? 0 : 1, material.diffuse.x, material.diffuse.y, material.diffuse.z);
        // Texture maps: one unit per entry, as far as the window has units.
        const int32_t units = std::min(CapabilityTable[kCapTextureUnits], kMaxTextureUnits);
        const int32_t entries = material.TextureCount();
        // Wire drawing wins over texturing: with both flags set, the units are emptied in the
        // other branch.
        if ((f & (kFlagWire | kFlagTextured)) == kFlagTextured && entries > 0) {
            bool anyHandle = false;
            TextureEntry* t = material.Textures();
            for (int32_t j = 0; j < entries && j < units; ++j) {
                if (!t[j].handle) {
                    SelectTexture(nullptr, j);
                    continue;
                }
                anyHandle = true;
                SelectTexture(t[j].handle, j);
                SetTextureTiling(t[j].tileU, t[j].tileV, t[j].tileW, j);
                // Only the window's copy of the material turns white; the lighting colours sent
                // further down read that copy.
                if (t[j].colorOp == 2) material.ambient = material.diffuse = {1, 1, 1};
                SetTextureTransform(t[j].transform, j);
                SetColorCombine(j, t[j].colorOp, t[j].colorArg, t[j].colorScale);
                SetAlphaCombine(j, t[j].alphaOp, t[j].alphaArg, t[j].alphaScale);
            }
            // Units past the last entry are emptied, or textures of an earlier material would stay
            // selected. Two entries on four units empty units 2 and 3.
            for (int32_t unit = entries; unit < units; ++unit) SelectTexture(nullptr, unit);
            if (!anyHandle) f &= ~kFlagTextured;
        } else {
            for (int32_t unit = 0; unit < units; ++unit) SelectTexture(nullptr, unit);
            f &= ~kFlagTextured;
        }
        effectiveFlags = f;
        SetPerspectiveHint(this, f & kFlagNicest);
        opacity = material.opacity;
        const bool door = !(f & (kFlagBlendedTransparency | kFlagNoScreenDoor)) && opacity < kScreenDoorBelow;
        if (door) {
            // The host's opacity may be any float below the bound; one below
            // zero opens the door as far as zero does, and only then does it
            // fit the pattern index.
            const float open = std::max(opacity, 0.0f);
            // An opacity of 0.5 gives 31.75, cut to pattern 31. Opacities under the 0.95 bound
            // reach pattern 60 at most.
            glPolygonStipple(StipplePattern(static_cast<int32_t>(std::trunc(63.5f * open))));
            if (!polygonStippleOn) {
                glEnable(GL_POLYGON_STIPPLE);
                polygonStippleOn = 1;
            }
        } else if (polygonStippleOn) {
            glDisable(GL_POLYGON_STIPPLE);
            polygonStippleOn = 0;
        }
        const GLenum face = (f & kFlagTwoSided) ? GL_FRONT_AND_BACK : GL_FRONT;
        const Point3& a = material.ambient;
        const Point3& d = material.diffuse;
        Material4(face, GL_AMBIENT, a.x, a.y, a.z, opacity);
        Material4(face, GL_DIFFUSE, d.x, d.y, d.z, opacity);
        const float si = material.selfIllumination;
        const MaterialEmission* e = nullptr;
        // A negative self-illumination asks the material for its own emission colour. If there is
        // none, the emission falls through to black.
        if (si < 0 && kMaterialEmissionInterface)
            e = static_cast<const MaterialEmission*>(material.GetInterface(kMaterialEmissionInterfaceId));
        if (e)
            Material4(face, GL_EMISSION, e->color.x, e->color.y, e->color.z, e->amount);
        else if (si > 0)
            Material4(face, GL_EMISSION, si * d.x, si * d.y, si * d.z, opacity);
        else
            Material4(face, GL_EMISSION, 0, 0, 0, opacity);
        const float k = material.shininessStrength;
        if (f & kFlagSpecular)
            Material4(face, GL_SPECULAR, k * s.x, k * s.y, k * s.z, opacity);
        else
            Material4(face, GL_SPECULAR, 0, 0, 0, 0);
        glMaterialf(face, GL_SHININESS, material.shininess);
        SetPolygonMode(this, f & kFlagWire);
    }
    // Compared with the flags on entry, so an unchanged set costs no second pass.
    if (effectiveFlags != remembered) ApplyRenderFlags(this);
}
