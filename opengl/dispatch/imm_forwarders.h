// Forwarders into the context's own immediate table: plain procedures that
// run cell k of the current context's own immediate DispatchTable, whatever
// table is current (a list being compiled, a vertex-cache table). The array
// code keeps them as element procs and calls one per element and attribute
// when it draws element by element.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/vertex_array.h"

// The forwarders, named after their command. The texture-coordinate, stream,
// weight and variant forms take the unit, stream, count or id first.
#define HLX_IMM_FORWARDERS(X)                                                   \
    X(10, Color3bv, (const GLbyte* v), (v))                                     \
    X(12, Color3dv, (const GLdouble* v), (v))                                   \
    X(14, Color3fv, (const GLfloat* v), (v))                                    \
    X(16, Color3iv, (const GLint* v), (v))                                      \
    X(18, Color3sv, (const GLshort* v), (v))                                    \
    X(20, Color3ubv, (const GLubyte* v), (v))                                   \
    X(22, Color3uiv, (const GLuint* v), (v))                                    \
    X(24, Color3usv, (const GLushort* v), (v))                                  \
    X(26, Color4bv, (const GLbyte* v), (v))                                     \
    X(28, Color4dv, (const GLdouble* v), (v))                                   \
    X(30, Color4fv, (const GLfloat* v), (v))                                    \
    X(32, Color4iv, (const GLint* v), (v))                                      \
    X(34, Color4sv, (const GLshort* v), (v))                                    \
    X(36, Color4ubv, (const GLubyte* v), (v))                                   \
    X(38, Color4uiv, (const GLuint* v), (v))                                    \
    X(40, Color4usv, (const GLushort* v), (v))                                  \
    X(42, EdgeFlagv, (const GLboolean* v), (v))                                 \
    X(127, Vertex2dv, (const GLdouble* v), (v))                                 \
    X(129, Vertex2fv, (const GLfloat* v), (v))                                  \
    X(131, Vertex2iv, (const GLint* v), (v))                                    \
    X(133, Vertex2sv, (const GLshort* v), (v))                                  \
    X(135, Vertex3dv, (const GLdouble* v), (v))                                 \
    X(137, Vertex3fv, (const GLfloat* v), (v))                                  \
    X(139, Vertex3iv, (const GLint* v), (v))                                    \
    X(141, Vertex3sv, (const GLshort* v), (v))                                  \
    X(143, Vertex4dv, (const GLdouble* v), (v))                                 \
    X(145, Vertex4fv, (const GLfloat* v), (v))                                  \
    X(147, Vertex4iv, (const GLint* v), (v))                                    \
    X(149, Vertex4sv, (const GLshort* v), (v))                                  \
    X(350, FogCoordfvEXT, (const GLfloat* v), (v))                              \
    X(351, FogCoorddvEXT, (const GLdouble* v), (v))                             \
    X(356, MTexCoord1dvSGIS, (GLenum unit, const GLdouble* v), (unit, v))       \
    X(358, MTexCoord1fvSGIS, (GLenum unit, const GLfloat* v), (unit, v))        \
    X(360, MTexCoord1ivSGIS, (GLenum unit, const GLint* v), (unit, v))          \
    X(362, MTexCoord1svSGIS, (GLenum unit, const GLshort* v), (unit, v))        \
    X(364, MTexCoord2dvSGIS, (GLenum unit, const GLdouble* v), (unit, v))       \
    X(366, MTexCoord2fvSGIS, (GLenum unit, const GLfloat* v), (unit, v))        \
    X(368, MTexCoord2ivSGIS, (GLenum unit, const GLint* v), (unit, v))          \
    X(370, MTexCoord2svSGIS, (GLenum unit, const GLshort* v), (unit, v))        \
    X(372, MTexCoord3dvSGIS, (GLenum unit, const GLdouble* v), (unit, v))       \
    X(374, MTexCoord3fvSGIS, (GLenum unit, const GLfloat* v), (unit, v))        \
    X(376, MTexCoord3ivSGIS, (GLenum unit, const GLint* v), (unit, v))          \
    X(378, MTexCoord3svSGIS, (GLenum unit, const GLshort* v), (unit, v))        \
    X(380, MTexCoord4dvSGIS, (GLenum unit, const GLdouble* v), (unit, v))       \
    X(382, MTexCoord4fvSGIS, (GLenum unit, const GLfloat* v), (unit, v))        \
    X(384, MTexCoord4ivSGIS, (GLenum unit, const GLint* v), (unit, v))          \
    X(386, MTexCoord4svSGIS, (GLenum unit, const GLshort* v), (unit, v))        \
    X(398, VertexStream2svKVL, (GLenum stream, const GLshort* v), (stream, v))  \
    X(400, VertexStream2ivKVL, (GLenum stream, const GLint* v), (stream, v))    \
    X(402, VertexStream2fvKVL, (GLenum stream, const GLfloat* v), (stream, v))  \
    X(404, VertexStream2dvKVL, (GLenum stream, const GLdouble* v), (stream, v)) \
    X(406, VertexStream3svKVL, (GLenum stream, const GLshort* v), (stream, v))  \
    X(408, VertexStream3ivKVL, (GLenum stream, const GLint* v), (stream, v))    \
    X(410, VertexStream3fvKVL, (GLenum stream, const GLfloat* v), (stream, v))  \
    X(412, VertexStream3dvKVL, (GLenum stream, const GLdouble* v), (stream, v)) \
    X(414, VertexStream4svKVL, (GLenum stream, const GLshort* v), (stream, v))  \
    X(416, VertexStream4ivKVL, (GLenum stream, const GLint* v), (stream, v))    \
    X(418, VertexStream4fvKVL, (GLenum stream, const GLfloat* v), (stream, v))  \
    X(420, VertexStream4dvKVL, (GLenum stream, const GLdouble* v), (stream, v)) \
    X(422, NormalStream3bvKVL, (GLenum stream, const GLbyte* v), (stream, v))   \
    X(424, NormalStream3svKVL, (GLenum stream, const GLshort* v), (stream, v))  \
    X(426, NormalStream3ivKVL, (GLenum stream, const GLint* v), (stream, v))    \
    X(428, NormalStream3fvKVL, (GLenum stream, const GLfloat* v), (stream, v))  \
    X(430, NormalStream3dvKVL, (GLenum stream, const GLdouble* v), (stream, v)) \
    X(436, SecondaryColor3bvEXT, (const GLbyte* v), (v))                        \
    X(438, SecondaryColor3dvEXT, (const GLdouble* v), (v))                      \
    X(440, SecondaryColor3fvEXT, (const GLfloat* v), (v))                       \
    X(442, SecondaryColor3ivEXT, (const GLint* v), (v))                         \
    X(444, SecondaryColor3svEXT, (const GLshort* v), (v))                       \
    X(446, SecondaryColor3ubvEXT, (const GLubyte* v), (v))                      \
    X(448, SecondaryColor3uivEXT, (const GLuint* v), (v))                       \
    X(450, SecondaryColor3usvEXT, (const GLushort* v), (v))                     \
    X(477, WeightbvARB, (GLint size, const GLbyte* v), (size, v))               \
    X(478, WeightsvARB, (GLint size, const GLshort* v), (size, v))              \
    X(479, WeightivARB, (GLint size, const GLint* v), (size, v))                \
    X(480, WeightfvARB, (GLint size, const GLfloat* v), (size, v))              \
    X(481, WeightdvARB, (GLint size, const GLdouble* v), (size, v))             \
    X(482, WeightubvARB, (GLint size, const GLubyte* v), (size, v))             \
    X(483, WeightusvARB, (GLint size, const GLushort* v), (size, v))            \
    X(484, WeightuivARB, (GLint size, const GLuint* v), (size, v))              \
    X(516, VariantbvEXT, (GLuint id, const GLbyte* v), (id, v))                 \
    X(517, VariantsvEXT, (GLuint id, const GLshort* v), (id, v))                \
    X(518, VariantivEXT, (GLuint id, const GLint* v), (id, v))                  \
    X(519, VariantfvEXT, (GLuint id, const GLfloat* v), (id, v))                \
    X(520, VariantdvEXT, (GLuint id, const GLdouble* v), (id, v))               \
    X(521, VariantubvEXT, (GLuint id, const GLubyte* v), (id, v))               \
    X(522, VariantusvEXT, (GLuint id, const GLushort* v), (id, v))              \
    X(523, VariantuivEXT, (GLuint id, const GLuint* v), (id, v))

