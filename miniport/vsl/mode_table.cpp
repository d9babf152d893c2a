// The mode table: built once from the controller object, the display
// objects, the identification blocks and the registry's mode lists; kept
// sorted from the largest mode down so a mode is never listed twice.
#include "miniport/vsl/mode_table.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "miniport/vsl/context.h"
#include "miniport/vsl/display_mapping.h"
#include "miniport/vsl/edid.h"
#include "miniport/vsl/mode_set.h"

namespace hlxqm {

namespace {

// Room for 320 / 8 = 40 entries, counted over a list's base value and its numbered continuations
// together.
constexpr uint32_t kListBytes = 320;
constexpr uint32_t kEntryBytes = 8;
constexpr uint32_t kDisplayModeCapacity = 25;
constexpr uint32_t kNativeTimings = 4;
constexpr uint32_t kAllDepths[] = {8, 16, 24, 32};
constexpr uint32_t kDtmValueBytes = 68;
constexpr uint32_t kTimingCacheSlots = 16;
// A bound on one controller's list, far above any object's table at every
// depth, so an object that never ends its list cannot hold the build.
constexpr uint32_t kEnumerationLimit = 0x10000;

// The registry lists a build consults.
enum ListKind : uint32_t { kRestricted, kDx, kNonStandard, kLargeDesktop, kVirtualDesktop, kViewOnly, kListCount };
struct ListSource {
    const char* bcdName;
    const char* plainName;  // read when the packed-decimal list is empty
};
// Indexed by ListKind, so the rows must stay in the order of the enum.
constexpr ListSource kListSources[kListCount] = {
    {"VSLRestrictedModesBCD", "VSLRestrictedModes"},
    {"VSLDXModesBCD", "VSLDXModes"},
    {"VSLNonStandardModesBCD", "VSLNonStandardModes"},
    {"VSLLargeDesktopModesBCD", nullptr},
    {"VSLVirtualDesktopModesBCD", nullptr},
    {"VSLViewOnlyModesBCD", nullptr},
};

// One registry list as read: `length` counts the bytes in use, and `bcd` tells which of the two
// field encodings they hold.
struct ModeList {
    uint8_t bytes[kListBytes];
    uint32_t length;
    uint32_t bcd;
};
struct BuildLists {
    ModeList list[kListCount];
    // Indexed like fieldOf: width, height, depth, refresh. A zero means that field has no bound on
    // that side.
    uint32_t minBound[4], maxBound[4];
};

// Four decimal digits, one per nibble, high nibble first: the bytes 0x19 0x20 give 1 * 1000 + 9 *
// 100 + 2 * 10 + 0 = 1920.
uint32_t bcdField(const uint8_t* b) {
    return (b[0] >> 4) * 1000u + (b[0] & 0xFu) * 100u + (b[1] >> 4) * 10u + (b[1] & 0xFu);
}
// Entry `i` of a list: {width, height, depth, refresh}; false at the end of the list.
bool listEntry(const uint8_t* list, uint32_t bytes, uint32_t bcd, uint32_t i, uint32_t out[4]) {
    // A trailing piece shorter than eight bytes is not an entry; it ends the list.
    if ((i + 1) * kEntryBytes > bytes) return false;
    const uint8_t* e = list + i * kEntryBytes;
    // Fields that are not packed decimal are little-endian words: 0x80 0x07 gives 0x0780 = 1920.
    for (uint32_t f = 0; f < 4; ++f) out[f] = bcd ? bcdField(e + 2 * f) : uint32_t{e[2 * f]} | uint32_t{e[2 * f + 1]} << 8;
    // An entry of four zeros also ends the list, even with more bytes behind it. It could not
    // serve as an entry, since to VslIsModeInList a zero field fits every value and such an entry
    // would match every mode.
    return out[0] || out[1] || out[2] || out[3];
}
// The field order here is the one of list entries, of the bounds and of the sort; changing it
// changes all three.
uint32_t fieldOf(const VslModeRecord& m, uint32_t f) {
    const uint32_t fields[4] = {m.width, m.height, m.bitsPerPixel, m.refreshRate};
    return fields[f];
}
bool isIn(const Hvsl* h, const VslModeRecord& m, const ModeList& l) {
    return l.length && VslIsModeInList(h, &m, l.bytes, l.length, l.bcd);
}

// Both ends are inclusive and each field is tested by itself. controllerModes is the one caller,
// so modes from the display objects, the identification blocks and the registry lists are not held
// to these bounds.
bool withinBounds(const VslModeRecord& m, const BuildLists& b) {
    for (uint32_t f = 0; f < 4; ++f) {
        if (b.minBound[f] && b.minBound[f] > fieldOf(m, f)) return false;
        if (b.maxBound[f] && b.maxBound[f] < fieldOf(m, f)) return false;
    }
    return true;
}

void readBound(Hvsl* h, const char* name, uint32_t out[4]) {
    uint8_t value[kEntryBytes] = {};
    uint32_t size = sizeof(value);
    // A missing value, or one that is not exactly eight bytes, leaves `out` at the caller's zeros,
    // which means unbounded.
    if (ReadRegistryValue(h->device, name, value, &size) != 1 || size != kEntryBytes) return;
    for (uint32_t f = 0; f < 4; ++f) out[f] = bcdField(value + 2 * f);
}

// Width decides first, then height, depth and refresh rate. Flags take no part, so two modes that
// differ only in flags count as the same table entry.
int compareModes(const VslModeRecord& a, const VslModeRecord& b) {
    for (uint32_t f = 0; f < 4; ++f)
        if (fieldOf(a, f) != fieldOf(b, f)) return fieldOf(a, f) < fieldOf(b, f) ? -1 : 1;
    return 0;
}

// The writable view of the table. On an instance that borrows a table this is the owner's memory,
// so a write through it is seen by both.
VslModeTableEntry* entries(Hvsl* h) { return h->modeTable ? h->modeTable : h->modeStorage; }

// The fraction counts only when the whole parts are equal: 4.1 is above 3.9 although its fraction
// is smaller.
bool fixedAbove(const HcuFixed& a, const HcuFixed& b) {
    return a.whole != b.whole ? a.whole > b.whole : a.parts > b.parts;
}

// A mode that came with a timing is weighed with it: its clock and line,
// not the built-in table's, load the memory.
bool withinBandwidth(Hvsl* h, uint32_t controller, const VslModeRecord& m, const VslCrtcTiming* timing) {
    if (m.flags & (modeflag::kLargeDesktop | modeflag::kVirtualDesktop)) return true;
    const VslControllerRecord& c = h->controllers[controller];
    const VslControllerObject* o = c.ops;
    if (!(VslControllerCaps(c) & ctlcaps::kModeTableBandwidth) || !(o->OperationMask & opmask::kBandwidth))
        return true;
    // A mode the object cannot weigh has no figure to fit: it is not admitted.
    HcuFixed need{};
    if (!VslModeBandwidth(c, m, timing, &need)) return false;
    // A mode that needs exactly the available bandwidth still fits.
    return !fixedAbove(need, o->AvailableBandwidth);
}

// The display timing list the controller's `ValidateMode` walks, holding
// one timing: the first entry, so the walk sees it before an empty entry
// ends it. Null without a timing.
const HcuDisplayTimingEntry* validationList(const VslCrtcTiming* timing, uint32_t displayTypes,
                                            HcuDisplayTimingEntry (&list)[kHcuDisplayTimingEntries]) {
    // The result points into the caller's array, which must therefore stay alive until
    // ValidateMode has returned.
    if (timing == nullptr) return nullptr;
    for (HcuDisplayTimingEntry& e : list) e = HcuDisplayTimingEntry{};
    list[0].displayTypes = displayTypes;
    list[0].timing = *timing;
    return list;
}

// Flag 0x8 stays only on sizes whose aspect is neither 4:3 nor a known exception.
uint32_t oddAspect(const VslModeRecord& m) {
    if (m.width > 1600 && m.height > 1200) return 0;
    if ((m.width == 1152 && m.height == 864) || (m.width == 1280 && m.height == 1024)) return 0;
    if (m.height == m.width / 4 * 3 || (m.flags & modeflag::kWide)) return 0;
    return modeflag::kOddAspect;
}

// Admits one mode at one depth for one controller. The filters run before the lookup, so a mode
// refused for this controller neither enters the table nor gains this controller's bit, while bits
// set earlier by other controllers stay.
void addControllerMode(Hvsl* h, const VslModeRecord& mode, const VslCrtcTiming* timing, uint32_t controller,
                       const BuildLists& lists) {
    if (mode.bitsPerPixel == 8 && (h->rules3 & vslrule::kRestrictAll8bpp3)) return;
    // Widened to 64 bits before multiplying, so a huge registry size cannot wrap around and pass
    // as small. Depths round up to whole bytes: 15 bits take 2, and 1920x1080 at 32 bits takes 4 *
    // 1080 * 1920 = 8294400 bytes.
    uint64_t bytes = uint64_t{(mode.bitsPerPixel + 7) / 8} * mode.height * mode.width;
    if (bytes > h->frameBufferSize) return;
    if (!withinBandwidth(h, controller, mode, timing)) return;
    if (isIn(h, mode, lists.list[kRestricted])) return;
    uint32_t at = 0;
    VslModeTableEntry* table = entries(h);
    // On a miss `at` is the place where the mode belongs, which the insertion below relies on to
    // keep the table sorted.
    if (!VslFindMode(h, &mode, &at)) {
        if (h->modeCount >= kModeTableCapacity) return;
        VslModeTableEntry e{};
        e.Mode = mode;
        if (mode.width < 640 || mode.height < 480 || isIn(h, mode, lists.list[kDx])) e.Mode.flags |= modeflag::kRestricted;
        e.Mode.flags |= modeflag::kOddAspect;
        if (!oddAspect(e.Mode)) e.Mode.flags &= ~modeflag::kOddAspect;
        // The smaller modes move one place down to open the gap. The capacity test above
        // guarantees room for the last of them.
        std::memmove(&table[at + 1], &table[at], (h->modeCount - at) * sizeof(VslModeTableEntry));
        table[at] = e;
        ++h->modeCount;
    }
    VslModeTableEntry& e = table[at];
    // The entry's own flags decide here, not those of the mode passed in: whichever source listed
    // the mode first has set them. A large-desktop entry is marked for controller 0 alone, and
    // other controllers' calls leave its mask as it is.
    if (e.Mode.flags & modeflag::kLargeDesktop) {
        if (controller == 0) e.ControllerMask |= 1;
    } else {
        e.ControllerMask |= 1u << controller;
    }
}

// `displayTypes`: the display type the timing was made for (a registry
// timing is a CRT's).
void addModeAllDepths(Hvsl* h, const VslModeRecord& mode, const VslCrtcTiming* timing, uint32_t displayTypes,
                      const BuildLists& lists) {
    if (mode.width == 0 || mode.height == 0 || mode.refreshRate == 0) return;
    // Once one controller added a depth variant, every variant a later
    // controller accepts in this call needs its displays confirmed as well.
    bool added = false;
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        const VslControllerRecord& r = h->controllers[c];
        if (!(r.ops->OperationMask2 & opmask2::kValidateMode) || r.ops->ValidateMode == nullptr) continue;
        for (uint32_t depth : kAllDepths) {
            // A mode with a fixed depth needs a single pass, made at the first loop value with the
            // mode's own depth.
            if (mode.bitsPerPixel && depth != kAllDepths[0]) break;
            VslModeRecord m = mode;
            if (!mode.bitsPerPixel) m.bitsPerPixel = depth;
            HcuDisplayTimingEntry list[kHcuDisplayTimingEntries];
            if (!r.ops->ValidateMode(r.handle, c, &m, validationList(timing, displayTypes, list))) continue;
            uint32_t at = 0;
            // Must be asked before the add; afterwards a new entry and an old one look the same.
            bool absent = !VslFindMode(h, &m, &at);
            addControllerMode(h, m, timing, c, lists);
            // The add may have refused the mode, so it is looked up again; an insertion also makes
            // the earlier index unreliable.
            if (!VslFindMode(h, &m, &at)) continue;
            added = added || absent;
            if (added || (m.flags & modeflag::kLargeDesktop)) entries(h)[at].TimingFlags |= timingflag::kConfirmPerDisplay;
        }
    }
}

VslModeRecord modeOfEntry(const uint32_t f[4], uint32_t flags) { return {flags, f[0], f[1], f[2], f[3]}; }

void addListModes(Hvsl* h, const ModeList& l, uint32_t flags, const BuildLists& lists, bool* taken) {
    uint32_t f[4];
    for (uint32_t i = 0; h->modeCount < kModeTableCapacity && listEntry(l.bytes, l.length, l.bcd, i, f); ++i) {
        addModeAllDepths(h, modeOfEntry(f, flags), nullptr, 0, lists);
        // Tells that the list held an entry while the table had room, whether or not a controller
        // accepted it.
        if (taken) *taken = true;
    }
}

// Once the table is full no entry is added, but a controller's list is
// still walked to its end: the controllers of one object list the same
// modes, and a second controller that stopped at a full table would be
// marked on none of them and could show nothing.
void controllerModes(Hvsl* h, const BuildLists& lists) {
    for (uint32_t c = 0; c < h->controllerCount; ++c) {
        const VslControllerRecord& r = h->controllers[c];
        if (r.ops->EnumerateModes == nullptr) continue;
        // Declared outside the loop, so each call gets the record as the previous call left it.
        // The second argument is true on the first call alone and marks the start of a walk.
        VslModeRecord m{};
        for (uint32_t i = 0; i < kEnumerationLimit && r.ops->EnumerateModes(r.handle, i == 0, &m); ++i) {
            uint32_t at = 0;
            if (h->modeCount >= kModeTableCapacity && !VslFindMode(h, &m, &at)) continue;
            // A controller's mode flagged as timed gets in only if the non-standard list names it.
            if ((m.flags & modeflag::kTimed) && !isIn(h, m, lists.list[kNonStandard])) continue;
            if (!withinBounds(m, lists)) continue;
            addControllerMode(h, m, nullptr, c, lists);
        }
    }
}

void displayObjectModes(Hvsl* h, const BuildLists& lists) {
    for (uint32_t i = 0; i < h->displayCount; ++i) {
        const VslDisplayRecord& d = h->displays[i];
        const VslDisplayObject* o = d.object;
        if (!(o->DisplayOperationMask & dispop::kDisplayModes) || o->GetDisplayModes == nullptr) continue;
        VslModeRecord modes[kDisplayModeCapacity] = {};
        uint32_t n = o->GetDisplayModes(d.context, modes, kDisplayModeCapacity);
        // The returned count is checked against the array's size as well, so an object that
        // reports more modes than it was given room for cannot cause a read past the end.
        for (uint32_t k = 0; k < n && k < kDisplayModeCapacity && h->modeCount < kModeTableCapacity; ++k) {
            VslModeRecord m = modes[k];
            if (m.width == 0 || m.height == 0) continue;
            if (!(o->DisplayOperationMask & dispop::kDisplayModeTiming) || o->GetDisplayModeTiming == nullptr) continue;
            VslCrtcTiming t{};
            if (!o->GetDisplayModeTiming(d.context, &m, &t)) continue;
            m.flags |= modeflag::kDisplayObject | modeflag::kTimed;
            // Cross-multiplied to avoid division: 1024x768 gives 3072 on both sides, while
            // 1280x1024 gives 3840 against 4096 and is marked. oddAspect treats a marked mode as a
            // known shape.
            if (m.width * 3 != m.height * 4) m.flags |= modeflag::kWide;
            if (m.refreshRate != 60) m.flags |= modeflag::kDisplayNot60;
            addModeAllDepths(h, m, &t, o->DisplayType, lists);
        }
    }
}

// Here the non-standard list is a source of modes, where controllerModes uses it as a filter. An
// entry without a valid CRT timing in the registry adds nothing, and a zero width, height or
// refresh rate is dropped by addModeAllDepths.
void nonStandardModes(Hvsl* h, const BuildLists& lists) {
    const ModeList& l = lists.list[kNonStandard];
    uint32_t f[4];
    for (uint32_t i = 0; h->modeCount < kModeTableCapacity && listEntry(l.bytes, l.length, l.bcd, i, f); ++i) {
        VslModeRecord m = modeOfEntry(f, 0);
        if (m.width * 3 != m.height * 4) m.flags |= modeflag::kWide;
        VslCrtcTiming t{};
        if (!VslReadDtmTiming(h, "DTMCRTBCD", &m, &t)) continue;
        m.flags |= modeflag::kTimed;
        addModeAllDepths(h, m, &t, dtype::kCrt, lists);
    }
}

void nativeModes(Hvsl* h, const BuildLists& lists) {
    if (!(h->rules2 & vslrule::kAddNativeModes2)) return;
    for (uint32_t i = 0; i < h->displayCount && h->modeCount < kModeTableCapacity; ++i) {
        const VslDisplayRecord& d = h->displays[i];
        if (!(d.flags & dspflag::kEdidParsed)) continue;
        VslModeTimingRecord timings[kNativeTimings] = {};
        if (!VslGetEdidDetailedTimings(&d.edid, &d.monitor, nullptr, timings, nullptr, kNativeTimings)) continue;
        // The array starts zeroed, so slots the parser did not fill have no size and are skipped.
        for (const VslModeTimingRecord& t : timings)
            if (t.mode.width && t.mode.height) addModeAllDepths(h, t.mode, &t.timing, d.object->DisplayType, lists);
    }
}

// Marks entries that are already in the table and adds none, so it has to run after the passes
// that add modes. Apart from a zero depth, which stands for the four depths, the fields must match
// exactly: a zero refresh rate is no wildcard here, unlike in VslIsModeInList.
void viewOnlyModes(Hvsl* h, const ModeList& l) {
    uint32_t f[4];
    for (uint32_t i = 0; listEntry(l.bytes, l.length, l.bcd, i, f); ++i) {
        for (uint32_t depth : kAllDepths) {
            VslModeRecord m = modeOfEntry(f, 0);
            if (f[2] && depth != kAllDepths[0]) break;
            if (!f[2]) m.bitsPerPixel = depth;
            uint32_t at = 0;
            if (VslFindMode(h, &m, &at)) entries(h)[at].TimingFlags |= timingflag::kViewOnly;
        }
    }
}

// The 16-bit ones'-complement of the ones'-complement sum of the timing's words.
uint16_t timingChecksum(const VslCrtcTiming& t) {
    // Sixteen words are 32 bytes, the size the timing record must have for this copy and for the
    // one in VslReadDtmTiming.
    uint16_t words[16];
    std::memcpy(words, &t, sizeof(words));
    uint32_t sum = 0;
    for (uint16_t w : words) sum += w;
    sum = (sum & 0xFFFF) + (sum >> 16);
    // The first fold can carry again: 0xEFFFF becomes 0xFFFF + 0xE = 0x1000D, and the second fold
    // brings it to 0xE.
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void fillModeInformation(const VslModeTableEntry& e, uint32_t index, VideoModeInformation* out) {
    struct Colour {
        uint32_t depth, bits[3], masks[3], attributes;
    };
    constexpr Colour kColours[] = {
        {8, {6, 6, 6}, {0, 0, 0}, 0xF},
        {15, {5, 5, 5}, {0x7C00, 0x3E0, 0x1F}, 0x3},
        {16, {5, 6, 5}, {0xF800, 0x7E0, 0x1F}, 0x3},
        {24, {8, 8, 8}, {0xFF0000, 0xFF00, 0xFF}, 0x3},
        {32, {8, 8, 8}, {0xFF0000, 0xFF00, 0xFF}, 0x3},
    };
    constexpr uint32_t kInterlacedAttribute = 0x10;
    constexpr uint32_t kDriverFlags = modeflag::kLargeDesktop | modeflag::kVirtualDesktop | modeflag::kTimingFlag0;
    // Zeroed first, so a depth without a row in the colour table reports zero bits, masks and
    // attributes.
    VideoModeInformation v{};
    v.Length = sizeof(v);
    v.ModeIndex = index;
    v.VisScreenWidth = v.VideoMemoryBitmapWidth = e.Mode.width;
    v.VisScreenHeight = v.VideoMemoryBitmapHeight = e.Mode.height;
    v.NumberOfPlanes = 1;
    v.BitsPerPlane = e.Mode.bitsPerPixel;
    v.Frequency = e.Mode.refreshRate;
    v.XMillimeter = 320;
    v.YMillimeter = 240;
    for (const Colour& c : kColours) {
        if (c.depth != e.Mode.bitsPerPixel) continue;
        v.NumberRedBits = c.bits[0];
        v.NumberGreenBits = c.bits[1];
        v.NumberBlueBits = c.bits[2];
        v.RedMask = c.masks[0];
        v.GreenMask = c.masks[1];
        v.BlueMask = c.masks[2];
        v.AttributeFlags = c.attributes | ((e.Mode.flags & modeflag::kInterlaced) ? kInterlacedAttribute : 0);
        v.DriverSpecificAttributeFlags = e.Mode.flags & kDriverFlags;
    }
    *out = v;
}

}  // namespace

// Joins the value `base` with its continuations `base`1 to `base`9 and returns the bytes used. A
// missing base value does not stop the search, but the first missing continuation does. The pieces
// are joined without padding, so a piece whose length is not a multiple of eight shifts the
// entries of those after it.
uint32_t VslReadModeList(Hvsl* h, const char* base, uint8_t* buffer, uint32_t capacity) {
    uint32_t used = 0;
    uint32_t size = capacity;
    if (ReadRegistryValue(h->device, base, buffer, &size) == 1) used = size;
    for (uint32_t n = 1; n <= 9 && used < capacity; ++n) {
        char name[96];
        std::snprintf(name, sizeof(name), "%s%u", base, n);
        size = capacity - used;
        if (ReadRegistryValue(h->device, name, buffer + used, &size) != 1) break;
        used += size;
    }
    return used;
}

// A zero field in an entry fits any value: {1024, 768, 0, 0} matches 1024x768 at every depth and
// refresh rate.
uint32_t VslIsModeInList(const Hvsl*, const VslModeRecord* mode, const uint8_t* list, uint32_t bytes, uint32_t bcd) {
    uint32_t f[4];
    for (uint32_t i = 0; listEntry(list, bytes, bcd, i, f); ++i) {
        bool match = true;
        for (uint32_t k = 0; k < 4 && match; ++k) match = f[k] == 0 || f[k] == fieldOf(*mode, k);
        if (match) return 1;
    }
    return 0;
}

// On a miss `index` receives the insertion place, which equals the count when the mode is smaller
// than every entry, so it must not be used to read the table. In a table of widths 1920, 1280 and
// 1024, a search for 1152 stops at 1024 and gives 2.
uint32_t VslFindMode(const Hvsl* h, const VslModeRecord* mode, uint32_t* index) {
    const VslModeTableEntry* table = VslModeEntries(h);
    uint32_t count = VslModeCount(h);
    uint32_t i = 0;
    for (; i < count; ++i) {
        int c = compareModes(table[i].Mode, *mode);
        if (c == 0) {
            *index = i;
            return 1;
        }
        // The table descends, so once an entry is smaller than the mode, no later one can match.
        if (c < 0) break;
    }
    *index = i;
    return 0;
}

uint32_t VslModeCount(const Hvsl* h) {
    // The count is read from the owner at each call, so a borrower follows a table that grows or
    // is rebuilt.
    if (h->stateFlags & vslstate::kSharedTable) return h->tableOwner ? h->tableOwner->modeCount : 0;
    return h->modeCount;
}

const VslModeTableEntry* VslModeEntries(const Hvsl* h) { return h->modeTable ? h->modeTable : h->modeStorage; }

// Makes this instance use another one's table. A refusal leaves the instance as it was; on success
// its own modeCount is no longer consulted by VslModeCount.
uint32_t VslSetModeTableShared(Hvsl* h, const void* table, uint32_t displayMask) {
    if (h == nullptr || table == nullptr) return 0;
    const auto* share = static_cast<const VslModeTableShare*>(table);
    const Hvsl* owner = share->owner;
    // Only a table its builder handed out: a borrowed one would make the count a chain.
    if (owner == nullptr || owner == h || &owner->modeShare != share || share->entries == nullptr ||
        (owner->stateFlags & vslstate::kSharedTable))
        return 0;
    h->tableOwner = owner;
    h->modeTable = const_cast<VslModeTableEntry*>(share->entries);
    h->connectedMask = displayMask;
    h->stateFlags |= vslstate::kSharedTable;
    return 1;
}

void VslShareModeTable(Hvsl* h, uint32_t displayMask) {
    if (h->rules1 & vslrule::kDontShareModeTable1) return;
    // The record has to live in the instance: VslSetModeTableShared compares its address with the
    // owner's modeShare and refuses a copy kept elsewhere.
    h->modeShare = VslModeTableShare{h, entries(h)};
    ShareModeTableWithSecondary(h->device, &h->modeShare, displayMask);
}

// The bounds and lists are read first because the passes filter by them. The order of the passes
// matters too: when two sources list the same mode, the earlier one fixes its flags and the later
// one can add just controller bits. Display masks come last, once every entry and its per-display
// confirmation flag are settled.
void VslBuildModeTable(Hvsl* h) {
    // Six lists of 328 bytes and 32 bytes of bounds come to 2000.
    static_assert(sizeof(BuildLists) < 4096, "the lists live on the stack for the build");
    BuildLists lists{};
    readBound(h, "VSLOPTION_MinResBCD", lists.minBound);
    readBound(h, "VSLOPTION_MaxResBCD", lists.maxBound);
    h->modeTable = h->modeStorage;
    h->modeCount = 0;
    for (uint32_t k = 0; k < kListCount; ++k) {
        ModeList& l = lists.list[k];
        l.bcd = 1;
        l.length = VslReadModeList(h, kListSources[k].bcdName, l.bytes, kListBytes);
        if (l.length == 0 && kListSources[k].plainName) {
            l.length = VslReadModeList(h, kListSources[k].plainName, l.bytes, kListBytes);
            // The format must change together with the source, or listEntry would read plain words
            // as decimal digits.
            l.bcd = 0;
        }
    }
    controllerModes(h, lists);
    displayObjectModes(h, lists);
    nonStandardModes(h, lists);
    nativeModes(h, lists);
    constexpr uint32_t kTwoFunctionBoard = 0x1;
    if (!(h->adapter.flags & kTwoFunctionBoard) && !(h->rules3 & vslrule::kDisablePseudoLargeDesktop3)) {
        bool taken = false;
        addListModes(h, lists.list[kLargeDesktop], modeflag::kLargeDesktop, lists, &taken);
        if (taken) h->stateFlags |= vslstate::kLargeDesktopModes;
    }
    addListModes(h, lists.list[kVirtualDesktop], modeflag::kVirtualDesktop, lists, nullptr);
    viewOnlyModes(h, lists.list[kViewOnly]);
    VslComputeModeDisplayMasks(h);
}

// Reads the timing stored for a size and refresh rate and checks it. On failure `mode` and `out`
// stay untouched; on success the mode's kTimingFlag0 follows bit 0 of the timing's flags.
uint32_t VslReadDtmTiming(Hvsl* h, const char* kind, VslModeRecord* mode, VslCrtcTiming* out) {
    char name[96];
    // 1024x768 at 85 with the kind DTMCRTBCD gives VSLDTMCRTBCD1024x768x0x85. The depth place is a
    // fixed 0, so one timing serves every depth.
    std::snprintf(name, sizeof(name), "VSL%s%ux%ux0x%u", kind, mode->width, mode->height, mode->refreshRate);
    uint8_t v[kDtmValueBytes] = {};
    uint32_t size = sizeof(v);
    if (ReadRegistryValue(h->device, name, v, &size) != 1 || size != kDtmValueBytes) return 0;
    uint16_t words[16] = {};
    // Word 0 is stored as a big-endian binary number, unlike the fifteen after it, which are eight
    // decimal digits each in bytes 4 to 63.
    words[0] = static_cast<uint16_t>(v[2] << 8 | v[3]);
    for (uint32_t f = 0; f < 15; ++f) {
        uint32_t number = 0;
        // Each byte adds two decimal digits: 00 00 13 44 gives 13 * 100 + 44 = 1344. Eight digits
        // fit in 32 bits; the store below keeps the low 16.
        for (uint32_t b = 0; b < 4; ++b) number = number * 100 + (v[4 + 4 * f + b] >> 4) * 10 + (v[4 + 4 * f + b] & 0xF);
        words[f + 1] = static_cast<uint16_t>(number % 65536);
    }
    VslCrtcTiming t{};
    std::memcpy(&t, words, sizeof(t));
    // The sum covers the decoded words, not the raw bytes, so it can be checked only after the
    // conversion. It is stored high byte first.
    if (timingChecksum(t) != (v[66] << 8 | v[67])) return 0;
    *out = t;
    mode->flags &= ~modeflag::kTimingFlag0;
    if (t.flags & 0x1) mode->flags |= modeflag::kTimingFlag0;
    return 1;
}

uint32_t VslGetRegistryTiming(Hvsl* h, uint32_t displayType, const VslModeRecord* mode, VslCrtcTiming* out) {
    uint32_t searched = 0, found = 0;
    const char* kind = nullptr;
    if (displayType == dtype::kCrt) searched = timingflag::kCrtSearched, found = timingflag::kCrtFound, kind = "DTMCRTBCD";
    else if (displayType == dtype::kDfp) searched = timingflag::kDfpSearched, found = timingflag::kDfpFound, kind = "DTMDFPBCD";
    else return 0;
    uint32_t at = 0;
    if (!VslFindMode(h, mode, &at)) return 0;
    VslModeTableEntry& e = entries(h)[at];
    // An earlier search that found nothing is remembered in the entry, which spares a repeated
    // registry read.
    if ((e.TimingFlags & searched) && !(e.TimingFlags & found)) return 0;
    // Set before the search, so each failing return below leaves the entry marked as searched
    // without a result. Success sets the found bit again.
    e.TimingFlags = (e.TimingFlags | searched) & ~found;
    if (!(h->rules1 & vslrule::kReadDetailedTimingPerMode1)) {
        // VslReadDtmTiming changes the mode's flags, so it works on a copy of the caller's
        // constant record.
        VslModeRecord m = *mode;
        VslCrtcTiming t{};
        if (!VslReadDtmTiming(h, kind, &m, &t)) return 0;
        *out = t;
        VslTimingCacheSlot& slot = h->timingCache[h->nextTimingSlot];
        // The found bit is kept in the slot to tell a CRT timing from a DFP timing of the same
        // size and refresh rate.
        slot = {found, static_cast<uint16_t>(mode->width), static_cast<uint16_t>(mode->height),
                static_cast<uint16_t>(mode->refreshRate), t};
        // The slots are reused in a ring: after slot 15 comes slot 0, and the oldest timing is
        // overwritten.
        h->nextTimingSlot = (h->nextTimingSlot + 1) % kTimingCacheSlots;
        e.TimingFlags |= found;
        return 1;
    }
    for (const VslTimingCacheSlot& slot : h->timingCache) {
        if (slot.width == mode->width && slot.height == mode->height && slot.refresh == mode->refreshRate &&
            (slot.flags & found)) {
            *out = slot.timing;
            e.TimingFlags |= found;
            return 1;
        }
    }
    return 0;
}

// Works out, per entry and controller, which displays can show the mode; bit k stands for
// h->displays[k]. A borrower returns at once, because the masks sit in the owner's entries.
void VslComputeModeDisplayMasks(Hvsl* h) {
    if (h->stateFlags & vslstate::kSharedTable) return;
    VslModeTableEntry* table = entries(h);
    for (uint32_t i = 0; i < h->modeCount; ++i) {
        VslModeTableEntry& e = table[i];
        uint32_t masks[kMaxControllers] = {};
        for (uint32_t c = 0; c < h->controllerCount && c < kMaxControllers; ++c) {
            if (!(e.ControllerMask >> c & 1)) continue;
            const VslControllerRecord& r = h->controllers[c];
            for (uint32_t k = 0; k < h->displayCount; ++k) {
                VslDisplayRecord& d = h->displays[k];
                if (!VslDisplaySupportsMode(h, &d, &e.Mode, c)) continue;
                // Such an entry was accepted without knowing this display's timing. The display
                // must now have a timing for the mode, and the controller must accept the mode
                // with that timing.
                if (e.TimingFlags & timingflag::kConfirmPerDisplay) {
                    VslCrtcTiming t{};
                    if (!VslGetDisplayTiming(h, d.object->DisplayType, &e.Mode, &t, 0)) continue;
                    HcuDisplayTimingEntry list[kHcuDisplayTimingEntries];
                    if ((r.ops->OperationMask2 & opmask2::kValidateMode) && r.ops->ValidateMode &&
                        !r.ops->ValidateMode(r.handle, c, &e.Mode, validationList(&t, d.object->DisplayType, list)))
                        continue;
                }
                masks[c] |= 1u << k;
            }
        }
        e.DisplayMask0 = masks[0];
        e.DisplayMask1 = masks[1];
    }
    // Walks in progress start over, since the masks they went by have been replaced.
    h->nextModeWalk = h->enumModeWalk = VslModeWalk{};
    for (uint32_t which : {kMapTableObjectData, kMapTableSelectObjectData}) VslReadMapTable(h, which);
    for (uint32_t k = 0; k < h->displayCount; ++k)
        if (h->connectedMask >> k & 1) h->displays[k].flags |= dspflag::kRecordLargestMode;
    // Handed out last, so the receiver gets entries whose masks are already filled in.
    VslShareModeTable(h, h->connectedMask);
}

uint32_t VslGetVideoModeList(Hvsl* h, uint32_t, VideoModeInformation* out, uint32_t capacity) {
    uint32_t count = VslModeCount(h);
    if (out == nullptr || capacity < count) return 0;
    const VslModeTableEntry* table = VslModeEntries(h);
    // The table runs from the largest mode down and the output from the smallest up, yet ModeIndex
    // stays the table index: with three entries, out[0] describes table[2] and carries index 2.
    for (uint32_t k = 0; k < count; ++k) fillModeInformation(table[count - 1 - k], count - 1 - k, &out[k]);
    return count;
}

uint32_t VslGetCurrentVideoModeInformation(Hvsl* h, VideoModeInformation* out, uint32_t instance) {
    if (out == nullptr || instance >= kMaxInstances) return 0;
    uint32_t at = 0;
    // A current mode that is not in the table, such as a record still zeroed, gives 0 and leaves
    // `out` unwritten.
    if (!VslFindMode(h, &h->instances[instance].currentMode, &at)) return 0;
    fillModeInformation(VslModeEntries(h)[at], at, out);
    return 1;
}

}  // namespace hlxqm
