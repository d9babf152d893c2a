/*
 * Turns a record's opcode into the function that executes it, with every choice made while
 * compiling. An opcode with a non-zero entry in kReplaySlot gets its own instance of
 * ReplayThroughSlot, which hands the payload to that command's cell in the context's immediate
 * table. An opcode with a zero entry is looked up in SpecialReplay, which names a routine that
 * knows the record's layout. The cells are read from the context at each replay, so one constant
 * table serves all contexts. The two region replays also store a walk position in the context.
 */
#include "opengl/dispatch/dlist/replay_table.h"

#include "opengl/core/list_images.h"
#include "opengl/dispatch/dlist/record_fields.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/dispatch/dlist/replays.h"
#include "opengl/shell/glcontext.h"

namespace {

// The slot each opcode replays through with its payload as the arguments;
// 0 where a replay routine of its own reads the record.
constexpr uint16_t kReplaySlot[kDlOpcodeCount] = {
    0, 0, kSlot_ListBase, kSlot_Begin, 0,                                          // 0-4
    kSlot_Color3fv, kSlot_Color4fv, kSlot_Color4ubv, kSlot_EdgeFlagv, kSlot_End,   // 5-9
    kSlot_Indexfv, kSlot_Normal3fv, kSlot_RasterPos2fv, kSlot_RasterPos3fv,        // 10-13
    kSlot_RasterPos4fv, 0, kSlot_TexCoord1fv, kSlot_TexCoord2fv, kSlot_TexCoord3fv, // 14-18
    kSlot_TexCoord4fv, kSlot_Vertex2fv, kSlot_Vertex3fv, kSlot_Vertex4fv, 0,       // 19-23
    kSlot_ColorMaterial, kSlot_CullFace, kSlot_Fogfv, kSlot_Fogiv, kSlot_FrontFace, // 24-28
    kSlot_Hint, kSlot_Lightfv, kSlot_Lightiv, kSlot_LightModelfv, kSlot_LightModeliv, // 29-33
    kSlot_LineStipple, kSlot_LineWidth, kSlot_Materialfv, kSlot_Materialiv,        // 34-37
    kSlot_PointSize, kSlot_PolygonMode, 0, kSlot_Scissor, kSlot_ShadeModel,        // 38-42
    kSlot_TexParameterfv, kSlot_TexParameteriv, 0, 0, kSlot_TexEnvfv,              // 43-47
    kSlot_TexEnviv, kSlot_TexGendv, kSlot_TexGenfv, kSlot_TexGeniv, kSlot_InitNames, // 48-52
    kSlot_LoadName, kSlot_PassThrough, kSlot_PopName, kSlot_PushName, kSlot_DrawBuffer, // 53-57
    kSlot_Clear, kSlot_ClearAccum, kSlot_ClearIndex, kSlot_ClearColor, kSlot_ClearStencil, // 58-62
    kSlot_ClearDepth, kSlot_StencilMask, 0, kSlot_DepthMask, kSlot_IndexMask, // 63-67
    kSlot_Accum, kSlot_Disable, kSlot_Enable, kSlot_PopAttrib, kSlot_PushAttrib,   // 68-72
    0, 0, kSlot_MapGrid1f, kSlot_MapGrid2f, kSlot_EvalCoord1fv,                    // 73-77
    kSlot_EvalCoord2fv, kSlot_EvalMesh1, kSlot_EvalPoint1, kSlot_EvalMesh2, kSlot_EvalPoint2, // 78-82
    kSlot_AlphaFunc, kSlot_BlendFunc, kSlot_LogicOp, kSlot_StencilFunc, kSlot_StencilOp, // 83-87
    kSlot_DepthFunc, kSlot_PixelZoom, kSlot_PixelTransferf, kSlot_PixelMapfv,      // 88-91
    kSlot_PixelMapuiv, kSlot_PixelMapusv, kSlot_ReadBuffer, kSlot_CopyPixels, 0,   // 92-96
    kSlot_DepthRange, kSlot_Frustum, kSlot_LoadIdentity, kSlot_LoadMatrixf,        // 97-100
    kSlot_MatrixMode, kSlot_MultMatrixf, kSlot_Ortho, kSlot_PopMatrix, kSlot_PushMatrix, // 101-105
    kSlot_Rotatef, kSlot_Scalef, kSlot_Translatef, kSlot_Viewport, kSlot_BindTexture, // 106-110
    kSlot_PolygonOffset, kSlot_CopyTexImage1D, kSlot_CopyTexImage2D,               // 111-113
    kSlot_CopyTexSubImage1D, kSlot_CopyTexSubImage2D, 0, 0, 0,                     // 114-118
    kSlot_FogCoordfvEXT, kSlot_ActiveTexture, kSlot_MTexCoord1fvSGIS,              // 119-121
    kSlot_MTexCoord2fvSGIS, kSlot_MTexCoord3fvSGIS, kSlot_MTexCoord4fvSGIS,        // 122-124
    kSlot_SelectTextureSGIS, kSlot_SelectTextureTransformSGIS, kSlot_VertexBlendEnvfKVL, // 125-127
    kSlot_VertexStream2fvKVL, kSlot_VertexStream3fvKVL, kSlot_VertexStream4fvKVL,  // 128-130
    kSlot_NormalStream3fvKVL, kSlot_SecondaryColor3fvEXT, kSlot_SecondaryColor3ubvEXT, // 131-133
    kSlot_LoadTransposeMatrixf, kSlot_MultTransposeMatrixf, 0, 0, kSlot_CopyTexSubImage3D, // 134-138
    kSlot_CompressedTexImage3D, kSlot_CompressedTexImage2D, kSlot_CompressedTexImage1D, // 139-141
    kSlot_CompressedTexSubImage3D, kSlot_CompressedTexSubImage2D, kSlot_CompressedTexSubImage1D, // 142-144
    kSlot_WeightbvARB, kSlot_WeightsvARB, kSlot_WeightivARB, kSlot_WeightfvARB,    // 145-148
    kSlot_WeightdvARB, kSlot_WeightubvARB, kSlot_WeightusvARB, kSlot_WeightuivARB, // 149-152
    kSlot_VertexBlendARB, kSlot_PNTrianglesfKVL, kSlot_PointParameterfvARB,        // 153-155
    kSlot_PointParameterivNV, kSlot_TexBumpParameterivKVL, kSlot_TexBumpParameterfvKVL, // 156-158
    kSlot_BindVertexShaderEXT, kSlot_SetInvariantEXT, kSlot_VariantbvEXT,          // 159-161
    kSlot_VariantsvEXT, kSlot_VariantivEXT, kSlot_VariantfvEXT, kSlot_VariantdvEXT, // 162-165
    kSlot_VariantubvEXT, kSlot_VariantusvEXT, kSlot_VariantuivEXT, kSlot_BlendEquationEXT, // 166-169
    kSlot_BlendFuncSeparateEXT, kSlot_WindowPos2fvARB, kSlot_WindowPos3fvARB,      // 170-172
    kSlot_VertexAttrib1fvARB, kSlot_VertexAttrib2fvARB, kSlot_VertexAttrib3fvARB,  // 173-175
    kSlot_VertexAttrib4fvARB, kSlot_VertexAttrib4NivARB, kSlot_VertexAttrib4NuivARB, // 176-178
    kSlot_ProgramStringARB, kSlot_BindProgramARB, kSlot_ProgramEnvParameter4fvARB, // 179-181
    kSlot_ProgramLocalParameter4fvARB, kSlot_BindFragmentShaderKVL, kSlot_BlendColorEXT, // 182-184
    kSlot_Internal658, 0, 0, 0, kSlot_SampleCoverage,                              // 185-189
    kSlot_StencilOpSeparateKVL, kSlot_StencilFuncSeparateKVL,                      // 190-191
    kSlot_BeginOcclusionQueryNV, kSlot_EndOcclusionQueryNV,                        // 192-193
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                            // 194-205
    0, 0, 0, 0, 0,                                                                 // 206-210
};

// The header alone decides where the payload starts, so an opcode may come in both forms.
// 0x000C0005 has 12 in its high half and the payload is one word on; 0x80000074 carries the long
// mark, so the byte count is stepped over as well.
const uint8_t* Payload(const uint32_t* record) {
    return reinterpret_cast<const uint8_t*>(record + (dlIsLongRecord(record[0]) ? 2 : 1));
}

// One instance exists per opcode, so the slot and the DlFields specialization that unpacks the
// arguments are fixed while compiling. Only the cell is read at run time, which lets a replaced
// cell take effect on lists recorded earlier.
template <uint32_t Op>
void ReplayThroughSlot(GLContext* c, const uint32_t* record) {
    // Must be non-zero: ReplayOf keeps opcodes with a zero entry away from this template.
    constexpr uint32_t slot = kReplaySlot[Op];
    DlFields<slot>::Call(c->immediateTable.cells[slot], Payload(record));
}

// glRectfv takes the first and the third stored value.
void ReplayRect(GLContext* c, const uint32_t* record) {
    // The payload is two corners of two floats each, so v is the first corner and v + 2 the
    // second. The values are passed by address straight from the list, without a copy.
    const auto* v = reinterpret_cast<const GLfloat*>(record + 1);
    reinterpret_cast<Gl11Proc_Rectfv>(c->immediateTable.cells[kSlot_Rectfv])(v, v + 2);
}

// The plane, one word never written, then the equation's four doubles.
void ReplayClipPlane(GLContext* c, const uint32_t* record) {
    // The equation begins 12 bytes into the record: header, plane, then the unwritten word at
    // record[2]. With four doubles behind that the record takes 44 bytes, and a writer has to
    // leave the same gap or the coefficients are read one word off.
    reinterpret_cast<Gl11Proc_ClipPlane>(c->immediateTable.cells[kSlot_ClipPlane])(
        record[1], reinterpret_cast<const GLdouble*>(record + 3));
}

// The four flags are the four bytes of one word.
void ReplayColorMask(GLContext* c, const uint32_t* record) {
    // The bytes are taken in memory order, which is glColorMask's argument order: red, green,
    // blue, alpha. Reading them as bytes rather than shifting the word keeps this independent of
    // byte order.
    const auto* flags = reinterpret_cast<const GLboolean*>(record + 1);
    reinterpret_cast<Gl11Proc_ColorMask>(c->immediateTable.cells[kSlot_ColorMask])(flags[0], flags[1], flags[2],
                                                                                    flags[3]);
}

// Adapts a handler that wants only the payload to the table's signature. The handler is a template
// argument, so each pairing is a plain function whose address can sit in the table. The byte count
// at record[1] is not passed on; a handler has to learn its sizes from the payload itself.
template <void (*Handler)(GLContext*, const uint32_t*)>
void ReplayLong(GLContext* c, const uint32_t* record) {
    Handler(c, record + 2);
}
// The counterpart for records without a byte count, whose payload follows the header directly.
// Choosing the wrong one of the two adapters would shift every field the handler reads by one
// word.
template <void (*Handler)(GLContext*, const uint32_t*)>
void ReplayShort(GLContext* c, const uint32_t* record) {
    Handler(c, record + 1);
}
// A region test may skip what follows: the walk resumes from the payload
// position the handler answers (plus this record's size).
void ReplayRegionTest(GLContext* c, const uint32_t* record) {
    // What is stored is a payload address, not a header address: record + 1 when the handler skips
    // nothing. The executor has to add the payload size to it to reach the next header.
    c->listWalkFrom = reinterpret_cast<const uint8_t*>(dlExecRegionTest(c, record + 1));
}
// Stores its answer in the same field and with the same meaning as the region test.
void ReplayRegionEnd(GLContext* c, const uint32_t* record) {
    c->listWalkFrom = reinterpret_cast<const uint8_t*>(dlExecRegionEnd(c, record + 1));
}

// Records 186-188: the unnamed slots take the count and the values' address
// as two words; a list's records lie in platform memory, below 4 GiB.
template <uint32_t Slot>
void ReplayCountedWords(GLContext* c, const uint32_t* record) {
    // The values start after the header and the count, and their address has to travel in a 32-bit
    // argument.
    const auto address = reinterpret_cast<uintptr_t>(record + 2);
    // An address that does not fit is not passed on, since the cast would cut it: 0x100001000
    // would arrive as 0x1000. The record then has no effect, and the walk still moves past it by
    // its size.
    if (address > UINT32_MAX) return;
    reinterpret_cast<typename DlSlotProc<Slot>::type>(c->immediateTable.cells[Slot])(
        record[1], static_cast<GLuint>(address));
}

// Evaluated while the table is built, not during a replay, so the length of the switch costs
// nothing at run time. A new opcode with a zero in kReplaySlot needs a case here.
constexpr DlReplayProc SpecialReplay(uint32_t opcode) {
    switch (opcode) {
    case kDlBitmap: return &ReplayLong<gcPlayBitmap>;
    case kDlRect: return &ReplayRect;
    case kDlClipPlane: return &ReplayClipPlane;
    case kDlPolygonStipple: return &ReplayShort<gcPlayPolygonStipple>;
    case 65: return &ReplayColorMask;
    case kDlTexImage1D: return &ReplayLong<gcPlayTexImage1D>;
    case kDlTexImage2D: return &ReplayLong<gcPlayTexImage2D>;
    case kDlMap1: return &ReplayLong<gcPlayMap1>;
    case kDlMap2: return &ReplayLong<gcPlayMap2>;
    case kDlDrawPixels: return &ReplayLong<gcPlayDrawPixels>;
    case kDlPrioritizeTextures: return &ReplayLong<dlPlayPrioritizeTextures>;
    case kDlTexSubImage1D: return &ReplayLong<gcPlayTexSubImage1D>;
    case kDlTexSubImage2D: return &ReplayLong<gcPlayTexSubImage2D>;
    case kDlTexImage3D: return &ReplayLong<gcPlayTexImage3D>;
    case kDlTexSubImage3D: return &ReplayLong<gcPlayTexSubImage3D>;
    // The three counted records have consecutive opcodes, and each is bound to its own slot
    // through the template argument.
    case kDlSlot659: return &ReplayCountedWords<kSlot_Internal659>;
    case kDlSlot659 + 1: return &ReplayCountedWords<kSlot_Internal660>;
    case kDlSlot659 + 2: return &ReplayCountedWords<kSlot_Internal661>;
    // The packed opcodes follow a pattern: adding 1 to an even opcode gives its indexed form, and
    // adding 6 to one of 194-199 gives its built form. So 196 is the plain list, 197 the indexed
    // list and 202 the built list.
    case 194: return &ReplayLong<dlExecPacked>;
    case 195: return &ReplayLong<dlExecPackedIndexed>;
    case 196: return &ReplayLong<dlExecPackedList>;
    case 197: return &ReplayLong<dlExecPackedListIndexed>;
    case 198: return &ReplayLong<dlExecCulledList>;
    case 199: return &ReplayLong<dlExecCulledListIndexed>;
    case 200: return &ReplayLong<dlExecPackedBuilt>;
    case 201: return &ReplayLong<dlExecPackedBuiltIndexed>;
    case 202: return &ReplayLong<dlExecPackedBuiltList>;
    case 203: return &ReplayLong<dlExecPackedBuiltListIndexed>;
    case 204: return &ReplayLong<dlExecCulledBuiltList>;
    case 205: return &ReplayLong<dlExecCulledBuiltListIndexed>;
    // The segment handlers return nothing, so the plain adapter does and the walk position stays
    // untouched. The region handlers answer a position and therefore need wrappers of their own.
    case kDlSegmentTest: return &ReplayShort<dlExecSegmentTest>;
    case kDlSegmentEnd: return &ReplayShort<dlExecSegmentEnd>;
    case kDlRegionTest: return &ReplayRegionTest;
    case kDlRegionEnd: return &ReplayRegionEnd;
    case kDlCallList: return &dlReplayCallList;
    case kDlCallLists: return &dlReplayCallLists;
    case kDlError: return &dlReplayError;
    // A zero slot without a case still yields a callable entry, so the executor can jump through
    // the table without testing for null.
    default: return &dlReplaySkip;
    }
}

// Opcode 5 has a slot and becomes ReplayThroughSlot<5>; opcode 15 has none and becomes ReplayRect.
template <uint32_t Op>
constexpr DlReplayProc ReplayOf() {
    // The test has to be `if constexpr`: the branch not taken is then never instantiated, so no
    // DlFields<0> is asked for. Zero serves as the mark for "no slot", so a command whose slot
    // number is 0 cannot be routed this way.
    if constexpr (kReplaySlot[Op] != 0) return &ReplayThroughSlot<Op>;
    else return SpecialReplay(Op);
}

// The index sequence supplies 0 to kDlOpcodeCount - 1 as template arguments, which a run-time loop
// could not do.
template <size_t... Op>
constexpr std::array<DlReplayProc, kDlOpcodeCount> MakeTable(std::index_sequence<Op...>) {
    // The pack expands in ascending order, so an entry's index is its opcode.
    return {ReplayOf<Op>()...};
}
// Being constexpr, the table needs no start-up code and is ready before any other static object is
// constructed.
constexpr auto kTable = MakeTable(std::make_index_sequence<kDlOpcodeCount>{});

}  // namespace

