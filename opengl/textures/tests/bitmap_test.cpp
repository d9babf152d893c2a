// glBitmap: the workers on host-memory surfaces (the pixels each unpack
// mode selects, clipping, top-down drawables, the CPU writers against the
// fragment path, the blocks of the direct path) and the gl* entry on a
// host-path context: how the raster position moves in every render mode,
// what is drawn, and a copy that cannot be allocated.
#include "opengl/textures/bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/core/viewport.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/tests/host_buffers.h"
#include "opengl/textures/pixel_store.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::kBias;
using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

// ---- bitmaps and the client layouts the unpack modes describe ------------------

// A tight bitmap: rows of (width + 7) / 8 bytes, bottom row first, most
// significant bit first.
struct Bitmap {
    int32_t width, height;
    std::vector<uint8_t> bytes;
    size_t Stride() const { return static_cast<size_t>(width + 7) / 8; }
    bool Bit(int32_t x, int32_t y) const { return (bytes[y * Stride() + x / 8] >> (7 - x % 8)) & 1; }
};

// A pattern whose rows and columns all differ.
Bitmap Pattern(int32_t width, int32_t height) {
    Bitmap b{width, height, {}};
    b.bytes.resize(b.Stride() * height);
    uint32_t seed = 0x2545F491u;
    for (uint8_t& v : b.bytes) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(seed >> 16);
    }
    // The last byte of a row has no bits past the width.
    for (int32_t y = 0; y < height; ++y)
        if (width % 8) b.bytes[y * b.Stride() + b.Stride() - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
    return b;
}

// The client memory that holds `b` under the unpack modes, by the GL
// definition: row y starts at bit (y + skip rows) x the row length rounded
// up to the alignment's bits, plus the skipped pixels.
std::vector<uint8_t> ClientImage(const Bitmap& b, const PixelStoreModes& m) {
    const int64_t rowPixels = m.rowLength > 0 ? m.rowLength : b.width;
    const int64_t alignBits = 8 * m.alignment;
    const int64_t rowBits = (rowPixels + alignBits - 1) / alignBits * alignBits;
    std::vector<uint8_t> out(static_cast<size_t>((rowBits * (b.height + m.skipRows) + m.skipPixels) / 8 + 8), 0);
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x) {
            if (!b.Bit(x, y)) continue;
            const int64_t bit = (y + m.skipRows) * rowBits + m.skipPixels + x;
            out[bit / 8] |= static_cast<uint8_t>(m.lsbFirst ? 1u << (bit % 8) : 0x80u >> (bit % 8));
        }
    return out;
}

// A tight bitmap's modes.
PixelStoreModes Tight() { return PixelStoreModes{0, 0, 0, 0, 0, 1, 0, 0}; }

// ---- host-memory surfaces ------------------------------------------------------

struct BlockCall {
    int32_t x, y, left, right, top, bottom, rows;
    float z;
    std::vector<uint32_t> words;
    uint32_t msbFirst;
};
std::vector<BlockCall>& blocks() {
    static std::vector<BlockCall> log;
    return log;
}
void RecordBlock(GLContext*, int32_t x, int32_t y, int32_t left, int32_t right, int32_t top, int32_t bottom,
                 int32_t rows, float z, const uint32_t* words, uint32_t msbFirst) {
    blocks().push_back(BlockCall{x, y, left, right, top, bottom, rows, z, {words, words + rows}, msbFirst});
}

SurfaceShape Shape(int32_t bits, bool flipY = false) {
    SurfaceShape s;
    s.width = s.height = 24;
    s.colorBits = bits;
    s.flipY = flipY;
    return s;
}

