// Residency of texture objects over the test build's shared heap (scripted
// pools, every call logged) and recording texture words of the back end:
// making resident, dirty regions, give-back, eviction, the mipmap rebuild
// and the check before drawing, through the objects' procedure words and
// the validation pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/make_current.h"
#include "opengl/shell/proc_address.h"
#include "opengl/shell/texture_residency.h"
#include "opengl/tests/recording_shared_heap.h"
#include "opengl/textures/image_store.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"

using hlxtest::recordingSharedHeap;

namespace {

struct Upload {
    uint32_t level;
    int32_t x, y, width, height;
    uint32_t gpu;
};

struct TextureWords {
    std::vector<Upload> uploads;
    std::vector<std::string> calls;
    bool backendBuildsMipmaps = false;
};
TextureWords g_words;

bool RecordUpload(GLContext*, TexObject*, TexLevel* record, uint32_t level, int32_t x, int32_t y, int32_t width,
                  int32_t height) {
    g_words.uploads.push_back(Upload{level, x, y, width, height, record->residentGpuAddress});
    return true;
}
// The whole chain at 32 bits a texel, levels padded to 4 x 4.
uint32_t CopyBytes(GLContext* c, TexObject* t) {
    uint32_t bytes = 0;
    for (int32_t l = 0; l < t->levelCount; ++l) {
        const TexLevel* r = texLevelOf(c, t, l);
        if (r && r->data) bytes += uint32_t(std::max(r->width, 4) * std::max(r->height, 4) * 4);
    }
    return bytes;
}
void MinimumFour(TexObject*, TexLevel*, uint32_t* minWidth, uint32_t* minHeight) { *minWidth = *minHeight = 4; }
bool BackendMipmaps(GLContext*, TexObject*, int32_t base) {
    g_words.calls.push_back("generateMipmaps " + std::to_string(base));
    return g_words.backendBuildsMipmaps;
}
void Prepare(GLContext*, TexObject*) { g_words.calls.push_back("prepare"); }
void Finish(GLContext*) { g_words.calls.push_back("finish"); }
uint32_t ValidateUnit(GLContext*, uint32_t unit) {
    g_words.calls.push_back("unit " + std::to_string(unit));
    return 1;
}

class Residency : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        g_words = TextureWords{};
        ASSERT_TRUE(Start());
        recordingSharedHeap().Start(1 << 20, 1 << 20);
        BackendProcs& b = c()->backend;
        b.uploadTextureImage = &RecordUpload;
        b.computeTextureLevelOffset = &CopyBytes;
        b.computeTexturePitch = &MinimumFour;
        b.generateMipmaps = &BackendMipmaps;
        b.prepareTextureLevels = &Prepare;
        b.finish = &Finish;
        c()->options.textureLocalAllowed = 1;
        c()->options.textureAgpAllowed = 1;
        // Colour buffers the chip can draw into.
        HwBufferSelection& buffers = c()->hwValidation.buffers;
        buffers.front = buffers.back = HwSurface{surface_, 64};
        hwPickBufferProcs(c());
    }
    void TearDown() override {
        // The context's objects give their bookings back first.
        GlEntryTest::TearDown();
        recordingSharedHeap().Reset();
    }
    // A 2D object on unit 0 with `levels` levels from size x size down,
    // each specified as the image paths do, texturing on, resolved.
    TexObject* Texture(GLuint name, int32_t size, int32_t levels, GLenum minFilter, int32_t border = 0) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        TexObject* t = c()->textures.units[0].bound[kTexTarget2D];
        for (int32_t l = 0; l < levels; ++l) Specify(t, l, std::max(size >> l, 1), border);
        glEnable(GL_TEXTURE_2D);
        texResolveUnitTexture(c(), 0);
        return t;
    }
    void Specify(TexObject* t, int32_t level, int32_t size, int32_t border = 0) {
        const int32_t w = size + 2 * border;
        ASSERT_NE(t->allocLevel(c(), t, uint32_t(level), GL_RGBA8, w, w, 1 + 2 * border, border, 2), nullptr);
        t->levelChanged(c(), t, uint32_t(level), 0, 0, 0, 0, w, w, 1);
    }
    bool Validate() { return texValidateBoundTextures(c()); }
    static uint32_t State(const TexObject* t) { return texResidencyState(t); }
    std::vector<std::string>& HeapCalls() { return recordingSharedHeap().calls; }
    uint8_t surface_[64] = {};
};

bool Same(const Upload& u, uint32_t level, int32_t x, int32_t y, int32_t w, int32_t h) {
    return u.level == level && u.x == x && u.y == y && u.width == w && u.height == h;
}

}  // namespace

