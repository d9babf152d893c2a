// Records of the display driver's private client services (private escape
// functions 0x400000-0x40FFFF) and of the two miniport requests they send
// on the client's behalf. The payload follows the 16-byte escape header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dsvc {

// Result codes every service answers.
constexpr uint32_t kDone = 0;
constexpr uint32_t kRefused = 1;
constexpr uint32_t kNotServed = 2;
constexpr uint32_t kBadInputSize = 3;
constexpr uint32_t kBadOutputSize = 4;
constexpr uint32_t kNoInput = 5;
constexpr uint32_t kNoOutput = 6;
constexpr uint32_t kRegistryFailed = 7;

constexpr uint32_t kServiceVersion = 0x10036;

// Register dump (0x400100, 0x400106) output and register load (0x400101,
// 0x400107) payload: the registers follow from word 2, dword indexes from
// `first` upward.
struct RegisterBlock {
    uint32_t size;
    uint32_t first;
    uint32_t values[1];
};
static_assert(sizeof(RegisterBlock) == 12);

// 0x400102: 64 bytes. The control-register words stay 0: a client has no use
// for the kernel's paging state.
struct CpuDescription {
    uint32_t size;  // 64
    uint32_t flags;
    uint32_t vendor;
    uint32_t controlRegisters[4];
    uint32_t reserved[9];
};
static_assert(sizeof(CpuDescription) == 64);

// 0x400103: 64 bytes.
struct AdapterDescription {
    uint32_t size;         // 64
    uint32_t flags;        // 0x1 memory type known, 0x2 memory width known
    uint32_t pciId;        // vendor << 16 | device
    uint32_t family;
    uint32_t revision;
    uint32_t queueWord;
    uint32_t memoryType;   // 256, 16, 32 or 0
    uint32_t memoryWidth;
    uint32_t reserved8;
    uint32_t subsystem;    // subsystem id << 16 | subsystem vendor
    uint16_t agpVendor;    // from the bus-identity record's bytes 20-22
    uint16_t agpDevice;
    uint32_t reserved[5];
};
static_assert(sizeof(AdapterDescription) == 64);
static_assert(offsetof(AdapterDescription, subsystem) == 36);
static_assert(offsetof(AdapterDescription, agpVendor) == 40);

// 0x400104: exactly 96 bytes.
struct DisplayDescription {
    uint32_t size;  // 96
    uint32_t flags; // 0x8 | 0x10 | 0x20, 0x40 when a rotation is in force
    uint32_t reserved2[2];
    uint32_t registerBlock;  // always 0: clients map the registers themselves
    uint32_t reserved5;
    uint32_t ringAddress;
    uint32_t heapWords[3];   // words 4, 7 and 32 of the heap description
    uint32_t cxScreen, cyScreen;
    uint32_t bytesPerPixel;
    uint32_t rotation;
    uint32_t reserved14;
    uint32_t displayFlags;
    uint32_t reserved[8];
};
static_assert(sizeof(DisplayDescription) == 96);
static_assert(offsetof(DisplayDescription, cxScreen) == 40);
static_assert(offsetof(DisplayDescription, displayFlags) == 60);

// 0x400105: 88 bytes.
struct PciDescription {
    uint32_t size;  // 88
    uint32_t flags; // 0x1 always, 0x4 host bridge known, 0x8 AGP bridge known
    uint32_t busState;
    uint32_t reserved3;
    uint16_t hostVendor, hostDevice;
    uint16_t agpVendor, agpDevice;
    uint32_t reserved[16];
};
static_assert(sizeof(PciDescription) == 88);
static_assert(offsetof(PciDescription, hostVendor) == 16);
static_assert(offsetof(PciDescription, agpVendor) == 20);

// The miniport's bus-identity record (24 bytes).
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

// The miniport's registry request (12 bytes): addresses of a zero-terminated
// name and of the data, and the data length.
struct RegistryRequest {
    uint32_t name;
    uint32_t data;
    uint32_t length;
};
static_assert(sizeof(RegistryRequest) == 12);

// Registry read and write (0x40010D, 0x400116), at least 64 bytes. The name
// and the data travel inside the payload, at byte offsets from its start;
// the driver never follows a client's address.
struct RegistryPayload {
    uint32_t size;
    uint32_t reserved1;
    uint32_t nameOffset;  // zero-terminated ASCII, at most 127 characters
    uint32_t length;      // data bytes (read: capacity)
    uint32_t dataOffset;
    uint32_t reserved[11];
};
static_assert(sizeof(RegistryPayload) == 64);
constexpr uint32_t kRegistryNameMax = 128;

// Board class (0x400600) and client-mode state (0x400120) replies.
struct ClassReply {
    uint32_t size;
    uint32_t one;
    uint32_t value;
};

}  // namespace dsvc
