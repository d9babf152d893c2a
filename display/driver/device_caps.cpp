// Device and capability queries made while a PDEV is built: the build
// handshake, the work-manager options, the feature words, the memory sizes
// and the processor's features.
#include <cstring>

#include "display/driver/driver.h"
#include "display/rqm/client_api.h"
#include "display/rqm/heap_escape.h"
#include "platform/core/cpu.h"

namespace hlxq {

// Asks the miniport and the processor what a PDEV has to work with, and keeps the answers as
// identity fields, capability words and memory sizes. The handshake accepts a reply when its
// version matches and its reserved word is zero; the feature query repeats it with a null PDEV,
// which checks the build and fetches the record without writing to a PDEV. bInitDeviceCaps
// overwrites flCaps, so it has to run before vQueryMemorySizes, which may add AGP bits to that
// word. The feature query also reads the global processor features, so these must be in place
// first.
bool bHandshakeMiniport(HANDLE hDriver, PDEV* pdev, kvl::MiniportInfo* infoOut) {
    kvl::MiniportInfo info{};
    info.version = kvl::kMiniportInfoVersion;
    uint32_t status = Ioctl(hDriver, kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, &info, sizeof(info), &info, sizeof(info));
    if (status != 0 || info.version != kvl::kMiniportInfoVersion || info.reserved != 0) return false;
    if (infoOut) *infoOut = info;
    if (!pdev) return true;
    pdev->ulFamily = info.chipFamily;
    pdev->usDeviceId = info.deviceId;
    pdev->ulRevision = info.stepping;
    pdev->ulMemoryType = info.memoryType;
    pdev->ulMemWidth = info.memoryWord2;
    pdev->ulMemoryConfig = info.memoryConfigFlags;
    pdev->ulAdapterFlags = info.adapterFlags;
    pdev->ulDualView = info.pairState;
    pdev->iInstance = info.controllerIndex;
    pdev->pShared = Ulong32ToPtr<kvl::SharedStateRecord>(info.sharedState);
    // Any non-zero controller index uses slot 1. Without a shared record the pointer keeps its
    // earlier value.
    if (pdev->pShared) pdev->pInstanceWord = &pdev->pShared->connectedDisplays[pdev->iInstance ? 1 : 0];
    uint32_t align = 0;
    // A failure here returns false with the identity fields above already written.
    if (Ioctl(hDriver, kvl::IOCTL_KVL_QUERY_APERTURE_ALIGNMENT, nullptr, 0, &align, sizeof(align)) != 0) return false;
    pdev->ulApertureAlign = align;
    return true;
}

bool bQueryWmOptions(PDEV* pdev) {
    uint32_t words[7] = {};
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_QUERY_WM_OPTIONS, nullptr, 0, words, sizeof(words)) != 0) return false;
    std::memcpy(pdev->WmOptions, words, sizeof(words));
    // A first word of 32 is kept, while 33 or more becomes 2.
    if (pdev->WmOptions[0] > 32) pdev->WmOptions[0] = 2;
    return true;
}

bool bQueryFeatureFlags(HANDLE hDriver, uint32_t w[5]) {
    kvl::MiniportInfo info{};
    if (!bHandshakeMiniport(hDriver, nullptr, &info)) return false;
    // Cleared after the handshake, so a failed handshake leaves w untouched. The reply fills w[1]
    // to w[4] and w[0] stays zero.
    std::memset(w, 0, 5 * sizeof(uint32_t));
    if (Ioctl(hDriver, kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, nullptr, 0, &w[1], 16) != 0) return false;
    // The adjustments run in this order; later ones read what earlier ones set.
    if (!(Globals().cpuFeatures & kCpuMmx)) w[1] |= kCapsDisableMmx;
    if (w[1] & kCapsDisableCursor) w[2] |= kCaps2DisableColorCursor | kCaps2DisableAlphaCursor;
    if (w[2] & kCaps2DisableColorCursor) w[2] |= kCaps2DisableAlphaCursor;
    if ((w[1] & kCapsDisableDma) || info.rotationAngle == 0) {
        w[1] |= kCapsNoRotation;
        w[4] |= kCaps4DisablePortraitRender;
    }
    if (!(w[1] & kCapsNoRotation)) {
        w[4] |= kCaps4DisableOpenGL;
        // Takes every bit of kCapsDisableEngine but the DrvBitBlt one, which ends up clear even if
        // the miniport had set it.
        if (w[4] & kCaps4DisableHwRotation)
            w[1] = (w[1] & ~kCapsDisableDrvBitBlt) | (kCapsDisableEngine & ~kCapsDisableDrvBitBlt);
    }
    if (w[1] & (kCapsDisableDrvBitBlt | kCapsDisableDma)) w[1] |= kCapsDisableDmaCopy;
    return true;
}

