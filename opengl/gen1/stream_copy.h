// Stream copies of the first generation: each attribute stream is packed into
// the vertex ring at its element size, and may be reordered or repeated on
// the way so that the chip's primitive types and its flat-shading rule (a
// triangle takes the colour of its last vertex) give the GL result: quads in
// strip order, strips, fans, quads, quad strips and polygons as independent
// triangles, polygon-mode outlines as edge lists and points as vertex lists.
#pragma once

#include <cstdint>

// (destination, source, count, source stride in bytes) -> the word after
// the last one written. Words are copied as they are, never converted.
using StreamCopyProc = uint32_t* (*)(uint32_t* destination, const void* source, uint32_t count,
                                     uint32_t sourceStride);

// Family bases of a StreamCopyTable; the entry is base + element size in
// words (1-4). What count means depends on the family.
constexpr uint32_t kCopyPlain = 0;               // elements; strided source
constexpr uint32_t kCopyQuadOrder = 5;           // elements (4, or 1): one quad as a strip
constexpr uint32_t kCopyQuadStripBatch = 10;     // elements: a GL_QUAD_STRIP batch as a strip
constexpr uint32_t kCopyFanTriangles = 60;       // triangles
constexpr uint32_t kCopyStripTriangles = 65;     // triangles
constexpr uint32_t kCopyQuadTriangles = 70;      // one quad
constexpr uint32_t kCopyQuadStripTriangles = 75; // triangles
constexpr uint32_t kCopyPolygonTriangles = 80;   // triangles
constexpr uint32_t kCopySingle = 85;             // one element
constexpr uint32_t kStreamCopyEntries = 90;

// One stream kind's copies; a size the kind cannot have is a null entry.
struct StreamCopyTable {
    StreamCopyProc entries[kStreamCopyEntries];
};

// Every copy but the plain ones (and the polygon outline) reads the vertex
// buffer's layout: element k at source + 16k, whatever the element size.
constexpr uint32_t kStreamEntryBytes = 16;

// The stream kinds. The flat tables of colour and normal put the GL
// provoking vertex's value where the chip's flat rule looks for it.
extern const StreamCopyTable hwPositionCopyTable;  // position and second-stream position: 2-4
extern const StreamCopyTable hwWeightCopyTable;    // vertex weights: 1-4
extern const StreamCopyTable hwColorCopyTable;     // colour, secondary colour: 3, 4 (1 plain)
extern const StreamCopyTable hwColorFlatCopyTable;
extern const StreamCopyTable hwNormalCopyTable;    // normal, second-stream normal: 3
extern const StreamCopyTable hwNormalFlatCopyTable;
extern const StreamCopyTable hwTexCoordCopyTable;  // 2 (s, t), 3 (s, t, q)

// Polygon-mode tables: rows by stream kind, then element size 1-4 (0 empty).
constexpr uint32_t kEdgeRowPerVertex = 0;
constexpr uint32_t kEdgeRowSingle = 1;
constexpr uint32_t kEdgeRowTexture = 2;
constexpr uint32_t kEdgeRowTextureSingle = 3;
using PolygonModeCopyRows = StreamCopyProc[4][5];

// GL_LINE: one set of rows per primitive mode, GL_TRIANGLES to GL_POLYGON
// (index mode - GL_TRIANGLES). Counts: triangles for triangles, strips and
// fans; ignored for one quad; quads for quad strips; vertices for polygons.
extern const PolygonModeCopyRows hwEdgeCopyTable[6];
// GL_POINT: every vertex once.
extern const PolygonModeCopyRows hwPointCopyTable;
