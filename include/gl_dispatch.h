// The DispatchTable: the table of GL entry points that the system OpenGL
// library and the OpenGL driver share in one process. The driver hands the
// library a table from DrvSetContext (or through the SetProcTable callback);
// the library's exported gl* functions call cell k of the thread's table.
//
// Cells hold native procedure pointers of the slot's C signature. Slots 0-335
// are the OpenGL 1.1 functions in the library's fixed order; the driver's
// tables go on to slot 679 with the extension entry points.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"

// The GL types are the API's own (headers only; nothing links a GL library).
// Cells and exchanged records rely on these widths.
static_assert(sizeof(GLenum) == 4 && sizeof(GLuint) == 4 && sizeof(GLint) == 4 && sizeof(GLsizei) == 4);
// These one- and two-byte types reach the slots mostly through pointers, so their width sets the
// stride at which the callee walks the caller's memory. AreTexturesResident (slot 322), for
// example, takes an output array of GLboolean, one per texture: with n = 10 a one-byte GLboolean
// needs 10 bytes, while a four-byte one would run 30 bytes past the caller's array. GLbitfield
// travels by value, as in Clear and PushAttrib, where both sides must agree on which bits exist.
static_assert(sizeof(GLbitfield) == 4 && sizeof(GLboolean) == 1 && sizeof(GLubyte) == 1 && sizeof(GLushort) == 2);
// Float and double forms sit in neighbouring slots with otherwise equal shapes, and a cell carries
// no type of its own, so these widths are what separates them. Vertex3fv (slot 137) reads 3 * 4 =
// 12 bytes behind its pointer and Vertex3dv (slot 135) reads 3 * 8 = 24. In the same way
// LoadMatrixf takes 16 * 4 = 64 bytes and LoadMatrixd takes 16 * 8 = 128.
static_assert(sizeof(GLfloat) == 4 && sizeof(GLdouble) == 8);
// The two buffer-size types are compared with the pointer size and not with a fixed number, so the
// check holds for both 4-byte and 8-byte pointers. None of the signatures in the two slot lists
// uses them: the object buffer entries (slots 564 to 580) pass sizes as GLsizei and offsets as
// GLuint, which stay 32 bits wide whatever the pointer size.
static_assert(sizeof(GLsizeiptr) == sizeof(void*) && sizeof(GLintptr) == sizeof(void*));

using DispatchProc = void (*)();

// The face record of glDrawWireTrianglesHLX (include/gl_kvl.h).
struct WireFace;

// The layout is a contract between two separately built modules, so fields may not be added, moved
// or resized on one side alone. It consists of an 8-byte head, 680 pointer cells indexed by slot
// number, and an 8-byte tail. Cells are stored under one generic procedure type, so a caller must
// cast a cell to the slot's own type from the aliases at the end of the header before calling it.
// No member has an initialiser: whoever creates a table must zero it or fill every field and cell.
struct DispatchTable {
    // A number of cells, not of bytes and not the highest index: with 336 the last slot in range
    // is 335, PushClientAttrib. It is independent of the array bound, which stays 680 whatever is
    // stored here. The extension cells 336 to 679 therefore exist in a driver table but lie beyond
    // the range that the count announces to the library.
    uint32_t count;             // slots the library may read: 336 for a driver table
    // With 8-byte pointers the compiler would insert four bytes of padding here anyway, and naming
    // them makes the gap visible. With 4-byte pointers no padding would appear, and the cells
    // would start at offset 4. The explicit word gives offset 8 in both cases, which the first
    // layout assertion below requires, so it cannot be dropped as unused.
    uint32_t reserved;          // keeps the cells pointer-aligned
    // The index is the slot number, the same value that the kSlot_ enumerators carry, so the entry
    // for glFinish is cells[kSlot_Finish]. Its byte offset is 8 + 216 * 4 = 872 with 4-byte
    // pointers and 8 + 216 * 8 = 1736 with 8-byte ones. The bound is a literal because the named
    // constant is declared further down. Changing it means changing that constant, the two
    // assertions that repeat 680, and the slot lists along with it.
    DispatchProc cells[680];
    // It sits behind the cells, so its offset depends on both the cell count and the pointer size:
    // 2728 with 4-byte pointers and 5448 with 8-byte ones. Code that replaces cells has to test
    // this word first, because nothing in the structure itself prevents a write to a cell. It is
    // an ordinary integer and gives no ordering between threads, so an installer that may run
    // beside another thread needs its own synchronisation.
    uint32_t lockFlag;          // an installer leaves a locked table alone
    // The glColor functions occupy slots 9 to 40, which is 32 cells: eight component types, each
    // with a three- and a four-component form, each by value and by pointer. The selector is
    // stored in the table itself, so it travels with the cells it belongs to. Being the second
    // 4-byte word of the tail, it also brings the tail to 8 bytes, which leaves no padding at the
    // end of the structure when pointers are 8 bytes wide.
    uint32_t colorVariant;      // picks one of the two glColor entry sets
};
// Pins the start of the cells for both pointer sizes. If one more 32-bit word were added ahead of
// them, a module built with the old layout would compute each cell's address from the wrong base
// and call a neighbouring function or a value that is no function at all. The failure would show
// up as a wrong call at run time, so it is stopped here at compile time.
static_assert(offsetof(DispatchTable, cells) == 8);
// Checks that the array has 680 elements of exactly pointer size and that nothing lies between the
// last cell and the tail. With 4-byte pointers the sum is 8 + 2720 = 2728, with 8-byte pointers 8
// + 5440 = 5448. Growing the array by a single cell would move both tail words, and a module built
// against the old layout would then read the new cell as the lock word.
static_assert(offsetof(DispatchTable, lockFlag) == 8 + 680 * sizeof(DispatchProc));
// The final 8 bytes are the two tail words, giving 2736 bytes in total with 4-byte pointers and
// 5456 with 8-byte ones. Both totals are multiples of the structure's alignment, so no hidden
// padding follows. Code that copies or clears a whole table by sizeof therefore covers the head,
// all the cells and the tail, including the lock word, which a copy takes over from its source.
static_assert(sizeof(DispatchTable) == 8 + 680 * sizeof(DispatchProc) + 8);

// One more than the highest slot number in the extension list, 679, and so the exclusive upper
// limit for a loop over all cells. It must stay equal to the array bound in DispatchTable, which
// is written as a literal. Subtracting the OpenGL 1.1 part leaves 680 - 336 = 344 extension slots.
// A new slot needs a larger value here, a wider array and matching layout assertions, because the
// present lists already use the range to its end.
constexpr uint32_t kDispatchCellCount = 680;
// The border between the two slot lists: a slot k belongs to OpenGL 1.1 exactly when k < 336, and
// the extension slots start at 336 itself. It is also the number that a driver table announces in
// its count field. The assertions behind the slot enumeration tie it to the last entry of the
// first list and the first entry of the second, so a change to either list's border stops the
// build.
constexpr uint32_t kGl11SlotCount = 336;

