// The pixel-transfer entries and the pixel-rectangle entries as an
// application reaches them through the exports: what each stores (with its
// rounding), the error of each refused call in the order the checks are
// made, the hand-off to the context's workers, and the pixel maps' storage.
#include "opengl/textures/pixel_transfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/pixel_state.h"

namespace {

// One recorded glDrawPixels as the worker saw it. The zoom is copied during the call because a
// supersampled draw changes it just for the call and puts the old one back, so reading the context
// afterwards would miss it.
struct DrawCall {
    GLsizei width, height;
    GLenum format, type;
    const GLvoid* pixels;
    int32_t packed;
    float zoomX, zoomY;
};
// What the three recorders collect between resets. A draw keeps its full arguments, a read is only
// counted, and a copy keeps the format it was handed, which shows how the copy type was
// translated.
struct Calls {
    std::vector<DrawCall> draws;
    int reads = 0;
    std::vector<GLenum> copies;
};
// The workers are plain function pointers and take no user data, so the record has to be static.
// It outlives a test, which is why SetUp and some loops assign a fresh Calls to it.
Calls& calls() {
    static Calls c;
    return c;
}

void RecordDraw(GLContext* c, GLsizei w, GLsizei h, GLenum format, GLenum type, const GLvoid* pixels, int32_t packed) {
    calls().draws.push_back({w, h, format, type, pixels, packed, c->pixelTransfer.zoomX, c->pixelTransfer.zoomY});
}
void RecordRead(GLContext*, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*) { ++calls().reads; }
void RecordCopy(GLContext*, GLint, GLint, GLsizei, GLsizei, GLenum format) { calls().copies.push_back(format); }

// Takes the place of the context's ws.alloc to act out a lack of memory. A test saves the real
// allocator first and puts it back right after the calls under test, so that later allocations
// succeed again.
void* FailingAlloc(size_t, size_t) { return nullptr; }

// Starts a context and puts recorders in place of its three rectangle workers. The entries then
// run their own checks and state changes, and the tests see which calls got through without
// drawing a pixel.
class PixelTransferEntries : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        calls() = Calls{};
        c()->pixelProcs = PixelRectProcs{&RecordDraw, &RecordRead, &RecordCopy};
        // Every validation installs the context's own workers: the
        // recorders go back in after it.
        validate() = c()->backend.validateState;
        // The lambda has no capture, so it converts to the plain proc pointer, and it finds the
        // real validation through the static validate(). The real one runs first: if the recorders
        // went in before it, it would overwrite them and later calls would reach the context's own
        // workers.
        c()->backend.validateState = [](GLContext* k) {
            if (validate()) validate()(k);
            k->pixelProcs = PixelRectProcs{&RecordDraw, &RecordRead, &RecordCopy};
        };
    }
    // Holds the context's real validation proc for the lambda installed by SetUp. SetUp assigns it
    // anew for each test before installing the lambda. Taking it afterwards would make the lambda
    // call itself without end.
    static BackendProc& validate() {
        static BackendProc original = nullptr;
        return original;
    }
    const PixelTransferState& t() { return c()->pixelTransfer; }
    // The map enumerants are consecutive, so subtracting GL_PIXEL_MAP_I_TO_I gives the slot in
    // maps: R_TO_R is 6 and A_TO_A is 9. The table is untyped, and this view is right for the maps
    // with colour entries.
    const float* ColourMap(GLenum map) { return static_cast<const float*>(t().maps[map - GL_PIXEL_MAP_I_TO_I].table); }
    // The same slot seen as integers, for maps whose entries are indices, such as I_TO_I at 0.
    // Used on a colour map it would show the bit patterns of its floats.
    const int32_t* IndexMap(GLenum map) {
        return static_cast<const int32_t*>(t().maps[map - GL_PIXEL_MAP_I_TO_I].table);
    }
    int32_t MapSize(GLenum map) { return t().maps[map - GL_PIXEL_MAP_I_TO_I].size; }
};

}  // namespace

