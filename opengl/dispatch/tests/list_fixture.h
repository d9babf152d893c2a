// A context made current with its tables handed to the gl* exports (a table
// switch such as glNewList's reaches the exports too), whose own immediate
// glListBase entry logs each call with the executor's depth before it sets
// the base: lists made of glListBase records show which lists ran, in
// which order and how deep. Records are read straight from a list's blocks.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/dlist/list_internal.h"
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/shell/glcontext.h"
#include "platform/opengl32/gl_thread.h"

namespace hlxtest {

struct BaseCall {
    GLuint base;
    uint32_t depth;
    bool operator==(const BaseCall&) const = default;
};

inline std::vector<BaseCall>& baseCalls() {
    thread_local std::vector<BaseCall> log;
    return log;
}

inline void LogListBase(GLuint base) {
    baseCalls().push_back({base, gcCurrentContext()->listDepth});
    dlExecListBase(base);
}

inline void FollowTable(const DispatchTable* table) { platform::SetGlThreadDispatch(table); }

class ListTest : public GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        record_.setProcTable = &FollowTable;
        ASSERT_TRUE(Start());
        LogBases(c());
        baseCalls().clear();
    }
    static void LogBases(GLContext* context) {
        context->immediateTable.cells[kSlot_ListBase] = dispCell(&LogListBase);
    }
    DisplayList* Find(GLuint name) { return dlFindList(c()->listNamespace, name); }
    // Every record word of list `name`, block after block.
    std::vector<uint32_t> Words(GLuint name) {
        std::vector<uint32_t> words;
        const DisplayList* list = Find(name);
        if (!list) return words;
        for (const ListBlock* b = dlAt<ListBlock>(list->first); b; b = dlAt<ListBlock>(b->next)) {
            const auto* w = reinterpret_cast<const uint32_t*>(dlBlockPayload(b));
            words.insert(words.end(), w, w + b->used / 4);
        }
        return words;
    }
    // A list of glListBase records, one per value.
    void Bases(GLuint name, std::initializer_list<GLuint> values) {
        glNewList(name, GL_COMPILE);
        for (GLuint v : values) glListBase(v);
        glEndList();
    }
    GLenum Error() { return glGetError(); }
};

}  // namespace hlxtest