bool bInitDeviceCaps(PDEV* pdev) {
    uint32_t w[5];
    if (!bQueryFeatureFlags(pdev->hDriver, w)) return false;
    pdev->flCaps = w[1];
    pdev->flCaps2 = w[2];
    pdev->flCaps3 = w[3];
    pdev->flCaps4 = w[4];
    return true;
}

bool vQueryMemorySizes(PDEV* pdev) {
    if (pdev->memorySizes[0] != 0) return true;
    uint32_t sizes[5] = {};
    // A failed query still counts as success, but without AGP. The sizes stay zero, so the next
    // call asks again.
    if (Ioctl(pdev->hDriver, kvl::IOCTL_KVL_QUERY_MEMORY_SIZES, nullptr, 0, sizes, sizeof(sizes)) != 0) {
        pdev->flCaps |= kCapsDisableAgp | kCapsDisableAgpDfb | kCapsDisableAgpTexture;
        return true;
    }
    uint32_t heap[52] = {};
    heap[0] = sizeof(heap);
    if (pdev->adapter)
        rqm::RqmQueryHeaps(pdev->adapter, rqm::RqmQsClientOf(pdev->adapter, pdev->rqmClient), heap, sizeof(heap));
    // With heap[5] at 100 and heap[6] at 60, 40 is added to the second size and taken from the
    // last. Without an adapter both words are zero and nothing moves.
    uint32_t reserved = heap[5] - heap[6];
    pdev->memorySizes[0] = heap[18];
    pdev->memorySizes[1] = heap[18] + reserved;
    pdev->memorySizes[2] = sizes[0];
    pdev->memorySizes[3] = sizes[3] - reserved;
    return true;
}

uint32_t ulDetectCpu() {
    DriverGlobals& g = Globals();
    uint32_t f = 0;
    if (g.driverLevel >= 0x510) {
        DWORD features = 0;
        if (!EngQuerySystemAttribute(EngProcessorFeature, &features)) {
            f = kCpuUnknown;
        } else {
            if (features & (1u << 8)) f |= kCpuMmx;
            // The vendor is inferred from feature bits here, so a processor with bits 13 and 14
            // carries both vendor flags.
            if (features & (1u << 14)) f |= kCpuAmd | kCpuAmdExtensions;
            if (features & (1u << 13)) f |= kCpuSseUsable | kCpuIntel | kCpuSse;
            if (platform::CpuHasCpuid() && (platform::CpuCpuid(1).edx & (1u << 4))) f |= kCpuTsc;
        }
    } else if (!platform::CpuHasCpuid()) {
        f = kCpuNoCpuid;
    } else {
        platform::CpuidRegs v = platform::CpuCpuid(0);
        char vendor[13] = {};
        std::memcpy(vendor, &v.ebx, 4);
        std::memcpy(vendor + 4, &v.edx, 4);
        std::memcpy(vendor + 8, &v.ecx, 4);
        // Comparing 13 bytes includes the terminating zero.
        if (std::memcmp(vendor, "GenuineIntel", 13) == 0) f = kCpuIntel;
        else if (std::memcmp(vendor, "AuthenticAMD", 13) == 0) f = kCpuAmd;
        else if (std::memcmp(vendor, "CyrixInstead", 13) == 0) f = kCpuCyrix;
        else f = kCpuUnknown;
        uint32_t edx = platform::CpuCpuid(1).edx;
        if (edx & (1u << 23)) f |= kCpuMmx;
        if (edx & (1u << 4)) f |= kCpuTsc;
        if (edx & (1u << 25)) {
            f |= kCpuSse;
            platform::engine::ControlRegisters cr = platform::engine::ReadControlRegisters();
            g.cr[0] = cr.cr0;
            g.cr[1] = cr.cr2;
            g.cr[2] = cr.cr3;
            g.cr[3] = cr.cr4;
            // SSE instructions fault unless CR0.EM is clear and CR4.OSFXSR is set, so the CPUID
            // bit alone is not enough.
            if (!(cr.cr0 & 0x4) && (cr.cr4 & 0x200)) f |= kCpuSseUsable;
        }
    }
    // Vector code needs a buffer for the floating-point state it disturbs; without one the MMX
    // flag is withdrawn.
    if (g.floatSaveBytes == 0 || g.floatSave == nullptr) f &= ~kCpuMmx;
    return f;
}

}  // namespace hlxq
