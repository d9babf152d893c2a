// Answers of the VSL stand-in that tests can script (reached only through
// the test build's hook, never through the shipped library's exports).
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace hlxqm {

struct VslScript {
    std::deque<uint32_t> enableResults;  // next VslEnableController answers; 1 when empty
    std::set<uint32_t> failingEscapes;   // escape codes that answer 1
    uint32_t controllerCount = 2;
    uint32_t displayCount = 4;
    bool initializeFails = false;
    uint32_t currentMode[5] = {};
    // What VslInitialize saw.
    std::vector<const void*> displayList;
    uint32_t initializeCalls = 0;
};
VslScript& Script();

}  // namespace hlxqm
