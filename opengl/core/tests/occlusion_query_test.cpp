// Occlusion queries through the pointers wglGetProcAddress hands out, with a
// recording back end whose readiness and count the test scripts: names and
// records, the begin/end pairing, every row of the failure table, what an
// absent back-end word leaves, and the two glGet answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "opengl/core/occlusion_query.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/proc_address.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

// Drives the occlusion query entry points through looked-up pointers while a scripted back end
// answers them. The fixture resets the shared record, starts a context, installs hooks that log
// their name and query pointer, and fetches the seven entry points. Tests then issue calls and
// check three things: the GL error, the values written, and which hooks ran with which pointer.
// The ready flag and the count are what the hooks answer, so a test changes them to change the
// result. StartQueries has to succeed before any of the function pointers is used.
struct Recorded {
    std::vector<std::string> calls;
    std::vector<void*> queries;
    bool ready = true;
    uint32_t count = 1234;
};
// Global because the back end takes plain function pointers, so the hooks cannot capture the
// fixture. StartQueries replaces it, which keeps one test's calls out of the next.
Recorded g_rec;

class OcclusionQueries : public GlEntryTest {
protected:
    bool StartQueries(bool withBackEnd = true) {
        g_rec = Recorded{};
        if (!Start()) return false;
        if (withBackEnd) {
            BackendProcs& b = c()->backend;
            b.beginOcclusionQuery = [](GLContext*, void* q) { Note("begin", q); };
            b.endOcclusionQuery = [](GLContext*, void* q) { Note("end", q); };
            // The comma expression logs the call first and then returns the scripted answer, so a
            // test can tell that the back end was asked as well as what it said.
            b.occlusionQueryReady = [](void* q) { return Note("ready", q), g_rec.ready; };
            b.occlusionQueryResult = [](void* q) { return Note("result", q), g_rec.count; };
            b.freeOcclusionQuery = [](GLContext*, void* q) { Note("free", q); };
        }
        gen = Proc<void (*)(GLsizei, GLuint*)>("glGenOcclusionQueriesNV");
        del = Proc<void (*)(GLsizei, const GLuint*)>("glDeleteOcclusionQueriesNV");
        is = Proc<GLboolean (*)(GLuint)>("glIsOcclusionQueryNV");
        begin = Proc<void (*)(GLuint)>("glBeginOcclusionQueryNV");
        end = Proc<void (*)()>("glEndOcclusionQueryNV");
        getiv = Proc<void (*)(GLuint, GLenum, GLint*)>("glGetOcclusionQueryivNV");
        getuiv = Proc<void (*)(GLuint, GLenum, GLuint*)>("glGetOcclusionQueryuivNV");
        // A lookup that returned null makes the start fail, so the tests can call the pointers
        // without checking them.
        return gen && del && is && begin && end && getiv && getuiv;
    }
    static void Note(const char* what, void* q) {
        g_rec.calls.push_back(what);
        g_rec.queries.push_back(q);
    }
    template <typename F>
    static F Proc(const char* name) {
        // Nothing checks F against the entry behind the name, so each signature above has to be
        // kept right by hand.
        return reinterpret_cast<F>(icdLookupProc(name));
    }
    GLint Integer(GLenum pname) {
        // Starts at -1, so that a refused glGetIntegerv is not mistaken for an answer of 0.
        GLint v = -1;
        glGetIntegerv(pname, &v);
        return v;
    }

    void (*gen)(GLsizei, GLuint*) = nullptr;
    void (*del)(GLsizei, const GLuint*) = nullptr;
    GLboolean (*is)(GLuint) = nullptr;
    void (*begin)(GLuint) = nullptr;
    void (*end)() = nullptr;
    void (*getiv)(GLuint, GLenum, GLint*) = nullptr;
    void (*getuiv)(GLuint, GLenum, GLuint*) = nullptr;
};

}  // namespace

