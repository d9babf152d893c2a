// A language library for the loader's tests: it tells which language it is.
#include "platform/core/win32.h"

extern "C" __attribute__((visibility("default"))) const char* LanguageOfLibrary() { return LANGUAGE_SUFFIX; }
