// Meshes drawn through the driver's private indexed draw, found by the probe.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/tests/plugin_fixture.h"

namespace {

using plugintest::PluginWindowTest;
using plugintest::ProcessStateGuard;

int32_t gDone = -1;
void Done(int32_t identity) { gDone = identity; }

// A quad of four vertices facing the viewer, drawn as one strip group.
const float kPositions[] = {-0.8f, -0.8f, 0, 0.8f, -0.8f, 0, -0.8f, 0.8f, 0, 0.8f, 0.8f, 0};
const float kNormals[] = {0, 0, 1};

class MeshWindow : public PluginWindowTest {
protected:
    void SetUp() override {
        PluginWindowTest::SetUp();
        if (HasFatalFailure()) return;
        gDone = -1;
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
    void Prepare(int32_t materialCount) {
        guard_ = std::make_unique<ProcessStateGuard>();
        ProbeDriver();
        w_->SetViewport(0, 0, kWidth, kHeight);
        w_->SetRenderFlags(kFlagLit);
        glEnableClientState(GL_VERTEX_ARRAY);  // as the window's default state has it
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 1, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        w_->SetMeshLayout(42, 0, kPositions, 0, kNormals, 0, 0, nullptr, materialCount, materials_);
    }
    std::vector<int> Centre() {
        uint8_t p[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    Material materials_[5];
    FaceGroup group_{};
    TabHdr* groups_ = nullptr;
    std::unique_ptr<ProcessStateGuard> guard_;
};

TEST_F(MeshWindow, GroupsDrawWithTheirMaterialModuloTheCount) {
    InHost([&] {
        Prepare(5);
        ASSERT_NE(gProcs.drawElements, nullptr) << "the driver offers no private indexed draw";
        w_->DrawMeshArrays(42, 0, groups_, &Done);
        EXPECT_EQ(gDone, 42);
        EXPECT_EQ(Centre(), (std::vector<int>{255, 0, 0})) << "four indices: a strip in material 2";
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        guard_.reset();
    });
}

TEST_F(MeshWindow, AnotherMeshIdentityDrawsNothing) {
    InHost([&] {
        Prepare(5);
        w_->DrawMeshArrays(41, 0, groups_, &Done);
        EXPECT_EQ(gDone, -1) << "done called for a mesh that was not drawn";
        EXPECT_EQ(Centre(), (std::vector<int>{0, 0, 255}));
        guard_.reset();
    });
}

TEST_F(MeshWindow, NoMaterialCountDrawsWithTheMaterialAlreadySet) {
    InHost([&] {
        Prepare(0);
        Material green = materials_[0];
        w_->SetMaterial(green, 0);
        w_->DrawMeshArrays(42, 0, groups_, &Done);
        EXPECT_EQ(gDone, 42);
        EXPECT_EQ(Centre(), (std::vector<int>{0, 255, 0}));
        guard_.reset();
    });
}

}  // namespace
