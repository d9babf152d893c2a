// The accumulation operations on a drawable-surface accumulation buffer,
// called directly on host-memory buffers: what each stores, which rows go
// with which, that only the clip box changes, the buffers each one brackets,
// and GL_RETURN's hand-over to the colour records' return store.
#include "opengl/textures/accum_span.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "opengl/swpipe/tests/raster_fixture.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

// The accumulation scale of an 8-bit channel in this form: 32767 / 255.
constexpr float kScale8 = 32767.0f / 255.0f;

SurfaceShape Shape(int32_t width, int32_t height, bool doubleBuffer = false) {
    SurfaceShape s;
    s.width = width;
    s.height = height;
    s.doubleBuffer = doubleBuffer;
    return s;
}

// A 32-bit XRGB context (colour scale 255 on every channel) with an
// accumulation surface of the drawable's size, rows padded like the colour
// buffers', every value starting at `fill`.
class AccumContext {
public:
    explicit AccumContext(const SurfaceShape& shape, int16_t fill = 0) : r(shape) {
        surface_.width = shape.width;
        surface_.height = shape.height;
        surface_.bytesPerPixel = 8;
        surface_.bitsPerPixel = 64;
        surface_.pitchPixels = shape.width + 3;
        surface_.pitchBytes = surface_.pitchPixels * 8;
        memory_.assign(static_cast<size_t>(surface_.pitchPixels) * shape.height * 4, fill);
        surface_.address = surface_.address2 = reinterpret_cast<uint8_t*>(memory_.data());
        surface_.beginAccess = &CountBegin;
        surface_.endAccess = &CountEnd;
        r.drawable_.accum = &surface_;
        SwAccumBuffer& a = r->swr.accum;
        swInitBufferRecord(&a.head);
        a.head.attach(&a.head, &surface_, r.get());
        SetScale(kScale8);
        Box(0, 0, shape.width, shape.height);
    }

    void SetScale(float scale) {
        for (int ch = 0; ch < 4; ++ch) {
            r->swr.accum.scale[ch] = scale;
            r->swr.accum.reciprocal[ch] = 1.0f / scale;
        }
    }
    // The clip box in drawable rows: left, first row, right, row past the last.
    void Box(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        int32_t* b = r->view.scissorRect;
        b[0] = left + kBias;
        b[1] = top + kBias;
        b[2] = right + kBias;
        b[3] = bottom + kBias;
    }
    int16_t& At(int32_t i, int32_t j, int ch) {
        return memory_[(static_cast<size_t>(j) * surface_.pitchPixels + i) * 4 + ch];
    }
    SwAccumBuffer* record() { return &r->swr.accum; }

    static void CountBegin(DrawableBuffer*, DrawablePrivate*) { ++begun; }
    static void CountEnd(DrawableBuffer*, DrawablePrivate*) { ++ended; }
    static inline int begun = 0, ended = 0;

    RasterContext r;

private:
    DrawableBuffer surface_{};
    std::vector<int16_t> memory_;
};

// Colour (red, green, blue) of drawable row j, column i; alpha reads 255.
uint32_t RowColour(int32_t i, int32_t j) {
    return (static_cast<uint32_t>(10 * j) << 16) | (static_cast<uint32_t>(i) << 8) | 3u;
}

// GL_LOAD and GL_ACCUM, one pixel each: the stored value of every channel is
// trunc(colour x value x scale), added for GL_ACCUM; values wrap at 16 bits.
TEST(AccumSpanProcs, LoadAndAccumulateStoreTruncatedProducts) {
    struct Case {
        const char* name;
        bool accumulate;
        int16_t before;
        uint32_t colour;  // XRGB
        float value, scale;
        std::array<int16_t, 4> expected;
    };
    const Case cases[] = {
        {"load of full colour", false, 1234, 0xFFFFFF, 1.0f, 128.0f, {32640, 32640, 32640, 32640}},
        {"full colour at the form's scale", false, 0, 0xFFFFFF, 1.0f, kScale8, {32767, 32767, 32767, 32767}},
        {"half colour at the form's scale", false, 0, 0x808080, 1.0f, kScale8, {16447, 16447, 16447, 32767}},
        {"load replaces", false, 1234, 0x0A1403, 0.5f, 100.0f, {500, 1000, 150, 12750}},
        {"accumulate adds", true, 1000, 0x0A1403, 0.25f, 100.0f, {1250, 1500, 1075, 7375}},
        {"truncation toward zero", true, 0, 0x030503, -0.5f, 1.0f, {-1, -2, -1, -127}},
        {"wraps at 16 bits", false, 0, 0xFF0000, 2.0f, 128.0f, {-256, 0, 0, -256}},
        {"accumulate wraps", true, 32767, 0x010000, 1.0f, 1.0f, {-32768, 32767, 32767, -32514}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        AccumContext a(Shape(4, 4), k.before);
        a.SetScale(k.scale);
        a.r.SetColor(1, 2, k.colour);
        a.Box(1, 2, 2, 3);
        (k.accumulate ? pixAccumSpanProcs.accum : pixAccumSpanProcs.load)(a.record(), k.value);
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(a.At(1, 2, ch), k.expected[ch]) << "channel " << ch;
        EXPECT_EQ(a.At(0, 2, 0), k.before) << "left of the box";
        EXPECT_EQ(a.At(1, 3, 0), k.before) << "below the box";
    }
}

// Accumulation row k of the box holds colour row (bottom - 1 - k): the
// box's rows in reverse, and nothing outside the box is read or written.
TEST(AccumSpanProcs, LoadTakesTheBoxRowsInReverse) {
    AccumContext a(Shape(8, 8), -7);
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 8; ++i) a.r.SetColor(i, j, RowColour(i, j));
    a.SetScale(1.0f);
    a.Box(2, 3, 6, 7);  // rows 3-6
    pixAccumSpanProcs.load(a.record(), 1.0f);
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 8; ++i) {
            const bool inside = i >= 2 && i < 6 && j >= 3 && j < 7;
            const int32_t k = j - 3;
            const int32_t source = 7 - 1 - k;
            EXPECT_EQ(a.At(i, j, 0), inside ? 10 * source : -7) << i << ", " << j;
            EXPECT_EQ(a.At(i, j, 1), inside ? i : -7) << i << ", " << j;
        }
}

