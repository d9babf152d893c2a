// The first generation's road through the gl* exports, on a Gen1 context
// over the recording escape service (each flush a submission it answers at
// once): vertices per second of immediate-mode batches (glColor3f +
// glVertex3f, 72-vertex triangle batches and 10,000-vertex strips) and of
// glDrawArrays at 1K, 64K and 1M vertices, each beside a memcpy of the same
// vertex bytes in the same run; the command and ring bytes a vertex costs
// as counters (what the draws reserve); the state block with one group dirty beside a full
// state emit; a 256 x 256 texture level's upload (blit, CPU write into
// linear, micro- and macro-tiled storage) beside a memcpy of its bytes;
// glReadPixels by the chip, straight into client memory or staged, beside a
// memcpy of the bytes read; and the command bytes of a quad clear, a fast
// depth clear, a glBitmap block and a read-buffer copy as counters, each
// beside a memcpy of what it writes (or, for the copy, of its pixels).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_table.h"
#include "include/kvl_escape.h"
#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/pixels.h"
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
#include "opengl/shell/video_memory.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/sw_buffers.h"
#include "opengl/textures/textures.h"
#include "opengl/shell/tests/context_window.h"
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/gen1_decoder.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/gl_thread.h"
#include "platform/testing/test_machine.h"