// A surface whose context takes the generic bitmap workers from its back
// end, with the raster colour red (or index 0x5A).
class BitmapSurface : public RasterContext {
public:
    explicit BitmapSurface(const SurfaceShape& shape = Shape(32)) : RasterContext(shape) {
        GLContext* c = get();
        c->backend.bitmapProc = c->bitmapProc = &pixBitmap;
        c->backend.bitmapRecordProc = c->bitmapRecordProc = &pixBitmapRecord;
        c->backend.pickBitmapProc = &pixPickBitmapProc;
        c->backend.drawBitmapHw = &RecordBlock;
        c->textures.unpack = Tight();
        const float red[4] = {1, 0, 0, 1};
        std::memcpy(c->gl.raster.color, red, sizeof red);
        c->gl.raster.index = 0x5A;
        blocks().clear();
        Validate();
    }
    // Colour-index pixels of 8 bits, the index in the whole byte.
    void UseColorIndex() {
        GLContext* c = get();
        c->formatRecord.rgbaMode = 0;
        c->formatRecord.redMask = 0xFF;
        c->formatRecord.greenMask = c->formatRecord.blueMask = 0;
        c->swr.ready = 0;
        Validate();
    }
    // The raster position at drawable (x, y), y counted up the window.
    void Raster(float x, float y, float z = 0.0f) {
        GLContext* c = get();
        const float wy = surface_.flipY ? static_cast<float>(surface_.height) - y : y;
        const float w[4] = {x + kBias, wy + kBias, z, 1.0f};
        std::memcpy(c->gl.raster.window, w, sizeof w);
        std::memcpy(c->rasterState.vertex.window, w, sizeof w);
        c->gl.raster.valid = 1;
    }
    void Draw(const Bitmap& b, float xorig = 0, float yorig = 0, float xmove = 0, float ymove = 0,
              const uint8_t* client = nullptr) {
        get()->bitmapProc(get(), b.width, b.height, xorig, yorig, xmove, ymove,
                          client ? client : b.bytes.data());
    }
    // The colour buffer as the application sees it: row 0 at the bottom.
    std::vector<uint32_t> Picture() const {
        std::vector<uint32_t> p;
        for (int32_t y = 0; y < surface_.height; ++y)
            for (int32_t x = 0; x < surface_.width; ++x)
                p.push_back(Color(x, surface_.flipY ? surface_.height - 1 - y : y));
        return p;
    }
    // What drawing `b` with its first pixel at (x0, y0) in `value` gives.
    std::vector<uint32_t> Expected(const Bitmap& b, int32_t x0, int32_t y0, uint32_t value) const {
        std::vector<uint32_t> p(static_cast<size_t>(surface_.width * surface_.height), 0);
        for (int32_t j = 0; j < b.height; ++j)
            for (int32_t i = 0; i < b.width; ++i) {
                const int32_t x = x0 + i, y = y0 + j;
                if (b.Bit(i, j) && x >= 0 && y >= 0 && x < surface_.width && y < surface_.height)
                    p[y * surface_.width + x] = value;
            }
        return p;
    }
    float RasterX() { return get()->gl.raster.window[0] - kBias; }
    float RasterY() {
        const float y = get()->gl.raster.window[1] - kBias;
        return surface_.flipY ? static_cast<float>(surface_.height) - y : y;
    }
};

constexpr uint32_t kRed = 0xFF0000;

}  // namespace

// The drawn pixels are the bitmap's set bits, the first data row at the
// raster position less the origin, in the raster colour; the raster moves.
TEST(BitmapWorkers, DrawsTheSetBitsFromTheRasterPositionLessTheOrigin) {
    for (const bool flipY : {false, true}) {
        SCOPED_TRACE(flipY ? "top-down" : "bottom-up");
        BitmapSurface s(Shape(32, flipY));
        const Bitmap b = Pattern(13, 9);
        s.Raster(6.5f, 5.5f);
        s.Draw(b, 2.0f, 1.0f, 11.0f, -3.0f);
        // trunc(6.5 - 2) = 4, and row 0 at trunc(5.5 - 1) = 4 up the window,
        // the following rows above it whichever way memory runs.
        EXPECT_EQ(s.Picture(), s.Expected(b, 4, 4, kRed));
        EXPECT_FLOAT_EQ(s.RasterX(), 17.5f);
        EXPECT_FLOAT_EQ(s.RasterY(), 2.5f) << "ymove counts up the window";
    }
}

