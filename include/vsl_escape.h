// VSL escape function codes and the records the miniport core exchanges with
// VSL's escape entry (the same records travel through IOCTL_KVL_VSL_ESCAPE).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vslesc {

constexpr uint32_t VSLESC_ADAPTER_GET_VERSION = 0x110000;
constexpr uint32_t VSLESC_ADAPTER_GET_INFO = 0x110001;
constexpr uint32_t VSLESC_ADAPTER_GET_DISPLAY_SELECTION = 0x110002;
constexpr uint32_t VSLESC_ADAPTER_GET_INSTANCE_CONTROLLERS = 0x110003;
constexpr uint32_t VSLESC_ADAPTER_GET_REGISTRY_PATH = 0x110004;
constexpr uint32_t VSLESC_ADAPTER_GET_NEXT_SETTING = 0x110005;
constexpr uint32_t VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP = 0x110006;
constexpr uint32_t VSLESC_ADAPTER_GET_INSTANCE_NAMES = 0x110007;
constexpr uint32_t VSLESC_ADAPTER_ENUM_DISPLAYS = 0x110009;
constexpr uint32_t VSLESC_ADAPTER_QUERY_CAPABILITY = 0x11000a;
constexpr uint32_t VSLESC_ADAPTER_SET_OPTION = 0x11000b;
constexpr uint32_t VSLESC_ADAPTER_GET_ECODRIVE_TABLE = 0x11000c;
constexpr uint32_t VSLESC_ADAPTER_GET_ECODRIVE_STATE = 0x11000d;
constexpr uint32_t VSLESC_ADAPTER_SET_ECODRIVE_STATE = 0x11000e;
constexpr uint32_t VSLESC_ADAPTER_GET_ECODRIVE_OPTIONS = 0x11000f;
constexpr uint32_t VSLESC_ADAPTER_SET_ECODRIVE_OPTIONS = 0x110010;
constexpr uint32_t VSLESC_ADAPTER_GET_OVERLAY_STATUS = 0x110011;
constexpr uint32_t VSLESC_ADAPTER_POST_MESSAGE = 0x110012;
constexpr uint32_t VSLESC_ADAPTER_GET_CLOCK_INFO = 0x110013;
constexpr uint32_t VSLESC_ADAPTER_SET_CLOCK_INFO = 0x110014;
constexpr uint32_t VSLESC_ADAPTER_GET_DIGITAL_OUTPUT_STATUS = 0x110015;
constexpr uint32_t VSLESC_ADAPTER_CALL_CONTROLLER_SERVICE = 0x110016;
constexpr uint32_t VSLESC_ADAPTER_GET_CONTROLLER_VALUE = 0x110017;
constexpr uint32_t VSLESC_ADAPTER_SET_CONTROLLER_VALUE = 0x110018;
constexpr uint32_t VSLESC_CONTROLLER_GET_SUPPORTED_DISPLAYS = 0x120000;
constexpr uint32_t VSLESC_CONTROLLER_GET_INFO = 0x120001;
constexpr uint32_t VSLESC_CONTROLLER_GET_DISPLAY_INFO = 0x120002;
constexpr uint32_t VSLESC_CONTROLLER_SET_CONFIG = 0x120003;
constexpr uint32_t VSLESC_CONTROLLER_ENUM_MODES = 0x120004;
constexpr uint32_t VSLESC_CONTROLLER_VALIDATE_CONFIG = 0x120005;
constexpr uint32_t VSLESC_CONTROLLER_GET_GAMMA = 0x120006;
constexpr uint32_t VSLESC_CONTROLLER_SET_GAMMA = 0x120007;
constexpr uint32_t VSLESC_CONTROLLER_TRY_DISPLAYS = 0x120008;
constexpr uint32_t VSLESC_CONTROLLER_GET_NEXT_MODE = 0x120009;
constexpr uint32_t VSLESC_CONTROLLER_GET_DETAILS = 0x12000a;
constexpr uint32_t VSLESC_CONTROLLER_GET_GAMMA_TABLE = 0x12000b;
constexpr uint32_t VSLESC_CONTROLLER_SET_GAMMA_TABLE = 0x12000c;
constexpr uint32_t VSLESC_CONTROLLER_GET_ADJUSTMENT_RANGE = 0x12000d;
constexpr uint32_t VSLESC_CONTROLLER_GET_ADJUSTMENT = 0x12000e;
constexpr uint32_t VSLESC_CONTROLLER_SET_ADJUSTMENT = 0x12000f;
constexpr uint32_t VSLESC_CONTROLLER_PRIVATE_REQUEST = 0x120010;
constexpr uint32_t VSLESC_DISPLAY_GET_INFO = 0x130000;
constexpr uint32_t VSLESC_DISPLAY_GET_ADJUSTMENT_CAPS = 0x130001;
constexpr uint32_t VSLESC_DISPLAY_GET_ADJUSTMENTS = 0x130002;
constexpr uint32_t VSLESC_DISPLAY_SET_ADJUSTMENTS = 0x130003;
constexpr uint32_t VSLESC_DISPLAY_GET_DETAILS = 0x130004;
constexpr uint32_t VSLESC_DISPLAY_GET_STATUS = 0x130005;
constexpr uint32_t VSLESC_DISPLAY_SET_OVERRIDE = 0x130006;
constexpr uint32_t VSLESC_DISPLAY_PRIVATE_REQUEST = 0x130007;
constexpr uint32_t VSLESC_DISPLAY_GET_ADJUSTMENT_RANGE = 0x130008;
constexpr uint32_t VSLESC_DISPLAY_GET_ADJUSTMENT = 0x130009;
constexpr uint32_t VSLESC_DISPLAY_SET_ADJUSTMENT = 0x13000a;
constexpr uint32_t VSLESC_DISPLAY_GET_PANEL_REFRESH_RATES = 0x13000b;
constexpr uint32_t VSLESC_DISPLAY_GET_PANEL_REFRESH = 0x13000c;
constexpr uint32_t VSLESC_DISPLAY_SET_PANEL_REFRESH = 0x13000d;
constexpr uint32_t VSLESC_DISPLAY_GET_EDID = 0x13000e;
constexpr uint32_t VSLESC_DISPLAY_DDC_TRANSACTION = 0x13000f;
constexpr uint32_t VSLESC_DISPLAY_GET_CONNECTOR_KIND = 0x130010;
constexpr uint32_t VSLESC_DISPLAY_GET_SHARING_DISPLAYS = 0x130011;
constexpr uint32_t VSLESC_DISPLAY_GET_OBJECT_INFO = 0x130012;
constexpr uint32_t VSLESC_DISPLAY_SET_OBJECT_INFO = 0x130013;
// From here up the extended functions.
constexpr uint32_t kVslExtendedFirst = 0x140000;

