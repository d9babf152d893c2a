/*
 * Runs a whole OpenGL session in one function, from window and pixel format through context, state
 * and drawing to teardown, and collects a printable summary as it goes. Each step that fails hands
 * its name to one closing lambda, which undoes whatever exists by then and fills in the result.
 * The drawing and read-back sit in a helper that needs the context current.
 */
#include "opengl/tests/main_job.h"

#include <sstream>

#include "opengl/tests/pixel_format_pick.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"

namespace hlxtest {
namespace {

constexpr const char* kWindowClass = "HlxOpenGLMainJob";

LRESULT CALLBACK JobWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A null string becomes printable text, since building a std::string from a null pointer is
// undefined.
std::string Text(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : "(null)"; }

// The context at work: it sets state, saves and restores a group around a
// change, draws a triangle from a vertex array and reads everything back.
bool StateWork(std::ostream& out) {
    // Static because glVertexPointer keeps only the address, and the array is still enabled when
    // this function returns.
    static const GLfloat triangle[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    glEnable(GL_DEPTH_TEST);
    glLineWidth(2.5f);
    glColor4f(1, 0.5f, 0, 1);
    // The enable group holds the depth-test flag, so the pop must turn the test back on after the
    // glDisable.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glPopAttrib();
    glVertexPointer(3, GL_FLOAT, 0, triangle);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // glGetError also clears what it returns, so reading it here keeps drawing errors apart from
    // those of the queries below.
    const GLenum drawError = glGetError();

    GLint viewport[4] = {}, width = 0, size = 0;
    GLfloat colour[4] = {};
    GLvoid* pointer = nullptr;
    glGetIntegerv(GL_VIEWPORT, viewport);
    // An integer query rounds a floating-point state value to the nearest integer, so the width
    // must not come back as the truncated 2.
    glGetIntegerv(GL_LINE_WIDTH, &width);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &size);
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
    const bool depthTest = glIsEnabled(GL_DEPTH_TEST) != 0;
    const GLenum readError = glGetError();
    out << "state: depth test " << (depthTest ? "on" : "off")
        << " after glPushAttrib/glPopAttrib, line width 2.5 reads " << width << "\n";
    out << "GL_VIEWPORT: " << viewport[0] << " " << viewport[1] << " " << viewport[2] << " " << viewport[3] << "\n";
    out << "GL_CURRENT_COLOR: " << colour[0] << " " << colour[1] << " " << colour[2] << " " << colour[3] << "\n";
    out << "drew 3 vertices from a " << size << "-component array"
        << (pointer == triangle ? " at the application's pointer" : " at another pointer") << "\n";
    out << "GL errors: draw 0x" << std::hex << drawError << ", read-back 0x" << readError << std::dec << "\n";
    // The viewport and current colour are only printed; they do not decide the result.
    return depthTest && width == 3 && size == 3 && pointer == triangle && drawError == 0 && readError == 0;
}

}  // namespace

MainJobResult RunOpenGlMainJob(const std::string& serviceName) {
    MainJobResult r;
    std::ostringstream out;
    out << "escape service: " << serviceName << "\n";
    WNDCLASSA wc{};
    wc.lpfnWndProc = &JobWindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, kWindowClass, "OpenGL", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, 0, 0, nullptr);
    HDC dc = window ? GetDC(window) : 0;
    HGLRC context = 0;
    // Captures by reference, so it sees the window, device context and GL context as they stand
    // when called. The last error is read before the cleanup calls can change it. The order
    // matters: the context is released before it is deleted, and the device context is given back
    // before its window is destroyed.
    auto finish = [&](const char* failedStep) {
        if (failedStep) out << "FAILED: " << failedStep << " (last error 0x" << std::hex << GetLastError() << ")\n";
        if (context) {
            wglMakeCurrent(0, 0);
            wglDeleteContext(context);
        }
        if (dc) ReleaseDC(window, dc);
        if (window) DestroyWindow(window);
        // Asked before the unload, so that the summary reports an unload only when a driver was
        // there.
        const bool loaded = platform::OpenGlCurrentDriver() != nullptr;
        platform::OpenGlUnloadDriver();
        if (loaded) out << "driver unloaded\n";
        r.ok = failedStep == nullptr;
        r.summary = out.str();
        return r;
    };
    if (!dc) return finish("create window");
    r.pixelFormat = FirstDoubleBufferedRgba(dc);
    if (!r.pixelFormat) return finish("find a double-buffered RGBA pixel format");
    const platform::OpenGlDriver* driver = platform::OpenGlCurrentDriver();
    out << "driver: " << (driver ? driver->name : "?") << "\n";
    PixelFormatDescriptor pfd{};
    DescribePixelFormat(dc, r.pixelFormat, sizeof pfd, &pfd);
    if (!SetPixelFormat(dc, r.pixelFormat, &pfd)) return finish("SetPixelFormat");
    // The braces widen the byte-sized counts to int; a stream would print them as characters.
    out << "pixel format: " << r.pixelFormat << " (" << int{pfd.cColorBits} << "-bit colour, "
        << int{pfd.cDepthBits} << "-bit depth)\n";
    context = wglCreateContext(dc);
    if (!context) return finish("wglCreateContext");
    // The string queries and StateWork below need a current context.
    if (!wglMakeCurrent(dc, context)) return finish("wglMakeCurrent");
    r.vendor = Text(glGetString(GL_VENDOR));
    r.renderer = Text(glGetString(GL_RENDERER));
    r.version = Text(glGetString(GL_VERSION));
    out << "GL_VENDOR: " << r.vendor << "\nGL_RENDERER: " << r.renderer << "\nGL_VERSION: " << r.version << "\n";
    if (!StateWork(out)) return finish("set, draw and read back state");
    // Released and deleted here rather than left to finish, which ignores the results of both
    // calls; this way a refusal is reported as a failed step.
    if (!wglMakeCurrent(0, 0)) return finish("release the context");
    if (!wglDeleteContext(context)) {
        // Cleared even after a refusal, so that finish does not try to delete the same handle
        // again.
        context = 0;
        return finish("wglDeleteContext");
    }
    context = 0;
    out << "context deleted\n";
    return finish(nullptr);
}

}  // namespace hlxtest
