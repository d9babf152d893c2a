#include "opengl/dispatch/entry_stubs.h"

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "include/gl_proc_names.h"
#include "opengl/dispatch/tables.h"
#include "opengl/shell/glcontext.h"
#include "platform/opengl32/gl_thread.h"

#if !defined(__x86_64__)
#error "the entry stubs are written for x86-64"
#endif

static_assert(std::is_standard_layout_v<GLContext>, "the stubs read currentDispatch at a fixed offset");

// The deliverable also exports slots 0-335 under their GL names; the static
// copy the tests link must not, or it would stand in for the system library's
// own gl* functions.
#if defined(hlxqgl_EXPORTS)
#define HLX_GL11_STUB_ROW(k, ret, name, params, args) "hlx_export_stub " #k ", gl" #name "\n"
#else
#define HLX_GL11_STUB_ROW(k, ret, name, params, args) "hlx_stub " #k "\n"
#endif
#define HLX_EXT_STUB_ROW(k) "hlx_stub " #k "\n"

// The stubs use only r11 (a scratch register in no argument role) and the
// flags, so integer and vector argument registers and the stack reach the
// entry exactly as the caller left them.
extern "C" __attribute__((naked, used, visibility("hidden"))) void hlxEntryStubBlock() {
    asm volatile(
        ".macro hlx_stub_body slot\n"
        "  movq hlxGlContextWord@gottpoff(%%rip), %%r11\n"
        "  movq %%fs:(%%r11), %%r11\n"
        "  testq %%r11, %%r11\n"
        "  jz 1f\n"
        "  movq %c0(%%r11), %%r11\n"
        "  jmp *(%c1 + 8 * \\slot)(%%r11)\n"
        "1:\n"
        "  movq dispNoContextTable@GOTPCREL(%%rip), %%r11\n"
        "  jmp *(%c1 + 8 * \\slot)(%%r11)\n"
        ".endm\n"
        ".macro hlx_stub slot\n"
        "  .p2align 4\n"
        "  .globl hlxEntryStub_\\slot\n"
        "  .hidden hlxEntryStub_\\slot\n"
        "  .type hlxEntryStub_\\slot, @function\n"
        "hlxEntryStub_\\slot:\n"
        "  hlx_stub_body \\slot\n"
        "  .size hlxEntryStub_\\slot, . - hlxEntryStub_\\slot\n"
        ".endm\n"
        ".macro hlx_export_stub slot, name\n"
        "  .p2align 4\n"
        "  .globl hlxEntryStub_\\slot\n"
        "  .hidden hlxEntryStub_\\slot\n"
        "  .type hlxEntryStub_\\slot, @function\n"
        "  .globl \\name\n"
        "  .type \\name, @function\n"
        "hlxEntryStub_\\slot:\n"
        "\\name:\n"
        "  hlx_stub_body \\slot\n"
        "  .size hlxEntryStub_\\slot, . - hlxEntryStub_\\slot\n"
        "  .size \\name, . - \\name\n"
        ".endm\n"
        HLX_GL11_FUNCTIONS(HLX_GL11_STUB_ROW)
        HLX_GL_EXTENSION_SLOTS(HLX_EXT_STUB_ROW)
        ".purgem hlx_stub\n"
        ".purgem hlx_export_stub\n"
        ".purgem hlx_stub_body\n"
        :
        : "i"(offsetof(GLContext, currentDispatch)), "i"(offsetof(DispatchTable, cells)));
}

#undef HLX_GL11_STUB_ROW
#undef HLX_EXT_STUB_ROW

namespace {

struct StubRow {
    uint32_t slot;
    void (*stub)();
};

constexpr StubRow kStubs[] = {
#define HLX_STUB_ROW(k) {k, &hlxEntryStub_##k},
#define HLX_STUB_ROW_GL11(k, ret, name, params, args) HLX_STUB_ROW(k)
    HLX_GL11_FUNCTIONS(HLX_STUB_ROW_GL11)
    HLX_GL_EXTENSION_SLOTS(HLX_STUB_ROW)
#undef HLX_STUB_ROW_GL11
#undef HLX_STUB_ROW
};
static_assert(std::size(kStubs) == kGl11SlotCount + kExtensionStubCount);

}  // namespace

DispatchProc dispEntryStub(uint32_t slot) {
    // Rows are in slot order: 0-335 dense, then the extension slots with the
    // unnamed 658-662 left out.
    if (slot < kGl11SlotCount) return kStubs[slot].stub;
    size_t lo = kGl11SlotCount, hi = std::size(kStubs);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (kStubs[mid].slot < slot) lo = mid + 1;
        else hi = mid;
    }
    return (lo < std::size(kStubs) && kStubs[lo].slot == slot) ? kStubs[lo].stub : nullptr;
}
