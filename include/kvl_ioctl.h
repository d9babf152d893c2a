// The miniport's I/O control codes and the records that cross between the
// miniport and the display driver (by IOCTL, or by address in the miniport's
// memory). Every address word is a literal 32-bit value: platform memory lies
// below 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvl {

// CTL_CODE(0x23, function, METHOD_BUFFERED, FILE_ANY_ACCESS).
constexpr uint32_t VideoCtlCode(uint32_t function) { return (0x23u << 16) | (function << 2); }

// ---- standard video codes ----
constexpr uint32_t IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS = 0x230020;
constexpr uint32_t IOCTL_VIDEO_QUERY_AVAIL_MODES = 0x230400;
constexpr uint32_t IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES = 0x230404;
constexpr uint32_t IOCTL_VIDEO_QUERY_CURRENT_MODE = 0x230408;
constexpr uint32_t IOCTL_VIDEO_SET_CURRENT_MODE = 0x23040C;
constexpr uint32_t IOCTL_VIDEO_RESET_DEVICE = 0x230410;
constexpr uint32_t IOCTL_VIDEO_SET_PALETTE_REGISTERS = 0x230418;
constexpr uint32_t IOCTL_VIDEO_SET_COLOR_REGISTERS = 0x23041C;
constexpr uint32_t IOCTL_VIDEO_MAP_VIDEO_MEMORY = 0x230458;
constexpr uint32_t IOCTL_VIDEO_UNMAP_VIDEO_MEMORY = 0x23045C;
constexpr uint32_t IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES = 0x230460;
constexpr uint32_t IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES = 0x230464;
constexpr uint32_t IOCTL_VIDEO_SET_POWER_MANAGEMENT = 0x23046C;
constexpr uint32_t IOCTL_VIDEO_GET_POWER_MANAGEMENT = 0x230470;
constexpr uint32_t IOCTL_VIDEO_SHARE_VIDEO_MEMORY = 0x230474;
constexpr uint32_t IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY = 0x230478;
constexpr uint32_t IOCTL_VIDEO_GET_CHILD_STATE = 0x230480;
constexpr uint32_t IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION = 0x230484;
constexpr uint32_t IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION = 0x230488;
constexpr uint32_t IOCTL_VIDEO_SWITCH_DUALVIEW = 0x23048C;

