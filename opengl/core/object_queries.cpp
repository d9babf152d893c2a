// glGetLight*, glGetMaterial*, glGetMap*, glGetPixelMap* and
// glGetPolygonStipple. Each reads the record the GL state keeps and
// converts it once; a refused call writes nothing and no query marks a
// validation group.
#include "opengl/core/object_queries.h"

#include <cstring>
#include <type_traits>

#include "opengl/core/errors.h"
#include "opengl/core/lighting.h"
#include "opengl/core/state_query.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/color_helpers.h"
#include "opengl/swpipe/eval_maps.h"
#include "opengl/textures/bitmap_readback.h"
#include "opengl/textures/pixel_layout.h"
#include "opengl/textures/pixel_xfer.h"

namespace {

// A colour the state keeps in framebuffer units, read back in GL's [0, 1]
// (floats) or as normalised integers.
void EmitUnscaled(GLContext* c, const float* colour, void* out, QueryType type) {
    // Only kQueryTypeInt is singled out and anything else is written as floats, so a double query
    // must not come here. The light and material entries, the only callers, pass float or int.
    if (type == kQueryTypeInt) swUnscaleColorInt(c, static_cast<int32_t*>(out), colour);
    else swUnscaleColor(c, static_cast<float*>(out), colour);
}

// The smaller of the context's limit and kGcMaxLights, so an index that passes is below both.
uint32_t LightCount(const GLContext* c) {
    return c->limits.maxLights < kGcMaxLights ? c->limits.maxLights : kGcMaxLights;
}

// Both light entries end here. The switch only picks where the values lie and how many there are;
// one conversion after it writes them. The null test on out comes last, so a bad light or name is
// still reported when the pointer is null.
void GetLight(GLenum light, GLenum pname, void* out, QueryType type) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // The offset is unsigned, so a name below GL_LIGHT0 wraps to a huge index. The first test on
    // the next line catches it before the index is used. With a count of 8, GL_LIGHT0 + 7 gives 7
    // and passes, while GL_LIGHT0 + 8 is refused.
    const uint32_t index = light - GL_LIGHT0;
    if (light < GL_LIGHT0 || index >= LightCount(c) || !c->blocks.lightRecords) return gcSetError(GL_INVALID_ENUM);
    const LightRecord& l = static_cast<const LightRecord*>(c->blocks.lightRecords)[index];
    const float* values = nullptr;
    uint32_t n = 1;
    switch (pname) {
    // The three colours are kept in framebuffer units, so they are written here and skip the
    // shared conversion below. The void() arm gives both sides of the conditional the same type.
    case GL_AMBIENT: return out ? EmitUnscaled(c, l.ambient, out, type) : void();
    case GL_DIFFUSE: return out ? EmitUnscaled(c, l.diffuse, out, type) : void();
    case GL_SPECULAR: return out ? EmitUnscaled(c, l.specular, out, type) : void();
    // The position as the modelview of the call left it, in eye space.
    case GL_POSITION: values = l.eyePosition, n = 4; break;
    // The direction as the application passed it.
    case GL_SPOT_DIRECTION: values = l.spotDirection, n = 3; break;
    // The single-valued names leave n at 1; raising it would read on into the neighbouring fields.
    case GL_SPOT_EXPONENT: values = &l.spotExponent; break;
    case GL_SPOT_CUTOFF: values = &l.spotCutoff; break;
    case GL_CONSTANT_ATTENUATION: values = &l.constantAttenuation; break;
    case GL_LINEAR_ATTENUATION: values = &l.linearAttenuation; break;
    case GL_QUADRATIC_ATTENUATION: values = &l.quadraticAttenuation; break;
    // Leaving here keeps a null values pointer from reaching the conversion.
    default: return gcSetError(GL_INVALID_ENUM);
    }
    if (out) gcConvertQueryValues(c, QUERY_FLOAT, values, type, out, n);
}

// Works like GetLight, but the source kind varies too: the colours convert as normalised values,
// shininess and the indexes as plain numbers.
void GetMaterial(GLenum face, GLenum pname, void* out, QueryType type) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // One face at a time: GL_FRONT_AND_BACK names two records.
    const MaterialRecord* m = face == GL_FRONT ? &c->gl.frontMaterial : face == GL_BACK ? &c->gl.backMaterial : nullptr;
    if (!m) return gcSetError(GL_INVALID_ENUM);
    const float* values = nullptr;
    // The defaults fit a four-component colour, so ambient, diffuse and specular set the pointer
    // alone. A case with another shape must change both n and kind.
    uint32_t n = 4;
    QueryKind kind = QUERY_NORMALIZED;
    // Declared outside the switch because values points into it until the conversion at the end;
    // an array local to the case would be gone by then.
    float indexes[3];
    switch (pname) {
    case GL_AMBIENT: values = m->ambient; break;
    case GL_DIFFUSE: values = m->diffuse; break;
    case GL_SPECULAR: values = m->specular; break;
    // Emission is the one material colour kept in framebuffer units, so it takes the light
    // colours' path instead of the normalised one.
    case GL_EMISSION: return out ? EmitUnscaled(c, m->emission, out, type) : void();
    case GL_SHININESS: values = &m->shininess, n = 1, kind = QUERY_FLOAT; break;
    case GL_COLOR_INDEXES:
        // GL's order, whatever order the record keeps them in.
        indexes[0] = m->ambientIndex;
        indexes[1] = m->diffuseIndex;
        indexes[2] = m->specularIndex;
        values = indexes, n = 3, kind = QUERY_FLOAT;
        break;
    default: return gcSetError(GL_INVALID_ENUM);
    }
    if (out) gcConvertQueryValues(c, kind, values, type, out, n);
}