// Every map starts as one entry of 0 in a table of its own; the read buffer
// follows the double-buffered format; the byte tables run from 0 to each
// channel's full scale.
TEST_F(PixelTransferEntries, FirstMakeCurrentSetsTheDefaults) {
    EXPECT_EQ(t().zoomX, 1.0f);
    EXPECT_EQ(t().depthScale, 1.0f);
    // Walks the ten consecutive map names, I_TO_I to A_TO_A. A failure is labelled with the
    // decimal value of the map's enumerant.
    for (GLenum map = GL_PIXEL_MAP_I_TO_I; map <= GL_PIXEL_MAP_A_TO_A; ++map) {
        SCOPED_TRACE(map);
        EXPECT_EQ(MapSize(map), 1);
        ASSERT_NE(IndexMap(map), nullptr);
        // The integer view serves the colour maps here too, because 0.0f has all bits zero and so
        // reads as integer 0. This would not work for any other default value.
        EXPECT_EQ(IndexMap(map)[0], 0);
    }
    ASSERT_TRUE(c()->formatRecord.doubleBuffer);
    EXPECT_EQ(c()->readBuffer, GLenum(GL_BACK));
    EXPECT_EQ(c()->readBufferMode, GLenum(GL_BACK));
    EXPECT_EQ(c()->textures.unpack.alignment, 4);
    const PixelLookupTables& tables = c()->pixelDerived.tables;
    ASSERT_NE(tables.ubyteRed, nullptr);
    float full[4];
    pixColorFullScale(c(), full);
    EXPECT_EQ(tables.ubyteRed[0], 0.0f);
    EXPECT_FLOAT_EQ(tables.ubyteRed[255], full[0]);
    // Byte 51 is 51/255 = 0.2 of the range, so its entry is a fifth of alpha's full scale. A
    // middle entry shows that the table is linear, which the two ends alone would not.
    EXPECT_FLOAT_EQ(tables.ubyteAlpha[51], full[3] * 0.2f);
    EXPECT_EQ(tables.ubyteIndex[255], static_cast<float>(pixIndexMask(c()) & 255u));
}

