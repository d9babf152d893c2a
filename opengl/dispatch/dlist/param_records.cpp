/*
 * Compiles GL calls whose record size depends on an argument into the open display list, and
 * repeats them through the immediate table when the list is also executed. The pname-checked
 * commands share one template driven by a constant table: the pname gives a value count, the count
 * sizes the record, then the leading words, pname and values are copied in. Pixel maps, texture
 * priorities and the clip plane have routines of their own. A refused argument records an error
 * and returns before the immediate call, while a record that cannot be reserved is skipped and the
 * call still runs.
 */
#include "opengl/dispatch/dlist/param_records.h"

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/dlist/record_fields.h"
#include "opengl/dispatch/dlist/record_writer.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/shell/glcontext.h"

namespace {

// Both ends are inclusive, and count is the number of values that each pname of the range takes.
// CountOf answers from the first row that matches, so overlapping rows would hide one another.
struct PnameRange {
    uint16_t first, last;
    uint8_t count;
};

// The pnames the compile routines accept, narrower than some immediate
// entries': a pname outside these is recorded as GL_INVALID_ENUM.
constexpr PnameRange kFog[] = {{0x0B61, 0x0B65, 1}, {0x8450, 0x8450, 1}, {0x0B66, 0x0B66, 4}};
constexpr PnameRange kLight[] = {{0x1205, 0x1209, 1}, {0x1200, 0x1203, 4}, {0x1204, 0x1204, 3}};
constexpr PnameRange kLightModel[] = {{0x0B51, 0x0B52, 1}};
constexpr PnameRange kMaterial[] = {{0x1601, 0x1601, 1}, {0x1200, 0x1202, 4}, {0x1600, 0x1600, 4},
                                    {0x1602, 0x1602, 4}, {0x1603, 0x1603, 3}};
constexpr PnameRange kTexParameter[] = {{0x2800, 0x2803, 1}, {0x8066, 0x8066, 1}, {0x8072, 0x8072, 1},
                                        {0x813A, 0x813D, 1}, {0x8191, 0x8191, 1}, {0x84FE, 0x84FE, 1},
                                        {0x1004, 0x1004, 4}};
constexpr PnameRange kTexEnv[] = {{0x0D1C, 0x0D1C, 1}, {0x2200, 0x2200, 1}, {0x8571, 0x8573, 1},
                                  {0x8580, 0x8582, 1}, {0x8588, 0x858A, 1}, {0x8590, 0x8592, 1},
                                  {0x8598, 0x859A, 1}, {0x8748, 0x8749, 1}, {0x877C, 0x877C, 1},
                                  {0x2201, 0x2201, 4}};
constexpr PnameRange kTexGen[] = {{0x2500, 0x2500, 1}, {0x2501, 0x2502, 4}};
constexpr PnameRange kPointParameter[] = {{0x60B3, 0x60B3, 1}, {0x8126, 0x8128, 1}, {0x8863, 0x8863, 1},
                                          {0x8129, 0x8129, 3}};
constexpr PnameRange kTexBump[] = {{0x8775, 0x8775, 4}};

// Drops the array length from the type, so that rows of kParamRows can refer to tables of
// different sizes.
struct PnameTable {
    const PnameRange* rows;
    uint32_t count;
};
template <size_t N>
constexpr PnameTable Table(const PnameRange (&rows)[N]) {
    return {rows, N};
}

// Each parameter routine: its slot, its record, the entry it executes in
// GL_COMPILE_AND_EXECUTE (the float entry for an integer scalar form).
struct ParamRow {
    uint16_t slot;
    uint8_t opcode;
    uint16_t execute;
    PnameTable pnames;
};
// The scalar and vector forms share an opcode because a scalar record is laid out like a vector
// record of one value. `execute` is read for the scalar forms only; a vector form calls the entry
// of its own slot. Each slot may appear once, since lookups stop at the first match.
constexpr ParamRow kParamRows[] = {
    {kSlot_Fogf, 26, kSlot_Fogf, Table(kFog)},
    {kSlot_Fogfv, 26, kSlot_Fogfv, Table(kFog)},
    {kSlot_Fogi, 27, kSlot_Fogf, Table(kFog)},
    {kSlot_Fogiv, 27, kSlot_Fogiv, Table(kFog)},
    {kSlot_Lightf, 30, kSlot_Lightf, Table(kLight)},
    {kSlot_Lightfv, 30, kSlot_Lightfv, Table(kLight)},
    {kSlot_Lighti, 31, kSlot_Lightf, Table(kLight)},
    {kSlot_Lightiv, 31, kSlot_Lightiv, Table(kLight)},
    {kSlot_LightModelf, 32, kSlot_LightModelf, Table(kLightModel)},
    {kSlot_LightModelfv, 32, kSlot_LightModelfv, Table(kLightModel)},
    {kSlot_LightModeli, 33, kSlot_LightModelf, Table(kLightModel)},
    {kSlot_LightModeliv, 33, kSlot_LightModeliv, Table(kLightModel)},
    {kSlot_Materialf, 36, kSlot_Materialf, Table(kMaterial)},
    {kSlot_Materialfv, 36, kSlot_Materialfv, Table(kMaterial)},
    {kSlot_Materiali, 37, kSlot_Materialf, Table(kMaterial)},
    {kSlot_Materialiv, 37, kSlot_Materialiv, Table(kMaterial)},
    {kSlot_TexParameterf, 43, kSlot_TexParameterf, Table(kTexParameter)},
    {kSlot_TexParameterfv, 43, kSlot_TexParameterfv, Table(kTexParameter)},
    {kSlot_TexParameteri, 44, kSlot_TexParameterf, Table(kTexParameter)},
    {kSlot_TexParameteriv, 44, kSlot_TexParameteriv, Table(kTexParameter)},
    {kSlot_TexEnvf, 47, kSlot_TexEnvf, Table(kTexEnv)},
    {kSlot_TexEnvfv, 47, kSlot_TexEnvfv, Table(kTexEnv)},
    {kSlot_TexEnvi, 48, kSlot_TexEnvf, Table(kTexEnv)},
    {kSlot_TexEnviv, 48, kSlot_TexEnviv, Table(kTexEnv)},
    {kSlot_TexGend, 49, kSlot_TexGend, Table(kTexGen)},
    {kSlot_TexGendv, 49, kSlot_TexGendv, Table(kTexGen)},
    {kSlot_TexGenf, 50, kSlot_TexGenf, Table(kTexGen)},
    {kSlot_TexGenfv, 50, kSlot_TexGenfv, Table(kTexGen)},
    {kSlot_TexGeni, 51, kSlot_TexGenf, Table(kTexGen)},
    {kSlot_TexGeniv, 51, kSlot_TexGeniv, Table(kTexGen)},
    {kSlot_PointParameterfARB, 155, kSlot_PointParameterfARB, Table(kPointParameter)},
    {kSlot_PointParameterfvARB, 155, kSlot_PointParameterfvARB, Table(kPointParameter)},
    {kSlot_PointParameteriNV, 156, kSlot_PointParameteriNV, Table(kPointParameter)},
    {kSlot_PointParameterivNV, 156, kSlot_PointParameterivNV, Table(kPointParameter)},
    {kSlot_TexBumpParameterivKVL, 157, kSlot_TexBumpParameterivKVL, Table(kTexBump)},
    {kSlot_TexBumpParameterfvKVL, 158, kSlot_TexBumpParameterfvKVL, Table(kTexBump)},
};

// A slot without a row yields an empty pname table, with which CountOf refuses every pname.
constexpr ParamRow RowOf(uint32_t slot) {
    for (const ParamRow& r : kParamRows)
        if (r.slot == slot) return r;
    return ParamRow{};
}

// Answers 0 both for a pname outside the table and for a multi-value pname given to a scalar form.
// With kLight, 0x1203 gives 4 to glLightfv but 0 to glLightf, while 0x1205 gives 1 to both.
uint32_t CountOf(const PnameTable& table, GLenum pname, bool scalar) {
    for (uint32_t i = 0; i < table.count; ++i) {
        const PnameRange& r = table.rows[i];
        if (pname >= r.first && pname <= r.last) return scalar && r.count != 1 ? 0 : r.count;
    }
    return 0;
}

// Calls entry E with arguments of another form: they are converted to E's own parameter types,
// stored as a record payload would be, and read back from there. glFogi(pname, 3) thus reaches the
// glFogf entry with 3.0f, through an 8-byte buffer. It serves scalar forms only, because a pointer
// cannot be stored as a field.
template <uint32_t E, typename... A>
void CallEntry(GLContext* c, A... args) {
    using Fields = DlFields<E>;
    // The fallback size keeps the array from having length zero when E takes no stored arguments.
    uint8_t words[Fields::kBytes ? Fields::kBytes : 4];
    Fields::StoreConverted(words, args...);
    Fields::Call(c->immediateTable.cells[E], words);
}

// The caller's own pointer goes to the immediate entry, not the copy.
template <uint32_t K, typename... P>
void Execute(GLContext* c, P... args) {
    if (dlExecutesToo(c)) reinterpret_cast<typename DlSlotProc<K>::type>(c->immediateTable.cells[K])(args...);
}

// A pname-checked parameter call: the leading words (light, face, target or
// coord), the pname, then one value or a pointer to k of them.
template <uint32_t K, typename F = typename DlSlotProc<K>::type>
struct ParamRoutine;
template <uint32_t K, typename... P>
struct ParamRoutine<K, void (*)(P...)> {
    static constexpr ParamRow kRow = RowOf(K);
    // The number of arguments before the pname, and so also the pname's index: 0 for glFogf(pname,
    // param), 1 for glLightf(light, pname, param).
    static constexpr size_t kLead = sizeof...(P) - 2;
    using Value = std::tuple_element_t<sizeof...(P) - 1, std::tuple<P...>>;
    static constexpr bool kVector = std::is_pointer_v<Value>;
    using Element = std::remove_cv_t<std::remove_pointer_t<Value>>;