// X(slot, return type, name without the gl prefix, (parameters), (arguments))
// for the 336 OpenGL 1.1 functions, in slot order.
#define HLX_GL11_FUNCTIONS(X) \
    X(0, void, NewList, (GLuint list, GLenum mode), (list, mode)) \
    X(1, void, EndList, (), ()) \
    X(2, void, CallList, (GLuint list), (list)) \
    X(3, void, CallLists, (GLsizei n, GLenum type, const GLvoid* lists), (n, type, lists)) \
    X(4, void, DeleteLists, (GLuint list, GLsizei range), (list, range)) \
    X(5, GLuint, GenLists, (GLsizei range), (range)) \
    X(6, void, ListBase, (GLuint base), (base)) \
    X(7, void, Begin, (GLenum mode), (mode)) \
    X(8, void, Bitmap, (GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove, const GLubyte* bitmap), (width, height, xorig, yorig, xmove, ymove, bitmap)) \
    X(9, void, Color3b, (GLbyte r, GLbyte g, GLbyte b), (r, g, b)) \
    X(10, void, Color3bv, (const GLbyte* v), (v)) \
    X(11, void, Color3d, (GLdouble r, GLdouble g, GLdouble b), (r, g, b)) \
    X(12, void, Color3dv, (const GLdouble* v), (v)) \
    X(13, void, Color3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b)) \
    X(14, void, Color3fv, (const GLfloat* v), (v)) \
    X(15, void, Color3i, (GLint r, GLint g, GLint b), (r, g, b)) \
    X(16, void, Color3iv, (const GLint* v), (v)) \
    X(17, void, Color3s, (GLshort r, GLshort g, GLshort b), (r, g, b)) \
    X(18, void, Color3sv, (const GLshort* v), (v)) \
    X(19, void, Color3ub, (GLubyte r, GLubyte g, GLubyte b), (r, g, b)) \
    X(20, void, Color3ubv, (const GLubyte* v), (v)) \
    X(21, void, Color3ui, (GLuint r, GLuint g, GLuint b), (r, g, b)) \
    X(22, void, Color3uiv, (const GLuint* v), (v)) \
    X(23, void, Color3us, (GLushort r, GLushort g, GLushort b), (r, g, b)) \
    X(24, void, Color3usv, (const GLushort* v), (v)) \
    X(25, void, Color4b, (GLbyte r, GLbyte g, GLbyte b, GLbyte a), (r, g, b, a)) \
    X(26, void, Color4bv, (const GLbyte* v), (v)) \
    X(27, void, Color4d, (GLdouble r, GLdouble g, GLdouble b, GLdouble a), (r, g, b, a)) \
    X(28, void, Color4dv, (const GLdouble* v), (v)) \
    X(29, void, Color4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a)) \
    X(30, void, Color4fv, (const GLfloat* v), (v)) \
    X(31, void, Color4i, (GLint r, GLint g, GLint b, GLint a), (r, g, b, a)) \
    X(32, void, Color4iv, (const GLint* v), (v)) \
    X(33, void, Color4s, (GLshort r, GLshort g, GLshort b, GLshort a), (r, g, b, a)) \
    X(34, void, Color4sv, (const GLshort* v), (v)) \
    X(35, void, Color4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a), (r, g, b, a)) \
    X(36, void, Color4ubv, (const GLubyte* v), (v)) \
    X(37, void, Color4ui, (GLuint r, GLuint g, GLuint b, GLuint a), (r, g, b, a)) \
    X(38, void, Color4uiv, (const GLuint* v), (v)) \
    X(39, void, Color4us, (GLushort r, GLushort g, GLushort b, GLushort a), (r, g, b, a)) \
    X(40, void, Color4usv, (const GLushort* v), (v)) \
    X(41, void, EdgeFlag, (GLboolean flag), (flag)) \
    X(42, void, EdgeFlagv, (const GLboolean* flag), (flag)) \
    X(43, void, End, (), ()) \
    X(44, void, Indexd, (GLdouble c), (c)) \
    X(45, void, Indexdv, (const GLdouble* v), (v)) \
    X(46, void, Indexf, (GLfloat c), (c)) \
    X(47, void, Indexfv, (const GLfloat* v), (v)) \
    X(48, void, Indexi, (GLint c), (c)) \
    X(49, void, Indexiv, (const GLint* v), (v)) \
    X(50, void, Indexs, (GLshort c), (c)) \
    X(51, void, Indexsv, (const GLshort* v), (v)) \
    X(52, void, Normal3b, (GLbyte x, GLbyte y, GLbyte z), (x, y, z)) \
    X(53, void, Normal3bv, (const GLbyte* v), (v)) \
    X(54, void, Normal3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(55, void, Normal3dv, (const GLdouble* v), (v)) \
    X(56, void, Normal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
    X(57, void, Normal3fv, (const GLfloat* v), (v)) \
    X(58, void, Normal3i, (GLint x, GLint y, GLint z), (x, y, z)) \
    X(59, void, Normal3iv, (const GLint* v), (v)) \
    X(60, void, Normal3s, (GLshort x, GLshort y, GLshort z), (x, y, z)) \
    X(61, void, Normal3sv, (const GLshort* v), (v)) \
    X(62, void, RasterPos2d, (GLdouble x, GLdouble y), (x, y)) \
    X(63, void, RasterPos2dv, (const GLdouble* v), (v)) \
    X(64, void, RasterPos2f, (GLfloat x, GLfloat y), (x, y)) \
    X(65, void, RasterPos2fv, (const GLfloat* v), (v)) \
    X(66, void, RasterPos2i, (GLint x, GLint y), (x, y)) \
    X(67, void, RasterPos2iv, (const GLint* v), (v)) \
    X(68, void, RasterPos2s, (GLshort x, GLshort y), (x, y)) \
    X(69, void, RasterPos2sv, (const GLshort* v), (v)) \
    X(70, void, RasterPos3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(71, void, RasterPos3dv, (const GLdouble* v), (v)) \
    X(72, void, RasterPos3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
    X(73, void, RasterPos3fv, (const GLfloat* v), (v)) \
    X(74, void, RasterPos3i, (GLint x, GLint y, GLint z), (x, y, z)) \
    X(75, void, RasterPos3iv, (const GLint* v), (v)) \
    X(76, void, RasterPos3s, (GLshort x, GLshort y, GLshort z), (x, y, z)) \
    X(77, void, RasterPos3sv, (const GLshort* v), (v)) \
    X(78, void, RasterPos4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w), (x, y, z, w)) \
    X(79, void, RasterPos4dv, (const GLdouble* v), (v)) \
    X(80, void, RasterPos4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w)) \
    X(81, void, RasterPos4fv, (const GLfloat* v), (v)) \
    X(82, void, RasterPos4i, (GLint x, GLint y, GLint z, GLint w), (x, y, z, w)) \
    X(83, void, RasterPos4iv, (const GLint* v), (v)) \
    X(84, void, RasterPos4s, (GLshort x, GLshort y, GLshort z, GLshort w), (x, y, z, w)) \
    X(85, void, RasterPos4sv, (const GLshort* v), (v)) \
    X(86, void, Rectd, (GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2), (x1, y1, x2, y2)) \
    X(87, void, Rectdv, (const GLdouble* v1, const GLdouble* v2), (v1, v2)) \
    X(88, void, Rectf, (GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2), (x1, y1, x2, y2)) \
    X(89, void, Rectfv, (const GLfloat* v1, const GLfloat* v2), (v1, v2)) \
    X(90, void, Recti, (GLint x1, GLint y1, GLint x2, GLint y2), (x1, y1, x2, y2)) \
    X(91, void, Rectiv, (const GLint* v1, const GLint* v2), (v1, v2)) \
    X(92, void, Rects, (GLshort x1, GLshort y1, GLshort x2, GLshort y2), (x1, y1, x2, y2)) \
    X(93, void, Rectsv, (const GLshort* v1, const GLshort* v2), (v1, v2)) \
    X(94, void, TexCoord1d, (GLdouble s), (s)) \
    X(95, void, TexCoord1dv, (const GLdouble* v), (v)) \
    X(96, void, TexCoord1f, (GLfloat s), (s)) \
    X(97, void, TexCoord1fv, (const GLfloat* v), (v)) \
    X(98, void, TexCoord1i, (GLint s), (s)) \
    X(99, void, TexCoord1iv, (const GLint* v), (v)) \
    X(100, void, TexCoord1s, (GLshort s), (s)) \
    X(101, void, TexCoord1sv, (const GLshort* v), (v)) \
    X(102, void, TexCoord2d, (GLdouble s, GLdouble t), (s, t)) \
    X(103, void, TexCoord2dv, (const GLdouble* v), (v)) \
    X(104, void, TexCoord2f, (GLfloat s, GLfloat t), (s, t)) \
    X(105, void, TexCoord2fv, (const GLfloat* v), (v)) \
    X(106, void, TexCoord2i, (GLint s, GLint t), (s, t)) \
    X(107, void, TexCoord2iv, (const GLint* v), (v)) \
    X(108, void, TexCoord2s, (GLshort s, GLshort t), (s, t)) \
    X(109, void, TexCoord2sv, (const GLshort* v), (v)) \
    X(110, void, TexCoord3d, (GLdouble s, GLdouble t, GLdouble r), (s, t, r)) \
    X(111, void, TexCoord3dv, (const GLdouble* v), (v)) \
    X(112, void, TexCoord3f, (GLfloat s, GLfloat t, GLfloat r), (s, t, r)) \
    X(113, void, TexCoord3fv, (const GLfloat* v), (v)) \
    X(114, void, TexCoord3i, (GLint s, GLint t, GLint r), (s, t, r)) \
    X(115, void, TexCoord3iv, (const GLint* v), (v)) \
    X(116, void, TexCoord3s, (GLshort s, GLshort t, GLshort r), (s, t, r)) \
    X(117, void, TexCoord3sv, (const GLshort* v), (v)) \
    X(118, void, TexCoord4d, (GLdouble s, GLdouble t, GLdouble r, GLdouble q), (s, t, r, q)) \
    X(119, void, TexCoord4dv, (const GLdouble* v), (v)) \
    X(120, void, TexCoord4f, (GLfloat s, GLfloat t, GLfloat r, GLfloat q), (s, t, r, q)) \
    X(121, void, TexCoord4fv, (const GLfloat* v), (v)) \
    X(122, void, TexCoord4i, (GLint s, GLint t, GLint r, GLint q), (s, t, r, q)) \
    X(123, void, TexCoord4iv, (const GLint* v), (v)) \
    X(124, void, TexCoord4s, (GLshort s, GLshort t, GLshort r, GLshort q), (s, t, r, q)) \
    X(125, void, TexCoord4sv, (const GLshort* v), (v)) \
    X(126, void, Vertex2d, (GLdouble x, GLdouble y), (x, y)) \
    X(127, void, Vertex2dv, (const GLdouble* v), (v)) \
    X(128, void, Vertex2f, (GLfloat x, GLfloat y), (x, y)) \
    X(129, void, Vertex2fv, (const GLfloat* v), (v)) \
    X(130, void, Vertex2i, (GLint x, GLint y), (x, y)) \
    X(131, void, Vertex2iv, (const GLint* v), (v)) \
    X(132, void, Vertex2s, (GLshort x, GLshort y), (x, y)) \
    X(133, void, Vertex2sv, (const GLshort* v), (v)) \
    X(134, void, Vertex3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(135, void, Vertex3dv, (const GLdouble* v), (v)) \
    X(136, void, Vertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
    X(137, void, Vertex3fv, (const GLfloat* v), (v)) \
    X(138, void, Vertex3i, (GLint x, GLint y, GLint z), (x, y, z)) \
    X(139, void, Vertex3iv, (const GLint* v), (v)) \
    X(140, void, Vertex3s, (GLshort x, GLshort y, GLshort z), (x, y, z)) \
    X(141, void, Vertex3sv, (const GLshort* v), (v)) \
    X(142, void, Vertex4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w), (x, y, z, w)) \
    X(143, void, Vertex4dv, (const GLdouble* v), (v)) \
    X(144, void, Vertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w)) \
    X(145, void, Vertex4fv, (const GLfloat* v), (v)) \
    X(146, void, Vertex4i, (GLint x, GLint y, GLint z, GLint w), (x, y, z, w)) \
    X(147, void, Vertex4iv, (const GLint* v), (v)) \
    X(148, void, Vertex4s, (GLshort x, GLshort y, GLshort z, GLshort w), (x, y, z, w)) \
    X(149, void, Vertex4sv, (const GLshort* v), (v)) \
    X(150, void, ClipPlane, (GLenum plane, const GLdouble* equation), (plane, equation)) \
    X(151, void, ColorMaterial, (GLenum face, GLenum mode), (face, mode)) \
    X(152, void, CullFace, (GLenum mode), (mode)) \
    X(153, void, Fogf, (GLenum pname, GLfloat param), (pname, param)) \
    X(154, void, Fogfv, (GLenum pname, const GLfloat* params), (pname, params)) \
    X(155, void, Fogi, (GLenum pname, GLint param), (pname, param)) \
    X(156, void, Fogiv, (GLenum pname, const GLint* params), (pname, params)) \
    X(157, void, FrontFace, (GLenum mode), (mode)) \
    X(158, void, Hint, (GLenum target, GLenum mode), (target, mode)) \
    X(159, void, Lightf, (GLenum light, GLenum pname, GLfloat param), (light, pname, param)) \
    X(160, void, Lightfv, (GLenum light, GLenum pname, const GLfloat* params), (light, pname, params)) \
    X(161, void, Lighti, (GLenum light, GLenum pname, GLint param), (light, pname, param)) \
    X(162, void, Lightiv, (GLenum light, GLenum pname, const GLint* params), (light, pname, params)) \
    X(163, void, LightModelf, (GLenum pname, GLfloat param), (pname, param)) \
    X(164, void, LightModelfv, (GLenum pname, const GLfloat* params), (pname, params)) \
    X(165, void, LightModeli, (GLenum pname, GLint param), (pname, param)) \
    X(166, void, LightModeliv, (GLenum pname, const GLint* params), (pname, params)) \
    X(167, void, LineStipple, (GLint factor, GLushort pattern), (factor, pattern)) \
    X(168, void, LineWidth, (GLfloat width), (width)) \
    X(169, void, Materialf, (GLenum face, GLenum pname, GLfloat param), (face, pname, param)) \
    X(170, void, Materialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params)) \
    X(171, void, Materiali, (GLenum face, GLenum pname, GLint param), (face, pname, param)) \
    X(172, void, Materialiv, (GLenum face, GLenum pname, const GLint* params), (face, pname, params)) \
    X(173, void, PointSize, (GLfloat size), (size)) \
    X(174, void, PolygonMode, (GLenum face, GLenum mode), (face, mode)) \
    X(175, void, PolygonStipple, (const GLubyte* mask), (mask)) \
    X(176, void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
    X(177, void, ShadeModel, (GLenum mode), (mode)) \
    X(178, void, TexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
    X(179, void, TexParameterfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params)) \
    X(180, void, TexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
    X(181, void, TexParameteriv, (GLenum target, GLenum pname, const GLint* params), (target, pname, params)) \
    X(182, void, TexImage1D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border, GLenum format, GLenum type, const GLvoid* pixels), (target, level, internalformat, width, border, format, type, pixels)) \
    X(183, void, TexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels), (target, level, internalformat, width, height, border, format, type, pixels)) \
    X(184, void, TexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
    X(185, void, TexEnvfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params)) \
    X(186, void, TexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
    X(187, void, TexEnviv, (GLenum target, GLenum pname, const GLint* params), (target, pname, params)) \
    X(188, void, TexGend, (GLenum coord, GLenum pname, GLdouble param), (coord, pname, param)) \
    X(189, void, TexGendv, (GLenum coord, GLenum pname, const GLdouble* params), (coord, pname, params)) \
    X(190, void, TexGenf, (GLenum coord, GLenum pname, GLfloat param), (coord, pname, param)) \
    X(191, void, TexGenfv, (GLenum coord, GLenum pname, const GLfloat* params), (coord, pname, params)) \
    X(192, void, TexGeni, (GLenum coord, GLenum pname, GLint param), (coord, pname, param)) \
    X(193, void, TexGeniv, (GLenum coord, GLenum pname, const GLint* params), (coord, pname, params)) \
    X(194, void, FeedbackBuffer, (GLsizei size, GLenum type, GLfloat* buffer), (size, type, buffer)) \
    X(195, void, SelectBuffer, (GLsizei size, GLuint* buffer), (size, buffer)) \
    X(196, GLint, RenderMode, (GLenum mode), (mode)) \
    X(197, void, InitNames, (), ()) \
    X(198, void, LoadName, (GLuint name), (name)) \
    X(199, void, PassThrough, (GLfloat token), (token)) \
    X(200, void, PopName, (), ()) \
    X(201, void, PushName, (GLuint name), (name)) \
    X(202, void, DrawBuffer, (GLenum mode), (mode)) \
    X(203, void, Clear, (GLbitfield mask), (mask)) \
    X(204, void, ClearAccum, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a)) \
    X(205, void, ClearIndex, (GLfloat c), (c)) \
    X(206, void, ClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a)) \
    X(207, void, ClearStencil, (GLint s), (s)) \
    X(208, void, ClearDepth, (GLclampd depth), (depth)) \
    X(209, void, StencilMask, (GLuint mask), (mask)) \
    X(210, void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a)) \
    X(211, void, DepthMask, (GLboolean flag), (flag)) \
    X(212, void, IndexMask, (GLuint mask), (mask)) \
    X(213, void, Accum, (GLenum op, GLfloat value), (op, value)) \
    X(214, void, Disable, (GLenum cap), (cap)) \
    X(215, void, Enable, (GLenum cap), (cap)) \
    X(216, void, Finish, (), ()) \
    X(217, void, Flush, (), ()) \
    X(218, void, PopAttrib, (), ()) \
    X(219, void, PushAttrib, (GLbitfield mask), (mask)) \
    X(220, void, Map1d, (GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points), (target, u1, u2, stride, order, points)) \
    X(221, void, Map1f, (GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points), (target, u1, u2, stride, order, points)) \
    X(222, void, Map2d, (GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points), (target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points)) \
    X(223, void, Map2f, (GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points), (target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points)) \
    X(224, void, MapGrid1d, (GLint un, GLdouble u1, GLdouble u2), (un, u1, u2)) \
    X(225, void, MapGrid1f, (GLint un, GLfloat u1, GLfloat u2), (un, u1, u2)) \
    X(226, void, MapGrid2d, (GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2), (un, u1, u2, vn, v1, v2)) \
    X(227, void, MapGrid2f, (GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2), (un, u1, u2, vn, v1, v2)) \
    X(228, void, EvalCoord1d, (GLdouble u), (u)) \
    X(229, void, EvalCoord1dv, (const GLdouble* v), (v)) \
    X(230, void, EvalCoord1f, (GLfloat u), (u)) \
    X(231, void, EvalCoord1fv, (const GLfloat* v), (v)) \
    X(232, void, EvalCoord2d, (GLdouble u, GLdouble v), (u, v)) \
    X(233, void, EvalCoord2dv, (const GLdouble* v), (v)) \
    X(234, void, EvalCoord2f, (GLfloat u, GLfloat v), (u, v)) \
    X(235, void, EvalCoord2fv, (const GLfloat* v), (v)) \
    X(236, void, EvalMesh1, (GLenum mode, GLint i1, GLint i2), (mode, i1, i2)) \
    X(237, void, EvalPoint1, (GLint i), (i)) \
    X(238, void, EvalMesh2, (GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2), (mode, i1, i2, j1, j2)) \
    X(239, void, EvalPoint2, (GLint i, GLint j), (i, j)) \
    X(240, void, AlphaFunc, (GLenum func, GLclampf ref), (func, ref)) \
    X(241, void, BlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) \
    X(242, void, LogicOp, (GLenum opcode), (opcode)) \
    X(243, void, StencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask)) \
    X(244, void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass)) \
    X(245, void, DepthFunc, (GLenum func), (func)) \
    X(246, void, PixelZoom, (GLfloat xfactor, GLfloat yfactor), (xfactor, yfactor)) \
    X(247, void, PixelTransferf, (GLenum pname, GLfloat param), (pname, param)) \
    X(248, void, PixelTransferi, (GLenum pname, GLint param), (pname, param)) \
    X(249, void, PixelStoref, (GLenum pname, GLfloat param), (pname, param)) \
    X(250, void, PixelStorei, (GLenum pname, GLint param), (pname, param)) \
    X(251, void, PixelMapfv, (GLenum map, GLsizei mapsize, const GLfloat* values), (map, mapsize, values)) \
    X(252, void, PixelMapuiv, (GLenum map, GLsizei mapsize, const GLuint* values), (map, mapsize, values)) \
    X(253, void, PixelMapusv, (GLenum map, GLsizei mapsize, const GLushort* values), (map, mapsize, values)) \
    X(254, void, ReadBuffer, (GLenum mode), (mode)) \
    X(255, void, CopyPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum type), (x, y, width, height, type)) \
    X(256, void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels), (x, y, width, height, format, type, pixels)) \
    X(257, void, DrawPixels, (GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels), (width, height, format, type, pixels)) \
    X(258, void, GetBooleanv, (GLenum pname, GLboolean* params), (pname, params)) \
    X(259, void, GetClipPlane, (GLenum plane, GLdouble* equation), (plane, equation)) \
    X(260, void, GetDoublev, (GLenum pname, GLdouble* params), (pname, params)) \
    X(261, GLenum, GetError, (), ()) \
    X(262, void, GetFloatv, (GLenum pname, GLfloat* params), (pname, params)) \
    X(263, void, GetIntegerv, (GLenum pname, GLint* params), (pname, params)) \
    X(264, void, GetLightfv, (GLenum light, GLenum pname, GLfloat* params), (light, pname, params)) \
    X(265, void, GetLightiv, (GLenum light, GLenum pname, GLint* params), (light, pname, params)) \
    X(266, void, GetMapdv, (GLenum target, GLenum query, GLdouble* v), (target, query, v)) \
    X(267, void, GetMapfv, (GLenum target, GLenum query, GLfloat* v), (target, query, v)) \
    X(268, void, GetMapiv, (GLenum target, GLenum query, GLint* v), (target, query, v)) \
    X(269, void, GetMaterialfv, (GLenum face, GLenum pname, GLfloat* params), (face, pname, params)) \
    X(270, void, GetMaterialiv, (GLenum face, GLenum pname, GLint* params), (face, pname, params)) \
    X(271, void, GetPixelMapfv, (GLenum map, GLfloat* values), (map, values)) \
    X(272, void, GetPixelMapuiv, (GLenum map, GLuint* values), (map, values)) \
    X(273, void, GetPixelMapusv, (GLenum map, GLushort* values), (map, values)) \
    X(274, void, GetPolygonStipple, (GLubyte* mask), (mask)) \
    X(275, const GLubyte*, GetString, (GLenum name), (name)) \
    X(276, void, GetTexEnvfv, (GLenum target, GLenum pname, GLfloat* params), (target, pname, params)) \
    X(277, void, GetTexEnviv, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) \
    X(278, void, GetTexGendv, (GLenum coord, GLenum pname, GLdouble* params), (coord, pname, params)) \
    X(279, void, GetTexGenfv, (GLenum coord, GLenum pname, GLfloat* params), (coord, pname, params)) \
    X(280, void, GetTexGeniv, (GLenum coord, GLenum pname, GLint* params), (coord, pname, params)) \
    X(281, void, GetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels), (target, level, format, type, pixels)) \
    X(282, void, GetTexParameterfv, (GLenum target, GLenum pname, GLfloat* params), (target, pname, params)) \
    X(283, void, GetTexParameteriv, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) \
    X(284, void, GetTexLevelParameterfv, (GLenum target, GLint level, GLenum pname, GLfloat* params), (target, level, pname, params)) \
    X(285, void, GetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params), (target, level, pname, params)) \
    X(286, GLboolean, IsEnabled, (GLenum cap), (cap)) \
    X(287, GLboolean, IsList, (GLuint list), (list)) \
    X(288, void, DepthRange, (GLclampd zNear, GLclampd zFar), (zNear, zFar)) \
    X(289, void, Frustum, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar), (left, right, bottom, top, zNear, zFar)) \
    X(290, void, LoadIdentity, (), ()) \
    X(291, void, LoadMatrixf, (const GLfloat* m), (m)) \
    X(292, void, LoadMatrixd, (const GLdouble* m), (m)) \
    X(293, void, MatrixMode, (GLenum mode), (mode)) \
    X(294, void, MultMatrixf, (const GLfloat* m), (m)) \
    X(295, void, MultMatrixd, (const GLdouble* m), (m)) \
    X(296, void, Ortho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar), (left, right, bottom, top, zNear, zFar)) \
    X(297, void, PopMatrix, (), ()) \
    X(298, void, PushMatrix, (), ()) \
    X(299, void, Rotated, (GLdouble angle, GLdouble x, GLdouble y, GLdouble z), (angle, x, y, z)) \
    X(300, void, Rotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z)) \
    X(301, void, Scaled, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(302, void, Scalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
    X(303, void, Translated, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(304, void, Translatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
    X(305, void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
    X(306, void, ArrayElement, (GLint i), (i)) \
    X(307, void, BindTexture, (GLenum target, GLuint texture), (target, texture)) \
    X(308, void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer), (size, type, stride, pointer)) \
    X(309, void, DisableClientState, (GLenum array), (array)) \
    X(310, void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
    X(311, void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices), (mode, count, type, indices)) \
    X(312, void, EdgeFlagPointer, (GLsizei stride, const GLvoid* pointer), (stride, pointer)) \
    X(313, void, EnableClientState, (GLenum array), (array)) \
    X(314, void, IndexPointer, (GLenum type, GLsizei stride, const GLvoid* pointer), (type, stride, pointer)) \
    X(315, void, Indexub, (GLubyte c), (c)) \
    X(316, void, Indexubv, (const GLubyte* c), (c)) \
    X(317, void, InterleavedArrays, (GLenum format, GLsizei stride, const GLvoid* pointer), (format, stride, pointer)) \
    X(318, void, NormalPointer, (GLenum type, GLsizei stride, const GLvoid* pointer), (type, stride, pointer)) \
    X(319, void, PolygonOffset, (GLfloat factor, GLfloat units), (factor, units)) \
    X(320, void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer), (size, type, stride, pointer)) \
    X(321, void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer), (size, type, stride, pointer)) \
    X(322, GLboolean, AreTexturesResident, (GLsizei n, const GLuint* textures, GLboolean* residences), (n, textures, residences)) \
    X(323, void, CopyTexImage1D, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLint border), (target, level, internalformat, x, y, width, border)) \
    X(324, void, CopyTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border), (target, level, internalformat, x, y, width, height, border)) \
    X(325, void, CopyTexSubImage1D, (GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width), (target, level, xoffset, x, y, width)) \
    X(326, void, CopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height), (target, level, xoffset, yoffset, x, y, width, height)) \
    X(327, void, DeleteTextures, (GLsizei n, const GLuint* textures), (n, textures)) \
    X(328, void, GenTextures, (GLsizei n, GLuint* textures), (n, textures)) \
    X(329, void, GetPointerv, (GLenum pname, GLvoid** params), (pname, params)) \
    X(330, GLboolean, IsTexture, (GLuint texture), (texture)) \
    X(331, void, PrioritizeTextures, (GLsizei n, const GLuint* textures, const GLclampf* priorities), (n, textures, priorities)) \
    X(332, void, TexSubImage1D, (GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type, const GLvoid* pixels), (target, level, xoffset, width, format, type, pixels)) \
    X(333, void, TexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels)) \
    X(334, void, PopClientAttrib, (), ()) \
    X(335, void, PushClientAttrib, (GLbitfield mask), (mask))


