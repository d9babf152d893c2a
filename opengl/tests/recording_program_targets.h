// The two ARB program targets as the test build links them: a record is the
// core's object with four local parameters; a text loads unless it starts
// with 'X' (then the error sits at offset 2, "refused"); parameter indexes
// 0-3 exist; a count query answers a tag of its target and pname, so a
// test sees which target was asked what. Records made and released are
// counted, and construction can be refused.
#pragma once

#include <cstdint>

struct ProgramTargetFake {
    static constexpr uint32_t kParameters = 4;
    float env[2][kParameters][4];  // by target: 0 vertex, 1 fragment
    int32_t liveRecords;           // constructed and not yet released
    bool refuseRecords;            // the record constructors fail
    void clear() { *this = ProgramTargetFake{}; }
};
ProgramTargetFake& progTargetFake();

// What the fake's count query answers.
constexpr int32_t kFakeVertexCountTag = 0x10000;
constexpr int32_t kFakeFragmentCountTag = 0x20000;
inline int32_t fakeProgramCount(int32_t tag, uint32_t pname) { return tag | static_cast<int32_t>(pname & 0xFFFF); }