// One evaluator map as the query reads it.
struct MapView {
    // Borrowed, from the context's block or from the default point; the query frees nothing. It
    // may be null, and then pointCount is 0.
    const float* points;
    uint32_t pointCount;
    // A one-dimensional map fills the first order only, and orderCount keeps the unused 0 from
    // being returned.
    int32_t orders[2];
    uint32_t orderCount;
    // Start and end for u, then for v. A one-dimensional map returns the first two.
    float domain[4];
    uint32_t domainCount;
};

// A map without its block of points (the set-up could not have one) is
// still GL's default map: its coefficients are the one default point.
void DefaultPoints(uint32_t index, MapView& v) {
    int32_t components = 0;
    v.points = swEvalDefaultPoint(index, &components);
    v.pointCount = v.points ? uint32_t(components) : 0;
}

// Fills v for a one- or two-dimensional target and answers false for any other. The offset from
// the COLOR_4 name indexes the points, the descriptors and the default points alike, so all of
// them must keep the order of the GL names.
bool FindMap(const GLContext* c, GLenum target, MapView& v) {
    const EvalState& e = c->eval;
    if (target >= GL_MAP1_COLOR_4 && target < GL_MAP1_COLOR_4 + kEvalTargetCount) {
        const uint32_t i = target - GL_MAP1_COLOR_4;
        const EvalMap1Desc& m = e.map1[i];
        // Needs the block and positive sizes, so the casts to unsigned below never turn a negative
        // size into a huge count.
        const bool ok = e.points1[i] && m.components > 0 && m.order > 0;
        // Three components at order 4 give 12 floats. The order and domain come from the
        // descriptor even when ok is false, since DefaultPoints replaces only the points and their
        // count.
        v = MapView{e.points1[i], ok ? uint32_t(m.components) * uint32_t(m.order) : 0, {m.order, 0}, 1,
                    {m.uStart, m.uEnd, 0, 0}, 2};
        if (!ok) DefaultPoints(i, v);
        return true;
    }
    if (target >= GL_MAP2_COLOR_4 && target < GL_MAP2_COLOR_4 + kEvalTargetCount) {
        const uint32_t i = target - GL_MAP2_COLOR_4;
        const EvalMap2Desc& m = e.map2[i];
        const bool ok = e.points2[i] && m.components > 0 && m.uOrder > 0 && m.vOrder > 0;
        // Four components at orders 3 and 2 give 24 floats.
        v = MapView{e.points2[i], ok ? uint32_t(m.components) * uint32_t(m.uOrder) * uint32_t(m.vOrder) : 0,
                    {m.uOrder, m.vOrder}, 2, {m.uStart, m.uEnd, m.vStart, m.vEnd}, 4};
        if (!ok) DefaultPoints(i, v);
        return true;
    }
    return false;
}

void GetMap(GLenum target, GLenum query, void* out, QueryType type) {
    GLContext* c = gcStateContext();
    if (!c) return;
    MapView v;
    if (!FindMap(c, target, v)) return gcSetError(GL_INVALID_ENUM);
    switch (query) {
    case GL_COEFF:
        // With no points to give, the call writes nothing and records no error.
        if (out && v.pointCount) gcConvertQueryValues(c, QUERY_FLOAT, v.points, type, out, v.pointCount);
        return;
    // Orders are integers in every form: never rounded.
    case GL_ORDER: return out ? gcConvertQueryValues(c, QUERY_INT, v.orders, type, out, v.orderCount) : void();
    case GL_DOMAIN: return out ? gcConvertQueryValues(c, QUERY_FLOAT, v.domain, type, out, v.domainCount) : void();
    default: return gcSetError(GL_INVALID_ENUM);
    }
}

// The index-to-index and stencil-to-stencil maps hold integers, the others floats.
bool IntegerMap(uint32_t index) { return index < 2; }