namespace {

constexpr uint16_t kGen1Board = 0x4C41;
// Position and colour, three floats each.
constexpr size_t kVertexBytes = 24;

// A Gen1 context current on the calling thread behind the exports, on a
// board with `capFlags` among its capabilities.
class Gen1Context {
public:
    explicit Gen1Context(uint32_t capFlags = 0) {
        icdResetOptionTable();
        icdClassifyOs();
        icdUnbindMonitorFunctions();
        fake_->autoComplete = true;
        fake_->deviceId = kGen1Board;
        fake_->caps.deviceIdentity = kGen1Board;
        fake_->caps.flags |= capFlags;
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
    hlxtest::FakeEscapeService& service() { return *fake_; }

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

// The window's colour buffer as the chip keeps it: a 32-bit surface of the
// board's own, tiled, at a fixed offset; reads and draws both go to it.
// The service copies nothing, so a read's figure is the driver's share of
// the work (the chip's copy is the board's).
constexpr uint32_t kSurfaceGpu = 0x30000000;

bool UseChipSurface(GLContext* c) {
    int32_t width = 0, height = 0;
    gcDrawableSize(c, &width, &height);
    SwColorBuffer* read = c->swr.read ? c->swr.read : &c->swr.front;
    SwColorBuffer* draw = c->swr.draw ? c->swr.draw : &c->swr.front;
    DrawableBuffer* s = read->head.surface;
    if (!s || draw->head.surface != s || width <= 0 || height <= 0) return false;
    s->surfaceKind = kSurface8888;
    s->bitsPerPixel = 32;
    s->bytesPerPixel = 4;
    s->width = width;
    s->height = height;
    s->pitchPixels = width;
    s->pitchBytes = width * 4;
    s->gpuOffset = kSurfaceGpu;
    s->videoBacked = 1;
    s->ownStorage = 1;
    s->tiling = 1;
    // Window coordinates for the raster position.
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
}

// glReadPixels of 512 x 384 bytes of four components: straight into the
// client's locked block (the chip writes it) or through a temporary surface
// the CPU copies from; GL_RGBA also swaps red and blue on the CPU.
constexpr GLsizei kReadWidth = 512, kReadHeight = 384;
constexpr size_t kReadBytes = size_t(kReadWidth) * kReadHeight * 4;

using ClientReader = bool (*)(GLContext*, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*, uint32_t);
ClientReader g_reader = nullptr;
int g_fastReads = 0;
bool CountingReader(GLContext* c, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    void* data, uint32_t flag) {
    const bool taken = g_reader(c, x, y, width, height, format, type, data, flag);
    g_fastReads += taken;
    return taken;
}

// Platform memory (below 4 GiB, where the chip's locks reach).
struct ClientMemory {
    explicit ClientMemory(size_t size)
        : bytes(static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))) {}
    ~ClientMemory() {
        if (bytes) VirtualFree(bytes, 0, MEM_RELEASE);
    }
    ClientMemory(const ClientMemory&) = delete;
    ClientMemory& operator=(const ClientMemory&) = delete;
    uint8_t* bytes;
};

void ReadPixelsForm(benchmark::State& state, bool straight, GLenum format) {
    Gen1Context context(kCapClientBlit);
    GLContext* c = context.get();
    if (!c || !UseChipSurface(c)) return state.SkipWithError("no Gen1 context");
    ClientMemory client(kReadBytes);
    if (!client.bytes) return state.SkipWithError("no client memory");
    // One read through the export must take the fast path in the form
    // asked for: a straight read locks the client's block, a staged one not.
    g_reader = straight ? &gen1ReadPixelsTiled : &gen1ReadPixelsLinear;
    g_fastReads = 0;
    c->backend.readPixelsToClient = &CountingReader;
    const size_t locks = context.service().count(kQsMemLockUserMemory);
    glReadPixels(0, 0, kReadWidth, kReadHeight, format, GL_UNSIGNED_BYTE, client.bytes);
    const bool locked = context.service().count(kQsMemLockUserMemory) > locks;
    c->backend.readPixelsToClient = g_reader;
    if (g_fastReads != 1) return state.SkipWithError("the fast path refused the read");
    if (locked != straight) return state.SkipWithError("the read took the other form");
    int64_t k = 0;
    for (auto _ : state) {
        glReadPixels(0, 0, kReadWidth, kReadHeight, format, GL_UNSIGNED_BYTE, client.bytes);
        benchmark::ClobberMemory();
        context.Forget(++k);
    }
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("a GL error");
    state.SetBytesProcessed(state.iterations() * int64_t(kReadBytes));
}

void ReadReference(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> from(bytes, 0x3F), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

// Operations measured by what they write into the command buffer: the
// clears, glBitmap blocks, and glCopyPixels handed to the read-buffer copy
// (a logic op of GL_COPY keeps it from the plain copy word) as one blit.
enum class Emit { ColourDepthQuad, ScissoredDepthQuad, FastDepth, Glyph8x13, Bitmap32x32, ReadBufferCopy };

constexpr GLsizei kCopyWidth = 256, kCopyHeight = 192;

struct EmitRow {
    const char* family;
    Emit emit;
    const char* counter;
    size_t pixelBytes;  // the pixels a copy moves (its reference copies them); 0 for the others
};
constexpr EmitRow kEmits[] = {
    {"Gen1ClearColourDepthQuad", Emit::ColourDepthQuad, "cmdBytesPerClear", 0},
    {"Gen1ClearScissoredDepthQuad", Emit::ScissoredDepthQuad, "cmdBytesPerClear", 0},
    {"Gen1ClearFastDepth", Emit::FastDepth, "cmdBytesPerClear", 0},
    {"Gen1Bitmap8x13", Emit::Glyph8x13, "cmdBytesPerBitmap", 0},
    {"Gen1Bitmap32x32", Emit::Bitmap32x32, "cmdBytesPerBitmap", 0},
    {"Gen1ReadBufferCopy", Emit::ReadBufferCopy, "cmdBytesPerCopy", size_t(kCopyWidth) * kCopyHeight * 4},
};

bool PrepareEmit(GLContext* c, Emit e) {
    if (!UseChipSurface(c)) return false;
    DrawablePrivate* d = c->drawable;
    int32_t width = 0, height = 0;
    gcDrawableSize(c, &width, &height);
    switch (e) {
    case Emit::ColourDepthQuad:
    case Emit::ScissoredDepthQuad:
    case Emit::FastDepth:
        if (!d || !d->depth || c->formatRecord.depthBits <= 0) return false;
        // A depth buffer with storage (24 bits, the stencil byte on top)
        // for glClear to hand to the chip, rows not tiled; the drawable
        // lets the back end clear depth and stencil, and colour with them.
        icdInitHostBuffer(d->depth, 32);
        d->depth->depthBits = c->formatRecord.depthBits;
        if (!icdAllocHostBuffer(d->depth, width, height, d)) return false;
        d->depth->pitchBytes = width * 4;
        d->depth->tiling = 0;
        d->depth->unclipped = 0;
        d->clearFlags = kDrawableBackendClearsDepth | kDrawableBackendClearsStencil;
        d->clearMarkA = 0;
        d->clearMarkB = 1;
        // The shipped glClear in place of the recording one.
        c->immediateTable.cells[kSlot_Clear] = dispCell(&swClear);
        glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
        glClearDepth(1.0);
        if (e == Emit::ScissoredDepthQuad) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, width / 2, height / 2);
        }
        break;
    case Emit::Glyph8x13:
    case Emit::Bitmap32x32:
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
        glRasterPos2i(10, 20);
        break;
    case Emit::ReadBufferCopy:
        if (width < 2 * kCopyWidth || height < 2 * kCopyHeight) return false;
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_COPY);
        glRasterPos2i(width / 2, height / 2);
        break;
    }
    glFinish();
    return glGetError() == GL_NO_ERROR;
}

void RunEmit(Emit e) {
    // A glyph of 13 rows and a full 32-row block, rows of whole bytes.
    static const GLubyte kGlyph[13] = {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00};
    static const std::vector<GLubyte> kBlock = [] {
        std::vector<GLubyte> rows(32 * 4);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<GLubyte>(i * 0x9D + 0x31);
        return rows;
    }();
    switch (e) {
    case Emit::ColourDepthQuad: glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); break;
    case Emit::ScissoredDepthQuad: glClear(GL_DEPTH_BUFFER_BIT); break;
    case Emit::FastDepth: glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT); break;
    case Emit::Glyph8x13: glBitmap(8, 13, 0, 0, 0, 0, kGlyph); break;
    case Emit::Bitmap32x32: glBitmap(32, 32, 0, 0, 0, 0, kBlock.data()); break;
    case Emit::ReadBufferCopy: glCopyPixels(0, 0, kCopyWidth, kCopyHeight, GL_COLOR); break;
    }
}