// ---- private codes, first bank (functions 0x800-0x889) ----
constexpr uint32_t IOCTL_KVL_QUERY_MINIPORT_INFO = 0x232000;
constexpr uint32_t IOCTL_KVL_QUERY_FEATURE_FLAGS = 0x232060;
constexpr uint32_t IOCTL_KVL_QUERY_WM_OPTIONS = 0x232064;
constexpr uint32_t IOCTL_KVL_SET_GAMMA_TABLE = 0x23206C;
constexpr uint32_t IOCTL_KVL_QUERY_MEMORY_SIZES = 0x232074;
constexpr uint32_t IOCTL_KVL_QUERY_OPTION_DWORDS = 0x232084;
constexpr uint32_t IOCTL_KVL_CALL_VIDEO_BIOS = 0x2320C4;
constexpr uint32_t IOCTL_KVL_VSL_ESCAPE = 0x2320DC;
constexpr uint32_t IOCTL_KVL_VSL_GET_TIMING = 0x2320E0;
constexpr uint32_t IOCTL_KVL_VSL_GET_MODE_LIST = 0x2320E4;
constexpr uint32_t IOCTL_KVL_VSL_GET_MODE_COUNT = 0x2320E8;
constexpr uint32_t IOCTL_KVL_VSL_SET_MODE_EX = 0x2320EC;
constexpr uint32_t IOCTL_KVL_VSL_GET_CURRENT_MODE = 0x2320F0;
constexpr uint32_t IOCTL_KVL_VSL_VALIDATE_MODE = 0x2320F4;
constexpr uint32_t IOCTL_KVL_QUERY_GAME_GAMMA = 0x2320F8;
constexpr uint32_t IOCTL_KVL_SET_GAME_GAMMA = 0x2320FC;
constexpr uint32_t IOCTL_KVL_VSL_CONTROLLER_COMMAND = 0x232100;
constexpr uint32_t IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE = 0x232104;
constexpr uint32_t IOCTL_KVL_VSL_QUERY_CONTROLLER_STATE = 0x232108;
constexpr uint32_t IOCTL_KVL_QUERY_APERTURE_ALIGNMENT = 0x23210C;
constexpr uint32_t IOCTL_KVL_VSL_NOTIFY_SECOND_INSTANCE = 0x232110;
constexpr uint32_t IOCTL_KVL_VSL_SET_TILING_MODE = 0x232114;
constexpr uint32_t IOCTL_KVL_NOTIFY_CLIENT = 0x23212C;
constexpr uint32_t IOCTL_KVL_VSL_QUERY_RESERVATION = 0x232154;
constexpr uint32_t IOCTL_KVL_VSL_RESERVATION = 0x232158;
constexpr uint32_t IOCTL_KVL_QUERY_PCI_IDS = 0x232164;
constexpr uint32_t IOCTL_KVL_START_POLL_TIMER = 0x232174;
constexpr uint32_t IOCTL_KVL_STOP_POLL_TIMER = 0x232178;
constexpr uint32_t IOCTL_KVL_QUERY_ROTATION = 0x232188;
constexpr uint32_t IOCTL_KVL_SET_ROTATION = 0x23218C;
constexpr uint32_t IOCTL_KVL_QUERY_STATE_WORD = 0x232190;
constexpr uint32_t IOCTL_KVL_QUERY_UNSUPPORTED_ROTATIONS = 0x232194;
constexpr uint32_t IOCTL_KVL_WRITE_REGISTRY = 0x2321A0;
constexpr uint32_t IOCTL_KVL_REGISTER_MODE_CHANGE_EVENT = 0x2321A4;
constexpr uint32_t IOCTL_KVL_SET_TRACK_ROTATION = 0x2321A8;
constexpr uint32_t IOCTL_KVL_QUERY_DISPLAY_CHANGE_STATE = 0x2321AC;
constexpr uint32_t IOCTL_KVL_SIGNAL_MODE_CHANGE_EVENT = 0x2321B0;
constexpr uint32_t IOCTL_KVL_REGISTER_HOTPLUG_EVENT = 0x2321B8;
constexpr uint32_t IOCTL_KVL_REGISTER_MESSAGE_EVENT = 0x2321C0;
constexpr uint32_t IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE = 0x2321C4;
constexpr uint32_t IOCTL_KVL_VSL_GET_GAMMA_TABLE = 0x2321C8;
constexpr uint32_t IOCTL_KVL_GET_OVERLAY_TV_SETTINGS = 0x2321CC;
constexpr uint32_t IOCTL_KVL_SET_OVERLAY_TV_SETTINGS = 0x2321D0;
constexpr uint32_t IOCTL_KVL_VSL_SET_CONTROLLER_FLAG = 0x2321D4;
constexpr uint32_t IOCTL_KVL_READ_REGISTRY = 0x2321D8;
constexpr uint32_t IOCTL_KVL_SET_DISPLAY_CHANGE_STATE = 0x2321DC;
constexpr uint32_t IOCTL_KVL_QUERY_BUS_CAPS = 0x2321EC;
constexpr uint32_t IOCTL_KVL_SET_BUS_CAPS = 0x2321F0;
constexpr uint32_t IOCTL_KVL_REFERENCE_EVENT = 0x2321F4;
constexpr uint32_t IOCTL_KVL_DEREFERENCE_EVENT = 0x2321F8;
constexpr uint32_t IOCTL_KVL_SET_EVENT = 0x2321FC;
constexpr uint32_t IOCTL_KVL_QUERY_DUALVIEW_STATE = 0x232200;
constexpr uint32_t IOCTL_KVL_POST_MESSAGE = 0x232204;
constexpr uint32_t IOCTL_KVL_ALLOCATE_POOL = 0x232210;
constexpr uint32_t IOCTL_KVL_FREE_POOL = 0x232214;
constexpr uint32_t IOCTL_KVL_REGISTER_DISPLAY_CHANGE_EVENT = 0x232218;
constexpr uint32_t IOCTL_KVL_GET_AV_MEMORY_STATE = 0x23221C;
constexpr uint32_t IOCTL_KVL_SET_AV_MEMORY_STATE = 0x232220;
constexpr uint32_t IOCTL_KVL_ADJUST_AGP_BRIDGE = 0x232224;

