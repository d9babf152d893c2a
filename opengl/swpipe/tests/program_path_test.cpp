// The programmable vertex path of the host batch: with a vertex program or
// vertex shader enabled the picker installs the programmable glBegin, glEnd
// and vertex entries; each group's vertices reach the program with the
// attributes it reads, and what it outputs is what gets clipped and drawn.
// The program is the test build's scripted executor.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "opengl/dispatch/tables.h"
#include "opengl/programs/programs.h"
#include "opengl/programs/vertex_executor.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/begin_end.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/raster_clip.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/swpipe/vertex_entries.h"
#include "opengl/tests/recording_programs.h"

namespace {

template <typename F>
DispatchProc Cell(F* f) {
    return reinterpret_cast<DispatchProc>(f);
}

VertexExecutorLog& executor() { return progVertexExecutorLog(); }

// Halves x and y whatever the matrices say, and colours every vertex
// (0.25, 0.5, 0.75, 1) in the colour buffer's units.
uint32_t HalfScale(GLContext* c, SwVertex* v) {
    v->clip[0] = 0.5f * v->object[0];
    v->clip[1] = 0.5f * v->object[1];
    v->clip[2] = v->object[2];
    v->clip[3] = 1.0f;
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int k = 0; k < 4; ++k) v->color[k] = v->backColor[k] = color[k] * c->limits.framebufferColorRange[k];
    return kSwValidFrontColor | kSwValidBackColor;
}

// Puts every vertex beyond the right plane.
uint32_t AllRight(GLContext*, SwVertex* v) {
    const float clip[4] = {2.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(v->clip, clip, sizeof clip);
    return 0;
}

int g_fetches = 0;

class ProgramPath : public hlxtest::HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        executor().clear();
    }
    void TearDown() override {
        executor().clear();
        HostPathTest::TearDown();
    }
    // The vertex default's record, bound until a program is.
    ProgramObject& program() { return *progRecordObject(context()->programs.programEntries[0].record); }
    // The host path with the ARB vertex program enabled and picked.
    bool StartProgram(uint32_t usage = kProgInputColor) {
        if (!StartHost()) return false;
        program().inputUsage = usage;
        Grid();
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glBegin(GL_POINTS);  // validates: the picker runs
        glEnd();
        Record();
        executor().clear();
        return glGetError() == GL_NO_ERROR;
    }
    SwVertexBatch& batch() { return context()->sw.batch; }
};

}  // namespace

