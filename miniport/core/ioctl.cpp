// HwStartIO: one table over all 118 codes with their size rules. Size checks
// run before any handler touches a buffer; a failed check leaves the
// information count at 0.
#include <algorithm>

#include "miniport/core/board_identity.h"
#include "miniport/core/chip_registers.h"
#include "miniport/core/child_state.h"
#include "miniport/core/display_requests.h"
#include "miniport/core/engine_reset.h"
#include "miniport/core/handshake.h"
#include "miniport/core/interrupt.h"
#include "miniport/core/ioctl.h"
#include "miniport/core/mappings.h"
#include "miniport/core/mode_requests.h"
#include "miniport/core/options.h"
#include "miniport/core/pools.h"
#include "miniport/core/power.h"
#include "miniport/core/vsl_passthrough.h"

namespace hlxqm {

namespace {

using N = Need;
// Named by their values, 122 and 87. Both appear in the failStatus column, so each row decides
// which of them a failed size rule gives.
constexpr uint32_t k122 = ERROR_INSUFFICIENT_BUFFER, k87 = ERROR_INVALID_PARAMETER;

uint32_t notBuilt(HwDeviceExtension*, VIDEO_REQUEST_PACKET*) { return ERROR_INVALID_FUNCTION; }
// Answers 0 without reading the packet or writing output, so 0x230418 succeeds with an information
// count of 0.
uint32_t succeed(HwDeviceExtension*, VIDEO_REQUEST_PACKET*) { return 0; }

// Codes in ascending order. A code whose handler is not built yet keeps its
// size rules and then answers 1, as for a request the miniport does not support.
constexpr IoctlRow kTable[] = {
    {0x230020, N::AtLeast, 356, N::AtLeast, 356, k122, 0, HandleVideoParametersIoctl},
    {0x230400, N::Any, 0, N::Any, 0, k122, 0, QueryAvailModesIoctl},
    {0x230404, N::Any, 0, N::AtLeast, 8, k122, 0, QueryNumAvailModesIoctl},
    {0x230408, N::Any, 0, N::AtLeast, 80, k122, 0, QueryCurrentModeIoctl},
    {0x23040C, N::AtLeast, 80, N::Any, 0, k122, 0, SetCurrentModeIoctl},
    {0x230410, N::Any, 0, N::Any, 0, k122, 0, ResetDeviceIoctl},
    {0x230418, N::Any, 0, N::Any, 0, k122, 0, succeed},
    {0x23041C, N::AtLeast, 8, N::Any, 0, k122, 0, SetColorRegistersIoctl},
    {0x230458, N::AtLeast, 4, N::AtLeast, 16, k122, 0, MapVideoMemoryIoctl},
    {0x23045C, N::AtLeast, 4, N::Any, 0, k122, 0, UnmapVideoMemoryIoctl},
    {0x230460, N::Any, 0, N::AtLeast, 24, k122, 0, QueryPublicAccessRangesIoctl},
    {0x230464, N::AtLeast, 8, N::Any, 0, k122, 0, FreePublicAccessRangesIoctl},
    {0x23046C, N::AtLeast, 4, N::Any, 0, k122, 0, SetPowerManagementIoctl},
    {0x230470, N::Any, 0, N::AtLeast, 4, k122, 0, GetPowerManagementIoctl},
    {0x230474, N::AtLeast, 16, N::AtLeast, 12, k122, 0, ShareVideoMemoryIoctl},
    {0x230478, N::AtLeast, 16, N::Any, 0, k122, 0, UnshareVideoMemoryIoctl},
    {0x230480, N::AtLeast, 4, N::AtLeast, 4, k122, 0, GetChildStateIoctl},
    {0x230484, N::AtLeast, 12, N::AtLeast, 4, k122, 0, ValidateChildStateIoctl},
    {0x230488, N::AtLeast, 12, N::Any, 0, k122, 0, SetChildStateIoctl},
    {0x23048C, N::AtLeast, 4, N::Any, 0, k122, kXpOnly, SwitchDualViewIoctl},
    {0x232000, N::Any, 0, N::Any, 0, 1, 0, QueryMiniportInfo},
    {0x232060, N::Any, 0, N::AtLeast, 4, k122, 0, QueryFeatureFlags},
    {0x232064, N::Any, 0, N::AtLeast, 28, k122, 0, QueryWmOptions},
    {0x23206C, N::AtLeast, 2048, N::Any, 0, k122, 0, SetGammaTableIoctl},
    {0x232074, N::Any, 0, N::AtLeast, 20, k122, 0, QueryMemorySizesIoctl},
    {0x232084, N::Any, 0, N::AtLeast, 4, k122, 0, QueryOptionDwords},
    {0x2320C4, N::AtLeast, 20, N::AtLeast, 20, k122, 0, CallVideoBiosIoctl},
    {0x2320DC, N::Any, 0, N::Any, 0, k122, 0, VslEscapeIoctl},
    {0x2320E0, N::AtLeast, 4, N::AtLeast, 52, k122, 0, VslGetTimingIoctl},
    {0x2320E4, N::AtLeast, 4, N::AtLeast, 4, k122, 0, VslGetModeListIoctl},
    {0x2320E8, N::Any, 0, N::AtLeast, 4, k122, 0, VslGetModeCountIoctl},
    {0x2320EC, N::AtLeast, sizeof(kvl::VslModeRequest), N::AtLeast, 4, k122, 0, VslSetModeExIoctl},
    {0x2320F0, N::Any, 0, N::AtLeast, sizeof(kvl::ModeRecord), k122, 0, VslGetCurrentModeIoctl},
    {0x2320F4, N::AtLeast, sizeof(kvl::ModeRecord), N::Any, 0, k122, 0, VslValidateModeIoctl},
    {0x2320F8, N::Any, 0, N::AtLeast, 4, k122, 0, QueryGameGammaIoctl},
    {0x2320FC, N::AtLeast, 4, N::Any, 0, k122, 0, SetGameGammaIoctl},
    {0x232100, N::AtLeast, 12, N::Any, 0, k122, 0, VslControllerCommandIoctl},
    {0x232104, N::Any, 0, N::Any, 0, k122, 0, VslClearControllerStateIoctl},
    {0x232108, N::Any, 0, N::Any, 0, k122, 0, VslQueryControllerStateIoctl},
    {0x23210C, N::Any, 0, N::AtLeast, 4, k122, 0, QueryApertureAlignmentIoctl},
    {0x232110, N::Any, 0, N::Any, 0, k122, 0, VslNotifySecondInstanceIoctl},
    {0x232114, N::AtLeast, 4, N::Any, 0, k122, 0, VslSetTilingModeIoctl},
    {0x23212C, N::Any, 0, N::Any, 0, k122, 0, NotifyClient},
    {0x232154, N::Any, 0, N::Any, 0, k122, 0, VslQueryReservationIoctl},
    {0x232158, N::Any, 0, N::Any, 0, k122, 0, VslReservationIoctl},
    {0x232164, N::Any, 0, N::AtLeast, 24, k122, 0, QueryPciIds},
    {0x232174, N::AtLeast, 32, N::AtLeast, 4, k122, 0, StartPollTimer},
    {0x232178, N::Any, 0, N::Any, 0, k122, 0, StopPollTimer},
    {0x232188, N::AtLeast, 4, N::Any, 0, k122, 0, QueryRotationIoctl},
    {0x23218C, N::AtLeast, 4, N::Any, 0, k122, 0, SetRotationIoctl},
    {0x232190, N::Any, 0, N::Exact, 4, k122, 0, QueryStateWord},
    {0x232194, N::AtLeast, 64, N::Any, 0, k87, 0, QueryUnsupportedRotationsIoctl},
    {0x2321A0, N::AtLeast, 12, N::AtLeast, 12, k122, kEither, WriteRegistryIoctl},
    {0x2321A4, N::AtLeast, 4, N::Any, 0, k122, 0, RegisterModeChangeEvent},
    {0x2321A8, N::AtLeast, 4, N::Any, 0, k122, 0, SetTrackRotationIoctl},
    {0x2321AC, N::Any, 0, N::AtLeast, 4, k122, 0, QueryDisplayChangeState},
    {0x2321B0, N::Any, 0, N::Any, 0, k122, 0, SignalModeChangeEvent},
    {0x2321B8, N::AtLeast, 4, N::Any, 0, k122, 0, RegisterHotplugEvent},
    {0x2321C0, N::AtLeast, 4, N::Any, 0, k122, 0, RegisterMessageEvent},
    {0x2321C4, N::Exact, 32, N::AtLeast, 32, k122, 0, GetDisplayDriverMessage},
    {0x2321C8, N::Any, 0, N::AtLeast, 2048, k122, kXpOnly, GetGammaTableIoctl},
    {0x2321CC, N::Any, 0, N::AtLeast, 32, k122, kNullOut, GetOverlayTvSettingsIoctl},
    {0x2321D0, N::AtLeast, 24, N::Any, 0, k122, kNullIn, SetOverlayTvSettingsIoctl},
    {0x2321D4, N::AtLeast, 4, N::Any, 0, k122, 0, VslSetControllerFlagIoctl},
    {0x2321D8, N::AtLeast, 12, N::AtLeast, 12, k122, kEither, ReadRegistryIoctl},
    {0x2321DC, N::AtLeast, 4, N::Any, 0, k122, 0, SetDisplayChangeState},
    {0x2321EC, N::Any, 0, N::Exact, 96, k87, 0, QueryBusCaps},
    {0x2321F0, N::Exact, 96, N::Exact, 4, k87, 0, SetBusCaps},
    {0x2321F4, N::AtLeast, sizeof(kvl::EventRecord), N::AtLeast, sizeof(kvl::EventRecord), k122, 0, ReferenceEvent},
    {0x2321F8, N::AtLeast, sizeof(kvl::EventRecord), N::Any, 0, k122, 0, DereferenceEvent},
    {0x2321FC, N::AtLeast, sizeof(kvl::EventRecord), N::Any, 0, k122, 0, SetEventIoctl},
    {0x232200, N::Any, 0, N::Exact, 4, k87, 0, QueryDualViewStateIoctl},
    {0x232204, N::Exact, 4, N::Any, 0, k87, 0, PostMessageIoctl},
    {0x232210, N::AtLeast, 4, N::AtLeast, 4, k122, 0, AllocatePoolIoctl},
    {0x232214, N::AtLeast, 4, N::Any, 0, k122, 0, FreePoolIoctl},
    {0x232218, N::AtLeast, 4, N::Any, 0, k122, kNullIn, RegisterDisplayChangeEvent},
    {0x23221C, N::Any, 0, N::Exact, 52, k87, 0, GetAvMemoryStateIoctl},
    {0x232220, N::Exact, 52, N::Exact, 0, k87, 0, SetAvMemoryStateIoctl},
    {0x232224, N::AtLeast, 4, N::AtLeast, 4, k122, 0, AdjustAgpBridgeIoctl},
    {0x233E80, N::Exact, 8, N::Any, 0, k87, 0, CommitAgpMemoryIoctl},
    {0x233E84, N::Any, 0, N::Exact, 4, k122, 0, QueryPoolDescriptorIoctl},
    {0x233E90, N::Exact, 4, N::Exact, 0, k87, 0, SetClientWordIoctl},
    {0x233E94, N::Exact, 8, N::Any, 0, k87, 0, DecommitAgpMemoryIoctl},
    {0x233E98, N::Any, 0, N::Any, 0, k122, 0, notBuilt},
    {0x233E9C, N::Any, 0, N::Any, 0, k122, 0, notBuilt},
    {0x233EA0, N::Any, 0, N::Any, 0, k122, 0, notBuilt},
    {0x233EA4, N::AtLeast, 20, N::AtLeast, 16, k122, 0, MapBufferToUserIoctl},
    {0x233EA8, N::AtLeast, 20, N::Any, 0, k122, 0, UnmapBufferFromUserIoctl},
    {0x233EAC, N::AtLeast, 12, N::Any, 0, k122, 0, LockBufferIoctl},
    {0x233EB0, N::AtLeast, 12, N::Any, 0, k122, 0, UnlockBufferIoctl},
    {0x233EB4, N::AtLeast, 20, N::AtLeast, 16, k122, 0, LockUserPagesIoctl},
    {0x233EB8, N::AtLeast, 20, N::Any, 0, k122, 0, UnlockUserPagesIoctl},
    {0x233EBC, N::Exact, 12, N::Exact, 12, k122, 0, QueryProcessIdIoctl},
    {0x233EC4, N::Any, 0, N::AtLeast, 24, k122, 0, MapRegistersIoctl},
    {0x233EC8, N::Exact, 4, N::Exact, 0, k87, 0, ReleasePoolIoctl},
    {0x233ECC, N::Exact, 0, N::Exact, 0, k87, 0, FreePoolChainIoctl},
    {0x233ED0, N::Any, 0, N::Any, 0, k122, 0, ProgramGartIoctl},
    {0x233ED4, N::AtLeast, 20, N::Any, 0, k122, 0, CheckAddressRangeIoctl},
    {0x233ED8, N::Exact, 4, N::Exact, 4, k87, 0, AllocatePagedBlockIoctl},
    {0x233EDC, N::Exact, 4, N::Exact, 0, k87, 0, FreePagedBlockIoctl},
    {0x233EE0, N::Exact, 0, N::Exact, 8, k87, 0, QueryInstanceIoctl},
    {0x233EE4, N::Exact, 16, N::Exact, 4, k87, 0, AccessChipRegisterIoctl},
    {0x233EEC, N::Exact, 4, N::Exact, 32, k87, kInFourOrEight, AllocateGartBlockIoctl},
    {0x233EF0, N::Exact, 32, N::Exact, 0, k87, 0, FreeGartBlockIoctl},
    {0x233EF4, N::Exact, 28, N::Exact, 24, k87, 0, LockPagesPhysicalIoctl},
    {0x233EF8, N::Exact, 8, N::Exact, 0, k87, 0, UnlockPagesPhysicalIoctl},
    {0x233EFC, N::Exact, 0, N::Exact, 16, k87, 0, QueryAperturesIoctl},
    {0x233F08, N::Any, 0, N::Any, 0, k122, 0, PowerUpChipIoctl},
    {0x233F0C, N::Exact, 4, N::Exact, 92, k87, 0, QueryRqmOption},
    {0x233F14, N::AtLeast, 4, N::Any, 0, k122, 0, RegisterInterruptEvent},
    {0x233F18, N::Any, 0, N::Any, 0, k122, 0, RestoreClockDividersIoctl},
    {0x233F1C, N::Any, 0, N::AtLeast, 32, k122, 0, QueryClockDividersIoctl},
    {0x233F20, N::Any, 0, N::AtLeast, 8, k122, 0, MapRegistersToProcessIoctl},
    {0x233F24, N::AtLeast, 8, N::Any, 0, k122, 0, UnmapRegistersFromProcessIoctl},
    {0x233F28, N::AtLeast, sizeof(kvl::EventRecord), N::AtLeast, sizeof(kvl::EventRecord), k122, 0, ReferenceEvent},
    {0x233F2C, N::AtLeast, sizeof(kvl::EventRecord), N::Any, 0, k122, 0, DereferenceEvent},
    {0x233F30, N::AtLeast, sizeof(kvl::EventRecord), N::AtLeast, sizeof(kvl::EventRecord), k122, 0, WaitLockEvent},
    {0x233F34, N::AtLeast, sizeof(kvl::EventRecord), N::Any, 0, k122, 0, SetEventIoctl},
};
// Ties the table to the count in ioctl.h. sorted() and the search in HwStartIO take kCodeCount as
// the end of the table, so a count of 119 over 118 rows would make them read past the array, and a
// count too low would hide the last rows.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == kCodeCount);
constexpr bool sorted() {
    // Starts at 1 because each row is compared with the one before it. The test is >=, so equal
    // codes fail as well as descending ones: of two rows with the same code the search could reach
    // only the first.
    for (size_t i = 1; i < kCodeCount; ++i)
        if (kTable[i - 1].code >= kTable[i].code) return false;
    return true;
}
// A new code goes in at its place in numeric order, not at the end. With a row out of place
// std::lower_bound could step past a code that is in the table, and that request would answer
// ERROR_INVALID_FUNCTION.
static_assert(sorted(), "the lookup is a binary search");

// Tests one buffer length against one rule. AtLeast 8 accepts 12 and refuses 4; Exact 4 refuses 8
// as well as 0. For Any the wanted size is ignored, and the rows carry 0 there.
bool meets(Need need, uint32_t want, uint32_t have) {
    switch (need) {
        case Need::Any: return true;
        case Need::AtLeast: return have >= want;
        // Exact with a size of 0 demands an empty buffer, as for the input of 0x233EE0; Any would
        // let every length through.
        case Need::Exact: return have == want;
    }
    return false;
}

// Combines a row's two rules. It looks at lengths only; the buffer pointers are tested in
// HwStartIO, and just for the rows flagged for it.
bool sizesPass(const IoctlRow& r, const VIDEO_REQUEST_PACKET* p) {
    bool in = meets(r.inNeed, r.in, p->InputBufferLength);
    // Replaces the input result rather than adding to it: the row for 0x233EEC states Exact 4, yet
    // 8 passes too, while 5 to 7 still fail. The output rule stays as it is.
    if (r.flags & kInFourOrEight) in = p->InputBufferLength == 4 || p->InputBufferLength == 8;
    bool out = meets(r.outNeed, r.out, p->OutputBufferLength);
    // With kEither one good side is enough: for 0x2321D8 an input of 12 bytes and an output of 0
    // pass, so the handler of such a row can't assume that both buffers are there. If one side
    // were Any, the flag would cancel the other side's rule.
    return (r.flags & kEither) ? (in || out) : (in && out);
}

}  // namespace

// The table has internal linkage, so other files reach it through this pointer. The pointer
// carries no length; a reader must stop after kCodeCount rows.
const IoctlRow* IoctlTable() { return kTable; }

// Handles one request packet: finds the row for its code, applies the system version, null and
// size checks in that order, then runs the handler. The outcome travels in the status block; the
// return value is TRUE on every path.
BOOLEAN HwStartIO(PVOID ext, VIDEO_REQUEST_PACKET* p) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    // Without a status block there is nowhere to put an answer, so the packet is left untouched.
    if (p == nullptr || p->StatusBlock == nullptr) return TRUE;
    // Cleared before anything can fail. A handler that writes output sets the byte count itself,
    // as reply() in mappings.cpp does, so a refusal or an early return goes back with 0 instead of
    // a stale count.
    p->StatusBlock->Information = 0;
    const IoctlRow* end = kTable + kCodeCount;
    // Finds the first row whose code is not below the requested one, in about seven comparisons.
    // That row need not match: 0x230414 is absent and lands on 0x230418, and a code above 0x233F34
    // gives end.
    const IoctlRow* row = std::lower_bound(kTable, end, p->IoControlCode,
                                           [](const IoctlRow& r, uint32_t code) { return r.code < code; });
    // Stays the answer for an unknown code and for a null extension.
    uint32_t status = ERROR_INVALID_FUNCTION;
    // end must be ruled out before row->code is read. Past this test e is not null, so handlers
    // can use it directly.
    if (row != end && row->code == p->IoControlCode && e != nullptr) {
        // The version comes first, so an older system gets the same answer as for an unknown code,
        // whatever its buffers are. The null checks must precede sizesPass because they give
        // another status: for 0x2321D0 an empty input answers 87, a 10-byte one 122.
        if ((row->flags & kXpOnly) && Driver().osVersion < kOsXp) status = ERROR_INVALID_FUNCTION;
        else if ((row->flags & kNullIn) && (p->InputBuffer == nullptr || p->InputBufferLength == 0)) status = k87;
        else if ((row->flags & kNullOut) && (p->OutputBuffer == nullptr || p->OutputBufferLength == 0)) status = k87;
        else if (!sizesPass(*row, p)) status = row->failStatus;
        else status = row->handler(e, p);
    }
    // Handlers report by return value, and this line stores it for all of them.
    p->StatusBlock->Status = status;
    return TRUE;
}

// Turns itself off at the first tick, so no more calls follow until the timer is started again.
void HwTimer(PVOID ext) { VideoPortStopTimer(ext); }

}  // namespace hlxqm