// The words one call writes into the command buffer, counted from an empty
// buffer; empty when a submission fell inside the call.
std::vector<uint32_t> CommandWords(Gen1Context& context, GLContext* c, Emit e) {
    icdFlushCommandBuffer(c);
    const size_t submits = context.service().count(kQsSubmitBuffer);
    const uint32_t* mark = c->cb.cursor;
    RunEmit(e);
    if (!mark || context.service().count(kQsSubmitBuffer) != submits || c->cb.cursor < mark) return {};
    return std::vector<uint32_t>(mark, static_cast<const uint32_t*>(c->cb.cursor));
}

// Whether the words are the operation asked for, as the chip takes them:
// quad clears draw one quad with no block fill, the fast depth clear one
// block fill and no quad, a bitmap block one stipple quad, the copy one blit.
bool TookTheRoad(const std::vector<uint32_t>& words, Emit e) {
    const hlxtest::Gen1Stream s = hlxtest::DecodeGen1(words.data(), words.size());
    if (words.empty() || s.errors() != 0) return false;
    size_t clearQuads = 0, bitmapQuads = 0, fills = 0, blits = 0;
    for (const hlxtest::Gen1Item& i : s.items) {
        if (i.kind == hlxtest::Gen1Item::Inline) {
            clearQuads += i.format == 0x80000001u && i.control == 0x40136u;
            bitmapQuads += i.control == 0x40176u;
        }
        if (i.kind == hlxtest::Gen1Item::Packet) {
            fills += i.value == 0x32;
            blits += i.value == 0x1B;
        }
    }
    bool colourWord = false;
    s.last(0x707, &colourWord);
    switch (e) {
    case Emit::ColourDepthQuad: return clearQuads == 1 && fills == 0 && colourWord;
    case Emit::ScissoredDepthQuad: return clearQuads == 1 && fills == 0 && !colourWord;
    case Emit::FastDepth: return fills == 1 && clearQuads == 0;
    case Emit::Glyph8x13:
    case Emit::Bitmap32x32: return bitmapQuads == 1;
    case Emit::ReadBufferCopy: return blits == 1;
    }
    return false;
}

// A context prepared for `e`, its state settled by one call, and the words
// of the next; false with the reason given to `state`.
bool SettleEmit(benchmark::State& state, Gen1Context& context, Emit e, std::vector<uint32_t>* words) {
    GLContext* c = context.get();
    if (!c || !PrepareEmit(c, e)) {
        state.SkipWithError("no Gen1 context for the operation");
        return false;
    }
    RunEmit(e);
    *words = CommandWords(context, c, e);
    if (!TookTheRoad(*words, e)) {
        state.SkipWithError("the operation did not take its chip road");
        return false;
    }
    return true;
}

void EmitForm(benchmark::State& state, const EmitRow* row) {
    Gen1Context context;
    std::vector<uint32_t> words;
    if (!SettleEmit(state, context, row->emit, &words)) return;
    int64_t k = 0;
    for (auto _ : state) {
        RunEmit(row->emit);
        context.Forget(++k);
    }
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("a GL error");
    state.counters[row->counter] = double(words.size() * 4);
    state.SetItemsProcessed(state.iterations());
    if (row->pixelBytes) state.SetBytesProcessed(state.iterations() * int64_t(row->pixelBytes));
}

// The yardstick: a memcpy of the pixels a copy moves, or of the words the
// operation writes.
void EmitReference(benchmark::State& state, const EmitRow* row) {
    std::vector<uint8_t> from;
    {
        Gen1Context context;
        std::vector<uint32_t> words;
        if (!SettleEmit(state, context, row->emit, &words)) return;
        from.resize(row->pixelBytes ? row->pixelBytes : words.size() * 4, 0x3F);
        if (!row->pixelBytes) std::memcpy(from.data(), words.data(), from.size());
    }
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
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
    struct Reads {
        const char* form;
        bool straight;
        GLenum format;
    } const reads[] = {{"straightRgba", true, GL_RGBA},
                       {"straightBgra", true, GL_BGRA},
                       {"stagedRgba", false, GL_RGBA},
                       {"stagedBgra", false, GL_BGRA}};
    for (const Reads& f : reads)
        benchmark::RegisterBenchmark((std::string("Gen1ReadPixels/") + f.form).c_str(), ReadPixelsForm, f.straight,
                                     f.format);
    benchmark::RegisterBenchmark("Gen1ReadPixels/reference", ReadReference, kReadBytes);
    for (const EmitRow& f : kEmits) {
        benchmark::RegisterBenchmark((std::string(f.family) + "/export").c_str(), EmitForm, &f);
        benchmark::RegisterBenchmark((std::string(f.family) + "/reference").c_str(), EmitReference, &f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return bench::RunWithRatios(argc, argv);
}