// T follows from the caller's pointer: GLfloat, GLuint or GLushort. The two-byte size stands for
// GLushort, and if constexpr drops the branches that do not fit T.
template <typename T>
void GetPixelMap(GLenum map, T* values) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // Wraps for a name below the first map, as in GetLight, and the next line refuses it.
    const uint32_t index = map - GL_PIXEL_MAP_I_TO_I;
    if (map < GL_PIXEL_MAP_I_TO_I || index >= kPixelMapCount) return gcSetError(GL_INVALID_ENUM);
    const PixelMap& m = c->pixelTransfer.maps[index];
    // An empty map leaves the caller's array untouched, without an error.
    if (!values || !m.table || m.size <= 0) return;
    for (int32_t k = 0; k < m.size; ++k) {
        if (IntegerMap(index)) {
            // The table is untyped, so the map's index decides how its words are read. The short
            // form keeps the low 16 bits: 65537 reads 1.
            const int32_t v = static_cast<const int32_t*>(m.table)[k];
            if constexpr (sizeof(T) == 2) values[k] = T(uint32_t(v) & 0xFFFF);
            else values[k] = T(v);
        } else {
            // The integer forms go through int64_t because converting a negative float straight to
            // an unsigned type is undefined. By this route -2.0 reads 4294967294 as GLuint and
            // 65534 as GLushort.
            const float f = static_cast<const float*>(m.table)[k];
            // Integer forms truncate the stored value itself: 0.9 reads 0.
            if constexpr (sizeof(T) == 2) values[k] = T(uint32_t(int64_t(f)) & 0xFFFF);
            else if constexpr (std::is_integral_v<T>) values[k] = T(int64_t(f));
            else values[k] = f;
        }
    }
}

}  // namespace

// From here on out is a void pointer, so the type tag must match the parameter's type; the
// compiler cannot catch a mismatch.
void gcGetLightfv(GLenum light, GLenum pname, GLfloat* params) { GetLight(light, pname, params, kQueryTypeFloat); }
void gcGetLightiv(GLenum light, GLenum pname, GLint* params) { GetLight(light, pname, params, kQueryTypeInt); }
void gcGetMaterialfv(GLenum face, GLenum pname, GLfloat* params) {
    GetMaterial(face, pname, params, kQueryTypeFloat);
}
void gcGetMaterialiv(GLenum face, GLenum pname, GLint* params) { GetMaterial(face, pname, params, kQueryTypeInt); }
void gcGetMapfv(GLenum target, GLenum query, GLfloat* v) { GetMap(target, query, v, kQueryTypeFloat); }
void gcGetMapdv(GLenum target, GLenum query, GLdouble* v) { GetMap(target, query, v, kQueryTypeDouble); }
void gcGetMapiv(GLenum target, GLenum query, GLint* v) { GetMap(target, query, v, kQueryTypeInt); }
void gcGetPixelMapfv(GLenum map, GLfloat* values) { GetPixelMap(map, values); }
void gcGetPixelMapuiv(GLenum map, GLuint* values) { GetPixelMap(map, values); }
void gcGetPixelMapusv(GLenum map, GLushort* values) { GetPixelMap(map, values); }

// Describes the stored 32 by 32 pattern as a bitmap source and the caller's mask as a bitmap
// destination, then lets the pixel transfer code do the copy.
void gcGetPolygonStipple(GLubyte* mask) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (!mask) return;
    PixelXferDesc d{};
    d.width = 32;
    d.height = 32;
    d.depth = 1;
    d.zoomX = d.zoomY = 1.0f;
    PixelImageSide& s = d.source;
    s.format = GL_COLOR_INDEX;
    s.type = GL_BITMAP;
    s.base = c->gl.polygon.stipple;
    // A row is 32 bits, or 4 bytes, which already meets the alignment of 4. The rows therefore
    // follow each other without padding, 128 bytes in all.
    s.rowLength = 32;
    s.imageHeight = 32;
    s.alignment = 4;
    d.dest.format = GL_COLOR_INDEX;
    d.dest.type = GL_BITMAP;
    d.dest.base = mask;
    // Both sides must be filled in by now, since each of these calls works on the same descriptor
    // and the copy comes last.
    pixSetupPack(c, &d);
    pixDestAddress(&d);
    pixStoreAddress(&d);
    pixReadBackBitmap(c, &d, 1);
}

// Writes only the cells of these queries and leaves the rest of the table as it was.
void gcFillObjectQueryDispatch(DispatchTable& t) {
    t.cells[kSlot_GetLightfv] = dispCell(&gcGetLightfv);
    t.cells[kSlot_GetLightiv] = dispCell(&gcGetLightiv);
    t.cells[kSlot_GetMaterialfv] = dispCell(&gcGetMaterialfv);
    t.cells[kSlot_GetMaterialiv] = dispCell(&gcGetMaterialiv);
    t.cells[kSlot_GetMapfv] = dispCell(&gcGetMapfv);
    t.cells[kSlot_GetMapdv] = dispCell(&gcGetMapdv);
    t.cells[kSlot_GetMapiv] = dispCell(&gcGetMapiv);
    t.cells[kSlot_GetPixelMapfv] = dispCell(&gcGetPixelMapfv);
    t.cells[kSlot_GetPixelMapuiv] = dispCell(&gcGetPixelMapuiv);
    t.cells[kSlot_GetPixelMapusv] = dispCell(&gcGetPixelMapusv);
    t.cells[kSlot_GetPolygonStipple] = dispCell(&gcGetPolygonStipple);
}