// Either program kind installs the programmable glBegin (also at the
// internal Begin), glEnd, the three vertex entries, which glEnd keeps, and
// the programmable range transforms; disabling it puts the CPU picker's back.
TEST_F(ProgramPath, EitherProgramKindInstallsTheProgrammableEntries) {
    for (GLenum cap : {GL_VERTEX_PROGRAM_ARB, GL_VERTEX_SHADER_EXT}) {
        SCOPED_TRACE(cap);
        ASSERT_TRUE(StartHost());
        g_fetches = 0;
        context()->backend.vertexProgramHooks[kVertexProgramFetchBoundState] = [](GLContext*) { ++g_fetches; };
        glEnable(cap);
        glBegin(GL_POINTS);
        glEnd();
        const DispatchTable& t = context()->immediateTable;
        EXPECT_EQ(t.cells[kSlot_Begin], Cell(&swBeginProgram));
        EXPECT_EQ(t.cells[kSlot_InternalBegin], Cell(&swBeginProgram));
        EXPECT_EQ(t.cells[kSlot_End], Cell(&swEndProgram));
        EXPECT_EQ(t.cells[kSlot_Vertex2fv], Cell(&swVertex2fvProgram));
        EXPECT_EQ(t.cells[kSlot_Vertex3fv], Cell(&swVertex3fvProgram));
        EXPECT_EQ(t.cells[kSlot_Vertex4fv], Cell(&swVertex4fvProgram));
        EXPECT_EQ(context()->sw.savedVertexEntries[1], Cell(&swVertex3fvProgram));
        EXPECT_EQ(batch().rangeTransformTable, swRangeTransformsProgram);
        EXPECT_GE(g_fetches, 1) << "the bound program's state is fetched for the host run";

        glDisable(cap);
        glBegin(GL_POINTS);
        glEnd();
        EXPECT_EQ(t.cells[kSlot_Begin], Cell(&swBegin));
        EXPECT_EQ(t.cells[kSlot_End], Cell(&swEnd));
        EXPECT_NE(t.cells[kSlot_Vertex3fv], Cell(&swVertex3fvProgram));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The program gets each vertex as given (no clip position yet, z 0 and w 1
// for two components) with the attributes its input word asks for and none
// it does not; the attributes it does not read keep what the slot held.
TEST_F(ProgramPath, VerticesReachTheProgramWithTheAttributesItReads) {
    ASSERT_TRUE(StartProgram(kProgInputColor | kProgInputNormal | kProgInputTexCoords));
    ASSERT_GE(swTextureUnitCount(context()), 3u);
    program().unitUse[2] = 1;
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glEnable(GL_VERTEX_PROGRAM_ARB);  // picked again with unit 2
    for (uint32_t i = 0; i < 4; ++i) batch().vertices[i].secondaryColor[0] = batch().vertices[i].fogCoord = 7.0f;
    const float tex[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    std::memcpy(context()->gl.currentTexCoord[2], tex, sizeof tex);

    glBegin(GL_TRIANGLES);
    glColor4f(1.0f, 0.0f, 0.5f, 0.25f);
    glNormal3f(0.0f, 1.0f, 0.0f);
    glVertex2f(0.1f, 0.2f);
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    glVertex3f(0.3f, 0.4f, 0.5f);
    glVertex4f(0.6f, 0.7f, 0.8f, 2.0f);
    glEnd();

    ASSERT_EQ(executor().runs.size(), 1u);
    const ProgramRun& run = executor().runs[0];
    EXPECT_EQ(run.first, 0u);
    ASSERT_EQ(run.count, 3u);
    ASSERT_EQ(run.vertices.size(), 3u);
    const float objects[3][4] = {{0.1f, 0.2f, 0.0f, 1.0f}, {0.3f, 0.4f, 0.5f, 1.0f}, {0.6f, 0.7f, 0.8f, 2.0f}};
    const float colors[3][4] = {{1.0f, 0.0f, 0.5f, 0.25f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}};
    const uint32_t sizeCodes[3] = {1, 2, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ProgramRunVertex& v = run.vertices[i];
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v.object[k], objects[i][k]);
            EXPECT_FLOAT_EQ(v.color[k], colors[i][k] * context()->limits.framebufferColorRange[k]) << "the scaled current colour";
            EXPECT_EQ(v.texCoord[2][k], tex[k]);
        }
        EXPECT_EQ(v.normal[1], 1.0f);
        EXPECT_EQ(v.secondaryColor[0], 7.0f) << "not read by the program";
        EXPECT_EQ(v.fogCoord, 7.0f) << "not read by the program";
        EXPECT_EQ((v.flags & kSwSizeCodeMask) >> kSwSizeCodeShift, sizeCodes[i]);
        EXPECT_EQ(v.flags & (kSwValidClip | kSwClipCodeMask), 0u) << "the entries compute no clip position";
    }
    EXPECT_EQ(drawn().size(), 1u);
}

// What the program outputs is drawn: its clip positions give the window
// positions (the modelview, which would move everything, takes no part);
// a triangle with a vertex beyond a plane goes to the clipper; a group the
// program puts wholly beyond one plane draws nothing.
TEST_F(ProgramPath, TheProgramsOutputIsWhatIsClippedAndDrawn) {
    ASSERT_TRUE(StartProgram());
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.75f, 0.0f, 0.0f);
    glBegin(GL_POINTS);
    glEnd();
    Record();
    executor().script = &HalfScale;
    glBegin(GL_TRIANGLES);
    glVertex2f(GridX(64), GridX(64));   // object 0, 0
    glVertex2f(GridX(128), GridX(64));  // object 1, 0
    glVertex2f(GridX(64), GridX(0));    // object 0, -1
    glEnd();
    ASSERT_EQ(drawn().size(), 1u);
    ASSERT_EQ(drawn()[0].kind, hlxtest::Drawn::kTriangle);
    // The program's clip positions, mapped by the viewport.
    const float clip[3][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, -0.5f}};
    const ViewportState& vp = context()->view;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(drawn()[0].v[i].x, clip[i][0] * vp.viewportScale[0] + vp.viewportCenter[0]) << i;
        EXPECT_FLOAT_EQ(drawn()[0].v[i].y, clip[i][1] * vp.viewportScale[1] + vp.viewportCenter[1]) << i;
    }
    EXPECT_FLOAT_EQ(vp.viewportScale[0], 64.0f);

    drawn().clear();
    glBegin(GL_TRIANGLES);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(3.0f, 0.0f);  // x 1.5 after the program: beyond the right plane
    glVertex2f(0.0f, 1.0f);
    glEnd();
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].kind, hlxtest::Drawn::kClippedTriangle);
    EXPECT_EQ(drawn()[0].orFlags & kSwClipCodeMask, uint32_t{kSwClipRight});

    drawn().clear();
    executor().script = &AllRight;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) glVertex2f(0.0f, 0.0f);
    glEnd();
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(executor().runs.size(), 3u);
}

