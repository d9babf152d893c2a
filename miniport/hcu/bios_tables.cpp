// Video BIOS tables, scratch registers and the GPIO power table of the
// controller object. Every ROM offset comes from the image itself, so each
// block is checked to lie wholly inside the image before a byte is read.
#include "miniport/hcu/bios_tables.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "miniport/core/detect.h"
#include "miniport/core/services.h"
#include "miniport/displays/shared.h"
#include "miniport/hcu/pll.h"

namespace hlxqm {

namespace {

// Copies the video BIOS blocks into state held by the controller object, then serves queries and
// register changes with the help of it. HcuReadBiosTables clears that state, reads the header and
// then the blocks it names; an absent or out-of-range block leaves zeros rather than raising an
// error. The display-state slot turns display types into scratch register bits and can then call
// the BIOS, while the query slots translate between two orders of the display bits. The GPIO slot
// saves register values in the same state before changing them, so a later call can put them back.
constexpr uint32_t kScratch8 = 8, kScratch9 = 9;
// Byte offsets for HcuRegisterRead, whereas kScratch8 and kScratch9 are dword indices for
// maskedWrite: index 8 is offset 0x020.
constexpr uint32_t kRegScratch8 = 0x020, kRegScratch10 = 0x028;
constexpr uint32_t kRuleDisableGpioPowerSave = 0x200;
constexpr uint32_t kCapsTwoCrtc = 0x10, kCapsBiosCalls = 0x40;

// Assembles little-endian values byte by byte, because ROM fields such as the dword at offset 42
// of the clock block are not aligned.
uint32_t rd16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t rd32(const uint8_t* p) { return rd16(p) | rd16(p + 2) << 16; }

template <typename T>
bool readRecord(const HcuContext* c, uint32_t offset, T* out) {
    const uint8_t* p = HcuRomBlock(c, offset, sizeof(T));
    if (p == nullptr) return false;
    std::memcpy(out, p, sizeof(T));
    return true;
}

// A word of the BIOS table naming a block of `size` bytes: the offset when
// the block lies inside the image, else 0.
uint32_t blockAt(const HcuContext* c, uint32_t offset, uint32_t size) {
    // Storing 0 for a bad offset lets later code pass the saved value straight to HcuRomBlock,
    // which answers null for 0.
    return HcuRomBlock(c, offset, size) ? offset : 0;
}

void readHeader(HcuContext* c, const vbios::BiosTable& t) {
    HcuBiosHeader& h = c->bios.header;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&t);
    h.version = t.Version;
    h.byte4 = raw[4];
    h.byte5 = raw[5];
    h.length = t.Length;
    // These three words are kept raw, without a range check, so whoever uses one as an offset must
    // check it first.
    h.word52 = t.Word52;
    h.word54 = t.InfoBlock;
    h.word56 = t.CvBlock;
    h.lcdTable = blockAt(c, t.LcdTable, sizeof(vbios::LcdTable));
    h.powerTable = blockAt(c, t.PowerTable, sizeof(vbios::PowerTableHeader));
    // The memory-clock table is walked entry by entry, each entry checked.
    h.memoryClockTable = t.Length >= vbios::kMemoryClockTableMinLength ? blockAt(c, t.MemoryClockTable, 1) : 0;
}

void readPllMore(HcuContext* c, const vbios::BiosTable& t) {
    // The full ClockBlock size must fit in the image even when the first byte selects a shorter
    // layout, so the reads below need no further range checks.
    const uint8_t* p = HcuRomBlock(c, t.ClockBlock, sizeof(vbios::ClockBlock));
    if (p == nullptr) return;
    HcuPllBlockMore& m = c->bios.pll;
    m.word40 = rd16(p + 40);
    m.minMemoryPll = rd32(p + 42);
    m.maxMemoryPll = rd32(p + 46);
    // The first byte gates the later fields: below 10 nothing from offset 50 on is taken, and
    // below 11 nothing from offset 70 on. Skipped fields keep the zeros set by HcuReadBiosTables.
    if (p[0] < 10) return;
    m.byte50 = p[50];
    m.byte51 = p[51];
    if (p[0] < 11) return;
    m.word70 = rd16(p + 70);
    // Four dwords at 72 to 84 end exactly where word88 begins, and the five from 90 on end at byte
    // 110.
    for (uint32_t i = 0; i < 4; ++i) m.dwords72[i] = rd32(p + 72 + 4 * i);
    m.word88 = rd16(p + 88);
    for (uint32_t i = 0; i < 5; ++i) m.dwords90[i] = rd32(p + 90 + 4 * i);
}

void readInfoBlock(HcuContext* c, uint32_t offset) {
    const uint8_t* p = HcuRomBlock(c, offset, sizeof(c->bios.info));
    if (p == nullptr) return;
    std::memcpy(c->bios.info, p, sizeof(c->bios.info));
    c->bios.infoPresent = 1;
    // The flags byte is also kept outside c->bios, which is why HcuReadBiosTables clears it
    // separately.
    c->biosInfoFlags = p[offsetof(vbios::InfoBlock, Flags)];
}

void readLcdTable(HcuContext* c) {
    vbios::LcdTable t{};
    if (!readRecord(c, c->bios.header.lcdTable, &t)) return;
    HcuBiosLcd& l = c->bios.lcd;
    l.present = 1;
    l.panelWidth = t.PanelWidth;
    l.panelHeight = t.PanelHeight;
    l.panelFormat = t.PanelFormat;
    l.panelOptions = t.PanelOptions;
    l.panelData = t.PanelDataLow | uint32_t{t.PanelDataHigh} << 8;
    // The panel record is optional: when it is missing, panelRecord stays zero and the rest of the
    // table is still read. Its first byte is skipped.
    if (const uint8_t* r = HcuRomBlock(c, t.PanelRecord, 3)) {
        l.panelRecord[0] = r[1];
        l.panelRecord[1] = r[2];
    }
    l.powerSequenceDelay = t.PowerSequenceDelay;
    l.referenceDivider = t.ReferenceDivider;
    l.postDividerIndex = t.PostDividerIndex;
    l.feedbackDivider = t.FeedbackDivider;
    l.panelFlags = t.PanelFlags;
    l.panelControl = t.PanelControl;
    l.refreshByte = t.RefreshCode;
    // Bit 3 of the code moves to bit 4 and is merged with the high nibble, so 0x48 becomes 0x50.
    // Bits 0 to 2 are dropped.
    l.refreshSet = (t.RefreshCode & 0x08u) << 1 | (t.RefreshCode & 0xF0u);
    // A record that does not lie inside the image ends the list.
    for (uint32_t i = 0; i < vbios::kLcdPanelModeSlots; ++i) {
        if (t.PanelModes[i] == 0 || !HcuRomBlock(c, t.PanelModes[i], sizeof(vbios::LcdPanelMode))) break;
        // Slots after the first bad one stay 0, which HcuFindPanelMode relies on as the end of the
        // list.
        l.panelModes[i] = t.PanelModes[i];
    }
    c->lcdPanelFlags = l.panelFlags;
    c->lcdReferenceDivider = l.referenceDivider;
}

void readPowerTable(HcuContext* c) {
    vbios::PowerTableHeader h{};
    if (!readRecord(c, c->bios.header.powerTable, &h)) return;
    HcuBiosPower& p = c->bios.power;
    p.version = h.Version;
    // Each offset is taken only from the header version that has it: version 3 gives the ecodrive
    // table alone, version 4 and up both.
    if (h.Version > 2) p.ecodriveTable = blockAt(c, h.EcodriveTable, sizeof(vbios::EcodriveTableHead));
    // Only the leading count byte is checked here; HcuSetGpioState checks each entry as it reads
    // it.
    if (h.Version > 3) p.gpioTable = blockAt(c, h.GpioPowerTable, 1);
}

bool hasLcdTable(uint32_t family) {
    constexpr uint32_t kFamilies[] = {family::PZ1, family::IX1, family::LT44, family::PZ2, family::PZ3};
    for (uint32_t f : kFamilies)
        if (f == family) return true;
    return false;
}

// Bits 0 and 1 swapped, bits 2-3 kept.
uint32_t swapLow(uint32_t v) { return (v & 1) << 1 | (v & 2) >> 1 | (v & 0xC); }

bool callBios(HcuContext* c, VIDEO_X86_BIOS_ARGUMENTS* a) {
    // Success needs both a return of 1 from the call and a zero AH in the returned Eax. The
    // argument block is read after the call, so callers get their results from the same structure
    // they filled.
    return c->handle != nullptr && CallVideoBios(c->handle, a) == 1 && (a->Eax & 0xFF00) == 0;
}

// The AND mask names the bits to keep, so it must have zeros wherever old bits are to be replaced;
// the OR step alone could not clear them.
void maskedWrite(HcuContext* c, uint32_t index, uint32_t andMask, uint32_t orValue) {
    RegisterAndMask(c->handle, index, andMask);
    RegisterOrMask(c->handle, index, orValue);
}

// One display type of a descriptor and the scratch bits it sets.
struct ScratchRow {
    uint32_t type, display, summary, third, biosWord;
};
constexpr ScratchRow kScratchRows[] = {
    {dtype::kLcd, 0x1, 0x1000000, 0x10000, 0x1},   {dtype::kCrt, 0x2, 0x2000000, 0x20000, 0x2},
    {dtype::kTv, 0x4, 0x4000000, 0x40000, 0x4},    {dtype::kDfp, 0x8, 0x8000000, 0x80000, 0x8},
    {dtype::kCrt2, 0x20, 0x20000000, 0x200000, 0}, {dtype::kDfpx, 0x80, 0x80000000, 0x800000, 0},
};
constexpr uint32_t kPanelTypes = dtype::kLcd | dtype::kDfp | dtype::kDfpx;
constexpr uint32_t kHotKeyByte3 = 0x20;

// Kinds of `GetBiosTable`: the BIOS table itself (kind 0) and the blocks its
// words name, each copied at its size.
struct TableKind {
    uint32_t word;  // offset of the naming word in the BIOS table; 0xFFFF for the table itself
    uint32_t size;
};
constexpr TableKind kTableKinds[] = {
    {0xFFFF, sizeof(vbios::BiosTable)},
    {offsetof(vbios::BiosTable, ClockBlock), sizeof(vbios::ClockBlock)},
    {offsetof(vbios::BiosTable, InfoBlock), sizeof(vbios::InfoBlock)},
    {offsetof(vbios::BiosTable, CvBlock), 12},
    {offsetof(vbios::BiosTable, LcdTable), sizeof(vbios::LcdTable)},
    {offsetof(vbios::BiosTable, PowerTable), sizeof(vbios::PowerTableHeader)},
};

}  // namespace

