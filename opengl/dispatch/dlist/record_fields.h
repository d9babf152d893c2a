// How a GL call's arguments lie in a record, derived from the slot's own C
// signature: a double takes two words, every other scalar one word (a byte
// or 16-bit value in the first bytes of its word, the rest unwritten), and a
// pointer argument is handed the address of the values stored at that point.
// One rule serves the writers of plain records and every replay through the
// own immediate table.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "include/gl_dispatch.h"

// The C procedure type of slot K.
template <uint32_t K>
struct DlSlotProc;
#define HLX_DL_SLOT_PROC(k, ret, name, params, args) \
    template <>                                      \
    struct DlSlotProc<k> {                           \
        using type = ret(*) params;                  \
    };
HLX_GL11_FUNCTIONS(HLX_DL_SLOT_PROC)
HLX_GL_EXTENSION_FUNCTIONS(HLX_DL_SLOT_PROC)
#undef HLX_DL_SLOT_PROC

template <typename T>
constexpr uint32_t dlFieldBytes() {
    if constexpr (std::is_pointer_v<T>) return 0;
    else if constexpr (sizeof(T) == 8) return 8;
    else return 4;
}

template <typename... P>
constexpr std::array<uint32_t, sizeof...(P) + 1> dlFieldOffsets() {
    std::array<uint32_t, sizeof...(P) + 1> offsets{};
    const uint32_t sizes[] = {dlFieldBytes<P>()..., 0};
    for (size_t i = 0; i < sizeof...(P); ++i) offsets[i + 1] = offsets[i] + sizes[i];
    return offsets;
}

template <typename T>
inline T dlReadField(const uint8_t* at) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(const_cast<uint8_t*>(at));
    } else {
        T value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
}

template <typename T>
inline void dlWriteField(uint8_t* at, T value) {
    static_assert(!std::is_pointer_v<T>, "pointers never go into a record");
    std::memcpy(at, &value, sizeof value);
}

template <typename F>
struct DlFieldsOf;
template <typename R, typename... P>
struct DlFieldsOf<R (*)(P...)> {
    static constexpr auto kOffsets = dlFieldOffsets<P...>();
    static constexpr uint32_t kBytes = kOffsets[sizeof...(P)];

    // Calls `proc` with the arguments read from `payload` in stored order.
    static R Call(DispatchProc proc, const uint8_t* payload) {
        return CallWith(proc, payload, std::index_sequence_for<P...>{});
    }
    // The same with every pointer argument handed `tail` instead (a record
    // whose data follows a field the call does not take).
    static R CallWithTail(DispatchProc proc, const uint8_t* payload, const void* tail) {
        return CallTail(proc, payload, tail, std::index_sequence_for<P...>{});
    }
    // Stores the scalar arguments; pointers take no room and are skipped.
    static void StoreScalars(uint8_t* payload, P... args) {
        StoreScalarsWith(payload, std::index_sequence_for<P...>{}, args...);
    }
    // Stores arguments of another form converted to this call's types.
    template <typename... A>
    static void StoreConverted(uint8_t* payload, A... args) {
        static_assert(sizeof...(A) == sizeof...(P));
        Store(payload, static_cast<P>(args)...);
    }
    // Stores the arguments in call order.
    static void Store(uint8_t* payload, P... args) {
        StoreWith(payload, std::index_sequence_for<P...>{}, args...);
    }

private:
    template <size_t... I>
    static R CallWith(DispatchProc proc, [[maybe_unused]] const uint8_t* payload, std::index_sequence<I...>) {
        return reinterpret_cast<R (*)(P...)>(proc)(dlReadField<P>(payload + kOffsets[I])...);
    }
    template <size_t... I>
    static R CallTail(DispatchProc proc, [[maybe_unused]] const uint8_t* payload, [[maybe_unused]] const void* tail,
                      std::index_sequence<I...>) {
        return reinterpret_cast<R (*)(P...)>(proc)(Field<P>(payload + kOffsets[I], tail)...);
    }
    template <typename T>
    static T Field(const uint8_t* at, const void* tail) {
        if constexpr (std::is_pointer_v<T>) return static_cast<T>(tail);
        else return dlReadField<T>(at);
    }
    template <size_t... I>
    static void StoreScalarsWith([[maybe_unused]] uint8_t* payload, std::index_sequence<I...>, P... args) {
        (StoreScalar<P>(payload + kOffsets[I], args), ...);
    }
    template <typename T>
    static void StoreScalar(uint8_t* at, T value) {
        if constexpr (!std::is_pointer_v<T>) dlWriteField<T>(at, value);
    }
    template <size_t... I>
    static void StoreWith([[maybe_unused]] uint8_t* payload, std::index_sequence<I...>, P... args) {
        (dlWriteField<P>(payload + kOffsets[I], args), ...);
    }
};

template <uint32_t K>
using DlFields = DlFieldsOf<typename DlSlotProc<K>::type>;
