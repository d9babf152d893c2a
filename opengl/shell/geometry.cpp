#include "opengl/shell/geometry.h"

#include <algorithm>
#include <cstring>

#include "opengl/core/cpu_features.h"
#include "opengl/core/names.h"
#include "opengl/gen3/tiled_address.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/drawable_callbacks.h"
#include "opengl/shell/fast_swap.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/kernel_service.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/overlay.h"
#include "opengl/shell/presentation.h"
#include "opengl/shell/swap.h"
#include "platform/core/win32.h"

namespace {

void MarkBound(DrawableRecord* record, uint32_t events) {
    for (RenderingContextRecord* r = record->boundContexts; r; r = r->nextBound) r->pendingDrawableEvents |= events;
}

// Every state group of the context is sent again before its next draw.
void MarkForReemission(DrawableRecord* record) {
    for (RenderingContextRecord* r = record->boundContexts; r; r = r->nextBound) {
        if (!r->glContext) continue;
        icdInvalidateTextureState(r->glContext);
    }
}

bool Intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

struct ChildTest {
    RECT area;
    bool hit;
};

// A full-screen window that another window's child or anything above it covers is not full screen.
bool WhollyVisible(DrawableRecord* record) {
    const LONG w = static_cast<LONG>(record->width), h = static_cast<LONG>(record->height);
    ChildTest test{RECT{0, 0, w, h}, false};
    EnumChildWindows(
        record->window,
        [](HWND child, LPARAM data) -> BOOL {
            auto* t = reinterpret_cast<ChildTest*>(data);
            RECT r{};
            POINT at{0, 0};
            if (!GetWindowRect(child, &r) || !ScreenToClient(GetParent(child), &at)) return TRUE;
            const RECT local{r.left + at.x, r.top + at.y, r.right + at.x, r.bottom + at.y};
            if (Intersects(local, t->area)) t->hit = true;
            return t->hit ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&test));
    if (test.hit) return false;
    HRGN region = CreateRectRgn(0, 0, w, h);
    HDC dc = GetDC(record->window);
    bool whole = false;
    if (region && dc && GetRandomRgn(dc, region, SYSRGN) > 0) {
        struct {
            RGNDATAHEADER header;
            RECT rects[2];
        } data{};
        POINT client{0, 0};
        ClientToScreen(record->window, &client);
        if (GetRegionData(region, sizeof data, &data.header) != 0 && data.header.nCount == 1) {
            const RECT& r = data.rects[0];
            whole = r.left - client.x == 0 && r.top - client.y == 0 && r.right - client.x == w &&
                    r.bottom - client.y == h;
        }
    }
    if (dc) ReleaseDC(record->window, dc);
    if (region) DeleteObject(region);
    return whole && record->hasFocus;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Clips a copy between two rectangles of one buffer: an edge cut from one is cut from the other.
bool ClipCopy(RECT* from, RECT* to, LONG width, LONG height) {
    for (RECT* r : {from, to}) {
        RECT* other = r == from ? to : from;
        if (r->left < 0) {
            other->left -= r->left;
            r->left = 0;
        }
        if (r->top < 0) {
            other->top -= r->top;
            r->top = 0;
        }
    }
    for (RECT* r : {from, to}) {
        RECT* other = r == from ? to : from;
        if (r->right > width) {
            other->right -= r->right - width;
            r->right = width;
        }
        if (r->bottom > height) {
            other->bottom -= r->bottom - height;
            r->bottom = height;
        }
    }
    return !Empty(*from) && !Empty(*to);
}

void MoveBuffer(DrawablePrivate* d, DrawableBuffer* b, CopyRectProc op, int32_t newX, int32_t newY) {
    if (!op || !b) return;
    SurfaceDesc source{}, destination{};
    icdDescribeBuffer(d, b, &source);
    icdDescribeBuffer(d, b, &destination);
    RECT from{d->bufferX, d->bufferY, d->bufferX + d->bufferWidth, d->bufferY + d->bufferHeight};
    RECT to{newX, newY, newX + d->bufferWidth, newY + d->bufferHeight};
    if (!ClipCopy(&from, &to, b->width, b->height)) return;
    source.rect = from;
    destination.rect = to;
    CopyRequest request{&source, &destination, 0, nullptr};
    op(d, &request);
}

// The overlay plane moves with its window: both plane buffers, then the
// shown surface from the plane's front at the new place, then the display
// driver's key rectangle. Nothing while the plane has no palette or the
// window was never keyed.
void MoveOverlayPlane(DrawablePrivate* d, int32_t newX, int32_t newY) {
    DrawableRecord* record = d->owner;
    const uint32_t* window = icdOverlayWindowRecord();
    const auto left = static_cast<int32_t>(window[4]), top = static_cast<int32_t>(window[5]);
    const auto right = static_cast<int32_t>(window[6]), bottom = static_cast<int32_t>(window[7]);
    if (!record || !record->hasOverlay || !d->overlayBuffers || !record->overlayPalette ||
        record->overlayPalette[0] == 0 || right <= left || bottom <= top)
        return;
    MoveBuffer(d, &d->overlayBuffers[1], d->copyRect, newX, newY);
    MoveBuffer(d, &d->overlayBuffers[0], d->copyRect, newX, newY);
    DrawableBuffer* shown = &icdOverlayPlaneBuffers()->buffers[kOverlaySurface];
    if (d->blitRectAlt && shown->memoryHandle) {
        SurfaceDesc source{}, destination{};
        icdDescribeBuffer(d, &d->overlayBuffers[0], &source);
        icdDescribeBuffer(d, shown, &destination);
        RECT from{newX, newY, newX + d->bufferWidth, newY + d->bufferHeight};
        RECT to = from;
        if (ClipCopy(&from, &to, shown->width, shown->height)) {
            source.rect = from;
            destination.rect = to;
            CopyRequest request{&source, &destination, 0, nullptr};
            d->blitRectAlt(d, &request);
        }
    }
    icdSendOverlayWindow(record, newX, newY, newX + d->bufferWidth, newY + d->bufferHeight);
}

bool AllocateOnce(DrawableRecord* record) {
    DrawablePrivate* d = &record->priv;
    if (d->privateBackBuffer && icdFastSwapCurrentState() == 1) {
        DrawableBuffer* b = d->flipped ? d->color : d->back;
        if (b) b->ownStorage = 0;
    }
    return icdResizeDrawableBuffers(d, d->bufferX, d->bufferY, d->bufferWidth, d->bufferHeight);
}

// Whether the object buffers of any context drawing into the drawable lost
// their video memory. A buffer outside local memory reports lost without
// being so, so the verdict is the flag each lost buffer sets.
bool ContextObjectsLost(const DrawablePrivate* d) {
    bool lost = false;
    for (RenderingContextRecord* r = d->owner->boundContexts; r; r = r->nextBound) {
        GLContext* c = r->glContext;
        if (!c || !c->bufferNameSpace) continue;
        c->bufferMemoryLost = 0;
        gcNamesCheckLost(c, c->bufferNameSpace);
        if (c->bufferMemoryLost) lost = true;
    }
    return lost;
}

bool TestLost(DrawableBuffer* b, DrawableBuffer* tester, DrawablePrivate* d, bool screenToo) {
    if (!b || !tester || !tester->isLost) return false;
    if (!b->memoryHandle && !(screenToo && b->screenFormat)) return false;
    if (!tester->isLost(b, d)) return false;
    icdRelocateBuffer(b, d);
    return true;
}

}  // namespace

bool icdQueryWindowGeometry(DrawableRecord* record) {
    DrawablePrivate* d = &record->priv;
    const POINT oldOrigin = record->origin;
    const uint32_t oldWidth = record->width, oldHeight = record->height;
    const uint32_t state = icdFastSwapCurrentState();
    if (!record->window) {
        record->width = record->height = 0;
    } else {
        POINT origin{0, 0};
        RECT client{}, window{};
        if (!ClientToScreen(record->window, &origin) || !GetClientRect(record->window, &client) ||
            !GetWindowRect(record->window, &window)) {
            record->origin = POINT{0, 0};
            record->windowRect = RECT{0, 0, 1, 1};
            record->fullScreen = 0;
        } else {
            LONG mx = 0, my = 0;
            icdMonitorOrigin(record->window, &mx, &my);
            const RECT onScreen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
            record->fullScreen = origin.x == mx && origin.y == my && onScreen.left == window.left &&
                                 onScreen.top == window.top && onScreen.right == window.right &&
                                 onScreen.bottom == window.bottom;
            if (state == 1 && d->fastSwap) record->fullScreen = 1;
            record->origin = POINT{origin.x - mx, origin.y - my};
            record->windowRect = client;
        }
        RECT& r = record->windowRect;
        r = RECT{r.left + record->origin.x, r.top + record->origin.y, r.right + record->origin.x,
                 r.bottom + record->origin.y};
        record->width = static_cast<uint32_t>(r.right - r.left);
        record->height = static_cast<uint32_t>(r.bottom - r.top);
    }
    uint32_t bits = 0;
    icdQueryScreenSize(d, &record->screenWidth, &record->screenHeight, &bits);
    if (state != 1) {
        if (record->width != record->screenWidth) {
            record->fullScreen = 0;
            if (record->width > record->screenWidth) record->width = record->screenWidth;
        }
        if (record->height != record->screenHeight) {
            record->fullScreen = 0;
            if (record->height > record->screenHeight) record->height = record->screenHeight;
        }
    }
    if (record->width == 0 && record->height == 0) record->windowRect = RECT{0, 0, 0, 0};
    if (state != 1 && record->fullScreen && !WhollyVisible(record)) record->fullScreen = 0;
    record->sizeChanged = record->width != oldWidth || record->height != oldHeight;
    record->moved = record->origin.x != oldOrigin.x || record->origin.y != oldOrigin.y;
    return record->sizeChanged;
}

bool icdClipCopyRects(RECT* own, RECT* other, LONG width, LONG height) {
    if (own->left < 0) {
        other->left -= own->left;
        own->left = 0;
    }
    if (own->top < 0) {
        other->top -= own->top;
        own->top = 0;
    }
    if (own->right > width) {
        other->right -= own->right - width;
        own->right = width;
    }
    if (own->bottom > height) {
        other->bottom -= own->bottom - height;
        own->bottom = height;
    }
    return !Empty(*own) && !Empty(*other);
}

bool icdResizeDrawable(DrawableRecord* record) {
    DrawablePrivate* d = &record->priv;
    const int32_t x = record->origin.x, y = record->origin.y;
    const auto w = static_cast<int32_t>(record->width), h = static_cast<int32_t>(record->height);
    if (d->geometryValid && x == d->bufferX && y == d->bufferY && w == d->bufferWidth && h == d->bufferHeight &&
        (w || h))
        return true;
    const bool sameSize = d->geometryValid && w == d->bufferWidth && h == d->bufferHeight;
    // The display driver keys the overlay to the window: it follows the
    // window's size, and hears of a window gone off screen.
    if (record->hasOverlay) {
        if (!sameSize) {
            icdSendOverlayWindow(record, x, y, x + w, y + h);
        } else if (record->windowRect.right < 0 && record->windowRect.top < 0) {
            icdSendOverlayWindow(record, 0, 0, 0, 0);
        }
    }
    if (sameSize) icdMoveDrawableContents(d, x, y);
    d->geometryValid = 1;
    d->bufferWidth = w;
    d->bufferHeight = h;
    d->bufferX = x;
    d->bufferY = y;
    // Supersampling levels need the generation's scale tables; until one
    // fills them every drawable takes the single-sample branch.
    const bool ok = AllocateOnce(record);
    if (!ok) record->fullScreen = 0;
    return ok;
}

void icdMoveDrawableContents(DrawablePrivate* d, int32_t newX, int32_t newY) {
    if (d->bufferWidth == 0 || d->bufferHeight == 0) return;
    IcdDriverLock lock;
    if (d->modes && d->modes->doubleBuffer && d->back && !d->back->ownStorage && d->back->memoryHandle)
        MoveBuffer(d, d->back, d->copyRect, newX, newY);
    MoveOverlayPlane(d, newX, newY);
    // Gen2 keeps no depth copy; of the others only Gen3 fills `depthCopyRect`.
    if (d->adapter.generation != 2 && d->modes && d->modes->haveDepth && d->depth && !d->depth->ownStorage &&
        d->depth->memoryHandle)
        MoveBuffer(d, d->depth, d->depthCopyRect, newX, newY);
}

bool icdValidateDrawableGeometry(DrawableRecord* record) {
    if (!record) return false;
    IcdDriverLock lock;
    const bool sizeChanged = icdQueryWindowGeometry(record);
    DrawablePrivate* d = &record->priv;
    if (record->dcKind != kDcWindow || !d->frontPrimary || !d->modes) return sizeChanged;
    if (sizeChanged || record->moved || record->width == 0 || record->height == 0 || !d->geometryValid) {
        MarkBound(record, kDrawableGeometryChanged);
        if (sizeChanged) icdLeavePageFlip(d);
        if (icdResizeDrawable(record)) {
            for (RenderingContextRecord* r = record->boundContexts; r; r = r->nextBound)
                if (r->glContext && r->drawable) icdPresentOffscreenFront(&r->drawable->priv);
        }
    }
    icdUpdateFlipMode(record);
    return sizeChanged;
}

namespace {

constexpr int32_t kTileBytes = 2048, kTileRowBytes = 256, kTileRows = 8;
constexpr int32_t kTilingMacro = 0x1, kTilingMicro = 0x2;

// First and second generations: micro tiling interleaves row pairs in
// 16-byte columns; macro tiling lays 8 rows x 256 bytes per 2 KB tile, and on
// an even count of tiles per row every other band of tiles swaps neighbours.
// Once a row is fixed, what is left of a pixel's address is a few shifts and
// adds of its byte column: the row's part is worked out once per row.
struct TiledRow {
    uint8_t* base;     // linear: the row; micro: its pair, moved to its half; macro: its row in the band's tiles
    int64_t oddHalf;   // micro and macro: 16 when the row is the second of its pair
    int64_t bandTile;  // macro: the band's first tile
    int64_t swap;      // macro: 1 when the band swaps neighbouring tiles
};

template <int32_t tiling>
TiledRow RowOf(const DrawableBuffer* b, int32_t y) {
    int64_t pitch = int64_t{b->pitchPixels} * b->bytesPerPixel, row = y;
    TiledRow r{b->address, 0, 0, 0};
    if (tiling & kTilingMicro) {
        r.oddHalf = (row & 1) << 4;
        row >>= 1;
        pitch *= 2;
    }
    if (tiling & kTilingMacro) {
        const int64_t tilesPerRow = pitch >> 8;
        r.bandTile = (row / kTileRows) * tilesPerRow;
        r.swap = (tilesPerRow & 1) == 0 && (row & 0x8) ? 1 : 0;
        r.base += (row & (kTileRows - 1)) * kTileRowBytes;
        return r;
    }
    r.base += row * pitch + r.oddHalf;
    return r;
}

// The address of the pixel at byte column `column` of a row.
template <int32_t tiling>
inline uint8_t* At(const TiledRow& r, int64_t column) {
    if (tiling & kTilingMicro) column = ((column & ~int64_t{0xF}) << 1) | (column & 0xF);
    if (tiling & kTilingMacro) {
        column |= r.oddHalf;
        return r.base + ((r.bandTile + (column >> 8)) ^ r.swap) * kTileBytes + (column & 0xFF);
    }
    return r.base + column;
}

// How many of the next `limit` pixels from byte column `column` on start at
// consecutive addresses: micro tiling keeps 16-byte columns together, macro
// tiling a tile's 256-byte rows, a linear row all of it. A pixel that starts
// inside a span belongs to it even when its last bytes reach past it: its
// bytes are contiguous from its start.
template <int32_t tiling>
inline int64_t PixelsInSpan(int64_t column, int64_t bytes, int64_t limit) {
    constexpr int64_t span = (tiling & kTilingMicro) ? 16 : (tiling & kTilingMacro) ? kTileRowBytes : 0;
    if (span == 0) return limit;
    const int64_t left = span - (column & (span - 1));
    // Pixel sizes are powers of two but for 24-bit formats: a shift, not a divide, per run.
    const int64_t pixels = (bytes & (bytes - 1)) == 0 ? (left + bytes - 1) >> __builtin_ctzll(bytes)
                                                      : (left + bytes - 1) / bytes;
    return std::min(limit, pixels);
}

using TiledRowCopy = void (*)(const DrawableBuffer* from, int32_t fromX, int32_t fromY, DrawableBuffer* to, int32_t x,
                              int32_t right, int32_t y, BlockCopyProc copy);

// One row of the first and second generations: a copy per run of pixels
// that is contiguous in both buffers, left to right, so that a 24-bit pixel
// reaching past its span lands as it would copied on its own.
template <int32_t fromTiling, int32_t toTiling>
void CopyRowByRuns(const DrawableBuffer* from, int32_t fromX, int32_t fromY, DrawableBuffer* to, int32_t x,
                   int32_t right, int32_t y, BlockCopyProc copy) {
    const TiledRow s = RowOf<fromTiling>(from, fromY), t = RowOf<toTiling>(to, y);
    const int64_t bytes = to->bytesPerPixel;
    int64_t sourceColumn = int64_t{fromX} * bytes, column = int64_t{x} * bytes;
    int64_t left = right - x;
    // Linear and micro-tiled rows meet in whole 16-byte columns: once a
    // micro-tiled side is on a column's start, pixel sizes of a power of two
    // make every run one column, a fixed step apart on each side.
    constexpr bool kColumns = fromTiling != toTiling ? (fromTiling | toTiling) == kTilingMicro : fromTiling == kTilingMicro;
    constexpr int64_t kSourceStep = fromTiling ? 32 : 16, kStep = toTiling ? 32 : 16;
    const bool wholeColumns = kColumns && (bytes & (bytes - 1)) == 0 && bytes <= 16;
    while (left > 0) {
        if (wholeColumns && (fromTiling == 0 || (sourceColumn & 0xF) == 0) && (toTiling == 0 || (column & 0xF) == 0)) {
            const int64_t columns = (left * bytes) >> 4;
            uint8_t* destination = At<toTiling>(t, column);
            const uint8_t* source = At<fromTiling>(s, sourceColumn);
            for (int64_t i = 0; i < columns; ++i)
                std::memcpy(destination + i * kStep, source + i * kSourceStep, 16);
            sourceColumn += columns << 4;
            column += columns << 4;
            left -= (columns << 4) / bytes;
            if (left == 0) break;
        }
        const int64_t n = PixelsInSpan<toTiling>(column, bytes, PixelsInSpan<fromTiling>(sourceColumn, bytes, left));
        const int64_t count = n * bytes;
        uint8_t* destination = At<toTiling>(t, column);
        const uint8_t* source = At<fromTiling>(s, sourceColumn);
        // A whole micro-tile column is one fixed move rather than a call.
        if (count == 16)
            std::memcpy(destination, source, 16);
        else
            copy(destination, source, static_cast<size_t>(count));
        sourceColumn += count;
        column += count;
        left -= n;
    }
}

// By the two buffers' tiling words (micro and macro bits), source first.
constexpr TiledRowCopy kTiledRowCopies[4][4] = {
    {CopyRowByRuns<0, 0>, CopyRowByRuns<0, 1>, CopyRowByRuns<0, 2>, CopyRowByRuns<0, 3>},
    {CopyRowByRuns<1, 0>, CopyRowByRuns<1, 1>, CopyRowByRuns<1, 2>, CopyRowByRuns<1, 3>},
    {CopyRowByRuns<2, 0>, CopyRowByRuns<2, 1>, CopyRowByRuns<2, 2>, CopyRowByRuns<2, 3>},
    {CopyRowByRuns<3, 0>, CopyRowByRuns<3, 1>, CopyRowByRuns<3, 2>, CopyRowByRuns<3, 3>},
};

// Both rows of a micro-tiled pair from a linear buffer: between their
// first and last whole 16-byte columns the pair's bytes lie one after the
// other, so the writes run through whole cache lines instead of halves of
// them. Pixels of a power of two of bytes never reach past a column, so
// the changed order of the writes changes no byte.
void CopyRowPairIntoMicro(const DrawableBuffer* from, int32_t fromX, int32_t fromY, DrawableBuffer* to, int32_t x,
                          int32_t right, int32_t y, BlockCopyProc copy) {
    const int64_t bytes = to->bytesPerPixel;
    const int64_t first = int64_t{x} * bytes, end = int64_t{right} * bytes;
    const int64_t wholeFirst = (first + 0xF) & ~int64_t{0xF}, wholeEnd = end & ~int64_t{0xF};
    if (wholeEnd <= wholeFirst) {
        for (int32_t r = 0; r < 2; ++r) CopyRowByRuns<0, kTilingMicro>(from, fromX, fromY + r, to, x, right, y + r, copy);
        return;
    }
    const int32_t wholeX = static_cast<int32_t>(wholeFirst / bytes), endX = static_cast<int32_t>(wholeEnd / bytes);
    const int32_t dx = fromX - x;
    for (int32_t r = 0; r < 2; ++r)
        if (wholeX > x) CopyRowByRuns<0, kTilingMicro>(from, fromX, fromY + r, to, x, wholeX, y + r, copy);
    const uint8_t* upper = At<0>(RowOf<0>(from, fromY), int64_t{wholeX + dx} * bytes);
    const uint8_t* lower = At<0>(RowOf<0>(from, fromY + 1), int64_t{wholeX + dx} * bytes);
    uint8_t* t = At<kTilingMicro>(RowOf<kTilingMicro>(to, y), wholeFirst);
    for (int64_t i = 0, columns = (wholeEnd - wholeFirst) >> 4; i < columns; ++i) {
        std::memcpy(t + 32 * i, upper + 16 * i, 16);
        std::memcpy(t + 32 * i + 16, lower + 16 * i, 16);
    }
    for (int32_t r = 0; r < 2; ++r)
        if (right > endX) CopyRowByRuns<0, kTilingMicro>(from, endX + dx, fromY + r, to, endX, right, y + r, copy);
}

// The rows of one band of macro tiles from a linear buffer, tile by tile:
// each tile's rows lie one after the other, so the writes run through the
// tile instead of jumping a tile's length between rows. Pixels of a power
// of two of bytes never reach past a tile's row, so the changed order of
// the writes changes no byte.
void CopyBandIntoMacro(const DrawableBuffer* from, int32_t fromX, int32_t fromY, DrawableBuffer* to, int32_t x,
                       int32_t right, int32_t y, int32_t rows, BlockCopyProc copy) {
    const int64_t bytes = to->bytesPerPixel;
    const int64_t first = int64_t{x} * bytes, end = int64_t{right} * bytes;
    TiledRow t[kTileRows];
    const uint8_t* s[kTileRows];
    for (int32_t r = 0; r < rows; ++r) {
        t[r] = RowOf<kTilingMacro>(to, y + r);
        s[r] = At<0>(RowOf<0>(from, fromY + r), int64_t{fromX} * bytes) - first;
    }
    for (int64_t column = first; column < end;) {
        const int64_t count = std::min(end, (column | (kTileRowBytes - 1)) + 1) - column;
        for (int32_t r = 0; r < rows; ++r) copy(At<kTilingMacro>(t[r], column), s[r] + column, static_cast<size_t>(count));
        column += count;
    }
}

uint8_t* PixelAddress(const DrawablePrivate* d, const DrawableBuffer* b, int32_t x, int32_t y) {
    if (d->adapter.generation == 3) return gen3TiledAddress(b->address, b->bytesPerPixel, b->pitchBytes, b->tiling, x, y);
    return At<0>(RowOf<0>(b, y), int64_t{x} * b->bytesPerPixel);
}

// One row of the third generation, whose layouts are asked pixel by pixel:
// pixels whose addresses follow on in both buffers go in one copy.
void CopyRowByPixels(const DrawablePrivate* d, const DrawableBuffer* from, int32_t fromX, int32_t fromY,
                     DrawableBuffer* to, int32_t x, int32_t right, int32_t y) {
    const size_t bytes = static_cast<size_t>(to->bytesPerPixel);
    const int32_t dx = fromX - x;
    while (x < right) {
        const uint8_t* s = PixelAddress(d, from, x + dx, fromY);
        uint8_t* t = PixelAddress(d, to, x, y);
        int32_t n = 1;
        while (x + n < right && PixelAddress(d, from, x + n + dx, fromY) == s + n * bytes &&
               PixelAddress(d, to, x + n, y) == t + n * bytes)
            ++n;
        std::memcpy(t, s, n * bytes);
        x += n;
    }
}

}  // namespace

void icdCopyTiledRect(DrawablePrivate* d, const DrawableBuffer* from, POINT at, DrawableBuffer* to, RECT rect) {
    if (!d || !from->address || !to->address || from->bytesPerPixel != to->bytesPerPixel) return;
    // Only pixels inside both buffers are copied.
    const LONG dx = at.x - rect.left, dy = at.y - rect.top;
    const LONG left = std::max({rect.left, LONG{0}, -dx}), top = std::max({rect.top, LONG{0}, -dy});
    const LONG right = std::min({rect.right, LONG{to->width}, LONG{from->width} - dx});
    const LONG bottom = std::min({rect.bottom, LONG{to->height}, LONG{from->height} - dy});
    if (to->bytesPerPixel <= 0) return;
    // Pixel by pixel in effect: rows top to bottom and runs left to right
    // keep the order of the pixels' writes.
    if (d->adapter.generation == 3) {
        for (LONG y = top; y < bottom; ++y) CopyRowByPixels(d, from, left + dx, y + dy, to, left, right, y);
        return;
    }
    const BlockCopyProc copy = icdDrawableBlockCopy(d);
    const TiledRowCopy row = kTiledRowCopies[from->tiling & 3][to->tiling & 3];
    const int32_t bytes = to->bytesPerPixel;
    const bool wholePixels = (bytes & (bytes - 1)) == 0 && bytes <= 16 && (from->tiling & 3) == 0;
    const bool pairs = wholePixels && (to->tiling & 3) == kTilingMicro;
    const bool bands = wholePixels && (to->tiling & 3) == kTilingMacro;
    for (LONG y = top; y < bottom;) {
        if (bands) {
            const int32_t rows = static_cast<int32_t>(std::min<LONG>(bottom, (y | (kTileRows - 1)) + 1) - y);
            CopyBandIntoMacro(from, left + dx, y + dy, to, left, right, y, rows, copy);
            y += rows;
        } else if (pairs && (y & 1) == 0 && y + 1 < bottom) {
            CopyRowPairIntoMicro(from, left + dx, y + dy, to, left, right, y, copy);
            y += 2;
        } else {
            row(from, left + dx, y + dy, to, left, right, y, copy);
            ++y;
        }
    }
}

BlockCopyProc icdDrawableBlockCopy(const DrawablePrivate* d) {
    // The variant a bound context chose at its first make-current, which
    // honours the device's processor options; else the process's own probe.
    if (d && d->owner)
        for (const RenderingContextRecord* r = d->owner->boundContexts; r; r = r->nextBound)
            if (r->glContext && r->glContext->backend.blockCopy) return r->glContext->backend.blockCopy;
    return icdSelectBlockCopy(gcProcessCpuFeatures());
}

void icdDetachWindowDrawable(DrawableRecord* record, HWND window) {
    if (!record) return;
    IcdDriverLock lock;
    for (RenderingContextRecord* r = icdNextContextOfWindow(window, nullptr); r;
         r = icdNextContextOfWindow(window, r))
        r->pendingDrawableEvents |= kDrawableLost;
    if (icdReleaseDrawable(record)) return;
    record->origin = POINT{0, 0};
    record->width = record->height = 0;
    record->window = 0;
}

bool icdCheckLostBuffers(DrawablePrivate* d, bool checkOnly) {
    bool lost = false;
    lost |= TestLost(d->frontPrimary, d->color, d, true);
    lost |= TestLost(d->color, d->color, d, true);
    lost |= TestLost(d->back, d->back, d, true);
    lost |= TestLost(d->depth, d->depth, d, false);
    if (d->supersampled) lost |= TestLost(d->resolve, d->resolve, d, false);
    if (lost || checkOnly) return lost;
    return ContextObjectsLost(d);
}

void icdRestoreLostBuffers(DrawablePrivate* d) {
    IcdDriverLock lock;
    const bool lost = icdCheckLostBuffers(d, true);
    if (ContextObjectsLost(d)) {
        for (RenderingContextRecord* r = d->owner->boundContexts; r; r = r->nextBound)
            if (r->glContext && r->glContext->bufferNameSpace)
                gcNamesRestoreLost(r->glContext, r->glContext->bufferNameSpace);
    }
    icdSelectPresentation(d->owner);
    for (RenderingContextRecord* r = d->owner->boundContexts; r; r = r->nextBound) {
        r->pendingDrawableEvents |= kDrawableGeometryChanged;
        if (r->glContext && lost) r->glContext->buffersLost = 1;
    }
    MarkForReemission(d->owner);
}

void icdFastSwapChanged(DrawableRecord* record) {
    DrawablePrivate* d = &record->priv;
    if (!d->modes || !d->modes->doubleBuffer || !d->back) return;
    IcdDriverLock lock;
    // The new state may put the back buffer elsewhere: accesses begun on the
    // old one are not carried over.
    for (RenderingContextRecord* r = record->boundContexts; r; r = r->nextBound)
        if (r->glContext) icdClearAccessMasks(r->glContext);
    icdLeavePageFlip(d);
    const bool wasOwn = d->back->ownStorage;
    DrawableBuffer keep{};
    bool saved = false;
    if (icdFastSwapCurrentState() != 1 || d->modes->swapCopy) {
        d->fastSwap = 0;
        if (d->privateBackBuffer && !d->back->ownStorage) saved = icdSaveBackBuffer(d, &keep);
        d->back->ownStorage = 1;
    } else {
        d->fastSwap = 1;
        d->flipReprogram = 1;
        if (d->privateBackBuffer && d->back->ownStorage) {
            saved = icdSaveBackBuffer(d, &keep);
            d->back->ownStorage = 0;
        }
    }
    const bool changed = wasOwn != (d->back->ownStorage != 0);
    MarkForReemission(record);
    record->origin = POINT{0, 0};
    record->width = record->height = 0;
    if (changed) {
        d->bufferWidth = d->bufferHeight = d->bufferX = d->bufferY = 0;
        // The old storage has the other shape: the resize allocates anew.
        if (d->back->memoryHandle && d->back->free) d->back->free(d->back, d);
    }
    icdRefreshDeviceCaps(&d->device);
    icdValidateDrawableGeometry(record);
    if (changed && saved) icdRestoreBackBuffer(d, &keep);
    if (keep.memoryHandle && keep.free) keep.free(&keep, d);
}

void icdFastSwapStateChanged() {
    for (DrawableRecord* r = icdNewestDrawable(); r; r = r->olderLink) {
        if (r->destroyed) continue;
        if (icdGetSystemMetrics(SM_CMONITORS) < 2) {
            icdSetFastSwapSurface(&r->priv);
            r->needsFlipReset = 1;
        }
        icdFastSwapChanged(r);
    }
}