const uint8_t* HcuRomBlock(const HcuContext* c, uint32_t offset, uint32_t size) {
    const HcuAdapterRecord& a = c->adapter;
    // The sum is done in 64 bits so that a large offset cannot wrap around and pass the check. A
    // block ending exactly at romLength is accepted.
    if (a.rom == nullptr || offset == 0 || uint64_t{offset} + size > a.romLength) return nullptr;
    return a.rom + offset;
}

uint32_t HcuReadBiosTiming(const HcuContext* c, uint32_t offset, vbios::BiosTimingRecord* out) {
    return readRecord(c, offset, out) ? 1 : 0;
}

uint32_t HcuFindPanelMode(const HcuContext* c, uint32_t width, uint32_t height, vbios::LcdPanelMode* out) {
    const HcuBiosLcd& l = c->bios.lcd;
    if (!l.present) return 0;
    // The low-resolution modes are looked up at twice their height: 320 x 200 matches a record of
    // 320 x 400.
    uint32_t h = (width == 320 || width == 400) ? height * 2 : height;
    for (uint16_t at : l.panelModes) {
        vbios::LcdPanelMode m{};
        if (at == 0 || !readRecord(c, at, &m)) break;
        // A record of the right size without the usable flag does not end the search; a later one
        // may still match.
        if (m.Width == width && m.Height == h && (m.Flags & vbios::kPanelModeUsable)) {
            if (out) *out = m;
            return 1;
        }
    }
    return 0;
}

