// The display driver's registry and video-BIOS doors: what a request's
// addresses must satisfy before the registry is touched, what a read and a
// write return, and the registers a BIOS call hands back.
#include <algorithm>
#include <string>

#include "miniport/tests/miniport_fixture.h"
#include "platform/core/lowmem.h"

namespace hlxqm::testing {
namespace {

constexpr uint8_t kUntouched = 0xEE;

class RegistryBiosTest : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        memory_ = static_cast<uint8_t*>(lowmem::Alloc(lowmem::kPageSize, "test:registry", platform::kSystemPid));
        ASSERT_NE(memory_, nullptr);
        data_ = memory_ + 3072;
        std::fill(data_, data_ + 64, kUntouched);
    }
    void TearDown() override {
        lowmem::Free(memory_);
        MiniportTest::TearDown();
    }
    // The name's bytes as the caller holds them, with its zero; each name
    // its own place (a table of requests holds several at once).
    uint32_t Name(const std::string& text) {
        uint8_t* at = memory_ + (names_++ % 12) * 160;
        std::memcpy(at, text.c_str(), text.size() + 1);
        return PtrToUlong32(at);
    }
    uint32_t Data() const { return PtrToUlong32(data_); }
    vp::IoctlResult Send(uint32_t code, kvl::RegistryRequest r) { return Ioctl(code, &r, sizeof r, sizeof r); }
    std::optional<std::vector<uint8_t>> Stored(const std::string& name) {
        return platform::RegistryGetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), name);
    }

    uint8_t* memory_ = nullptr;
    uint8_t* data_ = nullptr;
    uint32_t names_ = 0;
};

// A read fills the caller's buffer and answers the value's length; a value
// that does not fit leaves its first bytes, the length as sent, and fails.
TEST_F(RegistryBiosTest, ReadAnswersTheValueOrRefusesWithTheBufferAsTheTableSays) {
    SetBinary("HLX.Probe", {1, 2, 3, 4, 5, 6});
    SetBinary("HLX.Empty", {});
    struct Case {
        const char* what;
        const char* name;
        uint32_t capacity;
        uint32_t status, information, lengthWord;
        uint32_t filled;  // leading data bytes that hold the value's bytes
    } const kCases[] = {
        {"room to spare", "HLX.Probe", 8, 0, 12, 6, 6},
        {"exact fit", "HLX.Probe", 6, 0, 12, 6, 6},
        {"longer than the buffer", "HLX.Probe", 4, 122, 0, 4, 4},
        {"zero length", "HLX.Empty", 8, 122, 0, 8, 0},
        {"missing", "HLX.Missing", 8, 122, 0, 8, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::fill(data_, data_ + 64, kUntouched);
        auto r = Send(kvl::IOCTL_KVL_READ_REGISTRY, {Name(c.name), Data(), c.capacity});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.information, c.information);
        EXPECT_EQ(Word(r.bytes, 4), Data());
        EXPECT_EQ(Word(r.bytes, 8), c.lengthWord);
        for (uint32_t i = 0; i < c.filled; ++i) EXPECT_EQ(data_[i], i + 1) << i;
        EXPECT_EQ(data_[c.filled], kUntouched);
    }
}

TEST_F(RegistryBiosTest, WriteStoresTheBytesAndEchoesTheRequest) {
    const uint8_t bytes[] = {9, 8, 7, 6, 5};
    std::memcpy(data_, bytes, sizeof bytes);
    auto r = Send(kvl::IOCTL_KVL_WRITE_REGISTRY, {Name("HLX.Written"), Data(), sizeof bytes});
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 12u);
    EXPECT_EQ(Word(r.bytes, 4), Data());
    EXPECT_EQ(Word(r.bytes, 8), 5u);
    EXPECT_EQ(Stored("HLX.Written"), std::vector<uint8_t>(bytes, bytes + 5));

    // The longest name is 127 characters; one more leaves no zero in reach.
    const std::string longest(127, 'L');
    EXPECT_EQ(Send(kvl::IOCTL_KVL_WRITE_REGISTRY, {Name(longest), Data(), 2}).status, 0u);
    EXPECT_TRUE(Stored(longest).has_value());
    const std::string tooLong(128, 'M');
    EXPECT_EQ(Send(kvl::IOCTL_KVL_WRITE_REGISTRY, {Name(tooLong), Data(), 2}).status, 122u);
    EXPECT_FALSE(Stored(tooLong).has_value());
}

