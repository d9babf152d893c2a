// The accumulation buffer on a first-generation context: glAccum through
// the gl* exports, the memory the record hangs on the drawable, the values
// each operation stores at its edge cases in both variants, and load and
// return against a 32-bit back buffer in host memory, linear or tiled.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "opengl/core/viewport.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/hw/accum.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/blockcopy.h"
#include "opengl/shell/drawable.h"
#include "opengl/tests/host_buffers.h"
#include "opengl/textures/accum_span.h"
#include "opengl/textures/sw_buffers.h"

namespace {

std::vector<uint32_t>& Opened() {
    static std::vector<uint32_t> bits;
    return bits;
}

class Gen1Accum : public hlxtest::Gen1Test {
protected:
    // The window's format with a 64-bit accumulation buffer.
    void BeforeMakeCurrent() override {
        PixelFormatRecord* f = record_.pixelFormatRecord;
        f->haveAccum = 1;
        f->accumRedBits = f->accumGreenBits = f->accumBlueBits = f->accumAlphaBits = 16;
    }
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        ASSERT_TRUE(c()->formatRecord.haveAccum);
        d_ = c()->drawable;
        gcDrawableSize(c(), &w_, &h_);
        ASSERT_TRUE(hlxtest::UseHostBuffers(c(), 32, w_, h_));
        // The pixel paths read whole spans only within the drawable's buffer size.
        d_->bufferWidth = w_;
        d_->bufferHeight = h_;
        glViewport(0, 0, w_, h_);
        glDisable(GL_DITHER);
        glFlush();
        ASSERT_NE(hwAccumMemoryOf(d_->accum), nullptr);
        Opened().clear();
    }
    // Accumulation pixel x of memory row y: window row y for the operations
    // that exchange colours while the clip box is the whole window.
    int16_t* Acc(int32_t x, int32_t y) {
        const DrawableBuffer* a = d_->accum;
        return reinterpret_cast<int16_t*>(a->address) + (static_cast<ptrdiff_t>(y) * a->pitchPixels + x) * 4;
    }
    void SetAcc(int32_t x, int32_t y, int16_t r, int16_t g, int16_t b, int16_t a) {
        const int16_t v[4] = {r, g, b, a};
        std::memcpy(Acc(x, y), v, sizeof v);
    }
    // Back-buffer pixel of window (x, y), through the back end's addressing
    // (tiled when the test tiles the surface).
    uint32_t* Colour(int32_t x, int32_t y) {
        const int32_t row = gcDrawableFlipped(c()) ? h_ - 1 - y : y;
        return reinterpret_cast<uint32_t*>(swPixelAddress(c(), d_->back, x + c()->limits.windowBiasX,
                                                          row + c()->limits.windowBiasY));
    }
    static uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
    static uint32_t Red(uint32_t v) { return v >> 16 & 0xFF; }
    // A colour that differs between neighbouring pixels.
    static uint32_t Pattern(int32_t x, int32_t y) { return Rgb(x * 3 & 0xFF, y * 7 & 0xFF, (x ^ y) & 0xFF); }
    SwAccumBuffer& record() { return c()->swr.accum; }
    // Counts the bracket bits the operations open access with.
    void WatchAccess() {
        c()->beginBuffersProc = [](GLContext*, uint32_t bits) { Opened().push_back(bits); };
        c()->endBuffersProc = [](GLContext*, uint32_t) {};
    }
    DrawablePrivate* d_ = nullptr;
    int32_t w_ = 0, h_ = 0;
};