// Every unpack layout reads the same bitmap: the picture equals the one the
// tight bitmap gives, on the fragment path and on the block path.
TEST(BitmapWorkers, UnpackModesSelectTheSameBits) {
    const Bitmap b = Pattern(16, 16);
    struct Case {
        const char* name;
        PixelStoreModes modes;
    };
    const Case cases[] = {
        {"lsb first", {0, 1, 0, 0, 0, 2, 0, 0}},
        {"skip pixels 3", {0, 0, 0, 0, 3, 4, 0, 0}},
        {"skip pixels 3, lsb first", {0, 1, 0, 0, 3, 1, 0, 0}},
        {"skip pixels 8", {0, 0, 0, 0, 8, 4, 0, 0}},
        {"row length 29, alignment 8, skip rows 2", {0, 0, 29, 2, 0, 8, 0, 0}},
        {"row length 21, alignment 1, skip rows 1, skip pixels 5", {0, 0, 21, 1, 5, 1, 0, 0}},
    };
    // LSB first stores each byte's bits reversed.
    {
        const std::vector<uint8_t> client = ClientImage(b, cases[0].modes);
        for (size_t k = 0; k < b.bytes.size(); ++k) {
            uint8_t reversed = 0;
            for (int bit = 0; bit < 8; ++bit) reversed |= static_cast<uint8_t>(((b.bytes[k] >> bit) & 1) << (7 - bit));
            ASSERT_EQ(client[k], reversed) << "the client image of the LSB-first case is the bit-reversed bitmap";
        }
    }
    BitmapSurface reference;
    reference.Raster(3.0f, 4.0f);
    reference.Draw(b);
    ASSERT_EQ(reference.Picture(), reference.Expected(b, 3, 4, kRed));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> client = ClientImage(b, k.modes);
        BitmapSurface s;
        s->textures.unpack = k.modes;
        s.Raster(3.0f, 4.0f);
        s.Draw(b, 0, 0, 0, 0, client.data());
        EXPECT_EQ(s.Picture(), reference.Picture());

        // The blocks, with their bits put back where the block says.
        BitmapSurface d;
        d->bitmapProc = &pixBitmapDirect;
        d->textures.unpack = k.modes;
        d.Raster(3.0f, 4.0f);
        d.Draw(b, 0, 0, 0, 0, client.data());
        ASSERT_EQ(blocks().size(), 1u);
        const BlockCall& call = blocks()[0];
        ASSERT_EQ(call.rows, 16);
        EXPECT_EQ(call.right - call.left, 16);
        for (int32_t j = 0; j < 16; ++j) {
            const uint32_t word = call.words[15 - j];  // the band's first data row comes last
            for (int32_t i = 0; i < 16; ++i) {
                const uint32_t byte = (word >> (24 - 8 * (i / 8))) & 0xFF;
                const int shift = call.msbFirst ? 7 - i % 8 : i % 8;
                EXPECT_EQ(((byte >> shift) & 1) != 0, b.Bit(i, j)) << i << ", " << j;
            }
        }
    }
}

