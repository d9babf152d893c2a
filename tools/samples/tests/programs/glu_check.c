/*
 * A GLU program for the samples' tests: it prints the matrices GLU's calls
 * leave (read back with glGetFloatv), what gluBuild2DMipmaps made and
 * gluErrorString's text, draws a white gluSphere in the middle of its window
 * on black and swaps, and names every OpenGL library loaded in the process.
 */
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
#include <string.h>

#include <hlxwin32.h>

#include <GL/gl.h>
#include <GL/glu.h>

static void PrintMatrix(const char* what, GLenum which) {
    GLfloat m[16];
    int i;
    glGetFloatv(which, m);
    printf("%s:", what);
    for (i = 0; i < 16; ++i) printf(" %.9g", m[i]);
    printf("\n");
}

/* Every loaded OpenGL library (libGL*, libOpenGL*; GLU's own is libGLU). */
static int NameGlLibrary(struct dl_phdr_info* info, size_t size, void* data) {
    const char* slash = strrchr(info->dlpi_name, '/');
    const char* name = slash ? slash + 1 : info->dlpi_name;
    (void)size;
    (void)data;
    if ((strncmp(name, "libGL", 5) == 0 && strncmp(name, "libGLU", 6) != 0) || strncmp(name, "libOpenGL", 9) == 0)
        printf("loaded: %s\n", info->dlpi_name);
    return 0;
}

int main(void) {
    WNDCLASSA wc;
    PIXELFORMATDESCRIPTOR pfd;
    HWND window;
    HDC dc;
    HGLRC context;
    GLubyte image[4][8][4];
    GLubyte rgb[3][5][3];
    GLint width = 0, height = 0, levels = 0;
    GLUquadric* quadric;
    int format;

    memset(&wc, 0, sizeof wc);
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "GluCheck";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "GluCheck", "GLU", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, NULL, NULL, NULL, NULL);
    dc = GetDC(window);
    memset(&pfd, 0, sizeof pfd);
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    format = ChoosePixelFormat(dc, &pfd);
    if (!format || !SetPixelFormat(dc, format, &pfd)) return 1;
    context = wglCreateContext(dc);
    if (!context || !wglMakeCurrent(dc, context)) return 1;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 4.0 / 3.0, 1.0, 100.0);
    PrintMatrix("perspective", GL_PROJECTION_MATRIX);
    glLoadIdentity();
    gluOrtho2D(0.0, 640.0, 0.0, 480.0);
    PrintMatrix("ortho2d", GL_PROJECTION_MATRIX);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    PrintMatrix("lookat", GL_MODELVIEW_MATRIX);
    printf("glGetError after the matrices: 0x%x\n", (unsigned)glGetError());

    memset(image, 0x80, sizeof image);
    printf("gluBuild2DMipmaps: %d\n",
           gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, 8, 4, GL_BGRA, GL_UNSIGNED_BYTE, image));
    printf("glGetError after the mipmaps: 0x%x\n", (unsigned)glGetError());
    for (levels = 0; levels < 8; ++levels) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, levels, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, levels, GL_TEXTURE_HEIGHT, &height);
        if (!width) break;
        printf("level %d: %d x %d\n", levels, width, height);
    }
    printf("glGetError after the levels: 0x%x\n", (unsigned)glGetError());

    /* Three bytes a pixel, rows not a multiple of four bytes long, a size
       GLU scales to powers of two: the driver converts each level into the
       layout the texture keeps. */
    memset(rgb, 0x40, sizeof rgb);
    printf("gluBuild2DMipmaps GL_RGB: %d\n",
           gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, 5, 3, GL_RGB, GL_UNSIGNED_BYTE, rgb));
    printf("glGetError after the RGB mipmaps: 0x%x\n", (unsigned)glGetError());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    for (levels = 0; levels < 8; ++levels) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, levels, GL_TEXTURE_WIDTH, &width);
        if (!width) break;
    }
    printf("RGB levels: %d, internal format 0x%x\n", levels, (unsigned)format);
    printf("gluErrorString(GL_INVALID_ENUM): %s\n", (const char*)gluErrorString(GL_INVALID_ENUM));

    /* A white sphere filling the middle of the window, on black. */
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 640.0 / 480.0, 1.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glColor3f(1.0f, 1.0f, 1.0f);
    quadric = gluNewQuadric();
    gluSphere(quadric, 1.0, 24, 16);
    gluDeleteQuadric(quadric);
    printf("glGetError after the sphere: 0x%x\n", (unsigned)glGetError());
    printf("SwapBuffers: %s\n", SwapBuffers(dc) ? "TRUE" : "FALSE");
    printf("glGetError: 0x%x\n", (unsigned)glGetError());

    dl_iterate_phdr(NameGlLibrary, NULL);
    wglMakeCurrent(NULL, NULL);
    wglDeleteContext(context);
    return 0;
}
