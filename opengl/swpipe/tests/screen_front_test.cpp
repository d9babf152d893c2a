// A window's front buffer is the screen, and a window may lie partly off
// it. Clears, reads and copies of that front buffer through the gl* exports
// reach only the screen's pixels the window covers: on the host road and on
// the first generation's machine, with and without the scissor test. The
// screen sits inside a margin of sentinel pixels, so a write beyond any of
// its edges changes a sentinel and a read beyond them returns one.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "opengl/core/viewport.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/tests/host_surface_fixture.h"
#include "opengl/tests/host_buffers.h"

namespace {

constexpr int32_t kShift = 16;   // how far the window reaches past a screen edge
constexpr int32_t kMargin = 24;  // sentinel rows above and below, columns left and right
constexpr uint32_t kSentinel = 0xFF123456u;
constexpr uint32_t kOutside = 0xFF0A0B0Cu;  // a screen pixel no window covers

// A pattern pixel of screen (x, y): opaque, different for neighbours, never a sentinel.
uint32_t Pattern(int32_t x, int32_t y) {
    return 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y & 0xFF) << 8 | 0x80u;
}

// A 32-bit screen of the window's size in host memory, standing in for the
// front buffer with the window at (left, top) on it.
class Screen {
public:
    void Install(GLContext* c, int32_t left, int32_t top) {
        c_ = c;
        DrawablePrivate* d = c->drawable;
        gcDrawableSize(c, &w_, &h_);
        pitch_ = w_ + 2 * kMargin;
        memory_.assign(static_cast<size_t>(pitch_) * (h_ + 2 * kMargin), kSentinel);
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) At(x, y) = kOutside;
        front_ = swFrontSurface(d);
        ASSERT_NE(front_, nullptr);
        saved_ = *front_;
        DrawableBuffer& s = *front_;
        s.width = w_;
        s.height = h_;
        s.bitsPerPixel = 32;
        s.bytesPerPixel = 4;
        s.log2BytesPerPixel = 2;
        s.pitchPixels = pitch_;
        s.pitchBytes = pitch_ * 4;
        s.address2 = reinterpret_cast<uint8_t*>(&At(0, 0));
        s.levelOffset = 0;
        s.tiling = s.baseTiling = 0;
        s.videoBacked = 0;
        s.present = 1;
        s.ownStorage = 0;
        // No other window overlaps it: the clear takes no visible-rectangle walk.
        s.unclipped = 1;
        s.fill = nullptr;
        s.beginAccess = [](DrawableBuffer*, DrawablePrivate*) {};
        s.endAccess = [](DrawableBuffer*, DrawablePrivate*) {};
        d->bufferWidth = w_;
        d->bufferHeight = h_;
        Place(left, top);
    }
    void Place(int32_t left, int32_t top) {
        left_ = left;
        top_ = top;
        DrawablePrivate* d = c_->drawable;
        ASSERT_NE(d->owner, nullptr);
        d->owner->windowRect = {left, top, left + w_, top + h_};
        front_->address = reinterpret_cast<uint8_t*>(&At(0, 0)) +
                          (static_cast<ptrdiff_t>(top) * pitch_ + left) * 4;
        gcMarkGroup(c_, VALIDATE_DRAW_SURFACE);
    }
    void Restore() {
        if (front_) *front_ = saved_;
    }
    // Screen pixel (x, y); the margins lie at negative and far coordinates.
    uint32_t& At(int32_t x, int32_t y) {
        return memory_[static_cast<size_t>(y + kMargin) * pitch_ + static_cast<size_t>(x + kMargin)];
    }
    // The screen pixel under GL window pixel (x, y), counted up the window.
    int32_t ScreenX(int32_t x) const { return left_ + x; }
    int32_t ScreenY(int32_t y) const { return top_ + (gcDrawableFlipped(c_) ? h_ - 1 - y : y); }
    bool OnScreen(int32_t x, int32_t y) const {
        const int32_t sx = ScreenX(x), sy = ScreenY(y);
        return sx >= 0 && sy >= 0 && sx < w_ && sy < h_;
    }
    void FillWindowWithPattern() {
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x)
                if (OnScreen(x, y)) At(ScreenX(x), ScreenY(y)) = Pattern(ScreenX(x), ScreenY(y));
    }
    int32_t w_ = 0, h_ = 0;

private:
    GLContext* c_ = nullptr;
    DrawableBuffer* front_ = nullptr;
    DrawableBuffer saved_{};
    std::vector<uint32_t> memory_;
    int32_t pitch_ = 0, left_ = 0, top_ = 0;
};

