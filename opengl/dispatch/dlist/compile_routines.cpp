/*
 * Generates the display-list compile routines and puts them into a dispatch table. kRows assigns
 * ranges of dispatch slots to a record opcode and a form; RowOf looks a slot up at compile time,
 * and Routine<K>::Run, which has the slot's own signature, passes the arguments to the compile
 * function of that form. That function writes one record, a header word and its payload, and in
 * compile-and-execute mode also performs the command. Elements of array draws come in through
 * dlCompileElement and reach the same table by slot number.
 */
#include "opengl/dispatch/dlist/compile_routines.h"

#include <bit>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/imm_forwarders.h"
#include "opengl/dispatch/tables.h"
#include "opengl/dispatch/dlist/record_fields.h"
#include "opengl/dispatch/dlist/record_writer.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/dispatch/dlist/replay_table.h"
#include "opengl/shell/glcontext.h"

namespace {

// The conversion constants as their float bit patterns: the last bit of each
// is part of the recorded value.
constexpr double kUnit8 = std::bit_cast<float>(0x3B808081u);     // 1/255
constexpr double kDouble8 = std::bit_cast<float>(0x3C008081u);   // 2/255
constexpr double kUnit16 = std::bit_cast<float>(0x37800080u);    // 1/65535
constexpr double kDouble16 = std::bit_cast<float>(0x38000080u);  // 2/65535
constexpr double kUnit32 = std::bit_cast<float>(0x2F800004u);
constexpr double kDouble32 = std::bit_cast<float>(0x30000004u);

enum class Form : uint8_t {
    None,
    Plain,      // the arguments as they are; executes the same entry
    Attribute,  // selector words, then converted components
    Rect,       // two corners converted
    Retype,     // the arguments converted to the float entry's own
    EdgeFlag,   // one byte
    ColorMask,  // four bytes of one word
};
// Position is a plain conversion to float, Normalize maps integers to the unit range, and Raw
// keeps the integer value as a 32-bit word.
enum class Convert : uint8_t { Position, Normalize, Raw };

// One row covers a run of neighbouring slots, first and last included, that share a record layout.
// Their argument types are not listed here: they come from each slot's own signature, so scalar
// and vector forms can stand in one row.
struct Row {
    uint16_t first, last;  // slots
    Form form;
    uint8_t opcode;
    uint8_t count;      // components (Attribute)
    uint8_t selectors;  // leading unit, stream, index or target words
    Convert convert;
    uint16_t target;    // Retype: the entry whose types the record takes
    uint8_t foldOpcode;  // the record for unit 0 / stream 0, with no selector
    uint32_t foldValue;
};

// A(62, 69, 12, 2) sends slots 62 to 69 to opcode 12 with two position components and no selector.
constexpr Row A(uint16_t f, uint16_t l, uint8_t op, uint8_t n, Convert cv = Convert::Position) {
    return {f, l, Form::Attribute, op, n, 0, cv, 0, 0, 0};
}
// Like A, with sel leading words that are recorded unconverted before the components. A fold of 0
// means that the record keeps its selector whatever its value.
constexpr Row S(uint16_t f, uint16_t l, uint8_t op, uint8_t n, uint8_t sel, Convert cv = Convert::Position,
                uint8_t fold = 0, uint32_t foldValue = 0) {
    return {f, l, Form::Attribute, op, n, sel, cv, 0, fold, foldValue};
}
// For slots whose arguments are stored in the types of another entry, target, so that one opcode
// serves the whole range.
constexpr Row R(uint16_t f, uint16_t l, uint8_t op, uint16_t target) {
    return {f, l, Form::Retype, op, 0, 0, Convert::Position, target, 0, 0};
}
constexpr Row P(uint16_t slot, uint8_t op) { return {slot, slot, Form::Plain, op, 0, 0, Convert::Raw, 0, 0, 0}; }

constexpr uint32_t kUnit0 = GL_TEXTURE0;
constexpr uint32_t kStream0 = 0x876D;  // GL_VERTEX_STREAM0
constexpr Convert N = Convert::Normalize;

// Ranges must not overlap: RowOf takes the first match, while CountRoutines would count the slot
// twice. A row whose counts do not fit a slot's signature stops the build at the static_asserts in
// CompileAttribute.
constexpr Row kRows[] = {
    A(9, 24, 5, 3, N), A(25, 40, 6, 4, N), {41, 42, Form::EdgeFlag, 8, 1, 0, Convert::Raw, 0, 0, 0},
    A(44, 51, 10, 1), A(315, 316, 10, 1), A(52, 61, 11, 3, N),
    A(62, 69, 12, 2), A(70, 77, 13, 3), A(78, 85, 14, 4),
    {86, 93, Form::Rect, 15, 4, 0, Convert::Position, 0, 0, 0},
    A(94, 101, 16, 1), A(102, 109, 17, 2), A(110, 117, 18, 3), A(118, 125, 19, 4),
    A(126, 133, 20, 2), A(134, 141, 21, 3), A(142, 149, 22, 4),
    A(228, 231, 77, 1), A(232, 235, 78, 2), A(348, 351, 119, 1),
    S(355, 362, 121, 1, 1, Convert::Position, 16, kUnit0), S(363, 370, 122, 2, 1, Convert::Position, 17, kUnit0),
    S(371, 378, 123, 3, 1, Convert::Position, 18, kUnit0), S(379, 386, 124, 4, 1, Convert::Position, 19, kUnit0),
    S(397, 404, 128, 2, 1, Convert::Position, 20, kStream0), S(405, 412, 129, 3, 1, Convert::Position, 21, kStream0),
    S(413, 420, 130, 4, 1, Convert::Position, 22, kStream0), S(421, 430, 131, 3, 1, N, 11, kStream0),
    A(435, 450, 132, 3, N), A(548, 555, 171, 2), A(556, 563, 172, 3),
    S(581, 583, 173, 1, 1), S(584, 586, 174, 2, 1), S(587, 589, 175, 3, 1), S(590, 592, 176, 4, 1),
    // The normalised forms with narrow components keep the value the
    // immediate call sets: normalised floats in the plain four-value record.
    S(593, 593, 176, 4, 1, N),
    S(594, 596, 173, 1, 1), S(597, 599, 174, 2, 1), S(600, 602, 175, 3, 1), S(603, 610, 176, 4, 1),
    S(611, 612, 176, 4, 1, N), S(613, 613, 177, 4, 1, Convert::Raw), S(614, 615, 176, 4, 1, N),
    S(616, 616, 178, 4, 1, Convert::Raw),
    S(624, 627, 181, 4, 2), S(628, 631, 182, 4, 2),
    A(291, 292, 100, 16), A(294, 295, 102, 16), A(452, 453, 134, 16), A(454, 455, 135, 16),
    R(224, 225, 75, kSlot_MapGrid1f), R(226, 227, 76, kSlot_MapGrid2f), R(247, 248, 90, kSlot_PixelTransferf),
    R(395, 396, 127, kSlot_VertexBlendEnvfKVL), R(491, 492, 154, kSlot_PNTrianglesfKVL),
    R(299, 300, 106, kSlot_Rotatef), R(301, 302, 107, kSlot_Scalef), R(303, 304, 108, kSlot_Translatef),
    {210, 210, Form::ColorMask, 65, 4, 0, Convert::Raw, 0, 0, 0},
    P(7, 3), P(43, 9), P(151, 24), P(152, 25), P(157, 28), P(158, 29), P(167, 34),
    P(168, 35), P(173, 38), P(174, 39), P(176, 41), P(177, 42), P(197, 52), P(198, 53), P(199, 54),
    P(200, 55), P(201, 56), P(202, 57), P(203, 58), P(204, 59), P(205, 60), P(206, 61), P(207, 62),
    P(208, 63), P(209, 64), P(211, 66), P(212, 67), P(213, 68), P(214, 69), P(215, 70), P(218, 71),
    P(219, 72), P(236, 79), P(237, 80), P(238, 81), P(239, 82), P(240, 83), P(241, 84), P(242, 85),
    P(243, 86), P(244, 87), P(245, 88), P(246, 89), P(254, 94), P(255, 95), P(288, 97), P(289, 98),
    P(290, 99), P(293, 101), P(296, 103), P(297, 104), P(298, 105), P(305, 109), P(307, 110), P(319, 111),
    P(323, 112), P(324, 113), P(325, 114), P(326, 115), P(353, 120), P(387, 125), P(388, 126), P(459, 138),
    P(486, 153), P(503, 159), P(546, 169), P(547, 170), P(621, 180), P(644, 183), P(657, 184), P(658, 185),
    P(663, 189), P(664, 190), P(665, 191), P(669, 192), P(670, 193),
};

constexpr Row RowOf(uint32_t slot) {
    for (const Row& r : kRows)
        if (slot >= r.first && slot <= r.last) return r;
    // Form::None is the zero enumerator, so an empty row means that the slot has no routine here.
    return Row{};
}

constexpr uint32_t CountRoutines() {
    uint32_t n = 0;
    // Both ends belong to the range, so 9 to 24 counts as 16.
    for (const Row& r : kRows) n += r.last - r.first + 1u;
    return n;
}
// Every fixed-size form but glCallList and glListBase, whose compile forms
// the list commands keep beside their own.
static_assert(CountRoutines() == 397);

template <typename T>
float Normalize(T c) {
    // Signed types map c to (2c + 1) / (2^n - 1): for bytes, 127 gives 1, -128 gives -1, and 0
    // gives 1/255 rather than 0. The arithmetic is done in double and rounded to float once, which
    // settles the last bit. Float and double arguments take the last branch and are not scaled.
    if constexpr (std::is_same_v<T, GLbyte>) return static_cast<float>(c * kDouble8 + kUnit8);
    else if constexpr (std::is_same_v<T, GLubyte>) return static_cast<float>(c * kUnit8);
    else if constexpr (std::is_same_v<T, GLshort>) return static_cast<float>(c * kDouble16 + kUnit16);
    else if constexpr (std::is_same_v<T, GLushort>) return static_cast<float>(c * kUnit16);
    else if constexpr (std::is_same_v<T, GLint>) return static_cast<float>(c * kDouble32 + kUnit32);
    else if constexpr (std::is_same_v<T, GLuint>) return static_cast<float>(c * kUnit32);
    else return static_cast<float>(c);
}

template <Convert C, typename T>
uint32_t ConvertWord(T c) {
    // The other two branches yield the bit pattern of a float, so a record's payload is plain
    // 32-bit words whatever the argument type was.
    if constexpr (C == Convert::Raw) return static_cast<uint32_t>(c);
    else if constexpr (C == Convert::Normalize) return std::bit_cast<uint32_t>(Normalize(c));
    else return std::bit_cast<uint32_t>(static_cast<float>(c));
}

// A record the list could not hold is built here instead, so that the
// command is still performed in GL_COMPILE_AND_EXECUTE.
uint32_t* Reserve(GLContext* c, uint32_t opcode, uint32_t payloadBytes, uint32_t* local) {
    // Callers write from record + 1 on and leave the header to this function. Their local array
    // must hold the header and the whole payload, and it lives only until they return, so the
    // record has to be executed before that.
    uint32_t* record = dlAppendRecord(c, opcode, payloadBytes);
    if (record) return record;
    local[0] = dlShortHeader(opcode, payloadBytes);
    return local;
}

void ExecuteRecord(GLContext* c, uint32_t opcode, const uint32_t* record) {
    // Runs the record just written through the replay handler for its opcode, so the command acts
    // on the converted values and not on the original arguments.
    if (dlExecutesToo(c)) kDlReplayTable[opcode](c, record);
}

// The const has to go as well as the pointer, because the element is a local that memcpy fills.
template <typename Last>
using Element = std::remove_cv_t<std::remove_pointer_t<Last>>;

template <uint32_t K, typename... P>
void CompileAttribute(P... args) {
    constexpr Row row = RowOf(K);
    constexpr size_t kSel = row.selectors;
    constexpr size_t kCount = row.count;
    using Last = std::tuple_element_t<sizeof...(P) - 1, std::tuple<P...>>;
    GLContext* c = gcCurrentContext();
    const std::tuple<P...> t(args...);

    // Room for the largest rows: two selectors (slots 624 to 631) and sixteen components (the
    // matrix rows such as 291 to 292).
    uint32_t words[2 + 16];
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((words[I] = static_cast<uint32_t>(std::get<I>(t))), ...);
    }(std::make_index_sequence<kSel>{});
    uint32_t* values = words + kSel;
    // A pointer as the last parameter marks a vector form, whose components are read from memory;
    // otherwise the components are the parameters after the selectors.
    if constexpr (std::is_pointer_v<Last>) {
        static_assert(sizeof...(P) == kSel + 1);
        const auto* source = std::get<kSel>(t);
        // No values to read: the record holds zeros, never unwritten bytes.
        // Client arrays need not be aligned to their element type: each
        // element is read by bytes.
        for (size_t i = 0; i < kCount; ++i) {
            Element<Last> element{};
            if (source) std::memcpy(&element, source + i, sizeof element);
            values[i] = source ? ConvertWord<row.convert>(element) : 0;
        }
    } else {
        static_assert(sizeof...(P) == kSel + kCount);
        [&]<size_t... I>(std::index_sequence<I...>) {
            ((values[I] = ConvertWord<row.convert>(std::get<kSel + I>(t))), ...);
        }(std::make_index_sequence<kCount>{});
    }

