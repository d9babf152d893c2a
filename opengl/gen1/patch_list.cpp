/*
 * Keeps a list of command words whose values depend on the window's place or the draw surface, and
 * rewrites those words when a pass is about to use them. Code that emits such a word logs its kind
 * and address with gen1LogPatch; gen1ApplyWindowPatches later walks the list, with mode 1 taking
 * the main pass and other modes the second. Records are plain pointers into command memory, so
 * they hold good only while those words stay where they are, and gen1ResetPatchList drops them. A
 * second, held list can be swapped in to collect the records of a side buffer.
 */
#include "opengl/gen1/patch_list.h"

#include <algorithm>
#include <cstring>

#include "opengl/shell/command_buffer.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"
#include "platform/user/window.h"

namespace {

// Null when no draw buffer is bound; callers then leave surface-dependent words as they were
// emitted.
const DrawableBuffer* DrawSurface(const GLContext* context) {
    return context->swr.draw ? context->swr.draw->head.surface : nullptr;
}

// The bits are copied with memcpy because reading a float through an integer pointer is undefined
// behaviour.
uint32_t FloatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float BitsFloat(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The draw surface's size; a window drawn on the screen itself has the
// screen's.
void SurfaceSize(const GLContext* context, int64_t* width, int64_t* height) {
    const DrawableBuffer* surface = DrawSurface(context);
    const DrawableRecord* record = context->drawable ? context->drawable->owner : nullptr;
    // Sizes of zero are passed over, so the result falls back from the surface to the screen and
    // then to the viewport limits.
    if (surface && surface->width > 0 && surface->height > 0) {
        *width = surface->width;
        *height = surface->height;
    } else if (record && record->screenWidth && record->screenHeight) {
        *width = record->screenWidth;
        *height = record->screenHeight;
    } else {
        *width = context->limits.maxViewportWidth;
        *height = context->limits.maxViewportHeight;
    }
}

// The window's screen origin and client bottom; (0, 0, 0) when the window
// cannot be asked.
struct WindowPlace {
    int32_t x = 0, y = 0, bottom = 0;
    // Set once the window has been asked, whether or not it answered.
    bool known = false;
};

void QueryWindow(const GLContext* context, WindowPlace* place) {
    if (place->known) return;
    // Marked before the calls that can fail: a window that gives no answer keeps its zeros and is
    // not asked again. The records of one pass thus share one place, even if the window moves
    // meanwhile.
    place->known = true;
    const DrawableRecord* record = context->drawable ? context->drawable->owner : nullptr;
    if (!record || !record->window) return;
    RECT client{};
    POINT origin{0, 0};
    if (GetClientRect(record->window, &client)) place->bottom = client.bottom;
    if (ClientToScreen(record->window, &origin)) {
        place->x = origin.x;
        place->y = origin.y;
    }
}

uint32_t Field(uint32_t word, uint32_t shift, uint32_t bits) { return (word >> shift) & ((1u << bits) - 1); }
// The value is cut to the field's width, so a negative number is stored in two's complement and
// neighbouring fields are untouched: -5 in a 12-bit field becomes 0xFFB. The width must stay below
// 32 for the mask's shift.
uint32_t SetField(uint32_t word, uint32_t shift, uint32_t bits, uint32_t value) {
    const uint32_t mask = ((1u << bits) - 1) << shift;
    return (word & ~mask) | ((value << shift) & mask);
}

// A first corner moved by the origin: below 1 becomes 0.
uint32_t MoveLow(uint32_t field, int32_t by) {
    // Summed in 64 bits so that a negative origin gives a negative sum instead of wrapping: field
    // 10 moved by -30 is -20 and becomes 0.
    const int64_t sum = int64_t{field} + by;
    return sum < 1 ? 0 : static_cast<uint32_t>(sum);
}
// A far corner moved by the origin, kept inside `limit`.
uint32_t MoveHigh(uint32_t field, int32_t by, int64_t limit) {
    // The far corner is inclusive, so the largest value is limit - 1: 700 moved by 400 against a
    // limit of 1024 gives 1023.
    const int64_t sum = int64_t{field} + by;
    return static_cast<uint32_t>(sum >= limit ? limit - 1 : (sum < 0 ? 0 : sum));
}

// Kind 4, on screen: two words of two 14-bit fields.
void PatchRectangle(uint32_t* w, const WindowPlace& p, int64_t width, int64_t height) {
    w[0] = SetField(w[0], 0, 14, MoveLow(Field(w[0], 0, 14), p.x));
    w[0] = SetField(w[0], 16, 14, MoveLow(Field(w[0], 16, 14), p.y));
    // Here the far corner may equal the surface size, unlike the clip rectangle's: 900 moved by
    // 200 on a width of 1024 gives 1024, not 1023.
    const int64_t x = int64_t{Field(w[1], 0, 14)} + p.x, y = int64_t{Field(w[1], 16, 14)} + p.y;
    w[1] = SetField(w[1], 0, 14, static_cast<uint32_t>(x >= width ? width : x));
    w[1] = SetField(w[1], 16, 14, static_cast<uint32_t>(y >= height ? height : y));
}

// Kind 6, on screen: top-left in word 1, bottom-right in word 3, 11-bit fields.
void PatchClipRect(uint32_t* w, const WindowPlace& p, int64_t widthLimit, int64_t heightLimit) {
    // An empty box (far corner before the near one) stays empty: moved and
    // held to the screen, its corners could meet on the screen's edge.
    if (Field(w[3], 0, 11) < Field(w[1], 0, 11) || Field(w[3], 16, 11) < Field(w[1], 16, 11)) return;
    // A box moved wholly off the limits has no pixel to pass: held to the
    // edge, both corners would land on it and pass that column or row.
    // It becomes the empty box.
    const int64_t nearX = int64_t{Field(w[1], 0, 11)} + p.x, nearY = int64_t{Field(w[1], 16, 11)} + p.y;
    const int64_t farX = int64_t{Field(w[3], 0, 11)} + p.x, farY = int64_t{Field(w[3], 16, 11)} + p.y;
    // Tested on the unclamped sums, since clamping would hide that the box is gone. A box from 0
    // to 99 moved by -200 has its far edge at -101 and is emptied.
    if (nearX >= widthLimit || nearY >= heightLimit || farX < 0 || farY < 0) {
        // Near corner (1, 1) with far corner (0, 0) is the empty box: far lies before near on both
        // axes.
        w[1] = SetField(SetField(w[1], 0, 11, 1), 16, 11, 1);
        w[3] = SetField(SetField(w[3], 0, 11, 0), 16, 11, 0);
        return;
    }
    const uint32_t x = MoveLow(Field(w[1], 0, 11), p.x), y = MoveLow(Field(w[1], 16, 11), p.y);
    w[1] = SetField(SetField(w[1], 0, 11, x), 16, 11, y);
    // The far sum is known not to be negative here, so MoveHigh can only pull it down to the
    // limit.
    w[3] = SetField(w[3], 0, 11, MoveHigh(Field(w[3], 0, 11), p.x, widthLimit));
    w[3] = SetField(w[3], 16, 11, MoveHigh(Field(w[3], 16, 11), p.y, heightLimit));
}

void AddFloat(uint32_t* word, int32_t by) { *word = FloatBits(BitsFloat(*word) + static_cast<float>(by)); }

void PatchStipple(uint32_t* w, uint32_t xField, uint32_t yField) {
    // The pattern repeats every 32 pixels, so five bits per axis are enough: a window at x = 100
    // passes -100, which is stored as 28.
    w[1] = SetField(SetField(w[1], 0, 5, xField & 31), 8, 5, yField & 31);
}

void PatchWindowOffset(uint32_t* w, const WindowPlace& p) {
    // The origin is stored negated in 12 bits: x = 100 becomes 0xF9C. The fields are replaced
    // rather than added to, so patching the same word twice gives the same result.
    w[1] = SetField(SetField(w[1], 0, 12, static_cast<uint32_t>(-p.x)), 16, 12, static_cast<uint32_t>(-p.y));
}

void PatchGen2Position(uint32_t* w, const WindowPlace& p) {
    AddFloat(&w[1], p.x);
    AddFloat(&w[3], p.y);
    // These two fields move against the position and wrap within their five bits: 3 with a window
    // at x = 10 gives -7, stored as 25.
    w[5] = SetField(w[5], 0, 5, Field(w[5], 0, 5) - static_cast<uint32_t>(p.x));
    w[5] = SetField(w[5], 5, 5, Field(w[5], 5, 5) - static_cast<uint32_t>(p.y));
}

void PatchCoordinatePair(uint32_t* w, const WindowPlace& p) {
    // x lies in the high half and y in the low half. Each is summed apart so that a carry out of y
    // cannot reach x: a low half of 0xFFFE moved by 3 becomes 1.
    const uint32_t high = (*w >> 16) + static_cast<uint32_t>(p.x);
    const uint32_t low = (*w & 0xFFFF) + static_cast<uint32_t>(p.y);
    *w = (high << 16) | (low & 0xFFFF);
}

void ApplyMainPass(GLContext* context, bool onScreen, WindowPlace& place, int64_t widthLimit, int64_t heightLimit,
                   int64_t surfaceWidth, int64_t surfaceHeight) {
    Gen1Backend* b = gen1Backend(context);
    for (WindowPatchRecord* r = b->patchListStart; r < b->patchListCursor; ++r) {
        uint32_t* w = r->word;
        switch (r->kind) {
        case patch::kCoordinatePair:
            // Off the screen, mode 1 has not asked the window beforehand, so the kinds that need
            // the place in either case ask here. Further calls return at once.
            QueryWindow(context, &place);
            PatchCoordinatePair(w, place);
            break;
        case patch::kRectangle:
            // Off the screen the rectangle keeps its window-relative corners in this pass;
            // ApplySecondPass adds the origin to it instead. Viewport, clip rectangle and
            // kGen2Position are split between the passes in the same way.
            if (onScreen) PatchRectangle(w, place, surfaceWidth, surfaceHeight);
            break;
        case patch::kViewport:
            if (onScreen) {
                // The record points at the x centre, so the y centre is two words on, past the y
                // scale.
                AddFloat(&w[0], place.x);
                AddFloat(&w[2], place.y);
            }
            break;
        case patch::kClipRect:
            if (onScreen) PatchClipRect(w, place, widthLimit, heightLimit);
            break;
        case patch::kStipple:
            QueryWindow(context, &place);
            // The XOR turns the row count round, which modulo 32 equals -(bottom + y), the value
            // the second pass uses off the screen. With bottom 200 and y 40, 239 ^ 31 is 240,
            // stored as 16, and -240 is stored as 16 as well.
            if (onScreen)
                PatchStipple(w, static_cast<uint32_t>(-place.x),
                             static_cast<uint32_t>(place.bottom + place.y - 1) ^ 31u);
            else
                PatchStipple(w, 0, static_cast<uint32_t>(-place.bottom));
            break;
        case patch::kWindowOffset:
            if (onScreen) PatchWindowOffset(w, place);
            break;
        case patch::kGen2Position:
            if (onScreen) PatchGen2Position(w, place);
            break;
        default:
            break;
        }
    }
}

void ApplySecondPass(GLContext* context, bool onScreen, WindowPlace& place) {
    Gen1Backend* b = gen1Backend(context);
    CommandBuffer& cb = context->cb;
    const DrawableBuffer* surface = DrawSurface(context);
    for (WindowPatchRecord* r = b->patchListStart; r < b->patchListCursor; ++r) {
        uint32_t* w = r->word;
        // The words were copied out of the shadow area before the first pass
        // went: the second one rewrites the copy the chip reads.
        if (cb.shadowActive && cb.shadowTarget && r->word >= cb.start && r->word < cb.end)
            w = reinterpret_cast<uint32_t*>(cb.shadowTarget) + (r->word - cb.start);
        switch (r->kind) {
        case patch::kColorOffset:
            // The low four bits of the word are kept, and the offset's own low four bits are
            // masked off to make room for them.
            if (surface) w[0] = (surface->gpuOffset & ~0xFu) | (w[0] & 0xF);
            break;
        case patch::kColorPitch:
            if (surface) {
                // The pitch goes in as units of 8 bytes at bit 3, which leaves its bits in their
                // own places: 4096 >> 3 is 512, and 512 << 3 is 4096 again.
                w[0] = SetField(w[0], 3, 10, static_cast<uint32_t>(surface->pitchBytes) >> 3);
                w[0] = SetField(w[0], 16, 2, static_cast<uint32_t>(surface->tiling) & 3);
            }
            break;
        case patch::kBlitDestination:
            if (surface) {
                w[0] = surface->gpuOffset;
                // The pitch is given in bytes here: 1024 pixels of 4 bytes give 4096.
                w[1] = SetField(w[1], 0, 14,
                                static_cast<uint32_t>(surface->pitchPixels * surface->bytesPerPixel));
            }
            break;
        case patch::kCoordinatePair:
            PatchCoordinatePair(w, place);
            break;
        case patch::kRectangle:
            // On the screen the main pass is the one that adds the origin, so adding it here as
            // well would move the corners twice.
            if (!onScreen)
                for (int i = 0; i < 2; ++i) {
                    w[i] = SetField(w[i], 0, 14, Field(w[i], 0, 14) + static_cast<uint32_t>(place.x));
                    w[i] = SetField(w[i], 16, 14, Field(w[i], 16, 14) + static_cast<uint32_t>(place.y));
                }
            break;
        case patch::kViewport:
            if (!onScreen) {
                AddFloat(&w[0], place.x);
                AddFloat(&w[2], place.y);
            }
            break;
        case patch::kClipRect:
            if (!onScreen)
                for (int i : {1, 3}) {
                    // Words 0 and 2 are the register headers that hwEmitClipRect wrote; the
                    // corners are in words 1 and 3.
                    w[i] = SetField(w[i], 0, 11, Field(w[i], 0, 11) + static_cast<uint32_t>(place.x));
                    w[i] = SetField(w[i], 16, 11, Field(w[i], 16, 11) + static_cast<uint32_t>(place.y));
                }
            break;
        case patch::kStipple:
            // The reverse of the main pass: the window-relative phase is used on the screen and
            // the screen-relative one off it.
            if (onScreen)
                PatchStipple(w, 0, static_cast<uint32_t>(-place.bottom));
            else
                PatchStipple(w, static_cast<uint32_t>(-place.x), static_cast<uint32_t>(-(place.y + place.bottom)));
            break;
        case patch::kWindowOffset:
            if (onScreen) PatchWindowOffset(w, place);
            break;
        case patch::kGen2Position:
            if (!onScreen) PatchGen2Position(w, place);
            break;
        default:
            break;
        }
    }
}

}  // namespace

bool gen1AllocatePatchList(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    b->patchListStart =
        static_cast<WindowPatchRecord*>(context->ws.allocZeroed(kPatchListRecords * sizeof(WindowPatchRecord)));
    // If the allocation fails both pointers are null, and logging and patching then do nothing.
    b->patchListCursor = b->patchListStart;
    return b->patchListStart != nullptr;
}

void gen1FreePatchList(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    // Frees both lists whichever is live at the moment, and the nulls below make a repeated call
    // harmless.
    if (b->patchListStart) context->ws.free(b->patchListStart);
    if (b->heldPatchStart) context->ws.free(b->heldPatchStart);
    b->patchListStart = b->patchListCursor = nullptr;
    b->heldPatchStart = b->heldPatchCursor = nullptr;
}

namespace {

void SwapPatchLists(Gen1Backend* b) {
    std::swap(b->patchListStart, b->heldPatchStart);
    std::swap(b->patchListCursor, b->heldPatchCursor);
}

}  // namespace

void gen1BeginDeferredPatches(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    if (!b->heldPatchStart) {
        // Without a second list the side buffer's words go unlogged (drawn
        // where the window was) rather than lose the main stream's records.
        b->heldPatchStart =
            static_cast<WindowPatchRecord*>(context->ws.allocZeroed(kPatchListRecords * sizeof(WindowPatchRecord)));
        b->heldPatchCursor = b->heldPatchStart;
    }
    // From here gen1LogPatch fills the held list. Begin and end have to pair up: a second begin
    // without an end would swap the main list back in.
    SwapPatchLists(b);
}

// The main list is live again, and the held one keeps the side buffer's records for
// gen1DeferredPatchesAppended.
void gen1EndDeferredPatches(GLContext* context) { SwapPatchLists(gen1Backend(context)); }

void gen1DeferredPatchesAppended(GLContext* context, const uint32_t* from, uint32_t words, uint32_t* to) {
    Gen1Backend* b = gen1Backend(context);
    // Call this after gen1EndDeferredPatches, since gen1LogPatch adds to the live list. A record
    // at from + 10 is logged again at to + 10; records outside the copied range, or all of them
    // when `to` is null, are dropped when the held list is emptied.
    if (!b->heldPatchStart) return;
    if (to)
        for (const WindowPatchRecord* r = b->heldPatchStart; r < b->heldPatchCursor; ++r)
            if (r->word >= from && r->word < from + words) gen1LogPatch(context, r->kind, to + (r->word - from));
    b->heldPatchCursor = b->heldPatchStart;
}

void gen1ResetPatchList(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    // The memory is kept for the next buffer; only the records are forgotten.
    b->patchListCursor = b->patchListStart;
}

void gen1ResetPatchListProc(GLContext* context, uint32_t) { gen1ResetPatchList(context); }

void gen1ApplyWindowPatchesProc(GLContext* context, uint32_t mode, uint32_t, uint32_t) {
    gen1ApplyWindowPatches(context, mode);
}

bool gen1DrawableOnScreen(const GLContext* context) {
    const DrawableRecord* r = context->drawable ? context->drawable->owner : nullptr;
    if (!r || r->dcKind != kDcWindow) return false;
    const bool firstDisplay = (r->monitorMask & 1) != 0, secondDisplay = (r->monitorMask & 2) != 0;
    // A mask naming neither display counts as the first one: masks 0, 1 and 3 pass and 2 does not.
    // A full-screen drawable is not treated as on screen.
    return (firstDisplay || !secondDisplay) && !r->fullScreen;
}

bool gen1PatchesClipWords(const GLContext* context) {
    // The cast only satisfies gen1Backend's parameter type; nothing is written through it.
    return gen1Backend(const_cast<GLContext*>(context))->alwaysPatch || gen1DrawableOnScreen(context);
}

uint32_t gen1ApplyWindowPatches(GLContext* context, uint32_t mode) {
    Gen1Backend* b = gen1Backend(context);
    if (!b->patchListStart || b->patchListCursor == b->patchListStart) return 0;
    const bool onScreen = gen1DrawableOnScreen(context);
    WindowPlace place;
    // The second pass reads the place without asking for it, so mode 0 has to ask up front.
    if (mode == 0 || onScreen) QueryWindow(context, &place);
    int64_t surfaceWidth = 0, surfaceHeight = 0;
    SurfaceSize(context, &surfaceWidth, &surfaceHeight);
    // Clip rectangles are held to the smaller of the viewport limit and the surface, while plain
    // rectangles use the surface size alone.
    const int64_t widthLimit = std::min<int64_t>(context->limits.maxViewportWidth, surfaceWidth);
    const int64_t heightLimit = std::min<int64_t>(context->limits.maxViewportHeight, surfaceHeight);
    if (mode == 1)
        ApplyMainPass(context, onScreen, place, widthLimit, heightLimit, surfaceWidth, surfaceHeight);
    else
        ApplySecondPass(context, onScreen, place);
    return 0;
}

void gen1ReserveCommandSpace(GLContext* context, uint32_t words, uint32_t patches) {
    Gen1Backend* b = gen1Backend(context);
    CommandBuffer& cb = context->cb;
    // Evaluated afresh on each round, because a flush changes the cursor and may change the list.
    // The room can still be short when the loop ends, which is why callers test the cursor
    // themselves.
    auto short_ = [&] {
        const bool commandShort = !cb.cursor || cb.end - cb.cursor < static_cast<ptrdiff_t>(words);
        const bool listShort =
            b->patchListStart && b->patchListStart + kPatchListRecords - b->patchListCursor < patches;
        return commandShort || listShort;
    };
    // A flush starts the buffer with the full state, which logs records of
    // its own; one more flush can only follow a full state that itself ran short.
    for (int i = 0; i < 2 && short_(); ++i) icdFlushCommandBuffer(context);
}

void gen1WriteRegister(GLContext* context, uint32_t reg, uint32_t value) {
    gen1ReserveCommandSpace(context, 2, 0);
    // Without a command buffer the write is dropped silently.
    if (!context->cb.cursor) return;
    context->cb.cursor[0] = gen1Header(reg, 1);
    context->cb.cursor[1] = value;
    context->cb.cursor += 2;
}

void gen1LogPatch(GLContext* context, uint32_t kind, uint32_t* word) {
    Gen1Backend* b = gen1Backend(context);
    // A full list drops the record, and its word then keeps the value it was emitted with.
    // Reserving with the right `patches` count beforehand avoids this.
    if (!b->patchListStart || b->patchListCursor >= b->patchListStart + kPatchListRecords) return;
    *b->patchListCursor++ = {kind, word};
}

uint32_t* hwEmitViewport(GLContext* context, uint32_t* out) {
    const ViewportState& v = context->view;
    out[0] = gen1Header(gen1reg::kViewport, 6);
    out[1] = FloatBits(v.viewportScale[0]);
    out[2] = FloatBits(v.viewportCenterUnbiased[0]);
    // x and y take the unbiased centre, while z below takes the plain one.
    out[3] = FloatBits(v.viewportScale[1]);
    out[4] = FloatBits(v.viewportCenterUnbiased[1]);
    out[5] = FloatBits(v.viewportScale[2]);
    out[6] = FloatBits(v.viewportCenter[2]);
    const DrawableRecord* r = context->drawable ? context->drawable->owner : nullptr;
    // Logged at the x centre, so the kind's words 0 and 2 are out[2] and out[4].
    if (gen1Backend(context)->alwaysPatch || (gen1DrawableOnScreen(context) && r && !r->fullScreen))
        gen1LogPatch(context, patch::kViewport, out + 2);
    return out + 7;
}

uint32_t* hwEmitClipRect(GLContext* context, uint32_t* out) {
    const RegisterShadow& s = gen1Backend(context)->shadow;
    out[0] = gen1reg::kScissorMin;
    out[1] = s.scissorMin;
    out[2] = gen1reg::kScissorMax;
    out[3] = s.scissorMax;
    // The record points at the first header, which puts the corners at its words 1 and 3.
    if (gen1PatchesClipWords(context)) gen1LogPatch(context, patch::kClipRect, out);
    return out + 4;
}

uint32_t* hwEmitPolygonStipple(GLContext* context, uint32_t* out) {
    const RegisterShadow& s = gen1Backend(context)->shadow;
    out[0] = gen1Header(gen1reg::kStippleControl, 2);
    out[1] = s.stippleControl[0];
    out[2] = s.stippleControl[1];
    // Logged without a test for the screen, since both passes set a phase in either case.
    // PatchStipple changes word 1 of the record, which is out[2].
    gen1LogPatch(context, patch::kStipple, out + 1);
    // Count field 31 with bit 15: the 32 rows go to the one row register.
    out[3] = (31u << 16) | 0x8000 | gen1reg::kStippleRows;
    std::memcpy(out + 4, s.stippleRows, sizeof s.stippleRows);
    return out + 36;
}

uint32_t* hwEmitWindowOffset(GLContext* context, uint32_t* out) {
    out[0] = gen1reg::kWindowOffset;
    // Zero is the value an off-screen drawable keeps; on the screen the passes write the negated
    // origin over it.
    out[1] = 0;
    gen1LogPatch(context, patch::kWindowOffset, out);
    return out + 2;
}
