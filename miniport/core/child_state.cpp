// Display children as the operating system sees them: by display type or by
// display index, answered from the instance's connected (or forced) display
// mask, with the partner instance's displays while dual view is active.
#include "miniport/core/child_state.h"

#include <cstring>

#include "miniport/core/services.h"

namespace hlxqm {

namespace {

constexpr uint32_t k87 = ERROR_INVALID_PARAMETER;
constexpr uint32_t kSharedDualViewActive = 0x4;
constexpr uint32_t kPairControllerEnabled = 0x2, kPairDetachPending = 0x4;

// The type ids, the VSL display type each names and the type's bit in the
// video BIOS's display word (Int 10h 0xA084: BH on return, CX on set).
struct ChildType {
    uint32_t id;
    uint8_t type;
    uint8_t biosBit;
};
constexpr ChildType kChildTypes[] = {
    {kvl::kChildType0, 0, 0x2},
    {kvl::kChildType1, 1, 0x4},
    {kvl::kChildType2, 2, 0x1},
    {kvl::kChildType3, 3, 0x8},
};
constexpr uint32_t kBiosDisplays = 0xA084;
constexpr uint32_t kBiosSetDisplays = 0x0100;

// 0x80000003-5, 0x80000007-9 and 0x8000000B-D: accepted, never active.
constexpr uint32_t kAcceptedLowNibbles = 0x3BB8;
bool acceptedOnly(uint32_t id) { return (id & ~0xFu) == 0x80000000u && (kAcceptedLowNibbles >> (id & 0xF)) & 1; }
bool byIndex(uint32_t id) { return (id & 0xF0000000u) == kvl::kChildByIndex; }

// The displays, by index, a child id names on `x`; false for an id that
// names no display.
bool displaysOf(const HwDeviceExtension* x, uint32_t id, uint32_t* bits) {
    if (byIndex(id)) {
        *bits = 1u << (id & 0xF);
        return true;
    }
    for (const ChildType& t : kChildTypes)
        if (t.id == id) {
            *bits = x->f.displayTypeMasks[t.type];
            return true;
        }
    return false;
}

uint32_t activeMask(const HwDeviceExtension* x) { return x->f.forcing ? x->f.forcedMask : x->f.connectedMask; }

bool hasActive(const HwDeviceExtension* x, uint32_t id) {
    uint32_t bits = 0;
    return displaysOf(x, id, &bits) && (activeMask(x) & bits) != 0;
}

bool dualViewActive(const HwDeviceExtension* e) {
    return e->f.shared && (e->f.shared->sharedFlags & kSharedDualViewActive);
}
bool paired(const HwDeviceExtension* e) { return (e->f.adapterFlags & af::kPaired) && e->f.partner; }
bool twoFunctionBoard(const HwDeviceExtension* e) { return (e->f.adapterFlags & af::kTwoFunctionBoard) != 0; }

uint32_t childState(const HwDeviceExtension* e, uint32_t id) {
    if (acceptedOnly(id)) return kvl::kChildInactive;
    if (hasActive(e, id)) return kvl::kChildActive;
    const HwDeviceExtension* partner = e->f.partner;
    if (Driver().osVersion >= kOsXp && partner && dualViewActive(e) && !twoFunctionBoard(e))
        return hasActive(partner, id) ? kvl::kChildOnPartner : kvl::kChildInactive;
    return kvl::kChildInactive;
}

// Every child is this instance's unless the partner shows it.
uint32_t childStateFromPartner(const HwDeviceExtension* e, uint32_t id) {
    const HwDeviceExtension* partner = e->f.partner;
    if (Driver().osVersion < kOsXp || partner == nullptr || twoFunctionBoard(e)) return kvl::kChildActive;
    if (byIndex(id)) return ((id >> 4) & 3) == partner->f.controllerIndex ? kvl::kChildOnPartner : kvl::kChildActive;
    return hasActive(partner, id) ? kvl::kChildOnPartner : kvl::kChildActive;
}

uint32_t biosDisplayBits(const HwDeviceExtension* e, uint32_t mask) {
    uint32_t bits = 0;
    for (const ChildType& t : kChildTypes)
        if (mask & e->f.displayTypeMasks[t.type]) bits |= t.biosBit;
    return bits;
}

// The connected displays by index: VSL's selection once a mode is set, the
// video BIOS's display word before.
bool readConnected(HwDeviceExtension* e, uint32_t* mask) {
    if (e->modeSet) return ReadDisplaySelection(e, mask);
    VIDEO_X86_BIOS_ARGUMENTS a{};
    a.Eax = kBiosDisplays;
    if (!CallVideoBios(&e->f.cells[0], &a)) return false;
    uint32_t bios = (a.Ebx >> 8) & 0xF;
    *mask = 0;
    for (const ChildType& t : kChildTypes)
        if (bios & t.biosBit) *mask |= e->f.displayTypeMasks[t.type];
    return true;
}

// The pairs of a configuration request; false when the count word names
// more pairs than the input holds.
bool pairsOf(const VIDEO_REQUEST_PACKET* p, const uint8_t** pairs, uint32_t* count) {
    std::memcpy(count, p->InputBuffer, 4);
    uint32_t room = (p->InputBufferLength - kvl::kChildConfigurationHead) / sizeof(kvl::ChildStatePair);
    if (*count > room) return false;
    *pairs = static_cast<const uint8_t*>(p->InputBuffer) + kvl::kChildConfigurationHead;
    return true;
}
kvl::ChildStatePair pairAt(const uint8_t* pairs, uint32_t i) {
    kvl::ChildStatePair c{};
    std::memcpy(&c, pairs + i * sizeof(c), sizeof(c));
    return c;
}

void setSwitchValidated(HwDeviceExtension* e, uint32_t value) {
    if (e->f.shared) e->f.shared->switchValidated = value;
}

uint32_t answerWord(VIDEO_REQUEST_PACKET* p, uint32_t word) {
    std::memcpy(p->OutputBuffer, &word, 4);
    p->StatusBlock->Information = 4;
    return 0;
}

}  // namespace

uint32_t GetChildStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t id = 0;
    std::memcpy(&id, p->InputBuffer, 4);
    return answerWord(p, HasAny(e, ff::DisableEnumAllChilds) ? childStateFromPartner(e, id) : childState(e, id));
}

