// The generic current-attribute entries: what each stores (conversions and
// the missing components), the multitexture unit rules, the unit selectors,
// and the generic table's cells that hold them.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>

#include "opengl/core/matrix_stack.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/current_attribs.h"
#include "opengl/swpipe/swpipe.h"

namespace {

using hlxtest::GlEntryTest;

// Exposes the exact encoding, so that comparisons can tell -0.0 from 0.0 and catch a last-place
// difference, both of which matter in the conversion table below.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

constexpr uint32_t kOne = 0x3F800000, kMinusOne = 0xBF800000, kZero = 0;
// Four last places beyond 1 and -1, that is 1 + 2^-21 in magnitude. These are what the 32-bit
// integer extremes give: the full-range value rounds to 2^32 as a float, and 2^32 times kK32 is
// 0x3F800004, not exactly 1.
constexpr uint32_t kOverOne = 0x3F800004, kUnderMinusOne = 0xBF800004;
// The step for 8, 16 and 32 bits: 1/255, 1/65535 and about 2^-32. Signed zero lands on one step
// rather than on 0, because signed values convert as (2c + 1) / (2^bits - 1); for a byte, 0 gives
// 1/255, 127 gives 255/255 and -128 gives -255/255.
constexpr uint32_t kK255 = 0x3B808081, kK65535 = 0x37800080, kK32 = 0x2F800004;
constexpr uint32_t kHalf255 = 0x3F008081;  // 128 / 255
// Two further enum ranges that name units besides GL_TEXTURE0 + u. The tests use kSgisUnit1
// directly for unit 1, and kSgisRange0 + u for unit u.
constexpr GLenum kSgisUnit1 = 0x835F, kSgisRange0 = 0x83C6;

class CurrentAttribs : public GlEntryTest {
protected:
    // Points into the live context state rather than at a copy, so a pointer taken before a call
    // shows the values stored by it. The index is not checked.
    const float* unit(uint32_t u) { return c()->gl.currentTexCoord[u]; }
};

// --- Texture coordinates: shorts and ints are not normalised; missing
// components are t = 0, r = 0, q = 1. Arguments (-2, 3, 5, 7) of each type.

struct CoordRow {
    const char* entry;
    // Components at this index and above are expected to hold the defaults instead of the
    // arguments.
    uint32_t count;  // components given
    uint32_t unit;
    // A plain function pointer, so the lambdas in the table can't capture; that is why the vector
    // forms keep their arguments in static arrays.
    void (*run)();
};

// Makes sixteen rows for one type: one to four components, scalar and vector form, plain and
// multitexture. The vector forms get all four values whatever their count, so an entry that reads
// too many stores a 3, 5 or 7 where a default is expected. The multitexture rows aim at unit 2,
// which tells them apart from the plain ones on unit 0.
#define HLX_COORD_ROWS(sfx, T)                                                                           \
    {"TexCoord1" #sfx, 1, 0, [] { swTexCoord1##sfx(T(-2)); }},                                            \
    {"TexCoord1" #sfx "v", 1, 0, [] { static const T v[4] = {T(-2), T(3), T(5), T(7)}; swTexCoord1##sfx##v(v); }}, \
    {"TexCoord2" #sfx, 2, 0, [] { swTexCoord2##sfx(T(-2), T(3)); }},                                      \
    {"TexCoord2" #sfx "v", 2, 0, [] { static const T v[4] = {T(-2), T(3), T(5), T(7)}; swTexCoord2##sfx##v(v); }}, \
    {"TexCoord3" #sfx, 3, 0, [] { swTexCoord3##sfx(T(-2), T(3), T(5)); }},                                \
    {"TexCoord3" #sfx "v", 3, 0, [] { static const T v[4] = {T(-2), T(3), T(5), T(7)}; swTexCoord3##sfx##v(v); }}, \
    {"TexCoord4" #sfx, 4, 0, [] { swTexCoord4##sfx(T(-2), T(3), T(5), T(7)); }},                          \
    {"TexCoord4" #sfx "v", 4, 0, [] { static const T v[4] = {T(-2), T(3), T(5), T(7)}; swTexCoord4##sfx##v(v); }}, \
    {"MultiTexCoord1" #sfx, 1, 2, [] { swMultiTexCoord1##sfx(GL_TEXTURE0 + 2, T(-2)); }},                \
    {"MultiTexCoord1" #sfx "v", 1, 2,                                                                      \
     [] { static const T v[4] = {T(-2), T(3), T(5), T(7)}; swMultiTexCoord1##sfx##v(GL_TEXTURE0 + 2, v); }}, \
    {"MultiTexCoord2" #sfx, 2, 2, [] { swMultiTexCoord2##sfx(GL_TEXTURE0 + 2, T(-2), T(3)); }},           \
    {"MultiTexCoord2" #sfx "v", 2, 2,                                                                      \
     [] { static const T v[4] = {T(-2), T(3), T(5), T(7)}; swMultiTexCoord2##sfx##v(GL_TEXTURE0 + 2, v); }}, \
    {"MultiTexCoord3" #sfx, 3, 2, [] { swMultiTexCoord3##sfx(GL_TEXTURE0 + 2, T(-2), T(3), T(5)); }},     \
    {"MultiTexCoord3" #sfx "v", 3, 2,                                                                      \
     [] { static const T v[4] = {T(-2), T(3), T(5), T(7)}; swMultiTexCoord3##sfx##v(GL_TEXTURE0 + 2, v); }}, \
    {"MultiTexCoord4" #sfx, 4, 2, [] { swMultiTexCoord4##sfx(GL_TEXTURE0 + 2, T(-2), T(3), T(5), T(7)); }}, \
    {"MultiTexCoord4" #sfx "v", 4, 2,                                                                      \
     [] { static const T v[4] = {T(-2), T(3), T(5), T(7)}; swMultiTexCoord4##sfx##v(GL_TEXTURE0 + 2, v); }},
const CoordRow kCoordRows[] = {HLX_SW_COORD_TYPES(HLX_COORD_ROWS)};
#undef HLX_COORD_ROWS
// Sixteen rows for each of four types. A type added to or dropped from HLX_SW_COORD_TYPES stops
// the build here, so the coverage can't change unnoticed.
static_assert(sizeof kCoordRows / sizeof(CoordRow) == 64);

TEST_F(CurrentAttribs, TextureCoordinatesStoreTheMissingComponentsAsZeroZeroOne) {
    ASSERT_TRUE(Start());
    const float given[4] = {-2, 3, 5, 7};
    const float missing[4] = {0, 0, 0, 1};
    for (const CoordRow& r : kCoordRows) {
        SCOPED_TRACE(r.entry);
        // 99 is neither an argument nor a default, so a component the entry fails to write shows
        // up. Refilling for each row also keeps the previous row's result from passing for this
        // one's.
        for (uint32_t u = 0; u < 3; ++u)
            for (int i = 0; i < 4; ++i) c()->gl.currentTexCoord[u][i] = 99.0f;
        r.run();
        // For a two-component row the expected values are -2, 3 from the arguments, then 0, 1 from
        // the defaults.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(unit(r.unit)[i], uint32_t(i) < r.count ? given[i] : missing[i]) << i;
        EXPECT_EQ(unit(r.unit == 0 ? 2 : 0)[0], 99.0f) << "the other unit is left alone";
        // No row names unit 1, so it must keep the filler throughout.
        EXPECT_EQ(unit(1)[0], 99.0f);
    }
    // GL keeps a recorded error until it is read, so this one read after the loop covers all the
    // rows.
    EXPECT_EQ(glGetError(), 0u);
}

// --- Normals and secondary colours: the colour rules, bit for bit.

enum class Field { Normal, Secondary };
struct ConversionRow {
    const char* entry;
    // Chooses which state the row is checked against; a secondary colour is also checked for its
    // fourth component.
    Field field;
    void (*run)();
    // Float encodings of the three converted components, compared as integers.
    uint32_t expected[3];
};

// Floats and doubles pass through without clamping: 2.0 and -0.5 survive, -0.0 keeps its sign, and
// 1e39, too large for a float, becomes infinity. Unsigned types map 0 to exactly 0, so 128 as a
// byte gives 128/255. The smallest int is spelled -0x7FFFFFFF - 1 because 0x80000000 would be an
// unsigned literal.
const ConversionRow kConversions[] = {
    {"Normal3dv", Field::Normal, [] { static const GLdouble v[3] = {0.1, -2.0, 1e39}; swNormal3dv(v); },
     {Bits(0.1f), Bits(-2.0f), 0x7F800000}},
    {"Normal3fv", Field::Normal, [] { static const GLfloat v[3] = {0.5f, -0.0f, 3}; swNormal3fv(v); },
     {Bits(0.5f), 0x80000000, Bits(3.0f)}},
    {"Normal3i", Field::Normal, [] { swNormal3i(0x7FFFFFFF, 0, -0x7FFFFFFF - 1); }, {kOverOne, kK32, kUnderMinusOne}},
    {"Normal3s", Field::Normal, [] { swNormal3s(32767, 0, -32768); }, {kOne, kK65535, kMinusOne}},
    {"Normal3sv", Field::Normal, [] { static const GLshort v[3] = {-32768, 32767, 0}; swNormal3sv(v); },
     {kMinusOne, kOne, kK65535}},
    {"SecondaryColor3bEXT", Field::Secondary, [] { swSecondaryColor3bEXT(-128, 127, 0); }, {kMinusOne, kOne, kK255}},
    {"SecondaryColor3bvEXT", Field::Secondary, [] { static const GLbyte v[3] = {127, -128, 0}; swSecondaryColor3bvEXT(v); },
     {kOne, kMinusOne, kK255}},
    {"SecondaryColor3dEXT", Field::Secondary, [] { swSecondaryColor3dEXT(0.1, 2.0, -1.0); },
     {Bits(0.1f), Bits(2.0f), kMinusOne}},
    {"SecondaryColor3dvEXT", Field::Secondary, [] { static const GLdouble v[3] = {0.25, 0, 1}; swSecondaryColor3dvEXT(v); },
     {Bits(0.25f), kZero, kOne}},
    {"SecondaryColor3fEXT", Field::Secondary, [] { swSecondaryColor3fEXT(1.5f, -0.5f, 0); },
     {Bits(1.5f), Bits(-0.5f), kZero}},
    {"SecondaryColor3fvEXT", Field::Secondary, [] { static const GLfloat v[3] = {0, 0.75f, 1}; swSecondaryColor3fvEXT(v); },
     {kZero, Bits(0.75f), kOne}},
    {"SecondaryColor3iEXT", Field::Secondary, [] { swSecondaryColor3iEXT(0x7FFFFFFF, -0x7FFFFFFF - 1, 0); },
     {kOverOne, kUnderMinusOne, kK32}},
    {"SecondaryColor3ivEXT", Field::Secondary,
     [] { static const GLint v[3] = {0, 0x7FFFFFFF, -0x7FFFFFFF - 1}; swSecondaryColor3ivEXT(v); },
     {kK32, kOverOne, kUnderMinusOne}},
    {"SecondaryColor3sEXT", Field::Secondary, [] { swSecondaryColor3sEXT(32767, -32768, 0); }, {kOne, kMinusOne, kK65535}},
    {"SecondaryColor3svEXT", Field::Secondary, [] { static const GLshort v[3] = {0, 32767, -32768}; swSecondaryColor3svEXT(v); },
     {kK65535, kOne, kMinusOne}},
    {"SecondaryColor3ubEXT", Field::Secondary, [] { swSecondaryColor3ubEXT(255, 128, 0); }, {kOne, kHalf255, kZero}},
    {"SecondaryColor3ubvEXT", Field::Secondary, [] { static const GLubyte v[3] = {0, 255, 128}; swSecondaryColor3ubvEXT(v); },
     {kZero, kOne, kHalf255}},
    {"SecondaryColor3uiEXT", Field::Secondary, [] { swSecondaryColor3uiEXT(0xFFFFFFFFu, 0, 0x80000000u); },
     {kOverOne, kZero, 0x3F000004}},
    {"SecondaryColor3uivEXT", Field::Secondary,
     [] { static const GLuint v[3] = {0, 0xFFFFFFFFu, 0x80000000u}; swSecondaryColor3uivEXT(v); },
     {kZero, kOverOne, 0x3F000004}},
    {"SecondaryColor3usEXT", Field::Secondary, [] { swSecondaryColor3usEXT(65535, 0, 1); }, {kOne, kZero, kK65535}},
    {"SecondaryColor3usvEXT", Field::Secondary, [] { static const GLushort v[3] = {1, 65535, 0}; swSecondaryColor3usvEXT(v); },
     {kK65535, kOne, kZero}},
};

TEST_F(CurrentAttribs, NormalsAndSecondaryColoursConvertByTheColourRules) {
    ASSERT_TRUE(Start());
    for (const ConversionRow& r : kConversions) {
        SCOPED_TRACE(r.entry);
        // Every secondary-colour row leaves 1 here, so without this reset a later entry that
        // forgot the fourth component would still pass.
        c()->gl.currentSecondaryColor[3] = 0.0f;
        r.run();
        const float* got = r.field == Field::Normal ? c()->gl.cur.normal : c()->gl.currentSecondaryColor;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Bits(got[i]), r.expected[i]) << std::hex << i;
        if (r.field == Field::Secondary) {
            EXPECT_EQ(c()->gl.currentSecondaryColor[3], 1.0f);
        }
    }
}

// The secondary colour refreshes the scaled copy through the context's
// secondary-colour-changed proc: the unlit form keeps alpha 0.
TEST_F(CurrentAttribs, SecondaryColourRefreshesTheUnlitCopy) {
    // With this argument the scaled copy holds 1.0 as 255, which makes it distinguishable from the
    // unscaled colour.
    ASSERT_TRUE(Start(255.0f));
    swPickLightingProcs(c());
    // Guards the premise of the test: the alpha of 0 checked at the end belongs to this proc, and
    // another choice would make that check meaningless.
    ASSERT_EQ(c()->hwValidation.secondaryColorProc, &swUpdateUnlitSecondaryColor);
    auto entry = reinterpret_cast<void (*)(GLubyte, GLubyte, GLubyte)>(icdLookupProc("glSecondaryColor3ubEXT"));
    ASSERT_NE(entry, nullptr);
    entry(255, 128, 0);
    const float* colour = c()->gl.currentSecondaryColor;
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_NEAR(colour[1], 0.50196f, 1e-5f);
    EXPECT_EQ(colour[2], 0.0f);
    EXPECT_EQ(colour[3], 1.0f);
    swSecondaryColor3ubEXT(255, 128, 0);
    const float* scaled = c()->gl.currentSecondaryColorCopy;
    EXPECT_EQ(scaled[0], 255.0f);
    // 128/255 times 255 goes through two roundings, hence the tolerance; 255 comes out exact.
    EXPECT_NEAR(scaled[1], 128.0f, 1e-4f);
    EXPECT_EQ(scaled[3], 0.0f);
}

// Through the exports and the pointers wglGetProcAddress hands out.
TEST_F(CurrentAttribs, EntriesThroughTheExports) {
    ASSERT_TRUE(Start());
    glTexCoord1s(-2);
    const float unit0[4] = {-2, 0, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(unit(0)[i], unit0[i]) << i;
    glNormal3s(32767, 0, -32768);
    EXPECT_EQ(c()->gl.cur.normal[0], 1.0f);
    EXPECT_NEAR(c()->gl.cur.normal[1], 1.0f / 65535, 1e-10f);
    EXPECT_EQ(c()->gl.cur.normal[2], -1.0f);

    // GL_TEXTURE0 + n is the first unit past the reported ones, the tightest case that must be
    // refused.
    const uint32_t n = c()->limits.maxTextureUnits;
    auto multi2f = reinterpret_cast<void (*)(GLenum, GLfloat, GLfloat)>(icdLookupProc("glMultiTexCoord2fARB"));
    ASSERT_NE(multi2f, nullptr);
    float before[kGcMaxTextureUnits][4];
    // Snapshots the units up to the compile-time maximum, not just the reported n, so a stray
    // write beyond the limit is seen too.
    std::memcpy(before, c()->gl.currentTexCoord, sizeof before);
    multi2f(GL_TEXTURE0 + n, 5, 6);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(std::memcmp(before, c()->gl.currentTexCoord, sizeof before), 0) << "no unit changed";

    // The second early SGIS enum names unit 1 even where one unit is reported.
    c()->limits.maxTextureUnits = 1;
    auto multi1f = reinterpret_cast<void (*)(GLenum, GLfloat)>(icdLookupProc("glMultiTexCoord1fSGIS"));
    ASSERT_NE(multi1f, nullptr);
    multi1f(kSgisUnit1, 4);
    EXPECT_EQ(glGetError(), 0u);
    const float unit1[4] = {4, 0, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(unit(1)[i], unit1[i]) << i;
    c()->limits.maxTextureUnits = n;
}

TEST_F(CurrentAttribs, ActiveTextureMovesTheTextureMatrixStack) {
    ASSERT_TRUE(Start());
    // Unit 2 is used below, and it exists only with three or more units.
    ASSERT_GE(c()->limits.maxTextureUnits, 3u);
    auto glActiveTexture = reinterpret_cast<void (*)(GLenum)>(icdLookupProc("glActiveTexture"));
    ASSERT_NE(glActiveTexture, nullptr);
    // In this mode the matrix calls follow the active unit, so each glTranslatef lands on the
    // stack just selected.
    glMatrixMode(GL_TEXTURE);
    glActiveTexture(GL_TEXTURE0 + 2);
    glTranslatef(1, 2, 3);
    glActiveTexture(GL_TEXTURE0);
    glTranslatef(4, 5, 6);
    const TransformState& x = c()->transform;
    // Element 12 is the x translation in GL's column-major layout, so it identifies which
    // glTranslatef reached this stack.
    EXPECT_EQ(x.textureStacks[2].top->matrix.m[12], 1.0f);
    EXPECT_EQ(x.textureStacks[0].top->matrix.m[12], 4.0f);
    glActiveTexture(GL_TEXTURE0 + 2);
    glLoadIdentity();
    EXPECT_EQ(x.textureStacks[2].top->matrix.m[12], 0.0f) << "glLoadIdentity acts on unit 2";
    EXPECT_EQ(x.textureStacks[0].top->matrix.m[12], 4.0f);
    EXPECT_EQ(c()->gl.en.activeTexture, 2u);
    EXPECT_EQ(x.textureMatrixUnit, 2u);
    EXPECT_GE(c()->gl.en.textureUnitsInUse, 3u);
    EXPECT_EQ(glGetError(), 0u);
}

// Each selector sets only its own unit word; an enum outside the unit
// table records GL_INVALID_ENUM and changes nothing.
struct SelectorRow {
    const char* entry;
    void (*select)(GLenum);
    // Which of the three unit words the selector is expected to move. swActiveTexture moves two,
    // while the SGIS pair moves one each.
    bool active, matrix, client;
};
const SelectorRow kSelectors[] = {
    {"swActiveTexture", &swActiveTexture, true, true, false},
    {"swClientActiveTexture", &swClientActiveTexture, false, false, true},
    {"swSelectTextureSGIS", &swSelectTextureSGIS, true, false, false},
    {"swSelectTextureTransformSGIS", &swSelectTextureTransformSGIS, false, true, false},
};

TEST_F(CurrentAttribs, UnitSelectorsSetTheirOwnWordOrRefuse) {
    ASSERT_TRUE(Start());
    const uint32_t n = c()->limits.maxTextureUnits;
    ASSERT_GE(n, 2u);
    for (const SelectorRow& r : kSelectors) {
        SCOPED_TRACE(r.entry);
        // The order active, matrix, client is the one the indexed checks on after[0] to after[2]
        // rely on.
        auto words = [this] {
            return std::array<uint32_t, 3>{c()->gl.en.activeTexture, c()->transform.textureMatrixUnit,
                                           c()->arrays.clientActiveTexture};
        };
        glMatrixMode(GL_MODELVIEW);
        // Puts the active and matrix words back to 0, and the next call does so for the client
        // word, so a word the selector leaves alone must read 0 whichever row ran before.
        swActiveTexture(GL_TEXTURE0);
        swClientActiveTexture(GL_TEXTURE0);
        const auto start = words();
        // One past the end of each range, one below the first unit, and zero. With n = 4 units the
        // first is GL_TEXTURE0 + 4.
        for (GLenum bad : {GL_TEXTURE0 + n, kSgisRange0 + n, GLenum(GL_TEXTURE0 - 1), GLenum(0)}) {
            r.select(bad);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << std::hex << bad;
            EXPECT_EQ(words(), start);
        }
        // Unit 1 through the second range; any word that moved now differs from its starting 0.
        r.select(kSgisRange0 + 1);
        EXPECT_EQ(glGetError(), 0u);
        const auto after = words();
        EXPECT_EQ(after[0], r.active ? 1u : 0u);
        EXPECT_EQ(after[1], r.matrix ? 1u : 0u);
        EXPECT_EQ(after[2], r.client ? 1u : 0u);
        // Only in texture mode may a change of matrix unit switch the current stack, so later
        // matrix calls must still reach the modelview one.
        EXPECT_EQ(c()->transform.currentStack, &c()->transform.modelviewStacks[0]) << "GL_MODELVIEW keeps its stack";
    }
}

// The generic execute table holds these entries in their GL commands' slots.
TEST(CurrentAttribCells, GenericTableHoldsTheEntries) {
    struct Cell {
        uint32_t slot;
        DispatchProc proc;
    };
    // A sample of slots, including some whose names differ from the entry they hold: the SGIS
    // multitexture slots take the unsuffixed functions, and the coordinate-set slot takes
    // swClientActiveTexture. No context is started, since the table is read directly.
    const Cell cells[] = {
        {kSlot_Normal3dv, dispCell(&swNormal3dv)},
        {kSlot_Normal3s, dispCell(&swNormal3s)},
        {kSlot_TexCoord1s, dispCell(&swTexCoord1s)},
        {kSlot_TexCoord4dv, dispCell(&swTexCoord4dv)},
        {kSlot_MTexCoord1fSGIS, dispCell(&swMultiTexCoord1f)},
        {kSlot_MTexCoord4svSGIS, dispCell(&swMultiTexCoord4sv)},
        {kSlot_SecondaryColor3ubEXT, dispCell(&swSecondaryColor3ubEXT)},
        {kSlot_SecondaryColor3usvEXT, dispCell(&swSecondaryColor3usvEXT)},
        {kSlot_ActiveTexture, dispCell(&swActiveTexture)},
        {kSlot_SelectTextureCoordSetSGIS, dispCell(&swClientActiveTexture)},
        {kSlot_SelectTextureSGIS, dispCell(&swSelectTextureSGIS)},
        {kSlot_SelectTextureTransformSGIS, dispCell(&swSelectTextureTransformSGIS)},
        {kSlot_Internal658, dispCell(&swNoOp1)},
    };
    for (const Cell& c : cells) EXPECT_EQ(dispGenericTable.cells[c.slot], c.proc) << c.slot;
}

}  // namespace
