// Texture combine functions of a GfxWindow.
#include "plugin/combine.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/gfx_window.h"

namespace {

// kKeep marks an argument Combine4 leaves out, so whatever source and operand the unit already
// holds stay in force.
enum Src : uint8_t { kPrev, kTex, kZero, kConst, kKeep };
// kC and kNotC follow the combiner being set, colour or alpha; kA and kNotA read alpha in both.
// kZero with kNotC is 1 - 0, which is how the table writes a constant one.
enum Opd : uint8_t { kC, kNotC, kA, kNotA };

struct Arg {
    Src src;
    Opd opd;
};

// One row of the four-argument combine: a0 x a1 + a2 x a3.
struct Combine4Row {
    Arg a[4];
    bool addSigned;
    int envColor;  // 0 none, 1 (1, 1, 1, 1), -1 (-1, -1, -1, 1) for colour
};

// Indexed by the operation after Row(). Row 3 is tex x 1 + previous x 1. With texture 0.5, texture
// alpha 0.25 and previous 0.8, row 7 gives 0.5 x 0.25 + 0.8 x 0.75 = 0.725, while row 8 adds the
// texture unweighted: 0.5 + 0.6 = 1.1, clamped to 1.
constexpr Combine4Row kCombine4Rows[9] = {
    {{{kPrev, kC}, {kZero, kNotC}, {kZero, kC}, {kZero, kC}}, false, 0},
    {{{kTex, kC}, {kZero, kNotC}, {kZero, kC}, {kZero, kC}}, false, 0},
    {{{kTex, kC}, {kPrev, kC}, {kZero, kC}, {kZero, kC}}, false, 0},
    {{{kTex, kC}, {kZero, kNotC}, {kPrev, kC}, {kZero, kNotC}}, false, 0},
    {{{kTex, kC}, {kZero, kNotC}, {kPrev, kC}, {kZero, kNotC}}, true, 0},
    {{{kTex, kC}, {kConst, kC}, {kPrev, kC}, {kKeep, kC}}, true, -1},
    {{{kTex, kC}, {kConst, kC}, {kPrev, kC}, {kTex, kNotC}}, false, 1},
    {{{kTex, kC}, {kTex, kA}, {kPrev, kC}, {kTex, kNotA}}, false, 0},
    {{{kTex, kC}, {kZero, kNotC}, {kPrev, kC}, {kTex, kNotA}}, false, 0},
};

// Operations outside 0 to 8 become 2, modulate, so -1 and 9 both stay inside the nine-row table.
int32_t Row(int32_t op) { return (op < 0 || op > 8) ? 2 : op; }

// GL takes only 1, 2 and 4 as combiner scales; codes other than 1 and 2 mean no scaling.
float Scale(int32_t scale) { return scale == 1 ? 2.0f : (scale == 2 ? 4.0f : 1.0f); }

// Collects settings without calling GL, so a plan can be worked out with no context current. Apply
// replays them in the order added, and a later setting of the same name wins.
class PlanBuilder {
public:
    EnvPlan plan{};
    void Int(GLenum pname, GLint v) { Add({EnvSetting::kInt, pname, v, {0, 0, 0, 0}}); }
    void Float(GLenum pname, float v) { Add({EnvSetting::kFloat, pname, 0, {v, 0, 0, 0}}); }
    void Color(float r, float g, float b, float a) {
        Add({EnvSetting::kColor, GL_TEXTURE_ENV_COLOR, 0, {r, g, b, a}});
    }

private:
    void Add(const EnvSetting& s) {
        // Settings beyond the limit are dropped silently. The longest plan is operation 6 in
        // Combine4: mode, scale, colour, eight sources and operands, then the function, 12 in all.
        // The function comes last, so it would be lost first.
        if (plan.count < kMaxEnvSettings) plan.settings[plan.count++] = s;
    }
};

GLint SourceOf(Src s) {
    switch (s) {
    case kPrev: return GL_PREVIOUS_EXT;
    case kTex: return GL_TEXTURE;
    case kConst: return GL_CONSTANT_EXT;
    default: return GL_ZERO;
    }
}

// The alpha combiner accepts only alpha operands, so the colour operands turn into their alpha
// counterparts there.
GLint OperandOf(Opd o, bool alpha) {
    switch (o) {
    case kC: return alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    case kNotC: return alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
    case kA: return GL_SRC_ALPHA;
    default: return GL_ONE_MINUS_SRC_ALPHA;
    }
}

void Combine4(PlanBuilder& b, int32_t op, int32_t scale, bool alpha) {
    static constexpr GLenum kSources[2][4] = {
        {GL_SOURCE0_RGB_EXT, GL_SOURCE1_RGB_EXT, GL_SOURCE2_RGB_EXT, GL_SOURCE3_RGB_NV},
        {GL_SOURCE0_ALPHA_EXT, GL_SOURCE1_ALPHA_EXT, GL_SOURCE2_ALPHA_EXT, GL_SOURCE3_ALPHA_NV}};
    static constexpr GLenum kOperands[2][4] = {
        {GL_OPERAND0_RGB_EXT, GL_OPERAND1_RGB_EXT, GL_OPERAND2_RGB_EXT, GL_OPERAND3_RGB_NV},
        {GL_OPERAND0_ALPHA_EXT, GL_OPERAND1_ALPHA_EXT, GL_OPERAND2_ALPHA_EXT, GL_OPERAND3_ALPHA_NV}};
    const Combine4Row& row = kCombine4Rows[Row(op)];
    const int form = alpha ? 1 : 0;
    b.Int(GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV);
    b.Float(alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE_EXT, Scale(scale));
    // A texture unit has one environment colour for both combiners, so the plan applied last sets
    // it for colour and alpha alike.
    if (row.envColor == 1) b.Color(1, 1, 1, 1);
    if (row.envColor == -1) b.Color(-1, -1, -1, alpha ? -1 : 1);
    for (int k = 0; k < 4; ++k) {
        if (row.a[k].src == kKeep) continue;
        b.Int(kSources[form][k], SourceOf(row.a[k].src));
        b.Int(kOperands[form][k], OperandOf(row.a[k].opd, alpha));
    }
    // In this mode GL_ADD sums the two products; the signed form also subtracts 0.5, so row 4 with
    // 0.7 and 0.6 gives 0.8.
    b.Int(alpha ? GL_COMBINE_ALPHA_EXT : GL_COMBINE_RGB_EXT, row.addSigned ? GL_ADD_SIGNED_EXT : GL_ADD);
}

void Combine(PlanBuilder& b, int32_t op, int32_t scale, bool alpha) {
    const GLint forAlpha = GL_SRC_ALPHA, own = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    b.Int(GL_TEXTURE_ENV_MODE, GL_COMBINE_EXT);
    b.Float(alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE_EXT, Scale(scale));
    // Operations 0 and 1 both use GL_REPLACE below; this source alone tells them apart.
    b.Int(alpha ? GL_SOURCE0_ALPHA_EXT : GL_SOURCE0_RGB_EXT, op == 0 ? GL_PREVIOUS_EXT : GL_TEXTURE);
    b.Int(alpha ? GL_OPERAND0_ALPHA_EXT : GL_OPERAND0_RGB_EXT, own);
    b.Int(alpha ? GL_SOURCE1_ALPHA_EXT : GL_SOURCE1_RGB_EXT, GL_PREVIOUS_EXT);
    b.Int(alpha ? GL_OPERAND1_ALPHA_EXT : GL_OPERAND1_RGB_EXT, own);
    b.Int(alpha ? GL_SOURCE2_ALPHA_EXT : GL_SOURCE2_RGB_EXT, GL_TEXTURE);
    b.Int(alpha ? GL_OPERAND2_ALPHA_EXT : GL_OPERAND2_RGB_EXT, forAlpha);
    const GLenum function = alpha ? GL_COMBINE_ALPHA_EXT : GL_COMBINE_RGB_EXT;
    switch (Row(op)) {
    case 0:
    case 1: b.Int(function, GL_REPLACE); break;
    case 2: b.Int(function, GL_MODULATE); break;
    case 3: b.Int(function, GL_ADD); break;
    case 4: b.Int(function, GL_ADD_SIGNED_EXT); break;
    case 5: break;  // the previous function stays
    case 6:
        if (!alpha) {
            // GL_BLEND replaces the combine mode set above. With a white constant it gives
            // previous x (1 - tex) + tex: 0.8 and 0.5 make 0.9.
            b.Color(1, 1, 1, 1);
            b.Int(GL_TEXTURE_ENV_MODE, GL_BLEND);
        }
        break;
    // Weighted by argument 2, the texture's alpha. Operation 8 gets the same blend as 7 here,
    // unlike its row in the four-argument table.
    default: b.Int(function, GL_INTERPOLATE_EXT); break;
    }
}

// The texture-environment modes of the add and plain roads.
void EnvMode(PlanBuilder& b, int32_t op, bool add) {
    switch (Row(op)) {
    case 1: b.Int(GL_TEXTURE_ENV_MODE, GL_REPLACE); break;
    case 2: b.Int(GL_TEXTURE_ENV_MODE, GL_MODULATE); break;
    case 3:
    case 4:
        // Operation 4 loses its signed offset here. Without the add mode both operations leave the
        // plan empty, and the unit keeps its current mode.
        if (add) b.Int(GL_TEXTURE_ENV_MODE, GL_ADD);
        break;
    case 6:
        b.Color(1, 1, 1, 1);
        b.Int(GL_TEXTURE_ENV_MODE, GL_BLEND);
        break;
    case 7:
    case 8: b.Int(GL_TEXTURE_ENV_MODE, GL_DECAL); break;
    default: break;
    }
}

void Apply(GfxWindow* w, int32_t unit, const EnvPlan& plan) {
    // Must come first: the unit switch and the glTexEnv calls act on whichever context is current.
    MakeCurrent(w);
    // activeUnit mirrors the context's active unit to save repeated switches, so it has to change
    // together with it. When the switch is skipped for an unusable unit number or missing
    // multitexturing, the settings go to the unit already active.
    if (CapabilityTable[kCapMultiTexture] && gProcs.activeTexture && unit != w->activeUnit && unit >= 0 &&
        unit < kMaxTextureUnits) {
        gProcs.activeTexture(GL_TEXTURE0 + static_cast<uint32_t>(unit));
        w->activeUnit = unit;
    }
    for (int i = 0; i < plan.count; ++i) {
        const EnvSetting& s = plan.settings[i];
        if (s.kind == EnvSetting::kInt)
            glTexEnvi(GL_TEXTURE_ENV, s.pname, s.value);
        else if (s.kind == EnvSetting::kFloat)
            glTexEnvf(GL_TEXTURE_ENV, s.pname, s.f[0]);
        else
            glTexEnvfv(GL_TEXTURE_ENV, s.pname, s.f);
    }
}

}  // namespace

