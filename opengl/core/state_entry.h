// The check every state entry makes first and the validation mark it makes
// last, inline: on the hottest entries (glLineWidth, the matrix calls) the
// calls to them cost as much as the state change itself. errors.cpp's
// gcStateContext and gcMarkGroup are these same routines out of line.
#pragma once

#include <cstdint>

#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"

// Key: group; the bit order of dirtyGroups does not follow the group order.
inline constexpr GroupBit kGcGroupBits[32] = {
    {1, 0x2},     {1, 0x4},    {1, 0x8},     {1, 0x10},    {1, 0x20},   {0, 0},
    {1, 0x40},    {1, 0x80},   {1, 0x100},   {1, 0x200},   {1, 0x400},  {1, 0x4000},
    {1, 0x800},   {1, 0x1000}, {1, 0x2000},  {1, 0x8000},  {1, 0x10000}, {1, 0x20000},
    {1, 0x40000}, {2, 0x1},    {2, 0x2},     {2, 0x4},     {2, 0x8},    {2, 0x10},
    {2, 0x20},    {2, 0x40},   {2, 0x80},    {2, 0x100},   {2, 0x200},  {2, 0x400},
    {2, 0x800},   {2, 0x1000},
};

inline GroupBit gcGroupBitInline(uint32_t group) { return group < 32 ? kGcGroupBits[group] : GroupBit{0, 0}; }

inline GLContext* gcStateContextInline() {
    GLContext* c = gcCurrentContext();
    if (!c) return nullptr;
    if (c->beginState == kBeginInside) {
        if (c->pendingError == 0) c->pendingError = GL_INVALID_OPERATION;
        return nullptr;
    }
    return c;
}

// With a constant group the table lookup folds away.
inline void gcMarkGroupInline(GLContext* context, uint32_t group) {
    const GroupBit gb = gcGroupBitInline(group);
    if (gb.word == 0) return;
    ValidationState& v = context->validation;
    uint32_t& word = gb.word == 1 ? v.dirtyGroups : v.dirtyGroups2;
    context->beginState = kBeginNeedsValidation;
    v.stateChanged = 1;
    // A group already marked has had its turn at the queue: the repeated
    // change (the common case between two draws) stores nothing more.
    if (word & gb.bit) return;
    word |= gb.bit;
    if (v.groupValidateProcs[group] && v.pendingValidationCount < 32)
        v.pendingValidation[v.pendingValidationCount++] = v.groupValidateProcs[group];
}
