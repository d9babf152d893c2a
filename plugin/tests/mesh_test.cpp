// Meshes drawn through the driver's private indexed draw, found by the probe.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/tests/plugin_fixture.h"

namespace {

using plugintest::PluginWindowTest;
using plugintest::ProcessStateGuard;

// The tests draw a small quad or wire triangles through the window and judge the result by the
// centre pixel, the OpenGL state left behind and the identity reported to the Done callback.
// MeshWindow builds the index tables and materials, and Prepare probes the driver, clears the back
// buffer to blue and registers the quad as mesh 42, so it has to run before a draw. The callback
// is a plain function, so its answer travels through the global gDone, where -1 means it was not
// called.
int32_t gDone = -1;
void Done(int32_t identity) { gDone = identity; }

// A quad of four vertices facing the viewer, drawn as one strip group.
const float kPositions[] = {-0.8f, -0.8f, 0, 0.8f, -0.8f, 0, -0.8f, 0.8f, 0, 0.8f, 0.8f, 0};
// A single normal serves the whole quad, which is why the normal index table holds four zeros.
const float kNormals[] = {0, 0, 1};

class MeshWindow : public PluginWindowTest {
protected:
    void SetUp() override {
        PluginWindowTest::SetUp();
        // A fatal assertion leaves only the function it stands in, so the base SetUp can return
        // here without a usable window.
        if (HasFatalFailure()) return;
        gDone = -1;
        // Material 2 is the red one and the other four are green, so a wrong choice of material
        // shows in the pixel.
        for (int i = 0; i < 5; ++i) {
            // Self-illuminated: with no light on, each shows its own colour.
            materials_[i].diffuse = i == 2 ? Point3{1, 0, 0} : Point3{0, 1, 0};
            materials_[i].ambient = {0, 0, 0};
            materials_[i].selfIllumination = 1;
        }
        group_.vertexIndices = Table({0, 1, 2, 3});
        group_.normalIndices = Table({0, 0, 0, 0});
        group_.materialWord = 7;  // 7 of 5 materials: material 2
        groups_ = TabCreate(1, sizeof(FaceGroup*));
        // The table holds a pointer to the fixture's own group, so TearDown frees the table but
        // not the group.
        TabItems<FaceGroup*>(groups_)[0] = &group_;
    }
    void TearDown() override {
        TabFree(group_.vertexIndices);
        TabFree(group_.normalIndices);
        TabFree(groups_);
        PluginWindowTest::TearDown();
    }
    static TabHdr* Table(std::initializer_list<int32_t> values) {
        TabHdr* t = TabCreate(static_cast<int32_t>(values.size()), sizeof(int32_t));
        int32_t i = 0;
        for (int32_t v : values) TabItems<int32_t>(t)[i++] = v;
        return t;
    }
    // Starts a test from a known state: guard, probe, viewport and flags, then the clear, then the
    // mesh layout. A materialCount of 0 registers the mesh without materials of its own.
    void Prepare(int32_t materialCount) {
        // The guard copies the process-wide tables when it is built, so it must come before the
        // probe that overwrites them.
        guard_ = std::make_unique<ProcessStateGuard>();
        ProbeDriver();
        w_->SetViewport(0, 0, kWidth, kHeight);
        w_->SetRenderFlags(kFlagLit);
        glEnableClientState(GL_VERTEX_ARRAY);  // as the window's default state has it
        // The scissor test also limits clears; with it off the whole buffer becomes blue, a colour
        // that neither kind of material has.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 1, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        w_->SetMeshLayout(42, 0, kPositions, 0, kNormals, 0, 0, nullptr, materialCount, materials_);
    }
    // Reads the back buffer because these tests do not present. The quad reaches 0.8 to each side
    // of the middle, so it covers this pixel if it was drawn.
    std::vector<int> Centre() {
        uint8_t p[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    Material materials_[5];
    FaceGroup group_{};
    TabHdr* groups_ = nullptr;
    // Tests reset this as their last step in the host. If an assertion ends a test earlier,
    // destroying the fixture restores the globals instead.
    std::unique_ptr<ProcessStateGuard> guard_;
};

TEST_F(MeshWindow, GroupsDrawWithTheirMaterialModuloTheCount) {
    InHost([&] {
        Prepare(5);
        ASSERT_NE(gProcs.drawElements, nullptr) << "the driver offers no private indexed draw";
        w_->DrawMeshArrays(42, 0, groups_, &Done);
        EXPECT_EQ(gDone, 42);
        EXPECT_EQ(Centre(), (std::vector<int>{255, 0, 0})) << "four indices: a strip in material 2";
        // The draw needs the normal array and must switch it off again afterwards.
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        guard_.reset();
    });
}

TEST_F(MeshWindow, AnotherMeshIdentityDrawsNothing) {
    InHost([&] {
        Prepare(5);
        // The layout was registered as 42, so identity 41 does not match it and the centre keeps
        // the blue of the clear.
        w_->DrawMeshArrays(41, 0, groups_, &Done);
        EXPECT_EQ(gDone, -1) << "done called for a mesh that was not drawn";
        EXPECT_EQ(Centre(), (std::vector<int>{0, 0, 255}));
        guard_.reset();
    });
}

TEST_F(MeshWindow, NoMaterialCountDrawsWithTheMaterialAlreadySet) {
    InHost([&] {
        // With a count of 0 there is nothing to take the group's word 7 modulo of, so the green
        // material set by hand has to remain in force.
        Prepare(0);
        Material green = materials_[0];
        w_->SetMaterial(green, 0);
        w_->DrawMeshArrays(42, 0, groups_, &Done);
        EXPECT_EQ(gDone, 42);
        EXPECT_EQ(Centre(), (std::vector<int>{0, 255, 0}));
        guard_.reset();
    });
}

TEST_F(MeshWindow, WireMeshRoadsLeaveTheWindowsStateAsTheyFoundIt) {
    struct Road {
        const char* name;
        uint32_t displayFlags;
        bool privateDraw;
    };
    const Road roads[] = {
        {"face selection", 0x100 | 0x2000, true},
        {"edge selection", 0x100 | 0x800, true},
        {"private draw", 0, true},
        {"immediate", 0x800, false},  // selection kinds without 0x100 show no selection
    };
    const std::vector<Point3> verts = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}};  
    // The second face is hidden; the third names vertices past the list.
    const WireFace faces[3] = {{0, 1, 2, 0x7}, {0, 1, 2, 0xF}, {0, 1, 7, 0x7}};
    // One bit per face, and three edge bits for each of the three faces, hence nine.
    BitArray faceSelection(3), edgeSelection(9);
    faceSelection.Set(0);
    edgeSelection.Set(1);
    edgeSelection.Set(2);
    InHost([&] {
        Prepare(5);
        const DrawWireTrianglesHlxProc found = gProcs.drawWireTriangles;
        for (const Road& r : roads) {
            for (uint32_t flags : {kFlagLit, kFlagLit | kFlagWire}) {
                SCOPED_TRACE(testing::Message() << r.name << " flags " << flags);
                // A null entry point makes the window take its immediate road even though the
                // driver offers the private one.
                gProcs.drawWireTriangles = r.privateDraw ? found : nullptr;
                w_->SetRenderFlags(flags);
                gDone = -1;
                w_->DrawWireMesh(3, verts.data(), 3, faces, r.displayFlags, &faceSelection, &edgeSelection, 0, 0,
                                 &Done);
                // The callback receives 0 here, which differs from the -1 set before the draw, so
                // a call that never came is noticed.
                EXPECT_EQ(gDone, 0);
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
                // The mode must follow the window's own flags after the mesh, whichever road drew
                // it.
                EXPECT_EQ(Integer(GL_POLYGON_MODE), (flags & kFlagWire) ? GL_LINE : GL_FILL);
                EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_LINE));
                EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
                EXPECT_FALSE(glIsEnabled(GL_LIGHTING)) << "wire meshes draw unlit";
            }
        }
        guard_.reset();
    });
}