    uint32_t opcode = row.opcode;
    const uint32_t* stored = words;
    uint32_t selectors = kSel;
    // The rows that fold have exactly one selector, so words[0] is the whole prefix. Slots 363 to
    // 370 called with GL_TEXTURE0 get opcode 17 and 8 bytes of payload instead of opcode 122 and
    // 12 bytes, the same record as slots 102 to 109 write.
    if constexpr (row.foldOpcode != 0) {
        if (words[0] == row.foldValue) {
            opcode = row.foldOpcode;
            // Storing from values on skips the selector without moving the components.
            stored = values;
            selectors = 0;
        }
    }
    const uint32_t bytes = (selectors + static_cast<uint32_t>(kCount)) * 4;
    uint32_t local[1 + 2 + 16];
    uint32_t* record = Reserve(c, opcode, bytes, local);
    std::memcpy(record + 1, stored, bytes);
    ExecuteRecord(c, opcode, record);
}

template <uint32_t K, typename... P>
void CompileRect(P... args) {
    GLContext* c = gcCurrentContext();
    uint32_t local[5];
    uint32_t* record = Reserve(c, kDlRect, 16, local);
    // Two arguments are pointers to the corners, four are the coordinates themselves. Both write
    // the first corner to words 1 and 2 and the second to words 3 and 4; a null corner is recorded
    // as zeros.
    if constexpr (sizeof...(P) == 2) {
        const auto [a, b] = std::tuple<P...>(args...);
        for (int i = 0; i < 2; ++i) {
            record[1 + i] = a ? ConvertWord<Convert::Position>(a[i]) : 0;
            record[3 + i] = b ? ConvertWord<Convert::Position>(b[i]) : 0;
        }
    } else {
        uint32_t* out = record + 1;
        ((*out++ = ConvertWord<Convert::Position>(args)), ...);
    }
    ExecuteRecord(c, kDlRect, record);
}

