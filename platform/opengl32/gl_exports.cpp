// The 336 OpenGL 1.1 functions of the system OpenGL library. Each calls cell k
// of the calling thread's DispatchTable with its own arguments; a thread
// without a table, or a table too short for the slot, gets 0.
//
// The checks are made once, when a table is handed to the thread: a table
// whose count covers the 336 slots and whose 336 cells are all set is called
// with one jump through its cell. No table, and any other table, goes
// through the checked table below, whose cells check on every call.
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

#define HLX_GL11_CHECKED(k, ret, name, params, args)         \
    ret Checked##name params {                                \
        DispatchProc cell = Cell(k);                          \
        if (!cell) return ZeroOf<ret>();                      \
        return reinterpret_cast<Gl11Proc_##name>(cell) args;  \
    }
HLX_GL11_FUNCTIONS(HLX_GL11_CHECKED)
#undef HLX_GL11_CHECKED

// The slots are listed in order, so the cells take them by position.
#define HLX_GL11_CHECKED_CELL(k, ret, name, params, args) reinterpret_cast<DispatchProc>(&Checked##name),
const DispatchTable kCheckedTable = {kGl11SlotCount, 0, {HLX_GL11_FUNCTIONS(HLX_GL11_CHECKED_CELL)}, 0, 0};
#undef HLX_GL11_CHECKED_CELL

// The table the exports jump through: the thread's own table when it may be
// called straight, else the checked one. A constant initialiser, like the
// words of gl_thread.h, so a thread that has set nothing is answered 0.
__thread const DispatchTable* t_callTable __attribute__((tls_model("initial-exec"))) = &kCheckedTable;

bool CallableStraight(const DispatchTable* table) {
    if (!table || table->count < kGl11SlotCount) return false;
    for (uint32_t k = 0; k < kGl11SlotCount; ++k)
        if (!table->cells[k]) return false;
    return true;
}

}  // namespace

namespace platform {

void SetGlThreadDispatch(const DispatchTable* table) {
    hlxGlDispatchWord = table;
    t_callTable = CallableStraight(table) ? table : &kCheckedTable;
}

}  // namespace platform

#define HLX_GL11_EXPORT(k, ret, name, params, args)                            \
    extern "C" __attribute__((visibility("default"))) ret gl##name params {     \
        return reinterpret_cast<Gl11Proc_##name>(t_callTable->cells[k]) args;  \
    }
HLX_GL11_FUNCTIONS(HLX_GL11_EXPORT)
#undef HLX_GL11_EXPORT

// The library's own glFinish under a name no other library defines: a
// program may load a host libGL before this library, and a call by the
// public name would then reach that one's glFinish.
extern "C" __attribute__((visibility("hidden"), alias("glFinish"))) void hlxSystemGlFinish();