// The first validation books the texture, asks the generation's size, lays
// level 0 out and uploads it whole; then the texture is resident, pinned,
// and the next validation costs nothing.
TEST_F(Residency, FirstValidationUploadsTheWholeLevelOnce) {
    TexObject* t = Texture(1, 16, 1, GL_NEAREST);
    ASSERT_EQ(c()->textures.current[0], t);
    EXPECT_EQ(State(t), 0u);
    ASSERT_TRUE(Validate());
    ASSERT_EQ(g_words.uploads.size(), 1u);
    EXPECT_TRUE(Same(g_words.uploads[0], 0, 0, 0, 16, 16));
    EXPECT_EQ(g_words.uploads[0].gpu, t->residency->placement[1]) << "level 0 lies at the copy's start";
    EXPECT_EQ(State(t), 1u);
    EXPECT_EQ(t->residency->pinned, 1u);
    EXPECT_EQ(t->laidOutLevels, 1);
    EXPECT_EQ(HeapCalls(), (std::vector<std::string>{"add", "resident 1 1024"}));

    HeapCalls().clear();
    ASSERT_TRUE(Validate());
    EXPECT_EQ(g_words.uploads.size(), 1u);
    EXPECT_TRUE(HeapCalls().empty());

    GLint resident = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, &resident);
    EXPECT_EQ(resident, 1);
}

// Drawing into a buffer the chip cannot reach is done in software: the
// check before drawing answers 1 and looks at no texture.
TEST_F(Residency, SoftwareDrawBuffersNeedNoResidency) {
    TexObject* t = Texture(1, 16, 1, GL_NEAREST);
    c()->hwValidation.buffers.back = HwSurface{};
    hwPickBufferProcs(c());
    EXPECT_TRUE(Validate());
    EXPECT_TRUE(HeapCalls().empty());
    EXPECT_EQ(State(t), 0u);
    GLint resident = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, &resident);
    EXPECT_EQ(resident, 0);
}

// Two sub-images on a clean resident texture become one bounding box; the
// next validation sends that box alone and the region is the whole level
// again.
TEST_F(Residency, SubImagesGrowOneRegionUploadedOnce) {
    TexObject* t = Texture(1, 16, 1, GL_NEAREST);
    ASSERT_TRUE(Validate());
    g_words.uploads.clear();
    t->levelChanged(c(), t, 0, 0, 2, 2, 0, 4, 4, 1);
    EXPECT_EQ(State(t), 4u);
    t->levelChanged(c(), t, 0, 0, 10, 1, 0, 2, 2, 1);
    const TexRegion& r = t->levels[0]->uploadRegion;
    EXPECT_EQ(r.x, 2u);
    EXPECT_EQ(r.y, 1u);
    EXPECT_EQ(r.width, 10u);
    EXPECT_EQ(r.height, 5u);
    ASSERT_TRUE(Validate());
    ASSERT_EQ(g_words.uploads.size(), 1u);
    EXPECT_TRUE(Same(g_words.uploads[0], 0, 2, 1, 10, 5));
    EXPECT_EQ(State(t), 1u);
    EXPECT_EQ(r.x, 0u);
    EXPECT_EQ(r.width, 16u);
    EXPECT_EQ(r.height, 16u);
}

// Specifying a level gives the video copy back before the new storage is
// set up; the next validation books memory again and uploads everything.
TEST_F(Residency, ReSpecifyingALevelReleasesTheCopyFirst) {
    TexObject* t = Texture(1, 16, 1, GL_NEAREST);
    ASSERT_TRUE(Validate());
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);  // unbound: no longer pinned
    glBindTexture(GL_TEXTURE_2D, 1);
    EXPECT_EQ(t->residency->pinned, 0u);
    HeapCalls().clear();
    g_words.uploads.clear();
    Specify(t, 0, 32);
    EXPECT_EQ(HeapCalls(), (std::vector<std::string>{"release"}));
    EXPECT_EQ(State(t), 0u);
    EXPECT_EQ(t->residency->block, 0u) << "the memory went back";
    EXPECT_EQ(t->laidOutLevels, 0);
    glEnable(GL_TEXTURE_2D);
    texResolveUnitTexture(c(), 0);
    ASSERT_TRUE(Validate());
    EXPECT_EQ(HeapCalls().back(), "resident 1 4096");
    ASSERT_EQ(g_words.uploads.size(), 1u);
    EXPECT_TRUE(Same(g_words.uploads[0], 0, 0, 0, 32, 32));
}

// A bordered level 0 is never made resident on the first three
// generations: the check before drawing answers 0 and the texture is drawn
// in software. The generation is the one of the drawable's device.
TEST_F(Residency, BorderedTexturesStayOutOfVideoMemoryOnGenerationsOneToThree) {
    struct Row {
        int32_t drawableGeneration;
        uint32_t contextGeneration;
        bool usable;
    };
    constexpr Row kRows[] = {{1, 4, false}, {2, 4, false}, {3, 4, false}, {4, 1, true}};
    TexObject* t = Texture(1, 16, 1, GL_NEAREST, 1);
    ASSERT_EQ(t->hasBorder, 1);
    ASSERT_NE(c()->drawable, nullptr);
    const int32_t drawableGeneration = c()->drawable->adapter.generation;
    for (const Row& row : kRows) {
        c()->drawable->adapter.generation = row.drawableGeneration;
        c()->generation = row.contextGeneration;
        EXPECT_EQ(Validate(), row.usable) << row.drawableGeneration;
        EXPECT_EQ(State(t), row.usable ? 1u : 0u) << row.drawableGeneration;
        t->unload(c(), t);
    }
    c()->drawable->adapter.generation = drawableGeneration;
}