// A strip of 50: the 49th vertex flushes 48 through the program, the two
// kept vertices are not run again, and glEnd runs the last two new ones;
// the 48 triangles follow as one strip. The side storage is sized once at
// glBegin and the kept slots carry their vertices' storage contents.
TEST_F(ProgramPath, AFlushRunsEachVertexThroughTheProgramOnce) {
    ASSERT_TRUE(StartProgram());
    executor().sideWords = 4;
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 50; ++i) GridVertex(i);
    glEnd();
    EXPECT_EQ(executor().prepares, 1u);
    EXPECT_EQ(executor().captures, 50u);
    ASSERT_EQ(executor().runs.size(), 2u);
    EXPECT_EQ(executor().runs[0].first, 0u);
    EXPECT_EQ(executor().runs[0].count, 48u);
    EXPECT_EQ(executor().runs[1].first, 2u);
    EXPECT_EQ(executor().runs[1].count, 2u);
    EXPECT_EQ(executor().runs[1].vertices[0].side0, 49u) << "numbered by the capture hook";
    EXPECT_EQ(batch().vertices[0].sideStorage[0], 47u) << "kept vertex 47's storage";
    EXPECT_EQ(batch().vertices[1].sideStorage[0], 48u) << "kept vertex 48's storage";

    ASSERT_EQ(drawn().size(), 48u);
    for (int t = 0; t < 48; ++t) {
        SCOPED_TRACE(t);
        // An uninterrupted strip: triangle t is (t, t+1, t+2), odd ones
        // with their first two vertices swapped.
        const int a = t % 2 ? t + 1 : t, b = t % 2 ? t : t + 1;
        EXPECT_EQ(Index(drawn()[t].v[0]), a);
        EXPECT_EQ(Index(drawn()[t].v[1]), b);
        EXPECT_EQ(Index(drawn()[t].v[2]), t + 2);
    }
}

namespace {

// Each triangle vertex's colour and fog factor as drawn.
std::vector<std::array<float, 5>>& seenOutputs() {
    static std::vector<std::array<float, 5>> seen;
    return seen;
}
void RecordOutputs(GLContext*, const SwVertex* a, const SwVertex* b, const SwVertex* d) {
    for (const SwVertex* v : {a, b, d})
        seenOutputs().push_back({v->faceColor[0], v->faceColor[1], v->faceColor[2], v->faceColor[3], v->fog});
}

uint32_t ColourAndFog(GLContext* c, SwVertex* v) {
    const uint32_t written = HalfScale(c, v);
    v->fog = 0.5f;
    return written | kSwValidFog;
}

}  // namespace