// VSL's escape results.
constexpr uint32_t kVslOk = 0;
constexpr uint32_t kVslDeferred = 1;
constexpr uint32_t kVslUnsupported = 2;
constexpr uint32_t kVslOutOfRange = 3;
constexpr uint32_t kVslShortInput = 4;
constexpr uint32_t kVslShortOutput = 5;
constexpr uint32_t kVslBadIndex = 6;
constexpr uint32_t kVslFailed = 7;
constexpr uint32_t kVslSwitchRefused = 9;

struct VslEscapeHeader {
    uint32_t size;      // header plus payload
    uint32_t code;
    uint32_t index;     // controller or display number, by code
    uint32_t instance;  // the driver instance, 0 or 1
};
static_assert(sizeof(VslEscapeHeader) == 16);
static_assert(offsetof(VslEscapeHeader, instance) == 12);

// The version clients accept: 1 in the high half, 7 in the low half.
constexpr uint32_t kVslEscapeVersion = 0x00010007;
struct VersionReply {
    uint32_t size;  // 8
    uint32_t version;
};
static_assert(sizeof(VersionReply) == 8);

struct InstanceControllers {
    uint32_t size;         // 12
    uint32_t controllers;  // mask of the header instance's controllers
    uint32_t unassigned;   // controllers below the count that neither instance uses
};
static_assert(sizeof(InstanceControllers) == 12);

