/*
 * Gives the array code plain function addresses for the immediate vertex commands and finds the
 * right one for an array's kind, type and size. A forwarder holds no context: it looks up the
 * current one when called and jumps through that context's own table. That is why the lookup
 * tables can be built once, on the first request, and shared by all contexts. A null answer from
 * the lookup means that the array has no forwarder for that combination.
 */
#include "opengl/dispatch/imm_forwarders.h"

#include "opengl/core/attrib_fetch.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

// Each forwarder re-reads the own table at every call: a back end may have
// replaced the cell since the array was set up.
#define HLX_IMM_FORWARDER_DEF(slot, name, params, args)                                          \
    void dispImm##name params {                                                                  \
        using Proc = void(*) params;                                                             \
        reinterpret_cast<Proc>(gcCurrentContext()->immediateTable.cells[slot]) args;             \
    }
// The same list produces the functions here and the rows of kImmForwarders below, so a slot and
// its function cannot drift apart. A forwarder uses the current context without a test and must
// only be called while one is current.
HLX_IMM_FORWARDERS(HLX_IMM_FORWARDER_DEF)
#undef HLX_IMM_FORWARDER_DEF

const ImmForwarder kImmForwarders[kImmForwarderCount] = {
#define HLX_IMM_FORWARDER_ROW(slot, name, params, args) {slot, dispCell(&dispImm##name)},
    HLX_IMM_FORWARDERS(HLX_IMM_FORWARDER_ROW)
#undef HLX_IMM_FORWARDER_ROW
};