// The pbuffer handle of WGL_ARB_pbuffer: a 32-bit handle like every other.
using HPBUFFERARB = uint32_t;

// X(slot, return type, name, (parameters), (arguments)) for slots 336-679 in
// slot order: the extension and window-system entry points (names without
// the gl prefix; the wgl ones keep theirs), the unnamed internal slots
// 658-662 and 679, the internal Begin.
#define HLX_GL_EXTENSION_FUNCTIONS(X) \
    X(336, void, ArrayElementEXT, (GLint i), (i)) \
    X(337, void, ColorPointerEXT, (GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer), (size, type, stride, count, pointer)) \
    X(338, void, DrawArraysEXT, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
    X(339, void, EdgeFlagPointerEXT, (GLsizei stride, GLsizei count, const GLboolean* pointer), (stride, count, pointer)) \
    X(340, void, GetPointervEXT, (GLenum pname, GLvoid** params), (pname, params)) \
    X(341, void, IndexPointerEXT, (GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer), (type, stride, count, pointer)) \
    X(342, void, NormalPointerEXT, (GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer), (type, stride, count, pointer)) \
    X(343, void, TexCoordPointerEXT, (GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer), (size, type, stride, count, pointer)) \
    X(344, void, VertexPointerEXT, (GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer), (size, type, stride, count, pointer)) \
    X(345, void, LockArraysEXT, (GLint first, GLsizei count), (first, count)) \
    X(346, void, UnlockArraysEXT, (), ()) \
    X(347, void, AddSwapHintRectWIN, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
    X(348, void, FogCoordfEXT, (GLfloat coord), (coord)) \
    X(349, void, FogCoorddEXT, (GLdouble coord), (coord)) \
    X(350, void, FogCoordfvEXT, (const GLfloat* coord), (coord)) \
    X(351, void, FogCoorddvEXT, (const GLdouble* coord), (coord)) \
    X(352, void, FogCoordPointerEXT, (GLenum type, GLsizei stride, const GLvoid* pointer), (type, stride, pointer)) \
    X(353, void, ActiveTexture, (GLenum texture), (texture)) \
    X(354, void, SelectTextureCoordSetSGIS, (GLenum texture), (texture)) \
    X(355, void, MTexCoord1dSGIS, (GLenum target, GLdouble s), (target, s)) \
    X(356, void, MTexCoord1dvSGIS, (GLenum target, const GLdouble* v), (target, v)) \
    X(357, void, MTexCoord1fSGIS, (GLenum target, GLfloat s), (target, s)) \
    X(358, void, MTexCoord1fvSGIS, (GLenum target, const GLfloat* v), (target, v)) \
    X(359, void, MTexCoord1iSGIS, (GLenum target, GLint s), (target, s)) \
    X(360, void, MTexCoord1ivSGIS, (GLenum target, const GLint* v), (target, v)) \
    X(361, void, MTexCoord1sSGIS, (GLenum target, GLshort s), (target, s)) \
    X(362, void, MTexCoord1svSGIS, (GLenum target, const GLshort* v), (target, v)) \
    X(363, void, MTexCoord2dSGIS, (GLenum target, GLdouble s, GLdouble t), (target, s, t)) \
    X(364, void, MTexCoord2dvSGIS, (GLenum target, const GLdouble* v), (target, v)) \
    X(365, void, MTexCoord2fSGIS, (GLenum target, GLfloat s, GLfloat t), (target, s, t)) \
    X(366, void, MTexCoord2fvSGIS, (GLenum target, const GLfloat* v), (target, v)) \
    X(367, void, MTexCoord2iSGIS, (GLenum target, GLint s, GLint t), (target, s, t)) \
    X(368, void, MTexCoord2ivSGIS, (GLenum target, const GLint* v), (target, v)) \
    X(369, void, MTexCoord2sSGIS, (GLenum target, GLshort s, GLshort t), (target, s, t)) \
    X(370, void, MTexCoord2svSGIS, (GLenum target, const GLshort* v), (target, v)) \
    X(371, void, MTexCoord3dSGIS, (GLenum target, GLdouble s, GLdouble t, GLdouble r), (target, s, t, r)) \
    X(372, void, MTexCoord3dvSGIS, (GLenum target, const GLdouble* v), (target, v)) \
    X(373, void, MTexCoord3fSGIS, (GLenum target, GLfloat s, GLfloat t, GLfloat r), (target, s, t, r)) \
    X(374, void, MTexCoord3fvSGIS, (GLenum target, const GLfloat* v), (target, v)) \
    X(375, void, MTexCoord3iSGIS, (GLenum target, GLint s, GLint t, GLint r), (target, s, t, r)) \
    X(376, void, MTexCoord3ivSGIS, (GLenum target, const GLint* v), (target, v)) \
    X(377, void, MTexCoord3sSGIS, (GLenum target, GLshort s, GLshort t, GLshort r), (target, s, t, r)) \
    X(378, void, MTexCoord3svSGIS, (GLenum target, const GLshort* v), (target, v)) \
    X(379, void, MTexCoord4dSGIS, (GLenum target, GLdouble s, GLdouble t, GLdouble r, GLdouble q), (target, s, t, r, q)) \
    X(380, void, MTexCoord4dvSGIS, (GLenum target, const GLdouble* v), (target, v)) \
    X(381, void, MTexCoord4fSGIS, (GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q), (target, s, t, r, q)) \
    X(382, void, MTexCoord4fvSGIS, (GLenum target, const GLfloat* v), (target, v)) \
    X(383, void, MTexCoord4iSGIS, (GLenum target, GLint s, GLint t, GLint r, GLint q), (target, s, t, r, q)) \
    X(384, void, MTexCoord4ivSGIS, (GLenum target, const GLint* v), (target, v)) \
    X(385, void, MTexCoord4sSGIS, (GLenum target, GLshort s, GLshort t, GLshort r, GLshort q), (target, s, t, r, q)) \
    X(386, void, MTexCoord4svSGIS, (GLenum target, const GLshort* v), (target, v)) \
    X(387, void, SelectTextureSGIS, (GLenum target), (target)) \
    X(388, void, SelectTextureTransformSGIS, (GLenum target), (target)) \
    X(389, GLuint, BufferRegionEnabled, (), ()) \
    X(390, GLuint, NewBufferRegion, (GLenum type), (type)) \
    X(391, void, DeleteBufferRegion, (GLuint region), (region)) \
    X(392, void, ReadBufferRegion, (GLuint region, GLint x, GLint y, GLsizei width, GLsizei height), (region, x, y, width, height)) \
    X(393, void, DrawBufferRegion, (GLuint region, GLint x, GLint y, GLsizei width, GLsizei height, GLint xDest, GLint yDest), (region, x, y, width, height, xDest, yDest)) \
    X(394, void, ClientActiveVertexStreamKVL, (GLenum stream), (stream)) \
    X(395, void, VertexBlendEnviKVL, (GLenum pname, GLint param), (pname, param)) \
    X(396, void, VertexBlendEnvfKVL, (GLenum pname, GLfloat param), (pname, param)) \
    X(397, void, VertexStream2sKVL, (GLenum stream, GLshort x, GLshort y), (stream, x, y)) \
    X(398, void, VertexStream2svKVL, (GLenum stream, const GLshort* v), (stream, v)) \
    X(399, void, VertexStream2iKVL, (GLenum stream, GLint x, GLint y), (stream, x, y)) \
    X(400, void, VertexStream2ivKVL, (GLenum stream, const GLint* v), (stream, v)) \
    X(401, void, VertexStream2fKVL, (GLenum stream, GLfloat x, GLfloat y), (stream, x, y)) \
    X(402, void, VertexStream2fvKVL, (GLenum stream, const GLfloat* v), (stream, v)) \
    X(403, void, VertexStream2dKVL, (GLenum stream, GLdouble x, GLdouble y), (stream, x, y)) \
    X(404, void, VertexStream2dvKVL, (GLenum stream, const GLdouble* v), (stream, v)) \
    X(405, void, VertexStream3sKVL, (GLenum stream, GLshort x, GLshort y, GLshort z), (stream, x, y, z)) \
    X(406, void, VertexStream3svKVL, (GLenum stream, const GLshort* v), (stream, v)) \
    X(407, void, VertexStream3iKVL, (GLenum stream, GLint x, GLint y, GLint z), (stream, x, y, z)) \
    X(408, void, VertexStream3ivKVL, (GLenum stream, const GLint* v), (stream, v)) \
    X(409, void, VertexStream3fKVL, (GLenum stream, GLfloat x, GLfloat y, GLfloat z), (stream, x, y, z)) \
    X(410, void, VertexStream3fvKVL, (GLenum stream, const GLfloat* v), (stream, v)) \
    X(411, void, VertexStream3dKVL, (GLenum stream, GLdouble x, GLdouble y, GLdouble z), (stream, x, y, z)) \
    X(412, void, VertexStream3dvKVL, (GLenum stream, const GLdouble* v), (stream, v)) \
    X(413, void, VertexStream4sKVL, (GLenum stream, GLshort x, GLshort y, GLshort z, GLshort w), (stream, x, y, z, w)) \
    X(414, void, VertexStream4svKVL, (GLenum stream, const GLshort* v), (stream, v)) \
    X(415, void, VertexStream4iKVL, (GLenum stream, GLint x, GLint y, GLint z, GLint w), (stream, x, y, z, w)) \
    X(416, void, VertexStream4ivKVL, (GLenum stream, const GLint* v), (stream, v)) \
    X(417, void, VertexStream4fKVL, (GLenum stream, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (stream, x, y, z, w)) \
    X(418, void, VertexStream4fvKVL, (GLenum stream, const GLfloat* v), (stream, v)) \
    X(419, void, VertexStream4dKVL, (GLenum stream, GLdouble x, GLdouble y, GLdouble z, GLdouble w), (stream, x, y, z, w)) \
    X(420, void, VertexStream4dvKVL, (GLenum stream, const GLdouble* v), (stream, v)) \
    X(421, void, NormalStream3bKVL, (GLenum stream, GLbyte x, GLbyte y, GLbyte z), (stream, x, y, z)) \
    X(422, void, NormalStream3bvKVL, (GLenum stream, const GLbyte* v), (stream, v)) \
    X(423, void, NormalStream3sKVL, (GLenum stream, GLshort x, GLshort y, GLshort z), (stream, x, y, z)) \
    X(424, void, NormalStream3svKVL, (GLenum stream, const GLshort* v), (stream, v)) \
    X(425, void, NormalStream3iKVL, (GLenum stream, GLint x, GLint y, GLint z), (stream, x, y, z)) \
    X(426, void, NormalStream3ivKVL, (GLenum stream, const GLint* v), (stream, v)) \
    X(427, void, NormalStream3fKVL, (GLenum stream, GLfloat x, GLfloat y, GLfloat z), (stream, x, y, z)) \
    X(428, void, NormalStream3fvKVL, (GLenum stream, const GLfloat* v), (stream, v)) \
    X(429, void, NormalStream3dKVL, (GLenum stream, GLdouble x, GLdouble y, GLdouble z), (stream, x, y, z)) \
    X(430, void, NormalStream3dvKVL, (GLenum stream, const GLdouble* v), (stream, v)) \
    X(431, const char*, wglGetExtensionsStringARB, (HDC dc), (dc)) \
    X(432, const char*, wglGetExtensionsStringEXT, (), ()) \
    X(433, BOOL, wglSwapIntervalEXT, (int interval), (interval)) \
    X(434, int, wglGetSwapIntervalEXT, (), ()) \
    X(435, void, SecondaryColor3bEXT, (GLbyte r, GLbyte g, GLbyte b), (r, g, b)) \
    X(436, void, SecondaryColor3bvEXT, (const GLbyte* v), (v)) \
    X(437, void, SecondaryColor3dEXT, (GLdouble r, GLdouble g, GLdouble b), (r, g, b)) \
    X(438, void, SecondaryColor3dvEXT, (const GLdouble* v), (v)) \
    X(439, void, SecondaryColor3fEXT, (GLfloat r, GLfloat g, GLfloat b), (r, g, b)) \
    X(440, void, SecondaryColor3fvEXT, (const GLfloat* v), (v)) \
    X(441, void, SecondaryColor3iEXT, (GLint r, GLint g, GLint b), (r, g, b)) \
    X(442, void, SecondaryColor3ivEXT, (const GLint* v), (v)) \
    X(443, void, SecondaryColor3sEXT, (GLshort r, GLshort g, GLshort b), (r, g, b)) \
    X(444, void, SecondaryColor3svEXT, (const GLshort* v), (v)) \
    X(445, void, SecondaryColor3ubEXT, (GLubyte r, GLubyte g, GLubyte b), (r, g, b)) \
    X(446, void, SecondaryColor3ubvEXT, (const GLubyte* v), (v)) \
    X(447, void, SecondaryColor3uiEXT, (GLuint r, GLuint g, GLuint b), (r, g, b)) \
    X(448, void, SecondaryColor3uivEXT, (const GLuint* v), (v)) \
    X(449, void, SecondaryColor3usEXT, (GLushort r, GLushort g, GLushort b), (r, g, b)) \
    X(450, void, SecondaryColor3usvEXT, (const GLushort* v), (v)) \
    X(451, void, SecondaryColorPointerEXT, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer), (size, type, stride, pointer)) \
    X(452, void, LoadTransposeMatrixf, (const GLfloat* m), (m)) \
    X(453, void, LoadTransposeMatrixd, (const GLdouble* m), (m)) \
    X(454, void, MultTransposeMatrixf, (const GLfloat* m), (m)) \
    X(455, void, MultTransposeMatrixd, (const GLdouble* m), (m)) \
    X(456, void, DrawRangeElements, (GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid* indices), (mode, start, end, count, type, indices)) \
    X(457, void, TexImage3D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels), (target, level, internalformat, width, height, depth, border, format, type, pixels)) \
    X(458, void, TexSubImage3D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels), (target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels)) \
    X(459, void, CopyTexSubImage3D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height), (target, level, xoffset, yoffset, zoffset, x, y, width, height)) \
    X(460, void, CompressedTexImage3D, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLsizei imageSize, const GLvoid* data), (target, level, internalformat, width, height, depth, border, imageSize, data)) \
    X(461, void, CompressedTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize, const GLvoid* data), (target, level, internalformat, width, height, border, imageSize, data)) \
    X(462, void, CompressedTexImage1D, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLint border, GLsizei imageSize, const GLvoid* data), (target, level, internalformat, width, border, imageSize, data)) \
    X(463, void, CompressedTexSubImage3D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize, const GLvoid* data), (target, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize, data)) \
    X(464, void, CompressedTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const GLvoid* data), (target, level, xoffset, yoffset, width, height, format, imageSize, data)) \
    X(465, void, CompressedTexSubImage1D, (GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLsizei imageSize, const GLvoid* data), (target, level, xoffset, width, format, imageSize, data)) \
    X(466, void, GetCompressedTexImage, (GLenum target, GLint level, GLvoid* image), (target, level, image)) \
    X(467, BOOL, wglGetPixelFormatAttribivARB, (HDC dc, int pixelFormat, int layerPlane, UINT count, const int* attributes, int* values), (dc, pixelFormat, layerPlane, count, attributes, values)) \
    X(468, BOOL, wglGetPixelFormatAttribfvARB, (HDC dc, int pixelFormat, int layerPlane, UINT count, const int* attributes, float* values), (dc, pixelFormat, layerPlane, count, attributes, values)) \
    X(469, BOOL, wglChoosePixelFormatARB, (HDC dc, const int* intAttributes, const float* floatAttributes, UINT maxFormats, int* formats, UINT* formatCount), (dc, intAttributes, floatAttributes, maxFormats, formats, formatCount)) \
    X(470, BOOL, wglMakeContextCurrentARB, (HDC draw, HDC read, uint32_t context), (draw, read, context)) \
    X(471, HDC, wglGetCurrentReadDCARB, (), ()) \
    X(472, HPBUFFERARB, wglCreatePbufferARB, (HDC dc, int pixelFormat, int width, int height, const int* attributes), (dc, pixelFormat, width, height, attributes)) \
    X(473, HDC, wglGetPbufferDCARB, (HPBUFFERARB pbuffer), (pbuffer)) \
    X(474, int, wglReleasePbufferDCARB, (HPBUFFERARB pbuffer, HDC dc), (pbuffer, dc)) \
    X(475, BOOL, wglDestroyPbufferARB, (HPBUFFERARB pbuffer), (pbuffer)) \
    X(476, BOOL, wglQueryPbufferARB, (HPBUFFERARB pbuffer, int attribute, int* value), (pbuffer, attribute, value)) \
    X(477, void, WeightbvARB, (GLint size, const GLbyte* weights), (size, weights)) \
    X(478, void, WeightsvARB, (GLint size, const GLshort* weights), (size, weights)) \
    X(479, void, WeightivARB, (GLint size, const GLint* weights), (size, weights)) \
    X(480, void, WeightfvARB, (GLint size, const GLfloat* weights), (size, weights)) \
    X(481, void, WeightdvARB, (GLint size, const GLdouble* weights), (size, weights)) \
    X(482, void, WeightubvARB, (GLint size, const GLubyte* weights), (size, weights)) \
    X(483, void, WeightusvARB, (GLint size, const GLushort* weights), (size, weights)) \
    X(484, void, WeightuivARB, (GLint size, const GLuint* weights), (size, weights)) \
    X(485, void, WeightPointerARB, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer), (size, type, stride, pointer)) \
    X(486, void, VertexBlendARB, (GLint count), (count)) \
    X(487, void, MultiDrawArraysSUN, (GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount), (mode, first, count, primcount)) \
    X(488, void, MultiDrawElementsSUN, (GLenum mode, const GLsizei* count, GLenum type, const GLvoid* const* indices, GLsizei primcount), (mode, count, type, indices, primcount)) \
    X(489, void, DrawElementsHLX, (GLenum mode, GLsizei count, const GLint* vertexIndices, const GLint* normalIndices, const GLint* texCoordIndices), (mode, count, vertexIndices, normalIndices, texCoordIndices)) \
    X(490, void, DrawWireTrianglesHLX, (GLsizei faceCount, const WireFace* faces, GLsizei vertexCount, const GLfloat* vertices), (faceCount, faces, vertexCount, vertices)) \
    X(491, void, PNTrianglesiKVL, (GLenum pname, GLint param), (pname, param)) \
    X(492, void, PNTrianglesfKVL, (GLenum pname, GLfloat param), (pname, param)) \
    X(493, void, PointParameterfARB, (GLenum pname, GLfloat param), (pname, param)) \
    X(494, void, PointParameterfvARB, (GLenum pname, const GLfloat* params), (pname, params)) \
    X(495, void, PointParameteriNV, (GLenum pname, GLint param), (pname, param)) \
    X(496, void, PointParameterivNV, (GLenum pname, const GLint* params), (pname, params)) \
    X(497, void, TexBumpParameterivKVL, (GLenum pname, const GLint* params), (pname, params)) \
    X(498, void, TexBumpParameterfvKVL, (GLenum pname, const GLfloat* params), (pname, params)) \
    X(499, void, GetTexBumpParameterivKVL, (GLenum pname, GLint* params), (pname, params)) \
    X(500, void, GetTexBumpParameterfvKVL, (GLenum pname, GLfloat* params), (pname, params)) \
    X(501, void, BeginVertexShaderEXT, (), ()) \
    X(502, void, EndVertexShaderEXT, (), ()) \
    X(503, void, BindVertexShaderEXT, (GLuint id), (id)) \
    X(504, GLuint, GenVertexShadersEXT, (GLuint range), (range)) \
    X(505, void, DeleteVertexShaderEXT, (GLuint id), (id)) \
    X(506, void, ShaderOp1EXT, (GLenum op, GLuint res, GLuint arg1), (op, res, arg1)) \
    X(507, void, ShaderOp2EXT, (GLenum op, GLuint res, GLuint arg1, GLuint arg2), (op, res, arg1, arg2)) \
    X(508, void, ShaderOp3EXT, (GLenum op, GLuint res, GLuint arg1, GLuint arg2, GLuint arg3), (op, res, arg1, arg2, arg3)) \
    X(509, void, SwizzleEXT, (GLuint res, GLuint in, GLenum outX, GLenum outY, GLenum outZ, GLenum outW), (res, in, outX, outY, outZ, outW)) \
    X(510, void, WriteMaskEXT, (GLuint res, GLuint in, GLenum outX, GLenum outY, GLenum outZ, GLenum outW), (res, in, outX, outY, outZ, outW)) \
    X(511, void, InsertComponentEXT, (GLuint res, GLuint src, GLuint num), (res, src, num)) \
    X(512, void, ExtractComponentEXT, (GLuint res, GLuint src, GLuint num), (res, src, num)) \
    X(513, GLuint, GenSymbolsEXT, (GLenum datatype, GLenum storagetype, GLenum range, GLuint components), (datatype, storagetype, range, components)) \
    X(514, void, SetInvariantEXT, (GLuint id, GLenum type, const GLvoid* addr), (id, type, addr)) \
    X(515, void, SetLocalConstantEXT, (GLuint id, GLenum type, const GLvoid* addr), (id, type, addr)) \
    X(516, void, VariantbvEXT, (GLuint id, const GLbyte* addr), (id, addr)) \
    X(517, void, VariantsvEXT, (GLuint id, const GLshort* addr), (id, addr)) \
    X(518, void, VariantivEXT, (GLuint id, const GLint* addr), (id, addr)) \
    X(519, void, VariantfvEXT, (GLuint id, const GLfloat* addr), (id, addr)) \
    X(520, void, VariantdvEXT, (GLuint id, const GLdouble* addr), (id, addr)) \
    X(521, void, VariantubvEXT, (GLuint id, const GLubyte* addr), (id, addr)) \
    X(522, void, VariantusvEXT, (GLuint id, const GLushort* addr), (id, addr)) \
    X(523, void, VariantuivEXT, (GLuint id, const GLuint* addr), (id, addr)) \
    X(524, void, VariantPointerEXT, (GLuint id, GLenum type, GLuint stride, const GLvoid* addr), (id, type, stride, addr)) \
    X(525, void, EnableVariantClientStateEXT, (GLuint id), (id)) \
    X(526, void, DisableVariantClientStateEXT, (GLuint id), (id)) \
    X(527, GLuint, BindLightParameterEXT, (GLenum light, GLenum value), (light, value)) \
    X(528, GLuint, BindMaterialParameterEXT, (GLenum face, GLenum value), (face, value)) \
    X(529, GLuint, BindTexGenParameterEXT, (GLenum unit, GLenum coord, GLenum value), (unit, coord, value)) \
    X(530, GLuint, BindTextureUnitParameterEXT, (GLenum unit, GLenum value), (unit, value)) \
    X(531, GLuint, BindParameterEXT, (GLenum value), (value)) \
    X(532, GLboolean, IsVariantEnabledEXT, (GLuint id, GLenum cap), (id, cap)) \
    X(533, void, GetVariantBooleanvEXT, (GLuint id, GLenum value, GLboolean* data), (id, value, data)) \
    X(534, void, GetVariantIntegervEXT, (GLuint id, GLenum value, GLint* data), (id, value, data)) \
    X(535, void, GetVariantFloatvEXT, (GLuint id, GLenum value, GLfloat* data), (id, value, data)) \
    X(536, void, GetVariantPointervEXT, (GLuint id, GLenum value, GLvoid** data), (id, value, data)) \
    X(537, void, GetInvariantBooleanvEXT, (GLuint id, GLenum value, GLboolean* data), (id, value, data)) \
    X(538, void, GetInvariantIntegervEXT, (GLuint id, GLenum value, GLint* data), (id, value, data)) \
    X(539, void, GetInvariantFloatvEXT, (GLuint id, GLenum value, GLfloat* data), (id, value, data)) \
    X(540, void, GetLocalConstantBooleanvEXT, (GLuint id, GLenum value, GLboolean* data), (id, value, data)) \
    X(541, void, GetLocalConstantIntegervEXT, (GLuint id, GLenum value, GLint* data), (id, value, data)) \
    X(542, void, GetLocalConstantFloatvEXT, (GLuint id, GLenum value, GLfloat* data), (id, value, data)) \
    X(543, BOOL, wglBindTexImageARB, (HPBUFFERARB pbuffer, int buffer), (pbuffer, buffer)) \
    X(544, BOOL, wglReleaseTexImageARB, (HPBUFFERARB pbuffer, int buffer), (pbuffer, buffer)) \
    X(545, BOOL, wglSetPbufferAttribARB, (HPBUFFERARB pbuffer, const int* attributes), (pbuffer, attributes)) \
    X(546, void, BlendEquationEXT, (GLenum mode), (mode)) \
    X(547, void, BlendFuncSeparateEXT, (GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha), (srcRGB, dstRGB, srcAlpha, dstAlpha)) \
    X(548, void, WindowPos2dARB, (GLdouble x, GLdouble y), (x, y)) \
    X(549, void, WindowPos2fARB, (GLfloat x, GLfloat y), (x, y)) \
    X(550, void, WindowPos2iARB, (GLint x, GLint y), (x, y)) \
    X(551, void, WindowPos2sARB, (GLshort x, GLshort y), (x, y)) \
    X(552, void, WindowPos2ivARB, (const GLint* v), (v)) \
    X(553, void, WindowPos2svARB, (const GLshort* v), (v)) \
    X(554, void, WindowPos2fvARB, (const GLfloat* v), (v)) \
    X(555, void, WindowPos2dvARB, (const GLdouble* v), (v)) \
    X(556, void, WindowPos3iARB, (GLint x, GLint y, GLint z), (x, y, z)) \
    X(557, void, WindowPos3sARB, (GLshort x, GLshort y, GLshort z), (x, y, z)) \
    X(558, void, WindowPos3fARB, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
    X(559, void, WindowPos3dARB, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) \
    X(560, void, WindowPos3ivARB, (const GLint* v), (v)) \
    X(561, void, WindowPos3svARB, (const GLshort* v), (v)) \
    X(562, void, WindowPos3fvARB, (const GLfloat* v), (v)) \
    X(563, void, WindowPos3dvARB, (const GLdouble* v), (v)) \
    X(564, GLuint, NewObjectBufferKVL, (GLsizei size, const GLvoid* pointer, GLenum usage), (size, pointer, usage)) \
    X(565, GLboolean, IsObjectBufferKVL, (GLuint buffer), (buffer)) \
    X(566, void, UpdateObjectBufferKVL, (GLuint buffer, GLuint offset, GLsizei size, const GLvoid* pointer, GLenum preserve), (buffer, offset, size, pointer, preserve)) \
    X(567, void, GetObjectBufferfvKVL, (GLuint buffer, GLenum pname, GLfloat* params), (buffer, pname, params)) \
    X(568, void, GetObjectBufferivKVL, (GLuint buffer, GLenum pname, GLint* params), (buffer, pname, params)) \
    X(569, void, DeleteObjectBufferKVL, (GLuint buffer), (buffer)) \
    X(570, void, ArrayObjectKVL, (GLenum array, GLint size, GLenum type, GLsizei stride, GLuint buffer, GLuint offset), (array, size, type, stride, buffer, offset)) \
    X(571, void, GetArrayObjectfvKVL, (GLenum array, GLenum pname, GLfloat* params), (array, pname, params)) \
    X(572, void, GetArrayObjectivKVL, (GLenum array, GLenum pname, GLint* params), (array, pname, params)) \
    X(573, void, VariantArrayObjectKVL, (GLuint id, GLenum type, GLsizei stride, GLuint buffer, GLuint offset), (id, type, stride, buffer, offset)) \
    X(574, void, GetVariantArrayObjectfvKVL, (GLuint id, GLenum pname, GLfloat* params), (id, pname, params)) \
    X(575, void, GetVariantArrayObjectivKVL, (GLuint id, GLenum pname, GLint* params), (id, pname, params)) \
    X(576, void, ElementPointerKVL, (GLenum type, const GLvoid* pointer), (type, pointer)) \
    X(577, void, DrawElementArrayKVL, (GLenum mode, GLsizei count), (mode, count)) \
    X(578, void, DrawRangeElementArrayKVL, (GLenum mode, GLuint start, GLuint end, GLsizei count), (mode, start, end, count)) \
    X(579, GLvoid*, MapObjectBufferKVL, (GLuint buffer), (buffer)) \
    X(580, void, UnmapObjectBufferKVL, (GLuint buffer), (buffer)) \
    X(581, void, VertexAttrib1sARB, (GLuint index, GLshort x), (index, x)) \
    X(582, void, VertexAttrib1fARB, (GLuint index, GLfloat x), (index, x)) \
    X(583, void, VertexAttrib1dARB, (GLuint index, GLdouble x), (index, x)) \
    X(584, void, VertexAttrib2sARB, (GLuint index, GLshort x, GLshort y), (index, x, y)) \
    X(585, void, VertexAttrib2fARB, (GLuint index, GLfloat x, GLfloat y), (index, x, y)) \
    X(586, void, VertexAttrib2dARB, (GLuint index, GLdouble x, GLdouble y), (index, x, y)) \
    X(587, void, VertexAttrib3sARB, (GLuint index, GLshort x, GLshort y, GLshort z), (index, x, y, z)) \
    X(588, void, VertexAttrib3fARB, (GLuint index, GLfloat x, GLfloat y, GLfloat z), (index, x, y, z)) \
    X(589, void, VertexAttrib3dARB, (GLuint index, GLdouble x, GLdouble y, GLdouble z), (index, x, y, z)) \
    X(590, void, VertexAttrib4sARB, (GLuint index, GLshort x, GLshort y, GLshort z, GLshort w), (index, x, y, z, w)) \
    X(591, void, VertexAttrib4fARB, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (index, x, y, z, w)) \
    X(592, void, VertexAttrib4dARB, (GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w), (index, x, y, z, w)) \
    X(593, void, VertexAttrib4NubARB, (GLuint index, GLubyte x, GLubyte y, GLubyte z, GLubyte w), (index, x, y, z, w)) \
    X(594, void, VertexAttrib1svARB, (GLuint index, const GLshort* v), (index, v)) \
    X(595, void, VertexAttrib1fvARB, (GLuint index, const GLfloat* v), (index, v)) \
    X(596, void, VertexAttrib1dvARB, (GLuint index, const GLdouble* v), (index, v)) \
    X(597, void, VertexAttrib2svARB, (GLuint index, const GLshort* v), (index, v)) \
    X(598, void, VertexAttrib2fvARB, (GLuint index, const GLfloat* v), (index, v)) \
    X(599, void, VertexAttrib2dvARB, (GLuint index, const GLdouble* v), (index, v)) \
    X(600, void, VertexAttrib3svARB, (GLuint index, const GLshort* v), (index, v)) \
    X(601, void, VertexAttrib3fvARB, (GLuint index, const GLfloat* v), (index, v)) \
    X(602, void, VertexAttrib3dvARB, (GLuint index, const GLdouble* v), (index, v)) \
    X(603, void, VertexAttrib4bvARB, (GLuint index, const GLbyte* v), (index, v)) \
    X(604, void, VertexAttrib4svARB, (GLuint index, const GLshort* v), (index, v)) \
    X(605, void, VertexAttrib4ivARB, (GLuint index, const GLint* v), (index, v)) \
    X(606, void, VertexAttrib4ubvARB, (GLuint index, const GLubyte* v), (index, v)) \
    X(607, void, VertexAttrib4usvARB, (GLuint index, const GLushort* v), (index, v)) \
    X(608, void, VertexAttrib4uivARB, (GLuint index, const GLuint* v), (index, v)) \
    X(609, void, VertexAttrib4fvARB, (GLuint index, const GLfloat* v), (index, v)) \
    X(610, void, VertexAttrib4dvARB, (GLuint index, const GLdouble* v), (index, v)) \
    X(611, void, VertexAttrib4NbvARB, (GLuint index, const GLbyte* v), (index, v)) \
    X(612, void, VertexAttrib4NsvARB, (GLuint index, const GLshort* v), (index, v)) \
    X(613, void, VertexAttrib4NivARB, (GLuint index, const GLint* v), (index, v)) \
    X(614, void, VertexAttrib4NubvARB, (GLuint index, const GLubyte* v), (index, v)) \
    X(615, void, VertexAttrib4NusvARB, (GLuint index, const GLushort* v), (index, v)) \
    X(616, void, VertexAttrib4NuivARB, (GLuint index, const GLuint* v), (index, v)) \
    X(617, void, VertexAttribPointerARB, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const GLvoid* pointer), (index, size, type, normalized, stride, pointer)) \
    X(618, void, EnableVertexAttribArrayARB, (GLuint index), (index)) \
    X(619, void, DisableVertexAttribArrayARB, (GLuint index), (index)) \
    X(620, void, ProgramStringARB, (GLenum target, GLenum format, GLsizei length, const GLvoid* string), (target, format, length, string)) \
    X(621, void, BindProgramARB, (GLenum target, GLuint program), (target, program)) \
    X(622, void, DeleteProgramsARB, (GLsizei n, const GLuint* programs), (n, programs)) \
    X(623, void, GenProgramsARB, (GLsizei n, GLuint* programs), (n, programs)) \
    X(624, void, ProgramEnvParameter4fARB, (GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (target, index, x, y, z, w)) \
    X(625, void, ProgramEnvParameter4dARB, (GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w), (target, index, x, y, z, w)) \
    X(626, void, ProgramEnvParameter4fvARB, (GLenum target, GLuint index, const GLfloat* params), (target, index, params)) \
    X(627, void, ProgramEnvParameter4dvARB, (GLenum target, GLuint index, const GLdouble* params), (target, index, params)) \
    X(628, void, ProgramLocalParameter4fARB, (GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (target, index, x, y, z, w)) \
    X(629, void, ProgramLocalParameter4dARB, (GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w), (target, index, x, y, z, w)) \
    X(630, void, ProgramLocalParameter4fvARB, (GLenum target, GLuint index, const GLfloat* params), (target, index, params)) \
    X(631, void, ProgramLocalParameter4dvARB, (GLenum target, GLuint index, const GLdouble* params), (target, index, params)) \
    X(632, void, GetProgramEnvParameterfvARB, (GLenum target, GLuint index, GLfloat* params), (target, index, params)) \
    X(633, void, GetProgramEnvParameterdvARB, (GLenum target, GLuint index, GLdouble* params), (target, index, params)) \
    X(634, void, GetProgramLocalParameterfvARB, (GLenum target, GLuint index, GLfloat* params), (target, index, params)) \
    X(635, void, GetProgramLocalParameterdvARB, (GLenum target, GLuint index, GLdouble* params), (target, index, params)) \
    X(636, void, GetProgramivARB, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) \
    X(637, void, GetProgramStringARB, (GLenum target, GLenum pname, GLvoid* string), (target, pname, string)) \
    X(638, void, GetVertexAttribdvARB, (GLuint index, GLenum pname, GLdouble* params), (index, pname, params)) \
    X(639, void, GetVertexAttribfvARB, (GLuint index, GLenum pname, GLfloat* params), (index, pname, params)) \
    X(640, void, GetVertexAttribivARB, (GLuint index, GLenum pname, GLint* params), (index, pname, params)) \
    X(641, void, GetVertexAttribPointervARB, (GLuint index, GLenum pname, GLvoid** pointer), (index, pname, pointer)) \
    X(642, GLboolean, IsProgramARB, (GLuint program), (program)) \
    X(643, GLuint, GenFragmentShadersKVL, (GLuint range), (range)) \
    X(644, void, BindFragmentShaderKVL, (GLuint id), (id)) \
    X(645, void, DeleteFragmentShaderKVL, (GLuint id), (id)) \
    X(646, void, BeginFragmentShaderKVL, (), ()) \
    X(647, void, EndFragmentShaderKVL, (), ()) \
    X(648, void, PassTexCoordKVL, (GLuint dst, GLuint coord, GLenum swizzle), (dst, coord, swizzle)) \
    X(649, void, SampleMapKVL, (GLuint dst, GLuint interp, GLenum swizzle), (dst, interp, swizzle)) \
    X(650, void, ColorFragmentOp1KVL, (GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod), (op, dst, dstMask, dstMod, arg1, arg1Rep, arg1Mod)) \
    X(651, void, ColorFragmentOp2KVL, (GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod), (op, dst, dstMask, dstMod, arg1, arg1Rep, arg1Mod, arg2, arg2Rep, arg2Mod)) \
    X(652, void, ColorFragmentOp3KVL, (GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod, GLuint arg3, GLuint arg3Rep, GLuint arg3Mod), (op, dst, dstMask, dstMod, arg1, arg1Rep, arg1Mod, arg2, arg2Rep, arg2Mod, arg3, arg3Rep, arg3Mod)) \
    X(653, void, AlphaFragmentOp1KVL, (GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod), (op, dst, dstMod, arg1, arg1Rep, arg1Mod)) \
    X(654, void, AlphaFragmentOp2KVL, (GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod), (op, dst, dstMod, arg1, arg1Rep, arg1Mod, arg2, arg2Rep, arg2Mod)) \
    X(655, void, AlphaFragmentOp3KVL, (GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod, GLuint arg3, GLuint arg3Rep, GLuint arg3Mod), (op, dst, dstMod, arg1, arg1Rep, arg1Mod, arg2, arg2Rep, arg2Mod, arg3, arg3Rep, arg3Mod)) \
    X(656, void, SetFragmentShaderConstantKVL, (GLuint dst, const GLfloat* value), (dst, value)) \
    X(657, void, BlendColorEXT, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha), (red, green, blue, alpha)) \
    X(658, void, Internal658, (GLuint word), (word)) \
    X(659, void, Internal659, (GLuint word0, GLuint word1), (word0, word1)) \
    X(660, void, Internal660, (GLuint word0, GLuint word1), (word0, word1)) \
    X(661, void, Internal661, (GLuint word0, GLuint word1), (word0, word1)) \
    X(662, void, Internal662, (GLuint word0, GLuint word1, GLuint word2, GLuint word3), (word0, word1, word2, word3)) \
    X(663, void, SampleCoverage, (GLclampf value, GLboolean invert), (value, invert)) \
    X(664, void, StencilOpSeparateKVL, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass), (face, sfail, dpfail, dppass)) \
    X(665, void, StencilFuncSeparateKVL, (GLenum frontfunc, GLenum backfunc, GLint ref, GLuint mask), (frontfunc, backfunc, ref, mask)) \
    X(666, void, GenOcclusionQueriesNV, (GLsizei n, GLuint* ids), (n, ids)) \
    X(667, void, DeleteOcclusionQueriesNV, (GLsizei n, const GLuint* ids), (n, ids)) \
    X(668, GLboolean, IsOcclusionQueryNV, (GLuint id), (id)) \
    X(669, void, BeginOcclusionQueryNV, (GLuint id), (id)) \
    X(670, void, EndOcclusionQueryNV, (), ()) \
    X(671, void, GetOcclusionQueryivNV, (GLuint id, GLenum pname, GLint* params), (id, pname, params)) \
    X(672, void, GetOcclusionQueryuivNV, (GLuint id, GLenum pname, GLuint* params), (id, pname, params)) \
    X(673, void, MapTexture3DKVL, (GLint level, GLvoid** pointer), (level, pointer)) \
    X(674, void, UnmapTexture3DKVL, (), ()) \
    X(675, void, NewTimestampKVL, (GLuint* handle), (handle)) \
    X(676, void, DeleteTimestampKVL, (GLuint timestamp), (timestamp)) \
    X(677, void, SendTimestampKVL, (GLuint timestamp), (timestamp)) \
    X(678, void, WaitTimestampKVL, (GLuint timestamp), (timestamp)) \
    X(679, void, InternalBegin, (GLenum mode), (mode))


