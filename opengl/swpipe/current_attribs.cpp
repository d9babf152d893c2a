/*
 * Implements the GL calls that set the current normal, texture coordinates and secondary colour,
 * and the texture-unit selectors. Each typed entry converts its arguments and hands them to a
 * small store helper, which looks up the current context and returns silently when there is none.
 * Unit selectors are resolved through hwTextureUnitOfTarget, and a bad one records GL_INVALID_ENUM
 * and changes nothing. The end of the file pairs the entries with their slots, and
 * swFillCurrentAttribDispatch writes those pairs into a dispatch table.
 */
#include "opengl/swpipe/current_attribs.h"

#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/dispatch/cell.h"
#include "opengl/hw/attrib_convert.h"
#include "opengl/hw/attrib_entries.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/fog.h"
#include "opengl/swpipe/swpipe.h"

namespace {

// Stores the normal as given, without bringing it to unit length.
void StoreNormal(float x, float y, float z) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    float* n = c->gl.cur.normal;
    n[0] = x;
    n[1] = y;
    n[2] = z;
}

// Does not check the unit: callers pass 0 or a value already tested against kGcMaxTextureUnits.
void StoreCoords(GLContext* c, uint32_t unit, float s, float t, float r, float q) {
    float* tc = c->gl.currentTexCoord[unit];
    tc[0] = s;
    tc[1] = t;
    tc[2] = r;
    tc[3] = q;
}

// The plain glTexCoord forms set unit 0 whatever unit is active.
void Coords(float s, float t, float r, float q) {
    if (GLContext* c = gcCurrentContext()) StoreCoords(c, 0, s, t, r, q);
}

void MultiCoords(GLenum target, float s, float t, float r, float q) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    // A negative result means the target names no unit. The sign is tested before the cast to
    // unsigned, and a rejected target leaves all coordinates unchanged.
    const int32_t unit = hwTextureUnitOfTarget(c, target);
    // The two early SGIS enums name units 0 and 1 whatever the unit count.
    if (unit < 0 || static_cast<uint32_t>(unit) >= kGcMaxTextureUnits) return gcSetError(GL_INVALID_ENUM);
    StoreCoords(c, static_cast<uint32_t>(unit), s, t, r, q);
}

void StoreSecondary(float r, float g, float b) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    float* colour = c->gl.currentSecondaryColor;
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    // The entries give three components, so the fourth is reset to 1 on each store.
    colour[3] = 1.0f;
    // Called after the store, so the hook finds the new colour in the context; a null hook is
    // skipped.
    if (HwContextProc changed = c->hwValidation.secondaryColorProc) changed(c);
}

// The unit a selector names, or -1 with GL_INVALID_ENUM recorded.
int32_t UnitOf(GLContext* c, GLenum target) {
    // Records the error itself, so callers only test for a negative result and return without a
    // second gcSetError.
    const int32_t unit = hwTextureUnitOfTarget(c, target);
    if (unit < 0 || static_cast<uint32_t>(unit) >= kGcMaxTextureUnits) gcSetError(GL_INVALID_ENUM);
    return unit < 0 || static_cast<uint32_t>(unit) >= kGcMaxTextureUnits ? -1 : unit;
}

// Shared by glActiveTexture and the SGIS transform selector. The unit is recorded in every matrix
// mode, but the current stack moves only in GL_TEXTURE mode, as otherwise a modelview or
// projection stack would be swapped out under the caller. Units from kMatrixTextureUnits up leave
// the current stack as it was.
void SelectTextureMatrix(GLContext* c, uint32_t unit) {
    TransformState& x = c->transform;
    x.textureMatrixUnit = unit;
    if (x.matrixMode == GL_TEXTURE && unit < kMatrixTextureUnits) x.currentStack = &x.textureStacks[unit];
}

}  // namespace

