// Adapter detection, the supported-device list, ROM discovery and mapping.
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "include/pci.h"
#include "include/vbios.h"
#include "miniport/core/avlib_glue.h"
#include "miniport/core/bil_glue.h"
#include "miniport/core/detect.h"
#include "miniport/core/options.h"
#include "miniport/core/pci_config.h"
#include "miniport/core/pools.h"
#include "miniport/core/second_chip.h"

namespace hlxqm {

namespace {

// Detection accepts a device only if its id and exact revision are here or it has a kAnyRevision
// row. These rows all carry 0x80, so id 0x6B21 at revision 0x80 is accepted and the same id at
// 0x81 is refused.
constexpr SupportedDeviceEntry kSupportedDevices[] = {
    {family::MT61, 0x6B21, 0x80, u"HLX 5300"},
    {family::MT61, 0x6B31, 0x80, u"HLX 5300 Secondary"},
    {family::MT61, 0x6A21, 0x80, u"HLX 5100"},
    {family::MT61, 0x6A31, 0x80, u"HLX 5100 Secondary"},
};

// One chip stepping: family, strap bits and PCI revision are compared with the adapter, and code
// is the value stored as its stepping.
struct SteppingRow {
    uint32_t family, strap, revision, code;
};
// Row order matters, because setStepping keeps the last row of the family when none matches
// exactly. PZ3 with strap 0 and revision 0 stops at its first row with code 1, while PZ3 with
// strap 2 runs through to 129. Moving a family's last row changes the result for each unlisted
// strap or revision.
constexpr SteppingRow kSteppings[] = {
    {family::MT61, 1, 0, 2}, {family::MT61, 2, 0, 3}, {family::MT61, 128, 0, 3}, {family::KT51, 0, 0, 1},
    {family::KT51, 1, 0, 2}, {family::KT51, 2, 0, 3}, {family::KT52, 128, 0, 128}, {family::KT52, 0, 0, 1},
    {family::KT52, 1, 0, 2}, {family::PZ3, 0, 0, 1}, {family::PZ3, 1, 0, 2}, {family::PZ3, 0, 0, 129},
};

// Stays in place for a family with no row in kSteppings, such as LT40. It is a large number, so
// tests such as "stepping >= 5" in MemoryConfigFlags hold for it.
constexpr uint8_t kSteppingUnknown = 0xFF;

constexpr uint16_t kDevice6D12 = 0x6D12;
constexpr uint32_t kWindow6D12Bytes = 1024;

namespace reg {
constexpr uint32_t kRevisionStrap = 56;  // bits 16-19
constexpr uint32_t kMemorySize = 62;
constexpr uint32_t kMemoryConfig = 76;   // bit 23: the whole frame buffer is decoded
constexpr uint32_t kRomPrescale = 112;   // top byte: ROM clock prescale
constexpr uint32_t kChipId = 960;        // high word: PCI device id
constexpr uint32_t kChipRevision = 962;
}  // namespace reg
constexpr uint32_t kWholeFrameBuffer = 1u << 23;
// 8 MB, used when the memory size register reads zero.
constexpr uint32_t kDefaultFrameBufferBytes = 8u << 20;

constexpr uint32_t kDmaMaximumLength = 4u << 20;
// The BIOS header offset sits at this ROM offset; the BIOS table offset at
// this offset of the header.
constexpr uint32_t kRomBiosHeaderWord = 0x48;
constexpr uint32_t kBiosHeaderTableWord = 6;

constexpr uint16_t kTwoFunctionDevices[] = {0x7D17, 0x6C20, 0x6B1E, 0x6A1E, 0x6B21, 0x6A21, 0x6C21};

// Unique values of the event-log entries of this file.
namespace uv {
// The number tells which step failed, since the mapping steps share one message.
// MapFrameBufferShort and MapRegistersShort belong to mapAccessRanges, the path without the VGA
// ranges.
constexpr uint32_t NoConfiguration = 13, MapFrameBuffer = 14, MapIo = 15, MapRegisters = 16, MapVga = 17,
                   MapPorts3B0 = 18, MapPorts3C0 = 19, MapRom = 20, MapFrameBufferShort = 21, MapRegistersShort = 23,
                   RomRetry = 25, RomTooShort = 26, RomReclaim = 27, RomImage = 3073, RomImageShort = 3074;
}

constexpr uint32_t kRomWindow = 0xC0000;
constexpr uint32_t kRomProbeBytes = 256;
constexpr uint32_t kRomImageBytes = 64 * 1024;

bool inList(uint16_t id) {
    for (uint16_t d : kTwoFunctionDevices)
        if (d == id) return true;
    return false;
}

// Logs the failed step and gives the status to return, so a caller can fail in one statement. It
// releases nothing: what was mapped before the failure stays recorded in the extension.
uint32_t mapFailure(HwDeviceExtension* e, uint32_t unique) {
    LogError(e, kvl::MSG_MAP_RANGES_FAILED, unique);
    return ERROR_DEV_NOT_EXIST;
}

// Builds one claim for VideoPortVerifyAccessRanges. The legacy VGA and ROM windows are claimed
// shareable because other drivers may use the same addresses; the adapter's own ranges are claimed
// exclusively.
VIDEO_ACCESS_RANGE range(uint64_t start, uint32_t length, bool io, bool shareable) {
    VIDEO_ACCESS_RANGE r{};
    r.RangeStart.QuadPart = static_cast<LONGLONG>(start);
    r.RangeLength = length;
    r.RangeInIoSpace = io;
    r.RangeVisible = 1;
    r.RangeShareable = shareable;
    return r;
}

// A ROM starts with 0xAA55 and carries our signature in its first 256 bytes.
bool romSignatureOk(const uint8_t* rom, uint32_t available) {
    // The length test comes first, so a short image is refused before a byte of it is read.
    if (available < kRomProbeBytes || rom[0] != 0x55 || rom[1] != 0xAA) return false;
    // The bound counts the whole signature, so the compare stays within the 256 bytes that
    // findLegacyRom has mapped.
    for (uint32_t i = 0; i + vbios::kSignatureLength <= kRomProbeBytes; ++i)
        if (std::memcmp(rom + i, vbios::kSignature, vbios::kSignatureLength) == 0) return true;
    return false;
}

// Gets the image through the video port, not from a mapping of the ROM, and checks it before
// keeping it. On success romImage points at the port's buffer and romMapped is false; on failure
// romImage is null. The two unique values tell a missing image from one that fails the checks.
uint32_t getRomImage(HwDeviceExtension* e, bool retryWithPrescale, uint32_t failUnique, uint32_t shortUnique) {
    FixedPart& f = e->f;
    auto* rom = static_cast<const uint8_t*>(VideoPortGetRomImage(e, nullptr, 0, kRomImageBytes));
    // A slow ROM may answer once its clock prescale (top byte of register 112) is raised.
    for (uint32_t prescale = 3; rom == nullptr && retryWithPrescale && f.regsMapped && prescale <= 12; ++prescale) {
        // Replaces the top byte and keeps the low 24 bits: 0x01ABCDEF with prescale 3 is written
        // back as 0x03ABCDEF.
        WriteReg(e, reg::kRomPrescale, (ReadReg(e, reg::kRomPrescale) & 0x00FFFFFFu) | (prescale << 24));
        rom = static_cast<const uint8_t*>(VideoPortGetRomImage(e, nullptr, 0, kRomImageBytes));
    }
    if (rom == nullptr) return mapFailure(e, failUnique);
    f.romImage = rom;
    f.romMapped = false;
    f.romLength = kRomImageBytes;
    // Byte 2 of a ROM image counts 512-byte blocks, so 0x60 means 49,152 bytes.
    uint32_t length = uint32_t{rom[2]} * 512;
    if (!romSignatureOk(rom, kRomImageBytes) || rom[2] <= 3) {
        // A length of zero makes the port free the image buffer, so the pointer must be cleared
        // with it.
        VideoPortGetRomImage(e, nullptr, 0, 0);
        f.romImage = nullptr;
        return mapFailure(e, shortUnique);
    }
    // The header may claim up to 255 blocks, or 130,560 bytes, but only 64 KB was requested. The
    // cap keeps RomByte within the buffer.
    f.romLength = length < kRomImageBytes ? length : kRomImageBytes;
    return 0;
}

// Claims and maps 256 bytes at 0xC0000, enough to check the signature and read the size, then
// claims the whole ROM. It only records the range in f.rom; mapAccessRangesWithVga does the
// lasting mapping. If the window cannot be mapped, the image comes from the port and f.rom is left
// alone.
uint32_t findLegacyRom(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    VIDEO_ACCESS_RANGE claim[2] = {range(0xA0000, 0x20000, false, true), range(kRomWindow, kRomProbeBytes, false, true)};
    if (VideoPortVerifyAccessRanges(e, 2, claim) != 0) return ERROR_DEV_NOT_EXIST;
    uint32_t length = kRomProbeBytes;
    auto* window = static_cast<uint8_t*>(MapPhysical(e, kRomWindow, &length, VIDEO_MEMORY_SPACE_MEMORY));
    if (window == nullptr) return getRomImage(e, true, uv::RomRetry, uv::RomTooShort);
    bool ok = romSignatureOk(window, kRomProbeBytes) && window[2] > 3;
    // Read before the window is unmapped, since the pointer is dead after that.
    uint32_t romLength = uint32_t{window[2]} * 512;
    VideoPortUnmapMemory(e, window, 0);
    if (!ok) return mapFailure(e, uv::RomTooShort);
    f.rom = {kRomWindow, romLength, false};
    // The claim is made again with the VGA memory and the full ROM length, because the first one
    // covered 256 bytes of ROM only.
    claim[1].RangeLength = romLength;
    if (VideoPortVerifyAccessRanges(e, 2, claim) != 0) return mapFailure(e, uv::RomReclaim);
    f.romLength = romLength;
    return 0;
}

// Frame-buffer mapping: halve the length on each failure.
bool mapFrameBuffer(HwDeviceExtension* e, uint32_t length, uint32_t space, uint32_t minimum) {
    FixedPart& f = e->f;
    for (; length >= minimum && length > 0; length /= 2) {
        // The port gets a copy, since it can write the length back and the loop halves its own
        // value.
        uint32_t l = length;
        if (auto* p = static_cast<uint8_t*>(MapPhysical(e, f.frameBuffer.start, &l, space))) {
            f.fbMapped = p;
            f.fbMappedLength = length;
            return true;
        }
    }
    return false;
}

// Claims all ranges in one call before mapping any, then maps registers, frame buffer, ports, VGA
// ranges and ROM in turn. The first failure ends the sequence, and earlier mappings stay recorded
// in the extension.
uint32_t mapAccessRangesWithVga(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    VIDEO_ACCESS_RANGE claim[7] = {
        range(f.frameBuffer.start, f.frameBuffer.length, false, false),
        range(f.ioPorts.start, f.ioPorts.length, true, false),
        range(f.registers.start, f.registers.length, false, false),
        range(0xA0000, 0x20000, false, true),
        range(0x3B0, 12, true, true),
        range(0x3C0, 32, true, true),
        range(f.rom.start, f.rom.length, false, true),
    };
    // The ROM is the last entry so that it can be dropped from the count. Its length is zero when
    // getRomImage supplied the image, and then there is no ROM range to claim.
    ULONG count = f.rom.length ? 7 : 6;
    if (VideoPortVerifyAccessRanges(e, count, claim) != 0) return ERROR_DEV_NOT_EXIST;
    uint32_t length = f.registers.length;
    // The registers are mapped before the frame buffer because the length to map is read from one
    // of them.
    f.regsMapped =
        static_cast<volatile uint32_t*>(MapPhysical(e, f.registers.start, &length, VIDEO_MEMORY_SPACE_MEMORY));
    if (f.regsMapped == nullptr) return mapFailure(e, uv::MapRegisters);
    if (f.chipFamily == family::MT61) ReadReg(e, reg::kMemoryConfig);
    uint32_t fbLength = ReadReg(e, reg::kMemorySize);
    if (fbLength == 0) fbLength = kDefaultFrameBufferBytes;
    if (!mapFrameBuffer(e, fbLength, FrameBufferSpace(e), 1)) return mapFailure(e, uv::MapFrameBuffer);
    if (f.ioPorts.length) {
        length = f.ioPorts.length;
        f.ioMapped = static_cast<uint8_t*>(MapPhysical(e, f.ioPorts.start, &length, VIDEO_MEMORY_SPACE_IO));
        if (f.ioMapped == nullptr) return mapFailure(e, uv::MapIo);
    }
    length = 0x20000;
    f.vgaMapped = static_cast<uint8_t*>(MapPhysical(e, 0xA0000, &length, VIDEO_MEMORY_SPACE_MEMORY));
    if (f.vgaMapped == nullptr) return mapFailure(e, uv::MapVga);
    length = 12;
    f.vga3B0Mapped = static_cast<uint8_t*>(MapPhysical(e, 0x3B0, &length, VIDEO_MEMORY_SPACE_IO));
    if (f.vga3B0Mapped == nullptr) return mapFailure(e, uv::MapPorts3B0);
    length = 32;
    f.vga3C0Mapped = static_cast<uint8_t*>(MapPhysical(e, 0x3C0, &length, VIDEO_MEMORY_SPACE_IO));
    if (f.vga3C0Mapped == nullptr) return mapFailure(e, uv::MapPorts3C0);
    f.vgaMemory = {0xA0000, 0x20000, false};
    f.vgaPorts3B0 = {0x3B0, 12, true};
    f.vgaPorts3C0 = {0x3C0, 32, true};
    // Skipped when getRomImage has already supplied an image. romMapped tells the two sources
    // apart: true for this mapping, false for the port's buffer.
    if (f.romImage == nullptr && f.rom.length) {
        length = f.rom.length;
        f.romImage = static_cast<const uint8_t*>(MapPhysical(e, f.rom.start, &length, VIDEO_MEMORY_SPACE_MEMORY));
        if (f.romImage == nullptr) return mapFailure(e, uv::MapRom);
        f.romMapped = true;
    }
    return 0;
}

// The path for a board without legacy decoding: it claims and maps only registers and frame
// buffer. Its ROM image already came from the port in findRom.
uint32_t mapAccessRanges(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    VIDEO_ACCESS_RANGE claim[2] = {range(f.frameBuffer.start, f.frameBuffer.length, false, false),
                                   range(f.registers.start, f.registers.length, false, false)};
    if (VideoPortVerifyAccessRanges(e, 2, claim) != 0) return ERROR_DEV_NOT_EXIST;
    uint32_t length = f.registers.length;
    f.regsMapped =
        static_cast<volatile uint32_t*>(MapPhysical(e, f.registers.start, &length, VIDEO_MEMORY_SPACE_MEMORY));
    if (f.regsMapped == nullptr) return mapFailure(e, uv::MapRegistersShort);
    uint32_t fbLength = f.frameBuffer.length;
    // On MT61 a clear bit 23 means that only half of the frame buffer range is decoded, so a 256
    // MB range is mapped as 128 MB. The bit is in a chip register, hence the registers are mapped
    // first.
    if (f.chipFamily == family::MT61 && !(ReadReg(e, reg::kMemoryConfig) & kWholeFrameBuffer)) fbLength /= 2;
    if (!mapFrameBuffer(e, fbLength, FrameBufferSpace(e), 2)) return mapFailure(e, uv::MapFrameBufferShort);
    // The ports are neither claimed nor mapped on this path, so their range is cleared and later
    // code finds a length of zero.
    f.ioPorts = {};
    return 0;
}

void setPoolTag(HwDeviceExtension* e) {
    const char* tag = "ZZ90";
    switch (e->f.chipFamily) {
        case family::LT40: case family::LT41: case family::PZ1: case family::IX1: case family::LT44:
        case family::LT42: case family::PZ2: tag = "LT40"; break;
        case family::KT51: case family::KT52: case family::PZ3: tag = "KT51"; break;
        case family::MT61: tag = "MT61"; break;
        default: break;
    }
    // The tag is four raw characters with no terminating zero.
    std::memcpy(&e->f.poolTag, tag, 4);
}

bool familyIn(uint32_t fam, std::initializer_list<uint32_t> list) {
    for (uint32_t x : list)
        if (x == fam) return true;
    return false;
}

void detectBoardVariant(HwDeviceExtension* e, bool agpCapability) {
    FixedPart& f = e->f;
    f.adapterFlags |= af::kConfigured;
    f.adapterFlags |= DetectChipFeatures(e, agpCapability);
    // ROM markers in the first 1,024 bytes, from offset 3.
    static const struct {
        const char* marker;
        uint32_t flags;
    } kMarkers[] = {{".BOR", 0x8}, {".MR1", 0x48}, {".MR2", 0xC8}};
    // Without an image the limit is zero and the scan reads nothing. Otherwise it ends at the
    // shorter of the image and 1,024 bytes, and the loop bound keeps each four-byte compare
    // inside.
    uint32_t limit = f.romImage ? (f.romLength < 1024 ? f.romLength : 1024) : 0;
    for (uint32_t i = 3; i + 4 <= limit; ++i)
        for (auto& m : kMarkers)
            if (std::memcmp(f.romImage + i, m.marker, 4) == 0) f.adapterFlags |= m.flags;
}

// Per-device chip features: a row applies when the family (or any family)
// and the device id (or any device) match and its condition holds.
enum class FeatureCondition : uint8_t { Always, FullAdapterInitAllowed, Register10Bit13, RevisionBit7 };
struct ChipFeatureRow {
    uint32_t family;
    uint16_t deviceId;
    FeatureCondition condition;
    uint32_t flags;
};
constexpr uint32_t kAnyFamily = 0;
constexpr uint16_t kAnyDevice = 0;
constexpr ChipFeatureRow kChipFeatureRows[] = {
    {family::IX1, 0x6F16, FeatureCondition::Always, af::kIxBoardA | af::kIxBoardB},
    {family::LT44, 0x6F16, FeatureCondition::Always, af::kIxBoardA | af::kIxBoardB},
    {family::IX1, 0x6F17, FeatureCondition::Always, af::kIxBoardA | af::kIxBoardB},
    {family::LT44, 0x6F17, FeatureCondition::Always, af::kIxBoardA | af::kIxBoardB},
    {family::IX1, 0x6F07, FeatureCondition::Always, af::kIxBoardA},
    {family::LT44, 0x6F07, FeatureCondition::Always, af::kIxBoardA},
    {kAnyFamily, 0x6E58, FeatureCondition::FullAdapterInitAllowed, af::kFeatureSetA},
    {family::KT52, kAnyDevice, FeatureCondition::Register10Bit13, af::kFeatureSetA},
    {family::PZ3, kAnyDevice, FeatureCondition::Register10Bit13, af::kFeatureSetA},
    {family::MT61, 0x6B21, FeatureCondition::RevisionBit7, af::kFeatureSetA},
    {family::MT61, 0x6A21, FeatureCondition::RevisionBit7, af::kFeatureSetA},
};
constexpr uint32_t kRegFeatureStrap = 10;  // bit 13: chip feature set A on KT52 and PZ3
constexpr uint32_t kFeatureStrapSetA = 1u << 13;

// Register10Bit13 reads a chip register, so it needs the registers mapped. The other conditions
// use only stored values.
bool conditionHolds(const HwDeviceExtension* e, FeatureCondition c) {
    switch (c) {
        case FeatureCondition::Always: return true;
        case FeatureCondition::FullAdapterInitAllowed: return !Has(e, ff::DisableFullAdapterInit);
        case FeatureCondition::Register10Bit13: return (ReadReg(e, kRegFeatureStrap) & kFeatureStrapSetA) != 0;
        case FeatureCondition::RevisionBit7: return (e->f.revision & 0x80) != 0;
    }
    return false;
}

// Families the driver knows; any other gets no hot-plug detection.
void setFamilyDefaults(HwDeviceExtension* e) {
    if (!familyIn(e->f.chipFamily, {family::LT40, family::LT41, family::PZ1, family::KT51, family::IX1, family::LT44,
                                    family::LT42, family::PZ2, family::MT61, family::KT52, family::PZ3}))
        Set(e, ff::DisableHotPlugDFP);
}

}  // namespace

// Starts with the flags of the family, then adds those of each matching row; flags are only ever
// added. An MT61 with id 0x6B21 and revision 0x80 gets the two-controller flags, kNotLt41Group and
// kFeatureSetA. Id 0x6B31 gets the same without kFeatureSetA, as no row names it.
uint32_t DetectChipFeatures(const HwDeviceExtension* e, bool agpCapability) {
    const FixedPart& f = e->f;
    uint32_t flags = agpCapability ? af::kAgpCapability : 0;
    uint32_t fam = f.chipFamily;
    flags |= familyIn(fam, {family::LT41, family::PZ1, family::IX1, family::LT44}) ? af::kLt41Group : af::kNotLt41Group;
    if (familyIn(fam, {family::LT41, family::PZ1, family::IX1, family::LT44, family::LT42, family::PZ2, family::MT61,
                       family::KT51, family::KT52, family::PZ3}))
        flags |= af::kTwoControllers | af::kWithTwoControllers;
    for (const ChipFeatureRow& r : kChipFeatureRows) {
        // Family and device are tested before the condition, so register 10 is read on KT52 and
        // PZ3 only.
        if (r.family != kAnyFamily && r.family != fam) continue;
        if (r.deviceId != kAnyDevice && r.deviceId != f.deviceId) continue;
        if (conditionHolds(e, r.condition)) flags |= r.flags;
    }
    return flags;
}

// Combines bits from its arguments alone, without touching the chip. For KT52 at stepping 2 with
// AGP not enabled by the BIOS, 0x20800000, 0x6008000 and 0x40000000 give 0x66808000. MT61 takes
// none of the family bits, so its result is either 0 or 0x40000000.
uint32_t MemoryConfigFlags(uint32_t fam, uint32_t stepping, uint32_t adapterFlags) {
    uint32_t m = 0;
    if (fam == family::LT40) {
        m = stepping == 1 ? 0x1116C800u : 0x11000000u;
        if (stepping == 2) m |= 0x17A000;
        else if (stepping == 3) m |= 0x1FA000;
        else if (stepping == 4) m |= 0x7A000;
        else if (stepping >= 5) m |= 0x32000;
    }
    if (fam == family::LT41) m |= 0x11000000u | (stepping == 1 ? 0x200000u : 0u);
    if (fam == family::PZ1) m |= 0x11000000u;
    if (fam == family::LT42 || fam == family::PZ2) m |= 0x10000080u | (stepping >= 1 ? 0x6000000u : 0u);
    if (fam != family::MT61) m |= 0x800000u | 0x20000000u;
    if (fam == family::KT51) m |= 0x80000000u;
    if ((fam == family::KT52 || fam == family::PZ3) &&
        (stepping == 1 || stepping == 2 || stepping == 128 || stepping == 129))
        m |= 0x6008000u;
    if (!(adapterFlags & af::kAgpEnabledByBios)) m |= 0x40000000u;
    return m;
}

// The length is in and out: the port may change it, so callers pass a variable they can afford to
// lose. The space value goes in as a copy and is not handed back.
void* MapPhysical(HwDeviceExtension* e, uint64_t start, uint32_t* length, uint32_t space) {
    PHYSICAL_ADDRESS p{};
    p.QuadPart = static_cast<LONGLONG>(start);
    void* va = nullptr;
    ULONG io = space;
    if (VideoPortMapMemory(e, p, reinterpret_cast<ULONG*>(length), &io, &va) != 0) return nullptr;
    return va;
}

uint32_t FrameBufferSpace(const HwDeviceExtension* e) {
    return Has(e, ff::DisableVideoUSWC) ? VIDEO_MEMORY_SPACE_MEMORY : VIDEO_MEMORY_SPACE_P6CACHE;
}

const char16_t* BoardNameFrom(const HwDeviceExtension* e, const SupportedDeviceEntry* first, size_t firstCount,
                              const SupportedDeviceEntry* fallback, size_t fallbackCount, uint32_t* bytes,
                              bool* pro) {
    const FixedPart& f = e->f;
    *bytes = 0;
    *pro = false;
    // The first list needs an exact revision, while the fallback accepts only rows marked
    // kAnyRevision. A fallback row with another revision is passed over even if it equals the
    // adapter's.
    const SupportedDeviceEntry* row = nullptr;
    for (size_t i = 0; i < firstCount && row == nullptr; ++i)
        if (first[i].deviceId == f.deviceId && first[i].revision == f.revision) row = &first[i];
    // A matching row without a name counts as no match.
    if (row && row->name == nullptr) row = nullptr;
    for (size_t i = 0; i < fallbackCount && row == nullptr; ++i)
        if (fallback[i].deviceId == f.deviceId && fallback[i].revision == kAnyRevision) row = &fallback[i];
    if (row == nullptr || row->name == nullptr) return nullptr;
    // The professional edition of the KT52 is told apart by a strap in register 57.
    constexpr uint32_t kStrapRegister = 57, kConsumerStrap = 1u << 29;
    // The strap is active low: a clear bit 29 means the professional edition. Without mapped
    // registers it cannot be read and pro stays false, as it does for the two device ids excluded
    // here.
    if (row->family == family::KT52 && f.regsMapped && !(ReadReg(e, kStrapRegister) & kConsumerStrap) &&
        f.deviceId != 0x6C21 && f.deviceId != 0x6C29)
        *pro = true;
    uint32_t characters = 0;
    while (row->name[characters]) ++characters;
    *bytes = (characters + 1) * 2;
    return row->name;
}

const char16_t* GetBoardName(const HwDeviceExtension* e, uint32_t* bytes, bool* pro) {
    // A dual-chip board's own lists (master and second chip) hold only their
    // end rows: its first search finds nothing.
    const bool dualChip = e->f.adapterFlags & af::kDualChip;
    return BoardNameFrom(e, kSupportedDevices, dualChip ? 0 : std::size(kSupportedDevices), kSupportedDevices,
                         std::size(kSupportedDevices), bytes, pro);
}

// The single gate for these reads: a missing image or an offset at or past romLength gives false
// and leaves the output untouched.
bool RomByte(const HwDeviceExtension* e, uint32_t offset, uint8_t* out) {
    if (e->f.romImage == nullptr || offset >= e->f.romLength) return false;
    *out = e->f.romImage[offset];
    return true;
}

// Words are stored low byte first, so bytes 0x34, 0x12 give 0x1234. If either byte is outside the
// image the output keeps its old value.
bool RomWord(const HwDeviceExtension* e, uint32_t offset, uint16_t* out) {
    uint8_t lo = 0, hi = 0;
    if (!RomByte(e, offset, &lo) || !RomByte(e, offset + 1, &hi)) return false;
    *out = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

namespace {

// What the video port offers for the adapter: up to 16 ranges.
struct OfferedRanges {
    VIDEO_ACCESS_RANGE range[16];
    ULONG count;
};

// Detection keeps the header and the first device-specific words.
struct AdapterConfig {
    pci::ConfigHeader header;
    uint8_t deviceSpecific[40];
};
// readConfiguration reads the structure straight from configuration space, so it must have no
// padding: a 64-byte header and 40 bytes after it.
static_assert(sizeof(AdapterConfig) == 104);

// Asks for four ranges, then one more each time the port has more.
uint32_t findAccessRanges(HwDeviceExtension* e, OfferedRanges* offered) {
    USHORT vendor = kVendorId, device = 0;
    ULONG slot = 0;
    offered->count = 4;
    VP_STATUS st;
    // The count starts at 4 and grows to 16 at most. If the port still has more at 16,
    // ERROR_MORE_DATA is returned and detection fails.
    while ((st = VideoPortGetAccessRanges(e, 0, nullptr, offered->count, offered->range, &vendor, &device, &slot)) ==
               ERROR_MORE_DATA &&
           offered->count < std::size(offered->range))
        ++offered->count;
    if (st != 0) return static_cast<uint32_t>(st);
    e->f.slot = slot;
    return 0;
}

// The row for this device: exactly this revision first, else any revision.
const SupportedDeviceEntry* findSupportedDevice(uint16_t device, uint8_t revision) {
    // The exact revision is searched through the whole list before kAnyRevision, so a specific row
    // wins wherever it stands.
    for (uint8_t wanted : {revision, kAnyRevision})
        for (const auto& r : kSupportedDevices)
            if (r.deviceId == device && r.revision == wanted) return &r;
    return nullptr;
}

// Reads the header for itself and stores the identity only after the vendor and list checks pass.
// The family set here steers most later steps, so this must run before them.
uint32_t checkSupportedDevice(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    pci::ConfigHeader h{};
    if (VideoPortGetBusData(e, PCIConfiguration, f.slot, &h, 0, sizeof(h)) < sizeof(h)) return ERROR_DEV_NOT_EXIST;
    if (h.VendorID != kVendorId) return ERROR_DEV_NOT_EXIST;
    const SupportedDeviceEntry* row = findSupportedDevice(h.DeviceID, h.RevisionID);
    if (row == nullptr) return ERROR_DEV_NOT_EXIST;
    f.chipFamily = row->family;
    f.deviceId = h.DeviceID;
    f.revision = h.RevisionID;
    f.subVendorId = h.SubVendorID;
    f.subSystemId = h.SubSystemID;
    return 0;
}

uint32_t readConfiguration(HwDeviceExtension* e, AdapterConfig* cfg) {
    if (VideoPortGetBusData(e, PCIConfiguration, e->f.slot, cfg, 0, sizeof(*cfg)) < sizeof(*cfg)) {
        LogError(e, kvl::MSG_NO_CONFIGURATION, uv::NoConfiguration);
        return ERROR_DEV_NOT_EXIST;
    }
    return 0;
}

// This device keeps a 1 KB window of its fourth range open for later use.
void mapWindow6D12(HwDeviceExtension* e, const pci::ConfigHeader& h, const OfferedRanges& offered) {
    const VIDEO_ACCESS_RANGE& fourth = offered.range[3];
    if (h.DeviceID != kDevice6D12 || h.BaseClass != pci::kBaseClassDisplay || fourth.RangeLength == 0) return;
    uint32_t length = kWindow6D12Bytes;
    uint32_t space = fourth.RangeInIoSpace ? VIDEO_MEMORY_SPACE_IO : VIDEO_MEMORY_SPACE_MEMORY;
    e->f.window6D12 = static_cast<uint8_t*>(MapPhysical(e, static_cast<uint64_t>(fourth.RangeStart.QuadPart),
                                                        &length, space));
}

// Adapts the port's bus read to the callback FindCapability takes; buffer and offset change places
// in the call.
uint32_t readOwnFunction(void* function, uint32_t offset, void* buffer, uint32_t length) {
    auto* e = static_cast<HwDeviceExtension*>(function);
    return VideoPortGetBusData(e, PCIConfiguration, e->f.slot, buffer, offset, length);
}

// The adapter's AGP capability (0 = none); notes whether the system BIOS enabled AGP.
uint32_t findAgpCapability(HwDeviceExtension* e) {
    uint32_t cap = FindCapability(&readOwnFunction, e, pci::kCapIdAgp, sizeof(pci::AgpCapability));
    if (cap == 0) return 0;
    // Preset to zero, so a failed read counts as AGP not enabled.
    uint32_t command = 0;
    VideoPortGetBusData(e, PCIConfiguration, e->f.slot, &command, cap + offsetof(pci::AgpCapability, AgpCommand),
                        sizeof(command));
    if (command & pci::kAgpCommandEnable) e->f.adapterFlags |= af::kAgpEnabledByBios;
    return cap;
}

// The first memory range is the frame buffer, the I/O range the ports, the
// next memory range the registers.
void keepRanges(HwDeviceExtension* e, const OfferedRanges& offered) {
    FixedPart& f = e->f;
    int memorySeen = 0;
    for (ULONG i = 0; i < offered.count; ++i) {
        const auto& r = offered.range[i];
        if (r.RangeLength == 0) continue;
        PhysRange p{static_cast<uint64_t>(r.RangeStart.QuadPart), r.RangeLength, r.RangeInIoSpace != 0};
        if (p.io) f.ioPorts = p;
        else if (memorySeen++ == 0) f.frameBuffer = p;
        else if (memorySeen == 2) f.registers = p;
    }
}

// Marks a two-function board and a second function; false for the second
// function, which maps nothing of its own.
bool classifyFunction(HwDeviceExtension* e, const pci::ConfigHeader& h) {
    FixedPart& f = e->f;
    // Returns before the halving below, so a listed two-function board keeps its full frame buffer
    // length.
    if ((h.HeaderType & pci::kHeaderMultiFunction) && inList(f.deviceId)) {
        f.adapterFlags |= af::kTwoFunctionBoard;
        return true;
    }
    if (pci::SlotFunction(f.slot) != 0 && h.SubClass == pci::kSubClassOther) {
        Driver().secondFunctionSeen = true;
        f.adapterFlags |= af::kSecondFunction | af::kTwoFunctionBoard | af::kTwoControllers;
        return false;
    }
    // Changes the stored range itself, so both the later claim and mapAccessRanges work with half
    // the length.
    if (f.chipFamily != family::MT61) f.frameBuffer.length /= 2;
    return true;
}

// A board that decodes legacy I/O and memory has its ROM in the legacy
// window; any other gets its image from the port and memory decoding on.
uint32_t findRom(HwDeviceExtension* e, const pci::ConfigHeader& h) {
    FixedPart& f = e->f;
    constexpr uint16_t kLegacyDecoding = pci::kCommandIo | pci::kCommandMemory;
    // Both decoding bits must be set; I/O or memory decoding alone counts as no legacy decoding.
    // detectAdapter chooses the mapping path by this flag.
    f.legacyDecode = (h.Command & kLegacyDecoding) == kLegacyDecoding;
    if (f.legacyDecode) return findLegacyRom(e);
    uint32_t st = getRomImage(e, false, uv::RomImage, uv::RomImageShort);
    if (st) return st;
    // Memory ranges answer only while this bit is set, so it must be on before mapAccessRanges
    // reads a register. The other command bits are kept.
    auto command = static_cast<uint16_t>(h.Command | pci::kCommandMemory);
    if (VideoPortSetBusData(e, PCIConfiguration, f.slot, &command, offsetof(pci::ConfigHeader, Command),
                            sizeof(command)) != sizeof(command))
        return ERROR_DEV_NOT_EXIST;
    return 0;
}

// Every row of the family sets the stepping; one whose strap and revision
// both match ends the scan.
void setStepping(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    f.revisionStrap = (ReadReg(e, reg::kRevisionStrap) >> 16) & 0xF;
    f.stepping = kSteppingUnknown;
    for (const auto& s : kSteppings) {
        if (s.family != f.chipFamily) continue;
        f.stepping = static_cast<uint8_t>(s.code);
        if (s.strap == f.revisionStrap && s.revision == f.revision) break;
    }
}

void takeDmaAdapters(HwDeviceExtension* e) {
    DriverState& d = Driver();
    if (d.osVersion < kOsXp || d.services.getDmaAdapter == nullptr) return;
    // Scatter/gather and 32-bit addressing are on, 64-bit addressing is off, and one transfer
    // covers at most 4 MB.
    VP_DEVICE_DESCRIPTION dd{1, 1, 0, kDmaMaximumLength};
    e->f.dma[0] = d.services.getDmaAdapter(e, &dd);
    e->f.dma[1] = d.services.getDmaAdapter(e, &dd);
}

// The BIOS header offset is a word of the ROM; the BIOS table offset a word of that header.
void readBiosOffsets(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    uint16_t header = 0, table = 0;
    if (f.romImage == nullptr || !RomWord(e, kRomBiosHeaderWord, &header)) return;
    f.biosHeader = header;
    // With a header offset of 0x100 the table offset is read at 0x106. An offset outside the image
    // leaves biosTable as it was, while biosHeader is already stored.
    if (RomWord(e, header + kBiosHeaderTableWord, &table)) f.biosTable = table;
}

// What the board is and what it can do, once its ranges are mapped.
void describeBoard(HwDeviceExtension* e, uint32_t agpCapability) {
    FixedPart& f = e->f;
    setStepping(e);
    f.memoryConfigFlags = MemoryConfigFlags(f.chipFamily, f.stepping, f.adapterFlags);
    setFamilyDefaults(e);
    detectBoardVariant(e, agpCapability != 0);
    f.controllerCount = (f.adapterFlags & af::kTwoControllers) ? 2 : 1;
    if (f.dwordOptions1[dw1::AiBVersion] & 1) f.dwordOptions1[dw1::AgpLevel] = 1;
}

// Runs identification, range sorting, ROM search, mapping, description and allocation in that
// order, each using what the earlier ones stored in the extension. The first error status ends it
// and is returned.
uint32_t detectAdapter(HwDeviceExtension* e) {
    OfferedRanges offered{};
    AdapterConfig cfg{};
    uint32_t st = findAccessRanges(e, &offered);
    if (st == 0) st = checkSupportedDevice(e);
    if (st == 0) st = readConfiguration(e, &cfg);
    if (st) return st;
    mapWindow6D12(e, cfg.header, offered);
    uint32_t agpCapability = findAgpCapability(e);
    setPoolTag(e);
    keepRanges(e, offered);
    // A second function counts as success but has no registers, ROM or shared state, so callers
    // must test kSecondFunction before using them.
    if (!classifyFunction(e, cfg.header)) return 0;
    // Comes before the mapping, where FrameBufferSpace checks DisableVideoUSWC to choose the
    // caching.
    ReadOptionTables(e);
    st = findRom(e, cfg.header);
    if (st == 0) st = e->f.legacyDecode ? mapAccessRangesWithVga(e) : mapAccessRanges(e);
    if (st) return st;
    describeBoard(e, agpCapability);
    ScanBridges(e);
    if (e->f.adapterFlags & af::kDualChip) SetUpSecondChip(e);
    takeDmaAdapters(e);
    SetupMemoryServices(e);
    AllocateAvlibAreas(e);
    readBiosOffsets(e);
    return AllocateSharedState(e) ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace

uint32_t ValidateAdapter(HwDeviceExtension* e) {
    uint32_t st = detectAdapter(e);
    if (st) return st;
    Driver().adapterCount++;
    FixedPart& f = e->f;
    // The second function has no mapped registers, so it must leave before the first register
    // read.
    if (f.adapterFlags & af::kSecondFunction) return 0;
    if ((ReadReg(e, reg::kChipId) >> 16) == f.deviceId) ReadReg(e, reg::kChipRevision);
    // A presence check on MT61 for steppings other than 1: it prepares registers 102 and 104,
    // clears bit 25 of register 162, waits 100 microseconds and samples register 105. If bit 8 of
    // the sample is clear, the adapter is rejected.
    if (f.chipFamily == family::MT61 && f.stepping != 1) {
        WriteReg(e, 102, ReadReg(e, 102) | 0x100);
        WriteReg(e, 104, ReadReg(e, 104) & ~0x100u);
        uint32_t saved = ReadReg(e, 162);
        WriteReg(e, 162, saved & ~(1u << 25));
        VideoPortStallExecution(100);
        uint32_t strap = ReadReg(e, 105);
        // Register 162 is restored before the sample is judged, so it gets its old value back on
        // both outcomes.
        WriteReg(e, 162, saved);
        if (!(strap & 0x100)) return ERROR_DEV_NOT_EXIST;
    }
    return 0;
}

}  // namespace hlxqm
