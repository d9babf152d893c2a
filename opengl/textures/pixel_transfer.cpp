/*
 * Takes the zoom, transfer, pixel-map and read-buffer commands into the context and starts the
 * draw, read and copy rectangle commands. The setters check, store and mark the pixel group, and
 * validation later derives what the transfers need. A rectangle command passes through Prologue,
 * then its argument checks, and then goes to the worker in pixelProcs; draws and copies also need
 * a valid raster position and render mode. Map tables come from the context's allocator, except
 * one shared entry that must never be freed, so map tables are freed only after IsOwnTable agrees.
 * pixInitPixelTransfer sets this state up and pixFreePixelMaps releases it.
 */
#include "opengl/textures/pixel_transfer.h"

#include <algorithm>
#include <cmath>

#include "opengl/core/errors.h"
#include "opengl/core/state_entry.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/drawable_callbacks.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/feedback.h"
#include "opengl/textures/pixel_layout.h"
#include "opengl/textures/pixel_spans.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/pixel_store.h"
#include "opengl/textures/textures.h"

namespace {

// The one-entry map of 0 (integer 0 and float 0.0 share the bits) that a
// map falls back on when it cannot have a table of its own. Never freed.
const uint32_t kDefaultMapEntry = 0;

// The smallest power of two whose sum with 1 a single-precision float tells
// apart from 1.
constexpr long double kFloatEpsilon = 0x1p-23L;

// The map names are consecutive, so a name minus kFirstMap indexes PixelTransferState::maps.
constexpr GLenum kFirstMap = GL_PIXEL_MAP_I_TO_I;
constexpr GLenum kLastMap = GL_PIXEL_MAP_A_TO_A;
// These two split the map numbers: 0 and 1 hold integers, 0 to 5 are looked up by an index, and 6
// to 9 are looked up by a colour component.
constexpr uint32_t kMapSToS = 1;
constexpr uint32_t kMapIToA = 5;

// 1/255, 1/65535 and a little above 2^-32 as single-precision constants.
constexpr float kByteToFloat = 0.003921569f;
constexpr float kUshortToFloat = 1.5259022e-05f;
constexpr float kUintToFloat = 2.3283075e-10f;

// False for null and for the shared entry, neither of which may go to the allocator's free.
bool IsOwnTable(const void* table) { return table && table != &kDefaultMapEntry; }

// Clears the caller's pointer as well, so a second call on the same table does nothing.
void FreeTable(GLContext* c, float*& table) {
    if (table) c->ws.free(table);
    table = nullptr;
}

// Half away from zero, held inside the int range (a NaN gives 0).
int32_t RoundAway(double v) {
    // std::clamp would let a NaN through, and casting that to an integer is undefined.
    if (!(v == v)) return 0;
    const double r = v > 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
    // Both limits are exact in a double, so the cast after the clamp stays in range.
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

void MarkPixelChanged(GLContext* c) { gcMarkGroupInline(c, VALIDATE_PIXEL); }

// ---- glPixelTransfer -------------------------------------------------------

enum class TransferKind : uint8_t { None, Switch, Index, Value };
// `kind` says which of the three member pointers is set; the other two are null. A new row must
// keep them in step, because pixPixelTransferf dereferences by kind without checking.
struct TransferRow {
    GLenum pname;
    TransferKind kind;
    uint8_t PixelTransferState::* flag;
    int32_t PixelTransferState::* count;
    float PixelTransferState::* value;
};
constexpr TransferRow kTransfers[] = {
    {GL_MAP_COLOR, TransferKind::Switch, &PixelTransferState::mapColor, nullptr, nullptr},
    {GL_MAP_STENCIL, TransferKind::Switch, &PixelTransferState::mapStencil, nullptr, nullptr},
    {GL_INDEX_SHIFT, TransferKind::Index, nullptr, &PixelTransferState::indexShift, nullptr},
    {GL_INDEX_OFFSET, TransferKind::Index, nullptr, &PixelTransferState::indexOffset, nullptr},
    {GL_RED_SCALE, TransferKind::Value, nullptr, nullptr, &PixelTransferState::redScale},
    {GL_RED_BIAS, TransferKind::Value, nullptr, nullptr, &PixelTransferState::redBias},
    {GL_GREEN_SCALE, TransferKind::Value, nullptr, nullptr, &PixelTransferState::greenScale},
    {GL_GREEN_BIAS, TransferKind::Value, nullptr, nullptr, &PixelTransferState::greenBias},
    {GL_BLUE_SCALE, TransferKind::Value, nullptr, nullptr, &PixelTransferState::blueScale},
    {GL_BLUE_BIAS, TransferKind::Value, nullptr, nullptr, &PixelTransferState::blueBias},
    {GL_ALPHA_SCALE, TransferKind::Value, nullptr, nullptr, &PixelTransferState::alphaScale},
    {GL_ALPHA_BIAS, TransferKind::Value, nullptr, nullptr, &PixelTransferState::alphaBias},
    {GL_DEPTH_SCALE, TransferKind::Value, nullptr, nullptr, &PixelTransferState::depthScale},
    {GL_DEPTH_BIAS, TransferKind::Value, nullptr, nullptr, &PixelTransferState::depthBias},
};

// ---- glPixelMap ------------------------------------------------------------

bool IsIndexedMap(uint32_t k) { return k <= kMapIToA; }  // I_TO_x and S_TO_S: sizes a power of two
// Decides how the Store functions write an entry; either way it takes four bytes, which is why
// SetMap can allocate before it knows the type.
bool IsIntegerMap(uint32_t k) { return k <= kMapSToS; }

// The common part of the three forms: checks, the new table allocated
// before the old one is given up, then `convert` fills it.
template <typename T, typename Convert>
void SetMap(GLenum map, GLsizei mapsize, const T* values, Convert convert) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (map < kFirstMap || map > kLastMap) return gcSetError(GL_INVALID_ENUM);
    const uint32_t k = map - kFirstMap;
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4 and is
    // refused. Index maps also refuse 0, so only the component maps can reach the empty case
    // below.
    if (IsIndexedMap(k) ? mapsize < 1 || (mapsize & (mapsize - 1)) != 0 : mapsize < 0)
        return gcSetError(GL_INVALID_VALUE);
    // Past the table's advertised size the caller's array is not read at
    // all: it may be as short as the table, or shorter.
    if (static_cast<uint32_t>(mapsize) > c->limits.maxPixelMapTable) return gcSetError(GL_INVALID_VALUE);
    ::PixelMap& m = c->pixelTransfer.maps[k];
    // An empty component map becomes a one-entry map of 0. The old table is freed here because
    // pixResetPixelMap overwrites the pointer without freeing.
    if (mapsize == 0) {
        if (IsOwnTable(m.table)) c->ws.free(m.table);
        m.table = nullptr;
        pixResetPixelMap(c, map);
        return MarkPixelChanged(c);
    }
    // The old map stays in force until the new one has its storage.
    void* table = c->ws.alloc(static_cast<size_t>(mapsize), 4);
    // On failure the map keeps its old table and size.
    if (!table) return gcSetError(GL_OUT_OF_MEMORY);
    // Entries are converted to their stored form once, here, so that lookups need no knowledge of
    // the type the caller used.
    for (GLsizei i = 0; i < mapsize; ++i) convert(k, values[i], table, i);
    if (IsOwnTable(m.table)) c->ws.free(m.table);
    m.table = table;
    m.size = mapsize;
    MarkPixelChanged(c);
}

// Integer entries round, so 2.5 is stored as 3; component entries are held to [0, 1], as the
// lookups do no clamping of what they fetch.
void StoreFloat(uint32_t k, GLfloat v, void* table, GLsizei i) {
    if (IsIntegerMap(k)) static_cast<int32_t*>(table)[i] = RoundAway(v);
    else static_cast<float*>(table)[i] = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // a NaN gives 0
}
// Integer entries keep all 32 bits unscaled; the others treat the full unsigned range as 0 to 1.
void StoreUint(uint32_t k, GLuint v, void* table, GLsizei i) {
    if (IsIntegerMap(k)) static_cast<uint32_t*>(table)[i] = v;
    else static_cast<float*>(table)[i] = static_cast<float>(v) * kUintToFloat;
}
// For a component map 65535 becomes 1.0 and 32768 about 0.50001; an integer map keeps the plain
// number.
void StoreUshort(uint32_t k, GLushort v, void* table, GLsizei i) {
    if (IsIntegerMap(k)) static_cast<int32_t*>(table)[i] = v;
    else static_cast<float*>(table)[i] = static_cast<float>(v) * kUshortToFloat;
}

// ---- the rectangle entries ---------------------------------------------------

// What a format needs of the context, as glDrawPixels and glReadPixels
// judge it.
enum class FormatClass : uint8_t { Unknown, Index, Stencil, Depth, Color };
// Unknown stands for a format that is no pixel format at all, which FormatError turns into
// GL_INVALID_ENUM.
FormatClass ClassOf(GLenum format) {
    switch (format) {
        case GL_COLOR_INDEX: return FormatClass::Index;
        case GL_STENCIL_INDEX: return FormatClass::Stencil;
        case GL_DEPTH_COMPONENT: return FormatClass::Depth;
        case GL_ABGR_EXT:
        case GL_BGR:
        case GL_BGRA: return FormatClass::Color;
        // Relies on GL numbering the formats from GL_RED to GL_LUMINANCE_ALPHA consecutively, with
        // nothing but colour formats between them.
        default: return format >= GL_RED && format <= GL_LUMINANCE_ALPHA ? FormatClass::Color : FormatClass::Unknown;
    }
}

// Answers 0 when the format suits the context. Drawing and reading differ: indices can be drawn
// into an RGBA context but not read from one, while colours can be read from an index context but
// not drawn into it.
GLenum FormatError(const GLContext* c, GLenum format, bool read) {
    const PixelFormatRecord& f = c->formatRecord;
    switch (ClassOf(format)) {
        case FormatClass::Index: return read && f.rgbaMode ? GL_INVALID_OPERATION : 0;
        case FormatClass::Stencil: return f.haveStencil ? 0 : GL_INVALID_OPERATION;
        // Only reading needs a depth buffer; drawing depths without one is no error.
        case FormatClass::Depth: return !read || f.haveDepth ? 0 : GL_INVALID_OPERATION;
        case FormatClass::Color: return !read && !f.rgbaMode ? GL_INVALID_OPERATION : 0;
        default: return GL_INVALID_ENUM;
    }
}

// Runs after FormatError, so the format is already known to be valid for the context and only its
// pairing with the type is left to judge.
GLenum TypeError(GLenum format, GLenum type, bool read) {
    const PixelTypePairs pairs = pixTypePairs(type);
    if (pairs == PixelTypePairs::None) return GL_INVALID_ENUM;
    // A bitmap carries colour indices and stencil values alike.
    if (pairs == PixelTypePairs::ColorIndex) {
        if (format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX) return 0;
        // The same mismatch has a different error for each direction, so the two entries cannot
        // share one code here.
        return read ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
    }
    return pixTypeTakesFormat(pairs, format) ? 0 : GL_INVALID_OPERATION;
}

// A packed type with a format outside those it pairs with, known or not:
// the pairing's own error, whatever else is wrong with the format.
bool PackedMismatch(GLenum format, GLenum type) {
    // Must run before FormatError: a packed type with an unknown format is GL_INVALID_OPERATION
    // here, where FormatError would answer GL_INVALID_ENUM.
    const PixelTypePairs pairs = pixTypePairs(type);
    return (pairs == PixelTypePairs::Rgb || pairs == PixelTypePairs::Rgba) && !pixTypeTakesFormat(pairs, format);
}

// The order of the tests fixes which error is reported when several apply, and only the first is
// raised. A width of -1 with an unknown format gives GL_INVALID_VALUE. Zero sizes pass.
bool CheckArgs(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLContext* c, bool read) {
    GLenum error = width < 0 || height < 0 ? GL_INVALID_VALUE : 0;
    if (!error && PackedMismatch(format, type)) error = GL_INVALID_OPERATION;
    if (!error) error = FormatError(c, format, read);
    if (!error) error = TypeError(format, type, read);
    if (error) gcSetError(error);
    return error == 0;
}

// The start every rectangle entry shares. Inside glBegin/glEnd the command
// is refused; with a validation pending it validates and hands the call to
// the context's own entry, which may be a back end's. Answers the context
// when the caller goes on itself.
//
// When the own entry is this one, going through it again after a
// validation that leaves work for the chip would validate for ever: the
// caller carries on instead.
template <typename Proc>
GLContext* Prologue(uint32_t slot, Proc self, bool* handedOff, Proc* own) {
    *handedOff = false;
    GLContext* c = gcCurrentContext();
    if (!c) return nullptr;
    // Tested before any validation, so a refused command leaves the pending state as it was.
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    ValidationState& v = c->validation;
    bool validated = false;
    // The back end may have no validator; the state then counts as valid all the same, so the next
    // command does not come through here again.
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
        c->beginState = kBeginOutsideValid;
        validated = true;
    } else if (v.pendingEmitGroups || v.pendingEmitGroups2) {
        // Work still waiting for the chip forces a full revalidation even though beginState did
        // not ask for one. The marks must be set before the call, since validateState takes its
        // work from the context.
        v.dirtyGroups2 |= kDirtyFullRevalidate;
        v.stateChanged = 1;
        if (c->backend.validateState) c->backend.validateState(c);
        validated = true;
    }
    // The cell is read only after validating, because validation may have put another entry into
    // the table. Without a validation the call has already come through the right entry, so the
    // table is not consulted.
    if (validated) {
        *own = reinterpret_cast<Proc>(c->immediateTable.cells[slot]);
        if (*own && *own != self) {
            *handedOff = true;
            // Null here does not mean that the command was refused: callers must test handedOff
            // before they look at the context, or the handed-over call would be lost.
            return nullptr;
        }
    }
    return c;
}

