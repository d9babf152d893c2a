// The first generation's own part of a context: the shadow of the chip's
// rasteriser registers, the register groups waiting to be written, and the
// window patch list. It lies in the back-end bytes that follow the generic
// GLContext record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "opengl/gen1/occlusion.h"

struct GLContext;
struct SwVertex;

// Writes one host-pipeline vertex whole at the command cursor, with the
// colour record given (red, green, blue, alpha in words 0-3, the secondary
// colour in words 8-10), and advances the cursor. The caller made the room.
using Gen1VertexEmitter = void (*)(GLContext* context, const SwVertex* vertex, const float* color);

// Register dword indexes (byte offset / 4) the shadow feeds.
namespace gen1reg {
constexpr uint32_t kRenderControl = 0x705;
constexpr uint32_t kFogColor = 0x706;
constexpr uint32_t kMisc707 = 0x707;
constexpr uint32_t kMisc708 = 0x708;
constexpr uint32_t kDepthOffset = 0x709;
constexpr uint32_t kDepthPitch = 0x70A;
constexpr uint32_t kDepthControl = 0x70B;
constexpr uint32_t kDepthExtra1 = 0x70C;
constexpr uint32_t kDepthExtra2 = 0x70D;
constexpr uint32_t kEnableControl = 0x70E;
constexpr uint32_t kRbControl = 0x70F;
constexpr uint32_t kColorOffset = 0x710;
constexpr uint32_t kScissorMax = 0x711;
constexpr uint32_t kColorPitch = 0x712;
constexpr uint32_t kSetupControl = 0x713;
constexpr uint32_t kSetupControl2 = 0x714;
constexpr uint32_t kUnitWords0 = 0x715;  // six words per unit: 0x715, 0x71B, 0x721
constexpr uint32_t kStippleControl = 0x731;
constexpr uint32_t kStippleRows = 0x733;  // written 32 times by one bit-15 packet
constexpr uint32_t kLineStipple = 0x734;
constexpr uint32_t kCubeFace0 = 0x741;    // two words per unit
constexpr uint32_t kUnitBorder0 = 0x749;  // one word per unit
constexpr uint32_t kUnitLod0 = 0x750;     // one word per unit
constexpr uint32_t kExtra756 = 0x756;
constexpr uint32_t kWindowOffset = 0x758;
constexpr uint32_t kStencilRef = 0x75F;
constexpr uint32_t kPolygonOffsetWord = 0x760;
constexpr uint32_t kColorWriteMask = 0x761;
constexpr uint32_t kViewport = 0x766;  // six floats
constexpr uint32_t kPolygonOffsetFactor = 0x76C;
constexpr uint32_t kLineWidth = 0x76E;
constexpr uint32_t kUnitExtra0 = 0x774;  // five words per unit at 0x774, 0x780, 0x785
constexpr uint32_t kUnitExtra1 = 0x780;
constexpr uint32_t kUnitExtra2 = 0x785;
constexpr uint32_t kTclVectorSlot = 0x880;
constexpr uint32_t kTclVectorData = 0x881;
constexpr uint32_t kTclScalarSlot = 0x882;
constexpr uint32_t kTclScalarData = 0x883;
constexpr uint32_t kTclOutput = 0x895;
constexpr uint32_t kTclControl = 0x899;
constexpr uint32_t kMatrixMode = 0x89A;
constexpr uint32_t kScissorMin = 0x9B0;
constexpr uint32_t kMiscControl = 0xB59;
constexpr uint32_t kDepthExtraCopy = 0xC8C;  // two words: the depth surface's further words again
constexpr uint32_t kPixelCounter = 0xCA4;
constexpr uint32_t kWaitControl = 0x5C8;
}  // namespace gen1reg

// One type-0 header: `count` values for consecutive registers from `first`.
constexpr uint32_t gen1Header(uint32_t first, uint32_t count) { return ((count - 1) << 16) | first; }

// One register and its value; the header of a single write is the register.
inline uint32_t* gen1Write(uint32_t* out, uint32_t reg, uint32_t value) {
    out[0] = reg;
    out[1] = value;
    return out + 2;
}

