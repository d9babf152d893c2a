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
constexpr uint32_t VSLESC_ADAPTER_GET_CLOCK_INFO = 0x110013;
constexpr uint32_t VSLESC_CONTROLLER_GET_DISPLAY_INFO = 0x120002;
constexpr uint32_t VSLESC_CONTROLLER_SET_CONFIG = 0x120003;
constexpr uint32_t VSLESC_CONTROLLER_SET_DISPLAYS = 0x120008;
constexpr uint32_t VSLESC_DISPLAY_GET_INFO = 0x130000;

// VSL's escape results.
constexpr uint32_t kVslOk = 0;
constexpr uint32_t kVslDeferred = 1;
constexpr uint32_t kVslUnsupported = 2;
constexpr uint32_t kVslOutOfRange = 3;
constexpr uint32_t kVslShortInput = 4;
constexpr uint32_t kVslShortOutput = 5;
constexpr uint32_t kVslBadIndex = 6;
constexpr uint32_t kVslFailed = 7;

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

// One entry of VSLESC_CONTROLLER_SET_DISPLAYS (entries start at byte 16), and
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

}  // namespace vslesc
