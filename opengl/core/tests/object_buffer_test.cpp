// Object buffers, timestamps and the 3D-texture mapping through the
// pointers wglGetProcAddress hands out, against the fake display driver:
// page rounding, placement by a quarter of the board's memory with the one
// AGP retry, the update bounds in 64 bits, the map's wait, loss and restore
// of local blocks, and timestamp handles that are checked, never followed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/names.h"
#include "opengl/core/object_buffer.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/proc_address.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

using NewBufferFn = GLuint (*)(GLsizei, const GLvoid*, GLenum);
using IsBufferFn = GLboolean (*)(GLuint);
using UpdateFn = void (*)(GLuint, GLuint, GLsizei, const GLvoid*, GLenum);
using GetfvFn = void (*)(GLuint, GLenum, GLfloat*);
using GetivFn = void (*)(GLuint, GLenum, GLint*);
using NameFn = void (*)(GLuint);
using MapFn = GLvoid* (*)(GLuint);
using MapTexFn = void (*)(GLint, GLvoid**);
using NewStampFn = void (*)(GLuint*);

// Nothing here ties F to the entry's real signature, so the caller must name the matching pointer
// type. The result may be null, which is why StartOn, StartStamps and the tests check each pointer
// before calling through it.
template <typename F>
F Proc(const char* name) {
    return reinterpret_cast<F>(icdLookupProc(name));
}

constexpr uint32_t kMB = 1u << 20;

// What the back end's buffer-update word was handed.
struct UpdateCall {
    // The data pointer is stored, not the bytes behind it, so a test can compare it with the
    // address it passed in but must not read it after the source is gone.
    uint32_t buffer, offset, size;
    const void* data;
};
// The hooks put into the context are lambdas without captures, so they can't reach a test's locals
// and report through these globals instead. SetUp empties both, which keeps one test's records out
// of the next.
std::vector<UpdateCall> g_updates;
uint32_t g_finishes = 0;

// Fixture that looks up the buffer entries once a context is running and lets a test compare what
// the entry points answer with the context's own counters and the fake driver's blocks. StartOn
// must succeed before any of the function pointers or helpers are used.
class ObjectBuffers : public GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        g_updates.clear();
        g_finishes = 0;
    }
    // A board of `memory` bytes: buffers may hold a quarter of it.
    bool StartOn(uint32_t memory) {
        // The memory size has to be in place before Start, because the placement limits tested
        // below are a quarter of it.
        fake().videoMemory = memory;
        if (!Start()) return false;
        newBuffer = Proc<NewBufferFn>("glNewObjectBufferKVL");
        isBuffer = Proc<IsBufferFn>("glIsObjectBufferKVL");
        update = Proc<UpdateFn>("glUpdateObjectBufferKVL");
        getfv = Proc<GetfvFn>("glGetObjectBufferfvKVL");
        getiv = Proc<GetivFn>("glGetObjectBufferivKVL");
        freeBuffer = Proc<NameFn>("glFreeObjectBufferKVL");
        deleteBuffer = Proc<NameFn>("glDeleteObjectBufferKVL");
        map = Proc<MapFn>("glMapObjectBufferKVL");
        unmap = Proc<NameFn>("glUnmapObjectBufferKVL");
        // Both pools are open by default. A test that needs one kind of placement clears the other
        // option after StartOn, and the change counts for the buffers created from then on.
        c()->options.bufferLocalAllowed = 1;
        c()->options.bufferAgpAllowed = 1;
        return newBuffer && isBuffer && update && getfv && getiv && freeBuffer && deleteBuffer && map && unmap;
    }
    ObjectBuffer* Record(GLuint name) {
        // The lock is paired with an unref at once, so peeking at a record leaves no reference
        // behind that would keep a deleted buffer alive. The pointer is therefore only good while
        // the name still exists. The cast relies on the NamedObject part standing first in
        // ObjectBuffer.
        NamedObject* r = gcNamesLockObject(c()->bufferNameSpace, name);
        if (r) gcObjectBufferUnref(c(), r);
        return reinterpret_cast<ObjectBuffer*>(r);
    }
    // The pool bits of the block request the fake granted for the buffer: 1 local, 2 AGP.
    uint32_t RequestedPool(GLuint name) {
        // An unknown name or a block the fake doesn't hold gives 0, which matches neither pool, so
        // a failed lookup can't pass for a placement.
        const ObjectBuffer* b = Record(name);
        const auto* block = b ? fake().block(b->block.blockId) : nullptr;
        return block ? block->request.flags & 0x3 : 0;
    }

    NewBufferFn newBuffer = nullptr;
    IsBufferFn isBuffer = nullptr;
    UpdateFn update = nullptr;
    GetfvFn getfv = nullptr;
    GetivFn getiv = nullptr;
    NameFn freeBuffer = nullptr, deleteBuffer = nullptr, unmap = nullptr;
    MapFn map = nullptr;
};

}  // namespace

