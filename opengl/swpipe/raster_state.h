// The software rasteriser's records: the RasterFlags summary of the
// per-fragment state, the span every rasteriser fills and the chain of span
// procedures that carries it through the tests into a colour buffer, the
// edge walkers and interpolants of the triangle fill, and the colour,
// depth and stencil records of the drawable's buffers. The GLContext
// embeds one SwRasterState.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/textures/sw_buffers.h"

struct GLContext;
struct SwVertex;
struct SwColorBuffer;

// RasterFlags: word 0 holds these context bits and unit 0's bits; each
// further word only its unit's bits.
constexpr uint32_t kSwRfRgba = 0x1;
constexpr uint32_t kSwRfSmooth = 0x2;
constexpr uint32_t kSwRfDepth = 0x4;
constexpr uint32_t kSwRfTextured = 0x8;  // unit word
constexpr uint32_t kSwRfPolygonStipple = 0x10;
constexpr uint32_t kSwRfStencil = 0x20;
constexpr uint32_t kSwRfDither = 0x40;
constexpr uint32_t kSwRfLogicOp = 0x80;
constexpr uint32_t kSwRfBlend = 0x100;
constexpr uint32_t kSwRfAlphaTest = 0x200;
constexpr uint32_t kSwRfTwoSided = 0x400;
constexpr uint32_t kSwRfMaskedColor = 0x800;
constexpr uint32_t kSwRfFog = 0x1000;
constexpr uint32_t kSwRfDepth2 = 0x4000;
constexpr uint32_t kSwRfLineStipple = 0x8000;
constexpr uint32_t kSwRfCull = 0x10000;
constexpr uint32_t kSwRfSmooth2 = 0x20000;
constexpr uint32_t kSwRfDepthOffset = 0x100000;
constexpr uint32_t kSwRfClipRects = 0x400000;
constexpr uint32_t kSwRfPerspective = 0x2000000;  // unit word, with kSwRfTextured
constexpr uint32_t kSwRfLod = 0x4000000;          // unit word, mipmapped
constexpr uint32_t kSwRfAlphaNeeded = 0x8000000;
constexpr uint32_t kSwRfSecondary = 0x10000000;

constexpr uint32_t kSwMaxUnits = 8;
constexpr int32_t kSwSpanMax = 2048;  // the span arrays' entries
constexpr uint32_t kSwMaskWords = kSwSpanMax / 32;
constexpr uint32_t kSwChainMax = 15;

// One fragment: window position, depth at the buffer's precision, colour in
// the colour buffer's units (alpha last).
struct SwFragment {
    int32_t x, y;
    uint32_t z;
    float color[4];
};

using SwSpanProc = bool (*)(GLContext* context);
using SwFragmentProc = void (*)(SwColorBuffer* record, const SwFragment* fragment);
using SwFillProc = void (*)(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);

// Blending, colours in the colour buffer's units. A factor op weighs `term`
// (the source colour for a source term, the destination colour for a
// destination term): an RGB op writes red, green and blue of `out`, an
// alpha op its alpha. An equation op combines the weighted terms into all
// four components of `out`. The function types declare the ops.
using SwBlendFactor = void(GLContext* context, const float* term, const float* source, const float* destination,
                           float* out);
using SwBlendEquation = void(GLContext* context, const float* source, const float* destination, float* out);
using SwBlendFactorOp = SwBlendFactor*;
using SwBlendEquationOp = SwBlendEquation*;
using SwBlendPixelProc = SwBlendEquation*;
using SwBlendFragmentProc = void (*)(GLContext* context, SwColorBuffer* record, const SwFragment* fragment,
                                     float* out);

struct SwColorBuffer {
    SwBuffer head;
    uint32_t surfaceBit;       // kSwBufferFront or kSwBufferBack
    int32_t limit[3];          // component mask >> shift
    float limitf[4];           // alpha 255 without alpha bits
    int32_t limiti[4];
    int32_t shift[4];
    uint32_t componentMask[4];
    uint32_t colorBits;        // OR of the component masks
    uint8_t hasAlpha;
    int32_t bitsPerPixel;      // of the pixel format
    uint32_t writeMask, keepMask;
    void (*pick)(GLContext* context, SwColorBuffer* record);
    SwFragmentProc storePixel;
    void (*fetchPixel)(SwColorBuffer* record, int32_t x, int32_t y, float* out);
    bool (*readSpan)(SwColorBuffer* record, int32_t x, int32_t y, float (*out)[4], int32_t count);
    SwSpanProc storeSpan, storeSpanMasked;
    // The span store: `n` colours, 16 bytes apart, through the pixel store
    // from (x, y) along the row.
    bool (*storeColors)(SwColorBuffer* record, int32_t x, int32_t y, const float (*colors)[4], int32_t n);
    void (*clear)(SwColorBuffer* record);
    void (*clearRect)(SwColorBuffer* record, int32_t left, int32_t top, int32_t right, int32_t bottom);
    // GL_RETURN's store: `count` accumulation pixels (red, green, blue,
    // alpha, signed 16 bits each) times `value` written from (x, y). Empty
    // while the colour store has none: the return then writes nothing.
    void (*returnSpan)(SwColorBuffer* record, int32_t x, int32_t y, const int16_t* row, float value, int32_t count);
};

