// The queue server's handshake and the private client services, as a client
// process reaches them: ExtEscape's private escape on a display DC.
#include <string>

#include "display/driver/tests/driver_fixture.h"
#include "include/display_services.h"
#include "platform/core/lowmem.h"

namespace hlxq::testing {
namespace {

using QueueHandshake = DisplayDriverTest;


class ClientEscape : public DisplayDriverTest {
protected:
    int Raw(uint32_t function, const std::vector<uint8_t>& payload, void* out, int outSize) {
        std::vector<uint8_t> in(16 + payload.size());
        uint32_t head[4] = {static_cast<uint32_t>(in.size()), function, 0, 0};
        std::memcpy(in.data(), head, 16);
        if (!payload.empty()) std::memcpy(in.data() + 16, payload.data(), payload.size());
        return Escape(kEscPrivate, in.data(), static_cast<int>(in.size()), out, outSize);
    }
    static std::vector<uint8_t> Bytes(std::vector<uint32_t> words) {
        std::vector<uint8_t> b(words.size() * 4);
        std::memcpy(b.data(), words.data(), b.size());
        return b;
    }
};

// The answers are raw (not XOR-ed) where the client negotiates the interface.
TEST_F(ClientEscape, HandshakeAnswersRaw) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t out = 0;
    struct Row {
        const char* what;
        uint32_t function;
        std::vector<uint8_t> payload;
        int outSize;
        int result;
    };
    const Row kRows[] = {
        {"support of 0x600300", 0x600001, Bytes({0x600300}), 0, 0},
        {"support of 0x60040D", 0x600001, Bytes({0x60040D}), 0, 2},
        {"support, 3-byte input", 0x600001, {0, 3, 0x60}, 0, 3},
        {"support with an output", 0x600001, Bytes({0x600300}), 4, 4},
        {"version, 2-byte input", 0x600300, {1, 0x10}, 0, 122},
        {"unknown function", 0x600311, {}, 0, 2},
    };
    for (const Row& r : kRows)
        EXPECT_EQ(Raw(r.function, r.payload, r.outSize ? &out : nullptr, r.outSize), r.result) << r.what;

    EXPECT_EQ(Raw(0x600002, {}, &out, 4), 0);
    EXPECT_EQ(out, 0x10000u);
}

// The surface enable started queue 0, so the version check passes.
TEST_F(ClientEscape, VersionCheckOnTheStartedQueue) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_TRUE(Pdev()->flStatus & kStatusSurfaceEnabled);
    ASSERT_NE(Pdev()->rqmClient, nullptr) << "the surface enable made the memory client";
    struct Row {
        uint32_t version;
        uint32_t result;
    };
    constexpr Row kRows[] = {{0x11001, 0x7FFFFFFF}, {0x11000, 0x7FFFFFBF}, {0x11002, 0x7FFFFFCF}};
    for (const Row& r : kRows) {
        EXPECT_EQ(static_cast<uint32_t>(Raw(0x600300, Bytes({r.version}), nullptr, 0)), r.result)
            << std::hex << r.version;
        // The older escape door reaches the same check.
        EXPECT_EQ(static_cast<uint32_t>(Escape(0xF000, &r.version, 4, nullptr, 0)), r.result) << std::hex
                                                                                                 << r.version;
    }
}

TEST_F(ClientEscape, SupportQueryOfTheClientServices) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    struct Row {
        uint32_t asked;
        int result;
    };
    constexpr Row kRows[] = {{0x400001, 0}, {0x400105, 0}, {0x400112, 2}, {0x400119, 2},
                             {0x40011E, 2}, {0x400600, 0}, {0x400601, 2}};
    for (const Row& r : kRows) EXPECT_EQ(Raw(0x400001, Bytes({r.asked}), nullptr, 0), r.result) << std::hex << r.asked;
    EXPECT_EQ(Raw(0x400001, {1, 0, 0x40}, nullptr, 0), 3);
    uint32_t version[2] = {};
    EXPECT_EQ(Raw(0x400002, {}, version, 4), 0);
    EXPECT_EQ(version[0], 0x10036u);
    EXPECT_EQ(Raw(0x400002, {}, version, 8), 4);
}

