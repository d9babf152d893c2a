// The host SDK's records: the graphics-window slot order the plug-ins are
// bound to, the matrix algebra, and the value semantics of its objects.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host3d/graphics_window.h"
#include "platform/host3d/scene.h"

namespace {

// In this ABI a pointer to a virtual member holds 1 + the byte offset of its
// table entry; the entry index is the slot the host calls.
template <class F>
int SlotOf(F member) {
    // The member pointer is wider than one word, but its first word is the part that says which
    // table entry is called.
    uintptr_t raw = 0;
    // C++ has no cast from a member pointer to an integer, so the bytes are copied out. The size
    // is that of raw, not of member, so the copy stops after the first word; the second word, the
    // adjustment applied to the object pointer, is left behind. Copying sizeof member bytes would
    // write past raw.
    std::memcpy(&raw, &member, sizeof raw);
    // With 8-byte pointers, a raw value of 41 gives (41 - 1) / 8 = 5, and a raw value of 1 gives
    // 0, the first entry. This holds for virtual members alone: a non-virtual one has its code
    // address in that word, and the quotient would then be no slot at all.
    return static_cast<int>((raw - 1) / sizeof(void*));
}

// One line of the expected table. The rows fill it by position, so the field order here has to
// match the braces in the test: the number written by hand, the name, then the number worked out
// from the class.
struct SlotRow {
    // Typed in as a literal. It must not be worked out from the class or from the row's position,
    // since the comparison would then prove nothing about the binding.
    int slot;
    // Serves the failure message alone; nothing compares it with the member beside it, so a
    // renamed method needs its string changed by hand.
    const char* name;
    int found;
};

// Pins the order of the virtual methods, which callers that reach them by index depend on. One
// virtual method inserted before UpdateScreen would push it from slot 24 to 25 and shift rows 24
// to 117 with it, 94 failures in a row, while two methods swapped would show as two failures.
// Positions are what it sees: a changed parameter or return type that leaves the slot alone goes
// unnoticed here.
TEST(HostGraphicsWindowSlots, EveryOperationSitsInItsSlot) {
    // Each address is taken without a cast, so SlotOf has to deduce the type from the name; a
    // second overload of one of these names would make that ambiguous and stop the build. A new
    // method belongs at the end, as slot 118, with its row here, so that the existing indexes stay
    // put.
    const SlotRow rows[] = {
    {0, "ReservedQuery", SlotOf(&HostGraphicsWindow::ReservedQuery)},
    {1, "Destroy", SlotOf(&HostGraphicsWindow::Destroy)},
    {2, "FinishCreation", SlotOf(&HostGraphicsWindow::FinishCreation)},
    {3, "Close", SlotOf(&HostGraphicsWindow::Close)},
    {4, "GetInterfaceVersion", SlotOf(&HostGraphicsWindow::GetInterfaceVersion)},
    {5, "GetDriverString", SlotOf(&HostGraphicsWindow::GetDriverString)},
    {6, "Configure", SlotOf(&HostGraphicsWindow::Configure)},
    {7, "QueryCapability", SlotOf(&HostGraphicsWindow::QueryCapability)},
    {8, "GetWindowHandle", SlotOf(&HostGraphicsWindow::GetWindowHandle)},
    {9, "SetWindowRect", SlotOf(&HostGraphicsWindow::SetWindowRect)},
    {10, "SetHostTag", SlotOf(&HostGraphicsWindow::SetHostTag)},
    {11, "GetHostTag", SlotOf(&HostGraphicsWindow::GetHostTag)},
    {12, "GetWidth", SlotOf(&HostGraphicsWindow::GetWidth)},
    {13, "GetHeight", SlotOf(&HostGraphicsWindow::GetHeight)},
    {14, "GetReservedWord", SlotOf(&HostGraphicsWindow::GetReservedWord)},
    {15, "ReservedZero", SlotOf(&HostGraphicsWindow::ReservedZero)},
    {16, "GetReservedWord2", SlotOf(&HostGraphicsWindow::GetReservedWord2)},
    {17, "GetTextExtent", SlotOf(&HostGraphicsWindow::GetTextExtent)},
    {18, "ReservedConstant", SlotOf(&HostGraphicsWindow::ReservedConstant)},
    {19, "SetHostMode", SlotOf(&HostGraphicsWindow::SetHostMode)},
    {20, "GetHostMode", SlotOf(&HostGraphicsWindow::GetHostMode)},
    {21, "ResetDamage", SlotOf(&HostGraphicsWindow::ResetDamage)},
    {22, "AddDamageRect", SlotOf(&HostGraphicsWindow::AddDamageRect)},
    {23, "GetDamageRect", SlotOf(&HostGraphicsWindow::GetDamageRect)},
    {24, "UpdateScreen", SlotOf(&HostGraphicsWindow::UpdateScreen)},
    {25, "SetBufferFlag", SlotOf(&HostGraphicsWindow::SetBufferFlag)},
    {26, "GetBufferFlag", SlotOf(&HostGraphicsWindow::GetBufferFlag)},
    {27, "QueryBufferFlag", SlotOf(&HostGraphicsWindow::QueryBufferFlag)},
    {28, "SaveBuffer", SlotOf(&HostGraphicsWindow::SaveBuffer)},
    {29, "RestoreBuffer", SlotOf(&HostGraphicsWindow::RestoreBuffer)},
    {30, "CaptureScreen", SlotOf(&HostGraphicsWindow::CaptureScreen)},
    {31, "SetBackgroundImage", SlotOf(&HostGraphicsWindow::SetBackgroundImage)},
    {32, "SetBackgroundOffset", SlotOf(&HostGraphicsWindow::SetBackgroundOffset)},
    {33, "GetMatchSetting", SlotOf(&HostGraphicsWindow::GetMatchSetting)},
    {34, "GetTextureEdge", SlotOf(&HostGraphicsWindow::GetTextureEdge)},
    {35, "CreateTexture", SlotOf(&HostGraphicsWindow::CreateTexture)},
    {36, "FreeTexture", SlotOf(&HostGraphicsWindow::FreeTexture)},
    {37, "SelectTexture", SlotOf(&HostGraphicsWindow::SelectTexture)},
    {38, "SetColorCombine", SlotOf(&HostGraphicsWindow::SetColorCombine)},
    {39, "SetAlphaCombine", SlotOf(&HostGraphicsWindow::SetAlphaCombine)},
    {40, "SetTextureTiling", SlotOf(&HostGraphicsWindow::SetTextureTiling)},
    {41, "GetTextureTiling", SlotOf(&HostGraphicsWindow::GetTextureTiling)},
    {42, "UpdateSceneFog", SlotOf(&HostGraphicsWindow::UpdateSceneFog)},
    {43, "NoOperation", SlotOf(&HostGraphicsWindow::NoOperation)},
    {44, "SetViewport", SlotOf(&HostGraphicsWindow::SetViewport)},
    {45, "SetZoomParams", SlotOf(&HostGraphicsWindow::SetZoomParams)},
    {46, "EnableZoom", SlotOf(&HostGraphicsWindow::EnableZoom)},
    {47, "ClearArea", SlotOf(&HostGraphicsWindow::ClearArea)},
    {48, "SetObjectTransform", SlotOf(&HostGraphicsWindow::SetObjectTransform)},
    {49, "GetObjectTransform", SlotOf(&HostGraphicsWindow::GetObjectTransform)},
    {50, "SetDepthOffset", SlotOf(&HostGraphicsWindow::SetDepthOffset)},
    {51, "SetTransparency", SlotOf(&HostGraphicsWindow::SetTransparency)},
    {52, "SetTextureTransform", SlotOf(&HostGraphicsWindow::SetTextureTransform)},
    {53, "IsMirrored", SlotOf(&HostGraphicsWindow::IsMirrored)},
    {54, "SetHostOption", SlotOf(&HostGraphicsWindow::SetHostOption)},
    {55, "GetHostOption", SlotOf(&HostGraphicsWindow::GetHostOption)},
    {56, "SetLineSmoothing", SlotOf(&HostGraphicsWindow::SetLineSmoothing)},
    {57, "GetLineSmoothing", SlotOf(&HostGraphicsWindow::GetLineSmoothing)},
    {58, "SetRenderFlags", SlotOf(&HostGraphicsWindow::SetRenderFlags)},
    {59, "GetRequestedFlags", SlotOf(&HostGraphicsWindow::GetRequestedFlags)},
    {60, "GetRenderFlags", SlotOf(&HostGraphicsWindow::GetRenderFlags)},
    {61, "GetLightCount", SlotOf(&HostGraphicsWindow::GetLightCount)},
    {62, "SetLight", SlotOf(&HostGraphicsWindow::SetLight)},
    {63, "SetLightMask", SlotOf(&HostGraphicsWindow::SetLightMask)},
    {64, "SetCamera", SlotOf(&HostGraphicsWindow::SetCamera)},
    {65, "SetProjection", SlotOf(&HostGraphicsWindow::SetProjection)},
    {66, "GetProjection", SlotOf(&HostGraphicsWindow::GetProjection)},
    {67, "SetColor", SlotOf(&HostGraphicsWindow::SetColor)},
    {68, "SetMaterial", SlotOf(&HostGraphicsWindow::SetMaterial)},
    {69, "GetMaterial", SlotOf(&HostGraphicsWindow::GetMaterial)},
    {70, "GetTextureUnitCount", SlotOf(&HostGraphicsWindow::GetTextureUnitCount)},
    {71, "TransformToWindow", SlotOf(&HostGraphicsWindow::TransformToWindow)},
    {72, "TransformToWindowFlipped", SlotOf(&HostGraphicsWindow::TransformToWindowFlipped)},
    {73, "TransformToWindowFloat", SlotOf(&HostGraphicsWindow::TransformToWindowFloat)},
    {74, "LightVertex", SlotOf(&HostGraphicsWindow::LightVertex)},
    {75, "DrawWindowText", SlotOf(&HostGraphicsWindow::DrawWindowText)},
    {76, "DrawWindowMarker", SlotOf(&HostGraphicsWindow::DrawWindowMarker)},
    {77, "DrawWindowPolyline", SlotOf(&HostGraphicsWindow::DrawWindowPolyline)},
    {78, "DrawWindowPolygon", SlotOf(&HostGraphicsWindow::DrawWindowPolygon)},
    {79, "DrawWindowStrip", SlotOf(&HostGraphicsWindow::DrawWindowStrip)},
    {80, "DrawHostText", SlotOf(&HostGraphicsWindow::DrawHostText)},
    {81, "DrawHostMarker", SlotOf(&HostGraphicsWindow::DrawHostMarker)},
    {82, "DrawHostPolyline", SlotOf(&HostGraphicsWindow::DrawHostPolyline)},
    {83, "DrawHostPolygon", SlotOf(&HostGraphicsWindow::DrawHostPolygon)},
    {84, "NoOperation5", SlotOf(&HostGraphicsWindow::NoOperation5)},
    {85, "DrawText", SlotOf(&HostGraphicsWindow::DrawText)},
    {86, "StartMarkers", SlotOf(&HostGraphicsWindow::StartMarkers)},
    {87, "DrawMarker", SlotOf(&HostGraphicsWindow::DrawMarker)},
    {88, "EndMarkers", SlotOf(&HostGraphicsWindow::EndMarkers)},
    {89, "DrawPolyline", SlotOf(&HostGraphicsWindow::DrawPolyline)},
    {90, "DrawShadedPolyline", SlotOf(&HostGraphicsWindow::DrawShadedPolyline)},
    {91, "StartSegments", SlotOf(&HostGraphicsWindow::StartSegments)},
    {92, "DrawSegment", SlotOf(&HostGraphicsWindow::DrawSegment)},
    {93, "EndSegments", SlotOf(&HostGraphicsWindow::EndSegments)},
    {94, "DrawPlainPolygon", SlotOf(&HostGraphicsWindow::DrawPlainPolygon)},
    {95, "DrawPolygon", SlotOf(&HostGraphicsWindow::DrawPolygon)},
    {96, "DrawPlainStrip", SlotOf(&HostGraphicsWindow::DrawPlainStrip)},
    {97, "DrawTriangleStrip", SlotOf(&HostGraphicsWindow::DrawTriangleStrip)},
    {98, "StartTriangles", SlotOf(&HostGraphicsWindow::StartTriangles)},
    {99, "DrawTriangleColored", SlotOf(&HostGraphicsWindow::DrawTriangleColored)},
    {100, "DrawTriangleTextured", SlotOf(&HostGraphicsWindow::DrawTriangleTextured)},
    {101, "DrawTriangleShaded", SlotOf(&HostGraphicsWindow::DrawTriangleShaded)},
    {102, "DrawTriangleFull", SlotOf(&HostGraphicsWindow::DrawTriangleFull)},
    {103, "DrawWireTriangle", SlotOf(&HostGraphicsWindow::DrawWireTriangle)},
    {104, "DrawWireTriangleShaded", SlotOf(&HostGraphicsWindow::DrawWireTriangleShaded)},
    {105, "EndTriangles", SlotOf(&HostGraphicsWindow::EndTriangles)},
    {106, "SetMeshLayout", SlotOf(&HostGraphicsWindow::SetMeshLayout)},
    {107, "DrawMeshArrays", SlotOf(&HostGraphicsWindow::DrawMeshArrays)},
    {108, "DrawWireMesh", SlotOf(&HostGraphicsWindow::DrawWireMesh)},
    {109, "SetHitRegion", SlotOf(&HostGraphicsWindow::SetHitRegion)},
    {110, "ResetHit", SlotOf(&HostGraphicsWindow::ResetHit)},
    {111, "GetHit", SlotOf(&HostGraphicsWindow::GetHit)},
    {112, "SetHit", SlotOf(&HostGraphicsWindow::SetHit)},
    {113, "GetHitDistance", SlotOf(&HostGraphicsWindow::GetHitDistance)},
    {114, "SetHitDistance", SlotOf(&HostGraphicsWindow::SetHitDistance)},
    {115, "IsPerspective", SlotOf(&HostGraphicsWindow::IsPerspective)},
    {116, "InterpolateDepth", SlotOf(&HostGraphicsWindow::InterpolateDepth)},
    {117, "RunInContext", SlotOf(&HostGraphicsWindow::RunInContext)},    };
    // The rows run from 0 to 117, 118 in all, and the constant has to agree, so that a slot
    // counted there cannot go without a row. ASSERT ends the test here on a mismatch, before a
    // partial table is compared. The braces refuse a constant that does not fit size_t and give
    // both sides the same unsigned type.
    ASSERT_EQ(std::size(rows), size_t{kGraphicsWindowSlots});
    for (const auto& r : rows) {
        // EXPECT_EQ would print just the two numbers and the same source line for each row; the
        // trace adds the method's name and lasts until the end of this loop pass.
        SCOPED_TRACE(r.name);
        // EXPECT rather than ASSERT, so the loop goes on after a mismatch and the whole pattern of
        // shifted slots shows in one run.
        EXPECT_EQ(r.found, r.slot);
    }
}

}  // namespace