// Reply of the registry-path and next-setting functions.
struct SettingRecord {
    uint32_t size;  // 1288
    char name[256];
    uint32_t length;
    uint8_t data[1024];
};
static_assert(sizeof(SettingRecord) == 1288);
static_assert(offsetof(SettingRecord, length) == 260);

// Reply of VSLESC_ADAPTER_GET_CLOCK_INFO; clocks in 10 kHz units. The size
// word and the reserved words are the caller's and are left as sent.
struct ClockInfo {
    uint32_t size;  // 80
    uint32_t sourceRelation;
    uint32_t memoryClock[4];  // default, current, highest, lowest
    uint32_t reserved6[4];
    uint32_t engineClock[4];  // default, current, highest, lowest
    uint32_t reserved14[6];
};
static_assert(sizeof(ClockInfo) == 80);
static_assert(offsetof(ClockInfo, memoryClock) == 8);
static_assert(offsetof(ClockInfo, engineClock) == 40);

struct AdapterInfo {
    uint32_t size;  // 32
    uint32_t context;
    uint32_t controllerCount;
    uint32_t displayCount;
    uint32_t overlayControllers;
    uint32_t dual;
    uint32_t zero[2];
};
static_assert(sizeof(AdapterInfo) == 32);
static_assert(offsetof(AdapterInfo, displayCount) == 12);

struct DisplayInfo {
    uint32_t size;  // 32
    uint32_t kind;
    uint32_t width;
    uint32_t height;
    uint32_t capabilities;
    uint32_t features;
    uint32_t subtype;
    uint32_t hotplugSource;
};
static_assert(sizeof(DisplayInfo) == 32);

// Reply of VSLESC_CONTROLLER_GET_DISPLAY_INFO.
struct ControllerDisplayInfo {
    uint32_t size;  // 76
    uint32_t controller;
    uint32_t width, height;
    int32_t x, y;  // view origin in the instance's desktop
    int32_t panLeft, panTop, panRight, panBottom;
    uint32_t displays;  // display mask
    uint32_t refresh;
    uint32_t expansion;
    uint32_t brightness;
    uint32_t blinkRate;
    uint32_t fixedView;
    uint32_t status;
    uint32_t zero[2];
};
static_assert(sizeof(ControllerDisplayInfo) == 76);
static_assert(offsetof(ControllerDisplayInfo, displays) == 40);
static_assert(offsetof(ControllerDisplayInfo, status) == 64);

// One controller's entry of VSLESC_CONTROLLER_SET_CONFIG: the first sixteen
// words read as the GET_DISPLAY_INFO reply gives them, so a reply goes back
// as an entry; VSL reads the flags word, not the reply's status word.
struct VslConfigEntry {
    uint32_t size;  // 76
    uint32_t controller;
    uint32_t width, height;
    int32_t x, y;
    int32_t left, top, right, bottom;  // panning window, all 0 for none
    uint32_t displays;
    uint32_t refresh;
    uint32_t expansion;
    uint32_t brightness;
    uint32_t blinkRate;
    uint32_t keepView;
    uint32_t unread16;
    uint32_t flags;  // kConfigReprogram, kConfigTellBios
    uint32_t unread18;
};
static_assert(sizeof(VslConfigEntry) == sizeof(ControllerDisplayInfo));
static_assert(offsetof(VslConfigEntry, displays) == offsetof(ControllerDisplayInfo, displays));
static_assert(offsetof(VslConfigEntry, flags) == 68);
constexpr uint32_t kConfigReprogram = 0x1;  // program the controller even when nothing else differs
constexpr uint32_t kConfigTellBios = 0x2;

// Reply of VSLESC_CONTROLLER_SET_CONFIG.
struct SetConfigReply {
    uint32_t size;  // 8
    uint32_t controllers;  // the instance's controllers after the call
};
static_assert(sizeof(SetConfigReply) == 8);

// Request of VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP (the header's index is the
// controller) and its reply.
struct SavedDisplayMapRequest {
    VslEscapeHeader head;
    uint32_t size;      // not read
    uint32_t displays;  // the display mask to look up
};
static_assert(sizeof(SavedDisplayMapRequest) == 24);
struct SavedDisplayMapReply {
    uint32_t size;      // 8
    uint32_t displays;  // what the controller drives for that mask (one byte)
};
static_assert(sizeof(SavedDisplayMapReply) == 8);