// A request is read from the one system buffer when only the output holds
// all 12 bytes; only the size rules see the 4-byte input.
TEST_F(RegistryBiosTest, ReadTakesTheRequestFromTheSharedBufferBehindAShortInput) {
    SetBinary("HLX.Probe", {1, 2, 3});
    const IoctlRow* row = std::find_if(hooks_->ioctlTable, hooks_->ioctlTable + hooks_->ioctlCount,
                                       [](const IoctlRow& x) { return x.code == kvl::IOCTL_KVL_READ_REGISTRY; });
    ASSERT_NE(row, hooks_->ioctlTable + hooks_->ioctlCount);
    kvl::RegistryRequest request{Name("HLX.Probe"), Data(), 16};
    auto* buffer = memory_ + 2048;  // past the names
    std::memcpy(buffer, &request, sizeof request);
    STATUS_BLOCK block{};
    VIDEO_REQUEST_PACKET p{};
    p.IoControlCode = row->code;
    p.StatusBlock = &block;
    p.InputBuffer = buffer;
    p.InputBufferLength = 4;
    p.OutputBuffer = buffer;
    p.OutputBufferLength = 12;
    EXPECT_EQ(row->handler(Extension(), &p), 0u);
    EXPECT_EQ(block.Information, 12u);
    EXPECT_EQ(Word(std::vector<uint8_t>(buffer, buffer + 12), 8), 3u);
    EXPECT_EQ(data_[2], 3u);
}