template <uint32_t K, typename... P>
void CompileRetyped(P... args) {
    constexpr Row row = RowOf(K);
    using Target = DlFields<row.target>;
    GLContext* c = gcCurrentContext();
    uint32_t local[1 + 8];
    uint32_t* record = Reserve(c, row.opcode, Target::kBytes, local);
    // The layout comes from the target entry and not from slot K, so both slots of a row such as
    // 299 to 300 write identical records. The fallback array limits that layout to 32 bytes.
    Target::StoreConverted(reinterpret_cast<uint8_t*>(record + 1), args...);
    ExecuteRecord(c, row.opcode, record);
}

template <uint32_t K, typename... P>
void CompilePlain(P... args) {
    constexpr Row row = RowOf(K);
    GLContext* c = gcCurrentContext();
    uint32_t local[1 + 12];
    uint32_t* record = Reserve(c, row.opcode, DlFields<K>::kBytes, local);
    DlFields<K>::Store(reinterpret_cast<uint8_t*>(record + 1), args...);
    // Plain commands are executed by calling the immediate entry with the original arguments, not
    // by replaying the record. The cast restores the signature of slot K. A command that found no
    // room in the list is still performed this way.
    if (dlExecutesToo(c)) reinterpret_cast<void (*)(P...)>(c->immediateTable.cells[K])(args...);
}