bool RasterValid(const GLContext* c) { return c->gl.raster.valid != 0; }

bool DrawsFront(const GLContext* c) { return c->drawBuffer == GL_FRONT || c->drawBuffer == GL_FRONT_AND_BACK; }

}  // namespace

// ---- state life ----------------------------------------------------------------

const void* pixDefaultMapTable() { return &kDefaultMapEntry; }

// The largest value of each component in the colour buffer's units, by which a value in [0, 1] is
// multiplied.
void pixColorFullScale(const GLContext* context, float out[4]) {
    const SwRasterState& r = context->swr;
    const SwColorBuffer& b = r.draw ? *r.draw : r.front;
    // A positive alpha limit is the sign that the record has been filled in; a zero one sends the
    // work to the pixel format.
    if (b.limitf[3] > 0.0f) {
        std::copy(b.limitf, b.limitf + 4, out);
        return;
    }
    // Before the buffer records exist the pixel format says the same.
    const PixelFormatRecord& f = context->formatRecord;
    const uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
    for (int k = 0; k < 4; ++k) {
        // Moving a mask down to bit 0 leaves the component's largest value: 0xF800 shifted by 11
        // gives 31. An empty mask is tested first because __builtin_ctz(0) is undefined.
        const uint32_t m = masks[k];
        out[k] = m ? static_cast<float>(m >> __builtin_ctz(m)) : 0.0f;
    }
    // Without alpha bits the scale is still that of an eight-bit component, so alpha 1.0 does not
    // turn into 0.
    if (!masks[3]) out[3] = 255.0f;
}

