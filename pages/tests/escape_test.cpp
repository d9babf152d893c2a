// The pages' private escape to the display driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/kvl_escape.h"
#include "pages/common/framework.h"
#include "platform/testing/test_machine.h"
#include "platform/user/escape.h"

namespace {

// Records each escape and answers as told.
struct RecordingEscapes : platform::EscapeService {
    // Returned from escape as it stands, so a test can tell the driver's answer from a code made
    // by the sender.
    int answer = 0;
    int calls = 0;
    int code = 0;
    std::vector<uint8_t> input;
    int outputSize = -1;
    int escape(uint32_t, HDC, int c, int inputSize, const void* in, int outSize, void* out) override {
        ++calls;
        code = c;
        // Takes a copy, since the sender's buffer need not outlive the call and the tests look at
        // it afterwards.
        input.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inputSize);
        outputSize = outSize;
        // Writes the output whatever the answer is, so the test can see that the bytes reach the
        // caller even with 7 or -1.
        if (out && outSize >= 4) std::memcpy(out, "done", 4);
        return answer;
    }
};

// Registers the recorder for each test and withdraws it in TearDown, which runs before the
// fixture's members are destroyed.
struct SendDisplayEscapeTest : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    RecordingEscapes escapes;
    void SetUp() override { platform::SetEscapeService(0, &escapes); }
    void TearDown() override { platform::SetEscapeService(0, nullptr); }
};

TEST_F(SendDisplayEscapeTest, HeaderPayloadAndResult) {
    process.run([&] {
        HDC dc = CreateDCA(nullptr, "\\\\.\\DISPLAY1", nullptr, nullptr);
        ASSERT_NE(dc, 0u);
        const uint8_t payload[5] = {1, 2, 3, 4, 5};
        char output[8] = {};
        // Success, a positive code and a negative one must all come back unchanged.
        for (int answer : {0, 7, -1}) {
            SCOPED_TRACE(answer);
            escapes.answer = answer;
            EXPECT_EQ(pages::SendDisplayEscape(dc, 0x120002, 1, sizeof payload, payload, sizeof output, output),
                      answer);
            EXPECT_EQ(escapes.code, kEscPrivate);
            // 16 bytes of header and 5 of payload. The header's own size field must state the same
            // total.
            ASSERT_EQ(escapes.input.size(), 21u);
            EscapeHeader header;
            std::memcpy(&header, escapes.input.data(), sizeof header);
            EXPECT_EQ(header.size, 21u);
            EXPECT_EQ(header.function, 0x120002u);
            EXPECT_EQ(header.index, 1u);
            EXPECT_EQ(header.flag, 0u);
            // The payload starts directly behind the 16 header bytes, with no padding.
            EXPECT_EQ(std::memcmp(escapes.input.data() + 16, payload, sizeof payload), 0);
            EXPECT_EQ(escapes.outputSize, 8);
            EXPECT_EQ(std::memcmp(output, "done", 4), 0);
        }
        // No payload: the header alone.
        EXPECT_EQ(pages::SendDisplayEscape(dc, 0x110002, 0, 0, nullptr, sizeof output, output), -1);
        // The escape above returns -1 because that answer is left from the last pass of the loop.
        // The recorder replaces its input on each call, so 16 means that no payload bytes followed
        // the header.
        EXPECT_EQ(escapes.input.size(), 16u);
        DeleteDC(dc);
    });
}

// A pointer and its length must agree: both present, or a null pointer with length 0. Each row
// breaks this for one of the two buffers and leaves the other in order.
TEST_F(SendDisplayEscapeTest, InconsistentArgumentsSendNothing) {
    process.run([&] {
        HDC dc = CreateDCA(nullptr, "\\\\.\\DISPLAY1", nullptr, nullptr);
        const uint8_t payload[4] = {};
        char output[4];
        struct Case {
            const char* name;
            uint32_t payloadLength;
            const void* payload;
            uint32_t outputLength;
            void* output;
        };
        const Case cases[] = {
            {"payload of length 0", 0, payload, 4, output},
            {"output of length 0", 4, payload, 0, output},
            {"length without a payload", 4, nullptr, 4, output},
            {"length without an output", 4, payload, 4, nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(pages::SendDisplayEscape(dc, 0x110002, 0, c.payloadLength, c.payload, c.outputLength, c.output),
                      6);
        }
        // The recorder would have answered 0, so the 6 comes from the sender itself, before
        // anything reaches the driver.
        EXPECT_EQ(escapes.calls, 0);
        DeleteDC(dc);
    });
}

}  // namespace
