// Transforms, camera, viewport and the window mappings of a GfxWindow.
#include "plugin/transforms.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "platform/opengl32/opengl32.h"

// Keeps each window's transforms twice, as matrices loaded into OpenGL and as a software path that
// takes object points to clip codes and window pixels. Setting an object transform, camera or
// projection marks the combined matrix stale, and the next ToClipSpace rebuilds it. Points then go
// through clip space, the divide by w and one of the two viewport mappings. Matrices are
// row-vector ones, with the translation in elements 12 to 14. The OpenGL setters expect modelview
// to be the current matrix mode and leave it so.
void ExtendMatrix(const Matrix3& m, float out[16]) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) out[r * 4 + c] = m.m[r][c];
        out[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

// Each element of `out` is written while later ones still read a and b, which is why `out` must be
// separate storage.
void MultiplyMatrices(const float a[16], const float b[16], float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = s;
        }
}

void RebuildCombined(GfxWindow* w) {
    if (!w->transformStale) return;
    float object[16];
    ExtendMatrix(w->objectTransform, object);
    // The view does not appear because it cancels out. OpenGL gets object x inverse view as
    // modelview and view x projection as projection, and their product is object x projection, so
    // both paths agree.
    MultiplyMatrices(object, w->projection, w->combined);
    w->transformStale = 0;
}

// The point is taken as a row vector with w = 1, so elements 12 to 15 are added unscaled.
// Rebuilding first lets callers change transforms without refreshing the combined matrix
// themselves.
ClipPoint ToClipSpace(GfxWindow* w, const Point3& p) {
    RebuildCombined(w);
    const float* c = w->combined;
    ClipPoint r;
    r.x = p.x * c[0] + p.y * c[4] + p.z * c[8] + c[12];
    r.y = p.x * c[1] + p.y * c[5] + p.z * c[9] + c[13];
    r.z = p.x * c[2] + p.y * c[6] + p.z * c[10] + c[14];
    r.w = p.x * c[3] + p.y * c[7] + p.z * c[11] + c[15];
    return r;
}

// A point exactly on a plane gets no code, and 0 means inside all six planes. With a negative w
// opposite codes can be set together: x = 0, w = -1 is both left and right.
uint32_t ClipCodesOf(const ClipPoint& c) {
    uint32_t codes = 0;
    if (c.x > c.w) codes |= kClipRight;
    if (c.x < -c.w) codes |= kClipLeft;
    if (c.y > c.w) codes |= kClipTop;
    if (c.y < -c.w) codes |= kClipBottom;
    if (c.z > c.w) codes |= kClipFar;
    if (c.z < -c.w) codes |= kClipNear;
    return codes;
}

// Takes a single code. A combination of codes, or 0, falls to the default and gives 0.
float PlaneDistance(uint32_t code, const ClipPoint& c) {
    switch (code) {
    case kClipLeft: return c.w + c.x;
    case kClipRight: return c.w - c.x;
    case kClipBottom: return c.w + c.y;
    case kClipTop: return c.w - c.y;
    case kClipNear: return c.w + c.z;
    case kClipFar: return c.w - c.z;
    default: return 0;
    }
}

// t is the weight of p. For the right plane with p at x 0, w 1 and q at x 3, w 1, the distances
// are 1 and -2, t is 2/3, and x becomes 1, which lies on the plane. Each output coordinate needs
// just t and the same coordinate of the ends, so `out` may be p or q itself.
void ClipEdge(uint32_t code, const ClipPoint& p, const ClipPoint& q, ClipPoint* out) {
    const float dp = PlaneDistance(code, p), dq = PlaneDistance(code, q);
    const float denominator = dq - dp;
    // Ends on one side have no crossing; the nearer end stands in for it.
    const float t = denominator != 0 ? dq / denominator : 0.0f;
    out->x = t * p.x + (1 - t) * q.x;
    out->y = t * p.y + (1 - t) * q.y;
    out->z = t * p.z + (1 - t) * q.z;
    out->w = t * p.w + (1 - t) * q.w;
}