// Eight colour bits give 255. From 32 bits up the mask is all ones, as shifting a 32-bit 1 that
// far is undefined.
uint32_t pixIndexMask(const GLContext* context) {
    const int32_t bits = context->formatRecord.colorBits;
    if (bits <= 0) return 0;
    return bits >= 32 ? ~0u : (1u << bits) - 1;
}

// Gives the map a one-entry table of 0 without freeing what it had: a caller replacing a live
// table must free it first, as SetMap does.
void pixResetPixelMap(GLContext* context, GLenum map) {
    if (map < kFirstMap || map > kLastMap) return gcSetError(GL_INVALID_ENUM);
    ::PixelMap& m = context->pixelTransfer.maps[map - kFirstMap];
    auto* table = static_cast<uint32_t*>(context->ws.alloc(1, 4));
    if (table) {
        *table = 0;
        m.table = table;
    } else {
        // Out of memory is not reported: the shared entry reads the same, and IsOwnTable keeps it
        // from being freed later.
        m.table = const_cast<uint32_t*>(&kDefaultMapEntry);
    }
    m.size = 1;
}

// The tables are allocated once but filled again on each call, so this must be called again after
// a change to the colour scale or the index mask.
void pixBuildUbyteTables(GLContext* context) {
    PixelLookupTables& t = context->pixelDerived.tables;
    float** tables[5] = {&t.ubyteRed, &t.ubyteGreen, &t.ubyteBlue, &t.ubyteAlpha, &t.ubyteIndex};
    // ubyteRed stands for all five tables, which holds because they are either all present or all
    // null.
    if (!t.ubyteRed) {
        for (float** p : tables) *p = static_cast<float*>(context->ws.alloc(256, sizeof(float)));
        bool all = true;
        for (float** p : tables) all = all && *p;
        if (!all) {
            // No table rather than some: the byte writers then take the stages.
            for (float** p : tables) FreeTable(context, *p);
        }
    }
    if (t.ubyteRed) {
        float full[4];
        pixColorFullScale(context, full);
        const uint32_t mask = pixIndexMask(context);
        // Entry 255 comes to full scale, and entry 128 of a 255-unit component to about 128. Index
        // entries only drop the bits the buffer lacks: under a mask of 15, 37 becomes 5.
        for (int i = 0; i < 256; ++i) {
            const float v = static_cast<float>(i) * kByteToFloat;
            for (int k = 0; k < 4; ++k) (*tables[k])[i] = full[k] * v;
            t.ubyteIndex[i] = static_cast<float>(mask & static_cast<uint32_t>(i));
        }
    }
    // The modify tables are in colour-buffer units too, so a new full scale makes them stale.
    t.rgbaTablesValid = 0;
}