// One table of calls and the error each leaves, with what it stored.
TEST_F(PixelTransferEntries, EntryChecksAndStoredValues) {
    // One call with its expected outcome. prepare changes the context beforehand, stored looks at
    // the state afterwards, and a null stored means that only the error is checked. The members
    // are plain function pointers, so the lambdas cannot capture anything.
    struct Row {
        const char* name;
        void (*prepare)(GLContext*);
        void (*call)();
        GLenum error;
        bool (*stored)(GLContext*);
    };
    auto none = [](GLContext*) {};
    auto singleBuffered = [](GLContext* k) { k->formatRecord.doubleBuffer = 0; };
    auto colourIndex = [](GLContext* k) {
        k->formatRecord.rgbaMode = 0;
        k->formatRecord.colorIndexMode = 1;
    };
    auto noStencil = [](GLContext* k) { k->formatRecord.haveStencil = 0; };
    auto noAux = [](GLContext* k) { k->formatRecord.auxBuffers = 0; };
    // The loop resets only the pixel format and the unpack alignment between rows. Maps, zoom, row
    // length and transfer values carry over from row to row, so a row that expects a default must
    // not follow one that changes the same value.
    const Row rows[] = {
        {"alignment 3 refused", none, [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 3); }, GL_INVALID_VALUE,
         [](GLContext* k) { return k->textures.unpack.alignment == 4; }},
        {"alignment 2.4 rounds to 2", none, [] { glPixelStoref(GL_UNPACK_ALIGNMENT, 2.4f); }, GL_NO_ERROR,
         [](GLContext* k) { return k->textures.unpack.alignment == 2; }},
        {"alignment 2.5 rounds to 3", none, [] { glPixelStoref(GL_UNPACK_ALIGNMENT, 2.5f); }, GL_INVALID_VALUE,
         [](GLContext* k) { return k->textures.unpack.alignment == 4; }},
        {"row length -0.4 rounds to 0", none,
         [] {
             // Sets a value other than 0 first. The 0 found afterwards can then only come from the
             // second call, where -0.4 rounds to 0 and passes the check for negative lengths.
             glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
             glPixelStoref(GL_UNPACK_ROW_LENGTH, -0.4f);
         },
         GL_NO_ERROR, [](GLContext* k) { return k->textures.unpack.rowLength == 0; }},
        {"row length -0.6 rounds to -1", none, [] { glPixelStoref(GL_UNPACK_ROW_LENGTH, -0.6f); }, GL_INVALID_VALUE,
         nullptr},
        {"image height 2.9 truncates", none, [] { glPixelStoref(GL_UNPACK_IMAGE_HEIGHT, 2.9f); }, GL_NO_ERROR,
         [](GLContext* k) { return k->textures.unpack.imageHeight == 2; }},
        {"I_TO_R of 3 entries", none,
         [] {
             // A map indexed by colour index needs a power of two as its size, since the index is
             // masked by size - 1. Three entries are refused and the default of one entry stays.
             const GLfloat v[3] = {1, 1, 1};
             glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 3, v);
         },
         GL_INVALID_VALUE, [](GLContext* k) { return k->pixelTransfer.maps[2].size == 1; }},
        {"R_TO_R of 3 entries, clamped", none,
         [] {
             // The colour-to-colour maps have no power-of-two rule, so 3 entries are taken. Values
             // are clamped to 0..1 when stored: -0.5 becomes 0, 1.7 becomes 1, and 0.25 is kept.
             const GLfloat v[3] = {-0.5f, 1.7f, 0.25f};
             glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 3, v);
         },
         GL_NO_ERROR,
         [](GLContext* k) {
             const auto* m = static_cast<const float*>(k->pixelTransfer.maps[6].table);
             return k->pixelTransfer.maps[6].size == 3 && m[0] == 0.0f && m[1] == 1.0f && m[2] == 0.25f;
         }},
        {"R_TO_R of 0 entries restores the default", none,
         [] {
             // Installs a two-entry map first, so that size 1 and entry 0 afterwards prove a reset
             // and not an untouched default. With a count of 0 there is nothing to read, so the
             // null pointer is accepted.
             const GLfloat v[2] = {0.5f, 0.5f};
             glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, v);
             glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0, nullptr);
         },
         GL_NO_ERROR,
         [](GLContext* k) {
             const PixelMap& m = k->pixelTransfer.maps[6];
             return m.size == 1 && static_cast<const float*>(m.table)[0] == 0.0f;
         }},
        {"R_TO_R of -1 entries", none, [] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, -1, nullptr); }, GL_INVALID_VALUE,
         nullptr},
        {"I_TO_I rounds half away from zero", none,
         [] {
             // The two halves tell rounding rules apart: away from zero gives 3 and -3,
             // half-to-even would give 2 and -2, and floor(x + 0.5) would give 3 and -2.
             const GLfloat v[2] = {2.5f, -2.5f};
             glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 2, v);
         },
         GL_NO_ERROR,
         [](GLContext* k) {
             const auto* m = static_cast<const int32_t*>(k->pixelTransfer.maps[0].table);
             return m[0] == 3 && m[1] == -3;
         }},
        {"uint A_TO_A 0xFFFFFFFF just above 1", none,
         [] {
             const GLuint v[1] = {0xFFFFFFFFu};
             glPixelMapuiv(GL_PIXEL_MAP_A_TO_A, 1, v);
         },
         GL_NO_ERROR,
         [](GLContext* k) {
             // The bounds admit the next float above 1, which is 1 + 2^-23 or about 1.00000012,
             // and reject 1 itself. The float form clamps 1.7 to 1, so the unsigned form is shown
             // not to apply that clamp.
             const float f = static_cast<const float*>(k->pixelTransfer.maps[9].table)[0];
             return f > 1.0f && f < 1.000001f;
         }},
        {"ushort G_TO_G 65535 is 1", none,
         [] {
             const GLushort v[2] = {0, 65535};
             glPixelMapusv(GL_PIXEL_MAP_G_TO_G, 2, v);
         },
         GL_NO_ERROR,
         [](GLContext* k) {
             const float f = static_cast<const float*>(k->pixelTransfer.maps[7].table)[1];
             return std::fabs(f - 1.0f) < 1e-6f;
         }},
        {"map name out of range", none, [] { glPixelMapfv(GL_PIXEL_MAP_A_TO_A + 1, 1, nullptr); }, GL_INVALID_ENUM,
         nullptr},
        {"index shift -1.5 rounds to -2", none, [] { glPixelTransferf(GL_INDEX_SHIFT, -1.5f); }, GL_NO_ERROR,
         [](GLContext* k) { return k->pixelTransfer.indexShift == -2; }},
        {"scale kept unclamped", none, [] { glPixelTransferf(GL_RED_SCALE, -3.5f); }, GL_NO_ERROR,
         [](GLContext* k) { return k->pixelTransfer.redScale == -3.5f; }},
        {"map colour from an int", none, [] { glPixelTransferi(GL_MAP_COLOR, 5); }, GL_NO_ERROR,
         [](GLContext* k) { return k->pixelTransfer.mapColor == 1; }},
        {"GL_ZOOM_X is no transfer parameter", none, [] { glPixelTransferi(GL_ZOOM_X, 2); }, GL_INVALID_ENUM,
         nullptr},
        {"zoom (2, -1) stored exactly", none, [] { glPixelZoom(2.0f, -1.0f); }, GL_NO_ERROR,
         [](GLContext* k) { return k->pixelTransfer.zoomX == 2.0f && k->pixelTransfer.zoomY == -1.0f; }},
        {"zoom 0.3 moves up by half an epsilon", none, [] { glPixelZoom(0.3f, -0.3f); }, GL_NO_ERROR,
         [](GLContext* k) {
             // Half of float's epsilon is 2^-24. The sum is formed in long double so that it is
             // rounded to float once. Floats near 0.3 are 2^-25 apart, so the stored zoom lies two
             // steps above 0.3f, and the negative zoom moves the same distance away from zero.
             const float up = static_cast<float>(0.3L + std::ldexp(1.0L, -24));
             return k->pixelTransfer.zoomX == up && k->pixelTransfer.zoomY == -up;
         }},
        {"read buffer back, single-buffered", singleBuffered, [] { glReadBuffer(GL_BACK); }, GL_INVALID_OPERATION,
         nullptr},
        {"read buffer front right", none, [] { glReadBuffer(GL_FRONT_RIGHT); }, GL_INVALID_OPERATION, nullptr},
        {"read buffer aux 0 without aux", noAux, [] { glReadBuffer(GL_AUX0); }, GL_INVALID_OPERATION, nullptr},
        {"read buffer front and back", none, [] { glReadBuffer(GL_FRONT_AND_BACK); }, GL_INVALID_ENUM, nullptr},
        {"read buffer front left", none, [] { glReadBuffer(GL_FRONT_LEFT); }, GL_NO_ERROR,
         [](GLContext* k) { return k->readBuffer == GL_FRONT && k->readBufferMode == GL_FRONT_LEFT; }},
        {"draw luminance in colour-index mode", colourIndex,
         [] { glDrawPixels(1, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr); }, GL_INVALID_OPERATION, nullptr},
        {"read luminance in colour-index mode", colourIndex,
         [] { glReadPixels(0, 0, 1, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr); }, GL_NO_ERROR, nullptr},
        {"read colour index in RGBA mode", none,
         [] { glReadPixels(0, 0, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, nullptr); }, GL_INVALID_OPERATION, nullptr},
        {"draw RGBA bitmap", none, [] { glDrawPixels(1, 1, GL_RGBA, GL_BITMAP, nullptr); }, GL_INVALID_ENUM, nullptr},
        {"read RGBA bitmap", none, [] { glReadPixels(0, 0, 1, 1, GL_RGBA, GL_BITMAP, nullptr); },
         GL_INVALID_OPERATION, nullptr},
        {"draw RGB as 4:4:4:4", none, [] { glDrawPixels(1, 1, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, nullptr); },
         GL_INVALID_OPERATION, nullptr},
        {"draw negative width before a bad format", none, [] { glDrawPixels(-1, 1, 0x1234, GL_BYTE, nullptr); },
         GL_INVALID_VALUE, nullptr},
        {"draw stencil without stencil", noStencil,
         [] { glDrawPixels(1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, nullptr); }, GL_INVALID_OPERATION, nullptr},
        {"copy stencil without stencil", noStencil, [] { glCopyPixels(0, 0, 1, 1, GL_STENCIL); },
         GL_INVALID_OPERATION, nullptr},
        {"copy of an unknown type", none, [] { glCopyPixels(0, 0, 1, 1, GL_RGBA); }, GL_INVALID_ENUM, nullptr},
        {"copy negative height", none, [] { glCopyPixels(0, 0, 1, -1, GL_COLOR); }, GL_INVALID_VALUE, nullptr},
    };
    // A copy taken before any row runs. The prepare functions edit the live record, for example
    // switching it to colour-index mode, and the loop assigns this copy back so that the next row
    // starts from the real format.
    const PixelFormatRecord format = c()->formatRecord;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        c()->formatRecord = format;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Confirms that no error is left over from setting up the row. GL keeps the first error
        // until it is read, so a stale one would be taken for the result of the call under test.
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        r.prepare(c());
        r.call();
        EXPECT_EQ(glGetError(), r.error);
        if (r.stored) {
            EXPECT_TRUE(r.stored(c()));
        }
    }
}

