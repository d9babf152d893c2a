#include "plugin/extensions.h"

ProbedExtensions gExtensions = {};
