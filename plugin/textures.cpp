// Textures: creation, freeing, binding per unit, tiling and texture matrices.
#include "plugin/textures.h"

#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/transforms.h"

namespace {

// Ordered-dither thresholds by pixel row and column, mod 4.
constexpr uint8_t kDither[4][4] = {{1, 9, 3, 11}, {13, 5, 15, 7}, {4, 12, 2, 10}, {16, 8, 14, 6}};

// Guards gWindows. RegisterWindow and UnregisterWindow change the list under it, and FreeTexture
// holds it while clearing records, so a window cannot leave the list halfway through that walk.
std::mutex gWindowsLock;
std::vector<GfxWindow*> gWindows;

// The sides are widened to size_t before they are multiplied. The largest bitmap IsTextureBitmap
// accepts, 8192 x 8192, needs 268,435,456 bytes.
size_t PixelBytes(int32_t w, int32_t h) { return static_cast<size_t>(w) * static_cast<size_t>(h) * 4; }

// The clamp keeps Units() - 1 a valid unit index even when the table holds 0 or a number above
// kMaxTextureUnits.
int32_t Units() { return std::clamp(CapabilityTable[kCapTextureUnits], 1, kMaxTextureUnits); }

// Makes `unit` the target of the texture calls that follow. activeUnit changes only together with
// the OpenGL call, so without multitexturing it keeps naming the unit OpenGL really uses. The
// window must already be current.
void SelectUnit(GfxWindow* w, int32_t unit) {
    if (!CapabilityTable[kCapMultiTexture] || unit == w->activeUnit || !gProcs.activeTexture) return;
    gProcs.activeTexture(GL_TEXTURE0 + static_cast<uint32_t>(unit));
    w->activeUnit = unit;
}

// Uploads a prepared copy to the bound name with the settings' format and filters.
void Upload(GfxWindow* w, const uint8_t* copy, bool lowQuality) {
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(copy);
    const int32_t width = header->biWidth, height = header->biHeight;
    const uint8_t* pixels = copy + kBitmapHeaderBytes;
    uint8_t* dithered = nullptr;
    GLint format = 4;
    // CreateTexture passes lowQuality as true; an upload from SelectTexture keeps format 4
    // whatever textureDepth says.
    if (lowQuality && gSettings.textureDepth == 1) {
        format = GL_RGBA4;
        const int32_t dither = CapabilityTable[kCapDither];
        if (dither == 1 || dither == 2) {
            // Without memory for the dithered pixels the upload goes on with the undithered ones,
            // so a failure here costs quality and not the texture.
            dithered = new (std::nothrow) uint8_t[PixelBytes(width, height)];
            if (dithered) {
                if (dither == 1)
                    OrderedDither(pixels, dithered, width, height);
                else
                    FloydSteinbergDither(pixels, dithered, width, height);
                pixels = dithered;
            }
        }
    }
    // False both when mipmaps are switched off and when BuildMipmaps fails; one level is then
    // uploaded instead. The minifying filter below follows this result, because a mipmap filter on
    // a texture without its smaller levels leaves it incomplete and OpenGL does not texture with
    // it.
    const bool mipmapped = gSettings.mmLookup != 0 && BuildMipmaps(format, width, height, pixels);
    if (!mipmapped) glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels);
    // OpenGL has read the pixels by the time either upload returns. Deleting null does nothing
    // when no dither ran.
    delete[] dithered;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(TextureMinFilter(mipmapped)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(TextureMagFilter()));
    if (w->texturingOn) glEnable(GL_TEXTURE_2D);
}

// The largest power of two at most v (v >= 1).
int32_t PowerOfTwoBelow(int64_t v) {
    // 300 gives 256, and 256 gives 256. The first loop test stops before a doubling could overflow
    // int32_t.
    int32_t p = 1;
    while (p <= INT32_MAX / 2 && int64_t{p} * 2 <= v) p *= 2;
    return p;
}