// A packed type pairs with the formats that name its fields: the
// three-component ones with GL_RGB alone (GL_BGR has no packed form), the
// four-component ones with GL_RGBA, GL_BGRA and GL_ABGR_EXT. Any other
// format, known to the driver or not, is the pairing's GL_INVALID_OPERATION
// for glDrawPixels and glReadPixels alike, and a compiled glDrawPixels
// raises it at once and records nothing.
TEST_F(PixelTransferEntries, PackedTypesPairOnlyWithTheFormatsNamingTheirFields) {
    constexpr GLenum kUnknownFormat = 0x8227;  // a two-component format no extension here gives
    struct Row {
        GLenum format, type;
        GLenum error;
    };
    // The unknown format appears with packed types and with plain bytes. Packed, it is
    // GL_INVALID_OPERATION; with GL_UNSIGNED_BYTE it is GL_INVALID_ENUM. This pins the order: the
    // pairing is judged before the format itself is looked up.
    const Row rows[] = {
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_NO_ERROR},
        {GL_BGR, GL_UNSIGNED_SHORT_5_6_5, GL_INVALID_OPERATION},
        {GL_BGR, GL_UNSIGNED_BYTE_3_3_2, GL_INVALID_OPERATION},
        {GL_BGR, GL_UNSIGNED_BYTE_2_3_3_REV, GL_INVALID_OPERATION},
        {GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, GL_INVALID_OPERATION},
        {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_NO_ERROR},
        {kUnknownFormat, GL_UNSIGNED_BYTE_3_3_2, GL_INVALID_OPERATION},
        {kUnknownFormat, GL_UNSIGNED_INT_8_8_8_8_REV, GL_INVALID_OPERATION},
        {kUnknownFormat, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {GL_RGBA, GL_BITMAP, GL_INVALID_ENUM},
    };
    // Each row transfers a single pixel of at most 4 bytes, so 16 are ample. The read recorder
    // writes nothing into it.
    uint8_t pixels[16] = {};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << r.format << ", type 0x" << r.type);
        calls() = Calls{};
        glDrawPixels(1, 1, r.format, r.type, pixels);
        EXPECT_EQ(glGetError(), r.error) << "glDrawPixels";
        // GL_NO_ERROR is 0, so the error doubles as the condition: a refused draw must not reach
        // the worker, and an accepted one must reach it exactly once.
        EXPECT_EQ(calls().draws.size(), r.error ? 0u : 1u);
        glReadPixels(0, 0, 1, 1, r.format, r.type, pixels);
        // A read of a bitmap is refused as an operation, not as an enumerant.
        const GLenum readError = r.type == GL_BITMAP ? GLenum(GL_INVALID_OPERATION) : r.error;
        EXPECT_EQ(glGetError(), readError) << "glReadPixels";
        // Only the pairing errors go on to the display-list half. An accepted row would rightly be
        // recorded in the list and so fail the check that the list is empty.
        if (r.error != GL_INVALID_OPERATION) continue;
        // GL_COMPILE records without executing, so an error seen before glEndList must come from
        // the check made while compiling. The later glCallList then has to run without an error
        // and without a draw.
        glNewList(1, GL_COMPILE);
        glDrawPixels(1, 1, r.format, r.type, pixels);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "compiled, at once";
        glEndList();
        calls() = Calls{};
        glCallList(1);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "nothing recorded";
        EXPECT_TRUE(calls().draws.empty());
    }
}