TEST_F(ClientEscape, AdapterDescriptionOfTheDefaultBoard) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    Script(kvl::IOCTL_KVL_QUERY_PCI_IDS, [](auto...) {
        dsvc::PciIdRecord r{0x8086, 0x1A30, 0x8086, 0x1A31, 0x9, 0, 0x0300, 0x1C4E, 0x1234, 0x5678};
        Answer a{0, 24, std::vector<uint8_t>(24)};
        std::memcpy(a.bytes.data(), &r, 24);
        return a;
    });
    const PDEV* pdev = Pdev();
    dsvc::AdapterDescription d{};
    ASSERT_EQ(Raw(0x400103, {}, &d, sizeof(d)), 0);
    EXPECT_EQ(d.size, 64u);
    EXPECT_EQ(d.pciId, 0x1C4E0000u | pdev->usDeviceId);
    EXPECT_EQ(d.family, pdev->ulFamily);
    EXPECT_EQ(d.revision, pdev->ulRevision);
    EXPECT_EQ(d.memoryWidth, pdev->ulMemWidth);
    EXPECT_EQ(d.flags & 0x2, 0x2u);
    EXPECT_EQ(d.subsystem, 0x03001C4Eu);
    EXPECT_EQ(d.agpVendor, 0x1234);
    EXPECT_EQ(d.agpDevice, 0x5678);

    dsvc::PciDescription p{};
    ASSERT_EQ(Raw(0x400105, {}, &p, sizeof(p)), 0);
    EXPECT_EQ(p.size, 88u);
    EXPECT_EQ(p.flags, 0x1u | 0x4 | 0x8);
    EXPECT_EQ(p.busState, 0x9u);
    EXPECT_EQ(p.hostDevice, 0x1A30);
    EXPECT_EQ(p.agpDevice, 0x1A31);

    // Without the miniport's identity record the adapter still answers; the
    // identifier record does not.
    Script(kvl::IOCTL_KVL_QUERY_PCI_IDS, [](auto...) { return Status(ERROR_INVALID_FUNCTION); });
    EXPECT_EQ(Raw(0x400103, {}, &d, sizeof(d)), 0);
    EXPECT_EQ(d.subsystem, 0u);
    EXPECT_EQ(Raw(0x400105, {}, &p, sizeof(p)), 1);
    EXPECT_EQ(Raw(0x400103, {}, &d, 32), 4);
    EXPECT_EQ(Raw(0x400103, {0, 0, 0, 0}, &d, 64), 3);
}

TEST_F(ClientEscape, DisplayDescriptionTakesOnlyTheShortForm) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const PDEV* pdev = Pdev();
    uint32_t reply[48];
    std::memset(reply, 0xAB, sizeof(reply));
    reply[0] = reply[24] = 192;
    EXPECT_EQ(Raw(0x400104, {}, reply, 192), 4);
    dsvc::DisplayDescription d{};
    ASSERT_EQ(Raw(0x400104, {}, &d, 96), 0);
    EXPECT_EQ(d.size, 96u);
    EXPECT_EQ(d.flags, 0x38u);
    EXPECT_EQ(d.registerBlock, 0u) << "no kernel address reaches a client";
    EXPECT_EQ(d.ringAddress, pdev->queueRecord[0].ringAddress);
    EXPECT_EQ(d.cxScreen, pdev->cxScreen);
    EXPECT_EQ(d.cyScreen, pdev->cyScreen);
    EXPECT_EQ(d.bytesPerPixel, pdev->cBytesPerPixel);
    EXPECT_EQ(d.heapWords[0], pdev->heapRecord[4]);
    EXPECT_EQ(d.heapWords[2], pdev->heapRecord[32]);
}

TEST_F(ClientEscape, CpuDescriptionHidesTheControlRegisters) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    dsvc::CpuDescription d{};
    std::memset(&d, 0xCC, sizeof(d));
    ASSERT_EQ(Raw(0x400102, {}, &d, sizeof(d)), 0);
    EXPECT_EQ(d.size, 64u);
    for (uint32_t cr : d.controlRegisters) EXPECT_EQ(cr, 0u);
    EXPECT_EQ(Raw(0x400102, {}, &d, 60), 4);
}

