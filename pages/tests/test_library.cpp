/*
 * Supplies the page-library variant for the test program: its icon and ownership callbacks read
 * one shared static controls object, which tests change to steer them and ResetLibrary() returns
 * to its defaults along with the library state.
 */
#include "pages/tests/test_library.h"

namespace pages::testing {

TestLibraryControls& Controls() {
    static TestLibraryControls controls;
    return controls;
}

void ResetLibrary() {
    Library() = PageLibraryState{};
    Controls() = TestLibraryControls{};
}

}  // namespace pages::testing

namespace pages {

namespace {
WORD testIcon() { return testing::Controls().icon; }
bool testOwnDisplay() {
    ++testing::Controls().ownershipCalls;
    return testing::Controls().ownDisplay;
}
}  // namespace

const PageLibraryVariant kPageLibraryVariant = {PageLibraryId::Info, testIcon, testOwnDisplay, nullptr, nullptr,
                                                nullptr, "hlxqtst"};

}  // namespace pages
