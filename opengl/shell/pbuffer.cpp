/*
 * Implements off-screen drawables (pbuffers) with mip level and cube face selection, and lends
 * their colour buffers to texture units in place of the bound texture object. Records sit in one
 * list guarded by the driver lock. An entry point that takes a handle finds its record there and
 * pins it, so the work itself can run outside the lock. Destroying only marks a record: whoever
 * drops the last pin tears it down, and its memory goes once no texture unit still holds a
 * binding. A level change is first placed, then checked against the storage, and only then
 * applied. A bind keeps the unit's own texture object aside until release or the deletion callback
 * hands it back.
 */
#include "opengl/shell/pbuffer.h"

#include <algorithm>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/gen3/pbuffer_levels.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/video_memory.h"
#include "opengl/textures/drawable_attach.h"
#include "opengl/textures/render_texture.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"
#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"
#include "platform/user/gdi.h"

namespace {

// Plain window-system codes: these entry points are not Drv* entries.
constexpr DWORD kErrInvalidData = 13;
constexpr DWORD kErrInvalidHandle = 6;
constexpr DWORD kErrNoDc = 1425;
constexpr DWORD kErrNoResources = 1450;
constexpr DWORD kErrInvalidPixelFormat = 2000;

// The board's largest render target.
constexpr int32_t kLargestSide = 2048;
constexpr int32_t kCubeFaces = 6;

// The records in creation order, new ones at the tail. Links, pins and the destroyed marks change
// under the driver lock.
PbufferRecord* g_first = nullptr;
PbufferRecord* g_last = nullptr;
// Starts at 1 because create returns 0 for failure. It is read and advanced under the driver lock.
int32_t g_nextHandle = 1;

// Every display DC opened for a pbuffer: they live until process detach.
struct DcNode {
    HDC dc;
    DcNode* next;
};
// Nodes are pushed at the head under the driver lock. Releasing or destroying a pbuffer leaves its
// DC here; a creation that fails takes its own DC out again.
DcNode* g_dcs = nullptr;

// v & (v - 1) clears the lowest set bit, so nothing is left for a single-bit value: 64 & 63 is 0,
// but 96 & 95 is 64. The v > 0 test keeps out zero, which would pass the bit test.
bool PowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// What the attribute list asked for. With `largest` set, the size is an upper bound that creation
// may halve until the buffers can be allocated.
struct CreateRequest {
    int32_t width, height;
    int32_t mipmap;
    uint32_t target, format;
    bool largest;
};

// Judges the size as it stands when the target attribute is read. A 1D target needs a height of
// exactly 1, and a cube map needs square faces. An unknown target is refused.
bool TargetFits(uint32_t target, int32_t width, int32_t height) {
    switch (static_cast<int>(target)) {
    case WGL_NO_TEXTURE_ARB: return true;
    case WGL_TEXTURE_CUBE_MAP_ARB: return width == height && PowerOfTwo(width);
    case WGL_TEXTURE_1D_ARB: return height == 1 && PowerOfTwo(width);
    case WGL_TEXTURE_2D_ARB: return PowerOfTwo(width) && PowerOfTwo(height);
    default: return false;
    }
}

// The creation attributes, checked against the size as clamped so far.
bool ParseAttributes(const int* a, CreateRequest* r) {
    // The list is name and value pairs ended by a zero name, and a null list is accepted as empty.
    // Order matters: for 3000x3000, asking for the largest first clamps to 2048x2048 and a 2D
    // target then passes, while naming the target first fails because 3000 is not a power of two.
    for (; a && a[0] != 0; a += 2) {
        const int value = a[1];
        switch (a[0]) {
        case WGL_PBUFFER_LARGEST_ARB:
            // Leaves the switch, not the loop: a zero value means no clamping and the next pair is
            // read.
            if (value == 0) break;
            r->width = std::min(r->width, kLargestSide);
            r->height = std::min(r->height, kLargestSide);
            r->largest = true;
            break;
        case WGL_TEXTURE_FORMAT_ARB:
            if (value != WGL_TEXTURE_RGB_ARB && value != WGL_TEXTURE_RGBA_ARB && value != WGL_NO_TEXTURE_ARB)
                return false;
            r->format = static_cast<uint32_t>(value);
            break;
        case WGL_TEXTURE_TARGET_ARB:
            if (!TargetFits(static_cast<uint32_t>(value), r->width, r->height)) return false;
            r->target = static_cast<uint32_t>(value);
            break;
        case WGL_MIPMAP_TEXTURE_ARB:
            r->mipmap = value;
            break;
        default:
            return false;
        }
    }
    // Format and target must both be given or both be absent; one without the other fails the
    // creation.
    return (r->format == WGL_NO_TEXTURE_ARB) == (r->target == WGL_NO_TEXTURE_ARB);
}

HDC OpenDisplayDc() {
    HDC dc = CreateDCA(nullptr, "\\\\.\\display1", nullptr, nullptr);
    if (!dc) dc = CreateDCA(nullptr, "\\\\.\\display2", nullptr, nullptr);
    if (!dc) return 0;
    // The node is allocated before the DC is handed out, so a DC that could not be listed for
    // process detach is closed at once.
    auto* node = static_cast<DcNode*>(icdAllocZeroed(sizeof(DcNode)));
    if (!node) {
        DeleteDC(dc);
        return 0;
    }
    IcdDriverLock lock;
    node->dc = dc;
    node->next = g_dcs;
    g_dcs = node;
    return dc;
}

void CloseDisplayDc(HDC dc) {
    {
        IcdDriverLock lock;
        // Walking by the address of the link lets the first node and later ones be removed by the
        // same assignment. DeleteDC follows outside the lock.
        for (DcNode** link = &g_dcs; *link; link = &(*link)->next) {
            if ((*link)->dc != dc) continue;
            DcNode* gone = *link;
            *link = gone->next;
            icdFree(gone);
            break;
        }
    }
    DeleteDC(dc);
}

// Caller holds the DriverLock.
void Unlink(PbufferRecord* r) {
    // A record that is already out of the list has null links and is neither end, so unlinking it
    // again changes nothing.
    if (r->prev) r->prev->next = r->next;
    else if (g_first == r) g_first = r->next;
    if (r->next) r->next->prev = r->prev;
    else if (g_last == r) g_last = r->prev;
    r->next = r->prev = nullptr;
}

// A non-null savedTexture entry is what marks a unit as bound, so clearing the entry is what lets
// a destroyed record be freed.
bool HasBindings(const PbufferRecord* r) {
    for (const TexObject* saved : r->savedTexture)
        if (saved) return true;
    return false;
}

// A destroyed record goes once nobody works on it and no context still
// holds one of its bindings (a context of another thread gives its binding
// back through the deletion callback).
void FreeIfDone(PbufferRecord* r) {
    {
        IcdDriverLock lock;
        // The test and the unlinking share one hold of the lock. The deletion callback can still
        // pin a destroyed record while it is listed, so a gap between the two could free a record
        // just pinned.
        if (!r->destroyed || r->pins > 0 || HasBindings(r)) return;
        Unlink(r);
    }
    icdFree(r);
}

// Returns null for an unknown or destroyed handle, or when the lock could not be taken. A record
// that is returned must be given back with exactly one Unpin.
PbufferRecord* Pin(HPBUFFERARB handle) {
    IcdDriverLock lock;
    if (!lock.held()) return nullptr;
    for (PbufferRecord* r = g_first; r; r = r->next) {
        if (r->destroyed || static_cast<HPBUFFERARB>(r->handle) != handle) continue;
        ++r->pins;
        return r;
    }
    return nullptr;
}

void TearDown(PbufferRecord* r);

// Drops one pin. The last pin of a destroyed record is kept while TearDown runs, so a pin taken
// and dropped meanwhile sees a count of 2, merely decrements it and cannot free the record under
// the teardown. The caller must not touch the record afterwards.
void Unpin(PbufferRecord* r) {
    bool tearDown;
    {
        IcdDriverLock lock;
        tearDown = r->pins == 1 && r->destroyed;
        if (!tearDown) --r->pins;
    }
    if (!tearDown) return;
    TearDown(r);
    {
        IcdDriverLock lock;
        --r->pins;
    }
    FreeIfDone(r);
}

// Holds a pin for the length of a scope. get() is null when the handle named no live pbuffer, and
// then nothing is unpinned. Copying is forbidden because each copy would drop the same pin again.
class Pinned {
public:
    explicit Pinned(HPBUFFERARB handle) : r_(Pin(handle)) {}
    ~Pinned() {
        if (r_) Unpin(r_);
    }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    PbufferRecord* get() const { return r_; }

private:
    PbufferRecord* r_;
};

// The error an entry reports, set as it returns: the lock and thread-slot
// calls on the way out would clear a code set earlier.
class DeferredError {
public:
    DeferredError() = default;
    ~DeferredError() {
        // A code of 0 means nothing to report and leaves the thread's last error as it is.
        if (code_) SetLastError(code_);
    }
    DeferredError(const DeferredError&) = delete;
    DeferredError& operator=(const DeferredError&) = delete;
    void set(DWORD code) { code_ = code; }

private:
    DWORD code_ = 0;
};

// Null once the pbuffer's DC has been released, since the drawable is looked up by that DC;
// callers treat this as an ordinary case.
DrawableRecord* DrawableOf(const PbufferRecord* r) { return r->dc ? icdFindDrawable(r->dc, 0) : nullptr; }

// Releases the pbuffer's drawable and forgets the DC; false when it was released already.
bool ReleaseDrawable(PbufferRecord* r) {
    HDC dc;
    {
        // The DC is taken and zeroed in one hold of the lock, so of two threads releasing at once
        // only one gets it and releases the drawable. The DC itself stays open on the g_dcs list.
        IcdDriverLock lock;
        dc = r->dc;
        r->dc = 0;
    }
    if (!dc) return false;
    if (DrawableRecord* record = icdFindDrawable(dc, 0)) icdReleaseDrawable(record);
    return true;
}

// Without a current context the lookup may yield the process's noContextRecord, which must not be
// used for texture work, so it is refused like null.
bool IsCurrentContext(GLContext* c) { return c && c != icdProcess().noContextRecord; }

// ---- levels and faces -------------------------------------------------

void PointAtFace(DrawablePrivate* d, int32_t face) {
    // Aims the drawable's single buffer pointers at one entry of the per-face arrays. `face` must
    // be 0 to 5; it is not checked here. A drawable that is not a cube map keeps its pointers.
    if (!d->cubeMap) return;
    d->color = d->colorFaces + face;
    d->back = d->backFaces + face;
    d->accum = d->accumFaces + face;
    d->depth = d->depthFaces + face;
    d->stencil = d->stencilFaces + face;
}

void MarkDrawSurface(DrawableRecord* record, bool reattach) {
    // Both callers hold the driver lock during this walk. Selecting a face asks for a reattach
    // because it changes which buffers the drawable points at, whereas selecting a level alters
    // the same buffers in place.
    for (RenderingContextRecord* rc = record->boundContexts; rc; rc = rc->nextBound) {
        if (!rc->glContext) continue;
        if (reattach) swAttachDrawable(rc->glContext);
        gcMarkGroup(rc->glContext, VALIDATE_DRAW_SURFACE);
    }
}

// Where one mip level lies: its size in pixels and, for each face, its byte offset from the start
// of the colour and depth storage. A pbuffer that is no cube map uses entry 0.
struct LevelPlace {
    int32_t width, height;
    int32_t colorOffset[kCubeFaces];
    int32_t depthOffset[kCubeFaces];
};

// A level's pitch in its colour buffers: rows of at least eight pixels.
int32_t LevelPitchBytes(const DrawableBuffer* b, int32_t levelWidth) {
    // A level 4 pixels wide at 4 bytes per pixel has rows of 8 * 4 = 32 bytes, not 16.
    return std::max(levelWidth, 8) * b->bytesPerPixel;
}

// The CPU sees a level where its offset puts it in the buffer's storage.
void PointAtLevel(DrawableBuffer* b) {
    // Computed from address2, the start of the storage, and not from the old address, so selecting
    // levels repeatedly does not add offsets up. A buffer without storage of its own keeps its
    // address.
    if (b->ownStorage && b->address2) b->address = b->address2 + b->levelOffset;
}

// Whether rows of `pitch` bytes, `rows` of them from `offset` on, lie in the
// buffer's storage (a buffer whose size is not known is taken on trust).
bool InStorage(const DrawableBuffer* b, int64_t offset, int64_t pitch, int64_t rows) {
    // The 64-bit parameters keep the product from overflowing. Ending exactly at the end is
    // allowed: offset 1024 with 4 rows of 32 bytes ends at 1152 and fits a buffer of 1152 bytes.
    if (!b->address2 || b->sizeBytes <= 0) return true;
    return offset >= 0 && offset + pitch * rows <= b->sizeBytes;
}

// A level the storage cannot hold is refused: drawing it would write past
// the buffer (a one-row chain has no rows below its base level).
bool LevelFits(const DrawablePrivate* d, const PbufferRecord* r, int32_t level, const LevelPlace& place) {
    const int32_t faces = d->cubeMap ? kCubeFaces : 1;
    // Must agree with the test in ApplyLevel, which rewrites the colour pitch in just these cases.
    // Otherwise the check would measure rows other than those later drawn.
    const bool resized = level != 0 || r->mipmapTexture;
    for (int32_t f = 0; f < faces; ++f) {
        for (const DrawableBuffer* b : {d->colorFaces + f, d->backFaces + f}) {
            const int32_t pitch = resized ? LevelPitchBytes(b, place.width) : b->pitchBytes;
            if (!InStorage(b, place.colorOffset[f], pitch, place.height)) return false;
        }
        for (const DrawableBuffer* b : {d->depthFaces + f, d->stencilFaces + f})
            if (!InStorage(b, place.depthOffset[f], b->pitchBytes, place.height)) return false;
    }
    return true;
}

// Makes the drawable and its buffers take the size and place of one level. It cannot refuse, so
// the caller must have passed the place through LevelFits first. One hold of the lock covers the
// whole change, so other lock holders do not see a mixture of two levels.
void ApplyLevel(DrawableRecord* record, PbufferRecord* r, int32_t level, const LevelPlace& place) {
    DrawablePrivate* d = &record->priv;
    IcdDriverLock lock;
    d->bufferWidth = place.width;
    d->bufferHeight = place.height;
    record->width = static_cast<uint32_t>(place.width);
    record->height = static_cast<uint32_t>(place.height);
    r->levelWidth = place.width;
    r->levelHeight = place.height;
    r->mipmapLevel = level;
    const int32_t faces = d->cubeMap ? kCubeFaces : 1;
    for (int32_t f = 0; f < faces; ++f) {
        for (DrawableBuffer* b : {d->colorFaces + f, d->backFaces + f}) {
            b->levelOffset = place.colorOffset[f];
            PointAtLevel(b);
            // A plain pbuffer keeps the size and pitch its allocation gave it. A mipmapped one is
            // rewritten at level 0 too, because an earlier selection may have left the smaller
            // values of another level.
            if (level == 0 && !r->mipmapTexture) continue;
            b->width = place.width;
            b->height = place.height;
            b->pitchPixels = std::max(place.width, 8);
            b->pitchBytes = LevelPitchBytes(b, place.width);
        }
        for (DrawableBuffer* b : {d->depthFaces + f, d->stencilFaces + f}) {
            b->levelOffset = place.depthOffset[f];
            PointAtLevel(b);
            if (level == 0 && !r->mipmapTexture) continue;
            b->width = place.width;
            b->height = place.height;
        }
        DrawableBuffer* stencil = d->stencilFaces + f;
        if (level != 0 || r->mipmapTexture) {
            // These two formulas match sizeNarrow in icdSetPbufferDrawableSize; change them
            // together, or the stencil pitch would depend on which of the two ran last.
            stencil->pitchPixels = r->width;
            stencil->pitchBytes = stencil->bitsPerPixel * place.width / 8;
        }
    }
}

// Gives 0 for 1, 2 for 5 and 11 for 2048. Zero and negative values also give 0.
int32_t Log2Floor(int32_t v) {
    int32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// The first two generations lay the levels one after the other, each row
// at least 32 bytes.
LevelPlace LinearLevels(const DrawablePrivate* d, const PbufferRecord* r, int32_t level) {
    const int32_t colorBytes = std::max(d->color->bytesPerPixel, 1);
    const int32_t depthBytes = d->depth ? d->depth->bytesPerPixel : 0;
    // The smallest row in pixels: 8 at 4 bytes per pixel, 16 at 2 bytes. The clamp of colorBytes
    // to at least 1 keeps this division from dividing by zero.
    const int32_t k = 32 / colorBytes;
    int32_t colorSum = 0, depthSum = 0;
    // Adds up the levels before the wanted one. For a 16x16 base at 4 bytes per pixel, level 2
    // starts after 16 * 16 * 4 = 1024 and 8 * 8 * 4 = 256 bytes, at 1280. Its own width of 4 is
    // raised to 8, and its height is 4.
    for (int32_t i = 0; i < level; ++i) {
        const int32_t texels = std::max(r->width >> i, k) * std::max(r->height >> i, 1);
        colorSum += texels * colorBytes;
        int32_t depth = texels * depthBytes;
        // Generation 1 rounds each depth level up to 256 bytes, so 300 becomes 512. Generation 2
        // gives each at least 4096 bytes, so depth levels of 1024 and 256 bytes take 8192
        // together.
        if (d->adapter.generation == 1) depth = (depth + 255) & ~255;
        else depth = std::max(depth, 4096);
        depthSum += depth;
    }
    LevelPlace place{};
    place.width = std::max(r->width >> level, k);
    place.height = std::max(r->height >> level, 1);
    // The offsets are the same for each face because AllocateBuffers gives every face a block of
    // its own on these generations.
    for (int32_t f = 0; f < kCubeFaces; ++f) {
        place.colorOffset[f] = colorSum;
        place.depthOffset[f] = depthSum;
    }
    return place;
}

// The six faces of a third-generation cube map lie in one block only where
// the chip's texel layout places them apart; until that layout is known
// each face keeps a block of its own.
bool Gen3FacesApart(const DrawablePrivate* d, int32_t width, int32_t height) {
    Gen3PbufferLevel layout{};
    if (!gen3PbufferLevelLayout(d->colorFaces, width, height, 0, &layout)) return false;
    for (int32_t f = 1; f < kCubeFaces; ++f)
        if (layout.colorOffset[f] == layout.colorOffset[0] || layout.depthOffset[f] == layout.depthOffset[0])
            return false;
    return true;
}

bool FacesShareBlock(const DrawablePrivate* d) {
    // AllocateBuffers copies face 0's buffers to the other faces when they share storage, so equal
    // handles on faces 0 and 1 reveal it. A zero handle is no storage and does not count as
    // sharing.
    return d->cubeMap && d->colorFaces[0].memoryHandle != 0 &&
           d->colorFaces[1].memoryHandle == d->colorFaces[0].memoryHandle;
}

// Where `level` lies in the pbuffer's buffers; false when the generation's
// layout of it is not known.
bool PlaceLevel(const DrawablePrivate* d, const PbufferRecord* r, int32_t level, LevelPlace* place) {
    const int32_t generation = d->adapter.generation;
    *place = LevelPlace{};
    // This case has to come first: the plain base-level case below would report offset 0 for all
    // faces, which is wrong when they share one block.
    if (generation == 3 && (r->mipmapTexture || FacesShareBlock(d))) {
        // Faces sharing one block start where the chip's layout puts them,
        // at the base level too.
        Gen3PbufferLevel layout{};
        if (!gen3PbufferLevelLayout(d->color, r->width, r->height, level, &layout)) return false;
        place->width = layout.width;
        place->height = layout.height;
        std::copy(layout.colorOffset, layout.colorOffset + kCubeFaces, place->colorOffset);
        std::copy(layout.depthOffset, layout.depthOffset + kCubeFaces, place->depthOffset);
        return true;
    }
    if (!r->mipmapTexture || level == 0) {
        // A pbuffer without mipmaps has no level but 0. At level 0 the offsets stay at the zeros
        // set above and the size is the unpadded base size.
        if (level != 0) return false;
        place->width = r->width;
        place->height = r->height;
        return true;
    }
    if (generation == 1 || generation == 2) {
        *place = LinearLevels(d, r, level);
        return true;
    }
    // No level layout is known for the other generations.
    return false;
}

// The levels a bound image shows: every level of a mipmapped pbuffer, else
// the base level alone.
int32_t LastLevel(const PbufferRecord* r) { return r->mipmapTexture ? Log2Floor(std::max(r->width, r->height)) : 0; }

// Nothing is changed until the level has been found, placed and checked, so a refused level leaves
// the previous selection in force. The reason goes into `error` for the calling entry to report.
bool SelectLevel(PbufferRecord* r, int32_t level, DeferredError& error) {
    DrawableRecord* record = DrawableOf(r);
    if (!record) {
        error.set(kErrNoDc);
        return false;
    }
    DrawablePrivate* d = &record->priv;
    // For a mipmapped 256x64 pbuffer the last level is 8, taken from the larger side: level 8 is
    // accepted and 9 refused.
    if ((!r->mipmapTexture && level != 0) || level < 0 || level > LastLevel(r)) {
        error.set(kErrInvalidData);
        return false;
    }
    LevelPlace place{};
    if (!PlaceLevel(d, r, level, &place) || !LevelFits(d, r, level, place)) {
        error.set(kErrInvalidData);
        return false;
    }
    ApplyLevel(record, r, level, place);
    // Level 0 of a plain pbuffer has the size it had before, so the bound contexts need no
    // revalidation.
    if (level == 0 && !r->mipmapTexture) return true;
    IcdDriverLock lock;
    MarkDrawSurface(record, false);
    return true;
}

void SelectFace(PbufferRecord* r, int value) {
    // Recorded before the drawable is looked up, so a query returns the chosen face even after the
    // DC was released or when the drawable is not a cube map.
    r->cubeMapFace = static_cast<uint32_t>(value);
    DrawableRecord* record = DrawableOf(r);
    if (!record) return;
    DrawablePrivate* d = &record->priv;
    IcdDriverLock lock;
    if (d->cubeMap) {
        // The six face constants are consecutive, so the difference is the array index: positive X
        // gives 0, negative Z gives 5. The caller has already checked the range.
        d->currentFace = value - WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB;
        PointAtFace(d, d->currentFace);
    }
    MarkDrawSurface(record, true);
}

// ---- buffers ----------------------------------------------------------

bool AllocateBuffers(HDC dc, int32_t width, int32_t height) {
    // Sizes the drawable behind the DC and gets storage for its buffers. A failure frees what was
    // allocated, so creation can call again with a smaller size, which then overwrites the size
    // recorded here.
    DrawableRecord* record = icdFindDrawable(dc, 0);
    if (!record) return false;
    DrawablePrivate* d = &record->priv;
    {
        IcdDriverLock lock;
        d->bufferWidth = width;
        d->bufferHeight = height;
        d->bufferX = d->bufferY = 0;
        record->width = static_cast<uint32_t>(width);
        record->height = static_cast<uint32_t>(height);
        record->windowRect = RECT{0, 0, width, height};
    }
    auto freeAll = [&] {
        if (record->freeBuffersProc) record->freeBuffersProc(d);
    };
    if (!d->cubeMap) {
        if (!icdResizeDrawableBuffers(d, 0, 0, width, height)) {
            freeAll();
            return false;
        }
    } else if (d->adapter.generation == 3 && Gen3FacesApart(d, width, height)) {
        // The chip reads the six faces from one allocation.
        PointAtFace(d, 0);
        if (!icdResizeDrawableBuffers(d, 0, 0, width, height)) {
            freeAll();
            PointAtFace(d, d->currentFace);
            return false;
        }
        // Copied only after the resize has succeeded, so that all faces describe the same storage.
        // The copied memory handle is also what FacesShareBlock looks for.
        for (int32_t f = 1; f < kCubeFaces; ++f) {
            d->colorFaces[f] = d->colorFaces[0];
            d->backFaces[f] = d->backFaces[0];
            d->accumFaces[f] = d->accumFaces[0];
            d->depthFaces[f] = d->depthFaces[0];
            d->stencilFaces[f] = d->stencilFaces[0];
        }
    } else {
        for (int32_t f = 0; f < kCubeFaces; ++f) {
            PointAtFace(d, f);
            if (icdResizeDrawableBuffers(d, 0, 0, width, height)) continue;
            // Undoes the faces from the failing one down to 0. If face 2 fails, faces 2, 1 and 0
            // are freed in turn, each after the drawable has been aimed at it.
            for (int32_t g = f; g >= 0; --g) {
                PointAtFace(d, g);
                freeAll();
            }
            PointAtFace(d, d->currentFace);
            return false;
        }
    }
    // The allocation above may have left the pointers on another face, such as the last one of the
    // loop, so drawing is aimed at the selected face again.
    PointAtFace(d, d->currentFace);
    d->geometryValid = 1;
    return true;
}

// ---- render-to-texture ------------------------------------------------

uint32_t TargetIndexOf(uint32_t target) {
    // Returns kTexTargetCount when the pbuffer has no texture target. That is not a usable index,
    // so callers must test for it before reading a unit's slots.
    switch (static_cast<int>(target)) {
    case WGL_TEXTURE_1D_ARB: return kTexTarget1D;
    case WGL_TEXTURE_2D_ARB: return kTexTarget2D;
    case WGL_TEXTURE_CUBE_MAP_ARB: return kTexTargetCube;
    default: return kTexTargetCount;
    }
}

// How a level aliasing a buffer is described, by the buffer's surface kind.
struct AliasFormat {
    int32_t surfaceKind;
    GLenum type;
    GLenum internalFormat;
};
constexpr AliasFormat kAliasFormats[] = {
    {kSurface1555, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_RGBA},
    {kSurface565, GL_UNSIGNED_SHORT_5_6_5_REV, GL_RGB},
    {kSurface8888, GL_UNSIGNED_INT, GL_BGRA},
    {kSurface4444, GL_UNSIGNED_SHORT_4_4_4_4_REV, GL_RGBA},
};

// Null means buffers of this kind cannot be shown as a texture. BindInContext asks this before it
// changes anything.
const AliasFormat* AliasFormatOf(int32_t kind) {
    for (const AliasFormat& f : kAliasFormats)
        if (f.surfaceKind == kind) return &f;
    return nullptr;
}

TexObject* DeletionCallback(GLContext* context, TexObject* texture, uint32_t unit);

void MarkUnitTexture(GLContext* c, uint32_t unit) {
    // A unit with no texture target enabled needs no validation now, so it is not marked dirty.
    if (!(c->gl.en.textureEnables[unit] & kTexTargetEnableBits)) return;
    gcMarkGroup(c, VALIDATE_TEXTURE);
    c->validation.sub.textureUnitsDirty |= 1u << unit;
}

// Gives unit u of context c its saved object back.
void ReleaseBinding(GLContext* c, PbufferRecord* r, uint32_t u) {
    // An empty entry means this unit is not bound, so a repeated release does nothing. The image's
    // name and pointer stay in the record for ImageFor to reuse at the next bind.
    TexObject* saved = r->savedTexture[u];
    if (!saved || !c) return;
    TexObject* image = r->boundImage[u];
    const uint32_t index = TargetIndexOf(r->textureTarget);
    TexObject*& slot = c->textures.units[u].bound[index < kTexTargetCount ? index : kTexTarget2D];
    // The saved object's binding reference was kept by the pbuffer: it goes
    // back to the slot, or is dropped when the slot already moved on.
    if (slot == image) {
        // The slot is switched back before the image's reference is dropped, so it does not refer
        // to an object whose last reference may just have gone. Objects named 0 carry no
        // reference, hence the name tests.
        slot = saved;
        if (image && image->name != 0) texUnlockObject(c, image);
    } else if (saved->name != 0) {
        texUnlockObject(c, saved);
    }
    if (image) {
        // Parameters set while the image was bound belong to the application's texture, so they
        // are carried back. BindInContext copies them the other way.
        saved->params = image->params;
        texRenderTextureBindHook(c, image, saved);
    }
    saved->substitute = nullptr;
    // From here on the unit counts as free. The record itself is not freed here; that is left to
    // the Unpin of whoever called.
    r->savedTexture[u] = nullptr;
    r->bindingContext[u] = nullptr;
    MarkUnitTexture(c, u);
}

// The image object of unit u: the pbuffer's earlier one while it lives, else a new name.
TexObject* ImageFor(GLContext* c, PbufferRecord* r, uint32_t u, uint32_t index, TexObject* saved) {
    TexObject*& slot = c->textures.units[u].bound[index];
    // On reuse the slot is simply overwritten, without unlocking the saved object, so the slot's
    // reference to that object passes to the pbuffer. ReleaseBinding later returns or drops it.
    if (r->imageName[u] != 0) {
        TexObject* kept = texLockObject(c, r->imageName[u]);
        // The name may have been deleted and given to another object since the last bind, so
        // pointer, hook and target must all still match. If they do not, the reference just taken
        // is dropped and a new image is made.
        if (kept && kept == r->boundImage[u] && kept->unbindHook == &DeletionCallback &&
            uint32_t(kept->targetKind) == index) {
            slot = kept;  // the lock's reference is the slot's
            return kept;
        }
        if (kept) texUnlockObject(c, kept);
    }
    GLuint name = 0;
    gcNamesGenerate(c, c->textures.nameSpace, 1, &name);
    if (name == 0) return nullptr;
    // texBindTexture lets go of the saved object: the pbuffer keeps that reference.
    if (saved->name != 0 && !texLockObject(c, saved->name)) return nullptr;
    if (!texBindTexture(c, index, name)) {
        if (saved->name != 0) texUnlockObject(c, saved);
        return nullptr;
    }
    // `slot` is a reference into the unit, so after the bind it reads the newly bound object.
    TexObject* image = slot;
    r->imageName[u] = name;
    r->boundImage[u] = image;
    // A new object has no levels yet. Clearing the unit's bit makes BindInContext define them.
    r->preparedUnits &= ~(1u << u);
    image->unbindHook = &DeletionCallback;
    return image;
}

bool DefineLevels(GLContext* c, PbufferRecord* r, TexObject* image, const DrawableBuffer* source) {
    const AliasFormat* f = AliasFormatOf(source->surfaceKind);
    if (!f) return false;
    GLenum internal = f->internalFormat;
    if (r->textureFormat == static_cast<uint32_t>(WGL_TEXTURE_RGB_ARB)) internal = f->surfaceKind == 6 ? GL_BGR : GL_RGB;
    const int32_t faces = r->textureTarget == static_cast<uint32_t>(WGL_TEXTURE_CUBE_MAP_ARB) ? kCubeFaces : 1;
    TexLevel** current = image->levels;
    bool ok = true;
    for (int32_t face = 0; face < faces && ok; ++face) {
        // A cube's faces occupy faceLevels entries 1 to 6. `levels` is pointed at each in turn so
        // that allocLevel fills that face, and it is put back afterwards even when an allocation
        // fails.
        if (faces > 1) image->levels = image->faceLevels[1 + face];
        ok = image->allocLevel(c, image, 0, internal, r->width, r->height, 1, 0, uint32_t(image->dimensions)) !=
             nullptr;
    }
    image->levels = current;
    return ok;
}

// Each image (each face of a cube) shows its buffer, the front's colour
// buffers or the back buffers as the bind asked, every level the pbuffer
// lays out: the selected one where drawing puts it, the others where the
// level layout does.
void LendBuffers(GLContext* c, const PbufferRecord* r, TexObject* image, DrawablePrivate* d, int buffer, uint32_t u) {
    const bool front = buffer == WGL_FRONT_LEFT_ARB || buffer == WGL_FRONT_RIGHT_ARB;
    const bool cube = r->textureTarget == static_cast<uint32_t>(WGL_TEXTURE_CUBE_MAP_ARB);
    const int32_t faces = cube ? kCubeFaces : 1;
    const int32_t last = LastLevel(r);
    for (int32_t face = 0; face < faces; ++face) {
        DrawableBuffer* source = !cube ? (front ? d->color : d->back) : front ? d->colorFaces + face : d->backFaces + face;
        if (!source || !source->address) continue;
        // Read once per face before the levels are lent, so each level gets the same answer. The
        // unit's bit is cleared only after the level loop; other units keep theirs.
        const bool moved = (source->textureDirtyUnits & (1u << u)) != 0;
        for (int32_t level = 0; level <= last; ++level) {
            LevelPlace place{};
            if (!PlaceLevel(d, r, level, &place)) break;
            const uint8_t* pixels = source->address;
            int32_t pitch = source->pitchBytes;
            // The selected level uses the buffer's live address and pitch, which ApplyLevel has
            // set. Other levels are computed from the start of the storage, and the loop stops at
            // the first one that does not fit.
            if (level != r->mipmapLevel) {
                pitch = LevelPitchBytes(source, place.width);
                if (!InStorage(source, place.colorOffset[face], pitch, place.height)) break;
                pixels = source->address2 ? source->address2 + place.colorOffset[face] : nullptr;
            }
            // The texture gets the true mip size, while the place may be padded: level 3 of a
            // 16-pixel-wide base is 2 pixels wide even where its rows are laid out for 8.
            const int32_t width = std::max(r->width >> level, 1), height = std::max(r->height >> level, 1);
            if (!pixels ||
                !texRenderTextureLendBuffer(c, image, cube ? uint32_t(1 + face) : 0u, uint32_t(level), source, d,
                                            pixels, pitch, width, height, moved))
                break;
        }
        source->textureDirtyUnits &= ~(1u << u);
    }
}

bool BindInContext(GLContext* c, PbufferRecord* r, int buffer) {
    const uint32_t u = texActiveUnit(c);
    const uint32_t index = TargetIndexOf(r->textureTarget);
    // A unit that already holds a binding of this pbuffer is refused; binding again would
    // overwrite the saved object and lose its reference.
    if (index == kTexTargetCount || u >= uint32_t(kPbufferUnits) || r->savedTexture[u]) return false;
    // What can refuse the bind is asked before anything changes.
    DrawableRecord* record = DrawableOf(r);
    if (!record) return false;
    DrawablePrivate* d = &record->priv;
    DrawableBuffer* source;
    switch (buffer) {
    case WGL_FRONT_LEFT_ARB:
    case WGL_FRONT_RIGHT_ARB: source = d->color; break;
    case WGL_BACK_LEFT_ARB:
    case WGL_BACK_RIGHT_ARB: source = d->back; break;
    default: return false;
    }
    if (!source || !AliasFormatOf(source->surfaceKind)) return false;

    TexObject* saved = c->textures.units[u].bound[index];
    if (!saved) return false;
    TexObject* image = ImageFor(c, r, u, index, saved);
    if (!image) return false;
    // Both entries are set before DefineLevels because ReleaseBinding undoes a failure from them
    // and returns at once when the saved entry is empty.
    r->savedTexture[u] = saved;
    r->bindingContext[u] = c;
    texRenderTextureBindHook(c, saved, image);
    image->params = saved->params;
    image->priority = saved->priority;
    // Levels are defined once per unit and image. A later bind that reuses the image goes straight
    // to lending the buffers.
    if (!(r->preparedUnits & (1u << u))) {
        if (!DefineLevels(c, r, image, source)) {
            ReleaseBinding(c, r, u);
            return false;
        }
        r->preparedUnits |= 1u << u;
    }
    LendBuffers(c, r, image, d, buffer, u);
    saved->substitute = image;
    // Only the base-format field of the unit's state word is replaced; the other bits are kept.
    uint32_t& word = c->textures.stateWords[u][0];
    word = (word & ~kTexWordBaseFormatMask) |
           ((uint32_t(image->baseFormatCode) << kTexWordBaseFormatShift) & kTexWordBaseFormatMask);
    MarkUnitTexture(c, u);
    return true;
}

// A unit lets go of an aliasing object (glBindTexture over it, its
// deletion, the context's end): the pbuffer's binding is released and the
// saved object handed back for the unit to let go of in turn.
TexObject* DeletionCallback(GLContext* context, TexObject* texture, uint32_t unit) {
    PbufferRecord* found = nullptr;
    {
        IcdDriverLock lock;
        // Destroyed records are searched too, because a binding held by another thread's context
        // outlives the destroy and comes back through here. Unit, name and context must all match,
        // and the pin is taken in the same hold of the lock as the search.
        for (PbufferRecord* r = g_first; r && !found; r = r->next) {
            if (unit < uint32_t(kPbufferUnits) && r->savedTexture[unit] && r->boundImage[unit] &&
                r->boundImage[unit]->name == texture->name && r->bindingContext[unit] == context)
                found = r;
        }
        if (found) ++found->pins;
    }
    // An image the application bound by its name is let go of as any object.
    if (!found) return texture;
    // Read first: ReleaseBinding clears the entry, and Unpin may free the record altogether.
    TexObject* saved = found->savedTexture[unit];
    ReleaseBinding(context, found, unit);
    Unpin(found);
    // A unit's default object carries no binding reference to let go of.
    return saved->name != 0 ? saved : nullptr;
}

}  // namespace

PbufferRecord* icdFindPbufferByDc(HDC dc) {
    if (!dc) return nullptr;
    // The record is returned without a pin, so nothing here keeps it alive once the lock is
    // dropped.
    IcdDriverLock lock;
    for (PbufferRecord* r = g_first; r; r = r->next)
        if (r->dc == dc && !r->destroyed) return r;
    return nullptr;
}

// Creates a pbuffer on a display DC opened for it; the caller's DC is not used. Returns 0 with the
// last error set on failure. The record is listed before the pixel format is set so that it can be
// found by its DC, and creation's own pin keeps it alive until the handle is returned.
HPBUFFERARB icdWglCreatePbufferARB(HDC, int pixelFormat, int width, int height, const int* attributes) {
    if (width < 1 || height < 1) {
        SetLastError(kErrInvalidData);
        return 0;
    }
    CreateRequest request{width, height, 0, uint32_t(WGL_NO_TEXTURE_ARB), uint32_t(WGL_NO_TEXTURE_ARB), false};
    if (!ParseAttributes(attributes, &request)) {
        SetLastError(kErrInvalidData);
        return 0;
    }
    const HDC dc = OpenDisplayDc();
    if (!dc) {
        SetLastError(kErrNoDc);
        return 0;
    }
    auto* r = static_cast<PbufferRecord*>(icdAllocZeroed(sizeof(PbufferRecord)));
    if (!r) {
        CloseDisplayDc(dc);
        SetLastError(kErrNoResources);
        return 0;
    }
    r->dc = dc;
    r->pixelFormat = pixelFormat;
    r->width = r->levelWidth = request.width;
    r->height = r->levelHeight = request.height;
    r->mipmapTexture = request.mipmap;
    r->textureTarget = request.target;
    r->textureFormat = request.format;
    r->cubeMapFace = uint32_t(WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB);
    r->pins = 1;  // creation works on it outside the lock too
    {
        IcdDriverLock lock;
        r->handle = g_nextHandle++;
        r->prev = g_last;
        if (g_last) g_last->next = r;
        else g_first = r;
        g_last = r;
    }
    auto fail = [&](DWORD code) {
        // The drawable goes while its DC is still open. The destroyed mark then lets Unpin, which
        // drops the one creation pin, tear down and free the record. The error is set last because
        // the lock calls would clear it.
        ReleaseDrawable(r);
        CloseDisplayDc(dc);
        {
            IcdDriverLock lock;
            r->destroyed = 1;
            r->dc = 0;
        }
        Unpin(r);
        SetLastError(code);
        return HPBUFFERARB{0};
    };
    // The format's drawable learns here, through the DC, that it is a pbuffer.
    if (!SetPixelFormat(dc, pixelFormat, nullptr)) return fail(kErrInvalidPixelFormat);
    int32_t w = request.width, h = request.height;
    while (!AllocateBuffers(dc, w, h)) {
        // Without the largest-size request one failure is final. With it, 2048x512 is retried as
        // 1024x256, 512x128 and so on to 4x1, where halving the height would give 0. Halving both
        // sides keeps the shape and the powers of two.
        if (!request.largest || (w >> 1) == 0 || (h >> 1) == 0) return fail(kErrNoResources);
        w >>= 1;
        h >>= 1;
    }
    HPBUFFERARB handle;
    {
        IcdDriverLock lock;
        // Records the size actually granted, which may be below the one asked for. The handle is
        // copied out here because the record may not be used after Unpin.
        r->width = r->levelWidth = w;
        r->height = r->levelHeight = h;
        handle = static_cast<HPBUFFERARB>(r->handle);
    }
    // A mip chain's base level takes its rows as the levels below it are
    // laid out, from the start.
    if (r->mipmapTexture) {
        // A base level that cannot be selected does not fail the creation. Setting the code back
        // to 0 keeps the destructor from changing the last error.
        DeferredError ignored;
        SelectLevel(r, 0, ignored);
        ignored.set(0);
    }
    Unpin(r);
    return handle;
}

HDC icdWglGetPbufferDCARB(HPBUFFERARB pbuffer) {
    Pinned p(pbuffer);
    // Returns 0 both for an unknown handle and after the DC was released, with no error code set
    // in either case.
    return p.get() ? p.get()->dc : 0;
}

int icdWglReleasePbufferDCARB(HPBUFFERARB pbuffer, HDC) {
    // Declared before the pin so that it is destroyed after it: the error is set once Unpin's lock
    // calls are over. The other entries that use both keep this order.
    DeferredError error;
    Pinned p(pbuffer);
    if (!p.get()) {
        error.set(kErrInvalidHandle);
        return FALSE;
    }
    if (!ReleaseDrawable(p.get())) {
        error.set(kErrNoDc);
        return FALSE;
    }
    return TRUE;
}

namespace {

// The destroy's own work, run by whoever lets go of the last pin.
void TearDown(PbufferRecord* r) {
    // Can run more than once for a record, for example when a context returns a binding after the
    // destroy. By then the DC is 0, so this call does nothing.
    ReleaseDrawable(r);
    // Bindings of the calling thread's context go now; another thread's
    // context gives its binding back through the deletion callback.
    GLContext* c = icdGetCurrentContext();
    for (uint32_t u = 0; u < uint32_t(kPbufferUnits); ++u)
        if (r->savedTexture[u] && r->bindingContext[u] == c && IsCurrentContext(c)) ReleaseBinding(c, r, u);
}

}  // namespace

BOOL icdWglDestroyPbufferARB(HPBUFFERARB pbuffer) {
    PbufferRecord* r = nullptr;
    {
        IcdDriverLock lock;
        for (PbufferRecord* it = g_first; it && !r; it = it->next)
            if (!it->destroyed && static_cast<HPBUFFERARB>(it->handle) == pbuffer) r = it;
        if (r) {
            // Marked and pinned in one hold of the lock: from here Pin no longer finds the handle,
            // while calls already under way keep their pins. The last one to finish runs the
            // teardown.
            r->destroyed = 1;
            r->dcWasReleased = r->dc == 0;
            ++r->pins;
        }
    }
    if (!r) {
        SetLastError(kErrInvalidHandle);
        return FALSE;
    }
    // Copied out because Unpin may free the record. The flag itself was taken before the teardown
    // zeroes the DC, which would make every pbuffer look released.
    const bool dcWasReleased = r->dcWasReleased;
    Unpin(r);
    // The destroy still succeeds in this case: the code is set although TRUE is returned.
    if (dcWasReleased) SetLastError(kErrNoDc);
    return TRUE;
}

BOOL icdWglQueryPbufferARB(HPBUFFERARB pbuffer, int attribute, int* value) {
    Pinned p(pbuffer);
    PbufferRecord* r = p.get();
    if (!r || !value) return FALSE;
    switch (attribute) {
    // Width and height are those of the base level, whichever mip level is selected.
    case WGL_PBUFFER_WIDTH_ARB: *value = r->width; break;
    case WGL_PBUFFER_HEIGHT_ARB: *value = r->height; break;
    case WGL_PBUFFER_LOST_ARB: {
        int lost = 0;
        if (DrawableRecord* record = DrawableOf(r)) {
            DrawablePrivate* d = &record->priv;
            IcdDriverLock lock;
            // Reports 0 when there is no drawable, no colour storage or no isLost function to ask.
            // The question is put while the driver lock is held.
            if (d->color && d->color->memoryHandle && d->color->isLost) lost = d->color->isLost(d->color, d) ? 1 : 0;
        }
        *value = lost;
        break;
    }
    case WGL_TEXTURE_TARGET_ARB: *value = static_cast<int>(r->textureTarget); break;
    case WGL_MIPMAP_TEXTURE_ARB: *value = r->mipmapTexture; break;
    case WGL_MIPMAP_LEVEL_ARB: *value = r->mipmapLevel; break;
    case WGL_CUBE_MAP_FACE_ARB: *value = static_cast<int>(r->cubeMapFace); break;
    default: return FALSE;
    }
    return TRUE;
}

BOOL icdWglBindTexImageARB(HPBUFFERARB pbuffer, int buffer) {
    DeferredError error;
    Pinned p(pbuffer);
    if (!p.get()) {
        error.set(kErrInvalidHandle);
        return FALSE;
    }
    GLContext* c = icdGetCurrentContext();
    if (!IsCurrentContext(c)) return FALSE;
    // A missing context or a refused bind returns FALSE without an error code; only a bad handle
    // sets one.
    return BindInContext(c, p.get(), buffer) ? TRUE : FALSE;
}

BOOL icdWglReleaseTexImageARB(HPBUFFERARB pbuffer, int) {
    DeferredError error;
    Pinned p(pbuffer);
    PbufferRecord* r = p.get();
    if (!r) {
        error.set(kErrInvalidHandle);
        return FALSE;
    }
    GLContext* c = icdGetCurrentContext();
    if (IsCurrentContext(c)) {
        const uint32_t u = texActiveUnit(c);
        // Releases just the binding of the active unit, and only if the calling thread's context
        // made it. Bindings on other units stay.
        if (u < uint32_t(kPbufferUnits) && r->bindingContext[u] == c) ReleaseBinding(c, r, u);
    }
    // The result depends on whether the pbuffer has a texture target, not on whether a binding was
    // released above.
    return r->textureTarget == uint32_t(WGL_NO_TEXTURE_ARB) ? FALSE : TRUE;
}

BOOL icdWglSetPbufferAttribARB(HPBUFFERARB pbuffer, const int* attributes) {
    if (!attributes) {
        SetLastError(kErrInvalidData);
        return FALSE;
    }
    DeferredError error;
    Pinned p(pbuffer);
    PbufferRecord* r = p.get();
    if (!r) {
        error.set(kErrInvalidHandle);
        return FALSE;
    }
    // Pairs take effect one by one, so those before a refused pair stay applied. Names other than
    // level and face are skipped without an error.
    for (const int* a = attributes; a[0] != 0; a += 2) {
        if (a[0] == WGL_MIPMAP_LEVEL_ARB) {
            if (!SelectLevel(r, a[1], error)) return FALSE;
        } else if (a[0] == WGL_CUBE_MAP_FACE_ARB) {
            // SelectFace turns the value into an array index without checking it, so this range
            // test must come first.
            if (a[1] < WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB || a[1] > WGL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB) {
                error.set(kErrInvalidData);
                return FALSE;
            }
            SelectFace(r, a[1]);
        }
    }
    return TRUE;
}

void icdSetPbufferDrawableSize(DrawableRecord* record, const PbufferRecord* r) {
    IcdDriverLock lock;
    DrawablePrivate* d = &record->priv;
    // Starts from the base size. For a mipmapped pbuffer the end of the function replaces width
    // and height with those of the selected level, while the window rectangle keeps the base size.
    record->windowRect = RECT{0, 0, r->width, r->height};
    record->width = static_cast<uint32_t>(r->width);
    record->height = static_cast<uint32_t>(r->height);
    record->fullScreen = 0;
    uint32_t screenWidth = 0, screenHeight = 0, bits = 0;
    // When the query fails, the screen size already in the record is kept.
    if (icdQueryScreenSize(d, &screenWidth, &screenHeight, &bits) == 0) {
        record->screenWidth = screenWidth;
        record->screenHeight = screenHeight;
    }
    if (!r->mipmapTexture) return;
    const int32_t lw = r->levelWidth, lh = r->levelHeight;
    auto sizeColour = [&](DrawableBuffer* b) {
        b->width = lw;
        b->height = lh;
        // The same minimum of eight pixels as in LevelPitchBytes: a level 4 wide at 4 bytes per
        // pixel gets a pitch of 8 pixels and 32 bytes.
        b->pitchPixels = std::max(lw, 8);
        b->pitchBytes = b->pitchPixels * b->bytesPerPixel;
    };
    auto sizeNarrow = [&](DrawableBuffer* b) {
        b->width = lw;
        b->height = lh;
        b->pitchPixels = r->width;
        b->pitchBytes = b->bitsPerPixel * lw / 8;
    };
    if (d->color) sizeColour(d->color);
    // The optional buffers are sized only if the pixel format has them, so both the pointer and
    // the mode flag are tested.
    if (d->back && d->modes && d->modes->doubleBuffer) sizeColour(d->back);
    if (d->depth && d->modes && d->modes->haveDepth) {
        // Only the extents change. The depth pitch stays as allocated, as it does in ApplyLevel.
        d->depth->width = lw;
        d->depth->height = lh;
    }
    if (d->stencil && d->modes && d->modes->haveStencil) sizeNarrow(d->stencil);
    if (d->accum && d->modes && d->modes->haveAccum) sizeNarrow(d->accum);
    d->bufferWidth = lw;
    d->bufferHeight = lh;
    record->width = static_cast<uint32_t>(lw);
    record->height = static_cast<uint32_t>(lh);
}

void icdDestroyAllPbuffers() {
    for (;;) {
        PbufferRecord* r;
        {
            IcdDriverLock lock;
            r = g_first;
            // Takes the head off the list on each pass, so the loop ends when the list is empty
            // and the work below runs without the lock. Pins are not looked at, so no other call
            // may still be using a record.
            if (r) Unlink(r);
        }
        if (!r) break;
        if (!ReleaseDrawable(r) && !r->destroyed) SetLastError(kErrNoDc);
        // Each binding goes back to the context that made it, not to the current one, so those
        // contexts must still exist when this runs.
        for (uint32_t u = 0; u < uint32_t(kPbufferUnits); ++u)
            if (r->savedTexture[u]) ReleaseBinding(r->bindingContext[u], r, u);
        icdFree(r);
    }
    // The DCs go last because releasing a drawable above looks it up by its DC.
    IcdDriverLock lock;
    while (DcNode* node = g_dcs) {
        g_dcs = node->next;
        DeleteDC(node->dc);
        icdFree(node);
    }
}

void icdFillPbufferDispatch(DispatchTable& table) {
    // Fills the eight pbuffer slots and leaves the table's other cells as they are.
    table.cells[kSlot_wglCreatePbufferARB] = dispCell(&icdWglCreatePbufferARB);
    table.cells[kSlot_wglGetPbufferDCARB] = dispCell(&icdWglGetPbufferDCARB);
    table.cells[kSlot_wglReleasePbufferDCARB] = dispCell(&icdWglReleasePbufferDCARB);
    table.cells[kSlot_wglDestroyPbufferARB] = dispCell(&icdWglDestroyPbufferARB);
    table.cells[kSlot_wglQueryPbufferARB] = dispCell(&icdWglQueryPbufferARB);
    table.cells[kSlot_wglBindTexImageARB] = dispCell(&icdWglBindTexImageARB);
    table.cells[kSlot_wglReleaseTexImageARB] = dispCell(&icdWglReleaseTexImageARB);
    table.cells[kSlot_wglSetPbufferAttribARB] = dispCell(&icdWglSetPbufferAttribARB);
}