int32_t RoundToWindow(double v) {
    // Only NaN differs from itself. It becomes 0, because it would pass both range tests below and
    // converting it to an integer is undefined.
    if (!(v == v)) return 0;
    const double r = std::nearbyint(v);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

namespace {

// Normalised device coordinates: w of 0 maps undivided.
void Divide(const ClipPoint& c, float* xn, float* yn) {
    *xn = c.w != 0 ? c.x / c.w : c.x;
    *yn = c.w != 0 ? c.y / c.w : c.y;
}

// Takes depths -1 to 1 to 0 to twice depthScale. Without perspective z is used undivided.
float WindowDepth(const GfxWindow* w, const ClipPoint& c) {
    const float zn = (w->perspective && c.w != 0) ? c.z / c.w : c.z;
    return w->depthScale * (zn + 1);
}

// Both mappings keep scale x, scale y, z scale on the diagonal and the
// offsets in the translation row.
float MapX(const float* m, float xn) { return xn * m[0] + m[12]; }
float MapY(const float* m, float yn) { return yn * m[5] + m[13]; }

// The codes come back even when `out` is null, and a point outside the planes is still mapped, so
// callers must look at the codes. out->z keeps its old value when the window has no z-buffer.
uint32_t ToWindowInt(GfxWindow* w, const float* mapping, const Point3& p, IPoint3* out) {
    const ClipPoint c = ToClipSpace(w, p);
    const uint32_t codes = ClipCodesOf(c);
    float xn, yn;
    Divide(c, &xn, &yn);
    if (out) {
        out->x = RoundToWindow(MapX(mapping, xn));
        out->y = RoundToWindow(MapY(mapping, yn));
        if (w->effectiveFlags & kFlagZBuffer) out->z = RoundToWindow(WindowDepth(w, c));
    }
    return codes;
}

void SetMapping(float* m, float scaleX, float scaleY, float offsetX, float offsetY) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = scaleX;
    m[5] = scaleY;
    m[10] = 1.0f;
    m[12] = offsetX;
    m[13] = offsetY;
    m[15] = 1.0f;
}

}  // namespace

void SetViewportMappings(GfxWindow* win, int32_t x, int32_t y, int32_t w, int32_t h) {
    // A keeps a half-pixel margin inside the viewport; B maps the corners
    // onto the outer pixel centres with y running down.
    const float aScaleX = (static_cast<float>(w) - 0.51f) * 0.5f;
    const float aScaleY = (static_cast<float>(h) - 0.51f) * 0.5f;
    // For a width of 640 at x = 0 the scale is 319.745, so the edges -1 and 1 land on 0 and
    // 639.49, which rounds to pixel 639 and not to 640.
    SetMapping(win->mappingA, aScaleX, aScaleY, static_cast<float>(x) + aScaleX, static_cast<float>(y) + aScaleY);
    const float bScaleX = (static_cast<float>(w) - 1) * 0.5f;
    const float bScaleY = (1 - static_cast<float>(h)) * 0.5f;
    // The y scale is negative. For a height of 480 at y = 0 it is -239.5 with offset 239.5, so the
    // top edge 1 lands on row 0 and the bottom edge -1 on row 479.
    SetMapping(win->mappingB, bScaleX, bScaleY, bScaleX + static_cast<float>(x), static_cast<float>(y) - bScaleY);
}

// Always computes the depth, unlike ToWindowInt, which does so for z-buffered windows alone.
IPoint3 MapToWindowA(const GfxWindow* w, const ClipPoint& c) {
    float xn, yn;
    Divide(c, &xn, &yn);
    return {RoundToWindow(MapX(w->mappingA, xn)), RoundToWindow(MapY(w->mappingA, yn)),
            RoundToWindow(WindowDepth(w, c))};
}

namespace {
// Cuts off the fraction where RoundToWindow rounds: 2.9 gives 2. NaN gives 0 and values out of
// range stop at the ends.
int32_t Saturate(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
}  // namespace

void GfxWindow::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t wanted[4] = {x, y, Saturate(double(x) + w), Saturate(double(y) + h)};
    // The cache holds edges, not sizes. It is skipped while zooming, because the zoom parameters
    // can change under an unchanged rectangle.
    if (!zoomOn && std::memcmp(wanted, viewportCache, sizeof wanted) == 0) return;
    MakeCurrent(this);
    viewportLeft = x;
    viewportTop = y;
    viewportRight = wanted[2];
    viewportBottom = wanted[3];
    std::memcpy(viewportCache, wanted, sizeof wanted);
    SetViewportMappings(this, x, y, w, h);
    int32_t gx = x, gy = y, gw = w, gh = h;
    if (zoomOn) {
        const float s = zoomScale;
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        // Moves the origin back by the centre's share of the growth. A width of 640 at scale 2 and
        // centre 0.5 grows by 640, so the left edge moves 320 to the left. The mappings above stay
        // unzoomed.
        gx = Saturate(double(x) - Saturate(std::trunc((fw * s - fw) * zoomCentreX)));
        gy = Saturate(double(y) - Saturate(std::trunc((fh * s - fh) * zoomCentreY)));
        gw = Saturate(std::trunc(fw * s));
        gh = Saturate(std::trunc(fh * s));
    }
    glViewport(gx, gy, gw, gh);
}

void GfxWindow::SetZoomParams(float scale, float centreX, float centreY) {
    zoomScale = scale;
    zoomCentreX = centreX;
    zoomCentreY = centreY;
}

void GfxWindow::EnableZoom(int32_t on) {
    zoomOn = on;
    // A rectangle no viewport has, so the next SetViewport applies.
    viewportCache[0] = 4567;
    viewportCache[2] = -4567;
}

