#include "platform/opengl32/gl_thread.h"

// No constructors: a constant initialiser keeps the words readable before
// anything in the thread ran.
extern "C" {
__attribute__((visibility("default"))) __thread void* hlxGlContextWord = nullptr;
__attribute__((visibility("default"))) __thread const DispatchTable* hlxGlDispatchWord = nullptr;
}