// Register services reach only the register aperture (0x4000 dwords).
TEST_F(ClientEscape, RegisterServicesStayInsideTheAperture) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_TRUE(Pdev()->rqmQueues[0] && (Pdev()->rqmQueues[0]->flags & rqm::kQueueRegistersMapped));
    uint32_t out[4];
    struct Row {
        const char* what;
        uint32_t first;
        int outSize;
        int result;
    };
    const Row kRows[] = {
        {"last dword", 0x3FFF, 12, 0},
        {"two from the last", 0x3FFE, 16, 0},
        {"one past the end", 0x4000, 12, 1},
        {"a run that crosses the end", 0x3FFF, 16, 1},
        {"a wrapping index", 0xFFFFFFFF, 16, 1},
    };
    for (const Row& r : kRows) {
        // Called on the caller's own buffer: ExtEscape's zeroed copy would hide a stray write.
        uint32_t in[7] = {28, 0x400100, 0, 0, 12, r.first, 0};
        std::memset(out, 0xAA, sizeof(out));
        EXPECT_EQ(Direct(kEscPrivate, in, sizeof(in), out, r.outSize), r.result) << r.what;
        if (r.result) EXPECT_EQ(out[0], 0xAAAAAAAAu) << r.what << ": nothing written";
        else EXPECT_EQ(out[1], r.first) << r.what;
    }
    // Loads: the payload's size word may not claim more than was sent.
    EXPECT_EQ(Raw(0x400101, Bytes({12, 0x3FFF, 0}), nullptr, 0), 0);
    EXPECT_EQ(Raw(0x400101, Bytes({16, 0x3FFF, 0, 0}), nullptr, 0), 1);
    EXPECT_EQ(Raw(0x400101, Bytes({64, 0x100, 0}), nullptr, 0), 3);
    EXPECT_EQ(Raw(0x400101, Bytes({8, 0x100, 0}), nullptr, 0), 3);
    EXPECT_EQ(Raw(0x400107, Bytes({12, 0x4000, 0}), nullptr, 0), 1);
    EXPECT_EQ(Raw(0x400101, Bytes({12, 0x100, 0}), out, 4), 6);

    // A load and a dump meet in the same registers (two scratch words).
    ASSERT_EQ(Raw(0x400101, Bytes({16, 0x578, 0x1111, 0x2222}), nullptr, 0), 0);
    ASSERT_EQ(Raw(0x400100, Bytes({12, 0x578, 0}), out, 16), 0);
    EXPECT_EQ(out[0], 16u);
    EXPECT_EQ(out[2], 0x1111u);
    EXPECT_EQ(out[3], 0x2222u);
}

// The registry services: name and data inside the payload; the miniport
// sees addresses of the driver's copy, and the reply stops at the output.
class RegistryService : public ClientEscape {
protected:
    struct Seen {
        std::string name;
        uint32_t length = 0;
        bool dataInsideCopy = false;
    } seen;

    void ScriptRead(const std::string& value) {
        Script(kvl::IOCTL_KVL_READ_REGISTRY, [this, value](const uint8_t* in, uint32_t, uint32_t) {
            dsvc::RegistryRequest r;
            std::memcpy(&r, in, 12);
            seen.name = Ulong32ToPtr<const char>(r.name);
            seen.length = r.length;
            seen.dataInsideCopy = r.data > r.name - 200 && r.data < r.name + 200;
            uint32_t n = std::min<uint32_t>(r.length, static_cast<uint32_t>(value.size()));
            std::memcpy(Ulong32ToPtr<char>(r.data), value.data(), n);
            r.length = n;
            Answer a{0, 12, std::vector<uint8_t>(12)};
            std::memcpy(a.bytes.data(), &r, 12);
            return a;
        });
    }
    // Payload: the 64-byte head, the name at 64, the data at 96.
    static std::vector<uint8_t> Payload(const char* name, uint32_t dataBytes, uint32_t nameOffset = 64,
                                        uint32_t dataOffset = 96) {
        std::vector<uint8_t> p(96 + dataBytes, 0);
        dsvc::RegistryPayload head{};
        head.size = static_cast<uint32_t>(p.size());
        head.nameOffset = nameOffset;
        head.length = dataBytes;
        head.dataOffset = dataOffset;
        std::memcpy(p.data(), &head, 64);
        std::memcpy(p.data() + 64, name, std::strlen(name) + 1);
        return p;
    }
};

