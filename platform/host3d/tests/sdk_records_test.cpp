// The host SDK's matrix algebra and the value semantics of its records.
#include <gtest/gtest.h>

#include "platform/host3d/geometry.h"
#include "platform/host3d/scene.h"

namespace {

// Arguments go row by row, with the translation as the fourth row and the flags clear.
Matrix3 Affine(float a, float b, float c, float d, float e, float f, float g, float h, float i, float tx, float ty,
               float tz) {
    Matrix3 m{{{a, b, c}, {d, e, f}, {g, h, i}, {tx, ty, tz}}, 0};
    return m;
}

// The tolerance allows for float rounding in chained transforms.
void ExpectNear(const Point3& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-4);
    EXPECT_NEAR(p.y, y, 1e-4);
    EXPECT_NEAR(p.z, z, 1e-4);
}

TEST(HostMatrix3, RowVectorsTakeTheTranslationLast) {
    // Scale x by 2, then move by (1, 2, 3).
    const Matrix3 m = Affine(2, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3);
    ExpectNear(TransformPoint({1, 1, 1}, m), 3, 3, 4);
    // Rotation of 90 degrees about z: the x axis row maps x to y.
    const Matrix3 r = Affine(0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0);
    // m takes (1,0,0) to (3,2,3), and r turns that into (-2,3,3). Multiply(m, r) must therefore
    // apply m first; the other order would give a different point.
    ExpectNear(TransformPoint(TransformPoint({1, 0, 0}, m), r), -2, 3, 3);
    ExpectNear(TransformPoint({1, 0, 0}, Multiply(m, r)), -2, 3, 3);
}

TEST(HostMatrix3, InverseUndoesAffineMatricesAndKeepsFlags) {
    // Swaps and scales the axes as well as moving, so an inverse that only transposed or only
    // negated the translation would fail. The determinant is 2 * 3 * 4 = 24.
    Matrix3 m = Affine(0, 2, 0, -3, 0, 0, 0, 0, 4, 5, -6, 7);
    m.flags = kMatrixPositionIdentity;  // a flag the inverse keeps as given
    const Matrix3 inv = Inverse(m);
    EXPECT_EQ(inv.flags, kMatrixPositionIdentity);
    const Point3 samples[] = {{0, 0, 0}, {1, 2, 3}, {-4, 0.5f, 9}};
    for (const Point3& p : samples) {
        const Point3 back = TransformPoint(TransformPoint(p, m), inv);
        ExpectNear(back, p.x, p.y, p.z);
    }
    EXPECT_FLOAT_EQ(Determinant3(m), 24.0f);
    // A mirror has a negative determinant.
    EXPECT_LT(Determinant3(Affine(-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0)), 0.0f);
    // A singular matrix answers the identity rather than infinities.
    const Matrix3 flat = Inverse(Affine(1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1));
    // The point comes back unchanged, so the singular matrix's translation of (1,1,1) is dropped
    // too.
    ExpectNear(TransformPoint({1, 2, 3}, flat), 1, 2, 3);
}

TEST(HostRecords, MaterialCopiesOwnTheirTextureMaps) {
    Material a;
    a.SetTextureCount(2);
    a.Textures()[1].colorOp = 7;
    a.hasEmission = 1;
    a.emission = {{0.1f, 0.2f, 0.3f}, 0.5f};
    Material b;
    // From here on a is changed and then emptied; b must still show the two entries and the 7 it
    // copied.
    b = a;
    a.Textures()[1].colorOp = 1;
    a.SetTextureCount(0);
    ASSERT_EQ(b.TextureCount(), 2);
    EXPECT_EQ(b.Textures()[1].colorOp, 7);
    const auto* e = static_cast<MaterialEmission*>(b.GetInterface(kMaterialEmissionInterfaceId));
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->amount, 0.5f);
    EXPECT_EQ(b.GetInterface({1, 2}), nullptr);
    // Emptying the texture table leaves the emission alone; only hasEmission switches the
    // interface off.
    EXPECT_EQ(a.GetInterface(kMaterialEmissionInterfaceId) != nullptr, true);
    a.hasEmission = 0;
    EXPECT_EQ(a.GetInterface(kMaterialEmissionInterfaceId), nullptr);
}

