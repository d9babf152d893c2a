/*
 * Sets the pack and unpack modes from one table that maps each GL name to a mode set, a value kind
 * and a member. The float entry only converts its argument by that kind and passes it to the
 * integer entry, which does the checking, storing and marking for both. A refused value raises an
 * error and leaves the stored mode and the validation state untouched.
 */
#include "opengl/textures/pixel_store.h"

#include <cmath>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

namespace {

enum class Kind : uint8_t {
    Flag,       // stored as param != 0
    Count,      // a negative value is refused; floats round half away from zero
    Height,     // as Count, but floats truncate
    Alignment,  // 1, 2, 4 or 8; floats round half away from zero
};

// `kind` decides which member pointer is used: `flag` for Kind::Flag, `count` for the others. The
// unused one is null, so a row whose kind and pointer disagree would be dereferenced as null.
struct ModeRow {
    GLenum pname;
    bool pack;
    Kind kind;
    uint8_t PixelStoreModes::* flag;
    int32_t PixelStoreModes::* count;
};
constexpr ModeRow kModes[] = {
    {GL_PACK_SWAP_BYTES, true, Kind::Flag, &PixelStoreModes::swapBytes, nullptr},
    {GL_PACK_LSB_FIRST, true, Kind::Flag, &PixelStoreModes::lsbFirst, nullptr},
    {GL_PACK_ROW_LENGTH, true, Kind::Count, nullptr, &PixelStoreModes::rowLength},
    {GL_PACK_SKIP_ROWS, true, Kind::Count, nullptr, &PixelStoreModes::skipRows},
    {GL_PACK_SKIP_PIXELS, true, Kind::Count, nullptr, &PixelStoreModes::skipPixels},
    {GL_PACK_ALIGNMENT, true, Kind::Alignment, nullptr, &PixelStoreModes::alignment},
    {GL_PACK_IMAGE_HEIGHT, true, Kind::Height, nullptr, &PixelStoreModes::imageHeight},
    {GL_PACK_SKIP_IMAGES, true, Kind::Height, nullptr, &PixelStoreModes::skipImages},
    {GL_UNPACK_SWAP_BYTES, false, Kind::Flag, &PixelStoreModes::swapBytes, nullptr},
    {GL_UNPACK_LSB_FIRST, false, Kind::Flag, &PixelStoreModes::lsbFirst, nullptr},
    {GL_UNPACK_ROW_LENGTH, false, Kind::Count, nullptr, &PixelStoreModes::rowLength},
    {GL_UNPACK_SKIP_ROWS, false, Kind::Count, nullptr, &PixelStoreModes::skipRows},
    {GL_UNPACK_SKIP_PIXELS, false, Kind::Count, nullptr, &PixelStoreModes::skipPixels},
    {GL_UNPACK_ALIGNMENT, false, Kind::Alignment, nullptr, &PixelStoreModes::alignment},
    {GL_UNPACK_IMAGE_HEIGHT, false, Kind::Height, nullptr, &PixelStoreModes::imageHeight},
    {GL_UNPACK_SKIP_IMAGES, false, Kind::Height, nullptr, &PixelStoreModes::skipImages},
};

// Null for a name that is not a pixel-store mode.
const ModeRow* FindMode(GLenum pname) {
    for (const ModeRow& row : kModes)
        if (row.pname == pname) return &row;
    return nullptr;
}

// A value no 32-bit integer holds (NaN included) becomes the x87's integer
// indefinite, the most negative one, which every count and the alignment
// then refuse.
GLint ToInt(double v) {
    // The bounds are those of a value that truncates into range, and a NaN fails both comparisons.
    // Without the test the cast would be undefined.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<GLint>(v);
}

}  // namespace

void pixPixelStorei(GLenum pname, GLint param) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const ModeRow* row = FindMode(pname);
    if (!row) {
        gcSetError(GL_INVALID_ENUM);
        return;
    }
    PixelStoreModes& modes = row->pack ? c->textures.pack : c->textures.unpack;
    switch (row->kind) {
        case Kind::Flag: modes.*row->flag = param != 0; break;
        case Kind::Count:
        case Kind::Height:
            if (param < 0) {
                gcSetError(GL_INVALID_VALUE);
                return;
            }
            modes.*row->count = param;
            break;
        case Kind::Alignment:
            // Zero and negative values fail here too, including the INT32_MIN that ToInt gives for
            // an unusable float.
            if (param != 1 && param != 2 && param != 4 && param != 8) {
                gcSetError(GL_INVALID_VALUE);
                return;
            }
            modes.*row->count = param;
            break;
    }
    // Reached only after a store, as each error returns earlier.
    gcMarkGroup(c, VALIDATE_PIXEL);
}

void pixPixelStoref(GLenum pname, GLfloat param) {
    const ModeRow* row = FindMode(pname);
    // An unknown name is converted like a height just to have a value; pixPixelStorei then looks
    // it up again and raises the error.
    const Kind kind = row ? row->kind : Kind::Height;
    GLint value;
    switch (kind) {
        // Tested before any conversion to integer, so 0.5 switches the mode on instead of
        // truncating to off.
        case Kind::Flag: value = param != 0.0f; break;  // NaN is not 0
        case Kind::Count:
        case Kind::Alignment:
            // 2.5 becomes 3 and -0.5 becomes -1, which is refused, while -0.4 becomes 0 and is
            // accepted. Adding in double keeps a float just below 0.5 from rounding up to 1.
            value = ToInt(param > 0.0f ? std::trunc(double{param} + 0.5) : std::trunc(double{param} - 0.5));
            break;
        // 2.9 becomes 2, and -0.9 becomes 0 and is accepted.
        default: value = ToInt(std::trunc(double{param})); break;
    }
    pixPixelStorei(pname, value);
}

void pixFillPixelStoreDispatch(DispatchTable& table) {
    table.cells[kSlot_PixelStoref] = dispCell(&pixPixelStoref);
    table.cells[kSlot_PixelStorei] = dispCell(&pixPixelStorei);
}