TEST(BitmapWorkers, ClippedPixelsAreNotDrawnAndTheRasterStillMoves) {
    const Bitmap b = Pattern(20, 20);
    BitmapSurface s;
    s.Scissor(5, 6, 7, 8);
    s.Validate();
    s.Raster(2.0f, 3.0f);
    s.Draw(b, 0, 0, 4.0f, 5.0f);
    std::vector<uint32_t> expected = s.Expected(b, 2, 3, kRed);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 24; ++x)
            if (x < 5 || x >= 12 || y < 6 || y >= 14) expected[y * 24 + x] = 0;
    EXPECT_EQ(s.Picture(), expected);
    EXPECT_FLOAT_EQ(s.RasterX(), 6.0f);
    EXPECT_FLOAT_EQ(s.RasterY(), 8.0f);

    // Hanging over every edge of the drawable: only what lies on it, and no
    // store outside the surface (the sanitizer watches its memory).
    BitmapSurface edge;
    const Bitmap big = Pattern(40, 40);
    edge.Raster(-8.0f, -7.0f);
    edge.Draw(big);
    EXPECT_EQ(edge.Picture(), edge.Expected(big, -8, -7, kRed));
    // Raster coordinates no integer holds draw nothing and still move.
    edge.FillColor(0);
    edge.Raster(3e30f, -3e30f);
    edge.Draw(big, 0, 0, 1.0f, 0);
    EXPECT_EQ(edge.Picture(), std::vector<uint32_t>(24 * 24, 0));
}

// The CPU writers the pick chooses when no per-fragment feature is on
// store what the fragment path stores, clipping included.
TEST(BitmapWorkers, CpuWritersMatchTheFragmentPath) {
    struct Case {
        const char* name;
        int32_t bits;
        bool index;
        PixBitmapRecordProc writer;
    };
    const Case cases[] = {
        {"16-bit RGBA", 16, false, &pixBitmapRecord16},
        {"8-bit colour index", 8, true, &pixBitmapRecordIndex8},
    };
    const Bitmap b = Pattern(21, 17);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BitmapSurface fragments(Shape(k.bits)), writer(Shape(k.bits));
        for (BitmapSurface* s : {&fragments, &writer}) {
            if (k.index) s->UseColorIndex();
            s->get()->gl.raster.color[1] = 0.5f;  // a colour 5:6:5 rounds
            s->Scissor(1, 2, 19, 20);
            s->Validate();
            s->Raster(3.0f, 1.0f);
        }
        EXPECT_EQ(writer->bitmapRecordProc, k.writer);
        fragments->bitmapRecordProc = &pixBitmapRecord;
        fragments.Draw(b, 0, 0, 1.0f, 2.0f);
        writer.Draw(b, 0, 0, 1.0f, 2.0f);
        EXPECT_EQ(writer.Picture(), fragments.Picture());
        EXPECT_NE(fragments.Picture(), std::vector<uint32_t>(24 * 24, 0));
        if (k.index) {
            for (const uint32_t v : writer.Picture()) EXPECT_TRUE(v == 0 || v == 0x5A) << v;
        }
        EXPECT_FLOAT_EQ(writer.RasterX(), 4.0f);
        EXPECT_FLOAT_EQ(writer.RasterY(), 3.0f);
    }
}

