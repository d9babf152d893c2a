/*
 * Shows a memory block through the overlay registers wherever the colour key is painted. Binding
 * asks the display controller first, records the block in the client's surfaceBinding, queues a
 * key fill on queue 0, then programs the registers and enables the overlay last. Repainting reuses
 * the recorded block, format and key. Unbinding searches the clients for the block's holder,
 * undoes the window and clears the record.
 */
#include "display/rqm/display_surface.h"

#include <initializer_list>

#include "display/rqm/engine_setup.h"
#include "display/rqm/heap.h"
#include "display/rqm/hwlock.h"
#include "display/rqm/queue.h"
#include "display/rqm/rqm_os.h"

namespace rqm {
namespace {

// Progress marks of a binding, set in this order after the matching register writes. Unbinding
// touches the registers only when kBoundWindow is set.
constexpr uint32_t kBoundRegisters = 0x1;
constexpr uint32_t kBoundWindow = 0x2;
constexpr uint32_t kBoundEnabled = 0x4;

constexpr uint32_t kRegOverlayControl = 0x420;
constexpr uint32_t kOverlayEnable = 1u << 30;
constexpr uint32_t kOverlayUpdate = 1u << 31;

// The controller's own format word for the surface.
uint32_t controllerFormat(uint32_t bpp) {
    switch (bpp) {
        case 15: return 7;
        case 16: return 6;
        case 32: return 8;
        default: return 0;
    }
}

// Families on which binding clears bits 5 to 7 of the overlay control word.
bool firstGroup(uint32_t family) {
    switch (family) {
        case 5: case 6: case 7: case 22: case 23: case 24: case 42: case 43: return true;
        default: return false;
    }
}

// One fill of the key over a rectangle of the surface, on queue 0.
void paintKey(RqmAdapter* adapter, const RqmDisplayBinding& bind, const RqmKeyRect& r) {
    RqmDevice* d = Device(adapter);
    RqmQueue* q = d ? d->queues[0] : nullptr;
    const RqmMemBlock* b = bind.block;
    // Empty or inverted rectangles are dropped because the unsigned width or height would wrap to
    // a huge fill.
    if (!q || !q->registers || !b || r.right <= r.left || r.bottom <= r.top) return;
    RqmQsAcquireLock(q);
    // The count reserved must match the six dwords written. Horizontal values take the high half:
    // a rectangle from (10, 20) to (110, 70) ends in 0x000A0014 and 0x00640032.
    uint32_t* c = RqmQsReserve(q, 6);
    *c++ = 0xC0049A00;
    *c++ = (bind.format[0] << 8) | 0x52F030D2;
    *c++ = RqmPitchOffsetWord(b->pitch, b->accessMode, b->gpu);
    *c++ = bind.colourKey;
    *c++ = (r.left << 16) | (r.top & 0xFFFF);
    *c++ = ((r.right - r.left) << 16) | ((r.bottom - r.top) & 0xFFFF);
    RqmQsCommit(nullptr, q, &c);
}

}  // namespace

// Each channel moves to the top of its 10-bit field for the low bound; the high bound fills the
// bits beneath with ones, so however a channel is widened to 10 bits it falls inside. At 16 bpp,
// key 0x07E0 gives low 0xFC000 and high 0x1FFFC1F. Other depths give 0 for both.
void RqmColourKeyBounds(uint32_t bpp, uint32_t k, uint32_t* low, uint32_t* high) {
    switch (bpp) {
        case 15:
            *low = (((((k & 0x7C00) << 5) | (k & 0x3E0)) << 5) | (k & 0x1F)) << 5;
            *high = *low | 0x1F07C1F;
            return;
        case 16:
            *low = (((((k & 0xF800) << 5) | (k & 0x7E0)) << 4) | (k & 0x1F)) << 5;
            *high = *low | 0x1F03C1F;
            return;
        case 32:
            *low = (((((k & 0xFF0000) << 2) | (k & 0xFF00)) << 2) | (k & 0xFF)) << 2;
            *high = *low | 0x300C03;
            return;
        default: *low = *high = 0;
    }
}

uint32_t RqmBindDisplaySurface(RqmAdapter* adapter, RqmMemClient* client, RqmMemBlock* b, uint32_t key) {
    RqmMemState* state = MemState(adapter);
    if (!state || !client || !b) return 0;
    // The window registers are programmed from the client's primary: a
    // client without one has no window to show the surface in, and the
    // empty rectangle would wrap to all-ones extents.
    const uint32_t* desc = client->primaryDesc;
    if (desc[2] <= desc[0] || desc[3] <= desc[1]) return 0;
    uint32_t command[3] = {b->pitch, b->alignedHeight, controllerFormat(b->bpp)};
    if (!RqmIoctl(client->deviceHandles, kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND, command, sizeof command, nullptr, 0))
        return 0;
    // Recorded after the controller has accepted, so a refusal leaves an earlier binding as it
    // was. The whole record is replaced, flags included, so each bind writes the fixed registers
    // again.
    RqmDisplayBinding& bind = client->surfaceBinding;
    uint32_t format = RqmColourFormatCode(b->bpp);
    bind = {b, 0, key, {format, format}};
    paintKey(adapter, bind, {0, 0, b->width, b->height});

    volatile uint32_t* w = state->registerWindows[0];
    // Without mapped registers the surface still counts as bound; with no flags set, unbinding
    // later skips the registers but still clears the controller.
    if (!w) return 1;
    const uint32_t localBase = adapter->pools[kKindLocal].blockChipAddress;
    if (!(bind.flags & kBoundRegisters)) {
        uint32_t low = 0, high = 0;
        RqmColourKeyBounds(b->bpp, key, &low, &high);
        struct Write {
            uint32_t reg, value;
        };
        // The surface start is an offset from the local memory base with its low four bits
        // dropped. Register 0x470 is read while the list is built, before the first write, and
        // keeps its other bits.
        const Write writes[] = {
            {0x43C, localBase},         {0x440, (b->gpu - localBase) & 0x7FFFFF0},
            {0x460, b->pitch & 0xFFFF0}, {0x470, (RqmReadRegister(w, 0x470) | 0x200) & ~0x130u},
            {0x4A0, 15},                {0x4F4, 3},
            {0x4E4, low},               {0x4E8, high},
            {0x424, 0x100000},          {0x428, 0x280002},
            {0x42C, 0x280002},          {0x480, 0x10001000},
            {0x484, 0x101},             {0x488, 0x30080000},
            {0x48C, 0x30080000},
        };
        for (const Write& x : writes) RqmWriteRegister(w, x.reg, x.value);
        bind.flags |= kBoundRegisters;
    }
    // The second corner is written as it stands, but extents are one less than the size: for 1024
    // by 768, 0x404 gets 0x03000400, 0x430 gets 0x02FF0FFF and the three width registers get 1023.
    const uint32_t left = desc[0], top = desc[1], right = desc[2], bottom = desc[3];
    RqmWriteRegister(w, 0x400, (top << 16) | left);
    RqmWriteRegister(w, 0x404, (bottom << 16) | right);
    RqmWriteRegister(w, 0x430, ((bottom - top - 1) << 16) | 0xFFF);
    RqmWriteRegister(w, 0x434, ((bottom - top - 1) << 16) | 0xFFF);
    for (uint32_t reg : {0x494u, 0x498u, 0x49Cu}) RqmWriteRegister(w, reg, right - (left + 1));
    // The mask clears bits 8 to 11 for the new format code, bit 24, which is set again here, and
    // the update bit 31; the rest of the register is kept.
    uint32_t control = (((format & 0x7EFFFF) | 0x10000) << 8) | (RqmReadRegister(w, kRegOverlayControl) & 0x7EFFF0FF);
    RqmDevice* d = Device(adapter);
    if (d && firstGroup(d->chipFamily)) control &= ~0xE0u;
    control = client->key == 2 ? control | 0x4000 : control & ~0x4000u;
    control |= 0xC;
    RqmWriteRegister(w, kRegOverlayControl, control);
    bind.flags |= kBoundWindow;
    // Enabling is a separate write, made once the window, format and key bounds are in place.
    RqmWriteRegister(w, kRegOverlayControl, RqmReadRegister(w, kRegOverlayControl) | kOverlayEnable);
    bind.flags |= kBoundEnabled;
    return 1;
}

void RqmUnbindDisplaySurface(RqmAdapter* adapter, RqmMemClient*, RqmMemBlock* b) {
    RqmMemState* state = MemState(adapter);
    if (!state || !b) return;
    // The block may be freed through a client other than the one it is bound to.
    RqmMemClient* holder = nullptr;
    // A block no client has bound ends the call without effect, so freeing an ordinary block may
    // come through here.
    for (RqmMemClient* c = state->clients; c; c = c->next)
        if (c->surfaceBinding.block == b) holder = c;
    if (!holder) return;
    RqmDisplayBinding& bind = holder->surfaceBinding;
    volatile uint32_t* w = state->registerWindows[0];
    if (w && (bind.flags & kBoundWindow)) {
        // The overlay is switched off before its window is zeroed, and the update bit follows once
        // both are written.
        RqmWriteRegister(w, kRegOverlayControl, RqmReadRegister(w, kRegOverlayControl) & ~kOverlayEnable);
        bind.flags &= ~(kBoundEnabled | kBoundWindow);
        RqmWriteRegister(w, 0x400, 0);
        RqmWriteRegister(w, 0x404, 0);
        RqmWriteRegister(w, kRegOverlayControl, RqmReadRegister(w, kRegOverlayControl) | kOverlayUpdate);
    }
    // The controller that shows the surface is the holder's, whichever
    // client frees the block.
    RqmIoctl(holder->deviceHandles, kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE, nullptr, 0, nullptr, 0);
    // Forgetting the block keeps later repaints from filling memory that may have been freed.
    bind = {};
}

// Does nothing when the display has no active client or that client has no bound block. Each
// rectangle is a separate fill under its own lock acquisition.
void RqmRepaintColourKey(RqmAdapter* adapter, uint32_t key, const RqmKeyRect* rects, uint32_t count) {
    RqmMemClient* c = RqmFindActiveClient(adapter, key);
    if (!c || !c->surfaceBinding.block) return;
    for (uint32_t i = 0; i < count; ++i) paintKey(adapter, c->surfaceBinding, rects[i]);
}

}  // namespace rqm
