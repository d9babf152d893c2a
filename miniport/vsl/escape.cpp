// The escape dispatcher: the common checks, then one table row per function
// with its index kind, minimum sizes, the order of its checks and the size
// of its output record; codes from 0x140000 up go to the extended functions.
#include "miniport/vsl/escape.h"

#include <strings.h>

#include <algorithm>
#include <iterator>

#include "miniport/core/services.h"
#include "miniport/vsl/escape_extended.h"
#include "miniport/vsl/escape_functions.h"

namespace hlxqm {

namespace {

using namespace vslesc;

// Selects the count that runChecks compares call.index() with. It matters only for rows whose
// order contains kIndex; a kNone row leaves any selector in its payload to the function itself.
enum class Index : uint8_t { kNone, kController, kDisplay };
// kEnd has to stay the first value: a row that names fewer than four checks gets the rest of its
// order array zero-filled, and zero must mean stop.
enum class Check : uint8_t { kEnd, kIndex, kIn, kOut, kAccess };
constexpr uint32_t kNoBytesReturned = 0xFFFFFFFFu;  // the function stores its own count
// Resolved in VslEscape from the controller count: one controller gives 4 + 24 = 28 bytes, two
// give 52.
constexpr uint32_t kPerControllerReply = 0xFFFFFFFEu;  // 4 + 24 per controller of the adapter

// minIn and minOut take effect only when the row's order names kIn or kOut. EscGetVersion's row,
// for instance, lists 16 input bytes but checks just the output.
struct EscapeRow {
    uint32_t code;
    Index index;
    uint32_t minIn, minOut;
    // The order decides which status a caller sees when several things are wrong: with a bad index
    // and a short input, {I, N, A} answers kVslBadIndex and {N, O, I, A} answers kVslShortInput. A
    // must come after I, because the access test indexes the controller array without a bounds
    // check of its own.
    Check order[4];  // the function's own checks, in order
    uint32_t replySize;  // bytes returned, also on a failed check
    EscapeFn run;
};

constexpr Check I = Check::kIndex, N = Check::kIn, O = Check::kOut, A = Check::kAccess;
constexpr Index kC = Index::kController, kD = Index::kDisplay, k_ = Index::kNone;

// A new function needs a row here and a matching change to the count asserted below. Rows are
// found by code, so their position has no effect as long as codes are not repeated.
constexpr EscapeRow kRows[] = {
    {VSLESC_ADAPTER_GET_VERSION, k_, 16, 8, {O}, 8, &EscGetVersion},
    {VSLESC_ADAPTER_GET_INFO, k_, 16, 32, {O}, 32, &EscGetInfo},
    {VSLESC_ADAPTER_GET_DISPLAY_SELECTION, k_, 16, 20, {O}, 20, &EscGetDisplaySelection},
    {VSLESC_ADAPTER_GET_INSTANCE_CONTROLLERS, k_, 16, 12, {O}, 12, &EscGetInstanceControllers},
    {VSLESC_ADAPTER_GET_REGISTRY_PATH, k_, 16, 1288, {O}, 1288, &EscGetRegistryPath},
    {VSLESC_ADAPTER_GET_NEXT_SETTING, k_, 16, 1288, {O}, 1288, &EscGetNextSetting},
    {VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP, kC, 24, 8, {N, O, I}, 8, &EscGetSavedDisplayMap},
    {VSLESC_ADAPTER_GET_INSTANCE_NAMES, k_, 16, 528, {O}, 528, &EscGetInstanceNames},
    {VSLESC_ADAPTER_ENUM_DISPLAYS, k_, 16, 40, {O}, 40, &EscEnumDisplays},
    {VSLESC_ADAPTER_QUERY_CAPABILITY, k_, 48, 32, {N, O}, 32, &EscQueryCapability},
    {VSLESC_ADAPTER_SET_OPTION, k_, 48, 0, {N}, 0, &EscSetOption},
    {VSLESC_ADAPTER_GET_ECODRIVE_TABLE, k_, 16, 224, {O}, 224, &EscGetEcodriveTable},
    {VSLESC_ADAPTER_GET_ECODRIVE_STATE, k_, 16, 32, {O}, 32, &EscGetEcodriveState},
    {VSLESC_ADAPTER_SET_ECODRIVE_STATE, k_, 48, 0, {N}, 0, &EscSetEcodriveState},
    {VSLESC_ADAPTER_GET_ECODRIVE_OPTIONS, k_, 16, 32, {O}, 32, &EscGetEcodriveOptions},
    {VSLESC_ADAPTER_SET_ECODRIVE_OPTIONS, k_, 48, 0, {N}, 0, &EscSetEcodriveOptions},
    {VSLESC_ADAPTER_GET_OVERLAY_STATUS, k_, 16, 48, {O}, 48, &EscGetOverlayStatus},
    {VSLESC_ADAPTER_POST_MESSAGE, k_, 316, 0, {N}, kNoBytesReturned, &EscPostMessage},
    {VSLESC_ADAPTER_GET_CLOCK_INFO, k_, 16, 80, {O}, 80, &EscGetClockInfo},
    {VSLESC_ADAPTER_SET_CLOCK_INFO, k_, 48, 0, {N}, 0, &EscSetClockInfo},
    {VSLESC_ADAPTER_GET_DIGITAL_OUTPUT_STATUS, k_, 16, 16, {O}, 16, &EscGetDigitalOutputStatus},
    {VSLESC_ADAPTER_CALL_CONTROLLER_SERVICE, k_, 16, 16, {O}, 16, &EscCallControllerService},
    {VSLESC_ADAPTER_GET_CONTROLLER_VALUE, k_, 16, 8, {O}, 8, &EscGetControllerValue},
    {VSLESC_ADAPTER_SET_CONTROLLER_VALUE, k_, 32, 0, {N}, 0, &EscSetControllerValue},

    {VSLESC_CONTROLLER_GET_SUPPORTED_DISPLAYS, kC, 16, 20, {I, O}, 20, &EscGetSupportedDisplays},
    {VSLESC_CONTROLLER_GET_INFO, kC, 16, 72, {I, O, A}, 72, &EscGetControllerInfo},
    {VSLESC_CONTROLLER_GET_DISPLAY_INFO, kC, 16, 76, {I, O, A}, 76, &EscGetControllerDisplayInfo},
    {VSLESC_CONTROLLER_SET_CONFIG, k_, 92, 8, {N, O}, 8, &EscSetConfig},
    {VSLESC_CONTROLLER_ENUM_MODES, kC, 52, 8, {N, O, I, A}, 8, &EscEnumModes},
    {VSLESC_CONTROLLER_VALIDATE_CONFIG, k_, 92, 0, {N}, 0, &EscValidateConfig},
    {VSLESC_CONTROLLER_GET_GAMMA, kC, 16, 1032, {I, O, A}, 1032, &EscGetGamma},
    {VSLESC_CONTROLLER_SET_GAMMA, kC, kSetGammaInput, 0, {I, N, A}, 0, &EscSetGamma},
    {VSLESC_CONTROLLER_TRY_DISPLAYS, k_, 28, 28, {N, O}, kPerControllerReply, &EscTryDisplays},
    // The result is 24 bytes: a shorter output is refused after the access check.
    {VSLESC_CONTROLLER_GET_NEXT_MODE, kC, 24, 24, {I, N, A, O}, 24, &EscGetNextMode},
    {VSLESC_CONTROLLER_GET_DETAILS, kC, 16, 96, {I, O, A}, 96, &EscGetControllerDetails},
    {VSLESC_CONTROLLER_GET_GAMMA_TABLE, kC, 16, 2056, {I, O, A}, 2056, &EscGetGammaTable},
    {VSLESC_CONTROLLER_SET_GAMMA_TABLE, kC, kSetGammaTableInput, 0, {I, N, A}, 0, &EscSetGammaTable},
    {VSLESC_CONTROLLER_GET_ADJUSTMENT_RANGE, kC, 32, 32, {N, I, O, A}, 32, &EscGetOverlayAdjustmentRange},
    {VSLESC_CONTROLLER_GET_ADJUSTMENT, kC, 32, 8, {N, I, O, A}, 8, &EscGetOverlayAdjustment},
    {VSLESC_CONTROLLER_SET_ADJUSTMENT, kC, 32, 0, {N, I, A}, 0, &EscSetOverlayAdjustment},
    {VSLESC_CONTROLLER_PRIVATE_REQUEST, kC, 17, 0, {N, I}, 0, &EscControllerPrivateRequest},

    {VSLESC_DISPLAY_GET_INFO, kD, 16, 32, {I, O}, 32, &EscGetDisplayInfo},
    {VSLESC_DISPLAY_GET_ADJUSTMENT_CAPS, kD, 16, 404, {I, O}, 404, &EscGetAdjustmentCaps},
    {VSLESC_DISPLAY_GET_ADJUSTMENTS, kD, 16, 104, {I, O}, 104, &EscGetAdjustments},
    {VSLESC_DISPLAY_SET_ADJUSTMENTS, kD, 120, 0, {I, N}, 0, &EscSetAdjustments},
    {VSLESC_DISPLAY_GET_DETAILS, kD, 16, 296, {I, O}, 296, &EscGetDisplayDetails},
    {VSLESC_DISPLAY_GET_STATUS, kD, 16, 32, {I, O}, 32, &EscGetDisplayStatus},
    {VSLESC_DISPLAY_SET_OVERRIDE, kD, 48, 0, {I, N}, 0, &EscSetOverride},
    {VSLESC_DISPLAY_PRIVATE_REQUEST, kD, 17, 0, {N, I}, 0, &EscDisplayPrivateRequest},
    {VSLESC_DISPLAY_GET_ADJUSTMENT_RANGE, kD, 32, 32, {N, I, O}, 32, &EscGetAdjustmentRange},
    {VSLESC_DISPLAY_GET_ADJUSTMENT, kD, 32, 8, {N, I, O}, 8, &EscGetAdjustment},
    {VSLESC_DISPLAY_SET_ADJUSTMENT, kD, 32, 0, {N, I}, 0, &EscSetAdjustment},
    {VSLESC_DISPLAY_GET_PANEL_REFRESH_RATES, kD, 16, 48, {I, O}, 48, &EscGetPanelRefreshRates},
    {VSLESC_DISPLAY_GET_PANEL_REFRESH, kD, 16, 16, {I, O}, 16, &EscGetPanelRefresh},
    {VSLESC_DISPLAY_SET_PANEL_REFRESH, kD, 32, 0, {I, N}, 0, &EscSetPanelRefresh},
    {VSLESC_DISPLAY_GET_EDID, kD, 16, 280, {I, O}, 280, &EscGetEdid},
    {VSLESC_DISPLAY_DDC_TRANSACTION, kD, 304, 288, {I, N, O}, 288, &EscDdcTransaction},
    {VSLESC_DISPLAY_GET_CONNECTOR_KIND, kD, 16, 24, {I, O}, 24, &EscGetConnectorKind},
    {VSLESC_DISPLAY_GET_SHARING_DISPLAYS, kD, 16, 124, {I, O}, 124, &EscGetSharingDisplays},
    {VSLESC_DISPLAY_GET_OBJECT_INFO, kD, 16, 96, {I, O}, 96, &EscGetObjectInfo},
    {VSLESC_DISPLAY_SET_OBJECT_INFO, kD, 48, 0, {I, N}, 0, &EscSetObjectInfo},
};
// Stops the build when a row is added or dropped without updating the totals for adapter,
// controller and display functions. It counts rows and does not notice a repeated code.
static_assert(std::size(kRows) == 24 + 17 + 20);  // 0x110008 is not a function

// The extended codes that exist; the gaps between them are not supported.
struct CodeRange {
    // Both ends are inclusive, so a single code is written with first equal to last.
    uint32_t first, last;
};
// For example 0x140007 and 0x14000a are accepted, while 0x140008 and 0x140009 fall in a gap and
// are refused.
constexpr CodeRange kExtendedCodes[] = {
    {0x140000, 0x140007}, {0x14000a, 0x14000a}, {0x140010, 0x140012}, {0x140017, 0x140019}};

bool isExtended(uint32_t code) {
    return std::any_of(std::begin(kExtendedCodes), std::end(kExtendedCodes),
                       [code](const CodeRange& r) { return code >= r.first && code <= r.last; });
}

// Linear search that returns the first match, or nullptr for a code with no row, which VslEscape
// turns into kVslUnsupported.
const EscapeRow* rowOf(uint32_t code) {
    for (const EscapeRow& r : kRows)
        if (r.code == code) return &r;
    return nullptr;
}

// Walks the row's order and returns the status of the first check that fails. The caller must
// already have verified the instance number, since kAccess uses it as an array index.
uint32_t runChecks(const EscapeRow& row, const EscapeCall& call) {
    const Hvsl* h = call.h;
    for (Check check : row.order) {
        switch (check) {
            case Check::kEnd:
                return kVslOk;
            case Check::kIndex: {
                // The count is capped at the array limit, so an accepted index stays inside the
                // fixed tables. With a count of zero each index is refused.
                uint32_t count = row.index == Index::kController ? std::min(h->controllerCount, kMaxControllers)
                                                                 : std::min(h->displayCount, kMaxDisplays);
                if (call.index() >= count) return kVslBadIndex;
                break;
            }
            case Check::kIn:
                if (call.inSize < row.minIn) return kVslShortInput;
                break;
            case Check::kOut:
                // A null buffer is refused here even if the row's minimum were zero.
                if (call.out == nullptr || call.outSize < row.minOut) return kVslShortOutput;
                break;
            case Check::kAccess:
                // A controller held by another instance gives the same status as an index out of
                // range.
                if (!VslControllerAccessible(h, call.index(), call.instance())) return kVslBadIndex;
                break;
        }
    }
    // Reached by rows that use all four slots, such as {N, O, I, A}, which have no kEnd to stop
    // at.
    return kVslOk;
}

}  // namespace

// Validates the header, sends extended codes to their own dispatcher, and for the others stores
// the reply size, runs the row's checks and then the function. The function can therefore rely on
// the sizes and indexes its row names.
uint32_t VslEscape(Hvsl* h, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                   uint32_t* bytesReturned) {
    uint32_t unused = 0;
    // Gives the table path a valid place to store the count when the caller passed null.
    uint32_t* returned = bytesReturned ? bytesReturned : &unused;
    // The size must cover the header before it is copied. This return and the next two leave the
    // caller's count untouched.
    if (h == nullptr || input == nullptr || inputSize < sizeof(VslEscapeHeader)) return kVslShortInput;
    VslEscapeHeader head{};
    // Copying the header avoids any alignment demand on the input buffer.
    std::memcpy(&head, input, sizeof(head));
    // Checked once for all functions, because they index per-instance arrays with this number
    // directly.
    if (head.instance >= kMaxInstances) return kVslBadIndex;
    if (head.code >= kVslExtendedFirst) {
        if (!isExtended(head.code)) return kVslUnsupported;
        // Gets the caller's own pointer, which may be null, rather than the local substitute.
        return VslEscapeExtended(h, input, inputSize, output, outputSize, bytesReturned);
    }
    const EscapeRow* row = rowOf(head.code);
    if (row == nullptr) {
        *returned = 0;
        return kVslUnsupported;
    }
    // A null buffer counts as zero bytes whatever size came with it, so the size in the call
    // record agrees with the pointer.
    if (output == nullptr) outputSize = 0;
    EscapeCall call{h, head, static_cast<const uint8_t*>(input), inputSize, static_cast<uint8_t*>(output),
                    outputSize, returned};
    // The count is stored before the checks so that it is reported on failure too, and before the
    // function runs so that the function can replace it, as EscEnumDisplays does.
    if (row->replySize == kPerControllerReply)
        *returned = 4 + static_cast<uint32_t>(sizeof(DisplayAssignResult)) *
                            std::min(h->controllerCount, kMaxControllers);
    else if (row->replySize != kNoBytesReturned)
        *returned = row->replySize;
    uint32_t status = runChecks(*row, call);
    if (status != kVslOk) return status;
    return row->run(call);
}

// Turns "\Registry\Machine\System\Abc" into "System\Abc". A path without that prefix is copied
// whole.
void VslRegistryPath(LibraryCell* handle, char* out) {
    char full[256] = {};
    GetDeviceRegistryPath(handle, full);
    // Guarantees a terminator inside the buffer, which the length scan below depends on once it
    // starts past the prefix.
    full[sizeof(full) - 1] = '\0';
    static constexpr char kMachine[] = "\\Registry\\Machine\\";
    // The comparison ignores case, and sizeof counts the literal's terminator, hence the minus
    // one.
    size_t skip = strncasecmp(full, kMachine, sizeof(kMachine) - 1) == 0 ? sizeof(kMachine) - 1 : 0;
    // At most 255 characters, which leaves room for the terminator in the 256-byte output.
    size_t n = strnlen(full + skip, 255);
    std::memcpy(out, full + skip, n);
    out[n] = '\0';
}

// Does no bounds checks; controller and instance must be in range. If instance 1 has mask 0x2, it
// may use controller 1, and controller 0 only while that one is not marked assigned.
bool VslControllerAccessible(const Hvsl* h, uint32_t controller, uint32_t instance) {
    return (h->instanceControllers[instance] & (1u << controller)) ||
           !(h->controllers[controller].flags & ctlflag::kAssigned);
}

}  // namespace hlxqm
