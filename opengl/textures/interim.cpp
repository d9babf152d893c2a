// The pixel paths until they exist: no rasteriser takes a bitmap and no
// window class asks for the Gen1 depth answer.
#include "opengl/textures/textures.h"

void pixBitmap(GLContext*, GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*) {}

bool pixMatchActiveWindowClass(GLContext*) { return false; }
