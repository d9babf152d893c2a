// BIL, the miniport's ASIC initialisation library: one BilRecord per adapter,
// filled by the miniport core before each call and read back afterwards. BIL
// allocates nothing and reaches the chip only through the port services and
// the PCI-configuration callbacks the core installs in the record.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

// Results of every BIL entry point.
constexpr ULONG BIL_OK = 0;
constexpr ULONG BIL_FAILED = 1;
constexpr ULONG BIL_ALREADY_INITIALIZED = 4;
constexpr ULONG BIL_BAD_RECORD = 5;  // also: unsupported family, no memory found

constexpr ULONG BIL_RECORD_SIZE = 780;
// A bus scan that found no matching function.
constexpr ULONG BIL_NO_SLOT = 0xFFFFFFFFu;

// Chip families (the miniport's CHIP_FAMILY_* values).
constexpr ULONG BIL_FAMILY_LT40 = 5;
constexpr ULONG BIL_FAMILY_LT41 = 6;
constexpr ULONG BIL_FAMILY_PZ1 = 7;
constexpr ULONG BIL_FAMILY_KT51 = 8;
constexpr ULONG BIL_FAMILY_IX1 = 22;
constexpr ULONG BIL_FAMILY_LT44 = 23;
constexpr ULONG BIL_FAMILY_LT42 = 42;
constexpr ULONG BIL_FAMILY_PZ2 = 43;
constexpr ULONG BIL_FAMILY_MT61 = 44;
constexpr ULONG BIL_FAMILY_KT52 = 47;
constexpr ULONG BIL_FAMILY_PZ3 = 48;

// BilControlFlags.
constexpr ULONG BIL_CTL_NO_XREG_INIT = 0x2;
constexpr ULONG BIL_CTL_NO_MEM_INIT = 0x4;
constexpr ULONG BIL_CTL_NO_FULL_INIT = 0x8;
constexpr ULONG BIL_CTL_NO_MULTI_ADAPTER = 0x10;
constexpr ULONG BIL_CTL_NO_PLL_INIT = 0x20;
constexpr ULONG BIL_CTL_NO_INIT_SKIP = 0x40;
constexpr ULONG BIL_CTL_CLOCK_OVERRIDE = 0x80;
constexpr ULONG BIL_CTL_BUS_MASTER_FAILED = 0x400;
constexpr ULONG BIL_CTL_NO_SCLK_HALF = 0x800;
constexpr ULONG BIL_CTL_NO_CHIPSET_FIXES = 0x1000;
constexpr ULONG BIL_CTL_VIA_HOST = 0x2000;
constexpr ULONG BIL_CTL_NO_AGP_FAST_WRITE = 0x4000;
constexpr ULONG BIL_CTL_NO_ALI_FIX = 0x8000;
constexpr ULONG BIL_CTL_NO_DUAL_VIEW = 0x10000;
constexpr ULONG BIL_CTL_NO_PCI_LATENCY = 0x20000;
constexpr ULONG BIL_CTL_NO_RX_CONFIG = 0x40000;

// BilStateFlags.
constexpr ULONG BIL_STATE_BRIDGE_FIX = 0x1;
constexpr ULONG BIL_STATE_REG180 = 0x8;
constexpr ULONG BIL_STATE_CLASS2_PLL = 0x10;
constexpr ULONG BIL_STATE_WAS_INITIALIZED = 0x20;

// BilAdapterFlags.
constexpr ULONG BIL_ADAPTER_LEGACY = 0x1;
constexpr ULONG BIL_ADAPTER_NOT_POSTED = 0x2;

// PCI configuration callbacks installed by the core: 0 done, nonzero refused;
// `count` receives the bytes moved.
using BilBusConfigFn = ULONG (*)(ULONG bus, ULONG slot, ULONG offset, void* buffer, ULONG length, ULONG* count);
using BilOwnConfigFn = ULONG (*)(void* hostContext, void* buffer, ULONG offset, ULONG length, ULONG* count);

// The video-port services BIL uses. The two ROM copies may be null; BIL then
// copies the image itself.
struct BilPortServices {
    ULONG (*ReadRegisterUlong)(volatile ULONG* address);
    void (*WriteRegisterUlong)(volatile ULONG* address, ULONG value);
    void (*StallExecution)(ULONG microseconds);
    void (*ReadRegisterBufferUchar)(volatile UCHAR* address, UCHAR* buffer, ULONG count);
    void (*MoveMemory)(void* destination, const void* source, ULONG length);
};