// Any per-fragment feature, or a buffer no CPU writer serves, gives the back
// end's pair; the CPU cases keep the client worker the context holds.
TEST(BitmapWorkers, ThePickFallsBackToTheBackEndsPair) {
    struct Case {
        const char* name;
        int32_t bits;
        bool index;
        uint32_t enable;
        bool cpu;
    };
    const Case cases[] = {
        {"16-bit RGBA", 16, false, 0, true},
        {"16-bit RGBA, blending", 16, false, kEnableBlend, false},
        {"16-bit RGBA, dithering", 16, false, kEnableDither, false},
        {"16-bit RGBA, alpha test", 16, false, kEnableAlphaTest, false},
        {"32-bit RGBA", 32, false, 0, false},
        {"8-bit colour index", 8, true, 0, true},
        {"8-bit colour index, stipple", 8, true, kEnablePolygonStipple, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BitmapSurface s(Shape(k.bits));
        if (k.index) s.UseColorIndex();
        s->backend.bitmapProc = &pixBitmapDirect;
        s->backend.bitmapRecordProc = &pixBitmapRecordForward;
        s->bitmapProc = &pixBitmap;
        s.Enable(k.enable);
        s.Validate();
        EXPECT_EQ(s->bitmapProc, k.cpu ? &pixBitmap : &pixBitmapDirect);
        if (!k.cpu) {
            EXPECT_EQ(s->bitmapRecordProc, &pixBitmapRecordForward);
        }
    }
}

// The block path: bands of up to 32 rows from the first data row, each cut
// into blocks of up to 32 columns; one word a row, the band's rows in
// reverse order, bytes from the top of the word unless swapped.
TEST(BitmapWorkers, DirectPathBlocks) {
    // 40 x 40 under alignment 4: rows of 8 bytes, byte k of row r = 8r + k.
    std::vector<uint8_t> client(40 * 8);
    for (size_t k = 0; k < client.size(); ++k) client[k] = static_cast<uint8_t>(k);
    auto row = [&](int32_t r, int32_t first, int32_t count, bool swap) {
        uint32_t w = 0;
        for (int32_t k = 0; k < count; ++k) w |= uint32_t{client[r * 8 + first + k]} << (swap ? 8 * k : 24 - 8 * k);
        return w;
    };
    for (const bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swap bytes" : "plain");
        BitmapSurface s;
        s->bitmapProc = &pixBitmapDirect;
        s->textures.unpack.swapBytes = swap;
        s->textures.unpack.alignment = 4;
        s.Raster(10.0f, 20.0f, 0.25f);
        s->bitmapProc(s.get(), 40, 40, 2.0f, 3.0f, 5.0f, 0, client.data());
        ASSERT_EQ(blocks().size(), 4u);
        // Band (first row, rows), block (first byte, bytes, left). With the
        // raster at (10, 20) and the origin (2, 3): x and y in window
        // coordinates, x = trunc(10 - 2) and the band's y below
        // trunc(20 - 3 + 1) by the rows drawn so far; left .. right and
        // top .. bottom in drawable coordinates from floor(10 - 2) and
        // floor(20 - 3 + 1), each band below the last.
        struct Expect {
            int32_t firstRow, rows, firstByte, bytes, left, top, bottom, y;
        };
        const Expect expect[] = {
            {0, 32, 0, 4, 8, -14, 18, kBias + 18 - 32},
            {0, 32, 4, 1, 40, -14, 18, kBias + 18 - 32},
            {32, 8, 0, 4, 8, -22, -14, kBias + 18 - 40},
            {32, 8, 4, 1, 40, -22, -14, kBias + 18 - 40},
        };
        for (size_t n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            const BlockCall& call = blocks()[n];
            const Expect& e = expect[n];
            EXPECT_EQ(call.x, kBias + 8);
            EXPECT_EQ(call.y, e.y);
            EXPECT_EQ(call.left, e.left);
            EXPECT_EQ(call.right, e.left + (e.bytes == 4 ? 32 : 8));
            EXPECT_EQ(call.top, e.top);
            EXPECT_EQ(call.bottom, e.bottom);
            EXPECT_EQ(call.rows, e.rows);
            EXPECT_FLOAT_EQ(call.z, 0.25f);
            EXPECT_EQ(call.msbFirst, 1u);
            ASSERT_EQ(call.words.size(), static_cast<size_t>(e.rows));
            for (int32_t i = 0; i < e.rows; ++i)
                EXPECT_EQ(call.words[e.rows - 1 - i], row(e.firstRow + i, e.firstByte, e.bytes, swap)) << i;
        }
        EXPECT_FLOAT_EQ(s.RasterX(), 15.0f);
        EXPECT_EQ(s.Picture(), std::vector<uint32_t>(24 * 24, 0)) << "the back end draws";
    }
}

// ---- the gl* entry on a host-path context ---------------------------------------

namespace {

class GlBitmap : public hlxtest::HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        gcDrawableSize(context(), &width_, &height_);
        ASSERT_GT(width_, 64);
        ASSERT_GT(height_, 64);
        ASSERT_TRUE(hlxtest::UseHostBuffers(context(), 32, width_, height_));
        glViewport(0, 0, width_, height_);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width_, 0, height_, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        blocks().clear();
    }
    // The block path in the back end's words, for the pick to take.
    void UseBlocks() {
        BackendProcs& b = context()->backend;
        b.bitmapProc = context()->bitmapProc = &pixBitmapDirect;
        b.bitmapRecordProc = context()->bitmapRecordProc = &pixBitmapRecordForward;
        b.drawBitmapHw = &RecordBlock;
    }
    std::array<float, 4> Raster() {
        std::array<float, 4> v{};
        glGetFloatv(GL_CURRENT_RASTER_POSITION, v.data());
        return v;
    }
    bool RasterValid() {
        GLboolean v = GL_FALSE;
        glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &v);
        return v == GL_TRUE;
    }
    // Back-buffer pixel (x, y), y counted up the window.
    uint32_t Pixel(int32_t x, int32_t y) {
        const DrawableBuffer* b = context()->drawable->back;
        const int32_t row = gcDrawableFlipped(context()) ? height_ - 1 - y : y;
        uint32_t v;
        std::memcpy(&v, b->address + (static_cast<size_t>(row) * b->pitchPixels + x) * 4, 4);
        return v & 0xFFFFFF;
    }
    size_t Drawn() {
        size_t n = 0;
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x) n += Pixel(x, y) != 0;
        return n;
    }
    int32_t width_ = 0, height_ = 0;
};

