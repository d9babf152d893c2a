/* Linked into the application itself rather than into a shared library, so
   that a linker dropping libraries the program calls nothing from cannot drop
   the machine's start with them. The first priority puts it before the
   program's own constructors, which may already create windows. */
#include "platform/sdk/app_boot.h"

/* The application library's libOpenGL.so.0 must be loaded before host
   libraries such as GLU look for theirs: a reference keeps it among the
   program's dependencies however the linker drops unused libraries. */
extern const int hlxOpenGlLibrary;
__attribute__((used)) static const int* const kKeepOpenGlLibrary = &hlxOpenGlLibrary;

__attribute__((constructor(101))) static void StartWorkstation(void) { HlxApplicationStart(); }
