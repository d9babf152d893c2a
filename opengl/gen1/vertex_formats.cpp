#include "opengl/gen1/vertex_formats.h"

#include <GL/gl.h>

#include <utility>

#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"

// One row per attribute slot, one column per element width 0-4 words.
// Weights, materials, shininess and texture units 3-7 contribute nothing.
const uint32_t hwFormatBitTable[kHwAttribSlots][5] = {
    /* 0 position */ {0, 0, 0, 0x80000000, 0x80000001},
    {}, {}, {}, {},
    /* 5 normal */ {0x40000, 0x40000, 0x40000, 0x40000, 0x40000},
    {}, {}, {}, {},
    /* 10 colour */ {0x6, 0x8, 0x2, 0x2, 0x6},
    /* 11 secondary colour */ {0x10, 0x40, 0, 0x10, 0},
    {}, {}, {}, {}, {}, {},
    /* 18 texture unit 0 */ {0x4080, 0x80, 0x80, 0x4080, 0x4080},
    /* 19 texture unit 1 */ {0x300, 0x100, 0x100, 0x300, 0x300},
    /* 20 texture unit 2 */ {0xC00, 0x400, 0x400, 0xC00, 0xC00},
    {}, {}, {}, {}, {},
    /* 26 second-stream position */ {0x08000000, 0x08000000, 0x08000000, 0x18000000, 0x38000000},
    /* 27 second-stream normal */ {0x40000000, 0x40000000, 0x40000000, 0x40000000, 0x40000000},
};

namespace {

constexpr uint32_t kIndexSecondary = 0x1, kIndexFog = 0x2, kIndexTex0 = 0x4, kIndexTex1 = 0x8, kIndexTex2 = 0x10;

struct InlineTables {
    uint32_t words[kInlineEmitterIndices];
    uint32_t format[kInlineEmitterIndices];
};

// Position (4 words) and float colour (4 words) always; the optional parts
// in index-bit order.
constexpr InlineTables MakeInlineTables() {
    InlineTables t{};
    for (uint32_t i = 0; i < kInlineEmitterIndices; ++i) {
        uint32_t words = 8, format = kFmtPositionZ | kFmtColorFloat | kFmtColorAlpha | kFmtPositionW;
        if (i & kIndexSecondary) words += 3, format |= kFmtSecondaryFloat;
        if (i & kIndexFog) words += 1, format |= kFmtFog;
        if (i & kIndexTex0) words += 3, format |= kFmtTex0 | kFmtTex0Third;
        if (i & kIndexTex1) words += 3, format |= kFmtTex1 | kFmtTex1Third;
        if (i & kIndexTex2) words += 3, format |= kFmtTex2 | kFmtTex2Third;
        t.words[i] = words;
        t.format[i] = format;
    }
    return t;
}
constexpr InlineTables kInline = MakeInlineTables();

}  // namespace

const uint32_t (&hwInlineVertexWords)[kInlineEmitterIndices] = kInline.words;
const uint32_t (&hwInlineVertexFormat)[kInlineEmitterIndices] = kInline.format;

int32_t gen1BatchFormatRow(const Gen1FormatKey& key) {
    // No row holds a secondary colour beside normals; the formula would
    // name a row whose streams lack one of them.
    if (key.secondary && key.normals) return kGen1NoFormatRow;
    if (key.textureStreams > 2) return kGen1NoFormatRow;
    const uint32_t m = uint32_t{key.blend} +
                       2 * (uint32_t{key.secondary} + uint32_t{key.colorWithNormals} +
                            2 * (uint32_t{key.normals} + uint32_t{key.twoSided}));
    // Two-sided rows are normal rows; without normals L names none either.
    if (m > 11) return kGen1NoFormatRow;
    return static_cast<int32_t>(3 * m + key.textureStreams);
}

bool gen1FlatExpansion(const GLContext* context) {
    return context->gl.shadeModel == GL_FLAT && (context->gl.enables & kEnableLighting);
}

