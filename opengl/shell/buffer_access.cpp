// No surface is mapped for the CPU yet, so there is nothing to bracket.
#include "opengl/shell/buffer_access.h"

void icdBeginBufferAccess(GLContext*) {}
void icdEndBufferAccess(GLContext*) {}
void icdBeginColorBuffersAccess(GLContext*) {}
void icdEndColorBuffersAccess(GLContext*) {}
void icdBeginDrawAndDepthAccess(GLContext*) {}
void icdEndDrawAndDepthAccess(GLContext*) {}
void icdBeginDrawBufferAccess(GLContext*) {}
void icdEndDrawBufferAccess(GLContext*) {}
