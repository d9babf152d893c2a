// An application on the display driver, written as an application of the
// platform is: a window, its DC, the first double-buffered RGBA pixel format,
// a context made current, gl* calls, and everything released. The OpenGL
// driver's escapes are answered by the display driver and its queue server.
#include <sstream>

#include "platform/core/current.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/steps.h"

// After the platform's headers, which define the calling-convention macros first.
#include <GL/gl.h>

namespace hlxsim {

namespace {

namespace eng = platform::engine;

constexpr const char* kWindowClass = "HlxsimOpenGL";

LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

std::string text(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : "(none)"; }

int firstDoubleBufferedRgba(HDC dc) {
    PixelFormatDescriptor pfd{};
    const int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
    const uint32_t wanted = PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    for (int i = 1; i <= count; ++i)
        if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && (pfd.dwFlags & wanted) == wanted &&
            pfd.iPixelType == PFD_TYPE_RGBA)
            return i;
    return 0;
}

// The context at work: state set, a group saved and restored around a
// change, a triangle from a vertex array, and everything read back.
bool work(std::ostream& out) {
    static const GLfloat triangle[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    glEnable(GL_DEPTH_TEST);
    glLineWidth(2.5f);
    glColor4f(1, 0.5f, 0, 1);
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glPopAttrib();
    glVertexPointer(3, GL_FLOAT, 0, triangle);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    const GLenum drawError = glGetError();

    GLint viewport[4] = {}, width = 0, size = 0;
    GLfloat colour[4] = {};
    GLvoid* pointer = nullptr;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_LINE_WIDTH, &width);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &size);
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
    const bool depthTest = glIsEnabled(GL_DEPTH_TEST) != 0;
    const GLenum readError = glGetError();
    out << "    depth test " << (depthTest ? "on" : "off") << " after glPushAttrib/glPopAttrib; line width 2.5 reads "
        << width << " as an integer\n"
        << "    viewport " << viewport[0] << " " << viewport[1] << " " << viewport[2] << " " << viewport[3]
        << " (the window's client area); current colour " << colour[0] << " " << colour[1] << " " << colour[2]
        << " " << colour[3] << "\n"
        << "    glDrawArrays recorded 3 vertices from a " << size << "-component array"
        << (pointer == triangle ? " at the application's pointer" : " at another pointer")
        << " (recorded, not drawn: no renderer is built yet)\n"
        << "    GL errors: " << (drawError == GL_NO_ERROR ? "none" : Hex(drawError)) << " while drawing, "
        << (readError == GL_NO_ERROR ? "none" : Hex(readError)) << " while reading back\n";
    return depthTest && width == 3 && size == 3 && pointer == triangle && drawError == GL_NO_ERROR &&
           readError == GL_NO_ERROR;
}

// The application's life; empty on success, else the stage that failed.
// `*drew` says whether it got as far as drawing.
std::string runApplication(std::ostream& out, bool* drew) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &WindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, kWindowClass, "OpenGL", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, 0, 0, nullptr);
    HDC dc = window ? GetDC(window) : 0;
    HGLRC context = 0;
    std::string failed;
    auto stage = [&](bool ok, const char* what) {
        if (!ok && failed.empty()) failed = std::string(what) + " failed (last error " + Hex(GetLastError()) + ")";
        return ok;
    };
    int format = 0;
    if (stage(dc != 0, "creating the window") && (format = firstDoubleBufferedRgba(dc)) == 0 &&
        platform::Machine().displays.at(0).bitsPerPixel == 8) {
        out << "    the OpenGL driver offers no pixel format on this 8-bit desktop: there is nothing to draw with\n";
    } else if (dc && stage(format != 0, "finding a double-buffered RGBA pixel format")) {
        const platform::OpenGlDriver* driver = platform::OpenGlCurrentDriver();
        PixelFormatDescriptor pfd{};
        DescribePixelFormat(dc, format, sizeof pfd, &pfd);
        out << "    the system library loaded the OpenGL driver registered as " << (driver ? driver->name : "?")
            << "\n    pixel format " << format << ": " << int{pfd.cColorBits} << "-bit colour, " << int{pfd.cDepthBits}
            << "-bit depth, double-buffered\n";
        if (stage(SetPixelFormat(dc, format, &pfd) != FALSE, "SetPixelFormat") &&
            stage((context = wglCreateContext(dc)) != 0, "wglCreateContext") &&
            stage(wglMakeCurrent(dc, context) != FALSE, "wglMakeCurrent")) {
            out << "    GL_VENDOR " << text(glGetString(GL_VENDOR)) << "; GL_RENDERER "
                << text(glGetString(GL_RENDERER)) << "; GL_VERSION " << text(glGetString(GL_VERSION)) << "\n";
            *drew = true;
            stage(work(out), "setting, drawing and reading back state");
            stage(wglMakeCurrent(0, 0) != FALSE, "releasing the context");
        }
    }
    if (context && stage(wglDeleteContext(context) != FALSE, "wglDeleteContext")) out << "    context deleted\n";
    if (dc) ReleaseDC(window, dc);
    if (window) DestroyWindow(window);
    const bool loaded = platform::OpenGlCurrentDriver() != nullptr;
    platform::OpenGlUnloadDriver();
    if (loaded) out << "    OpenGL driver unloaded\n";
    return failed;
}

}  // namespace

bool OpenGlOnDisplayStep(StepContext& ctx) {
    if (!platform::vport::Loaded() && platform::vport::Load("hlxqm") != 0) {
        ctx.error = "the miniport hlxqm did not load";
        return false;
    }
    if (!eng::LoadDriver("hlxq")) {
        ctx.error = "the display driver hlxq did not load";
        return false;
    }
    for (uint32_t i = 0; i < platform::Machine().displays.size(); ++i)
        if (!eng::EnableDisplay(i)) {
            ctx.error = "the display driver did not come up on display " + std::to_string(i + 1) +
                        " for the OpenGL driver";
            eng::UnloadDriver();
            return false;
        }
    ctx.out << "  the display driver is up again on every display\n  application modeler.exe:\n";
    const uint32_t pid = platform::CreateSimProcess("C:\\apps\\modeler.exe");
    std::string failed;
    bool drew = false;
    ctx.facts.openGl = "did not come up";
    {
        platform::ScopedProcess bound(pid);
        failed = runApplication(ctx.out, &drew);
    }
    platform::EndSimProcess(pid);
    // The driver stays up for the picture of the screen.
    if (!failed.empty()) {
        eng::UnloadDriver();
        ctx.error = "the application on the display driver: " + failed;
        return false;
    }
    ctx.facts.openGl = "came up";
    if (drew)
        ctx.facts.ran.push_back("an application made an OpenGL context current on the display driver and recorded a triangle");
    return true;
}

}  // namespace hlxsim