// The clear writes trunc(colour scale x clear colour x scale) into the
// clip box and nothing else; GL_ADD adds trunc(value x colour scale x
// scale + 0.5) there: 0.5 at colour scale 255 adds 16384.
TEST(AccumSpanProcs, ClearAndAddTouchOnlyTheClipBox) {
    AccumContext a(Shape(6, 5), 100);
    a.SetScale(100.0f);
    a.Box(1, 1, 4, 3);
    const float clear[4] = {1.0f, -1.0f, 0.25f, 0.0f};
    std::copy(clear, clear + 4, a.r->gl.rop.accumClearColor);
    pixAccumSpanProcs.clear(a.record());
    const std::array<int16_t, 4> cleared{25500, -25500, 6375, 0};
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t i = 0; i < 6; ++i)
            for (int ch = 0; ch < 4; ++ch) {
                const bool inside = i >= 1 && i < 4 && j >= 1 && j < 3;
                ASSERT_EQ(a.At(i, j, ch), inside ? cleared[ch] : 100) << i << ", " << j << " channel " << ch;
            }

    a.SetScale(kScale8);
    a.Box(0, 0, 6, 5);
    pixAccumSpanProcs.add(a.record(), 0.5f);
    EXPECT_EQ(a.At(0, 0, 0), 100 + 16384);
    EXPECT_EQ(a.At(2, 2, 3), 16384);
    EXPECT_EQ(a.At(2, 2, 1), -25500 + 16384);
    EXPECT_EQ(a.At(2, 1, 0), 25500 + 16384 - 65536) << "the sum wraps";
    pixAccumSpanProcs.add(a.record(), -1.0f);
    EXPECT_EQ(a.At(0, 0, 0), 100 + 16384 - 32766) << "-32767 + 0.5, truncated toward zero";
}

// Each operation brackets the accumulation surface, GL_LOAD and GL_ACCUM
// the read buffer too, and every bracket it opens it closes.
TEST(AccumSpanProcs, EachOperationBracketsTheBuffersItTouches) {
    static int frontBegun = 0;
    struct Case {
        const char* name;
        void (*run)(SwAccumBuffer*);
        int front;
    };
    const Case cases[] = {
        {"load", [](SwAccumBuffer* r) { pixAccumSpanProcs.load(r, 1.0f); }, 1},
        {"accum", [](SwAccumBuffer* r) { pixAccumSpanProcs.accum(r, 1.0f); }, 1},
        {"return", [](SwAccumBuffer* r) { pixAccumSpanProcs.ret(r, 1.0f); }, 1},
        {"add", [](SwAccumBuffer* r) { pixAccumSpanProcs.add(r, 1.0f); }, 0},
        {"clear", [](SwAccumBuffer* r) { pixAccumSpanProcs.clear(r); }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        AccumContext a(Shape(4, 4));
        a.r.front_.beginAccess = [](DrawableBuffer*, DrawablePrivate*) { ++frontBegun; };
        frontBegun = AccumContext::begun = AccumContext::ended = 0;
        k.run(a.record());
        EXPECT_EQ(AccumContext::begun, 1);
        EXPECT_EQ(AccumContext::ended, 1);
        EXPECT_EQ(frontBegun, k.front);
    }
}

// A clip box wider than the row buffer is read in pieces: every column of
// a 4,160-pixel row arrives, and nothing is written past the row buffer.
TEST(AccumSpanProcs, LoadOverAWideClipBoxReadsEveryColumn) {
    constexpr int32_t kWidth = 4160;
    static_assert(kWidth > kPixAccumRowPiece);
    AccumContext a(Shape(kWidth, 2), -1);
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < kWidth; ++i)
            a.r.SetColor(i, j, (static_cast<uint32_t>(i & 0xFF) << 8) | (j + 1u) << 16);
    a.SetScale(1.0f);
    pixAccumSpanProcs.load(a.record(), 1.0f);
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < kWidth; ++i) {
            ASSERT_EQ(a.At(i, j, 1), i & 0xFF) << i << ", " << j;
            ASSERT_EQ(a.At(i, j, 0), 2 - j) << i << ", " << j;
        }
}

