// A compiled call, run as a list, leaves the GL state the same call leaves
// when made at once; records without data replay defined bytes; the walk
// steps over the visibility records; a context whose list heap was refused
// is still usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/dispatch/dlist/record_writer.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/dispatch/tables.h"
#include "opengl/dispatch/tests/list_fixture.h"
#include "opengl/dispatch/tests/recording_own_table.h"
#include "opengl/tests/recording_display_lists.h"
#include "opengl/textures/pixel_state.h"

namespace {

// Calls dispatch slot K straight from the table the thread has at that moment, so the same row is
// recorded while a list is being compiled and executes otherwise. The cast to the slot's own
// prototype makes the arguments convert as in an ordinary call, which is why the callers may pass
// a plain 0 or nullptr.
template <uint32_t K, typename... A>
void Ext(A... args) {
    reinterpret_cast<typename DlSlotProc<K>::type>(platform::GlThreadDispatch()->cells[K])(args...);
}

// Queries into 16 slots, enough for a matrix, and keeps the first `count`. The slots start at
// -12345, so a query that writes nothing reads the same before and after a call, and the row fails
// its "changes what it reads" check instead of passing by luck. `count` must stay within 16:
// resize would fill anything above that with zeros.
std::vector<double> Get(GLenum pname, int count) {
    std::vector<double> v(16, -12345.0);
    glGetDoublev(pname, v.data());
    v.resize(count);
    return v;
}

// Reads `count` values of each query, one after the other.
std::function<std::vector<double>()> Read(std::initializer_list<std::pair<GLenum, int>> queries) {
    // Copied into a vector because the array behind an initializer_list is gone once the calling
    // expression ends, while the returned reader runs much later.
    std::vector<std::pair<GLenum, int>> q(queries);
    // Captures the copied queries by value, so the reader can itself be copied into several rows.
    // The values come back as one flat vector in query order: {GL_MATRIX_MODE, 1} and
    // {GL_TEXTURE_MATRIX, 16} give 17 values with the mode first.
    return [q] {
        std::vector<double> all;
        for (const auto& [pname, count] : q) {
            const std::vector<double> v = Get(pname, count);
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    };
}

// `read` runs before and after `call`, so it must cover state that the call really changes from
// the starting value. `reset` may be left out; Run tests it before calling.
struct StateRow {
    const char* name;
    std::function<void()> call;
    std::function<std::vector<double>()> read;
    // Puts back what the attribute stack does not restore.
    std::function<void()> reset = nullptr;
};

// The argument arrays live at namespace scope so that the captureless lambdas in the rows can name
// them and the pointers stay valid whenever a row is run.
const GLshort kShorts[4] = {-3, 7, 2, 1};
const GLdouble kDoubles[4] = {0.125, -2.5, 3.0, 1.0};
const GLubyte kUbytes[4] = {255, 128, 0, 64};
// The two ends of the int range test the integer to float conversion. The minimum is written as a
// difference because 2147483648 does not fit an int literal. TexCoord2iv starts at element 2 and
// so takes 0 and 1000000.
const GLint kInts[4] = {2147483647, -2147483647 - 1, 0, 1000000};
const GLfloat kFloats[4] = {0.25f, 0.5f, 0.75f, 1.0f};
// In column-major order, with 4, 5, 6 as the translation. The matrix is not symmetric, so a replay
// that transposed it would read back differently.
const GLdouble kMatrix[16] = {1, 2, 0, 0, 0, 1, 3, 0, 0, 0, 1, 0, 4, 5, 6, 1};
// A w of 0 makes this a directional light. GL transforms a light position by the modelview matrix
// current when the command executes, so a replay depends on the matrix at glCallList and not on
// the one at compile time.
const GLfloat kLightPos[4] = {1, 2, 3, 0};
const GLdouble kPlane[4] = {1, 0, -1, 2.5};
// Small enough to lie inside the clip volume under identity matrices; a raster position that is
// clipped becomes invalid and its coordinates could not be compared.
const GLdouble kSmall[3] = {0.125, -0.5, 0.25};

// The pixel-transfer state has no query here: read the context's own.
std::function<std::vector<double>()> Pixel(double (*field)(const PixelTransferState&)) {
    // The context is looked up when the reader runs, not when the row is built. `field` is a plain
    // function pointer, so the lambdas passed in must not capture anything.
    return [field] { return std::vector<double>{field(gcCurrentContext()->pixelTransfer)}; };
}

// One row per record family: what the call sets and how to read it back.
std::vector<StateRow> Rows() {
    // One reader shared by the colour rows. Their calls have to produce something other than the
    // colour current before the row, or the row would prove nothing.
    const auto colour = Read({{GL_CURRENT_COLOR, 4}});
    const auto modelview = Read({{GL_MODELVIEW_MATRIX, 16}});
    return {
        {"Color3b", [] { glColor3b(-128, 127, 0); }, colour},
        {"Color3sv", [] { glColor3sv(kShorts); }, colour},
        {"Color3ubv", [] { glColor3ubv(kUbytes); }, colour},
        {"Color3i", [] { glColor3i(2147483647, -2147483647 - 1, 0); }, colour},
        {"Color3us", [] { glColor3us(65535, 0, 32768); }, colour},
        {"Color3d", [] { glColor3d(0.125, 0.5, 2.0); }, colour},
        {"Color4ub", [] { glColor4ub(255, 128, 0, 64); }, colour},
        {"Color4iv", [] { glColor4iv(kInts); }, colour},
        {"Color4ui", [] { glColor4ui(0xFFFFFFFF, 0, 0x80000000, 1); }, colour},
        {"Color4f", [] { glColor4f(0.25f, 0.5f, 0.75f, 0.125f); }, colour},
        {"Normal3b", [] { glNormal3b(-128, 127, 3); }, Read({{GL_CURRENT_NORMAL, 3}})},
        {"Normal3dv", [] { glNormal3dv(kDoubles); }, Read({{GL_CURRENT_NORMAL, 3}})},
        {"Normal stream 0", [] { Ext<kSlot_NormalStream3sKVL>(0x876Du, GLshort{-3}, GLshort{7}, GLshort{1}); },
         Read({{GL_CURRENT_NORMAL, 3}})},
        {"Indexs", [] { glIndexs(7); }, Read({{GL_CURRENT_INDEX, 1}})},
        {"Indexub", [] { glIndexub(200); }, Read({{GL_CURRENT_INDEX, 1}})},
        {"TexCoord1s", [] { glTexCoord1s(-3); }, Read({{GL_CURRENT_TEXTURE_COORDS, 4}})},
        {"TexCoord2iv", [] { glTexCoord2iv(kInts + 2); }, Read({{GL_CURRENT_TEXTURE_COORDS, 4}})},
        {"TexCoord3d", [] { glTexCoord3d(0.1, 0.2, 0.3); }, Read({{GL_CURRENT_TEXTURE_COORDS, 4}})},
        {"TexCoord4sv", [] { glTexCoord4sv(kShorts); }, Read({{GL_CURRENT_TEXTURE_COORDS, 4}})},
        {"MultiTexCoord unit 0", [] { Ext<kSlot_MTexCoord2fSGIS>(GLenum{GL_TEXTURE0}, 0.5f, 0.25f); },
         Read({{GL_CURRENT_TEXTURE_COORDS, 4}})},
        {"RasterPos2s", [] { glRasterPos2s(0, 0); }, Read({{GL_CURRENT_RASTER_POSITION, 4}})},
        {"RasterPos3dv", [] { glRasterPos3dv(kSmall); }, Read({{GL_CURRENT_RASTER_POSITION, 4}})},
        {"RasterPos4i", [] { glRasterPos4i(0, 0, 0, 1); }, Read({{GL_CURRENT_RASTER_POSITION, 4}})},
        {"EdgeFlag", [] { glEdgeFlag(GL_FALSE); }, Read({{GL_EDGE_FLAG, 1}})},
        {"LoadMatrixd", [] { glLoadMatrixd(kMatrix); }, modelview},
        {"MultMatrixd", [] { glMultMatrixd(kMatrix); }, modelview},
        {"Rotated", [] { glRotated(30, 0, 0, 1); }, modelview},
        {"Scaled", [] { glScaled(2, 3, 4); }, modelview},
        {"Translated", [] { glTranslated(1, -2, 3); }, modelview},
        {"Frustum", [] { glFrustum(-1, 1, -1, 1, 1, 10); }, modelview},
        {"Ortho", [] { glOrtho(-2, 2, -1, 1, -1, 1); }, modelview},
        {"MatrixMode then Translatef",
         [] {
             // Two commands whose order matters: the translation must land in the texture matrix,
             // which holds only if the replay has switched the mode first. Run puts the texture
             // matrix back to identity afterwards.
             glMatrixMode(GL_TEXTURE);
             glTranslatef(1, 2, 3);
         },
         Read({{GL_MATRIX_MODE, 1}, {GL_TEXTURE_MATRIX, 16}})},
        {"Viewport", [] { glViewport(1, 2, 30, 40); }, Read({{GL_VIEWPORT, 4}})},
        {"Scissor", [] { glScissor(3, 4, 5, 6); }, Read({{GL_SCISSOR_BOX, 4}})},
        {"DepthRange", [] { glDepthRange(0.25, 0.75); }, Read({{GL_DEPTH_RANGE, 2}})},
        {"ClearColor", [] { glClearColor(0.25f, 0.5f, 0.75f, 1); }, Read({{GL_COLOR_CLEAR_VALUE, 4}})},
        {"ClearDepth", [] { glClearDepth(0.375); }, Read({{GL_DEPTH_CLEAR_VALUE, 1}})},
        {"ClearStencil", [] { glClearStencil(5); }, Read({{GL_STENCIL_CLEAR_VALUE, 1}})},
        {"ClearAccum", [] { glClearAccum(0.5f, 0.25f, 0, 1); }, Read({{GL_ACCUM_CLEAR_VALUE, 4}})},
        {"ColorMask", [] { glColorMask(1, 0, 1, 0); }, Read({{GL_COLOR_WRITEMASK, 4}})},
        {"DepthMask", [] { glDepthMask(GL_FALSE); }, Read({{GL_DEPTH_WRITEMASK, 1}})},
        {"StencilMask", [] { glStencilMask(0x0F); }, Read({{GL_STENCIL_WRITEMASK, 1}})},
        {"StencilFunc", [] { glStencilFunc(GL_EQUAL, 3, 0x7); },
         Read({{GL_STENCIL_FUNC, 1}, {GL_STENCIL_REF, 1}, {GL_STENCIL_VALUE_MASK, 1}})},
        {"StencilOp", [] { glStencilOp(GL_INCR, GL_DECR, GL_INVERT); },
         Read({{GL_STENCIL_FAIL, 1}, {GL_STENCIL_PASS_DEPTH_FAIL, 1}, {GL_STENCIL_PASS_DEPTH_PASS, 1}})},
        {"AlphaFunc", [] { glAlphaFunc(GL_GREATER, 0.5f); }, Read({{GL_ALPHA_TEST_FUNC, 1}, {GL_ALPHA_TEST_REF, 1}})},
        {"BlendFunc", [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
         Read({{GL_BLEND_SRC, 1}, {GL_BLEND_DST, 1}})},
        {"LogicOp", [] { glLogicOp(GL_XOR); }, Read({{GL_LOGIC_OP_MODE, 1}})},
        {"DepthFunc", [] { glDepthFunc(GL_GEQUAL); }, Read({{GL_DEPTH_FUNC, 1}})},
        {"Enable", [] { glEnable(GL_BLEND); }, Read({{GL_BLEND, 1}})},
        {"Disable", [] { glDisable(GL_DITHER); }, Read({{GL_DITHER, 1}})},
        {"LineWidth", [] { glLineWidth(3); }, Read({{GL_LINE_WIDTH, 1}})},
        {"LineStipple", [] { glLineStipple(3, 0xF0F0); },
         Read({{GL_LINE_STIPPLE_REPEAT, 1}, {GL_LINE_STIPPLE_PATTERN, 1}})},
        {"PointSize", [] { glPointSize(4); }, Read({{GL_POINT_SIZE, 1}})},
        {"PolygonMode", [] { glPolygonMode(GL_FRONT, GL_LINE); }, Read({{GL_POLYGON_MODE, 2}})},
        {"PolygonOffset", [] { glPolygonOffset(1.5f, 2); },
         Read({{GL_POLYGON_OFFSET_FACTOR, 1}, {GL_POLYGON_OFFSET_UNITS, 1}})},
        {"ShadeModel", [] { glShadeModel(GL_FLAT); }, Read({{GL_SHADE_MODEL, 1}})},
        {"CullFace", [] { glCullFace(GL_FRONT); }, Read({{GL_CULL_FACE_MODE, 1}})},
        {"FrontFace", [] { glFrontFace(GL_CW); }, Read({{GL_FRONT_FACE, 1}})},
        {"ColorMaterial", [] { glColorMaterial(GL_FRONT, GL_EMISSION); },
         Read({{GL_COLOR_MATERIAL_FACE, 1}, {GL_COLOR_MATERIAL_PARAMETER, 1}})},
        {"Hint", [] { glHint(GL_FOG_HINT, GL_NICEST); }, Read({{GL_FOG_HINT, 1}})},
        {"Fogi mode", [] { glFogi(GL_FOG_MODE, GL_LINEAR); }, Read({{GL_FOG_MODE, 1}})},
        {"Fogf density", [] { glFogf(GL_FOG_DENSITY, 0.5f); }, Read({{GL_FOG_DENSITY, 1}})},
        {"Fogfv colour", [] { glFogfv(GL_FOG_COLOR, kFloats); }, Read({{GL_FOG_COLOR, 4}})},
        {"LightModeli", [] { glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1); }, Read({{GL_LIGHT_MODEL_TWO_SIDE, 1}})},
        {"PixelZoom", [] { glPixelZoom(2, -1); },
         Pixel([](const PixelTransferState& p) { return p.zoomX + 10.0 * p.zoomY; }),
         [] { glPixelZoom(1, 1); }},
        {"PixelTransferi", [] { glPixelTransferi(GL_INDEX_SHIFT, 3); },
         Pixel([](const PixelTransferState& p) { return double(p.indexShift); }),
         [] { glPixelTransferi(GL_INDEX_SHIFT, 0); }},
        {"PixelTransferf", [] { glPixelTransferf(GL_RED_SCALE, 0.5f); },
         Pixel([](const PixelTransferState& p) { return double(p.redScale); }),
         [] { glPixelTransferf(GL_RED_SCALE, 1); }},
        {"MapGrid1d", [] { glMapGrid1d(8, 0.25, 0.75); },
         Read({{GL_MAP1_GRID_SEGMENTS, 1}, {GL_MAP1_GRID_DOMAIN, 2}})},
        {"MapGrid2f", [] { glMapGrid2f(4, 0, 1, 6, 0.5f, 1); },
         Read({{GL_MAP2_GRID_SEGMENTS, 2}, {GL_MAP2_GRID_DOMAIN, 4}})},
        {"PushMatrix", [] { glPushMatrix(); }, Read({{GL_MODELVIEW_STACK_DEPTH, 1}})},
        {"PushAttrib then a change",
         [] {
             // Raises the attribute depth from the harness's 1 to 2 and then changes the colour
             // that was saved. The row leaves the extra level on the stack, and Run pops it.
             glPushAttrib(GL_CURRENT_BIT);
             glColor3f(0.5f, 0.5f, 0.5f);
         },
         Read({{GL_ATTRIB_STACK_DEPTH, 1}, {GL_CURRENT_COLOR, 4}})},
        {"ListBase", [] { glListBase(40); }, Read({{GL_LIST_BASE, 1}})},
    };
}

// The same call made at once and run from a list, each from the same state
// (pushed and popped around it): the state read back must match, and must
// differ from the state before, so that the row shows the command acting.
class ListState : public hlxtest::ListTest {
protected:
    // Returns the state after the row's call and stores the state before it in `before`.
    // Everything the row may touch has to be back in place on return, since the next run compares
    // its own starting state with this one's.
    std::vector<double> Run(const StateRow& row, bool asList, std::vector<double>* before) {
        // Selected before the push, because glPushMatrix acts on the stack of the current mode and
        // the clean-up below counts modelview levels.
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        *before = row.read();
        if (asList) {
            // List 7 is redefined by each row that runs as a list, so no list from an earlier row
            // can be the one that glCallList finds.
            glNewList(7, GL_COMPILE);
            row.call();
            glEndList();
            // Read between compiling and running: a call that was executed as well as recorded
            // would show here, while the final comparison alone would not notice it.
            EXPECT_EQ(row.read(), *before) << "GL_COMPILE performs nothing";
            glCallList(7);
        } else {
            row.call();
        }
        std::vector<double> after = row.read();
        // Checked before the clean-up, so an error is reported against the row's call, its list or
        // its queries and not against the pops that follow.
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        // Undo what the rows push, then the harness's own pushes.
        while (Get(GL_ATTRIB_STACK_DEPTH, 1)[0] > 1) glPopAttrib();
        // The loop above stops at depth 1, the harness's own level, and this pop takes it to 0.
        // For the PushAttrib row the depth goes 2, 1, 0.
        glPopAttrib();
        // Matrix contents are not attribute state, so the pops leave a changed texture matrix as
        // it is; it is set to identity by hand.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        // Back to modelview before the next loop, whose pops would otherwise act on the texture
        // stack while it tests the modelview depth. The depth is 1 at rest, 2 after the harness's
        // push and 3 after the PushMatrix row.
        glMatrixMode(GL_MODELVIEW);
        while (Get(GL_MODELVIEW_STACK_DEPTH, 1)[0] > 2) glPopMatrix();
        // Takes the depth from 2 to 1 and with it brings back the matrix that rows such as
        // LoadMatrixd overwrote.
        glPopMatrix();
        glListBase(0);
        // Runs last, outside the harness's pushes, so no later pop can undo the value it sets. The
        // pixel rows are the ones that carry a reset.
        if (row.reset) row.reset();
        return after;
    }
};

// Runs each row twice, directly and then from a list, and compares three things: equal starting
// states, a direct result that differs from its start, and a listed result that agrees with the
// direct one. Without the first two, a row could pass with a command that does nothing.
TEST_F(ListState, EachCompiledCallSetsWhatTheCallSetsAtOnce) {
    for (const StateRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        std::vector<double> before, beforeList;
        const std::vector<double> direct = Run(row, false, &before);
        const std::vector<double> listed = Run(row, true, &beforeList);
        EXPECT_EQ(before, beforeList) << "both runs start from the same state";
        EXPECT_NE(direct, before) << "the row's call changes what it reads";
        // Fatal, because the loop below indexes both vectors by the size of `direct`.
        ASSERT_EQ(listed.size(), direct.size());
        for (size_t i = 0; i < direct.size(); ++i) {
            // The integer colour forms are converted with the list's own
            // constants, whose 32-bit units lie a little above 1/(2^32 - 1):
            // 0xFFFFFFFF records 1.0000005. Within that of the immediate value.
            const double tolerance = 5e-7 * std::max(1.0, std::fabs(direct[i]));
            // The tolerance is relative above 1 and has a floor below it: a value of 30 may differ
            // by 1.5e-5, one of 0.25 by 5e-7.
            EXPECT_NEAR(listed[i], direct[i], tolerance) << "value " << i;
        }
    }
}

// Parameters whose queries take an object: lights, materials, textures.
TEST_F(ListState, ParameterRecordsReplayTheirValues) {
    // Has no reset: each row sets a parameter that no other row here reads, so values left behind
    // by earlier rows do not disturb later ones.
    struct Row {
        const char* name;
        std::function<void()> call;
        std::function<std::vector<double>()> read;
    };
    // Builds a reader for one parameter. The buffer holds 4 values, the most these queries return,
    // and `n` cuts it to what the parameter has: 4 for a position, 3 for a spot direction, 1 for
    // an exponent. Floats widen to double exactly, so the results can be compared with ==.
    auto light = [](GLenum pname, int n) {
        return [pname, n] {
            GLfloat v[4] = {};
            glGetLightfv(GL_LIGHT1, pname, v);
            return std::vector<double>(v, v + n);
        };
    };
    auto material = [](GLenum pname, int n) {
        return [pname, n] {
            GLfloat v[4] = {};
            glGetMaterialfv(GL_FRONT, pname, v);
            return std::vector<double>(v, v + n);
        };
    };
    auto texEnv = [](GLenum pname, int n) {
        return [pname, n] {
            GLfloat v[4] = {};
            glGetTexEnvfv(GL_TEXTURE_ENV, pname, v);
            return std::vector<double>(v, v + n);
        };
    };
    auto texGen = [](GLenum pname, int n) {
        return [pname, n] {
            GLdouble v[4] = {};
            glGetTexGendv(GL_S, pname, v);
            return std::vector<double>(v, v + n);
        };
    };
    // The values differ from GL's initial ones, for instance a shininess of 20 against 0 and
    // GL_DECAL against GL_MODULATE, so that running the list is visible in the query.
    const Row rows[] = {
        {"Lightfv position", [] { glLightfv(GL_LIGHT1, GL_POSITION, kLightPos); }, light(GL_POSITION, 4)},
        {"Lighti exponent", [] { glLighti(GL_LIGHT1, GL_SPOT_EXPONENT, 9); }, light(GL_SPOT_EXPONENT, 1)},
        {"Lightfv spot direction", [] { glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, kFloats); },
         light(GL_SPOT_DIRECTION, 3)},
        {"Materialfv diffuse", [] { glMaterialfv(GL_FRONT, GL_DIFFUSE, kFloats); }, material(GL_DIFFUSE, 4)},
        {"Materiali shininess", [] { glMateriali(GL_FRONT, GL_SHININESS, 20); }, material(GL_SHININESS, 1)},
        {"TexEnvi mode", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); },
         texEnv(GL_TEXTURE_ENV_MODE, 1)},
        {"TexEnvfv colour", [] { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kFloats); },
         texEnv(GL_TEXTURE_ENV_COLOR, 4)},
        {"TexGeni mode", [] { glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, texGen(GL_TEXTURE_GEN_MODE, 1)},
        {"TexGendv plane", [] { glTexGendv(GL_S, GL_OBJECT_PLANE, kPlane); }, texGen(GL_OBJECT_PLANE, 4)},
        {"ClipPlane",
         [] { glClipPlane(GL_CLIP_PLANE2, kPlane); },
         [] {
             GLdouble v[4] = {};
             glGetClipPlane(GL_CLIP_PLANE2, v);
             return std::vector<double>(v, v + 4);
         }},
    };
    // Incremented before use, so the ten rows compile lists 21 to 30 and each list is new.
    GLuint name = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<double> before = row.read();
        glNewList(++name, GL_COMPILE);
        row.call();
        glEndList();
        EXPECT_EQ(row.read(), before) << "GL_COMPILE performs nothing";
        glCallList(name);
        const std::vector<double> listed = row.read();
        EXPECT_NE(listed, before);
        row.call();  // at once: nothing more changes
        // The list has already set the state, so making the same call directly must leave it
        // unchanged. That compares the two paths without restoring anything between them, and
        // exactly, with no tolerance.
        EXPECT_EQ(row.read(), listed);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// A slot whose compile-table cell equals the generic one executes even while a list is open. The