    static void Run(P... args) {
        GLContext* c = gcCurrentContext();
        const std::tuple<P...> t(args...);
        const GLenum pname = static_cast<GLenum>(std::get<kLead>(t));
        const uint32_t k = CountOf(kRow.pnames, pname, !kVector);
        // Returning here also keeps the immediate entry from being called in compile-and-execute
        // mode.
        if (k == 0) return dlRecordError(GL_INVALID_ENUM);
        const uint32_t valueBytes = k * static_cast<uint32_t>(sizeof(Element));
        // The payload is the leading words, the pname and the values. glLightfv with 0x1203 needs
        // 2 x 4 + 4 x 4 = 24 bytes; glTexGendv with 0x2501 needs 8 + 4 x 8 = 40.
        uint32_t* record = dlAppendRecord(c, kRow.opcode, static_cast<uint32_t>((kLead + 1) * 4) + valueBytes);
        if (record) {
            uint32_t* out = record + 1;
            // The index run includes kLead itself, so the pname lands right behind the leading
            // words. The values then start where the vector form's signature places its pointer
            // argument, which lets DlFields find them on replay.
            [&]<size_t... I>(std::index_sequence<I...>) {
                ((out[I] = static_cast<uint32_t>(std::get<I>(t))), ...);
            }(std::make_index_sequence<kLead + 1>{});
            auto* values = reinterpret_cast<uint8_t*>(out + kLead + 1);
            if constexpr (kVector) {
                // No values to read: zeros, never unwritten bytes.
                if (const Value source = std::get<kLead + 1>(t)) std::memcpy(values, source, valueBytes);
                else std::memset(values, 0, valueBytes);
            } else {
                // Written by memcpy, because a double here is only sure of 4-byte alignment.
                dlWriteField<Element>(values, std::get<kLead + 1>(t));
            }
        }
        if constexpr (kVector) Execute<K>(c, args...);
        else if (dlExecutesToo(c)) CallEntry<kRow.execute>(c, args...);
    }
};

// A map is refused, as glPixelMap refuses it, only past GL_MAX_PIXEL_MAP_TABLE
// (the map named first, as the immediate call checks it); every map up to
// that size is kept. One that does not fit a short record's payload goes
// into a long record of the same opcode, the fields and values alike.
template <uint32_t K, uint32_t Op, uint32_t Width, typename T>
void CompilePixelMap(GLenum map, GLsizei mapsize, const T* values) {
    GLContext* c = gcCurrentContext();
    // The sign is tested first, so the unsigned cast cannot turn a negative size into a large one.
    // The map itself is checked only once the size is refused: an unknown map with an acceptable
    // size is still recorded.
    if (mapsize < 0 || static_cast<uint32_t>(mapsize) > c->limits.maxPixelMapTable) {
        const bool known = map >= GL_PIXEL_MAP_I_TO_I && map <= GL_PIXEL_MAP_A_TO_A;
        return dlRecordError(known ? GL_INVALID_VALUE : GL_INVALID_ENUM);
    }
    const uint32_t bytes = static_cast<uint32_t>(mapsize) * Width;
    // Eight bytes hold the map and its size. Three GLushort values take 6 bytes, rounded to 8, for
    // a payload of 16.
    const uint32_t payload = 8 + dlRound4(bytes);
    uint32_t* fields = nullptr;
    if (payload <= kDlShortPayloadLimit) {
        if (uint32_t* record = dlAppendRecord(c, Op, payload)) fields = record + 1;
    } else if (uint32_t* record = dlAppendLongRecord(c, Op, payload)) {
        // A long record has one more word between its header and its fields than a short one,
        // hence 2 here and 1 above. From `fields` on, both are filled alike.
        fields = record + 2;
    }
    if (fields) {
        fields[0] = map;
        fields[1] = static_cast<uint32_t>(mapsize);
        auto* out = reinterpret_cast<uint8_t*>(fields + 2);
        if (values) std::memcpy(out, values, bytes);
        else std::memset(out, 0, bytes);
    }
    Execute<K>(c, map, mapsize, values);
}

void CompilePixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values) {
    CompilePixelMap<kSlot_PixelMapfv, kDlPixelMapfv, 4>(map, mapsize, values);
}
void CompilePixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values) {
    CompilePixelMap<kSlot_PixelMapuiv, kDlPixelMapuiv, 4>(map, mapsize, values);
}
void CompilePixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values) {
    CompilePixelMap<kSlot_PixelMapusv, kDlPixelMapusv, 2>(map, mapsize, values);
}

