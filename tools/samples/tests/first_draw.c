/*
 * first_draw: the smallest OpenGL program there is, run by the samples'
 * tests as a user runs it. A 640 x 480 window, a double-buffered 32-bit
 * format with depth, a context, a vertex array of three 2-D vertices,
 * glClear(GL_COLOR_BUFFER_BIT) and glDrawArrays(GL_TRIANGLES, 0, 3) as the
 * context's first draw, on whatever road the machine's defaults choose.
 *
 * It prints glGetError's answer after the draw. Exit status 0 when every
 * call succeeded and GL reported no error, 1 when a step failed.
 */
#include <stdio.h>
#include <string.h>

#include <hlxwin32.h>

#include <GL/gl.h>

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    return 0;
}

static int Fail(const char* step) {
    fprintf(stderr, "first_draw: %s failed (error %u)\n", step, (unsigned)GetLastError());
    return 1;
}

int main(void) {
    static const GLfloat triangle[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    WNDCLASSA wc;
    PIXELFORMATDESCRIPTOR pfd;
    HWND window;
    HDC dc;
    HGLRC context;
    int format;
    GLenum error;

    memset(&wc, 0, sizeof wc);
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "FirstDraw";
    if (!RegisterClassA(&wc)) return Fail("RegisterClassA");
    window = CreateWindowExA(0, "FirstDraw", "First draw", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, NULL,
                             NULL, wc.hInstance, NULL);
    if (!window) return Fail("CreateWindowExA");
    dc = GetDC(window);
    if (!dc) return Fail("GetDC");

    memset(&pfd, 0, sizeof pfd);
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    format = ChoosePixelFormat(dc, &pfd);
    if (!format) return Fail("ChoosePixelFormat");
    if (!SetPixelFormat(dc, format, &pfd)) return Fail("SetPixelFormat");
    printf("pixel format %d\n", format);
    context = wglCreateContext(dc);
    if (!context) return Fail("wglCreateContext");
    if (!wglMakeCurrent(dc, context)) return Fail("wglMakeCurrent");

    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, triangle);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    error = glGetError();
    printf("glGetError: 0x%x\n", (unsigned)error);
    if (!SwapBuffers(dc)) return Fail("SwapBuffers");

    if (!wglMakeCurrent(NULL, NULL)) return Fail("wglMakeCurrent(NULL, NULL)");
    if (!wglDeleteContext(context)) return Fail("wglDeleteContext");
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return error == GL_NO_ERROR ? 0 : 1;
}
