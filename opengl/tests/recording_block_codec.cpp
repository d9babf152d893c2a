#include "opengl/tests/recording_block_codec.h"

#include <cstring>

#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/texture_objects.h"

namespace hlxtest {

RecordingBlockCodec& recordingBlockCodec() {
    static RecordingBlockCodec codec;
    return codec;
}

}  // namespace hlxtest

using hlxtest::recordingBlockCodec;

bool texBlockEncoderPresent() { return recordingBlockCodec().present; }

bool texEncodeClientImage(TexObject* texture, GLContext* context, uint32_t level, int32_t width, int32_t height,
                          int32_t depth, GLenum targetFormat, GLenum, GLenum, const void*, void* destination,
                          int32_t) {
    auto& codec = recordingBlockCodec();
    if (!codec.present || !texture || !destination) return false;
    ++codec.encodes;
    codec.lastTarget = targetFormat;
    const TexLevel* r = texLevelOf(context, texture, int32_t(level));
    const uint64_t bytes = texCompressedImageBytes(targetFormat, width, height, depth);
    if (r && bytes <= r->storageBytes) std::memset(destination, codec.marker, size_t(bytes));
    texture->compressionStats = codec.stats;
    return true;
}

void texUncompressBlockLevels(GLContext*, TexObject*) { ++recordingBlockCodec().uncompresses; }
