#include "opengl/textures/tex_copy.h"

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/sample_grid.h"
#include "opengl/shell/swap.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/tex_compressed.h"
#include "opengl/textures/tex_image.h"
#include "opengl/textures/tex_subimage.h"
#include "opengl/textures/texture_objects.h"

namespace {

bool IsDepthInternal(GLenum f) {
    return f == GL_DEPTH_COMPONENT || (f >= GL_DEPTH_COMPONENT16 && f <= GL_DEPTH_COMPONENT32);
}

bool IsCopyProxy(GLenum target) {
    return target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D || target == GL_PROXY_TEXTURE_3D ||
           target == GL_PROXY_TEXTURE_CUBE_MAP;
}

void FinishBeforeRead(GLContext* c) {
    if (c->backend.finishIfNeeded) c->backend.finishIfNeeded(c);
}

// The read buffer as a copy sees it: a supersampled back buffer is resolved
// and its single-sample copy read instead; everything is put back when the
// copy ends, by whichever path.
class ReadBufferScope {
public:
    ReadBufferScope(GLContext* c, bool toSampleGrid) : c_(c) {
        DrawablePrivate* d = c->drawable;
        if (c->readBuffer != GL_BACK || !d || !d->fsaaMode || !d->supersampled || !d->back || !d->resolve) return;
        icdBlitSurfaceRect(d, d->back, d->resolve, nullptr, false);
        if (SwColorBuffer* read = c->swr.read) {
            record_ = read;
            surface_ = read->head.surface;
            read->head.surface = d->resolve;
        }
        if (toSampleGrid && (d->fsaaMode == 1 || d->fsaaMode == 2) && d->scale) {
            scaled_ = true;
            width_ = c->readWidth;
            height_ = c->readHeight;
            int32_t w = 0, h = 0;
            icdScaleToSampleGrid(d, int32_t(width_), int32_t(height_), &w, &h, 1, d->scale);
            c->readWidth = uint32_t(w);
            c->readHeight = uint32_t(h);
        }
    }
    ~ReadBufferScope() {
        if (record_) record_->head.surface = surface_;
        // The sizes go back as they were rather than through the grid again,
        // which need not give them back exactly.
        if (scaled_) {
            c_->readWidth = width_;
            c_->readHeight = height_;
        }
    }
    ReadBufferScope(const ReadBufferScope&) = delete;
    ReadBufferScope& operator=(const ReadBufferScope&) = delete;

private:
    GLContext* c_;
    SwColorBuffer* record_ = nullptr;
    DrawableBuffer* surface_ = nullptr;
    bool scaled_ = false;
    uint32_t width_ = 0, height_ = 0;
};

// The transfer from the window rectangle at (x, y) into `dest`, clipped to
// the readable area; false when nothing is readable.
bool SetUpRead(GLContext* c, const PixelImageSide& dest, PixelXferDesc* d, GLint x, GLint y, GLsizei width,
               GLsizei height) {
    *d = PixelXferDesc{};
    pixSetupFramebufferSource(c, d, x, y, width, height);
    d->depth = 1;
    d->dest = dest;
    pixStoreAddress(d);
    if (!pixClipReadRect(c, d)) return false;
    // The clip moved the destination's skips: lay it out from them.
    pixDestAddress(d);
    return true;
}

// A level of plain texels, written at (dx, dy, dz) of its storage.
PixelImageSide LevelDest(const TexLevel* r, int32_t dx, int32_t dy, int32_t dz) {
    PixelImageSide side{};
    texLevelSide(&side, r, dx, dy, dz);
    return side;
}

// Tightly packed RGBA bytes of the rectangle's own extent.
PixelImageSide TexelDest(uint8_t* texels, GLsizei width, GLsizei height) {
    PixelImageSide side{};
    side.format = GL_RGBA;
    side.type = GL_UNSIGNED_BYTE;
    side.base = texels;
    side.rowLength = width;
    side.imageHeight = height;
    side.alignment = 1;
    return side;
}

bool Readable(const TexLevel* r) { return r && r->data && r->format; }

void TellChanged(GLContext* c, TexObject* t, GLint level, uint32_t face, int32_t x, int32_t y, int32_t z, int32_t w,
                 int32_t h, int32_t d) {
    if (t->levelChanged) t->levelChanged(c, t, uint32_t(level), face, x, y, z, w, h, d);
}

// Copy sub-images write plain texels only.
bool RefuseBlocks(TexObject* t, const TexLevel* r) {
    if (!texIsBlockLevel(r) || t->autoCompressed) return false;
    gcSetError(GL_INVALID_OPERATION);
    return true;
}

void UncompressIfAuto(GLContext* c, TexObject* t) {
    if (!t->autoCompressed) return;
    texUncompressBlockLevels(c, t);
    t->autoCompressed = 0;
}

// A level held as blocks is no pixel destination: its rows are rows of 4 x 4
// blocks (4 or 8 bits a texel), not texels of its store format, so a reader
// told to write the level's store format writes past the blocks. The
// rectangle is read into plain RGBA texels of its own extent instead, and
// the block encoder makes the level's blocks from them (no blit: it moves
// texels, not blocks). False when nothing was readable or there was no room
// for the texels.
bool CopyIntoBlocks(GLContext* c, TexObject* t, const TexLevel* r, GLint level, GLint x, GLint y, GLsizei width,
                    GLsizei height) {
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    auto* texels = bytes <= SIZE_MAX ? static_cast<uint8_t*>(c->ws.alloc(1, size_t(bytes))) : nullptr;
    if (!texels) {
        gcSetError(GL_OUT_OF_MEMORY);
        return false;
    }
    PixelXferDesc d;
    const bool readable = SetUpRead(c, TexelDest(texels, width, height), &d, x, y, width, height);
    if (readable) {
        t->copyImage(c, &d, t, uint32_t(level));
        // The encoder reads its source under the unpack modes: these texels
        // are tightly packed whatever the application set.
        PixelStoreModes& unpack = c->textures.unpack;
        const PixelStoreModes application = unpack;
        unpack = PixelStoreModes{0, 0, 0, 0, 0, 1, 0, 0};
        texStoreCompressedImage(t, c, uint32_t(level), width, height, 1, r->internalFormat, GL_RGBA,
                                GL_UNSIGNED_BYTE, texels, r->data, r->storageBytes, 0);
        unpack = application;
    }
    c->ws.free(texels);
    return readable;
}

}  // namespace

