// Packed records replayed through the own immediate table: a recording
// table shows each call with the address it was handed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "opengl/core/tests/core_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/dlist/packed_block.h"
#include "opengl/dispatch/packed_replay.h"
#include "opengl/hw/backend.h"

namespace {

// Checks, by exact address, which immediate-mode calls a packed vertex record turns into. The
// fixture points cells of the context's own immediate table at recorders that append to one
// per-thread list. A test builds a record in the fixture's buffer, calls an entry of the context's
// backend and compares the list with calls worked out by hand. Vertices start 24 bytes from the
// start of the header, and index and per-primitive arrays follow them.
struct Call {
    std::string name;
    uintptr_t argument;  // the address, or the mode of glBegin
    bool operator==(const Call&) const = default;
};
// The recorders are plain function pointers with no state of their own, so they reach the test
// through this list. It outlives the fixture, which is why SetUp clears it.
thread_local std::vector<Call> t_calls;

template <size_t N>
struct Name {
    // A string literal cannot itself be a template argument, but a public array holding its
    // characters can. Each name thus gives RecordPointer a separate instantiation to put in a
    // cell.
    char text[N];
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};
template <Name N>
void RecordPointer(const void* p) {
    t_calls.push_back({N.text, reinterpret_cast<uintptr_t>(p)});
}
void RecordBegin(GLenum mode) { t_calls.push_back({"Begin", mode}); }
void RecordEnd() { t_calls.push_back({"End", 0}); }

class PackedReplay : public testing::Test {
protected:
    void SetUp() override {
        t_calls.clear();
        DispatchTable& t = context_->immediateTable;
        t.cells[kSlot_Begin] = dispCell(&RecordBegin);
        t.cells[kSlot_End] = dispCell(&RecordEnd);
        t.cells[kSlot_Vertex3fv] = dispCell(&RecordPointer<"Vertex3fv">);
        t.cells[kSlot_Vertex4fv] = dispCell(&RecordPointer<"Vertex4fv">);
        t.cells[kSlot_Normal3fv] = dispCell(&RecordPointer<"Normal3fv">);
        t.cells[kSlot_Color4ubv] = dispCell(&RecordPointer<"Color4ubv">);
        t.cells[kSlot_Color3fv] = dispCell(&RecordPointer<"Color3fv">);
        t.cells[kSlot_Color4fv] = dispCell(&RecordPointer<"Color4fv">);
        t.cells[kSlot_TexCoord4fv] = dispCell(&RecordPointer<"TexCoord4fv">);
        t.cells[kSlot_TexCoord2fv] = dispCell(&RecordPointer<"TexCoord2fv">);
        dlInstallPackedReplay(context_.get());
    }
    // A record in a zeroed, word-aligned buffer.
    PackedBlockHeader* Record(uint32_t primitives, uint32_t mode, uint32_t vertices, uint32_t indices, uint32_t layout) {
        // Whatever a test does not write after the header, such as vertex data or indices, reads
        // as zero. Each call reuses the buffer, so an earlier record ends here.
        std::memset(words_, 0, sizeof words_);
        auto* h = reinterpret_cast<PackedBlockHeader*>(words_);
        *h = {primitives, mode, vertices, indices, layout, 0};
        return h;
    }
    uintptr_t At(const PackedBlockHeader* h, size_t offset) { return reinterpret_cast<uintptr_t>(h) + offset; }
    uint32_t* Words(const PackedBlockHeader* h, size_t offset) {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(const_cast<PackedBlockHeader*>(h)) + offset);
    }

    BareContext context_;
    alignas(16) uint32_t words_[1024];
};

}  // namespace

TEST_F(PackedReplay, ATriangleRecordOfPositionsOnly) {
    const PackedBlockHeader* h = Record(1, GL_TRIANGLES, 6, 0, 0);
    context_->backend.packedDraw(context_.get(), h);
    std::vector<Call> expected = {{"Begin", GL_TRIANGLES}};
    for (size_t v = 0; v < 6; ++v) expected.push_back({"Vertex3fv", At(h, 24 + 12 * v)});
    expected.push_back({"End", 0});
    EXPECT_EQ(t_calls, expected);
}

