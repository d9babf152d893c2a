// The first generation's road through the gl* exports, on a Gen1 context
// over the recording escape service (each flush a submission it answers at
// once): vertices per second of immediate-mode batches (glColor3f +
// glVertex3f, 72-vertex triangle batches and 10,000-vertex strips) and of
// glDrawArrays at 1K, 64K and 1M vertices, each beside a memcpy of the same
// vertex bytes in the same run; the command and ring bytes a vertex costs
// as counters (what the draws reserve); the state block with one group dirty beside a full
// state emit; and a 256 x 256 texture level's upload (blit, CPU write into
// linear, micro- and macro-tiled storage) beside a memcpy of its bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_table.h"
#include "opengl/core/errors.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/state_emit.h"
#include "opengl/gen1/tex_storage.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/options.h"
#include "opengl/textures/textures.h"
#include "opengl/shell/tests/context_window.h"
#include "opengl/tests/fake_escape_service.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/gl_thread.h"
#include "platform/testing/test_machine.h"

namespace {

constexpr uint16_t kGen1Board = 0x4C41;
// Position and colour, three floats each.
constexpr size_t kVertexBytes = 24;

// A Gen1 context current on the calling thread behind the exports.
class Gen1Context {
public:
    Gen1Context() {
        icdResetOptionTable();
        icdClassifyOs();
        icdUnbindMonitorFunctions();
        fake_->autoComplete = true;
        fake_->deviceId = kGen1Board;
        fake_->caps.deviceIdentity = kGen1Board;
        attached_ = icdDllMain(1, kDllProcessAttach, nullptr) == TRUE;
        hlxtest::OpenContextWindow("Gen1Bench", &record_);
        if (!attached_ || !icdCreateBackendContext(&record_)) return;
        record_.drawable = icdCreateDrawable(record_.dc, record_.window, record_.pixelFormatRecord);
        GLContext* c = record_.glContext;
        current_ = c->procs.makeCurrentProc(c);
        if (!current_ || c->generation != 1) return;
        platform::SetGlThreadDispatch(c->currentDispatch);
        c->beginState = kBeginNeedsValidation;
        ready_ = true;
    }
    ~Gen1Context() {
        platform::SetGlThreadDispatch(nullptr);
        if (record_.glContext) {
            if (current_) record_.glContext->procs.loseCurrentProc(record_.glContext, false);
            icdDestroyBackendContext(&record_);
        }
        if (record_.drawable) icdReleaseDrawable(record_.drawable);
        platform::SetGlThreadContext(nullptr);
        hlxtest::CloseContextWindow(&record_);
        if (attached_) icdDllMain(1, kDllProcessDetach, nullptr);
    }
    GLContext* get() { return ready_ ? record_.glContext : nullptr; }
    // The service keeps every call: dropped now and then so it stays small.
    void Forget(int64_t iteration) {
        if ((iteration & 255) == 0) fake_->clear();
    }

private:
    platform::testing::TestMachine machine_;
    std::unique_ptr<hlxtest::FakeEscapeService> fake_ = std::make_unique<hlxtest::FakeEscapeService>();
    RenderingContextRecord record_{};
    bool attached_ = false, current_ = false, ready_ = false;
};

// Command and ring words the draws reserve (every packet of a draw and all
// its vertex data go through one reservation), counted across flushes.
uint64_t g_commandWords = 0, g_ringWords = 0;
uint32_t CountingReserve(GLContext* c, uint32_t commandWords, uint32_t ringWords) {
    g_commandWords += commandWords;
    g_ringWords += ringWords;
    return hwReserveRingSpace(c, commandWords, ringWords);
}

// The bytes a vertex costs, from one call of `draw` outside the timed loop.
template <typename Draw>
void CountBytes(benchmark::State& state, GLContext* c, uint64_t vertices, Draw draw) {
    draw();
    g_commandWords = g_ringWords = 0;
    c->reserveRingSpace = &CountingReserve;
    draw();
    c->reserveRingSpace = &hwReserveRingSpace;
    state.counters["cmdBytesPerVertex"] = double(g_commandWords) * 4.0 / double(vertices);
    state.counters["ringBytesPerVertex"] = double(g_ringWords) * 4.0 / double(vertices);
}

void Immediate(GLenum mode, int n) {
    glBegin(mode);
    for (int i = 0; i < n; ++i) {
        const float f = float(i & 63) * (1.0f / 64.0f);
        glColor3f(f, 0.5f, 1.0f - f);
        glVertex3f(f, 0.25f + f, 0.5f);
    }
    glEnd();
}

void ImmediateForm(benchmark::State& state, GLenum mode, int n) {
    Gen1Context context;
    GLContext* c = context.get();
    if (!c) return state.SkipWithError("no Gen1 context");
    CountBytes(state, c, uint64_t(n), [&] { Immediate(mode, n); });
    int64_t k = 0;
    for (auto _ : state) {
        Immediate(mode, n);
        context.Forget(++k);
    }
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("a GL error");
    state.SetItemsProcessed(state.iterations() * n);
}

struct Arrays {
    explicit Arrays(size_t n) : positions(3 * n), colors(3 * n) {
        for (size_t i = 0; i < n; ++i) {
            const float f = float(i & 1023) * (1.0f / 1024.0f);
            positions[3 * i] = f;
            positions[3 * i + 1] = (i & 1) ? 0.5f : -0.5f;
            positions[3 * i + 2] = 0.25f;
            colors[3 * i] = f;
            colors[3 * i + 1] = 0.5f;
            colors[3 * i + 2] = 1.0f - f;
        }
    }
    std::vector<float> positions, colors;
};

void DrawArraysForm(benchmark::State& state, int n) {
    Gen1Context context;
    GLContext* c = context.get();
    if (!c) return state.SkipWithError("no Gen1 context");
    Arrays a{static_cast<size_t>(n)};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, a.positions.data());
    glColorPointer(3, GL_FLOAT, 0, a.colors.data());
    CountBytes(state, c, uint64_t(n), [&] { glDrawArrays(GL_TRIANGLE_STRIP, 0, n); });
    int64_t k = 0;
    for (auto _ : state) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, n);
        context.Forget(++k);
    }
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("a GL error");
    state.SetItemsProcessed(state.iterations() * n);
}

