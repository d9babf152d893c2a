// What glArrayElement fetches from an application's arrays, as the
// application meets it through the exports: elements at any byte offset a
// stride allows, and arrays enabled without storage.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

constexpr GLenum kFloat = 0x1406, kDouble = 0x140A, kShort = 0x1402;
constexpr GLenum kColorArray = 0x8076, kEdgeFlagArray = 0x8079;
constexpr GLenum kCurrentColor = 0x0B00, kEdgeFlag = 0x0B43;

class ElementFetch : public GlEntryTest {
protected:
    std::vector<float> current(GLenum what, int n) {
        std::vector<float> v(4);
        glGetFloatv(what, v.data());
        v.resize(n);
        return v;
    }
};

// Only a negative stride is refused, so an element may start at any byte:
// each is read as its bytes, never through a misaligned typed pointer (the
// sanitizer build reports such a load), and arrives unchanged.
TEST_F(ElementFetch, ElementsAtOddOffsetsArriveWhole) {
    ASSERT_TRUE(Start());
    struct Case {
        const char* what;
        GLenum array, type;
        GLint size;
        GLsizei stride;
        size_t offset;          // of element 0 in the bytes
        double values[4];       // element 1, stored in the array's type
        GLenum query;
        std::vector<float> expected;
    } const cases[] = {
        {"colour floats, stride 13", kColorArray, kFloat, 3, 13, 1, {0.25, 0.5, 0.75, 0}, kCurrentColor,
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"colour doubles, stride 37", kColorArray, kDouble, 4, 37, 3, {0.125, 1.0, 0.0, 0.0}, kCurrentColor,
         {0.125f, 1.0f, 0.0f, 0.0f}},
        {"colour shorts, stride 7", kColorArray, kShort, 3, 7, 1, {32767, 0, 32767, 0}, kCurrentColor,
         {1.0f, 1.0f / 65535, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(c.offset + 2 * static_cast<size_t>(c.stride) + 64, 0);
        uint8_t* element1 = bytes.data() + c.offset + c.stride;
        for (GLint i = 0; i < c.size; ++i) {
            if (c.type == kFloat) {
                const float f = static_cast<float>(c.values[i]);
                std::memcpy(element1 + 4 * i, &f, 4);
            } else if (c.type == kDouble) {
                std::memcpy(element1 + 8 * i, &c.values[i], 8);
            } else {
                const int16_t s = static_cast<int16_t>(c.values[i]);
                std::memcpy(element1 + 2 * i, &s, 2);
            }
        }
        glColorPointer(c.size, c.type, c.stride, bytes.data() + c.offset);
        glEnableClientState(c.array);
        glArrayElement(1);
        glDisableClientState(c.array);
        EXPECT_EQ(glGetError(), 0u);
        const std::vector<float> got = current(c.query, static_cast<int>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << "component " << i;
    }
}

// An enabled array without storage (no pointer ever given, or a null one)
// has no element: glArrayElement takes nothing from it, whatever the index,
// while an array with storage still sends its element.
TEST_F(ElementFetch, ArraysWithoutStorageSendNothing) {
    ASSERT_TRUE(Start());
    const GLboolean flags[] = {1, 0, 1, 0};
    struct Case {
        const char* what;
        bool nullPointer;   // the application gave a null pointer (else none at all)
        GLint index;
    } const cases[] = {
        {"never given, element 0", false, 0},
        {"never given, element 3", false, 3},
        {"null, element 0", true, 0},
        {"null, element 2", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
        glEdgeFlag(!flags[c.index]);
        if (c.nullPointer) glColorPointer(4, kFloat, 0, nullptr);
        glEdgeFlagPointer(0, flags);
        glEnableClientState(kColorArray);
        glEnableClientState(kEdgeFlagArray);
        glArrayElement(c.index);
        glDisableClientState(kColorArray);
        glDisableClientState(kEdgeFlagArray);
        EXPECT_EQ(glGetError(), 0u);
        EXPECT_EQ(current(kCurrentColor, 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
        GLboolean edge = 2;
        glGetBooleanv(kEdgeFlag, &edge);
        EXPECT_EQ(edge, flags[c.index]) << "the array with storage sends its element";
    }
}

}  // namespace
