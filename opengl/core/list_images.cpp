/*
 * Compiles the commands that carry client memory (bitmaps, stipples, texture and pixel images,
 * evaluator maps, compressed images) into display lists, and replays the image and map records. A
 * compile entry checks its arguments, copies the client data tightly packed into a record behind
 * the scalar arguments, and then runs the immediate entry if the list is also being executed. The
 * play functions take a record's payload and call the immediate table with neutral unpack modes,
 * or hand map points straight to the evaluator. Writer and player must agree on the word layout,
 * so a change to one side needs the same change on the other.
 */
#include "opengl/core/list_images.h"

#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/dlist/record_fields.h"
#include "opengl/dispatch/dlist/record_writer.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/textures/pixel_layout.h"
#include "opengl/textures/pixel_store.h"
#include "opengl/textures/stipple.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/evaluators.h"

namespace {

// The recorded image is already tightly packed: the replay reads it with
// every unpack mode at its neutral value, and the application's own modes
// are back in force after the call.
class NeutralUnpack {
public:
    // The reference is bound first and the copy is then taken through it, before the body
    // overwrites the context's modes.
    explicit NeutralUnpack(GLContext* c) : modes_(c->textures.unpack), saved_(modes_) {
        modes_ = PixelStoreModes{};
        // Rows in a record have no padding. One GL_RGB pixel of bytes makes a 3-byte row; at an
        // alignment of 4 the second row would be looked for one byte too late.
        modes_.alignment = 1;
    }
    // Runs when the play function returns, after the immediate entry has been called with the
    // neutral modes.
    ~NeutralUnpack() { modes_ = saved_; }
    // A copy would write the saved modes back a second time when it was destroyed.
    NeutralUnpack(const NeutralUnpack&) = delete;
    NeutralUnpack& operator=(const NeutralUnpack&) = delete;

private:
    // Must stay declared before saved_: members are initialised in declaration order, and saved_
    // is read through this reference.
    PixelStoreModes& modes_;
    PixelStoreModes saved_;
};

const uint8_t* Bytes(const uint32_t* words) { return reinterpret_cast<const uint8_t*>(words); }

// The record's fields are the command's arguments up to its pixel pointer;
// the image follows them, after the no-pixels flag in the image forms.
template <uint32_t Slot, bool HasFlag>
void PlayImage(GLContext* c, const uint32_t* payload) {
    // Has to stay a named local: a temporary would restore the application's modes before the call
    // below.
    NeutralUnpack neutral(c);
    // Looked up at each replay, so the record runs whatever entry the immediate table holds at
    // that moment.
    const DispatchProc entry = c->immediateTable.cells[Slot];
    if constexpr (!HasFlag) {
        // These forms keep no trace of a null pointer: a call compiled without pixels replays over
        // the zeros SaveLong stored.
        DlFields<Slot>::Call(entry, Bytes(payload));
    } else {
        // The index of the flag word, just behind the scalars. The seven 4-byte scalars of
        // TexImage1D fill words 0 to 6, so the flag is word 7 and the image begins at word 8.
        constexpr uint32_t flagWord = DlFields<Slot>::kBytes / 4;
        // A set flag gives the entry a null pointer again, which for a TexImage command means
        // storage without contents. Passing the stored zeros instead would upload a black image.
        const void* image = payload[flagWord] ? nullptr : payload + flagWord + 1;
        DlFields<Slot>::CallWithTail(entry, Bytes(payload), image);
    }
}

// Copies the bits, since reading a uint32_t through a float pointer would break the aliasing
// rules.
float AsFloat(uint32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

}  // namespace

void gcPlayBitmap(GLContext* c, const uint32_t* payload) { PlayImage<kSlot_Bitmap, false>(c, payload); }
void gcPlayPolygonStipple(GLContext* c, const uint32_t* payload) {
    // The mask is the command's sole argument, so the payload has no scalar fields and is the
    // 128-byte pattern itself.
    NeutralUnpack neutral(c);
    reinterpret_cast<Gl11Proc_PolygonStipple>(c->immediateTable.cells[kSlot_PolygonStipple])(Bytes(payload));
}
void gcPlayTexImage1D(GLContext* c, const uint32_t* payload) { PlayImage<kSlot_TexImage1D, true>(c, payload); }
void gcPlayTexImage2D(GLContext* c, const uint32_t* payload) { PlayImage<kSlot_TexImage2D, true>(c, payload); }
void gcPlayTexImage3D(GLContext* c, const uint32_t* payload) { PlayImage<kSlot_TexImage3D, true>(c, payload); }
void gcPlayTexSubImage1D(GLContext* c, const uint32_t* payload) { PlayImage<kSlot_TexSubImage1D, false>(c, payload); }
void gcPlayTexSubImage2D(GLContext* c, const uint32_t* payload) { PlayImage<kSlot_TexSubImage2D, false>(c, payload); }
void gcPlayTexSubImage3D(GLContext* c, const uint32_t* payload) { PlayImage<kSlot_TexSubImage3D, false>(c, payload); }
void gcPlayDrawPixels(GLContext* c, const uint32_t* payload) { PlayImage<kSlot_DrawPixels, false>(c, payload); }

// The stored points are packed; the stride words go to the map body so that
// it can refuse a stride below the map's component count now, at replay.
void gcPlayMap1(GLContext* c, const uint32_t* p) {
    // Payload words: target, u1, u2, stride, order, then the points from word 5, as SaveMap1 lays
    // them out. The evaluator is called directly because the stride is the caller's: the public
    // entry would use it to step through points that are packed here.
    swMap1Internal(c, p[0], AsFloat(p[1]), AsFloat(p[2]), static_cast<GLint>(p[3]), static_cast<GLint>(p[4]),
                   reinterpret_cast<const float*>(p + 5));
}
// Payload words: target, u1, u2, u stride, u order, v1, v2, v stride, v order, then the points
// from word 9, as SaveMap2 lays them out.
void gcPlayMap2(GLContext* c, const uint32_t* p) {
    swMap2Internal(c, p[0], AsFloat(p[1]), AsFloat(p[2]), static_cast<GLint>(p[3]), static_cast<GLint>(p[4]),
                   AsFloat(p[5]), AsFloat(p[6]), static_cast<GLint>(p[7]), static_cast<GLint>(p[8]),
                   reinterpret_cast<const float*>(p + 9));
}

// ---- Sizes and the client-image unpack -------------------------------------------

uint64_t gcImageSize3D(GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type) {
    // A negative size gives 0 and not an error, so the compile forms test for negative sizes
    // themselves before they ask for a size.
    if (width < 0 || height < 0 || depth < 0) return 0;
    // For bitmaps the row below is rounded up to whole bytes: 10 one-component pixels give (10 +
    // 7) / 8 = 2 bytes. No other padding is counted, and the unpack modes play no part, so the
    // result is the packed size that the copy writes.
    const uint64_t c = pixComponentsPerFormat(format, type);
    // A row of 2^31 - 1 pixels of a few bytes each stays far below 2^64;
    // the height and depth products are the ones that can pass it.
    const uint64_t row =
        type == GL_BITMAP ? c * (uint64_t(width) + 7) / 8 : uint64_t(width) * pixBytesPerType(type) * c;
    uint64_t image = 0, bytes = 0;
    // Either product passing 64 bits yields the too-large marker, which SaveLong's limit test
    // turns into GL_INVALID_VALUE. Without the check a wrapped product could look small and the
    // copy would run past the record.
    if (__builtin_mul_overflow(row, uint64_t(height), &image) ||
        __builtin_mul_overflow(image, uint64_t(depth), &bytes))
        return kGcImageTooLarge;
    return bytes;
}

uint64_t gcImageSize2D(GLsizei width, GLsizei height, GLenum format, GLenum type) {
    return gcImageSize3D(width, height, 1, format, type);
}

namespace {

// Skip images and image height belong to three-dimensional images only: a
// one- or two-dimensional command reads its image from the first one.
void UnpackImage(GLContext* c, GLsizei width, GLsizei height, GLsizei depth, bool threeD, GLenum format,
                 GLenum type, const void* source, void* destination) {
    // Bitmap pixels are single bits, which the byte arithmetic below cannot address. This path
    // takes no depth; the three-dimensional compile forms refuse GL_BITMAP before they get here.
    if (type == GL_BITMAP) {
        gcUnpackClientImage2D(c, width, height, format, type, source, destination);
        return;
    }
    const PixelStoreModes& m = c->textures.unpack;
    const size_t comps = pixComponentsPerFormat(format, type);
    const size_t b = pixBytesPerType(type);
    // A row length of 0 means that the client's rows are as wide as the image. A larger one lets a
    // small image be cut out of a wider one.
    const size_t rowPixels = m.rowLength >= 1 ? size_t(m.rowLength) : size_t(width);
    const size_t align = size_t(m.alignment);
    // Rounds the row up to the alignment: 5 pixels of three bytes at alignment 4 give (15 + 3) / 4
    // * 4 = 16 bytes from one row to the next.
    const size_t rowStride = (rowPixels * comps * b + align - 1) / align * align;
    // The same rule as for the row length, counted in rows per image: 0 means the image's own
    // height.
    const size_t imageRows = threeD && m.imageHeight >= 1 ? size_t(m.imageHeight) : size_t(height);
    const size_t imageStride = imageRows * rowStride;
    const size_t skipImages = threeD ? size_t(m.skipImages) : 0;
    // The bytes taken from each row. This follows the image width and not the row length, so what
    // lies beyond the width in the client's rows is left out.
    const size_t rowBytes = size_t(width) * comps * b;
    // Single bytes have no order to swap, so they take the plain copy.
    const bool swap = m.swapBytes && b != 1;
    // The skips move the start by whole rows, pixels and images, in the client's own strides. They
    // apply once, to the first pixel, and the loops then count from there.
    const auto* start = static_cast<const uint8_t*>(source) + size_t(m.skipRows) * rowStride +
                        size_t(m.skipPixels) * comps * b + skipImages * imageStride;
    auto* out = static_cast<uint8_t*>(destination);
    for (GLsizei z = 0; z < depth; ++z) {
        for (GLsizei y = 0; y < height; ++y) {
            // The source moves by the padded strides while the destination moves by rowBytes, and
            // this is what packs the image. With the 16-byte stride of the example above, each row
            // contributes 15 bytes.
            const uint8_t* row = start + size_t(z) * imageStride + size_t(y) * rowStride;
            if (!swap) {
                std::memcpy(out, row, rowBytes);
            } else {
                // Reverses the bytes within each element of b bytes: with b = 4, output bytes 0,
                // 1, 2, 3 come from input bytes 3, 2, 1, 0. The swap is done at compile time, so
                // the replay must read with swapping off.
                for (size_t e = 0; e < rowBytes; e += b)
                    for (size_t k = 0; k < b; ++k) out[e + k] = row[e + b - 1 - k];
            }
            out += rowBytes;
        }
    }
}

}  // namespace

// The three-dimensional form, in which skip images and image height take effect. The destination
// must hold gcImageSize3D bytes for the same arguments.
void gcUnpackClientImage(GLContext* c, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                         const void* source, void* destination) {
    UnpackImage(c, width, height, depth, true, format, type, source, destination);
}

// For one- and two-dimensional images; a one-dimensional caller passes a height of 1.
void gcUnpackClientRows(GLContext* c, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* source,
                        void* destination) {
    UnpackImage(c, width, height, 1, false, format, type, source, destination);
}

// ---- Compile forms ----------------------------------------------------------------

namespace {

// The largest payload SaveLong accepts, scalars, flag and data together. It is a multiple of 4, as
// the field bytes are, so data that fit before rounding still fit after it.
constexpr uint32_t kMaxLongBytes = 0x7FFFFFF0;

// Returns 0 for a format the command takes. Stencil and depth images are accepted for DrawPixels
// alone; the texture commands get GL_INVALID_ENUM for them.
GLenum FormatError(GLenum format, bool drawPixels) {
    switch (format) {
    case GL_COLOR_INDEX: case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_RGB: case GL_RGBA:
    case GL_LUMINANCE: case GL_LUMINANCE_ALPHA: case GL_ABGR_EXT: case GL_BGR_EXT: case GL_BGRA_EXT:
        return 0;
    case GL_STENCIL_INDEX: case GL_DEPTH_COMPONENT:
        return drawPixels ? 0 : GL_INVALID_ENUM;
    default:
        return GL_INVALID_ENUM;
    }
}

// 0, GL_INVALID_ENUM (recorded) or GL_INVALID_OPERATION (raised at once) for
// the type against the format.
GLenum TypeError(GLenum format, GLenum type, bool drawPixels, bool threeD) {
    // GL_BGR has no packed form: the three-component packed types name
    // their fields red first.
    const bool rgb = format == GL_RGB;
    // The four-component packed types go with any of these orders, whereas the three-component
    // ones go with GL_RGB alone.
    const bool four = format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA_EXT;
    switch (type) {
    case GL_BITMAP:
        // Refused whatever the format is, which also keeps three-dimensional bitmaps away from the
        // unpack code.
        if (threeD) return GL_INVALID_ENUM;
        // Bits can stand for colour indices, or for stencil indices when the command is
        // DrawPixels.
        return format == GL_COLOR_INDEX || (drawPixels && format == GL_STENCIL_INDEX) ? 0 : GL_INVALID_ENUM;
    case GL_BYTE: case GL_UNSIGNED_BYTE: case GL_SHORT: case GL_UNSIGNED_SHORT: case GL_INT: case GL_UNSIGNED_INT:
    case GL_FLOAT:
        // Plain component types go with every format here; whether the format itself is acceptable
        // is left to FormatError.
        return 0;
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV: case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV:
        // An unknown format gets this answer too, since it is not GL_RGB. ImageArgumentsOk relies
        // on that for the order of its errors.
        return rgb ? 0 : GL_INVALID_OPERATION;
    case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_10_10_10_2: case GL_UNSIGNED_SHORT_4_4_4_4_REV: case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_2_10_10_10_REV:
        return four ? 0 : GL_INVALID_OPERATION;
    default:
        return GL_INVALID_ENUM;
    }
}

// Checks in the documented order; true when the call may be recorded.
bool ImageArgumentsOk(GLContext* c, GLenum format, GLenum type, bool drawPixels, bool threeD, bool sizeBad) {
    // Size faults win over enum faults: a negative width together with an unknown format records
    // GL_INVALID_VALUE.
    if (sizeBad) {
        dlRecordError(GL_INVALID_VALUE);
        return false;
    }
    // A packed type names the formats it pairs with: any other, known or
    // not, is the pairing's GL_INVALID_OPERATION, as the immediate call has it.
    const GLenum pairing = TypeError(format, type, drawPixels, threeD);
    // A pairing fault hides a format fault. GL_DEPTH_COMPONENT with GL_UNSIGNED_SHORT_5_6_5 in a
    // texture command gives GL_INVALID_OPERATION, although the format alone would give
    // GL_INVALID_ENUM. Otherwise the format is judged before the type.
    GLenum error = pairing == GL_INVALID_OPERATION ? pairing : FormatError(format, drawPixels);
    if (!error) error = pairing;
    if (error == GL_INVALID_OPERATION) {
        (void)c;
        // Set on the context during compilation and not put into the list, so replaying the list
        // does not raise it again.
        gcSetError(error);
        return false;
    }
    if (error) {
        // Goes through the list's error path, unlike the pairing fault above. The caller still
        // returns without recording or executing the command.
        dlRecordError(error);
        return false;
    }
    return true;
}

// Passes the caller's original arguments, not the record, so the immediate entry reads client
// memory with the application's own unpack modes.
template <uint32_t Slot, typename... A>
void Execute(GLContext* c, A... args) {
    if (dlExecutesToo(c)) reinterpret_cast<typename DlSlotProc<Slot>::type>(c->immediateTable.cells[Slot])(args...);
}

// For proxy targets, which OpenGL executes at once even while a list is being compiled. No mode
// test is made, and nothing is recorded.
template <uint32_t Slot, typename... A>
void ExecuteNow(GLContext* c, A... args) {
    reinterpret_cast<typename DlSlotProc<Slot>::type>(c->immediateTable.cells[Slot])(args...);
}

// The long record: the command's fields (its arguments but the pointer),
// the no-pixels flag where the command has one, then `dataBytes` of data
// written by `copy` when there is data.
template <uint32_t Slot, uint32_t Op, bool Flag, typename Copy, typename... A>
void SaveLong(GLContext* c, uint64_t dataBytes, const void* data, Copy copy, A... args) {
    // Bytes ahead of the data. TexImage1D has 28 bytes of scalars and a 4-byte flag, so its data
    // start 32 bytes into the payload.
    constexpr uint32_t fields = DlFields<Slot>::kBytes + (Flag ? 4 : 0);
    // Tested before the rounding, which would wrap the too-large size.
    if (dataBytes > kMaxLongBytes - fields) return dlRecordError(GL_INVALID_VALUE);
    // Records are made of whole words: a 6-byte bitmap takes 8 bytes.
    const uint32_t padded = dlRound4(dataBytes);
    // A null record skips the copying only; the command is still executed below when the list mode
    // asks for it.
    if (uint32_t* record = dlAppendLongRecord(c, Op, fields + padded)) {
        // A long record has two words ahead of its payload, whereas the short record of the
        // polygon stipple has one.
        auto* payload = reinterpret_cast<uint8_t*>(record + 2);
        DlFields<Slot>::StoreScalars(payload, args...);
        // The last field word. For TexImage1D that is record word 2 + 8 - 1 = 9, which is payload
        // word 7, where PlayImage looks for it. It notes a null pointer, not an empty image: a
        // zero-sized image with a pointer stores 0.
        if constexpr (Flag) record[2 + fields / 4 - 1] = data ? 0 : 1;
        // Without data the replay still reads the image bytes: zeros, never
        // unwritten memory.
        if (data && dataBytes) copy(payload + fields);
        else std::memset(payload + fields, 0, padded);
    }
    // Reached whether or not the record could be appended, but not when the size was refused
    // above.
    Execute<Slot>(c, args...);
}

// A texture border is 0 or 1 texel wide.
bool BorderBad(GLint border) { return border < 0 || border > 1; }

}  // namespace

void gcSaveBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                  const GLubyte* bitmap) {
    GLContext* c = gcCurrentContext();
    // Has to come before the size is computed, since gcImageSize2D would turn a negative size into
    // 0 bytes and the call would be recorded as an empty bitmap.
    if (width < 0 || height < 0) return dlRecordError(GL_INVALID_VALUE);
    // Rows are rounded up to bytes: 10 by 3 pixels take 2 * 3 = 6 bytes.
    const uint64_t bytes = gcImageSize2D(width, height, GL_COLOR_INDEX, GL_BITMAP);
    // The copy runs inside SaveLong, before this function returns, so capturing the arguments by
    // reference holds. A null bitmap is stored as zeros, which draw nothing while the recorded
    // move of the raster position is kept.
    SaveLong<kSlot_Bitmap, 4, false>(
        c, bytes, bitmap,
        [&](uint8_t* out) { gcUnpackClientImage2D(c, width, height, GL_COLOR_INDEX, GL_BITMAP, bitmap, out); },
        width, height, xorig, yorig, xmove, ymove, bitmap);
}

