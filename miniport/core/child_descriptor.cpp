// The video port's child enumeration: the displays, first by type (an ACPI
// id the system asks about) and then by index with their identification
// blocks, then AVLib's own children.
#include <algorithm>

#include "miniport/core/ioctl.h"
#include "miniport/vsl/edid.h"

namespace hlxqm {

namespace {

constexpr VP_STATUS kReported = ERROR_CONTINUE, kRefused = ERROR_INVALID_NAME, kNoMore = ERROR_NO_MORE_DEVICES;
constexpr uint32_t kPartnerController = 0x10;
constexpr uint32_t kHasEdid = 0x80;

// The type ids the system may query, and the VSL display type each names.
struct TypeId {
    uint32_t id;
    uint32_t type;
};
constexpr TypeId kTypeIds[] = {{kvl::kChildType0, 0}, {kvl::kChildType1, 1}, {kvl::kChildType2, 2}, {kvl::kChildType3, 3}};

bool typeOf(uint32_t id, uint32_t* type) {
    for (const TypeId& t : kTypeIds)
        if (t.id == id) {
            *type = t.type;
            return true;
        }
    return false;
}

uint32_t partnerConnected(const HwDeviceExtension* e) { return e->f.partner ? e->f.partner->f.connectedMask : 0; }

// The instance whose controller shows display `bits`: the partner when its
// connected mask holds it.
const HwDeviceExtension* ownerOf(const HwDeviceExtension* e, uint32_t bits) {
    return (partnerConnected(e) & bits) ? e->f.partner : e;
}

// Copies the display's identification block into the descriptor; true when
// one came back.
bool readEdid(const HwDeviceExtension* owner, uint32_t display, const VIDEO_CHILD_ENUM_INFO* info, UCHAR* descriptor) {
    if (descriptor == nullptr || info->ChildDescriptorSize == 0) return false;
    uint32_t count = std::min<uint32_t>(info->ChildDescriptorSize, 256);
    return VslGetDisplayEdid(static_cast<Hvsl*>(owner->f.hvsl[0]), 0, display, descriptor, count) == 1;
}

// With DisableMultiAdapter the system sees one child only: the first with an
// identification block or a connected display.
VP_STATUS childResult(HwDeviceExtension* e, bool edid, bool connected) {
    if (!Has(e, ff::DisableMultiAdapter)) return kReported;
    if (e->oneChildReported || !(edid || connected)) return kRefused;
    e->oneChildReported = 1;
    return kReported;
}

uint32_t lowestDisplay(uint32_t mask) {
    for (uint32_t d = 0; d < 32; ++d)
        if (mask & (1u << d)) return d;
    return 32;
}

VP_STATUS childByType(HwDeviceExtension* e, const VIDEO_CHILD_ENUM_INFO* info, ULONG* childType, UCHAR* descriptor,
                      ULONG* uid) {
    uint32_t type = 0;
    if (!typeOf(info->ACPIHwId, &type)) return kRefused;
    uint32_t displays = e->f.displayTypeMasks[type];
    if (displays == 0) return kRefused;
    uint32_t connected = (e->f.connectedMask | partnerConnected(e)) & displays;
    if (Has(e, ff::DisableTinker) && connected == 0) return kRefused;
    e->enumeratedTypes |= 1u << type;
    // A connected display of the type speaks for it; else the type's first.
    uint32_t display = lowestDisplay(connected ? connected : displays);
    bool edid = readEdid(ownerOf(e, 1u << display), display, info, descriptor);
    if (childType) *childType = Monitor;
    if (uid) *uid = info->ACPIHwId;
    VP_STATUS result = childResult(e, edid, connected != 0);
    e->poweredMask |= displays;
    return result;
}

VP_STATUS childByIndex(HwDeviceExtension* e, uint32_t display, const VIDEO_CHILD_ENUM_INFO* info, ULONG* childType,
                       UCHAR* descriptor, ULONG* uid) {
    const uint32_t bit = 1u << display;
    for (uint32_t t = 0; t < 7; ++t)
        if ((e->enumeratedTypes & (1u << t)) && (e->f.displayTypeMasks[t] & bit)) return kRefused;
    const bool twoFunctions = (e->f.adapterFlags & af::kTwoFunctionBoard) != 0;
    const bool onPartner = !twoFunctions && (partnerConnected(e) & bit);
    const bool connected = (e->f.connectedMask & bit) || onPartner;
    if (Has(e, ff::DisableTinker) && !connected) return kRefused;
    uint32_t id = kvl::kChildByIndex | display;
    // Bits 4-5 name the controller: the second instance's is always 1.
    if (onPartner || e->f.controllerIndex != 0) id |= kPartnerController;
    const bool edid = readEdid(onPartner ? e->f.partner : e, display, info, descriptor);
    if (edid) id |= kHasEdid;
    if (childType) *childType = Monitor;
    if (uid) *uid = id;
    VP_STATUS result = childResult(e, edid, connected);
    e->poweredMask |= bit;
    return result;
}

}  // namespace

VP_STATUS HwGetVideoChildDescriptor(PVOID ext, PVOID enumInfo, PVOID childType, UCHAR* descriptor, ULONG* uid,
                                    ULONG*) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    const auto* info = static_cast<const VIDEO_CHILD_ENUM_INFO*>(enumInfo);
    if (e == nullptr || info == nullptr) return ERROR_INVALID_PARAMETER;
    auto* type = static_cast<ULONG*>(childType);
    if (info->ChildIndex == 0) return childByType(e, info, type, descriptor, uid);
    if (info->ChildIndex <= e->f.displayCount) return childByIndex(e, info->ChildIndex - 1, info, type, descriptor, uid);
    const bool avlib = !Has(e, ff::DisableAVLIB) && e->avlib.child != nullptr;
    if (avlib && !(e->f.adapterFlags & af::kSecondFunction)) {
        uint32_t t = 0, u = 0;
        uint32_t result = e->avlib.child(e->avlib.context, enumInfo, &t, descriptor, &u);
        if (result != kNoMore) {
            if (type) *type = t;
            if (uid) *uid = u;
            return result;
        }
    }
    e->oneChildReported = 0;
    e->f.childEnumerationComplete = 1;
    return kNoMore;
}

}  // namespace hlxqm
