// The first generation's transform-and-lighting state beside the matrices:
// the control block, the lights and material, the fog vector, culling and
// the user clip planes, written into the T&L unit's vector memory (slot
// register 0x880, data 0x881) and scalar memory (0x882, 0x883).
#pragma once

#include <cstdint>

struct GLContext;

// T&L memory slots and the flags their selecting word carries.
namespace tclmem {
constexpr uint32_t kClipPlane0 = 0x74;    // six planes, 0x74-0x79
constexpr uint32_t kAmbientVector = 0x7A;
constexpr uint32_t kFogVector = 0x7B;
constexpr uint32_t kSceneVector = 0x7C;
constexpr uint32_t kLight0 = 64;          // one vector block per light
constexpr uint32_t kLightScalars0 = 8;    // one scalar block per light
constexpr uint32_t kControlScalars = 0x30;
constexpr uint32_t kStateFlag = 0x10000;
constexpr uint32_t kLightFlag = 0x80000;
}  // namespace tclmem

// Bits of the T&L control word (register 0x899) owned here.
constexpr uint32_t kTclFogExp = 0x100, kTclFogExp2 = 0x200, kTclFogLinear = 0x300, kTclFogMask = 0x300;
constexpr uint32_t kTclClipPlane0 = 0x4;  // << i for plane i
constexpr uint32_t kTclCullNone = 0x10000000, kTclCullClockwise = 0x20000000, kTclCullCounterClockwise = 0x40000000;
constexpr uint32_t kTclCullMask = 0x70000000;

// Clears the T&L words, sets the four control scalars to 1.0 and marks
// every user clip plane for writing.
void gen1ResetTclState(GLContext* context);
// The whole T&L state: the control block, then the lighting block with
// lighting on, the fog vector with fog on, every enabled clip plane and the
// matrices of the transform emitter in force (the emitTclState word).
void gen1EmitTclState(GLContext* context);

// The state-group procedures of the T&L path.
void gen1TclEmitLighting(GLContext* context);
void gen1TclEmitFog(GLContext* context);
void gen1TclEmitCulling(GLContext* context);
void gen1TclEmitUserClipPlanes(GLContext* context);