// A copy laid out for GL_NEAREST holds level 0 only: a mipmap filter makes
// the next validation give it up and lay out, and upload, all five levels
// back to back.
TEST_F(Residency, MipmapFilterOnAShortCopyLaysOutTheChainAgain) {
    TexObject* t = Texture(1, 16, 5, GL_NEAREST);
    ASSERT_TRUE(Validate());
    EXPECT_EQ(t->laidOutLevels, 1);
    g_words.uploads.clear();
    HeapCalls().clear();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    texResolveUnitTexture(c(), 0);
    ASSERT_TRUE(Validate());
    EXPECT_EQ(HeapCalls().front(), "release");
    EXPECT_EQ(t->laidOutLevels, 5);
    ASSERT_EQ(g_words.uploads.size(), 5u);
    // Levels of 16, 8 and 4 texels, then 2 and 1 padded to 4 x 4, 4 bytes each.
    const uint32_t offsets[5] = {0, 1024, 1280, 1344, 1408};
    for (uint32_t l = 0; l < 5; ++l) {
        EXPECT_TRUE(Same(g_words.uploads[l], l, 0, 0, 16 >> l, 16 >> l)) << l;
        EXPECT_EQ(g_words.uploads[l].gpu - g_words.uploads[0].gpu, offsets[l]) << l;
    }
}

// A bordered 2D level is one plane of (size + 2) squared texels: the next
// level starts right after it, not three planes on.
TEST_F(Residency, BorderedLevelsFollowOneAnotherByOnePlane) {
    ASSERT_NE(c()->drawable, nullptr);
    const int32_t drawableGeneration = c()->drawable->adapter.generation;
    const int32_t contextGeneration = c()->generation;
    c()->drawable->adapter.generation = 4;
    c()->generation = 4;
    TexObject* t = Texture(1, 16, 5, GL_LINEAR_MIPMAP_LINEAR, 1);
    g_words.uploads.clear();
    ASSERT_TRUE(Validate());
    EXPECT_EQ(t->laidOutLevels, 5);
    ASSERT_EQ(g_words.uploads.size(), 5u);
    EXPECT_EQ(g_words.uploads[1].gpu - g_words.uploads[0].gpu, 18u * 18u * 4u);
    c()->drawable->adapter.generation = drawableGeneration;
    c()->generation = contextGeneration;
}

// With a base level above 0 a non-mipmap filter still lays out level 0
// alone; a mipmap filter lays out base .. min(levelCount - 1, max level).
TEST_F(Residency, LayoutRangeFollowsFilterBaseAndMaxLevel) {
    struct Row {
        GLenum filter;
        int32_t base, max;
        std::vector<uint32_t> levels;
    };
    const Row kRows[] = {
        {GL_LINEAR, 2, 1000, {0}},
        {GL_NEAREST_MIPMAP_NEAREST, 2, 1000, {2, 3, 4}},
        {GL_LINEAR_MIPMAP_NEAREST, 1, 2, {1, 2}},
        {GL_LINEAR_MIPMAP_LINEAR, 12, 1000, {}},
    };
    TexObject* t = Texture(1, 16, 5, GL_NEAREST);
    ASSERT_TRUE(Validate());
    for (const Row& row : kRows) {
        t->params.minFilter = row.filter;
        t->params.baseLevel = row.base;
        t->params.maxLevel = row.max;
        g_words.uploads.clear();
        texLayoutResidentLevels(t);
        std::vector<uint32_t> seen;
        for (const Upload& u : g_words.uploads) seen.push_back(u.level);
        EXPECT_EQ(seen, row.levels) << row.filter << " base " << row.base;
        EXPECT_EQ(t->laidOutLevels, int32_t(row.levels.size()));
    }
}