// Needs the pixel format record in place, as the read buffer and the byte tables are derived from
// it. Biases, shift, offset and switches are not written, so they must already be zero. Map
// pointers are overwritten without being freed, which makes this a call for a new context and not
// a way to reset one in use.
void pixInitPixelTransfer(GLContext* context) {
    PixelTransferState& t = context->pixelTransfer;
    t.redScale = t.greenScale = t.blueScale = t.alphaScale = t.depthScale = 1.0f;
    t.zoomX = t.zoomY = 1.0f;
    for (GLenum map = kFirstMap; map <= kLastMap; ++map) pixResetPixelMap(context, map);
    context->textures.pack.alignment = context->textures.unpack.alignment = 4;
    context->readBuffer = context->formatRecord.doubleBuffer ? GL_BACK : GL_FRONT;
    context->readBufferMode = context->readBuffer;
    pixBuildUbyteTables(context);
    pixInstallSpanProcs(context);
}

// Map sizes are left alone, so until the maps are set up again a user must test the table pointer
// and not just the size, as ThroughMap does.
void pixFreePixelMaps(GLContext* context) {
    for (::PixelMap& m : context->pixelTransfer.maps) {
        if (IsOwnTable(m.table)) context->ws.free(m.table);
        m.table = nullptr;
    }
    PixelLookupTables& t = context->pixelDerived.tables;
    for (float** p : {&t.ubyteRed, &t.ubyteGreen, &t.ubyteBlue, &t.ubyteAlpha, &t.ubyteIndex}) FreeTable(context, *p);
    if (t.modRed)
        for (float** p : {&t.modRed, &t.modGreen, &t.modBlue, &t.modAlpha}) FreeTable(context, *p);
    if (t.indexRed)
        for (float** p : {&t.indexRed, &t.indexGreen, &t.indexBlue, &t.indexAlpha}) FreeTable(context, *p);
    FreeTable(context, t.modIndex);
    // These may point into the tables just freed, so they are cleared with them.
    t.curIndex = t.curRed = t.curGreen = t.curBlue = t.curAlpha = nullptr;
    // Keeps a later transfer from taking the freed tables for built ones.
    t.rgbaTablesValid = t.indexTableValid = t.indexRgbaValid = 0;
}