// GL_RETURN hands every accumulation row, the value and the width to the
// return store of the draw record for the colour row it was read from; to
// both buffers the front record's store runs, then the back's, per row.
struct ReturnCall {
    const SwColorBuffer* record;
    int32_t x, y;
    int16_t first;  // red of the row's first pixel
    float value;
    int32_t count;
};
thread_local std::vector<ReturnCall> t_returns;
void RecordReturn(SwColorBuffer* record, int32_t x, int32_t y, const int16_t* row, float value, int32_t count) {
    t_returns.push_back({record, x, y, row[0], value, count});
}

TEST(AccumSpanProcs, ReturnHandsEachRowToTheDrawRecords) {
    struct Case {
        const char* name;
        GLenum drawBuffer;
        bool both;
    };
    const Case cases[] = {{"back", GL_BACK, false}, {"front", GL_FRONT, false}, {"both", GL_FRONT_AND_BACK, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        AccumContext a(Shape(6, 6, true));
        a.r->drawBuffer = k.drawBuffer;
        a.r.Validate();
        SwRasterState& r = a.r->swr;
        r.front.returnSpan = r.back.returnSpan = &RecordReturn;
        for (int32_t j = 0; j < 6; ++j) a.At(1, j, 0) = static_cast<int16_t>(100 + j);
        a.Box(1, 2, 5, 5);  // rows 2-4
        t_returns.clear();
        pixAccumSpanProcs.ret(a.record(), 0.75f);
        std::vector<ReturnCall> expected;
        for (int32_t kRow = 0; kRow < 3; ++kRow) {
            const int32_t y = 5 - 1 - kRow + kBias;
            const int16_t first = static_cast<int16_t>(100 + 2 + kRow);
            if (k.both) {
                expected.push_back({&r.front, 1 + kBias, y, first, 0.75f, 4});
                expected.push_back({&r.back, 1 + kBias, y, first, 0.75f, 4});
            } else {
                expected.push_back({k.drawBuffer == GL_BACK ? &r.back : &r.front, 1 + kBias, y, first, 0.75f, 4});
            }
        }
        ASSERT_EQ(t_returns.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(t_returns[i].record, expected[i].record) << "call " << i;
            EXPECT_EQ(t_returns[i].x, expected[i].x) << "call " << i;
            EXPECT_EQ(t_returns[i].y, expected[i].y) << "call " << i;
            EXPECT_EQ(t_returns[i].first, expected[i].first) << "call " << i;
            EXPECT_EQ(t_returns[i].value, expected[i].value) << "call " << i;
            EXPECT_EQ(t_returns[i].count, expected[i].count) << "call " << i;
        }
    }
}

// The colour records' own return store writes every pixel of the box:
// 20000 x 255 / 32767 = 155.6 per channel, stored as 156 on XRGB; pixels
// outside the box keep their colour.
TEST(AccumSpanProcs, ReturnWritesTheScaledValuesIntoTheDrawBuffer) {
    AccumContext a(Shape(4, 4), 20000);
    a.r.FillColor(0x123456);
    a.Box(0, 0, 3, 4);
    pixAccumSpanProcs.ret(a.record(), 1.0f);
    for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(a.r.Color(i, j), i < 3 ? 0x9C9C9Cu : 0x123456u) << i << " " << j;
}

// GL_LOAD then GL_RETURN with the record holding only its scales, as the
// accumulation owner fills it: the return writes accumulation value x value
// in colour units, so loading a colour at v and returning at 1 / v gives the
// colour back (up to the load's truncation), never black.
TEST(AccumSpanProcs, ReturnUndoesTheLoadsScale) {
    struct Case {
        const char* name;
        float scale, load, ret;
    };
    const Case cases[] = {
        {"the form's scale", kScale8, 1.0f, 1.0f},
        {"half loaded, doubled back", kScale8, 0.5f, 2.0f},
        {"a power-of-two scale", 128.0f, 1.0f, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        AccumContext a(Shape(4, 4));
        a.SetScale(k.scale);
        std::fill_n(a.record()->reciprocal, 4, 0.0f);
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 4; ++i) a.r.SetColor(i, j, RowColour(i, j) | 0xF0000000u);
        a.r.SetColor(3, 3, 0xFFFFFF);
        pixAccumSpanProcs.load(a.record(), k.load);
        a.r.FillColor(0x123456);
        pixAccumSpanProcs.ret(a.record(), k.ret);
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_EQ(a.r.Color(i, j) & 0xFFFFFF, i == 3 && j == 3 ? 0xFFFFFFu : RowColour(i, j)) << i << " " << j;
    }
}

}  // namespace
