/*
 * hello_gl: a first OpenGL program on the workstation, written as any Win32
 * OpenGL program is: a window and its DC, a pixel format, a context made
 * current, a few GL calls, a buffer swap, and everything given back.
 *
 * It prints what the driver answered: it clears, draws a triangle from a
 * vertex array, swaps, and reports the state it reads back. (On the
 * workstation's default machine the driver draws it on the host; run it with
 * HLX_SCREENSHOT=hello.png to see it.)
 *
 * Exit status: 0 when every call succeeded and GL reported no error, 1 when a
 * step failed (it says which on standard error).
 */
#include <stdio.h>
#include <string.h>

#include <hlxwin32.h>

#include <GL/gl.h>
#include <GL/glext.h>

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    return 0;
}

static int Fail(const char* step) {
    fprintf(stderr, "hello_gl: %s failed (error %u)\n", step, (unsigned)GetLastError());
    return 1;
}

static const char* Text(const GLubyte* s) { return s ? (const char*)s : "(none)"; }

/* The extension string is one long line; count its names instead. */
static int CountWords(const char* s) {
    int n = 0;
    int inWord = 0;
    for (; *s; ++s) {
        if (*s == ' ') {
            inWord = 0;
        } else if (!inWord) {
            inWord = 1;
            ++n;
        }
    }
    return n;
}

/* Sets the state, clears, draws and swaps, then reads the state back; 0 when
   the swap succeeded and GL raised no error on the way. */
static int Frame(HDC dc, const RECT* client) {
    static const GLfloat triangle[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    GLint viewport[4] = {0, 0, 0, 0};
    GLfloat clear[4] = {0, 0, 0, 0};
    GLfloat modelview[16] = {0};
    GLint arraySize = 0;
    GLvoid* arrayPointer = NULL;
    GLenum error;

    glViewport(0, 0, client->right - client->left, client->bottom - client->top);
    glClearColor(0.0f, 0.25f, 0.5f, 1.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.5f, 0.0f, 0.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, triangle);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (!SwapBuffers(dc)) return Fail("SwapBuffers");

    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &arraySize);
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &arrayPointer);
    printf("GL_VIEWPORT: %d %d %d %d\n", viewport[0], viewport[1], viewport[2], viewport[3]);
    printf("GL_COLOR_CLEAR_VALUE: %g %g %g %g\n", clear[0], clear[1], clear[2], clear[3]);
    printf("GL_DEPTH_TEST: %s\n", glIsEnabled(GL_DEPTH_TEST) ? "on" : "off");
    /* Column-major: the translation is the last column. */
    printf("GL_MODELVIEW_MATRIX translation: %g %g %g\n", modelview[12], modelview[13], modelview[14]);
    printf("GL_VERTEX_ARRAY_SIZE: %d, GL_VERTEX_ARRAY_POINTER: %s\n", arraySize,
           arrayPointer == (const GLvoid*)triangle ? "the triangle's array" : "another array");
    printf("SwapBuffers: TRUE\n");
    error = glGetError();
    printf("glGetError: 0x%x\n", (unsigned)error);
    return error == GL_NO_ERROR ? 0 : 1;
}

int main(void) {
    WNDCLASSA wc;
    PIXELFORMATDESCRIPTOR pfd;
    HWND window;
    HDC dc;
    HGLRC context;
    RECT client;
    int format;
    int status;
    PFNGLACTIVETEXTUREARBPROC activeTexture;

    memset(&wc, 0, sizeof wc);
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "HelloGL";
    if (!RegisterClassA(&wc)) return Fail("RegisterClassA");
    window = CreateWindowExA(0, "HelloGL", "Hello, OpenGL", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, NULL,
                             NULL, wc.hInstance, NULL);
    if (!window) return Fail("CreateWindowExA");
    dc = GetDC(window);
    if (!dc) return Fail("GetDC");
    GetClientRect(window, &client);

    memset(&pfd, 0, sizeof pfd);
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    pfd.iLayerType = PFD_MAIN_PLANE;
    format = ChoosePixelFormat(dc, &pfd);
    if (!format) return Fail("ChoosePixelFormat");
    DescribePixelFormat(dc, format, sizeof pfd, &pfd);
    if (!SetPixelFormat(dc, format, &pfd)) return Fail("SetPixelFormat");
    printf("pixel format %d: %d-bit colour, %d-bit depth, %d-bit stencil, %s\n", format, pfd.cColorBits,
           pfd.cDepthBits, pfd.cStencilBits, (pfd.dwFlags & PFD_DOUBLEBUFFER) ? "double-buffered" : "single-buffered");

    context = wglCreateContext(dc);
    if (!context) return Fail("wglCreateContext");
    if (!wglMakeCurrent(dc, context)) return Fail("wglMakeCurrent");

    printf("GL_VENDOR: %s\n", Text(glGetString(GL_VENDOR)));
    printf("GL_RENDERER: %s\n", Text(glGetString(GL_RENDERER)));
    printf("GL_VERSION: %s\n", Text(glGetString(GL_VERSION)));
    printf("GL_EXTENSIONS: %d names\n", CountWords(Text(glGetString(GL_EXTENSIONS))));
    activeTexture = (PFNGLACTIVETEXTUREARBPROC)wglGetProcAddress("glActiveTextureARB");
    printf("glActiveTextureARB: %s\n", activeTexture ? "found" : "not offered");

    status = Frame(dc, &client);

    if (!wglMakeCurrent(NULL, NULL)) return Fail("wglMakeCurrent(NULL, NULL)");
    if (!wglDeleteContext(context)) return Fail("wglDeleteContext");
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return status;
}
