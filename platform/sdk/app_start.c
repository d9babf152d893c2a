/* Linked into the application itself rather than into a shared library, so
   that a linker dropping libraries the program calls nothing from cannot drop
   the machine's start with them. The first priority puts it before the
   program's own constructors, which may already create windows. */
#include "platform/sdk/app_boot.h"

__attribute__((constructor(101))) static void StartWorkstation(void) { HlxApplicationStart(); }
