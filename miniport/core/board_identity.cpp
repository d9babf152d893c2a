/*
 * Publishes the board's identity in two ways: as values under the device key and as one fixed
 * record for an IOCTL. WriteHardwareInformation derives each value from the extension's fields,
 * the mapped ROM image or one PCI configuration word, and passes it through small helpers that end
 * in put, which also decides whether the partner's key gets a copy. A ROM value that can't be read
 * is replaced by a fixed text or number, so a missing ROM doesn't stop the rest. QueryPciIds
 * touches neither the ROM nor the registry; it only copies fields that must have been filled in
 * before.
 */
#include "miniport/core/board_identity.h"

#include <cstddef>
#include <cstring>

#include "include/kvl_ioctl.h"
#include "include/vbios.h"
#include "miniport/core/detect.h"
#include "miniport/core/options.h"
#include "miniport/core/services.h"

namespace hlxqm {

namespace {

// Where a value goes: the instance's key, or its partner's as well.
enum class To : uint8_t { Instance, Both };

void put(HwDeviceExtension* e, const char16_t* name, const void* data, uint32_t bytes, To to) {
    // The writes' results are ignored: nothing reads these values back here.
    auto* wide = reinterpret_cast<const WCHAR*>(name);
    VideoPortSetRegistryParameters(e, wide, const_cast<void*>(data), bytes);
    // A board without a partner gets just the first write, so callers may pass To::Both without
    // testing for one.
    if (to == To::Both && e->f.partner) VideoPortSetRegistryParameters(e->f.partner, wide, const_cast<void*>(data), bytes);
}
void putDword(HwDeviceExtension* e, const char16_t* name, uint32_t value) { put(e, name, &value, 4, To::Both); }
// A string with its terminating zero.
void putString(HwDeviceExtension* e, const char16_t* name, const char16_t* text, To to = To::Both) {
    uint32_t n = 0;
    while (text[n]) ++n;
    put(e, name, text, (n + 1) * 2, to);
}

// The highest pixel clock the BIOS's clock block allows, in MHz; 0 when the
// ROM has no such block or any of it lies outside the mapped image.
uint32_t dacSpeed(const HwDeviceExtension* e) {
    const FixedPart& f = e->f;
    if (f.romImage == nullptr || f.biosTable == 0) return 0;
    // Widened to 64 bits so that a large table offset can't wrap the sum around and pass the
    // check.
    if (uint64_t{f.biosTable} + sizeof(vbios::BiosTable) > f.romLength) return 0;
    uint16_t block = 0;
    if (!RomWord(e, f.biosTable + offsetof(vbios::BiosTable, ClockBlock), &block)) return 0;
    // The block's offset comes out of the ROM itself, so it gets its own range check before the
    // copy below reads through it.
    if (block == 0 || uint64_t{block} + sizeof(vbios::ClockBlock) > f.romLength) return 0;
    uint32_t tenKHz = 0;
    // Copied bytewise because the ROM may place the block at an odd offset. The value counts in 10
    // kHz steps: 40000 / 100 gives 400 MHz.
    std::memcpy(&tenKHz, f.romImage + block + offsetof(vbios::ClockBlock, MaxPixelClock), 4);
    return tenKHz / 100;
}

// "Internal DAC (400 MHz)" with the speed's last three digits, or cut after
// "Internal DAC" for no speed; always the full 46 bytes.
void putDacType(HwDeviceExtension* e, uint32_t speed) {
    char16_t text[] = u"Internal DAC (400 MHz)";
    static_assert(sizeof(text) == 46);
    constexpr size_t kDigits = 14, kTextEnd = 12;
    if (speed) {
        // Digits overwrite the template in place, so the length never changes: 350 becomes "350"
        // and 80 becomes "080".
        text[kDigits] = static_cast<char16_t>(u'0' + speed / 100 % 10);
        text[kDigits + 1] = static_cast<char16_t>(u'0' + speed / 10 % 10);
        text[kDigits + 2] = static_cast<char16_t>(u'0' + speed % 10);
    } else {
        for (size_t i = kTextEnd; i < sizeof(text) / 2; ++i) text[i] = 0;
    }
    put(e, u"HardwareInformation.DacType", text, sizeof(text), To::Both);
}

// GetBoardName's byte count includes the terminating zero, which is why one character is taken off
// before " Pro" is appended.
void putChipType(HwDeviceExtension* e) {
    uint32_t bytes = 0;
    bool pro = false;
    const char16_t* name = GetBoardName(e, &bytes, &pro);
    if (name == nullptr) {
        putString(e, u"HardwareInformation.ChipType", u"Unknown KVL Accelerator");
        return;
    }
    if (!pro) {
        put(e, u"HardwareInformation.ChipType", name, bytes, To::Both);
        return;
    }
    constexpr char16_t kPro[] = u" Pro";
    constexpr uint32_t kLongest = 128;
    char16_t text[kLongest + sizeof(kPro) / 2];
    // The cap keeps name and suffix within text, which has room for 128 characters plus the five
    // of " Pro" and its zero.
    const uint32_t characters = bytes / 2 - 1 < kLongest ? bytes / 2 - 1 : kLongest;
    std::memcpy(text, name, characters * 2);
    std::memcpy(text + characters, kPro, sizeof(kPro));
    // The 8 is the four characters of " Pro". A 10-character name arrives as 22 bytes and is
    // written as (10 + 1) * 2 + 8 = 30.
    put(e, u"HardwareInformation.ChipType", text, (characters + 1) * 2 + 8, To::Both);
}

// The stepping codes 1-4 are digits; no supported device has another code.
char16_t steppingDigit(uint32_t stepping) {
    return stepping >= 1 && stepping <= 4 ? static_cast<char16_t>(u'0' + stepping) : u'0';
}

struct AdapterStringRow {
    uint16_t deviceId;
    uint16_t subsystemId;
    const char16_t* name;
};
constexpr AdapterStringRow kAdapterStrings[] = {
    {0x6A21, 0x10A, u"Helix T2"}, {0x6A21, 0x152, u"Helix T3"}, {0x6A21, 0x172, u"Helix T2"},
    {0x6B21, 0x10A, u"Helix T2"}, {0x6B21, 0x152, u"Helix T3"}, {0x6B21, 0x172, u"Helix T3"},
};
constexpr uint16_t kSizedNameDevice = 0x7D14;
constexpr uint32_t kSmallerEdition = 0x4000000;

void putAdapterString(HwDeviceExtension* e) {
    const FixedPart& f = e->f;
    // This board's two editions differ only in memory; the name stays with the instance.
    if (f.deviceId == kSizedNameDevice) {
        putString(e, u"HardwareInformation.AdapterString",
                  f.memorySize == kSmallerEdition ? u"Helix 4100" : u"Helix 4200", To::Instance);
        return;
    }
    // Device and subsystem id must both match; for a board in no row the value isn't written at
    // all.
    for (const AdapterStringRow& r : kAdapterStrings)
        if (r.deviceId == f.deviceId && r.subsystemId == f.subSystemId) {
            putString(e, u"HardwareInformation.AdapterString", r.name);
            return;
        }
}

// The part number lies at fixed distances behind one of two marks near the
// ROM's start.
constexpr uint32_t kMarkFirst = 3, kMarkLast = 1024;
void putBiosString(HwDeviceExtension* e) {
    static constexpr const char* kMarks[] = {"BIOS P/N ", "KVL Systems Inc. "};
    for (const char* mark : kMarks) {
        const uint8_t* at = FindRomString(e, mark, kMarkFirst, kMarkLast);
        if (at == nullptr) continue;
        // p is the first byte after the mark. With "BIOS P/N " found at 0x100, p is 0x109 and the
        // bytes used lie at 0x115, 0x118 and 0x119.
        const uint32_t p = static_cast<uint32_t>(at - e->f.romImage + std::strlen(mark));
        uint8_t b12 = 0, b15 = 0, b16 = 0;
        // Once a mark is found, the other is not tried: bytes that can't be read lead straight to
        // the "Unknown" text.
        if (!RomByte(e, p + 12, &b12) || !RomByte(e, p + 15, &b15) || !RomByte(e, p + 16, &b16)) break;
        const char16_t text[] = {b12, u'.', b15, b16, 0};
        put(e, u"HardwareInformation.BiosString", text, sizeof(text), To::Both);
        return;
    }
    putString(e, u"HardwareInformation.BiosString", u"Unknown Video BIOS");
}

}  // namespace

const uint8_t* FindRomString(const HwDeviceExtension* e, const char* text, uint32_t first, uint32_t last) {
    const FixedPart& f = e->f;
    if (f.romImage == nullptr) return nullptr;
    const size_t n = std::strlen(text);
    // The 64-bit counter keeps at + n from wrapping and lets the loop end even when last is the
    // largest 32-bit value. A match must lie wholly inside the image, and the lowest offset wins.
    for (uint64_t at = first; at <= last && at + n <= f.romLength; ++at)
        if (std::memcmp(f.romImage + at, text, n) == 0) return f.romImage + at;
    return nullptr;
}

void WriteHardwareInformation(HwDeviceExtension* e) {
    const FixedPart& f = e->f;
    putChipType(e);
    // Read once for two values that treat 0 differently: the DAC text drops its number, while
    // CurrentDacSpeed falls back to 400.
    const uint32_t speed = dacSpeed(e);
    putDacType(e, speed);
    // Boards with subsystem id 0x152 report twice the size held in the extension.
    putDword(e, u"HardwareInformation.MemorySize", f.subSystemId == 0x152 ? f.memorySize * 2 : f.memorySize);
    putString(e, u"HardwareInformation.MemoryType", u"DDR SDRAM");
    putDword(e, u"HardwareInformation.CurrentDacSpeed", speed ? speed : 400);
    const char16_t revision[3] = {u'A', u'1', steppingDigit(f.stepping)};
    put(e, u"HardwareInformation.RevisionID", revision, sizeof(revision), To::Both);
    putDword(e, u"HLX.AGP_Speed", Has(e, ff::DisableAGP) ? 3 : f.agpRate);
    uint32_t command = 0;
    constexpr uint32_t kAgpCommandWord = 0x60, kFastWrite = 1u << 4;
    // A failed read counts as a zero word, so fast writes are then reported as off.
    if (ReadOwnConfig(e, &command, kAgpCommandWord, 4, nullptr) != 0) command = 0;
    putDword(e, u"HLX.AGP_FastWrite", (command & kFastWrite) ? 1 : 0);
    // Integer division drops the remainder: 32550 is stored as 325.
    putDword(e, u"HardwareInformation.CurrentChipClockSpeed", f.engineClock / 100u);
    putDword(e, u"HardwareInformation.CurrentMemoryClockSpeed", f.memoryClock / 100u);
    putAdapterString(e);
    putBiosString(e);
}

uint32_t QueryPciIds(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    // Zeroed first, so a field not assigned below goes out as 0 and not as stack contents.
    kvl::PciIdRecord r{};
    r.hostVendor = e->f.hostBridgeVendor;
    r.hostDevice = e->f.hostBridgeDevice;
    r.agpVendor = e->f.agpBridgeVendor;
    r.agpDevice = e->f.agpBridgeDevice;
    r.busState = e->f.busCaps.state;
    r.subsystemId = e->f.subSystemId;
    r.subsystemVendor = e->f.subVendorId;
    // Despite their names, these two words carry the memory and engine clocks, undivided, unlike
    // the registry values above.
    r.agpWord20 = e->f.memoryClock;
    r.agpWord22 = e->f.engineClock;
    std::memcpy(p->OutputBuffer, &r, sizeof r);
    p->StatusBlock->Information = sizeof r;
    return 0;
}

}  // namespace hlxqm