void HcuReadBiosTables(HcuContext* c) {
    // Everything is cleared before the first check, so a failed read leaves no values from an
    // earlier one. This also drops the saved GPIO values.
    c->bios = HcuBiosState{};
    c->biosInfoFlags = 0;
    c->lcdPanelFlags = c->lcdReferenceDivider = 0;
    c->pllBlock = HcuPllBlock{};
    vbios::BiosTable t{};
    // A table of version 0 or 1 describes nothing.
    if (!readRecord(c, c->adapter.biosTable, &t) || t.Version < vbios::kBiosTableMinVersion) return;
    // Must come before the LCD and power tables are read, since both take their offsets from the
    // header filled here.
    readHeader(c, t);
    HcuReadPllBlock(&c->adapter, &c->pllBlock);
    readPllMore(c, t);
    readInfoBlock(c, t.InfoBlock);
    if (hasLcdTable(c->adapter.chipFamily)) readLcdTable(c);
    readPowerTable(c);
}

uint32_t HcuGetBiosInfoBlock(HcuContext* c, uint32_t, const void*, void* out) {
    auto* block = static_cast<HcuBiosBlock*>(out);
    if (c == nullptr || block == nullptr) return 0;
    if (!c->bios.infoPresent) {
        block->length = 0;
        return 0;
    }
    block->length = sizeof(c->bios.info);
    std::memcpy(block->bytes, c->bios.info, sizeof(c->bios.info));
    return 1;
}

