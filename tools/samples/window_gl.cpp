// window_gl: a Win32 OpenGL program as it is written in C++. The window is
// an object: CreateWindowExA's last argument carries it to WM_CREATE, which
// keeps it in the window's user data, so the window procedure and the timer
// procedure find it from the handle they are given. A timer draws each frame
// of a turning, smooth-shaded square and swaps; absent handles are written
// as C++ programs write them (nullptr, NULL or 0).
//
// It ends when its window is closed: after 90 frames it destroys the window
// itself, earlier when HLX_FRAMES asks the workstation to close it.
//
// Exit status: 0 when it ran and GL reported no error, 1 when a step failed
// (it says which on standard error).
#include <cstdio>

#include <hlxwin32.h>

#include <GL/gl.h>

namespace {

constexpr char kClassName[] = "WindowGL";
constexpr int kFrames = 90;
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kFrameMs = 16;

bool Fail(const char* step) {
    std::fprintf(stderr, "window_gl: %s failed (error %u)\n", step, static_cast<unsigned>(GetLastError()));
    return false;
}

class GlWindow {
public:
    GlWindow() = default;
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    // Registers the class, creates the window with its context current, and
    // starts the frames; false when a step failed.
    bool Open(HINSTANCE instance, int x, int y, int width, int height);
    // Takes messages until the window is gone.
    void Run();

    int frames() const { return frames_; }
    int width() const { return width_; }
    int height() const { return height_; }
    GLenum error() const { return error_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void CALLBACK Tick(HWND window, UINT message, UINT_PTR id, DWORD time);
    static GlWindow* Of(HWND window) { return reinterpret_cast<GlWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

    bool MakeContext();
    void Resize(int width, int height);
    void Draw();
    void Close();

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    int width_ = 1, height_ = 1, frames_ = 0;
    GLenum error_ = GL_NO_ERROR;
};

bool GlWindow::Open(HINSTANCE instance, int x, int y, int width, int height) {
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = &GlWindow::Procedure;
    wc.hInstance = instance;
    wc.hbrBackground = NULL;  // OpenGL paints the whole client area
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc)) return Fail("RegisterClassA");
    // No parent, no menu; WM_CREATE sets window_.
    if (!CreateWindowExA(0, kClassName, "Window, OpenGL", WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                         instance, this))
        return Fail("CreateWindowExA");
    if (!MakeContext()) return false;
    // Shown once the context is current: the first WM_SIZE sets the view.
    ShowWindow(window_, SW_SHOW);
    if (!SetTimer(window_, kFrameTimer, kFrameMs, &GlWindow::Tick)) return Fail("SetTimer");
    return true;
}

bool GlWindow::MakeContext() {
    dc_ = GetDC(window_);
    if (!dc_) return Fail("GetDC");
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    const int format = ChoosePixelFormat(dc_, &pfd);
    if (!format || !SetPixelFormat(dc_, format, &pfd)) return Fail("SetPixelFormat");
    context_ = wglCreateContext(dc_);
    if (!context_ || !wglMakeCurrent(dc_, context_)) return Fail("wglMakeCurrent");
    glShadeModel(GL_SMOOTH);
    return true;
}

void GlWindow::Run() {
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

LRESULT CALLBACK GlWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        auto* self = static_cast<GlWindow*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        std::printf("window_gl: WM_CREATE: \"%s\" of class %s, %d x %d at (%d, %d), %s\n", create->lpszName,
                    create->lpszClass, create->cx, create->cy, create->x, create->y,
                    !create->hwndParent && create->hInstance == GetModuleHandleA(nullptr)
                        ? "top-level, the program's own instance"
                        : "not as created");
        return 0;
    }
    GlWindow* self = Of(window);
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_SIZE:
        // Sent before the context is current too (creation); the size is kept.
        self->Resize(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_DESTROY:
        self->Close();
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void CALLBACK GlWindow::Tick(HWND window, UINT, UINT_PTR, DWORD) {
    GlWindow* self = Of(window);
    if (!self || !self->context_) return;
    self->Draw();
    if (self->frames_ == kFrames) DestroyWindow(window);
}

void GlWindow::Resize(int width, int height) {
    width_ = width > 0 ? width : 1;
    height_ = height > 0 ? height : 1;
    if (!context_) return;
    glViewport(0, 0, width_, height_);
    // Square pixels: the wider side sees more.
    const double aspect = static_cast<double>(width_) / height_;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-aspect, aspect, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
}

void GlWindow::Draw() {
    glClearColor(0.1f, 0.3f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    glRotatef(static_cast<GLfloat>(frames_ * 4), 0.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glColor3f(1.0f, 0.3f, 0.2f);
    glVertex2f(-0.6f, -0.6f);
    glColor3f(1.0f, 0.9f, 0.2f);
    glVertex2f(0.6f, -0.6f);
    glColor3f(0.2f, 0.6f, 1.0f);
    glVertex2f(0.6f, 0.6f);
    glColor3f(0.8f, 0.3f, 1.0f);
    glVertex2f(-0.6f, 0.6f);
    glEnd();
    SwapBuffers(dc_);
    if (error_ == GL_NO_ERROR) error_ = glGetError();
    ++frames_;
}

// The context and the DC go with the window.
void GlWindow::Close() {
    if (!context_) return;
    wglMakeCurrent(0, 0);
    wglDeleteContext(context_);
    ReleaseDC(window_, dc_);
    context_ = nullptr;
    dc_ = nullptr;
}

}  // namespace

int main() {
    GlWindow window;
    if (!window.Open(GetModuleHandleA(nullptr), 60, 40, 400, 300)) return 1;
    window.Run();
    std::printf("window_gl: %d frames drawn in a %d x %d window\n", window.frames(), window.width(), window.height());
    if (window.error() != GL_NO_ERROR) {
        std::fprintf(stderr, "window_gl: GL error 0x%x\n", static_cast<unsigned>(window.error()));
        return 1;
    }
    return 0;
}