// The heap takes memory back through the owner's eviction procedure: a
// dirty copy's regions widen to whole levels, AGP memory waits for the GPU
// unless the drawable's chip uploads textures by blits, a back end's
// fast-path copy is brought back to the host first; the state drops to 0
// and the mipmaps are due again.
TEST_F(Residency, EvictionWidensRegionsAndLeavesStateZero) {
    struct Row {
        uint32_t pool, state;
        uint8_t blitUploads;
        std::vector<std::string> calls;
    };
    const Row kRows[] = {
        {0, 1, 0, {}},
        {1, 1, 0, {"finish"}},
        {1, 1, 1, {}},
        {0, 4, 0, {}},
        {0, 7, 0, {"prepare"}},
        {1, 7, 0, {"prepare", "finish"}},
        {1, 7, 1, {"prepare"}},
    };
    TexObject* t = Texture(1, 16, 1, GL_NEAREST);
    ASSERT_TRUE(Validate());
    ASSERT_NE(c()->drawable, nullptr);
    for (const Row& row : kRows) {
        g_words.calls.clear();
        c()->drawable->blitTextureUploads = row.blitUploads;
        t->residency->pool = row.pool;
        t->residency->contentState = row.state;
        t->levels[0]->uploadRegion = TexRegion{3, 3, 0, 2, 2, 1};
        t->mipmapsStale = 0;
        texOnEvict(t);
        EXPECT_EQ(g_words.calls, row.calls) << row.pool << " " << row.state << " " << int(row.blitUploads);
        EXPECT_EQ(State(t), 0u);
        EXPECT_EQ(t->mipmapsStale, 1);
        const TexRegion& r = t->levels[0]->uploadRegion;
        const bool widened = r.x == 0 && r.y == 0 && r.width == 16 && r.height == 16;
        EXPECT_EQ(widened, row.state == 4) << row.state;
    }
    t->residency->pool = 0;
    c()->drawable->blitTextureUploads = 0;
}

// Out of memory, make-resident runs the heap's stages in order, each once:
// idle memory of every process, then this process's own, then another's
// last resort; with both pools forbidden all three run and it fails.
TEST_F(Residency, MakeResidentEvictsStageByStage) {
    auto& heap = recordingSharedHeap();
    TexObject* t = Texture(1, 16, 1, GL_NEAREST);
    c()->options.textureLocalAllowed = 0;
    c()->options.textureAgpAllowed = 0;
    EXPECT_FALSE(Validate());
    EXPECT_EQ(HeapCalls(),
              (std::vector<std::string>{"add", "evictIdle", "evictOwnBytes 1024", "evictOther 1024"}));
    EXPECT_EQ(State(t), 0u);

    // Local memory only, all of it held: an idle booking of another
    // process goes first; a pinned one is never touched.
    c()->options.textureLocalAllowed = 1;
    heap.freeBytes[0] = 0;
    SharedHeapEntry* pinned = heap.AddForeign(4096, 0, 1, true);
    SharedHeapEntry* idle = heap.AddForeign(1024, 0, 0, false);
    HeapCalls().clear();
    ASSERT_TRUE(Validate());
    EXPECT_EQ(HeapCalls(), (std::vector<std::string>{"resident 1 1024", "evictIdle", "resident 1 1024"}))
        << "booked once: the texture keeps its entry";
    EXPECT_EQ(idle->block, 0u);
    EXPECT_NE(pinned->block, 0u);
    EXPECT_EQ(State(t), 1u);
}

// A texture of this process that no unit holds gives its memory up to
// another's request; it learns it through its eviction procedure and is
// made resident again at its next validation.
TEST_F(Residency, AnUnboundTextureIsEvictedForAnotherAndComesBack) {
    auto& heap = recordingSharedHeap();
    heap.freeBytes[0] = 1024;
    heap.freeBytes[1] = 0;
    TexObject* a = Texture(1, 16, 1, GL_NEAREST);
    ASSERT_TRUE(Validate());
    TexObject* b = Texture(2, 16, 1, GL_NEAREST);  // unit 0 lets go of a
    EXPECT_EQ(a->residency->pinned, 0u);
    ASSERT_TRUE(Validate());
    EXPECT_EQ(State(b), 1u);
    EXPECT_EQ(State(a), 0u) << "a's procedure ran";
    EXPECT_EQ(a->residency->block, 0u);
    EXPECT_EQ(HeapCalls().back(), "resident 1 1024");
    EXPECT_EQ(heap.Count("evictOwnBytes 1024"), 1u);

    glBindTexture(GL_TEXTURE_2D, 1);  // b unpinned, a back on the unit
    texResolveUnitTexture(c(), 0);
    g_words.uploads.clear();
    ASSERT_TRUE(Validate());
    EXPECT_EQ(State(a), 1u);
    EXPECT_EQ(State(b), 0u);
    ASSERT_EQ(g_words.uploads.size(), 1u);
}