// One entry of VSLESC_CONTROLLER_TRY_DISPLAYS (entries start at byte 16), and
// one entry of its reply (from byte 4).
struct DisplayAssignEntry {
    uint32_t unread;
    uint32_t controller;
    uint32_t displays;
};
static_assert(sizeof(DisplayAssignEntry) == 12);
struct DisplayAssignResult {
    uint32_t size;  // 24
    uint32_t controller;
    uint32_t width, height, refresh;
    uint32_t zero;
};
static_assert(sizeof(DisplayAssignResult) == 24);

// Input of the extended functions that check and enter a video window, and
// of the one that leaves it: a controller shows part of the desktop at its
// own size. A mode field of 0 takes the controller's current value.
struct VideoWindowRequest {
    uint32_t size;  // 56
    uint32_t code;
    uint32_t controller;
    uint32_t instance;
    uint32_t unread4;
    uint32_t flags;  // kWindowCurrentMode, kWindowNeedsTv
    uint32_t width, height, bitsPerPixel, refresh;
    uint32_t unread[4];
};
static_assert(sizeof(VideoWindowRequest) == 56);
static_assert(offsetof(VideoWindowRequest, width) == 24);
constexpr uint32_t kWindowCurrentMode = 0x1, kWindowNeedsTv = 0x2;
struct VideoWindowLeave {
    uint32_t size;  // 16
    uint32_t code;
    uint32_t controller;
    uint32_t instance;
};
static_assert(sizeof(VideoWindowLeave) == 16);

// Extended functions, from 0x140000 up: shared hardware units, stream
// bandwidth, video BIOS blocks, the run-time checks, frame CRCs, controller
// figures, register access and the video window. The header, statuses and
// size rules are those of the functions above.
constexpr uint32_t VSLESC_EXT_GET_VERSION = 0x140000;
constexpr uint32_t VSLESC_EXT_RESERVE_UNITS = 0x140001;
constexpr uint32_t VSLESC_EXT_RESERVE_STREAM_BANDWIDTH = 0x140002;
constexpr uint32_t VSLESC_EXT_RELEASE_UNITS = 0x140003;
constexpr uint32_t VSLESC_EXT_RELEASE_STREAM_BANDWIDTH = 0x140004;
constexpr uint32_t VSLESC_EXT_GET_ADAPTER_WORD = 0x140005;
constexpr uint32_t VSLESC_EXT_GET_BIOS_INFO_BLOCK = 0x140006;
constexpr uint32_t VSLESC_EXT_GET_BIOS_TABLE = 0x140007;
constexpr uint32_t VSLESC_EXT_SET_CHECKS = 0x14000a;
constexpr uint32_t VSLESC_EXT_GET_FRAME_CRC = 0x140010;
constexpr uint32_t VSLESC_EXT_GET_CONTROLLER_FIGURES = 0x140011;
constexpr uint32_t VSLESC_EXT_ACCESS_REGISTER = 0x140012;
constexpr uint32_t VSLESC_EXT_CHECK_VIDEO_WINDOW = 0x140017;
constexpr uint32_t VSLESC_EXT_ENTER_VIDEO_WINDOW = 0x140018;
constexpr uint32_t VSLESC_EXT_LEAVE_VIDEO_WINDOW = 0x140019;

// The extended functions' version: 1 in the high half, 4 in the low half.
constexpr uint32_t kVslExtEscapeVersion = 0x00010004;

// Hardware unit sets: unit 0x01, unit 0x02, or all three.
constexpr uint32_t kUnit1 = 0x01, kUnit2 = 0x02, kAllUnits = 0x07;

// Stream kinds of the stream bandwidth functions (each has one slot).
constexpr uint32_t kStreamKind1 = 1, kStreamKind2 = 2;