uint32_t ValidateChildStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    const uint8_t* pairs = nullptr;
    uint32_t count = 0;
    if (!pairsOf(p, &pairs, &count)) return k87;
    // The power-up clears the note; until then the switch was asked for
    // while the adapter slept.
    if (e->adapterPowerState != 0 && e->adapterPowerState != 1) e->lowPowerValidation = 1;
    // The displays stay where they are while the layer refuses a switch (a
    // desktop spanning the controllers) or, from 0x510 on, while dual view
    // shows the pair's desktops.
    if (Driver().osVersion < kOsXp) {
        if (!VslValidateChildState(e->f.hvsl[0], e->f.controllerIndex)) return answerWord(p, 0);
    } else if (dualViewActive(e) && paired(e)) {
        return answerWord(p, 0);
    }
    setSwitchValidated(e, 1);
    if (HasAny(e, ff::DisableVslValidateChild)) return answerWord(p, 1);
    uint32_t connected = 0;
    bool allInactive = true, fits = true;
    bool ok = readConnected(e, &connected);
    for (uint32_t i = 0; ok && i < count; ++i) {
        kvl::ChildStatePair c = pairAt(pairs, i);
        uint32_t bits = 0;
        if (c.state) allInactive = false;
        if (acceptedOnly(c.id)) continue;
        if (!displaysOf(e, c.id, &bits)) {
            ok = false;
            break;
        }
        if (c.state && (bits & connected) == 0) fits = false;
    }
    // A refused request leaves no switch waiting for the mode set.
    if (!ok || allInactive) setSwitchValidated(e, 0);
    return ok ? answerWord(p, fits ? 1 : 0) : k87;
}

uint32_t SetChildStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    const uint8_t* pairs = nullptr;
    uint32_t count = 0;
    if (!pairsOf(p, &pairs, &count)) return k87;
    uint32_t forced = e->f.forcedMask;
    for (uint32_t i = 0; i < count; ++i) {
        kvl::ChildStatePair c = pairAt(pairs, i);
        uint32_t bits = 0;
        if (acceptedOnly(c.id)) continue;
        if (!displaysOf(e, c.id, &bits)) return k87;
        forced = c.state ? forced | bits : forced & ~bits;
    }
    e->f.forcedMask = forced;
    e->f.forcing = 1;
    // Once a mode is set the next mode set applies the configuration; before
    // that the video BIOS drives the displays.
    if (e->modeSet) return 0;
    e->f.forcing = 0;
    VIDEO_X86_BIOS_ARGUMENTS a{};
    a.Eax = kBiosDisplays;
    a.Ebx = kBiosSetDisplays;
    a.Ecx = biosDisplayBits(e, forced);
    CallVideoBios(&e->f.cells[0], &a);
    return 0;
}

uint32_t SwitchDualViewIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t word = 0;
    std::memcpy(&word, p->InputBuffer, 4);
    FixedPart& f = e->f;
    if (word == kvl::kDualViewAttach) {
        f.attachPending =
            !dualViewActive(e) && paired(e) && f.shared && f.shared->switchValidated == 1 ? 1u : 0u;
    } else if (f.pairState & kPairControllerEnabled) {
        f.pairState |= kPairDetachPending;
    }
    return 0;
}

uint32_t QueryDualViewStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    return answerWord(p, e->f.busCaps.dualViewMode);
}

}  // namespace hlxqm