TEST_F(RegistryService, ReadCarriesNameAndDataInThePayload) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ScriptRead("value!");
    std::vector<uint8_t> out(96 + 16, 0);
    ASSERT_EQ(Raw(0x40010D, Payload("DisplayOption", 16), out.data(), static_cast<int>(out.size())), 0);
    EXPECT_EQ(seen.name, "DisplayOption");
    EXPECT_EQ(seen.length, 16u);
    EXPECT_TRUE(seen.dataInsideCopy);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()) + 96, 6), "value!");
    dsvc::RegistryPayload head;
    std::memcpy(&head, out.data(), 64);
    EXPECT_EQ(head.length, 6u);

    Script(kvl::IOCTL_KVL_READ_REGISTRY, [](auto...) { return Status(2); });
    EXPECT_EQ(Raw(0x40010D, Payload("Missing", 16), out.data(), static_cast<int>(out.size())), 7);
}

TEST_F(RegistryService, MalformedPayloadsNeverReachTheMiniport) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ScriptRead("x");
    std::vector<uint8_t> out(200, 0);
    auto unterminated = Payload("N", 16);
    std::memset(unterminated.data() + 64, 'A', unterminated.size() - 64);
    struct Row {
        const char* what;
        std::vector<uint8_t> payload;
    };
    const Row kRows[] = {
        {"name past the payload", Payload("N", 16, 4000)},
        {"name inside the head", Payload("N", 16, 8)},
        {"data past the payload", Payload("N", 16, 64, 200)},
        {"unterminated name", unterminated},
    };
    for (const Row& r : kRows)
        EXPECT_EQ(Raw(0x40010D, r.payload, out.data(), static_cast<int>(out.size())), 3) << r.what;
    auto longer = Payload("N", 16);
    reinterpret_cast<dsvc::RegistryPayload*>(longer.data())->length = 17;
    EXPECT_EQ(Raw(0x400116, longer, out.data(), 64), 3) << "data longer than sent";
    EXPECT_TRUE(Sent(kvl::IOCTL_KVL_READ_REGISTRY).empty());
    EXPECT_TRUE(Sent(kvl::IOCTL_KVL_WRITE_REGISTRY).empty());
}

TEST_F(RegistryService, TheReplyStopsAtTheCallersOutput) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ScriptRead("0123456789abcdef");
    // Called directly on the caller's own buffer: the engine's copy would hide an overrun.
    auto payload = Payload("Name", 16);
    std::vector<uint8_t> in(16 + payload.size());
    uint32_t head[4] = {static_cast<uint32_t>(in.size()), 0x40010D, 0, 0};
    std::memcpy(in.data(), head, 16);
    std::memcpy(in.data() + 16, payload.data(), payload.size());
    std::vector<uint8_t> out(80, 0xEE);
    EXPECT_EQ(Direct(kEscPrivate, in.data(), static_cast<uint32_t>(in.size()), out.data(), 64), 0);
    EXPECT_EQ(out[63], 0u);
    for (size_t i = 64; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i;
}

TEST_F(ClientEscape, ClientCountersAndUnbuiltServices) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    EXPECT_EQ(Raw(0x40011E, Bytes({32, 0, 2, 0, 0, 0, 0, 0}), nullptr, 0), 0);
    EXPECT_EQ(Pdev()->cClients2, 1u);
    EXPECT_EQ(Raw(0x40011F, Bytes({32, 0, 2, 0, 0, 0, 0, 0}), nullptr, 0), 0);
    EXPECT_EQ(Raw(0x40011F, Bytes({32, 0, 2, 0, 0, 0, 0, 0}), nullptr, 0), 0);
    EXPECT_EQ(Pdev()->cClients2, 0u) << "never below 0";
    EXPECT_EQ(Raw(0x40011E, Bytes({32, 0, 3, 0, 0, 0, 0, 0}), nullptr, 0), 5);
    EXPECT_EQ(Raw(0x40011E, Bytes({32, 0, 1}), nullptr, 0), 3);
    uint32_t out[24] = {};
    EXPECT_EQ(Raw(0x400600, {}, out, 96), 0);
    EXPECT_EQ(out[0], 96u);
    EXPECT_EQ(out[1], 1u);
    for (uint32_t f : {0x400108u, 0x400112u, 0x40FFFFu}) EXPECT_EQ(Raw(f, {}, nullptr, 0), 2) << std::hex << f;
}

}  // namespace
}  // namespace hlxq::testing
