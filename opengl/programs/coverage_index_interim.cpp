// Until the program front ends take it over, the coverage of an antialiased
// colour-index fragment replaces the index's low four bits, so a ramp of 16
// entries per colour shades the edge.
#include "opengl/programs/coverage_index.h"

#include <cstdint>

float swCoverageToIndex(float index, float coverage) {
    // Both conversions truncate; an index beyond the int range (or not a
    // number) keeps no upper bits rather than converting undefined.
    const int64_t whole = index > -2147483648.0f && index < 2147483648.0f ? static_cast<int64_t>(index) : 0;
    const auto low = static_cast<int64_t>(coverage * 15.0f + 0.5f);
    return static_cast<float>((whole & ~int64_t{0xF}) | (low & 0xF));
}
