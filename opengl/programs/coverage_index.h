// What the program front ends give the software rasteriser's antialiased
// points and lines in a colour-index context: the fragment's index with its
// coverage folded into the low four bits.
#pragma once

// The index with its four low bits replaced by trunc(coverage x 15 + 0.5)
// and the upper bits taken from trunc(index); coverage in [0, 1].
float swCoverageToIndex(float index, float coverage);