// The bookings follow the objects: deleting a texture removes its entry
// (the heap hands null to its entry procedure); a registered entry has no
// memory and is booked once.
TEST_F(Residency, EntriesFollowTheObjects) {
    TexObject* t = Texture(1, 16, 1, GL_NEAREST);
    ASSERT_TRUE(Validate());
    ASSERT_EQ(recordingSharedHeap().bookings.size(), 1u);
    const GLuint name = 1;
    glDeleteTextures(1, &name);
    EXPECT_TRUE(recordingSharedHeap().bookings.empty());
    EXPECT_EQ(HeapCalls().back(), "remove");

    glBindTexture(GL_TEXTURE_2D, 3);
    TexObject* lent = c()->textures.units[0].bound[kTexTarget2D];
    HeapCalls().clear();
    EXPECT_EQ(texRegisterSharedEntry(c(), lent), 1u);
    EXPECT_EQ(texRegisterSharedEntry(c(), lent), 1u);
    EXPECT_EQ(HeapCalls(), (std::vector<std::string>{"add"}));
    ASSERT_NE(lent->residency, nullptr);
    EXPECT_EQ(lent->residency->block, 0u);
    // Pbuffer memory is never given back by the texture code.
    lent->residency->contentState = kResidencyPbuffer;
    lent->residency->block = 99;
    lent->unload(c(), lent);
    EXPECT_EQ(State(lent), uint32_t(kResidencyPbuffer));
    (void)t;
    lent->residency->block = 0;
    lent->residency->contentState = 0;
}

// Automatic mipmaps: a new base level makes the chain stale; the next
// validation rebuilds it once, through the back end when it can, else in
// software, after which the new levels are sent.
TEST_F(Residency, StaleMipmapsAreRebuiltOnce) {
    TexObject* t = Texture(1, 16, 5, GL_LINEAR_MIPMAP_LINEAR);
    ASSERT_TRUE(Validate());
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    ASSERT_EQ(t->params.generateMipmap, 1);

    g_words.backendBuildsMipmaps = true;
    t->levelChanged(c(), t, 0, 0, 0, 0, 0, 16, 16, 1);
    EXPECT_EQ(t->mipmapsStale, 1);
    EXPECT_EQ(t->facePrepared[0], 1);
    ASSERT_TRUE(Validate());
    EXPECT_EQ(g_words.calls, (std::vector<std::string>{"generateMipmaps 0"}));
    EXPECT_EQ(t->mipmapsStale, 0);
    ASSERT_TRUE(Validate());
    EXPECT_EQ(g_words.calls.size(), 1u) << "once";

    g_words.backendBuildsMipmaps = false;
    g_words.calls.clear();
    g_words.uploads.clear();
    t->levelChanged(c(), t, 0, 0, 0, 0, 0, 16, 16, 1);
    ASSERT_TRUE(Validate());
    EXPECT_EQ(g_words.calls, (std::vector<std::string>{"generateMipmaps 0"}));
    EXPECT_EQ(t->mipmapsStale, 0);
    EXPECT_EQ(State(t), 1u);
    // The dirty base level goes first; the rebuilt chain follows whole.
    ASSERT_GE(g_words.uploads.size(), 5u);
    const size_t from = g_words.uploads.size() - 5;
    for (uint32_t l = 0; l < 5; ++l)
        EXPECT_TRUE(Same(g_words.uploads[from + l], l, 0, 0, 16 >> l, 16 >> l)) << l;
}

// A level change other than the base level leaves the chain alone; a
// back end's fast-path copy of the base level becomes dirty.
TEST_F(Residency, OnlyTheBaseLevelMakesTheChainStale) {
    TexObject* t = Texture(1, 16, 5, GL_LINEAR_MIPMAP_LINEAR);
    ASSERT_TRUE(Validate());
    t->params.generateMipmap = 1;
    t->levelChanged(c(), t, 1, 0, 0, 0, 0, 8, 8, 1);
    EXPECT_EQ(t->mipmapsStale, 0);
    t->residency->contentState = kResidencyAhead;
    t->levelChanged(c(), t, 0, 0, 0, 0, 0, 16, 16, 1);
    EXPECT_EQ(t->mipmapsStale, 1);
    EXPECT_EQ(State(t), uint32_t(kResidencyDirty));
}

// The levels a mipmap filter samples: min(max - base + 1, levelCount).
TEST_F(Residency, ShortLayoutsAreDropped) {
    struct Row {
        GLenum filter;
        int32_t base, max, laidOut;
        bool dropped;
    };
    constexpr Row kRows[] = {
        {GL_LINEAR, 0, 1000, 1, false},       {GL_LINEAR_MIPMAP_LINEAR, 0, 1000, 4, true},
        {GL_LINEAR_MIPMAP_LINEAR, 0, 1000, 5, false}, {GL_LINEAR_MIPMAP_LINEAR, 3, 1000, 2, false},
        {GL_LINEAR_MIPMAP_LINEAR, 0, 1, 2, false},    {GL_LINEAR_MIPMAP_LINEAR, 4, 1, 0, false},
    };
    TexObject* t = Texture(1, 16, 5, GL_NEAREST);
    for (const Row& row : kRows) {
        ASSERT_TRUE(Validate());
        HeapCalls().clear();
        t->params.minFilter = row.filter;
        t->params.baseLevel = row.base;
        t->params.maxLevel = row.max;
        t->laidOutLevels = row.laidOut;
        texDropShortLayout(c(), t);
        EXPECT_EQ(State(t), row.dropped ? 0u : 1u) << row.filter << " " << row.base << " " << row.laidOut;
        t->params.minFilter = GL_NEAREST;
        t->params.baseLevel = 0;
        t->params.maxLevel = 1000;
    }
}

