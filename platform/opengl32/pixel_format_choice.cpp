/*
 * Picks the pixel format that suits a request best from a driver's list. ClosestPixelFormat makes
 * one pass: Fits drops formats without the pixel type or an asked drawing flag, ScoreOf counts the
 * shortfalls of the rest, and the lowest Score wins. The two tables drive the scoring, so a
 * further flag or bit count to compare is a further row.
 */
#include "platform/opengl32/pixel_format_choice.h"

namespace platform {
namespace {

constexpr uint32_t kDrawingFlags = PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;

// Properties a format should match both ways unless the request waives them.
struct MatchedFlag {
    uint32_t flag;
    uint32_t dontCare;
};
constexpr MatchedFlag kMatchedFlags[] = {
    {PFD_DOUBLEBUFFER, PFD_DOUBLEBUFFER_DONTCARE},
    {PFD_STEREO, PFD_STEREO_DONTCARE},
};

// Bit counts a format should have at least as many of as the request asks.
struct AskedBits {
    uint8_t PixelFormatDescriptor::*field;
    uint32_t dontCare;  // the request flag that waives the count, or 0
};
constexpr AskedBits kAskedBits[] = {
    {&PixelFormatDescriptor::cColorBits, 0},   {&PixelFormatDescriptor::cAlphaBits, 0},
    {&PixelFormatDescriptor::cAccumBits, 0},   {&PixelFormatDescriptor::cDepthBits, PFD_DEPTH_DONTCARE},
    {&PixelFormatDescriptor::cStencilBits, 0}, {&PixelFormatDescriptor::cAuxBuffers, 0},
};

// Lower is better. One flag mismatch outweighs any number of short counts: {0, 3} beats {1, 0}.
struct Score {
    int mismatchedFlags;
    int shortBitCounts;
    bool operator<(const Score& o) const {
        return mismatchedFlags != o.mismatchedFlags ? mismatchedFlags < o.mismatchedFlags
                                                    : shortBitCounts < o.shortBitCounts;
    }
};

bool Fits(const PixelFormatDescriptor& format, const PixelFormatDescriptor& request) {
    // Only flags the request sets are required; extra drawing flags in the format cost nothing.
    const uint32_t asked = request.dwFlags & kDrawingFlags;
    return format.iPixelType == request.iPixelType && (format.dwFlags & asked) == asked;
}

Score ScoreOf(const PixelFormatDescriptor& format, const PixelFormatDescriptor& request) {
    Score score{0, 0};
    for (const MatchedFlag& m : kMatchedFlags)
        if (!(request.dwFlags & m.dontCare) && (request.dwFlags & m.flag) != (format.dwFlags & m.flag))
            ++score.mismatchedFlags;
    // Counts the fields that fall short, not by how much: 16 or 24 depth bits against 32 asked
    // both add 1.
    for (const AskedBits& b : kAskedBits)
        if (!(request.dwFlags & b.dontCare) && format.*b.field < request.*b.field) ++score.shortBitCounts;
    return score;
}

}  // namespace

int ClosestPixelFormat(const PixelFormatDescriptor* formats, int count, const PixelFormatDescriptor& request) {
    int best = 0;
    Score bestScore{};
    for (int i = 0; i < count; ++i) {
        if (!Fits(formats[i], request)) continue;
        const Score score = ScoreOf(formats[i], request);
        // Strict less-than keeps the earlier format on a tie. The !best test admits the first fit,
        // because the zeroed bestScore could never be beaten.
        if (!best || score < bestScore) {
            best = i + 1;
            bestScore = score;
        }
    }
    return best;
}

}  // namespace platform