// Saved across power-down (filled by the power sequences).
// What a power-down saves for the power-up: the groups and one-time changes
// `PowerSave` records (BIL_SAVE_* and BIL_CHANGED_*), and their values.
struct BilSaveArea {
    ULONG PowerSave;
    UCHAR HostBridge[276];
    ULONG Mc[4];  // MC 12/14, or MC 26/28/30/32
    ULONG Pll13, Pll18, Pll53, Pll52, Pll8, Pll45, Pll21, Pll20, Pll1, Pll31, Pll22;
    ULONG Reg13, Reg138, Reg832, Reg834, Reg92, Reg93;
    ULONG Reg4To11[8], Reg180, Reg181, Reg187, Reg271;
    ULONG Reg1400To1405[6], Reg476, Reg477;
};
constexpr ULONG BIL_SAVE_PLL13 = 0x2;        // PLL 13/18/53/52
constexpr ULONG BIL_SAVE_PLL8 = 0x4;         // PLL 8/45
constexpr ULONG BIL_SAVE_REG834 = 0x100;     // once, after the change
constexpr ULONG BIL_SAVE_REG92 = 0x800;      // registers 92/93
constexpr ULONG BIL_SAVE_REG4 = 0x1000;      // registers 4-11, 180, 181, 187, 271
constexpr ULONG BIL_SAVE_BUS = 0x2000;       // once: registers 13/138 or PLL 22
constexpr ULONG BIL_SAVE_HOST = 0x20000;     // the host bridge's configuration
constexpr ULONG BIL_SAVE_PLL1 = 0x40000;     // once: PLL 1/31
constexpr ULONG BIL_SAVE_PLL21 = 0x80000;    // once: PLL 21/20
constexpr ULONG BIL_SAVE_REG1400 = 0x100000; // registers 1400-1405, 476, 477
constexpr ULONG BIL_CHANGED_CHANNELS = 0x1;  // also: their values are saved
constexpr ULONG BIL_CHANGED_PLL21 = 0x8;
constexpr ULONG BIL_CHANGED_PLL20 = 0x10;
constexpr ULONG BIL_CHANGED_PLL1_BIT13 = 0x20;
constexpr ULONG BIL_CHANGED_PLL31 = 0x40;
constexpr ULONG BIL_CHANGED_REG832 = 0x80;   // also: its value is saved
constexpr ULONG BIL_CHANGED_STANDBY_CLOCK = 0x200;  // never cleared
constexpr ULONG BIL_CHANGED_DEEP_CLOCK = 0x400;     // never cleared
constexpr ULONG BIL_CHANGED_PLL1_BIT11 = 0x4000;
constexpr ULONG BIL_CHANGED_REG138 = 0x8000;
constexpr ULONG BIL_CHANGED_REG13 = 0x10000;
// Power codes.
constexpr ULONG BIL_POWER_ON = 1, BIL_POWER_STANDBY = 2, BIL_POWER_OFF = 8, BIL_POWER_HIBERNATE = 16;

struct BilRecord {
    ULONG RecordSize;                 // BIL_RECORD_SIZE
    void* HostContext;
    ULONG Initialized;
    const char* Name;
    BilBusConfigFn ReadBusConfig;
    BilBusConfigFn WriteBusConfig;
    BilOwnConfigFn ReadOwnConfig;
    BilOwnConfigFn WriteOwnConfig;
    const BilPortServices* Port;
    UCHAR HostBridgeHeader[16];
    ULONG HostBridgeSlot;             // BIL_NO_SLOT when absent
    UCHAR AgpBridgeHeader[16];
    ULONG AgpBridgeSlot;
    ULONG DeviceId;
    ULONG BiosWord;
    ULONG ChipFamily;
    ULONG MemoryChannelKind;
    ULONG MemoryInterfaceKind;
    ULONG AsicClass;
    ULONG Revision;
    ULONG Stepping;
    ULONG FrameBufferStart;
    ULONG MemorySize;
    ULONG MemoryTypeId;               // four ASCII characters, first in the low byte
    ULONG MemoryConfigOption;
    ULONG MemoryBusWidth;
    ULONG MemorySizeLimit;
    ULONG ApertureSize;
    ULONG BoardKind;
    ULONG AgpRateLimit;
    ULONG RomSize;
    ULONG RomHeaderOffset;            // the BIOS table inside the image
    ULONG ClockWord0, ClockWord1, ClockWord2, ClockWord3, ClockWord4;
    ULONG OverrideClock0, OverrideClock1;
    const UCHAR* RomBase;
    volatile ULONG* RegisterBase;
    ULONG MemLatencyTimer;
    ULONG BridgeWord;
    ULONG BridgeQueueDepth;
    ULONG BilOptionBits;
    ULONG BilControlFlags;
    ULONG BilStateFlags;
    ULONG BilBridgeFlags;
    ULONG BilPowerState;
    ULONG BilPreviousPowerState;
    ULONG BilAdapterFlags;
    BilSaveArea Save;
    volatile ULONG* SecondRegisterBase;
    ULONG RecordedPll10;
    ULONG BiosPll10;
};

// The clock-divider record the display driver watches (32 bytes).
struct BilClockDividers {
    ULONG Words[8];
};
static_assert(sizeof(BilClockDividers) == 32);

// Checks the record and derives the memory kinds and ASIC class from the family.
ULONG BilInitialize(BilRecord* record);
// Reads the BIOS table at `tableOffset`: BIOS word, memory type, clocks, dual-view bit.
ULONG BilReadBiosInfo(BilRecord* record, ULONG tableOffset);
// Finds the host and AGP bridges on bus 0.
ULONG BilFindBridges(BilRecord* record);
// Applies the host-bridge workarounds; 1 when DMA must be disabled or a transfer failed.
ULONG BilCheckHostBridge(BilRecord* record);
// Brings one register set from reset to working state and sizes its memory.
ULONG BilInitializeAsic(BilRecord* record, volatile ULONG* registerBase, const ULONGLONG* frameBufferStart);
// The chip into the low-power state of `powerCode`, saving what the way back needs.
void BilPowerDown(BilRecord* record, ULONG powerCode);
// The way back: the chip re-initialised and the saved state re-applied.
void BilPowerUpSequence(BilRecord* record);
// Bus and controller set-up after an ASIC initialisation: 0, or 1 without a register base.
ULONG BilPowerUp(BilRecord* record);
void BilQueryInitialClockDividers(BilRecord* record, BilClockDividers* out);
void BilRestoreClockDividers(BilRecord* record);