// With lighting and linear fog on, every triangle gets the colours and fog
// factor the program wrote, in the flushed group and in glEnd's alike: no
// deferred stage lights or fogs the program's vertices again (the fixed
// fog at eye z 0 would be 1).
TEST_F(ProgramPath, NoStageOverwritesWhatTheProgramWrote) {
    ASSERT_TRUE(StartProgram());
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, 2.0f);
    glBegin(GL_POINTS);
    glEnd();
    ASSERT_NE(context()->sw.vertexNeeds & (kSwValidFog | kSwValidFrontColor), 0u);
    context()->sw.triangleProc = context()->sw.firstTriangleProc = &RecordOutputs;
    seenOutputs().clear();
    executor().script = &ColourAndFog;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 51; ++i) glVertex2f(GridX(i) * 0.5f, GridX((i * 37) % 128) * 0.5f);
    glEnd();
    ASSERT_EQ(executor().runs.size(), 2u) << "a flush and glEnd";
    ASSERT_EQ(seenOutputs().size(), 51u);
    const float* range = context()->limits.framebufferColorRange;
    for (size_t i = 0; i < seenOutputs().size(); ++i) {
        const auto& o = seenOutputs()[i];
        EXPECT_FLOAT_EQ(o[0], 0.25f * range[0]) << i;
        EXPECT_FLOAT_EQ(o[1], 0.5f * range[1]) << i;
        EXPECT_FLOAT_EQ(o[2], 0.75f * range[2]) << i;
        EXPECT_FLOAT_EQ(o[3], 1.0f * range[3]) << i;
        EXPECT_EQ(o[4], 0.5f) << i;
    }
}

// glBegin and glEnd of the programmable path refuse as the fixed-function
// ones do; a refused glBegin inside a primitive sizes no storage under it
// and the open primitive is still drawn.
TEST_F(ProgramPath, RefusedBeginAndEndChangeNothing) {
    ASSERT_TRUE(StartProgram());
    glBegin(10);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(context()->beginState, kBeginOutsideValid);
    glEnd();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));

    executor().prepares = 0;
    glBegin(GL_TRIANGLES);
    GridVertex(0);
    glBegin(GL_POINTS);
    GridVertex(1);
    GridVertex(2);
    glEnd();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "the second glBegin's";
    EXPECT_EQ(executor().prepares, 1u);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].kind, hlxtest::Drawn::kTriangle);
    EXPECT_EQ(context()->beginState, kBeginOutsideValid);
}

// The programmable copier by the program's input word: normal 1, fog
// coordinate 2, colour 4, secondary colour 8 (with the colour), weights in
// the second form; texture coordinates list the units the program reads,
// and without that bit the list stays. GL_SELECT keeps its own copier.
TEST_F(ProgramPath, TheCopierFollowsTheProgramsInputs) {
    ASSERT_TRUE(StartProgram());
    ASSERT_GE(swTextureUnitCount(context()), 4u);
    struct Row {
        uint32_t usage;
        uint32_t index;
        SwCopierProc copier;
    };
    const Row rows[] = {
        {0, 0, &swCopyAttributesProgram},
        {kProgInputColor, 4, &swCopyAttributesProgram},
        {kProgInputSecondaryColor, 8, &swCopyAttributesProgram},
        {kProgInputColor | kProgInputSecondaryColor, 8, &swCopyAttributesProgram},
        {kProgInputNormal | kProgInputFogCoord, 3, &swCopyAttributesProgram},
        {kProgInputNormal | kProgInputColor | kProgInputWeights, 5, &swCopyAttributesProgramWeights},
        {kProgInputTexCoords | kProgInputFogCoord | kProgInputSecondaryColor, 10, &swCopyAttributesProgram},
    };
    program().unitUse[1] = program().unitUse[3] = 1;
    SwVertexBatch& b = batch();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.usage);
        b.copiedUnitCount = 1;
        b.copiedUnits[0] = 6;
        program().inputUsage = r.usage;
        swPickAttributeCopier(context(), &b);
        EXPECT_EQ(b.copierIndex, r.index);
        EXPECT_EQ(b.copier, r.copier);
        if (r.usage & kProgInputTexCoords) {
            ASSERT_EQ(b.copiedUnitCount, 2u);
            EXPECT_EQ(b.copiedUnits[0], 1u);
            EXPECT_EQ(b.copiedUnits[1], 3u);
        } else {
            ASSERT_EQ(b.copiedUnitCount, 1u);
            EXPECT_EQ(b.copiedUnits[0], 6u);
        }
    }
    context()->gl.renderMode = GL_SELECT;
    swPickAttributeCopier(context(), &b);
    EXPECT_EQ(b.copierIndex, 23u);
    EXPECT_EQ(b.copier, swAttributeCopier(23));
    context()->gl.renderMode = GL_RENDER;
}

