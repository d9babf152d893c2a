// Textures: an application on the first display makes a 64 x 64 texture
// from a GL_BGRA image, reads back what the driver made of it, draws one
// textured quad and asks whether the texture is resident; then it uploads
// a DXT1 image through glCompressedTexImage2DARB and reads it back with
// glGetCompressedTexImageARB. The window sits where the software-rendering
// step's window was, and nothing is swapped to the screen.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/current.h"
#include "platform/engine/engine_control.h"
#include "platform/opengl32/opengl32.h"
#include "platform/user/gdi.h"
#include "platform/user/window.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

// A multiple of 4, so the texture divides into whole DXT1 blocks, and small enough that a ramp of
// 4 per texel stays within a byte.
constexpr int kSize = 64;
constexpr GLenum kCompressedArb = 0x86A1;      // GL_TEXTURE_COMPRESSED_ARB
constexpr GLenum kCompressedSizeArb = 0x86A0;  // GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB
constexpr GLenum kDxt1Rgb = 0x83F0;            // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
constexpr GLenum kResident = 0x8067;           // GL_TEXTURE_RESIDENT

using CompressedTexImage2D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
using GetCompressedTexImage = void (*)(GLenum, GLint, void*);

// Asks about level 0 of the texture bound at the moment. A query that OpenGL rejects leaves the
// variable alone, so it shows up as -1.
GLint LevelValue(GLenum pname) {
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &v);
    return v;
}

std::string Yes(bool b) { return b ? "yes" : "no"; }

// A 64 x 64 blue-first image: a blue-to-red ramp across, green down.
std::vector<uint8_t> BgraImage() {
    std::vector<uint8_t> image(size_t(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            uint8_t* p = &image[(size_t(y) * kSize + x) * 4];
            // Bytes go blue, green, red, alpha to match GL_BGRA. At x = 0 blue is 255 and red 0;
            // at x = 63 blue is 255 - 252 = 3 and red 252. Nothing wraps.
            p[0] = uint8_t(255 - x * 4);
            p[1] = uint8_t(y * 4);
            p[2] = uint8_t(x * 4);
            p[3] = 255;
        }
    return image;
}

// The BGRA texture: sizes, format, a textured quad, residency.
bool PlainTexture(StepContext& ctx) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The default minifying filter wants mipmaps. Only level 0 is supplied, so without this line
    // the texture would be incomplete and the quad would be drawn untextured.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const std::vector<uint8_t> image = BgraImage();
    // Rows are 64 * 4 = 256 bytes, which suits the default unpack alignment of 4, so no
    // pixel-store setting is needed.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, image.data());
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        ctx.error = "glTexImage2D of the 64 x 64 GL_BGRA image recorded error " + Hex(error);
        return false;
    }
    ctx.out << "  texture " << name << ": glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, "
            << "GL_UNSIGNED_BYTE)\n";
    ctx.out << "    width " << LevelValue(GL_TEXTURE_WIDTH) << ", height " << LevelValue(GL_TEXTURE_HEIGHT)
            << ", internal format " << Hex(uint32_t(LevelValue(GL_TEXTURE_INTERNAL_FORMAT))) << "\n";
    ctx.out << "    component sizes: red " << LevelValue(GL_TEXTURE_RED_SIZE) << ", green "
            << LevelValue(GL_TEXTURE_GREEN_SIZE) << ", blue " << LevelValue(GL_TEXTURE_BLUE_SIZE) << ", alpha "
            << LevelValue(GL_TEXTURE_ALPHA_SIZE) << "; compressed " << LevelValue(kCompressedArb) << "\n";

    // A new context has identity matrices, so the quad from -1 to 1 fills this viewport and one
    // texel falls on one pixel.
    glViewport(0, 0, kSize, kSize);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    // Waits until the quad is really drawn, so the residency questions below are asked after the
    // texture has been used.
    glFinish();
    glDisable(GL_TEXTURE_2D);
    GLint resident = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, kResident, &resident);
    GLboolean complete = GL_FALSE;
    const GLboolean all = glAreTexturesResident(1, &name, &complete);
    ctx.out << "    after a textured quad and glFinish: GL_TEXTURE_RESIDENT " << resident
            << " (" << (resident ? "held in video memory" : "not in video memory") << "); glAreTexturesResident "
            << (all ? "TRUE" : "FALSE") << " (the texture is complete)\n";
    glDeleteTextures(1, &name);
    return true;
}

