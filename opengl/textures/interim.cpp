// The pixel paths until they exist: no rasteriser takes a bitmap.
#include "opengl/textures/textures.h"

void pixBitmap(GLContext*, GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*) {}