// A short record of 132 bytes in all, grown for before it is reserved.
void gcSavePolygonStipple(const GLubyte* mask) {
    GLContext* c = gcCurrentContext();
    // 32 rows of 32 bits are 128 bytes, and the payload starts one word into this short record. If
    // the append fails, the immediate call below is still made.
    if (uint32_t* record = dlAppendRecord(c, 40, 128)) {
        if (mask) gcUnpackClientImage2D(c, 32, 32, GL_COLOR_INDEX, GL_BITMAP, mask, record + 1);
        else std::memset(record + 1, 0, 128);
    }
    Execute<kSlot_PolygonStipple>(c, mask);
}

void gcSaveTexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border, GLenum format,
                      GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    // Tested before the arguments, so a faulty proxy call is judged by the immediate entry and
    // leaves nothing in the list.
    if (target == GL_PROXY_TEXTURE_1D)
        return ExecuteNow<kSlot_TexImage1D>(c, target, level, internalformat, width, border, format, type, pixels);
    // Only border, size, format and type are checked here; target, level and internal format are
    // recorded as given.
    if (!ImageArgumentsOk(c, format, type, false, false, BorderBad(border) || width < 0)) return;
    // The flag argument is true for the TexImage forms, because a null pointer has a meaning of
    // its own there and must survive until the replay.
    SaveLong<kSlot_TexImage1D, 45, true>(
        c, gcImageSize2D(width, 1, format, type), pixels,
        [&](uint8_t* out) { gcUnpackClientRows(c, width, 1, format, type, pixels, out); }, target, level,
        internalformat, width, border, format, type, pixels);
}

void gcSaveTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                      GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (target == GL_PROXY_TEXTURE_2D)
        return ExecuteNow<kSlot_TexImage2D>(c, target, level, internalformat, width, height, border, format, type,
                                            pixels);
    if (!ImageArgumentsOk(c, format, type, false, false, BorderBad(border) || width < 0 || height < 0)) return;
    // The size and the copy must be given the same width, height, format and type: the record is
    // sized by the first and filled by the second.
    SaveLong<kSlot_TexImage2D, 46, true>(
        c, gcImageSize2D(width, height, format, type), pixels,
        [&](uint8_t* out) { gcUnpackClientRows(c, width, height, format, type, pixels, out); }, target, level,
        internalformat, width, height, border, format, type, pixels);
}

void gcSaveTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                      GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (target == GL_PROXY_TEXTURE_3D)
        return ExecuteNow<kSlot_TexImage3D>(c, target, level, internalformat, width, height, depth, border, format,
                                            type, pixels);
    // The threeD argument makes GL_BITMAP an error here.
    if (!ImageArgumentsOk(c, format, type, false, true, BorderBad(border) || width < 0 || height < 0 || depth < 0))
        return;
    // Copies with the three-dimensional unpack, so the client's skip images and image height are
    // used up now and do not matter at replay.
    SaveLong<kSlot_TexImage3D, 136, true>(
        c, gcImageSize3D(width, height, depth, format, type), pixels,
        [&](uint8_t* out) { gcUnpackClientImage(c, width, height, depth, format, type, pixels, out); }, target,
        level, internalformat, width, height, depth, border, format, type, pixels);
}

void gcSaveTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                         const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    // The sub-image forms have no border and no proxy target to test. Their offsets are recorded
    // unchecked.
    if (!ImageArgumentsOk(c, format, type, false, false, width < 0)) return;
    // No flag word: a null pointer leaves zeros in the record, and the replay passes these on as
    // an image.
    SaveLong<kSlot_TexSubImage1D, 117, false>(
        c, gcImageSize2D(width, 1, format, type), pixels,
        [&](uint8_t* out) { gcUnpackClientRows(c, width, 1, format, type, pixels, out); }, target, level,
        xoffset, width, format, type, pixels);
}

void gcSaveTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                         GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (!ImageArgumentsOk(c, format, type, false, false, width < 0 || height < 0)) return;
    SaveLong<kSlot_TexSubImage2D, 118, false>(
        c, gcImageSize2D(width, height, format, type), pixels,
        [&](uint8_t* out) { gcUnpackClientRows(c, width, height, format, type, pixels, out); }, target, level,
        xoffset, yoffset, width, height, format, type, pixels);
}

void gcSaveTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                         GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    if (!ImageArgumentsOk(c, format, type, false, true, width < 0 || height < 0 || depth < 0)) return;
    // Like TexImage3D this uses the three-dimensional unpack, but without the flag word.
    SaveLong<kSlot_TexSubImage3D, 137, false>(
        c, gcImageSize3D(width, height, depth, format, type), pixels,
        [&](uint8_t* out) { gcUnpackClientImage(c, width, height, depth, format, type, pixels, out); }, target,
        level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
}

void gcSaveDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
    GLContext* c = gcCurrentContext();
    // With drawPixels set, stencil and depth formats pass, as do bitmaps of stencil indices.
    if (!ImageArgumentsOk(c, format, type, true, false, width < 0 || height < 0)) return;
    SaveLong<kSlot_DrawPixels, 96, false>(
        c, gcImageSize2D(width, height, format, type), pixels,
        [&](uint8_t* out) { gcUnpackClientRows(c, width, height, format, type, pixels, out); }, width, height,
        format, type, pixels);
}

namespace {

// Components of a control point by map target; 0 for a target outside the
// evaluator's (first is GL_MAP1_COLOR_4 or GL_MAP2_COLOR_4).
int32_t MapComponents(GLenum target, GLenum first) {
    // In the order of the GL map targets: colour, index, normal, texture coordinates of one to
    // four components, then vertices of three and four. GL_MAP1_VERTEX_3 lies 7 after
    // GL_MAP1_COLOR_4 and so finds 3. The two-dimensional targets follow the same order, so one
    // table serves both.
    static constexpr int32_t kComponents[9] = {4, 1, 3, 1, 2, 3, 4, 3, 4};
    return target >= first && target < first + 9 ? kComponents[target - first] : 0;
}

// The values the map definition refuses with GL_INVALID_VALUE: an empty
// domain (as floats, as stored), an order outside 1 ... the evaluator's
// largest, a stride below the point's components. Refused here too, so that
// the copy only reads what the call may read, and a list never holds a map
// of more points than the evaluator takes. Domains come in pairs.
template <typename T>
bool MapValuesOk(int32_t components, std::initializer_list<T> domain, std::initializer_list<GLint> orders,
                 std::initializer_list<GLint> strides) {
    // Compared after narrowing, because the record holds floats: the doubles 1.0 and 1.0 + 1e-12
    // differ, but become the same float and are refused. A reversed domain passes.
    for (const T* d = domain.begin(); d != domain.end(); d += 2)
        if (static_cast<float>(d[0]) == static_cast<float>(d[1])) return false;
    // This bound also limits the products of orders and components from which the callers work out
    // their record sizes.
    for (GLint order : orders)
        if (order < 1 || order > kEvalMaxOrder) return false;
    // A stride equal to the component count means packed points; a smaller one would make
    // neighbouring points overlap.
    for (GLint stride : strides)
        if (stride < components) return false;
    return true;
}

// Float and double maps share opcode 73 and are both stored as floats, so one play function serves
// them. T matters for the copy and for the immediate entry that is called.
template <typename T>
void SaveMap1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
    GLContext* c = gcCurrentContext();
    const int32_t k = MapComponents(target, GL_MAP1_COLOR_4);
    // The target is judged first, since the stride test needs its component count.
    if (!k) return dlRecordError(GL_INVALID_ENUM);
    if (!MapValuesOk(k, {u1, u2}, {order}, {stride})) return dlRecordError(GL_INVALID_VALUE);
    // Floats stored: an order of 4 with three components gives 12, hence a payload of 20 + 48 = 68
    // bytes. The stride does not enter, as the points are packed.
    const uint32_t count = static_cast<uint32_t>(order * k);
    // The 20 bytes are the five words ahead of the points. A null record skips the copy but not
    // the execution below.
    if (uint32_t* r = dlAppendLongRecord(c, 73, 20 + 4 * count)) {
        const float fields[2] = {static_cast<float>(u1), static_cast<float>(u2)};
        // Record word 2 is payload word 0, so these indices are two above those in gcPlayMap1.
        r[2] = target;
        std::memcpy(r + 3, fields, 8);
        // The caller's stride, kept for the replay's check against the component count; it does
        // not describe the spacing of the stored points.
        r[5] = static_cast<uint32_t>(stride);
        r[6] = static_cast<uint32_t>(order);
        auto* out = reinterpret_cast<float*>(r + 7);
        // Without points the replay still reads them: zeros, never unwritten memory.
        if (!points) std::memset(out, 0, 4 * size_t{count});
        else if constexpr (std::is_same_v<T, GLfloat>) swCopyMapPoints1f(k, order, stride, points, out);
        else swCopyMapPoints1d(k, order, stride, points, out);
    }
    // Execution gets the caller's values in their own precision, through the entry of that type. A
    // double map is therefore not narrowed here, only in its record.
    if constexpr (std::is_same_v<T, GLfloat>) Execute<kSlot_Map1f>(c, target, u1, u2, stride, order, points);
    else Execute<kSlot_Map1d>(c, target, u1, u2, stride, order, points);
}

