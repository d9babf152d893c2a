/*
 * Turns numeric codes, statuses and flag words into readable text by looking them up in constant
 * tables that pair a number with a name. Single-value lookups go through find, which gives the
 * name or null, and each caller then builds its own fallback from the number. Flag words go
 * through flagNames, which gathers the names of the set bits and reports the remainder in hex. An
 * unlisted value thus still shows up as a number in the result. Nothing here is modified after
 * compile time, so the functions keep no state between calls and can be called in any order.
 */
#include "tools/hlxsim/names.h"

#include <cstdio>
#include <iterator>

#include "include/ddi.h"
#include "include/kvl_escape.h"
#include "include/kvl_ioctl.h"
#include "platform/core/types.h"

namespace hlxsim {

namespace {

// One table entry. The name points at a string literal, which lives as long as the program, so
// find can hand the pointer out without copying.
struct NameRow {
    uint32_t code;
    // For flag tables this text is joined to its neighbours, so the separator passed to flagNames
    // has to suit it.
    const char* name;
};

// The code is looked up in namespace kvl, while the text is the bare argument, so the printed name
// carries no "kvl::" prefix. Writing both from one token keeps the name and the number from
// drifting apart.
#define ROW(name) {kvl::name, #name}
// A code missing from this table is still printed, but as "IOCTL 0x...". Row order matters only if
// two rows had the same code, when the first would win.
constexpr NameRow kIoctls[] = {
    ROW(IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS),
    ROW(IOCTL_VIDEO_QUERY_AVAIL_MODES),
    ROW(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES),
    ROW(IOCTL_VIDEO_QUERY_CURRENT_MODE),
    ROW(IOCTL_VIDEO_SET_CURRENT_MODE),
    ROW(IOCTL_VIDEO_RESET_DEVICE),
    ROW(IOCTL_VIDEO_SET_PALETTE_REGISTERS),
    ROW(IOCTL_VIDEO_SET_COLOR_REGISTERS),
    ROW(IOCTL_VIDEO_MAP_VIDEO_MEMORY),
    ROW(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY),
    ROW(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES),
    ROW(IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES),
    ROW(IOCTL_VIDEO_SET_POWER_MANAGEMENT),
    ROW(IOCTL_VIDEO_GET_POWER_MANAGEMENT),
    ROW(IOCTL_VIDEO_SHARE_VIDEO_MEMORY),
    ROW(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY),
    ROW(IOCTL_VIDEO_GET_CHILD_STATE),
    ROW(IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION),
    ROW(IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION),
    ROW(IOCTL_VIDEO_SWITCH_DUALVIEW),
    ROW(IOCTL_KVL_QUERY_MINIPORT_INFO),
    ROW(IOCTL_KVL_QUERY_FEATURE_FLAGS),
    ROW(IOCTL_KVL_QUERY_WM_OPTIONS),
    ROW(IOCTL_KVL_SET_GAMMA_TABLE),
    ROW(IOCTL_KVL_QUERY_MEMORY_SIZES),
    ROW(IOCTL_KVL_QUERY_OPTION_DWORDS),
    ROW(IOCTL_KVL_CALL_VIDEO_BIOS),
    ROW(IOCTL_KVL_VSL_ESCAPE),
    ROW(IOCTL_KVL_VSL_GET_TIMING),
    ROW(IOCTL_KVL_VSL_GET_MODE_LIST),
    ROW(IOCTL_KVL_VSL_GET_MODE_COUNT),
    ROW(IOCTL_KVL_VSL_SET_MODE_EX),
    ROW(IOCTL_KVL_VSL_GET_CURRENT_MODE),
    ROW(IOCTL_KVL_VSL_VALIDATE_MODE),
    ROW(IOCTL_KVL_QUERY_GAME_GAMMA),
    ROW(IOCTL_KVL_SET_GAME_GAMMA),
    ROW(IOCTL_KVL_VSL_CONTROLLER_COMMAND),
    ROW(IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE),
    ROW(IOCTL_KVL_VSL_QUERY_CONTROLLER_STATE),
    ROW(IOCTL_KVL_QUERY_APERTURE_ALIGNMENT),
    ROW(IOCTL_KVL_VSL_NOTIFY_SECOND_INSTANCE),
    ROW(IOCTL_KVL_VSL_SET_TILING_MODE),
    ROW(IOCTL_KVL_NOTIFY_CLIENT),
    ROW(IOCTL_KVL_VSL_QUERY_RESERVATION),
    ROW(IOCTL_KVL_VSL_RESERVATION),
    ROW(IOCTL_KVL_QUERY_PCI_IDS),
    ROW(IOCTL_KVL_START_POLL_TIMER),
    ROW(IOCTL_KVL_STOP_POLL_TIMER),
    ROW(IOCTL_KVL_QUERY_ROTATION),
    ROW(IOCTL_KVL_SET_ROTATION),
    ROW(IOCTL_KVL_QUERY_STATE_WORD),
    ROW(IOCTL_KVL_QUERY_UNSUPPORTED_ROTATIONS),
    ROW(IOCTL_KVL_WRITE_REGISTRY),
    ROW(IOCTL_KVL_REGISTER_MODE_CHANGE_EVENT),
    ROW(IOCTL_KVL_SET_TRACK_ROTATION),
    ROW(IOCTL_KVL_QUERY_DISPLAY_CHANGE_STATE),
    ROW(IOCTL_KVL_SIGNAL_MODE_CHANGE_EVENT),
    ROW(IOCTL_KVL_REGISTER_HOTPLUG_EVENT),
    ROW(IOCTL_KVL_REGISTER_MESSAGE_EVENT),
    ROW(IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE),
    ROW(IOCTL_KVL_VSL_GET_GAMMA_TABLE),
    ROW(IOCTL_KVL_GET_OVERLAY_TV_SETTINGS),
    ROW(IOCTL_KVL_SET_OVERLAY_TV_SETTINGS),
    ROW(IOCTL_KVL_VSL_SET_CONTROLLER_FLAG),
    ROW(IOCTL_KVL_READ_REGISTRY),
    ROW(IOCTL_KVL_SET_DISPLAY_CHANGE_STATE),
    ROW(IOCTL_KVL_QUERY_BUS_CAPS),
    ROW(IOCTL_KVL_SET_BUS_CAPS),
    ROW(IOCTL_KVL_REFERENCE_EVENT),
    ROW(IOCTL_KVL_DEREFERENCE_EVENT),
    ROW(IOCTL_KVL_SET_EVENT),
    ROW(IOCTL_KVL_QUERY_DUALVIEW_STATE),
    ROW(IOCTL_KVL_POST_MESSAGE),
    ROW(IOCTL_KVL_ALLOCATE_POOL),
    ROW(IOCTL_KVL_FREE_POOL),
    ROW(IOCTL_KVL_REGISTER_DISPLAY_CHANGE_EVENT),
    ROW(IOCTL_KVL_GET_AV_MEMORY_STATE),
    ROW(IOCTL_KVL_SET_AV_MEMORY_STATE),
    ROW(IOCTL_KVL_ADJUST_AGP_BRIDGE),
    ROW(IOCTL_KVL_COMMIT_AGP_MEMORY),
    ROW(IOCTL_KVL_QUERY_POOL_DESCRIPTOR),
    ROW(IOCTL_KVL_SET_CLIENT_WORD),
    ROW(IOCTL_KVL_DECOMMIT_AGP_MEMORY),
    ROW(IOCTL_KVL_RESERVED_1),
    ROW(IOCTL_KVL_RESERVED_2),
    ROW(IOCTL_KVL_RESERVED_3),
    ROW(IOCTL_KVL_MAP_BUFFER_TO_USER),
    ROW(IOCTL_KVL_UNMAP_BUFFER_FROM_USER),
    ROW(IOCTL_KVL_LOCK_BUFFER),
    ROW(IOCTL_KVL_UNLOCK_BUFFER),
    ROW(IOCTL_KVL_LOCK_USER_PAGES),
    ROW(IOCTL_KVL_UNLOCK_USER_PAGES),
    ROW(IOCTL_KVL_QUERY_PROCESS_ID),
    ROW(IOCTL_KVL_MAP_REGISTERS),
    ROW(IOCTL_KVL_RELEASE_POOL),
    ROW(IOCTL_KVL_FREE_POOL_CHAIN),
    ROW(IOCTL_KVL_PROGRAM_GART),
    ROW(IOCTL_KVL_CHECK_ADDRESS_RANGE),
    ROW(IOCTL_KVL_ALLOCATE_PAGED_BLOCK),
    ROW(IOCTL_KVL_FREE_PAGED_BLOCK),
    ROW(IOCTL_KVL_QUERY_INSTANCE),
    ROW(IOCTL_KVL_ACCESS_CHIP_REGISTER),
    ROW(IOCTL_KVL_ALLOCATE_GART_BLOCK),
    ROW(IOCTL_KVL_FREE_GART_BLOCK),
    ROW(IOCTL_KVL_LOCK_PAGES_PHYSICAL),
    ROW(IOCTL_KVL_UNLOCK_PAGES_PHYSICAL),
    ROW(IOCTL_KVL_QUERY_APERTURES),
    ROW(IOCTL_KVL_POWER_UP_CHIP),
    ROW(IOCTL_KVL_QUERY_RQM_OPTION),
    ROW(IOCTL_KVL_REGISTER_INTERRUPT_EVENT),
    ROW(IOCTL_KVL_RESTORE_CLOCK_DIVIDERS),
    ROW(IOCTL_KVL_QUERY_CLOCK_DIVIDERS),
    ROW(IOCTL_KVL_MAP_REGISTERS_TO_PROCESS),
    ROW(IOCTL_KVL_UNMAP_REGISTERS_FROM_PROCESS),
    ROW(IOCTL_KVL_REFERENCE_LOCK_EVENT),
    ROW(IOCTL_KVL_DEREFERENCE_LOCK_EVENT),
    ROW(IOCTL_KVL_WAIT_LOCK_EVENT),
    ROW(IOCTL_KVL_SET_LOCK_EVENT),
};
#undef ROW

// These constants are named without the kvl qualifier, so the macro is defined anew. The #undef
// before it is needed because redefining a macro with a different body is an error.
#define ROW(name) {name, #name}
constexpr NameRow kStatuses[] = {
    ROW(ERROR_INVALID_FUNCTION),  ROW(ERROR_INVALID_HANDLE),  ROW(ERROR_NOT_ENOUGH_MEMORY),
    ROW(ERROR_GEN_FAILURE),       ROW(ERROR_NOT_SUPPORTED),   ROW(ERROR_DEV_NOT_EXIST),
    ROW(ERROR_INVALID_PARAMETER), ROW(ERROR_INSUFFICIENT_BUFFER), ROW(ERROR_MORE_DATA),
    ROW(ERROR_INVALID_ADDRESS),
};
#undef ROW

#define ROW(name) {name, #name}
// flagNames walks the rows from the top, so this order, not the numeric order of the bits, decides
// the order of the printed names.
constexpr NameRow kHooks[] = {
    ROW(HOOK_BITBLT),   ROW(HOOK_STRETCHBLT), ROW(HOOK_TEXTOUT),  ROW(HOOK_PAINT),
    ROW(HOOK_STROKEPATH), ROW(HOOK_FILLPATH), ROW(HOOK_LINETO),   ROW(HOOK_COPYBITS),
    ROW(HOOK_SYNCHRONIZE), ROW(HOOK_TRANSPARENTBLT), ROW(HOOK_ALPHABLEND), ROW(HOOK_GRADIENTFILL),
};

// Queue-server statuses, as the client reads them after undoing the XOR.
constexpr NameRow kQueueStatuses[] = {
    ROW(kQsBadRecord), ROW(kQsBadSize), ROW(kQsVersionTooOld), ROW(kQsVersionTooNew),
    ROW(kQsCreateVersionFailed), ROW(kQsNotRunning), ROW(kQsMemBadInput), ROW(kQsMemBadOutput),
    ROW(kQsUnknownMemOp), ROW(kQsNoContext), ROW(kQsInvalid), ROW(kQsOutOfMemory), ROW(kQsUnavailable),
    ROW(kQsWindowUnknown),
    {4, "not supported on this device"},  // no name in the escape header yet
};

// Capability bits of the queue server's getCaps reply.
constexpr NameRow kCaps[] = {
    {kCapSleepNotNeeded, "no sleep needed"}, {kCapDualChip, "dual chip"},
    {kCapSecondQueue, "second queue"},      {kCapFrontSubmit, "front-buffer submits"},
    {kCapHeap, "heap"},                      {kCapAllSubmitsFlag, "all-submits flag"},
    {kCapAttachA, "window attach A"},        {kCapAttachB, "window attach B"},
    {kCapWaitRetire, "wait for retire"},
};
#undef ROW

// Upper-case digits without leading zeros: 2048 becomes "0x800" and 0 becomes "0x0".
std::string hex(uint32_t v) {
    // The longest result is "0xFFFFFFFF", 10 characters and a terminator, so 16 bytes always hold
    // it.
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// A linear search by exact equality, for tables of whole values. Flag words need flagNames
// instead, since a combination of bits equals no single row.
const char* find(const NameRow* rows, size_t count, uint32_t code) {
    for (size_t i = 0; i < count; ++i)
        if (rows[i].code == code) return rows[i].name;
    // Null means no row matched. Callers must test it before making a std::string from it, which
    // is undefined for a null pointer.
    return nullptr;
}

// Names of the set bits that have one, then what is left in hex.
std::string flagNames(const NameRow* rows, size_t count, uint32_t bits, const char* separator) {
    // Example with rows {1, "a"} and {4, "b"}, a space as separator and bits 0xD: the loop adds
    // "a" and "b" and clears 1 and 4, leaving 8, so the result is "a b other bits 0x8".
    std::string out;
    for (size_t i = 0; i < count; ++i)
        if (bits & rows[i].code) {
            // The separator goes in only once something precedes it, so the text neither starts
            // nor ends with one. One operand must be a std::string, because two plain character
            // pointers cannot be added.
            out += (out.empty() ? "" : separator) + std::string(rows[i].name);
            // Clearing the named bits leaves just the unnamed ones for the hex remainder. This
            // changes the local copy of the argument, not the caller's value.
            bits &= ~rows[i].code;
        }
    if (bits) out += (out.empty() ? "" : separator) + std::string("other bits ") + hex(bits);
    // Nothing was appended only if the word was zero on entry, as a non-zero one yields a name or
    // a remainder.
    return out.empty() ? "none" : out;
}

}  // namespace

std::string IoctlName(uint32_t code) {
    const char* n = find(kIoctls, std::size(kIoctls), code);
    // The mixed operands make the whole expression a std::string, and n is converted only on the
    // branch where it is not null.
    return n ? n : "IOCTL " + hex(code);
}

std::string StatusName(uint32_t status) {
    const char* n = find(kStatuses, std::size(kStatuses), status);
    // The number is printed in decimal and kept beside the name, so the text can be matched
    // against a raw value.
    return n ? std::string(n) + " (" + std::to_string(status) + ")" : "status " + std::to_string(status);
}

std::string QueueStatusName(uint32_t status) {
    const char* n = find(kQueueStatuses, std::size(kQueueStatuses), status);
    // Same form as StatusName but in hex. The row for 4, which has a phrase in place of a
    // constant's name, gives "not supported on this device (0x4)".
    return n ? std::string(n) + " (" + hex(status) + ")" : "status " + hex(status);
}

// A space is enough here because each hook name is a single identifier.
std::string HookNames(uint32_t hooks) { return flagNames(kHooks, std::size(kHooks), hooks, " "); }

// Capability names contain spaces themselves, as in "dual chip", so a comma is needed to show
// where one ends.
std::string CapabilityNames(uint32_t caps) { return flagNames(kCaps, std::size(kCaps), caps, ", "); }

// Gives other files the same hex format as the names above, since hex itself is local to this one.
std::string Hex(uint32_t value) { return hex(value); }

}  // namespace hlxsim
