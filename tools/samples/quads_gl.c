/*
 * quads_gl: a 2D program. Translucent coloured quads drift across a window
 * in pixel coordinates (gluOrtho2D), over a frame drawn in unit coordinates
 * (glOrtho). A timer drives it the way 2D programs are often written: each
 * WM_TIMER invalidates the window, and WM_PAINT draws a frame and swaps.
 *
 * It ends when its window is closed: after 120 frames it closes the window
 * itself, earlier when HLX_FRAMES asks the workstation to close it.
 *
 * Exit status: 0 when it ran and GL reported no error, 1 when a step failed
 * (it says which on standard error).
 */
#include <stdio.h>
#include <string.h>

#include <hlxwin32.h>

#include <GL/gl.h>
#include <GL/glu.h>

#define FRAMES 120
#define TIMER_ID 1
#define QUADS 6

static HDC g_dc;
static int g_width = 1, g_height = 1;
static int g_frame = 0;
static GLenum g_error = GL_NO_ERROR;

static int Fail(const char* step) {
    fprintf(stderr, "quads_gl: %s failed (error %u)\n", step, (unsigned)GetLastError());
    return 1;
}

static void Reshape(int width, int height) {
    g_width = width > 0 ? width : 1;
    g_height = height > 0 ? height : 1;
    glViewport(0, 0, g_width, g_height);
}

/* A filled rectangle in the current coordinates. */
static void Quad(float x0, float y0, float x1, float y1) {
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

static void DrawFrame(int frame) {
    static const GLfloat colours[QUADS][4] = {
        {1.0f, 0.2f, 0.2f, 0.6f}, {0.2f, 1.0f, 0.2f, 0.6f}, {0.2f, 0.4f, 1.0f, 0.6f},
        {1.0f, 1.0f, 0.2f, 0.5f}, {1.0f, 0.2f, 1.0f, 0.5f}, {0.2f, 1.0f, 1.0f, 0.5f},
    };
    const float size = (float)(g_height < g_width ? g_height : g_width) / 3.0f;
    int i;

    glClear(GL_COLOR_BUFFER_BIT);

    /* The frame, in unit coordinates. */
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(0.35f, 0.35f, 0.4f);
    Quad(0.0f, 0.0f, 1.0f, 0.04f);
    Quad(0.0f, 0.96f, 1.0f, 1.0f);

    /* The quads, in pixels, each on its own diagonal path. */
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, (double)g_width, 0.0, (double)g_height);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (i = 0; i < QUADS; ++i) {
        const float travelX = (float)g_width - size, travelY = (float)g_height * 0.8f - size;
        const int step = (frame * (3 + i) + i * 37) % 200;
        const float t = (step < 100 ? step : 200 - step) / 100.0f;
        const float x = travelX * (i % 2 ? t : 1.0f - t);
        const float y = (float)g_height * 0.1f + travelY * ((float)i / (QUADS - 1));
        glColor4fv(colours[i]);
        Quad(x, y, x + size, y + size * 0.6f);
    }
    glDisable(GL_BLEND);
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PAINTSTRUCT paint;
    switch (message) {
    case WM_SIZE:
        g_width = LOWORD(lParam);
        g_height = HIWORD(lParam);
        if (wglGetCurrentContext()) Reshape(g_width, g_height);
        return 0;
    case WM_TIMER:
        InvalidateRect(window, NULL, FALSE);
        return 0;
    case WM_PAINT:
        BeginPaint(window, &paint);
        DrawFrame(g_frame);
        SwapBuffers(g_dc);
        if (g_error == GL_NO_ERROR) g_error = glGetError();
        EndPaint(window, &paint);
        if (++g_frame == FRAMES) PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_ERASEBKGND:
        return 1; /* GL clears the whole window */
    case WM_DESTROY:
        KillTimer(window, TIMER_ID);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

int main(void) {
    WNDCLASSA wc;
    PIXELFORMATDESCRIPTOR pfd;
    HWND window;
    HGLRC context;
    MSG msg;
    RECT frame = {0, 0, 512, 384};
    int format;

    memset(&wc, 0, sizeof wc);
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "QuadsGL";
    if (!RegisterClassA(&wc)) return Fail("RegisterClassA");
    /* A 512 x 384 client area. */
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    window = CreateWindowExA(0, "QuadsGL", "Translucent quads", WS_OVERLAPPEDWINDOW, 200, 150,
                             frame.right - frame.left, frame.bottom - frame.top, NULL, NULL, wc.hInstance, NULL);
    if (!window) return Fail("CreateWindowExA");
    g_dc = GetDC(window);

    memset(&pfd, 0, sizeof pfd);
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    format = ChoosePixelFormat(g_dc, &pfd);
    if (!format || !SetPixelFormat(g_dc, format, &pfd)) return Fail("SetPixelFormat");
    context = wglCreateContext(g_dc);
    if (!context || !wglMakeCurrent(g_dc, context)) return Fail("wglMakeCurrent");
    glClearColor(0.1f, 0.1f, 0.12f, 1.0f);

    ShowWindow(window, SW_SHOW);
    if (!SetTimer(window, TIMER_ID, 16, NULL)) return Fail("SetTimer");

    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    printf("quads_gl: %d frames drawn in a %d x %d window\n", g_frame, g_width, g_height);
    wglMakeCurrent(NULL, NULL);
    wglDeleteContext(context);
    if (g_error != GL_NO_ERROR) {
        fprintf(stderr, "quads_gl: GL error 0x%x (%s)\n", (unsigned)g_error, (const char*)gluErrorString(g_error));
        return 1;
    }
    return (int)msg.wParam;
}
