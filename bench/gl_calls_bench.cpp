// GL state calls as an application makes them, through the system library's
// gl* functions and through the driver's own exported stubs, beside the same
// calls into an independent software OpenGL (OSMesa) when it is installed:
// the reference is loaded at run time, only here, and never linked.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "bench/gl_current.h"
#include "bench/ratio_table.h"
#include "opengl/dispatch/entry_stubs.h"
#include "platform/opengl32/gl_exports.h"

#if defined(HLX_OSMESA_LIBRARY)
#include <GL/osmesa.h>
#endif

namespace {

// The calls measured, reached through pointers on every side alike.
struct GlProcs {
    void (*color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (*enable)(GLenum);
    void (*disable)(GLenum);
    void (*lineWidth)(GLfloat);
    void (*getIntegerv)(GLenum, GLint*);
    void (*translatef)(GLfloat, GLfloat, GLfloat);
    void (*loadIdentity)();
};

// Ours through the system library's exports (an application's import table).
const GlProcs kExports = {glColor4f, glEnable, glDisable, glLineWidth, glGetIntegerv, glTranslatef, glLoadIdentity};

template <typename P>
P Stub(uint32_t slot) {
    return reinterpret_cast<P>(dispEntryStub(slot));
}

// Ours through the driver's exported stubs (the path of a program that binds
// the driver's names directly, and of every extension pointer).
GlProcs DriverStubs() {
    return {Stub<decltype(GlProcs::color4f)>(kSlot_Color4f), Stub<decltype(GlProcs::enable)>(kSlot_Enable),
            Stub<decltype(GlProcs::disable)>(kSlot_Disable), Stub<decltype(GlProcs::lineWidth)>(kSlot_LineWidth),
            Stub<decltype(GlProcs::getIntegerv)>(kSlot_GetIntegerv),
            Stub<decltype(GlProcs::translatef)>(kSlot_Translatef),
            Stub<decltype(GlProcs::loadIdentity)>(kSlot_LoadIdentity)};
}

// The reference: a current OSMesa context and its entry points, or nothing
// when the library is absent.
struct Reference {
    Reference() {
#if defined(HLX_OSMESA_LIBRARY)
        // Its own symbols first: the program's gl* names are ours.
        lib = dlopen(HLX_OSMESA_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!lib) {
            std::fprintf(stderr, "reference not loaded: %s\n", dlerror());
            return;
        }
        auto create = reinterpret_cast<decltype(&OSMesaCreateContextExt)>(dlsym(lib, "OSMesaCreateContextExt"));
        auto makeCurrent = reinterpret_cast<decltype(&OSMesaMakeCurrent)>(dlsym(lib, "OSMesaMakeCurrent"));
        auto proc = reinterpret_cast<decltype(&OSMesaGetProcAddress)>(dlsym(lib, "OSMesaGetProcAddress"));
        if (!create || !makeCurrent || !proc) return;
        OSMesaContext context = create(OSMESA_RGBA, 24, 8, 0, nullptr);
        if (!context || !makeCurrent(context, buffer, GL_UNSIGNED_BYTE, 64, 64)) return;
        auto get = [&](auto& out, const char* name) {
            out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(proc(name));
        };
        get(procs.color4f, "glColor4f");
        get(procs.enable, "glEnable");
        get(procs.disable, "glDisable");
        get(procs.lineWidth, "glLineWidth");
        get(procs.getIntegerv, "glGetIntegerv");
        get(procs.translatef, "glTranslatef");
        get(procs.loadIdentity, "glLoadIdentity");
        ready = procs.color4f && procs.enable && procs.disable && procs.lineWidth && procs.getIntegerv &&
                procs.translatef && procs.loadIdentity;
#endif
    }
    void* lib = nullptr;
    uint32_t buffer[64 * 64] = {};
    GlProcs procs{};
    bool ready = false;
};

Reference& Ref() {
    static Reference r;
    return r;
}

// Which side a benchmark runs; the context of each is made once, outside
// the timed loops.
enum Side { kExportSide, kStubSide, kReferenceSide };

const GlProcs* Procs(benchmark::State& state, Side side) {
    if (side == kReferenceSide) {
        if (Ref().ready) return &Ref().procs;
        state.SkipWithError("no reference OpenGL (OSMesa) installed");
        return nullptr;
    }
    if (!hlxbench::Ready(state)) return nullptr;
    static const GlProcs stubs = DriverStubs();
    return side == kExportSide ? &kExports : &stubs;
}

void Color4f(benchmark::State& state, Side side) {
    const GlProcs* gl = Procs(state, side);
    if (!gl) return;
    float r = 0;
    for (auto _ : state) {
        gl->color4f(r, 0.5f, 0.25f, 1.0f);
        r = r < 1.0f ? r + 0.125f : 0.0f;
    }
    state.SetItemsProcessed(state.iterations());
}

void EnableDisable(benchmark::State& state, Side side) {
    const GlProcs* gl = Procs(state, side);
    if (!gl) return;
    for (auto _ : state) {
        gl->enable(GL_BLEND);
        gl->disable(GL_BLEND);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void LineWidthChanging(benchmark::State& state, Side side) {
    const GlProcs* gl = Procs(state, side);
    if (!gl) return;
    for (auto _ : state) {
        gl->lineWidth(2.0f);
        gl->lineWidth(1.0f);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

constexpr GLenum kEightNames[] = {GL_MATRIX_MODE, GL_VIEWPORT,   GL_DEPTH_FUNC, GL_BLEND_SRC,
                                  GL_CULL_FACE_MODE, GL_SHADE_MODEL, GL_FRONT_FACE, GL_DEPTH_TEST};

void GetIntegerv8(benchmark::State& state, Side side) {
    const GlProcs* gl = Procs(state, side);
    if (!gl) return;
    GLint out[4];
    for (auto _ : state) {
        for (GLenum name : kEightNames) gl->getIntegerv(name, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 8);
}

void TranslateLoadIdentity(benchmark::State& state, Side side) {
    const GlProcs* gl = Procs(state, side);
    if (!gl) return;
    for (auto _ : state) {
        gl->translatef(1.0f, 2.0f, 3.0f);
        gl->loadIdentity();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void Register(const char* family, void (*body)(benchmark::State&, Side)) {
    const std::string f = family;
    benchmark::RegisterBenchmark((f + "/export").c_str(), body, kExportSide);
    benchmark::RegisterBenchmark((f + "/stub").c_str(), body, kStubSide);
    benchmark::RegisterBenchmark((f + "/reference").c_str(), body, kReferenceSide);
}

}  // namespace

int main(int argc, char** argv) {
    Register("GlColor4f", Color4f);
    Register("GlEnableDisable", EnableDisable);
    Register("GlLineWidthChanging", LineWidthChanging);
    Register("GlGetIntegerv8", GetIntegerv8);
    Register("GlTranslateLoadIdentity", TranslateLoadIdentity);
    return bench::RunWithRatios(argc, argv);
}