// Two consecutive registers from `first` under one header.
inline uint32_t* gen1WritePair(uint32_t* out, uint32_t first, uint32_t a, uint32_t b) {
    out[0] = gen1Header(first, 2);
    out[1] = a;
    out[2] = b;
    return out + 3;
}

// The register groups of registerDirty, each one bit.
namespace gen1dirty {
constexpr uint32_t kFog = 0x1;
constexpr uint32_t kScissor = 0x2;
constexpr uint32_t kPolygonOffsetWord = 0x4;
constexpr uint32_t kStencil = 0x8;
constexpr uint32_t kColorMask = 0x10;
constexpr uint32_t kPolygonOffset = 0x20;
constexpr uint32_t kSurface = 0x40;
constexpr uint32_t kViewport = 0x80;
constexpr uint32_t kTclControl = 0x100;
constexpr uint32_t kMisc = 0x200;
constexpr uint32_t kTclOutput = 0x400;
constexpr uint32_t kPolygonStipple = 0x800;
constexpr uint32_t kLineStipple = 0x1000;
constexpr uint32_t kLineWidth = 0x2000;
constexpr uint32_t kUnit0 = 0x10000;      // 0x20000, 0x40000 for units 1 and 2
constexpr uint32_t kUnitExtra0 = 0x80000; // 0x100000, 0x200000
constexpr uint32_t kCubeFace0 = 0x400000; // 0x800000, 0x1000000
constexpr uint32_t kExtra756 = 0x2000000;
}  // namespace gen1dirty

// The chip's rasteriser registers as last derived, in the order the table
// of the register map lists them.
struct RegisterShadow {
    uint32_t miscControl;      // 0xB59
    uint32_t renderControl;    // 0x705: alpha function bits 8-10, reference in the low byte
    uint32_t fogColor;         // 0x706
    uint32_t misc707, misc708;
    uint32_t depthOffset, depthPitch;  // 0x709, 0x70A
    uint32_t depthControl;     // 0x70B
    uint32_t depthExtra1, depthExtra2;
    uint32_t enableControl;    // 0x70E
    uint32_t rbControl;        // 0x70F
    uint32_t colorOffset;      // 0x710
    uint32_t scissorMax;       // 0x711
    uint32_t colorPitch;       // 0x712
    uint32_t setupControl;     // 0x713
    uint32_t setupControl2;    // 0x714
    uint32_t unit[3][6];       // 0x715-0x726: offset, format, filter, colour and alpha combine, factor
    uint32_t stippleControl[2];  // 0x731, 0x732
    uint32_t stippleRows[32];    // 0x733
    uint32_t lineStipple;        // 0x734: pattern, repeat factor, bit 29 restart per segment
    uint32_t lineStipple2;       // 0x735
    uint32_t cubeFace[3][2];     // 0x741-0x746
    uint32_t unitBorder[3];      // 0x749-0x74B
    uint32_t unitExtra[3][5];    // 0x774, 0x780, 0x785
    uint32_t unitLod[3];         // 0x750-0x752
    uint32_t extra756[2];        // 0x756, 0x757
    uint32_t windowOffset;       // 0x758
    uint32_t stencilRef;         // 0x75F
    uint32_t polygonOffsetWord;  // 0x760
    uint32_t colorWriteMask;     // 0x761
    uint32_t polygonOffset[2];   // 0x76C, 0x76D: factor and units as floats
    uint32_t lineWidthWord;      // 0x76E
    uint32_t tclOutput[2];       // 0x895, 0x896
    uint32_t tclControl;         // 0x899
    uint32_t scissorMin;         // 0x9B0
};

// Defaults the reset stores.
constexpr uint32_t kGen1SetupControlDefault = 0x9B0080C0;
constexpr uint32_t kGen1SetupControlOption = 0x1B0080C0;
constexpr uint32_t kGen1SetupControl2Default = 0x4010000;
constexpr uint32_t kGen1TclOutputDefault[2] = {0x80000009, 0x32100001};
constexpr uint32_t kGen1TclControlDefault = 0x10000000;

// One logged command word the flush rewrites for the window's position.
struct WindowPatchRecord {
    uint32_t kind;   // 0-9
    uint32_t* word;  // the first word the kind covers, in the CommandBuffer
};
constexpr uint32_t kPatchListRecords = 8192;

