// The adapter's mode table: one list of every mode it offers, sorted from
// the largest down, built from the controller object's modes, the display
// objects' modes and identification blocks, and the registry's mode lists.
#pragma once

#include <cstdint>

#include "miniport/vsl/records.h"

namespace hlxqm {

struct Hvsl;

constexpr uint32_t kModeTableCapacity = 640;

struct VslModeTableEntry {
    VslModeRecord Mode;
    uint32_t DisplayMask0;    // displays that can show the mode on controller 0
    uint32_t DisplayMask1;    // on controller 1
    uint32_t ControllerMask;  // controllers whose object accepted the mode
    uint32_t TimingFlags;
};
static_assert(sizeof(VslModeTableEntry) == 36);

// Mode flags of a table entry.
namespace modeflag {
constexpr uint32_t kInterlaced = 0x1, kRestricted = 0x2, kLargeDesktop = 0x4, kOddAspect = 0x8, kTimed = 0x80,
                   kWide = 0x1000, kTimingFlag0 = 0x4000, kDisplayObject = 0x8000, kDisplayNot60 = 0x10000,
                   kVirtualDesktop = 0x20000;
}
// TimingFlags of a table entry.
namespace timingflag {
constexpr uint32_t kCrtSearched = 0x1, kCrtFound = 0x2, kDfpSearched = 0x4, kDfpFound = 0x8,
                   kViewOnly = 0x40000000, kConfirmPerDisplay = 0x80000000;
}

// One slot of the registry-timing cache.
struct VslTimingCacheSlot {
    uint32_t flags;  // 0x2 CRT timing, 0x8 DFP timing
    uint16_t width, height, refresh;
    VslCrtcTiming timing;
};

// VIDEO_MODE_INFORMATION as the operating system takes it (80 bytes).
struct VideoModeInformation {
    uint32_t Length;
    uint32_t ModeIndex;
    uint32_t VisScreenWidth, VisScreenHeight;
    uint32_t ScreenStride;
    uint32_t NumberOfPlanes, BitsPerPlane;
    uint32_t Frequency;
    uint32_t XMillimeter, YMillimeter;
    uint32_t NumberRedBits, NumberGreenBits, NumberBlueBits;
    uint32_t RedMask, GreenMask, BlueMask;
    uint32_t AttributeFlags;
    uint32_t VideoMemoryBitmapWidth, VideoMemoryBitmapHeight;
    uint32_t DriverSpecificAttributeFlags;
};
static_assert(sizeof(VideoModeInformation) == 80);

// What the building instance hands the second one: its entries and itself,
// so the borrower reads the count through the owner's HVSL.
struct VslModeTableShare {
    const Hvsl* owner;
    const VslModeTableEntry* entries;
};

void VslBuildModeTable(Hvsl* h);
// Takes over the table of a VslModeTableShare; 0 and nothing changed for a
// null context or record, or a record no building instance handed out.
uint32_t VslSetModeTableShared(Hvsl* h, const void* table, uint32_t displayMask);
// Hands the table and `displayMask` to the second instance unless the rules keep it.
void VslShareModeTable(Hvsl* h, uint32_t displayMask);
uint32_t VslModeCount(const Hvsl* h);
const VslModeTableEntry* VslModeEntries(const Hvsl* h);
// Entries written, largest index first so the list runs from the smallest
// mode; 0 and nothing written when `capacity` is below the count.
uint32_t VslGetVideoModeList(Hvsl* h, uint32_t instance, VideoModeInformation* out, uint32_t capacity);
uint32_t VslGetCurrentVideoModeInformation(Hvsl* h, VideoModeInformation* out, uint32_t instance);
// 1 and the entry's index when the table holds the mode, else 0 and where it would go.
uint32_t VslFindMode(const Hvsl* h, const VslModeRecord* mode, uint32_t* index);
// Nonzero when an entry of the 8-byte-entry list matches (zero fields match anything).
uint32_t VslIsModeInList(const Hvsl* h, const VslModeRecord* mode, const uint8_t* list, uint32_t bytes, uint32_t bcd);
// displayType 0x1 CRT or 0x8 DFP.
uint32_t VslGetRegistryTiming(Hvsl* h, uint32_t displayType, const VslModeRecord* mode, VslCrtcTiming* out);
// Reads "VSL" + kind + WxHx0xR; 1 when present with a good checksum. Adjusts the mode's flag 0x4000.
uint32_t VslReadDtmTiming(Hvsl* h, const char* kind, VslModeRecord* mode, VslCrtcTiming* out);
void VslComputeModeDisplayMasks(Hvsl* h);
// A registry mode list of up to `capacity` bytes, with its numbered continuation values; the bytes read.
uint32_t VslReadModeList(Hvsl* h, const char* base, uint8_t* buffer, uint32_t capacity);

}  // namespace hlxqm