// ---- the transfer entries ------------------------------------------------------

void pixPixelZoom(GLfloat xfactor, GLfloat yfactor) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // A factor with a fraction moves away from zero by half an epsilon, so
    // that the pixel centres it lands on do not sit exactly on a boundary.
    auto nudge = [](GLfloat f) -> GLfloat {
        // Whole factors, 1 and -1 among them, must stay exact so that unzoomed images keep their
        // one-to-one path.
        if (std::trunc(f) == f) return f;
        const long double e = kFloatEpsilon;
        const long double l = f;
        // Counts the factor in epsilons and adds half of one on the side away from zero: 0.5
        // becomes 0.5 + 2^-24, and -0.5 becomes -0.5 - 2^-24. The extended type keeps that half
        // from being lost in the large quotient.
        return static_cast<GLfloat>(f > 0.0f ? (l / e + 0.5L) * e : (l / e - 0.5L) * e);
    };
    c->pixelTransfer.zoomX = nudge(xfactor);
    c->pixelTransfer.zoomY = nudge(yfactor);
    MarkPixelChanged(c);
}

// Scales and biases are stored as given, without a clamp, so whatever uses them must cope with
// huge values and NaN. Shift and offset are rounded half away from zero: -2.5 becomes -3.
void pixPixelTransferf(GLenum pname, GLfloat param) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const TransferRow* row = nullptr;
    for (const TransferRow& r : kTransfers)
        if (r.pname == pname) row = &r;
    if (!row) return gcSetError(GL_INVALID_ENUM);
    PixelTransferState& t = c->pixelTransfer;
    switch (row->kind) {
        case TransferKind::Switch: t.*row->flag = param != 0.0f; break;  // NaN is not 0
        case TransferKind::Index: t.*row->count = RoundAway(param); break;
        case TransferKind::Value: t.*row->value = param; break;
        case TransferKind::None: break;
    }
    MarkPixelChanged(c);
}