// Stencil tables, 2^bits entries each.
enum SwStencilTable : uint32_t { kSwStencilTest, kSwStencilFail, kSwStencilDepthFail, kSwStencilDepthPass };

struct SwStencilBuffer {
    SwBuffer head;
    uint8_t* tables[4];
    uint32_t bits;
    int32_t byteOffset;  // 0: a separate byte buffer; 3: the top byte of a 24-bit depth element
    uint32_t (*fetch)(SwStencilBuffer* record, int32_t x, int32_t y);
    void (*store)(SwStencilBuffer* record, int32_t x, int32_t y, uint32_t value);
    bool (*test)(SwStencilBuffer* record, int32_t x, int32_t y);
    void (*failOp)(SwStencilBuffer* record, int32_t x, int32_t y);
    void (*depthFailOp)(SwStencilBuffer* record, int32_t x, int32_t y);
    void (*depthPassOp)(SwStencilBuffer* record, int32_t x, int32_t y);
    void (*freeTables)(SwStencilBuffer* record);
    void (*pick)(GLContext* context, SwStencilBuffer* record);
    void (*clear)(SwStencilBuffer* record);
};

// The span every rasteriser describes once and the chain consumes. The clip
// box is the state core's scissorRect (left, first row, right, row past the
// last, biased window coordinates).
struct SwSpan {
    uint8_t viewportInside;  // the viewport lies in the clip box: no x clipping
    int32_t x, y, length;
    uint32_t z;              // 32-bit fixed point
    int32_t dz, dz32;        // per pixel and per 32 pixels
    float color[4], dcolor[4];
    float secondary[3], dsecondary[3];
    float (*colors)[4];      // kSwSpanMax entries
    float (*secondaries)[4];
    float (*destColors)[4];  // what the buffer holds at the span's pixels, for the blend stage
    uint32_t* mask;          // kSwMaskWords words; pixel i is 0x80000000 >> (i % 32) of word i / 32
    uint8_t dead;
    SwColorBuffer* target;   // what the store stage writes
    // A line span runs along a line's path from (x, y) for `length` pixels,
    // its depth stepped by dz and dz32 as a row's. After each pixel
    // `errorStep` is added to `error` (a 31-bit fraction): when bit 31 of
    // the sum is set it is cleared and (carryX, carryY) is taken, otherwise
    // (stepX, stepY).
    int32_t stepX, stepY;
    int32_t carryX, carryY;
    uint32_t error, errorStep;
    uint8_t yMajor;
    int32_t widthCount;                // pixel runs of a wide line, side by side
    int32_t stippleBit, stippleCount;  // carried from one line of a strip to the next
    // Per texture unit: s, t, r and q divided by w, and rho squared times
    // q, at the first pixel, and their steps per pixel.
    float texture[kSwMaxUnits][5], dtexture[kSwMaxUnits][5];
    float fog, dfog;                   // fog value of the first pixel and its step per pixel
    // Antialiased lines: the pixel centre's distance along the line from its
    // first end and across it from its centre line, each with its change for
    // an axial and for a carry step; the line's length; the stipple position
    // of the first pixel and 1 / the repeat factor.
    float along, alongStep, alongCarry;
    float across, acrossStep, acrossCarry;
    float lineLength;
    float stipplePosition, stippleScale;
};

// The line chain: test stages, then the store stages from `tail` on. The
// entries before `head` (the stipple) run once for a wide line, whose
// further runs start at `head` from the mask they left.
constexpr uint32_t kSwLineChainMax = 16;
struct SwLineChain {
    SwSpanProc plain[kSwLineChainMax], masked[kSwLineChainMax];
    uint32_t head, tail, count;
    void (*process)(GLContext* context);
};

struct SwSpanChain {
    SwSpanProc plain[kSwChainMax], masked[kSwChainMax];
    uint32_t m, n;  // entries from m on run once per colour buffer when drawing to both
    void (*process)(GLContext* context);
};

// One edge walker: integer x and a 31-bit fraction stepped per row.
struct SwEdge {
    int32_t x;
    uint32_t frac;
    uint32_t fracInc;  // two's complement for a falling edge
    int32_t little, big;
};

// Interpolated values of the fill: colour 0-3, secondary 4-6, fog 7, then
// per texture unit s, t, r, q and the level-of-detail term.
constexpr uint32_t kSwValColor = 0;
constexpr uint32_t kSwValSecondary = 4;
constexpr uint32_t kSwValFog = 7;
constexpr uint32_t kSwValTexture = 8;
constexpr uint32_t kSwValCount = kSwValTexture + 5 * kSwMaxUnits;

