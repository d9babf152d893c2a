// VSL escape function codes and the records the miniport core exchanges with
// VSL's escape entry (the same records travel through IOCTL_KVL_VSL_ESCAPE).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vslesc {

constexpr uint32_t VSLESC_ADAPTER_GET_INFO = 0x110001;
constexpr uint32_t VSLESC_ADAPTER_GET_DISPLAY_SELECTION = 0x110002;
constexpr uint32_t VSLESC_ADAPTER_GET_NEXT_SETTING = 0x110005;
constexpr uint32_t VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP = 0x110006;
constexpr uint32_t VSLESC_CONTROLLER_GET_DISPLAY_INFO = 0x120002;
constexpr uint32_t VSLESC_CONTROLLER_SET_CONFIG = 0x120003;
constexpr uint32_t VSLESC_CONTROLLER_SET_DISPLAYS = 0x120008;
constexpr uint32_t VSLESC_DISPLAY_GET_INFO = 0x130000;

// VSL's escape results.
constexpr uint32_t kVslOk = 0;
constexpr uint32_t kVslShortInput = 4;
constexpr uint32_t kVslShortOutput = 5;
constexpr uint32_t kVslBadIndex = 6;

struct VslEscapeHeader {
    uint32_t size;
    uint32_t code;
    uint32_t reserved;
    uint32_t controller;  // the driver instance
};
static_assert(sizeof(VslEscapeHeader) == 16);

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

// Reply of VSLESC_CONTROLLER_GET_DISPLAY_INFO (76 bytes); the word the core reads.
struct ControllerDisplayInfo {
    uint32_t size;  // 76
    uint32_t displayMask;
    uint32_t words[17];
};
static_assert(sizeof(ControllerDisplayInfo) == 76);

}  // namespace vslesc
