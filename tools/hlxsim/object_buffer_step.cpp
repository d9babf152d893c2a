// Object buffers: with the OpenGL driver's fast paths off, an application
// keeps a triangle strip's vertices in an object buffer, draws the strip
// from it through glArrayObjectKVL, sends a timestamp after the draw and
// waits on it, then asks the buffer's size (rounded up to the driver's
// 4096-byte blocks) and reads two pixels back. Nothing is swapped to the
// screen: the window sits where the software-rendering step's window was.
#include <string>

#include "include/gl_kvl.h"
#include "platform/opengl32/opengl32.h"
#include "tools/hlxsim/gl_window.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

constexpr int kSize = 64;
constexpr GLsizei kBufferBytes = 100;

using NewObjectBuffer = GLuint (*)(GLsizei, const GLvoid*, GLenum);
using DeleteObjectBuffer = void (*)(GLuint);
using GetObjectBufferiv = void (*)(GLuint, GLenum, GLint*);
using ArrayObject = void (*)(GLenum, GLint, GLenum, GLsizei, GLuint, GLuint);
using NewTimestamp = void (*)(GLuint*);
using TimestampCall = void (*)(GLuint);

struct Entries {
    NewObjectBuffer newBuffer;
    DeleteObjectBuffer deleteBuffer;
    GetObjectBufferiv getBuffer;
    ArrayObject arrayObject;
    NewTimestamp newTimestamp;
    TimestampCall sendTimestamp, waitTimestamp, deleteTimestamp;
};

bool Find(StepContext& ctx, Entries* e) {
    *e = Entries{GlProc<NewObjectBuffer>("glNewObjectBufferKVL"), GlProc<DeleteObjectBuffer>("glDeleteObjectBufferKVL"),
                 GlProc<GetObjectBufferiv>("glGetObjectBufferivKVL"), GlProc<ArrayObject>("glArrayObjectKVL"),
                 GlProc<NewTimestamp>("glNewTimestampKVL"), GlProc<TimestampCall>("glSendTimestampKVL"),
                 GlProc<TimestampCall>("glWaitTimestampKVL"), GlProc<TimestampCall>("glDeleteTimestampKVL")};
    if (e->newBuffer && e->deleteBuffer && e->getBuffer && e->arrayObject && e->newTimestamp && e->sendTimestamp &&
        e->waitTimestamp && e->deleteTimestamp)
        return true;
    ctx.error = "wglGetProcAddress found no object-buffer or timestamp entries";
    return false;
}

std::string Pixel(int x, int y) {
    GLubyte p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

// The strip: a square over the middle half of the window, in the first 32
// bytes of the 100-byte buffer.
bool Draw(StepContext& ctx, const Entries& e) {
    GLfloat data[kBufferBytes / sizeof(GLfloat)] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    const GLuint buffer = e.newBuffer(kBufferBytes, data, GL_STATIC_KVL);
    if (!buffer) {
        ctx.error = "glNewObjectBufferKVL of 100 bytes gave no buffer (error " + Hex(glGetError()) + ")";
        return false;
    }
    ctx.out << "  buffer " << buffer << ": glNewObjectBufferKVL(100 bytes, GL_STATIC_KVL) holding a 4-vertex strip\n";
    glViewport(0, 0, kSize, kSize);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0.0f, 1.0f, 0.0f);
    e.arrayObject(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, buffer, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    GLuint stamp = 0;
    e.newTimestamp(&stamp);
    e.sendTimestamp(stamp);
    e.waitTimestamp(stamp);
    ctx.out << "  glArrayObjectKVL(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, buffer, 0), glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);\n"
            << "  a timestamp sent after the draw and waited on\n";
    GLint size = -1;
    e.getBuffer(buffer, GL_OBJECT_BUFFER_SIZE_KVL, &size);
    ctx.out << "  GL_OBJECT_BUFFER_SIZE_KVL: " << size << "\n";
    ctx.out << "  pixels (red, green, blue): centre " << Pixel(kSize / 2, kSize / 2) << ", corner " << Pixel(2, 2)
            << "\n";
    e.deleteTimestamp(stamp);
    e.deleteBuffer(buffer);
    const GLenum error = glGetError();
    ctx.out << "  glGetError: " << Hex(error) << "\n";
    if (error != GL_NO_ERROR) {
        ctx.error = "the object-buffer calls recorded error " + Hex(error);
        return false;
    }
    return true;
}

}  // namespace

bool ObjectBufferStep(StepContext& ctx) {
    const GlWindowPlace place{"HlxObjectBuffers", "object buffers", scene::kWindowX, scene::kWindowY, kSize, kSize};
    const bool ok =
        RunGlApplication(ctx, "C:\\apps\\buffers.exe", place, [&](HDC, int, const PixelFormatDescriptor&, HGLRC) {
            Entries e{};
            return Find(ctx, &e) && Draw(ctx, e);
        });
    if (ok) ctx.facts.ran.push_back("a triangle strip drawn from an object buffer, waited on through a timestamp");
    return ok;
}

}  // namespace hlxsim
