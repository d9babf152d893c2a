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

}  // namespace vslesc