// Box-filters src (sw x sh pixels of 4 bytes) into dst (dw x dh, no larger
// in either direction): each texel is the rounded mean of the source
// texels its area covers.
void BoxScale(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh) {
    for (int32_t y = 0; y < dh; ++y) {
        const int64_t y0 = int64_t{y} * sh / dh, y1 = int64_t{y + 1} * sh / dh;
        for (int32_t x = 0; x < dw; ++x) {
            // Neighbouring spans meet without gap or overlap. Scaling 5 texels to 4 gives the
            // spans 0-1, 1-2, 2-3 and 3-5, so the last texel averages two sources.
            const int64_t x0 = int64_t{x} * sw / dw, x1 = int64_t{x + 1} * sw / dw;
            uint64_t sum[4] = {};
            for (int64_t sy = y0; sy < y1; ++sy)
                for (int64_t sx = x0; sx < x1; ++sx)
                    for (size_t k = 0; k < 4; ++k) sum[k] += src[static_cast<size_t>(sy * sw + sx) * 4 + k];
            // At least 1, because the target is no larger than the source in either direction; a
            // larger target would give empty spans and a division by zero.
            const auto n = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
            uint8_t* d = dst + (static_cast<size_t>(y) * static_cast<size_t>(dw) + static_cast<size_t>(x)) * 4;
            // Half of n is added to round to nearest: a sum of 10 over 4 texels gives (10 + 2) / 4
            // = 3, where plain division gives 2.
            for (size_t k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
        }
    }
}

}  // namespace

bool BuildMipmaps(GLint internalFormat, int32_t w, int32_t h, const uint8_t* pixels) {
    if (w < 1 || h < 1 || !pixels) return false;
    GLint largest = 1;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const int64_t limit = std::max<int64_t>(largest, 1);
    // Each side is reduced on its own, so proportions may change: 300 x 100 with a limit of 256
    // becomes 256 x 64.
    int32_t lw = PowerOfTwoBelow(std::min<int64_t>(w, limit)), lh = PowerOfTwoBelow(std::min<int64_t>(h, limit));
    // Two buffers: the level being uploaded and the one made from it.
    std::unique_ptr<uint8_t[]> level(new (std::nothrow) uint8_t[PixelBytes(lw, lh)]);
    // Sized for the second level. The buffers trade places after each level, and later levels are
    // smaller still, so each one fits whichever buffer it lands in.
    std::unique_ptr<uint8_t[]> next(new (std::nothrow) uint8_t[PixelBytes(std::max(lw / 2, 1), std::max(lh / 2, 1))]);
    if (!level || !next) return false;
    if (lw == w && lh == h)
        std::memcpy(level.get(), pixels, PixelBytes(w, h));
    else
        BoxScale(pixels, w, h, level.get(), lw, lh);
    for (GLint n = 0;; ++n) {
        glTexImage2D(GL_TEXTURE_2D, n, internalFormat, lw, lh, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, level.get());
        // Tested after the upload so that the 1 x 1 level is sent too. An 8 x 2 image gives 8 x 2,
        // 4 x 1, 2 x 1 and 1 x 1, levels 0 to 3.
        if (lw == 1 && lh == 1) return true;
        const int32_t nw = std::max(lw / 2, 1), nh = std::max(lh / 2, 1);
        BoxScale(level.get(), lw, lh, next.get(), nw, nh);
        std::swap(level, next);
        lw = nw;
        lh = nh;
    }
}

// Null is refused as well. So is a negative height, which marks a top-down bitmap in the Windows
// format; PrepareTextureCopy can therefore reverse the rows without checking their direction.
bool IsTextureBitmap(const BITMAPINFOHEADER* b) {
    return b && b->biBitCount == 32 && b->biWidth > 0 && b->biHeight > 0 && b->biWidth <= kMaxTextureEdge &&
           b->biHeight <= kMaxTextureEdge;
}

// The caller owns the result, an array from new[]. Here it goes into a TextureHandle, and
// FreeTexture releases it with delete[].
uint8_t* PrepareTextureCopy(const BITMAPINFOHEADER* bitmap) {
    if (!IsTextureBitmap(bitmap)) return nullptr;
    const int32_t w = bitmap->biWidth, h = bitmap->biHeight;
    auto* copy = new (std::nothrow) uint8_t[kBitmapHeaderBytes + PixelBytes(w, h)];
    if (!copy) return nullptr;
    std::memcpy(copy, bitmap, kBitmapHeaderBytes);
    const auto* src = reinterpret_cast<const uint8_t*>(bitmap) + kBitmapHeaderBytes;
    uint8_t* dst = copy + kBitmapHeaderBytes;
    const size_t row = static_cast<size_t>(w) * 4;
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * row, src + static_cast<size_t>(h - 1 - y) * row, row);
    // A transparent frame keeps clamped edges from smearing the border texels.
    auto clearAlpha = [&](int32_t y, int32_t x) { dst[static_cast<size_t>(y) * row + static_cast<size_t>(x) * 4 + 3] = 0; };
    // Only the alpha byte of a border texel changes; its colour stays. A 3 x 3 bitmap keeps its
    // alpha in the centre texel alone, and one with a side of 1 or 2 becomes wholly transparent.
    for (int32_t x = 0; x < w; ++x) {
        clearAlpha(0, x);
        clearAlpha(h - 1, x);
    }
    for (int32_t y = 0; y < h; ++y) {
        clearAlpha(y, 0);
        clearAlpha(y, w - 1);
    }
    return copy;
}

