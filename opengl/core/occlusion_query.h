// Occlusion queries: the record bound to a query name, the type's release
// callback and the seven entry points. The counting is the chip
// generation's, through its five occlusion words; a generation without them
// begins and ends nothing and answers no count. A context's query name space
// stays null until its first glGenOcclusionQueriesNV or glBeginOcclusionQueryNV.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/names.h"

struct GLContext;

struct OcclusionQuery {
    NamedObject head;     // refCount
    uint8_t active;       // between glBeginOcclusionQueryNV and glEndOcclusionQueryNV
    void* backEndResult;  // the generation's result block; null until the first begin
};

// Drops one reference; the last one frees the query.
void gcFreeOcclusionQueryObject(GLContext* context, NamedObject* query);

void gcGenOcclusionQueriesNV(GLsizei n, GLuint* ids);
void gcDeleteOcclusionQueriesNV(GLsizei n, const GLuint* ids);
GLboolean gcIsOcclusionQueryNV(GLuint id);
void gcBeginOcclusionQueryNV(GLuint id);
void gcEndOcclusionQueryNV();
void gcGetOcclusionQueryivNV(GLuint id, GLenum pname, GLint* params);

// Puts the seven entries into a template DispatchTable (begin and end as
// they execute; their compile forms are the display lists').
void gcFillOcclusionQueryDispatch(DispatchTable& table);