// test holds the table and the predicate dispActsAtOnceWhileCompiling to the same answer for every
// slot.
TEST(ListCompileTable, OnlyTheActAtOnceCellsExecuteWhileCompiling) {
    uint32_t atOnce = 0;
    for (uint32_t k = 0; k < kDispatchCellCount; ++k) {
        const bool generic = dispCompileTable.cells[k] == dispGenericTable.cells[k];
        EXPECT_EQ(generic, dispActsAtOnceWhileCompiling(k)) << "slot " << k;
        atOnce += dispActsAtOnceWhileCompiling(k) ? 1 : 0;
    }
    // Pins the total as well: if a cell and the predicate were changed together, the comparison
    // per slot would still pass, but the count would move from 189.
    EXPECT_EQ(atOnce, 189u);
}

class ListRecordBytes : public hlxtest::ListTest {
protected:
    // Fills what the list's block has free with a pattern no record writes.
    void Poison() {
        // Needs an open list, so it belongs between glNewList and the call under test. `current`
        // is an offset into the list heap, which dlAt turns into a pointer.
        auto* block = dlAt<ListBlock>(c()->compilingList->current);
        // Starts at `used`, so records already written stay intact. A word that the next record
        // reserves but does not fill then reads 0xCDCDCDCD.
        std::memset(dlBlockPayload(block) + block->used, 0xCD, block->capacity - block->used);
    }
    // Returns a pointer to the header of each record, in order, through the whole block chain.
    // They point into the list's own storage and are good only while that list exists. The list
    // must exist, as the result of Find is not tested.
    std::vector<const uint32_t*> Records(GLuint name) {
        std::vector<const uint32_t*> out;
        const DisplayList* list = Find(name);
        for (const ListBlock* b = dlAt<ListBlock>(list->first); b; b = dlAt<ListBlock>(b->next)) {
            for (const uint8_t* at = dlBlockPayload(b); at < dlBlockPayload(b) + b->used;) {
                const auto* r = reinterpret_cast<const uint32_t*>(at);
                out.push_back(r);
                // The low half of the header is the opcode and the high half the byte count after
                // the 4-byte header: 0x00040000 is opcode 0 with 4 bytes, so the step is 8. Long
                // opcodes keep their byte count in the second word, after an 8-byte header.
                at += dlIsLongOpcode(r[0] & 0xFFFF) ? 8 + r[1] : 4 + (r[0] >> 16);
            }
        }
        return out;
    }
};

