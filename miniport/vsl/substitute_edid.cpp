// Substitute identification blocks: a fixed TV block, and panel and
// component-video blocks whose standard and detailed timings follow the
// display's mode.
#include "miniport/vsl/substitute_edid.h"

#include <cstring>
#include <iterator>

namespace hlxqm {

namespace {

constexpr uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr uint32_t kBlockBytes = 128, kPanelRecordBytes = 256;
constexpr uint32_t kVersion13 = 0x0103;
constexpr uint32_t kStandardTimings = 38, kDetailedTimings = 54, kDescriptorBytes = 18, kMaxDescriptors = 4;
constexpr uint32_t kFeatures = 24, kEstablished1 = 35, kEstablished2 = 36;
constexpr uint8_t kPreferredTiming = 0x02;

struct Size {
    uint32_t width, height;
};
// The six panel sizes a standard timing or a product code names, smallest first.
constexpr Size kPanelSizes[] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1200}};
// Component-video modes offered as detailed timings, in order of preference.
constexpr VslModeRecord kCvDetailedModes[] = {
    {1, 1920, 1080, 0, 30}, {0, 1280, 720, 0, 60}, {0, 865, 480, 0, 60},
    {1, 865, 480, 0, 30},   {0, 640, 480, 0, 60},  {1, 640, 480, 0, 30},
};

// Clears the whole record first, so whatever a builder leaves out reads as zero. The version goes
// in twice, in the record and as 1 and 3 in the block itself.
void begin(EdidRecord* out, uint32_t length) {
    std::memset(out, 0, sizeof(*out));
    out->length = length;
    out->version = kVersion13;
    std::memcpy(out->bytes, kHeader, sizeof(kHeader));
    out->bytes[18] = 0x01;
    out->bytes[19] = 0x03;
    out->bytes[kFeatures] = 0xF0;
}

// Makes the 128 bytes sum to 0 modulo 256: a sum of 0x30 stores 0xD0, a sum of 0 stores 0. It must
// run last, since a later change to the block would break the checksum.
void finish(EdidRecord* out) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i + 1 < kBlockBytes; ++i) sum = static_cast<uint8_t>(sum + out->bytes[i]);
    out->bytes[kBlockBytes - 1] = static_cast<uint8_t>(0x100 - sum);
}

bool fits(const Size& s, const VslModeRecord& mode) { return s.height <= mode.height && s.width <= mode.width; }

// The width is stored in units of 8 pixels less 31, so 640 gives 49 and 1600 gives 169; the
// refresh rate is stored as its distance above 60 Hz.
void standardTiming(uint8_t* slot, uint32_t width, uint32_t refresh) {
    slot[0] = static_cast<uint8_t>(width / 8 - 31);
    slot[1] = static_cast<uint8_t>(((refresh - 60) & 0x3F) | 0x40);
}

// The panel and component-video blocks share the fixed part.
void panelBase(EdidRecord* out) {
    begin(out, kPanelRecordBytes);
    out->bytes[8] = 0x36;
    out->bytes[9] = 0x7F;
    out->bytes[20] = 0x01;
    out->bytes[21] = 0x40;
    out->bytes[22] = 0x30;
}

// Asks for both the capability bit and the callback, and takes a null display as a no, so callers
// may test it before touching `d`.
bool hasModeTiming(const VslDisplayRecord* d) {
    return d && (d->object->DisplayOperationMask & dispop::kDisplayModeTiming) && d->object->GetDisplayModeTiming;
}

}  // namespace

// Turns absolute positions into the blanking lengths and sync offsets the descriptor wants, so
// totals and sync starts must not lie below the active size. Low bytes are stored whole and high
// bits share a byte: 800 active of 1056 total pixels (0x320, blanking 0x100) gives bytes 0x20,
// 0x00 and 0x31.
void VslEncodeDetailedTiming(const VslCrtcTiming* t, uint8_t out[18]) {
    std::memset(out, 0, kDescriptorBytes);
    uint32_t hBlank = t->hTotal - t->hActive, vBlank = t->vTotal - t->vActive;
    uint32_t hOffset = t->hSyncStart - t->hActive, vOffset = t->vSyncStart - t->vActive;
    // The clock needs no scaling, as both sides count in 10 kHz units; the low byte goes first.
    out[0] = static_cast<uint8_t>(t->pixelClock);
    out[1] = static_cast<uint8_t>(t->pixelClock >> 8);
    out[2] = static_cast<uint8_t>(t->hActive);
    out[3] = static_cast<uint8_t>(hBlank);
    out[4] = static_cast<uint8_t>((t->hActive >> 8 & 0xF) << 4 | (hBlank >> 8 & 0xF));
    out[5] = static_cast<uint8_t>(t->vActive);
    out[6] = static_cast<uint8_t>(vBlank);
    out[7] = static_cast<uint8_t>((t->vActive >> 8 & 0xF) << 4 | (vBlank >> 8 & 0xF));
    out[8] = static_cast<uint8_t>(hOffset);
    out[9] = static_cast<uint8_t>(t->hSyncWidth);
    out[10] = static_cast<uint8_t>((vOffset & 0xF) << 4 | (t->vSyncWidth & 0xF));
    out[11] = static_cast<uint8_t>((hOffset >> 8 & 3) << 6 | (t->hSyncWidth >> 8 & 3) << 4 | (vOffset >> 4 & 3) << 2 |
                                   (t->vSyncWidth >> 4 & 3));
    out[15] = static_cast<uint8_t>(t->left);
    out[16] = static_cast<uint8_t>(t->top);
    uint8_t flags = 0;
    if (t->flags & timing::kNoPolarity)
        flags = 0x18 | ((t->flags & (timing::kNegativeHSync | timing::kNegativeVSync)) ? 0x02 : 0);
    if (t->flags & timing::kInterlaced) flags |= 0x80;
    out[17] = flags;
}

