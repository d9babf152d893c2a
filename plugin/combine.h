// Texture combine functions: for a unit's colour or alpha operation, the
// texture-environment settings each of the known combine roads needs.
#pragma once

#include <GL/gl.h>

#include <cstdint>

// The road a combine takes, in the order the plug-in prefers them.
enum class CombineRoad { kCombine4, kCombine, kAdd, kPlain };

// One texture-environment setting: an integer, a float or a colour.
struct EnvSetting {
    enum Kind : uint8_t { kInt, kFloat, kColor } kind;
    GLenum pname;
    GLint value;
    float f[4];
};

// The settings in the order they are made; at most kMaxEnvSettings.
constexpr int kMaxEnvSettings = 12;
struct EnvPlan {
    int count;
    EnvSetting settings[kMaxEnvSettings];
};

// Colour operation `op` (0-8; others as 2) with `scale` (1 doubles, 2
// quadruples, other values leave it) on a road.
EnvPlan ColorCombinePlan(CombineRoad road, int32_t op, int32_t scale);
// The alpha form; the add and plain roads have none (an empty plan).
EnvPlan AlphaCombinePlan(CombineRoad road, int32_t op, int32_t scale);
// The road the probed extensions and the compositing setting give.
CombineRoad CurrentCombineRoad();