// Each byte, alpha included, either moves up to the next multiple of 16 or stays as it is. The
// value 87 has low bits 7: against threshold 5 it becomes 96, against threshold 9 it stays 87.
void OrderedDither(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h) {
    const size_t row = static_cast<size_t>(w) * 4;
    for (int32_t i = 0; i < h; ++i) {
        // The row's thresholds for four pixels' bytes, so that the loop
        // below has no branch and no division (it runs over every texel).
        uint8_t thresholds[16];
        for (int b = 0; b < 16; ++b) thresholds[b] = kDither[i % 4][b / 4];
        const uint8_t* s = src + static_cast<size_t>(i) * row;
        uint8_t* d = dst + static_cast<size_t>(i) * row;
        auto dither = [&](size_t at, int threshold) {
            const int v = s[at];
            const int low = v & 15;
            // From 240 upwards the next step would be 256, which does not fit a byte, so it stops
            // at 255.
            const int up = std::min(v - low + 16, 255);
            d[at] = static_cast<uint8_t>(low > threshold ? up : v);
        };
        size_t at = 0;
        for (; at + 16 <= row; at += 16)
            for (size_t b = 0; b < 16; ++b) dither(at + b, thresholds[b]);
        // The last one to three pixels of a row. `at` starts here at a multiple of 16, so the mask
        // continues the same threshold pattern.
        for (; at < row; ++at) dither(at, thresholds[at & 15]);
    }
}

void FloydSteinbergDither(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h) {
    // Two rows of accumulators per channel, one spare cell at each end.
    const size_t cells = static_cast<size_t>(w) + 2;
    std::vector<int16_t> rows[2][3];
    for (auto& pair : rows)
        for (auto& r : pair) r.assign(cells, 0);
    int current = 0;
    for (int32_t i = 0; i < h; ++i) {
        const bool even = (i % 2) == 0;
        for (int32_t j = 0; j < w; ++j) {
            const size_t at = (static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(j)) * 4;
            // Shifted by one for the spare cell, so that cell - 1 and cell + 1 exist at both ends
            // of the row.
            const size_t cell = static_cast<size_t>(j) + 1;
            for (int k = 0; k < 3; ++k) {
                std::vector<int16_t>& here = rows[current][k];
                std::vector<int16_t>& below = rows[1 - current][k];
                const int s = src[at + static_cast<size_t>(k)] + here[cell];
                // Keeps the upper four bits, and the remainder is the error handed on. A sum of
                // 100 stores 96 with error 4. Sums outside a byte are clamped first, since masking
                // them would wrap.
                const int q = s > 255 ? 255 : (s < 0 ? 0 : (s & 0xF0));
                const int e = s - q;
                dst[at + static_cast<size_t>(k)] = static_cast<uint8_t>(q);
                const size_t ahead = even ? cell + 1 : cell - 1, behind = even ? cell - 1 : cell + 1;
                here[ahead] = static_cast<int16_t>(here[ahead] + ((7 * e) >> 4));
                below[behind] = static_cast<int16_t>(below[behind] + ((3 * e) >> 4));
                below[cell] = static_cast<int16_t>(below[cell] + ((5 * e) >> 4));
                below[ahead] = static_cast<int16_t>(below[ahead] + (e >> 4));
            }
            dst[at + 3] = src[at + 3];
        }
        // The finished row is cleared before the swap makes it the row below; otherwise its old
        // errors would be added a second time.
        for (auto& r : rows[current]) std::fill(r.begin(), r.end(), int16_t{0});
        current = 1 - current;
    }
}

