// Buffer access around the host pipeline's span drawing: each pair brackets
// CPU reads and writes of the drawable's surfaces (all of them, the colour
// buffers, the draw buffer with its depth buffer, the draw buffer alone).
// The drawable's surfaces are not built yet: the pairs do nothing
// (shell/buffer_access.cpp).
#pragma once

struct GLContext;

void icdBeginBufferAccess(GLContext* context);
void icdEndBufferAccess(GLContext* context);
void icdBeginColorBuffersAccess(GLContext* context);
void icdEndColorBuffersAccess(GLContext* context);
void icdBeginDrawAndDepthAccess(GLContext* context);
void icdEndDrawAndDepthAccess(GLContext* context);
void icdBeginDrawBufferAccess(GLContext* context);
void icdEndDrawBufferAccess(GLContext* context);