EnvPlan ColorCombinePlan(CombineRoad road, int32_t op, int32_t scale) {
    PlanBuilder b;
    switch (road) {
    case CombineRoad::kCombine4: Combine4(b, op, scale, false); break;
    case CombineRoad::kCombine: Combine(b, op, scale, false); break;
    case CombineRoad::kAdd: EnvMode(b, op, true); break;
    case CombineRoad::kPlain: EnvMode(b, op, false); break;
    }
    return b.plan;
}

// The add and plain roads have no separate alpha function, so their plan is empty and Apply
// changes no environment setting.
EnvPlan AlphaCombinePlan(CombineRoad road, int32_t op, int32_t scale) {
    PlanBuilder b;
    if (road == CombineRoad::kCombine4) Combine4(b, op, scale, true);
    if (road == CombineRoad::kCombine) Combine(b, op, scale, true);
    return b.plan;
}

// Goes from the most expressive road to the least. The setting is read on each call, so a changed
// table entry counts from the next combine call on.
CombineRoad CurrentCombineRoad() {
    if (!CapabilityTable[kCapTexCompositing]) return CombineRoad::kPlain;
    if (gExtensions.envCombine4) return CombineRoad::kCombine4;
    if (gExtensions.envCombine) return CombineRoad::kCombine;
    if (gExtensions.envAdd) return CombineRoad::kAdd;
    return CombineRoad::kPlain;
}

void GfxWindow::SetColorCombine(int32_t unit, int32_t op, int32_t, int32_t scale) {
    Apply(this, unit, ColorCombinePlan(CurrentCombineRoad(), op, scale));
}

void GfxWindow::SetAlphaCombine(int32_t unit, int32_t op, int32_t, int32_t scale) {
    // Without compositing the alpha function does nothing at all.
    if (!CapabilityTable[kCapTexCompositing]) return;
    Apply(this, unit, AlphaCombinePlan(CurrentCombineRoad(), op, scale));
}