GLenum TextureMinFilter(bool mipmaps) {
    static constexpr GLenum kFilters[2][3] = {
        {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
        {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR},
    };
    const int row = gSettings.texLookup ? 1 : 0;
    // Column 0 holds the filters that use no mipmap. The clamp keeps a setting outside 0 to 2
    // within the table.
    const int column = mipmaps ? std::clamp(gSettings.mmLookup, 0, 2) : 0;
    return kFilters[row][column];
}

GLenum TextureMagFilter() { return gSettings.texLookup ? GL_LINEAR : GL_NEAREST; }

void RegisterWindow(GfxWindow* w) {
    std::lock_guard<std::mutex> g(gWindowsLock);
    gWindows.push_back(w);
}

void UnregisterWindow(GfxWindow* w) {
    std::lock_guard<std::mutex> g(gWindowsLock);
    std::erase(gWindows, w);
}

void* GfxWindow::CreateTexture(const BITMAPINFOHEADER* bitmap) {
    if (!IsTextureBitmap(bitmap)) return nullptr;
    MakeCurrent(this);
    auto* handle = new (std::nothrow) TextureHandle{0, PrepareTextureCopy(bitmap)};
    // Covers both failures, no handle and no copy; deleting a null handle is harmless.
    if (!handle || !handle->copy) {
        delete handle;
        return nullptr;
    }
    glGenTextures(1, &handle->name);
    glBindTexture(GL_TEXTURE_2D, handle->name);
    // The upload needed the new name bound, which replaced the active unit's binding, so that
    // unit's record has to follow.
    units[activeUnit].name = handle->name;
    Upload(this, handle->copy, true);
    return handle;
}

void GfxWindow::FreeTexture(void* h) {
    auto* handle = static_cast<TextureHandle*>(h);
    if (!handle) return;
    MakeCurrent(this);
    // Every window forgets it, so a new handle at the same address or a
    // reused name is never taken as already bound.
    {
        std::lock_guard<std::mutex> g(gWindowsLock);
        for (GfxWindow* w : gWindows)
            for (int32_t u = 0; u < kMaxTextureUnits; ++u) {
                if (w->unitTextures && w->unitTextures[u] == handle) w->unitTextures[u] = nullptr;
                if (handle->name && w->units[u].name == handle->name) w->units[u].name = 0;
            }
    }
    if (handle->name) glDeleteTextures(1, &handle->name);
    delete[] handle->copy;
    delete handle;
}

// Returns 1 on each path, also for a refused unit. The window's handle record and its name record
// are checked separately, so a bind OpenGL already has is not repeated.
int GfxWindow::SelectTexture(void* h, int32_t unit) {
    if (unit < 0 || unit >= Units() || !unitTextures) return 1;
    auto* handle = static_cast<TextureHandle*>(h);
    if (unitTextures[unit] == handle) return 1;
    unitTextures[unit] = handle;
    MakeCurrent(this);
    SelectUnit(this, unit);
    TextureUnitRecord& r = units[unit];
    if (handle && handle->name) {
        if (r.name == handle->name) return 1;
        glBindTexture(GL_TEXTURE_2D, handle->name);
        r.name = handle->name;
    } else if (handle) {
        // First use of a handle without a name: it gets one here and the kept copy is uploaded.
        // Later selections take the branch above and just bind.
        glGenTextures(1, &handle->name);
        glBindTexture(GL_TEXTURE_2D, handle->name);
        r.name = handle->name;
        if (handle->copy) Upload(this, handle->copy, false);
    } else {
        if (r.name) {
            glBindTexture(GL_TEXTURE_2D, 0);
            r.name = 0;
        }
        return 1;
    }
    if (texturingOn) glEnable(GL_TEXTURE_2D);
    return 1;
}

int GfxWindow::SetTextureTiling(int32_t u, int32_t v, int32_t w, int32_t unit) {
    if (unit < 0 || unit >= Units()) return 1;
    TextureUnitRecord& r = units[unit];
    const auto bu = static_cast<uint8_t>(u), bv = static_cast<uint8_t>(v), bw = static_cast<uint8_t>(w);
    // Unchanged settings return before the context switch and the OpenGL calls.
    if (r.tileU == bu && r.tileV == bv && r.tileW == bw) return 1;
    r.tileU = bu;
    r.tileV = bv;
    r.tileW = bw;
    lastTiling[0] = bu;
    lastTiling[1] = bv;
    lastTiling[2] = bw;
    MakeCurrent(this);
    SelectUnit(this, unit);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, bu ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, bv ? GL_REPEAT : GL_CLAMP);
    return 1;
}

void GfxWindow::SetTextureTransform(const Matrix3& m, int32_t unit) {
    textureTransform = m;
    MakeCurrent(this);
    // An unusable unit is moved to the nearest valid one here, where SelectTexture and
    // SetTextureTiling ignore the call.
    SelectUnit(this, std::clamp(unit, 0, Units() - 1));
    glMatrixMode(GL_TEXTURE);
    if ((m.flags & kMatrixIdentityFlags) == kMatrixIdentityFlags) {
        glLoadIdentity();
    } else {
        float t[16];
        ExtendMatrix(m, t);
        glLoadMatrixf(t);
    }
    // SetObjectTransform loads its matrix without choosing a mode, so the modelview mode has to be
    // restored here.
    glMatrixMode(GL_MODELVIEW);
}

int GfxWindow::GetTextureTiling(int32_t index, int32_t) {
    return (index >= 0 && index < 3) ? lastTiling[index] : 0;
}