const uint8_t kGlyph[13] = {0x00, 0x00, 0x18, 0x3C, 0x66, 0xC3, 0xC3, 0xFF, 0xFF, 0xC3, 0xC3, 0xC3, 0xC3};

}  // namespace

TEST_F(GlBitmap, DrawsInTheRasterColourAndMoves) {
    glColor3f(0.0f, 1.0f, 0.0f);
    glRasterPos2f(10.5f, 20.5f);
    glBitmap(8, 13, 2.0f, 3.0f, 9.0f, 0.0f, kGlyph);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    size_t lit = 0;
    for (int32_t j = 0; j < 13; ++j)
        for (int32_t i = 0; i < 8; ++i) {
            const bool set = (kGlyph[j] >> (7 - i)) & 1;
            EXPECT_EQ(Pixel(8 + i, 17 + j), set ? 0x00FF00u : 0u) << i << ", " << j;
            lit += set;
        }
    EXPECT_EQ(Drawn(), lit);
    EXPECT_FLOAT_EQ(Raster()[0], 19.5f);
    EXPECT_FLOAT_EQ(Raster()[1], 20.5f);
}

// Whatever draws nothing still moves a valid raster position, on the
// fragment path and on the block path; an invalid one stays invalid.
TEST_F(GlBitmap, TheRasterPositionMovesInEveryMode) {
    struct Case {
        const char* name;
        GLenum mode;
        float x, y;  // the raster position asked for
        GLsizei width, height;
        float xmove, ymove;
        bool valid;
        float endX, endY;
    };
    const Case cases[] = {
        {"empty bitmap", GL_RENDER, 10.5f, 20.5f, 0, 0, 10.0f, 0.0f, true, 20.5f, 20.5f},
        {"empty bitmap moving down", GL_RENDER, 10.5f, 20.5f, 0, 0, 0.0f, -4.0f, true, 10.5f, 16.5f},
        {"selection", GL_SELECT, 10.5f, 20.5f, 8, 13, 9.0f, 2.0f, true, 19.5f, 22.5f},
        {"feedback", GL_FEEDBACK, 10.5f, 20.5f, 8, 13, 9.0f, 0.0f, true, 19.5f, 20.5f},
        {"invalid position", GL_RENDER, -100.0f, 20.5f, 8, 13, 9.0f, 0.0f, false, 0, 0},
    };
    GLuint selection[16] = {};
    GLfloat feedback[16] = {};
    glSelectBuffer(16, selection);
    glFeedbackBuffer(16, GL_2D, feedback);
    for (const bool direct : {false, true}) {
        if (direct) UseBlocks();
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(direct ? "blocks, " : "fragments, ") + k.name);
            std::fill(std::begin(feedback), std::end(feedback), -1.0f);
            glRasterPos2f(k.x, k.y);
            glRenderMode(k.mode);
            glBitmap(k.width, k.height, 0.0f, 0.0f, k.xmove, k.ymove, k.width ? kGlyph : nullptr);
            const GLint written = glRenderMode(GL_RENDER);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(RasterValid(), k.valid);
            if (k.valid) {
                EXPECT_FLOAT_EQ(Raster()[0], k.endX);
                EXPECT_FLOAT_EQ(Raster()[1], k.endY);
            }
            if (k.mode == GL_FEEDBACK) {
                ASSERT_EQ(written, 3);
                EXPECT_EQ(feedback[0], static_cast<float>(GL_BITMAP_TOKEN));
                EXPECT_FLOAT_EQ(feedback[1], k.x);
                EXPECT_FLOAT_EQ(feedback[2], k.y);
            }
            EXPECT_EQ(Drawn(), 0u);
            EXPECT_TRUE(blocks().empty());
        }
    }
}