// Input of VSLESC_EXT_RESERVE_UNITS: p1 names the set (1 unit 0x01, 2 unit
// 0x02, 3 all three).
struct UnitRequest {
    VslEscapeHeader head;
    uint32_t size;  // not read
    uint32_t set;
    uint32_t unread;
};
static_assert(sizeof(UnitRequest) == 28);
static_assert(offsetof(UnitRequest, set) == 20);

// Input of VSLESC_EXT_RESERVE_STREAM_BANDWIDTH: p1 and p2 describe the
// stream to the controller object's overlay bandwidth request (as
// {p2, 0, 0, p1}); p3-p5 are kept with the reservation; p6 is the kind.
struct StreamRequest {
    VslEscapeHeader head;
    uint32_t size;  // not read
    uint32_t words[5];
    uint32_t kind;
    uint32_t unread;
};
static_assert(sizeof(StreamRequest) == 48);
static_assert(offsetof(StreamRequest, words) == 20);
static_assert(offsetof(StreamRequest, kind) == 40);

// Input of VSLESC_EXT_SET_CHECKS: bit 0 the bandwidth check, bit 1 the
// horizontal-time check.
struct ChecksRequest {
    VslEscapeHeader head;
    uint32_t size;  // not read
    uint32_t checks;
    uint32_t unread;
};
static_assert(sizeof(ChecksRequest) == 28);
constexpr uint32_t kCheckBandwidth = 0x1, kCheckHTime = 0x2;

// Input of VSLESC_EXT_GET_FRAME_CRC (the header's index is the controller):
// p1 bits 0-1 select what the CRC covers; at least one must be set.
struct CrcRequest {
    VslEscapeHeader head;
    uint32_t size;  // not read
    uint32_t flags;
    uint32_t unread[2];
};
static_assert(sizeof(CrcRequest) == 32);
static_assert(offsetof(CrcRequest, flags) == 20);

// Input of VSLESC_EXT_ACCESS_REGISTER (the header's index is the controller):
// the payload's first word carries the flags (bit 1: masked write, then
// read back); register indexes are dword indexes into the register file.
struct RegisterRequest {
    VslEscapeHeader head;
    uint32_t flags;
    uint32_t index, mask, value, shift, readBackIndex;
    uint32_t unread[3];
};
static_assert(sizeof(RegisterRequest) == 52);
static_assert(offsetof(RegisterRequest, index) == 20);
static_assert(offsetof(RegisterRequest, readBackIndex) == 36);
constexpr uint32_t kRegisterWrite = 0x2;

// One-word reply: the version, the units reserved, the stream kind, a CRC or
// a register value.
struct WordReply {
    uint32_t size;  // 8
    uint32_t value;
};
static_assert(sizeof(WordReply) == 8);

// Reply of VSLESC_EXT_GET_ADAPTER_WORD: the adapter's PCI device id.
struct AdapterWordReply {
    uint32_t size;  // 12
    uint32_t word;
    uint32_t zero;
};
static_assert(sizeof(AdapterWordReply) == 12);

// Reply of the video BIOS functions: the output's size, the block's length,
// then from byte 8 as many of its bytes as the output holds.
struct BiosBlockReply {
    uint32_t size;  // the output's size
    uint32_t length;
};
static_assert(sizeof(BiosBlockReply) == 8);

// Reply of VSLESC_EXT_GET_CONTROLLER_FIGURES; the size word is left as the
// caller sent it. Figures are fixed-point {whole, 1/256 parts} pairs.
struct ControllerFigures {
    uint32_t size;  // not written
    uint32_t available[2];         // bandwidth the display may still take
    uint32_t modeBandwidth[2];     // what the current mode takes
    uint32_t unused20[6];
    uint32_t timingLimits[4];      // horizontal-time limits, when the object gives them
    uint32_t timingFigures[4];     // the mode's horizontal-time figures
    uint32_t unused76[12];
    uint32_t mode[5];              // the controller's current mode {flags, width, height, depth, refresh}
    uint32_t displayTypes;         // type bits of its displays
    uint32_t unused148;
};
static_assert(sizeof(ControllerFigures) == 152);
static_assert(offsetof(ControllerFigures, modeBandwidth) == 12);
static_assert(offsetof(ControllerFigures, timingLimits) == 44);
static_assert(offsetof(ControllerFigures, timingFigures) == 60);
static_assert(offsetof(ControllerFigures, mode) == 124);
static_assert(offsetof(ControllerFigures, displayTypes) == 144);
// Parameters as most functions read them: the payload's size word (not
// read) and p1 ... p5 from byte 20.
struct ParameterRequest {
    VslEscapeHeader head;
    uint32_t size;
    uint32_t p[5];
};
static_assert(sizeof(ParameterRequest) == 40);
static_assert(offsetof(ParameterRequest, p) == 20);

