// The application library's libOpenGL.so.0. Libraries built for the host's
// OpenGL, such as GLU, name libOpenGL.so.0 as a dependency; a program linked
// with the application library already has this one loaded under that name,
// so the host's is never loaded and every gl* call of such a library reaches
// the workstation's gl* functions (the platform's exports, found first).
//
// Beyond OpenGL 1.1, GLU calls glTexImage3D (gluBuild3DMipmaps); it is
// answered here through wglGetProcAddress, as a program would reach it.
#include <cstdint>

#include "platform/opengl32/opengl32.h"

extern "C" {

// Referenced by the start object, so a linker dropping unused libraries
// keeps this one among the program's dependencies.
__attribute__((visibility("default"))) extern const int hlxOpenGlLibrary = 1;

__attribute__((visibility("default"))) void glTexImage3D(uint32_t target, int32_t level, int32_t internalFormat,
                                                         int32_t width, int32_t height, int32_t depth, int32_t border,
                                                         uint32_t format, uint32_t type, const void* pixels) {
    using TexImage3D = void (*)(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                                const void*);
    // The current context's driver answers; without one the call does nothing,
    // as any GL call without a context.
    if (const auto proc = reinterpret_cast<TexImage3D>(wglGetProcAddress("glTexImage3D")))
        proc(target, level, internalFormat, width, height, depth, border, format, type, pixels);
}
}