void CompileEdgeFlagByte(GLboolean flag) {
    GLContext* c = gcCurrentContext();
    uint32_t local[2];
    uint32_t* record = Reserve(c, kDlEdgeFlag, 4, local);
    // The flag takes the first byte of a one-word payload.
    std::memcpy(record + 1, &flag, 1);
    ExecuteRecord(c, kDlEdgeFlag, record);
}

// The two overloads let Routine make the same call for the value slot and the pointer slot; a null
// pointer records a flag of 0.
template <uint32_t K>
void CompileEdgeFlag(GLboolean flag) {
    CompileEdgeFlagByte(flag);
}
template <uint32_t K>
void CompileEdgeFlag(const GLboolean* flag) {
    CompileEdgeFlagByte(flag ? *flag : GLboolean{0});
}

template <uint32_t K, typename... P>
void CompileColorMask(P... args) {
    GLContext* c = gcCurrentContext();
    uint32_t local[2];
    // The literal opcode must stay equal to the one in the row for slot 210.
    uint32_t* record = Reserve(c, 65, 4, local);
    // The four flags go into one word in memory order, so they need 4 bytes of payload rather than
    // 16.
    const GLboolean bytes[4] = {args...};
    std::memcpy(record + 1, bytes, 4);
    if (dlExecutesToo(c)) reinterpret_cast<Gl11Proc_ColorMask>(c->immediateTable.cells[kSlot_ColorMask])(args...);
}

