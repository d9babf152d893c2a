#include "opengl/programs/programs.h"

#include "opengl/shell/glcontext.h"

void progInitProgramState(GLContext* context) {
    ProgramState& p = context->programs;
    p = ProgramState{};
    p.boundVertexProgram = &p.defaultVertexProgram;
    p.boundVertexShader = &p.defaultVertexShader;
    p.boundFragmentProgram = &p.defaultFragmentProgram;
    p.boundFragmentShader = &p.defaultFragmentShader;
    p.errorString = "";
    p.errorPosition = -1;
}

const char* progProgramErrorString(const GLContext* context) {
    const char* text = context->programs.errorString;
    return text ? text : "";
}

const uint8_t* progFragmentProgramProperties(const GLContext* context) {
    static constexpr uint8_t kNone[3] = {};
    const ProgramObject* fp = context->programs.boundFragmentProgram;
    return fp ? fp->properties : kNone;
}

bool progFragmentShaderFlag(const GLContext* context) {
    const ProgramObject* fs = context->programs.boundFragmentShader;
    return fs && fs->shaderFlag;
}

uint32_t progFragmentProgramUnitMask(const GLContext* context) {
    const ProgramObject* fp = context->programs.boundFragmentProgram;
    return fp ? fp->textureUnitMask : 0;
}

uint32_t progFragmentShaderUnitMask(const GLContext* context) {
    const ProgramObject* fs = context->programs.boundFragmentShader;
    return fs ? fs->textureUnitMask : 0;
}