// Goes through a float, so an index offset beyond 2^24 is rounded to the nearest one: 16777217 is
// stored as 16777216.
void pixPixelTransferi(GLenum pname, GLint param) { pixPixelTransferf(pname, static_cast<GLfloat>(param)); }

// The three entries differ only in the converter they hand to SetMap, so checks and table
// ownership are the same for all of them.
void pixPixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values) { SetMap(map, mapsize, values, StoreFloat); }
void pixPixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values) { SetMap(map, mapsize, values, StoreUint); }
void pixPixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values) {
    SetMap(map, mapsize, values, StoreUshort);
}

// readBuffer gets the name reduced to front, back or an auxiliary buffer, while readBufferMode
// keeps the name the caller gave. Each error returns before either is changed, so the old
// selection stays in force.
void pixReadBuffer(GLenum mode) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const PixelFormatRecord& f = c->formatRecord;
    switch (mode) {
        case GL_FRONT_LEFT:
        case GL_FRONT:
        case GL_LEFT:
            c->readBuffer = GL_FRONT;
            // Reading an off-screen front needs its storage now.
            if (c->drawable && icdEnsureDrawableBuffers(c->drawable) != 0) c->frontBuffer = c->drawable->front;
            break;
        case GL_BACK_LEFT:
        case GL_BACK:
            // A single-buffered format has no back buffer to select.
            if (!f.doubleBuffer) return gcSetError(GL_INVALID_OPERATION);
            c->readBuffer = GL_BACK;
            break;
        case GL_FRONT_RIGHT:
        case GL_BACK_RIGHT:
        case GL_RIGHT: return gcSetError(GL_INVALID_OPERATION);  // no stereo buffers
        default:
            if (mode < GL_AUX0 || mode > 0x04FF) return gcSetError(GL_INVALID_ENUM);
            // A name in the auxiliary range is a valid enum even when the format has fewer
            // buffers, hence the different error. With two buffers GL_AUX0 + 1 passes and GL_AUX0
            // + 2 is refused.
            if (static_cast<int64_t>(mode - GL_AUX0) >= f.auxBuffers) return gcSetError(GL_INVALID_OPERATION);
            c->readBuffer = mode;
            break;
    }
    c->readBufferMode = mode;
    gcMarkGeneralChange(c);
    // pixValidatePixelState picks the read record from readBuffer, so without this mark the next
    // read could still use the old buffer.
    MarkPixelChanged(c);
    gcMarkGroupInline(c, VALIDATE_BUFFERS);
}

