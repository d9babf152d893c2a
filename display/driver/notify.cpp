// Client notification slots. The slots' call-backs and buffers are the
// kernel client's own addresses: a call-back is called through the kernel's
// routine table (an address naming no routine calls nothing), and a buffer
// is written only while its pages are committed, so a client that freed its
// buffer without removing its slot loses the data, not the driver.
#include "display/driver/notify.h"

#include <cstring>

#include "display/driver/display_settings.h"
#include "display/driver/offscreen.h"
#include "include/display_services.h"
#include "include/vsl_escape.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/routines.h"

namespace hlxq {

namespace {

using namespace dsvc;

// Clients register through ulAddNotifySlot, which stores call-back, mask and buffers in the PDEV's
// slot table and answers at once with the current state. vNotifyClients later matches an event
// against the masks, prepares the data once, copies it into the buffers of the matching slots and
// then calls them back. The surface-enable pair at the end works on the record two heads share:
// bCheckSavedDisplayState runs before the mode set and may clear its mode-change word, and
// vNotifySurfaceEnabled afterwards picks the event from what is left of that word.
constexpr uint32_t kDescriptionBytes = kControllerDescriptionWords * 4;
constexpr uint32_t kEventBlockBytes = 32;
constexpr uint32_t kUnpreparedBytes = 16;
constexpr uint32_t kNotifyAddFlag = 0x2;
constexpr uint32_t kStatusSpanning = 0x30000;
constexpr uint32_t kVslListsDisplays = 0x4;

// Address 0 stands for "no buffer" and fails here, so callers need no null test of their own.
bool writable(uint32_t address, uint32_t bytes) {
    return address && lowmem::IsCommitted(Ulong32ToPtr<void>(address), bytes, lowmem::Access::Write);
}

// The buffer's own size word, or 0 when the buffer cannot be read.
uint32_t sizeWord(uint32_t address) {
    if (!address || !lowmem::IsCommitted(Ulong32ToPtr<void>(address), 4)) return 0;
    uint32_t v;
    // The word is copied out because a client's buffer need not be aligned.
    std::memcpy(&v, Ulong32ToPtr<void>(address), 4);
    return v;
}

// The check is repeated at each copy because the pages accepted at registration may be gone by
// now. A failed check skips the copy silently, and the call-back still runs.
void copyInto(uint32_t address, const void* data, uint32_t bytes) {
    if (writable(address, bytes)) std::memcpy(Ulong32ToPtr<void>(address), data, bytes);
}

// The reply's first word must carry its size before the call, so the buffer is cleared and stamped
// here; `bytes` has to be at least 4. True means the miniport returned 0.
bool vslQuery(PDEV* pdev, uint32_t function, uint32_t index, uint32_t* reply, uint32_t bytes) {
    uint32_t request[4] = {sizeof(vslesc::VslEscapeHeader), function, index, InstanceFlag(pdev)};
    std::memset(reply, 0, bytes);
    reply[0] = bytes;
    return Ioctl(pdev->hDriver, kvl::IOCTL_KVL_VSL_ESCAPE, request, sizeof(request), reply, bytes) == 0;
}

// The five words after the two state words stay zero, which fills the block to its 32 bytes.
void clientEventBlock(const PDEV* pdev, uint32_t block[8]) {
    std::memset(block, 0, kEventBlockBytes);
    block[0] = kEventBlockBytes;
    block[1] = pdev->ClientState[0];
    block[2] = pdev->ClientState[1];
}

// No size word is written here: it comes with the copied state, whose first word ulAddNotifySlot
// sets to 32 when a client registers for this event.
void overlayTvBlock(const PDEV* pdev, uint32_t block[8]) {
    std::memset(block, 0, kEventBlockBytes);
    std::memcpy(block, pdev->OverlayTvState, sizeof(pdev->OverlayTvState));
}

// The record lives on this stack frame, so a call-back must copy what it wants to keep. The
// client's context goes back unchanged, and the reserved words are zero.
void deliver(const ClientNotifySlot& slot, uint32_t events, uint32_t buffer, uint32_t descriptionBuffer) {
    NotifyRecord r{};
    r.size = sizeof(r);
    r.events = events;
    r.buffer = buffer;
    r.descriptionBuffer = descriptionBuffer;
    r.context = slot.context;
    kern::KeCallRoutine(slot.callback, &r);
}

// The payload's buffer checks for the slot's mask: 0 when they pass.
uint32_t checkBuffers(uint32_t mask, uint32_t buffer, uint32_t bufferB) {
    // The first four bytes must be writable before the size word means anything, hence two
    // different errors. A committed buffer whose size word says 64 fails a 96-byte description
    // with kBadInputSize, while address 0 gives kNoInput.
    auto check = [](uint32_t address, uint32_t bytes) -> uint32_t {
        if (!writable(address, 4)) return kNoInput;
        return sizeWord(address) < bytes || !writable(address, bytes) ? kBadInputSize : 0;
    };
    // One request has one main buffer, so groups that each need their own cannot be joined: mask
    // 0x4080 is not served. A client wanting both sends two requests, which ulAddNotifySlot merges
    // into one slot.
    if (mask & kNotifyDescriptionGroup) {
        if (mask & (kNotifyUnprepared | kNotifyClientEventState)) return kNotServed;
        if (uint32_t bad = check(buffer, kDescriptionBytes)) return bad;
        // Buffer B is optional, but once named it must pass in full. An unreadable one has size
        // word 0 and is refused here.
        if (bufferB && sizeWord(bufferB) < kDescriptionBytes) return kBadInputSize;
        if (bufferB && !writable(bufferB, kDescriptionBytes)) return kBadInputSize;
        return 0;
    }
    if (mask & kNotifyUnprepared) {
        if (mask & kNotifyClientEventState) return kNotServed;
        return check(buffer, kUnpreparedBytes);
    }
    if (mask & kNotifyClientEventState) return check(buffer, kEventBlockBytes);
    return 0;
}

}  // namespace

// The buffer is cleared and its size word set before anything can fail, so after a false return it
// still holds a well-formed, empty description.
bool bDescribeController(PDEV* pdev, uint32_t selector, uint32_t buffer[kControllerDescriptionWords]) {
    std::memset(buffer, 0, kDescriptionBytes);
    buffer[0] = kDescriptionBytes;
    // Bit 0 wins over bit 1: selector 0x3 describes controller 0, 0x2 describes controller 1, and
    // 0x4 yields 2 and is refused.
    const uint32_t c = selector & 0x1 ? 0 : selector & 0x2 ? 1 : 2;
    if (c > 1) return false;
    const uint32_t bit = 1u << c;
    vslesc::ControllerDisplayInfo info;
    if (!vslQuery(pdev, vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, c, reinterpret_cast<uint32_t*>(&info),
                  sizeof(info)))
        return false;
    buffer[3] = info.height;
    buffer[4] = static_cast<uint32_t>(pdev->rclView[c].left);
    buffer[5] = static_cast<uint32_t>(pdev->rclView[c].top);
    if (info.status & kVslListsDisplays) {
        // The first listed display of kind 2 or 3 supplies words 6 and 8. A display whose query
        // fails is passed over and does not fail the whole description.
        for (uint32_t j = 0; j < 4; ++j) {
            if (!(info.displays & (1u << j))) continue;
            vslesc::DisplayInfo d;
            if (!vslQuery(pdev, vslesc::VSLESC_DISPLAY_GET_INFO, j, reinterpret_cast<uint32_t*>(&d), sizeof(d)))
                continue;
            if (d.kind == 2 || d.kind == 3) {
                buffer[6] = bit;
                buffer[8] = d.height;
                break;
            }
        }
    }
    buffer[10] = bit;
    buffer[11] = pdev->flControllers;
    // A missing instance word counts as 0. With both low bits set the description says 1;
    // otherwise it repeats the selector as given, so 0x3 stays 3 although controller 0 was
    // described.
    const uint32_t driven = pdev->pInstanceWord ? *pdev->pInstanceWord : 0;
    buffer[12] = (driven & 0x3) == 0x3 ? 1 : selector;
    buffer[13] = pdev->ulDdPrimary[c];
    buffer[15] = info.width;
    buffer[16] = pdev->cBytesPerPixel * 8;
    buffer[17] = pdev->cxScreen;
    buffer[18] = pdev->cyScreen;
    buffer[19] = pdev->ulPrimaryPitchPixels;
    buffer[20] = ulDisplayFlags(pdev);
    return true;
}

uint32_t vNotifyClients(PDEV* pdev, uint32_t events, uint32_t controllers) {
    // The data is prepared only for a slot that hears the event: with none,
    // no description asks the miniport anything.
    uint32_t heard = 0;
    for (const ClientNotifySlot& slot : pdev->NotifySlots) heard |= slot.mask & events;
    if (!heard) return 1;
    uint32_t blockA[kControllerDescriptionWords] = {}, blockB[kControllerDescriptionWords] = {};
    uint32_t block[8] = {};
    // Descriptions are built once, outside the slot loop, so all slots see the same data and the
    // miniport is asked once per controller. If one fails, its cleared block with the size word
    // still goes out.
    if (events & kNotifyDescriptionGroup) {
        if (controllers & 0x1) bDescribeController(pdev, 0x1, blockA);
        if (controllers & 0x2) bDescribeController(pdev, 0x2, blockB);
    } else if (!(events & kNotifyUnprepared)) {
        if (events & kNotifyClientEventState) clientEventBlock(pdev, block);
        else if (events & kNotifyOverlayTv) overlayTvBlock(pdev, block);
    }
    for (const ClientNotifySlot& slot : pdev->NotifySlots) {
        // `pending` holds the bits this slot has yet to hear. Each branch delivers its share and
        // takes it off, so one event can cause several call-backs but no bit is delivered twice.
        uint32_t pending = slot.mask & events;
        if (!pending) continue;
        if (pending & kNotifyDescriptionGroup) {
            uint32_t withB = 0;
            if ((controllers & 0x1) && slot.bufferA) copyInto(slot.bufferA, blockA, kDescriptionBytes);
            if (controllers & 0x2) {
                // The second controller goes to buffer B when the desktop spans or both
                // controllers are described. For controllers 0x2 without spanning it lands in
                // buffer A, and the record names no buffer B.
                if (((pdev->flStatus & kStatusSpanning) || controllers == 0x3) && slot.bufferB) {
                    copyInto(slot.bufferB, blockB, kDescriptionBytes);
                    withB = slot.bufferB;
                } else if (slot.bufferA) {
                    copyInto(slot.bufferA, blockB, kDescriptionBytes);
                }
            }
            // Events without data of their own travel along with the description. Event 0x488
            // reaches a slot registered for 0x88 as 0x88, since bit 0x400 cannot be registered.
            const uint32_t delivered = pending & ~(kNotifyUnprepared | kNotifyClientEventState);
            deliver(slot, delivered, slot.bufferA, withB);
            pending &= ~delivered;
        }
        if (pending & kNotifyUnprepared) {
            // No path prepares this event's data: the client gets zeros,
            // never whatever the buffer held.
            const uint8_t zeros[kUnpreparedBytes] = {};
            copyInto(slot.buffer2000, zeros, sizeof(zeros));
            const uint32_t delivered = pending & ~kNotifyClientEventState;
            deliver(slot, delivered, slot.buffer2000, 0);
            pending &= ~delivered;
        }
        if (pending & kNotifyClientEventState) {
            copyInto(slot.buffer4000, block, kEventBlockBytes);
            deliver(slot, pending, slot.buffer4000, 0);
            pending = 0;
        }
        if (pending & kNotifyOverlayTv) {
            copyInto(slot.buffer20000, block, kEventBlockBytes);
            deliver(slot, pending, slot.buffer20000, 0);
            pending = 0;
        }
        // What remains carries no data, such as a mode switch (0x10), so the record names no
        // buffer.
        if (pending) deliver(slot, pending, 0, 0);
    }
    return 1;
}

// The request is copied first, so the checks and the stored slot use the same values. Checks
// finish before a slot is touched: a refused request changes nothing.
uint32_t ulAddNotifySlot(PDEV* pdev, const void* payload) {
    NotifySlotRequest r;
    std::memcpy(&r, payload, sizeof(r));
    // A slot's call-back runs in the kernel: only kernel code may name one.
    if (kern::ExGetPreviousMode() != kern::KernelMode) return kNotServed;
    if (r.size < sizeof(r)) return kBadInputSize;
    if (!(r.flags & kNotifyAddFlag) || (r.eventMask & kNotifyUnregistrable)) return kNotServed;
    if (uint32_t bad = checkBuffers(r.eventMask, r.buffer, r.descriptionBuffer)) return bad;

    // A slot with the same call-back is preferred, so one client does not fill several. Failing
    // that, the first slot with an empty mask is taken, and a full table gives kRefused.
    ClientNotifySlot* slot = nullptr;
    for (ClientNotifySlot& s : pdev->NotifySlots)
        if (s.callback == r.callback) {
            slot = &s;
            break;
        }
    for (ClientNotifySlot& s : pdev->NotifySlots)
        if (!slot && !s.mask) slot = &s;
    if (!slot) return kRefused;

    // Masks add up while the context is replaced: 0x80 followed by 0x4000 from the same call-back
    // leaves 0x4080, with each group keeping its own buffer.
    slot->mask |= r.eventMask;
    slot->callback = r.callback;
    slot->context = r.context;
    if (r.eventMask & kNotifyDescriptionGroup) {
        slot->bufferA = r.buffer;
        slot->bufferB = r.descriptionBuffer;
        uint32_t d[kControllerDescriptionWords];
        // The client learns the current state without a call-back. With controllers 0x3, A
        // receives the first and B the second; with 0x2 alone, A receives the second and B is
        // zeroed, size word included.
        bDescribeController(pdev, pdev->flControllers, d);
        copyInto(r.buffer, d, kDescriptionBytes);
        if (r.descriptionBuffer) {
            if (pdev->flControllers == 0x3) bDescribeController(pdev, 0x2, d);
            else std::memset(d, 0, sizeof(d));
            copyInto(r.descriptionBuffer, d, kDescriptionBytes);
        }
    } else if (r.eventMask & kNotifyUnprepared) {
        slot->buffer2000 = r.buffer;
    } else if (r.eventMask & kNotifyClientEventState) {
        slot->buffer4000 = r.buffer;
        uint32_t block[8];
        clientEventBlock(pdev, block);
        copyInto(r.buffer, block, kEventBlockBytes);
    } else if (r.eventMask & kNotifyOverlayTv) {
        slot->buffer20000 = r.buffer;
        OverlayTvSettings reply{};
        const bool read = Ioctl(pdev->hDriver, kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, nullptr, 0, &reply,
                                sizeof(reply)) == 0;
        // The state is kept in the PDEV because overlayTvBlock sends it again with later events.
        // If the miniport cannot be read, its three words are stored as 0 and registration still
        // succeeds.
        uint32_t* ots = pdev->OverlayTvState;
        ots[0] = kEventBlockBytes;
        ots[1] = 3;
        ots[2] = read ? reply.state : 0;
        ots[3] = 0;
        ots[4] = read ? reply.values[0] : 0;
        ots[5] = read ? reply.values[1] : 0;
        // The miniport's whole reply reaches the buffer, its first six
        // words replaced by the state just set.
        uint32_t block[8];
        std::memcpy(block, &reply, sizeof(block));
        std::memcpy(block, ots, sizeof(pdev->OverlayTvState));
        copyInto(r.buffer, block, kEventBlockBytes);
    }
    return kDone;
}

// The call-back address alone identifies the slot. The whole slot is reset, so all groups
// registered under that call-back end together.
uint32_t ulRemoveNotifySlot(PDEV* pdev, const void* payload) {
    NotifySlotRequest r;
    std::memcpy(&r, payload, sizeof(r));
    if (kern::ExGetPreviousMode() != kern::KernelMode) return kNotServed;
    if (r.size < sizeof(r)) return kBadInputSize;
    for (ClientNotifySlot& s : pdev->NotifySlots) {
        if (s.callback != r.callback) continue;
        s = ClientNotifySlot{};
        return kDone;
    }
    return kRefused;
}

// Clearing the mask is enough to silence a slot and make it free for reuse. The call-back stays,
// so the same client registering again finds its old slot.
void vClearNotifySlots(PDEV* pdev) {
    for (ClientNotifySlot& s : pdev->NotifySlots) s.mask = 0;
}

namespace {

constexpr uint32_t kSharedSecondHeadEnabled = 0x4;

// The pair's other head, when the shared record names one besides this PDEV.
PDEV* otherHead(const PDEV* pdev) {
    // The shared record has one entry per head, and this head's slot number selects the opposite
    // one. An empty entry, or one naming this same PDEV, gives null.
    const kvl::SharedStateRecord* s = pdev->pShared;
    if (!s || !(s->state & kSharedSecondHeadEnabled)) return nullptr;
    auto* other = Ulong32ToPtr<PDEV>(s->pdevSlots[pdev->sharedSlot ? 0 : 1]);
    return other != pdev ? other : nullptr;
}

}  // namespace

bool bCheckSavedDisplayState(PDEV* pdev) {
    kvl::SharedStateRecord* s = pdev->pShared;
    if (!s) return false;
    // The saved mode is valid while the mode-change word is set and a head
    // waits to announce it.
    if (s->modeChange && s->activeDevice) {
        // All four values must match: a mode saved at 60 Hz is dropped when the surface now runs
        // at 75, even at equal size and depth.
        const bool same = s->deferredBytesPerPixel == pdev->cBytesPerPixel && s->deferredWidth == pdev->cxSurface &&
                          s->deferredHeight == pdev->cySurface && s->deferredFrequency == pdev->ulFrequency;
        if (!same) {
            // With the word cleared, vNotifySurfaceEnabled will later send 0x48A instead of 0x488.
            s->modeChange = 0;
            vAnnounceModeChange(pdev);
        }
    }
    PDEV* other = otherHead(pdev);
    return other && (other->flStatus & kStatusSurfaceEnabled);
}

void vNotifySurfaceEnabled(PDEV* pdev, bool modeChanged, bool tellOther) {
    if (!modeChanged) return;
    if (PDEV* other = tellOther ? otherHead(pdev) : nullptr) {
        // The controllers are taken away before the call, so the other head's clients get
        // descriptions of what it still drives: 0x3 there and 0x2 here leaves 0x1.
        other->flControllers &= ~pdev->flControllers;
        vNotifyClients(other, kNotifySecondSurface, other->flControllers);
    }
    kvl::SharedStateRecord* s = pdev->pShared;
    // The word is read before it is cleared below, so a saved mode is used for one announcement
    // and not again.
    const bool stillValid = s && s->modeChange;
    vNotifyClients(pdev, stillValid ? kNotifyDisplayChangeAfter : kNotifyFullChangeAfter, pdev->flControllers);
    if (s) s->modeChange = 0;
}

}  // namespace hlxq
