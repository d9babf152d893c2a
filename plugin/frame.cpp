// Per-frame work of a GfxWindow: clears with the scissor cache, the
// background image, buffer regions, capture and fog from the scene.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/user/gdi.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/gfx_window.h"
#include "plugin/render_state.h"
#include "plugin/textures.h"
#include "plugin/window_lines.h"

namespace {

// A scissor box as glScissor takes it: the lower left corner, then width and height in pixels.
struct Box {
    int32_t x, y, w, h;
};

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The scissor of a host rectangle (y down) in OpenGL's window coordinates
// (y up); false when nothing of it is left.
bool ScissorFor(const GfxWindow* w, const RECT* rect, Box* box) {
    // viewportRight and viewportBottom are the last pixel's coordinates, not sizes, hence the + 1
    // in the box. With right 99 and bottom 49, a rectangle of left 10, top 5, right 20, bottom 15
    // gives x 10 to 20 and y 34 to 44, so the box is 10, 34, 11, 11.
    const int64_t r = w->viewportRight, b = w->viewportBottom;
    int64_t x0 = 0, xr = r, y0 = 0, yTop = b;
    if (rect) {
        x0 = std::max<int64_t>(rect->left, 0);
        xr = std::min<int64_t>(rect->right, r);
        yTop = rect->top < 0 ? b : b - rect->top;
        y0 = rect->bottom < b ? b - rect->bottom : 0;
    }
    // Equal edges count as empty here, which also covers rectangles lying wholly outside the
    // viewport.
    if (x0 >= xr || y0 >= yTop) return false;
    *box = {Clamp32(x0), Clamp32(y0), Clamp32(xr - x0 + 1), Clamp32(yTop - y0 + 1)};
    return true;
}

// Skips the GL call when the box is already set. This holds only while the scissor changes through
// here; a direct glScissor elsewhere would leave the cache stale and a needed change would be
// dropped.
void SetScissor(GfxWindow* w, const Box& box) {
    int32_t* c = w->scissorCache;
    if (c[0] == box.x && c[1] == box.y && c[2] == box.w && c[3] == box.h) return;
    glScissor(box.x, box.y, box.w, box.h);
    c[0] = box.x;
    c[1] = box.y;
    c[2] = box.w;
    c[3] = box.h;
}

// The scissor test stays enabled from ApplyDefaultState on, so a small box left behind by a
// partial clear would clip all later drawing.
void RestoreScissor(GfxWindow* w) {
    SetScissor(w, {0, 0, Clamp32(int64_t{w->viewportRight} + 1), Clamp32(int64_t{w->viewportBottom} + 1)});
}

// Unit selection for the background: unit 0 with multitexturing.
void SelectUnitZero(GfxWindow* w) {
    if (!CapabilityTable[kCapMultiTexture] || !gProcs.activeTexture) return;
    gProcs.activeTexture(GL_TEXTURE0);
    w->activeUnit = 0;
}

// Draws the background as one textured quad in pixel coordinates, centred in the viewport and then
// shifted by the host's offset. The matrix mode must be GL_MODELVIEW on entry, since the first
// push saves whichever stack is selected. The scissor set by the caller limits what is drawn.
void DrawBackground(GfxWindow* w) {
    const int32_t r = w->viewportRight, b = w->viewportBottom;
    // The host's offset and sizes may be any words: the corners are worked
    // out in 64 bits and kept within what OpenGL takes.
    const int32_t x0 = Clamp32(w->backgroundOffsetX + (int64_t{r} - w->backgroundWidth) / 2);
    // The offset is subtracted because y runs up here while a positive offset moves the image
    // down. With bottom 599, height 480 and offset 10, 119 / 2 gives 59 and y0 becomes 49.
    const int32_t y0 = Clamp32((int64_t{b} - w->backgroundHeight) / 2 - w->backgroundOffsetY);
    SetShadingState(w, 0, 1);
    SetPolygonMode(w, 0);
    // A stipple left on would punch holes in the image; the flag is cleared with it so that the
    // record matches OpenGL.
    if (w->polygonStippleOn) {
        glDisable(GL_POLYGON_STIPPLE);
        w->polygonStippleOn = 0;
    }
    // Under GL_MODULATE white leaves the texel colours unchanged.
    glColor3f(1, 1, 1);
    glPushMatrix();
    glLoadIdentity();
    SelectUnitZero(w);
    // The texture matrix is reset without a push, so one set earlier on this unit does not survive
    // this call.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(w->viewportLeft, r, w->viewportTop, b, -1, 1);
    glBindTexture(GL_TEXTURE_2D, w->backgroundTexture);
    // The unit's record names what OpenGL has bound, so the next
    // SelectTexture binds its own texture again.
    w->units[0].name = w->backgroundTexture;
    // Texturing was asked for above; the background is bound only now.
    glEnable(GL_TEXTURE_2D);
    // Filters belong to the texture object, so they are read after the bind and must be put back
    // while the same texture is still bound.
    GLint savedMin = 0, savedMag = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &savedMin);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &savedMag);
    // The mipmap filters only for a background that has its levels: the
    // lookup may have changed since it was set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(TextureMinFilter(w->backgroundMipmapped)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(TextureMagFilter()));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Clamping keeps linear filtering from blending the opposite edge of the image into the
    // border.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    const int32_t x1 = Clamp32(int64_t{x0} + w->backgroundWidth), y1 = Clamp32(int64_t{y0} + w->backgroundHeight);
    // Texture t runs against y: t 0, the first row of the image data, lies on the upper edge y1.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 1);
    glVertex2i(x0, y0);
    glTexCoord2f(0, 0);
    glVertex2i(x0, y1);
    glTexCoord2f(1, 1);
    glVertex2i(x1, y0);
    glTexCoord2f(1, 0);
    glVertex2i(x1, y1);
    glEnd();
    // The projection stack is still selected, so it is popped first; the switch to GL_MODELVIEW
    // then serves the second pop and leaves the mode the next call needs.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, savedMin);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, savedMag);
}

}  // namespace