// A context keeping textures in host memory gives its objects the host
// family: loading books nothing in the heap.
TEST_F(Residency, HostMemoryTexturesNeverTouchTheHeap) {
    c()->textures.hostTextures = 1;
    TexObject* t = Texture(5, 16, 1, GL_NEAREST);
    EXPECT_EQ(t->load, &texLoadHostTexture);
    ASSERT_TRUE(Validate());
    EXPECT_EQ(t->hostLoaded, 1);
    EXPECT_EQ(t->unload(c(), t), 1u);
    EXPECT_EQ(t->hostLoaded, 0);
    EXPECT_TRUE(HeapCalls().empty());
    EXPECT_TRUE(g_words.uploads.empty());
    c()->textures.hostTextures = 0;
}

// The validation pass's texture step, per unit with a resolved texture:
// a copy too short for the filter is given up, a dirty copy is sent again,
// a resident one has its unit's words validated, and one without memory
// sends the pass to the full rebuild, which makes it resident.
TEST_F(Residency, ValidationPassTextureStep) {
    c()->backend.validateTextureUnit = &ValidateUnit;
    TexObject* t = Texture(1, 16, 5, GL_NEAREST);
    ASSERT_TRUE(Validate());
    auto pass = [&] {
        g_words.calls.clear();
        g_words.uploads.clear();
        HeapCalls().clear();
        ValidationState& v = c()->validation;
        v.dirtyGroups = v.transformDirty = 0;
        v.dirtyGroups2 = 0x4;
        hwValidateState(c());
    };
    pass();
    EXPECT_EQ(g_words.calls, (std::vector<std::string>{"unit 0"}));
    EXPECT_TRUE(HeapCalls().empty());

    t->levelChanged(c(), t, 0, 0, 1, 1, 0, 2, 2, 1);
    pass();
    EXPECT_EQ(g_words.calls, (std::vector<std::string>{"unit 0"}));
    ASSERT_EQ(g_words.uploads.size(), 1u);
    EXPECT_TRUE(Same(g_words.uploads[0], 0, 1, 1, 2, 2));

    t->params.minFilter = GL_LINEAR_MIPMAP_LINEAR;
    pass();
    ASSERT_FALSE(HeapCalls().empty());
    EXPECT_EQ(HeapCalls().front(), "release") << "one level laid out, five sampled";
    EXPECT_EQ(State(t), 1u) << "the rebuild made it resident again";
    EXPECT_EQ(t->laidOutLevels, 5);
    EXPECT_EQ(g_words.uploads.size(), 5u);
    EXPECT_EQ(c()->hwValidation.texturesValid, 1);
}

// Contexts sharing a heap client share its bookings: the context that made
// them may go while another holds the client, and its textures stay
// resident and usable; the client's last holder drops them. Booked again,
// they come back at the next validation.
TEST_F(Residency, BookingsStayUntilTheClientsLastHolderGoes) {
    TexObject* t = Texture(1, 16, 1, GL_NEAREST);
    ASSERT_TRUE(Validate());
    SharedHeapEntry* const booked = t->residency;
    ASSERT_NE(booked, nullptr);
    auto other = std::make_unique<GLContext>();
    other->ws.allocZeroed = [](size_t size) { return std::calloc(1, size); };
    other->ws.free = [](void* block) { std::free(block); };
    ASSERT_TRUE(icdOpenSharedHeapClient(other.get()));
    texShareHeapRecord(other.get(), c());
    SharedHeapClient* shared = c()->heapClient;
    ASSERT_EQ(shared->refCount.load(), 2);

    icdTextureFreeShared(c());
    EXPECT_EQ(shared->refCount.load(), 1) << "the other context keeps the client";
    EXPECT_EQ(recordingSharedHeap().bookings.size(), 1u);
    EXPECT_EQ(t->residency, booked);
    EXPECT_EQ(State(t), 1u) << "still resident";

    texShareHeapRecord(c(), other.get());
    ASSERT_EQ(c()->heapClient, shared);
    HeapCalls().clear();
    ASSERT_TRUE(Validate());
    EXPECT_EQ(recordingSharedHeap().Count("add"), 0u) << "drawn from the booking it has";
    EXPECT_EQ(State(t), 1u);

    icdTextureFreeShared(other.get());
    EXPECT_EQ(t->residency, booked) << "the second holder leaving drops nothing either";
    icdTextureFreeShared(c());
    EXPECT_TRUE(recordingSharedHeap().bookings.empty()) << "the last holder drops them";
    EXPECT_EQ(t->residency, nullptr);

    ASSERT_TRUE(icdOpenSharedHeapClient(c()));
    HeapCalls().clear();
    ASSERT_TRUE(Validate());
    ASSERT_FALSE(HeapCalls().empty());
    EXPECT_EQ(HeapCalls().front(), "add");
    EXPECT_EQ(State(t), 1u);
}