TEST_F(Gen1Accum, RefusedCallsSetTheirErrorAndChangeNothing) {
    SetAcc(0, 0, 7, 7, 7, 7);
    *Colour(0, 0) = Rgb(255, 255, 255);
    glAccum(0x105, 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    glBegin(GL_POINTS);
    glAccum(GL_LOAD, 1.0f);
    glEnd();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    c()->formatRecord.haveAccum = 0;
    glAccum(GL_LOAD, 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    c()->formatRecord.haveAccum = 1;
    c()->formatRecord.rgbaMode = 0;
    glAccum(GL_LOAD, 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    c()->formatRecord.rgbaMode = 1;
    // Outside GL_RENDER a valid call is no error and stores nothing.
    GLuint names[4];
    glSelectBuffer(4, names);
    glRenderMode(GL_SELECT);
    glAccum(GL_LOAD, 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glRenderMode(GL_RENDER);
    EXPECT_EQ(Acc(0, 0)[0], 7);
    glAccum(GL_LOAD, 1.0f);
    EXPECT_EQ(Acc(0, 0)[0], 32767);
}

// The record hangs width x height x 8 bytes in platform memory on the
// drawable's buffer, grows it with the drawable and gives it back with it.
TEST_F(Gen1Accum, MemoryFollowsTheDrawable) {
    DrawableBuffer* a = d_->accum;
    const HwAccumMemory* m = hwAccumMemoryOf(a);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->size, static_cast<uint32_t>(w_) * static_cast<uint32_t>(h_) * 8);
    if (w_ == 640 && h_ == 480) {
        EXPECT_EQ(m->size, 2457600u);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->address), m->address);
    EXPECT_EQ(a->pitchPixels, w_);
    SwBuffer& head = record().head;
    ASSERT_EQ(head.resize, &hwAccumEnsureMemory);
    EXPECT_TRUE(head.resize(&head, 0, 0, 800, 600, kSwBufferAccum));
    EXPECT_EQ(hwAccumMemoryOf(a)->size, 800u * 600u * 8u);
    EXPECT_EQ(a->pitchPixels, 800);
    // Smaller keeps the memory; rows follow the new width.
    const uint32_t address = hwAccumMemoryOf(a)->address;
    EXPECT_TRUE(head.resize(&head, 0, 0, 100, 100, kSwBufferAccum));
    EXPECT_EQ(hwAccumMemoryOf(a)->address, address);
    EXPECT_EQ(a->pitchPixels, 100);
    ASSERT_EQ(a->free, &hwAccumDetach);
    a->free(a, d_);
    EXPECT_EQ(hwAccumMemoryOf(a), nullptr);
    EXPECT_EQ(a->address, nullptr);
    // With no memory an operation changes nothing and does not fault.
    glAccum(GL_LOAD, 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A refused allocation leaves size 0; the operations then find no memory.
TEST_F(Gen1Accum, RefusedMemoryLeavesSizeZero) {
    DrawableBuffer* a = d_->accum;
    auto* const realloc = d_->realloc;
    auto* const allocArray = d_->allocArray;
    d_->realloc = [](void*, size_t) -> void* { return nullptr; };
    d_->allocArray = [](size_t, size_t) -> void* { return nullptr; };
    SwBuffer& head = record().head;
    EXPECT_TRUE(head.resize(&head, 0, 0, w_ + 64, h_, kSwBufferAccum));
    d_->realloc = realloc;
    d_->allocArray = allocArray;
    ASSERT_NE(hwAccumMemoryOf(a), nullptr);
    EXPECT_EQ(hwAccumMemoryOf(a)->size, 0u);
    EXPECT_EQ(a->address, nullptr);
    glAccum(GL_LOAD, 1.0f);
    glAccum(GL_RETURN, 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Byte b loads as truncate(b x value x 32767 x (1/255 as a float)), kept
// to 16 bits; the load reads the red of four pixels.
TEST_F(Gen1Accum, LoadAndAccumulateScaleColourBytes) {
    struct Case {
        GLenum op;
        float value;
        uint32_t red;
        int16_t before, after;
    } const cases[] = {
        {GL_LOAD, 1.0f, 255, 5, 32767},
        {GL_LOAD, 1.0f, 128, 5, 16447},
        {GL_LOAD, 1.0f, 1, 5, 128},
        {GL_LOAD, 1.0f, 0, 5, 0},
        {GL_LOAD, 2.0f, 255, 5, -2},
        {GL_ACCUM, 1.0f, 128, 100, 16547},
        // 32000 + 32767 wraps.
        {GL_ACCUM, 1.0f, 255, 32000, -769},
        {GL_ACCUM, -1.0f, 255, 0, -32767},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.op << std::dec << " " << k.value << " of " << k.red);
        *Colour(3, 2) = Rgb(k.red, 0, 0);
        SetAcc(3, 2, k.before, 0, 0, 0);
        glAccum(k.op, k.value);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(Acc(3, 2)[0], k.after);
    }
}

// Return: component x value x 255 / 32767, clamped to [0, 255], rounded.
TEST_F(Gen1Accum, ReturnWritesRoundedClampedBytes) {
    struct Case {
        float value;
        int16_t red;
        uint32_t byte;
    } const cases[] = {
        {1.0f, 32767, 255}, {1.0f, 16384, 128}, {1.0f, -1, 0}, {1.0f, -32768, 0}, {2.0f, 32767, 255},
        {0.5f, 16384, 64}, {1.0f, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.value << " of " << k.red);
        SetAcc(5, 1, k.red, 0, 0, 0);
        *Colour(5, 1) = Rgb(77, 77, 77);
        glAccum(GL_RETURN, k.value);
        EXPECT_EQ(Red(*Colour(5, 1)), k.byte);
    }
}

// The edge values of GL_MULT and GL_ADD in both variants: the plain forms
// truncate and wrap, the SIMD forms round to nearest even and (GL_MULT) saturate.
TEST_F(Gen1Accum, MultAndAddVariantsAtTheirEdges) {
    using Op = void (*)(SwAccumBuffer*, float);
    struct Case {
        const char* name;
        Op op;
        float value;
        int16_t in, out;
    } const cases[] = {
        {"mult", &hwAccumMult, 0.0f, 1234, 0},
        {"multAlt", &hwAccumMultAlt, 0.0f, 1234, 0},
        {"multAlt", &hwAccumMultAlt, 1.0f, 1234, 1234},
        {"mult", &hwAccumMult, 0.5f, -100, -50},
        {"multAlt", &hwAccumMultAlt, 0.5f, -100, -50},
        {"mult", &hwAccumMult, 0.5f, 3, 1},
        {"multAlt", &hwAccumMultAlt, 0.5f, 3, 2},
        {"mult", &hwAccumMult, 2.0f, 30000, -5536},
        {"multAlt", &hwAccumMultAlt, 2.0f, 30000, 32767},
        {"multAlt", &hwAccumMultAlt, 1e20f, -2, -32768},
        {"add", &hwAccumAdd, 0.5f, 0, 16384},
        {"addAlt", &hwAccumAddAlt, 0.5f, 0, 16384},
        {"add", &hwAccumAdd, -0.5f, 0, -16383},
        {"addAlt", &hwAccumAddAlt, -0.5f, 0, -16384},
        {"add", &hwAccumAdd, -1.0f, 0, -32766},
        {"addAlt", &hwAccumAddAlt, -1.0f, 0, -32767},
        {"add", &hwAccumAdd, 0.5f, 30000, -19152},
        {"addAlt", &hwAccumAddAlt, 0.5f, 30000, -19152},
    };
    // An odd left edge and an odd width: the SIMD forms end on a single
    // pixel. These operations work on the box's screen rows.
    glEnable(GL_SCISSOR_TEST);
    glScissor(3, 4, 5, 2);
    glFlush();
    const int32_t top = gcDrawableFlipped(c()) ? h_ - 6 : 4;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.name << " " << k.value << " of " << k.in);
        for (int32_t y = top - 1; y <= top + 2; ++y)
            for (int32_t x = 2; x <= 8; ++x) SetAcc(x, y, k.in, k.in, k.in, k.in);
        k.op(&record(), k.value);
        for (int32_t y = top - 1; y <= top + 2; ++y)
            for (int32_t x = 2; x <= 8; ++x) {
                const bool inside = x >= 3 && x < 8 && y >= top && y < top + 2;
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(Acc(x, y)[ch], inside ? k.out : k.in) << x << ", " << y << " channel " << ch;
            }
    }
}

TEST_F(Gen1Accum, ClearStoresTheScaledClearValue) {
    SetAcc(0, 0, 1, 1, 1, 1);
    SetAcc(w_ - 1, h_ - 1, 1, 1, 1, 1);
    glClearAccum(0.5f, -0.25f, 0.0f, 1.0f);
    glClear(GL_ACCUM_BUFFER_BIT);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (const int16_t* p : {Acc(0, 0), Acc(w_ - 1, h_ - 1)}) {
        EXPECT_EQ(p[0], 16383);
        EXPECT_EQ(p[1], -8191);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], 32767);
    }
}

// A colour buffer smaller than the drawable (one left behind by a resize,
// or the part of the screen a window partly off it covers): load and
// return exchange only the pixels it has, the accumulation outside them
// keeps its values, and nothing beyond the buffer is read or written.
TEST_F(Gen1Accum, ColoursAreExchangedOnlyWhereTheColourBufferHasPixels) {
    const int32_t cw = w_ / 2, ch = h_ / 2;
    DrawableBuffer* back = d_->back;
    ASSERT_TRUE(icdAllocHostBuffer(back, cw, ch, d_));
    auto surfacePixel = [back](int32_t x, int32_t row) {
        return reinterpret_cast<uint32_t*>(back->address + static_cast<ptrdiff_t>(row) * back->pitchBytes) + x;
    };
    for (int32_t row = 0; row < ch; ++row)
        for (int32_t x = 0; x < cw; ++x) *surfacePixel(x, row) = Rgb(255, 0, 0);
    for (int32_t y = 0; y < h_; ++y)
        for (int32_t x = 0; x < w_; ++x) SetAcc(x, y, 7, 7, 7, 7);
    glAccum(GL_LOAD, 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    int32_t loaded = 0, kept = 0;
    for (int32_t y = 0; y < h_; ++y)
        for (int32_t x = 0; x < w_; ++x) {
            loaded += Acc(x, y)[0] == 32767;
            kept += Acc(x, y)[0] == 7 && Acc(x, y)[3] == 7;
        }
    EXPECT_EQ(loaded, cw * ch);
    EXPECT_EQ(kept, w_ * h_ - cw * ch);
    for (int32_t row = 0; row < ch; ++row)
        for (int32_t x = 0; x < cw; ++x) *surfacePixel(x, row) = 0;
    glAccum(GL_RETURN, 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int32_t row = 0; row < ch; ++row)
        for (int32_t x = 0; x < cw; ++x) ASSERT_EQ(Red(*surfacePixel(x, row)), 255u) << x << ", " << row;
}

// A tiled back buffer is read through the back end's tile addressing: the
// load sees each pixel where the chip keeps it.
TEST_F(Gen1Accum, LoadReadsATiledSurface) {
    DrawableBuffer* back = d_->back;
    back->tiling = 1;
    back->directAccess = 0;
    // Rows 6-10 cross a tile row, columns 60-69 a tile column.
    for (int32_t y = 6; y < 11; ++y)
        for (int32_t x = 60; x < 70; ++x) *Colour(x, y) = Pattern(x, y);
    glAccum(GL_LOAD, 1.0f);
    for (int32_t y = 6; y < 11; ++y)
        for (int32_t x = 60; x < 70; ++x) {
            // 32767 x (1/255 as a float), then times the byte, truncated.
            const float factor = 32767.0f * 0.003921569f;
            ASSERT_EQ(Acc(x, y)[0], static_cast<int16_t>(static_cast<float>(Red(Pattern(x, y))) * factor))
                << x << ", " << y;
        }
}

// Load then return inside a scissor box away from the origin: the box
// comes back exactly, and nothing outside it changes. On a tiled back
// buffer both go through the back end's tile addressing, the return through
// the general pixel path's fragments. Byte b loads as about b x 128.498 (at
// most one unit short) and returns as that x 255 / 32767 + 0.5, truncated:
// within 0.008 of b + 0.5, so b again.
TEST_F(Gen1Accum, LoadThenReturnGivesTheScissoredImageBack) {
    struct Case {
        const char* name;
        uint8_t tiling;
        int32_t x0, y0, bw, bh;
    } const cases[] = {
        {"linear", 0, 70, 9, 13, 11},
        // Rows 6-10 cross a tile row, columns 60-69 a tile column.
        {"tiled", 1, 60, 6, 10, 5},
    };
    // Alpha too.
    auto picture = [](int32_t x, int32_t y) { return Pattern(x, y) | static_cast<uint32_t>(x * 5 + y * 11) << 24; };
    constexpr uint32_t kOther = 0x12ABCDEF;
    DrawableBuffer* back = d_->back;
    const uint8_t direct = back->directAccess;
    glEnable(GL_SCISSOR_TEST);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        back->tiling = k.tiling;
        back->directAccess = k.tiling ? 0 : direct;
        const int32_t x0 = k.x0, y0 = k.y0, x1 = k.x0 + k.bw, y1 = k.y0 + k.bh;
        for (int32_t y = y0 - 2; y < y1 + 2; ++y)
            for (int32_t x = x0 - 2; x < x1 + 2; ++x) *Colour(x, y) = picture(x, y);
        glScissor(x0, y0, k.bw, k.bh);
        glAccum(GL_LOAD, 1.0f);
        for (int32_t y = y0 - 2; y < y1 + 2; ++y)
            for (int32_t x = x0 - 2; x < x1 + 2; ++x) *Colour(x, y) = kOther;
        glAccum(GL_RETURN, 1.0f);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int32_t y = y0 - 2; y < y1 + 2; ++y)
            for (int32_t x = x0 - 2; x < x1 + 2; ++x) {
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                ASSERT_EQ(*Colour(x, y), inside ? picture(x, y) : kOther) << x << ", " << y;
            }
    }
}

