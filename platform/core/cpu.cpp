/*
 * Answers the processor probes from an installed script, or from the real CPU when there is none.
 * A probe looks at the one shared script under the mutex and turns to the hardware after releasing
 * it. Builds for other processors report no CPUID, zeroed leaves and the power-on MXCSR. Presets
 * are built here as plain values and take effect once passed to CpuSetScript.
 */
#include "platform/core/cpu.h"

#include <cstring>
#include <mutex>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#define HLX_HOST_X86 1
#endif

namespace platform {
namespace {

std::mutex g_mutex;
std::optional<CpuScript> g_script;

uint32_t Word(const char* four) {
    uint32_t w;
    std::memcpy(&w, four, 4);
    return w;
}

// Vendor leaf 0 in the register order the string is read (EBX, EDX, ECX).
CpuidRegs VendorLeaf(uint32_t maxLeaf, const char* vendor) {
    // The fields run EAX, EBX, ECX, EDX, so the last four characters come before the middle four:
    // GenuineIntel puts "Genu" in EBX, "ntel" in ECX and "ineI" in EDX. The string needs at least
    // 12 characters.
    return {maxLeaf, Word(vendor), Word(vendor + 8), Word(vendor + 4)};
}

}  // namespace

bool CpuHasCpuid() {
    std::lock_guard lock(g_mutex);
    if (g_script) return g_script->hasCpuid;
#ifdef HLX_HOST_X86
    return true;
#else
    return false;
#endif
}

CpuidRegs CpuCpuid(uint32_t leaf) {
    {
        std::lock_guard lock(g_mutex);
        if (g_script) {
            if (!g_script->hasCpuid) return {0, 0, 0, 0};
            auto it = g_script->leaves.find(leaf);
            return it == g_script->leaves.end() ? CpuidRegs{0, 0, 0, 0} : it->second;
        }
    }
#ifdef HLX_HOST_X86
    CpuidRegs r{0, 0, 0, 0};
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
#else
    return {0, 0, 0, 0};
#endif
}

uint32_t CpuReadMxcsr() {
    {
        std::lock_guard lock(g_mutex);
        if (g_script) return g_script->mxcsr;
    }
#ifdef HLX_HOST_X86
    return _mm_getcsr();
#else
    return 0x1F80;
#endif
}

void CpuWriteMxcsr(uint32_t value) {
    {
        std::lock_guard lock(g_mutex);
        if (g_script) {
            // The write lands in the shared script, and the thread's real register stays as it
            // was.
            g_script->mxcsr = value;
            return;
        }
    }
#ifdef HLX_HOST_X86
    _mm_setcsr(value);
#else
    (void)value;
#endif
}

void CpuSetScript(const CpuScript& script) {
    std::lock_guard lock(g_mutex);
    // There is a single slot: a second install replaces the first, and clearing does not bring the
    // earlier one back.
    g_script = script;
}

void CpuClearScript() {
    std::lock_guard lock(g_mutex);
    g_script.reset();
}

uint32_t CpuScriptedMxcsr() {
    std::lock_guard lock(g_mutex);
    return g_script ? g_script->mxcsr : 0;
}

// Leaf 1 carries feature bits in EDX: MMX with CMOV is 0x00808000, and adding SSE gives
// 0x02808000. Leaf 0x80000000 gives the highest extended leaf in EAX, so a value of 0x80000000
// there means that leaf 0x80000001, which reports 3DNow, is absent.
CpuScript CpuPresetScript(CpuPreset preset) {
    constexpr uint32_t kMmx = 1u << 23, kCmov = 1u << 15, kSse = 1u << 25, kSse2 = 1u << 26;
    constexpr uint32_t k3DNow = 1u << 31;
    CpuScript s;
    switch (preset) {
    case CpuPreset::NoCpuid:
        s.hasCpuid = false;
        break;
    case CpuPreset::MmxOnly:
        s.leaves[0] = VendorLeaf(1, "GenuineIntel");
        s.leaves[1] = {0x543, 0, 0, kMmx | kCmov};
        s.leaves[0x80000000] = {0x80000000, 0, 0, 0};
        break;
    case CpuPreset::IntelSse:
        s.leaves[0] = VendorLeaf(2, "GenuineIntel");
        s.leaves[1] = {0x673, 0, 0, kMmx | kCmov | kSse};
        s.leaves[0x80000000] = {0x80000000, 0, 0, 0};
        break;
    case CpuPreset::IntelSse2:
        s.leaves[0] = VendorLeaf(2, "GenuineIntel");
        s.leaves[1] = {0xF24, 0, 0, kMmx | kCmov | kSse | kSse2};
        s.leaves[0x80000000] = {0x80000004, 0, 0, 0};
        s.leaves[0x80000001] = {0, 0, 0, 0};
        break;
    case CpuPreset::AmdSse2With3DNow:
        s.leaves[0] = VendorLeaf(1, "AuthenticAMD");
        s.leaves[1] = {0xF48, 0, 0, kMmx | kCmov | kSse | kSse2};
        s.leaves[0x80000000] = {0x80000018, 0, 0, 0};
        s.leaves[0x80000001] = {0, 0, 0, k3DNow | kMmx};
        break;
    case CpuPreset::Amd3DNowOnly:
        s.leaves[0] = VendorLeaf(1, "AuthenticAMD");
        s.leaves[1] = {0x622, 0, 0, kMmx | kCmov};
        s.leaves[0x80000000] = {0x80000008, 0, 0, 0};
        s.leaves[0x80000001] = {0, 0, 0, k3DNow | kMmx};
        break;
    }
    return s;
}

}  // namespace platform