// The context that booked a shared texture and last made it resident goes
// first: the context that stays takes its bookings, so a suspend release
// reaches them, and an eviction run afterwards never reads the freed context.
TEST_F(Residency, BookingsOfAFreedHolderPassToTheContextThatStays) {
    TexObject* t = Texture(1, 16, 1, GL_NEAREST);
    ASSERT_TRUE(Validate());
    ASSERT_EQ(t->owner, c());
    RenderingContextRecord stays{};
    stays.pfd = record_.pfd;
    ASSERT_TRUE(icdCreateBackendContext(&stays));
    GLContext* survivor = stays.glContext;
    ASSERT_TRUE(icdShareLists(survivor, c()));
    ASSERT_EQ(survivor->heapClient, c()->heapClient);

    c()->procs.loseCurrentProc(c(), false);
    current_ = false;
    platform::SetGlThreadDispatch(nullptr);
    ASSERT_TRUE(icdDestroyBackendContext(&record_));
    ASSERT_NE(t->residency, nullptr) << "the survivor still holds the client";
    ASSERT_EQ(recordingSharedHeap().bookings.size(), 1u);
    EXPECT_EQ(recordingSharedHeap().bookings.front().context, survivor);
    EXPECT_EQ(t->owner, nullptr) << "nothing names the freed context";

    struct Pass {
        const char* name;
        bool (*run)(GLContext* survivor);
    };
    const Pass passes[] = {
        {"suspend release", [](GLContext* s) { texReleaseSharedHeapEntries(s); return true; }},
        {"eviction for another", [](GLContext* s) { return icdSharedHeapEvictOther(&s->heapClient->heap, 1); }},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        SharedHeapEntry& e = recordingSharedHeap().bookings.front().entry;
        e.contentState = kResidencyDirty;
        e.pinned = 0;
        e.block = recordingSharedHeap().nextBlock++;
        e.bytes = 4096;
        EXPECT_TRUE(pass.run(survivor));
        EXPECT_EQ(e.block, 0u) << "the memory went back";
        EXPECT_EQ(State(t), 0u);
        EXPECT_EQ(t->levels[0]->uploadRegion.width, 16u) << "the whole level goes again";
    }
    ASSERT_TRUE(icdDestroyBackendContext(&stays));
    EXPECT_TRUE(recordingSharedHeap().bookings.empty());
}

// A unit samples the object of its highest enabled target (cube map, 3D,
// rectangle, 2D, 1D) when that object is complete; the unit's raster word
// says so, with the level-of-detail bit for a mipmap filter.
TEST_F(Residency, UnitsSampleTheirHighestEnabledCompleteTarget) {
    TexObject* twoD = Texture(1, 16, 1, GL_NEAREST);
    glBindTexture(GL_TEXTURE_1D, 2);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    TexObject* oneD = c()->textures.units[0].bound[kTexTarget1D];
    ASSERT_NE(oneD->allocLevel(c(), oneD, 0, GL_RGBA8, 8, 1, 1, 0, 1), nullptr);
    glEnable(GL_TEXTURE_1D);
    const TextureState& s = c()->textures;
    texResolveUnitTexture(c(), 0);
    EXPECT_EQ(s.current[0], twoD) << "2D above 1D";
    EXPECT_EQ(c()->swr.rasterFlags[0] & 0x6000008u, 0x2000008u);
    glDisable(GL_TEXTURE_2D);
    texResolveUnitTexture(c(), 0);
    EXPECT_EQ(s.current[0], oneD);
    glEnable(GL_TEXTURE_3D);  // the default 3D object has no level
    texResolveUnitTexture(c(), 0);
    EXPECT_EQ(s.current[0], nullptr);
    EXPECT_EQ(s.samples[0], 0);
    EXPECT_EQ(s.stateWords[0][0] & kTexWordInUse, 0u);
    EXPECT_EQ(c()->swr.rasterFlags[0] & 0x8u, 0u);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_1D);
    glEnable(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    texResolveUnitTexture(c(), 0);
    EXPECT_EQ(s.current[0], nullptr) << "one level is no mipmap chain";
    for (int32_t l = 1; l < 5; ++l) Specify(twoD, l, 16 >> l);
    texResolveUnitTexture(c(), 0);
    EXPECT_EQ(s.current[0], twoD);
    EXPECT_EQ(s.stateWords[0][0] & kTexWordInUse, kTexWordInUse);
    EXPECT_EQ(c()->swr.rasterFlags[0] & 0x6000008u, 0x6000008u);
}