// The return stores of the colour records, as called: which record, where,
// and the accumulation row handed over.
struct SpanCall {
    const SwColorBuffer* record;
    int32_t x, y;
    const int16_t* row;
    float value;
    int32_t n;
};
std::vector<SpanCall>& SpanCalls() {
    static std::vector<SpanCall> calls;
    return calls;
}

// Return with both buffers drawn goes span by span, each box row to the
// front and then to the back; with a logic operation on it goes span by
// span to the draw buffer alone. Row k of the accumulation memory, counted
// from the box's first row, holds window row 3 + k of the box and goes to
// the screen row that shows it.
TEST_F(Gen1Accum, ReturnSpansGoToTheBuffersDrawnRowByRow) {
    const int32_t bx = c()->limits.windowBiasX, by = c()->limits.windowBiasY;
    SwRasterState& r = c()->swr;
    // A front buffer with pixels of its own, as the back has.
    icdInitHostBuffer(d_->front, 32);
    ASSERT_TRUE(icdAllocHostBuffer(d_->front, w_, h_, d_));
    glEnable(GL_SCISSOR_TEST);
    glScissor(4, 3, 6, 3);
    struct Case {
        const char* name;
        GLenum drawBuffer;
        bool logicOp;
        int perRow;
    } const cases[] = {
        {"front and back", GL_FRONT_AND_BACK, false, 2},
        {"logic operation", GL_BACK, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        glDrawBuffer(k.drawBuffer);
        // Validated now: the validation picks the records' stores afresh.
        glAccum(GL_MULT, 1.0f);
        // The raster word with a logic operation on, set here: the return
        // reads the word and nothing else.
        const uint32_t flags = r.rasterFlags[0];
        if (k.logicOp) r.rasterFlags[0] |= kSwRfLogicOp;
        auto note = [](SwColorBuffer* b, int32_t x, int32_t y, const int16_t* row, float value, int32_t n) {
            SpanCalls().push_back(SpanCall{b, x, y, row, value, n});
        };
        const auto frontStore = r.front.returnSpan, backStore = r.back.returnSpan;
        r.front.returnSpan = note;
        r.back.returnSpan = note;
        SpanCalls().clear();
        hwAccumReturn(&record(), 0.75f);
        r.front.returnSpan = frontStore;
        r.back.returnSpan = backStore;
        r.rasterFlags[0] = flags;
        glDrawBuffer(GL_BACK);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Window rows 3, 4, 5 from the bottom: on a mirrored drawable the
        // first is the box's last screen row.
        const bool mirrored = gcDrawableFlipped(c());
        ASSERT_EQ(SpanCalls().size(), static_cast<size_t>(3 * k.perRow));
        for (int32_t row = 0; row < 3; ++row) {
            const int32_t y = mirrored ? by + h_ - 1 - 3 - row : by + 3 + row;
            for (int32_t j = 0; j < k.perRow; ++j) {
                const SpanCall& call = SpanCalls()[static_cast<size_t>(row * k.perRow + j)];
                EXPECT_EQ(call.record, k.perRow == 2 && j == 0 ? &r.front : &r.back) << row << " " << j;
                EXPECT_EQ(call.x, bx + 4);
                EXPECT_EQ(call.y, y);
                EXPECT_EQ(call.row, Acc(4, (mirrored ? h_ - 6 : 3) + row)) << row;
                EXPECT_EQ(call.value, 0.75f);
                EXPECT_EQ(call.n, 6);
            }
        }
    }
}

// Return replaces what the buffer holds, and leaves GL_BLEND enabled.
TEST_F(Gen1Accum, ReturnIsNeverBlended) {
    SetAcc(1, 1, 16384, 0, 0, 32767);
    *Colour(1, 1) = Rgb(200, 200, 200);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glAccum(GL_RETURN, 1.0f);
    EXPECT_EQ(*Colour(1, 1) & 0xFFFFFF, Rgb(128, 0, 0));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

// Add of 0 in the SIMD form opens no buffer access; every other operation
// brackets the accumulation buffer (with the read or draw buffer for the
// operations that exchange colours).
TEST_F(Gen1Accum, OperationsBracketTheBuffersTheyTouch) {
    WatchAccess();
    hwAccumAddAlt(&record(), 0.0f);
    EXPECT_TRUE(Opened().empty());
    struct Case {
        const char* name;
        void (*run)(SwAccumBuffer*);
        uint32_t colour;  // 1 read buffer, 2 draw buffer
    } const cases[] = {
        {"load", [](SwAccumBuffer* r) { hwAccumLoad(r, 1.0f); }, 1},
        {"accum", [](SwAccumBuffer* r) { hwAccumAccumulate(r, 1.0f); }, 1},
        {"return", [](SwAccumBuffer* r) { hwAccumReturn(r, 1.0f); }, 2},
        {"mult", [](SwAccumBuffer* r) { hwAccumMult(r, 0.5f); }, 0},
        {"multAlt", [](SwAccumBuffer* r) { hwAccumMultAlt(r, 0.5f); }, 0},
        {"add", [](SwAccumBuffer* r) { hwAccumAdd(r, 0.5f); }, 0},
        {"addAlt", [](SwAccumBuffer* r) { hwAccumAddAlt(r, 0.5f); }, 0},
        {"clear", [](SwAccumBuffer* r) { hwAccumClear(r); }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Opened().clear();
        k.run(&record());
        const uint32_t colour = k.colour == 1 ? c()->swr.readCode : k.colour == 2 ? c()->swr.drawCode : 0;
        ASSERT_FALSE(Opened().empty());
        EXPECT_EQ(Opened().front(), colour | kSwBufferAccum);
    }
}

// The record's procedures: the default set (the SIMD forms with SSE2), or
// under the surface feature bit the pixel paths' span set with their
// scales over the colour buffer's maxima.
TEST_F(Gen1Accum, TheRecordTakesTheSetThePlatformAsksFor) {
    struct Case {
        uint32_t features;
        uint32_t cpu;
        SwAccumOp mult, add, load;
        SwAccumClearOp clear;
        SwBufferAttachProc attach;
        float scale;
    } const cases[] = {
        {0, 0, &hwAccumMult, &hwAccumAdd, &hwAccumLoad, &hwAccumClear, &hwAccumAttach, 32767.0f},
        {0, kCpuSse2, &hwAccumMultAlt, &hwAccumAddAlt, &hwAccumLoad, &hwAccumClear, &hwAccumAttach, 32767.0f},
        {kFeatureAccumSurface, kCpuSse2, &hwAccumMult, pixAccumSpanProcs.add, pixAccumSpanProcs.load,
         pixAccumSpanProcs.clear, &swBufferAttachDefault, 32767.0f / 255.0f},
    };
    const uint32_t features = icdProcess().featureFlags;
    const uint32_t cpu = c()->cpuFeatures;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.features << " cpu " << k.cpu);
        icdProcess().featureFlags = features | k.features;
        c()->cpuFeatures = k.cpu;
        SwAccumBuffer r{};
        hwInitAccumBuffer(&r.head, c());
        EXPECT_EQ(r.multOp, k.mult);
        EXPECT_EQ(r.addOp, k.add);
        EXPECT_EQ(r.loadOp, k.load);
        EXPECT_EQ(r.clearOp, k.clear);
        EXPECT_EQ(r.head.attach, k.attach);
        EXPECT_FLOAT_EQ(r.scale[0], k.scale);
        EXPECT_FLOAT_EQ(r.reciprocal[0], 1.0f / k.scale);
    }
    icdProcess().featureFlags = features;
    c()->cpuFeatures = cpu;
}

}  // namespace
