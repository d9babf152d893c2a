#include "opengl/dispatch/entry_stubs.h"

#include <cstddef>
#include <iterator>

#include "include/gl_proc_names.h"
#include "opengl/dispatch/stub_asm.h"
#include "opengl/dispatch/tables.h"

// The GL 1.1 slots' stubs are built with the deliverable's exports
// (exported_stubs.cpp) or, in the test build, without them.
HLX_STUB_BLOCK(hlxExtensionStubBlock, HLX_GL_EXTENSION_SLOTS(HLX_ASM_STUB_ROW))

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
