/*
 * Builds a word of processor feature bits from CPUID, keeps it for the process and ORs it into
 * contexts; it also carries out glFinish. The probe runs at the first request, and later requests
 * read the stored word. The finish compares its caller's return address with the system library's
 * swap functions, whose addresses are looked up on demand and kept in the context. A match runs
 * the swap finish, records it in the context and may swap the drawable as well; other callers get
 * the plain finish.
 */
#include "opengl/core/cpu_features.h"

#include <cstdlib>
#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/drawable_callbacks.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/swap.h"
#include "platform/core/cpu.h"
#include "platform/core/win32.h"

uint32_t CpuFeatureWord = 0;
uint32_t cpuFeaturesProbed = 0;

namespace {

constexpr uint32_t kEdxCmov = 1u << 15, kEdxMmx = 1u << 23, kEdxSse = 1u << 25;
constexpr uint32_t kEdxSse2 = 1u << 26, kExtEdx3DNow = 1u << 31;
constexpr uint32_t kMxcsrAllMasks = 0x1F80;

// CPUID leaf 0 returns the vendor text in EBX, EDX, ECX order without a terminator, so the
// registers are joined in that order and exactly 12 bytes are compared.
bool VendorIs(const platform::CpuidRegs& leaf0, const char* vendor) {
    char text[12];
    std::memcpy(text, &leaf0.ebx, 4);
    std::memcpy(text + 4, &leaf0.edx, 4);
    std::memcpy(text + 8, &leaf0.ecx, 4);
    return std::memcmp(text, vendor, 12) == 0;
}

// SSE is usable only when the OS saves its state and every SSE exception is
// masked. The driver's kernels want flush-to-zero, but the application's
// thread keeps its own MXCSR: the mask test decides, nothing is written.
uint32_t SseBits(uint32_t osClass, uint32_t bits, uint32_t stdEdx) {
    if (!(stdEdx & kEdxSse)) return 0;
    if (osClass == 16 && (bits & kCpuAmd)) return 0;
    if (osClass == 0) return 0;
    if (!(platform::CpuCpuid(1).edx & kEdxSse)) return 0;
    // Reached only once CPUID has reported SSE, since reading MXCSR needs it. A thread with even
    // one mask bit clear, say 0x1F00, gets neither SSE nor SSE2.
    if ((platform::CpuReadMxcsr() & kMxcsrAllMasks) != kMxcsrAllMasks) return 0;
    return kCpuSse | ((stdEdx & kEdxSse2) ? kCpuSse2 : 0);
}

}  // namespace

uint32_t gcProbeCpuFeatures(uint32_t osClass) {
    if (!platform::CpuHasCpuid()) return 0;
    platform::CpuidRegs leaf0 = platform::CpuCpuid(0);
    uint32_t maxExtended = platform::CpuCpuid(0x80000000).eax;
    uint32_t extEdx = maxExtended > 0x80000000u ? platform::CpuCpuid(0x80000001).edx : 0;
    uint32_t stdEdx = platform::CpuCpuid(1).edx;
    uint32_t bits = 0;
    if (VendorIs(leaf0, "GenuineIntel")) bits |= kCpuIntel;
    else if (VendorIs(leaf0, "AuthenticAMD")) bits |= kCpuAmd;
    if (stdEdx & kEdxMmx) bits |= kCpuMmx;
    if (stdEdx & kEdxCmov) bits |= kCpuCmov;
    if (extEdx & kExtEdx3DNow) bits |= kCpu3DNow;
    return bits | SseBits(osClass, bits, stdEdx);
}

uint32_t gcProcessCpuFeatures() {
    if (!cpuFeaturesProbed) {
        // A flag of its own marks the probe as done, because a feature word of 0 is a valid
        // result.
        cpuFeaturesProbed = 1;
        CpuFeatureWord = gcProbeCpuFeatures(icdProcess().osClass);
    }
    return CpuFeatureWord;
}

void gcDetectCpuFeatures(GLContext* context) { context->cpuFeatures |= gcProcessCpuFeatures(); }

namespace {

uintptr_t ResolveSwapEntry(const char* name) {
    for (const char* leaf : {"\\_opengl32", "\\opengl32"}) {
        char path[260 + 16] = {};
        UINT n = GetSystemDirectoryA(path, 260);
        // A result of 260 or more is the size needed, not a path length. The 16 spare bytes take
        // the longer leaf, 10 characters, and its terminator.
        if (n == 0 || n >= 260) return 0;
        std::strcat(path, leaf);
        HMODULE module = GetModuleHandleA(path);
        if (!module) continue;
        if (auto proc = GetProcAddress(module, name)) return reinterpret_cast<uintptr_t>(proc);
    }
    return 0;
}

// The smaller address is taken from the larger so that the unsigned subtraction cannot wrap. An
// entry at 0x1000 matches callers from 0xF01 to 0x10FF.
bool Near(uintptr_t caller, uintptr_t entry) {
    if (!entry) return false;
    uintptr_t distance = caller > entry ? caller - entry : entry - caller;
    return distance < 256;
}

}  // namespace

// Not inlined: the caller address must be that of the call into slot 216.
__attribute__((noinline)) void gcFinish() {
    gcFinishWithSwapDetection(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

void gcFinishWithSwapDetection(uintptr_t callerAddress) {
    GLContext* context = gcCurrentContext();
    if (!context) return;
    if (context->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return;
    }
    if (!context->swapBuffersAddress) context->swapBuffersAddress = ResolveSwapEntry("wglSwapBuffers");
    if (!context->swapLayerBuffersAddress)
        context->swapLayerBuffersAddress = ResolveSwapEntry("wglSwapLayerBuffers");
    // While wglSwapBuffers is unresolved no call counts as a swap, even if the layer function was
    // found.
    bool forSwap = context->swapBuffersAddress &&
                   (Near(callerAddress, context->swapBuffersAddress) ||
                    Near(callerAddress, context->swapLayerBuffersAddress));
    if (!forSwap) {
        if (context->finishProc) context->finishProc(context);
        return;
    }
    if (context->swapFinishProc) context->swapFinishProc(context);
    context->alphaUnwritten = context->alphaWriteMask ? 0 : 1;
    context->finishedForSwap = 1;
    // A skip-swap drawable is swapped here, and the swap that follows does nothing.
    if (!context->drawable || !context->drawable->skipSwap) return;
    if (icdProcess().featureFlags & kFeatureSwapAllDrawables) icdSwapAllDrawables();
    else icdSwapBuffersImpl(context->drawable);
}