// ---- private codes, second bank (functions 0xFA0-0xFCD) ----
constexpr uint32_t IOCTL_KVL_COMMIT_AGP_MEMORY = 0x233E80;
constexpr uint32_t IOCTL_KVL_QUERY_POOL_DESCRIPTOR = 0x233E84;
constexpr uint32_t IOCTL_KVL_SET_CLIENT_WORD = 0x233E90;
constexpr uint32_t IOCTL_KVL_DECOMMIT_AGP_MEMORY = 0x233E94;
constexpr uint32_t IOCTL_KVL_RESERVED_1 = 0x233E98;
constexpr uint32_t IOCTL_KVL_RESERVED_2 = 0x233E9C;
constexpr uint32_t IOCTL_KVL_RESERVED_3 = 0x233EA0;
constexpr uint32_t IOCTL_KVL_MAP_BUFFER_TO_USER = 0x233EA4;
constexpr uint32_t IOCTL_KVL_UNMAP_BUFFER_FROM_USER = 0x233EA8;
constexpr uint32_t IOCTL_KVL_LOCK_BUFFER = 0x233EAC;
constexpr uint32_t IOCTL_KVL_UNLOCK_BUFFER = 0x233EB0;
constexpr uint32_t IOCTL_KVL_LOCK_USER_PAGES = 0x233EB4;
constexpr uint32_t IOCTL_KVL_UNLOCK_USER_PAGES = 0x233EB8;
constexpr uint32_t IOCTL_KVL_QUERY_PROCESS_ID = 0x233EBC;
constexpr uint32_t IOCTL_KVL_MAP_REGISTERS = 0x233EC4;
constexpr uint32_t IOCTL_KVL_RELEASE_POOL = 0x233EC8;
constexpr uint32_t IOCTL_KVL_FREE_POOL_CHAIN = 0x233ECC;
constexpr uint32_t IOCTL_KVL_PROGRAM_GART = 0x233ED0;
constexpr uint32_t IOCTL_KVL_CHECK_ADDRESS_RANGE = 0x233ED4;
constexpr uint32_t IOCTL_KVL_ALLOCATE_PAGED_BLOCK = 0x233ED8;
constexpr uint32_t IOCTL_KVL_FREE_PAGED_BLOCK = 0x233EDC;
constexpr uint32_t IOCTL_KVL_QUERY_INSTANCE = 0x233EE0;
constexpr uint32_t IOCTL_KVL_ACCESS_CHIP_REGISTER = 0x233EE4;
constexpr uint32_t IOCTL_KVL_ALLOCATE_GART_BLOCK = 0x233EEC;
constexpr uint32_t IOCTL_KVL_FREE_GART_BLOCK = 0x233EF0;
constexpr uint32_t IOCTL_KVL_LOCK_PAGES_PHYSICAL = 0x233EF4;
constexpr uint32_t IOCTL_KVL_UNLOCK_PAGES_PHYSICAL = 0x233EF8;
constexpr uint32_t IOCTL_KVL_QUERY_APERTURES = 0x233EFC;
constexpr uint32_t IOCTL_KVL_POWER_UP_CHIP = 0x233F08;
constexpr uint32_t IOCTL_KVL_QUERY_RQM_OPTION = 0x233F0C;
constexpr uint32_t IOCTL_KVL_REGISTER_INTERRUPT_EVENT = 0x233F14;
constexpr uint32_t IOCTL_KVL_RESTORE_CLOCK_DIVIDERS = 0x233F18;
constexpr uint32_t IOCTL_KVL_QUERY_CLOCK_DIVIDERS = 0x233F1C;
constexpr uint32_t IOCTL_KVL_MAP_REGISTERS_TO_PROCESS = 0x233F20;
constexpr uint32_t IOCTL_KVL_UNMAP_REGISTERS_FROM_PROCESS = 0x233F24;
constexpr uint32_t IOCTL_KVL_REFERENCE_LOCK_EVENT = 0x233F28;
constexpr uint32_t IOCTL_KVL_DEREFERENCE_LOCK_EVENT = 0x233F2C;
constexpr uint32_t IOCTL_KVL_WAIT_LOCK_EVENT = 0x233F30;
constexpr uint32_t IOCTL_KVL_SET_LOCK_EVENT = 0x233F34;