// ---- the rectangle entries -------------------------------------------------------

bool pixCheckDrawPixelsArgs(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    return CheckArgs(width, height, format, type, context, false);
}

bool pixCheckReadPixelsArgs(GLContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type) {
    return CheckArgs(width, height, format, type, context, true);
}

// Arguments are checked before the raster position and the render mode, so a bad call raises its
// error even when nothing would be drawn.
void pixDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
    bool handedOff;
    Gl11Proc_DrawPixels own = nullptr;
    GLContext* c = Prologue<Gl11Proc_DrawPixels>(kSlot_DrawPixels, &pixDrawPixels, &handedOff, &own);
    if (handedOff) return own(width, height, format, type, pixels);
    if (!c || !pixCheckDrawPixelsArgs(c, width, height, format, type)) return;
    if (!RasterValid(c)) return;
    // Feedback mode records a token for the image and touches no pixels; the selection mode that
    // the next test catches does neither.
    if (c->gl.renderMode == GL_FEEDBACK) return swFeedbackDrawPixelToken(c, &c->rasterState.vertex);
    if (c->gl.renderMode != GL_RENDER) return;
    PixelTransferState& t = c->pixelTransfer;
    // Kept because the zoom is scaled in place for the worker, which reads it from the context.
    // The restore below must be reached on each path from here, so do not add a return between
    // them.
    const float zoomX = t.zoomX, zoomY = t.zoomY;
    if (gcDrawableSupersampled(c)) {
        // The image covers the same window area on the finer grid.
        t.zoomX *= c->drawable->scale[0];
        t.zoomY *= c->drawable->scale[1];
    }
    // No image (no pixel-unpack buffer can hold one): nothing is drawn.
    if (pixels && c->pixelProcs.drawPixelsProc) c->pixelProcs.drawPixelsProc(c, width, height, format, type, pixels, 0);
    // Puts the application's zoom back; otherwise a scale of 2 would double it again with each
    // draw.
    t.zoomX = zoomX;
    t.zoomY = zoomY;
}

