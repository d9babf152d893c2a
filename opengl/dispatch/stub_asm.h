// The entry stubs' code: assembler macros that a stub block expands once per
// slot, and the block itself, a naked function holding the stubs of the rows
// it is given. A row is HLX_ASM_STUB_ROW(k) (a stub named hlxEntryStub_k,
// hidden) or HLX_ASM_GL11_EXPORT_STUB_ROW (the same stub also under its GL name,
// exported).
//
// A stub uses only r11 (a scratch register in no argument role) and the
// flags, so integer and vector argument registers and the stack reach the
// entry exactly as the caller left them.
#pragma once

#include <cstddef>
#include <type_traits>

#include "include/gl_dispatch.h"
#include "opengl/shell/glcontext.h"

#if !defined(__x86_64__)
#error "the entry stubs are written for x86-64"
#endif

#define HLX_STUB_MACROS                                  \
    ".macro hlx_stub_body slot\n"                        \
    "  movq hlxGlContextWord@gottpoff(%%rip), %%r11\n"   \
    "  movq %%fs:(%%r11), %%r11\n"                       \
    "  testq %%r11, %%r11\n"                             \
    "  jz 1f\n"                                          \
    "  movq %c0(%%r11), %%r11\n"                         \
    "  jmp *(%c1 + 8 * \\slot)(%%r11)\n"                 \
    "1:\n"                                               \
    "  movq dispNoContextTable@GOTPCREL(%%rip), %%r11\n" \
    "  jmp *(%c1 + 8 * \\slot)(%%r11)\n"                 \
    ".endm\n"                                            \
    ".macro hlx_stub slot\n"                             \
    "  .p2align 4\n"                                     \
    "  .globl hlxEntryStub_\\slot\n"                     \
    "  .hidden hlxEntryStub_\\slot\n"                    \
    "  .type hlxEntryStub_\\slot, @function\n"           \
    "hlxEntryStub_\\slot:\n"                             \
    "  hlx_stub_body \\slot\n"                           \
    "  .size hlxEntryStub_\\slot, . - hlxEntryStub_\\slot\n" \
    ".endm\n"                                            \
    ".macro hlx_export_stub slot, name\n"                \
    "  .p2align 4\n"                                     \
    "  .globl hlxEntryStub_\\slot\n"                     \
    "  .hidden hlxEntryStub_\\slot\n"                    \
    "  .type hlxEntryStub_\\slot, @function\n"           \
    "  .globl \\name\n"                                  \
    "  .type \\name, @function\n"                        \
    "hlxEntryStub_\\slot:\n"                             \
    "\\name:\n"                                          \
    "  hlx_stub_body \\slot\n"                           \
    "  .size hlxEntryStub_\\slot, . - hlxEntryStub_\\slot\n" \
    "  .size \\name, . - \\name\n"                       \
    ".endm\n"

#define HLX_ASM_STUB_ROW(k) "hlx_stub " #k "\n"
#define HLX_ASM_GL11_STUB_ROW(k, ret, name, params, args) HLX_ASM_STUB_ROW(k)
#define HLX_ASM_GL11_EXPORT_STUB_ROW(k, ret, name, params, args) "hlx_export_stub " #k ", gl" #name "\n"

#define HLX_STUB_BLOCK(block, rows)                                                                   \
    static_assert(std::is_standard_layout_v<GLContext>, "the stubs read currentDispatch at a fixed offset"); \
    extern "C" __attribute__((naked, used, visibility("hidden"))) void block() {                      \
        asm volatile(HLX_STUB_MACROS rows ".purgem hlx_stub\n.purgem hlx_export_stub\n.purgem hlx_stub_body\n" \
                     :                                                                                \
                     : "i"(offsetof(GLContext, currentDispatch)), "i"(offsetof(DispatchTable, cells))); \
    }
