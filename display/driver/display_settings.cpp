// Display settings a client reads or changes through the private escape.
// Every miniport answer maps to the service's own result code.
#include "display/driver/display_settings.h"

#include <cstddef>
#include <cstring>

#include "display/driver/notify.h"
#include "display/driver/offscreen.h"
#include "display/driver/pointer.h"
#include "display/driver/tiling.h"
#include "display/rqm/queue.h"
#include "include/display_services.h"

namespace hlxq {

namespace {

using namespace dsvc;

constexpr uint32_t kStatusSpanning = 0x30000;    // the desktop spans two displays
constexpr uint32_t kStatusPartialView = 0x80;
// Set by hidePanningCursors and cleared by vClearControllerFlag, which refreshes the saved cursor
// words while it is set.
constexpr uint32_t kStatusCursorSaved = 0x80000000;
constexpr uint32_t kCaps4NoOverlayTv = 0x800000;
// This bit and the three below it live in ClientState[1]; ClientState[0] holds the count they
// qualify.
constexpr uint32_t kClientExpired = 0x1;
constexpr uint32_t kClientArmed = 0x4;
constexpr uint32_t kClientUpdateOnly = 0x100;
constexpr uint32_t kClientCountDown = 0x100000;

// Zero is the miniport's success, and callers turn anything else into a service code of their own.
// The cast drops const because Ioctl takes a plain pointer for its input.
uint32_t ioctl(PDEV* pdev, uint32_t code, const void* in, uint32_t inSize, void* out = nullptr, uint32_t outSize = 0) {
    return Ioctl(pdev->hDriver, code, const_cast<void*>(in), inSize, out, outSize);
}

// Turns the client's two top flag bits into tiling status bits: 0xC0000000 gives 0x84000,
// 0x40000000 gives 0x80000, 0x80000000 gives 0x4000, and neither gives 0. The result can be
// compared directly with flStatus & kStatusTiling.
uint32_t tilingStateOf(uint32_t flags) {
    bool macro = flags & 0x80000000u, micro = flags & 0x40000000u;
    return macro && micro ? 0x84000 : micro ? 0x80000 : macro ? 0x4000 : 0;
}

// A panning desktop's hardware cursors are hidden while the client runs;
// the controllers' views are kept as their saved cursor words.
void hidePanningCursors(PDEV* pdev) {
    if (!(pdev->flStatus & kStatusPartialView)) return;
    pdev->flStatus |= kStatusCursorSaved;
    // Bit c stands for controller c. Without an instance word no controller counts as driven, and
    // no cursor is touched.
    const uint32_t driven = pdev->pInstanceWord ? *pdev->pInstanceWord : 0;
    const rqm::RqmQueue* q0 = pdev->rqmQueues[0];
    // Both cursor bits are looked up in queue 0's flags, the second controller's too.
    constexpr uint32_t kShown[2] = {kQueueCursorOn, rqm::kQueueSecondCursorOn};
    for (uint32_t c = 0; c < 2; ++c) {
        if (!(driven & (1u << c)) || !q0 || !(q0->flags & kShown[c])) continue;
        vHideCursor(pdev, c);
        const RECT& v = pdev->rclView[c];
        uint32_t* save = pdev->CursorSave[c];
        // The words are left, top, right, bottom. vClearControllerFlag fills the same four in the
        // same order when the client leaves.
        save[0] = static_cast<uint32_t>(v.left), save[1] = static_cast<uint32_t>(v.top);
        save[2] = static_cast<uint32_t>(v.right), save[3] = static_cast<uint32_t>(v.bottom);
    }
}

// The back block is the rotation shadow when it is a video block; the
// system-memory stand-in inside the PDEV counts as none.
OffscreenBlock* backBlock(PDEV* pdev) {
    OffscreenBlock* b = pdev->pRotShadow;
    if (!b || b == reinterpret_cast<OffscreenBlock*>(pdev->rotShadowPseudo) || b->state != kObValid) return nullptr;
    return b;
}

// Replaces the back block by a new one; false, with none left, when the
// new block cannot be had.
bool replaceBackBlock(PDEV* pdev, uint32_t pitch, uint32_t height, uint32_t flags) {
    if (pdev->pRotShadow) vFreeBlock(pdev, pdev->pRotShadow);
    pdev->pRotShadow = pAllocSurfaceBlock(pdev, pitch, height, pdev->cBytesPerPixel, flags);
    // The allocator may hand back a block that is not in the valid state. Such a block is released
    // and counts as a failure, so pRotShadow ends up either valid or null.
    if (pdev->pRotShadow && pdev->pRotShadow->state != kObValid) {
        vFreeBlock(pdev, pdev->pRotShadow);
        pdev->pRotShadow = nullptr;
    }
    return pdev->pRotShadow != nullptr;
}

// The primary-sized back block the desktop's drawing uses.
bool primarySizedBackBlock(PDEV* pdev) {
    const uint32_t bpp = pdev->cBytesPerPixel;
    // Rounds the row up to a multiple of 256 bytes: 1366 pixels of 4 bytes are 5464 bytes and
    // become 5632, while 1280 pixels give 5120 and stay.
    const uint32_t pitch = (static_cast<uint32_t>(pdev->primary->cx) * bpp + 255) & ~255u;
    const uint32_t flags = InstanceFlag(pdev) ? 0x1008000 : 0x100C000;
    return replaceBackBlock(pdev, pitch, static_cast<uint32_t>(pdev->primary->cy), flags);
}

// While the client runs, the back block has the mode's own rows, turned as
// the desktop is; failing that the primary-sized block comes back (1).
uint32_t clientBackBlock(PDEV* pdev) {
    // With no rotation, no video back block or no primary there is nothing to replace, and that
    // counts as success.
    if ((pdev->flCaps & kCapsNoRotation) || !backBlock(pdev) || !pdev->primary) return kDone;
    const uint32_t bpp = pdev->cBytesPerPixel;
    const bool halfTurn = pdev->RotationTable[0] == 2;
    // A half turn keeps the mode's width and height; any other position swaps them. For 1024 by
    // 768 at 4 bytes, a half turn gives a pitch of 4096 and 768 rows, otherwise a pitch of 3072
    // and 1024 rows.
    const uint32_t pitch = (halfTurn ? pdev->cxSurface : pdev->cySurface) * bpp;
    const uint32_t height = halfTurn ? pdev->cySurface : pdev->cxSurface;
    if (replaceBackBlock(pdev, pitch, height, InstanceFlag(pdev) ? 0x3008000 : 0x300C000)) return kDone;
    // The client's block failed and the old one is already gone, so the desktop's own size is
    // tried again. The answer stays kRefused even if this works, since the client did not get its
    // block.
    primarySizedBackBlock(pdev);
    return kRefused;
}

uint32_t enterClientMode(PDEV* pdev, uint32_t flags) {
    uint32_t tiling = tilingStateOf(flags);
    hidePanningCursors(pdev);
    if (!bTilingAllowedForDisplays(pdev, tiling)) return kNotServed;
    vSwitchTiling(pdev, tiling);
    vNotifyClients(pdev, 0x800, pdev->flControllers);
    uint32_t on = 1;
    if (ioctl(pdev, kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, &on, 4) == 0) {
        // Marked after the miniport has accepted the flag. ulClientMode and vClearControllerFlag
        // go by this bit to know whether there is a mode to leave.
        pdev->flStatus |= kStatusClientMode;
        pdev->ulSavedTiling = pdev->flStatus & kStatusTiling;
        // Widens the capabilities while the client runs, on family 44 and when the client's flag
        // 0x80000 asks for it. vClearControllerFlag initialises the capabilities again for that
        // family.
        if (pdev->ulFamily == 44 && (flags & 0x80000)) pdev->flCaps |= 0x40001EFF;
        if ((pdev->flStatus & kStatusTiling) != tiling) vSwitchTiling(pdev, tiling);
        // A full-screen client draws from the desktop's origin and the
        // pointer no longer pans while it runs: a partial view shows the
        // top-left corner.
        const uint32_t driven = pdev->pInstanceWord ? *pdev->pInstanceWord : 0;
        for (uint32_t c = 0; c < 2; ++c)
            if (driven & (1u << c)) vPanToPointer(pdev, 0, 0, c);
    }
    return clientBackBlock(pdev);
}

}  // namespace

uint32_t ulRotationInfo(PDEV* pdev, void* out) {
    uint32_t state = 0;
    uint32_t status = ioctl(pdev, kvl::IOCTL_KVL_QUERY_DISPLAY_CHANGE_STATE, nullptr, 0, &state, 4);
    RotationInfo info{};
    info.size = sizeof(info);
    info.width = pdev->cxScreen;
    info.height = pdev->cyScreen;
    info.bitsPerPixel = pdev->cBytesPerPixel * 8;
    // If the miniport fails, the sizes are still delivered with a state of 0, and the result
    // kNoOutput tells the caller not to rely on that state.
    info.displayChangeState = status == 0 ? state : 0;
    std::memcpy(out, &info, sizeof(info));
    return status == 0 ? kDone : kNoOutput;
}

namespace {

uint32_t checkRotation(PDEV* pdev, const RotationRequest& p) {
    // The order of these tests decides which code a client sees. The codes are shared with the
    // size rules, so kBadInputSize here means an unsuitable pixel depth, not a short payload.
    if (p.bitsPerPixel == 8 || p.bitsPerPixel == 24) return kBadInputSize;
    // The miniport answers success for a rotation it cannot do.
    if (ioctl(pdev, kvl::IOCTL_KVL_QUERY_UNSUPPORTED_ROTATIONS, &p, sizeof(p)) == 0) return kNotServed;
    // Success is again the refusing answer: if the miniport reports a controller state, the
    // rotation is turned down.
    if (ioctl(pdev, kvl::IOCTL_KVL_VSL_QUERY_CONTROLLER_STATE, nullptr, 0) == 0) return kNoInput;
    // cClients2 and cClients4 are raised and lowered by the client count services, so one client
    // that has not been counted out keeps rotation blocked.
    if (pdev->cClients2) return kBadOutputSize;
    if (pdev->cClients4) return kNoInput;
    if (pdev->flStatus & kStatusSpanning) return kRegistryFailed;
    // Positions run from 0 to 3. The final query is sent the bare 4-byte position, not the whole
    // request.
    if (p.rotation > 3) return kNoOutput;
    uint32_t code = p.rotation;
    return ioctl(pdev, kvl::IOCTL_KVL_QUERY_ROTATION, &code, 4) == 0 ? kDone : kNoOutput;
}

// Fills the size and result words and hands the result back, so a caller can write the reply and
// return in one step.
uint32_t reply(void* out, uint32_t result) {
    ServiceResult r{sizeof(ServiceResult), result};
    std::memcpy(out, &r, sizeof(r));
    return result;
}

}  // namespace

uint32_t ulCheckRotation(PDEV* pdev, const void* payload, void* out) {
    RotationRequest p;
    std::memcpy(&p, payload, sizeof(p));
    reply(out, 0);
    if (p.size < sizeof(p)) return kBadInputSize;  // the result word stays 0
    return reply(out, checkRotation(pdev, p));
}

uint32_t ulSetRotation(PDEV* pdev, const void* payload, void* out) {
    // Any non-zero result ends here with the reply already written by the check. The miniport is
    // asked to rotate after every test has passed, and the reply then takes the outcome of that
    // call.
    if (uint32_t r = ulCheckRotation(pdev, payload, out)) return r;
    RotationRequest p;
    std::memcpy(&p, payload, sizeof(p));
    uint32_t code = p.rotation;
    return reply(out, ioctl(pdev, kvl::IOCTL_KVL_SET_ROTATION, &code, 4) == 0 ? kDone : kNoOutput);
}

uint32_t ulQueryRotationTracking(PDEV* pdev, void* out) {
    RotationTracking t{};
    t.size = sizeof(t);
    // Reported from the driver's own copy without asking the miniport; ulSetRotationTracking keeps
    // that copy current.
    t.tracking = static_cast<uint32_t>(pdev->RotationTable[1]);
    std::memcpy(out, &t, sizeof(t));
    return kDone;
}

uint32_t ulSetRotationTracking(PDEV* pdev, const void* payload) {
    RotationTracking t;
    std::memcpy(&t, payload, sizeof(t));
    if (t.size < sizeof(t)) return kBadInputSize;
    // The miniport decides first. The driver's copy changes after it agrees, so a refused value is
    // not reported by ulQueryRotationTracking.
    if (ioctl(pdev, kvl::IOCTL_KVL_SET_TRACK_ROTATION, &t.tracking, 4) != 0) return kNoOutput;
    pdev->RotationTable[1] = t.tracking;
    return kDone;
}

uint32_t ulClientMode(PDEV* pdev, const void* payload) {
    ClientModeRequest m;
    std::memcpy(&m, payload, sizeof(m));
    bool on = pdev->flStatus & kStatusClientMode;
    // Bit 0 of the flags asks for the mode on or off. Just the two real changes are served:
    // entering twice, or leaving when not in the mode, falls through to kRefused.
    if ((m.flags & 1) && !on) return enterClientMode(pdev, m.flags);
    if (!(m.flags & 1) && on) {
        vNotifyClients(pdev, 0x1000, pdev->flControllers);
        vClearControllerFlag(pdev);
        // The block sized for the client goes back to the primary's size. Without a video back
        // block there is nothing to resize and leaving has succeeded.
        if ((pdev->flCaps & kCapsNoRotation) || !backBlock(pdev) || !pdev->primary) return kDone;
        return primarySizedBackBlock(pdev) ? kDone : kRefused;
    }
    return kRefused;
}

void vClearControllerFlag(PDEV* pdev) {
    // Makes the call harmless when no client mode is on. Unlike ulClientMode, this function
    // neither notifies clients nor resizes the back block, so a caller that needs those must do
    // them itself.
    if (!(pdev->flStatus & kStatusClientMode)) return;
    uint32_t off = 0;
    // The answer is not looked at: the driver leaves its own client state whatever the miniport
    // says.
    ioctl(pdev, kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, &off, 4);
    if ((pdev->flStatus & kStatusPartialView) && (pdev->flStatus & kStatusCursorSaved)) {
        for (uint32_t i = 0; i < 2; ++i) {
            if (!(pdev->flControllers & (1u << i))) continue;
            // The timing reply is 52 bytes; the fourth saved word (word 13)
            // lies just past it and reads 0.
            uint32_t timing[14] = {};
            uint32_t* save = pdev->CursorSave[i];
            if (ioctl(pdev, kvl::IOCTL_KVL_VSL_GET_TIMING, &i, 4, timing, 52) == 0) {
                save[0] = timing[9], save[1] = timing[10], save[2] = timing[12], save[3] = timing[13];
            } else {
                // Without a timing reply the saved words describe the whole screen from its
                // origin.
                save[0] = 0, save[1] = 0, save[2] = pdev->cxScreen, save[3] = pdev->cyScreen;
            }
        }
    }
    // Has to follow the loop above, which runs only while kStatusCursorSaved is still set.
    pdev->flStatus &= ~(kStatusClientMode | kStatusCursorSaved);
    if (pdev->ulFamily == 44) bInitDeviceCaps(pdev);
    // ulSavedTiling was recorded by enterClientMode; the switch is skipped when the status already
    // agrees with it.
    if ((pdev->flStatus & kStatusTiling) != pdev->ulSavedTiling) vSwitchTiling(pdev, pdev->ulSavedTiling);
}

uint32_t ulRegisterEvent(PDEV* pdev, const void* payload) {
    EventRegistration e;
    std::memcpy(&e, payload, sizeof(e));
    if (e.size < sizeof(e)) return kBadInputSize;
    uint32_t words[2] = {e.event, e.extra};
    PEVENT_ENG mapped = nullptr;
    // From driver level 0x510 on, the miniport gets the engine's mapped event; below it, the
    // client's own event value is passed on as it came.
    bool map = Globals().driverLevel >= 0x510;
    if (map) {
        // The miniport sets the engine's record of the caller's event.
        mapped = EngMapEvent(pdev->hdev, e.event, nullptr, nullptr, nullptr);
        if (!mapped) return kRefused;
        words[0] = PtrToUlong32(mapped);
    }
    uint32_t result;
    switch (e.kind) {
        case 1:
            result = ioctl(pdev, kvl::IOCTL_KVL_REGISTER_MODE_CHANGE_EVENT, words, 4) == 0 ? kDone : kNoOutput;
            break;
        // This kind sends both words, so the extra value reaches the miniport; the other kinds
        // send the event alone.
        case 2: result = ioctl(pdev, kvl::IOCTL_KVL_REGISTER_HOTPLUG_EVENT, words, 8) == 0 ? kDone : kRefused; break;
        case 16:
            result = ioctl(pdev, kvl::IOCTL_KVL_REGISTER_DISPLAY_CHANGE_EVENT, words, 4) == 0 ? kDone : kRefused;
            break;
        case 32: result = ioctl(pdev, kvl::IOCTL_KVL_REGISTER_MESSAGE_EVENT, words, 4) == 0 ? kDone : kRefused; break;
        default: result = kNoOutput; break;
    }
    // The mapping is released on every failure, an unknown kind included, because it was made
    // before the kind was examined. After a success it stays, as the miniport now holds the mapped
    // event.
    if (map && result != kDone) EngUnmapEvent(mapped);
    return result;
}

uint32_t ulClientEventState(PDEV* pdev, const void* payload, uint32_t outSize, void* out) {
    ClientEventRequest q;
    std::memcpy(&q, payload, sizeof(q));
    uint32_t* cs = pdev->ClientState;
    // The top flag bit makes this a query; without it the call changes the state.
    if (q.flags & 0x80000000u) {
        if (!out) return kNoOutput;
        if (outSize != sizeof(ClientEventRequest)) return kBadOutputSize;
        LONGLONG frequency = 0;
        EngQueryPerformanceFrequency(&frequency);
        // Each time stamp is stored as two words with the low half first: words 6 and 7 for the
        // first, 8 and 9 for the last.
        int64_t first = static_cast<int64_t>(static_cast<uint64_t>(cs[7]) << 32 | cs[6]);
        int64_t last = static_cast<int64_t>(static_cast<uint64_t>(cs[9]) << 32 | cs[8]);
        // Milliseconds between the two stamps. Multiplying before dividing keeps the fraction:
        // 250000 ticks at a frequency of 1000000 give 250. A frequency that is not positive gives
        // 0 instead of a division by zero.
        uint32_t elapsed = frequency > 0 ? static_cast<uint32_t>((last - first) * 1000 / frequency) : 0;
        std::memcpy(static_cast<uint8_t*>(out) + offsetof(ClientEventRequest, expiry), &elapsed, 4);
        // A query returns the count itself, not a result code. A count of 0 that was not marked
        // expired is reported as 1, so 0 tells the client that the time has run out.
        return cs[0] == 0 && !(cs[1] & kClientExpired) ? 1 : cs[0];
    }
    // Flags equal to exactly this value keep the count and the other flags and change just the
    // expiry word.
    if (q.flags == kClientUpdateOnly) {
        cs[1] |= q.flags;
    } else {
        if (q.flags & 0x40000) cs[11] = cs[12] = 0;
        cs[0] = q.value;
        // The flags are replaced, not merged, so an earlier expired mark is dropped unless the
        // client passes that bit itself.
        cs[1] = q.flags | kClientArmed;
    }
    cs[5] = q.expiry;
    vNotifyClients(pdev, 0x4000, pdev->flControllers);
    // The update mark is there for the notification above and is removed afterwards, so it does
    // not linger into the next one.
    cs[1] &= ~kClientUpdateOnly;
    return kDone;
}

uint32_t ulClientEventTick(PDEV* pdev) {
    uint32_t* cs = pdev->ClientState;
    if (!cs[0]) return kDone;
    // Without the count-down flag the first tick ends the wait, whatever the count was.
    if (!(cs[1] & kClientCountDown)) {
        cs[0] = 0;
        cs[1] |= kClientExpired;
        return kDone;
    }
    // With a count of 3, two ticks leave 2 and then 1 and answer kDone. The third reaches 0, sets
    // the expired mark and returns the stored expiry word in place of a result code.
    if (--cs[0]) return kDone;
    cs[1] |= kClientExpired;
    return cs[5];
}

uint32_t ulGameGamma(PDEV* pdev, const void* payload, uint32_t outSize, void* out) {
    GameGamma g;
    std::memcpy(&g, payload, sizeof(g));
    switch (g.operation) {
        case 3: {
            // The row sets no output rule because operation 4 needs no output, so the query checks
            // its own.
            if (!out || outSize < sizeof(GameGamma)) return kBadOutputSize;
            uint32_t gamma = 0;
            bool ok = ioctl(pdev, kvl::IOCTL_KVL_QUERY_GAME_GAMMA, nullptr, 0, &gamma, 4) == 0;
            // The reply is written even when the miniport fails, with a value of 0; the result
            // code tells the two cases apart.
            GameGamma r{sizeof(GameGamma), 3, ok ? gamma : 0, {}};
            std::memcpy(out, &r, sizeof(r));
            return ok ? kDone : kRefused;
        }
        case 4: return ioctl(pdev, kvl::IOCTL_KVL_SET_GAME_GAMMA, &g.value, 4) == 0 ? kDone : kRefused;
        default: return kRefused;
    }
}

uint32_t ulDriverMessage(PDEV* pdev, const void* payload, uint32_t outSize, void* out) {
    return ioctl(pdev, kvl::IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE, payload, sizeof(DriverMessageRequest), out, outSize) == 0 ? kDone : kRefused;
}

uint32_t ulQueryOverlayTv(PDEV* pdev, void* out) {
    // The caller's output doubles as input: its flags word asks for masking.
    OverlayTvSettings o;
    std::memcpy(&o, out, sizeof(o));
    uint32_t* ots = pdev->OverlayTvState;
    uint32_t result = kDone;
    // An adapter without this feature still gets a filled reply, with no state and all three mask
    // bits, next to kNotServed.
    if ((pdev->flCaps4 & kCaps4NoOverlayTv) || !(pdev->ulAdapterFlags & kAdapterTwoControllers)) {
        o.state = 0, o.mask = 7, o.values[0] = o.values[1] = 0;
        result = kNotServed;
    } else {
        OverlayTvSettings cur{};
        if (ioctl(pdev, kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, nullptr, 0, &cur, sizeof(cur)) != 0) {
            o.state = o.values[0] = o.values[1] = 0;
        } else {
            // Hides the state bits named by the driver's stored mask when the client asks: state 5
            // with mask 1 is reported as 4.
            if (o.flags & 0x2) cur.state &= ~(ots[3] & 0x7);
            o.state = cur.state, o.values[0] = cur.values[0], o.values[1] = cur.values[1];
        }
        // The array follows the word order of OverlayTvSettings: word 2 is the state, word 3 the
        // mask, words 4 and 5 the values. The mask is not refreshed here; it comes from
        // ulSetOverlayTv.
        ots[2] = o.state, ots[4] = o.values[0], ots[5] = o.values[1];
        o.mask = ots[3];
    }
    o.size = sizeof(o);
    std::memcpy(out, &o, sizeof(o));
    return result;
}

uint32_t ulSetOverlayTv(PDEV* pdev, const void* payload) {
    OverlayTvSettings r;
    std::memcpy(&r, payload, sizeof(r));
    if (r.size < sizeof(r)) return kBadInputSize;
    if (!(pdev->ulAdapterFlags & kAdapterTwoControllers)) return kNotServed;
    if (!(r.flags & 0x1)) return kRefused;
    uint32_t state = r.state;
    if (r.flags & 0x2) state &= ~(r.mask & 0x7);
    OverlayTvSettings cur{};
    // If the miniport already has this state and both values, the request is done without a
    // notification. When the query fails, the settings are applied as if they differed.
    if (ioctl(pdev, kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, nullptr, 0, &cur, sizeof(cur)) == 0 &&
        cur.state == state && cur.values[0] == r.values[0] && cur.values[1] == r.values[1])
        return kDone;
    uint32_t* ots = pdev->OverlayTvState;
    uint32_t saved[4];
    // Keeps the state, the mask and the two values, words 2 to 5, for the case that the change is
    // turned down.
    std::memcpy(saved, ots + 2, sizeof(saved));
    OverlayTvSettings applied{sizeof(applied), r.flags, state, r.mask, {r.values[0], r.values[1]}, {}};
    // The new settings are in place before the clients are notified. The length comes from the
    // destination, so OverlayTvSettings must not be shorter than that array.
    std::memcpy(ots, &applied, sizeof(pdev->OverlayTvState));
    // The notification must return exactly 1 before the miniport is asked. If either step fails,
    // the saved words go back and the request is refused.
    if (vNotifyClients(pdev, 0x20000, pdev->flControllers) == 1 &&
        ioctl(pdev, kvl::IOCTL_KVL_SET_OVERLAY_TV_SETTINGS, &applied, sizeof(applied)) == 0)
        return kDone;
    std::memcpy(ots + 2, saved, sizeof(saved));
    return kRefused;
}

uint32_t ulBackBlock(PDEV* pdev, void* out) {
    const OffscreenBlock* b = backBlock(pdev);
    // Cleared before the test, so a refused request leaves an empty reply and not old buffer
    // contents.
    std::memset(out, 0, sizeof(BackBlockReply));
    if (!b) return kRefused;
    BackBlockReply r{};
    r.size = sizeof(r);
    r.seven = 7;
    r.blockWord10 = b->gpu;
    r.address = PtrToUlong32(b->cpu);
    r.blockWord21 = b->handle;
    std::memcpy(out, &r, sizeof(r));
    return kDone;
}

namespace {

// The pools the queues may use changed: the ring and the indirect-buffer
// pool move where the new bus mode allows, and the queue records follow the
// rings. A mode with neither AGP (0x1) nor PCI GART (0x8) allows both, as at
// surface enable.
void vMoveQueueBuffers(PDEV* pdev, uint32_t busMode) {
    // Without an adapter or a queue client there are no queue buffers to move.
    if (!pdev->adapter || !pdev->rqmClient) return;
    uint32_t availability = busMode;
    // A mode of 0 becomes both bits, while a mode that already has one of them is passed on
    // unchanged.
    if (!(availability & (rqm::kAvailAgp | rqm::kAvailPciGart))) availability |= rqm::kAvailAgp | rqm::kAvailPciGart;
    rqm::RqmInitQueues(pdev->adapter, pdev->rqmClient, availability);
    // Must follow the queue setup, since the words it copies describe the rings as they stand
    // after the move.
    vCopyRingWords(pdev);
}

}  // namespace

uint32_t ulQueryBusCaps(PDEV* pdev, void* out) {
    // The caller's buffer is sent as input and receives the answer, 96 bytes each way, so what the
    // client put there reaches the miniport.
    return ioctl(pdev, kvl::IOCTL_KVL_QUERY_BUS_CAPS, out, 96, out, 96) == 0 ? kDone : kRefused;
}

uint32_t ulSetBusCaps(PDEV* pdev, const void* payload, void* out) {
    uint32_t answer = 0;
    // A refusal returns before any driver state changes and leaves the output unwritten.
    if (ioctl(pdev, kvl::IOCTL_KVL_SET_BUS_CAPS, payload, 96, &answer, 4) != 0) return kRefused;
    PciIdRecord ids{};
    // The bus state now in force is read back from the miniport instead of being taken from the
    // request. If that fails, the recorded mode and the queue buffers stay as they were.
    if (ioctl(pdev, kvl::IOCTL_KVL_QUERY_PCI_IDS, nullptr, 0, &ids, sizeof(ids)) == 0) {
        pdev->ulBusMode = ids.busState;
        vMoveQueueBuffers(pdev, ids.busState);
    }
    bInitDeviceCaps(pdev);
    // Set after the capabilities are initialised, so the bit is present whatever that call leaves
    // in flCaps.
    pdev->flCaps |= 0x40000000;
    // The reply carries the miniport's answer where the other services put their result.
    reply(out, answer);
    return kDone;
}

}  // namespace hlxq