// Reply of VSLESC_ADAPTER_GET_INSTANCE_NAMES.
struct InstanceNames {
    uint32_t size;  // 528
    char keyName[256];
    char driverName[256];  // "VSLDriver" and the instance digit
    uint8_t zero[12];
};
static_assert(sizeof(InstanceNames) == 528);
static_assert(offsetof(InstanceNames, driverName) == 260);

// One entry of VSLESC_ADAPTER_ENUM_DISPLAYS: a controller of the clone map.
struct EnumDisplaysEntry {
    uint32_t size;  // 40
    uint32_t controller;
    uint32_t displays;
    uint32_t width, height, refresh, bitsPerPixel;
    uint32_t zero[3];
};
static_assert(sizeof(EnumDisplaysEntry) == 40);

// Reply of VSLESC_ADAPTER_QUERY_CAPABILITY.
struct CapabilityReply {
    uint32_t size;  // 32
    uint32_t which;
    uint32_t value;
    uint32_t zero[5];
};
static_assert(sizeof(CapabilityReply) == 32);

// One power state of VSLESC_ADAPTER_GET_ECODRIVE_TABLE.
struct EcodriveEntry {
    uint32_t kind;  // 1 or 2, plus bits 0x04, 0x08, 0x10 of the state
    uint32_t memoryClock, engineClock;
    uint32_t refreshRate;  // only with kind bit 0x08
    uint32_t zero[4];
};
static_assert(sizeof(EcodriveEntry) == 32);
struct EcodriveTable {
    uint32_t size;  // 224
    uint32_t present;
    uint32_t count;
    EcodriveEntry states[6];
    uint32_t pageDisabled;  // bit 0: the power-state page is not to be shown
    uint32_t zero[4];
};
static_assert(sizeof(EcodriveTable) == 224);
static_assert(offsetof(EcodriveTable, pageDisabled) == 204);

// Reply of VSLESC_ADAPTER_GET_ECODRIVE_STATE and ..._GET_ECODRIVE_OPTIONS.
struct EcodriveWords {
    uint32_t size;  // 32
    uint32_t first, second;
    uint32_t zero[5];
};
static_assert(sizeof(EcodriveWords) == 32);

// Reply of VSLESC_ADAPTER_GET_OVERLAY_STATUS.
struct OverlayStatus {
    uint32_t size;  // 48
    uint32_t kind;  // 0 none, 1 YUV, 2 RGB
    uint32_t controller;
    uint32_t ids;   // bit n: the overlay adjustment with id n is active
    uint32_t zero[8];
};
static_assert(sizeof(OverlayStatus) == 48);

// Request of VSLESC_ADAPTER_POST_MESSAGE.
struct PostMessageRequest {
    VslEscapeHeader head;
    uint32_t size;
    uint32_t code;
    uint32_t length;
    uint8_t data[288];
};
static_assert(sizeof(PostMessageRequest) == 316);
static_assert(offsetof(PostMessageRequest, data) == 28);
constexpr uint32_t kPostMessageLimit = 256;

// Reply of VSLESC_ADAPTER_GET_DIGITAL_OUTPUT_STATUS.
constexpr uint32_t kDigitalReducedBlanking = 0x1, kDigitalCoherentMode = 0x2;
struct DigitalOutputStatus {
    uint32_t size;  // 16
    uint32_t bits;
    uint32_t zero[2];
};
static_assert(sizeof(DigitalOutputStatus) == 16);