// Name 9 is never generated: beginning a query with an unused name is enough to create both the
// name space and the record. The test then follows that record through end, reading and deletion.
TEST_F(OcclusionQueries, BeginAsTheFirstQueryCallMakesTheNameSpaceAndBinds) {
    ASSERT_TRUE(StartQueries());
    ASSERT_EQ(c()->queryNameSpace, nullptr);
    EXPECT_FALSE(is(9)) << "no space yet";
    EXPECT_EQ(glGetError(), 0u);
    begin(9);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_TRUE(is(9));
    EXPECT_EQ(Integer(GL_CURRENT_OCCLUSION_QUERY_ID_NV), 9);
    end();
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(Integer(GL_CURRENT_OCCLUSION_QUERY_ID_NV), 0);
    ASSERT_EQ(g_rec.calls, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(g_rec.queries[0], g_rec.queries[1]) << "one record, begun and ended";

    GLint count = -1, ready = -1;
    GLuint ucount = 0;
    getiv(9, GL_PIXEL_COUNT_NV, &count);
    getuiv(9, GL_PIXEL_COUNT_NV, &ucount);
    getiv(9, GL_PIXEL_COUNT_AVAILABLE_NV, &ready);
    EXPECT_EQ(count, 1234);
    EXPECT_EQ(ucount, 1234u);
    EXPECT_EQ(ready, GL_TRUE);
    // Readiness is asked of the back end on every read and not remembered, so the same query can
    // go from ready to not ready here.
    g_rec.ready = false;
    getiv(9, GL_PIXEL_COUNT_AVAILABLE_NV, &ready);
    EXPECT_EQ(ready, GL_FALSE);
    EXPECT_EQ(glGetError(), 0u);

    // The record goes to the generation's free word once, with the name.
    const GLuint id = 9;
    del(1, &id);
    EXPECT_FALSE(is(9));
    EXPECT_EQ(g_rec.calls.back(), "free");
    EXPECT_EQ(g_rec.queries.back(), g_rec.queries[0]);
}

// A generated name counts as a query at once, yet it has no record until its first begin. Reading
// it is therefore refused before the back end is asked anything.
TEST_F(OcclusionQueries, GeneratedNamesAreQueriesBeforeTheirFirstBegin) {
    ASSERT_TRUE(StartQueries());
    GLuint ids[3] = {};
    gen(3, ids);
    EXPECT_EQ(glGetError(), 0u);
    for (GLuint id : ids) {
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(is(id));
    }
    // Reserved only: no record yet to read.
    GLint v = -1;
    getiv(ids[0], GL_PIXEL_COUNT_NV, &v);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(g_rec.calls.empty());
}

TEST_F(OcclusionQueries, FailureTable) {
    ASSERT_TRUE(StartQueries());
    GLuint ids[2] = {};
    gen(2, ids);
    // The two names differ in state: done has been begun and ended and so has a record, while
    // other is merely reserved.
    const GLuint done = ids[0], other = ids[1];
    begin(done);
    end();
    GLint v = -7;
    GLuint fresh[1] = {0};
    struct Row {
        const char* what;
        std::function<void()> call;
        GLenum error;
    };
    // With no query active.
    const Row idle[] = {
        {"gen with n < 0", [&] { gen(-1, fresh); }, GL_INVALID_VALUE},
        {"delete with n < 0", [&] { del(-1, fresh); }, GL_INVALID_VALUE},
        {"end with none active", [&] { end(); }, GL_INVALID_OPERATION},
        {"get of a name without a record", [&] { getiv(other, GL_PIXEL_COUNT_NV, &v); }, GL_INVALID_OPERATION},
        {"get of a free name", [&] { getiv(999, GL_PIXEL_COUNT_NV, &v); }, GL_INVALID_OPERATION},
        {"get of another pname", [&] { getiv(done, GL_CURRENT_OCCLUSION_QUERY_ID_NV, &v); }, GL_INVALID_ENUM},
    };
    for (const Row& row : idle) {
        SCOPED_TRACE(row.what);
        row.call();
        EXPECT_EQ(glGetError(), row.error);
    }
    EXPECT_EQ(fresh[0], 0u);
    EXPECT_EQ(v, -7);

    // With `other` active.
    begin(other);
    // Taken after begin(other), so that its own log entry is not counted against the refused calls
    // below.
    const size_t calls = g_rec.calls.size();
    const Row active[] = {
        {"gen while active", [&] { gen(1, fresh); }, GL_INVALID_OPERATION},
        {"delete while active", [&] { del(1, &done); }, GL_INVALID_OPERATION},
        {"get of the active query", [&] { getiv(other, GL_PIXEL_COUNT_NV, &v); }, GL_INVALID_OPERATION},
        {"get of an ended one while another is active", [&] { getiv(done, 0x1234, &v); }, GL_INVALID_ENUM},
    };
    // An ended query stays readable while another is active: the row that asks done for 0x1234
    // fails on the parameter name with GL_INVALID_ENUM, whereas reading the active query fails
    // with GL_INVALID_OPERATION.
    for (const Row& row : active) {
        SCOPED_TRACE(row.what);
        row.call();
        EXPECT_EQ(glGetError(), row.error);
    }
    EXPECT_EQ(fresh[0], 0u) << "nothing generated";
    EXPECT_TRUE(is(done)) << "nothing deleted";
    EXPECT_EQ(v, -7);
    EXPECT_EQ(g_rec.calls.size(), calls) << "no result asked of the generation";
    EXPECT_EQ(Integer(GL_CURRENT_OCCLUSION_QUERY_ID_NV), GLint(other));

    // Inside glBegin/glEnd every entry refuses.
    const std::function<void()> all[] = {
        [&] { gen(1, fresh); },
        [&] { del(1, &done); },
        [&] { EXPECT_FALSE(is(done)); },
        [&] { begin(done); },
        [&] { end(); },
        [&] { getiv(done, GL_PIXEL_COUNT_NV, &v); },
        [&] { getuiv(done, GL_PIXEL_COUNT_NV, reinterpret_cast<GLuint*>(&v)); },
    };
    for (size_t i = 0; i < std::size(all); ++i) {
        SCOPED_TRACE(i);
        // Begin and End are the fixture's primitive pair, while the lower-case begin and end are
        // the query entries. The refused begin(done) and end() must leave other active, which the
        // check after the loop and the successful end() confirm.
        Begin();
        all[i]();
        End();
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    }
    EXPECT_EQ(Integer(GL_CURRENT_OCCLUSION_QUERY_ID_NV), GLint(other));
    EXPECT_EQ(v, -7);
    end();
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(OcclusionQueries, EndAndGetWithoutANameSpace) {
    ASSERT_TRUE(StartQueries());
    GLint v = -7;
    end();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    getiv(1, GL_PIXEL_COUNT_NV, &v);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    const GLuint id = 1;
    // Unlike end and get, deleting an unknown name is silently accepted, and it must not create
    // the name space just to find the name missing.
    del(1, &id);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(c()->queryNameSpace, nullptr);
    EXPECT_EQ(v, -7);
}

// With the five hooks null, begin, end and delete still do their own bookkeeping without an error.
// The two reads succeed as calls but have no answer to give, so the caller's variables keep their
// -7.
TEST_F(OcclusionQueries, AbsentGenerationWordsWriteNothing) {
    ASSERT_TRUE(StartQueries(false));
    c()->backend.beginOcclusionQuery = nullptr;
    c()->backend.endOcclusionQuery = nullptr;
    c()->backend.occlusionQueryReady = nullptr;
    c()->backend.occlusionQueryResult = nullptr;
    c()->backend.freeOcclusionQuery = nullptr;
    begin(4);
    end();
    GLint count = -7, ready = -7;
    getiv(4, GL_PIXEL_COUNT_NV, &count);
    getiv(4, GL_PIXEL_COUNT_AVAILABLE_NV, &ready);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(ready, -7);
    const GLuint id = 4;
    del(1, &id);
    EXPECT_FALSE(is(4));
}

TEST_F(OcclusionQueries, UnallocatableRecordBindsNothing) {
    ASSERT_TRUE(StartQueries());
    GLuint ids[1] = {};
    gen(1, ids);  // the space exists; only the record is refused
    // The allocator is replaced around the single begin and put back before the checks, so that
    // nothing else runs out of memory. A begin that cannot get its record must report the error,
    // leave no query current and not reach the back end.
    const auto keep = c()->ws.allocZeroed;
    c()->ws.allocZeroed = [](size_t) -> void* { return nullptr; };
    begin(ids[0]);
    c()->ws.allocZeroed = keep;
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(Integer(GL_CURRENT_OCCLUSION_QUERY_ID_NV), 0);
    EXPECT_TRUE(g_rec.calls.empty());
    GLint v = -7;
    getiv(ids[0], GL_PIXEL_COUNT_NV, &v);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "no record";
}

TEST_F(OcclusionQueries, PixelCounterIs32Bits) {
    ASSERT_TRUE(StartQueries());
    // Matches the uint32_t that the result hook returns.
    EXPECT_EQ(Integer(GL_PIXEL_COUNTER_BITS_NV), 32);
    EXPECT_EQ(glGetError(), 0u);
}