// GL scales integer normals like colour components but takes texture coordinates at face value,
// hence hwToColor here and hwToCoord below. The float form needs no conversion.
void swNormal3dv(const GLdouble* v) { StoreNormal(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2])); }
void swNormal3fv(const GLfloat* v) { StoreNormal(v[0], v[1], v[2]); }
void swNormal3i(GLint x, GLint y, GLint z) { StoreNormal(hwToColor(x), hwToColor(y), hwToColor(z)); }
void swNormal3s(GLshort x, GLshort y, GLshort z) { StoreNormal(hwToColor(x), hwToColor(y), hwToColor(z)); }
void swNormal3sv(const GLshort* v) { StoreNormal(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2])); }

// Defines the sixteen texture coordinate entries of one GL type: one to four components, by value
// or by pointer, for unit 0 or for a named target. Components not given take the GL defaults t =
// 0, r = 0 and q = 1, so glTexCoord2f(0.5, 0.25) stores (0.5, 0.25, 0, 1). A pointer form reads
// only as many elements as its name says, so a caller's two-element array is never read past its
// end.
#define HLX_SW_DEFINE_COORD(sfx, T)                                                                      \
    void swTexCoord1##sfx(T s) { Coords(hwToCoord(s), 0.0f, 0.0f, 1.0f); }                               \
    void swTexCoord1##sfx##v(const T* v) { Coords(hwToCoord(v[0]), 0.0f, 0.0f, 1.0f); }                  \
    void swTexCoord2##sfx(T s, T t) { Coords(hwToCoord(s), hwToCoord(t), 0.0f, 1.0f); }                  \
    void swTexCoord2##sfx##v(const T* v) { Coords(hwToCoord(v[0]), hwToCoord(v[1]), 0.0f, 1.0f); }       \
    void swTexCoord3##sfx(T s, T t, T r) { Coords(hwToCoord(s), hwToCoord(t), hwToCoord(r), 1.0f); }     \
    void swTexCoord3##sfx##v(const T* v) {                                                               \
        Coords(hwToCoord(v[0]), hwToCoord(v[1]), hwToCoord(v[2]), 1.0f);                                 \
    }                                                                                                    \
    void swTexCoord4##sfx(T s, T t, T r, T q) {                                                          \
        Coords(hwToCoord(s), hwToCoord(t), hwToCoord(r), hwToCoord(q));                                  \
    }                                                                                                    \
    void swTexCoord4##sfx##v(const T* v) {                                                               \
        Coords(hwToCoord(v[0]), hwToCoord(v[1]), hwToCoord(v[2]), hwToCoord(v[3]));                      \
    }                                                                                                    \
    void swMultiTexCoord1##sfx(GLenum target, T s) { MultiCoords(target, hwToCoord(s), 0.0f, 0.0f, 1.0f); } \
    void swMultiTexCoord1##sfx##v(GLenum target, const T* v) {                                           \
        MultiCoords(target, hwToCoord(v[0]), 0.0f, 0.0f, 1.0f);                                          \
    }                                                                                                    \
    void swMultiTexCoord2##sfx(GLenum target, T s, T t) {                                                \
        MultiCoords(target, hwToCoord(s), hwToCoord(t), 0.0f, 1.0f);                                     \
    }                                                                                                    \
    void swMultiTexCoord2##sfx##v(GLenum target, const T* v) {                                           \
        MultiCoords(target, hwToCoord(v[0]), hwToCoord(v[1]), 0.0f, 1.0f);                               \
    }                                                                                                    \
    void swMultiTexCoord3##sfx(GLenum target, T s, T t, T r) {                                           \
        MultiCoords(target, hwToCoord(s), hwToCoord(t), hwToCoord(r), 1.0f);                             \
    }                                                                                                    \
    void swMultiTexCoord3##sfx##v(GLenum target, const T* v) {                                           \
        MultiCoords(target, hwToCoord(v[0]), hwToCoord(v[1]), hwToCoord(v[2]), 1.0f);                    \
    }                                                                                                    \
    void swMultiTexCoord4##sfx(GLenum target, T s, T t, T r, T q) {                                      \
        MultiCoords(target, hwToCoord(s), hwToCoord(t), hwToCoord(r), hwToCoord(q));                     \
    }                                                                                                    \
    void swMultiTexCoord4##sfx##v(GLenum target, const T* v) {                                           \
        MultiCoords(target, hwToCoord(v[0]), hwToCoord(v[1]), hwToCoord(v[2]), hwToCoord(v[3]));         \
    }
