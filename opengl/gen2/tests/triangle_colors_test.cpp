/*
 * Checks which vertices are completed, with which request bits and in what order, before a
 * triangle reaches the fill procedure. Recording stubs take the place of the context's completion
 * and fill procedures, and the tests compare the logs these leave in two globals, which the
 * fixture empties before each test.
 */
#include "opengl/gen2/triangle_colors.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>
#include <utility>
#include <vector>

#include "opengl/shell/glcontext.h"

namespace {

std::vector<std::pair<const SwVertex*, uint32_t>> g_completions;
std::vector<const SwVertex*> g_filled;

// Setting the requested bits on the vertex imitates a real completion, so a later request for bits
// already present is skipped. Under flat shading the provoking vertex is therefore logged once,
// though it is asked for twice.
void RecordCompletion(GLContext*, SwVertex* v, uint32_t request) {
    g_completions.push_back({v, request});
    v->flags |= request;
}
void RecordFill(GLContext*, const SwVertex* a, const SwVertex* b, const SwVertex* c) {
    g_filled = {a, b, c};
}

constexpr uint32_t kVertexNeeds = 0x20 | 0x80;  // clip and window
constexpr uint32_t kFrontColor = 0x1;

class PrepColors : public testing::Test {
protected:
    void SetUp() override {
        // Every slot gets the recorder, so a completion is logged whichever slot it goes through.
        for (auto& p : c_->sw.completionProcs) p = &RecordCompletion;
        c_->swr.fillProc = &RecordFill;
        c_->sw.vertexNeeds = kVertexNeeds;
        c_->swr.faceWords[0] = kFrontColor;
        c_->swr.faceWords[1] = 0x2;  // the back face's colours are never asked for
        g_completions.clear();
        g_filled.clear();
    }
    std::unique_ptr<GLContext> c_{new GLContext{}};
    SwVertex v_[3]{};
};

TEST_F(PrepColors, SmoothCompletesEveryVertexForItsColour) {
    c_->gl.shadeModel = GL_SMOOTH;
    v_[1].flags = kVertexNeeds | kFrontColor;  // already complete: not asked again
    gen2PrepPrimitiveColors(c_.get(), &v_[0], &v_[1], &v_[2]);
    const std::vector<std::pair<const SwVertex*, uint32_t>> expected = {
        {&v_[0], kVertexNeeds | kFrontColor}, {&v_[2], kVertexNeeds | kFrontColor}};
    EXPECT_EQ(g_completions, expected);
    EXPECT_EQ(g_filled, (std::vector<const SwVertex*>{&v_[0], &v_[1], &v_[2]}));
}

TEST_F(PrepColors, FlatGivesOnlyTheProvokingVertexItsColour) {
    c_->gl.shadeModel = GL_FLAT;
    c_->sw.provoking = &v_[1];
    gen2PrepPrimitiveColors(c_.get(), &v_[0], &v_[1], &v_[2]);
    const std::vector<std::pair<const SwVertex*, uint32_t>> expected = {
        {&v_[1], kVertexNeeds | kFrontColor}, {&v_[0], kVertexNeeds}, {&v_[2], kVertexNeeds}};
    EXPECT_EQ(g_completions, expected);
    EXPECT_EQ(g_filled.size(), 3u);
    // A provoking vertex of another primitive: the triangle's last one provokes.
    g_completions.clear();
    // Flags left by the first draw would make these vertices count as complete, and nothing would
    // be logged.
    for (SwVertex& v : v_) v.flags = 0;
    SwVertex stranger{};
    c_->sw.provoking = &stranger;
    gen2PrepPrimitiveColors(c_.get(), &v_[0], &v_[1], &v_[2]);
    ASSERT_FALSE(g_completions.empty());
    EXPECT_EQ(g_completions[0], (std::pair<const SwVertex*, uint32_t>{&v_[2], kVertexNeeds | kFrontColor}));
    EXPECT_EQ(stranger.flags, 0u);
}

}  // namespace