// ---- event-log messages ----
constexpr uint32_t MSG_INSUFFICIENT_BUFFER = 0xC1010001;
constexpr uint32_t MSG_MAP_RANGES_FAILED = 0xC1010002;
constexpr uint32_t MSG_NO_CONFIGURATION = 0xC1010003;
constexpr uint32_t MSG_DRIVER_BUILD_MISMATCH = 0xC1010004;
constexpr uint32_t MSG_UNRECOGNIZED_ACCELERATOR = 0x81010005;
constexpr uint32_t MSG_LFB_APERTURE_CONFLICT = 0x81010006;
constexpr uint32_t MSG_OEM_ENTRY_NOT_USED = 0x41010007;

// The message table the event log formats entries with; the last three
// codes have no caller but keep their texts.
struct EventMessage {
    uint32_t code;
    const char* name;
    const char* text;
};
inline constexpr EventMessage kEventMessages[] = {
    {MSG_INSUFFICIENT_BUFFER, "MSG_INSUFFICIENT_BUFFER", "Insufficient buffer size, unable to proceed.\r\n"},
    {MSG_MAP_RANGES_FAILED, "MSG_MAP_RANGES_FAILED", "Unable to map required address ranges for graphics card.\r\n"},
    {MSG_NO_CONFIGURATION, "MSG_NO_CONFIGURATION",
     "Unable to obtain configuration information for graphics card.\r\n"},
    {MSG_DRIVER_BUILD_MISMATCH, "MSG_DRIVER_BUILD_MISMATCH",
     "You are running different builds of the miniport and display driver.\r\nPlease use a matched pair.\r\n"},
    {MSG_UNRECOGNIZED_ACCELERATOR, "MSG_UNRECOGNIZED_ACCELERATOR",
     "You are using an unrecognized (designed after this version of the driver\r\nwas built) KVL accelerator. "
     "Please install an updated driver.\r\n"},
    {MSG_LFB_APERTURE_CONFLICT, "MSG_LFB_APERTURE_CONFLICT", "LFB Aperture conflict, disabling aperture.\r\n"},
    {MSG_OEM_ENTRY_NOT_USED, "MSG_OEM_ENTRY_NOT_USED",
     "The KVLOEM registry entry was found but was not used to configure the adapter.\r\nThe registry entry is "
     "either obsolete or invalid.\r\n"},
};
// The table's entry for a code; nullptr when the table has none.
constexpr const EventMessage* FindEventMessage(uint32_t code) {
    for (const EventMessage& m : kEventMessages)
        if (m.code == code) return &m;
    return nullptr;
}

// The record of IOCTL_KVL_REFERENCE_EVENT, _DEREFERENCE_EVENT, _SET_EVENT,
// their _LOCK_EVENT forms and IOCTL_KVL_WAIT_LOCK_EVENT, 12 bytes.
struct EventRecord {
    uint32_t event;    // in: the caller's event handle (reference) or the event object; out: the object
    uint32_t timeout;  // wait only: microseconds, 0xFFFFFFFF for none
    uint32_t result;   // wait only, out: 0 satisfied, 1 not
};
static_assert(sizeof(EventRecord) == 12);
static_assert(offsetof(EventRecord, result) == 8);

// The mode record of IOCTL_KVL_VSL_VALIDATE_MODE (input) and
// IOCTL_KVL_VSL_GET_CURRENT_MODE (reply), 20 bytes.
struct ModeRecord {
    uint32_t zero;
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
    uint32_t frequency;
};
static_assert(sizeof(ModeRecord) == 20);
static_assert(offsetof(ModeRecord, frequency) == 16);

// ---- chip families ----
constexpr uint32_t CHIP_FAMILY_MT61 = 44;

