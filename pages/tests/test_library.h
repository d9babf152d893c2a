// The test program's own page-library variant: what its ownership test
// answers and which icon it names are the tests' to choose.
#pragma once

#include "pages/common/framework.h"

namespace pages::testing {

struct TestLibraryControls {
    bool ownDisplay = true;
    WORD icon = 130;
    int ownershipCalls = 0;
};
TestLibraryControls& Controls();

// A fresh library state: no objects, no device name, no page.
void ResetLibrary();

}  // namespace pages::testing