// Copies the entries into the plain array that the header declares. The rows are written out by
// hand: 21 groups of ten plus one give 211 entries, the last at index 210. When kDlOpcodeCount
// grows, rows must be added here too, because entries without an initializer would be null
// pointers.
const DlReplayProc kDlReplayTable[kDlOpcodeCount] = {
#define HLX_ROW(i) kTable[i]
#define HLX_ROW10(i) HLX_ROW(i), HLX_ROW(i + 1), HLX_ROW(i + 2), HLX_ROW(i + 3), HLX_ROW(i + 4), \
    HLX_ROW(i + 5), HLX_ROW(i + 6), HLX_ROW(i + 7), HLX_ROW(i + 8), HLX_ROW(i + 9)
    HLX_ROW10(0), HLX_ROW10(10), HLX_ROW10(20), HLX_ROW10(30), HLX_ROW10(40), HLX_ROW10(50),
    HLX_ROW10(60), HLX_ROW10(70), HLX_ROW10(80), HLX_ROW10(90), HLX_ROW10(100), HLX_ROW10(110),
    HLX_ROW10(120), HLX_ROW10(130), HLX_ROW10(140), HLX_ROW10(150), HLX_ROW10(160), HLX_ROW10(170),
    HLX_ROW10(180), HLX_ROW10(190), HLX_ROW10(200), HLX_ROW(210),
#undef HLX_ROW10
#undef HLX_ROW
};