// A background drawn in wireframe leaves fill; a wire mesh then goes back
// to the wireframe flag, and a later change to shaded drawing must find
// OpenGL as the window's word says, or shaded faces come out as lines.
TEST_F(MeshWindow, AWireMeshAfterABackgroundLeavesShadedDrawingFilled) {
    const std::vector<Point3> verts = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}};
    const WireFace face = {0, 1, 2, 0x7};
    // 40 bytes of header are followed by 8 by 4 pixels of 4 bytes each, 168 bytes in all. The fill
    // value 0x80 remains in the pixels, as only the header is overwritten.
    std::vector<uint8_t> dib(40 + 8 * 4 * 4, 0x80);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    *header = {};
    header->biSize = 40;
    header->biWidth = 8;
    header->biHeight = 4;
    header->biPlanes = 1;
    header->biBitCount = 32;
    InHost([&] {
        Prepare(5);
        ASSERT_EQ(w_->SetBackgroundImage(64, 32, header), 1);
        for (bool privateDraw : {true, false}) {
            SCOPED_TRACE(privateDraw ? "private draw" : "immediate");
            const DrawWireTrianglesHlxProc found = gProcs.drawWireTriangles;
            if (!privateDraw) gProcs.drawWireTriangles = nullptr;
            // The wire flag has to be set before the clear, so that drawing the background really
            // leaves OpenGL in another mode than the flag says.
            w_->SetRenderFlags(kFlagWire);
            w_->ClearArea(nullptr, 1);
            EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_FILL) << "the background is drawn filled";
            w_->DrawWireMesh(3, verts.data(), 1, &face, 0, nullptr, nullptr, 0, 0, &Done);
            EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_LINE);
            w_->SetRenderFlags(kFlagLit);
            EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_FILL);
            gProcs.drawWireTriangles = found;
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        guard_.reset();
    });
}

}  // namespace