// The yardstick: the same vertex bytes copied once.
void MemcpyReference(benchmark::State& state, int n) {
    std::vector<uint8_t> from(size_t(n) * kVertexBytes, 0x3F), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * int64_t(from.size()));
}

// The state block with one group changed (the stencil words), against
// every register of the shadow.
void StateEmitForm(benchmark::State& state, bool full) {
    Gen1Context context;
    GLContext* c = context.get();
    if (!c) return state.SkipWithError("no Gen1 context");
    Gen1Backend* b = gen1Backend(c);
    int64_t k = 0;
    for (auto _ : state) {
        // Room for the next block: a flush past the half mark.
        if (c->cb.end - c->cb.cursor < 2048) {
            icdFlushCommandBuffer(c);
            context.Forget(0);
        }
        if (full) {
            gen1EmitFullState(c);
        } else {
            b->registerDirty |= gen1dirty::kStencil;
            gen1EmitDirtyState(c);
        }
        ++k;
    }
    state.SetItemsProcessed(k);
}

// A 256 x 256 32-bit level sent to its resident copy: by host-data blit
// through the command stream, or written by the CPU into linear,
// micro-tiled or macro-tiled storage.
enum class Upload { Blit, CpuLinear, CpuMicro, CpuMacro };
constexpr int32_t kUploadSize = 256;
constexpr size_t kUploadBytes = size_t(kUploadSize) * kUploadSize * 4;

void TextureUploadForm(benchmark::State& state, Upload form) {
    Gen1Context context;
    GLContext* c = context.get();
    if (!c) return state.SkipWithError("no Gen1 context");
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    TexObject* t = texObjectForTarget(c, GL_TEXTURE_2D);
    std::vector<uint8_t> texels(kUploadBytes, 0x5A);
    // Twice the level: a micro-tiled copy interleaves row pairs.
    std::vector<uint8_t> video(2 * kUploadBytes);
    TexLevel r{};
    r.formatId = 7;
    r.bitsPerTexel = 32;
    r.bytesPerTexel = 4;
    r.width = r.height = kUploadSize;
    r.depth = 1;
    r.data = texels.data();
    r.residentCpuAddress = video.data();
    r.residentGpuAddress = 0x100000;
    Gen1Backend* b = gen1Backend(c);
    b->texCpuUpload = form != Upload::Blit;
    uint32_t* words = gen1TexHw(t)->words;
    words[12] = form == Upload::CpuMicro ? 8 : form == Upload::CpuMacro ? 4 : 0;
    int64_t k = 0;
    for (auto _ : state) {
        if (!gen1TexUploadImage(c, t, &r, 0, 0, 0, kUploadSize, kUploadSize))
            return state.SkipWithError("the upload failed");
        benchmark::ClobberMemory();
        context.Forget(++k);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kUploadBytes));
}

void UploadReference(benchmark::State& state) {
    std::vector<uint8_t> from(kUploadBytes, 0x5A), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(from.size()));
}

void Register() {
    struct Immediates {
        const char* family;
        GLenum mode;
        int n;
    } const immediates[] = {
        {"Gen1Batch72", GL_TRIANGLES, 72},
        {"Gen1Strip10K", GL_TRIANGLE_STRIP, 10000},
    };
    for (const Immediates& f : immediates) {
        benchmark::RegisterBenchmark((std::string(f.family) + "/export").c_str(), ImmediateForm, f.mode, f.n);
        benchmark::RegisterBenchmark((std::string(f.family) + "/reference").c_str(), MemcpyReference, f.n);
    }
    struct Draws {
        const char* family;
        int n;
    } const draws[] = {{"Gen1DrawArrays1K", 1024}, {"Gen1DrawArrays64K", 65536}, {"Gen1DrawArrays1M", 1 << 20}};
    for (const Draws& f : draws) {
        benchmark::RegisterBenchmark((std::string(f.family) + "/export").c_str(), DrawArraysForm, f.n);
        benchmark::RegisterBenchmark((std::string(f.family) + "/reference").c_str(), MemcpyReference, f.n);
    }
    benchmark::RegisterBenchmark("Gen1StateBlock/oneGroup", StateEmitForm, false);
    benchmark::RegisterBenchmark("Gen1StateBlock/reference", StateEmitForm, true);
    struct Uploads {
        const char* family;
        Upload form;
    } const uploads[] = {{"Gen1TexUploadBlit", Upload::Blit},
                         {"Gen1TexUploadCpuLinear", Upload::CpuLinear},
                         {"Gen1TexUploadCpuMicro", Upload::CpuMicro},
                         {"Gen1TexUploadCpuMacro", Upload::CpuMacro}};
    for (const Uploads& f : uploads) {
        benchmark::RegisterBenchmark((std::string(f.family) + "/export").c_str(), TextureUploadForm, f.form);
        benchmark::RegisterBenchmark((std::string(f.family) + "/reference").c_str(), UploadReference);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return bench::RunWithRatios(argc, argv);
}
