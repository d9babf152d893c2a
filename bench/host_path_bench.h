// What the host-path benchmarks share: a host-path context of ours (the
// fast paths off) on a 1024 x 768 window whose back and depth buffers are
// host memory at 16 or 32 bits, and an independent software OpenGL (OSMesa)
// at the same size and depth, each reached through a table of gl* calls.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/osmesa_gl.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/options.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/host_buffers.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_thread.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_machine.h"
#include "tools/reference/gl_calls.h"

namespace hostbench {

constexpr int kWidth = 1024, kHeight = 768;

// One host-path context of ours on a window of the surface's size, its back
// and depth buffers replaced by host memory of the chosen colour depth.
struct OurContext {
    HWND window = 0;
    HDC dc = 0;
    RenderingContextRecord record{};
    int bits = 0;
    const uint8_t* back = nullptr;  // the storage installed, to notice a replacement
    bool ready = false;

    GLContext* context() { return record.glContext; }
};

// The machine and our two contexts: SSE forms allowed (the default), and
// plain forms only (the private SSE word cleared when it was built).
class Ours {
public:
    Ours() : fake_(std::make_unique<hlxtest::FakeEscapeService>()) {
        fake_->autoComplete = true;
        icdDllMain(1, kDllProcessAttach, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
        wc.lpszClassName = "SwBench";
        RegisterClassA(&wc);
        const std::string key = fake_->registryPath + "\\OpenGL\\Private";
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, optname::kFastPathsOff, 1);
        Build(sse_);
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, optname::kCpuSse, 0);
        Build(plain_);
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, key);
    }
    // Makes the context current with host buffers of `bits`; null when it
    // cannot be had.
    GLContext* Use(bool sse, int bits) {
        OurContext& o = sse ? sse_ : plain_;
        if (!o.ready) return nullptr;
        GLContext* c = o.context();
        if (current_ != &o) {
            if (current_) current_->context()->procs.loseCurrentProc(current_->context(), false);
            current_ = nullptr;
            if (!c->procs.makeCurrentProc(c)) return nullptr;
            current_ = &o;
            platform::SetGlThreadDispatch(c->currentDispatch);
        }
        DrawablePrivate* d = c->drawable;
        if (o.bits != bits || d->back->address != o.back) {
            if (!HostBuffers(c, bits)) return nullptr;
            o.bits = bits;
            o.back = d->back->address;
        }
        return c;
    }

private:
    void Build(OurContext& o) {
        o.window = CreateWindowExA(0, "SwBench", "", WS_POPUP, 0, 0, kWidth, kHeight, 0, 0, 0, nullptr);
        o.dc = GetDC(o.window);
        o.record.dc = o.dc;
        o.record.window = o.window;
        o.record.ownerThread = -1;
        const int32_t count = icdDescribePixelFormat(o.dc, nullptr, -1);
        for (int32_t i = 0; i < count; ++i) {
            icdDescribePixelFormat(o.dc, &o.record.pfd, i);
            if ((o.record.pfd.dwFlags & PFD_DOUBLEBUFFER) && o.record.pfd.cColorBits == 32 && o.record.pfd.cDepthBits >= 24)
                break;
        }
        if (!icdCreateBackendContext(&o.record)) return;
        o.record.drawable = icdCreateDrawable(o.dc, o.window, o.record.pixelFormatRecord);
        o.ready = o.record.drawable != nullptr;
    }
    // The back buffer at `bits` (5:6:5 or xRGB) and a 24-bit depth buffer in
    // host memory, with the shipped driver's glClear and array draws (this
    // program links the test build, whose stand-ins record instead).
    static bool HostBuffers(GLContext* c, int bits) {
        DrawablePrivate* d = c->drawable;
        PixelFormatRecord& f = c->formatRecord;
        f.colorBits = bits;
        if (bits == 16) f.redMask = 0xF800, f.greenMask = 0x07E0, f.blueMask = 0x001F;
        else f.redMask = 0xFF0000, f.greenMask = 0xFF00, f.blueMask = 0xFF;
        f.alphaMask = 0;
        for (DrawableBuffer* b : {d->back, d->depth})
            if (b->ownStorage && b->address) icdFreeHostBuffer(b, d);
        return hlxtest::UseHostBuffers(c, bits, kWidth, kHeight);
    }

    platform::testing::TestMachine machine_;
    std::unique_ptr<hlxtest::FakeEscapeService> fake_;
    OurContext sse_, plain_;
    OurContext* current_ = nullptr;
};

