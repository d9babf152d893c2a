#include "opengl/gen2/array_draws.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "opengl/core/tests/core_fixture.h"
#include "opengl/dispatch/cell.h"

namespace {

// Key: index type and values; the smallest index and the span to the largest.
struct RangeCase {
    GLenum type;
    std::vector<uint32_t> indices;
    GLuint first, count;
};
const RangeCase kRanges[] = {
    {GL_UNSIGNED_SHORT, {7, 9, 8, 12, 9}, 7, 6},
    {GL_UNSIGNED_BYTE, {200, 3, 255, 17}, 3, 253},
    {GL_UNSIGNED_INT, {70000, 69999, 1000000}, 69999, 930002},
    {GL_UNSIGNED_SHORT, {5}, 5, 1},
    {GL_UNSIGNED_SHORT, {65535, 0}, 0, 65536},
    // The whole 32-bit range: the span wraps to 0.
    {GL_UNSIGNED_INT, {0xFFFFFFFFu, 0}, 0, 0},
};

// The indices at an odd byte offset: a client array need not be aligned.
std::vector<uint8_t> Pack(const RangeCase& c, size_t offset) {
    const size_t width = c.type == GL_UNSIGNED_BYTE ? 1 : c.type == GL_UNSIGNED_SHORT ? 2 : 4;
    std::vector<uint8_t> bytes(offset + width * c.indices.size());
    for (size_t i = 0; i < c.indices.size(); ++i) std::memcpy(&bytes[offset + i * width], &c.indices[i], width);
    return bytes;
}

TEST(ScanIndexRange, SmallestIndexAndSpan) {
    for (const RangeCase& c : kRanges) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << " first " << std::dec << c.first);
        const std::vector<uint8_t> bytes = Pack(c, 1);
        GLuint first = 1234, count = 5678;
        gen2ScanIndexRange(bytes.data() + 1, static_cast<GLsizei>(c.indices.size()), c.type, &first, &count);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(count, c.count);
    }
}

struct DrawCall {
    GLenum mode;
    GLsizei count;
    GLenum type;
    const GLvoid* indices;
};
std::vector<DrawCall> g_draws;

TEST(DrawRangeElements, DrawsThroughTheCurrentTablesElementsEntry) {
    BareContext context;
    DispatchTable table{};
    table.cells[kSlot_DrawElements] = dispCell(+[](GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
        g_draws.push_back({mode, count, type, indices});
    });
    context->currentDispatch = &table;
    g_draws.clear();
    const GLushort indices[4] = {9, 3, 4, 5};
    // The range is a hint only: even one that excludes the indices, or runs backwards.
    gen2DrawRangeElementsEXT(GL_TRIANGLE_STRIP, 100, 2, 4, GL_UNSIGNED_SHORT, indices);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
    EXPECT_EQ(g_draws[0].count, 4);
    EXPECT_EQ(g_draws[0].type, static_cast<GLenum>(GL_UNSIGNED_SHORT));
    EXPECT_EQ(g_draws[0].indices, indices);
}

}  // namespace
