// Identification-block interpretation: the monitor summary, the modes a
// block lists, the monitor's range, detailed timings, and the per-display
// mode test.
#include "miniport/vsl/edid.h"

#include <cstring>

#include "miniport/vsl/ddc.h"
#include "miniport/vsl/mode_set.h"
#include "miniport/vsl/substitute_edid.h"

namespace hlxqm {

namespace {

// Reads identification blocks (EDID) and decides from them which modes a display can show.
// VslGetDisplayEdid fetches a block, lets VslParseMonitorInfo boil it down to a VslMonitorInfo and
// raises kRecomputeLimits when the identity changed. VslIsModeInEdid picks a scan by block
// version; the first-version scan also asks VslCheckModeAgainstMonitorRange, which needs a timing
// from VslLookupModeTiming. VslDisplaySupportsMode stands beside this: it combines type limits,
// the restricted list and the display object's own answer, and raises the record's largestMode as
// the object accepts modes.
constexpr uint32_t kDescriptors[] = {54, 72, 90, 108};
// Eight two-byte identifiers fill bytes 38 to 53 and end where the first descriptor starts.
constexpr uint32_t kStandardTimings = 38, kStandardCount = 8;
constexpr uint32_t kDigitalTypes = dtype::kLcd | dtype::kDfp | dtype::kDfpx;
constexpr uint32_t kLcdUsesEdid = 0x10000000;
constexpr char kDefaultName[] = "DDC Display";
constexpr uint32_t kMonitorRangeValid = 0x1, kNoDetailedTimings = 0x2;

// h->manufacturerFix holds rows of this same 12-byte layout as raw bytes, so fields cannot be
// added or moved here alone.
struct FixRow {
    uint32_t manufacturer, product, flags;
};
constexpr FixRow kMonitorFixTable[] = {{0x3834, 0x0BCC, 0x2}, {0x4D24, 0x251F, 0x4}};

struct EstablishedRow {
    uint16_t width, height, refresh;
};
// Bit n of byte 36 << 8 | byte 35; the interlaced 1024 x 768 row carries its field-pair rate.
constexpr EstablishedRow kEstablishedTimingTable[16] = {
    {800, 600, 60},   {800, 600, 56},   {640, 480, 75},  {640, 480, 72}, {640, 480, 67},  {640, 480, 60},
    {720, 400, 88},   {720, 400, 70},   {1280, 1024, 75}, {1024, 768, 75}, {1024, 768, 70}, {1024, 768, 60},
    {1024, 768, 43},  {832, 624, 75},   {800, 600, 75},  {800, 600, 72},
};

uint32_t u16le(const uint8_t* b) { return uint32_t{b[0]} | uint32_t{b[1]} << 8; }
// Version 1 revision 4 keeps revision 3's layout of everything read here
// (the descriptors with the name and the range limits, the standard and
// detailed timings), so a current monitor's block is read as revision 3.
bool isVersion1(uint32_t v) { return v >= 0x100 && v <= 0x104; }
// A detailed timing starts with its pixel clock, which is nonzero, so leading zeros mark the other
// descriptor kinds.
bool isDisplayDescriptor(const uint8_t* d) { return d[0] == 0 && d[1] == 0 && d[2] == 0; }

struct Size {
    uint32_t width, height, refresh;
};

// A standard timing identifier; false for an empty one. Aspect code 0 means
// 16:10 from version 1.3 on and 1:1 before it.
bool standardTiming(uint8_t b0, uint8_t b1, uint32_t version, Size* out) {
    if (b0 == 1 || b1 == 1) return false;
    // Bytes 0x81 and 0x80 give (129 + 31) x 8 = 1280 wide, aspect code 2 for 1024 high, and 0 + 60
    // = 60 Hz.
    uint32_t w = (b0 + 31u) * 8;
    uint32_t h = 0;
    switch (b1 >> 6) {
    case 0: h = version >= 0x103 ? w * 10 / 16 : w; break;
    case 1: h = w * 3 / 4; break;
    case 2: h = w * 4 / 5; break;
    default: h = w * 9 / 16; break;
    }
    *out = {w, h, (b1 & 0x3Fu) + 60};
    return true;
}

struct Detailed {
    uint32_t clock, hActive, hBlank, vActive, vBlank;
};
// The low eight bits have a byte of their own and the high four share one. With d[2] 0x00, d[3]
// 0x98 and d[4] 0x51, hActive is 0x500 = 1280 and hBlank 0x198 = 408. The clock counts in units of
// 10 kHz.
Detailed detailedOf(const uint8_t* d) {
    return {u16le(d), d[2] | (d[4] >> 4 & 0xFu) << 8, d[3] | (d[4] & 0xFu) << 8, d[5] | (d[7] >> 4 & 0xFu) << 8,
            d[6] | (d[7] & 0xFu) << 8};
}

// clock x 10,000 / product, rounded up when the remainder exceeds 0.55; 0 for a zero product.
uint32_t rateOf(uint32_t clock, uint64_t product) {
    if (product == 0) return 0;
    uint64_t n = uint64_t{clock} * 10000;
    uint64_t r = n / product;
    // The threshold makes 59.94 Hz read as 60: a clock of 2517 over 800 x 525 is 59.93, and the
    // remainder of 0.93 rounds up. A remainder of 0.55 or less is dropped.
    if ((n % product) * 100 > 55 * product) ++r;
    return static_cast<uint32_t>(r);
}

bool analogEdid(const EdidRecord* e) { return EdidDisplayTypes(e) == (dtype::kCrt | dtype::kCrt2); }
bool digitalEdid(const EdidRecord* e) { return EdidDisplayTypes(e) == kDigitalTypes; }

// The acceptance rule of the first-version scans, with the range answer computed once.
struct Acceptance {
    Hvsl* h;
    const VslMonitorInfo* info;
    uint32_t displayType;
    const VslModeRecord* mode;
    bool allRefresh;
    // 0 stands for not asked yet. The scan calls accepts after the size has matched, so a block
    // with no matching entry costs no timing lookup.
    uint32_t range = 0;
    bool accepts(uint32_t entryRefresh) {
        if (range == 0) range = VslCheckModeAgainstMonitorRange(h, displayType, info, mode);
        // The monitor's range outranks the entry: a mode at 85 Hz passes on a 75 Hz entry when the
        // range covers it. Without a decision the entry's rate must reach the mode's, unless
        // allRefresh is set.
        if (range == monitorrange::kWithin) return true;
        if (range == monitorrange::kOutside) return false;
        return entryRefresh >= mode->refreshRate || allRefresh;
    }
};

uint32_t isModeInEdid1(Hvsl* h, const EdidRecord* e, const VslMonitorInfo* info, uint32_t type,
                       const VslModeRecord* m) {
    const uint8_t* b = e->bytes;
    bool analog = analogEdid(e), digital = digitalEdid(e);
    Acceptance rule{h, info, type, m, analog && (h->rules2 & vslrule::kAnalogDdcAllRefresh2)};
    uint32_t established = uint32_t{b[36]} << 8 | b[35];
    for (uint32_t bit = 0; bit < 16; ++bit) {
        const EstablishedRow& row = kEstablishedTimingTable[bit];
        if (!(established >> bit & 1) || row.width != m->width || row.height != m->height) continue;
        if (digital ? m->refreshRate == row.refresh : rule.accepts(row.refresh)) return 1;
    }
    // An analog monitor may show a large mode smaller than a listed one: a 2048 x 1536 entry
    // admits 1920 x 1440, but not 1600 x 1200, as the width must be above 1600 and the height
    // above 1024.
    bool loose = analog && !(h->rules1 & vslrule::kResExactMatchInEdid1);
    for (uint32_t i = 0; i < kStandardCount; ++i) {
        Size s;
        if (!standardTiming(b[kStandardTimings + 2 * i], b[kStandardTimings + 2 * i + 1], e->version, &s)) continue;
        bool width = m->width == s.width || (loose && m->width < s.width && m->width > 1600);
        bool height = m->height == s.height || (loose && m->height < s.height && m->height > 1024);
        if (width && height && rule.accepts(s.refresh)) return 1;
    }
    for (uint32_t at : kDescriptors) {
        const uint8_t* d = b + at;
        if (isDisplayDescriptor(d)) {
            // Descriptor 0xFA carries six more standard identifiers in bytes 5 to 16; these must
            // match in size exactly.
            if (d[3] != 0xFA) continue;
            for (uint32_t i = 0; i < 6; ++i) {
                Size s;
                if (standardTiming(d[5 + 2 * i], d[6 + 2 * i], e->version, &s) && s.width == m->width &&
                    s.height == m->height && rule.accepts(s.refresh))
                    return 1;
            }
            continue;
        }
        Detailed t = detailedOf(d);
        // Horizontal total in character units, as the monitor's own firmware rounds it.
        int64_t chars = int64_t{t.hActive / 8} + t.hBlank / 8 - 1;
        // For 1280 + 408 by 1024 + 42, chars is 160 + 51 - 1 = 210 and the total 8 x 211 = 1688.
        // When the line is shorter than the frame is high, as with a portrait panel, the total is
        // about doubled. The arithmetic is signed because an all-zero width gives chars of -1; the
        // product then becomes 0 and the entry is skipped.
        int64_t hTotal = 8 * chars < int64_t{t.vActive} + t.vBlank - 1 ? 8 * (2 * chars + 1) : 8 * (chars + 1);
        uint64_t product = hTotal > 0 ? uint64_t(hTotal) * (t.vActive + t.vBlank) : 0;
        if (product == 0) continue;
        uint32_t refresh = rateOf(t.clock, product);
        if (t.hActive == m->width && t.vActive == m->height && rule.accepts(refresh)) return 1;
    }
    return 0;
}

// Second-version sections follow each other from byte 128 in a fixed order.
// The records of a section that lie inside the block are read; a section
// that runs past the block ends the scan, since the offsets of the sections
// after it are then unknown.
struct Edid2Section {
    uint32_t at, records;  // first byte, records inside the block
    bool whole;            // the section ends inside the block
};
// Moves *at past the whole claimed section even if it overruns the block. With end 256, two
// 18-byte records from 236 would reach 272, so whole is false and records is 20 / 18 = 1.
Edid2Section edid2Section(uint32_t* at, uint32_t count, uint32_t recordBytes, uint32_t end) {
    Edid2Section s{*at, 0, *at + count * recordBytes <= end};
    if (s.at <= end) s.records = (end - s.at) / recordBytes < count ? (end - s.at) / recordBytes : count;
    *at += count * recordBytes;
    return s;
}

uint32_t isModeInEdid2(const EdidRecord* e, const VslModeRecord* m) {
    const uint8_t* b = e->bytes;
    const uint32_t end = e->length <= sizeof(e->bytes) ? e->length : sizeof(e->bytes);
    if (m->refreshRate < 50 || end <= 127) return 0;
    uint32_t prefW = u16le(b + 118), prefH = u16le(b + 120);
    uint32_t frequencyRanges = b[126] >> 2 & 7, rangeLimits = b[126] & 3;
    uint32_t codes = b[127] >> 3, timings = b[127] & 7;
    uint32_t at = 128;
    if (b[126] & 0x20) {
        if (at >= end) return 0;
        uint32_t n = b[at] & 0x1F;
        // The low five bits count the entries, which take three bytes or one by the top bit: 0x85
        // takes 1 + 3 x 5 = 16 bytes and moves the scan to byte 144.
        at += (b[at] & 0x80) ? 1 + 3 * n : 1 + n;
        if (at > end) return 0;
    }
    const bool sized = m->width == prefW && m->height == prefH;
    const Edid2Section ranges = edid2Section(&at, frequencyRanges, 8, end);
    bool anyRange = false, inRange = false;
    for (uint32_t k = 0; k < ranges.records; ++k) {
        const uint8_t* r = b + ranges.at + 8 * k;
        // Rates have ten bits, the low two in byte 4: r[1] of 18 with bits 3-2 set gives 18 x 4 +
        // 3 = 75 Hz.
        uint32_t low = uint32_t{r[0]} << 2 | (r[4] & 3u), high = uint32_t{r[1]} << 2 | (r[4] >> 2 & 3u);
        anyRange = anyRange || low || high;
        inRange = inRange || (low <= m->refreshRate && m->refreshRate <= high);
    }
    // A range with a nonzero limit settles the question; the sections after it are not consulted.
    if (anyRange) return sized && inRange;
    if (!ranges.whole) return 0;
    if (!edid2Section(&at, rangeLimits, 27, end).whole) return 0;
    const Edid2Section codeList = edid2Section(&at, codes, 4, end);
    bool anyRate = false;
    // A code list that overruns hides where the detailed timings start, though its own records
    // inside the block are still tried at the end.
    if (codeList.whole) {
        const Edid2Section detailed = edid2Section(&at, timings, 18, end);
        for (uint32_t i = 0; i < detailed.records; ++i) {
            const uint8_t* d = b + detailed.at + 18 * i;
            uint64_t product = uint64_t(prefW + ((d[4] & 0xFu) << 8 | d[3])) * (prefH + ((d[7] & 0xFu) << 8 | d[6]));
            if (product == 0) continue;
            // Rounded down, unlike rateOf: 59.94 Hz counts as 59 here.
            uint32_t rate = static_cast<uint32_t>(uint64_t{u16le(d)} * 10000 / product);
            anyRate = anyRate || rate != 0;
            if (sized && rate != 0 && rate == m->refreshRate) return 1;
        }
    }
    // Detailed timings with a usable rate outrank the codes.
    if (anyRate) return 0;
    for (uint32_t i = 0; i < codeList.records; ++i)
        if (sized && b[codeList.at + 4 * i + 3] == m->refreshRate) return 1;
    return 0;
}

// Zero ids are what VslGetDisplayEdid reads as not identified, so a display that keeps failing
// raises kRecomputeLimits once.
void clearIdentity(VslDisplayRecord* d) {
    d->flags &= ~(dspflag::kEdidParsed | dspflag::kEdidFixed);
    d->monitor.ManufacturerId = 0;
    d->monitor.ProductCode = 0;
}

}  // namespace

uint32_t VslParseMonitorInfo(const Hvsl* h, const EdidRecord* e, VslMonitorInfo* out) {
    *out = VslMonitorInfo{};
    const uint8_t* b = e->bytes;
    bool named = false;
    if (isVersion1(e->version)) {
        out->ManufacturerId = uint32_t{b[9]} << 8 | b[8];
        out->ProductCode = uint32_t{b[11]} << 8 | b[10];
        out->EdidVersion = e->version;
        for (uint32_t at : kDescriptors) {
            const uint8_t* d = b + at;
            if (!isDisplayDescriptor(d)) continue;
            if (d[3] == 0xFD) {
                // Revision 4 reaches rates above 255 through byte 4: per
                // pair (vertical bits 1-0, horizontal bits 3-2), 10 adds 255
                // to the maximum and 11 to both; revision 3 keeps it zero.
                const uint32_t offsets = e->version >= 0x104 ? d[4] : 0;
                const uint32_t vertical = offsets & 3, horizontal = offsets >> 2 & 3;
                // With offsets 0x2 and d[6] 33 the maximum is 33 + 255 = 288 Hz, and the minimum
                // stays as read.
                out->MinVerticalRate = d[5] + (vertical == 3 ? 255u : 0u);
                out->MaxVerticalRate = d[6] + (vertical >= 2 ? 255u : 0u);
                out->MinHorizontalRate = d[7] + (horizontal == 3 ? 255u : 0u);
                out->MaxHorizontalRate = d[8] + (horizontal >= 2 ? 255u : 0u);
                // A range with a maximum below its minimum stays unmarked, and mode checks then
                // make no decision from it.
                if (out->MaxVerticalRate >= out->MinVerticalRate && out->MaxHorizontalRate >= out->MinHorizontalRate)
                    out->MonitorFlags |= kMonitorRangeValid;
                // The byte counts in 10 MHz, the summary in 10 kHz: 14 becomes 14000 for 140 MHz.
                // 0xFF leaves the limit at 0, meaning none.
                if (d[9] != 0xFF) out->MaxPixelClock = d[9] * 1000u;
            } else if (d[3] == 0xFC) {
                uint32_t n = 0;
                while (n < 13 && d[5 + n] != 0x0A) {
                    out->MonitorName[n] = static_cast<char>(d[5 + n]);
                    ++n;
                }
                out->MonitorName[n] = '\0';
                named = true;
            }
        }
    } else if (e->version == 0x200) {
        out->ManufacturerId = uint32_t{b[2]} << 8 | b[1];
        out->ProductCode = uint32_t{b[4]} << 8 | b[3];
        out->EdidVersion = e->version;
    } else {
        return 0;
    }
    if (!named) std::memcpy(out->MonitorName, kDefaultName, sizeof(kDefaultName));
    VslApplyMonitorFixes(h, out);
    return 1;
}

void VslApplyMonitorFixes(const Hvsl* h, VslMonitorInfo* info) {
    for (const FixRow& r : kMonitorFixTable) {
        if (r.manufacturer == info->ManufacturerId && r.product == info->ProductCode) {
            info->MonitorFlags |= r.flags;
            break;
        }
    }
    // Installer rows cannot claim a valid range.
    for (uint32_t i = 0; i < sizeof(h->manufacturerFix) / sizeof(FixRow); ++i) {
        FixRow r;
        std::memcpy(&r, h->manufacturerFix + i * sizeof(FixRow), sizeof(r));
        if (r.manufacturer == info->ManufacturerId && r.product == info->ProductCode) {
            info->MonitorFlags |= r.flags & ~kMonitorRangeValid;
            break;
        }
    }
}

// Makes up a block from the display's largestMode and has it written into the record's own edid.
// The display must be selected, and its type needs its own rule switched on; otherwise the result
// is 0.
uint32_t VslGetSubstituteEdid(Hvsl* h, uint32_t index) {
    if (index >= h->displayCount || !(h->selectedMask >> index & 1)) return 0;
    VslDisplayRecord& d = h->displays[index];
    uint32_t type = d.object->DisplayType & dtype::kAll;
    const VslModeRecord* mode = &d.largestMode;
    if (type == dtype::kLcd && (h->rules2 & vslrule::kLcdFakeEdid2)) return VslMakeLcdEdid(h, &d, mode, &d.edid);
    if (type == dtype::kTv && (h->rules2 & vslrule::kTvFakeEdid2)) return VslMakeTvEdid(h, &d, mode, &d.edid);
    if (type == dtype::kCv && (h->rules3 & vslrule::kCvFakeEdid3)) return VslMakeCvEdid(h, &d, mode, &d.edid);
    return 0;
}

uint32_t VslGetDisplayEdid(Hvsl* h, uint32_t, uint32_t index, uint8_t* buffer, uint32_t count) {
    if (h == nullptr || index >= h->displayCount || count > sizeof(EdidRecord::bytes)) return 0;
    VslDisplayRecord& d = h->displays[index];
    uint32_t available = 0;
    if (h->stateFlags & vslstate::kNoModeSetYet) {
        available = (d.flags & (dspflag::kEdidParsed | dspflag::kEdidFixed)) ? 1 : VslGetSubstituteEdid(h, index);
    } else {
        // Saved before clearIdentity or the new summary overwrites them; a change of identity is
        // judged against these.
        uint32_t oldId = d.monitor.ManufacturerId, oldProduct = d.monitor.ProductCode;
        bool fixed = d.object->DisplayProperties & dprop::kFixedEdid;
        bool identified = oldId != 0 || oldProduct != 0;
        VslMonitorInfo info{};
        if (VslReadDisplayEdid(h, &d, &d.edid) == 0) {
            clearIdentity(&d);
            if (identified && !fixed) h->stateFlags |= vslstate::kRecomputeLimits;
            available = VslGetSubstituteEdid(h, index);
        } else if (VslParseMonitorInfo(h, &d.edid, &info) == 0) {
            // The display did answer, so no substitute is made for a block that cannot be parsed,
            // and the call returns 0.
            clearIdentity(&d);
            if (identified && !fixed) h->stateFlags |= vslstate::kRecomputeLimits;
        } else {
            d.flags |= fixed ? dspflag::kEdidFixed : dspflag::kEdidParsed;
            if (info.ManufacturerId != oldId || info.ProductCode != oldProduct) {
                d.monitor = info;
                if (d.flags & dspflag::kEdidParsed) h->stateFlags |= vslstate::kRecomputeLimits;
            }
            available = 1;
        }
    }
    // The rule is applied last, so the record and state flags are brought up to date even when the
    // block is withheld.
    if ((h->rules3 & vslrule::kNoEdidToOs3) || !available) return 0;
    if (buffer && count) std::memcpy(buffer, d.edid.bytes, count);
    return 1;
}

uint32_t VslGetEdidSupportBits(Hvsl* h, const VslModeRecord* mode, const VslDisplayRecord* d) {
    uint32_t type = d->object->DisplayType;
    if ((type & (dtype::kDfp | dtype::kDfpx)) || ((type & dtype::kLcd) && (type & kLcdUsesEdid))) {
        uint32_t bits = VslIsModeInEdid(h, &d->edid, &d->monitor, type, mode) ? edidsupport::kListed : 0;
        if (d->monitor.MonitorFlags & kMonitorRangeValid) bits |= edidsupport::kRangeValid;
        return bits;
    }
    if ((type & dtype::kCv) && d->adapterFeature) return edidsupport::kAdapterFeature;
    return 0;
}

uint32_t VslIsModeInEdid(Hvsl* h, const EdidRecord* edid, const VslMonitorInfo* info, uint32_t type,
                         const VslModeRecord* mode) {
    if (isVersion1(edid->version)) return isModeInEdid1(h, edid, info, type, mode);
    if (edid->version == 0x200) return isModeInEdid2(edid, mode);
    return 0;
}

uint32_t VslCheckModeAgainstMonitorRange(Hvsl* h, uint32_t type, const VslMonitorInfo* info,
                                         const VslModeRecord* mode) {
    VslCrtcTiming t{};
    // kNoDecision sends isModeInEdid1 back to comparing the entry's rate. A horizontal frequency
    // out of range ends here too, not as kOutside. The limits are in kHz and are passed on in Hz.
    if ((h->rules1 & vslrule::kDisableMonitorRangeLimit1) || !(info->MonitorFlags & kMonitorRangeValid) ||
        !VslCheckHorizontalFrequency(h, type, info->MinHorizontalRate * 1000, info->MaxHorizontalRate * 1000, mode) ||
        !VslLookupModeTiming(h, type, mode, &t, 1))
        return monitorrange::kNoDecision;
    if (mode->refreshRate < info->MinVerticalRate || mode->refreshRate > info->MaxVerticalRate)
        return monitorrange::kOutside;
    uint32_t limit = info->MaxPixelClock;
    // Two percent of slack: a limit of 14000 accepts clocks up to 14280. A limit of 0 means the
    // monitor gave none.
    if (limit == 0 || t.pixelClock <= limit + limit / 50 || (h->rules3 & vslrule::kDoNotUseEdidMaxPixelClock3))
        return monitorrange::kWithin;
    return monitorrange::kOutside;
}

uint32_t VslCheckHorizontalFrequency(Hvsl* h, uint32_t type, uint32_t lower, uint32_t upper,
                                     const VslModeRecord* mode) {
    VslCrtcTiming t{};
    // Equal limits, such as two zeros, say nothing, and a mode without a timing cannot be judged;
    // both pass.
    if (lower == upper || !VslLookupModeTiming(h, type, mode, &t, 1)) return 1;
    uint64_t lines = (uint64_t{t.vTotal} + 1) * mode->refreshRate;
    // The slack is 0.25 percent, at most 500 Hz. With vTotal 805 at 60 Hz, lines is 48360 and the
    // slack 120, so an upper limit of 48000 refuses the mode, as 48240 is above it.
    uint64_t tolerance = lines / 400 < 500 ? lines / 400 : 500;
    if (lower != 0 && lines + tolerance < lower) return 0;
    if (upper != 0 && upper < lines - tolerance) return 0;
    return 1;
}

// Writes up to count rows to out, and to modes when given, in descriptor order. The result says
// whether there was one, not how many.
uint32_t VslGetEdidDetailedTimings(const EdidRecord* e, const VslMonitorInfo* info, const VslModeRecord* filter,
                                   VslModeTimingRecord* out, VslModeRecord* modes, uint32_t count) {
    if ((info && (info->MonitorFlags & kNoDetailedTimings)) || !isVersion1(e->version)) return 0;
    uint32_t produced = 0;
    for (uint32_t at : kDescriptors) {
        if (produced >= count) break;
        const uint8_t* d = e->bytes + at;
        if (isDisplayDescriptor(d)) continue;
        bool allEqual = true;
        for (uint32_t i = 1; i < 18 && allEqual; ++i) allEqual = d[i] == d[0];
        Detailed t = detailedOf(d);
        // Eighteen equal bytes are filler, and sizes under 320 x 200 are not taken as modes.
        if (allEqual || t.hActive < 320 || t.vActive < 200) continue;
        if (filter && (t.hActive != filter->width || t.vActive != filter->height)) continue;
        uint64_t product = uint64_t(t.hActive + t.hBlank) * (t.vActive + t.vBlank);
        if (product == 0) continue;
        uint32_t refresh = rateOf(t.clock, product);
        if (filter && filter->refreshRate != 0 && refresh != filter->refreshRate) continue;
        VslCrtcTiming c{};
        uint8_t f = d[17];
        if (f & 0x80) c.flags |= timing::kInterlaced;
        // The polarity bits are read for separate digital sync alone: 0x1E is positive for both,
        // 0x18 negative for both.
        if ((f & 0x18) == 0x18) {
            if (!(f & 0x2)) c.flags |= timing::kNegativeHSync;
            if (!(f & 0x4)) c.flags |= timing::kNegativeVSync;
        } else {
            c.flags |= timing::kNoPolarity;
        }
        // Byte 11 holds the top two bits of four values. For 1280 x 1024 with d[8] 48, d[10] 0x13
        // and d[11] 0, sync starts at 1328 and 1025 and is 3 lines high.
        uint32_t hOffset = d[8] | (d[11] >> 6 & 3u) << 8, hWidth = d[9] | (d[11] >> 4 & 3u) << 8;
        uint32_t vOffset = (d[10] >> 4) | (d[11] >> 2 & 3u) << 4, vWidth = (d[10] & 0xFu) | (d[11] & 3u) << 4;
        c.hTotal = static_cast<uint16_t>(t.hActive + t.hBlank);
        c.hActive = static_cast<uint16_t>(t.hActive);
        c.hSyncStart = static_cast<uint16_t>(t.hActive + hOffset);
        c.hSyncWidth = static_cast<uint16_t>(hWidth);
        c.vTotal = static_cast<uint16_t>(t.vActive + t.vBlank);
        c.vActive = static_cast<uint16_t>(t.vActive);
        c.vSyncStart = static_cast<uint16_t>(t.vActive + vOffset);
        c.vSyncWidth = static_cast<uint16_t>(vWidth);
        c.pixelClock = static_cast<uint16_t>(t.clock);
        c.left = c.right = d[15];
        c.top = c.bottom = d[16];
        out[produced].timing = c;
        out[produced].mode = VslModeRecord{0, t.hActive, t.vActive, 0, refresh};
        if (modes) modes[produced] = out[produced].mode;
        ++produced;
    }
    return produced != 0;
}

uint32_t VslIsEdidStandardMode(const Hvsl*, const EdidRecord* e, const VslModeRecord* m) {
    const uint8_t* b = e->bytes;
    uint32_t established = uint32_t{b[36]} << 8 | b[35];
    for (uint32_t bit = 0; bit < 16; ++bit) {
        const EstablishedRow& r = kEstablishedTimingTable[bit];
        if ((established >> bit & 1) && r.width == m->width && r.height == m->height && r.refresh == m->refreshRate)
            return 1;
    }
    // The version comes from the block's own bytes here; it decides what aspect code 0 means.
    uint32_t version = uint32_t{b[18]} << 8 | b[19];
    for (uint32_t i = 0; i < kStandardCount; ++i) {
        Size s;
        if (standardTiming(b[kStandardTimings + 2 * i], b[kStandardTimings + 2 * i + 1], version, &s) &&
            s.width == m->width && s.height == m->height && s.refresh == m->refreshRate)
            return 1;
    }
    return 0;
}

uint32_t VslLookupModeTiming(Hvsl* h, uint32_t type, const VslModeRecord* mode, VslCrtcTiming* out, uint32_t strict) {
    if (mode->width == 0 || mode->height == 0) return 0;
    if (VslGetDisplayTiming(h, type, mode, out, strict)) return 1;
    // Controller 0 answers for modes that VslGetDisplayTiming has no timing for, whichever
    // controller will show them.
    if (h->controllerCount == 0) return 0;
    const VslControllerRecord& c = h->controllers[0];
    if (!(c.ops->OperationMask & opmask::kGetModeTiming) || c.ops->GetModeTiming == nullptr) return 0;
    return c.ops->GetModeTiming(c.handle, mode, out) ? 1 : 0;
}

uint32_t VslDisplaySupportsMode(Hvsl* h, VslDisplayRecord* d, const VslModeRecord* m, uint32_t controller) {
    const VslDisplayObject* o = d->object;
    uint32_t type = o->DisplayType;
    if (m->flags & (modeflag::kLargeDesktop | modeflag::kVirtualDesktop)) return 0;
    if (type & (dtype::kDfp | dtype::kDfpx)) {
        // Single-link digital outputs: nothing above 75 Hz, and the widest modes only at reduced rates.
        if (m->refreshRate > 75) return 0;
        if (m->width > 1600 && m->refreshRate >= 60) return 0;
        if (m->width == 1600 && !(m->height == 1200 && m->refreshRate <= 60)) return 0;
    }
    if (d->restrictedLength && VslIsModeInList(h, m, d->restricted, d->restrictedLength, 1)) return 0;
    VslCrtcTiming t{};
    // Looked up first because IsModeSupportedEx takes the timing; a missing timing is refused
    // after the object has answered.
    uint32_t timed = VslLookupModeTiming(h, type, m, &t, 0);
    uint32_t accepted = ((o->DisplayOperationMask & dispop::kModeSupportedEx) && o->IsModeSupportedEx)
                            ? o->IsModeSupportedEx(d->context, m, &t, controller)
                            : (o->IsModeSupported ? o->IsModeSupported(d->context, m, controller) : 0);
    if (!accepted || !timed) return 0;
    uint32_t result = 1;
    // Such a mode needs a second timing, from the object or the registry. Failing that gives 0,
    // yet the sizes below still grow.
    if (m->flags & modeflag::kDisplayObject) {
        VslCrtcTiming second{};
        uint32_t got = ((o->DisplayOperationMask & dispop::kDisplayModeTiming) && o->GetDisplayModeTiming)
                           ? o->GetDisplayModeTiming(d->context, m, &second)
                           : VslGetRegistryTiming(h, type, m, &second);
        if (!got) result = 0;
    }
    // Width and height grow separately: 1600 x 900 and 1280 x 1024 together leave 1600 x 1024. For
    // a panel, a mode at least as wide or high also sets the rate, even downwards: 1024 x 768 at
    // 75 followed by 1280 x 1024 at 60 leaves 60.
    VslModeRecord& big = d->largestMode;
    bool panel = type & kDigitalTypes;
    if (m->refreshRate > big.refreshRate) big.refreshRate = m->refreshRate;
    if (m->width >= big.width) {
        big.width = m->width;
        if (panel) big.refreshRate = m->refreshRate;
    }
    if (m->height >= big.height) {
        big.height = m->height;
        if (panel) big.refreshRate = m->refreshRate;
    }
    return result;
}

}  // namespace hlxqm