// The build handshake of IOCTL_KVL_QUERY_MINIPORT_INFO.
struct MiniportInfo {
    uint32_t version;         // must be 1
    uint32_t reserved;        // must be 0
    uint32_t chipFamily;
    uint32_t deviceId;
    uint32_t stepping;
    uint32_t revisionStrap;   // bits 16-19 of register 56
    uint32_t memoryType;
    uint32_t memoryWord2;
    uint32_t memoryConfigFlags;
    uint32_t adapterFlags;
    uint32_t displayChangeState;
    uint32_t rotationAngle;
    uint32_t trackRotation;
    uint32_t pairState;       // only when paired; else as sent
    uint32_t unused56;        // as sent
    uint32_t controllerIndex;
    uint32_t osVersion;
    uint32_t sharedState;     // address of the pair's SharedStateRecord
};
static_assert(sizeof(MiniportInfo) == 72);
static_assert(offsetof(MiniportInfo, adapterFlags) == 36);
static_assert(offsetof(MiniportInfo, pairState) == 52);
static_assert(offsetof(MiniportInfo, controllerIndex) == 60);
static_assert(offsetof(MiniportInfo, sharedState) == 68);
constexpr uint32_t kMiniportInfoVersion = 1;

// One RQM option, by index (IOCTL_KVL_QUERY_RQM_OPTION).
struct RqmOptionRecord {
    uint8_t string[80];  // type 2: the value's bytes, at most 80
    uint32_t present;    // 1 when read from the registry
    uint32_t value;      // type 1
    uint32_t type;       // 1 DWORD, 2 string
};
static_assert(sizeof(RqmOptionRecord) == 92);
static_assert(offsetof(RqmOptionRecord, present) == 80);
static_assert(offsetof(RqmOptionRecord, type) == 88);
constexpr uint32_t kRqmOptionCount = 53;

struct BusCaps {
    uint32_t size;     // 96
    uint32_t flags;    // query writes 3; a set needs bits 0 and 1
    uint32_t pending;  // query: 1 when a test is pending; set: nonzero
    uint32_t bits;     // query: pending capabilities; set: those that passed
    uint32_t reserved[20];
};
static_assert(sizeof(BusCaps) == 96);
static_assert(offsetof(BusCaps, bits) == 12);

// Head of IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE; the data follows.
struct DisplayDriverMessage {
    uint32_t callerWord0;
    uint32_t code;
    uint32_t callerWords[4];
    uint32_t capacity;  // data bytes after the head
};
static_assert(sizeof(DisplayDriverMessage) == 28);
static_assert(offsetof(DisplayDriverMessage, capacity) == 24);

// A pool record of RqmPoolDescriptor and the reply of IOCTL_KVL_ALLOCATE_GART_BLOCK.
struct GartBlock {
    uint32_t chipAddressLow;
    uint32_t chipAddressHigh;
    uint32_t reserved;
    uint32_t virtualAddress;
    uint32_t size;
    uint32_t blockChipAddress;  // all-ones = none
    uint32_t next;
    uint32_t cached;
};
static_assert(sizeof(GartBlock) == 32);
static_assert(offsetof(GartBlock, virtualAddress) == 12);
static_assert(offsetof(GartBlock, blockChipAddress) == 20);

// Pool kinds of RqmPoolDescriptor.
enum RqmPoolKind : uint32_t { kPoolAgp = 0, kPoolLocal = 1, kPoolPciGart = 2, kPoolScratch = 3, kPoolPageable = 4 };

// The RqmAdapter record the miniport allocates and the display driver reads
// by address (IOCTL_KVL_QUERY_POOL_DESCRIPTOR). The display driver keeps its
// own words in the tail.
struct RqmPoolDescriptor {
    GartBlock pools[5];
    uint32_t chainHead;           // pool-block chain freed by IOCTL_KVL_FREE_POOL_CHAIN
    uint32_t agpRate;
    uint32_t flags;               // bit 2: GART pool initialised
    uint32_t agpCommittedPages;
    uint32_t displayDriverWords[88];
};
static_assert(sizeof(RqmPoolDescriptor) == 528);
static_assert(offsetof(RqmPoolDescriptor, pools[2].size) == 80);
static_assert(offsetof(RqmPoolDescriptor, chainHead) == 160);
constexpr uint32_t kPoolDescriptorGartReady = 0x4;

// One link of the chain at RqmPoolDescriptor::chainHead: a range of local
// video memory the miniport keeps from the display driver's use, by its
// offset from the start of local memory.
struct ReservedRangeLink {
    uint32_t next;    // address of the next link, 0 at the end
    uint32_t offset;
    uint32_t size;
};
static_assert(sizeof(ReservedRangeLink) == 12);
static_assert(offsetof(ReservedRangeLink, offset) == 4);