// Between glBegin and glEnd every entry is refused and stores nothing.
TEST_F(PixelTransferEntries, InsideBeginEndEveryEntryIsRefused) {
    // The row lambdas cannot capture, so the one map value is passed to all of them as an
    // argument, and only the glPixelMapfv row uses it.
    const GLfloat one[1] = {1.0f};
    struct Row {
        const char* name;
        void (*call)(const GLfloat*);
    };
    // Alignment 1, zoom 2, red scale 2 and the front buffer all differ from the defaults 4, 1, 1
    // and back, so a value stored despite the error would show in the checks below.
    const Row rows[] = {
        {"glPixelStorei", [](const GLfloat*) { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }},
        {"glPixelZoom", [](const GLfloat*) { glPixelZoom(2, 2); }},
        {"glPixelTransferf", [](const GLfloat*) { glPixelTransferf(GL_RED_SCALE, 2); }},
        {"glPixelMapfv", [](const GLfloat* v) { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 1, v); }},
        {"glReadBuffer", [](const GLfloat*) { glReadBuffer(GL_FRONT); }},
        {"glDrawPixels", [](const GLfloat*) { glDrawPixels(1, 1, GL_RGBA, GL_FLOAT, nullptr); }},
        {"glReadPixels", [](const GLfloat*) { glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, nullptr); }},
        {"glCopyPixels", [](const GLfloat*) { glCopyPixels(0, 0, 1, 1, GL_COLOR); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Begin();
        r.call(one);
        // The primitive is closed before the error is read, because glGetError is itself not
        // allowed between glBegin and glEnd.
        End();
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
        EXPECT_EQ(c()->textures.unpack.alignment, 4);
        EXPECT_EQ(t().zoomX, 1.0f);
        EXPECT_EQ(t().redScale, 1.0f);
        EXPECT_EQ(MapSize(GL_PIXEL_MAP_R_TO_R), 1);
        EXPECT_EQ(c()->readBuffer, GLenum(GL_BACK));
    }
    EXPECT_TRUE(calls().draws.empty());
    EXPECT_EQ(calls().reads, 0);
    EXPECT_TRUE(calls().copies.empty());
}