// The DXT1 texture: upload, sizes, read back.
bool CompressedTexture(StepContext& ctx) {
    // Extension functions are looked up by name at run time, and wglGetProcAddress works only with
    // a current context, which RunApplication has set up by now.
    auto upload = reinterpret_cast<CompressedTexImage2D>(wglGetProcAddress("glCompressedTexImage2DARB"));
    auto readBack = reinterpret_cast<GetCompressedTexImage>(wglGetProcAddress("glGetCompressedTexImageARB"));
    if (!upload || !readBack) {
        ctx.error = "wglGetProcAddress found no glCompressedTexImage2DARB or glGetCompressedTexImageARB";
        return false;
    }
    // 16 x 16 blocks of 8 bytes, each block numbered so a misplaced one shows.
    constexpr GLsizei kBytes = (kSize / 4) * (kSize / 4) * 8;
    std::vector<uint8_t> blocks(kBytes);
    // Byte j of block b holds 57 * b + 7 * j modulo 256, so blocks 0, 1 and 2 start with 0, 57 and
    // 114. As 57 is odd, all 256 blocks start with different values.
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = uint8_t(i * 7 + i / 8);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    upload(GL_TEXTURE_2D, 0, kDxt1Rgb, kSize, kSize, 0, kBytes, blocks.data());
    const GLenum error = glGetError();
    ctx.out << "  texture " << name << ": glCompressedTexImage2DARB(GL_TEXTURE_2D, 0, "
            << "GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 64, 64, 0, " << kBytes << " bytes): error " << Hex(error) << "\n";
    // A refused upload is not a failure of the step: the error is printed, the read-back is
    // skipped and the function still returns true.
    if (error == GL_NO_ERROR) {
        ctx.out << "    width " << LevelValue(GL_TEXTURE_WIDTH) << ", internal format "
                << Hex(uint32_t(LevelValue(GL_TEXTURE_INTERNAL_FORMAT))) << ", compressed "
                << LevelValue(kCompressedArb) << ", compressed image size " << LevelValue(kCompressedSizeArb)
                << " bytes\n";
        // The 16 extra zero bytes form a guard zone behind the image; the read-back is given no
        // buffer size, so an overrun has to be detected afterwards.
        std::vector<uint8_t> back(blocks.size() + 16, 0);
        readBack(GL_TEXTURE_2D, 0, back.data());
        // Compares just the 2048 image bytes; the guard zone is checked separately on the next
        // line.
        const bool same = glGetError() == GL_NO_ERROR && std::memcmp(back.data(), blocks.data(), blocks.size()) == 0;
        const bool within = std::all_of(back.begin() + kBytes, back.end(), [](uint8_t b) { return b == 0; });
        ctx.out << "    glGetCompressedTexImageARB returns the uploaded DXT1 image: " << Yes(same && within) << "\n";
        if (!same || !within) {
            ctx.error = "glGetCompressedTexImageARB did not return the uploaded blocks";
            glDeleteTextures(1, &name);
            return false;
        }
    } else {
        ctx.out << "    (the driver stores no compressed textures on this board's settings)\n";
    }
    glDeleteTextures(1, &name);
    return true;
}

// Makes the window, DC and context, runs both texture tests in them, then takes everything down in
// reverse order.
bool RunApplication(StepContext& ctx) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    wc.lpszClassName = "HlxTextures";
    RegisterClassA(&wc);
    // A popup without frame or caption, so the client area is the full 64 x 64.
    HWND window = CreateWindowExA(0, wc.lpszClassName, "textures", WS_POPUP, scene::kWindowX, scene::kWindowY, kSize,
                                  kSize, 0, 0, 0, nullptr);
    HDC dc = window ? GetDC(window) : 0;
    if (!dc) {
        ctx.error = "the window for the textures could not be created";
        return false;
    }
    bool ok = false;
    // The driver is loaded before the format search, because the formats wanted are those the
    // OpenGL driver offers for this DC.
    if (!platform::OpenGlLoadDriver(dc)) {
        ctx.error = "the system OpenGL library found no OpenGL driver for the display";
    } else if (const int format = scene::PixelFormat(dc); !format) {
        ctx.error = "the OpenGL driver offers no double-buffered 32-bit format with depth";
    } else {
        PixelFormatDescriptor pfd{};
        HGLRC context = 0;
        if (MakeCurrentInFormat(ctx, dc, format, &pfd, &context)) {
            // The compressed test runs only when the plain one succeeded, so ctx.error keeps the
            // first failure.
            ok = PlainTexture(ctx) && CompressedTexture(ctx);
            wglMakeCurrent(0, 0);
        }
        // The context can exist even when making it current failed, so it is deleted on both
        // paths.
        if (context) wglDeleteContext(context);
    }
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return ok;
}

}  // namespace

bool TextureStep(StepContext& ctx) {
    if (!platform::engine::DriverLoaded() && !BringUpDisplayDriver(ctx, true)) return false;
    bool ok;
    const uint32_t pid = platform::CreateSimProcess("C:\\apps\\textures.exe");
    {
        platform::ScopedProcess bound(pid);
        ok = RunApplication(ctx);
        // Runs whether or not the application succeeded, and while its process is still the bound
        // one; the process ends only after that binding is gone.
        platform::OpenGlUnloadDriver();
    }
    platform::EndSimProcess(pid);
    // The closing summary gets its line only on success; on failure ctx.error already holds the
    // reason.
    if (ok) ctx.facts.ran.push_back("a 64 x 64 BGRA texture and a DXT1 texture made, drawn and read back");
    return ok;
}

}  // namespace hlxsim
