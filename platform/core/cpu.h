// The processor probe seam: CPUID and the SSE control register, as the driver's
// feature detection reads them. Tests script the answers to stand in for
// processors the host is not (no CPUID, MMX only, SSE without SSE2, AMD).
#pragma once

#include <cstdint>
#include <map>

namespace platform {

struct CpuidRegs {
    uint32_t eax, ebx, ecx, edx;
};

// A scripted processor. Leaves missing from the map answer all zeros.
struct CpuScript {
    bool hasCpuid = true;
    std::map<uint32_t, CpuidRegs> leaves;
    uint32_t mxcsr = 0x1F80;  // power-on value: every exception masked
};

// True when the EFLAGS ID bit can be toggled (the processor has CPUID).
bool CpuHasCpuid();
CpuidRegs CpuCpuid(uint32_t leaf);
// MXCSR of the calling thread (of the script while one is installed).
uint32_t CpuReadMxcsr();
void CpuWriteMxcsr(uint32_t value);

// Installs a scripted processor for every thread until cleared; the script's
// MXCSR is one shared value that reads and writes go to.
void CpuSetScript(const CpuScript& script);
void CpuClearScript();
// The scripted MXCSR, for tests that check the probe left it as found.
uint32_t CpuScriptedMxcsr();

// Ready-made processors.
enum class CpuPreset { NoCpuid, MmxOnly, IntelSse, IntelSse2, AmdSse2With3DNow, Amd3DNowOnly };
CpuScript CpuPresetScript(CpuPreset preset);

// Scripts a processor for the lifetime of the object.
class ScopedCpuScript {
public:
    explicit ScopedCpuScript(const CpuScript& script) { CpuSetScript(script); }
    explicit ScopedCpuScript(CpuPreset preset) { CpuSetScript(CpuPresetScript(preset)); }
    ~ScopedCpuScript() { CpuClearScript(); }
    ScopedCpuScript(const ScopedCpuScript&) = delete;
    ScopedCpuScript& operator=(const ScopedCpuScript&) = delete;
};

}  // namespace platform
