// The monitor block builder and the board's scripted monitors.
#include "platform/board/edid_builder.h"

#include <algorithm>
#include <cstring>

namespace platform::board {
namespace {

constexpr uint32_t kBlockBytes = 128;
// The four descriptors fill bytes 54 to 125, leaving 126 for the extension count and 127 for the
// checksum.
constexpr uint32_t kFirstDescriptor = 54, kDescriptorBytes = 18, kDescriptorCount = 4;
// Eight two-byte entries fill bytes 38 to 53, right up to the first descriptor.
constexpr uint32_t kFirstStandard = 38, kStandardCount = 8;

// Makes all 128 bytes sum to 0 modulo 256. A sum of 0x1234 gives 0xCC; a sum ending in 0x00 gives
// 0x100, which the cast turns into 0. The last byte is left out, so its old value does not matter.
uint8_t Checksum(const uint8_t* block) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < kBlockBytes; ++i) sum += block[i];
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

}  // namespace

// Fills every field with a usable default, so a caller overrides only what its monitor claims.
// base_ keeps its 128 bytes from here on, and the setters index it on that basis.
EdidBuilder::EdidBuilder() : base_(kBlockBytes, 0) {
    const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(base_.data(), kHeader, sizeof(kHeader));
    ids("HLX", 0x0001);
    base_[16] = 10;  // week
    base_[17] = 13;  // year - 1990
    version(1, 3);
    base_[20] = 0x08;              // analog, separate syncs
    sizeCm(40, 30);
    // Stored as gamma times 100, less 100: 220 - 100 = 120.
    base_[23] = 120;               // gamma 2.2
    base_[24] = 0xEA;              // DPMS states, RGB colour, preferred timing first
    const uint8_t kChroma[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
    std::memcpy(&base_[25], kChroma, sizeof(kChroma));
    // The pair 01 01 is the standard's mark for an unused standard timing; zeros would not say
    // that.
    for (uint32_t i = 0; i < kStandardCount; ++i) base_[kFirstStandard + 2 * i] = base_[kFirstStandard + 2 * i + 1] = 1;
    // Unused descriptors: the dummy tag 0x10.
    for (uint32_t s = 0; s < kDescriptorCount; ++s) descriptor(s, 0x10, std::vector<uint8_t>(13, 0));
}

EdidBuilder& EdidBuilder::version(uint8_t major, uint8_t minor) {
    base_[18] = major;
    base_[19] = minor;
    return *this;
}

EdidBuilder& EdidBuilder::ids(const char m[3], uint16_t product) {
    // Five bits a letter, A being 1, so only capitals A to Z fit. "HLX" is 8, 12, 24 and packs to
    // 0x2198, stored high byte first, unlike the product number.
    uint32_t packed = uint32_t(m[0] - 'A' + 1) << 10 | uint32_t(m[1] - 'A' + 1) << 5 | uint32_t(m[2] - 'A' + 1);
    base_[8] = static_cast<uint8_t>(packed >> 8);
    base_[9] = static_cast<uint8_t>(packed);
    base_[10] = static_cast<uint8_t>(product);
    base_[11] = static_cast<uint8_t>(product >> 8);
    return *this;
}

EdidBuilder& EdidBuilder::digital(bool on) {
    // Replaces the whole input byte, so calling it with false restores the constructor's analog
    // value.
    base_[20] = on ? 0x80 : 0x08;
    return *this;
}

EdidBuilder& EdidBuilder::sizeCm(uint8_t width, uint8_t height) {
    base_[21] = width;
    base_[22] = height;
    return *this;
}

EdidBuilder& EdidBuilder::established(uint16_t bits) {
    base_[35] = static_cast<uint8_t>(bits);
    base_[36] = static_cast<uint8_t>(bits >> 8);
    return *this;
}

// Width is stored as width / 8 - 31, so 256 to 2288 in steps of 8 fit, and refresh as 60 to 123
// Hz. 1280 at 5:4 and 85 Hz gives 0x81, 0x99. A slot past 7 changes nothing.
EdidBuilder& EdidBuilder::standard(uint32_t slot, uint32_t width, uint32_t aspect, uint32_t refresh) {
    if (slot >= kStandardCount) return *this;
    base_[kFirstStandard + 2 * slot] = static_cast<uint8_t>(width / 8 - 31);
    base_[kFirstStandard + 2 * slot + 1] = static_cast<uint8_t>((aspect & 3) << 6 | ((refresh - 60) & 0x3F));
    return *this;
}

// Null for a slot past 3, which the callers turn into a call without effect.
uint8_t* EdidBuilder::slotAt(uint32_t slot) {
    return slot < kDescriptorCount ? &base_[kFirstDescriptor + kDescriptorBytes * slot] : nullptr;
}

// Writes all 18 bytes, replacing whatever the slot held. The clock must not be 0, because zeros in
// the first two bytes mark a display descriptor instead of a timing.
EdidBuilder& EdidBuilder::detailed(uint32_t slot, const EdidDetailedTiming& t) {
    uint8_t* d = slotAt(slot);
    if (d == nullptr) return *this;
    d[0] = static_cast<uint8_t>(t.pixelClock);
    d[1] = static_cast<uint8_t>(t.pixelClock >> 8);
    d[2] = static_cast<uint8_t>(t.hActive);
    d[3] = static_cast<uint8_t>(t.hBlank);
    // The low bytes go out first and the upper four bits of each pair share this byte: 1280
    // (0x500) and 408 (0x198) give 0x00, 0x98, 0x51.
    d[4] = static_cast<uint8_t>((t.hActive >> 8 & 0xF) << 4 | (t.hBlank >> 8 & 0xF));
    d[5] = static_cast<uint8_t>(t.vActive);
    d[6] = static_cast<uint8_t>(t.vBlank);
    d[7] = static_cast<uint8_t>((t.vActive >> 8 & 0xF) << 4 | (t.vBlank >> 8 & 0xF));
    d[8] = static_cast<uint8_t>(t.hSyncOffset);
    d[9] = static_cast<uint8_t>(t.hSyncWidth);
    d[10] = static_cast<uint8_t>((t.vSyncOffset & 0xF) << 4 | (t.vSyncWidth & 0xF));
    // Carries the top two bits of each sync value, giving horizontal ones 10 bits and vertical
    // ones 6.
    d[11] = static_cast<uint8_t>((t.hSyncOffset >> 8 & 3) << 6 | (t.hSyncWidth >> 8 & 3) << 4 |
                                 (t.vSyncOffset >> 4 & 3) << 2 | (t.vSyncWidth >> 4 & 3));
    d[12] = static_cast<uint8_t>(t.widthMm);
    d[13] = static_cast<uint8_t>(t.heightMm);
    d[14] = static_cast<uint8_t>((t.widthMm >> 8 & 0xF) << 4 | (t.heightMm >> 8 & 0xF));
    d[15] = t.hBorder;
    d[16] = t.vBorder;
    d[17] = t.flags;
    return *this;
}

EdidBuilder& EdidBuilder::descriptor(uint32_t slot, uint8_t tag, const std::vector<uint8_t>& payload) {
    uint8_t* d = slotAt(slot);
    if (d == nullptr) return *this;
    // Bytes 0 to 2 must be zero for the slot to read as a display descriptor, and byte 4 stays
    // zero too. Clearing also pads a short payload; a long one is cut at 13 bytes.
    std::memset(d, 0, kDescriptorBytes);
    d[3] = tag;
    std::memcpy(d + 5, payload.data(), std::min<size_t>(payload.size(), 13));
    return *this;
}

EdidBuilder& EdidBuilder::rangeLimits(uint32_t slot, uint8_t minV, uint8_t maxV, uint8_t minH, uint8_t maxH,
                                      uint32_t maxClockMHz) {
    // The 13 payload bytes: the limits, no secondary timing, then the line
    // feed and the spaces that pad every descriptor.
    std::vector<uint8_t> p(13, 0x20);
    // The clock is stored in units of 10 MHz, so 230 becomes 23 and a remainder is dropped. These
    // seven bytes leave six of the spaces in place.
    const uint8_t limits[] = {minV, maxV, minH, maxH, static_cast<uint8_t>(maxClockMHz / 10), 0x00, 0x0A};
    std::copy(std::begin(limits), std::end(limits), p.begin());
    return descriptor(slot, 0xFD, p);
}

EdidBuilder& EdidBuilder::name(uint32_t slot, const std::string& text) {
    std::vector<uint8_t> p(text.begin(), text.begin() + std::min<size_t>(text.size(), 13));
    // A full 13-character name has no room for the line feed and goes without it. "HLX CRT 21" has
    // 10 characters, so it gets the line feed and two spaces.
    if (p.size() < 13) p.push_back(0x0A);
    p.resize(13, 0x20);
    return descriptor(slot, 0xFC, p);
}

// Cuts or zero-fills the block to 128 bytes; its last byte is replaced by the checksum in bytes().
EdidBuilder& EdidBuilder::extension(const std::vector<uint8_t>& block) {
    std::vector<uint8_t> b(block.begin(), block.begin() + std::min<size_t>(block.size(), kBlockBytes));
    b.resize(kBlockBytes, 0);
    extensions_.push_back(b);
    base_[126] = static_cast<uint8_t>(extensions_.size());
    return *this;
}

// Overrides a single byte after the setters, the later call winning. Offset 127 has no lasting
// effect, as bytes() computes it again.
EdidBuilder& EdidBuilder::raw(uint32_t offset, uint8_t value) {
    if (offset < kBlockBytes) base_[offset] = value;
    return *this;
}

// Works on a copy, so the builder can be changed and read again. Checksums are made here because
// any setter may alter a block after an earlier one.
std::vector<uint8_t> EdidBuilder::bytes() const {
    std::vector<uint8_t> out = base_;
    out[kBlockBytes - 1] = Checksum(out.data());
    for (const auto& e : extensions_) {
        // Kept as an index because the insert may move the vector's storage.
        size_t at = out.size();
        out.insert(out.end(), e.begin(), e.end());
        out[at + kBlockBytes - 1] = Checksum(&out[at]);
    }
    return out;
}

// VESA 1280 x 1024 at 75 Hz (135 MHz) and at 60 Hz (108 MHz).
constexpr EdidDetailedTiming kSxga75{13500, 1280, 408, 1024, 42, 16, 144, 1, 3, 376, 301, 0, 0, 0x1E};
// Same totals as the 75 Hz timing, 1688 x 1066, so the clock alone sets the rate: 108 MHz /
// 1,799,408 is about 60 Hz. The sync pulse starts later and is shorter.
constexpr EdidDetailedTiming kSxga60{10800, 1280, 408, 1024, 42, 48, 112, 1, 3, 376, 301, 0, 0, 0x1E};

std::vector<uint8_t> AnalogMonitorEdid() {
    // The established bits combine to 0x4B25: 640 x 480, 800 x 600 and 1024 x 768 at 60 and 75 Hz,
    // and 1280 x 1024 at 75 Hz. Descriptor slot 3 keeps its dummy tag.
    return EdidBuilder()
        .ids("HLX", 0x2101)
        .established(0x0001 | 0x0004 | 0x0020 | 0x0100 | 0x0200 | 0x0800 | 0x4000)
        .standard(0, 1600, 1, 75)
        .standard(1, 1280, 2, 85)
        .standard(2, 1152, 1, 75)
        .detailed(0, kSxga75)
        .rangeLimits(1, 50, 85, 30, 96, 230)
        .name(2, "HLX CRT 21")
        .bytes();
}

std::vector<uint8_t> DigitalPanelEdid() {
    // The established bits give 0x0821, the three smaller sizes at 60 Hz only. The standard
    // timings stay unused.
    return EdidBuilder()
        .ids("HLX", 0x1901)
        .digital(true)
        .sizeCm(38, 30)
        .established(0x0001 | 0x0020 | 0x0800)
        .detailed(0, kSxga60)
        .rangeLimits(1, 56, 76, 30, 82, 140)
        .name(2, "HLX DFP 19")
        .bytes();
}

}  // namespace platform::board