// Unlike drawing and copying, reading depends on neither the raster position nor the render mode.
void pixReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels) {
    bool handedOff;
    Gl11Proc_ReadPixels own = nullptr;
    GLContext* c = Prologue<Gl11Proc_ReadPixels>(kSlot_ReadPixels, &pixReadPixels, &handedOff, &own);
    if (handedOff) return own(x, y, width, height, format, type, pixels);
    if (!c || !pixCheckReadPixelsArgs(c, width, height, format, type)) return;
    // Must come before the worker, which reads the buffer's contents.
    if (DrawsFront(c) && c->drawable) icdResolveDrawable(c->drawable);
    if (c->pixelProcs.readPixelsProc) c->pixelProcs.readPixelsProc(c, x, y, width, height, format, type, pixels);
}

// The source and destination are the same context, so the type alone decides the format, and the
// buffer it names must exist even though glDrawPixels accepts depths without one.
void pixCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
    bool handedOff;
    Gl11Proc_CopyPixels own = nullptr;
    GLContext* c = Prologue<Gl11Proc_CopyPixels>(kSlot_CopyPixels, &pixCopyPixels, &handedOff, &own);
    if (handedOff) return own(x, y, width, height, type);
    if (!c) return;
    if (width < 0 || height < 0) return gcSetError(GL_INVALID_VALUE);
    const PixelFormatRecord& f = c->formatRecord;
    GLenum format;
    switch (type) {
        // In colour-index mode the indices themselves are copied.
        case GL_COLOR: format = f.rgbaMode ? GL_RGBA : GL_COLOR_INDEX; break;
        case GL_DEPTH:
            if (!f.haveDepth) return gcSetError(GL_INVALID_OPERATION);
            format = GL_DEPTH_COMPONENT;
            break;
        case GL_STENCIL:
            if (!f.haveStencil) return gcSetError(GL_INVALID_OPERATION);
            format = GL_STENCIL_INDEX;
            break;
        default: return gcSetError(GL_INVALID_ENUM);
    }
    // Comes after the checks, so errors are raised even when the raster position is invalid.
    if (!RasterValid(c)) return;
    if (c->gl.renderMode == GL_FEEDBACK) return swFeedbackCopyPixelToken(c, &c->rasterState.vertex);
    if (c->gl.renderMode != GL_RENDER) return;
    if (DrawsFront(c) && c->drawable) icdResolveDrawable(c->drawable);
    // An overlay or underlay plane has no pixels of its own to copy.
    if (c->layerContext) return;
    // The worker takes the pixel format worked out above, not the GL_COLOR, GL_DEPTH or GL_STENCIL
    // the caller passed.
    if (c->pixelProcs.copyPixelsProc) c->pixelProcs.copyPixelsProc(c, x, y, width, height, format);
}

// For the three rectangle commands Prologue compares the cell with the function itself, so each
// must sit in the slot that its entry passes to Prologue; a wrong slot would hand the call to a
// function of another signature.
void pixFillPixelDispatch(DispatchTable& table) {
    table.cells[kSlot_PixelZoom] = dispCell(&pixPixelZoom);
    table.cells[kSlot_PixelTransferf] = dispCell(&pixPixelTransferf);
    table.cells[kSlot_PixelTransferi] = dispCell(&pixPixelTransferi);
    table.cells[kSlot_PixelMapfv] = dispCell(&pixPixelMapfv);
    table.cells[kSlot_PixelMapuiv] = dispCell(&pixPixelMapuiv);
    table.cells[kSlot_PixelMapusv] = dispCell(&pixPixelMapusv);
    table.cells[kSlot_ReadBuffer] = dispCell(&pixReadBuffer);
    table.cells[kSlot_CopyPixels] = dispCell(&pixCopyPixels);
    table.cells[kSlot_ReadPixels] = dispCell(&pixReadPixels);
    table.cells[kSlot_DrawPixels] = dispCell(&pixDrawPixels);
}