struct SwInterpolants {
    float value[kSwValCount];  // at the current left-edge pixel
    float little[kSwValCount], big[kSwValCount];
    float ddx[kSwValCount], ddy[kSwValCount];
    uint8_t active[kSwValCount];
    // Rho squared times q of each textured unit at the three vertices of
    // the triangle being set up.
    const SwVertex* lodVertex[3];
    float lodValue[3][kSwMaxUnits];
    double z;                  // depth at the left-edge pixel, 32-bit scale
    double zLittle, zBig;
    float dzdx, dzdy;
};

// The segment the line rasteriser is drawing: its path from the set-up
// and every value it carries along, at the first pixel and per pixel of
// travel along the major axis (the same value slots as the triangle fill).
struct SwLineSetup {
    const SwVertex *a, *b;
    int32_t width;            // integer width of aliased lines
    float smoothWidth;        // width of antialiased lines
    int32_t yMajor;
    int32_t pixelCount;       // 0: nothing to draw
    float firstDistance;      // from a to the first pixel centre, along the direction of travel
    float majorLength;
    int32_t startX, startY;
    int32_t stepX, stepY, carryX, carryY;
    uint32_t error;
    int64_t slope;            // signed 31-bit fraction; 2^31 for a diagonal
    float value[kSwValCount], step[kSwValCount];
    uint8_t active[kSwValCount];
    double z, dz;             // depth at the first pixel and per pixel, 32-bit scale
};

struct SwRasterState {
    uint8_t ready;  // the buffer records are built
    uint32_t rasterFlags[kSwMaxUnits];
    uint32_t faceWords[2];
    uint8_t cullSelector;     // 0 cull front faces, 1 back faces, 2 none
    uint8_t facing[2];        // face of a triangle of negative, of non-negative signed area
    uint8_t polygonModes[2];  // GL_POINT 0, GL_LINE 1, GL_FILL 2 (low four bits)
    float colorScale[4];      // GL colour 0..1 to the colour buffer's units
    double depthScale;        // window z to 32-bit depth
    uint8_t colorFace;        // the colour block a triangle fills with: 0 front, 1 back
    SwSpan span;
    SwSpanChain chain;
    SwLineChain lineChain;
    SwLineSetup line;
    SwEdge left, right;
    SwInterpolants values;
    SwFillProc fillProc;
    SwColorBuffer front, back, extra;
    SwDepthBuffer depth;
    SwStencilBuffer stencil;
    SwAccumBuffer accum;          // set up by the accumulation owner
    SwColorBuffer* draw;          // the draw record
    SwColorBuffer* read;
    SwColorBuffer* directAccess;
    uint8_t bothBuffers;
    uint8_t spanWidth;            // the span forms' register width (kSwSpanWidth*, span_wide.h)
    uint32_t drawBits;            // front 1, back 4, depth 0x20, stencil 0x40
    uint32_t drawCode, readCode;
    void (*lockProc)(GLContext* context);
    void (*unlockProc)(GLContext* context);
    uint32_t depthIndex;
    SwDepthCompareProc depthCompare;
    SwFragmentProc fragmentProc;   // the single-fragment path (clip box, tests, store)
    SwFragmentProc fragmentStore;  // its store step
    // The blend stage: the fragment's colour blended with what the record
    // holds at its position, into a temporary colour; picked with the blend
    // state at every validation.
    SwBlendFragmentProc blendProc;
    // What the stage runs: the per-pixel blend, the factor op of each of the
    // four terms and the equation op.
    SwBlendPixelProc blendPixelProc;
    SwBlendFactorOp blendSrcRgbOp, blendDstRgbOp, blendSrcAlphaOp, blendDstAlphaOp;
    SwBlendEquationOp blendEquationOp;
    // The alpha-test table: `alphaTableBytes` entries of 0 (fails) or 1,
    // indexed by alpha times the state core's alphaTableScale; null until
    // the first build and while the last one could not allocate it. Built
    // for `alphaTableFunction` and the integer reference `alphaTableRef`.
    uint8_t* alphaTable;
    uint32_t alphaTableBytes;
    GLenum alphaTableFunction;
    int32_t alphaTableRef;
    uint8_t alphaTableMissing;  // the last build could not allocate it
    uint8_t stencilTablesMissing;  // the last build could not allocate them
    // Fog: what the rasterisers interpolate as the span's fog value (chosen
    // with the span chain), and the per-fragment and per-colour procs the
    // fog picker installs (empty while fog is off).
    uint8_t fogValue;  // kSwFogValueFactor, kSwFogValueCoord or kSwFogValueEyeZ
    void (*fogFragmentProc)(GLContext* context, SwFragment* fragment, float value);
    void (*fogColorProc)(GLContext* context, float* out, const float* in, float factor);
};

// What a span's fog value is: the vertices' clamped fog factors, or (fog
// computed per pixel) their fog coordinates or eye-space z.
constexpr uint8_t kSwFogValueFactor = 0;
constexpr uint8_t kSwFogValueCoord = 1;
constexpr uint8_t kSwFogValueEyeZ = 2;