// Four types times sixteen forms gives 64 functions, the count the cell table's assertion expects.
HLX_SW_COORD_TYPES(HLX_SW_DEFINE_COORD)
#undef HLX_SW_DEFINE_COORD

#define HLX_SW_DEFINE_SECONDARY(sfx, T)                                                                   \
    void swSecondaryColor3##sfx##EXT(T r, T g, T b) { StoreSecondary(hwToColor(r), hwToColor(g), hwToColor(b)); } \
    void swSecondaryColor3##sfx##vEXT(const T* v) {                                                       \
        StoreSecondary(hwToColor(v[0]), hwToColor(v[1]), hwToColor(v[2]));                               \
    }
HLX_SW_COLOR_TYPES(HLX_SW_DEFINE_SECONDARY)
#undef HLX_SW_DEFINE_SECONDARY

void swActiveTexture(GLenum texture) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    // Resolved before anything is written, so a bad enum leaves the active unit, the in-use count
    // and the matrix unit alone.
    const int32_t u = UnitOf(c, texture);
    if (u < 0) return;
    const uint32_t unit = static_cast<uint32_t>(u);
    c->gl.en.activeTexture = unit;
    // The count only grows here: selecting unit 3 while it is 2 raises it to 4, and going back to
    // unit 0 keeps 4.
    if (unit >= c->gl.en.textureUnitsInUse) c->gl.en.textureUnitsInUse = unit + 1;
    // glActiveTexture moves the matrix unit together with the active unit; the two SGIS selectors
    // below move one each.
    SelectTextureMatrix(c, unit);
}

void swClientActiveTexture(GLenum texture) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    const int32_t u = UnitOf(c, texture);
    // Goes to the vertex array state and is independent of the active unit set by the other
    // selectors.
    if (u >= 0) c->arrays.clientActiveTexture = static_cast<uint32_t>(u);
}

void swSelectTextureSGIS(GLenum target) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    const int32_t u = UnitOf(c, target);
    // Unlike swActiveTexture, this leaves the in-use count and the texture-matrix unit as they
    // are.
    if (u >= 0) c->gl.en.activeTexture = static_cast<uint32_t>(u);
}

void swSelectTextureTransformSGIS(GLenum target) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    const int32_t u = UnitOf(c, target);
    // The active unit stays, so later texture calls and matrix calls may refer to different units.
    if (u >= 0) SelectTextureMatrix(c, static_cast<uint32_t>(u));
}

// Fills the kSlot_Internal658 cell, so that a call through that slot has no effect.
void swNoOp1(GLContext*) {}
void swNoOp5(void*, void*, void*, void*, void*) {}