// Once the arguments pass, the workers take the call: a draw with the
// zoom in force and the unpack modes honoured; nothing without a valid
// raster position or outside render mode; a copy with the format of its
// type; a layer-plane context copies nothing; reads ignore both.
TEST_F(PixelTransferEntries, AcceptedRectanglesReachTheWorkers) {
    const uint8_t image[4] = {};
    glPixelZoom(2.0f, 3.0f);
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(calls().draws.size(), 1u);
    EXPECT_EQ(calls().draws[0].pixels, image);
    EXPECT_EQ(calls().draws[0].packed, 0);
    EXPECT_EQ(calls().draws[0].zoomX, 2.0f);
    EXPECT_EQ(calls().draws[0].zoomY, 3.0f);

    glCopyPixels(0, 0, 1, 1, GL_COLOR);
    glCopyPixels(0, 0, 1, 1, GL_DEPTH);
    EXPECT_EQ(calls().copies, (std::vector<GLenum>{GL_RGBA, GL_DEPTH_COMPONENT}));

    // Set directly in the context to reach the state that a raster position clipped away would
    // leave. The draw and copy counts must stay at 1 and 2 while the read is still counted.
    c()->gl.raster.valid = 0;
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
    glCopyPixels(0, 0, 1, 1, GL_COLOR);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "an invalid raster position is no error";
    EXPECT_EQ(calls().draws.size(), 1u);
    EXPECT_EQ(calls().copies.size(), 2u);
    EXPECT_EQ(calls().reads, 1) << "reads do not depend on the raster position";
    // Made valid again before the next case. Otherwise the layer-plane copy below would be dropped
    // because of the raster position, and its check would pass for the wrong reason.
    c()->gl.raster.valid = 1;

    c()->layerContext = 1;
    glCopyPixels(0, 0, 1, 1, GL_COLOR);
    EXPECT_EQ(calls().copies.size(), 2u);
    c()->layerContext = 0;

    GLuint names[4];
    // The selection buffer has to be given before glRenderMode(GL_SELECT). Without one, GL refuses
    // the change of mode, and the draw below would go through in render mode.
    glSelectBuffer(4, names);
    glRenderMode(GL_SELECT);
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glRenderMode(GL_RENDER);
    EXPECT_EQ(calls().draws.size(), 1u);
    EXPECT_EQ(calls().reads, 2);

    // The context is back in render mode with a valid raster position, so the null image is the
    // only thing that can stop this draw. It is dropped without an error.
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(calls().draws.size(), 1u) << "no image: nothing to draw";
}

// In feedback mode each accepted rectangle writes its one token.
TEST_F(PixelTransferEntries, FeedbackWritesOneTokenPerRectangle) {
    const uint8_t image[4] = {};
    struct Row {
        const char* name;
        void (*call)(const uint8_t*);
        float token;
    };
    const Row rows[] = {
        {"copy", [](const uint8_t*) { glCopyPixels(0, 0, 1, 1, GL_COLOR); }, 1798.0f},
        {"draw", [](const uint8_t* p) { glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); }, 1797.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GLfloat buffer[16] = {};
        glFeedbackBuffer(16, GL_2D, buffer);
        glRenderMode(GL_FEEDBACK);
        r.call(image);
        // Leaving feedback mode returns the number of values written. One token plus the two
        // coordinates of a GL_2D vertex makes 3, well within the 16 the buffer holds, so overflow
        // plays no part.
        EXPECT_EQ(glRenderMode(GL_RENDER), 3) << "the token and the raster position's x and y";
        EXPECT_EQ(buffer[0], r.token);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // In feedback mode the token takes the place of the pixels, so the workers must not have been
    // called for either row.
    EXPECT_TRUE(calls().draws.empty());
    EXPECT_TRUE(calls().copies.empty());
}

// On a supersampled drawable the draw runs with the zoom scaled to the
// sample grid, and the application's zoom is back afterwards.
TEST_F(PixelTransferEntries, SupersampledDrawScalesTheZoomForTheCall) {
    DrawablePrivate* d = c()->drawable;
    ASSERT_NE(d, nullptr);
    // Different factors for x and y, so that swapping the axes would show in the recorded zoom.
    const float scale[2] = {2.0f, 4.0f};
    const int32_t mode = d->fsaaMode;
    const float* oldScale = d->scale;
    const uint8_t oldSuper = d->supersampled;
    d->fsaaMode = 1;
    d->scale = scale;
    d->supersampled = 1;
    glPixelZoom(1.5f, -1.0f);
    // Reads back the stored zoom instead of assuming 1.5, because glPixelZoom may adjust a
    // fractional value slightly. The y zoom of -1 is stored exactly, so it can be compared as a
    // constant.
    const float zoomX = t().zoomX;
    // The scale array serves as the image. It only has to be non-null, since a null image would be
    // dropped, and the recorder keeps the pointer without reading through it.
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, scale);
    // The drawable is restored before the first assertion on the result. A failing ASSERT leaves
    // the function at once, and the drawable would then keep a pointer to the local scale array.
    d->fsaaMode = mode;
    d->scale = oldScale;
    d->supersampled = oldSuper;
    ASSERT_EQ(calls().draws.size(), 1u);
    EXPECT_EQ(calls().draws[0].zoomX, zoomX * 2.0f);
    EXPECT_EQ(calls().draws[0].zoomY, -4.0f);
    EXPECT_EQ(t().zoomX, zoomX);
    EXPECT_EQ(t().zoomY, -1.0f);
}

