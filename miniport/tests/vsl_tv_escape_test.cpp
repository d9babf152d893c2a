// The TV object reached the way a display driver reaches it: through the
// layer's mode set and escape entry on the default machine with a TV on its
// composite connector and nothing else attached.
#include <cstring>
#include <vector>

#include "include/vsl_escape.h"
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kTv = 1;

class VslTvEscapeTest : public VslTest {
protected:
    void SetUp() override {
        VslTest::SetUp();
        ASSERT_EQ(Load(BoardWithOutputs(0x0D, 0x04)), 0u);
        ASSERT_EQ(Initialize(), 1u);
        ASSERT_EQ(H().displays[kTv].object->DisplayType & dtype::kAll, dtype::kTv);
        ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    }
    std::vector<uint8_t> Escape(uint32_t code, uint32_t inSize, uint32_t outSize, uint32_t* status,
                                uint32_t* returned) {
        std::vector<uint8_t> in(inSize, 0);
        const uint32_t head[4] = {inSize, code, kTv, 0};
        std::memcpy(in.data(), head, 16);
        std::vector<uint8_t> out(outSize, 0xEE);
        *status = hooks_->escape(&H(), in.data(), inSize, out.data(), outSize, returned);
        return out;
    }
    // The controller showing the TV, and its CRTC registers' dword base.
    uint32_t CrtcBase() { return H().displays[kTv].controller == 0 ? 0x200 / 4 : 0x300 / 4; }
};

// The connector kind is the TV's connector while its output is on: nothing
// before the first mode set, composite (1) after it.
TEST_F(VslTvEscapeTest, TheConnectorKindIsTheLoadedConnectorOnceTheOutputIsOn) {
    uint32_t status = 0, returned = 0;
    std::vector<uint8_t> out = Escape(vslesc::VSLESC_DISPLAY_GET_CONNECTOR_KIND, 16, 24, &status, &returned);
    ASSERT_EQ(status, vslesc::kVslOk);
    EXPECT_EQ(Word(out, 0), 24u);
    EXPECT_EQ(Word(out, 4), 0u);

    const VslModeRecord mode{0, 640, 480, 32, 60};
    ASSERT_NE(hooks_->setModeEx(&H(), 0, &mode, 0, 640, 1), 0u);
    ASSERT_NE(H().displays[kTv].controller, kNoController);
    out = Escape(vslesc::VSLESC_DISPLAY_GET_CONNECTOR_KIND, 16, 24, &status, &returned);
    ASSERT_EQ(status, vslesc::kVslOk);
    EXPECT_EQ(Word(out, 0), 24u);
    EXPECT_EQ(Word(out, 4), 1u);
}

// A 640 x 480 NTSC desktop on the TV: the TV's timing request reaches the
// controller, whose totals become the locked ones (794 x 600, one desktop
// frame per TV frame): horizontal total 794 / 8 - 1 = 98 characters with
// 640 / 8 - 1 = 79 shown, vertical total 599 with 479 shown.
TEST_F(VslTvEscapeTest, AModeSetOnTheTvLocksTheControllersTotals) {
    const VslModeRecord mode{0, 640, 480, 32, 60};
    ASSERT_NE(hooks_->setModeEx(&H(), 0, &mode, 0, 640, 1), 0u);
    const uint32_t base = CrtcBase();
    EXPECT_EQ(board_->peekRegister(base) & 0x01FF03FFu, 79u << 16 | 98u);
    EXPECT_EQ(board_->peekRegister(base + 2) & 0x0FFF0FFFu, 479u << 16 | 599u);
}

// The private request hands back the encoder's 164-byte state record; the
// bytes returned are its first word. On this board (family 44, the encoder
// core, kind 3) the record ends, after the encoder and clock registers, the
// route and divider words and the crystal, with the kind, the family and the
// controller, then zeros to its size.
TEST_F(VslTvEscapeTest, ThePrivateRequestReturnsTheEncoderStateRecord) {
    const VslModeRecord mode{0, 640, 480, 32, 60};
    ASSERT_NE(hooks_->setModeEx(&H(), 0, &mode, 0, 640, 1), 0u);
    uint32_t status = 0, returned = 0;
    const std::vector<uint8_t> out = Escape(vslesc::VSLESC_DISPLAY_PRIVATE_REQUEST, 17, 200, &status, &returned);
    ASSERT_EQ(status, vslesc::kVslOk);
    EXPECT_EQ(returned, 164u);
    EXPECT_EQ(Word(out, 0), 164u);
    EXPECT_EQ(Word(out, 4), 0u);
    // size, 0, seven encoder registers, three clock registers and two
    // controller dwords, nine encoder registers, dword 22, the route word,
    // the two divider words, the crystal: the kind is word 28.
    EXPECT_EQ(Word(out, 28 * 4), 3u);
    EXPECT_EQ(Word(out, 29 * 4), 44u);
    EXPECT_EQ(Word(out, 30 * 4), H().displays[kTv].controller);
    for (uint32_t w = 31; w < 41; ++w) EXPECT_EQ(Word(out, 4 * w), 0u) << w;
    // Only the record's own bytes are written.
    EXPECT_EQ(out[164], 0xEEu);
    // A request shorter than its header and one byte is refused before the object.
    Escape(vslesc::VSLESC_DISPLAY_PRIVATE_REQUEST, 16, 200, &status, &returned);
    EXPECT_NE(status, vslesc::kVslOk);
}

}  // namespace
}  // namespace hlxqm::testing