// The two-parameter counterpart of SaveMap1: float and double again share one opcode, 74, and one
// float layout.
template <typename T>
void SaveMap2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride, GLint vorder,
              const T* points) {
    GLContext* c = gcCurrentContext();
    const int32_t k = MapComponents(target, GL_MAP2_COLOR_4);
    if (!k) return dlRecordError(GL_INVALID_ENUM);
    // Both domains, orders and strides are tested before anything is written, so a fault in v
    // alone also refuses the whole map.
    if (!MapValuesOk(k, {u1, u2, v1, v2}, {uorder, vorder}, {ustride, vstride}))
        return dlRecordError(GL_INVALID_VALUE);
    // A 4 by 4 patch of three components has 48 floats, and its payload is 36 + 192 = 228 bytes.
    const uint32_t count = static_cast<uint32_t>(uorder * vorder * k);
    // The 36 bytes are nine words: the target, then two domain ends, a stride and an order for u,
    // and the same for v.
    if (uint32_t* r = dlAppendLongRecord(c, 74, 36 + 4 * count)) {
        const float u[2] = {static_cast<float>(u1), static_cast<float>(u2)};
        const float v[2] = {static_cast<float>(v1), static_cast<float>(v2)};
        r[2] = target;
        std::memcpy(r + 3, u, 8);
        r[5] = static_cast<uint32_t>(ustride);
        r[6] = static_cast<uint32_t>(uorder);
        std::memcpy(r + 7, v, 8);
        r[9] = static_cast<uint32_t>(vstride);
        r[10] = static_cast<uint32_t>(vorder);
        auto* out = reinterpret_cast<float*>(r + 11);
        // As in SaveMap1, missing points become zeros, so the replay does not read unwritten
        // memory.
        if (!points) std::memset(out, 0, 4 * size_t{count});
        else if constexpr (std::is_same_v<T, GLfloat>)
            swCopyMapPoints2f(k, uorder, vorder, ustride, vstride, points, out);
        else
            swCopyMapPoints2d(k, uorder, vorder, ustride, vstride, points, out);
    }
    // The pointer and strides go on unchanged; the immediate entry reads the caller's memory and
    // not the packed copy.
    if constexpr (std::is_same_v<T, GLfloat>)
        Execute<kSlot_Map2f>(c, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
    else
        Execute<kSlot_Map2d>(c, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

// Compressed data are copied byte for byte; no format check.
template <uint32_t Slot, uint32_t Op, typename... A>
void SaveCompressed(GLContext* c, GLenum target, GLenum proxy, bool sizeBad, GLsizei imageSize, const void* data,
                    A... args) {
    // A proxy of 0 marks a command that has no proxy target. A proxy call goes straight to the
    // immediate entry, ahead of the size tests.
    if (proxy && target == proxy) return ExecuteNow<Slot>(c, args...);
    // The sign is tested before the size is widened to unsigned, where -1 would become an enormous
    // byte count.
    if (sizeBad || imageSize < 0) return dlRecordError(GL_INVALID_VALUE);
    // The unpack modes are not applied, since the data are opaque blocks whose length the caller
    // states. Null data are stored as imageSize zero bytes, with no flag to tell them apart.
    SaveLong<Slot, Op, false>(
        c, static_cast<uint64_t>(imageSize), data,
        [&](uint8_t* out) { std::memcpy(out, data, static_cast<size_t>(imageSize)); }, args...);
}

}  // namespace

// The pointer and domain types choose the template's T, and with it the copy routine and the
// immediate slot.
void gcSaveMap1f(GLenum t, GLfloat u1, GLfloat u2, GLint s, GLint o, const GLfloat* p) { SaveMap1(t, u1, u2, s, o, p); }
void gcSaveMap1d(GLenum t, GLdouble u1, GLdouble u2, GLint s, GLint o, const GLdouble* p) {
    SaveMap1(t, u1, u2, s, o, p);
}
void gcSaveMap2f(GLenum t, GLfloat u1, GLfloat u2, GLint us, GLint uo, GLfloat v1, GLfloat v2, GLint vs, GLint vo,
                 const GLfloat* p) {
    SaveMap2(t, u1, u2, us, uo, v1, v2, vs, vo, p);
}
void gcSaveMap2d(GLenum t, GLdouble u1, GLdouble u2, GLint us, GLint uo, GLdouble v1, GLdouble v2, GLint vs, GLint vo,
                 const GLdouble* p) {
    SaveMap2(t, u1, u2, us, uo, v1, v2, vs, vo, p);
}

void gcSaveCompressedTexImage1D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLint border,
                                GLsizei imageSize, const GLvoid* data) {
    // The image size and data are passed twice: first for the checks and the copy, then again
    // within the command's own argument list, which is both recorded and executed.
    SaveCompressed<kSlot_CompressedTexImage1D, 141>(gcCurrentContext(), target, GL_PROXY_TEXTURE_1D,
                                                    BorderBad(border) || width < 0, imageSize, data, target, level,
                                                    internalformat, width, border, imageSize, data);
}
void gcSaveCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                GLint border, GLsizei imageSize, const GLvoid* data) {
    SaveCompressed<kSlot_CompressedTexImage2D, 140>(gcCurrentContext(), target, GL_PROXY_TEXTURE_2D,
                                                    BorderBad(border) || width < 0 || height < 0, imageSize, data,
                                                    target, level, internalformat, width, height, border, imageSize,
                                                    data);
}
void gcSaveCompressedTexImage3D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                GLsizei depth, GLint border, GLsizei imageSize, const GLvoid* data) {
    SaveCompressed<kSlot_CompressedTexImage3D, 139>(gcCurrentContext(), target, GL_PROXY_TEXTURE_3D,
                                                    BorderBad(border) || width < 0 || height < 0 || depth < 0,
                                                    imageSize, data, target, level, internalformat, width, height,
                                                    depth, border, imageSize, data);
}
void gcSaveCompressedTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                   GLsizei imageSize, const GLvoid* data) {
    // The 0 stands where the other forms name their proxy target. The format is recorded without a
    // check.
    SaveCompressed<kSlot_CompressedTexSubImage1D, 144>(gcCurrentContext(), target, 0, width < 0, imageSize, data,
                                                       target, level, xoffset, width, format, imageSize, data);
}
void gcSaveCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                   GLsizei height, GLenum format, GLsizei imageSize, const GLvoid* data) {
    SaveCompressed<kSlot_CompressedTexSubImage2D, 143>(gcCurrentContext(), target, 0, width < 0 || height < 0,
                                                       imageSize, data, target, level, xoffset, yoffset, width,
                                                       height, format, imageSize, data);
}
void gcSaveCompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                   GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                   const GLvoid* data) {
    SaveCompressed<kSlot_CompressedTexSubImage3D, 142>(gcCurrentContext(), target, 0,
                                                       width < 0 || height < 0 || depth < 0, imageSize, data, target,
                                                       level, xoffset, yoffset, zoffset, width, height, depth, format,
                                                       imageSize, data);
}