uint32_t HcuGetBiosTable(HcuContext* c, uint32_t, const void* in, void* out) {
    auto* block = static_cast<HcuBiosBlock*>(out);
    if (c == nullptr || block == nullptr) return 0;
    uint32_t kind = 0;
    if (in) std::memcpy(&kind, in, sizeof(kind));
    block->length = 0;
    // Version 0 means HcuReadBiosTables accepted no table. The length is already 0 by now, so a
    // failing call reports an empty block.
    if (kind >= std::size(kTableKinds) || c->bios.header.version == 0) return 0;
    const TableKind& k = kTableKinds[kind];
    uint32_t at = c->adapter.biosTable;
    if (k.word != 0xFFFF) {
        // The naming word is read from the ROM again, and a 0 there makes the HcuRomBlock call
        // below fail.
        const uint8_t* word = HcuRomBlock(c, c->adapter.biosTable + k.word, 2);
        at = word ? rd16(word) : 0;
    }
    const uint8_t* p = HcuRomBlock(c, at, k.size);
    if (p == nullptr) return 0;
    std::memcpy(block->bytes, p, k.size);
    block->length = k.size;
    return 1;
}

uint32_t HcuSetBiosDisplayState(HcuContext* c, uint32_t, const void* in, void*) {
    if (c == nullptr || in == nullptr || !(c->ChipCaps & kCapsTwoCrtc)) return 0;
    uint32_t words[5];
    std::memcpy(words, in, sizeof(words));
    // Only two descriptor words exist in the input, so a larger count is cut to 2.
    const uint32_t count = words[0] < 2 ? words[0] : 2;
    const uint32_t flags = words[3], notify = words[4];
    uint32_t display = 0, summary = 0, third = 0, biosWord = 0;
    bool panel = false, hotKey = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t d = words[1 + i];
        for (const ScratchRow& r : kScratchRows) {
            if (!(d & r.type)) continue;
            // The second descriptor sets its bit in both the low byte and the next one. LCD first
            // and CRT second give 0x1, 0x2 and 0x200, together 0x203.
            display |= r.display | (i == 1 ? r.display << 8 : 0);
            summary |= r.summary;
            third |= r.third;
            biosWord |= r.biosWord;
        }
        if (d & kPanelTypes) {
            panel = true;
            if (i == 0 && ((d >> 24) & kHotKeyByte3)) hotKey = true;
        }
    }
    uint32_t value = summary | display;
    uint32_t mask = summary && display ? 0xFF0000u : summary ? 0xFFFFFFu : 0xFFFF0000u;
    // Bits 16 to 23 are rewritten only while bit 0 of scratch register 10 is clear. For LCD plus
    // CRT the value then grows from 0x3000203 to 0x3030203 and the mask falls to 0, replacing the
    // whole register.
    if (third && !(HcuRegisterRead(c, kRegScratch10) & 1)) {
        value |= third;
        mask &= 0xFF00FFFFu;
    }
    if (value != 0) maskedWrite(c, kScratch9, mask, value);
    if (flags != 0) {
        // Flag 0x10 lands on bit 9, and the 0x3FF mask stops flag 0x20 from reaching bit 10, as it
        // has its own place at 0x800. Flags 0x31 give 0xA02.
        uint32_t bits = (((flags >> 4) << 9) & 0x3FF) | ((flags & 0x1) ? 0x2 : 0) | ((flags & 0x8) ? 0x8 : 0) |
                        ((flags & 0x20) ? 0x800 : 0);
        maskedWrite(c, kScratch8, 0xFFFFF4F4u, bits);
    }
    if (c->ChipCaps & kCapsBiosCalls) {
        // Read after the write above, so the word sent to the BIOS reflects flags set by this same
        // call.
        const uint32_t s8 = HcuRegisterRead(c, kRegScratch8);
        biosWord |= ((s8 & 0x4) ? 0x100 : 0) | ((s8 & 0x2) ? 0x200 : 0) | ((s8 & 0x30) ? 0x400 : 0);
        if (notify & 1) {
            VIDEO_X86_BIOS_ARGUMENTS a{};
            a.Eax = kBiosDisplayState;
            a.Ebx = kBiosDisplayWord;
            a.Ecx = biosWord | ((s8 & 0x8) ? 0x800 : 0);
            callBios(c, &a);
        }
        if (panel) {
            VIDEO_X86_BIOS_ARGUMENTS a{};
            a.Eax = kBiosDisplayState;
            a.Ebx = kBiosHotKey;
            a.Ecx = hotKey ? 1 : 0;
            callBios(c, &a);
        }
    }
    return 1;
}