// Records whose replay hands the entry a pointer into the record hold zeros
// where the caller gave no data, never leftover bytes.
TEST_F(ListRecordBytes, RecordsWithoutDataHoldZeros) {
    // `firstDataWord` counts 32-bit words with the header as word 0, and `words` is the data size
    // rounded up to whole words.
    struct Row {
        const char* name;
        std::function<void()> call;
        uint32_t firstDataWord, words;  // from the header
    };
    // The sizes follow from the arguments: a 32 x 32 stipple is 128 bytes or 32 words, and 3 RGB
    // texels are 9 bytes or 3 words. The 6 compressed bytes take 2 words, so the 2 bytes of
    // padding must be zero too.
    const Row rows[] = {
        {"Bitmap 8 x 2", [] { glBitmap(8, 2, 0, 0, 0, 0, nullptr); }, 8, 1},
        {"PolygonStipple", [] { glPolygonStipple(nullptr); }, 1, 32},
        {"DrawPixels 1 x 1 RGBA", [] { glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }, 6, 1},
        {"TexSubImage1D 3 RGB", [] { glTexSubImage1D(GL_TEXTURE_1D, 0, 0, 3, GL_RGB, GL_UNSIGNED_BYTE, nullptr); },
         8, 3},
        {"CompressedTexImage2D 6 bytes",
         [] { Ext<kSlot_CompressedTexImage2D>(GLenum{GL_TEXTURE_2D}, 0, GLenum{0x83F1}, 4, 4, 0, 6, nullptr); }, 9,
         2},
    };
    GLuint name = 30;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        glNewList(++name, GL_COMPILE);
        // After glNewList, which supplies the block, and before the call, which writes into it. On
        // fresh memory that happened to be zero the check would pass without the record being
        // cleared.
        Poison();
        row.call();
        glEndList();
        const std::vector<const uint32_t*> records = Records(name);
        // Fatal, since records[0] is read next. It also shows that the call was stored, as one
        // record, although its data pointer was null.
        ASSERT_EQ(records.size(), 1u);
        for (uint32_t w = 0; w < row.words; ++w)
            EXPECT_EQ(records[0][row.firstDataWord + w], 0u) << "word " << row.firstDataWord + w;
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Appends the records by hand between two glListBase calls that serve as markers. Their operands
// are all ones, so a walk that stepped by the wrong size would take 0xFFFFFFFF for a header and
// miss the marker behind it.
TEST_F(ListRecordBytes, TheWalkStepsOverVisibilityRecords) {
    glNewList(1, GL_COMPILE);
    for (uint32_t op : {206u, 208u}) {
        // The size leaves out the header: 8 bytes are the operand words r[1] and r[2], and the
        // walk has to step 12 bytes. The second pair has one operand and steps 8.
        uint32_t* r = dlAppendRecord(c(), op, 8);
        ASSERT_NE(r, nullptr);
        r[1] = r[2] = 0xFFFFFFFF;
    }
    glListBase(3);
    for (uint32_t op : {209u, 207u}) {
        uint32_t* r = dlAppendRecord(c(), op, 4);
        ASSERT_NE(r, nullptr);
        r[1] = 0xFFFFFFFF;
    }
    glListBase(4);
    glEndList();
    glCallList(1);
    // Both markers, once each and in order, show that the walk landed on the record after each
    // pair.
    EXPECT_EQ(hlxtest::baseCalls(), (std::vector<hlxtest::BaseCall>{{3, 1}, {4, 1}}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---------------------------------------------------------------- no list heap

class RefusedListHeap : public hlxtest::GlEntryTest {
protected:
    // Refuses heap creation only around Start(), so the context is built without a list heap while
    // later heap creation works. The counter is cleared first, so the test can tell that this
    // start was refused. The refusal is disarmed before ASSERT_TRUE, which returns from SetUp on
    // failure.
    void SetUp() override {
        GlEntryTest::SetUp();
        record_.setProcTable = &hlxtest::FollowTable;
        heapCreateRefusal().refused = 0;
        heapCreateRefusal().armed = true;
        const bool started = Start();
        heapCreateRefusal().armed = false;
        ASSERT_TRUE(started);
    }
    void TearDown() override {
        heapCreateRefusal().armed = false;
        GlEntryTest::TearDown();
    }
};

TEST_F(RefusedListHeap, TheContextWorksWithoutListsAndSaysOutOfMemory) {
    // Guards against an empty pass: if no heap creation had been refused, the rest would be
    // testing an ordinary context.
    EXPECT_GE(heapCreateRefusal().refused.load(), 1u);
    ASSERT_EQ(c()->listNamespace, nullptr);
    glNewList(1, GL_COMPILE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(c()->compilingList, nullptr);
    EXPECT_EQ(c()->currentDispatch, &c()->immediateTable) << "nothing is compiled: calls act at once";
    // Shows that the failed glNewList left immediate calls working. 0.25 is exact in a float, so
    // plain equality is enough.
    glColor3f(0.25f, 0.5f, 1);
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 0.25f);
    // No list was opened, so ending one is an error of its own. glGetError clears what it returns,
    // so the last check of the test covers only the calls after this one.
    glEndList();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // Zero is how glGenLists says that it reserved no names; here it raises no error besides.
    EXPECT_EQ(glGenLists(4), 0u);
    EXPECT_EQ(glIsList(1), GL_FALSE);
    // Running or deleting names that have no list is silently ignored in GL, and that must hold
    // with a null name space as well. The clear and finish after it show that drawing still works.
    glCallList(1);
    const GLubyte names[2] = {1, 2};
    glCallLists(2, GL_UNSIGNED_BYTE, names);
    glDeleteLists(1, 2);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