// AVLib's memory reservation words (IOCTL_KVL_GET/SET_AV_MEMORY_STATE).
struct AVMemoryState {
    uint32_t avlibRunning;
    uint32_t agpSumInitial;
    uint32_t agpSum;
    uint32_t agpBase;
    uint32_t agpPlaced;
    uint32_t commonSumInitial;
    uint32_t commonSum;
    uint32_t commonBlock;
    uint32_t commonPlaced;
    uint32_t otherSumInitial;
    uint32_t otherSum;
    uint32_t zero[2];
};
static_assert(sizeof(AVMemoryState) == 52);
static_assert(offsetof(AVMemoryState, agpBase) == 12);
static_assert(offsetof(AVMemoryState, commonBlock) == 28);

// The miniport's part of a stop-0xEA crash dump.
struct CrashDumpRecord {
    uint32_t tag0;  // 0x4B564C42
    uint32_t tag1;  // 0x424C4B30
    uint32_t size;  // 1168
    uint32_t version;
    uint32_t revisionStrap;
    uint8_t agpRate;
    uint8_t agpMode;
    uint16_t deviceId;
    uint16_t subsystemVendorId;
    uint16_t subsystemId;
    uint16_t hostBridgeVendorId;
    uint16_t hostBridgeDeviceId;
    uint32_t buildNumber;
    uint32_t ringFlags;  // bit 0 read pointer outside the ring, bit 1 write pointer
    uint64_t systemMemorySize;
    uint32_t videoMemorySize;
    uint16_t memoryClock;
    uint16_t engineClock;
    uint32_t ringLength;
    uint32_t engineStatus;  // register 912
    uint32_t ringRead;      // register 452
    uint32_t ringWrite;     // register 453
    uint32_t reg463;
    uint32_t reg510;
    uint32_t queue[16];
    uint32_t ring[256];
};
static_assert(sizeof(CrashDumpRecord) == 1168);
static_assert(offsetof(CrashDumpRecord, buildNumber) == 32);
static_assert(offsetof(CrashDumpRecord, systemMemorySize) == 40);
static_assert(offsetof(CrashDumpRecord, ringLength) == 56);
static_assert(offsetof(CrashDumpRecord, queue) == 80);
static_assert(offsetof(CrashDumpRecord, ring) == 144);
constexpr uint32_t kCrashDumpTag0 = 0x4B564C42;
constexpr uint32_t kCrashDumpTag1 = 0x424C4B30;
constexpr uint32_t kCrashDumpVersion = 0x00010001;
constexpr uint32_t kDriverBuildNumber = 1020;