// A one-value reply {8, value}: controller values, refresh rates of
// ENUM_MODES, adjustment values.
struct ValueReply {
    uint32_t size;  // 8
    uint32_t value;
};
static_assert(sizeof(ValueReply) == 8);

// Reply of VSLESC_CONTROLLER_GET_SUPPORTED_DISPLAYS.
struct SupportedDisplays {
    uint32_t size;  // 20
    uint32_t types;
    uint32_t zero[3];
};
static_assert(sizeof(SupportedDisplays) == 20);

// {default, lower limit, upper limit, step}.
struct EscapeRange {
    int32_t value, lower, upper, step;
};
static_assert(sizeof(EscapeRange) == 16);

// Reply of VSLESC_CONTROLLER_GET_INFO.
struct ControllerInfo {
    uint32_t size;  // 72
    uint32_t displays;
    uint32_t scanRate;
    EscapeRange expansion, brightness, blinkRate;
    uint32_t desktopWidth, desktopHeight;
    uint32_t zero;
};
static_assert(sizeof(ControllerInfo) == 72);
static_assert(offsetof(ControllerInfo, desktopWidth) == 60);

// Bits of ControllerDisplayInfo::status.
constexpr uint32_t kStatusInterlaced = 0x1, kStatusModeFlag14 = 0x2, kStatusExpanding = 0x4, kStatusVideoWindow = 0x8;

// Reply of VSLESC_CONTROLLER_GET_NEXT_MODE.
struct NextModeReply {
    uint32_t size;  // 24
    uint32_t controller;
    uint32_t width, height, refresh;
    uint32_t zero;
};
static_assert(sizeof(NextModeReply) == 24);

// Reply of VSLESC_CONTROLLER_GET_DETAILS: the CRTC timing as read back.
struct ControllerDetails {
    uint32_t size;  // 96
    uint32_t hTotal, hDisplay, vTotal, vDisplay, pixelClock;
    uint32_t zero[18];
};
static_assert(sizeof(ControllerDetails) == 96);

// Replies and requests of the gamma functions: the short form (256 x 4
// bytes) and the full table (256 x 8 bytes).
struct GammaShortReply {
    uint32_t size;  // not written
    uint8_t table[1024];
    uint32_t zero;
};
static_assert(sizeof(GammaShortReply) == 1032);
struct GammaTableReply {
    uint32_t size;  // not written
    uint8_t table[2048];
    uint32_t zero;
};
static_assert(sizeof(GammaTableReply) == 2056);
constexpr uint32_t kGammaPayloadOffset = 20;
constexpr uint32_t kSetGammaInput = kGammaPayloadOffset + 1024 + 4;
constexpr uint32_t kSetGammaTableInput = kGammaPayloadOffset + 2048 + 4;

// Reply of the single-range functions {32, range}.
struct RangeReply {
    uint32_t size;  // 32
    EscapeRange range;
    uint32_t zero[3];
};
static_assert(sizeof(RangeReply) == 32);

// Display adjustments by slot: slots 0-12 carry bits 0-12, 13 bit 14, 14
// bit 15, 15 bit 13, 16 bit 16, 17-20 bits 18-21; bit 17 has no slot.
constexpr uint32_t kAdjustmentSlots = 21;
struct VslAdjustmentSet {
    uint32_t size;  // 104
    uint32_t values[kAdjustmentSlots];
    uint32_t zero[4];
};
static_assert(sizeof(VslAdjustmentSet) == 104);
struct VslAdjustmentCaps {
    uint32_t size;  // 404
    EscapeRange ranges[kAdjustmentSlots];
    uint32_t zero[16];
};
static_assert(sizeof(VslAdjustmentCaps) == 404);
static_assert(offsetof(VslAdjustmentCaps, ranges) == 4);

// Reply of VSLESC_DISPLAY_GET_DETAILS.
struct DisplayDetails {
    uint32_t size;  // 296
    uint32_t identified;  // 1 when the identification block was read and parsed
    uint32_t manufacturerId;
    uint32_t productCode;
    char monitorName[20];
    uint8_t zero[260];
};
static_assert(sizeof(DisplayDetails) == 296);
static_assert(offsetof(DisplayDetails, monitorName) == 16);