// Addresses the caller could not have meant are refused before the registry
// is asked: nothing is read into, nothing is stored, nothing faults.
TEST_F(RegistryBiosTest, UncheckedCallerAddressesAreRefusedWithoutRegistryAccess) {
    SetBinary("HLX.Probe", {1, 2, 3, 4});
    // One committed page followed by a reserved one: a name or a data range
    // that runs into the second page.
    auto* region = static_cast<uint8_t*>(lowmem::Reserve(2 * lowmem::kPageSize, lowmem::RegionKind::Private,
                                                         "test:edge", platform::kSystemPid));
    ASSERT_NE(region, nullptr);
    ASSERT_TRUE(lowmem::Commit(region, lowmem::kPageSize));
    uint8_t* pageEnd = region + lowmem::kPageSize;
    std::memcpy(pageEnd - 4, "HLX.", 4);  // no zero before the page ends
    std::memcpy(region, "HLX.Edge", 9);
    const uint32_t edgeName = PtrToUlong32(pageEnd - 4), goodEdgeName = PtrToUlong32(region);

    struct Case {
        const char* what;
        uint32_t code;
        kvl::RegistryRequest request;
        const char* stored;  // a write must leave this value absent
    } const kCases[] = {
        {"name at 0x10", kvl::IOCTL_KVL_READ_REGISTRY, {0x10, Data(), 4}, nullptr},
        {"name at 0x10, write", kvl::IOCTL_KVL_WRITE_REGISTRY, {0x10, Data(), 4}, nullptr},
        {"name address 0", kvl::IOCTL_KVL_READ_REGISTRY, {0, Data(), 4}, nullptr},
        {"data address 0", kvl::IOCTL_KVL_READ_REGISTRY, {Name("HLX.Probe"), 0, 4}, nullptr},
        {"length 0", kvl::IOCTL_KVL_WRITE_REGISTRY, {Name("HLX.Zero"), Data(), 0}, "HLX.Zero"},
        {"name runs off its page", kvl::IOCTL_KVL_READ_REGISTRY, {edgeName, Data(), 4}, nullptr},
        {"read data runs off its page", kvl::IOCTL_KVL_READ_REGISTRY,
         {Name("HLX.Probe"), PtrToUlong32(pageEnd - 2), 4}, nullptr},
        {"write data runs off its page", kvl::IOCTL_KVL_WRITE_REGISTRY,
         {goodEdgeName, PtrToUlong32(pageEnd - 2), 4}, "HLX.Edge"},
        {"data at 0x10", kvl::IOCTL_KVL_WRITE_REGISTRY, {Name("HLX.Low"), 0x10, 4}, "HLX.Low"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::fill(data_, data_ + 64, kUntouched);
        auto r = Send(c.code, c.request);
        EXPECT_EQ(r.status, 122u);
        EXPECT_EQ(r.information, 0u);
        EXPECT_EQ(data_[0], kUntouched);
        if (c.stored) {
            EXPECT_FALSE(Stored(c.stored).has_value());
        }
    }
    EXPECT_EQ(pageEnd[-2], 'X');  // the read wrote nothing at the page's end either
    lowmem::Release(region);
}

// The registers go out zero-extended with EBP 0 and come back as their low
// halves; the BIOS's own result is not reported, and a board without legacy
// decoding makes no call and returns the registers as sent.
TEST_F(RegistryBiosTest, VideoBiosCallReturnsTheRegisters) {
    auto& answers = vp::Settings().int10Answers;
    answers[0xA08F] = {vp::Int10Answer{0x01, true, 0x12345, true, 0xFFFF0007}};
    const kvl::BiosCallRegisters sent{0, 0xA08F, 0x0A00, 0x0003, 0x8004, 0x0005, 0xF006, 0xCAFEBABE};
    struct Case {
        const char* what;
        uint32_t legacy, int10Status;
        uint32_t calls;
        kvl::BiosCallRegisters reply;
    } const kCases[] = {
        {"answered", 1, 0, 1, {20, 0x018F, 0x2345, 0x0007, 0x8004, 0x0005, 0xF006, 0xCAFEBABE}},
        {"BIOS fails", 1, 1, 1, {20, 0xA08F, 0x0A00, 0x0003, 0x8004, 0x0005, 0xF006, 0xCAFEBABE}},
        {"no legacy decoding", 0, 0, 0, {20, 0xA08F, 0x0A00, 0x0003, 0x8004, 0x0005, 0xF006, 0xCAFEBABE}},
    };
    HwDeviceExtension* e = Extension();
    const uint32_t legacy = e->f.legacyDecode;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        e->f.legacyDecode = c.legacy;
        vp::Settings().int10Status = c.int10Status;
        vp::Record().int10Log.clear();
        auto r = Ioctl(kvl::IOCTL_KVL_CALL_VIDEO_BIOS, &sent, sizeof sent, sizeof sent);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.information, 20u);
        ASSERT_EQ(r.bytes.size(), 20u);
        kvl::BiosCallRegisters got;
        std::memcpy(&got, r.bytes.data(), sizeof got);
        EXPECT_EQ(got.size, c.reply.size);
        EXPECT_EQ(got.ax, c.reply.ax);
        EXPECT_EQ(got.bx, c.reply.bx);
        EXPECT_EQ(got.cx, c.reply.cx);
        EXPECT_EQ(got.dx, c.reply.dx);
        EXPECT_EQ(got.si, c.reply.si);
        EXPECT_EQ(got.di, c.reply.di);
        EXPECT_EQ(got.unused, c.reply.unused);
        const auto& log = vp::Record().int10Log;
        ASSERT_EQ(log.size(), c.calls);
        if (c.calls) {
            const vp::Int10Call& call = log.back();
            EXPECT_EQ(call.eax, 0xA08Fu);
            EXPECT_EQ(call.ebx, 0x0A00u);
            EXPECT_EQ(call.ecx, 0x0003u);
            EXPECT_EQ(call.edx, 0x8004u);
            EXPECT_EQ(call.esi, 0x0005u);
            EXPECT_EQ(call.edi, 0xF006u);
            EXPECT_EQ(call.ebp, 0u);
        }
    }
    e->f.legacyDecode = legacy;
    vp::Settings().int10Status = 0;
    answers.clear();
}

}  // namespace
}  // namespace hlxqm::testing