namespace {

// The cast hides the real signature, so a forwarder put in the wrong table still compiles. Whoever
// calls the result must pass the leading word that the array's kind calls for.
template <typename F>
ElementProc E(F f) {
    // Through the generic procedure type: the forms differ in their leading word.
    return reinterpret_cast<ElementProc>(dispCell(f));
}

// Type columns in kBytesPerType order: byte, ubyte, short, ushort, int, uint, float, (3 unused), double.
constexpr uint32_t kTypeColumns = kFetchTypeCount;

struct ElementTable {
    // Sizes index the second dimension directly, so column 0 stays null.
    ElementProc cells[kTypeColumns][5];  // [type - GL_BYTE][size]
};

// One row per array kind; each lists the forwarders of the types and sizes it accepts.
struct ElementTables {
    ElementTable vertex, stream, normal, texCoord, color, secondary, fog, weight, variant;
};

// GL_FLOAT gives 6 and GL_DOUBLE gives 10, past the three unused columns. The subtraction is
// unsigned, so a type below GL_BYTE would wrap to a huge index and has to be refused beforehand.
constexpr uint32_t T(GLenum type) { return type - GL_BYTE; }

ElementTables BuildTables() {
    // The empty braces set every cell to null, and the code below fills only the accepted
    // combinations. What stays null is the refusal the lookup hands back.
    ElementTables t{};
    auto sizes234 = [](ElementTable& e, GLenum type, ElementProc s2, ElementProc s3, ElementProc s4) {
        e.cells[T(type)][2] = s2;
        e.cells[T(type)][3] = s3;
        e.cells[T(type)][4] = s4;
    };
    sizes234(t.vertex, GL_SHORT, E(&dispImmVertex2sv), E(&dispImmVertex3sv), E(&dispImmVertex4sv));
    sizes234(t.vertex, GL_INT, E(&dispImmVertex2iv), E(&dispImmVertex3iv), E(&dispImmVertex4iv));
    sizes234(t.vertex, GL_FLOAT, E(&dispImmVertex2fv), E(&dispImmVertex3fv), E(&dispImmVertex4fv));
    sizes234(t.vertex, GL_DOUBLE, E(&dispImmVertex2dv), E(&dispImmVertex3dv), E(&dispImmVertex4dv));
    sizes234(t.stream, GL_SHORT, E(&dispImmVertexStream2svKVL), E(&dispImmVertexStream3svKVL),
             E(&dispImmVertexStream4svKVL));
    sizes234(t.stream, GL_INT, E(&dispImmVertexStream2ivKVL), E(&dispImmVertexStream3ivKVL),
             E(&dispImmVertexStream4ivKVL));
    sizes234(t.stream, GL_FLOAT, E(&dispImmVertexStream2fvKVL), E(&dispImmVertexStream3fvKVL),
             E(&dispImmVertexStream4fvKVL));
    sizes234(t.stream, GL_DOUBLE, E(&dispImmVertexStream2dvKVL), E(&dispImmVertexStream3dvKVL),
             E(&dispImmVertexStream4dvKVL));

    // Both normal arrays share this row, so even the first one goes through the stream form and
    // needs a stream as its leading word.
    t.normal.cells[T(GL_BYTE)][3] = E(&dispImmNormalStream3bvKVL);
    t.normal.cells[T(GL_SHORT)][3] = E(&dispImmNormalStream3svKVL);
    t.normal.cells[T(GL_INT)][3] = E(&dispImmNormalStream3ivKVL);
    t.normal.cells[T(GL_FLOAT)][3] = E(&dispImmNormalStream3fvKVL);
    t.normal.cells[T(GL_DOUBLE)][3] = E(&dispImmNormalStream3dvKVL);

    const ElementProc tex[4][4] = {
        // short, int, float, double
        {E(&dispImmMTexCoord1svSGIS), E(&dispImmMTexCoord1ivSGIS), E(&dispImmMTexCoord1fvSGIS), E(&dispImmMTexCoord1dvSGIS)},
        {E(&dispImmMTexCoord2svSGIS), E(&dispImmMTexCoord2ivSGIS), E(&dispImmMTexCoord2fvSGIS), E(&dispImmMTexCoord2dvSGIS)},
        {E(&dispImmMTexCoord3svSGIS), E(&dispImmMTexCoord3ivSGIS), E(&dispImmMTexCoord3fvSGIS), E(&dispImmMTexCoord3dvSGIS)},
        {E(&dispImmMTexCoord4svSGIS), E(&dispImmMTexCoord4ivSGIS), E(&dispImmMTexCoord4fvSGIS), E(&dispImmMTexCoord4dvSGIS)},
    };
    const GLenum texTypes[4] = {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};
    // Rows of tex count from 0 and sizes from 1: size 2 with k = 2 takes tex[1][2], the two-float
    // form, and stores it in cells[6][2].
    for (int size = 1; size <= 4; ++size)
        for (int k = 0; k < 4; ++k) t.texCoord.cells[T(texTypes[k])][size] = tex[size - 1][k];

    // The forwarder arrays below must keep this order, as they are paired with it by position. The
    // position is not the type column: GL_DOUBLE is entry 7 here but column 10.
    const GLenum all[8] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT,
                           GL_INT, GL_UNSIGNED_INT, GL_FLOAT, GL_DOUBLE};
    const ElementProc color3[8] = {E(&dispImmColor3bv), E(&dispImmColor3ubv), E(&dispImmColor3sv), E(&dispImmColor3usv),
                                   E(&dispImmColor3iv), E(&dispImmColor3uiv), E(&dispImmColor3fv), E(&dispImmColor3dv)};
    const ElementProc color4[8] = {E(&dispImmColor4bv), E(&dispImmColor4ubv), E(&dispImmColor4sv), E(&dispImmColor4usv),
                                   E(&dispImmColor4iv), E(&dispImmColor4uiv), E(&dispImmColor4fv), E(&dispImmColor4dv)};
    const ElementProc secondary[8] = {
        E(&dispImmSecondaryColor3bvEXT), E(&dispImmSecondaryColor3ubvEXT), E(&dispImmSecondaryColor3svEXT),
        E(&dispImmSecondaryColor3usvEXT), E(&dispImmSecondaryColor3ivEXT), E(&dispImmSecondaryColor3uivEXT),
        E(&dispImmSecondaryColor3fvEXT), E(&dispImmSecondaryColor3dvEXT)};
    const ElementProc weight[8] = {E(&dispImmWeightbvARB), E(&dispImmWeightubvARB), E(&dispImmWeightsvARB),
                                   E(&dispImmWeightusvARB), E(&dispImmWeightivARB), E(&dispImmWeightuivARB),
                                   E(&dispImmWeightfvARB), E(&dispImmWeightdvARB)};
    const ElementProc variant[8] = {E(&dispImmVariantbvEXT), E(&dispImmVariantubvEXT), E(&dispImmVariantsvEXT),
                                    E(&dispImmVariantusvEXT), E(&dispImmVariantivEXT), E(&dispImmVariantuivEXT),
                                    E(&dispImmVariantfvEXT), E(&dispImmVariantdvEXT)};
    for (int k = 0; k < 8; ++k) {
        t.color.cells[T(all[k])][3] = color3[k];
        t.color.cells[T(all[k])][4] = color4[k];
        t.secondary.cells[T(all[k])][3] = secondary[k];
        // The weight forwarders take the count, so one cell serves every size.
        t.weight.cells[T(all[k])][1] = weight[k];
        // Variants likewise use only column 1, and the lookup reads that column whatever the size.
        t.variant.cells[T(all[k])][1] = variant[k];
    }
    t.fog.cells[T(GL_FLOAT)][1] = E(&dispImmFogCoordfvEXT);
    t.fog.cells[T(GL_DOUBLE)][1] = E(&dispImmFogCoorddvEXT);
    return t;
}

