#pragma once

#include "platform/core/types.h"
