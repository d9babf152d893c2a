// The block encoder and decoders until they are built: nothing is encoded
// and nothing can have been compressed automatically, so there is nothing
// to turn back.
#include "opengl/textures/dxt_codec.h"

bool texBlockEncoderPresent() { return false; }

bool texEncodeClientImage(TexObject*, GLContext*, uint32_t, int32_t, int32_t, int32_t, GLenum, GLenum, GLenum,
                          const void*, void*, int32_t) {
    return false;
}

void texUncompressBlockLevels(GLContext*, TexObject*) {}
