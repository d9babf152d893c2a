/*
 * Stands between the texture code and the block encoder, choosing on each call between the
 * driver's routine and a scripted result. The wrapped entries share one codec object that holds
 * both script and counters, so a test resets it before scripting and reads the counters
 * afterwards.
 */
#include "opengl/tests/recording_block_codec.h"

#include <cstring>

#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/texture_objects.h"

namespace hlxtest {

RecordingBlockCodec& recordingBlockCodec() {
    // One object serves the whole process, so its script and counts carry over from test to test
    // until Reset.
    static RecordingBlockCodec codec;
    return codec;
}

}  // namespace hlxtest

using hlxtest::recordingBlockCodec;

// The driver's encoder entries are wrapped in the test link
// (opengl/CMakeLists.txt): calls from other objects come here first.
extern "C" {
bool __real__Z22texBlockEncoderPresentv();
bool __real__Z20texEncodeClientImageP9TexObjectP9GLContextjiiijjjPKvPvi(TexObject*, GLContext*, uint32_t, int32_t,
                                                                       int32_t, int32_t, GLenum, GLenum, GLenum,
                                                                       const void*, void*, int32_t);
void __real__Z24texUncompressBlockLevelsP9GLContextP9TexObject(GLContext*, TexObject*);

bool __wrap__Z22texBlockEncoderPresentv() {
    const auto& codec = recordingBlockCodec();
    return codec.scripted ? codec.present : __real__Z22texBlockEncoderPresentv();
}

bool __wrap__Z20texEncodeClientImageP9TexObjectP9GLContextjiiijjjPKvPvi(
    TexObject* texture, GLContext* context, uint32_t level, int32_t width, int32_t height, int32_t depth,
    GLenum targetFormat, GLenum clientFormat, GLenum clientType, const void* source, void* destination,
    int32_t quality) {
    auto& codec = recordingBlockCodec();
    if (!codec.scripted) {
        ++codec.encodes;
        codec.lastTarget = targetFormat;
        return __real__Z20texEncodeClientImageP9TexObjectP9GLContextjiiijjjPKvPvi(
            texture, context, level, width, height, depth, targetFormat, clientFormat, clientType, source,
            destination, quality);
    }
    // These refusals come before the count, so a scripted call that answers false leaves encodes
    // and lastTarget as they were.
    if (!codec.present || !texture || !destination) return false;
    ++codec.encodes;
    codec.lastTarget = targetFormat;
    const TexLevel* r = texLevelOf(context, texture, int32_t(level));
    const uint64_t bytes = texCompressedImageBytes(targetFormat, width, height, depth);
    // The marker is written only when the level exists and its storage holds the whole image;
    // otherwise the destination stays untouched, yet the call still succeeds and leaves the
    // scripted stats.
    if (r && bytes <= r->storageBytes) std::memset(destination, codec.marker, size_t(bytes));
    texture->compressionStats = codec.stats;
    return true;
}

void __wrap__Z24texUncompressBlockLevelsP9GLContextP9TexObject(GLContext* context, TexObject* texture) {
    auto& codec = recordingBlockCodec();
    ++codec.uncompresses;
    // When scripted, the levels stay compressed and only the count moves.
    if (!codec.scripted) __real__Z24texUncompressBlockLevelsP9GLContextP9TexObject(context, texture);
}
}