TexObject* texCheckCopyImageArgs(GLContext* context, GLenum target, GLint level, GLenum internalFormat, GLint,
                                 GLint, GLsizei width, GLsizei height, GLint border, int32_t dimensions) {
    const GLenum format = IsDepthInternal(internalFormat) ? GL_DEPTH_COMPONENT : GL_RGBA;
    TexObject* t = texCheckImageArgs(context, target, level, GLint(internalFormat), border, format, GL_FLOAT,
                                     dimensions);
    if (!t) return nullptr;
    if (IsCopyProxy(target) || (internalFormat >= 1 && internalFormat <= 4)) {
        gcSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    if (!texCheckSizePowerOfTwo(width, border, target)) return nullptr;
    if (dimensions == 2 && !texCheckSizePowerOfTwo(height, border, target)) return nullptr;
    // Cube faces are square, as glTexImage2D holds them.
    if (texIsCubeFace(target) && width != height) {
        gcSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    return t;
}

int32_t texCheckCopySubImageArgs(GLContext* context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLint zoffset, GLint, GLint, GLsizei width, GLsizei height, int32_t dimensions,
                                 TexObject** texture) {
    TexObject* t = texCheckSubImageArgs(context, target, level, GL_RGBA, GL_FLOAT, dimensions);
    if (!t) return -1;
    const TexLevel* r = texTargetLevel(context, t, target, level);
    if (!r || !r->data) {
        gcSetError(GL_INVALID_OPERATION);
        return -1;
    }
    const int32_t xs = texCheckSubRange(xoffset, width, r->width, r->border);
    if (xs <= 0) return xs;
    const int32_t ys = texCheckSubRange(yoffset, height, r->height, r->border);
    if (ys <= 0) return ys;
    if (texCheckSubRange(zoffset, 1, r->depth, r->border) < 0) return -1;
    if (texIsRectangleTarget(target) && level != 0) {
        gcSetError(GL_INVALID_VALUE);
        return -1;
    }
    *texture = t;
    return 1;
}

void texCopyTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                       GLint border) {
    GLContext* c = gcCurrentContext();
    if (!c || !texEnterImageCall(c, kSlot_CopyTexImage1D, &texCopyTexImage1D, target, level, internalFormat, x, y,
                                 width, border))
        return;
    FinishBeforeRead(c);
    TexObject* t = texCheckCopyImageArgs(c, target, level, internalFormat, x, y, width, 1, border, 1);
    if (!t || !(t = texObjectToModify(c, t))) return;
    t->clientType = GL_FLOAT;
    void* storage = t->allocLevel(c, t, uint32_t(level), internalFormat, width, 2 * border + 1, 2 * border + 1,
                                  border, 1);
    ReadBufferScope read(c, true);
    TexLevel* r = texLevelOf(c, t, level);
    if (storage && Readable(r)) {
        PixelXferDesc d;
        if (!SetUpRead(c, LevelDest(r, 0, border, 0), &d, x, y, width, 1)) return;
        t->copyImage(c, &d, t, uint32_t(level));
    }
    if (r) TellChanged(c, t, level, 0, 0, 0, 0, r->width, r->height, r->depth);
    texMarkImageChanged(c);
}

void texCopyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                       GLsizei height, GLint border) {
    GLContext* c = gcCurrentContext();
    if (!c || !texEnterImageCall(c, kSlot_CopyTexImage2D, &texCopyTexImage2D, target, level, internalFormat, x, y,
                                 width, height, border))
        return;
    FinishBeforeRead(c);
    TexObject* t = texCheckCopyImageArgs(c, target, level, internalFormat, x, y, width, height, border, 2);
    if (!t || !(t = texObjectToModify(c, t))) return;
    t->clientType = GL_FLOAT;
    const uint32_t face = texFaceIndex(target);
    t->levels = t->faceLevels[face];
    t->facePrepared[face] = 0;
    UncompressIfAuto(c, t);
    TexLevel* r = texLevelOf(c, t, level);
    void* storage = r ? r->data : nullptr;
    const bool same = storage && r->width == width && r->height == height && r->internalFormat == internalFormat;
    if (!same)
        storage = t->allocLevel(c, t, uint32_t(level), internalFormat, width, height, 2 * border + 1, border, 2);
    ReadBufferScope read(c, true);
    if (storage && Readable(r) && texIsBlockLevel(r)) {
        if (!CopyIntoBlocks(c, t, r, level, x, y, width, height)) return;
    } else if (storage && Readable(r)) {
        PixelXferDesc d;
        if (!SetUpRead(c, LevelDest(r, 0, 0, 0), &d, x, y, width, height)) return;
        if (c->backend.texImageFast && c->backend.texImageFast(c, t, &d, uint32_t(level), 0, 0, x, y, width, height))
            return;
        t->copyImage(c, &d, t, uint32_t(level));
    }
    if (r) {
        TellChanged(c, t, level, face, 0, 0, 0, r->width, r->height, r->depth);
        r->averageValid = 0;
    }
    texMarkImageChanged(c);
}

void texCopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width) {
    GLContext* c = gcCurrentContext();
    if (!c || !texEnterImageCall(c, kSlot_CopyTexSubImage1D, &texCopyTexSubImage1D, target, level, xoffset, x, y,
                                 width))
        return;
    FinishBeforeRead(c);
    TexObject* t = nullptr;
    if (texCheckCopySubImageArgs(c, target, level, xoffset, 0, 0, x, y, width, 1, 1, &t) <= 0) return;
    if (RefuseBlocks(t, texLevelOf(c, t, level)) || !(t = texObjectToModify(c, t))) return;
    ReadBufferScope read(c, true);
    TexLevel* r = texLevelOf(c, t, level);
    if (!Readable(r)) return;
    PixelXferDesc d;
    // A 1D level's image is the border row of slice 0.
    if (!SetUpRead(c, LevelDest(r, xoffset + r->border, r->border, 0), &d, x, y, width, 1)) return;
    t->copyImage(c, &d, t, uint32_t(level));
    TellChanged(c, t, level, 0, xoffset, 0, 0, width, r->height, r->depth);
    texMarkSubImageChanged(c);
}

void texCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                          GLsizei width, GLsizei height) {
    GLContext* c = gcCurrentContext();
    if (!c || !texEnterImageCall(c, kSlot_CopyTexSubImage2D, &texCopyTexSubImage2D, target, level, xoffset, yoffset,
                                 x, y, width, height))
        return;
    FinishBeforeRead(c);
    TexObject* t = nullptr;
    if (texCheckCopySubImageArgs(c, target, level, xoffset, yoffset, 0, x, y, width, height, 2, &t) <= 0) return;
    if (RefuseBlocks(t, texTargetLevel(c, t, target, level)) || !(t = texObjectToModify(c, t))) return;
    const uint32_t face = texFaceIndex(target);
    t->levels = t->faceLevels[face];
    UncompressIfAuto(c, t);
    ReadBufferScope read(c, false);
    TexLevel* r = texLevelOf(c, t, level);
    if (!Readable(r) || texIsBlockLevel(r)) return;
    PixelXferDesc d;
    const int32_t b = r->border;
    if (!SetUpRead(c, LevelDest(r, xoffset + b, yoffset + b, 0), &d, x, y, width, height)) return;
    if (c->backend.texImageFast &&
        c->backend.texImageFast(c, t, &d, uint32_t(level), xoffset, yoffset, x, y, width, height))
        return;
    t->copyImage(c, &d, t, uint32_t(level));
    TellChanged(c, t, level, face, xoffset, yoffset, 0, width, height, r->depth);
    r->averageValid = 0;
    texMarkSubImageChanged(c);
}

void texCopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y,
                          GLsizei width, GLsizei height) {
    GLContext* c = gcCurrentContext();
    if (!c || !texEnterImageCall(c, kSlot_CopyTexSubImage3D, &texCopyTexSubImage3D, target, level, xoffset, yoffset,
                                 zoffset, x, y, width, height))
        return;
    FinishBeforeRead(c);
    TexObject* t = nullptr;
    if (texCheckCopySubImageArgs(c, target, level, xoffset, yoffset, zoffset, x, y, width, height, 3, &t) <= 0)
        return;
    TexLevel* r = texLevelOf(c, t, level);
    if (RefuseBlocks(t, r) || !Readable(r)) return;
    ReadBufferScope read(c, false);
    PixelXferDesc d;
    const int32_t b = r->border;
    if (!SetUpRead(c, LevelDest(r, xoffset + b, yoffset + b, zoffset + b), &d, x, y, width, height)) return;
    if (c->backend.texSubImageFast &&
        c->backend.texSubImageFast(c, t, &d, uint32_t(level), xoffset, yoffset, zoffset, x, y, width, height))
        return;
    t->copyImage(c, &d, t, uint32_t(level));
    TellChanged(c, t, level, 0, xoffset, yoffset, zoffset, width, height, r->depth);
    texMarkSubImageChanged(c);
}
