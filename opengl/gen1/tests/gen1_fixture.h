// A first-generation context: the recording escape service answers with a
// Gen1 device id, so the shell picks generation 1; built and made current
// with its own immediate table behind the gl* exports. The command words a
// test makes are read back through the Gen1 decoder.
#pragma once

#include <gtest/gtest.h>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/shell/glcontext.h"
#include "opengl/tests/gen1_decoder.h"

namespace hlxtest {

// Two controllers and the hardware vertex path on by default.
constexpr uint16_t kGen1TestBoard = 0x4C41;

class Gen1Test : public GlEntryTest {
protected:
    bool StartGen1() {
        fake().deviceId = kGen1TestBoard;
        fake().caps.deviceIdentity = kGen1TestBoard;
        if (!Start()) return false;
        return c()->generation == 1;
    }
    Gen1Backend* b() { return gen1Backend(c()); }
    RegisterShadow& shadow() { return b()->shadow; }
    // Where the next words go; what was written since.
    uint32_t* Mark() { return c()->cb.cursor; }
    Gen1Stream Since(const uint32_t* mark) {
        return DecodeGen1(mark, static_cast<size_t>(c()->cb.cursor - mark));
    }
};

}  // namespace hlxtest