void GfxWindow::SetObjectTransform(const Matrix3& m) {
    objectTransform = m;
    mirrored = Determinant3(m) < 0;
    transformStale = 1;
    // Before the window is ready the transform is just recorded, and OpenGL is left alone.
    if (!ready) return;
    MakeCurrent(this);
    float modelview[16];
    ExtendMatrix(Multiply(m, viewInverse), modelview);
    glLoadMatrixf(modelview);
    // Normals need rescaling only when the matrix may scale. The flags normalizeOn and
    // frontFaceMirrored mirror OpenGL's state, so that unchanged state is not sent again.
    if (m.flags & kMatrixScaleIdentity) {
        if (normalizeOn) {
            glDisable(GL_NORMALIZE);
            normalizeOn = 0;
        }
    } else if (!normalizeOn) {
        glEnable(GL_NORMALIZE);
        normalizeOn = 1;
    }
    if (mirrored != frontFaceMirrored) {
        // A negative determinant reverses the winding of each face, so the front side is then the
        // clockwise one.
        glFrontFace(mirrored ? GL_CW : GL_CCW);
        frontFaceMirrored = mirrored;
    }
}

Matrix3* GfxWindow::GetObjectTransform(Matrix3* out) {
    if (out) *out = objectTransform;
    return out;
}

int GfxWindow::IsMirrored() { return mirrored; }

namespace {
void SetDepthRange(GfxWindow* w, float hither, float yon) {
    w->hither = hither;
    w->yon = yon;
    // An empty range gives 0 instead of a division by zero.
    w->depthRangeInverse = yon != hither ? 1.0f / (yon - hither) : 0.0f;
}
}  // namespace

// Only updates the window's records and makes no OpenGL call; SetProjection is the one that loads
// a projection matrix.
void GfxWindow::SetCamera(const Camera& c) {
    camera = c;
    SetDepthRange(this, c.hither, c.yon);
    perspective = c.orthographic == 0;
    std::memcpy(projection, c.projection, sizeof projection);
    view = Matrix3Identity();
    transformStale = 1;
}

void GfxWindow::SetProjection(const float* p, const Matrix3& v, int32_t persp, float near, float far) {
    MakeCurrent(this);
    // A null p keeps the present projection while the view and the depth range still change.
    if (p) std::memcpy(projection, p, sizeof projection);
    view = v;
    perspective = persp;
    SetDepthRange(this, near, far);
    transformStale = 1;
    float view4[16], viewProjection[16];
    ExtendMatrix(v, view4);
    MultiplyMatrices(view4, projection, viewProjection);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(viewProjection);
    glMatrixMode(GL_MODELVIEW);
    // Must come before the lights: SetObjectTransform below builds each light's modelview matrix
    // from this inverse.
    viewInverse = Inverse(v);
    // Lights were placed in the old eye space; place them again.
    const int32_t count = lightCount < kLightRecords ? lightCount : kLightRecords;
    for (int32_t i = 0; i < count; ++i) {
        if (!lights[i].inUse) continue;
        SetObjectTransform(lights[i].transform);
        // SetLight gets a local copy, so its input does not point into the record of the light
        // being set.
        const Light copy = lights[i].host;
        SetLight(i, &copy);
    }
}

void GfxWindow::GetProjection(float* p, Matrix3* v, int32_t* persp, float* near, float* far) {
    if (p) std::memcpy(p, projection, sizeof projection);
    if (v) *v = view;
    if (persp) *persp = perspective;
    if (near) *near = hither;
    if (far) *far = yon;
}

uint32_t GfxWindow::TransformToWindow(const Point3& p, IPoint3* out) { return ToWindowInt(this, mappingA, p, out); }

uint32_t GfxWindow::TransformToWindowFlipped(const Point3& p, IPoint3* out) {
    return ToWindowInt(this, mappingB, p, out);
}

// Uses mapping B like TransformToWindowFlipped, but keeps the fractions of a pixel.
uint32_t GfxWindow::TransformToWindowFloat(const Point3& p, Point3* out) {
    const ClipPoint c = ToClipSpace(this, p);
    const uint32_t codes = ClipCodesOf(c);
    float xn, yn;
    Divide(c, &xn, &yn);
    if (out) {
        out->x = MapX(mappingB, xn);
        out->y = MapY(mappingB, yn);
        if (effectiveFlags & kFlagZBuffer) out->z = WindowDepth(this, c);
    }
    return codes;
}

int GfxWindow::IsPerspective() { return perspective ? 1 : 0; }

// t runs along the edge on the screen, and the result is the matching fraction in object space.
// With w0 = 1, w1 = 3 and t = 0.5 it is 0.5 / (3 - 1) = 0.25: the screen's midpoint lies a quarter
// of the way from p0. Without perspective t is used as it is.
float GfxWindow::InterpolateDepth(const Point3& p0, const Point3& p1, float t, Point3* out) {
    RebuildCombined(this);
    float corrected = t;
    if (perspective) {
        const float w0 = ToClipSpace(this, p0).w, w1 = ToClipSpace(this, p1).w;
        const float denominator = w1 - t * (w1 - w0);
        if (denominator != 0) corrected = t * w0 / denominator;
    }
    if (out) {
        out->x = p0.x + corrected * (p1.x - p0.x);
        out->y = p0.y + corrected * (p1.y - p0.y);
        out->z = p0.z + corrected * (p1.z - p0.z);
    }
    return corrected;
}