// A map longer than GL_MAX_PIXEL_MAP_TABLE is refused before any value is
// read: the caller's array holds only two entries here, so a read of the
// third is the driver's. Each form, each kind of map, sizes just past the
// table, a power of two past it (the indexed maps' own rule passes it) and
// the 32-bit limit; the table's own size is taken, and the old map stays.
TEST_F(PixelTransferEntries, PixelMapsPastTheTableAreRefusedUnread) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_PIXEL_MAP_TABLE, &largest);
    // The sizes below are built from this limit, so a different value stops the test here.
    ASSERT_EQ(largest, 65536);
    const GLfloat old[2] = {0.25f, 0.75f};
    // The same two values are stored differently: I_TO_I rounds 0.25 and 0.75 to the indices 0 and
    // 1, while R_TO_R keeps them. The checks after the loop rely on this.
    for (GLenum map : {GL_PIXEL_MAP_I_TO_I, GL_PIXEL_MAP_R_TO_R}) glPixelMapfv(map, 2, old);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<GLfloat> floats(2, 0.5f);
    const std::vector<GLuint> uints(2, 7);
    const std::vector<GLushort> ushorts(2, 7);
    struct Row {
        GLenum map;
        GLsizei size;
    };
    // The I_TO_I sizes are powers of two, so only the table limit can refuse them. The largest is
    // 1 << 30 because 0x7FFFFFFF is not a power of two. At 4 bytes an entry it needs 2^32 bytes,
    // more than a 32-bit byte count can hold.
    const Row rows[] = {
        {GL_PIXEL_MAP_R_TO_R, largest + 1}, {GL_PIXEL_MAP_R_TO_R, 1 << 20},  {GL_PIXEL_MAP_R_TO_R, 0x7FFFFFFF},
        {GL_PIXEL_MAP_I_TO_I, 2 * largest}, {GL_PIXEL_MAP_I_TO_I, 1 << 20},  {GL_PIXEL_MAP_I_TO_I, 1 << 30},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.map << std::dec << " of " << r.size);
        // The address is kept as well as the size, so that a call which replaced the table before
        // refusing would be noticed.
        const void* table = t().maps[r.map - GL_PIXEL_MAP_I_TO_I].table;
        glPixelMapfv(r.map, r.size, floats.data());
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
        glPixelMapuiv(r.map, r.size, uints.data());
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
        glPixelMapusv(r.map, r.size, ushorts.data());
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
        EXPECT_EQ(MapSize(r.map), 2);
        EXPECT_EQ(t().maps[r.map - GL_PIXEL_MAP_I_TO_I].table, table);
    }
    EXPECT_EQ(ColourMap(GL_PIXEL_MAP_R_TO_R)[1], 0.75f);
    EXPECT_EQ(IndexMap(GL_PIXEL_MAP_I_TO_I)[1], 1);

    const std::vector<GLushort> full(static_cast<size_t>(largest), 65535);
    for (GLenum map : {GL_PIXEL_MAP_I_TO_I, GL_PIXEL_MAP_R_TO_R}) {
        glPixelMapusv(map, largest, full.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(MapSize(map), largest);
    }
    // An index map takes the unsigned short as it is, so the last entry is 65535. A colour map
    // would turn the same value into about 1.
    EXPECT_EQ(IndexMap(GL_PIXEL_MAP_I_TO_I)[largest - 1], 65535);
}

// A map whose new table cannot be had keeps its old one: GL_OUT_OF_MEMORY,
// size, table and entries unchanged, and validation still reads it.
TEST_F(PixelTransferEntries, PixelMapWithoutMemoryKeepsTheOldMap) {
    const GLfloat old[2] = {0.0f, 1.0f};
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, old);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const void* table = t().maps[6].table;
    auto alloc = c()->ws.alloc;
    c()->ws.alloc = &FailingAlloc;
    const GLfloat v[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, v);
    c()->ws.alloc = alloc;
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(MapSize(GL_PIXEL_MAP_R_TO_R), 2);
    EXPECT_EQ(t().maps[6].table, table);
    EXPECT_EQ(ColourMap(GL_PIXEL_MAP_R_TO_R)[1], 1.0f);

    // Red bias 1 through the map: the old map's entry 1, at full scale.
    glPixelTransferi(GL_MAP_COLOR, 1);
    glPixelTransferf(GL_RED_BIAS, 1.0f);
    pixValidatePixelState(c());
    float full[4];
    pixColorFullScale(c(), full);
    // The default red is 0, and scale 1 with bias 1 makes it 1, which selects entry 1 of the
    // two-entry map. That entry is 1.0, so the result is full scale. Had the refused map been
    // taken, its 0.25 entries would give a quarter of it.
    EXPECT_EQ(c()->pixelDerived.defaultColor[0], full[0]);
}

