/*
 * spin_gl: a lit, depth-tested object made of GLU quadrics (a sphere on an
 * axle with a ring around it) spinning in a window, over an ordinary message
 * loop. WM_SIZE sets the viewport and the perspective; each pass of the loop
 * handles the waiting messages, draws a frame and swaps.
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

static int g_width = 1, g_height = 1;
static GLUquadric* g_quadric = NULL;

static int Fail(const char* step) {
    fprintf(stderr, "spin_gl: %s failed (error %u)\n", step, (unsigned)GetLastError());
    return 1;
}

/* The viewport and a 45-degree perspective over the whole client area. */
static void Reshape(int width, int height) {
    g_width = width > 0 ? width : 1;
    g_height = height > 0 ? height : 1;
    glViewport(0, 0, g_width, g_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, (double)g_width / (double)g_height, 1.0, 20.0);
    glMatrixMode(GL_MODELVIEW);
}

static void SetUpScene(void) {
    static const GLfloat lightPosition[4] = {2.0f, 3.0f, 4.0f, 0.0f};
    static const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const GLfloat ambient[4] = {0.2f, 0.2f, 0.25f, 1.0f};
    glClearColor(0.05f, 0.05f, 0.15f, 1.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    /* The ring is seen from above and below: both faces are lit. */
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    g_quadric = gluNewQuadric();
    gluQuadricNormals(g_quadric, GLU_SMOOTH);
}

static void DrawFrame(int frame) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    gluLookAt(0.0, 1.5, 5.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    glRotatef((GLfloat)(frame * 3), 0.0f, 1.0f, 0.0f);
    glRotatef(20.0f, 0.0f, 0.0f, 1.0f);

    glColor3f(0.9f, 0.5f, 0.2f);
    gluSphere(g_quadric, 0.8, 32, 24);

    /* The axle: a cylinder along y, through the sphere. */
    glPushMatrix();
    glColor3f(0.7f, 0.7f, 0.75f);
    glTranslatef(0.0f, -1.4f, 0.0f);
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    gluCylinder(g_quadric, 0.08, 0.08, 2.8, 16, 1);
    glPopMatrix();

    /* The ring: a flat disk with a hole. */
    glPushMatrix();
    glColor3f(0.3f, 0.6f, 0.9f);
    glRotatef(-80.0f, 1.0f, 0.0f, 0.0f);
    gluDisk(g_quadric, 1.1, 1.6, 48, 2);
    glPopMatrix();
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        /* Sent before a context is current too (creation); the size is kept. */
        g_width = LOWORD(lParam);
        g_height = HIWORD(lParam);
        if (wglGetCurrentContext()) Reshape(g_width, g_height);
        return 0;
    case WM_DESTROY:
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
    HDC dc;
    HGLRC context;
    MSG msg;
    int format, frame = 0, running = 1;
    GLenum error = GL_NO_ERROR;

    memset(&wc, 0, sizeof wc);
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "SpinGL";
    if (!RegisterClassA(&wc)) return Fail("RegisterClassA");
    window = CreateWindowExA(0, "SpinGL", "Spinning quadrics", WS_OVERLAPPEDWINDOW, 100, 80, 640, 480, NULL,
                             NULL, wc.hInstance, NULL);
    if (!window) return Fail("CreateWindowExA");
    dc = GetDC(window);

    memset(&pfd, 0, sizeof pfd);
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    format = ChoosePixelFormat(dc, &pfd);
    if (!format || !SetPixelFormat(dc, format, &pfd)) return Fail("SetPixelFormat");
    context = wglCreateContext(dc);
    if (!context || !wglMakeCurrent(dc, context)) return Fail("wglMakeCurrent");
    SetUpScene();

    /* Shown once the context is current: the first WM_SIZE sets the view. */
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);

    while (running) {
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                running = 0;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (!running) break;
        DrawFrame(frame);
        SwapBuffers(dc);
        if (error == GL_NO_ERROR) error = glGetError();
        if (++frame == FRAMES) PostMessageA(window, WM_CLOSE, 0, 0);
    }

    printf("spin_gl: %d frames drawn in a %d x %d window\n", frame, g_width, g_height);
    gluDeleteQuadric(g_quadric);
    wglMakeCurrent(NULL, NULL);
    wglDeleteContext(context);
    if (error != GL_NO_ERROR) {
        fprintf(stderr, "spin_gl: GL error 0x%x (%s)\n", (unsigned)error, (const char*)gluErrorString(error));
        return 1;
    }
    return 0;
}
