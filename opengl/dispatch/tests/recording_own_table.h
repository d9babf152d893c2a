// A recording own immediate table: every cell notes its slot, the scalar
// arguments laid out as a record lays them out, and the pointers it was
// handed, so a test compares a replayed call with the record it came from.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/dlist/record_fields.h"

struct OwnCall {
    uint32_t slot;
    std::vector<uint32_t> words;       // the scalar arguments, record layout
    std::vector<const void*> pointers;  // the pointer arguments, in order
};

inline std::vector<OwnCall>& ownCalls() {
    static thread_local std::vector<OwnCall> calls;
    return calls;
}

template <uint32_t K, typename F = typename DlSlotProc<K>::type>
struct OwnRecorder;
template <uint32_t K, typename R, typename... P>
struct OwnRecorder<K, R (*)(P...)> {
    static R Run(P... args) {
        OwnCall call{K, {}, {}};
        (Note(call, args), ...);
        ownCalls().push_back(std::move(call));
        if constexpr (!std::is_void_v<R>) return R{};
    }
    template <typename T>
    static void Note(OwnCall& call, T value) {
        if constexpr (std::is_pointer_v<T>) {
            call.pointers.push_back(reinterpret_cast<const void*>(value));
        } else {
            uint32_t words[2] = {0, 0};
            std::memcpy(words, &value, sizeof value);
            call.words.push_back(words[0]);
            if constexpr (sizeof(T) == 8) call.words.push_back(words[1]);
        }
    }
};

template <size_t... K>
void installOwnRecorders(DispatchTable& table, std::index_sequence<K...>) {
    const int done[] = {((table.cells[K] = dispCell(&OwnRecorder<K>::Run)), 0)...};
    (void)done;
}
// Every cell of `table` records.
inline void installOwnRecorders(DispatchTable& table) {
    installOwnRecorders(table, std::make_index_sequence<kDispatchCellCount>{});
}
