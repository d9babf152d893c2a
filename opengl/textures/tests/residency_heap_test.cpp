// Residency over the driver's own shared heap (no scripted pools): a seeded
// run of binds, images, sub-images, deletions and draws checked after every
// step against a model of what each object holds, and against the heap's
// used list and the display driver's live video-memory blocks. Refused
// allocations make the heap evict other objects' copies on its own terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "include/kvl_escape.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/texture_residency.h"
#include "opengl/shell/video_memory.h"
#include "opengl/tests/recording_textures.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/texture_objects.h"
#include "platform/core/win32.h"

namespace {

struct Upload {
    int32_t x, y, width, height;
    uint32_t gpu;
};
std::vector<Upload> g_uploads;

bool RecordUpload(GLContext*, TexObject*, TexLevel* record, uint32_t, int32_t x, int32_t y, int32_t width,
                  int32_t height) {
    g_uploads.push_back(Upload{x, y, width, height, record->residentGpuAddress});
    return true;
}
uint32_t LevelZeroBytes(GLContext* c, TexObject* t) {
    const TexLevel* r = texLevelOf(c, t, 0);
    return r ? uint32_t(r->width * r->height * 4) : 0;
}
void NoMinimum(TexObject*, TexLevel*, uint32_t* w, uint32_t* h) { *w = *h = 1; }

// What the model expects of one name.
struct Model {
    int32_t size = 0;      // level 0's width and height, 0 before an image
    bool resident = false;
    int32_t box[4] = {};   // x0, y0, x1, y1 still to send; empty when x1 == 0
};

class ResidencyOnTheHeap : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        g_uploads.clear();
        ASSERT_TRUE(Start());
        BackendProcs& b = c()->backend;
        b.uploadTextureImage = &RecordUpload;
        b.computeTextureLevelOffset = &LevelZeroBytes;
        b.computeTexturePitch = &NoMinimum;
        c()->options.textureLocalAllowed = 1;
        c()->options.textureAgpAllowed = 1;
        c()->imageProcs.convertImageProc = &recordingConvertImage;
        HwBufferSelection& buffers = c()->hwValidation.buffers;
        buffers.front = buffers.back = HwSurface{surface_, 64};
        hwPickBufferProcs(c());
        ASSERT_NE(c()->heapClient, nullptr);
        baseBlocks_ = fake().liveBlocks();
    }
    void TearDown() override {
        pixConvertLog().clear();
        GlEntryTest::TearDown();
    }
    SharedHeap& Heap() { return c()->heapClient->heap; }
    std::set<const SharedHeapEntry*> UsedList() {
        std::set<const SharedHeapEntry*> entries;
        int32_t at = reinterpret_cast<SharedHeapHead*>(Heap().view)->usedHead;
        while (at != kSharedHeapNone && entries.size() < 10000) {
            const auto* e = reinterpret_cast<const SharedHeapEntry*>(Heap().view + at);
            entries.insert(e);
            at = e->next;
        }
        return entries;
    }
    // The object a name stands for, as its bind found it; null once deleted.
    TexObject* Object(GLuint name) {
        const auto at = objects_.find(name);
        return at == objects_.end() ? nullptr : at->second;
    }
    std::map<GLuint, TexObject*> objects_;
    uint8_t surface_[64] = {};
    size_t baseBlocks_ = 0;
};

}  // namespace