// Slot numbers by name: kSlot_Finish == 216 and so on.
enum Gl11Slot : uint32_t {
// Turns one list entry into one enumerator and ignores the return type, parameters and arguments:
// X(216, void, Finish, (), ()) becomes kSlot_Finish = 216, with its comma. A parameter list such
// as (GLuint list, GLenum mode) counts as a single macro argument because it is enclosed in
// parentheses, so new entries must keep them. Since the name is an operand of ##, it is pasted as
// written, even if a macro of the same name exists. The trailing comma joins this list to the next
// one and is permitted after the last enumerator.
#define HLX_GL11_SLOT_ENUM(k, ret, name, params, args) kSlot_##name = k,
    // Both lists expand into one unscoped enumeration with a fixed 32-bit type, so an enumerator
    // can index the cells without a cast. Names must be unique across both lists, or the compiler
    // reports a redefinition, which is why the second Begin is called InternalBegin. Numbers are
    // not checked that way: two entries with the same slot number would compile as two names for
    // one cell. Each number is written out in the list, so inserting or moving a line does not
    // renumber the others.
    HLX_GL11_FUNCTIONS(HLX_GL11_SLOT_ENUM)
#undef HLX_GL11_SLOT_ENUM
#define HLX_EXT_SLOT_ENUM(k, ret, name, params, args) kSlot_##name = k,
    HLX_GL_EXTENSION_FUNCTIONS(HLX_EXT_SLOT_ENUM)
#undef HLX_EXT_SLOT_ENUM
};
// Spot checks on the early part of the list, where long runs of similar names make a slip hard to
// see. The colour functions start at 9 and take two slots per component type, by value and by
// pointer, in the order b, d, f, i, s, ub, ui, us: Color3ub is the sixth type, so 9 + 5 * 2 = 19.
// The normals start at 52 with the order b, d, f, i, s, so Normal3f is 56 and its pointer form 57.
static_assert(kSlot_Begin == 7 && kSlot_Color3ub == 19 && kSlot_Normal3fv == 57);
// Texture coordinates start at 94 and use eight slots per component count: four types, d, f, i and
// s, each by value and by pointer. Two components therefore begin at 94 + 8 = 102, and the pointer
// form of f is three further on, 105. Four component counts end the group at 94 + 32 = 126, where
// the vertices begin. They have no one-component form, so three groups of eight end at 126 + 24 -
// 1 = 149.
static_assert(kSlot_TexCoord2fv == 105 && kSlot_Vertex2d == 126 && kSlot_Vertex4sv == 149);
// Checks points in the state and query part of the list, where neighbouring slots differ in shape
// as well as in meaning. GetError takes nothing and returns a GLenum, while the slots on either
// side of it, GetDoublev at 260 and GetFloatv at 262, take a name and a pointer to write through.
// A number wrong by one would call such a function without arguments, and it would write to
// whatever address it happened to find. GetString returns a pointer, which its neighbours do not.
static_assert(kSlot_Finish == 216 && kSlot_GetError == 261 && kSlot_GetString == 275);
// Both lie in the run from 306 to 321, which restarts the alphabet at ArrayElement and ends at
// VertexPointer; the next run starts at 322 with AreTexturesResident. The similarly named
// extension entries are separate cells and not always interchangeable: VertexPointerEXT in slot
// 344 takes an additional count parameter before the pointer, whereas DrawArraysEXT in slot 338
// has the same parameters as DrawArrays in slot 310.
static_assert(kSlot_DrawArrays == 310 && kSlot_VertexPointer == 321);
// Ties the end of the first list to the constant: the last entry must be 336 - 1 = 335. If an
// entry were added after PushClientAttrib, or the constant changed alone, code that loops up to
// the constant would stop short of the list or run into the extension slots. The assertion looks
// at this one name, so it confirms where the list ends and not that every number before it is
// used.
static_assert(kSlot_PushClientAttrib == kGl11SlotCount - 1);
// The first half is the counterpart of the check above: the extension list has to begin at the
// very number where the first list stops, so there is neither a gap nor an overlap between 335 and
// 336. The second half fixes the first of the window-system entries, which follow the vertex and
// normal stream functions ending at 430. These entries keep their wgl prefix in the list, so it
// appears in the enumerator's name too.
static_assert(kSlot_ArrayElementEXT == kGl11SlotCount && kSlot_wglGetExtensionsStringARB == 431);
// BlendColorEXT and SampleCoverage enclose the unnamed internal slots: 663 - 657 - 1 = 5 cells,
// 658 to 662, which have no public name to check them by. InternalBegin has to be the last cell,
// 680 - 1 = 679, so the list ends exactly where the array does. It has the same signature as Begin
// in slot 7 but is a cell of its own, so installing one of them leaves the other unchanged.
static_assert(kSlot_BlendColorEXT == 657 && kSlot_SampleCoverage == 663 && kSlot_InternalBegin == 679);

