/*
 * Keeps occlusion queries as reference-counted records in a per-context name space and leaves the
 * counting to optional backend hooks. A begin finds or creates the record, marks it active and
 * stores its name in activeQueryName; the end finds it again through that name and clears both.
 * While that name is nonzero, generating and deleting names is refused. A lookup takes a
 * reference, so each path that found a record must release it before returning.
 */
#include "opengl/core/occlusion_query.h"

#include <atomic>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

namespace {

// The cast relies on head being the first member of OcclusionQuery.
OcclusionQuery* LockQuery(GLContext* c, GLuint id) {
    return reinterpret_cast<OcclusionQuery*>(gcNamesLockObject(c->queryNameSpace, id));
}

void Release(GLContext* c, OcclusionQuery* q) { gcFreeOcclusionQueryObject(c, &q->head); }

// The space is made by the first call that needs one (a begin may come
// before any glGenOcclusionQueriesNV); false with GL_OUT_OF_MEMORY recorded.
bool EnsureSpace(GLContext* c) {
    if (!c->queryNameSpace) c->queryNameSpace = gcNewNameSpace(c, kNameTypeQuery);
    return c->queryNameSpace != nullptr;
}

}  // namespace

void gcFreeOcclusionQueryObject(GLContext* context, NamedObject* record) {
    // fetch_sub returns the count before the drop: 2 means another holder remains, 1 means this
    // was the last. Being atomic, it lets only one of two racing releases see the 1.
    if (!record || std::atomic_ref<int32_t>(record->refCount).fetch_sub(1) > 1 || !context) return;
    // The hook is handed the record, so it must run before the memory goes.
    if (context->backend.freeOcclusionQuery) context->backend.freeOcclusionQuery(context, record);
    context->ws.free(record);
}

void gcGenOcclusionQueriesNV(GLsizei n, GLuint* ids) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (n < 0) return gcSetError(GL_INVALID_VALUE);
    if (!ids) return;
    if (c->activeQueryName) return gcSetError(GL_INVALID_OPERATION);
    if (!EnsureSpace(c)) return;
    gcNamesGenerate(c, c->queryNameSpace, n, ids);
}

void gcDeleteOcclusionQueriesNV(GLsizei n, const GLuint* ids) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (n < 0) return gcSetError(GL_INVALID_VALUE);
    // Without a name space no name was ever made, so there is nothing to delete and no error.
    if (!ids || !c->queryNameSpace) return;
    if (c->activeQueryName) return gcSetError(GL_INVALID_OPERATION);
    gcNamesDeleteList(c, c->queryNameSpace, n, ids);
}

GLboolean gcIsOcclusionQueryNV(GLuint id) {
    GLContext* c = gcStateContext();
    // Asking about a name does not create the space.
    if (!c || !c->queryNameSpace) return GL_FALSE;
    return gcNamesIsUsed(c->queryNameSpace, id) ? GL_TRUE : GL_FALSE;
}

void gcBeginOcclusionQueryNV(GLuint id) {
    GLContext* c = gcStateContext();
    if (!c || !EnsureSpace(c)) return;
    OcclusionQuery* q = LockQuery(c, id);
    if (!q) {
        // Zeroed memory gives a new record an inactive state and a null backEndResult.
        q = static_cast<OcclusionQuery*>(c->ws.allocZeroed(sizeof(OcclusionQuery)));
        if (!q) return gcSetError(GL_OUT_OF_MEMORY);
        // The name space did not take the record and no hook has seen it, so it is freed directly.
        if (!gcNamesInsert(c, c->queryNameSpace, id, &q->head)) {
            c->ws.free(q);
            return;
        }
        // The name's reference, and this call's.
        std::atomic_ref<int32_t>(q->head.refCount).fetch_add(1);
    }
    // Set even when there is no backend hook, so that the matching end is still accepted.
    q->active = 1;
    if (c->backend.beginOcclusionQuery) c->backend.beginOcclusionQuery(c, q);
    c->activeQueryName = id;
    Release(c, q);
}

void gcEndOcclusionQueryNV() {
    GLContext* c = gcStateContext();
    if (!c) return;
    OcclusionQuery* q = c->queryNameSpace ? LockQuery(c, c->activeQueryName) : nullptr;
    if (!q) return gcSetError(GL_INVALID_OPERATION);
    // The record was found, so its reference must be dropped before the error return.
    if (!q->active) {
        Release(c, q);
        return gcSetError(GL_INVALID_OPERATION);
    }
    if (c->backend.endOcclusionQuery) c->backend.endOcclusionQuery(c, q);
    q->active = 0;
    c->activeQueryName = 0;
    Release(c, q);
}

void gcGetOcclusionQueryivNV(GLuint id, GLenum pname, GLint* params) {
    GLContext* c = gcStateContext();
    if (!c) return;
    OcclusionQuery* q = c->queryNameSpace ? LockQuery(c, id) : nullptr;
    if (!q) return gcSetError(GL_INVALID_OPERATION);
    // A count is read only once its query has ended.
    if (q->active || id == c->activeQueryName) {
        Release(c, q);
        return gcSetError(GL_INVALID_OPERATION);
    }
    if (pname == GL_PIXEL_COUNT_NV) {
        if (c->backend.occlusionQueryResult) {
            // The hook is called even when params is null. A count above 2147483647 reads as a
            // negative GLint with the same bits.
            const uint32_t count = c->backend.occlusionQueryResult(q);
            if (params) *params = static_cast<GLint>(count);
        }
    } else if (pname == GL_PIXEL_COUNT_AVAILABLE_NV) {
        // Without the hook, params keeps its old content and no error is recorded.
        if (c->backend.occlusionQueryReady) {
            const bool ready = c->backend.occlusionQueryReady(q);
            if (params) *params = ready ? GL_TRUE : GL_FALSE;
        }
    } else {
        // No return here: the reference still has to be released below.
        gcSetError(GL_INVALID_ENUM);
    }
    Release(c, q);
}

void gcFillOcclusionQueryDispatch(DispatchTable& t) {
    t.cells[666] = dispCell(&gcGenOcclusionQueriesNV);
    t.cells[667] = dispCell(&gcDeleteOcclusionQueriesNV);
    t.cells[668] = dispCell(&gcIsOcclusionQueryNV);
    t.cells[669] = dispCell(&gcBeginOcclusionQueryNV);
    t.cells[670] = dispCell(&gcEndOcclusionQueryNV);
    t.cells[671] = dispCell(&gcGetOcclusionQueryivNV);
    // The unsigned form is the same routine: the count is written as a 32-bit word either way.
    t.cells[672] = dispCell(&gcGetOcclusionQueryivNV);
}
