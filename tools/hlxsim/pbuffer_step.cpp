// Pbuffers: with the OpenGL driver's fast paths off, an application makes a
// 256 x 256 pbuffer in its window's pixel format, clears it through a
// context of its own, reads its query words and the pixel at its centre,
// then binds it as the 2D texture of its window's context and releases it.
#include <string>

#include "include/gl_kvl.h"
#include "platform/core/lasterror.h"
#include "platform/opengl32/opengl32.h"
#include "tools/hlxsim/gl_window.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

// The two sizes differ, so a texture width of 256 in UsePbuffer cannot come from an image of the
// window's size.
constexpr int kWindowSize = 64;
constexpr int kPbufferSize = 256;

using CreatePbuffer = HPBUFFERARB (*)(HDC, int, int, int, const int*);
using GetPbufferDC = HDC (*)(HPBUFFERARB);
using ReleasePbufferDC = int (*)(HPBUFFERARB, HDC);
using DestroyPbuffer = BOOL (*)(HPBUFFERARB);
using QueryPbuffer = BOOL (*)(HPBUFFERARB, int, int*);
using TexImageCall = BOOL (*)(HPBUFFERARB, int);

// Extension entries are reached through pointers looked up at run time. Find must have filled the
// table before a call goes through it.
struct Entries {
    CreatePbuffer create;
    GetPbufferDC getDc;
    ReleasePbufferDC releaseDc;
    DestroyPbuffer destroy;
    QueryPbuffer query;
    TexImageCall bind, release;
};

// Fills the whole table first, then accepts it only if no pointer is null. UsePbuffer calls
// through the entries without testing them again, so it may run only after this has returned true.
bool Find(StepContext& ctx, Entries* e) {
    *e = Entries{GlProc<CreatePbuffer>("wglCreatePbufferARB"), GlProc<GetPbufferDC>("wglGetPbufferDCARB"),
                 GlProc<ReleasePbufferDC>("wglReleasePbufferDCARB"), GlProc<DestroyPbuffer>("wglDestroyPbufferARB"),
                 GlProc<QueryPbuffer>("wglQueryPbufferARB"), GlProc<TexImageCall>("wglBindTexImageARB"),
                 GlProc<TexImageCall>("wglReleaseTexImageARB")};
    if (e->create && e->getDc && e->releaseDc && e->destroy && e->query && e->bind && e->release) return true;
    ctx.error = "wglGetProcAddress found no pbuffer or render-texture entries";
    return false;
}

// A refused query gives -1, which then appears in the printed line instead of stopping the step.
int Query(const Entries& e, HPBUFFERARB p, int attribute) {
    int value = -1;
    return e.query(p, attribute, &value) ? value : -1;
}

