// Records of the display driver's private client services (private escape
// functions 0x400000-0x40FFFF) and of the two miniport requests they send
// on the client's behalf. The payload follows the 16-byte escape header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/kvl_ioctl.h"
#include "include/rqm_records.h"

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
// CpuDescription vendor word.
constexpr uint32_t kCpuDescIntel = 0x1;
constexpr uint32_t kCpuDescAmd = 0x10000;
constexpr uint32_t kCpuDescCyrix = 0x100000;
constexpr uint32_t kCpuDescUnknownVendor = 0xFFFFFFFF;
// CpuDescription flags.
constexpr uint32_t kCpuDescCpuid = 0x1;  // CPUID present
constexpr uint32_t kCpuDescMmx = 0x4;
constexpr uint32_t kCpuDescAmdExtensions = 0x8;
constexpr uint32_t kCpuDescSseUsable = 0x10;
constexpr uint32_t kCpuDescSse = 0x20;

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

// The miniport's bus-identity record, as IOCTL_KVL_QUERY_PCI_IDS answers it.
using PciIdRecord = kvl::PciIdRecord;

// The miniport's registry request (12 bytes): addresses of a zero-terminated
// name and of the data, and the data length.
using RegistryRequest = kvl::RegistryRequest;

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

// Rotation information (0x40010E), 64 bytes.
struct RotationInfo {
    uint32_t size;  // 64
    uint32_t width, height;
    uint32_t bitsPerPixel;
    uint32_t displayChangeState;
    uint32_t reserved[11];
};
static_assert(sizeof(RotationInfo) == 64);
static_assert(offsetof(RotationInfo, displayChangeState) == 16);

// Rotation check and change (0x400110, 0x40010F) payload, at least 64 bytes;
// the miniport's unsupported-rotation query takes the same 64 bytes.
struct RotationRequest {
    uint32_t size;  // at least 64
    uint32_t reserved1[2];
    uint32_t bitsPerPixel;
    uint32_t rotation;  // 0-3
    uint32_t reserved[11];
};
static_assert(sizeof(RotationRequest) == 64);
static_assert(offsetof(RotationRequest, rotation) == 16);

// The short {size, result} reply of the rotation services and the bus
// capability change.
struct ServiceResult {
    uint32_t size;  // 8
    uint32_t result;
};
static_assert(sizeof(ServiceResult) == 8);

// Rotation tracking: 0x400113 reply and 0x400114 payload, 24 bytes.
struct RotationTracking {
    uint32_t size;  // 24
    uint32_t tracking;
    uint32_t reserved[4];
};
static_assert(sizeof(RotationTracking) == 24);

// Full-screen client mode (0x400111) payload, 8 bytes.
struct ClientModeRequest {
    uint32_t size;
    uint32_t flags;  // bit 0 on; bit 31 macro-, bit 30 micro-tiled scan-out; bit 19 family 44 caps
};
static_assert(sizeof(ClientModeRequest) == 8);

// Event registration (0x400115) payload, at least 32 bytes.
struct EventRegistration {
    uint32_t size;
    uint32_t kind;   // 1 mode change, 2 hot-plug, 16 display change, 32 message
    uint32_t event;  // the caller's event handle
    uint32_t extra;  // hot-plug only
    uint32_t reserved[4];
};
static_assert(sizeof(EventRegistration) == 32);

// Client event state (0x400117) payload, 64 bytes; a query's reply carries
// the elapsed milliseconds in word 2.
struct ClientEventRequest {
    uint32_t size;
    uint32_t value;
    uint32_t expiry;
    uint32_t flags;  // bit 31 query, bit 8 update only, bit 18 clear, bit 20 count down
    uint32_t reserved[12];
};
static_assert(sizeof(ClientEventRequest) == 64);
static_assert(offsetof(ClientEventRequest, flags) == 12);

// Game gamma (0x40011A) payload and query reply, 32 bytes.
struct GameGamma {
    uint32_t size;
    uint32_t operation;  // 3 query, 4 set
    uint32_t value;
    uint32_t reserved[5];
};
static_assert(sizeof(GameGamma) == 32);

// Overlay and TV-out settings (0x40011C reply, 0x40011D payload, and the
// miniport's settings record), 32 bytes.
struct OverlayTvSettings {
    uint32_t size;   // 32
    uint32_t flags;  // set: bit 0 apply, bit 1 mask the state; query: bit 1 mask
    uint32_t state;
    uint32_t mask;   // state bits 0x1, 0x2, 0x4 to clear
    uint32_t values[2];
    uint32_t reserved[2];
};
static_assert(sizeof(OverlayTvSettings) == 32);
static_assert(offsetof(OverlayTvSettings, values) == 16);

// Board class (0x400600) and client-mode state (0x400120) replies.
struct ClassReply {
    uint32_t size;  // the output's size: 96 (0x400600) or 64 (0x400120)
    uint32_t one;
    uint32_t value;
};
static_assert(sizeof(ClassReply) == 12);
static_assert(offsetof(ClassReply, value) == 8);