// Slots past OpenGL 1.1 that the shell fills itself.
constexpr uint32_t kSlotMakeContextCurrentARB = kSlot_wglMakeContextCurrentARB;
// Its value is 471, directly after the make-current entry at 470. The two belong together: the
// first takes separate drawing and reading device contexts, and the second returns the current
// reading one, so whoever fills one cell should fill the other from the same implementation. Both
// numbers lie above 335, outside the range that a count of 336 announces. The name has no
// underscore after kSlot, which keeps it distinct from the enumerator it is taken from.
constexpr uint32_t kSlotGetCurrentReadDCARB = kSlot_wglGetCurrentReadDCARB;

// The C procedure type of each slot: Gl11Proc_Finish and so on.
#define HLX_GL11_PROC_TYPE(k, ret, name, params, args) using Gl11Proc_##name = ret (*) params;
// Each entry becomes an alias for a pointer to function: X(275, const GLubyte*, GetString, (GLenum
// name), (name)) gives Gl11Proc_GetString = const GLubyte* (*)(GLenum name). The parentheses of
// the parameter list come from the entry itself, and each expansion brings its own semicolon, so
// none follows here. A call casts cells[kSlot_GetString] to this alias first, and slot and alias
// must carry the same name, since the compiler cannot match them. No calling convention is spelled
// out, so the compiler's default applies and the stored function must use it as well.
HLX_GL11_FUNCTIONS(HLX_GL11_PROC_TYPE)
#undef HLX_GL11_PROC_TYPE
#define HLX_EXT_PROC_TYPE(k, ret, name, params, args) using GlExtProc_##name = ret (*) params;
HLX_GL_EXTENSION_FUNCTIONS(HLX_EXT_PROC_TYPE)
#undef HLX_EXT_PROC_TYPE
