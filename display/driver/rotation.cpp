// The rotation routines: coordinate transforms, the rotated copies in their
// CPU and 3D forms, mono rotation and rotated uploads, and the table that
// picks them.
#include "display/driver/rotation.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "display/driver/bitblt.h"
#include "display/driver/draw_queue.h"
#include "display/driver/host_transfer.h"
#include "display/driver/offscreen.h"

namespace hlxq {

namespace {

// Turns logical-layout pixels, rectangles, points and mono masks by a quarter, half or
// three-quarter turn, and back. A copy first maps its logical rectangle with the surface's size,
// then runs the routine the device's rotation table holds for the turn and pixel size. That
// routine either moves pixels with the CPU or queues 3D state followed by a textured quad. The
// state has to be queued before the quad, and a CPU copy on video memory flushes the drawing queue
// first. Uploads instead write already turned pixels into host-data packets. The table is filled
// from one row per turn, where each way in is paired with the opposite turn for the way out.
constexpr uint32_t kFamilyCpuRotation = 44;  // copies with the CPU, never the 3D engine
constexpr uint32_t kRotQuadHeader = 0xC00D2900;
constexpr uint32_t kRegBaseUpdate = 0xC97, kRegWaitUntil = 0x5C8;
constexpr uint32_t kWait3dIdle = 0x8000;

// Families 5-7, 22, 23, 42 and 43 take the shorter 3D set-up.
bool bShortSetup(uint32_t family) {
    // Both the 3D set-up and the quad ask this question, so the register values and the quad's
    // header words always belong to the same engine variant.
    constexpr uint32_t kFamilies[] = {5, 6, 7, 22, 23, 42, 43};
    return std::find(std::begin(kFamilies), std::end(kFamilies), family) != std::end(kFamilies);
}

// The edge subtractions below keep reversed edges reversed, and the copies treat right <= left as
// empty, so swapping here keeps such a rectangle from vanishing.
void normalise(RECTL* r) {
    if (r->left > r->right) std::swap(r->left, r->right);
    if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

// Going through memcpy allows any alignment. The n bytes sit at the start of the word in memory
// and `store` writes the same bytes back, so a pixel survives the round trip in either byte order;
// n must not exceed 4.
uint32_t load(const uint8_t* p, uint32_t n) {
    uint32_t v = 0;
    std::memcpy(&v, p, n);
    return v;
}
void store(uint8_t* p, uint32_t v, uint32_t n) { std::memcpy(p, &v, n); }

// Where source offset (i along a row, k down the rows) lands inside the
// target rectangle, and the source's extent, for each turn.
struct Turn {
    // i and k count from the corner of the source area, and l, t, r, b is the target rectangle
    // with right and bottom exclusive. For q 1 and a target of 0, 0, 50, 100, source pixel (10,
    // 20) lands at x = 50 - 1 - 20 = 29, y = 10. Any q other than 1 or 2 is taken as the third
    // turn.
    static void place(int q, int32_t i, int32_t k, int32_t l, int32_t t, int32_t r, int32_t b, int32_t* x,
                      int32_t* y) {
        switch (q) {
            case 1: *x = r - 1 - k, *y = t + i; break;
            case 2: *x = r - 1 - i, *y = b - 1 - k; break;
            default: *x = l + k, *y = b - 1 - i; break;
        }
    }
    // w and h are the target's size; a quarter turn swaps them, so a 50 by 100 target reads a
    // source area 100 wide and 50 high.
    static void extent(int q, int32_t w, int32_t h, int32_t* sw, int32_t* sh) {
        *sw = q == 2 ? w : h;
        *sh = q == 2 ? h : w;
    }
};

// The rectangle is in target coordinates and (sx, sy) is the top left of the source area. Each
// pixel is written as soon as it is read, so source and target areas must not overlap.
template <int Q, uint32_t N>
void rotCopyCpu(uint8_t* target, const uint8_t* source, int32_t tp, int32_t sp, int32_t sx, int32_t sy, int32_t l,
                int32_t t, int32_t r, int32_t b) {
    int32_t sw, sh;
    Turn::extent(Q, r - l, b - t, &sw, &sh);
    for (int32_t k = 0; k < sh; ++k) {
        // Widening to ptrdiff_t before multiplying keeps large offsets out of 32-bit arithmetic
        // and lets a bottom-up bitmap's negative pitch step backwards.
        const uint8_t* row = source + ptrdiff_t(sy + k) * sp + ptrdiff_t(sx) * N;
        for (int32_t i = 0; i < sw; ++i) {
            int32_t x, y;
            Turn::place(Q, i, k, l, t, r, b, &x, &y);
            store(target + ptrdiff_t(y) * tp + ptrdiff_t(x) * N, load(row + ptrdiff_t(i) * N, N), N);
        }
    }
}

// The three vertices (right, top), (left, top), (left, bottom) and the
// source point each samples: the same pixels the CPU form moves.
void quadFor(int q, int32_t sx, int32_t sy, int32_t l, int32_t t, int32_t r, int32_t b, QuadVertex v[3]) {
    const uint32_t w = uint32_t(r - l), h = uint32_t(b - t), x = uint32_t(sx), y = uint32_t(sy);
    const uint32_t L = uint32_t(l), T = uint32_t(t), R = uint32_t(r), B = uint32_t(b);
    // Corners are edges, not pixel centres, so the far sides have no -1. For turn 1 the source's
    // first pixel lands at the target's top right, hence (R, T) samples (x, y); the left edge
    // samples w rows further down, because target columns come from source rows.
    switch (q) {
        case 1: v[0] = {R, T, x, y}, v[1] = {L, T, x, y + w}, v[2] = {L, B, x + h, y + w}; break;
        case 2: v[0] = {R, T, x, y + h}, v[1] = {L, T, x + w, y + h}, v[2] = {L, B, x + w, y}; break;
        default: v[0] = {R, T, x + h, y + w}, v[1] = {L, T, x + h, y}, v[2] = {L, B, x, y}; break;
    }
}

// Target and source are GPU offsets when the 3D engine does the copy and CPU addresses when the
// CPU does it. One-byte pixels take the CPU form whatever `use3d` says.
template <int Q, uint32_t N>
void rotCopy(PDEV* pdev, uintptr_t target, uintptr_t source, int32_t tp, int32_t sp, int32_t sx, int32_t sy,
             int32_t l, int32_t t, int32_t r, int32_t b, bool use3d, uint32_t tiled) {
    if (r <= l || b <= t) return;
    if (N >= 2 && use3d) {
        vRotSetup3D(pdev, N, uint32_t(target), uint32_t(source), tp, sp, sx, sy, l, t, r, b, tiled);
        QuadVertex v[3];
        quadFor(Q, sx, sy, l, t, r, b, v);
        vRotDrawQuad(pdev, v);
        return;
    }
    rotCopyCpu<Q, N>(reinterpret_cast<uint8_t*>(target), reinterpret_cast<const uint8_t*>(source), tp, sp, sx, sy,
                     l, t, r, b);
}

// Expands nothing and only moves set bits, most significant bit first. The caller's target must
// hold the turned height times the pitch returned here, as all of it is cleared.
template <int Q>
int32_t rotMono(uint8_t* target, const uint8_t* source, int32_t sp, int32_t sx, int32_t sy, int32_t w, int32_t h) {
    const int32_t tw = Q == 2 ? w : h, th = Q == 2 ? h : w;  // the turned area
    // Rows are padded to whole dwords: 33 pixels need (33 + 31) / 32 * 4 = 8 bytes, 32 need 4.
    const int32_t pitch = (tw + 31) / 32 * 4;
    std::memset(target, 0, size_t(pitch) * size_t(th));
    for (int32_t k = 0; k < h; ++k) {
        const uint8_t* row = source + ptrdiff_t(sy + k) * sp;
        for (int32_t i = 0; i < w; ++i) {
            const int32_t bit = sx + i;
            // Clear bits are skipped because the target was zeroed. Bit 10 of a row, for example,
            // is byte 1 shifted right by 5.
            if (!((row[bit >> 3] >> (7 - (bit & 7))) & 1)) continue;
            int32_t x, y;
            Turn::place(Q, i, k, 0, 0, tw, th, &x, &y);
            target[ptrdiff_t(y) * pitch + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
    }
    return pitch;
}

uint32_t rotUploadControl(const PDEV* pdev, uint32_t bytes) {
    return (pdev->ulBltControl & 0xF4CCFFF2) | (bytes == 2 ? 0x04CC3402u : 0x04CC3602u);
}

// Pixels go straight from the source into the packets in the rotated
// order: the whole rectangle in one packet when it fits the reservation
// limit, else packets of target rows (a row longer than the limit split).
template <int Q, uint32_t N>
bool rotUpload(PDEV* pdev, uint32_t targetWord, const uint8_t* source, int32_t sp, int32_t sx, int32_t sy,
               int32_t l, int32_t t, int32_t r, int32_t b) {
    // Nothing to send counts as success, so a caller does not fall back for an empty rectangle.
    if (r <= l || b <= t) return true;
    const uint32_t w = uint32_t(r - l), h = uint32_t(b - t), limit = ulReservationLimit(pdev);
    const uint32_t control = rotUploadControl(pdev, N);
    // The source pixel that lands on target (x, y) of the rectangle.
    auto pixel = [&](int32_t x, int32_t y) {
        int32_t i, k;
        switch (Q) {
            case 1: i = y, k = int32_t(w) - 1 - x; break;
            case 2: i = int32_t(w) - 1 - x, k = int32_t(h) - 1 - y; break;
            default: i = int32_t(h) - 1 - y, k = x; break;
        }
        return load(source + ptrdiff_t(sy + k) * sp + ptrdiff_t(sx + i) * N, N);
    };
    // Sends one block of cw by ch target pixels at (x, y) within the rectangle. Position and size
    // are packed as 16-bit halves, so the final coordinates must not be negative or exceed 65535.
    auto send = [&](int32_t x, int32_t y, uint32_t cw, uint32_t ch) {
        // The pixel data is rounded up to whole dwords: five 2-byte pixels are 10 bytes and take 3
        // dwords.
        const uint32_t dwords = (cw * ch * N + 3) / 4, total = kHostDataFixed + dwords;
        uint32_t* c = pEnterQueue(pdev, total);
        if (!c) return false;
        *c++ = kHostDataHeader | (total - 2) << 16;
        *c++ = control;
        *c++ = targetWord;
        *c++ = 0;
        *c++ = 0;
        *c++ = uint32_t(l + x) | uint32_t(t + y) << 16;
        *c++ = cw | ch << 16;
        *c++ = dwords;
        // Must come before the pixels are stored: they may fill only part of the last dword, and
        // this leaves its padding bytes zero instead of stale queue contents.
        c[dwords - 1] = 0;
        auto* bytes = reinterpret_cast<uint8_t*>(c);
        // Rows follow each other without padding, which is why only the end of the block is
        // rounded to a dword.
        for (uint32_t yy = 0; yy < ch; ++yy)
            for (uint32_t xx = 0; xx < cw; ++xx)
                store(bytes + (size_t(yy) * cw + xx) * N, pixel(x + int32_t(xx), y + int32_t(yy)), N);
        vLeaveQueue(pdev, c + dwords);
        return true;
    };
    // The size is computed in 64 bits because w * h * N can pass 32 bits for a large rectangle,
    // and a wrapped value would wrongly choose the single packet.
    if ((uint64_t(w) * h * N + 3) / 4 + kHostDataFixed < limit) return send(0, 0, w, h);
    // Pixels that fit beside the fixed words. With room for 256 data dwords, 2-byte pixels give
    // 512 a packet, so a 600-pixel row goes out as 512 and 88. The limit must leave room for at
    // least one pixel, or x would not advance.
    const uint32_t perPacket = (limit - kHostDataFixed) * 4 / N;
    // A failed reservation stops the upload with false; packets already queued stay queued, so the
    // rectangle may be partly drawn.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; x += perPacket)
            if (!send(int32_t(x), int32_t(y), std::min(perPacket, w - x), 1)) return false;
    return true;
}

// Header for `count` values written from register `reg` on; the count is stored less one, so
// typeZero(0x741, 2) is 0x10741. Exactly that many values must follow, or the next header is read
// as data.
uint32_t typeZero(uint32_t reg, uint32_t count) { return (count - 1) << 16 | reg; }

uint32_t floatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The 3D engine's target range ends just below 2048; texture coordinates
// address the source buffer and are sent as they are.
uint32_t floatX(uint32_t x) { return floatWord(x == 2048 ? 2047.9f : float(x)); }

// The surface's logical size and its bits.
struct SurfaceView {
    int32_t W, H;
    uint8_t* cpu;
    int32_t pitch;
    uint32_t gpu;
    bool video, macroTiled;
};

// Video memory surfaces take their size from the device surface and the rest from their block;
// others take everything from their bitmap and get GPU offset 0. False, with the view unset, when
// there is no surface or storage.
bool bViewOf(DeviceSurface* ds, SurfaceView* v) {
    if (!ds) return false;
    if (ds->flags & kDsVideo) {
        const auto* b = static_cast<const OffscreenBlock*>(ds->storage);
        if (!b) return false;
        *v = {ds->cx, ds->cy, b->cpu, int32_t(b->pitch), b->gpu, true, (b->flags & kObMacroTiled) != 0};
        return true;
    }
    const auto* so = static_cast<const SURFOBJ*>(ds->storage);
    if (!so) return false;
    *v = {so->sizlBitmap[0], so->sizlBitmap[1], static_cast<uint8_t*>(so->pvScan0), so->lDelta, 0, false, false};
    return true;
}

// The 3D engine needs both ends within its reach: a buffer with a nonzero GPU offset and a surface
// in video memory. If any condition fails, the callers copy with the CPU.
bool bUse3d(const PDEV* pdev, bool asked, uint32_t bufferGpu, const SurfaceView& v) {
    return asked && bufferGpu && v.video && pdev->ulFamily != kFamilyCpuRotation;
}

}  // namespace

// W and H are the size of the space the rectangle comes from. With H = 768, {10, 20, 110, 70}
// becomes {698, 10, 748, 110}. Undoing it with `vRotRectQ3` takes the turned surface's width, here
// 768, as W.
void vRotRectQ1(RECTL* r, int32_t, int32_t H) {
    *r = {H - r->bottom, r->left, H - r->top, r->right};
    normalise(r);
}
void vRotRectQ2(RECTL* r, int32_t W, int32_t H) {
    *r = {W - r->right, H - r->bottom, W - r->left, H - r->top};
    normalise(r);
}
void vRotRectQ3(RECTL* r, int32_t W, int32_t) {
    *r = {r->top, W - r->right, r->bottom, W - r->left};
    normalise(r);
}
// The extra -1 maps a pixel rather than an edge: with H = 768, (10, 20) goes to (747, 10), the
// last column inside the rectangle that `vRotRectQ1` gives for a top edge of 20.
void vRotPointQ1(POINTL* p, int32_t, int32_t H) { *p = {H - p->y - 1, p->x}; }
void vRotPointQ2(POINTL* p, int32_t W, int32_t H) { *p = {W - p->x - 1, H - p->y - 1}; }
void vRotPointQ3(POINTL* p, int32_t W, int32_t) { *p = {p->y, W - p->x - 1}; }

// Gives each template instance a named function of one common signature, so that the turn table
// can hold its address.
#define HLX_ROT_COPY(name, q, n)                                                                                    \
    void name(PDEV* pdev, uintptr_t target, uintptr_t source, int32_t targetPitch, int32_t sourcePitch, int32_t sx, \
              int32_t sy, int32_t left, int32_t top, int32_t right, int32_t bottom, bool use3d, uint32_t tiled) {  \
        rotCopy<q, n>(pdev, target, source, targetPitch, sourcePitch, sx, sy, left, top, right, bottom, use3d,     \
                      tiled);                                                                                       \
    }
HLX_ROT_COPY(vRotCopy8Q1, 1, 1)
HLX_ROT_COPY(vRotCopy8Q2, 2, 1)
HLX_ROT_COPY(vRotCopy8Q3, 3, 1)
HLX_ROT_COPY(vRotCopy16Q1, 1, 2)
HLX_ROT_COPY(vRotCopy16Q2, 2, 2)
HLX_ROT_COPY(vRotCopy16Q3, 3, 2)
HLX_ROT_COPY(vRotCopy32Q1, 1, 4)
HLX_ROT_COPY(vRotCopy32Q2, 2, 4)
HLX_ROT_COPY(vRotCopy32Q3, 3, 4)
#undef HLX_ROT_COPY

int32_t vRotMonoQ1(uint8_t* t, const uint8_t* s, int32_t sp, int32_t sx, int32_t sy, int32_t w, int32_t h) {
    return rotMono<1>(t, s, sp, sx, sy, w, h);
}
int32_t vRotMonoQ2(uint8_t* t, const uint8_t* s, int32_t sp, int32_t sx, int32_t sy, int32_t w, int32_t h) {
    return rotMono<2>(t, s, sp, sx, sy, w, h);
}
int32_t vRotMonoQ3(uint8_t* t, const uint8_t* s, int32_t sp, int32_t sx, int32_t sy, int32_t w, int32_t h) {
    return rotMono<3>(t, s, sp, sx, sy, w, h);
}

// Only 2- and 4-byte forms exist, so the table has no upload routine for 1-byte pixels.
#define HLX_ROT_UPLOAD(name, q, n)                                                                                  \
    bool name(PDEV* pdev, uint32_t targetWord, const uint8_t* source, int32_t sourcePitch, int32_t sx, int32_t sy,  \
              int32_t left, int32_t top, int32_t right, int32_t bottom) {                                          \
        return rotUpload<q, n>(pdev, targetWord, source, sourcePitch, sx, sy, left, top, right, bottom);           \
    }
HLX_ROT_UPLOAD(vRotUpload16Q1, 1, 2)
HLX_ROT_UPLOAD(vRotUpload16Q2, 2, 2)
HLX_ROT_UPLOAD(vRotUpload16Q3, 3, 2)
HLX_ROT_UPLOAD(vRotUpload32Q1, 1, 4)
HLX_ROT_UPLOAD(vRotUpload32Q2, 2, 4)
HLX_ROT_UPLOAD(vRotUpload32Q3, 3, 4)
#undef HLX_ROT_UPLOAD

void vRotSetup3D(PDEV* pdev, uint32_t bytes, uint32_t target, uint32_t source, int32_t targetPitch,
                 int32_t sourcePitch, int32_t sx, int32_t sy, int32_t left, int32_t top, int32_t right,
                 int32_t bottom, uint32_t tiled) {
    // Bit 0 of `tiled` marks a tiled source and bit 1 a tiled target. The pitches arrive in bytes;
    // the target's is sent in pixels, so 4096 bytes at 4 bytes a pixel becomes 1024.
    const bool group = bShortSetup(pdev->ulFamily), wide = bytes == 4;
    // The reservation equals the words written below. The short form is 5 + 13 + 2 + 6 = 26, the
    // long one 5 + 6 + 11 + 12 + 8 = 42; adding or dropping a register write means changing these
    // numbers.
    uint32_t* c = pEnterQueue(pdev, group ? 26 : 42);
    if (!c) return;
    const uint32_t width = uint32_t(right - left), height = uint32_t(bottom - top);
    *c++ = typeZero(0x9BC, 1), *c++ = 0x10000000;
    *c++ = typeZero(0x736, 2), *c++ = 0, *c++ = 0x07FE07FE;
    if (!group) {
        *c++ = typeZero(0x8A1, 1), *c++ = 0;
        *c++ = typeZero(0x820, 1), *c++ = 0x00270000;
        *c++ = typeZero(0x8AE, 1), *c++ = 0;
    }
    *c++ = typeZero(0x70E, group ? 12 : 10);
    *c++ = 0x1010;
    *c++ = wide ? 0x1800 : 0x1000;
    *c++ = target;
    *c++ = uint32_t(bottom - 1) << 16 | uint32_t(right - 1);
    *c++ = uint32_t(targetPitch) / bytes + ((tiled & 2) ? 0x10000 : 0);
    *c++ = 0x1800001E;
    *c++ = group ? 0x00020101 : 0x10000;
    *c++ = 0x91000000;
    *c++ = (wide ? 6u : 4u) | 0x80;
    *c++ = source | ((tiled & 1) ? 4 : 0);
    // These two values complete the 12 announced by the 0x70E header in the short form, so nothing
    // may be queued between the source word and them.
    if (group) *c++ = 0x2800, *c++ = 0;
    if (!group) {
        *c++ = typeZero(0xB02, 1), *c++ = 0;
        *c++ = typeZero(0x82C, 1), *c++ = 0x1100;
        *c++ = typeZero(0x822, 2), *c++ = 0, *c++ = 2;
        *c++ = typeZero(0xBC0, 4), *c++ = 0x2800, *c++ = 0x11000, *c++ = 0, *c++ = 0x11000;
    }
    *c++ = typeZero(0x741, 2);
    *c++ = uint32_t(sy + int32_t(width) - 1) << 16 | uint32_t(sx + int32_t(height) - 1);
    *c++ = uint32_t(sourcePitch - 32);
    *c++ = typeZero(0x705, 1), *c++ = 0x30000;
    *c++ = typeZero(0x74E, 2), *c++ = 0, *c++ = wide ? 0xFFFFFF : 0xFFFF;
    vLeaveQueue(pdev, c);
}

// Relies on the state `vRotSetup3D` queued just before. The 19 words are 3 of header, 3 vertices
// of 4 words, and 4 for the closing register writes, which make later commands wait until the 3D
// engine has finished the copy.
void vRotDrawQuad(PDEV* pdev, const QuadVertex vertices[3]) {
    const bool group = bShortSetup(pdev->ulFamily);
    uint32_t* c = pEnterQueue(pdev, 19);
    if (!c) return;
    *c++ = kRotQuadHeader;
    *c++ = group ? 0x80 : 0;
    *c++ = 0x30038 + (group ? 0x180 : 0);
    for (int i = 0; i < 3; ++i) {
        *c++ = floatX(vertices[i].x);
        *c++ = floatWord(float(vertices[i].y));
        *c++ = floatWord(float(vertices[i].u));
        *c++ = floatWord(float(vertices[i].v));
    }
    *c++ = typeZero(kRegBaseUpdate, 1), *c++ = 0xF;
    *c++ = typeZero(kRegWaitUntil, 1), *c++ = kWait3dIdle;
    vLeaveQueue(pdev, c);
}

// `rect` is logical and `at` is the top left of its pixels in the logical-layout buffer. Without
// rotation routines in the table, or without storage behind the surface, nothing is copied and the
// caller is not told.
void vRotCopyToSurface(PDEV* pdev, POINTL at, RECTL rect, DeviceSurface* surface, int32_t bufferPitch,
                       uint8_t* buffer, uint32_t bufferGpu, bool use3d) {
    SurfaceView v;
    RotRectFn rot = RotRect(pdev);
    RotCopyFn copy = RotCopy(pdev, kRotCopyIn);
    if (!rot || !copy || !bViewOf(surface, &v)) return;
    // The copy routines expect target coordinates as the surface stores them, so the logical
    // rectangle is turned first, using the logical size.
    rot(&rect, v.W, v.H);
    if (bUse3d(pdev, use3d, bufferGpu, v)) {
        copy(pdev, v.gpu, bufferGpu, v.pitch, bufferPitch, at.x, at.y, rect.left, rect.top, rect.right, rect.bottom,
             true, v.macroTiled ? 2 : 0);
        return;
    }
    // Drawing queued earlier must not land on top of what the CPU writes next; a surface in system
    // memory needs no flush here.
    if (v.video) {
        if (rqm::RqmQueue* q = DrawQueue(pdev)) rqm::RqmQsFlush(nullptr, q);
    }
    copy(pdev, reinterpret_cast<uintptr_t>(v.cpu), reinterpret_cast<uintptr_t>(buffer), v.pitch, bufferPitch, at.x,
         at.y, rect.left, rect.top, rect.right, rect.bottom, false, 0);
}

// The reverse of `vRotCopyToSurface`: the surface is the source, so the outward routine with the
// opposite turn is used, and `at` is where the logical pixels go in the buffer.
void vRotCopyFromSurface(PDEV* pdev, POINTL at, RECTL rect, DeviceSurface* surface, int32_t bufferPitch,
                         uint8_t* buffer, uint32_t bufferGpu, bool use3d) {
    SurfaceView v;
    RotRectFn rot = RotRect(pdev);
    RotCopyFn copy = RotCopy(pdev, kRotCopyOut);
    if (!rot || !copy || !bViewOf(surface, &v)) return;
    // Taken before `rect` is turned, because a quarter turn swaps its width and height: a 100 by
    // 50 request fills 100 by 50 in the buffer but reads 50 by 100 from the surface.
    const RECTL logical{at.x, at.y, at.x + (rect.right - rect.left), at.y + (rect.bottom - rect.top)};
    rot(&rect, v.W, v.H);
    if (bUse3d(pdev, use3d, bufferGpu, v)) {
        copy(pdev, bufferGpu, v.gpu, bufferPitch, v.pitch, rect.left, rect.top, logical.left, logical.top,
             logical.right, logical.bottom, true, v.macroTiled ? 1 : 0);
        return;
    }
    // Queued drawing has to reach the surface first, or the CPU would read old pixels.
    if (v.video) {
        if (rqm::RqmQueue* q = DrawQueue(pdev)) rqm::RqmQsFlush(nullptr, q);
    }
    copy(pdev, reinterpret_cast<uintptr_t>(buffer), reinterpret_cast<uintptr_t>(v.cpu), bufferPitch, v.pitch,
         rect.left, rect.top, logical.left, logical.top, logical.right, logical.bottom, false, 0);
}

namespace {

// p lies at or after o in raster order.
bool bAtOrAfter(POINTL p, POINTL o) { return p.y > o.y || (p.y == o.y && p.x >= o.x); }

// Tells whether the clipped drawing starts at or after the origin. A rectangular clip also
// replaces `area` with its bounds; a complex one leaves `area` alone. No clip or a trivial one
// gives false, as it cannot move the start.
bool bClipStartsAfter(CLIPOBJ* pco, POINTL origin, RECTL* area) {
    if (pco && pco->iDComplexity == DC_RECT) {
        if (!bAtOrAfter({pco->rclBounds.left, pco->rclBounds.top}, origin)) return false;
        *area = pco->rclBounds;
        return true;
    }
    if (!pco || pco->iDComplexity != DC_COMPLEX) return false;
    bool after = true;
    // The rectangles come in any order, so each is tested. Returning false must end the walk at
    // the first one before the origin, since a later rectangle would overwrite the answer.
    bWalkClip(pco, pco->rclBounds, CD_ANY, [&](const RECTL& r) {
        after = bAtOrAfter({r.left, r.top}, origin);
        return after;
    });
    return after;
}

// Whole patterns towards `limit`, to the last band that starts before it.
int32_t lastBand(int32_t origin, int32_t limit) { return origin + ((limit - origin - 1) & ~7); }

}  // namespace

// Turns a logical brush origin into one for the rotated surface. False, with the origin unchanged,
// when the drawing starts before the origin or there is no rotation.
bool bRotateBrushOrigin(PDEV* pdev, const DeviceSurface* surface, const RECTL* rect, const BRUSHOBJ* brush,
                        CLIPOBJ* pco, POINTL* origin) {
    const uint32_t code = uint32_t(pdev->RotationTable[kRotCode]);
    RotRectFn rot = RotRect(pdev);
    if (!surface || !origin || !rot) return false;
    RECTL area = rect ? *rect : (pco ? pco->rclBounds : RECTL{});
    // The rectangle itself may settle the question; only when it is missing or starts too early
    // does the clip get a say.
    if (!rect || !bAtOrAfter({rect->left, rect->top}, *origin)) {
        if (!bClipStartsAfter(pco, *origin, &area)) return false;
    }
    // Without a pattern the origin has no effect on the pixels, so any fixed value will do.
    if (!brush || brush->iSolidColor != kBrushNotSolid) {
        *origin = {0, 0};
        return true;
    }
    // The turn makes the far logical side the near one, so the origin moves by whole 8-pixel
    // patterns to the last band that starts inside the area. From origin 3 with limit 20, bands
    // start at 3, 11 and 19, and 19 is taken. Turn 1 flips y, turn 3 flips x, turn 2 both.
    if (code == 1 || code == 2) origin->y = lastBand(origin->y, area.bottom);
    if (code == 2 || code == 3) origin->x = lastBand(origin->x, area.right);
    // The whole 8 by 8 cell is turned, not just its corner, because a different corner becomes the
    // top left afterwards.
    RECTL box{origin->x, origin->y, origin->x + 8, origin->y + 8};
    rot(&box, surface->cx, surface->cy);
    *origin = {box.left, box.top};
    return true;
}

namespace {

// `in` goes from logical layout to the surface, `out` back again. Turns 1 and 3 undo each other
// and turn 2 undoes itself, so the reverse columns need no routines of their own.
struct RotationRow {
    uint32_t code;
    RotRectFn rect, unrect;
    RotPointFn point, unpoint;
    RotMonoFn mono;
    RotCopyFn in[3], out[3];  // 1, 2, 4 bytes
    RotUploadFn upload[2];    // 2, 4 bytes
};
const RotationRow kRotationRows[] = {
    {1, vRotRectQ1, vRotRectQ3, vRotPointQ1, vRotPointQ3, vRotMonoQ1, {vRotCopy8Q1, vRotCopy16Q1, vRotCopy32Q1},
     {vRotCopy8Q3, vRotCopy16Q3, vRotCopy32Q3}, {vRotUpload16Q1, vRotUpload32Q1}},
    {2, vRotRectQ2, vRotRectQ2, vRotPointQ2, vRotPointQ2, vRotMonoQ2, {vRotCopy8Q2, vRotCopy16Q2, vRotCopy32Q2},
     {vRotCopy8Q2, vRotCopy16Q2, vRotCopy32Q2}, {vRotUpload16Q2, vRotUpload32Q2}},
    {3, vRotRectQ3, vRotRectQ1, vRotPointQ3, vRotPointQ1, vRotMonoQ3, {vRotCopy8Q3, vRotCopy16Q3, vRotCopy32Q3},
     {vRotCopy8Q1, vRotCopy16Q1, vRotCopy32Q1}, {vRotUpload16Q3, vRotUpload32Q3}},
};

// The table holds plain words, so a routine must be cast back to its own function type before it
// is called.
template <class F>
uintptr_t word(F f) {
    return reinterpret_cast<uintptr_t>(f);
}

}  // namespace

// Lends one of the device's buffers if pitch * rows fits its total size; the pitch itself may
// differ. A 4096-byte by 768-row buffer can serve 2048 by 1536. Null when the buffer is absent or
// too small, so callers must check.
uint8_t* pRotationBuffer(const PDEV* pdev, RotBuffer which, uint32_t pitch, uint32_t rows) {
    const uint64_t bytes = uint64_t(pitch) * rows;
    if (which == RotBuffer::Source)
        return pdev->pvRotSource && bytes <= uint64_t(pdev->ulRotPitch) * pdev->ulRotHeight ? pdev->pvRotSource : nullptr;
    const OffscreenBlock* b = pdev->pRotShadow;
    // A tiled shadow is not linear for the CPU at another pitch.
    if (!b || !b->cpu || (b->flags & (kObMacroTiled | kObMicroTiled))) return nullptr;
    return bytes <= uint64_t(b->pitch) * b->height ? b->cpu : nullptr;
}

// Code 0 succeeds without touching the table, so its slots must already be clear for an unrotated
// display. An unknown turn or pixel size fails before anything is written. The slot with the turn
// code is not set here.
bool bFillRotationTable(uintptr_t table[14], uint32_t code, uint32_t bytesPerPixel) {
    if (code == 0) return true;
    const int depth = bytesPerPixel == 1 ? 0 : bytesPerPixel == 2 ? 1 : bytesPerPixel == 4 ? 2 : -1;
    if (code > 3 || depth < 0) return false;
    const RotationRow& row = kRotationRows[code - 1];
    table[kRotCopyIn] = word(row.in[depth]);
    table[kRotCopyOut] = word(row.out[depth]);
    table[kRotRect] = table[kRotRect2] = word(row.rect);
    table[kUnrotRect] = table[kUnrotRect2] = word(row.unrect);
    table[kRotPoint] = table[kRotPoint2] = word(row.point);
    table[kUnrotPoint] = table[kUnrotPoint2] = word(row.unpoint);
    table[kRotMono] = word(row.mono);
    // Uploads start at 2 bytes, so the index is one less than the copies'. The zero for 1-byte
    // pixels must be tested before the slot is called.
    table[kRotUpload] = depth == 0 ? 0 : word(row.upload[depth - 1]);
    return true;
}

}  // namespace hlxq