// Handle and display play no part: the block is fixed except for one established-timing bit, added
// when the mode is at least 1024 by 768.
uint32_t VslMakeTvEdid(Hvsl*, VslDisplayRecord*, const VslModeRecord* mode, EdidRecord* out) {
    if (mode == nullptr || out == nullptr) return 0;
    begin(out, kBlockBytes);
    const uint8_t id[4] = {0x41, 0xD0, 0xFE, 0x09};
    std::memcpy(out->bytes + 8, id, sizeof(id));
    out->bytes[kEstablished1] = 0x21;
    if (mode->width >= 1024 && mode->height >= 768) out->bytes[kEstablished2] = 0x08;
    finish(out);
    return 1;
}

// `d` may be null here; the block then simply carries no detailed timing. Only a missing mode or
// output makes it fail.
uint32_t VslMakeLcdEdid(Hvsl*, VslDisplayRecord* d, const VslModeRecord* mode, EdidRecord* out) {
    if (mode == nullptr || out == nullptr) return 0;
    panelBase(out);
    bool standard = false;
    for (uint32_t i = 0; i < std::size(kPanelSizes); ++i)
        if (mode->width == kPanelSizes[i].width && mode->height == kPanelSizes[i].height && mode->refreshRate == 60) {
            // The product code is the table position counted from 1, so 1024x768 at 60 Hz gives 3;
            // it stays 0 for a size outside the table.
            out->bytes[10] = static_cast<uint8_t>(i + 1);
            standard = true;
        }
    if (mode->refreshRate == 60 && mode->width >= 640) {
        uint32_t n = 0;
        for (const Size& s : kPanelSizes) {
            // Stopping at the first misfit is enough because the sizes grow in both directions. A
            // 1280x800 mode takes the first three and ends at 1152x864, whose height is too large.
            if (!fits(s, *mode)) break;
            standardTiming(out->bytes + kStandardTimings + 2 * n++, s.width, mode->refreshRate);
        }
        out->bytes[kEstablished1] = static_cast<uint8_t>(0x20 | (mode->width >= 800 ? 0x01 : 0));
        if (mode->width >= 1024) out->bytes[kEstablished2] = 0x08;
    }
    VslCrtcTiming t{};
    // Only a mode outside the table, such as 1280x800, needs its exact timing spelled out. If the
    // display cannot supply it, the preferred-timing bit stays clear as well.
    if (!standard && hasModeTiming(d) && d->object->GetDisplayModeTiming(d->context, mode, &t)) {
        VslEncodeDetailedTiming(&t, out->bytes + kDetailedTimings);
        out->bytes[kFeatures] |= kPreferredTiming;
    }
    finish(out);
    return 1;
}

// Unlike the panel form this one needs a display, because each timing offered is first put to it.
// Without an `IsModeSupported` callback nothing counts as supported and the block lists no
// standard or detailed timings.
uint32_t VslMakeCvEdid(Hvsl*, VslDisplayRecord* d, const VslModeRecord* mode, EdidRecord* out) {
    if (mode == nullptr || out == nullptr || d == nullptr) return 0;
    panelBase(out);
    const VslDisplayObject* o = d->object;
    auto supported = [&](const VslModeRecord& m) {
        return o->IsModeSupported && o->IsModeSupported(d->context, &m, 0);
    };
    if (mode->width >= 640) {
        // The slot follows the table index, so a size the display refuses leaves its own slot zero
        // and does not move the later ones.
        for (uint32_t i = 0; i < std::size(kPanelSizes) && fits(kPanelSizes[i], *mode); ++i) {
            VslModeRecord m{0, kPanelSizes[i].width, kPanelSizes[i].height, 0, 60};
            if (supported(m)) standardTiming(out->bytes + kStandardTimings + 2 * i, m.width, m.refreshRate);
        }
    }
    if (hasModeTiming(d)) {
        uint32_t n = 0;
        for (const VslModeRecord& m : kCvDetailedModes) {
            VslCrtcTiming t{};
            // The count is tested first, so a full block asks the display nothing more. Four
            // descriptors of 18 bytes from offset 54 end at byte 125, short of the checksum. `n`
            // advances only on an encoded timing, so refused modes leave no gap and the order of
            // preference holds.
            if (n == kMaxDescriptors || !supported(m) || !o->GetDisplayModeTiming(d->context, &m, &t)) continue;
            VslEncodeDetailedTiming(&t, out->bytes + kDetailedTimings + kDescriptorBytes * n++);
        }
        if (n) out->bytes[kFeatures] |= kPreferredTiming;
    }
    finish(out);
    return 1;
}

}  // namespace hlxqm