inline Ours& OurSide() {
    static Ours o;
    return o;
}

// The reference at each depth, opened once.
inline hlxref::ReferenceGl* Reference(int bits) {
    static hlxref::ReferenceGl ref16, ref32;
    static bool opened16 = ref16.Open(kWidth, kHeight, 16), opened32 = ref32.Open(kWidth, kHeight, 32);
    hlxref::ReferenceGl& r = bits == 16 ? ref16 : ref32;
    (void)opened16, (void)opened32;
    return r.ready() && r.MakeCurrent() ? &r : nullptr;
}

// The second reference, the same library on its plain (non-compiling)
// rasteriser, softpipe, at each depth, opened once.
inline hlxref::ReferenceGl* SoftpipeReference(int bits) {
    static hlxref::ReferenceGl ref16, ref32;
    static bool opened16 = ref16.Open(kWidth, kHeight, 16, "softpipe"),
                opened32 = ref32.Open(kWidth, kHeight, 32, "softpipe");
    hlxref::ReferenceGl& r = bits == 16 ? ref16 : ref32;
    (void)opened16, (void)opened32;
    return r.ready() && r.MakeCurrent() ? &r : nullptr;
}

enum Side { kOursSse, kOursPlain, kReference, kSoftpipe };

// A reference side's context, current at `bits`; null when it cannot be had.
inline hlxref::ReferenceGl* ReferenceOf(Side side, int bits) {
    return side == kSoftpipe ? SoftpipeReference(bits) : Reference(bits);
}

// The calls of a side, with its context current at `bits`; null (the
// benchmark skipped, saying why) when the side is not available.
inline const hlxref::GlCalls* Calls(benchmark::State& state, Side side, int bits) {
    if (side == kReference || side == kSoftpipe) {
        if (hlxref::ReferenceGl* r = ReferenceOf(side, bits)) return &r->gl();
        state.SkipWithError(side == kSoftpipe ? "no softpipe reference (OSMesa without it)"
                                              : "no reference OpenGL (OSMesa) installed");
        return nullptr;
    }
    if (OurSide().Use(side == kOursSse, bits)) return &hlxref::ExportCalls();
    state.SkipWithError("no host-path context");
    return nullptr;
}

// Pixel-exact window coordinates over the whole surface.
inline void Ortho(const hlxref::GlCalls& gl) { hlxref::WindowOrtho(gl, kWidth, kHeight); }

// The state every scene starts from: what the others turned on is off.
inline void Plain(const hlxref::GlCalls& gl) {
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_LIGHTING);
    gl.Disable(GL_DITHER);
    for (GLenum l = GL_LIGHT0; l < GL_LIGHT0 + 8; ++l) gl.Disable(l);
    gl.ShadeModel(GL_SMOOTH);
    gl.ClearColor(0.1f, 0.1f, 0.2f, 0.0f);
    gl.ClearDepth(1.0);
    Ortho(gl);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Registers `body` for our side and the reference under one family name.
template <typename F, typename... A>
inline void Pair(const std::string& family, F body, A... args) {
    benchmark::RegisterBenchmark((family + "/ours").c_str(), body, kOursSse, args...);
    benchmark::RegisterBenchmark((family + "/reference").c_str(), body, kReference, args...);
}

// The same, with softpipe as a second reference ("<family>/softpipe").
template <typename F, typename... A>
inline void PairAndSoftpipe(const std::string& family, F body, A... args) {
    Pair(family, body, args...);
    benchmark::RegisterBenchmark((family + "/softpipe").c_str(), body, kSoftpipe, args...);
}

}  // namespace hostbench
