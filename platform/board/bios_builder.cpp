// Lays out a video BIOS image from a BiosSpec: option-ROM header and signature,
// BIOS header, the 96-byte BIOS table, then the blocks it points at.
#include "platform/board/bios_builder.h"

#include <algorithm>
#include <cstring>

namespace platform::board {

namespace bios {
namespace {
// Stores the low byte first, so 0x1234 becomes 34 12. Add32 builds on this and keeps the same
// order for its two halves.
void Add16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Add32(Bytes& b, uint32_t v) {
    Add16(b, static_cast<uint16_t>(v));
    Add16(b, static_cast<uint16_t>(v >> 16));
}
// Keeps 11 register bits and moves them to bits 2-12, which leaves bits 13-15 free for the entry
// kind of the board entries. Register 0x123 gives 0x48C.
uint16_t RegHeader(uint32_t reg) { return static_cast<uint16_t>((reg & 0x7FF) << 2); }
}  // namespace

Bytes RegWrite(uint32_t reg, uint32_t value) {
    Bytes b;
    Add16(b, RegHeader(reg));
    Add32(b, value);
    return b;
}
// Ten bytes: the header word, then the AND mask, then the OR value. The mask must come first, as
// in the other masked entries here.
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
// The index is cut to six bits so that the top two bits of the byte stay clear; the update and
// command entries below add their own flag to that same leading byte.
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
// Board entries carry their kind in bits 13-15 of the leading word, above the register bits that
// RegHeader() fills.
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
// The low 13 bits stay zero because the delay itself travels in the second word.
Bytes BoardDelay(uint16_t microseconds) {
    Bytes b;
    Add16(b, static_cast<uint16_t>(vbios::kBoardDelay << 13));
    Add16(b, microseconds);
    return b;
}
// The PLL index sits unshifted in the low 13 bits, unlike a register number, which RegHeader()
// moves up by two.
Bytes BoardPllMasked(uint32_t pll, uint32_t andMask, uint32_t orValue) {
    Bytes b;
    Add16(b, static_cast<uint16_t>((vbios::kBoardPllMasked << 13) | (pll & 0x1FFF)));
    Add32(b, andMask);
    Add32(b, orValue);
    return b;
}
// The same leading word as the other board entries, written byte by byte: the kind shifted by 5 in
// the high byte equals a shift by 13 in the word, and the low byte carries the first data byte.
Bytes BoardI2c(uint8_t first, uint8_t second) {
    return {first, static_cast<uint8_t>(vbios::kBoardI2cWrite << 5), second};
}
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes ScriptWord(uint8_t command, uint16_t value) { return SeqCommand(command, value); }
Bytes ScriptIndexed(uint8_t index, uint32_t andMask, uint32_t orValue) {
    Bytes b{index};
    Add32(b, andMask);
    Add32(b, orValue);
    return b;
}
Bytes ScriptRegister(uint16_t dwordIndex, uint32_t andMask, uint32_t orValue) {
    Bytes b;
    Add16(b, dwordIndex);
    Add32(b, andMask);
    Add32(b, orValue);
    return b;
}
Bytes ScriptEnd8() { return {0xFF}; }
Bytes ScriptEnd16() { return {0xFF, 0xFF}; }
}  // namespace bios

// Writes past the end are dropped without a sign. The wider patches go through here byte by byte,
// so one that straddles the end stores just the bytes that fit.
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
// Gives 0 when the word does not lie wholly inside the image, which a caller cannot tell from a
// stored 0.
uint16_t BiosImage::read16(uint32_t offset) const {
    if (offset + 2 > bytes.size()) return 0;
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

namespace {

constexpr uint32_t kHeaderAt = 0x80;
// The table's 96 bytes end at 0x160, short of the markers at 0x180.
constexpr uint32_t kTableAt = 0x100;
// Markers lie 8 bytes apart, so 16 of them fit before the blocks begin at 0x200.
constexpr uint32_t kMarkersAt = 0x180;
constexpr uint32_t kBlocksAt = 0x200;
constexpr uint32_t kTailPadding = 128;  // sequences are read 100 bytes at a time

// Appends to the image's own byte vector, so an offset it returns is already an image offset.
// Since the fixed area is reserved first, a block never lands at 0, and 0 can mean that a block is
// absent.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& b) : b_(b) {}
    uint32_t at() const { return static_cast<uint32_t>(b_.size()); }
    uint32_t put(const std::vector<uint8_t>& bytes) {
        uint32_t start = at();
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return start;
    }
    // Copies the record's memory as it stands, so T must be trivially copyable and laid out
    // exactly as the image needs it.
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
    // The version byte lies just before the returned offset, so a reader finds it at start - 1.
    if (withVersion) w.byte(t.version);
    uint32_t start = w.put(t.entries);
    // Without this end header, the bytes of whatever is written next follow the entries directly.
    if (t.terminate) w.put({0, 0});
    return start;
}

// Pointers in the image are 16 bits wide, so a block has to start below 0x10000; a higher offset
// loses its upper bits here.
uint16_t Offset16(uint32_t at) { return static_cast<uint16_t>(at); }

// The TV tables: the "TV" table, the "$TVS" record and the PLL information
// the TV encoder reads its memory clock from.
void PutTvTables(Writer& w, const BiosSpec& layout, BiosImage& img) {
    if (!layout.hasTvTable) return;
    // At least 12 bytes are needed because the fields below reach t[11]. The length stored at
    // bytes 4 and 5 is still the one from the spec, even when it is smaller.
    std::vector<uint8_t> t(std::max<size_t>(layout.tvTableLength, 12), 0);
    t[1] = 'T', t[2] = 'V';
    t[3] = layout.tvTableVersion;
    t[4] = static_cast<uint8_t>(layout.tvTableLength), t[5] = static_cast<uint8_t>(layout.tvTableLength >> 8);
    // Three crystal bits go to bits 2-4, so a value of 5 is stored as 0x14.
    t[9] = static_cast<uint8_t>((layout.tvCrystal & 7) << 2);
    t[10] = layout.tvStandards1;
    t[11] = layout.tvStandards2;
    img.tvTable = w.put(t);
    if (layout.hasTvsRecord)
        img.tvsRecord = w.put({'$', 'T', 'V', 'S', 0, layout.tvsByte5, layout.tvsConfigRegister, 0});
    // Just bytes 26 to 29 of this block are filled, with the same reference frequency and divider
    // that the clock block receives.
    std::vector<uint8_t> pll(32, 0);
    pll[26] = static_cast<uint8_t>(layout.referenceFrequency), pll[27] = static_cast<uint8_t>(layout.referenceFrequency >> 8);
    pll[28] = static_cast<uint8_t>(layout.referenceDivider), pll[29] = static_cast<uint8_t>(layout.referenceDivider >> 8);
    img.tvPllInfo = w.put(pll);
}

// The multimedia table (revision and length before it, at least the 12 bytes
// the table word promises) and the reference-clock block.
void PutMultimediaBlocks(Writer& w, const BiosSpec& layout, BiosImage& img) {
    if (layout.hasMultimediaTable) {
        // The length byte is taken before padding. A 5-byte table therefore states 5, although the
        // block grows to 14 bytes with its two leading bytes.
        std::vector<uint8_t> t{layout.multimediaTableRevision, static_cast<uint8_t>(layout.multimediaTable.size())};
        t.insert(t.end(), layout.multimediaTable.begin(), layout.multimediaTable.end());
        t.resize(std::max<size_t>(t.size(), 2 + 12), 0);
        // The recorded offset skips revision and length, which a reader finds at -2 and -1 from
        // it.
        img.multimediaTable = w.put(t) + 2;
    }
    if (layout.hasReferenceClock) {
        // The block is zero up to the clock word and ends right after it.
        std::vector<uint8_t> p(vbios::kReferenceClockWord + 2, 0);
        p[vbios::kReferenceClockWord] = static_cast<uint8_t>(layout.referenceClock);
        p[vbios::kReferenceClockWord + 1] = static_cast<uint8_t>(layout.referenceClock >> 8);
        img.referenceClockBlock = w.put(p);
    }
}

// Must run after the header position is set and the blocks are written. It leaves the header alone
// when there is no TV table, since offset 0 means absent.
void PointTvTables(BiosImage& img) {
    if (img.tvTable == 0) return;
    img.patch16(img.header + 0x32, static_cast<uint16_t>(img.tvTable));
    img.patch16(img.header + 48, static_cast<uint16_t>(img.tvPllInfo));
    if (img.tvsRecord == 0) return;
    // The header holds a copy of the record's first four bytes as well as the pointer to it, and
    // both have to agree.
    for (uint32_t i = 0; i < 4; ++i) img.patch8(img.header + 58 + i, img.bytes[img.tvsRecord + i]);
    img.patch16(img.header + 62, static_cast<uint16_t>(img.tvsRecord));
}

// The controller object's blocks: information block, LCD table with its
// panel-mode and timing records, power tables, memory-clock table.
void PutControllerBlocks(Writer& w, const BiosSpec& layout, BiosImage& img) {
    // The hardware table wins over the plain information block. Both offsets then name the same
    // bytes, and infoFlags is not used.
    if (layout.hasHardwareTable) {
        std::vector<uint8_t> t(vbios::kKvlSignature, vbios::kKvlSignature + 4);
        t.push_back(layout.hardwareTableRevision);
        // The stated length covers the header and the contents but not the padding added below.
        t.push_back(static_cast<uint8_t>(vbios::kKvlHeaderBytes + layout.hardwareTable.size()));
        t.insert(t.end(), layout.hardwareTable.begin(), layout.hardwareTable.end());
        // The same offset also serves as the information block, so the block must be at least that
        // large to be read as one.
        t.resize(std::max(t.size(), sizeof(vbios::InfoBlock)), 0);
        img.hardwareTable = img.infoBlock = w.put(t);
    } else if (layout.hasInfoBlock) {
        vbios::InfoBlock info{};
        info.Flags = layout.infoFlags;
        img.infoBlock = w.putRecord(info);
    }
    // Records are written before the table that names them, because their offsets are known just
    // after writing. The table itself therefore comes last.
    if (layout.hasLcdTable) {
        const BiosLcdSpec& l = layout.lcd;
        vbios::LcdTable t{};
        t.PanelWidth = l.panelWidth;
        t.PanelHeight = l.panelHeight;
        t.PanelFormat = l.panelFormat;
        t.PanelOptions = l.panelOptions;
        t.PanelDataLow = l.panelDataLow;
        t.PanelDataHigh = l.panelDataHigh;
        t.PowerSequenceDelay = l.powerSequenceDelay;
        t.ReferenceDivider = l.referenceDivider;
        t.PostDividerIndex = l.postDividerIndex;
        t.FeedbackDivider = l.feedbackDivider;
        t.PanelFlags = l.panelFlags;
        t.PanelControl = l.panelControl;
        t.RefreshCode = l.refreshCode;
        // When the three bytes are all zero no record is written and the pointer stays 0.
        if (l.panelRecord[0] | l.panelRecord[1] | l.panelRecord[2])
            t.PanelRecord = Offset16(w.put({l.panelRecord[0], l.panelRecord[1], l.panelRecord[2]}));
        for (size_t i = 0; i < l.modes.size(); ++i) {
            const BiosPanelMode& m = l.modes[i];
            // A timing without a pixel clock counts as absent: nothing is written and the mode's
            // pointer becomes 0.
            auto timing = [&](const vbios::BiosTimingRecord& r) {
                return r.PixelClock ? Offset16(w.putRecord(r)) : uint16_t{0};
            };
            vbios::LcdPanelMode rec{};
            rec.Width = m.width;
            rec.Height = m.height;
            rec.Flags = m.flags;
            rec.Timing = timing(m.timing);
            rec.PanelTiming = timing(m.panelTiming);
            rec.AlternativeTiming = timing(m.alternativeTiming);
            rec.PixelClock = m.pixelClock;
            rec.HTotal = m.hTotal;
            rec.HDisplayEnd = m.hDisplayEnd;
            rec.HSyncStart = m.hSyncStart;
            rec.HSyncWidth = m.hSyncWidth;
            rec.VTotal = m.vTotal;
            rec.VDisplayEnd = m.vDisplayEnd;
            rec.VSync = m.vSync;
            uint32_t at = w.putRecord(rec);
            img.panelModes.push_back(at);
            // Modes beyond the table's slots are still written and listed in panelModes, but the
            // table does not name them.
            if (i < vbios::kLcdPanelModeSlots) t.PanelModes[i] = Offset16(at);
        }
        img.lcdTable = w.putRecord(t);
    }
    if (layout.hasPowerTable) {
        // The tables below go in ahead of the power header, which collects their offsets and is
        // written at the end.
        vbios::PowerTableHeader h{};
        h.Version = layout.powerTableVersion;
        if (layout.hasEcodriveTable) {
            vbios::EcodriveTableHead e{};
            e.Version = layout.ecodriveVersion;
            // A negative count means the real number of states. Zero or more is stored as given,
            // so a spec can state a count that differs from the records that follow.
            e.StateCount = static_cast<uint8_t>(layout.ecodriveCount >= 0 ? layout.ecodriveCount
                                                                           : static_cast<int>(layout.ecodriveStates.size()));
            // The sequence has to be placed before the head; written between head and states, it
            // would break their direct succession.
            if (!layout.ecodriveSequence.empty()) e.SequenceWords = Offset16(w.put(layout.ecodriveSequence));
            img.ecodriveTable = w.putRecord(e);
            // The states follow the head without a gap and have no pointer of their own, so
            // nothing may be written in between.
            for (const auto& st : layout.ecodriveStates) w.putRecord(st);
            h.EcodriveTable = Offset16(img.ecodriveTable);
        }
        if (layout.hasGpioTable) {
            // Follows the same rule as the state count: negative takes the real number, anything
            // else is stored as given.
            int n = layout.gpioCount >= 0 ? layout.gpioCount : static_cast<int>(layout.gpioEntries.size());
            img.gpioTable = w.put({static_cast<uint8_t>(n)});
            for (const auto& g : layout.gpioEntries) w.putRecord(g);
            h.GpioPowerTable = Offset16(img.gpioTable);
        }
        if (layout.hasPanelDdc) {
            // Eleven bytes: the kind at 2, the clock mask at 3 to 6 and the data mask at 7 to 10,
            // both with the low byte first.
            std::vector<uint8_t> r(11, 0);
            r[2] = layout.panelDdcKind;
            for (int k = 0; k < 4; ++k) {
                r[3 + k] = static_cast<uint8_t>(layout.panelDdcClockMask >> (8 * k));
                r[7 + k] = static_cast<uint8_t>(layout.panelDdcDataMask >> (8 * k));
            }
            img.panelDdc = w.put(r);
            h.PanelDdcTable = Offset16(img.panelDdc);
        }
        img.powerTable = w.putRecord(h);
    }
    if (layout.hasMemoryClockTable) {
        // Scripts first, then the table naming them.
        for (const auto& r : layout.memoryRanges) {
            std::vector<uint32_t> at;
            for (const auto& sc : r.scripts) at.push_back(w.put(sc.bytes));
            // A range without scripts still adds its empty list, which keeps img.scripts[i] in
            // step with memoryRanges[i] for the loop below.
            img.scripts.push_back(at);
        }
        std::vector<uint8_t> table;
        // A range takes 5 bytes, the marker and two 16-bit limits, plus 3 bytes for each script.
        // One with two scripts is 11 bytes long.
        for (size_t i = 0; i < layout.memoryRanges.size(); ++i) {
            const BiosMemoryRange& r = layout.memoryRanges[i];
            table.push_back(vbios::kMemoryRange);
            table.push_back(static_cast<uint8_t>(r.lowest));
            table.push_back(static_cast<uint8_t>(r.lowest >> 8));
            table.push_back(static_cast<uint8_t>(r.limit));
            table.push_back(static_cast<uint8_t>(r.limit >> 8));
            for (size_t k = 0; k < r.scripts.size(); ++k) {
                table.push_back(r.scripts[k].kind);
                table.push_back(static_cast<uint8_t>(img.scripts[i][k]));
                table.push_back(static_cast<uint8_t>(img.scripts[i][k] >> 8));
            }
        }
        // The ranges carry no count, so this byte marks where the list stops.
        table.push_back(vbios::kMemoryTableEnd);
        img.memoryClockTable = w.put(table);
    }
}

// A power sequence: a leading byte, then three steps {mask, value, delay}.
uint32_t PutPowerSequence(Writer& w, const BiosPowerStep (&steps)[3]) {
    // Comes to 31 bytes: the leading zero and three steps of 4 + 4 + 2 bytes, low byte first.
    std::vector<uint8_t> b{0};
    for (const BiosPowerStep& s : steps) {
        for (uint32_t v : {s.mask, s.value})
            for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
        b.push_back(static_cast<uint8_t>(s.delay));
        b.push_back(static_cast<uint8_t>(s.delay >> 8));
    }
    return w.put(b);
}

// The display-table directory and the tables it names; 0 when it names none.
uint32_t PutDisplayDirectory(Writer& w, const BiosSpec& layout, BiosImage& img) {
    vbios::DisplayDirectory d{};
    if (layout.hasConnectorTable || !layout.connectorItems.empty()) {
        // Items past the fifteenth are dropped, and the count byte states what was written: 20
        // items give a count of 15.
        const size_t n = std::min<size_t>(layout.connectorItems.size(), 15);
        img.connectorTable = w.put({0x10, static_cast<uint8_t>(n)});
        for (size_t i = 0; i < n; ++i)
            w.put({static_cast<uint8_t>(layout.connectorItems[i] & 0xFF), static_cast<uint8_t>(layout.connectorItems[i] >> 8)});
        d.ConnectorTable = Offset16(img.connectorTable);
    }
    if (layout.hasTmdsTable) {
        vbios::TmdsInfoHead t{};
        t.Revision = layout.tmdsRevision;
        t.MaxPixelClock = layout.tmdsMaxPixelClock;
        img.tmdsTable = w.putRecord(t);
        d.TmdsTable = Offset16(img.tmdsTable);
    }
    if (layout.hasExternalTmdsTable) {
        // Built from the inside out: both sequences, then the record pointing at them from bytes 2
        // and 4, then the table pointing at the record from byte 23.
        img.powerOnSequence = PutPowerSequence(w, layout.externalPowerOn);
        img.powerOffSequence = PutPowerSequence(w, layout.externalPowerOff);
        img.externalRecord = w.put({0, 0, static_cast<uint8_t>(img.powerOnSequence),
                                    static_cast<uint8_t>(img.powerOnSequence >> 8),
                                    static_cast<uint8_t>(img.powerOffSequence),
                                    static_cast<uint8_t>(img.powerOffSequence >> 8)});
        std::vector<uint8_t> table(25, 0);
        table[0] = layout.externalTmdsVersion;
        table[23] = static_cast<uint8_t>(img.externalRecord);
        table[24] = static_cast<uint8_t>(img.externalRecord >> 8);
        img.externalTmdsTable = w.put(table);
        d.ExternalTmdsTable = Offset16(img.externalTmdsTable);
    }
    if (!layout.emulatedEdid.empty()) {
        std::vector<uint8_t> edid = layout.emulatedEdid;
        // Shorter data is filled with zeros and longer data is cut, so the block is 256 bytes in
        // either case.
        edid.resize(256, 0);
        img.emulatedEdid = w.put(edid);
        d.EmulatedEdid = Offset16(img.emulatedEdid);
    }
    // With no table to name, no directory is written, and the returned 0 becomes the BIOS table's
    // pointer.
    if (d.ConnectorTable == 0 && d.TmdsTable == 0 && d.ExternalTmdsTable == 0 && d.EmulatedEdid == 0) return 0;
    img.displayDirectory = w.putRecord(d);
    return img.displayDirectory;
}

}  // namespace

// Appends the blocks first, noting their offsets in img, then pads the image and fills in the
// fixed part that points at them. The order of the blocks matters where one names another or where
// readers step from one to the next. A spec that is not present yields an empty image.
BiosImage BuildBiosImage(const BiosSpec& layout) {
    BiosImage img;
    if (!layout.present) return img;
    // Reserves the fixed area as zeros, so the blocks start at 0x200 and the headers can be filled
    // in once their targets are known.
    img.bytes.assign(kBlocksAt, 0);
    Writer w(img.bytes);

    vbios::MemoryTypeBlock typeBlock{};
    // A shorter type name leaves the remaining bytes zero, and a longer one is cut to four.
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
    // These values go in by byte offset over the finished record, so they replace whatever the
    // structure put at the same place. The record has to be written first.
    img.patch8(img.clockBlock, layout.pllBlockVersion);
    img.patch16(img.clockBlock + 16, layout.pixelReferenceDivider);
    img.patch32(img.clockBlock + 18, layout.minPllOutput);
    img.patch32(img.clockBlock + 22, layout.maxPllOutput);
    // For lower versions bytes 52 to 69 keep what the record held, unless the structure is patched
    // there later.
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

    // The version byte precedes the offset stored in pllTable, as with the register tables.
    w.byte(layout.pllVersion);
    img.pllTable = w.put(layout.pllTable);
    if (layout.pllTerminate) w.byte(0);

    // Memory-configuration table: head, size entries, end, init and probe sequences.
    uint32_t head = w.at();
    // The first byte is a placeholder, filled in below once the probe sequence has a position.
    // These three bytes lie just before the offset stored as memoryConfig.
    w.put({0, layout.memoryMultiplier, layout.memoryConfigVersion});
    img.memoryConfig = w.at();
    for (const auto& [size, conf] : layout.sizeEntries) w.put({size, conf});
    w.byte(0);
    img.initSequence = w.put(layout.initSequence);
    img.probeSequence = w.put(layout.probeSequence);
    // Distance from the size entries to the probe sequence, limited to what a byte holds. Two size
    // entries, the end byte and a 20-byte init sequence give 4 + 1 + 20 = 25.
    img.bytes[head] = static_cast<uint8_t>(std::min<uint32_t>(255, img.probeSequence - img.memoryConfig));

    if (layout.hasBoardTable) {
        vbios::BoardTableHead bh{};
        bh.Version = layout.boardTableVersion;
        // The count is stored in one byte, so it matches the list for up to 255 blocks.
        bh.BlockCount = static_cast<uint8_t>(layout.boardBlocks.size());
        img.boardTable = w.putRecord(bh);
        for (const auto& blk : layout.boardBlocks) {
            vbios::BoardBlockHead h{};
            h.I2cDevice = blk.i2cDevice;
            h.I2cEngine = blk.i2cEngine;
            h.Flags = blk.active ? 0x80 : 0;
            w.putRecord(h);
            w.put(blk.entries);
            // Blocks have no length field and follow one another directly, so this word is what
            // separates them.
            w.put({0xFF, 0xFF});
        }
    }

    // Has to come before the extension block, which stores its offset.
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
        // When the spec withholds the names, the pointers stay 0 while the tables themselves
        // remain in the image.
        if (layout.extensionNamesInitTables) {
            ext.MemoryInitTableX = static_cast<uint16_t>(img.memoryInitX);
            ext.MemoryInitTableY = static_cast<uint16_t>(img.memoryInitY);
        }
        ext.MemoryInfoBlock = static_cast<uint16_t>(img.memoryInfo);
        img.extension = w.putRecord(ext);
    }

