// The first generation's vertex formats: the vertex-format word every draw
// packet carries (which attributes a vertex has and how wide each is), the
// constant tables it is built from, and the batch-format procedures that
// lay out each immediate-mode batch's streams for the chip before it is
// drawn.
#pragma once

#include <cstdint>

#include "opengl/hw/vertex_buffer.h"

struct GLContext;

// Vertex-format word bits. Position x and y are always present.
constexpr uint32_t kFmtPositionW = 0x1;
constexpr uint32_t kFmtColorFloat = 0x2;
constexpr uint32_t kFmtColorAlpha = 0x4;
constexpr uint32_t kFmtColorPacked = 0x8;
constexpr uint32_t kFmtSecondaryFloat = 0x10;
constexpr uint32_t kFmtFog = 0x20;
constexpr uint32_t kFmtSecondaryPacked = 0x40;
constexpr uint32_t kFmtTex0 = 0x80;
constexpr uint32_t kFmtTex1 = 0x100;
constexpr uint32_t kFmtTex1Third = 0x200;
constexpr uint32_t kFmtTex2 = 0x400;
constexpr uint32_t kFmtTex2Third = 0x800;
constexpr uint32_t kFmtTex0Third = 0x4000;
constexpr uint32_t kFmtWeightCountMask = 0x38000;  // bits 15-17: the vertex-blend weight count
constexpr uint32_t kFmtNormal = 0x40000;
constexpr uint32_t kFmtStreamXY = 0x08000000;
constexpr uint32_t kFmtStreamZ = 0x10000000;
constexpr uint32_t kFmtStreamW = 0x20000000;
constexpr uint32_t kFmtStreamNormal = 0x40000000;
constexpr uint32_t kFmtPositionZ = 0x80000000;

// The bits an attribute slot contributes at an element width of 0-4 words
// (0: one constant element of the attribute's full size).
extern const uint32_t hwFormatBitTable[kHwAttribSlots][5];

// The inline (host-pipeline) vertex by its 5-bit emitter index: bit 0
// secondary colour, 1 fog, 2-4 texture units 0-2. Every inline vertex has a
// 4-word position and a 4-word colour.
constexpr uint32_t kInlineEmitterIndices = 32;
extern const uint32_t (&hwInlineVertexWords)[kInlineEmitterIndices];
extern const uint32_t (&hwInlineVertexFormat)[kInlineEmitterIndices];

// What a batch-format procedure leaves for the draw packet.
struct HwBatchResults {
    uint32_t batchVertexFormat;  // render-path selection seeds the weight count in bits 15-17
    uint32_t batchDataWords;     // words of stream data: element count x size over the streams
    uint32_t batchDrawCount;     // vertices the draw announces
    uint8_t streamsDirty;        // the uploaded streams no longer match; the array paths clear it
    // A texture third coordinate was generated in the previous batch; with
    // the vertex state's byte for this batch it decides whether the
    // per-unit third-coordinate enables must be written again.
    uint8_t texThirdLastBatch;
    // Render-path selection's re-emission of those enables (none: nothing to do).
    void (*updateTexThirdCoord)(GLContext* context);
};

// Row key of the batch-format and render tables.
struct Gen1FormatKey {
    bool blend;       // B: vertex blending
    bool secondary;   // S: unlit colour sum, or a secondary colour asked for
    bool colorWithNormals;  // C: unlit with normals for texture generation, or lit with colour material
    bool normals;     // N: lit, or normals for texture generation
    bool twoSided;    // L: two-sided lighting with equal faces and no single-face colour material
    uint32_t textureStreams;  // T: 0 none, 1 unit 0, 2 units 0-2
};
constexpr uint32_t kGen1FormatRows = 36;
constexpr int32_t kGen1NoFormatRow = -1;
// Row 3 M + T with M = B + 2 (S + C + 2 (N + L)); kGen1NoFormatRow when no
// row carries the streams the state needs (a secondary colour together with
// normals): such state draws on the host path.
int32_t gen1BatchFormatRow(const Gen1FormatKey& key);

// 36 rows of procedures by GL mode (GL_POINTS .. GL_POLYGON).
extern const HwBatchProc (&gen1BatchFormatTable)[kGen1FormatRows][kHwPrimitiveModes];

// Whether flat shading expands quads and quad strips into triangles in the
// lit rows (M 4-7): only when lighting is on, in the format procedures and
// the render rows alike, so the draw count and the uploaded elements agree.
bool gen1FlatExpansion(const GLContext* context);