namespace {

// How a procedure draws its mode (the columns of the format table).
enum class Column { AsBuilt, Quads, QuadStrip, StripFan, Polygon };
// When the single-element word of the per-vertex streams is set: never,
// for a constant stream under flat shading, or for any constant stream.
enum class Single { Never, FlatConstant, Constant };

enum class StreamKind { Position, Color, Secondary, Texture, Kept };

StreamKind KindOf(uint32_t slot) {
    switch (slot) {
    case kHwSlotPosition:
    case kHwSlotStreamPosition: return StreamKind::Position;
    case kHwSlotColor: return StreamKind::Color;
    case kHwSlotSecondaryColor: return StreamKind::Secondary;
    default: return slot >= kHwSlotTexture0 && slot < kHwSlotTexture0 + 8 ? StreamKind::Texture : StreamKind::Kept;
    }
}

// The streams that take a flat copy table under GL_FLAT: forcing their
// stride to 0 keeps their element count at the one element that table writes.
bool FlatCopied(uint32_t slot) {
    return slot == kHwSlotColor || slot == kHwSlotSecondaryColor || slot == kHwSlotNormal ||
           slot == kHwSlotStreamNormal;
}

bool SingleFlagged(uint32_t slot) { return FlatCopied(slot) || KindOf(slot) == StreamKind::Texture; }

uint32_t FormatBits(uint32_t slot, uint32_t stride) {
    return slot < kHwAttribSlots && stride <= 4 ? hwFormatBitTable[slot][stride] : 0;
}

// The component code indexes a table of its kind's length; a code outside
// it (no attribute entry point sets one) reads as the last entry.
uint32_t Lookup(const uint32_t* table, uint32_t code, uint32_t length) {
    return table[code < length ? code : length - 1];
}

struct Plan {
    uint32_t draw;            // vertices the draw announces
    uint32_t positionCount;   // position elements
    uint32_t perVertexCount;  // elements of any other stream that has a stride
    bool force;               // the flat-copied streams lose their stride
    Single single;
    bool edgeStrip;           // row 30's outlined strip: colour and normal follow the position
};

template <uint32_t M, Column K>
Plan PlanBatch(const GLContext* c, uint32_t n) {
    constexpr uint32_t kClass = M / 4;  // 0: unlit, 1: lit, 2: two-sided
    const bool flat = c->gl.shadeModel == GL_FLAT;
    const uint32_t triangles = n > 2 ? 3 * (n - 2) : 0;
    Plan p{n, n, n, false, Single::Never, false};
    if constexpr (K == Column::Quads) {
        if constexpr (kClass == 0) {
            p.draw = 4;
        } else if constexpr (kClass == 1) {
            p.draw = gen1FlatExpansion(c) ? 6 : 4;
            p.single = Single::FlatConstant;
        } else {
            p.draw = 6;
            p.single = Single::Constant;
        }
        p.force = flat;
    } else if constexpr (K == Column::QuadStrip) {
        p.draw = gen1FlatExpansion(c) ? triangles : n;
        p.single = Single::FlatConstant;
    } else if constexpr (K == Column::StripFan) {
        p.draw = triangles;
        p.single = Single::Constant;
    } else if constexpr (K == Column::Polygon) {
        p.draw = triangles;
        p.force = flat;
        p.single = Single::Constant;
    }
    p.positionCount = p.perVertexCount = p.draw;
    return p;
}

// Lays out every stream of the batch's active list and leaves the results.
template <uint32_t M, uint32_t T, Column K>
void FormatBatch(GLContext* c) {
    HwVertexBuffer& b = c->vertexBuffer;
    HwBatchResults& r = c->hwBatch;
    const uint32_t n = b.count;
    const bool flat = c->gl.shadeModel == GL_FLAT;
    Plan p = PlanBatch<M, K>(c, n);
    if constexpr (M == 10 && T == 0 && K == Column::StripFan) {
        // Both faces outlined: the strip goes as its edge list, 4n - 6
        // elements, while the draw still names the n strip vertices.
        if (b.mode == GL_TRIANGLE_STRIP && c->gl.polygon.frontMode == GL_LINE &&
            c->gl.polygon.backMode == GL_LINE) {
            p.draw = n;
            p.positionCount = n >= 2 ? 4 * n - 6 : 0;
            p.perVertexCount = n;
            p.edgeStrip = true;
        }
    }
    uint32_t format = 0, words = 0;
    for (AttribArrayRecord* s = b.activeList; s; s = s->next) {
        const uint32_t slot = s->slot;
        const StreamKind kind = KindOf(slot);
        uint32_t stride = s->hwStride, size = s->elementSize;
        if (s->strideByCode && s->sizeByCode) {
            const uint32_t length = kind == StreamKind::Texture ? 8 : 4;
            switch (kind) {
            case StreamKind::Position: stride = size = Lookup(s->strideByCode, s->componentCode, length); break;
            case StreamKind::Color:
            case StreamKind::Texture:
                stride = Lookup(s->strideByCode, s->componentCode, length);
                size = Lookup(s->sizeByCode, s->componentCode, length);
                break;
            case StreamKind::Secondary: stride = Lookup(s->strideByCode, s->componentCode, length); break;
            case StreamKind::Kept: break;
            }
        }
        // The format names the stream as the batch gave it, before any forcing.
        format |= FormatBits(slot, stride);
        const bool constant = stride == 0;
        if (p.force && FlatCopied(slot)) stride = 0;
        uint32_t count;
        if (kind == StreamKind::Position) count = p.positionCount;
        else if (stride == 0) count = 1;
        else if (p.edgeStrip && (slot == kHwSlotColor || slot == kHwSlotNormal)) count = p.positionCount;
        else count = p.perVertexCount;
        const bool single = SingleFlagged(slot) && constant &&
                            (p.single == Single::Constant || (p.single == Single::FlatConstant && flat));
        s->hwStride = stride;
        s->elementSize = size;
        s->elementCount = count;
        s->singleElement = single ? 1 : 0;
        words += count * size;
    }
    // Blend rows keep the weight count render-path selection placed.
    if constexpr (M % 2 == 1) format |= r.batchVertexFormat & kFmtWeightCountMask;
    r.batchVertexFormat = format;
    r.batchDataWords = words;
    r.batchDrawCount = p.draw;
    r.streamsDirty = 1;
    if constexpr (T != 0) {
        uint8_t& generated = c->hwVertex.texRCoord;
        if (generated || r.texThirdLastBatch) {
            r.texThirdLastBatch = generated;
            if (r.updateTexThirdCoord) r.updateTexThirdCoord(c);
            generated = 0;
        }
    }
}

struct FormatTable {
    HwBatchProc rows[kGen1FormatRows][kHwPrimitiveModes];
};

template <uint32_t Row>
constexpr void FillRow(FormatTable& t) {
    constexpr uint32_t M = Row / 3, T = Row % 3;
    HwBatchProc* row = t.rows[Row];
    if constexpr (M < 8) {
        for (uint32_t mode = 0; mode < kHwPrimitiveModes; ++mode) row[mode] = &FormatBatch<M, T, Column::AsBuilt>;
        row[GL_QUADS] = &FormatBatch<M, T, Column::Quads>;
        if constexpr (M >= 4) row[GL_QUAD_STRIP] = &FormatBatch<M, T, Column::QuadStrip>;
    } else {
        // Points to triangles are drawn as built: the procedure of the
        // one-sided row twelve above serves them.
        for (uint32_t mode = 0; mode <= GL_TRIANGLES; ++mode) row[mode] = &FormatBatch<M - 4, T, Column::AsBuilt>;
        row[GL_TRIANGLE_STRIP] = row[GL_TRIANGLE_FAN] = row[GL_QUAD_STRIP] = &FormatBatch<M, T, Column::StripFan>;
        row[GL_QUADS] = &FormatBatch<M, T, Column::Quads>;
        row[GL_POLYGON] = &FormatBatch<M, T, Column::Polygon>;
    }
}

template <size_t... Rows>
constexpr FormatTable MakeFormatTable(std::index_sequence<Rows...>) {
    FormatTable t{};
    (FillRow<Rows>(t), ...);
    return t;
}
constexpr FormatTable kFormatTable = MakeFormatTable(std::make_index_sequence<kGen1FormatRows>{});

}  // namespace

const HwBatchProc (&gen1BatchFormatTable)[kGen1FormatRows][kHwPrimitiveModes] = kFormatTable.rows;
