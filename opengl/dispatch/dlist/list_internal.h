// What the list machinery's own files share: the GL entries of the list
// commands, the lock brackets that also run a deferred geometry drop or
// restore, and glEndList's work for a given context.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct ListNamespace;

// The list commands as entered through the context's own tables.
void dlNewList(GLuint list, GLenum mode);
void dlEndList();
GLuint dlGenLists(GLsizei range);
void dlDeleteLists(GLuint list, GLsizei range);
GLboolean dlIsList(GLuint list);
void dlExecListBase(GLuint base);
void dlListBase(GLuint base);
void dlExecCallList(GLuint list);
void dlCallList(GLuint list);
void dlExecCallLists(GLsizei n, GLenum type, const GLvoid* lists);
void dlCallLists(GLsizei n, GLenum type, const GLvoid* lists);

// glEndList's own operation on `context` (also when a block cannot grow).
void dlEndListOf(GLContext* context);

void dlWriteLock(ListNamespace* ns);
void dlWriteUnlock(ListNamespace* ns);
void dlReadLock(ListNamespace* ns);
void dlReadUnlock(ListNamespace* ns);

// The list commands' cells of the execute and compile templates.
void dlFillListDispatch(DispatchTable& table);
void dlFillListCompileDispatch(DispatchTable& table);
