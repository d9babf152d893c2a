// Occlusion queries as the name space and the context's teardown see them:
// the record bound to a query name, and the type's release callback. The
// query entry points are not built yet (core/interim.cpp holds the release
// until they are); a context's query name space stays null until its first
// glGenOcclusionQueriesNV.
#pragma once

#include <cstdint>

#include "opengl/core/names.h"

struct GLContext;

struct OcclusionQuery {
    NamedObject head;     // refCount
    uint8_t active;       // between glBeginOcclusionQueryNV and glEndOcclusionQueryNV
    void* backEndResult;  // the generation's result block; null until the first begin
};

// Drops one reference; the last one frees the query.
void gcFreeOcclusionQueryObject(GLContext* context, NamedObject* query);