    uint32_t directory = PutDisplayDirectory(w, layout, img);

    img.patch32(img.clockBlock + 42, layout.minMemoryPllOutput);
    // These bytes start at offset 70 of the clock block. The bound stops a long list at the end of
    // the record, before it reaches the block that follows.
    for (size_t i = 0; i < layout.pllBlockV11.size() && 70 + i < sizeof(vbios::ClockBlock); ++i)
        img.patch8(img.clockBlock + 70 + static_cast<uint32_t>(i), layout.pllBlockV11[i]);
    PutControllerBlocks(w, layout, img);
    PutTvTables(w, layout, img);
    PutMultimediaBlocks(w, layout, img);

    // A 100-byte read that starts within the last block's data then stays inside the image.
    img.bytes.resize(img.bytes.size() + kTailPadding, 0);
    // Real video BIOS images are at least 32 KB; the miniport refuses very short ROMs.
    size_t blocks = std::max<size_t>((img.bytes.size() + vbios::kRomBlock - 1) / vbios::kRomBlock, 64);
    // The size is rounded up to whole ROM blocks and is at least 64 of them. Offsets recorded so
    // far stay valid because bytes are added just at the end.
    img.bytes.resize(blocks * vbios::kRomBlock, 0);

    // Fixed part: ROM header, signature, BIOS header, BIOS table, markers.
    img.patch16(0, vbios::kRomMagic);
    // A nonzero length in the spec overrides the real one. Otherwise the block count is capped at
    // 255, the most this byte can hold, so 300 blocks are stated as 255.
    img.patch8(vbios::kRomLengthOffset, layout.lengthBlocks ? layout.lengthBlocks : static_cast<uint8_t>(std::min<size_t>(blocks, 255)));
    // A long signature is cut where the BIOS header begins, since it would otherwise overwrite it.
    for (size_t i = 0; i < layout.signature.size() && vbios::kSignatureOffset + i < kHeaderAt; ++i)
        img.bytes[vbios::kSignatureOffset + i] = static_cast<uint8_t>(layout.signature[i]);
    // Readers follow a chain: this pointer leads to the header, and the header's table word leads
    // to the BIOS table.
    img.patch16(vbios::kBiosHeaderPointer, kHeaderAt);
    img.header = kHeaderAt;
    img.patch16(kHeaderAt + vbios::kHeaderTableWord, kTableAt);
    img.table = kTableAt;

