// Palette and gamma ramp programming (see palette.h).
#include "miniport/hcu/palette.h"

#include <cstring>

#include "miniport/hcu/pll.h"

namespace hlxqm {

namespace {

constexpr uint32_t kRegDacControl = 0x058, kRegCrtc2Control = 0x07C, kRegLutIndex = 0x0B0, kRegLutData8 = 0x0B4,
                   kRegLutData10 = 0x0B8;
constexpr uint32_t kDacTableAccess = 1u << 8, kDacBlankTable = 1u << 14;
constexpr uint32_t kSelectSecondTable = 1u << 5;
constexpr uint32_t kIndexMask = 0xFF;
constexpr uint32_t kCapsTwoCrtcs = 0x10;
constexpr uint32_t kHookGamma16 = 0x2;
constexpr uint32_t kDebugNoTableLoads = 0x1;

// Eight takes the per-CRTC 8-bit ramp and the 8-bit data register; Sixteen takes the 16-bit ramp
// and the 10-bit data register.
enum class RampPath { Eight, Sixteen };

// The width of the components depends on the path: 8 bits on Eight, 16 on Sixteen. loadTable()
// packs them accordingly.
struct Rgb {
    uint32_t red, green, blue;
};

void modify(const HcuContext* c, uint32_t reg, uint32_t andMask, uint32_t orBits) {
    HcuRegisterWrite(c, reg, (HcuRegisterRead(c, reg) & andMask) | orBits);
}

// The ramp's entry `i` (components of the path's precision).
Rgb rampAt(const HcuContext* c, uint32_t crtc, RampPath path, uint32_t i) {
    // There is one 16-bit ramp for both CRTCs, so crtc plays no part on this path.
    if (path == RampPath::Sixteen) {
        const HcuGamma16Entry& e = c->lut.ramp16[i];
        return {e.red, e.green, e.blue};
    }
    const HcuPaletteEntry& e = c->lut.ramp[crtc][i];
    return {e.red, e.green, e.blue};
}

// The entries of the table for the CRTC's depth, by index; false for a
// depth the table does not serve.
uint32_t produce(const HcuContext* c, uint32_t crtc, RampPath path, uint32_t* indexes, Rgb* values) {
    // Both output arrays need room for kHcuLutEntries items. The return value is how many were
    // filled, and 0 means the depth has no table.
    switch (c->crtc[crtc].mode.bitsPerPixel) {
    case 8:
        for (uint32_t j = 0; j < kHcuLutEntries; ++j) {
            // The palette entry is not written directly: each component is an index into the ramp,
            // so a palette red of 10 comes out as ramp entry 10's red.
            const HcuPaletteEntry& p = c->lut.palette[crtc][j];
            indexes[j] = j;
            values[j] = {rampAt(c, crtc, path, p.red).red, rampAt(c, crtc, path, p.green).green,
                         rampAt(c, crtc, path, p.blue).blue};
        }
        return kHcuLutEntries;
    case 16:
        // 5-6-5: green's 64 levels at every fourth index, red and blue's 32
        // levels taken at every other green index.
        for (uint32_t j = 0; j < 64; ++j) {
            // Repeating the top bits stretches the levels over the full ramp: j = 63 gives k = 31
            // and entry 248 + 7 = 255, while green reads entry 252 + 3 = 255.
            uint32_t k = j >> 1;
            Rgb rb = rampAt(c, crtc, path, (k << 3) | (k >> 2));
            indexes[j] = j << 2;
            values[j] = {rb.red, rampAt(c, crtc, path, (j << 2) | (j >> 4)).green, rb.blue};
        }
        return 64;
    case 32:
        for (uint32_t j = 0; j < kHcuLutEntries; ++j) {
            indexes[j] = j;
            values[j] = rampAt(c, crtc, path, j);
        }
        return kHcuLutEntries;
    default:
        return 0;
    }
}

// Writes the hardware table from the stored ramp and palette, so callers must update those first.
void loadTable(HcuContext* c, uint32_t crtc, RampPath path) {
    // With this debug bit set the callers still store their data and report success; only the
    // registers are left alone.
    if (c->debugValue & kDebugNoTableLoads) return;
    bool two = c->ChipCaps & kCapsTwoCrtcs;
    // Picks which CRTC's table the index and data writes below go to, so it must come before them.
    if (two) modify(c, kRegCrtc2Control, ~kSelectSecondTable, crtc ? kSelectSecondTable : 0);
    modify(c, kRegDacControl, ~kDacBlankTable, kDacTableAccess);
    uint32_t indexes[kHcuLutEntries];
    Rgb values[kHcuLutEntries];
    uint32_t n = produce(c, crtc, path, indexes, values);
    uint32_t depth = c->crtc[crtc].mode.bitsPerPixel;
    if (path == RampPath::Eight) {
        // At 8 and 32 bits the index is set to 0 once and the data is written in sequence, which
        // relies on the index advancing by itself. At 16 bits the entries are four apart, so each
        // needs its own index.
        bool indexEach = depth == 16;
        if (n != 0 && !indexEach) modify(c, kRegLutIndex, ~kIndexMask, 0);
        for (uint32_t i = 0; i < n; ++i) {
            if (indexEach) modify(c, kRegLutIndex, ~kIndexMask, indexes[i]);
            HcuRegisterWrite(c, kRegLutData8, (values[i].red & 0xFF) << 16 | (values[i].green & 0xFF) << 8 |
                                                  (values[i].blue & 0xFF));
        }
        if (indexEach) modify(c, kRegLutIndex, ~kIndexMask, 0xFF);
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            modify(c, kRegLutIndex, ~kIndexMask, indexes[i]);
            // Keeps the top 10 of 16 bits: 0xFFFF becomes 0x3FF.
            HcuRegisterWrite(c, kRegLutData10,
                             (values[i].red >> 6) << 20 | (values[i].green >> 6) << 10 | (values[i].blue >> 6));
            // The value is dropped on purpose; the read follows every data write before the index
            // moves on.
            HcuRegisterRead(c, kRegLutData10);
        }
        if (n != 0) modify(c, kRegLutIndex, ~kIndexMask, 0xFF);
    }
    // Puts the selection back to the first table, whichever CRTC was loaded.
    if (two) modify(c, kRegCrtc2Control, ~kSelectSecondTable, 0);
}

}  // namespace

