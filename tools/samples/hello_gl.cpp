// The same program built as C++: the application header and the GL headers
// serve both languages.
#include "hello_gl.c"
