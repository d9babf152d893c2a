// Lays out a video BIOS image from a BiosSpec: option-ROM header and signature,
// BIOS header, the 96-byte BIOS table, then the blocks it points at.
#include "platform/board/bios_builder.h"

#include <algorithm>
#include <cstring>

namespace platform::board {

namespace bios {
namespace {
void Add16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Add32(Bytes& b, uint32_t v) {
    Add16(b, static_cast<uint16_t>(v));
    Add16(b, static_cast<uint16_t>(v >> 16));
}
uint16_t RegHeader(uint32_t reg) { return static_cast<uint16_t>((reg & 0x7FF) << 2); }
}  // namespace

Bytes RegWrite(uint32_t reg, uint32_t value) {
    Bytes b;
    Add16(b, RegHeader(reg));
    Add32(b, value);
    return b;
}
Bytes RegMasked(uint32_t reg, uint32_t andMask, uint32_t orValue) {
    Bytes b;
    Add16(b, RegHeader(reg) | vbios::kRegEntryMasked);
    Add32(b, andMask);
    Add32(b, orValue);
    return b;
}
Bytes RegDelay(uint16_t units) {
    Bytes b;
    Add16(b, vbios::kRegEntryDelay | 4);  // any nonzero register bits; the delay ignores them
    Add16(b, units);
    return b;
}
Bytes PllWrite(uint32_t pll, uint32_t value) {
    Bytes b{static_cast<uint8_t>(pll & 0x3F)};
    Add32(b, value);
    return b;
}
Bytes PllUpdateByte(uint32_t pll, uint8_t lane, uint8_t keepMask, uint8_t newBits) {
    return {static_cast<uint8_t>(vbios::kPllUpdateByte | (pll & 0x3F)), lane, keepMask, newBits};
}
Bytes PllCommand(uint8_t command) { return {static_cast<uint8_t>(vbios::kPllCommand | (command & 0x7F))}; }
Bytes SeqCommand(uint8_t command, uint16_t data) {
    Bytes b{command};
    Add16(b, data);
    return b;
}
Bytes SeqWaitReady() { return {vbios::kSequenceWaitReady}; }
Bytes BoardRegWrite(uint32_t reg, uint32_t value) {
    Bytes b;
    Add16(b, static_cast<uint16_t>((vbios::kBoardRegWrite << 13) | RegHeader(reg)));
    Add32(b, value);
    return b;
}
Bytes BoardRegMasked(uint32_t reg, uint32_t andMask, uint32_t orValue) {
    Bytes b;
    Add16(b, static_cast<uint16_t>((vbios::kBoardRegMasked << 13) | RegHeader(reg)));
    Add32(b, andMask);
    Add32(b, orValue);
    return b;
}
Bytes BoardDelay(uint16_t microseconds) {
    Bytes b;
    Add16(b, static_cast<uint16_t>(vbios::kBoardDelay << 13));
    Add16(b, microseconds);
    return b;
}
Bytes BoardPllMasked(uint32_t pll, uint32_t andMask, uint32_t orValue) {
    Bytes b;
    Add16(b, static_cast<uint16_t>((vbios::kBoardPllMasked << 13) | (pll & 0x1FFF)));
    Add32(b, andMask);
    Add32(b, orValue);
    return b;
}
Bytes BoardI2c(uint8_t first, uint8_t second) {
    return {first, static_cast<uint8_t>(vbios::kBoardI2cWrite << 5), second};
}
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
}  // namespace bios

void BiosImage::patch8(uint32_t offset, uint8_t v) {
    if (offset < bytes.size()) bytes[offset] = v;
}
void BiosImage::patch16(uint32_t offset, uint16_t v) {
    patch8(offset, static_cast<uint8_t>(v));
    patch8(offset + 1, static_cast<uint8_t>(v >> 8));
}
void BiosImage::patch32(uint32_t offset, uint32_t v) {
    patch16(offset, static_cast<uint16_t>(v));
    patch16(offset + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t BiosImage::read16(uint32_t offset) const {
    if (offset + 2 > bytes.size()) return 0;
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

namespace {

constexpr uint32_t kHeaderAt = 0x80;
constexpr uint32_t kTableAt = 0x100;
constexpr uint32_t kMarkersAt = 0x180;
constexpr uint32_t kBlocksAt = 0x200;
constexpr uint32_t kTailPadding = 128;  // sequences are read 100 bytes at a time

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& b) : b_(b) {}
    uint32_t at() const { return static_cast<uint32_t>(b_.size()); }
    uint32_t put(const std::vector<uint8_t>& bytes) {
        uint32_t start = at();
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return start;
    }
    template <typename T>
    uint32_t putRecord(const T& rec) {
        std::vector<uint8_t> bytes(sizeof(T));
        std::memcpy(bytes.data(), &rec, sizeof(T));
        return put(bytes);
    }
    void byte(uint8_t v) { b_.push_back(v); }
private:
    std::vector<uint8_t>& b_;
};

// Version byte, entries, zero end header; returns the first entry's offset.
uint32_t PutRegisterTable(Writer& w, const BiosRegisterTable& t, bool withVersion) {
    if (withVersion) w.byte(t.version);
    uint32_t start = w.put(t.entries);
    if (t.terminate) w.put({0, 0});
    return start;
}

}  // namespace

BiosImage BuildBiosImage(const BiosSpec& layout) {
    BiosImage img;
    if (!layout.present) return img;
    img.bytes.assign(kBlocksAt, 0);
    Writer w(img.bytes);

    vbios::MemoryTypeBlock typeBlock{};
    std::memcpy(typeBlock.TypeId, layout.memoryType.data(), std::min<size_t>(4, layout.memoryType.size()));
    img.memoryTypeBlock = w.putRecord(typeBlock);

    vbios::ClockBlock clocks{};
    clocks.Clock0 = layout.clock0;
    clocks.Clock1 = layout.clock1;
    clocks.Clock2 = layout.clock2;
    clocks.Clock3 = layout.clock3;
    clocks.Clock4 = layout.clock4;
    clocks.ReferenceDivider = layout.referenceDivider;
    clocks.ReferenceFrequency = layout.referenceFrequency;
    img.clockBlock = w.putRecord(clocks);
    img.patch8(img.clockBlock, layout.pllBlockVersion);
    img.patch16(img.clockBlock + 16, layout.pixelReferenceDivider);
    img.patch32(img.clockBlock + 18, layout.minPllOutput);
    img.patch32(img.clockBlock + 22, layout.maxPllOutput);
    if (layout.pllBlockVersion >= 10) {
        img.patch16(img.clockBlock + 52, layout.pixelReference);
        img.patch32(img.clockBlock + 54, layout.minComparison);
        img.patch32(img.clockBlock + 58, layout.maxComparison);
        img.patch32(img.clockBlock + 62, layout.minVco);
        img.patch32(img.clockBlock + 66, layout.maxVco);
    }

    img.registerTable1 = PutRegisterTable(w, layout.registerTable1, true);

    // The second register table and the memory-init tables that follow it lie
    // back to back, each starting right after the previous one's end header
    // (whose high byte doubles as the next table's version byte).
    if (layout.hasRegisterTable2) img.registerTable2 = PutRegisterTable(w, layout.registerTable2, true);
    else w.byte(0);
    if (layout.hasMemoryInitX) img.memoryInitX = PutRegisterTable(w, layout.memoryInitX, false);
    if (layout.hasMemoryInitY) img.memoryInitY = PutRegisterTable(w, layout.memoryInitY, false);

    w.byte(layout.pllVersion);
    img.pllTable = w.put(layout.pllTable);
    if (layout.pllTerminate) w.byte(0);

    // Memory-configuration table: head, size entries, end, init and probe sequences.
    uint32_t head = w.at();
    w.put({0, layout.memoryMultiplier, layout.memoryConfigVersion});
    img.memoryConfig = w.at();
    for (const auto& [size, conf] : layout.sizeEntries) w.put({size, conf});
    w.byte(0);
    img.initSequence = w.put(layout.initSequence);
    img.probeSequence = w.put(layout.probeSequence);
    img.bytes[head] = static_cast<uint8_t>(std::min<uint32_t>(255, img.probeSequence - img.memoryConfig));

    if (layout.hasBoardTable) {
        vbios::BoardTableHead bh{};
        bh.Version = layout.boardTableVersion;
        bh.BlockCount = static_cast<uint8_t>(layout.boardBlocks.size());
        img.boardTable = w.putRecord(bh);
        for (const auto& blk : layout.boardBlocks) {
            vbios::BoardBlockHead h{};
            h.I2cDevice = blk.i2cDevice;
            h.I2cEngine = blk.i2cEngine;
            h.Flags = blk.active ? 0x80 : 0;
            w.putRecord(h);
            w.put(blk.entries);
            w.put({0xFF, 0xFF});
        }
    }

    if (layout.hasMemoryInfo) {
        vbios::MemoryInfoBlock mi{};
        mi.Configuration = layout.memoryInfoConfiguration;
        mi.SizeMB = layout.memoryInfoSizeMB;
        img.memoryInfo = w.putRecord(mi);
    }
    if (layout.hasExtension) {
        vbios::ExtensionBlock ext{};
        ext.Present = 1;
        ext.Flags = layout.dualViewAllowed ? 1 : 0;
        ext.Length = layout.extensionLength;
        if (layout.extensionNamesInitTables) {
            ext.MemoryInitTableX = static_cast<uint16_t>(img.memoryInitX);
            ext.MemoryInitTableY = static_cast<uint16_t>(img.memoryInitY);
        }
        ext.MemoryInfoBlock = static_cast<uint16_t>(img.memoryInfo);
        img.extension = w.putRecord(ext);
    }

    img.bytes.resize(img.bytes.size() + kTailPadding, 0);
    // Real video BIOS images are at least 32 KB; the miniport refuses very short ROMs.
    size_t blocks = std::max<size_t>((img.bytes.size() + vbios::kRomBlock - 1) / vbios::kRomBlock, 64);
    img.bytes.resize(blocks * vbios::kRomBlock, 0);

    // Fixed part: ROM header, signature, BIOS header, BIOS table, markers.
    img.patch16(0, vbios::kRomMagic);
    img.patch8(vbios::kRomLengthOffset, layout.lengthBlocks ? layout.lengthBlocks : static_cast<uint8_t>(std::min<size_t>(blocks, 255)));
    for (size_t i = 0; i < layout.signature.size() && vbios::kSignatureOffset + i < kHeaderAt; ++i)
        img.bytes[vbios::kSignatureOffset + i] = static_cast<uint8_t>(layout.signature[i]);
    img.patch16(vbios::kBiosHeaderPointer, kHeaderAt);
    img.header = kHeaderAt;
    img.patch16(kHeaderAt + vbios::kHeaderTableWord, kTableAt);
    img.table = kTableAt;

    vbios::BiosTable t{};
    t.Version = layout.tableVersion;
    t.Length = layout.tableLength;
    t.RegisterTable1 = static_cast<uint16_t>(img.registerTable1);
    t.MemoryTypeBlock = static_cast<uint16_t>(img.memoryTypeBlock);
    t.BiosWord = layout.biosWord;
    t.ClockBlock = static_cast<uint16_t>(img.clockBlock);
    t.PllTable = static_cast<uint16_t>(img.pllTable);
    t.MemoryConfigTable = static_cast<uint16_t>(img.memoryConfig);
    t.RegisterTable2 = static_cast<uint16_t>(img.registerTable2);
    t.BoardTable = static_cast<uint16_t>(img.boardTable);
    t.ExtensionBlock = static_cast<uint16_t>(img.extension);
    std::memcpy(&img.bytes[kTableAt], &t, sizeof t);

    for (size_t i = 0; i < layout.markers.size(); ++i)
        for (size_t k = 0; k < layout.markers[i].size() && k < 4; ++k)
            img.bytes[kMarkersAt + 8 * i + k] = static_cast<uint8_t>(layout.markers[i][k]);
    return img;
}

}  // namespace platform::board