namespace {

// One row of the fill list: the index in the dispatch table's cells and the entry point, cast to
// the common type.
struct EntryCell {
    uint32_t slot;
    DispatchProc proc;
};

// The sixteen rows of one type, in the order the functions are defined above. The multitexture
// entries go into the SGIS-named slots. Each row ends in a comma, the last one included, so that
// expansions for several types can follow one another in the initialiser.
#define HLX_SW_COORD_CELLS(sfx, T)                                            \
    {kSlot_TexCoord1##sfx, dispCell(&swTexCoord1##sfx)},                      \
    {kSlot_TexCoord1##sfx##v, dispCell(&swTexCoord1##sfx##v)},                \
    {kSlot_TexCoord2##sfx, dispCell(&swTexCoord2##sfx)},                      \
    {kSlot_TexCoord2##sfx##v, dispCell(&swTexCoord2##sfx##v)},                \
    {kSlot_TexCoord3##sfx, dispCell(&swTexCoord3##sfx)},                      \
    {kSlot_TexCoord3##sfx##v, dispCell(&swTexCoord3##sfx##v)},                \
    {kSlot_TexCoord4##sfx, dispCell(&swTexCoord4##sfx)},                      \
    {kSlot_TexCoord4##sfx##v, dispCell(&swTexCoord4##sfx##v)},                \
    {kSlot_MTexCoord1##sfx##SGIS, dispCell(&swMultiTexCoord1##sfx)},          \
    {kSlot_MTexCoord1##sfx##vSGIS, dispCell(&swMultiTexCoord1##sfx##v)},      \
    {kSlot_MTexCoord2##sfx##SGIS, dispCell(&swMultiTexCoord2##sfx)},          \
    {kSlot_MTexCoord2##sfx##vSGIS, dispCell(&swMultiTexCoord2##sfx##v)},      \
    {kSlot_MTexCoord3##sfx##SGIS, dispCell(&swMultiTexCoord3##sfx)},          \
    {kSlot_MTexCoord3##sfx##vSGIS, dispCell(&swMultiTexCoord3##sfx##v)},      \
    {kSlot_MTexCoord4##sfx##SGIS, dispCell(&swMultiTexCoord4##sfx)},          \
    {kSlot_MTexCoord4##sfx##vSGIS, dispCell(&swMultiTexCoord4##sfx##v)},
// Two rows for each colour type, by value and by pointer; eight types make sixteen rows.
#define HLX_SW_SECONDARY_CELLS(sfx, T)                                        \
    {kSlot_SecondaryColor3##sfx##EXT, dispCell(&swSecondaryColor3##sfx##EXT)}, \
    {kSlot_SecondaryColor3##sfx##vEXT, dispCell(&swSecondaryColor3##sfx##vEXT)},
// Built on first use: the generic table is filled during static
// initialisation, possibly before this file's statics.
const EntryCell* Cells(size_t* count) {
    // A function-local static, so its address stays valid after the return and later calls reuse
    // the same rows.
    static const EntryCell kCells[] = {
    {kSlot_Normal3dv, dispCell(&swNormal3dv)},
    {kSlot_Normal3fv, dispCell(&swNormal3fv)},
    {kSlot_Normal3i, dispCell(&swNormal3i)},
    {kSlot_Normal3s, dispCell(&swNormal3s)},
    {kSlot_Normal3sv, dispCell(&swNormal3sv)},
    HLX_SW_COORD_TYPES(HLX_SW_COORD_CELLS)
    HLX_SW_COLOR_TYPES(HLX_SW_SECONDARY_CELLS)
    {kSlot_ActiveTexture, dispCell(&swActiveTexture)},
    {kSlot_SelectTextureCoordSetSGIS, dispCell(&swClientActiveTexture)},
    {kSlot_SelectTextureSGIS, dispCell(&swSelectTextureSGIS)},
    {kSlot_SelectTextureTransformSGIS, dispCell(&swSelectTextureTransformSGIS)},
    {kSlot_Internal658, dispCell(&swNoOp1)},
    };
    // Five normals, 16 * 4 coordinate entries, 2 * 8 secondary colour entries, four selectors and
    // one no-op: 90 rows. Adding or dropping a row means changing this sum.
    static_assert(sizeof kCells / sizeof(EntryCell) == 5 + 64 + 16 + 4 + 1);
    *count = sizeof kCells / sizeof(EntryCell);
    return kCells;
}
#undef HLX_SW_COORD_CELLS
#undef HLX_SW_SECONDARY_CELLS

}  // namespace

// Overwrites only the listed slots and leaves the table's other cells alone. The fog entries are
// written last, so they would win any slot that both lists name.
void swFillCurrentAttribDispatch(DispatchTable& table) {
    size_t count = 0;
    const EntryCell* cells = Cells(&count);
    // The slot is used as an index without a check, so each row must hold a valid slot number.
    for (size_t i = 0; i < count; ++i) table.cells[cells[i].slot] = cells[i].proc;
    swFillFogDispatch(table);
}