// Only the name and params columns reach a declaration; slot and args are there for expansions
// that need a cell number or have to pass the parameters on. The params column carries its own
// parentheses, so its commas do not split the macro argument and the text can follow the name
// directly as a parameter list. Row 356, for instance, becomes void dispImmMTexCoord1dvSGIS(GLenum
// unit, const GLdouble* v). The return type is fixed as void, so a command that returns a value
// cannot be listed without changing this macro.
#define HLX_IMM_FORWARDER_DECL(slot, name, params, args) void dispImm##name params;
// Expands to one declaration per row, 88 in all. The row list stays defined after this header
// while the declaring macro is removed, so another expansion can produce matching code from the
// same rows. Each row is a pointer form of its command, because an array element is handed over as
// an address and not as separate values. The pointer type in a row must agree with the type
// suffix: Color4ubv reads GLubyte components, Color4usv GLushort ones. A mismatch could read the
// wrong number of bytes from an element.
HLX_IMM_FORWARDERS(HLX_IMM_FORWARDER_DECL)
#undef HLX_IMM_FORWARDER_DECL

constexpr uint32_t kImmForwarderCount = 88;

// Slot and address of forwarder i (0 .. 87), in the order above.
struct ImmForwarder {
    // Cell index in the immediate DispatchTable, which is not the position in this list. The rows
    // run in rising slot order but with gaps: forwarder 0 has slot 10, forwarder 16 has slot 42,
    // forwarder 17 jumps to slot 127, and the last, forwarder 87, has slot 523. Code that holds a
    // slot number therefore has to search for its entry instead of using the number as an index;
    // slot 127 used as an index would already be past the end of the 88 entries.
    uint32_t slot;
    // The forwarder's address in the one common procedure type, which does not show its
    // parameters. The slot tells which call it needs: slots such as 10 (Color3bv) take just the
    // address of the data, while the rows from 356 to 386, 398 to 430, 477 to 484 and 516 to 523
    // take a unit, stream, count or id before it. Convert the pointer back to a matching type
    // before calling it; leaving out the leading word would put the data address in the wrong
    // argument.
    DispatchProc proc;
};
// Entry i belongs to row i of the list, so inserting a row in the middle shifts the index of the
// rows after it. The bound is a separate constant and not computed from the rows: 16 colours, 1
// edge flag, 12 vertices, 2 fog coordinates, 16 texture coordinates, 17 streams, 8 secondary
// colours, 8 weights and 8 variants make 88. Change it together with the list. With a braced
// initialiser, too small a bound does not compile, while too large a one leaves zeroed entries at
// the end.
extern const ImmForwarder kImmForwarders[kImmForwarderCount];

// An element proc that takes a leading word (unit, stream, count, id)
// before the element's address; stored in an ElementProc word.
using ElementProcWithArg = void (*)(uint32_t argument, const void* src);

// The element forwarder for an array of this id, type and size; null for a
// combination the array does not accept (variant ids take any size).
ElementProc dispImmElementProc(uint32_t arrayId, GLenum type, int32_t size);
