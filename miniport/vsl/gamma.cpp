// Gamma tables of the driver instances and their loading into the controllers.
#include "miniport/vsl/gamma.h"
#include "miniport/vsl/persistence.h"

#include <cstdio>
#include <cstring>

namespace hlxqm {

namespace {

// Keeps two colour ramps for a driver instance, a normal one and a game one, and loads the one in
// force into the instance's controllers. The kGameGamma flag alone decides which table the getters
// read, the setters overwrite and a controller load uses, so a switch must change the flag before
// it goes through VslSetGammaTable. The normal table comes from three registry values at start-up
// and the game table is computed from a percentage per colour when it is switched on. Entries are
// 16 bits wide; the 8-bit form is converted on the way in and out.
constexpr uint32_t kComponentBytes = kGammaEntries * sizeof(uint16_t);

VslGammaEntry* activeTable(Hvsl* h, uint32_t instance) {
    // No range check here: the public functions test `instance` against kMaxInstances before they
    // call this.
    VslInstanceRecord& r = h->instances[instance];
    return (r.flags & instflag::kGameGamma) ? r.gameGamma : r.normalGamma;
}

void toShort(const VslGammaEntry* full, VslGammaShortEntry* out) {
    for (uint32_t i = 0; i < kGammaEntries; ++i) {
        // Keeps the high byte, so 0xABCD becomes 0xAB. Widening by 257 in VslSetGammaShort gives
        // 0xABAB, which narrows to the same byte again.
        out[i].red = static_cast<uint8_t>(full[i].red >> 8);
        out[i].green = static_cast<uint8_t>(full[i].green >> 8);
        out[i].blue = static_cast<uint8_t>(full[i].blue >> 8);
    }
}

void loadInto(const VslControllerRecord& c, const VslGammaEntry* table) {
    if (c.ops == nullptr) return;
    // The 16-bit setter is preferred because it takes the table unchanged; otherwise the ramp is
    // cut to 8 bits first. With neither setter nothing is loaded.
    if ((c.ops->OperationMask & opmask::kGamma16) && c.ops->SetGamma16Ramp) {
        c.ops->SetGamma16Ramp(c.handle, c.index, table, nullptr);
    } else if (c.ops->SetGammaRamp) {
        VslGammaShortEntry ramp[kGammaEntries] = {};
        toShort(table, ramp);
        c.ops->SetGammaRamp(c.handle, c.index, ramp, nullptr);
    }
}

// Loads `table` into each controller of the instance; the short-form setter
// skips controllers that are not present.
void programControllers(Hvsl* h, uint32_t instance, const VslGammaEntry* table, bool presentOnly) {
    uint32_t mask = h->instanceControllers[instance];
    // Stops as soon as no higher controller bit is left in the mask.
    for (uint32_t i = 0; i < h->controllerCount && (mask >> i) != 0; ++i) {
        const VslControllerRecord& c = h->controllers[i];
        if (!(mask & (1u << i)) || (presentOnly && !(c.flags & ctlflag::kInUse))) continue;
        loadInto(c, table);
    }
}

uint32_t gameScale(Hvsl* h) {
    uint32_t scale = 0, size = 4;
    if (ReadRegistryValue(h->device, "VSLGameGammaScale", &scale, &size) != 1 || size != 4)
        return kDefaultGameGammaScale;
    return scale;
}

uint16_t scaled(uint32_t i, uint32_t percent) {
    // The percentage becomes a 16.16 factor. For 130 the step is 85196, so entry 100 gives 8519600
    // >> 8 = 33279; the product is formed in 64 bits.
    uint64_t step = uint64_t{percent} * 65536 / 100;
    uint64_t v = (i * step) >> 8;
    // A scale above 100 % runs past 16 bits near the top: at 130 % entry 196 gives 65228 and entry
    // 197 would give 65560, so the ramp stays at 0xFFFF from there.
    return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
}

}  // namespace

void VslLoadDriverGamma(Hvsl* h, uint32_t instance) {
    if (h == nullptr || instance >= kMaxInstances) return;
    uint16_t components[3][kGammaEntries] = {};
    // One missing or wrongly sized component drops all three, so saved and identity colours are
    // not mixed.
    bool all = true;
    for (uint32_t c = 0; c < 3 && all; ++c) {
        char name[40];
        VslMakeGammaValueName(instance, name, sizeof(name), c);
        uint32_t size = kComponentBytes;
        all = ReadRegistryValue(h->device, name, components[c], &size) == 1 && size == kComponentBytes;
    }
    VslGammaEntry* table = h->instances[instance].normalGamma;
    for (uint32_t i = 0; i < kGammaEntries; ++i) {
        // 257 spreads a byte over 16 bits: entry 128 gives 0x8080 and entry 255 gives 0xFFFF.
        uint16_t identity = static_cast<uint16_t>(i * 257);
        table[i].red = all ? components[0][i] : identity;
        table[i].green = all ? components[1][i] : identity;
        table[i].blue = all ? components[2][i] : identity;
    }
}

void VslLoadControllerGamma(Hvsl* h, uint32_t instance, const VslControllerRecord* c) {
    if (h == nullptr || c == nullptr || instance >= kMaxInstances) return;
    loadInto(*c, activeTable(h, instance));
}

uint32_t VslGetGammaTable(Hvsl* h, uint32_t instance, VslGammaEntry* out) {
    if (h == nullptr || out == nullptr || instance >= kMaxInstances) return 0;
    std::memcpy(out, activeTable(h, instance), sizeof(VslGammaEntry) * kGammaEntries);
    return 1;
}

uint32_t VslSetGammaTable(Hvsl* h, uint32_t instance, const VslGammaEntry* table) {
    if (h == nullptr || table == nullptr || instance >= kMaxInstances) return 0;
    VslGammaEntry* active = activeTable(h, instance);
    // VslSetGameGamma passes the active table itself, so source and destination can be the same
    // memory; memmove allows that.
    std::memmove(active, table, sizeof(VslGammaEntry) * kGammaEntries);
    programControllers(h, instance, active, false);
    return 1;
}

uint32_t VslGetGammaShort(Hvsl* h, uint32_t instance, VslGammaShortEntry* out) {
    if (h == nullptr || out == nullptr || instance >= kMaxInstances) return 0;
    toShort(activeTable(h, instance), out);
    return 1;
}

uint32_t VslSetGammaShort(Hvsl* h, uint32_t instance, const VslGammaShortEntry* in) {
    if (h == nullptr || in == nullptr || instance >= kMaxInstances) return 0;
    VslGammaEntry* active = activeTable(h, instance);
    for (uint32_t i = 0; i < kGammaEntries; ++i) {
        active[i].red = static_cast<uint16_t>(in[i].red * 257);
        active[i].green = static_cast<uint16_t>(in[i].green * 257);
        active[i].blue = static_cast<uint16_t>(in[i].blue * 257);
    }
    programControllers(h, instance, active, true);
    return 1;
}

uint32_t VslQueryGameGamma(Hvsl* h, uint32_t instance) {
    if (h == nullptr || instance >= kMaxInstances) return 0;
    return (h->instances[instance].flags & instflag::kGameGamma) ? 1 : 0;
}

uint32_t VslSetGameGamma(Hvsl* h, uint32_t instance, uint32_t on) {
    if (h == nullptr || instance >= kMaxInstances) return 0;
    VslInstanceRecord& r = h->instances[instance];
    if (on == 1) {
        // Set before VslSetGammaTable runs, which would otherwise copy the game ramp over the
        // normal one.
        r.flags |= instflag::kGameGamma;
        uint32_t scale = gameScale(h);
        // One percentage per byte: 0x827878 gives red 130, green 120 and blue 120.
        uint32_t red = (scale >> 16) & 0xFF, green = (scale >> 8) & 0xFF, blue = scale & 0xFF;
        for (uint32_t i = 0; i < kGammaEntries; ++i) {
            r.gameGamma[i].red = scaled(i, red);
            r.gameGamma[i].green = scaled(i, green);
            r.gameGamma[i].blue = scaled(i, blue);
        }
        return VslSetGammaTable(h, instance, r.gameGamma);
    }
    if (on == 0) {
        r.flags &= ~instflag::kGameGamma;
        return VslSetGammaTable(h, instance, r.normalGamma);
    }
    return 1;
}

}  // namespace hlxqm
