// A tracked window whose region the engine's enumeration hands out from a
// list the caller sets. While the object lives, the library's system
// services enumerate that list; its record owns the first node of each clip
// list. Shared by the clip-list tests and their benchmark.
#pragma once

#include <vector>

#include "display/rqm/rqm_os.h"
#include "display/rqm/window_tracking.h"

namespace rqm::testing {

class ScriptedWindow {
public:
    // A valid record on a 1280 x 1024 surface, its region DC_COMPLEX.
    ScriptedWindow();
    ~ScriptedWindow();
    ScriptedWindow(const ScriptedWindow&) = delete;
    ScriptedWindow& operator=(const ScriptedWindow&) = delete;

    // Sets the client rectangle and the region (banded, as the engine
    // enumerates it) the next rebuild reads.
    void Script(RECTL client, std::vector<RECTL> region);
    // Script, then rebuild both clip lists.
    void Build(RECTL client, std::vector<RECTL> region);

    WNDOBJ wndobj{};
    RqmWindowRecord record{};

private:
    RqmOsServices services_{};
    const RqmOsServices* previous_ = nullptr;
};

}  // namespace rqm::testing