// The long record keeps n, the names, then the priorities; a count whose
// record would pass what a block can be asked for is refused.
void CompilePrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
    GLContext* c = gcCurrentContext();
    // The 12 bytes are the header, the long record's extra word and n. The sum is made in 64 bits
    // so that it cannot wrap; the largest n accepted is 268,435,452, and the 32-bit payload size
    // below then fits as well.
    if (n < 0 || 12 + 8 * int64_t{n} > 0x7FFFFFF0) return dlRecordError(GL_INVALID_VALUE);
    const auto count = static_cast<uint32_t>(n);
    if (uint32_t* record = dlAppendLongRecord(c, kDlPrioritizeTextures, 4 + 8 * count)) {
        record[2] = count;
        uint32_t* names = record + 3;
        // The priorities follow the last name directly: with n = 3, the names are words 3-5 and
        // the priorities words 6-8.
        uint32_t* values = names + count;
        if (textures) std::memcpy(names, textures, size_t{count} * 4);
        else std::memset(names, 0, size_t{count} * 4);
        if (priorities) std::memcpy(values, priorities, size_t{count} * 4);
        else std::memset(values, 0, size_t{count} * 4);
    }
    Execute<kSlot_PrioritizeTextures>(c, n, textures, priorities);
}

// The plane, one word left unwritten, then the equation's four doubles.
void CompileClipPlane(GLenum plane, const GLdouble* equation) {
    GLContext* c = gcCurrentContext();
    // 4 bytes of plane, the 4-byte gap and 32 bytes of equation. The equation lies at payload byte
    // 8, while DlFields derives 4 from the signature, so a replay must pass its address
    // separately, as CallWithTail does.
    if (uint32_t* record = dlAppendRecord(c, kDlClipPlane, 40)) {
        record[1] = plane;
        if (equation) std::memcpy(record + 3, equation, 32);
        else std::memset(record + 3, 0, 32);
    }
    Execute<kSlot_ClipPlane>(c, plane, equation);
}