// The record an instance pair shares with the display driver, which reads
// and writes it directly. Words without a fixed place in the partner's code
// are placed here and nowhere else.
struct CursorSlot {
    uint32_t xHot, yHot;   // hot spot after rotation
    uint32_t cx, cy;       // size after rotation
    uint32_t ulGpuOffset;  // of the image
    uint32_t iUniq;        // with psoShape: which shape the slot holds (0: none)
    uint32_t psoShape;     // identity of the shape surface
    uint32_t pvImage;      // CPU address of the image; 0 makes the slot unusable
    uint32_t iInstance;    // instance of the PDEV that wrote it
};
static_assert(sizeof(CursorSlot) == 36);
static_assert(offsetof(CursorSlot, ulGpuOffset) == 16);
static_assert(offsetof(CursorSlot, iInstance) == 32);
constexpr uint32_t kCursorSlots = 8;
constexpr uint32_t kNoCursorSlot = 0xFFFFFFFF;
struct SharedStateRecord {
    uint32_t connectedDisplays[2];  // controller 0, controller 1: bit 0 first display, bit 1 second
    CursorSlot cursor[kCursorSlots];  // 8 + 36 i
    uint32_t shownSlot[2];          // 296: slot each controller shows (kNoCursorSlot none)
    uint32_t lastSlot;              // 304: slot written last
    uint32_t cursorAreaCpu;         // 308: 0 when there is no cursor area
    uint32_t cursorAreaGpu;         // 312
    uint32_t deferredMode;          // 316
    uint32_t activeDevice;          // 320
    uint32_t slotSharing;           // 324: non-zero when a slot matches only its own instance's shapes
    uint32_t stateMismatch;         // 328
    uint32_t sharedFlags;           // 332: 0x1 displays changed, 0x4 dual view active, 0x8/0x10 cursor
                                    // hidden on controller 1/2, 0x40 modes revalidated
    uint32_t pdevSlots[2];          // 336
    // 344: controllers a mode switch away left for the second instance; then
    // the mode of a switch the partner reports on its return (bytes per
    // pixel, width, height, frequency; its PDEV is the active-device word).
    uint32_t pendingControllers;
    uint32_t deferredBytesPerPixel, deferredWidth, deferredHeight, deferredFrequency;
    uint32_t ringBase;              // 364, written by the display driver
    uint32_t ringLength;            // 368, in 32-bit entries
    // 372: 1 while a display-child switch the system validated waits for the
    // next mode set of either instance; the miniport's alone.
    uint32_t switchValidated;
    // From 376: words neither side gives a fixed place, kept behind the
    // words that have one.
    uint32_t rotationPending;
    uint32_t timing[3];             // all-ones, all-ones, zero until a timing is known
    uint32_t modeChange;
    uint32_t state;
    uint32_t secondControllerDisplays;
    uint32_t reserved[58];
};
static_assert(sizeof(SharedStateRecord) == 636);
static_assert(offsetof(SharedStateRecord, cursor[1]) == 44);
static_assert(offsetof(SharedStateRecord, shownSlot) == 296);
static_assert(offsetof(SharedStateRecord, shownSlot[1]) == 300);
static_assert(offsetof(SharedStateRecord, lastSlot) == 304);
static_assert(offsetof(SharedStateRecord, cursorAreaCpu) == 308);
static_assert(offsetof(SharedStateRecord, cursorAreaGpu) == 312);
static_assert(offsetof(SharedStateRecord, slotSharing) == 324);
static_assert(offsetof(SharedStateRecord, stateMismatch) == 328);
static_assert(offsetof(SharedStateRecord, sharedFlags) == 332);
static_assert(offsetof(SharedStateRecord, pendingControllers) == 344);
static_assert(offsetof(SharedStateRecord, ringBase) == 364);
static_assert(offsetof(SharedStateRecord, ringLength) == 368);
static_assert(offsetof(SharedStateRecord, switchValidated) == 372);
static_assert(offsetof(SharedStateRecord, rotationPending) == 376);

// One {child id, state} pair of IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION
// and _SET_CHILD_STATE_CONFIGURATION, whose input is a count word and then
// the pairs. IOCTL_VIDEO_GET_CHILD_STATE takes a child id and answers a state.
struct ChildStatePair {
    uint32_t id;
    uint32_t state;  // 0 inactive, else active
};
static_assert(sizeof(ChildStatePair) == 8);
constexpr uint32_t kChildConfigurationHead = 4;  // the count word
// Child ids: VSL display types 0-3, or with kChildByIndex a display by its
// index (bits 0-3; bits 4-5 the controller index in enumerated ids).
constexpr uint32_t kChildType0 = 0x100, kChildType1 = 0x200, kChildType2 = 0x110, kChildType3 = 0x210;
constexpr uint32_t kChildByIndex = 0x10000000;
// Child states GET_CHILD_STATE answers.
constexpr uint32_t kChildInactive = 0, kChildActive = 1, kChildOnPartner = 3;

// IOCTL_VIDEO_SWITCH_DUALVIEW input word.
constexpr uint32_t kDualViewDetach = 0, kDualViewAttach = 1;

// IOCTL_KVL_SET_CLIENT_WORD registers a kernel buffer of this many bytes,
// inside the frame buffer, that VSL escapes read their input from; escape
// inputs longer than that are read where they are.
constexpr uint32_t kEscapeScratchBytes = 4096;

// IOCTL_KVL_VSL_SET_MODE_EX request (32 bytes); the reply is the new
// controller mask (4 bytes).
struct VslModeRequest {
    uint32_t flags;  // 0x200: a 16-bit 5:6:5 desktop; else 0
    uint32_t width, height, bitsPerPixel, refresh;
    uint32_t surfaceBase;  // GPU offset of the primary block
    uint32_t pitch;        // the primary block's pitch in pixels
    uint32_t full;         // 1: full mode matching
};
static_assert(sizeof(VslModeRequest) == 32);
static_assert(offsetof(VslModeRequest, surfaceBase) == 20);
constexpr uint32_t kVslModeFlag565 = 0x200;