TEST(HostRecords, BitArrayReadsZeroOutsideAndCopiesDeep) {
    // Valid indices are 0 to 39, so 40 is the first one outside, and 33 lies beyond what one
    // 32-bit word could hold.
    BitArray bits(40);
    bits.Set(0);
    bits.Set(33);
    bits.Set(40);  // outside: ignored
    BitArray copy = bits;
    // Clearing the source after the copy shows that the two do not share storage.
    bits.ClearAll();
    EXPECT_EQ(copy[0], 1);
    EXPECT_EQ(copy[33], 1);
    EXPECT_EQ(copy[32], 0);
    EXPECT_EQ(copy[40], 0);
    EXPECT_EQ(copy[-1], 0);
    EXPECT_EQ(bits[33], 0);
}

TEST(HostRecords, TablesAreHeaderThenElements) {
    TabHdr* t = TabCreate(3, sizeof(int32_t));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TabCount(t), 3);
    TabItems<int32_t>(t)[2] = 9;
    // Pins the layout: elements begin 8 bytes after the start of the header.
    EXPECT_EQ(reinterpret_cast<int32_t*>(reinterpret_cast<char*>(t) + 8)[2], 9);
    TabFree(t);
    EXPECT_EQ(TabCount(nullptr), 0);
    // A table of no elements is a null pointer, which TabCount reads as 0; an empty Material
    // relies on both.
    EXPECT_EQ(TabCreate(0, 4), nullptr);
}

TEST(HostCore, SceneAnswersFogViewportsAndColours) {
    SceneCore scene;
    AtmosphericEffect fog;
    fog.amount[1] = 0.25f;
    CameraObject cameraObject;
    cameraObject.envRange[0] = 10;
    cameraObject.envRange[1] = 90;
    SceneNode node;
    node.object = &cameraObject;
    Viewport viewport;
    viewport.cameraNode = &node;
    scene.effects[0] = &fog;
    scene.effectCount = 1;
    // An arbitrary handle value; the lookup only compares it and needs no real window.
    scene.viewportWindows[0] = 0x1234;
    scene.viewports[0] = &viewport;
    scene.viewportCount = 1;
    SetCOREInterface(&scene);
    CoreInterface* core = GetCOREInterface();
    ASSERT_EQ(core, &scene);
    ASSERT_EQ(core->NumAtmospheric(), 1);
    EXPECT_EQ(core->GetAtmospheric(0)->GetClassId(), kFogClassId);
    EXPECT_FLOAT_EQ(core->GetAtmospheric(0)->GetAmount(1, core->GetTime()), 0.25f);
    // Index 1 equals the effect count, the first index to be refused.
    EXPECT_EQ(core->GetAtmospheric(1), nullptr);
    EXPECT_EQ(core->GetViewportByWindow(0x9999), nullptr);
    Viewport* v = core->GetViewportByWindow(0x1234);
    ASSERT_NE(v, nullptr);
    SceneObject* object = v->GetCameraNode()->EvalWorldState(0).object;
    // The superclass is checked first, because the static_cast below does not verify the type
    // itself.
    ASSERT_EQ(object->SuperClassId(), kCameraSuperClassId);
    EXPECT_FLOAT_EQ(static_cast<CameraObject*>(object)->GetEnvRange(0, 1), 90.0f);
    // SceneCore does nothing here, but the interface asks for each viewport obtained to be
    // released.
    core->ReleaseViewport(v);
    EXPECT_FLOAT_EQ(core->GetUIColor(1).x, 1.0f);
    // Must come before the test ends, or the process would keep a pointer to a destroyed local
    // scene.
    SetCOREInterface(nullptr);
    EXPECT_NE(GetCOREInterface(), &scene);
}

}  // namespace