// Taking the address of Run instantiates the routine for that row's slot, so a row added to
// kParamRows is installed without a further edit.
template <size_t... I>
void InstallParams(DispatchTable& table, std::index_sequence<I...>) {
    ((table.cells[kParamRows[I].slot] = dispCell(&ParamRoutine<kParamRows[I].slot>::Run)), ...);
}

}  // namespace

// True means that the count was accepted, not that a record was written: it is also the answer
// when no room could be reserved. On false the error has already been recorded. The lead words
// count against the short payload limit, so two of them leave 8 bytes less for the values.
bool dlAppendCountedRecord(GLContext* c, uint32_t opcode, const uint32_t* lead, uint32_t leadCount, int64_t count,
                           uint32_t width, const void* values) {
    // Compared before the rounding, which keeps only 32 bits of the count.
    const int64_t bytes = count * width;
    if (count < 0 || bytes > int64_t{kDlShortPayloadLimit} - leadCount * 4) {
        dlRecordError(GL_INVALID_VALUE);
        return false;
    }
    const uint32_t payload = leadCount * 4 + dlRound4(static_cast<uint64_t>(bytes));
    if (uint32_t* record = dlAppendRecord(c, opcode, payload)) {
        std::memcpy(record + 1, lead, leadCount * 4);
        auto* out = reinterpret_cast<uint8_t*>(record + 1 + leadCount);
        if (values) std::memcpy(out, values, static_cast<size_t>(bytes));
        else std::memset(out, 0, static_cast<size_t>(bytes));
    }
    return true;
}

// Reads the same rows as the compile routines, so both agree on every count. A slot without a row
// gives 0, just as a refused pname does.
uint32_t dlPnameValueCount(uint32_t slot, GLenum pname, bool scalar) {
    for (const ParamRow& r : kParamRows)
        if (r.slot == slot) return CountOf(r.pnames, pname, scalar);
    return 0;
}

// Overwrites only the cells of the slots handled here and leaves the rest of the table as the
// caller set it.
void dlFillParameterRoutines(DispatchTable& table) {
    InstallParams(table, std::make_index_sequence<std::size(kParamRows)>{});
    table.cells[kSlot_PixelMapfv] = dispCell(&CompilePixelMapfv);
    table.cells[kSlot_PixelMapuiv] = dispCell(&CompilePixelMapuiv);
    table.cells[kSlot_PixelMapusv] = dispCell(&CompilePixelMapusv);
    table.cells[kSlot_PrioritizeTextures] = dispCell(&CompilePrioritizeTextures);
    table.cells[kSlot_ClipPlane] = dispCell(&CompileClipPlane);
}