// Display-driver message (0x40011B) payload, 32 bytes, passed to
// IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE as it is; the output must be at least
// as long (the message head and its data).
struct DriverMessageRequest {
    uint32_t size;
    uint32_t words[7];
};
static_assert(sizeof(DriverMessageRequest) == 32);

// Count and uncount a client (0x40011E, 0x40011F) payload, at least 32 bytes.
struct ClientCountRequest {
    uint32_t size;  // 32
    uint32_t one;
    uint32_t kind;  // 1, 2 or 4: which counter
    uint32_t reserved[5];
};
static_assert(sizeof(ClientCountRequest) == 32);
static_assert(offsetof(ClientCountRequest, kind) == 8);

// Client-mode state (0x400120) reply, exactly 64 bytes.
struct ClientModeStateReply {
    ClassReply head;  // {64, 1, 1 while the desktop spans two displays}
    uint32_t reserved[13];
};
static_assert(sizeof(ClientModeStateReply) == 64);

// Board class (0x400600) reply, at least 96 bytes.
struct BoardClassReply {
    ClassReply head;  // {96, 1, 1 on a board with chip feature set A}
    uint32_t reserved[21];
};
static_assert(sizeof(BoardClassReply) == 96);

// Back block (0x400121) reply, exactly 96 bytes; all zero without a back block.
struct BackBlockReply {
    uint32_t size;  // 96
    uint32_t seven;
    uint32_t blockWord10;
    uint32_t address;  // block word 9
    uint32_t blockWord21;
    uint32_t reserved[19];
};
static_assert(sizeof(BackBlockReply) == 96);
static_assert(offsetof(BackBlockReply, blockWord21) == 16);

// Add and remove a notification slot (0x400405, 0x400406) payload, at least
// 64 bytes.
struct NotifySlotRequest {
    uint32_t size;
    uint32_t flags;  // bit 1 must be set to add
    uint32_t reserved2;
    uint32_t callback;
    uint32_t reserved4;
    uint32_t buffer;  // A for the description group, else the event's buffer
    uint32_t eventMask;
    uint32_t descriptionBuffer;  // B, optional
    uint32_t context;
    uint32_t reserved[7];
};
static_assert(sizeof(NotifySlotRequest) == 64);
static_assert(offsetof(NotifySlotRequest, callback) == 12);
static_assert(offsetof(NotifySlotRequest, context) == 32);

// Client overlay allocation (0x400500) reply, at least 432 bytes: the
// 144-byte block descriptions of the 16-bit 5:6:5 overlay surface, client
// buffer 2 and client buffer 1, in that order.
constexpr uint32_t kBlockDescriptionBytes = 144;
static_assert(sizeof(rqm::RqmBlockDescription) == kBlockDescriptionBytes);
constexpr uint32_t kOverlayReplySurface = 0;
constexpr uint32_t kOverlayReplyClient2 = 1;
constexpr uint32_t kOverlayReplyClient1 = 2;
struct OverlaySurfacesReply {
    rqm::RqmBlockDescription blocks[3];
};
static_assert(sizeof(OverlaySurfacesReply) == 432);
static_assert(offsetof(OverlaySurfacesReply, blocks[kOverlayReplyClient1]) == 288);

// Client overlay update (0x400503) request, 32 bytes. The display driver
// reads `size`, `flags` and, with the flags that ask for a caller's key
// (0x800, 0x2000), `key`; the rectangle the client asked for is not read:
// the overlay's destination follows the tracked windows.
struct OverlayUpdateRequest {
    uint32_t size;   // 32, not checked
    uint32_t flags;  // kOverlayUpdate*
    uint32_t key;    // the caller's key colour (5:6:5) with kOverlayVideoKeyCaller or kOverlayGraphicsKeyCaller
    uint32_t reserved3;
    int32_t left, top, right, bottom;
};
static_assert(sizeof(OverlayUpdateRequest) == 32);
static_assert(offsetof(OverlayUpdateRequest, flags) == 4);
static_assert(offsetof(OverlayUpdateRequest, key) == 8);
static_assert(offsetof(OverlayUpdateRequest, left) == 16);
static_assert(offsetof(OverlayUpdateRequest, bottom) == 28);

constexpr uint32_t kOverlayUpdateOff = 0x200;             // switch the overlay off
constexpr uint32_t kOverlayUpdateGraphicsKey = 0x400;     // graphics key on, key 0xF81F
constexpr uint32_t kOverlayGraphicsKeyCaller = 0x800;     // graphics key on, the caller's key
constexpr uint32_t kOverlayUpdateVideoKey = 0x1000;       // video key on, key 0xF81F
constexpr uint32_t kOverlayVideoKeyCaller = 0x2000;       // video key on, the caller's key
constexpr uint32_t kOverlayUpdateFormat = 0x4000;         // command the overlay format again
constexpr uint32_t kOverlayKeyColour = 0xF81F;            // magenta in 5:6:5
// What a window move or resize sends (the window tracking sends the same).
constexpr uint32_t kOverlayUpdateWindow = kOverlayUpdateFormat | kOverlayUpdateVideoKey;

}  // namespace dsvc