// IOCTL_KVL_VSL_RESERVATION request (24 bytes or more): addresses in the
// caller's memory of the reservation record and of the word that receives a
// new reservation's key.
struct ReservationRequest {
    uint32_t reserved0[3];
    uint32_t record;  // 12: a ReservationRecord
    uint32_t reserved4;
    uint32_t result;  // 20: the key an added reservation gets
};
static_assert(sizeof(ReservationRequest) == 24);
static_assert(offsetof(ReservationRequest, record) == 12);
static_assert(offsetof(ReservationRequest, result) == 20);
struct ReservationRecord {
    uint32_t reserved0[2];
    uint32_t function;  // 0 add, 1 remove, 2 change
    uint32_t value;
    uint32_t key;
};
static_assert(sizeof(ReservationRecord) == 20);
constexpr uint32_t kReservationAdd = 0, kReservationRemove = 1, kReservationChange = 2;

// IOCTL_KVL_VSL_GET_TIMING reply (52 bytes): words 5-8 the part of the
// desktop the controller shows, words 9-12 its second rectangle.
struct VslTimingRecord {
    uint32_t words[5];
    uint32_t view[4];    // left, top, right, bottom
    uint32_t view2[4];
};
static_assert(sizeof(VslTimingRecord) == 52);
static_assert(offsetof(VslTimingRecord, view) == 20);

// IOCTL_KVL_READ_REGISTRY and IOCTL_KVL_WRITE_REGISTRY (12 bytes, in and
// out): the caller's addresses of a zero-terminated ASCII name (at most 127
// characters) and of the data, and the data length (a read: capacity in,
// the value's length out).
struct RegistryRequest {
    uint32_t name;
    uint32_t data;
    uint32_t length;
};
static_assert(sizeof(RegistryRequest) == 12);
static_assert(offsetof(RegistryRequest, data) == 4);
static_assert(offsetof(RegistryRequest, length) == 8);
constexpr uint32_t kRegistryNameBytes = 128;  // the name's zero lies within these

// IOCTL_KVL_CALL_VIDEO_BIOS (20 bytes, in and out): the real-mode registers
// of an Int 10h call; the reply sets `size` to 20 and leaves `unused` as sent.
struct BiosCallRegisters {
    uint32_t size;
    uint16_t ax, bx, cx, dx, si, di;
    uint32_t unused;
};
static_assert(sizeof(BiosCallRegisters) == 20);
static_assert(offsetof(BiosCallRegisters, ax) == 4);
static_assert(offsetof(BiosCallRegisters, di) == 14);
static_assert(offsetof(BiosCallRegisters, unused) == 16);

// IOCTL_KVL_QUERY_PCI_IDS: the bridges found on the bus, the bus state and
// the board's subsystem ids (24 bytes).
struct PciIdRecord {
    uint16_t hostVendor, hostDevice;
    uint16_t agpVendor, agpDevice;
    uint32_t busState;
    uint32_t reserved;
    uint16_t subsystemId, subsystemVendor;
    uint16_t agpWord20, agpWord22;
};
static_assert(sizeof(PciIdRecord) == 24);
static_assert(offsetof(PciIdRecord, subsystemId) == 16);

// IOCTL_KVL_LOCK_PAGES_PHYSICAL request and reply.
struct PageLockRequest {
    uint32_t address;     // the caller's buffer
    uint32_t lock;        // 0: lock now; else the handle of an earlier lock
    uint32_t firstPage;   // page index to report from
    uint32_t size;
    uint32_t mode;        // kPageLockContiguous or kPageLockGart
    uint32_t gartIndex;   // first GART entry, counted from the top window
    uint32_t base;        // GPU address of that entry
};
static_assert(sizeof(PageLockRequest) == 28);
static_assert(offsetof(PageLockRequest, gartIndex) == 20);
struct PageLockResult {
    uint32_t lock;
    uint32_t nextPage;    // the run's end; the page count in GART mode
    uint32_t address;     // physical address of the run, or base plus the byte offset
    uint32_t bytes;
    uint32_t mode;        // 0, 1 or 2: what was done
    uint32_t status;
};
static_assert(sizeof(PageLockResult) == 24);
constexpr uint32_t kPageLockContiguous = 0x1;
constexpr uint32_t kPageLockGart = 0x2;

}  // namespace kvl
