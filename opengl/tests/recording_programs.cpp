// The program front ends' set-up and teardown as the test build links them:
// each call is logged with the context it was made for; the variant setter
// logs the values it is handed.
#include "opengl/tests/recording_programs.h"

#include <cstring>

#include "opengl/programs/programs.h"
#include "opengl/tests/neighbour_calls.h"

namespace {
VariantLog g_variants;
}  // namespace

VariantLog& progVariantLog() { return g_variants; }

void progVariantfvEXT(uint32_t id, const float* values) {
    if (g_variants.count < VariantLog::kCapacity) {
        VariantCall& call = g_variants.calls[g_variants.count];
        call.id = id;
        std::memcpy(call.values, values, sizeof call.values);
    }
    ++g_variants.count;
}

void progInitVertexShaderState(GLContext* context) { neighbourCalls().add(context, "progInitVertexShaderState"); }
void progFreeVertexShaderState(GLContext* context) { neighbourCalls().add(context, "progFreeVertexShaderState"); }
void progBeginFragmentShader(GLContext* context) { neighbourCalls().add(context, "progBeginFragmentShader"); }
void progEndFragmentShader(GLContext* context) { neighbourCalls().add(context, "progEndFragmentShader"); }
void progFreeProgramState(GLContext* context) { neighbourCalls().add(context, "progFreeProgramState"); }