// What the validation pass decides for each texture unit's coordinates on
// the T&L unit.
struct Gen1TclUnit {
    uint8_t sendTextureMatrix;
    uint8_t texGenOnHost;
    uint8_t textureMatrixOnHost;
    uint8_t composeTexGen;
    uint8_t rFromQ;  // the third row takes the fourth's values
};

// The T&L words the matrix emitters read and keep.
struct Gen1Tcl {
    Gen1TclUnit unit[3];
    uint8_t eyeSpace;               // lighting, fog, clip planes or the like need eye space
    uint8_t resendTextureMatrices;
    uint8_t texGenComposition;
    uint8_t rAdjust;
    uint32_t vertexUnitUsage[4];    // bit 0: the blended vertex unit is in use
    uint32_t transformEmitter;      // the index the transform group picked last
    uint32_t texCoordSources;       // shadow of register 0x89A
    // The T&L control block beside the register shadow's 0x895, 0x896 and
    // 0x899: 0x897-0x898, 0x89B and the four words of two 16-bit values at
    // 0x89C-0x89F; the four scalars of slot 0x30 (float bits, 1.0 after a
    // reset); the user clip planes to write again; and the fog sign the
    // validation pass keeps (set while the projection looks down +z).
    uint32_t control897[2];
    uint32_t control89B;
    uint32_t packed[4];
    uint32_t scalars[4];
    uint32_t clipPlanesChanged;
    uint8_t fogSign;
};

// The stream path's words: the descriptor block the stream-pointer packet
// is copied from, where each attribute slot was last uploaded, and the
// draw control the quad, expansion and polygon-mode draws edit.
constexpr uint32_t kGen1MaxStreams = 12;
constexpr uint32_t kGen1DescriptorWords = 18;  // six pairs: descriptors, two addresses
constexpr uint32_t kGen1AttribSlots = 28;
struct Gen1StreamWords {
    uint32_t descriptorBlock[kGen1DescriptorWords];  // StreamDescriptorBlock
    uint32_t ringStreamAddress[kGen1AttribSlots];
    // The GPU address just past the last upload: a draw that does not upload
    // may point at the addresses above only while the ring still holds it
    // (the block was not renewed by a flush since).
    uint32_t ringStreamEnd;
    uint32_t drawControlShadow;
};

// The array draws' words, filled by the array-source set-up and by the
// draws themselves.
struct Gen1ArrayWords {
    uint32_t format;      // the array path's vertex-format word
    uint32_t vertexSize;  // words per vertex in the ring; 0 before the set-up
    uint32_t dataWords;   // words the last upload asked for
    uint32_t ringWordsNeeded;
    uint8_t fastPath;      // the array emitter can take the current arrays
    uint8_t rangeChanged;  // a draw replaced the locked range
    uint8_t ringUsed;      // an indexed draw used the ring since the last idle wait
};