// The window's places: past each screen edge, and past a corner.
struct Place {
    const char* name;
    int32_t left, top;
};
constexpr Place kPlaces[] = {
    {"past the left edge", -kShift, 0},  {"past the right edge", kShift, 0},
    {"past the top edge", 0, -kShift},   {"past the bottom edge", 0, kShift},
    {"past the top-left corner", -kShift, -kShift}, {"past the bottom-right corner", kShift, kShift},
};

// The back buffer's pixel at GL window (x, y) (host memory, the window's size).
uint32_t BackPixel(GLContext* c, int32_t x, int32_t y, int32_t h) {
    const DrawableBuffer* b = c->drawable->back;
    const int32_t row = gcDrawableFlipped(c) ? h - 1 - y : y;
    uint32_t v;
    std::memcpy(&v, b->address + (static_cast<size_t>(row) * b->pitchPixels + x) * 4, 4);
    return v;
}

// After a write of `rgb` to the window pixels `reached` picks: the screen
// pixels under them (`expected` of them, counted by hand) hold it, every
// other screen pixel and every sentinel kept its value.
template <typename Reached>
void CheckWritten(Screen& screen, int32_t w, int32_t h, int32_t expected, uint32_t rgb, Reached reached) {
    std::vector<uint8_t> written(static_cast<size_t>(w) * h, 0);
    int32_t count = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!reached(x, y) || !screen.OnScreen(x, y)) continue;
            written[static_cast<size_t>(screen.ScreenY(y)) * w + screen.ScreenX(x)] = 1;
            ++count;
        }
    ASSERT_EQ(count, expected);
    int32_t right = 0, wrong = 0, sentinelsHit = 0;
    for (int32_t y = -kMargin; y < h + kMargin; ++y)
        for (int32_t x = -kMargin; x < w + kMargin; ++x) {
            const uint32_t v = screen.At(x, y);
            if (x < 0 || y < 0 || x >= w || y >= h) sentinelsHit += v != kSentinel;
            else if (written[static_cast<size_t>(y) * w + x]) right += (v & 0xFFFFFF) == rgb;
            else wrong += v != kOutside;
        }
    EXPECT_EQ(sentinelsHit, 0) << "written outside the screen";
    EXPECT_EQ(right, expected) << "the window's part of the screen written";
    EXPECT_EQ(wrong, 0) << "screen pixels outside the window or the box changed";
}

// glClear of the front buffer, scissor off and on, for every place: the
// screen pixels under the window (and the box) turn red, every other screen
// pixel and every sentinel keeps its value.
void CheckClears(GLContext* c, Screen& screen) {
    int32_t w = 0, h = 0;
    gcDrawableSize(c, &w, &h);
    // A box that crosses every edge the window reaches past.
    const int32_t sx0 = 8, sy0 = 8, sx1 = w - 8, sy1 = h - 8;
    glDrawBuffer(GL_FRONT);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    for (const Place& p : kPlaces)
        for (const bool scissor : {false, true}) {
            SCOPED_TRACE(testing::Message() << p.name << (scissor ? ", scissor on" : ", scissor off"));
            screen.Install(c, p.left, p.top);
            if (scissor) {
                glEnable(GL_SCISSOR_TEST);
                glScissor(sx0, sy0, sx1 - sx0, sy1 - sy0);
            } else {
                glDisable(GL_SCISSOR_TEST);
            }
            glClear(GL_COLOR_BUFFER_BIT);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            glDisable(GL_SCISSOR_TEST);
            const int32_t onX = w - kShift * (p.left != 0), onY = h - kShift * (p.top != 0);
            const int32_t boxX = sx1 - sx0 - (p.left != 0 ? kShift - 8 : 0);
            const int32_t boxY = sy1 - sy0 - (p.top != 0 ? kShift - 8 : 0);
            CheckWritten(screen, w, h, scissor ? boxX * boxY : onX * onY, 0xFF0000u, [&](int32_t x, int32_t y) {
                return !scissor || (x >= sx0 && x < sx1 && y >= sy0 && y < sy1);
            });
            screen.Restore();
        }
    glDrawBuffer(GL_BACK);
}