// Sets up identity ramps in memory without touching the hardware, and marks both palettes as not
// loaded.
void HcuInitLookupTables(HcuContext* c) {
    for (uint32_t crtc = 0; crtc < 2; ++crtc) {
        c->lut.paletteNotLoaded[crtc] = 1;
        for (uint32_t i = 0; i < kHcuLutEntries; ++i) {
            auto v = static_cast<uint8_t>(i);
            c->lut.ramp[crtc][i] = {v, v, v, 0};
        }
    }
    // Full 16-bit components: their top 10 bits are the default ramp's.
    for (uint32_t i = 0; i < kHcuLutEntries; ++i) {
        // Multiplying by 257 repeats the byte, so 128 becomes 0x8080; shifted right by 6 that is
        // 514, the same as (128 << 2) | (128 >> 6).
        auto v = static_cast<uint16_t>(i * 257);
        c->lut.ramp16[i] = {v, v, v, 0};
    }
}

void HcuMarkPaletteNotLoaded(HcuContext* c, uint32_t crtc) {
    // A marked CRTC also receives palette entries that are set for the other one, until its own
    // are set. A controller above 1 is ignored.
    if (c != nullptr && crtc < 2) c->lut.paletteNotLoaded[crtc] = 1;
}

uint32_t HcuGetDefaultGammaRamp(HcuContext*, uint32_t, const void*, void* out) {
    if (out == nullptr) return 0;
    auto* ramp = static_cast<HcuPaletteEntry*>(out);
    for (uint32_t i = 0; i < kHcuLutEntries; ++i) {
        auto v = static_cast<uint8_t>(i);
        ramp[i] = {v, v, v, 0};
    }
    return 1;
}

uint32_t HcuGetDefaultGamma16Ramp(HcuContext*, uint32_t, const void*, void* out) {
    if (out == nullptr) return 0;
    auto* ramp = static_cast<HcuGamma16Entry*>(out);
    for (uint32_t i = 0; i < kHcuLutEntries; ++i) {
        auto v = static_cast<uint16_t>((i << 2) | (i >> 6));
        ramp[i] = {v, v, v, 0};
    }
    return 1;
}

uint32_t HcuSetGammaRamp(HcuContext* c, uint32_t controller, const void* in, void*) {
    if (c == nullptr || in == nullptr || controller > 1) return 0;
    // Copies a complete ramp, so the input must be full size. At 8 bits per pixel the reload
    // passes the stored palette through the new ramp.
    std::memcpy(c->lut.ramp[controller], in, sizeof(c->lut.ramp[controller]));
    loadTable(c, controller, RampPath::Eight);
    return 1;
}

uint32_t HcuSetGamma16Ramp(HcuContext* c, uint32_t controller, const void* in, void*) {
    if (c == nullptr || in == nullptr || controller > 1) return 0;
    // The stored ramp is shared, but only this controller's table is reloaded below.
    std::memcpy(c->lut.ramp16, in, sizeof(c->lut.ramp16));
    loadTable(c, controller, RampPath::Sixteen);
    return 1;
}

uint32_t HcuSetPaletteEntries(HcuContext* c, uint32_t controller, const void* in, void*) {
    if (c == nullptr || in == nullptr || controller > 1) return 0;
    const auto& request = *static_cast<const HcuPaletteRequest*>(in);
    // first is checked before the subtraction, so that cannot wrap. With 256 entries, first 250
    // leaves room for 6, and a count of 7 is refused.
    if (request.entries == nullptr || request.first > kHcuLutEntries ||
        request.count > kHcuLutEntries - request.first)
        return 0;
    const auto* entries = static_cast<const HcuPaletteEntry*>(request.entries);
    for (uint32_t crtc = 0; crtc < 2; ++crtc) {
        // The other CRTC gets a copy as long as it has no palette of its own; once it has one, it
        // is left alone.
        if (crtc != controller && !c->lut.paletteNotLoaded[crtc]) continue;
        for (uint32_t i = 0; i < request.count; ++i) {
            HcuPaletteEntry e = entries[i];
            e.spare = 0;
            c->lut.palette[crtc][request.first + i] = e;
        }
    }
    // Only the addressed controller counts as loaded. The other keeps its mark and goes on
    // following.
    c->lut.paletteNotLoaded[controller] = 0;
    // The hook bit decides which ramp the palette is passed through. Only the addressed
    // controller's table is written, even when both stored palettes changed.
    loadTable(c, controller, (c->hooks & kHookGamma16) ? RampPath::Sixteen : RampPath::Eight);
    return 1;
}

}  // namespace hlxqm
