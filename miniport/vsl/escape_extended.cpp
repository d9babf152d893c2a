// The extended escapes: one row per function with its smallest input, what
// bytes-returned reports, and the function.
#include "miniport/vsl/escape_extended.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "include/vsl_escape.h"
#include "miniport/vsl/context.h"
#include "miniport/vsl/controller_glue.h"
#include "miniport/vsl/escape.h"

namespace hlxqm {

namespace {

using namespace vslesc;

// Runs one extended escape per call. VslEscapeExtended copies the header into a Call, looks up the
// row for its code, settles bytes-returned, then checks the instance, the context and the input
// size before it calls the row's function. The functions that write output check its size
// themselves, because a row knows only the smallest input. State that outlives a call sits in
// Hvsl: the unit reservations, the stream slots and the check flags, plus the free bandwidth in
// the controller objects. A release therefore succeeds only after a matching reserve, and
// setChecks decides whether a later stream reservation can be refused for lack of bandwidth.
struct Call {
    Hvsl* h;
    // A copy of the input's first bytes, so the functions can read its fields whatever the
    // alignment of the caller's buffer.
    VslEscapeHeader head;
    const uint8_t* in;
    uint32_t inSize;
    uint8_t* out;
    // Zero when the caller gave no output buffer, so the size tests in the functions also keep
    // them from writing through a null out.
    uint32_t outSize;
};

// Copies the input into a zeroed T. Fields past the end of a short input read as 0, and bytes
// beyond T are ignored.
template <typename T>
T request(const Call& c) {
    T r{};
    // The explicit type is needed because sizeof yields size_t while inSize is 32 bits wide, and
    // std::min takes two values of one type.
    std::memcpy(&r, c.in, std::min<uint32_t>(sizeof(r), c.inSize));
    return r;
}
// Writes the whole of T with no size test of its own. Callers must first have compared outSize
// with sizeof(T).
template <typename T>
void reply(const Call& c, const T& r) {
    std::memcpy(c.out, &r, sizeof(r));
}

// What bytes-returned reports, whatever the status: a fixed record size, the
// caller's output size, or nothing.
enum class Returned { Record, Output, None };

// Returns the lowest controller whose bit is set in the instance's mask. A mask of 0x6 with three
// controllers gives 1; with one controller bit 0 alone is tested, so the result is kNoController.
// The instance must be below kMaxInstances, which VslEscapeExtended checks before any function
// runs.
uint32_t firstInstanceController(const Hvsl* h, uint32_t instance) {
    for (uint32_t c = 0; c < h->controllerCount; ++c)
        if (h->instanceControllers[instance] & (1u << c)) return c;
    return kNoController;
}

uint32_t getVersion(Call& c) {
    if (c.outSize < sizeof(WordReply)) return kVslShortOutput;
    reply(c, WordReply{sizeof(WordReply), kVslExtEscapeVersion});
    return kVslOk;
}

struct UnitSet {
    uint32_t set, units, capability;  // the capability bit in controller 0's word
};
// Each set has a capability bit of its own. A word of 0x3000 permits sets 1 and 2 but not set 3,
// since 0x3000 & 0x4000 is 0.
constexpr UnitSet kUnitSets[] = {{1, kUnit1, 0x1000}, {2, kUnit2, 0x2000}, {3, kAllUnits, 0x4000}};

uint32_t reserveUnits(Call& c) {
    if (c.outSize < sizeof(WordReply)) return kVslShortOutput;
    // Written before the tests, so every refusal below leaves 0 in the reply and only success puts
    // the unit bits there.
    reply(c, WordReply{sizeof(WordReply), 0});
    const uint32_t set = request<UnitRequest>(c).set;
    const UnitSet* row = nullptr;
    for (const UnitSet& u : kUnitSets)
        if (u.set == set) row = &u;
    if (row == nullptr) return kVslBadIndex;
    // The count is tested first because controllers[0] supplies the capability word.
    if (c.h->controllerCount == 0 || !(c.h->controllers[0].ops->ControllerCaps & row->capability))
        return kVslUnsupported;
    // One overlapping unit is enough to refuse the whole set, so a unit is never reserved twice.
    // Asking for set 1 again while it is held returns kVslBadIndex.
    if (c.h->unitReservations & row->units) return kVslBadIndex;
    c.h->unitReservations |= row->units;
    reply(c, WordReply{sizeof(WordReply), row->units});
    return kVslOk;
}

// All three go together; a single unit only while they are not all held.
uint32_t releaseUnits(Call& c) {
    // The header's index carries unit bits here, not a set number or a controller. Bits outside
    // kAllUnits are dropped, and if nothing remains no branch below allows the release.
    const uint32_t named = c.head.index & kAllUnits, held = c.h->unitReservations;
    const bool allHeld = (held & kAllUnits) == kAllUnits;
    bool allowed = false;
    if (named == kAllUnits) allowed = allHeld;
    else if (named & kUnit1) allowed = (held & kUnit1) && !allHeld;
    else if (named & kUnit2) allowed = (held & kUnit2) && !allHeld;
    if (!allowed) return kVslBadIndex;
    c.h->unitReservations &= ~named;
    return kVslOk;
}

// Finds the stream slot for a kind, or null when the kind does not decode. Reserving takes the
// kind from the payload and releasing takes it from the header's index, so both must use the same
// value to reach the same slot.
VslStreamSlot* slotOf(Hvsl* h, uint32_t kind) {
    uint32_t slot = 0;
    return VslDecodeTwoWayChoice(kind, &slot) ? &h->streamSlots[slot] : nullptr;
}

// The horizontal-time test of the stream needs operations no controller
// object offers yet, so only the bandwidth figures decide.
uint32_t reserveStream(Call& c) {
    if (c.outSize < sizeof(WordReply)) return kVslShortOutput;
    reply(c, WordReply{sizeof(WordReply), 0});
    const StreamRequest q = request<StreamRequest>(c);
    VslStreamSlot* slot = slotOf(c.h, q.kind);
    if (slot == nullptr || slot->inUse) return kVslBadIndex;
    const uint32_t ctl = firstInstanceController(c.h, c.head.instance);
    if (ctl == kNoController) return kVslBadIndex;
    const VslControllerRecord& r = c.h->controllers[ctl];
    VslControllerObject* o = r.ops;
    // Both stay zero when the controller lacks the bandwidth operations. The reservation then goes
    // through without a test and takes nothing.
    HcuFixed required{}, requiredAlt{};
    if (o->OperationMask & opmask::kBandwidth) {
        const VslModeRecord stream{q.words[1], 0, 0, q.words[0], 0};
        if (o->GetOverlayBandwidth) o->GetOverlayBandwidth(r.handle, ctl, &stream, &required);
        bool fits = HcuFixedAtLeast(o->AvailableBandwidth, required);
        // The second figure can only turn fits from true to false: a stream must fit both budgets
        // when the controller reports both.
        if ((o->OperationMask & opmask::kOverlayBandwidthAlt) && o->GetOverlayBandwidthAlt) {
            o->GetOverlayBandwidthAlt(r.handle, ctl, &stream, &requiredAlt);
            fits = fits && HcuFixedAtLeast(o->AvailableBandwidthAlt, requiredAlt);
        }
        // Refusing here, before anything is taken, leaves the budgets and the slot as they were.
        // With bandwidthCheck at 0 the result of the comparison is ignored.
        if (c.h->bandwidthCheck && !fits) return kVslOutOfRange;
    }
    // With the checks off a stream larger than what is free still reserves;
    // the slot keeps what was taken so the release gives back just that.
    const HcuFixed taken = HcuFixedTake(o->AvailableBandwidth, required);
    const HcuFixed takenAlt = HcuFixedTake(o->AvailableBandwidthAlt, requiredAlt);
    *slot = VslStreamSlot{1, {q.words[0], q.words[1], q.words[2], q.words[3], q.words[4]}, taken, takenAlt};
    reply(c, WordReply{sizeof(WordReply), q.kind});
    return kVslOk;
}

uint32_t releaseStream(Call& c) {
    VslStreamSlot* slot = slotOf(c.h, c.head.index);
    // The inUse test keeps a second release from giving the same bandwidth back twice.
    if (slot == nullptr || !slot->inUse) return kVslBadIndex;
    c.h->streamTable[3] = VslStreamEntry{};
    if (c.h->controllerCount > 0) {
        VslControllerObject* o = c.h->controllers[0].ops;
        o->AvailableBandwidth = HcuFixedAdd(o->AvailableBandwidth, slot->required);
        o->AvailableBandwidthAlt = HcuFixedAdd(o->AvailableBandwidthAlt, slot->requiredAlt);
    }
    *slot = VslStreamSlot{};
    return kVslOk;
}

uint32_t getAdapterWord(Call& c) {
    if (c.outSize < sizeof(AdapterWordReply)) return kVslShortOutput;
    reply(c, AdapterWordReply{sizeof(AdapterWordReply), c.h->adapter.deviceId, 0});
    return kVslOk;
}

// Both BIOS reads go through the instance's first controller. The table
// read names its kind in p1 (kind 0 when the input stops before it).
uint32_t getBiosBlock(Call& c) {
    const uint32_t ctl = firstInstanceController(c.h, c.head.instance);
    if (ctl == kNoController) return kVslBadIndex;
    const VslControllerRecord& r = c.h->controllers[ctl];
    const bool table = c.head.code == VSLESC_EXT_GET_BIOS_TABLE;
    const uint32_t bit = table ? opmask::kBiosTable : opmask::kBiosInfoBlock;
    // The operation bit and the function pointer must both be present, so an object that sets the
    // bit without filling the pointer is refused rather than called.
    const HcuOp read = table ? r.ops->GetBiosTable : r.ops->GetBiosInfoBlock;
    if (!(r.ops->OperationMask & bit) || read == nullptr) return kVslBadIndex;
    uint32_t kind = 0;
    // The kind lies at byte 20, after the payload's size word, so the input must reach byte 24. An
    // input of 20 bytes passes the row's minimum of 16 and leaves kind 0.
    if (c.inSize >= sizeof(VslEscapeHeader) + 8) std::memcpy(&kind, c.in + sizeof(VslEscapeHeader) + 4, 4);
    HcuBiosBlock block{};
    if (read(r.handle, ctl, table ? &kind : nullptr, &block) == 0) return kVslBadIndex;
    if (c.outSize < sizeof(BiosBlockReply)) return kVslShortOutput;
    // A length beyond the buffer cannot be true: no more than the buffer is reported or copied.
    const uint32_t length = std::min(block.length, kHcuBiosBlockBytes);
    reply(c, BiosBlockReply{c.outSize, length});
    // Cannot wrap, because an output smaller than the reply header was refused above. The reported
    // length may exceed what is copied: with a block of 200 bytes and room for 100, the reply says
    // 200 and 100 bytes follow, which tells the caller that the data was cut.
    const uint32_t room = c.outSize - static_cast<uint32_t>(sizeof(BiosBlockReply));
    std::memcpy(c.out + sizeof(BiosBlockReply), block.bytes, std::min(length, room));
    return kVslOk;
}

// Sets both flags from one word, so a request that names one check turns the other off.
// reserveStream reads bandwidthCheck on each call, and streams already reserved are not tested
// again.
uint32_t setChecks(Call& c) {
    const uint32_t checks = request<ChecksRequest>(c).checks;
    c.h->bandwidthCheck = (checks & kCheckBandwidth) ? 1 : 0;
    c.h->hTimeCheck = (checks & kCheckHTime) ? 1 : 0;
    return kVslOk;
}

uint32_t getFrameCrc(Call& c) {
    if (c.outSize < sizeof(WordReply)) return kVslShortOutput;
    const uint32_t ctl = c.head.index;
    if (ctl >= c.h->controllerCount || !VslControllerAccessible(c.h, ctl, c.head.instance)) return kVslBadIndex;
    reply(c, WordReply{sizeof(WordReply), 0});
    // Only the low two bits select anything. Flags of 0x4 become 0 and are refused, with the 0
    // reply already written.
    const uint32_t flags = request<CrcRequest>(c).flags & 0x3;
    if (flags == 0) return kVslBadIndex;
    const VslControllerRecord& r = c.h->controllers[ctl];
    if (!(r.ops->OperationMask & opmask::kGetCrc) || r.ops->GetCrc == nullptr) return kVslUnsupported;
    // The status is kVslOk whatever value the object returns, so a CRC of 0 still counts as
    // success.
    reply(c, WordReply{sizeof(WordReply), r.ops->GetCrc(r.handle, ctl, &flags, nullptr)});
    return kVslOk;
}

// The figures of the current mode, its load weighed with the timing the
// controller runs.
uint32_t getControllerFigures(Call& c) {
    const uint32_t ctl = c.head.index;
    if (ctl >= c.h->controllerCount) return kVslBadIndex;
    if (c.outSize < sizeof(ControllerFigures)) return kVslShortOutput;
    if (!VslControllerAccessible(c.h, ctl, c.head.instance)) return kVslBadIndex;
    const VslControllerRecord& r = c.h->controllers[ctl];
    // Without a display on the controller the request is refused and the output stays untouched.
    if (r.displays == 0) return kVslBadIndex;
    const VslControllerObject* o = r.ops;
    const VslModeRecord mode = r.currentMode;
    // Zeroed first, so figures whose operation the controller lacks reach the caller as 0.
    ControllerFigures f{};
    std::memcpy(f.available, &o->AvailableBandwidth, sizeof(f.available));
    std::memcpy(f.mode, &mode, sizeof(f.mode));
    // Bit k of displays stands for display k. With displays at 0x5 and three displays present, the
    // types of displays 0 and 2 are combined.
    for (uint32_t k = 0; k < c.h->displayCount; ++k)
        if (r.displays >> k & 1) f.displayTypes |= c.h->displays[k].object->DisplayType;
    if (o->OperationMask & opmask::kHTime) {
        if (o->GetHTimeLimits) o->GetHTimeLimits(r.handle, ctl, &mode, f.timingLimits);
        if (o->GetHTimeDisplayFigures) o->GetHTimeDisplayFigures(r.handle, ctl, &mode, f.timingFigures);
    }
    if (o->OperationMask & opmask::kBandwidth) {
        HcuFixed used{};
        VslCrtcTiming t{};
        VslModeBandwidth(r, mode, VslCurrentTiming(r, &t), &used);
        std::memcpy(f.modeBandwidth, &used, sizeof(f.modeBandwidth));
    }
    // Skips the first four bytes, so the caller's own first word in the output is left as it was.
    std::memcpy(c.out + 4, reinterpret_cast<const uint8_t*>(&f) + 4, sizeof(f) - 4);
    return kVslOk;
}

uint32_t accessRegister(Call& c) {
    const uint32_t ctl = c.head.index;
    if (ctl >= c.h->controllerCount) return kVslBadIndex;
    if (c.outSize < sizeof(WordReply)) return kVslShortOutput;
    if (!VslControllerAccessible(c.h, ctl, c.head.instance)) return kVslBadIndex;
    reply(c, WordReply{sizeof(WordReply), 0});
    const RegisterRequest q = request<RegisterRequest>(c);
    // Both indexes must lie in the register file before the object touches either.
    if (q.index >= kHcuRegisterDwords || q.readBackIndex >= kHcuRegisterDwords) return kVslBadIndex;
    const VslControllerRecord& r = c.h->controllers[ctl];
    if (!(r.ops->OperationMask & opmask::kAccessRegister) || r.ops->AccessRegister == nullptr) return kVslUnsupported;
    const HcuRegisterAccess access{q.flags, q.index, q.mask, q.value, q.shift, q.readBackIndex};
    // The flags, mask and shift go to the object unchanged; only the two indexes are tested here.
    // Whatever the object returns becomes the reply.
    reply(c, WordReply{sizeof(WordReply), r.ops->AccessRegister(r.handle, ctl, &access, nullptr)});
    return kVslOk;
}

// The window requests carry their own header; the controller is its index.
uint32_t checkVideoWindow(Call& c) {
    // The row's minimum input equals the record's size, so request copies it whole and fills in no
    // zeros. The same holds for entering and leaving.
    const VideoWindowRequest q = request<VideoWindowRequest>(c);
    return VslCheckVideoWindow(c.h, &q);
}
uint32_t enterVideoWindow(Call& c) {
    const VideoWindowRequest q = request<VideoWindowRequest>(c);
    return VslEnterVideoWindow(c.h, &q);
}
uint32_t leaveVideoWindow(Call& c) {
    const VideoWindowLeave q = request<VideoWindowLeave>(c);
    return VslLeaveVideoWindow(c.h, &q);
}

// Describes one code. An input shorter than minInput never reaches run, which is why the functions
// can read their request record without testing its size.
struct Row {
    uint32_t code;
    uint32_t minInput;
    Returned returned;
    uint32_t record;  // bytes returned for Returned::Record
    uint32_t (*run)(Call&);
};
// Both BIOS codes share one function, which tells them apart by the header's code. A minimum of 16
// admits a request that ends where the payload would begin.
constexpr Row kRows[] = {
    {VSLESC_EXT_GET_VERSION, 16, Returned::Record, sizeof(WordReply), &getVersion},
    {VSLESC_EXT_RESERVE_UNITS, sizeof(UnitRequest), Returned::Record, sizeof(WordReply), &reserveUnits},
    {VSLESC_EXT_RESERVE_STREAM_BANDWIDTH, sizeof(StreamRequest), Returned::Record, sizeof(WordReply), &reserveStream},
    {VSLESC_EXT_RELEASE_UNITS, 16, Returned::None, 0, &releaseUnits},
    {VSLESC_EXT_RELEASE_STREAM_BANDWIDTH, 16, Returned::None, 0, &releaseStream},
    {VSLESC_EXT_GET_ADAPTER_WORD, 16, Returned::Record, sizeof(AdapterWordReply), &getAdapterWord},
    {VSLESC_EXT_GET_BIOS_INFO_BLOCK, 16, Returned::Output, 0, &getBiosBlock},
    {VSLESC_EXT_GET_BIOS_TABLE, 16, Returned::Output, 0, &getBiosBlock},
    {VSLESC_EXT_SET_CHECKS, sizeof(ChecksRequest), Returned::None, 0, &setChecks},
    {VSLESC_EXT_GET_FRAME_CRC, sizeof(CrcRequest), Returned::Output, 0, &getFrameCrc},
    {VSLESC_EXT_GET_CONTROLLER_FIGURES, 16, Returned::Output, 0, &getControllerFigures},
    {VSLESC_EXT_ACCESS_REGISTER, sizeof(RegisterRequest), Returned::Output, 0, &accessRegister},
    {VSLESC_EXT_CHECK_VIDEO_WINDOW, sizeof(VideoWindowRequest), Returned::None, 0, &checkVideoWindow},
    {VSLESC_EXT_ENTER_VIDEO_WINDOW, sizeof(VideoWindowRequest), Returned::None, 0, &enterVideoWindow},
    {VSLESC_EXT_LEAVE_VIDEO_WINDOW, sizeof(VideoWindowLeave), Returned::None, 0, &leaveVideoWindow},
};

const Row* rowOf(uint32_t code) {
    for (const Row& r : kRows)
        if (r.code == code) return &r;
    return nullptr;
}

}  // namespace

// Entry point for these codes. The order of the tests decides which status a caller sees when
// several things are wrong: a missing or short header first, then the instance, then an unknown
// code or null context, then the row's smallest input.
uint32_t VslEscapeExtended(Hvsl* h, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                           uint32_t* bytesReturned) {
    if (bytesReturned) *bytesReturned = 0;
    if (input == nullptr || inputSize < sizeof(VslEscapeHeader)) return kVslShortInput;
    Call c{h, {}, static_cast<const uint8_t*>(input), inputSize, static_cast<uint8_t*>(output),
           output ? outputSize : 0};
    std::memcpy(&c.head, input, sizeof(c.head));
    const Row* row = rowOf(c.head.code);
    // Set before the remaining tests, so a refused call reports the same count as a successful
    // one. A version request with no output buffer returns kVslShortOutput yet reports
    // sizeof(WordReply).
    if (row && bytesReturned)
        *bytesReturned = row->returned == Returned::Record ? row->record
                         : row->returned == Returned::Output ? c.outSize
                                                             : 0;
    // The functions index instanceControllers with this value unchecked, so the bound has to be
    // enforced before run.
    if (c.head.instance >= kMaxInstances) return kVslBadIndex;
    if (row == nullptr || h == nullptr) return kVslUnsupported;
    if (inputSize < row->minInput) return kVslShortInput;
    return row->run(c);
}

}  // namespace hlxqm