// glDrawPixels of a whole-window image into the front buffer, through the
// direct and the span writers: the screen under the window takes it,
// nothing beyond the screen is written.
void CheckDraws(GLContext* c, Screen& screen) {
    int32_t w = 0, h = 0;
    gcDrawableSize(c, &w, &h);
    const std::vector<uint32_t> green(static_cast<size_t>(w) * h, 0xFF00FF00u);  // R 0, G 255, B 0, A 255
    glDrawBuffer(GL_FRONT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A red scale (red is 0 here) sends the rows through the span writers
    // instead of the direct ones.
    for (const float redScale : {1.0f, 0.5f})
        for (const Place& p : kPlaces) {
            SCOPED_TRACE(testing::Message() << p.name << ", red scale " << redScale);
            screen.Install(c, p.left, p.top);
            glPixelTransferf(GL_RED_SCALE, redScale);
            glRasterPos2i(0, 0);
            glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            glPixelTransferf(GL_RED_SCALE, 1.0f);
            const int32_t onX = w - kShift * (p.left != 0), onY = h - kShift * (p.top != 0);
            CheckWritten(screen, w, h, onX * onY, 0x00FF00u, [](int32_t, int32_t) { return true; });
            screen.Restore();
        }
    glDrawBuffer(GL_BACK);
}

// A primitive (a quad's corners, a line's ends or a point, in window
// coordinates; the line width or point size) and its window pixels worked
// by hand: the rectangle [x0, x1) x [y0, y1), y counted up the window.
struct Shape {
    const char* name;
    GLenum mode;
    float size;
    float ax, ay, bx, by;
    int32_t x0, y0, x1, y1;
};

void DrawShape(const Shape& s) {
    glLineWidth(s.size);
    glPointSize(s.size);
    glBegin(s.mode);
    glVertex2f(s.ax, s.ay);
    if (s.mode == GL_QUADS) {
        glVertex2f(s.bx, s.ay);
        glVertex2f(s.bx, s.by);
        glVertex2f(s.ax, s.by);
    } else if (s.mode == GL_LINES) {
        glVertex2f(s.bx, s.by);
    }
    glEnd();
    glLineWidth(1);
    glPointSize(1);
}

// Points, lines and triangles drawn blue into the front buffer for every
// place: a quad over the whole window; wide lines across the window
// (x-major and y-major); size-9 points whose squares reach past the
// window's edges. Their pixels on the screen turn blue, nothing beyond the
// screen or outside them changes.
void CheckPrimitives(GLContext* c, Screen& screen) {
    int32_t w = 0, h = 0;
    gcDrawableSize(c, &w, &h);
    glDrawBuffer(GL_FRONT);
    glColor3f(0.0f, 0.0f, 1.0f);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const int32_t px = w / 2, py = h / 2;
    const float cx = static_cast<float>(px) + 0.5f, cy = static_cast<float>(py) + 0.5f;
    const Shape kShapes[] = {
        {"quad over the window", GL_QUADS, 1, 0, 0, fw, fh, 0, 0, w, h},
        // From pixel centre 0 to pixel centre w - 1: pixels 0..w-2 along,
        // and five rows (columns) centred on 100 (200): 98..102 (198..202).
        {"wide x-major line", GL_LINES, 5, 0.5f, 100.5f, fw - 0.5f, 100.5f, 0, 98, w - 1, 103},
        {"wide y-major line", GL_LINES, 5, 200.5f, 0.5f, 200.5f, fh - 0.5f, 198, 0, 203, h - 1},
        // A size-9 point at pixel centre n + 0.5 covers n - 4..n + 4; two
        // pixels inside an edge, 0..6 of it lie in the window.
        {"point at the left edge", GL_POINTS, 9, 2.5f, cy, 0, 0, 0, py - 4, 7, py + 5},
        {"point at the right edge", GL_POINTS, 9, fw - 2.5f, cy, 0, 0, w - 7, py - 4, w, py + 5},
        {"point at the bottom edge", GL_POINTS, 9, cx, 2.5f, 0, 0, px - 4, 0, px + 5, 7},
        {"point at the top edge", GL_POINTS, 9, cx, fh - 2.5f, 0, 0, px - 4, h - 7, px + 5, h},
    };
    for (const Shape& shape : kShapes)
        for (const Place& p : kPlaces) {
            SCOPED_TRACE(testing::Message() << shape.name << ", window " << p.name);
            screen.Install(c, p.left, p.top);
            DrawShape(shape);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            auto reached = [&](int32_t x, int32_t y) {
                return x >= shape.x0 && x < shape.x1 && y >= shape.y0 && y < shape.y1;
            };
            // The shape's pixels under the screen: its columns and rows
            // less the kShift the window reaches past each edge.
            const auto span = [](int32_t lo, int32_t hi, int32_t onLo, int32_t onHi) {
                return std::max(0, std::min(hi, onHi) - std::max(lo, onLo));
            };
            const int32_t onX0 = p.left < 0 ? kShift : 0, onX1 = p.left > 0 ? w - kShift : w;
            // Screen rows run down and window rows up on a flipped
            // drawable: past the top edge the window's top rows are off.
            const bool flipped = gcDrawableFlipped(c);
            const bool offHigh = flipped ? p.top < 0 : p.top > 0, offLow = flipped ? p.top > 0 : p.top < 0;
            const int32_t onY0 = offLow ? kShift : 0, onY1 = offHigh ? h - kShift : h;
            const int32_t expected = span(shape.x0, shape.x1, onX0, onX1) * span(shape.y0, shape.y1, onY0, onY1);
            CheckWritten(screen, w, h, expected, 0x0000FFu, reached);
            screen.Restore();
        }
    glDrawBuffer(GL_BACK);
}

// glReadPixels and (where the host copies) glCopyPixels into the back
// buffer from the front buffer: the on-screen part gives the screen's
// pixels, the off-screen part is undefined but never memory beyond the
// screen (a sentinel).
void CheckReads(GLContext* c, Screen& screen, bool hostCopies) {
    int32_t w = 0, h = 0;
    gcDrawableSize(c, &w, &h);
    const uint8_t sentinel[4] = {0x12, 0x34, 0x56, 0xFF};
    glReadBuffer(GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.name);
        screen.Install(c, p.left, p.top);
        screen.FillWindowWithPattern();
        std::fill(out.begin(), out.end(), uint8_t{0xEE});
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        int32_t right = 0, onScreen = 0, leaked = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* q = &out[(static_cast<size_t>(y) * w + x) * 4];
                if (screen.OnScreen(x, y)) {
                    ++onScreen;
                    const int32_t sx = screen.ScreenX(x), sy = screen.ScreenY(y);
                    right += q[0] == (sx & 0xFF) && q[1] == (sy & 0xFF) && q[2] == 0x80 && q[3] == 0xFF;
                } else {
                    leaked += std::memcmp(q, sentinel, 4) == 0;
                }
            }
        EXPECT_EQ(onScreen, (w - kShift * (p.left != 0)) * (h - kShift * (p.top != 0)));
        EXPECT_EQ(right, onScreen) << "glReadPixels of the on-screen part";
        EXPECT_EQ(leaked, 0) << "glReadPixels read beyond the screen";
        if (!hostCopies) {
            screen.Restore();
            continue;
        }

        // The copy lands in the window's own back buffer, all of which exists.
        glDrawBuffer(GL_BACK);
        glDisable(GL_DITHER);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, 0, h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glRasterPos2i(0, 0);
        glCopyPixels(0, 0, w, h, GL_COLOR);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        right = leaked = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t v = BackPixel(c, x, y, h) & 0xFFFFFF;
                if (screen.OnScreen(x, y))
                    right += v == (Pattern(screen.ScreenX(x), screen.ScreenY(y)) & 0xFFFFFF);
                else
                    leaked += v == (kSentinel & 0xFFFFFF);
            }
        EXPECT_EQ(right, onScreen) << "glCopyPixels of the on-screen part";
        EXPECT_EQ(leaked, 0) << "glCopyPixels read beyond the screen";
        screen.Restore();
    }
    glReadBuffer(GL_BACK);
}