TEST_F(ResidencyOnTheHeap, SeededRunAgreesWithTheModelAndTheHeap) {
    constexpr GLuint kNames = 12;
    std::map<GLuint, Model> model;
    std::mt19937 random(1601);
    GLuint bound = 0;
    bool evictionsPossible = false;
    int refused = 0, evicted = 0, uploads = 0;
    std::vector<uint8_t> texels(64 * 64 * 4, 0x33);

    auto draw = [&](int step) {
        glEnable(GL_TEXTURE_2D);
        texResolveUnitTexture(c(), 0);
        g_uploads.clear();
        Model* m = bound && model.count(bound) && model[bound].size ? &model[bound] : nullptr;
        TexObject* t = bound ? Object(bound) : nullptr;
        // Both pools refuse the object's next allocation once: the heap
        // evicts what is idle and tries again.
        const bool needsMemory = m && (!t->residency || !t->residency->block);
        const bool injected = random() % 4 == 0 && needsMemory;
        if (injected) fake().answerNext(kQsMemAllocBlock, {kQsMemNoFreeSurface, kQsMemNoAgpSurface});
        if (m && !evictionsPossible) {
            EXPECT_EQ(texResidencyState(t) != 0, m->resident) << step;
        }
        const bool wasResident = t && texResidencyState(t) != 0;
        const bool usable = texValidateBoundTextures(c());
        glDisable(GL_TEXTURE_2D);
        if (injected) evictionsPossible = true;
        if (!m) return;
        if (injected && !usable) {
            // Nothing idle to take back: the texture is drawn in software.
            EXPECT_EQ(texResidencyState(t), kResidencyNone) << step;
            EXPECT_TRUE(g_uploads.empty()) << step;
            ++refused;
            return;
        }
        ASSERT_TRUE(usable) << step;
        EXPECT_EQ(texResidencyState(t), kResidencyResident) << step;
        EXPECT_EQ(t->residency->pinned, 1u) << step;
        if (!wasResident) {
            ASSERT_EQ(g_uploads.size(), 1u) << step;
            EXPECT_EQ(g_uploads[0].x, 0);
            EXPECT_EQ(g_uploads[0].width, m->size) << step;
            EXPECT_EQ(g_uploads[0].gpu, t->residency->placement[1]) << step;
        } else if (m->box[2]) {
            ASSERT_EQ(g_uploads.size(), 1u) << step;
            const Upload& u = g_uploads[0];
            EXPECT_EQ((std::vector<int32_t>{u.x, u.y, u.x + u.width, u.y + u.height}),
                      (std::vector<int32_t>{m->box[0], m->box[1], m->box[2], m->box[3]}))
                << step;
        } else {
            EXPECT_TRUE(g_uploads.empty()) << step;
        }
        uploads += int(g_uploads.size());
        m->resident = true;
        m->box[2] = 0;
    };

    for (int step = 0; step < 600; ++step) {
        const GLuint name = 1 + random() % kNames;
        const uint32_t op = random() % 6;
        switch (op) {
        case 0:
        case 1:
            glBindTexture(GL_TEXTURE_2D, name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            bound = name;
            model[name];
            objects_[name] = c()->textures.units[0].bound[kTexTarget2D];
            break;
        case 2:
            if (bound) {
                const int32_t size = 4 << (random() % 5);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                model[bound] = Model{size, false, {}};
            }
            break;
        case 3:
            if (bound && model[bound].size) {
                Model& m = model[bound];
                const int32_t x = int32_t(random() % uint32_t(m.size)), y = int32_t(random() % uint32_t(m.size));
                const int32_t w = 1 + int32_t(random() % uint32_t(m.size - x)), h = 1 + int32_t(random() % uint32_t(m.size - y));
                glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
                if (m.resident) {
                    if (!m.box[2]) {
                        m.box[0] = x, m.box[1] = y, m.box[2] = x + w, m.box[3] = y + h;
                    } else {
                        m.box[0] = std::min(m.box[0], x), m.box[1] = std::min(m.box[1], y);
                        m.box[2] = std::max(m.box[2], x + w), m.box[3] = std::max(m.box[3], y + h);
                    }
                }
            }
            break;
        case 4:
            glDeleteTextures(1, &name);
            model.erase(name);
            objects_.erase(name);
            if (bound == name) bound = 0;
            break;
        default:
            draw(step);
            break;
        }
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << step;
        if (evictionsPossible) {
            // The heap took copies back on its own: the model learns which.
            for (auto& [n, m] : model)
                if (TexObject* t = Object(n); t && m.resident && texResidencyState(t) == 0) {
                    m.resident = false, m.box[2] = 0;
                    ++evicted;
                }
            evictionsPossible = false;
        }

        // Every booking is a live object's and every live object's booking is
        // on the heap's list; the display driver holds a block for each
        // booking that holds memory, and no other.
        std::set<const SharedHeapEntry*> expected;
        size_t holding = 0;
        for (const auto& [n, m] : model) {
            TexObject* t = Object(n);
            if (!t) continue;
            if (t->residency) {
                expected.insert(t->residency);
                EXPECT_EQ(icdSharedHeapEntryArg(&Heap(), t->residency), t) << step;
                // A copy given back while a unit still holds the object keeps
                // its memory (pinned) until the next load lays it out again.
                if (texResidencyState(t) != 0) {
                    EXPECT_NE(t->residency->block, 0u) << step;
                }
                holding += t->residency->block != 0;
            }
            EXPECT_EQ(texResidencyState(t) != 0, m.resident) << step << " name " << n;
        }
        ASSERT_EQ(UsedList(), expected) << step;
        ASSERT_EQ(fake().liveBlocks(), baseBlocks_ + holding) << step;
    }

    // The seed reaches every outcome: uploads, refusals, evictions.
    EXPECT_GT(uploads, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(evicted, 0);

    // Deleting everything leaves the heap as it was.
    for (GLuint n = 1; n <= kNames; ++n) glDeleteTextures(1, &n);
    EXPECT_TRUE(UsedList().empty());
    EXPECT_EQ(fake().liveBlocks(), baseBlocks_);
}

namespace {

// Another thread holds the shared heap's cross-process lock while the
// context is made, so the context's open of the heap waits out its time and
// fails.
struct LockHolder {
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};
DWORD HoldTheHeapLock(LPVOID arg) {
    auto* h = static_cast<LockHolder*>(arg);
    HANDLE lock = CreateMutexA(nullptr, FALSE, "KVLSHM_Lock");
    WaitForSingleObject(lock, INFINITE);
    SetEvent(h->held);
    WaitForSingleObject(h->done, INFINITE);
    ReleaseMutex(lock);
    CloseHandle(lock);
    return 0;
}

class ResidencyWithoutTheHeap : public ResidencyOnTheHeap {
protected:
    void SetUp() override {
        holder_ = CreateThread(nullptr, 0, &HoldTheHeapLock, &lock_, 0, nullptr);
        ASSERT_NE(holder_, HANDLE{});
        ASSERT_EQ(WaitForSingleObject(lock_.held, 10000), WAIT_OBJECT_0);
        ResidencyOnTheHeap::SetUp();
    }
    void TearDown() override {
        ResidencyOnTheHeap::TearDown();
        SetEvent(lock_.done);
        WaitForSingleObject(holder_, INFINITE);
        for (HANDLE h : {holder_, lock_.held, lock_.done}) CloseHandle(h);
    }
    LockHolder lock_;
    HANDLE holder_ = 0;
};

}  // namespace

// The context is made all the same; its textures are drawn in software and
// its vertex memory finds no superblock, with nothing booked or allocated.
TEST_F(ResidencyWithoutTheHeap, ContextWorksWithoutSharedResidency) {
    ASSERT_EQ(Heap().view, nullptr);
    GLuint name = 1;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glEnable(GL_TEXTURE_2D);
    texResolveUnitTexture(c(), 0);
    TexObject* t = c()->textures.units[0].bound[kTexTarget2D];
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(texValidateBoundTextures(c()));
    EXPECT_EQ(texResidencyState(t), kResidencyNone);
    EXPECT_EQ(t->residency, nullptr);
    EXPECT_TRUE(g_uploads.empty());
    c()->options.videoMemLocalAllowed = c()->options.videoMemAgpAllowed = 1;
    VideoAllocation vertices{};
    EXPECT_FALSE(icdAllocVideoMemory(c(), &vertices, 4096, 3));
    EXPECT_EQ(fake().liveBlocks(), baseBlocks_);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &name);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
