// PCI configuration space as the board presents it and the drivers read it:
// the 64-byte type-0 header, the bridge header's first 16 bytes, and the AGP
// capability. Offsets are those of the bus standard.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pci {

constexpr uint32_t kConfigSpaceSize = 256;
constexpr uint16_t kInvalidVendor = 0xFFFF;  // what an empty slot reads

// Command word bits.
constexpr uint16_t kCommandIo = 0x1;
constexpr uint16_t kCommandMemory = 0x2;
constexpr uint16_t kCommandBusMaster = 0x4;
// Status word: a capability list hangs off CapabilitiesPtr.
constexpr uint16_t kStatusCapList = 0x10;
// Header-type byte: bit 7 marks a multi-function device.
constexpr uint8_t kHeaderMultiFunction = 0x80;
// Class codes the drivers look for.
constexpr uint8_t kBaseClassDisplay = 0x03;
constexpr uint8_t kBaseClassBridge = 0x06;
constexpr uint8_t kSubClassOther = 0x80;

constexpr uint8_t kCapIdAgp = 2;

struct ConfigHeader {            // type-0 header
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t Command;
    uint16_t Status;
    uint8_t RevisionID;
    uint8_t ProgIf;
    uint8_t SubClass;
    uint8_t BaseClass;
    uint8_t CacheLineSize;
    uint8_t LatencyTimer;
    uint8_t HeaderType;
    uint8_t BIST;
    uint32_t BaseAddresses[6];
    uint32_t CardBusCIS;
    uint16_t SubVendorID;
    uint16_t SubSystemID;
    uint32_t ROMBaseAddress;
    uint8_t CapabilitiesPtr;
    uint8_t Reserved1[3];
    uint32_t Reserved2;
    uint8_t InterruptLine;
    uint8_t InterruptPin;
    uint8_t MinimumGrant;
    uint8_t MaximumLatency;
};
static_assert(sizeof(ConfigHeader) == 64);
static_assert(offsetof(ConfigHeader, Command) == 4);
static_assert(offsetof(ConfigHeader, RevisionID) == 8);
static_assert(offsetof(ConfigHeader, SubClass) == 10);
static_assert(offsetof(ConfigHeader, HeaderType) == 14);
static_assert(offsetof(ConfigHeader, BaseAddresses) == 16);
static_assert(offsetof(ConfigHeader, SubVendorID) == 44);
static_assert(offsetof(ConfigHeader, ROMBaseAddress) == 48);
static_assert(offsetof(ConfigHeader, CapabilitiesPtr) == 52);
static_assert(offsetof(ConfigHeader, InterruptLine) == 60);

// The first 16 bytes of any function (what a bus scan reads).
struct ConfigId {
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t Command;
    uint16_t Status;
    uint8_t RevisionID;
    uint8_t ProgIf;
    uint8_t SubClass;
    uint8_t BaseClass;
    uint8_t CacheLineSize;
    uint8_t LatencyTimer;
    uint8_t HeaderType;
    uint8_t BIST;
};
static_assert(sizeof(ConfigId) == 16);
static_assert(offsetof(ConfigId, RevisionID) == 8);
static_assert(offsetof(ConfigId, BaseClass) == 11);

struct AgpCapability {
    uint8_t CapabilityID;        // kCapIdAgp
    uint8_t Next;
    uint8_t Version;             // major in the high nibble
    uint8_t Reserved;
    uint32_t AgpStatus;
    uint32_t AgpCommand;         // bit 8: AGP enabled
};
static_assert(sizeof(AgpCapability) == 12);
static_assert(offsetof(AgpCapability, AgpStatus) == 4);
static_assert(offsetof(AgpCapability, AgpCommand) == 8);

constexpr uint32_t kAgpCommandEnable = 0x100;
constexpr uint32_t kAgpCommandFastWrite = 0x10;
constexpr uint32_t kAgpCommandSideBand = 0x200;
// Status bits; the rate bits (also the command's rate field) mean 1x, 2x, 4x
// in AGP 2.0 signalling and 4x, 8x in AGP 3.0 signalling.
constexpr uint32_t kAgpRates = 0x7;
constexpr uint32_t kAgp3Rate4x = 0x1;
constexpr uint32_t kAgp3Rate8x = 0x2;
constexpr uint32_t kAgpStatusAgp3 = 0x8;
constexpr uint32_t kAgpStatusFastWrite = 0x10;
constexpr uint32_t kAgpStatusSideBand = 0x200;
// The major version sits in the high nibble of the capability's Version byte.
constexpr uint8_t AgpMajorVersion(uint8_t version) { return version >> 4; }

// Slot numbers as the drivers pass them: bits 0-4 device, bits 5-7 function.
constexpr uint32_t SlotNumber(uint32_t device, uint32_t function) { return (device & 0x1F) | ((function & 7) << 5); }
constexpr uint32_t SlotDevice(uint32_t slot) { return slot & 0x1F; }
constexpr uint32_t SlotFunction(uint32_t slot) { return (slot >> 5) & 7; }

}  // namespace pci