const ElementTables& Tables() {
    // A local static is built by the first caller, with other threads waiting for it, and is only
    // read afterwards.
    static const ElementTables tables = BuildTables();
    return tables;
}

}  // namespace

ElementProc dispImmElementProc(uint32_t arrayId, GLenum type, int32_t size) {
    // The edge-flag array has one form (bytes) and keeps no type.
    if (arrayId == kArrayEdgeFlag) return E(&dispImmEdgeFlagv);
    // Has to come before any use of T or a cell, as it keeps both indices in range. The unused
    // types between GL_FLOAT and GL_DOUBLE pass it but meet null cells.
    if (type < GL_BYTE || type > GL_DOUBLE || size < 1 || size > 4) return nullptr;
    const ElementTables& t = Tables();
    const ElementTable* e = nullptr;
    // The first vertex array uses the plain vertex commands and the second the stream ones. All
    // eight texture arrays share one row, since the unit is an argument of the call and not part
    // of the choice.
    if (arrayId == kArrayVertex0) e = &t.vertex;
    else if (arrayId == kArrayVertex1) e = &t.stream;
    else if (arrayId == kArrayNormal0 || arrayId == kArrayNormal1) e = &t.normal;
    else if (arrayId >= kArrayTexCoord0 && arrayId < kArrayTexCoord0 + 8) e = &t.texCoord;
    else if (arrayId == kArrayColor) e = &t.color;
    else if (arrayId == kArraySecondaryColor) e = &t.secondary;
    else if (arrayId == kArrayFogCoord) e = &t.fog;
    else if (arrayId == kArrayWeights) return t.weight.cells[T(type)][1];
    else if (arrayId >= kArrayVariant0 && arrayId < kArrayTranslator0) return t.variant.cells[T(type)][1];
    // An array id outside the kinds above has no element command.
    if (!e) return nullptr;
    // A secondary colour of size 4 is fetched as its first three components.
    if (e == &t.secondary && size == 4) size = 3;
    // Null for a combination that was not filled in, such as a colour of size 2 or a vertex of
    // bytes. A secondary colour of four floats arrives here as size 3 and reads cells[6][3].
    return e->cells[T(type)][size];
}
