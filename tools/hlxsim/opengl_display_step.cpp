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
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/steps.h"

// After the platform's headers, which define the calling-convention macros first.
#include <GL/gl.h>

namespace hlxsim {

namespace {

namespace eng = platform::engine;

constexpr const char* kWindowClass = "HlxsimOpenGL";

LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

WNDCLASSA applicationClass() {
    WNDCLASSA c{};
    c.lpszClassName = kWindowClass;
    c.lpfnWndProc = &WindowProc;
    return c;
}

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

// What the application reads back after its calls, against what it set.
struct ReadBack {
    GLfloat clear[4] = {};
    GLfloat modelview[16] = {};
    GLint viewport[4] = {};
    GLint arraySize = 0;
    GLvoid* arrayPointer = nullptr;
};

// The context at work: a clear colour and a clear, a translation on the
// model-view matrix, a triangle from a vertex array, and the state read back.
bool work(std::ostream& out) {
    static const GLfloat triangle[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0, 0.5f};
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.5f, 0, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, triangle);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    const GLenum drawError = glGetError();

    ReadBack r;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, r.clear);
    glGetFloatv(GL_MODELVIEW_MATRIX, r.modelview);
    glGetIntegerv(GL_VIEWPORT, r.viewport);
    glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &r.arraySize);
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &r.arrayPointer);
    const GLenum readError = glGetError();
    out << "    clear colour reads back " << r.clear[0] << " " << r.clear[1] << " " << r.clear[2] << " " << r.clear[3]
        << "; the model-view matrix moves x by " << r.modelview[12] << "\n"
        << "    viewport " << r.viewport[0] << " " << r.viewport[1] << " " << r.viewport[2] << " " << r.viewport[3]
        << " (the window's client area)\n"
        << "    glClear and glDrawArrays of 3 vertices from a " << r.arraySize << "-component array"
        << (r.arrayPointer == triangle ? " at the application's pointer" : " at another pointer")
        << " were recorded, not drawn: no renderer is built yet\n"
        << "    GL errors: " << (drawError == GL_NO_ERROR ? "none" : Hex(drawError)) << " while drawing, "
        << (readError == GL_NO_ERROR ? "none" : Hex(readError)) << " while reading back\n";
    return r.clear[2] == 0.75f && r.modelview[12] == 0.5f && r.arraySize == 2 && r.arrayPointer == triangle &&
           drawError == GL_NO_ERROR && readError == GL_NO_ERROR;
}

// The application's life; empty on success, else the stage that failed.
// `*drew` says whether it got as far as drawing.
std::string runApplication(std::ostream& out, bool* drew) {
    const WNDCLASSA windowClass = applicationClass();
    RegisterClassA(&windowClass);
    HWND window =
        CreateWindowExA(0, kWindowClass, "modeler", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, 0, 0, nullptr);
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
    if (!BringUpDisplayDriver(ctx, true)) return false;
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
        ctx.facts.ran.push_back("an application made an OpenGL context current on the display driver; its clear and triangle were recorded");
    return true;
}

}  // namespace hlxsim