// Reply of VSLESC_DISPLAY_GET_STATUS.
constexpr uint32_t kStatusOsLimits = 0x1, kStatusOsOverrideNegative = 0x1;
struct DisplayStatus {
    uint32_t size;  // 32
    uint32_t overrideOn;
    uint32_t width, height, refresh;
    uint32_t flags, flags2;
    uint32_t zero;
};
static_assert(sizeof(DisplayStatus) == 32);

// Payload of VSLESC_DISPLAY_SET_OVERRIDE (from byte 16).
struct OverrideRequest {
    VslEscapeHeader head;
    uint32_t size;  // 32
    uint32_t on;
    uint32_t width, height, refresh;
    int32_t signedValid, signedValue;
    uint32_t unread;
};
static_assert(sizeof(OverrideRequest) == 48);

// Reply of VSLESC_DISPLAY_GET_PANEL_REFRESH_RATES: words 1-6 of the panel's
// record {44, current, count, rates ...}.
struct PanelRefreshRates {
    uint32_t size;  // 48
    uint32_t current, count;
    uint32_t rates[4];
    uint32_t zero[5];
};
static_assert(sizeof(PanelRefreshRates) == 48);
struct PanelRefresh {
    uint32_t size;  // 16, set by the caller
    uint32_t refresh;
    uint32_t zero[2];
};
static_assert(sizeof(PanelRefresh) == 16);

// Reply of VSLESC_DISPLAY_GET_EDID.
constexpr uint32_t kEdidCachedOnly = 0x1;  // p1: answer from what was read before
constexpr uint32_t kEdidRequestWithParameters = 40;
struct EdidReply {
    uint32_t size;  // 280
    uint32_t length;
    uint8_t bytes[256];
    uint32_t zero[4];
};
static_assert(sizeof(EdidReply) == 280);
static_assert(offsetof(EdidReply, bytes) == 8);

// VSLESC_DISPLAY_DDC_TRANSACTION: request and reply.
struct DdcRequest {
    VslEscapeHeader head;
    uint32_t size;
    uint32_t type;   // 1-4 line reads and writes, 5 a transfer
    uint32_t flags;  // bit 0 resets the bus first
    uint32_t writeLength;
    uint8_t writeBytes[256];
    uint32_t readLength;
    uint32_t zero[3];
};
static_assert(sizeof(DdcRequest) == 304);
static_assert(offsetof(DdcRequest, writeBytes) == 32);
static_assert(offsetof(DdcRequest, readLength) == 288);
struct DdcReply {
    uint32_t size;
    uint8_t readBytes[256];
    uint32_t readLength;
    uint32_t zero[6];
};
static_assert(sizeof(DdcReply) == 288);
static_assert(offsetof(DdcReply, readLength) == 260);

// Reply of VSLESC_DISPLAY_GET_CONNECTOR_KIND.
struct ConnectorKind {
    uint32_t size;  // 24
    uint32_t kind;
    uint32_t zero[4];
};
static_assert(sizeof(ConnectorKind) == 24);

// Reply of VSLESC_DISPLAY_GET_SHARING_DISPLAYS.
struct SharingEntry {
    uint32_t display;
    uint32_t flags;  // bit 0: both list their shared types
    uint32_t zero[2];
};
struct SharingDisplays {
    uint32_t size;  // 124
    uint32_t count;
    SharingEntry entries[7];
    uint32_t zero;
};
static_assert(sizeof(SharingDisplays) == 124);
static_assert(offsetof(SharingDisplays, entries) == 8);

// Reply of VSLESC_DISPLAY_GET_OBJECT_INFO.
struct ObjectInfo {
    uint32_t size;  // 96
    uint32_t kind, connector;
    uint32_t adapterValue;
    uint32_t adapterWords;  // 3
    uint32_t adapterAddress, adapterFormat;
    uint32_t adapterOption;
    uint32_t zero[16];
};
static_assert(sizeof(ObjectInfo) == 96);
constexpr uint32_t kObjectSetFormat = 1, kObjectClearFormat = 2, kObjectOptionOn = 3, kObjectOptionOff = 4;

}  // namespace vslesc
