// The driver file's version: GL_VERSION takes its last component.
#include "platform/kernel/version.h"

HLX_VERSION_RESOURCE("6.14.10.6343", 6, 14, 10, 6343, "KVL Systems Inc.", "OpenGL driver", "HLX Q",
                     "6.14.10.6343");
