// The 336 OpenGL 1.1 functions of the system OpenGL library. Each calls cell k
// of the calling thread's DispatchTable with its own arguments; a thread
// without a table, or a table too short for the slot, gets 0.
#include <type_traits>

#include "include/gl_dispatch.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/gl_thread.h"

namespace {

// Only cells 0-335 are ever read, and only when the table's count covers them.
DispatchProc Cell(uint32_t slot) {
    const DispatchTable* table = platform::GlThreadDispatch();
    if (!table || slot >= table->count || slot >= kGl11SlotCount) return nullptr;
    return table->cells[slot];
}

template <typename R>
R ZeroOf() {
    if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace

#define HLX_GL11_EXPORT(k, ret, name, params, args)                        \
    extern "C" __attribute__((visibility("default"))) ret gl##name params { \
        DispatchProc cell = Cell(k);                                        \
        if (!cell) return ZeroOf<ret>();                                    \
        return reinterpret_cast<Gl11Proc_##name>(cell) args;                \
    }
HLX_GL11_FUNCTIONS(HLX_GL11_EXPORT)
#undef HLX_GL11_EXPORT