TEST_F(ObjectBuffers, NewBufferIsWholePagesHoldingTheData) {
    ASSERT_TRUE(StartOn(128 * kMB));
    uint8_t data[100];
    // Neighbouring bytes differ, so a copy that is shifted or filled with one value fails the
    // memcmp below.
    for (int i = 0; i < 100; ++i) data[i] = uint8_t(i * 7 + 1);
    const GLuint name = newBuffer(100, data, GL_STATIC_KVL);
    ASSERT_NE(name, 0u);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_TRUE(isBuffer(name));
    GLint size = 0, usage = 0;
    GLfloat sizeF = 0;
    getiv(name, GL_OBJECT_BUFFER_SIZE_KVL, &size);
    getfv(name, GL_OBJECT_BUFFER_SIZE_KVL, &sizeF);
    getiv(name, GL_OBJECT_BUFFER_USAGE_KVL, &usage);
    // 100 bytes round up to one page of 4096, and the integer and float queries must both report
    // that size rather than the 100 asked for.
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(sizeF, 4096.0f);
    EXPECT_EQ(usage, GLint(GL_STATIC_KVL));
    // The local share is charged with the rounded size, so even a tiny buffer costs a whole page
    // of the quota.
    EXPECT_EQ(c()->bufferLocalBytes, 4096u);
    EXPECT_EQ(RequestedPool(name), 1u);
    const auto* mapped = static_cast<const uint8_t*>(map(name));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, data, 100), 0);
    unmap(name);

    // A buffer of exactly one page stays one page; one byte more takes two.
    const GLuint page = newBuffer(4096, nullptr, GL_DYNAMIC_KVL);
    // 4097 bytes need a second page, giving 2 * 4096 = 8192, while 4096 above must not be rounded
    // up any further.
    const GLuint more = newBuffer(4097, nullptr, GL_DYNAMIC_KVL);
    getiv(page, GL_OBJECT_BUFFER_SIZE_KVL, &size);
    EXPECT_EQ(size, 4096);
    getiv(more, GL_OBJECT_BUFFER_SIZE_KVL, &size);
    EXPECT_EQ(size, 8192);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(ObjectBuffers, RefusedCallsAnswerTheirErrors) {
    ASSERT_TRUE(StartOn(128 * kMB));
    const GLuint name = newBuffer(100, nullptr, GL_STATIC_KVL);
    ASSERT_NE(name, 0u);
    // Counted after the one good buffer exists, so any difference at the end comes from the
    // refused calls.
    const uint32_t blocks = uint32_t(fake().liveBlocks());
    // No size or usage query answers -7, so finding it unchanged after the rows proves that the
    // refused queries left the output alone.
    GLint value = -7;
    struct Row {
        const char* what;
        std::function<void()> call;
        GLenum error;
    };
    // Only one buffer has been created, so name + 1 serves as a name that was never handed out.
    // The last row differs from the others: asking whether 0 is a buffer is a valid question with
    // the answer false, and raises no error.
    const Row rows[] = {
        {"usage 0x8762", [&] { EXPECT_EQ(newBuffer(100, nullptr, GL_PRESERVE_KVL), 0u); }, GL_INVALID_ENUM},
        {"negative size", [&] { EXPECT_EQ(newBuffer(-1, nullptr, GL_STATIC_KVL), 0u); }, GL_INVALID_VALUE},
        {"query of name 0", [&] { getiv(0, GL_OBJECT_BUFFER_SIZE_KVL, &value); }, GL_INVALID_VALUE},
        {"query of an unknown name", [&] { getiv(name + 1, GL_OBJECT_BUFFER_SIZE_KVL, &value); }, GL_INVALID_VALUE},
        {"query of another pname", [&] { getiv(name, GL_ARRAY_OBJECT_BUFFER_KVL, &value); }, GL_INVALID_ENUM},
        {"delete of an unknown name", [&] { deleteBuffer(name + 1); }, GL_INVALID_VALUE},
        {"map of name 0", [&] { EXPECT_EQ(map(0), nullptr); }, GL_INVALID_VALUE},
        {"unmap of an unknown name", [&] { unmap(name + 1); }, GL_INVALID_VALUE},
        {"is of name 0", [&] { EXPECT_FALSE(isBuffer(0)); }, GL_NO_ERROR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.call();
        // Reading the error also clears it, so each row starts with a clean state and a stray
        // error can't be blamed on the row after it.
        EXPECT_EQ(glGetError(), row.error);
    }
    EXPECT_EQ(value, -7) << "a refused query writes nothing";
    EXPECT_EQ(fake().liveBlocks(), blocks) << "a refused create holds no block";
    EXPECT_TRUE(isBuffer(name));
}

TEST_F(ObjectBuffers, EveryBufferEntryAndTheTextureMapRefuseInsideBeginEnd) {
    ASSERT_TRUE(StartOn(128 * kMB));
    const GLuint name = newBuffer(100, nullptr, GL_STATIC_KVL);
    ASSERT_NE(name, 0u);
    auto mapTexture = Proc<MapTexFn>("glMapTexture3DKVL");
    ASSERT_NE(mapTexture, nullptr);
    GLint value = -7;
    GLvoid* texels = &value;
    const uint32_t blocks = uint32_t(fake().liveBlocks());
    const std::function<void()> calls[] = {
        [&] { EXPECT_EQ(newBuffer(100, nullptr, GL_STATIC_KVL), 0u); },
        [&] { EXPECT_FALSE(isBuffer(name)); },
        [&] { update(name, 0, 4, &value, GL_PRESERVE_KVL); },
        [&] { getiv(name, GL_OBJECT_BUFFER_SIZE_KVL, &value); },
        [&] { deleteBuffer(name); },
        [&] { EXPECT_EQ(map(name), nullptr); },
        [&] { unmap(name); },
        [&] { mapTexture(0, &texels); },
    };
    // The hook replaces the real update, so one that slipped past the Begin/End check would show
    // up in g_updates.
    c()->backend.updateObjectBuffer = [](GLContext*, uint32_t b, uint32_t o, uint32_t s, const void* d) {
        g_updates.push_back({b, o, s, d});
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        Begin();
        calls[i]();
        // The pair is closed before the error is read, because glGetError is itself an invalid
        // operation between glBegin and glEnd.
        End();
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    }
    EXPECT_EQ(value, -7);
    EXPECT_TRUE(g_updates.empty());
    EXPECT_EQ(fake().liveBlocks(), blocks);
    // The delete in the list was refused too, so the name must still be alive here, and the
    // refused map must not have been counted as a mapping.
    EXPECT_TRUE(isBuffer(name));
    EXPECT_EQ(c()->mappedBufferCount, 0u);
}

// A 64 MB board: local memory until the context holds 16 MB, then AGP for
// buffers of at most 16 MB each.
TEST_F(ObjectBuffers, PlacementByAQuarterOfTheBoard) {
    ASSERT_TRUE(StartOn(64 * kMB));
    GLuint local[4];
    for (GLuint& n : local) {
        // 4 MB less 100 bytes still rounds up to 1024 full pages, so each buffer is charged
        // exactly 4 MB and four of them fill the 16 MB share to the byte.
        n = newBuffer(GLsizei(4 * kMB - 100), nullptr, GL_STATIC_KVL);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(RequestedPool(n), 1u);
    }
    EXPECT_EQ(c()->bufferLocalBytes, 16 * kMB);
    // Local memory is full, so this one goes to AGP. At exactly 16 MB it also shows that the AGP
    // limit is inclusive; the next request is one byte larger and fails.
    const GLuint agp = newBuffer(GLsizei(16 * kMB), nullptr, GL_STATIC_KVL);
    ASSERT_NE(agp, 0u);
    EXPECT_EQ(RequestedPool(agp), 2u);
    EXPECT_EQ(c()->bufferLocalBytes, 16 * kMB);
    EXPECT_EQ(newBuffer(GLsizei(16 * kMB + 1), nullptr, GL_STATIC_KVL), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));

    // Deleting a local buffer gives its room back; an AGP one gives none.
    deleteBuffer(agp);
    EXPECT_EQ(c()->bufferLocalBytes, 16 * kMB);
    deleteBuffer(local[0]);
    EXPECT_EQ(c()->bufferLocalBytes, 12 * kMB);
    // 12 MB are held and 4 MB are asked for, which lands exactly on 16 MB, so the local limit is
    // inclusive as well.
    const GLuint again = newBuffer(GLsizei(4 * kMB), nullptr, GL_STATIC_KVL);
    EXPECT_EQ(RequestedPool(again), 1u);

    // Without AGP placement the full local share refuses at once.
    c()->options.bufferAgpAllowed = 0;
    // The buffer above filled the local share again, so even a single page has nowhere to go once
    // AGP is closed.
    EXPECT_EQ(newBuffer(4096, nullptr, GL_STATIC_KVL), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(ObjectBuffers, RefusedLocalBlockIsTriedOnceInAgp) {
    ASSERT_TRUE(StartOn(128 * kMB));
    // The board has no local block to give.
    auto refuseLocal = [](const hlxtest::EscapeCall& call, void*, int) -> std::optional<int> {
        const auto request = call.inputAs<rqm::RqmAllocRequest>(16);
        // Only requests whose pool bits say local are failed. An empty optional leaves the call to
        // the fake's normal handling, so the second attempt, in AGP, can succeed.
        if ((request.flags & 0x3) == 1) return int(kQsMemFailed ^ 0x7FFFFFFF);
        return std::nullopt;
    };
    fake().setOverride(kQsMemAllocBlock, refuseLocal);
    // Starting the context may allocate blocks too, so the test counts the difference and not the
    // total.
    const size_t before = fake().count(kQsMemAllocBlock);
    const GLuint name = newBuffer(100, nullptr, GL_STATIC_KVL);
    ASSERT_NE(name, 0u);
    // One refused local request plus one AGP request. A quarter of 128 MB is 32 MB, so it's the
    // driver's refusal and not the quota that sends this small buffer to AGP.
    EXPECT_EQ(fake().count(kQsMemAllocBlock) - before, 2u);
    EXPECT_EQ(RequestedPool(name), 2u);
    EXPECT_EQ(c()->bufferLocalBytes, 0u) << "an AGP buffer takes no local share";

    // No AGP placement: the refusal is the answer.
    c()->options.bufferAgpAllowed = 0;
    const size_t tried = fake().count(kQsMemAllocBlock);
    EXPECT_EQ(newBuffer(100, nullptr, GL_STATIC_KVL), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(fake().count(kQsMemAllocBlock) - tried, 1u);
}

TEST_F(ObjectBuffers, UpdateIsBoundedByTheRoundedSizeIn64Bits) {
    ASSERT_TRUE(StartOn(128 * kMB));
    c()->backend.updateObjectBuffer = [](GLContext*, uint32_t b, uint32_t o, uint32_t s, const void* d) {
        g_updates.push_back({b, o, s, d});
    };
    const GLuint name = newBuffer(100, nullptr, GL_STATIC_KVL);
    ASSERT_NE(name, 0u);
    static const uint8_t bytes[0x2000] = {};
    struct Row {
        GLuint buffer, offset;
        GLsizei size;
        GLenum preserve, error;
        bool passed;
    };
    // The limit is the rounded 4096, not 100: 4000 + 96 = 4096 passes and 4000 + 97 = 4097 fails.
    // 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 bits and look valid; in 64 bits it is
    // 0x100001000 and is refused. The rows with size 0 or buffer 0 carry a bad preserve value yet
    // expect no error, so those two cases return before that value is looked at.
    const Row rows[] = {
        {name, 4000, 96, GL_PRESERVE_KVL, GL_NO_ERROR, true},
        {name, 0, 4096, GL_DISCARD_KVL, GL_NO_ERROR, true},
        {name, 4000, 97, GL_PRESERVE_KVL, GL_INVALID_VALUE, false},
        {name, 0xFFFFF000u, 0x2000, GL_PRESERVE_KVL, GL_INVALID_VALUE, false},
        {name, 0, -1, GL_PRESERVE_KVL, GL_INVALID_VALUE, false},
        {name, 0, 4, 0x8764, GL_INVALID_ENUM, false},
        {name, 0, 0, 0x8764, GL_NO_ERROR, false},
        {0, 0, 4, 0x8764, GL_NO_ERROR, false},
        {name + 1, 0, 4, GL_PRESERVE_KVL, GL_INVALID_VALUE, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "offset " << row.offset << " size " << row.size);
        g_updates.clear();
        update(row.buffer, row.offset, row.size, bytes, row.preserve);
        EXPECT_EQ(glGetError(), row.error);
        // This has to be an ASSERT, because the lines below read g_updates[0], which doesn't exist
        // if the call never reached the back end.
        ASSERT_EQ(g_updates.size(), row.passed ? 1u : 0u);
        if (!row.passed) continue;
        EXPECT_EQ(g_updates[0].buffer, name);
        EXPECT_EQ(g_updates[0].offset, row.offset);
        EXPECT_EQ(g_updates[0].size, uint32_t(row.size));
        EXPECT_EQ(g_updates[0].data, bytes);
    }
}

TEST_F(ObjectBuffers, CopyInWritesTheBlockAfterAFinishBelowGenerationFour) {
    ASSERT_TRUE(StartOn(128 * kMB));
    const GLuint name = newBuffer(100, nullptr, GL_STATIC_KVL);
    ASSERT_NE(name, 0u);
    // Counting the finishes shows whether the copy waited for the hardware before writing to the
    // block.
    c()->finishProc = [](GLContext*) { ++g_finishes; };
    const uint8_t bytes[4] = {1, 2, 3, 4};
    for (int32_t generation : {1, 3, 4}) {
        SCOPED_TRACE(generation);
        g_finishes = 0;
        c()->drawable->adapter.generation = generation;
        // Offset 4092 plus 4 bytes ends exactly at the page's end, past the 100 bytes asked for
        // but inside the rounded size. Byte 4091 is checked below to show that the copy didn't
        // start early.
        gcObjectBufferCopyIn(c(), name, 4092, 4, bytes);
        EXPECT_EQ(g_finishes, generation == 4 ? 0u : 1u);
        const auto* block = static_cast<const uint8_t*>(Record(name)->block.cpuAddress);
        EXPECT_EQ(std::memcmp(block + 4092, bytes, 4), 0);
        EXPECT_EQ(block[4091], 0);
    }
}

TEST_F(ObjectBuffers, MapWaitsForTheBuffersLastUseOnly) {
    ASSERT_TRUE(StartOn(128 * kMB));
    const GLuint name = newBuffer(100, nullptr, GL_STATIC_KVL);
    ASSERT_NE(name, 0u);
    ObjectBuffer* b = Record(name);
    // The two words are the low and high halves of one stamp, 0x500001234, set by hand as if a
    // batch had used the buffer. With the completed stamp at 0 it hasn't passed, so the map has to
    // wait.
    b->lastUseStamp[0] = 0x1234;
    b->lastUseStamp[1] = 0x5;
    fake().completedStamp = 0;
    // Waiting for the buffer's own stamp must not disturb the context's record of its last submit,
    // so both halves are kept for comparison.
    const uint32_t keptLow = c()->cb.lastSubmitStampLow, keptHigh = c()->cb.lastSubmitStampHigh;
    fake().clear();
    void* first = map(name);
    ASSERT_NE(first, nullptr);
    std::vector<hlxtest::EscapeCall> waits;
    for (const auto& call : fake().calls())
        if (call.function == kQsWaitTimestamp1) waits.push_back(call);
    ASSERT_FALSE(waits.empty());
    // The request: its header, then the context, the flags and the stamp's two words.
    const size_t words = waits[0].input.size() / 4;
    EXPECT_EQ(waits[0].word(words - 2), 0x1234u);
    EXPECT_EQ(waits[0].word(words - 1), 0x5u);
    EXPECT_EQ(c()->cb.lastSubmitStampLow, keptLow);
    EXPECT_EQ(c()->cb.lastSubmitStampHigh, keptHigh);

    // Mapping twice counts once; one unmap ends it; deleting a mapped buffer ends its mapping.
    EXPECT_EQ(map(name), first);
    EXPECT_EQ(c()->mappedBufferCount, 1u);
    unmap(name);
    EXPECT_EQ(c()->mappedBufferCount, 0u);
    map(name);
    EXPECT_EQ(c()->mappedBufferCount, 1u);
    freeBuffer(name);
    EXPECT_EQ(c()->mappedBufferCount, 0u);
    EXPECT_FALSE(isBuffer(name));
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(ObjectBuffers, LostLocalBlocksAreFoundAndRestoredInPlace) {
    ASSERT_TRUE(StartOn(128 * kMB));
    const GLuint local = newBuffer(100, nullptr, GL_STATIC_KVL);
    // Closing local placement sends the next buffer to AGP, which gives the test one buffer of
    // each kind.
    c()->options.bufferLocalAllowed = 0;
    const GLuint agp = newBuffer(100, nullptr, GL_STATIC_KVL);
    ASSERT_NE(local, 0u);
    ASSERT_NE(agp, 0u);
    ASSERT_EQ(RequestedPool(agp), 2u);

    // Nothing lost: the local buffer clears the flag, the AGP one reports lost without touching it.
    c()->bufferMemoryLost = 0;
    EXPECT_EQ(gcObjectBufferIsLost(c(), &Record(local)->head), 0);
    EXPECT_EQ(gcObjectBufferIsLost(c(), &Record(agp)->head), 1);
    EXPECT_EQ(c()->bufferMemoryLost, 0);

    const uint32_t localId = Record(local)->block.blockId;
    fake().loseBlock(localId);
    // Cleared first, so the 1 expected below can only come from the check itself. Since an AGP
    // buffer leaves the flag alone, it is the lost local block that sets it.
    c()->bufferMemoryLost = 0;
    gcNamesCheckLost(c(), c()->bufferNameSpace);
    EXPECT_EQ(c()->bufferMemoryLost, 1);

    gcNamesRestoreLost(c(), c()->bufferNameSpace);
    c()->bufferMemoryLost = 0;
    EXPECT_EQ(gcObjectBufferIsLost(c(), &Record(local)->head), 0) << "restored";
    // The block id is unchanged, so the restore brought back the same block instead of allocating
    // another.
    EXPECT_EQ(Record(local)->block.blockId, localId) << "in place";
    EXPECT_TRUE(isBuffer(local));
    EXPECT_TRUE(isBuffer(agp));
}

TEST_F(ObjectBuffers, ThousandCreateDeleteCyclesLeaveNothingBehind) {
    ASSERT_TRUE(StartOn(64 * kMB));
    c()->keepBufferShadows = 1;
    const size_t blocks = fake().liveBlocks();
    uint8_t data[1200] = {};  // covers the largest size and offset below
    // Sizes run from 100 to 1099 bytes, one page each, so a thousand leaked buffers would hold
    // about 4 MB, well under the 16 MB share. A leak would therefore not make a create fail, and
    // only the counts after the loop reveal it.
    for (int i = 0; i < 1000; ++i) {
        data[i % 300] = uint8_t(i);
        const GLuint name = newBuffer(GLsizei(100 + i), data + (i % 7), i % 2 ? GL_STATIC_KVL : GL_DYNAMIC_KVL);
        ASSERT_NE(name, 0u) << i;
        // Every third buffer is deleted while still mapped, so the delete has to end the mapping
        // for the mapped count to return to 0.
        if (i % 3 == 0) map(name);
        deleteBuffer(name);
    }
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(fake().liveBlocks(), blocks);
    EXPECT_EQ(c()->bufferLocalBytes, 0u);
    EXPECT_EQ(c()->mappedBufferCount, 0u);
}

TEST_F(ObjectBuffers, HostCopyKeepsTheUnroundedContents) {
    ASSERT_TRUE(StartOn(128 * kMB));
    // Set before the buffer is created, since the copy is looked for right after the create with
    // no update in between.
    c()->keepBufferShadows = 1;
    uint8_t data[100];
    for (int i = 0; i < 100; ++i) data[i] = uint8_t(0xA0 + i);
    const GLuint name = newBuffer(100, data, GL_DYNAMIC_KVL);
    ASSERT_NE(name, 0u);
    const ObjectBuffer* b = Record(name);
    ASSERT_NE(b->hostCopy, nullptr);
    EXPECT_EQ(std::memcmp(b->hostCopy, data, 100), 0);
}

TEST_F(ObjectBuffers, MapTexture3DChecksTheObjectAndLevel) {
    ASSERT_TRUE(StartOn(128 * kMB));
    auto mapTexture = Proc<MapTexFn>("glMapTexture3DKVL");
    auto texImage3D = Proc<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                    const GLvoid*)>("glTexImage3D");
    ASSERT_NE(mapTexture, nullptr);
    ASSERT_NE(texImage3D, nullptr);
    // 4 * 4 * 4 texels of 4 bytes make 256 bytes, all with one value, so the check at the end
    // holds however the texels are rearranged.
    std::vector<uint8_t> texels(4 * 4 * 4 * 4, 0x5A);
    texImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_EQ(glGetError(), 0u);
    for (GLint level : {-1, 12, 0x7FFFFFFF}) {
        SCOPED_TRACE(level);
        // The pointer starts out non-null, so finding null afterwards proves that the refused call
        // wrote it.
        GLvoid* p = &level;
        mapTexture(level, &p);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    }
    GLvoid* p = nullptr;
    mapTexture(0, &p);
    EXPECT_EQ(glGetError(), 0u);
    ASSERT_NE(p, nullptr);
    // The 4 x 4 x 4 image is there in some texel layout: every byte of it was 0x5A.
    EXPECT_EQ(static_cast<const uint8_t*>(p)[0], 0x5A);
}

namespace {

// Builds on ObjectBuffers for StartOn and the lookup of entries. Tests start with StartStamps
// instead, which also fetches the four timestamp entries.
class Timestamps : public ObjectBuffers {
protected:
    bool StartStamps() {
        if (!StartOn(128 * kMB)) return false;
        newStamp = Proc<NewStampFn>("glNewTimestampKVL");
        deleteStamp = Proc<NameFn>("glDeleteTimestampKVL");
        send = Proc<NameFn>("glSendTimestampKVL");
        wait = Proc<NameFn>("glWaitTimestampKVL");
        return newStamp && deleteStamp && send && wait;
    }
    // Counts since the fake's record was last cleared, so a test clears it before relying on an
    // absolute number.
    size_t Waits() { return fake().count(kQsWaitTimestamp1); }
    NewStampFn newStamp = nullptr;
    NameFn deleteStamp = nullptr, send = nullptr, wait = nullptr;
};

}  // namespace

TEST_F(Timestamps, UnknownAndDeletedHandlesAreRefused) {
    ASSERT_TRUE(StartStamps());
    GLuint handle = 0;
    newStamp(&handle);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(glGetError(), 0u);
    const size_t submits = fake().count(kQsSubmitBuffer);
    const NameFn entries[] = {wait, send, deleteStamp};
    // 12345 was never handed out and 0 is no handle, so each entry must refuse both without
    // touching the live record.
    for (NameFn entry : entries) {
        entry(12345);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
        entry(0);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    }
    EXPECT_EQ(fake().count(kQsSubmitBuffer), submits) << "a refused send flushes nothing";
    deleteStamp(handle);
    EXPECT_EQ(glGetError(), 0u);
    deleteStamp(handle);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    wait(handle);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));

    // A new record in the freed place has a handle of its own.
    GLuint next = 0;
    newStamp(&next);
    // A fresh handle keeps an old one from reaching the new record, even if that record takes over
    // the freed slot. The send with the old handle below must still fail.
    EXPECT_NE(next, handle);
    send(handle);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(Timestamps, SendStampsTheRecordWithItsBatchAndWaitAsksForIt) {
    ASSERT_TRUE(StartStamps());
    GLuint handle = 0;
    newStamp(&handle);
    fake().completedStamp = 0;
    fake().autoComplete = true;
    fake().clear();
    // Never sent: stamp 0 has passed, so nothing is asked of the driver.
    wait(handle);
    EXPECT_EQ(Waits(), 0u);

    // Commands queued before the send go in the batch the send flushes.
    auto lastWait = [&] {
        // Walks all recorded calls and keeps the last wait, then joins its final two words, low
        // then high, into one 64-bit stamp. Without a wait the input is empty and the answer is 0.
        hlxtest::EscapeCall call{};
        for (const auto& k : fake().calls())
            if (k.function == kQsWaitTimestamp1) call = k;
        const size_t words = call.input.size() / 4;
        return words < 2 ? 0 : (uint64_t{call.word(words - 1)} << 32) | call.word(words - 2);
    };
    *c()->cb.cursor++ = 0x12345678;
    // The word written at the cursor makes the batch non-empty, so the send has something to
    // flush.
    send(handle);
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 1u) << "the send flushes";
    const uint64_t stamp = fake().lastSubmitStamp;
    ASSERT_NE(stamp, 0u);
    // The flush must take the record off the pending list once it is stamped; left linked, it
    // couldn't be queued again or freed without damaging the list.
    EXPECT_EQ(c()->cb.pendingFences, nullptr);
    wait(handle);
    ASSERT_EQ(Waits(), 1u);
    EXPECT_EQ(lastWait(), stamp);

    // Stamped, it can be sent again: a second batch, a later stamp.
    *c()->cb.cursor++ = 0x12345678;
    send(handle);
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 2u);
    const uint64_t second = fake().lastSubmitStamp;
    EXPECT_GT(second, stamp);
    // The first batch counts as done and the second doesn't, so a wait that still used the old
    // stamp would be caught.
    fake().completedStamp = stamp;
    wait(handle);
    EXPECT_EQ(lastWait(), second);

    // Nothing queued: no batch goes, and the record carries the last batch's
    // stamp, off the pending list, so it can be sent, waited on and deleted again.
    for (int i = 0; i < 2; ++i) {
        // Sending twice with an empty batch shows that the first pass left the record in a state
        // from which it can be sent again. The submit count stays at 2 throughout.
        send(handle);
        EXPECT_EQ(fake().count(kQsSubmitBuffer), 2u);
        EXPECT_EQ(c()->cb.pendingFences, nullptr);
    }
    fake().completedStamp = stamp;
    wait(handle);
    EXPECT_EQ(lastWait(), second);
    deleteStamp(handle);
    EXPECT_EQ(c()->cb.pendingFences, nullptr);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(Timestamps, NoRecordMeansOutOfMemoryAndHandleZero) {
    ASSERT_TRUE(StartStamps());
    // The allocator is put back right after the one call that should fail, because the teardown
    // and later calls may need it.
    const auto keep = c()->ws.allocZeroed;
    c()->ws.allocZeroed = [](size_t) -> void* { return nullptr; };
    // A start value other than 0 shows that the failing call wrote the handle itself.
    GLuint handle = 77;
    newStamp(&handle);
    c()->ws.allocZeroed = keep;
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
}

TEST_F(Timestamps, WorkInsideBeginEndAndTheContextFreesWhatIsLeft) {
    ASSERT_TRUE(StartStamps());
    GLuint kept = 0, sent = 0;
    Begin();
    // Unlike the buffer entries, creating a timestamp is allowed between Begin and End and must
    // leave no error.
    newStamp(&kept);
    End();
    EXPECT_NE(kept, 0u);
    EXPECT_EQ(glGetError(), 0u);
    newStamp(&sent);
    // Linked for a flush that never comes: the teardown must unlink it before freeing it.
    TimestampRecord* record = nullptr;
    for (uint32_t i = 0; i < c()->timestamps->capacity; ++i)
        if (c()->timestamps->slots[i] && c()->timestamps->slots[i]->handle == sent) record = c()->timestamps->slots[i];
    ASSERT_NE(record, nullptr);
    // The fence sits inside the record, so freeing the record while it is still linked would leave
    // the pending list pointing at freed memory.
    icdQueueFence(c(), &record->fence);
    GLuint many[40];
    for (GLuint& h : many) newStamp(&h);
    // Deleting every other handle leaves gaps among the slots: 20 of the 40 remain, and with kept
    // and sent 22 records are still alive when the body ends.
    for (size_t i = 0; i < std::size(many); i += 2) deleteStamp(many[i]);
    EXPECT_EQ(glGetError(), 0u);
}
