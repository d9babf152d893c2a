#include "opengl/core/errors.h"

#include "opengl/dispatch/tables.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/glcontext.h"

bool gcRefuseInsideBegin(GLContext* context) {
    if (context->beginState != kBeginInside) return false;
    gcSetError(GL_INVALID_OPERATION);
    return true;
}

GLContext* gcStateContext() {
    GLContext* c = gcCurrentContext();
    if (!c || gcRefuseInsideBegin(c)) return nullptr;
    return c;
}

namespace {

// Key: group; the bit order of dirtyGroups does not follow the group order.
constexpr GroupBit kGroupBits[32] = {
    {1, 0x2},     {1, 0x4},    {1, 0x8},     {1, 0x10},    {1, 0x20},   {0, 0},
    {1, 0x40},    {1, 0x80},   {1, 0x100},   {1, 0x200},   {1, 0x400},  {1, 0x4000},
    {1, 0x800},   {1, 0x1000}, {1, 0x2000},  {1, 0x8000},  {1, 0x10000}, {1, 0x20000},
    {1, 0x40000}, {2, 0x1},    {2, 0x2},     {2, 0x4},     {2, 0x8},    {2, 0x10},
    {2, 0x20},    {2, 0x40},   {2, 0x80},    {2, 0x100},   {2, 0x200},  {2, 0x400},
    {2, 0x800},   {2, 0x1000},
};

}  // namespace

GroupBit gcGroupBit(uint32_t group) {
    return group < 32 ? kGroupBits[group] : GroupBit{0, 0};
}

void gcSetError(GLenum code) {
    GLContext* context = gcCurrentContext();
    if (context && context->pendingError == 0) context->pendingError = code;
}

GLenum gcGetError() {
    GLContext* context = gcCurrentContext();
    if (!context) return 0;
    if (context->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return 0;
    }
    GLenum code = context->pendingError;
    context->pendingError = 0;
    return code;
}

void gcMarkGroup(GLContext* context, uint32_t group) {
    GroupBit gb = gcGroupBit(group);
    if (gb.word == 0) return;
    ValidationState& v = context->validation;
    uint32_t& word = gb.word == 1 ? v.dirtyGroups : v.dirtyGroups2;
    context->beginState = kBeginNeedsValidation;
    if (!(word & gb.bit) && v.groupValidateProcs[group] && v.pendingValidationCount < 32)
        v.pendingValidation[v.pendingValidationCount++] = v.groupValidateProcs[group];
    word |= gb.bit;
    v.stateChanged = 1;
}

void gcMarkGeneralChange(GLContext* context) {
    context->beginState = kBeginNeedsValidation;
    context->validation.dirtyGroups |= kDirtyGeneral;
    context->validation.stateChanged = 1;
}

void gcClearValidation(GLContext* context) {
    ValidationState& v = context->validation;
    v.pendingValidationCount = 0;
    v.dirtyGroups = 0;
    v.dirtyGroups2 = 0;
    v.transformDirty = 0;
    v.sub = SubDirtyWords{};
    v.stateChanged = 0;
}

void gcInstallDispatch(GLContext* context, const DispatchTable* table) {
    context->currentDispatch = table;
    auto* owner = static_cast<RenderingContextRecord*>(context->ws.owner);
    if (owner && owner->setProcTable) owner->setProcTable(table);
}

const DispatchTable* gcCurrentDispatch() {
    GLContext* context = gcCurrentContext();
    return context ? context->currentDispatch : nullptr;
}

void gcInstallNoContextDispatch(GLContext* context) {
    if (context) context->currentDispatch = &dispNoContextTable;
}