void ClearColorOnly(GfxWindow* w, const RECT* rect, int32_t withBackground) {
    MakeCurrent(w);
    Box box;
    // An empty box returns before any GL state has changed.
    if (!ScissorFor(w, rect, &box)) return;
    SetScissor(w, box);
    glClear(GL_COLOR_BUFFER_BIT);
    if (withBackground && w->backgroundTexture) DrawBackground(w);
    RestoreScissor(w);
}

void ClearColorAndDepth(GfxWindow* w, const RECT* rect, int32_t withBackground) {
    MakeCurrent(w);
    Box box;
    if (!ScissorFor(w, rect, &box)) return;
    glEnable(GL_DEPTH_TEST);
    SetScissor(w, box);
    if (withBackground && w->backgroundTexture) {
        glClear(GL_COLOR_BUFFER_BIT);
        // With the depth test off the quad is neither rejected by old depth values nor writes its
        // own. The test is left on for the drawing that follows.
        glDisable(GL_DEPTH_TEST);
        DrawBackground(w);
        glEnable(GL_DEPTH_TEST);
        glClear(GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    RestoreScissor(w);
}

namespace {
bool RegionsUsable() {
    return gExtensions.bufferRegionsUsable && gProcs.newBufferRegion && gProcs.readBufferRegion &&
           gProcs.drawBufferRegion;
}
}  // namespace

// A `which` of 1 means the depth region, any other value the back region. The region is created on
// first use and kept in the window for later saves; if creation fails the member stays 0 and the
// next call tries again.
int GfxWindow::SaveBuffer(int32_t which, int32_t, int32_t) {
    if (!RegionsUsable()) return 0;
    MakeCurrent(this);
    uint32_t& region = which == 1 ? depthRegion : backRegion;
    if (!region) region = gProcs.newBufferRegion(which == 1 ? 2 : 1);
    if (!region) return 0;
    gProcs.readBufferRegion(region, 0, 0, viewportRight, viewportBottom);
    return 1;
}

int GfxWindow::RestoreBuffer(int32_t which, int32_t, int32_t, const RECT* rect) {
    if (!RegionsUsable() || !rect) return 0;
    MakeCurrent(this);
    const int32_t r = viewportRight, b = viewportBottom;
    const int32_t x = std::max<int32_t>(rect->left, 0), xr = std::min<int32_t>(rect->right, r);
    const int32_t yTop = rect->top < 0 ? b : Clamp32(int64_t{b} - rect->top);
    // Flips the host's y: with b 599, top 100 and bottom 300 the strip runs from y 299 to 499, and
    // is put back at the place it was read from.
    const int32_t y = rect->bottom >= b ? 0 : Clamp32(int64_t{b} - rect->bottom);
    const uint32_t region = which == 1 ? depthRegion : backRegion;
    if (region) gProcs.drawBufferRegion(region, x, y, Clamp32(int64_t{xr} - x), Clamp32(int64_t{yTop} - y), x, y);
    return 0;
}

// Works in two steps: a null bitmap only asks for the size, then a second call fills a buffer the
// caller has allocated. At 640 by 480 the size is 1228800 bytes of pixels plus the 40 of the
// header, 1228840.
int GfxWindow::CaptureScreen(BITMAPINFOHEADER* bitmap, int32_t* size) {
    const int32_t w = std::max(width, 0), h = std::max(height, 0);
    // Every depth takes 32 bits a pixel here: the size answered is what a
    // capture writes, so a buffer of that size always holds it.
    const int64_t bytes = int64_t{w} * h * 4 + 40;
    if (!bitmap) {
        if (size) *size = Clamp32(bytes);
        return 1;
    }
    MakeCurrent(this);
    if (QueryCapability(kCapSwapModel)) glReadBuffer(GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // glReadPixels delivers the bottom row first, which is what a positive biHeight means in a
    // bitmap, so no flip is needed.
    glReadPixels(0, 0, w, h, GL_BGRA_EXT, GL_UNSIGNED_BYTE, reinterpret_cast<uint8_t*>(bitmap) + 40);
    *bitmap = {};
    bitmap->biSize = 40;
    bitmap->biWidth = w;
    bitmap->biHeight = h;
    bitmap->biPlanes = 1;
    bitmap->biBitCount = 32;
    bitmap->biCompression = BI_RGB;
    bitmap->biSizeImage = static_cast<DWORD>(int64_t{w} * h * 4);
    bitmap->biXPelsPerMeter = GetDeviceCaps(dc, LOGPIXELSX);
    bitmap->biYPelsPerMeter = GetDeviceCaps(dc, LOGPIXELSY);
    if (size) *size = Clamp32(bytes);
    return 1;
}

// w and h are the size the image is drawn at and may differ from the bitmap's own; the quad
// stretches the texture. They are stored before the bitmap is checked, so they change even when it
// is refused.
int GfxWindow::SetBackgroundImage(int32_t w, int32_t h, const BITMAPINFOHEADER* bitmap) {
    backgroundWidth = w;
    backgroundHeight = h;
    // kBackgroundSizesOnly is a marker pointer compared by address; it must be caught before
    // anything reads through `bitmap`.
    if (bitmap == kBackgroundSizesOnly) return 1;
    // Only 32-bit bitmaps are read: any other depth is refused like 8-bit ones.
    if (!IsTextureBitmap(bitmap)) return 0;
    MakeCurrent(this);
    const size_t bytes = 40 + static_cast<size_t>(bitmap->biWidth) * static_cast<size_t>(bitmap->biHeight) * 4;
    if (bytes != backgroundCopyBytes) {
        // The new buffer is allocated before the old one is freed, so a failure leaves the
        // previous copy and texture in place.
        auto* fresh = new (std::nothrow) uint8_t[bytes];
        if (!fresh) return 0;
        delete[] backgroundCopy;
        backgroundCopy = fresh;
        backgroundCopyBytes = bytes;
    }
    std::memcpy(backgroundCopy, bitmap, bytes);
    backgroundCopyHeight = bitmap->biHeight;
    SelectUnitZero(this);
    if (backgroundTexture) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &backgroundTexture);
    }
    glGenTextures(1, &backgroundTexture);
    glBindTexture(GL_TEXTURE_2D, backgroundTexture);
    units[0].name = backgroundTexture;
    // The outcome is remembered because DrawBackground may use mipmap filters only when the levels
    // exist; otherwise the single level below is uploaded.
    backgroundMipmapped =
        gSettings.mmLookup != 0 && BuildMipmaps(4, bitmap->biWidth, bitmap->biHeight, backgroundCopy + 40);
    if (!backgroundMipmapped)
        glTexImage2D(GL_TEXTURE_2D, 0, 4, bitmap->biWidth, bitmap->biHeight, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                     backgroundCopy + 40);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    return 1;
}

// Takes the first active fog effect of mode 0 and ignores the rest, then brings GL_FOG, fogOn and
// the clear colour into line with it. Without a core nothing changes.
void GfxWindow::UpdateSceneFog() {
    MakeCurrent(this);
    if (!core) return;
    bool found = false;
    if (CapabilityTable[kCapFog]) {
        const int32_t time = core->GetTime();
        for (int32_t i = 0; i < core->NumAtmospheric() && !found; ++i) {
            AtmosphericEffect* e = core->GetAtmospheric(i);
            if (!e || !e->Active(time) || !(e->GetClassId() == kFogClassId) || e->GetMode() != 0) continue;
            const Point3 c = e->GetColor(time);
            fogColor[0] = c.x;
            fogColor[1] = c.y;
            fogColor[2] = c.z;
            fogAmount1 = e->GetAmount(0, time);
            fogAmount2 = e->GetAmount(1, time);
            const float colour[4] = {c.x, c.y, c.z, 1.0f};
            glFogfv(GL_FOG_COLOR, colour);
            fogAffectsBackground = e->AffectsBackground();
            found = true;
        }
        if (found) {
            // The range comes from this viewport's camera, when it has one.
            if (Viewport* v = core->GetViewportByWindow(window)) {
                SceneNode* node = v->GetCameraNode();
                if (!node) {
                    // A viewport without a camera node gets no fog. When no viewport is found at
                    // all, fog stays on with the range set earlier.
                    found = false;
                } else {
                    SceneObject* object = node->EvalWorldState(time).object;
                    if (object && object->SuperClassId() == kCameraSuperClassId) {
                        const auto* camera = static_cast<CameraObject*>(object);
                        glFogf(GL_FOG_START, camera->GetEnvRange(time, 0));
                        glFogf(GL_FOG_END, camera->GetEnvRange(time, 1));
                    }
                }
                // Pairs with GetViewportByWindow and must be reached on both branches.
                core->ReleaseViewport(v);
            }
        }
    }
    // Mixes fog into the clear colour by fogAmount2: fog 1.0, clear 0.2 and amount 0.25 give 0.25
    // + 0.15 = 0.4. It starts from clearColor each time, so repeated calls do not build up.
    auto clearWith = [&](bool mixed) {
        float c[3] = {clearColor[0], clearColor[1], clearColor[2]};
        if (mixed)
            for (int i = 0; i < 3; ++i) c[i] = fogColor[i] * fogAmount2 + c[i] * (1 - fogAmount2);
        glClearColor(c[0], c[1], c[2], 0);
    };
    if (found) {
        clearWith(fogAffectsBackground != 0);
        if (!fogOn) glEnable(GL_FOG);
        fogOn = 1;
    } else if (fogOn) {
        glDisable(GL_FOG);
        // Takes the fog share back out of the clear colour.
        clearWith(false);
        fogOn = 0;
    }
}

// State 0 means no damage, 1 that damageRect bounds it, and -1 that no rectangle does.
void GfxWindow::ResetDamage() { damageState = 0; }

// A null rectangle marks the damage as unbounded, and this sticks until ResetDamage, whatever is
// added later.
void GfxWindow::AddDamageRect(const RECT* rect) {
    if (!rect || damageState == -1) {
        damageState = -1;
        return;
    }
    RECT r = *rect;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.bottom > height) r.bottom = height;
    if (r.right > width) r.right = width;
    // Grows to the box around both: 10, 10, 50, 50 joined with 40, 0, 80, 30 gives 10, 0, 80, 50.
    if (damageState == 1) {
        if (r.left < damageRect.left) damageRect.left = r.left;
        if (r.top < damageRect.top) damageRect.top = r.top;
        if (r.right > damageRect.right) damageRect.right = r.right;
        if (r.bottom > damageRect.bottom) damageRect.bottom = r.bottom;
    } else {
        damageRect = r;
        damageState = 1;
    }
}

int GfxWindow::GetDamageRect(RECT* rect) {
    if (damageState == 0) return 0;
    if (rect) *rect = damageRect;
    return 1;
}

// Only stored; DrawBackground reads the offset at the next clear that draws the background.
void GfxWindow::SetBackgroundOffset(int32_t x, int32_t y) {
    backgroundOffsetX = x;
    backgroundOffsetY = y;
}