    // Filled in last because it needs the blocks' offsets. A block that was not written has offset
    // 0, so its pointer is 0 as well.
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
    t.InfoBlock = static_cast<uint16_t>(img.infoBlock);
    t.CvBlock = static_cast<uint16_t>(img.multimediaTable);
    t.ReferenceClockBlock = static_cast<uint16_t>(img.referenceClockBlock);
    t.LcdTable = static_cast<uint16_t>(img.lcdTable);
    t.PowerTable = static_cast<uint16_t>(img.powerTable);
    t.MemoryClockTable = static_cast<uint16_t>(img.memoryClockTable);
    t.DisplayDirectory = static_cast<uint16_t>(directory);
    // The image has its final size by now; taking this address before the appends would leave it
    // dangling when the vector grows.
    std::memcpy(&img.bytes[kTableAt], &t, sizeof t);

    // Up to four characters go into each 8-byte slot, so marker 1 starts at 0x188. The list may
    // hold at most 16 entries, or it would run into the blocks.
    for (size_t i = 0; i < layout.markers.size(); ++i)
        for (size_t k = 0; k < layout.markers[i].size() && k < 4; ++k)
            img.bytes[kMarkersAt + 8 * i + k] = static_cast<uint8_t>(layout.markers[i][k]);
    PointTvTables(img);
    return img;
}

// Picks an item for each known output bit, in the order of the rows and not of the bit values. An
// argument of 0x28 gives 0x4100 and 0x4410; unknown bits are ignored, and 0 gives an empty list.
std::vector<uint16_t> ConnectorItemsFor(uint32_t outputsFitted) {
    struct Row {
        uint32_t type;
        uint16_t item;
    };
    constexpr Row kRows[] = {{0x01, 0x2200}, {0x10, 0x2301}, {0x08, 0x4100}, {0x20, 0x4410}};
    std::vector<uint16_t> items;
    for (const Row& r : kRows)
        if (outputsFitted & r.type) items.push_back(r.item);
    return items;
}

}  // namespace platform::board
