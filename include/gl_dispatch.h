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

// The GL types are the API's own (headers only; nothing links a GL library).
// Cells and exchanged records rely on these widths.
static_assert(sizeof(GLenum) == 4 && sizeof(GLuint) == 4 && sizeof(GLint) == 4 && sizeof(GLsizei) == 4);
static_assert(sizeof(GLbitfield) == 4 && sizeof(GLboolean) == 1 && sizeof(GLubyte) == 1 && sizeof(GLushort) == 2);
static_assert(sizeof(GLfloat) == 4 && sizeof(GLdouble) == 8);
static_assert(sizeof(GLsizeiptr) == sizeof(void*) && sizeof(GLintptr) == sizeof(void*));

using DispatchProc = void (*)();

struct DispatchTable {
    uint32_t count;             // slots the library may read: 336 for a driver table
    uint32_t reserved;          // keeps the cells pointer-aligned
    DispatchProc cells[680];
    uint32_t lockFlag;          // an installer leaves a locked table alone
    uint32_t colorVariant;      // picks one of the two glColor entry sets
};
static_assert(offsetof(DispatchTable, cells) == 8);
static_assert(offsetof(DispatchTable, lockFlag) == 8 + 680 * sizeof(DispatchProc));
static_assert(sizeof(DispatchTable) == 8 + 680 * sizeof(DispatchProc) + 8);

constexpr uint32_t kDispatchCellCount = 680;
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


// Slot numbers by name: kSlot_Finish == 216 and so on.
enum Gl11Slot : uint32_t {
#define HLX_GL11_SLOT_ENUM(k, ret, name, params, args) kSlot_##name = k,
    HLX_GL11_FUNCTIONS(HLX_GL11_SLOT_ENUM)
#undef HLX_GL11_SLOT_ENUM
};
static_assert(kSlot_Begin == 7 && kSlot_Color3ub == 19 && kSlot_Normal3fv == 57);
static_assert(kSlot_TexCoord2fv == 105 && kSlot_Vertex2d == 126 && kSlot_Vertex4sv == 149);
static_assert(kSlot_Finish == 216 && kSlot_GetError == 261 && kSlot_GetString == 275);
static_assert(kSlot_DrawArrays == 310 && kSlot_VertexPointer == 321);
static_assert(kSlot_PushClientAttrib == kGl11SlotCount - 1);

// Slots past OpenGL 1.1 that the shell fills itself.
constexpr uint32_t kSlotMakeContextCurrentARB = 470;
constexpr uint32_t kSlotGetCurrentReadDCARB = 471;

// The C procedure type of each slot: Gl11Proc_Finish and so on.
#define HLX_GL11_PROC_TYPE(k, ret, name, params, args) using Gl11Proc_##name = ret (*) params;
HLX_GL11_FUNCTIONS(HLX_GL11_PROC_TYPE)
#undef HLX_GL11_PROC_TYPE
