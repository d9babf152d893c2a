/*
 * Checks that the position-and-colour emitter copies eight words bit for bit and moves the cursor
 * past them. The 0xEE words on either side show that the neighbouring words stay untouched.
 */
#include "opengl/gen3/vertex_emit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "opengl/shell/glcontext.h"

namespace {

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(PositionColorEmitter, WritesClipPositionAndColourAsTheyAre) {
    std::unique_ptr<GLContext> c(new GLContext{});
    uint32_t buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    c->cb.cursor = buffer + 1;
    SwVertex v{};
    const float clip[4] = {1.5f, -2.0f, 0.25f, 1.0f};
    std::memcpy(v.clip, clip, sizeof clip);
    v.window[0] = 99.0f;  // window coordinates are not what the chip is given
    // Negative zero equals zero when compared as a float, so only the bit pattern 0x80000000 shows
    // that the sign survived.
    const float color[4] = {0.0f, 0.5f, 1.0f, -0.0f};
    gen3EmitPositionColor(c.get(), &v, color);
    EXPECT_EQ(c->cb.cursor, buffer + 9);
    const uint32_t expected[8] = {Bits(1.5f), Bits(-2.0f), Bits(0.25f), Bits(1.0f),
                                  Bits(0.0f), Bits(0.5f),  Bits(1.0f),  0x80000000u};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[1 + i], expected[i]) << i;
    EXPECT_EQ(buffer[0], 0xEEEEEEEEu);
    EXPECT_EQ(buffer[9], 0xEEEEEEEEu);
}

}  // namespace
