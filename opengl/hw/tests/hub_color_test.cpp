// The glColor cells of a context's own table against the colour proc in
// force: after every kind of change that picks the proc again (the enables,
// glColorMaterial, the validation pass, the attribute stack, make-current,
// a list being compiled) each of the 32 cells holds the hub's own form
// exactly while the proc is the shadow copy, and a call through the table
// leaves the same state as the generic entry with its hook would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "opengl/core/current_values.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/attrib_entries.h"
#include "opengl/hw/hub_color.h"
#include "opengl/hw/validate.h"
#include "opengl/swpipe/swpipe.h"

namespace {

constexpr uint32_t kFirstColorSlot = kSlot_Color3b;
constexpr uint32_t kLastColorSlot = kSlot_Color4usv;
static_assert(kLastColorSlot - kFirstColorSlot + 1 == 32);

// What a colour call leaves behind.
struct ColourEffect {
    float color[4];
    float shadow[4];
    float frontDiffuse[4];
    float backDiffuse[4];
    uint8_t changed;
    bool operator==(const ColourEffect& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

class HubColourCells : public hlxtest::GlEntryTest {
public:
    // The hub's entries are the chip's vertex path.
    void BeforeMakeCurrent() override { KeepTheChipsVertexPath(c()); }
    const DispatchTable& own() { return c()->immediateTable; }
    bool shadowInForce() { return c()->hwValidation.currentColorProc == &hwSyncShadowColor; }
    void Settle() {
        Begin();
        End();
    }
    void Remake() {
        c()->procs.loseCurrentProc(c(), false);
        ASSERT_TRUE(MakeCurrent());
        platform::SetGlThreadDispatch(c()->currentDispatch);
    }
    // Clears what a colour call writes, runs it, and reports what it wrote.
    template <typename F>
    ColourEffect Run(F call) {
        GcState& g = c()->gl;
        std::fill(std::begin(g.colorCopy), std::end(g.colorCopy), -7.0f);
        std::fill(std::begin(g.frontMaterial.diffuse), std::end(g.frontMaterial.diffuse), -7.0f);
        std::fill(std::begin(g.backMaterial.diffuse), std::end(g.backMaterial.diffuse), -7.0f);
        g.cur.colorChanged = 0;
        call();
        ColourEffect e{};
        std::copy(std::begin(g.currentColor), std::end(g.currentColor), e.color);
        std::copy(std::begin(g.colorCopy), std::end(g.colorCopy), e.shadow);
        std::copy(std::begin(g.frontMaterial.diffuse), std::end(g.frontMaterial.diffuse), e.frontDiffuse);
        std::copy(std::begin(g.backMaterial.diffuse), std::end(g.backMaterial.diffuse), e.backDiffuse);
        e.changed = g.cur.colorChanged;
        return e;
    }
    // The cells follow the proc, and three forms through the current table
    // do what the generic entries do.
    void ExpectInStep() {
        const bool shadow = shadowInForce();
        uint32_t lagging = 0;
        for (uint32_t k = kFirstColorSlot; k <= kLastColorSlot; ++k)
            if ((own().cells[k] != dispGenericTable.cells[k]) != shadow) ++lagging;
        EXPECT_EQ(lagging, 0u) << (shadow ? "generic cells under the shadow proc" : "shadow cells under another proc");
        static const GLfloat fv[4] = {0.5f, 0.25f, 0.75f, 0.125f};
        EXPECT_EQ(Run([] { glColor4f(0.25f, 0.5f, 0.75f, 0.875f); }),
                  Run([] { gcColor4f(0.25f, 0.5f, 0.75f, 0.875f); }));
        EXPECT_EQ(Run([] { glColor3ub(255, 0, 128); }), Run([] { gcColor3ub(255, 0, 128); }));
        EXPECT_EQ(Run([] { glColor4fv(fv); }), Run([] { gcColor4fv(fv); }));
        EXPECT_EQ(Run([] { glColor4i(-5, 0, 1 << 30, 2147483647); }),
                  Run([] { gcColor4i(-5, 0, 1 << 30, 2147483647); }));
    }
};

}  // namespace

// Each row changes what picks the colour proc, in the order an application
// might; the cells are checked after every row, and the rows take the proc
// into both the shadow copy and the others.
TEST_F(HubColourCells, CellsFollowTheColourProcAfterEveryKindOfChange) {
    ASSERT_TRUE(Start());
    using Fixture = HubColourCells;
    struct Row {
        const char* change;
        void (*run)(Fixture&);
        bool remake;  // then made current again, which rebuilds the table, and settled
        bool shadow;  // the proc the row leaves in force is the shadow copy
    };
    const Row rows[] = {
        {"first make-current", [](Fixture&) {}, false, true},
        {"glEnable(GL_LIGHTING)", [](Fixture&) { glEnable(GL_LIGHTING); }, false, false},
        {"validation, lit", [](Fixture& f) { f.Settle(); }, false, false},
        {"glDisable(GL_LIGHTING)", [](Fixture&) { glDisable(GL_LIGHTING); }, false, false},
        {"validation, unlit", [](Fixture& f) { f.Settle(); }, false, true},
        {"glEnable(GL_COLOR_MATERIAL)", [](Fixture&) { glEnable(GL_COLOR_MATERIAL); }, false, false},
        {"glColorMaterial(GL_FRONT, GL_DIFFUSE)", [](Fixture&) { glColorMaterial(GL_FRONT, GL_DIFFUSE); }, false,
         false},
        {"validation, colour material", [](Fixture& f) { f.Settle(); }, false, false},
        {"glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE)",
         [](Fixture&) { glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE); }, false, false},
        {"glDisable(GL_COLOR_MATERIAL) and validation",
         [](Fixture& f) {
             glDisable(GL_COLOR_MATERIAL);
             f.Settle();
         },
         false, true},
        {"glPopAttrib of a lit state",
         [](Fixture& f) {
             glPushAttrib(GL_ENABLE_BIT);
             glEnable(GL_LIGHTING);
             f.Settle();
             glPopAttrib();
         },
         false, false},
        {"validation after the pop", [](Fixture& f) { f.Settle(); }, false, true},
        {"make-current again, lit", [](Fixture&) { glEnable(GL_LIGHTING); }, true, false},
        {"make-current again, unlit and settled",
         [](Fixture& f) {
             glDisable(GL_LIGHTING);
             f.Settle();
         },
         true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.change);
        r.run(*this);
        if (r.remake) {
            Remake();
            SCOPED_TRACE("right after make-current");
            ExpectInStep();
            Settle();
        }
        EXPECT_EQ(shadowInForce(), r.shadow) << "the row reaches the proc it is meant to";
        ExpectInStep();
    }
}

// A list being compiled when the context is made current: the compile table
// becomes current with the compile template's entries, the own table stays in step for
// the calls made through it, and ending the compile brings it back.
TEST_F(HubColourCells, CompilingAtMakeCurrentKeepsBothTablesRight) {
    ASSERT_TRUE(Start());
    DisplayList open{};
    c()->compilingList = &open;
    // The colour compile routines perform their command in this mode, so
    // the calls the step check makes through the compile table still act.
    c()->listMode = GL_COMPILE_AND_EXECUTE;
    Remake();
    EXPECT_EQ(c()->currentDispatch, &c()->compileTable);
    for (uint32_t k = kFirstColorSlot; k <= kLastColorSlot; ++k)
        EXPECT_EQ(c()->compileTable.cells[k], dispCompileTable.cells[k]) << "slot " << k;
    ExpectInStep();
    c()->compilingList = nullptr;
    gcInstallDispatch(c(), &c()->immediateTable);
    platform::SetGlThreadDispatch(c()->currentDispatch);
    Settle();
    ExpectInStep();
}

// What the hub's cells must not override: a generation's own colour forms
// stay in their cells whatever proc comes in force, and a hook put in place
// of the hub's after the cells were picked runs instead of the shadow copy.
TEST_F(HubColourCells, GenerationFormsAndReplacedHooksWin) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(shadowInForce());
    DispatchTable& t = c()->immediateTable;
    hwWriteColorEntries(t, 0);
    const DispatchProc generation = t.cells[kSlot_Color4f];
    ASSERT_EQ(generation, dispCell(&hwColor4f));
    hwSetCurrentColorProc(c(), &swNoOp1);
    hwSetCurrentColorProc(c(), &hwSyncShadowColor);
    EXPECT_EQ(t.cells[kSlot_Color4f], generation);
    EXPECT_EQ(t.cells[kSlot_Color3ub], dispCell(&hwColor3ub));

    c()->immediateTable = dispGenericTable;
    hwPickColorEntries(c());
    ASSERT_NE(t.cells[kSlot_Color4f], dispGenericTable.cells[kSlot_Color4f]);
    static int hooks;
    hooks = 0;
    c()->gl.lighting.colorMaterialHook = [](GLContext*) { ++hooks; };
    const ColourEffect e = Run([] { glColor4f(0.25f, 0.5f, 0.75f, 1.0f); });
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(e.shadow[0], -7.0f) << "the replacing hook decides about the copy";
    EXPECT_EQ(e.color[2], 0.75f);
    EXPECT_EQ(e.changed, 1);
}
