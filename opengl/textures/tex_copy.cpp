/*
 * Copies a rectangle of the read buffer into a texture level, either a whole new image or part of
 * an existing one. Each entry finishes pending drawing, checks its arguments, settles which object
 * and level it writes, and opens a ReadBufferScope so that a supersampled back buffer is read
 * through its resolved copy. BeginCopyRead then builds a clipped transfer descriptor, the object's
 * copyImage or a back end blit moves the texels, and EndCopyRead completes levels held as blocks.
 * The order matters: the level must be looked up after the object and face are chosen, and
 * EndCopyRead may follow only a BeginCopyRead that returned true.
 */
#include "opengl/textures/tex_copy.h"

#include <cstring>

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

// The range test relies on the 16, 24 and 32 bit depth enums being consecutive, so
// GL_DEPTH_COMPONENT24 passes without being named.
bool IsDepthInternal(GLenum f) {
    return f == GL_DEPTH_COMPONENT || (f >= GL_DEPTH_COMPONENT16 && f <= GL_DEPTH_COMPONENT32);
}

// Proxy targets only answer size queries and hold no texels, so a copy has nowhere to write; the
// argument check turns a match into GL_INVALID_ENUM.
bool IsCopyProxy(GLenum target) {
    return target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D || target == GL_PROXY_TEXTURE_3D ||
           target == GL_PROXY_TEXTURE_CUBE_MAP;
}

// The entries call this before they check their arguments, so even a call that ends in an error
// has finished the drawing. The hook is optional, and a back end without it is read as it stands.
void FinishBeforeRead(GLContext* c) {
    if (c->backend.finishIfNeeded) c->backend.finishIfNeeded(c);
}