struct Gen1Backend {
    Gen1Tcl tcl;
    RegisterShadow shadow;
    uint32_t registerDirty;
    WindowPatchRecord* patchListStart;
    WindowPatchRecord* patchListCursor;
    // The list not being logged into: the main stream's while commands go to
    // the deferred side buffer, the side buffer's records after (allocated
    // at the first capture).
    WindowPatchRecord* heldPatchStart;
    WindowPatchRecord* heldPatchCursor;
    // Set on every write of a word the patch list covers, whatever the
    // window: the flush then rewrites by its mode.
    uint32_t alwaysPatch;
    uint8_t chipFeatureA, chipFeatureB;
    uint8_t secondColorBuffer;  // the drawable has a second colour buffer
    uint8_t hiddenDrawable;     // the scissor is forced empty
    // The alternate blend mode's words: the low byte 6 instead of 0 (and unit
    // 1's combine adjusted outside it), and the two that allow its special
    // form. No path sets them yet.
    uint8_t alternateBlendFlag;
    uint8_t alternateBlendSpecial[2];
    uint8_t fullStateSent;
    // The clears' words: the stencil buffer was cleared once in this context
    // (a fast depth clear would wipe it from then on), the value the last
    // fast depth clear stored, and whether the context lets the chip fill
    // depth rectangles (no path sets it yet).
    uint8_t stencilCleared;
    uint8_t hardwareFill;
    uint32_t depthClearValue;
    Gen1OcclusionTest occlusion;
    // The host path's inline vertices, as render-path selection picks them:
    // the 5-bit emitter index, the half of the emitter table in use (null:
    // the main half), and per texture unit the coordinate sent third (2: r,
    // any other value: q).
    uint32_t emitterIndex;
    const Gen1VertexEmitter* emitterHalf;
    uint8_t texThirdCoord[3];
    // The window's origin on its display, as the after-flush derivation
    // last found it.
    float windowOrigin[2];
    // Render-path selection: what the validation pass and the hardware-path
    // check derived last.
    uint8_t hostPathReason;         // the last check sent the state to the host path
    uint8_t vertexPathDirty;        // the vertex procedures must be picked again
    uint8_t vertexPathDirty2;
    uint8_t batchMovedToHost;       // a buffered batch went to the host pipeline since the last check
    uint8_t projectiveTexture[3];   // per unit: the texture matrix's last row is not (0, 0, 0, 1)
    uint8_t unfilledSameBothSides;  // both faces unfilled alike, smooth, no culling
    uint8_t unfilledPolygons;       // the faces differ, or are unfilled otherwise
    uint8_t widePoints;             // size above 1, smoothing, or attenuation with a size
    uint8_t smoothPointGrid;        // smooth points as coverage grids, never the disc texture
    uint8_t noLightingInputs;       // no lighting, colour sum, coordinate transform or blending
    uint8_t tclLightFlag;           // a spot or flagged light, or more than four lights
    uint8_t hardwarePrimitives;     // the pickers put the chip's point, line and triangle procedures in
    uint8_t texture3DRestricted;    // 3D textures leave the chip (no path sets it yet)
    uint32_t texCoordSource[3];     // per unit: Gen1TexCoordSource bits
    uint32_t texCoordUnitsNeeded;   // bit u: unit u's coordinates reach the chip
    uint32_t blendUnits[4];         // the enabled vertex units, in order
    uint32_t blendUnitCount;
    uint32_t blendMatrixCount;
    uint8_t blendPalette;           // a unit uses the matrix-palette mode
    int32_t formatRow;              // the batch-format row picked last (kGen1NoFormatRow: none)
    uint32_t emitterTableSet;       // Gen1EmitterTableSet
    Gen1StreamWords streams;
    Gen1ArrayWords arrays;
    // Textures: the tiling and CPU-upload options a context starts with
    // (all off: linear levels sent by blits), each unit's LOD-bias code,
    // and the bump environment's two packed matrix rows.
    uint8_t texMicroTiling, texMacroTiling, texCpuUpload;
    uint8_t bumpStateDirty;
    uint32_t lodBiasCode[3];
    uint32_t bumpMatrixWords[2];
};

// Per-unit texture-coordinate sources the validation pass derives.
namespace gen1tcs {
constexpr uint32_t kGenerated = 0x1;   // some coordinate is generated
constexpr uint32_t kSphereS = 0x2;     // S by GL_SPHERE_MAP
constexpr uint32_t kSphereT = 0x4;     // T by GL_SPHERE_MAP
constexpr uint32_t kVectorMap = 0x8;   // GL_NORMAL_MAP or GL_REFLECTION_MAP
constexpr uint32_t kFromArray = 0x10;  // the client array feeds the array path
constexpr uint32_t kCurrent = 0x20;    // the current value feeds it
constexpr uint32_t kNeeded = 0x40;     // the unit samples
}  // namespace gen1tcs

// The host pipeline's per-primitive table sets the emitter choice names.
enum Gen1EmitterTableSet : uint32_t {
    kGen1TablesFirst = 0,
    kGen1TablesSecond = 1,  // PN triangles
    kGen1TablesThird = 2,   // a face not filled
    kGen1TablesFast = 3,    // the chip draws the host pipeline's primitives at once
};

// Where the record lies: the first 64-byte boundary after the generic record.
constexpr size_t kGen1BackendOffset(size_t genericBytes) { return (genericBytes + 63) & ~size_t{63}; }
Gen1Backend* gen1Backend(GLContext* context);