// A default map that cannot have a table of its own still has its entry.
TEST_F(PixelTransferEntries, ResetWithoutMemoryLeavesTheSharedDefault) {
    auto alloc = c()->ws.alloc;
    c()->ws.alloc = &FailingAlloc;
    // A count of 0 asks for the default map. Unlike a map with values of its own, the reset has a
    // fallback when the allocation fails, so no GL_OUT_OF_MEMORY is recorded.
    glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 0, nullptr);
    c()->ws.alloc = alloc;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(MapSize(GL_PIXEL_MAP_B_TO_B), 1);
    // The fallback is the table shared between maps, the one pixDefaultMapTable() returns. A map
    // does not own it, so code that frees a map's table must compare against it first.
    ASSERT_NE(ColourMap(GL_PIXEL_MAP_B_TO_B), nullptr);
    EXPECT_EQ(ColourMap(GL_PIXEL_MAP_B_TO_B)[0], 0.0f);
}

namespace {

// Kept apart from Calls so that a call handed to the replaced entry can be told from one that
// reached the worker. SetUp does not clear it, so the test resets it itself.
struct Handed {
    int validations = 0;
    int calls = 0;
    GLsizei width = 0;
    const GLvoid* pixels = nullptr;
};
Handed& handed() {
    static Handed h;
    return h;
}
void CountValidation(GLContext*) { ++handed().validations; }
void OwnDrawPixels(GLsizei width, GLsizei, GLenum, GLenum, const GLvoid* pixels) {
    ++handed().calls;
    handed().width = width;
    handed().pixels = pixels;
}

}  // namespace

// With a validation pending the rectangle entries validate first and hand
// the call to the context's own entry, which a back end may have replaced;
// work validated but not yet sent asks for a full pass the same way.
TEST_F(PixelTransferEntries, PendingValidationHandsTheCallToTheOwnEntry) {
    handed() = Handed{};
    const uint8_t image[4] = {};
    // Replaces the lambda from SetUp, so the real validation does not run in this test and the
    // recorders installed by SetUp stay in place.
    c()->backend.validateState = &CountValidation;
    const DispatchProc saved = c()->immediateTable.cells[kSlot_DrawPixels];
    c()->immediateTable.cells[kSlot_DrawPixels] = dispCell(&OwnDrawPixels);

    c()->beginState = kBeginNeedsValidation;
    // Calls the entry directly, so the hand-off under test is certain to start here and not with
    // the replaced cell.
    pixDrawPixels(7, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
    EXPECT_EQ(handed().validations, 1);
    EXPECT_EQ(handed().calls, 1);
    EXPECT_EQ(handed().width, 7);
    EXPECT_EQ(handed().pixels, image);
    // CountValidation only counts, so the move to the valid state is made by the code that calls
    // the proc, not by the proc itself.
    EXPECT_EQ(c()->beginState, kBeginOutsideValid);

    // beginState is already valid at this point, so the unsent groups alone must cause the second
    // validation. Clearing dirtyGroups2 makes sure that the full-revalidate bit found below was
    // set by this call.
    c()->validation.pendingEmitGroups = 0x4;
    c()->validation.dirtyGroups2 = 0;
    pixDrawPixels(3, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
    EXPECT_EQ(handed().validations, 2);
    EXPECT_EQ(handed().calls, 2);
    EXPECT_NE(c()->validation.dirtyGroups2 & kDirtyFullRevalidate, 0u);
    c()->validation.pendingEmitGroups = 0;

    // When the own entry is this one the call goes on here, once.
    c()->immediateTable.cells[kSlot_DrawPixels] = saved;
    c()->beginState = kBeginNeedsValidation;
    pixDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
    EXPECT_EQ(handed().validations, 3);
    // The first two calls ended in OwnDrawPixels, so this is the only draw the worker has seen.
    // Handing the call to the cell again would re-enter this same entry, so it must recognise
    // itself and carry on.
    EXPECT_EQ(calls().draws.size(), 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// glReadBuffer raises the general change, the pixel group and the buffers
// group for validation.
TEST_F(PixelTransferEntries, ReadBufferMarksItsGroups) {
    // The context starts with GL_BACK as its read buffer, so this call changes the stored value.
    glReadBuffer(GL_FRONT);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(c()->readBuffer, GLenum(GL_FRONT));
    EXPECT_TRUE(Marked(VALIDATE_PIXEL));
    EXPECT_TRUE(Marked(VALIDATE_BUFFERS));
    EXPECT_NE(c()->validation.dirtyGroups & kDirtyGeneral, 0u);
    // The dirty groups only say what to redo. This state is what makes the next entry run a
    // validation at all.
    EXPECT_EQ(c()->beginState, kBeginNeedsValidation);
}