// The read buffer as a copy sees it: a supersampled back buffer is resolved
// and its single-sample copy read instead; everything is put back when the
// copy ends, by whichever path.
class ReadBufferScope {
public:
    // With any of these conditions unmet the constructor leaves record_ null and scaled_ false,
    // which makes the destructor a no-op and the read use the buffer as it is.
    ReadBufferScope(GLContext* c, bool toSampleGrid) : c_(c) {
        DrawablePrivate* d = c->drawable;
        if (c->readBuffer != GL_BACK || !d || !d->fsaaMode || !d->supersampled || !d->back || !d->resolve) return;
        // The resolve has to come before the surface swap below, since from then on reads through
        // the record see d->resolve.
        icdBlitSurfaceRect(d, d->back, d->resolve, nullptr, false);
        if (SwColorBuffer* read = c->swr.read) {
            // Both the record and its old surface are kept, so the destructor restores the very
            // record that was changed even if c->swr.read points elsewhere by then.
            record_ = read;
            surface_ = read->head.surface;
            read->head.surface = d->resolve;
        }
        // The read sizes are changed only on request and only in fsaa modes 1 and 2 with a scale
        // present. The old sizes are saved before the context's fields are overwritten.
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
    // A second copy of the scope would restore the surface and sizes twice, possibly over a later
    // change, so copying is ruled out.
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
    // The source rectangle comes first, then the destination, and then the addresses, because the
    // clip works on a complete descriptor and may move both ends. A copy has a single slice, hence
    // the depth of 1.
    pixSetupFramebufferSource(c, d, x, y, width, height);
    d->depth = 1;
    d->dest = dest;
    pixStoreAddress(d);
    if (!pixClipReadRect(c, d)) return false;
    // The clip moved the destination's skips: lay it out from them.
    pixDestAddress(d);
    return true;
}

// A level can exist as a record without storage or without a format; such a level cannot be
// written, and the entries skip the read for it.
bool Readable(const TexLevel* r) { return r && r->data && r->format; }

// The hook is optional. Offsets are given in image coordinates, without the border that
// BeginCopyRead's storage offsets include; a texel at xoffset 0 is reported as 0 even when it is
// stored in column 1.
void TellChanged(GLContext* c, TexObject* t, GLint level, uint32_t face, int32_t x, int32_t y, int32_t z, int32_t w,
                 int32_t h, int32_t d) {
    if (t->levelChanged) t->levelChanged(c, t, uint32_t(level), face, x, y, z, w, h, d);
}

// Copy sub-images write plain texels only.
bool RefuseBlocks(TexObject* t, const TexLevel* r) {
    // Blocks in an object marked autoCompressed are let through, because the application asked for
    // plain texels there; the 2D sub-image copy unpacks them before it reads.
    if (!texIsBlockLevel(r) || t->autoCompressed) return false;
    gcSetError(GL_INVALID_OPERATION);
    return true;
}

// Unpacks the block levels and then clears the mark, so a second call does nothing. Level pointers
// and data addresses should be fetched after it, as the 2D entries do.
void UncompressIfAuto(GLContext* c, TexObject* t) {
    if (!t->autoCompressed) return;
    texUncompressBlockLevels(c, t);
    t->autoCompressed = 0;
}

// The read of a rectangle into a level at (dx, dy, dz) of its storage. A
// level held as blocks is read through a staging image of the rectangle's
// own extent that the block encoder turns into the level's blocks (no
// blit: it moves texels, not blocks).
struct CopyRead {
    // Holds the staging image when there is one; the descriptor's destination is taken from its
    // side member, so both have to live until the read has ended.
    TexLevelDest dest;
    PixelXferDesc descriptor;
};

// False when nothing is readable or there was no room for a staging image:
// nothing is read and the level keeps what it held.
bool BeginCopyRead(GLContext* c, const TexLevel* r, int32_t dx, int32_t dy, int32_t dz, GLint x, GLint y,
                   GLsizei width, GLsizei height, CopyRead* read) {
    // The depth of 1 matches the single slice SetUpRead describes; dz selects which slice of the
    // level that is.
    if (!texBeginLevelDest(c, r, dx, dy, dz, width, height, 1, &read->dest)) return false;
    if (SetUpRead(c, read->dest.side, &read->descriptor, x, y, width, height)) return true;
    // The destination already begun is ended here with its success flag false and no level to
    // fill. A caller that gets false must therefore not call EndCopyRead.
    texFinishLevelDest(c, nullptr, nullptr, 0, &read->dest, false);
    return false;
}

// The generation's blit may take a copy into plain texels only.
bool BlitAllowed(const CopyRead& read) { return read.dest.staging == nullptr; }

// Ends the read. When the blocks cannot take the texels (no encoder, or a
// rectangle off the block boundaries) the level keeps what it held, and a
// level made by this copy holds zeroed blocks, never what its memory held
// before: GL has no error for it.
void EndCopyRead(GLContext* c, TexObject* t, TexLevel* r, GLint level, CopyRead* read, bool madeByCopy) {
    // Taken before texFinishLevelDest runs, since the answer is needed after that call has dealt
    // with the staging image.
    const bool staged = read->dest.staging != nullptr;
    if (!texFinishLevelDest(c, t, r, uint32_t(level), &read->dest, true) && staged && madeByCopy)
        std::memset(r->data, 0, size_t(r->storageBytes));
}

}  // namespace

// Checks a whole-image copy and returns the object to go on with, or null once an error is set.
// The general glTexImage check runs first, so its errors win over the ones a copy adds; the two
// unnamed parameters are x and y, which no check here needs.
TexObject* texCheckCopyImageArgs(GLContext* context, GLenum target, GLint level, GLenum internalFormat, GLint,
                                 GLint, GLsizei width, GLsizei height, GLint border, int32_t dimensions) {
    // A copy has no client format or type, so a matching pair is made up for the shared check:
    // GL_DEPTH_COMPONENT24 is checked as GL_DEPTH_COMPONENT with GL_FLOAT, GL_RGBA8 as GL_RGBA
    // with GL_FLOAT.
    const GLenum format = IsDepthInternal(internalFormat) ? GL_DEPTH_COMPONENT : GL_RGBA;
    TexObject* t = texCheckImageArgs(context, target, level, GLint(internalFormat), border, format, GL_FLOAT,
                                     dimensions);
    if (!t) return nullptr;
    // The values 1 to 4 are the old component counts that glTexImage accepts as internal formats;
    // a copy must name a real format.
    if (IsCopyProxy(target) || (internalFormat >= 1 && internalFormat <= 4)) {
        gcSetError(GL_INVALID_ENUM);
        return nullptr;
    }
    // A rectangle level never holds blocks: its sizes need not be whole
    // blocks, and glTexImage2D and glCompressedTexImage2D refuse it too.
    if (texIsRectangleTarget(target)) {
        GLenum base = 0;
        const TexelFormat* row = texChooseTexelFormat(context, internalFormat, GL_FLOAT, &base);
        if (row && row->blockSize) {
            gcSetError(GL_INVALID_ENUM);
            return nullptr;
        }
    }
    // A 1D call passes a height of 1, which is no size the application gave, so the height is
    // tested for two dimensions only.
    if (!texCheckSizePowerOfTwo(width, border, target)) return nullptr;
    if (dimensions == 2 && !texCheckSizePowerOfTwo(height, border, target)) return nullptr;
    // Cube faces are square, as glTexImage2D holds them.
    if (texIsCubeFace(target) && width != height) {
        gcSetError(GL_INVALID_VALUE);
        return nullptr;
    }
    return t;
}