// A refused level still gives the copy back (the allocation runs first),
// but changes nothing else: the next make-resident lays out the full chain
// of the level limit, each level once, and nothing past it.
TEST_F(Residency, ARefusedLevelLeavesTheFullChainToUploadOnce) {
    recordingSharedHeap().Start(32u << 20, 0);
    const int32_t levels = int32_t(c()->limits.maxTextureLevels);
    ASSERT_EQ(levels, 12);
    TexObject* t = Texture(1, 2048, levels, GL_LINEAR_MIPMAP_LINEAR);
    ASSERT_TRUE(Validate());
    EXPECT_EQ(g_words.uploads.size(), 12u);
    g_words.uploads.clear();
    EXPECT_EQ(t->allocLevel(c(), t, 11, GL_RGBA8, 2048, 2048, 1, 0, 2), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(t->levelCount, 12);
    EXPECT_EQ(State(t), 0u);
    ASSERT_TRUE(Validate());
    ASSERT_EQ(g_words.uploads.size(), 12u);
    for (uint32_t l = 0; l < 12; ++l) EXPECT_TRUE(Same(g_words.uploads[l], l, 0, 0, 2048 >> l, 2048 >> l)) << l;
}

// Units above 0 are selected through glActiveTextureARB as an application
// gets it from wglGetProcAddress: a texture bound and enabled on unit 3 and
// drawn with is made resident by the draw's validation, its level uploaded
// whole.
TEST_F(Residency, ATextureOnAHigherUnitBecomesResidentWhenDrawnWith) {
    using ActiveTexture = void (*)(GLenum);
    auto activeTexture = reinterpret_cast<ActiveTexture>(icdLookupProc("glActiveTextureARB"));
    ASSERT_NE(activeTexture, nullptr);
    activeTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, 7);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glEnable(GL_TEXTURE_2D);
    activeTexture(GL_TEXTURE0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    TexObject* t = c()->textures.units[3].bound[kTexTarget2D];
    ASSERT_EQ(t->name, 7u);
    ASSERT_EQ(State(t), 0u);

    // As the fixture's textures: the unit's texture resolved before the draw.
    texResolveUnitTexture(c(), 3);
    ASSERT_EQ(c()->textures.current[3], t);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(0, 1);
    glEnd();
    EXPECT_EQ(State(t), 1u) << "the draw made unit 3's texture resident";
    ASSERT_EQ(g_words.uploads.size(), 1u);
    EXPECT_TRUE(Same(g_words.uploads[0], 0, 0, 0, 16, 16));
    EXPECT_EQ(t->residency->pinned, 1u);
    EXPECT_EQ(c()->hwValidation.texturesValid, 1);
}

// A make-current on a device without AGP texturing takes the second pool
// away from the context's textures (and, with the other AGP capability
// missing, from its video-memory and object-buffer allocations): with
// local memory held, the texture is drawn in software rather than put into
// AGP memory.
TEST_F(Residency, NoAgpTexturingKeepsTexturesOutOfAgpMemory) {
    struct Row {
        uint8_t capA, capB;
        int32_t texture, videoMem, buffer;
    };
    constexpr Row kRows[] = {
        {1, 1, 1, 1, 1},
        {0, 1, 1, 0, 0},
        {1, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
    };
    ASSERT_NE(c()->drawable, nullptr);
    AdapterDescription& adapter = c()->drawable->adapter;
    const AdapterDescription saved = adapter;
    ContextOptions& o = c()->options;
    for (const Row& row : kRows) {
        o.textureAgpAllowed = o.videoMemAgpAllowed = o.bufferAgpAllowed = 1;
        adapter.extraCapA = row.capA;
        adapter.extraCapB = row.capB;
        c()->procs.loseCurrentProc(c(), false);
        ASSERT_TRUE(c()->procs.makeCurrentProc(c()));
        EXPECT_EQ(o.textureAgpAllowed, row.texture) << int(row.capA) << int(row.capB);
        EXPECT_EQ(o.videoMemAgpAllowed, row.videoMem) << int(row.capA) << int(row.capB);
        EXPECT_EQ(o.bufferAgpAllowed, row.buffer) << int(row.capA) << int(row.capB);
    }
    platform::SetGlThreadDispatch(c()->currentDispatch);
    // Each make-current described the drawable's own (storage-less)
    // surfaces again: the chip's colour buffers as the set-up gave them.
    c()->hwValidation.buffers.front = c()->hwValidation.buffers.back = HwSurface{surface_, 64};
    hwPickBufferProcs(c());

    recordingSharedHeap().freeBytes[0] = 0;
    TexObject* t = Texture(1, 16, 1, GL_NEAREST);
    HeapCalls().clear();
    EXPECT_FALSE(Validate());
    EXPECT_EQ(State(t), 0u);
    for (const std::string& call : HeapCalls()) EXPECT_NE(call.rfind("resident 2", 0), 0u) << call;
    adapter = saved;
}