// A bitmap whose copy cannot be allocated: GL_OUT_OF_MEMORY, nothing drawn,
// the raster position moved as for an empty bitmap.
TEST_F(GlBitmap, AnUnallocatedCopyDrawsNothingButMoves) {
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "blocks" : "fragments");
        if (direct) {
            UseBlocks();
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);  // rows start inside a byte: the block path copies
        }
        glRasterPos2f(10.5f, 20.5f);
        auto* const alloc = context()->ws.alloc;
        context()->ws.alloc = [](size_t, size_t) -> void* { return nullptr; };
        glBitmap(8, 13, 0.0f, 0.0f, 9.0f, 0.0f, kGlyph);
        context()->ws.alloc = alloc;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
        EXPECT_FLOAT_EQ(Raster()[0], 19.5f);
        EXPECT_FLOAT_EQ(Raster()[1], 20.5f);
        EXPECT_EQ(Drawn(), 0u);
        EXPECT_TRUE(blocks().empty());
    }
}

// A bitmap record handed on to the block path keeps its tight bits whatever
// the unpack modes say, and the modes are as they were afterwards.
TEST(BitmapWorkers, ARecordReachesTheBlockPathAsItsTightBits) {
    const Bitmap b = Pattern(12, 5);
    BitmapSurface s;
    s->bitmapProc = &pixBitmapDirect;
    const PixelStoreModes odd{1, 1, 40, 3, 5, 8, 0, 0};
    s->textures.unpack = odd;
    s.Raster(2.0f, 3.0f);
    const PixBitmapRecord record{12, 5, 0.0f, 0.0f, 6.0f, 0.0f, {0, 0}};
    pixBitmapRecordForward(s.get(), &record, b.bytes.data());
    ASSERT_EQ(blocks().size(), 1u);
    const BlockCall& call = blocks()[0];
    EXPECT_EQ(call.msbFirst, 1u);
    ASSERT_EQ(call.words.size(), 5u);
    for (int32_t j = 0; j < 5; ++j)
        EXPECT_EQ(call.words[4 - j], uint32_t{b.bytes[2 * j]} << 24 | uint32_t{b.bytes[2 * j + 1]} << 16) << j;
    const PixelStoreModes& m = s->textures.unpack;
    EXPECT_TRUE(m.swapBytes == 1 && m.lsbFirst == 1 && m.rowLength == 40 && m.skipRows == 3 && m.skipPixels == 5 &&
                m.alignment == 8);
    EXPECT_FLOAT_EQ(s.RasterX(), 8.0f);
}