uint32_t HcuGetSystemBiosInfo(HcuContext* c, uint32_t, const void* in, void* out) {
    if (c == nullptr || in == nullptr || out == nullptr || !(c->ChipCaps & kCapsBiosCalls)) return 0;
    uint32_t flags = 0;
    std::memcpy(&flags, in, sizeof(flags));
    // Bits 0 and 1 trade places, bit 4 moves to 5 and bit 5 to 7: flags 0x31 become 0xA2.
    const uint32_t converted = swapLow(flags) | (flags & 0x10) << 1 | (flags & 0x20) << 2;
    uint32_t answered = 0;
    for (uint32_t pass = 0; pass < 2; ++pass) {
        VIDEO_X86_BIOS_ARGUMENTS a{};
        a.Eax = kBiosSystemInfo;
        a.Ebx = converted | 0x0800 | (pass ? 0x8000 : 0);
        a.Ecx = pass ? 1 : 0;
        // Both passes run even if the first succeeds. A successful second pass overwrites the
        // first answer, and a failed one leaves it standing.
        if (!callBios(c, &a)) continue;
        uint32_t boot = ((a.Ebx & 0x1) ? 2 : 0) | ((a.Ebx & 0x2) ? 1 : 0) | ((a.Ebx & 0x4) ? 4 : 0) |
                        ((a.Ebx & 0x8) ? 8 : 0);
        std::memcpy(out, &boot, sizeof(boot));
        answered = 1;
    }
    return answered;
}

uint32_t HcuGetBiosDisplayRequest(HcuContext* c, uint32_t, const void* in, void* out) {
    if (c == nullptr || in == nullptr) return 0;
    uint32_t kind = 0;
    std::memcpy(&kind, in, sizeof(kind));
    auto* r = static_cast<HcuBiosDisplayRequest*>(out);
    if (kind == 1 && r != nullptr && r->size == 8) {
        const uint32_t bits = HcuRegisterRead(c, kScratch9 * 4);
        // Reverses the conversion in HcuGetSystemBiosInfo: register bits 0xA2 give 0x31.
        r->displayTypes = swapLow(bits) | (bits & 0x20) >> 1 | (bits & 0x80) >> 2;
    }
    return kind - 1;
}

uint32_t HcuSetGpioState(HcuContext* c, uint32_t status, const void* in, void*) {
    if (status != 0) return status;
    if (c == nullptr || in == nullptr) return 0;
    uint32_t state = 0;
    std::memcpy(&state, in, sizeof(state));
    if (c->rules & kRuleDisableGpioPowerSave) return 1;
    HcuBiosState& b = c->bios;
    if (state == 1) {
        const uint8_t* p = HcuRomBlock(c, b.power.gpioTable, 1);
        // Saved value i belongs to table entry i, so the restore walks the same table in the same
        // order as the save.
        for (uint32_t i = 0; p && i < b.gpioSavedCount; ++i) {
            vbios::GpioPowerEntry e{};
            if (!readRecord(c, b.power.gpioTable + 1 + i * sizeof(e), &e)) break;
            if (e.RegisterOffset / 4 < kHcuRegisterDwords) HcuRegisterWrite(c, e.RegisterOffset & ~3u, b.gpioSaved[i]);
        }
        return 1;
    }
    if (state != 2 && state != 4 && state != 8) return state - 1;
    const uint8_t* p = HcuRomBlock(c, b.power.gpioTable, 1);
    if (p == nullptr) return 1;
    // The count byte comes from the ROM, so it is capped before it is used to index gpioSaved.
    uint32_t n = p[0] < vbios::kGpioPowerEntriesMax ? p[0] : vbios::kGpioPowerEntriesMax;
    b.gpioSavedCount = 0;
    for (uint32_t i = 0; i < n; ++i) {
        vbios::GpioPowerEntry e{};
        // An entry past the image end ends the table.
        if (!readRecord(c, b.power.gpioTable + 1 + i * sizeof(e), &e)) break;
        const uint32_t at = e.RegisterOffset & ~3u;
        // Registers outside the aperture are not touched.
        const uint32_t old = at / 4 < kHcuRegisterDwords ? HcuRegisterRead(c, at) : 0;
        // An entry outside the aperture still takes a slot, with value 0, to keep the indices in
        // step with the table.
        b.gpioSaved[i] = old;
        b.gpioSavedCount = i + 1;
        // The entry keeps the AndMask bits and adds OrValue: old 0xF3 with mask 0x0F and value
        // 0x20 writes 0x23.
        if (at / 4 < kHcuRegisterDwords) HcuRegisterWrite(c, at, (old & e.AndMask) | e.OrValue);
    }
    return 1;
}

}  // namespace hlxqm