class HostScreenFront : public hlxtest::HostSurfaceTest {
protected:
    void TearDown() override {
        screen_.Restore();
        HostSurfaceTest::TearDown();
    }
    Screen screen_;
};

TEST_F(HostScreenFront, ClearsReachOnlyTheScreenUnderTheWindow) { CheckClears(context(), screen_); }
TEST_F(HostScreenFront, ReadsAndCopiesTakeOnlyTheScreenUnderTheWindow) { CheckReads(context(), screen_, true); }
TEST_F(HostScreenFront, DrawnPixelsReachOnlyTheScreenUnderTheWindow) { CheckDraws(context(), screen_); }
TEST_F(HostScreenFront, PrimitivesReachOnlyTheScreenUnderTheWindow) {
    // The fixture records lines; these are drawn.
    context()->backend.pickLineProcs = &swPickLineProcs;
    swPickLineProcs(context());
    CheckPrimitives(context(), screen_);
}

class Gen1ScreenFront : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        int32_t w = 0, h = 0;
        gcDrawableSize(c(), &w, &h);
        ASSERT_TRUE(hlxtest::UseHostBuffers(c(), 32, w, h));
        glViewport(0, 0, w, h);
        glDisable(GL_DITHER);
    }
    void TearDown() override {
        screen_.Restore();
        Gen1Test::TearDown();
    }
    Screen screen_;
};

TEST_F(Gen1ScreenFront, ClearsReachOnlyTheScreenUnderTheWindow) { CheckClears(c(), screen_); }
// The chip copies this machine's pixels; its reads are the host's.
TEST_F(Gen1ScreenFront, ReadsTakeOnlyTheScreenUnderTheWindow) { CheckReads(c(), screen_, false); }

}  // namespace
