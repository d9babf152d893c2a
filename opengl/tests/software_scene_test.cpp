// The main job's software-rendering scene drawn two ways by the driver with
// its fast paths off: into a 32 bpp drawable kept in host memory, and as an
// application draws it on the simulated board (video-memory buffers,
// SwapBuffers, the primary surface). The window on the primary equals the
// host surface pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/options.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/array_draw.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/tests/host_buffers.h"
#include "opengl/tests/wgl_window_fixture.h"
#include "platform/registry/registry.h"
#include "tools/hlxsim/software_scene.h"

namespace {

namespace scene = hlxsim::scene;

// The public option that offers PN triangles on the default board, set on
// both sides as the main job's step sets it.
constexpr char kCurvedSurfaces[] = "OGLCurvexMode";

// xRGB words, top row first.
using Picture = std::vector<uint32_t>;

// The scene as an application draws it through the system OpenGL library.
class OnTheBoard : public hlxtest::WglWindowTest {
public:
    Picture Run() {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake_.registryPath + "\\OpenGL\\Private", optname::kFastPathsOff, 1);
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake_.registryPath + "\\OpenGL", kCurvedSurfaces, 1);
        SetUp();
        Picture p;
        if (!HasFailure() && Draw()) p = Window();
        TearDown();
        return p;
    }

private:
    void TestBody() override {}
    bool Draw() {
        EXPECT_EQ(scene::PixelFormat(dc_), GetPixelFormat(dc_)) << "the fixture's format is the scene's";
        if (!wglMakeCurrent(dc_, context_)) return false;
        scene::Draw();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return SwapBuffers(dc_) != 0;
    }
    Picture Window() {
        const auto* primary = fake_.block(0);
        Picture p;
        if (!primary) return p;
        for (int y = 0; y < scene::kHeight; ++y) {
            const uint8_t* row = Ulong32ToPtr<uint8_t>(primary->reply.clientAddress) + static_cast<size_t>(y) * primary->reply.pitch;
            for (int x = 0; x < scene::kWidth; ++x) {
                uint32_t v;
                std::memcpy(&v, row + x * 4, 4);
                p.push_back(v & 0xFFFFFF);
            }
        }
        return p;
    }
};

// The same scene on a drawable whose back and depth buffers are host memory.
class OnAHostSurface : public hlxtest::HostPathTest {
public:
    Picture Run() {
        SetUp();
        Picture p;
        if (!HasFailure() && Start()) {
            // The fixture's context is not reached through the system
            // library's proc lookup: the driver's own table hands out the
            // entry the application gets from wglGetProcAddress.
            const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
            EXPECT_TRUE(extensions && std::strstr(extensions, "GL_KVL_pn_triangles"));
            scene::Draw(hlxref::ExportCalls(), reinterpret_cast<scene::PnTrianglesi>(icdLookupProc("glPNTrianglesiKVL")));
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            p = Back();
        }
        TearDown();
        return p;
    }

private:
    void TestBody() override {}
    bool Start() {
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, privateKey());
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, privateKey(), optname::kFastPathsOff, 1);
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake().registryPath + "\\OpenGL", kCurvedSurfaces, 1);
        if (!Build() || !MakeCurrent()) return false;
        GLContext* c = context();
        EXPECT_EQ(c->formatRecord.colorBits, 32);
        if (!hlxtest::UseHostBuffers(c, 32, scene::kWidth, scene::kHeight)) return false;
        platform::SetGlThreadDispatch(c->currentDispatch);
        return true;
    }
    Picture Back() {
        const DrawableBuffer* b = context()->drawable->back;
        Picture p;
        for (int y = 0; y < scene::kHeight; ++y)
            for (int x = 0; x < scene::kWidth; ++x) {
                uint32_t v;
                std::memcpy(&v, b->address + (static_cast<size_t>(y) * b->pitchPixels + x) * 4, 4);
                p.push_back(v & 0xFFFFFF);
            }
        return p;
    }
};

TEST(SoftwareScene, TheBoardsWindowEqualsTheHostSurface) {
    const Picture host = OnAHostSurface().Run();
    const Picture board = OnTheBoard().Run();
    ASSERT_EQ(host.size(), static_cast<size_t>(scene::kWidth * scene::kHeight));
    ASSERT_EQ(board.size(), host.size());
    size_t differing = 0;
    for (size_t i = 0; i < host.size(); ++i) {
        if (host[i] == board[i]) continue;
        if (++differing <= 5)
            ADD_FAILURE() << "pixel (" << i % scene::kWidth << ", " << i / scene::kWidth << "): host " << std::hex
                          << host[i] << ", board " << board[i];
    }
    EXPECT_EQ(differing, 0u);
    // The scene did draw: the clear colour is not everywhere.
    size_t cleared = 0;
    for (uint32_t v : host) cleared += v == host[0];
    EXPECT_LT(cleared, host.size() * 9 / 10);
}

}  // namespace