// The weights form copies the current weights; both forms call the
// program's capture hook once for every vertex stored.
TEST_F(ProgramPath, TheWeightsFormCopiesTheWeights) {
    ASSERT_TRUE(StartProgram(kProgInputWeights));
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glEnable(GL_VERTEX_PROGRAM_ARB);
    context()->gl.currentWeights[0] = 0.25f;
    context()->gl.currentWeights[3] = 0.75f;
    glBegin(GL_POINTS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(0.5f, 0.0f);
    glEnd();
    EXPECT_EQ(batch().copier, &swCopyAttributesProgramWeights);
    EXPECT_EQ(executor().captures, 2u);
    ASSERT_EQ(executor().runs.size(), 1u);
    for (const ProgramRunVertex& v : executor().runs[0].vertices) {
        EXPECT_EQ(v.weights[0], 0.25f);
        EXPECT_EQ(v.weights[3], 0.75f);
    }
}

// The programmable range transforms for array draws: each fetched vertex
// as the programmable entries store it (z 0 and w 1 where the array has
// fewer components, SizeCode, no clip position of its own), the storage
// sized and the further inputs captured, then the program over the run.
TEST_F(ProgramPath, TheRangeTransformsRunTheProgramOverTheFetchedVertices) {
    ASSERT_TRUE(StartProgram());
    executor().sideWords = 2;
    SwVertexBatch& b = batch();
    EXPECT_EQ(swRangeTransformsProgram[0], nullptr);
    EXPECT_EQ(swRangeTransformsProgram[2], swRangeTransformsProgram[3]);
    for (uint32_t e = 5; e < kSwSizeMaskCount; ++e) EXPECT_EQ(swRangeTransformsProgram[e], swRangeTransformsProgram[4]);
    b.destStart = 0;
    b.vertexCount = 3;
    const float objects[3][2] = {{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 0.5f}};
    for (uint32_t i = 0; i < 3; ++i) {
        b.vertices[i].object[0] = objects[i][0];
        b.vertices[i].object[1] = objects[i][1];
        b.vertices[i].object[2] = b.vertices[i].object[3] = 9.0f;
    }
    swRangeTransformsProgram[1](context(), &b);
    EXPECT_EQ(b.transformIndex, 1u);
    ASSERT_EQ(executor().runs.size(), 1u);
    EXPECT_EQ(executor().prepares, 1u);
    EXPECT_EQ(executor().captures, 3u);
    const ProgramRun& run = executor().runs[0];
    EXPECT_EQ(run.first, 0u);
    ASSERT_EQ(run.count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.vertices[i].object[2], 0.0f);
        EXPECT_EQ(run.vertices[i].object[3], 1.0f);
        EXPECT_EQ((run.vertices[i].flags & kSwSizeCodeMask) >> kSwSizeCodeShift, 1u);
        EXPECT_EQ(run.vertices[i].flags & (kSwValidClip | kSwClipCodeMask), 0u);
        EXPECT_EQ(run.vertices[i].side0, i + 1);
    }
    EXPECT_EQ(b.clipOr & kSwClipCodeMask, uint32_t{kSwClipRight}) << "the pass-through program's x 2";
    EXPECT_EQ(b.clipAnd & kSwClipCodeMask, 0u);
}

// An array draw with a program enabled reaches the program too.
TEST_F(ProgramPath, AnArrayDrawReachesTheProgram) {
    ASSERT_TRUE(StartProgram());
    const GLfloat positions[] = {0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, positions);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    ASSERT_EQ(executor().runs.size(), 1u);
    ASSERT_EQ(executor().runs[0].vertices.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(executor().runs[0].vertices[i].object[0], positions[2 * i]) << i;
        EXPECT_EQ(executor().runs[0].vertices[i].object[1], positions[2 * i + 1]) << i;
    }
    EXPECT_EQ(drawn().size(), 2u);
}