TEST_F(PackedReplay, EveryAttributeOfTheWidestLayout) {
    const PackedBlockHeader* h = Record(1, GL_QUADS, 2, 0, 79);
    context_->backend.packedReplay(context_.get(), h);
    ASSERT_EQ(t_calls.size(), 2u + 2 * 4);
    for (size_t k = 0; k < 2; ++k) {
        // Within the 60-byte vertex the position is at 0, the normal at 16, the colour at 28 and
        // the texture coordinates at 44. The position is expected last because glVertex emits the
        // vertex with the attributes set before it.
        const uintptr_t v = At(h, 24 + 60 * k);
        // Skips the Begin at index 0, so the second vertex (k = 1) takes calls 5 to 8.
        const std::vector<Call> vertex(t_calls.begin() + 1 + 4 * k, t_calls.begin() + 5 + 4 * k);
        EXPECT_EQ(vertex, (std::vector<Call>{{"TexCoord4fv", v + 44}, {"Color4fv", v + 28}, {"Normal3fv", v + 16},
                                              {"Vertex4fv", v}}));
    }
}

TEST_F(PackedReplay, ByteColoursAreHandedTheirFourBytes) {
    const PackedBlockHeader* h = Record(1, GL_POINTS, 1, 0, 4);
    context_->backend.packedDraw(context_.get(), h);
    ASSERT_EQ(t_calls.size(), 4u);
    EXPECT_EQ(t_calls[1], (Call{"Color4ubv", At(h, 24 + 12)}));
}

// A list of three primitives with their own modes: 2, 3 and 4 vertices.
TEST_F(PackedReplay, ARangeDrawsOnlyItsPrimitives) {
    PackedBlockHeader* h = Record(3, kPackedModePerPrimitive, 9, 0, 0);
    // Nine 12-byte vertices put the arrays at byte 132, three words each: first vertex, vertex
    // count, mode.
    uint32_t* arrays = Words(h, 24 + 9 * 12);
    const uint32_t first[3] = {0, 2, 5}, count[3] = {2, 3, 4}, modes[3] = {GL_LINES, GL_TRIANGLES, GL_QUADS};
    std::memcpy(arrays, first, sizeof first);
    std::memcpy(arrays + 3, count, sizeof count);
    std::memcpy(arrays + 6, modes, sizeof modes);
    context_->backend.packedDrawRange(context_.get(), h, 2, 1);
    std::vector<Call> expected = {{"Begin", GL_QUADS}};
    for (size_t v = 5; v < 9; ++v) expected.push_back({"Vertex3fv", At(h, 24 + 12 * v)});
    expected.push_back({"End", 0});
    EXPECT_EQ(t_calls, expected);

    t_calls.clear();
    context_->backend.packedReplayRange(context_.get(), h, 1, 0);
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a bound check on the sum alone would accept this
    // range.
    context_->backend.packedReplayRange(context_.get(), h, 0xFFFFFFFFu, 2);
    EXPECT_TRUE(t_calls.empty()) << "an empty or wrapping range draws nothing";
}

// Layout 2, 10 vertices of 24 bytes, 14 indices (28 bytes): the first-vertex
// array starts at header + 24 + 240 + 28.
TEST_F(PackedReplay, AnIndexedListReadsItsArraysAfterTheIndices) {
    PackedBlockHeader* h = Record(2, GL_TRIANGLE_STRIP, 10, 14, 2);
    uint32_t* arrays = Words(h, 292);
    // Primitive 1 takes the second number of each pair: first vertex 4, 6 vertices, first index 6,
    // 8 indices.
    const uint32_t values[8] = {0, 4, 4, 6, 0, 4, 6, 8};  // first vertex, vertex count, first index, index count
    std::memcpy(arrays, values, sizeof values);
    context_->backend.packedDrawIndexedRange(context_.get(), h, 1, 1);
    std::vector<Call> expected = {{"Begin", GL_TRIANGLE_STRIP}};
    // The expected calls walk vertices 4 to 9 in order, six and not eight: the indices, all zero
    // here, do not choose the vertices.
    for (size_t v = 4; v < 10; ++v) {
        expected.push_back({"Normal3fv", At(h, 24 + 24 * v + 12)});
        expected.push_back({"Vertex3fv", At(h, 24 + 24 * v)});
    }
    expected.push_back({"End", 0});
    EXPECT_EQ(t_calls, expected);
}