// Checks a sub-image copy. *texture is written only when the result is 1, so callers must stop on
// 0 as well as on -1 before they use it.
int32_t texCheckCopySubImageArgs(GLContext* context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLint zoffset, GLint, GLint, GLsizei width, GLsizei height, int32_t dimensions,
                                 TexObject** texture) {
    TexObject* t = texCheckSubImageArgs(context, target, level, GL_RGBA, GL_FLOAT, dimensions);
    if (!t) return -1;
    const TexLevel* r = texTargetLevel(context, t, target, level);
    // A sub-image copy never creates storage: a level that was never given an image is an error,
    // not an empty copy.
    if (!r || !r->data) {
        gcSetError(GL_INVALID_OPERATION);
        return -1;
    }
    // A negative result is an error and zero an empty span; either is handed straight back, so the
    // later ranges are looked at only while the earlier ones hold something.
    const int32_t xs = texCheckSubRange(xoffset, width, r->width, r->border);
    if (xs <= 0) return xs;
    const int32_t ys = texCheckSubRange(yoffset, height, r->height, r->border);
    if (ys <= 0) return ys;
    // The slice count is the constant 1, so an empty result cannot come from the caller's sizes
    // and only a negative one matters.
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
    if (!t) return;
    // The format is narrowed in two steps, first for one dimension and then for the border. A zero
    // from the second means no format can carry that border, and the call ends before the object
    // is touched.
    internalFormat = texOneDimensionalFormat(c, internalFormat);
    if (!(internalFormat = texBorderedFormat(c, internalFormat, border))) return gcSetError(GL_INVALID_OPERATION);
    // From here on the returned pointer is the one to use: it may differ from the object that was
    // checked, and null ends the call.
    if (!(t = texObjectToModify(c, t))) return;
    t->clientType = GL_FLOAT;
    // A 1D level gets 2 * border + 1 rows and slices: one of each without a border, three of each
    // with a border of 1. The width already includes its border texels.
    void* storage = t->allocLevel(c, t, uint32_t(level), internalFormat, width, 2 * border + 1, 2 * border + 1,
                                  border, 1);
    ReadBufferScope read(c, true);
    TexLevel* r = texLevelOf(c, t, level);
    if (storage && Readable(r)) {
        CopyRead copy;
        // The image goes to row `border` of slice 0, so row 1 when the border is 1. The column is
        // 0 because the copied width covers the border texels too.
        if (!BeginCopyRead(c, r, 0, border, 0, x, y, width, 1, &copy)) return;
        t->copyImage(c, &copy.descriptor, t, uint32_t(level));
        EndCopyRead(c, t, r, level, &copy, true);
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
    if (!t) return;
    if (!(internalFormat = texBorderedFormat(c, internalFormat, border))) return gcSetError(GL_INVALID_OPERATION);
    if (!(t = texObjectToModify(c, t))) return;
    t->clientType = GL_FLOAT;
    const uint32_t face = texFaceIndex(target);
    // texLevelOf reads through t->levels, so the pointer must be set to the face being written
    // before the level is looked up; otherwise a cube face copy would land in another face.
    t->levels = t->faceLevels[face];
    t->facePrepared[face] = 0;
    UncompressIfAuto(c, t);
    TexLevel* r = texLevelOf(c, t, level);
    void* storage = r ? r->data : nullptr;
    // Storage of the same width, height and internal format is reused and overwritten in place. It
    // also decides madeByCopy below: reused blocks that cannot take the texels keep their old
    // image, while new ones are zeroed.
    const bool same = storage && r->width == width && r->height == height && r->internalFormat == internalFormat;
    if (!same)
        storage = t->allocLevel(c, t, uint32_t(level), internalFormat, width, height, 2 * border + 1, border, 2);
    ReadBufferScope read(c, true);
    if (storage && Readable(r)) {
        CopyRead copy;
        if (!BeginCopyRead(c, r, 0, 0, 0, x, y, width, height, &copy)) return;
        // The blit is tried only for plain texels and only if the back end offers it. When it
        // declines, the software copy goes on with the same descriptor.
        if (BlitAllowed(copy) && c->backend.texImageFast &&
            c->backend.texImageFast(c, t, &copy.descriptor, uint32_t(level), 0, 0, x, y, width, height))
            return;
        t->copyImage(c, &copy.descriptor, t, uint32_t(level));
        EndCopyRead(c, t, r, level, &copy, !same);
    }
    if (r) {
        TellChanged(c, t, level, face, 0, 0, 0, r->width, r->height, r->depth);
        // An average worked out from the old texels no longer holds.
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
    // Blocks are refused before texObjectToModify, so a call that fails leaves the object as it
    // was.
    if (RefuseBlocks(t, texLevelOf(c, t, level)) || !(t = texObjectToModify(c, t))) return;
    ReadBufferScope read(c, true);
    TexLevel* r = texLevelOf(c, t, level);
    if (!Readable(r)) return;
    CopyRead copy;
    // A 1D level's image is the border row of slice 0.
    if (!BeginCopyRead(c, r, xoffset + r->border, r->border, 0, x, y, width, 1, &copy)) return;
    t->copyImage(c, &copy.descriptor, t, uint32_t(level));
    EndCopyRead(c, t, r, level, &copy, false);
    // The changed range is told in image coordinates, while the read above used storage ones: with
    // a border of 1, an xoffset of -1 is column 0 of the storage.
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
    // The level is looked up by target here, because t->levels is not yet set to the face this
    // call writes.
    if (RefuseBlocks(t, texTargetLevel(c, t, target, level)) || !(t = texObjectToModify(c, t))) return;
    const uint32_t face = texFaceIndex(target);
    t->levels = t->faceLevels[face];
    UncompressIfAuto(c, t);
    ReadBufferScope read(c, false);
    // Fetched only now, since the object, its face pointer and its block levels may all have
    // changed above.
    TexLevel* r = texLevelOf(c, t, level);
    if (!Readable(r)) return;
    CopyRead copy;
    const int32_t b = r->border;
    if (!BeginCopyRead(c, r, xoffset + b, yoffset + b, 0, x, y, width, height, &copy)) return;
    if (BlitAllowed(copy) && c->backend.texImageFast &&
        c->backend.texImageFast(c, t, &copy.descriptor, uint32_t(level), xoffset, yoffset, x, y, width, height))
        return;
    t->copyImage(c, &copy.descriptor, t, uint32_t(level));
    EndCopyRead(c, t, r, level, &copy, false);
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
    // Blocks set an error, whereas a level without storage or format ends the call silently.
    if (RefuseBlocks(t, r) || !Readable(r)) return;
    ReadBufferScope read(c, false);
    CopyRead copy;
    const int32_t b = r->border;
    // Unlike the 2D case the slice is offset by the border too: with a border of 1, zoffset 0 is
    // slice 1 of the storage.
    if (!BeginCopyRead(c, r, xoffset + b, yoffset + b, zoffset + b, x, y, width, height, &copy)) return;
    // The 3D blit has its own hook because it needs the slice offset as well.
    if (BlitAllowed(copy) && c->backend.texSubImageFast &&
        c->backend.texSubImageFast(c, t, &copy.descriptor, uint32_t(level), xoffset, yoffset, zoffset, x, y, width,
                                   height))
        return;
    t->copyImage(c, &copy.descriptor, t, uint32_t(level));
    EndCopyRead(c, t, r, level, &copy, false);
    TellChanged(c, t, level, 0, xoffset, yoffset, zoffset, width, height, r->depth);
    texMarkSubImageChanged(c);
}