// The pbuffer's own context clears it; the centre pixel comes from its colour buffer.
bool ClearThroughOwnContext(StepContext& ctx, HDC dc, HGLRC window, HDC windowDc, GLubyte pixel[4]) {
    // A context made from the pbuffer's DC draws into the pbuffer once it is current on that DC,
    // so the window's buffers stay untouched by the clear.
    const HGLRC own = wglCreateContext(dc);
    if (!own || !wglMakeCurrent(dc, own)) {
        if (own) wglDeleteContext(own);
        ctx.error = "no context could be made current on the pbuffer's DC";
        return false;
    }
    glViewport(0, 0, kPbufferSize, kPbufferSize);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    // Reads one pixel at (128, 128). RGBA with unsigned bytes is four bytes, exactly what the
    // caller's array holds.
    glReadPixels(kPbufferSize / 2, kPbufferSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // glGetError answers for the current context, so it has to be asked before the switch back to
    // the window's context.
    const GLenum error = glGetError();
    // The window's context becomes current again before the error is judged, so the caller gets it
    // back whether or not the clear succeeded.
    wglMakeCurrent(windowDc, window);
    wglDeleteContext(own);
    if (error != GL_NO_ERROR) {
        ctx.error = "the pbuffer's clear recorded error " + Hex(error);
        return false;
    }
    return true;
}

// One step either way allows for rounding to 8 bits: 0.5 x 255 is 127.5, which may be stored as
// 127 or 128, and both lie within 127 to 129.
bool Near(int value, int expected) { return value >= expected - 1 && value <= expected + 1; }

// Each stage runs only while ok holds. Once the pbuffer exists there is no early return, so a
// failed check still reaches the release and destroy calls at the end.
bool UsePbuffer(StepContext& ctx, const Entries& e, HDC windowDc, HGLRC window, int format) {
    // Name and value pairs, ended by 0. A pbuffer created without a texture format and target
    // cannot be bound with wglBindTexImageARB.
    const int attributes[] = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB,
                              WGL_TEXTURE_2D_ARB, 0};
    const HPBUFFERARB p = e.create(windowDc, format, kPbufferSize, kPbufferSize, attributes);
    if (!p) {
        ctx.error = "wglCreatePbufferARB refused a 256 x 256 RGBA 2D pbuffer (error " + std::to_string(GetLastError()) +
                    ")";
        return false;
    }
    const HDC dc = e.getDc(p);
    ctx.out << "  pbuffer " << p << ": wglCreatePbufferARB(format " << format
            << ", 256 x 256, RGBA texture format, 2D target); its DC is a display DC of its own\n";
    GLubyte pixel[4] = {};
    bool ok = dc && ClearThroughOwnContext(ctx, dc, window, windowDc, pixel);
    if (ok) {
        ctx.out << "  query words: width " << Query(e, p, WGL_PBUFFER_WIDTH_ARB) << ", height "
                << Query(e, p, WGL_PBUFFER_HEIGHT_ARB) << ", lost " << Query(e, p, WGL_PBUFFER_LOST_ARB)
                << ", texture target " << Hex(uint32_t(Query(e, p, WGL_TEXTURE_TARGET_ARB))) << ", mipmap level "
                << Query(e, p, WGL_MIPMAP_LEVEL_ARB) << "\n";
        ctx.out << "  cleared to (0.25, 0.5, 0.75) through its own context; centre pixel (red, green, blue, alpha): ("
                << int(pixel[0]) << ", " << int(pixel[1]) << ", " << int(pixel[2]) << ", " << int(pixel[3]) << ")\n";
        // 0.25, 0.5 and 0.75 times 255 are 63.75, 127.5 and 191.25, hence 64, 128 and 191. Alpha
        // is printed but not compared.
        if (!Near(pixel[0], 64) || !Near(pixel[1], 128) || !Near(pixel[2], 191)) {
            ctx.error = "the pbuffer's centre pixel is not its clear colour";
            ok = false;
        }
    }
    if (ok) {
        // Texture 9 is given no image here, so the width read below has to come from the pbuffer,
        // and finding 9 bound again shows that the release restored the earlier binding.
        glBindTexture(GL_TEXTURE_2D, 9);
        const BOOL bound = e.bind(p, WGL_FRONT_LEFT_ARB);
        // Both values must be read between bind and release, while the pbuffer's image is on the
        // texture unit.
        GLint image = 0, width = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &image);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        const BOOL released = e.release(p, WGL_FRONT_LEFT_ARB);
        GLint after = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &after);
        ctx.out << "  wglBindTexImageARB(front left): " << (bound ? "TRUE" : "FALSE") << "; unit 0's 2D texture is "
                << "the aliasing object " << image << ", level 0 width " << width << "\n"
                << "  wglReleaseTexImageARB: " << (released ? "TRUE" : "FALSE") << "; unit 0's 2D texture is "
                << after << " again\n";
        // The aliasing object's name is only printed; the verdict rests on the two results, the
        // restored binding and the width.
        if (!bound || !released || after != 9 || width != kPbufferSize) {
            ctx.error = "binding the pbuffer as a texture and releasing it did not restore texture 9";
            ok = false;
        }
    }
    // The DC goes back before its pbuffer is destroyed. A null DC counts as not released, which
    // makes the step fail.
    const BOOL dcReleased = dc ? e.releaseDc(p, dc) : FALSE;
    const BOOL destroyed = e.destroy(p);
    ctx.out << "  wglReleasePbufferDCARB: " << (dcReleased ? "TRUE" : "FALSE")
            << ", wglDestroyPbufferARB: " << (destroyed ? "TRUE" : "FALSE") << "\n";
    return ok && dcReleased && destroyed;
}

}  // namespace

bool PbufferStep(StepContext& ctx) {
    const GlWindowPlace place{"HlxPbuffers", "pbuffers", scene::kWindowX, scene::kWindowY, kWindowSize, kWindowSize};
    const bool ok = RunGlApplication(ctx, "C:\\apps\\pbuffer.exe", place,
                                     [&](HDC dc, int format, const PixelFormatDescriptor&, HGLRC context) {
                                         Entries e{};
                                         // A failed lookup ends the application here, before a
                                         // null entry could be called.
                                         return Find(ctx, &e) && UsePbuffer(ctx, e, dc, context, format);
                                     });
    if (ok) ctx.facts.ran.push_back("a 256 x 256 pbuffer cleared through its own context and bound as a texture");
    return ok;
}

}  // namespace hlxsim