template <uint32_t K, typename F = typename DlSlotProc<K>::type>
struct Routine;
// Matching the slot's procedure type against void (*)(P...) recovers its parameter list, which
// gives Run exactly the signature that callers of the cell use.
template <uint32_t K, typename... P>
struct Routine<K, void (*)(P...)> {
    static void Run(P... args) {
        // The form is a constant, so the branches not taken are never instantiated, and their
        // static_asserts and field layouts need not fit this slot.
        constexpr Form form = RowOf(K).form;
        if constexpr (form == Form::Attribute) CompileAttribute<K, P...>(args...);
        else if constexpr (form == Form::Rect) CompileRect<K, P...>(args...);
        else if constexpr (form == Form::Retype) CompileRetyped<K, P...>(args...);
        else if constexpr (form == Form::Plain) CompilePlain<K, P...>(args...);
        else if constexpr (form == Form::EdgeFlag) CompileEdgeFlag<K>(args...);
        else if constexpr (form == Form::ColorMask) CompileColorMask<K, P...>(args...);
    }
};

template <uint32_t K>
void Install(DispatchTable& table) {
    // Slots without a row keep what the table held, and Routine is not instantiated for them.
    if constexpr (RowOf(K).form != Form::None) table.cells[K] = dispCell(&Routine<K>::Run);
}

// An initializer list, not a fold: a fold over 680 slots passes some
// compilers' nesting limit.
template <size_t... K>
void InstallAll(DispatchTable& table, std::index_sequence<K...>) {
    // Braced initializers are evaluated from left to right, so the cells are filled in slot order.
    // The array exists only to hold the expansion.
    const int done[] = {(Install<K>(table), 0)...};
    (void)done;
}

}  // namespace

// Give code outside this file the conversion used for recorded values, so that both agree to the
// last bit.
float dlNormalizeByte(int8_t c) { return Normalize<GLbyte>(c); }
float dlNormalizeUbyte(uint8_t c) { return Normalize<GLubyte>(c); }
float dlNormalizeShort(int16_t c) { return Normalize<GLshort>(c); }
float dlNormalizeUshort(uint16_t c) { return Normalize<GLushort>(c); }
float dlNormalizeInt(int32_t c) { return Normalize<GLint>(c); }
float dlNormalizeUint(uint32_t c) { return Normalize<GLuint>(c); }

void dlFillCompileRoutines(DispatchTable& table) { InstallAll(table, std::make_index_sequence<kDispatchCellCount>{}); }

// Searches kRows at run time, since the slot is not a constant here.
bool dlHasFixedCompileRoutine(uint32_t slot) { return RowOf(slot).form != Form::None; }

// Goes straight to the generated routine, whatever dispCompileTable holds for the slot.
void dlBegin(GLenum mode) { Routine<kSlot_Begin>::Run(mode); }
void dlEnd() { Routine<kSlot_End>::Run(); }

namespace {

// The array draws' elements reach the v-form compile routine of their slot
// as the compile template holds it (the weight and variant forms included).
template <uint32_t K, typename F = typename DlSlotProc<K>::type>
struct ElementRoute;
// Commands that take just an address; the leading word is ignored.
template <uint32_t K, typename V>
struct ElementRoute<K, void (*)(V)> {
    static void Run(uint32_t, const void* address) {
        // The cell is read at the time of the call, so routines installed by other code are
        // reached too. The table must have been filled before the first element is compiled.
        reinterpret_cast<void (*)(V)>(dispCompileTable.cells[K])(static_cast<V>(address));
    }
};
// Commands with a leading word, which is narrowed or converted to the parameter type of the slot.
template <uint32_t K, typename A, typename V>
struct ElementRoute<K, void (*)(A, V)> {
    static void Run(uint32_t argument, const void* address) {
        reinterpret_cast<void (*)(A, V)>(dispCompileTable.cells[K])(static_cast<A>(argument),
                                                                   static_cast<V>(address));
    }
};

}  // namespace

void dlCompileElement(uint32_t slot, uint32_t argument, const void* address) {
    // ElementRoute needs the slot as a constant, so the forwarder list is expanded into one case
    // per slot to get there from a run-time value. A slot outside the list records nothing.
    switch (slot) {
#define HLX_ELEMENT_ROUTE(k, name, params, args) \
    case k: return ElementRoute<k>::Run(argument, address);
        HLX_IMM_FORWARDERS(HLX_ELEMENT_ROUTE)
#undef HLX_ELEMENT_ROUTE
    default: return;
    }
}