// Each cell must get the function with that slot's exact signature, because the cells are cast
// back to the slot's type when called. Cells not named here keep what the table already holds.
void gcFillImageCompileDispatch(DispatchTable& t) {
    t.cells[kSlot_Bitmap] = dispCell(&gcSaveBitmap);
    t.cells[kSlot_PolygonStipple] = dispCell(&gcSavePolygonStipple);
    t.cells[kSlot_TexImage1D] = dispCell(&gcSaveTexImage1D);
    t.cells[kSlot_TexImage2D] = dispCell(&gcSaveTexImage2D);
    t.cells[kSlot_TexImage3D] = dispCell(&gcSaveTexImage3D);
    t.cells[kSlot_TexSubImage1D] = dispCell(&gcSaveTexSubImage1D);
    t.cells[kSlot_TexSubImage2D] = dispCell(&gcSaveTexSubImage2D);
    t.cells[kSlot_TexSubImage3D] = dispCell(&gcSaveTexSubImage3D);
    t.cells[kSlot_DrawPixels] = dispCell(&gcSaveDrawPixels);
    t.cells[kSlot_Map1f] = dispCell(&gcSaveMap1f);
    t.cells[kSlot_Map1d] = dispCell(&gcSaveMap1d);
    t.cells[kSlot_Map2f] = dispCell(&gcSaveMap2f);
    t.cells[kSlot_Map2d] = dispCell(&gcSaveMap2d);
    t.cells[kSlot_CompressedTexImage1D] = dispCell(&gcSaveCompressedTexImage1D);
    t.cells[kSlot_CompressedTexImage2D] = dispCell(&gcSaveCompressedTexImage2D);
    t.cells[kSlot_CompressedTexImage3D] = dispCell(&gcSaveCompressedTexImage3D);
    t.cells[kSlot_CompressedTexSubImage1D] = dispCell(&gcSaveCompressedTexSubImage1D);
    t.cells[kSlot_CompressedTexSubImage2D] = dispCell(&gcSaveCompressedTexSubImage2D);
    t.cells[kSlot_CompressedTexSubImage3D] = dispCell(&gcSaveCompressedTexSubImage3D);
}
