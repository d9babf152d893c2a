// The queue server's handshake and the private client services, as a client
// process reaches them: ExtEscape's private escape on a display DC.
#include <string>

#include "display/driver/tests/driver_fixture.h"
#include "include/display_services.h"
#include "include/rqm_records.h"
#include "platform/board/command_processor.h"
#include "platform/core/cpu.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/sync.h"
#include "platform/registry/registry.h"

namespace hlxq::testing {
namespace {

using QueueHandshake = DisplayDriverTest;


// Payloads are sent as bytes, so a test can use lengths such as 3 that are no whole number of
// dwords. In the size tests 0 is success, 3 answers a payload of the wrong size and 4 an output of
// the wrong size. Other codes depend on the service, and the rotation check also uses 3 for a
// colour depth it does not take.
class ClientEscape : public DisplayDriverTest {
protected:
    // The request is a 16-byte head of total size, function and two zero dwords, then the payload.
    // A 3-byte payload makes 19 bytes, and the head's size word says 19 too, so head and buffer
    // agree even when the payload is malformed.
    int Raw(uint32_t function, const std::vector<uint8_t>& payload, void* out, int outSize) {
        std::vector<uint8_t> in(16 + payload.size());
        uint32_t head[4] = {static_cast<uint32_t>(in.size()), function, 0, 0};
        std::memcpy(in.data(), head, 16);
        // An empty vector may return a null data pointer, and memcpy may not be given one even for
        // 0 bytes.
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
    // The byte payloads are cut-off little-endian words: {0, 3, 0x60} is 0x600300 without its top
    // byte, and {1, 0x10} is the low half of version 0x11001. Each service must refuse the short
    // length instead of reading on, the version check with a code of its own, 122.
    const Row kRows[] = {
        {"support of 0x600300", kQsSupportQuery, Bytes({kQsVersionCheck}), 0, 0},
        {"support of 0x60040D", kQsSupportQuery, Bytes({kQsMemBlockRequest40D}), 0, 2},
        {"support, 3-byte input", kQsSupportQuery, {0, 3, 0x60}, 0, 3},
        {"support with an output", kQsSupportQuery, Bytes({kQsVersionCheck}), 4, 4},
        {"version, 2-byte input", kQsVersionCheck, {1, 0x10}, 0, 122},
        {"unknown function", 0x600311, {}, 0, 2},
    };
    for (const Row& r : kRows)
        EXPECT_EQ(Raw(r.function, r.payload, r.outSize ? &out : nullptr, r.outSize), r.result) << r.what;

    EXPECT_EQ(Raw(kQsInterfaceQuery, {}, &out, 4), 0);
    EXPECT_EQ(out, 0x10000u);
}

// The surface enable started queue 0, so the version check passes.
TEST_F(ClientEscape, VersionCheckOnTheStartedQueue) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // These two conditions come first so that a start that failed is reported as such and not as a
    // wrong version answer.
    ASSERT_TRUE(Pdev()->flStatus & kStatusSurfaceEnabled);
    ASSERT_NE(Pdev()->rqmClient, nullptr) << "the surface enable made the memory client";
    struct Row {
        uint32_t version;
        uint32_t result;
    };
    // 0x7FFFFFFF is the accepting answer. The lower version 0x11000 gets one that differs from it
    // in 0x40 and the higher 0x11002 one that differs in 0x30, so a client can tell which way the
    // versions disagree.
    constexpr Row kRows[] = {{0x11001, 0x7FFFFFFF}, {0x11000, 0x7FFFFFBF}, {0x11002, 0x7FFFFFCF}};
    for (const Row& r : kRows) {
        EXPECT_EQ(static_cast<uint32_t>(Raw(kQsVersionCheck, Bytes({r.version}), nullptr, 0)), r.result)
            << std::hex << r.version;
        // The older escape door reaches the same check.
        EXPECT_EQ(static_cast<uint32_t>(Escape(kQsEscVersionCheck, &r.version, 4, nullptr, 0)), r.result) << std::hex
                                                                                                 << r.version;
    }
}

// "DisableQSAll" sets every option bit, the one that keeps the queue server
// from starting among them, so a client's first context is refused.
TEST_F(ClientEscape, DisableQSAllRefusesEveryContext) {
    // The value has to be in the registry before BringUp, because the option bits are already
    // expected in the device's caps when that returns.
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE,
                               "System\\CurrentControlSet\\Control\\Video\\"
                               "{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000",
                               "DisableQSAll", 1);
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_NE(Pdev()->device, nullptr);
    ASSERT_EQ(Pdev()->device->caps, 0xFFFFFFFFu);
    // The handle starts as 0xAAAA, so the 0 expected afterwards is known to come from the refusal.
    // The answer itself differs from the accepting 0x7FFFFFFF in the single bit 0x40000.
    uint32_t context = 0xAAAA;
    EXPECT_EQ(static_cast<uint32_t>(Raw(kQsCreateContext, Bytes({0}), &context, 4)), 0x7FFBFFFFu);
    EXPECT_EQ(context, 0u);
}

TEST_F(ClientEscape, SupportQueryOfTheClientServices) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    struct Row {
        uint32_t asked;
        int result;
    };
    // A 2 here does not prove that a call would fail: kDsCountClient answers 2, although
    // ClientCountersAndUnbuiltServices calls it with success.
    constexpr Row kRows[] = {{kDsSupportQuery, 0},
                             {kDsCapabilityDescription, 0},
                             {kDsUnservedAfterClientMode, 2},
                             {kDsUnservedAfterEventTick, 2},
                             {kDsCountClient, 2},
                             {kDsBoardClass, 0},
                             {0x400601, 2}};
    for (const Row& r : kRows)
        EXPECT_EQ(Raw(kDsSupportQuery, Bytes({r.asked}), nullptr, 0), r.result) << std::hex << r.asked;
    EXPECT_EQ(Raw(kDsSupportQuery, {1, 0, 0x40}, nullptr, 0), 3);
    uint32_t version[2] = {};
    EXPECT_EQ(Raw(kDsVersion, {}, version, 4), 0);
    EXPECT_EQ(version[0], 0x10036u);
    // The version is a single dword, and an 8-byte output is refused with 4 although the dword
    // would fit in it.
    EXPECT_EQ(Raw(kDsVersion, {}, version, 8), 4);
}

TEST_F(ClientEscape, AdapterDescriptionOfTheDefaultBoard) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // This record takes the place of the miniport's answer. Its device numbers all differ, so a
    // swapped field shows up, and the seventh and eighth values, 0x0300 and 0x1C4E, join to the
    // subsystem 0x03001C4E expected below.
    Script(kvl::IOCTL_KVL_QUERY_PCI_IDS, [](auto...) {
        dsvc::PciIdRecord r{0x8086, 0x1A30, 0x8086, 0x1A31, 0x9, 0, 0x0300, 0x1C4E, 0x1234, 0x5678};
        Answer a{0, 24, std::vector<uint8_t>(24)};
        std::memcpy(a.bytes.data(), &r, 24);
        return a;
    });
    const PDEV* pdev = Pdev();
    dsvc::AdapterDescription d{};
    ASSERT_EQ(Raw(kDsBoardDescription, {}, &d, sizeof(d)), 0);
    EXPECT_EQ(d.size, 64u);
    EXPECT_EQ(d.pciId, 0x1C4E0000u | pdev->usDeviceId);
    EXPECT_EQ(d.family, pdev->ulFamily);
    EXPECT_EQ(d.revision, pdev->ulRevision);
    EXPECT_EQ(d.memoryWidth, pdev->ulMemWidth);
    ASSERT_NE(pdev->rqmQueues[0], nullptr);
    EXPECT_EQ(d.queueWord, pdev->rqmQueues[0]->ringDwords) << "the first queue record's ring size";
    EXPECT_NE(d.queueWord, 0u);
    EXPECT_EQ(d.flags & 0x2, 0x2u);
    EXPECT_EQ(d.subsystem, 0x03001C4Eu);
    EXPECT_EQ(d.agpVendor, 0x1234);
    EXPECT_EQ(d.agpDevice, 0x5678);

    // The same record feeds this service, which picks other fields from it: the second and fourth
    // values as host and AGP device and the fifth as the bus state. The board description took its
    // AGP pair from the ninth and tenth.
    dsvc::PciDescription p{};
    ASSERT_EQ(Raw(kDsCapabilityDescription, {}, &p, sizeof(p)), 0);
    EXPECT_EQ(p.size, 88u);
    EXPECT_EQ(p.flags, 0x1u | 0x4 | 0x8);
    EXPECT_EQ(p.busState, 0x9u);
    EXPECT_EQ(p.hostDevice, 0x1A30);
    EXPECT_EQ(p.agpDevice, 0x1A31);

    // Without the miniport's identity record the adapter still answers; the
    // identifier record does not.
    Script(kvl::IOCTL_KVL_QUERY_PCI_IDS, [](auto...) { return Status(ERROR_INVALID_FUNCTION); });
    // The variable still held 0x03001C4E from the first call, so the 0 checked next shows that the
    // refused query really cleared the subsystem in the reply.
    EXPECT_EQ(Raw(kDsBoardDescription, {}, &d, sizeof(d)), 0);
    EXPECT_EQ(d.subsystem, 0u);
    EXPECT_EQ(Raw(kDsCapabilityDescription, {}, &p, sizeof(p)), 1);
    EXPECT_EQ(Raw(kDsBoardDescription, {}, &d, 32), 4);
    EXPECT_EQ(Raw(kDsBoardDescription, {0, 0, 0, 0}, &d, 64), 3);
}

TEST_F(ClientEscape, DisplayDescriptionTakesOnlyTheShortForm) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const PDEV* pdev = Pdev();
    uint32_t reply[48];
    std::memset(reply, 0xAB, sizeof(reply));
    // Both 96-byte halves claim a size of 192, yet the long form is refused with 4; the 96-byte
    // output below is served.
    reply[0] = reply[24] = 192;
    EXPECT_EQ(Raw(kDsDisplayDescription, {}, reply, 192), 4);
    dsvc::DisplayDescription d{};
    ASSERT_EQ(Raw(kDsDisplayDescription, {}, &d, 96), 0);
    EXPECT_EQ(d.size, 96u);
    EXPECT_EQ(d.flags, 0x38u);
    EXPECT_EQ(d.registerBlock, 0u) << "no kernel address reaches a client";
    EXPECT_EQ(d.ringAddress, pdev->queueRecord[0].ringAddress);
    EXPECT_EQ(d.cxScreen, pdev->cxScreen);
    EXPECT_EQ(d.cyScreen, pdev->cyScreen);
    EXPECT_EQ(d.bytesPerPixel, pdev->cBytesPerPixel);
    // The heap words come from separate places of the device's record: entry 0 from its word 4 and
    // entry 2 from its word 32.
    EXPECT_EQ(d.heapWords[0], pdev->heapRecord[4]);
    EXPECT_EQ(d.heapWords[2], pdev->heapRecord[32]);
}

TEST_F(ClientEscape, CpuDescriptionHidesTheControlRegisters) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    dsvc::CpuDescription d{};
    // The 0xCC fill makes sure that a zero control register was delivered by the reply and was not
    // simply the variable's initial value.
    std::memset(&d, 0xCC, sizeof(d));
    ASSERT_EQ(Raw(kDsCpuDescription, {}, &d, sizeof(d)), 0);
    EXPECT_EQ(d.size, 64u);
    for (uint32_t cr : d.controlRegisters) EXPECT_EQ(cr, 0u);
    EXPECT_EQ(Raw(kDsCpuDescription, {}, &d, 60), 4);
}

// Under the older engine the driver probes the processor itself: with SSE the
// reply carries the control registers it read, and SSE counts as usable only
// when CR0 does not trap the floating-point unit (EM clear) and CR4 enables
// the SSE state save (OSFXSR).
TEST_F(ClientEscape, CpuDescriptionCarriesTheProbedControlRegisters) {
    platform::ScopedCpuScript cpu(platform::CpuPreset::IntelSse);
    eng::Settings().ddiVersion = 0x30000;
    // The words are CR0, CR2, CR3 and CR4. CR0 = 0x80050033 ends in 0x33, so EM (bit 2) is clear,
    // and CR4 = 0x6F9 contains 0x200, which is OSFXSR; together they allow both SSE bits, 0x30.
    // All three settings precede BringUp so that the probe finds them.
    eng::Settings().controlRegisters = {0x80050033, 0x00401000, 0x00039000, 0x000006F9};
    ASSERT_NO_FATAL_FAILURE(BringUp());
    dsvc::CpuDescription d{};
    ASSERT_EQ(Raw(kDsCpuDescription, {}, &d, sizeof(d)), 0);
    EXPECT_EQ(d.flags & 0x30, 0x30u) << "SSE present and usable";
    EXPECT_EQ(d.vendor, 0x1u) << "Intel";
    // The values start at word 3 of the reply, which is why the failure text adds 3 to the index.
    const uint32_t expected[4] = {0x80050033, 0x00401000, 0x00039000, 0x000006F9};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.controlRegisters[i], expected[i]) << "word " << 3 + i;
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
    // Two head words precede the values, so a 12-byte output asks for one register and a 16-byte
    // one for two. 0x3FFE + 2 = 0x4000 just fits, while 0x3FFF + 2 = 0x4001 does not. For
    // 0xFFFFFFFF the sum wraps to 1 in 32 bits, so a plain test of the end against 0x4000 would
    // let it through.
    const Row kRows[] = {
        {"last dword", 0x3FFF, 12, 0},
        {"two from the last", 0x3FFE, 16, 0},
        {"one past the end", 0x4000, 12, 1},
        {"a run that crosses the end", 0x3FFF, 16, 1},
        {"a wrapping index", 0xFFFFFFFF, 16, 1},
    };
    for (const Row& r : kRows) {
        // Called on the caller's own buffer: ExtEscape's zeroed copy would hide a stray write.
        uint32_t in[7] = {28, kDsReadValueA, 0, 0, 12, r.first, 0};
        // The 0xAA fill shows what the service wrote: a refused read must leave the first word as
        // it was, and a served one puts the first index in word 1.
        std::memset(out, 0xAA, sizeof(out));
        EXPECT_EQ(Direct(kEscPrivate, in, sizeof(in), out, r.outSize), r.result) << r.what;
        if (r.result) EXPECT_EQ(out[0], 0xAAAAAAAAu) << r.what << ": nothing written";
        else EXPECT_EQ(out[1], r.first) << r.what;
    }
    // Loads: the payload's size word may not claim more than was sent.
    EXPECT_EQ(Raw(kDsWriteValueA, Bytes({12, 0x3FFF, 0}), nullptr, 0), 0);
    // Two values from 0x3FFF would reach index 0x4000, so the answer is 1. In the next two calls
    // the index is good and the size word decides: 64 claims more than the 12 bytes sent, and 8
    // leaves no room for a value after the two head words.
    EXPECT_EQ(Raw(kDsWriteValueA, Bytes({16, 0x3FFF, 0, 0}), nullptr, 0), 1);
    EXPECT_EQ(Raw(kDsWriteValueA, Bytes({64, 0x100, 0}), nullptr, 0), 3);
    EXPECT_EQ(Raw(kDsWriteValueA, Bytes({8, 0x100, 0}), nullptr, 0), 3);
    EXPECT_EQ(Raw(kDsWriteValueB, Bytes({12, 0x4000, 0}), nullptr, 0), 1);
    // A load has no reply, so being handed an output is refused in itself, with 6.
    EXPECT_EQ(Raw(kDsWriteValueA, Bytes({12, 0x100, 0}), out, 4), 6);

    // A load and a dump meet in the same registers (two scratch words).
    ASSERT_EQ(Raw(kDsWriteValueA, Bytes({16, 0x578, 0x1111, 0x2222}), nullptr, 0), 0);
    // The dump answers in the shape the load was sent in: size, first index, then the values. The
    // two values therefore come back in words 2 and 3, and the size word is 8 + 2 * 4 = 16.
    ASSERT_EQ(Raw(kDsReadValueA, Bytes({12, 0x578, 0}), out, 16), 0);
    EXPECT_EQ(out[0], 16u);
    EXPECT_EQ(out[2], 0x1111u);
    EXPECT_EQ(out[3], 0x2222u);
}

// The registry services: name and data inside the payload; the miniport
// sees addresses of the driver's copy, and the reply stops at the output.
class RegistryService : public ClientEscape {
protected:
    // What the scripted miniport saw of the latest read request. It is filled while Raw runs, so a
    // test reads it after the call.
    struct Seen {
        std::string name;
        uint32_t length = 0;
        bool dataInsideCopy = false;
    } seen;

    // The handler plays the miniport: it follows the name and data addresses in the 12-byte
    // request, copies at most the asked length into the data area and answers the length it used.
    // With "value!" and 16 bytes asked, that is 6. It holds its own copy of value because it runs
    // after this function has returned.
    void ScriptRead(const std::string& value) {
        Script(kvl::IOCTL_KVL_READ_REGISTRY, [this, value](const uint8_t* in, uint32_t, uint32_t) {
            dsvc::RegistryRequest r;
            std::memcpy(&r, in, 12);
            seen.name = Ulong32ToPtr<const char>(r.name);
            seen.length = r.length;
            // Both addresses should lie in one copy of the payload. In the read tests that payload
            // is 112 bytes long and the name and data are 96 - 64 = 32 bytes apart, so 200 either
            // way is a loose bound for the same buffer.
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
        // The offsets in the head are arguments while the bytes stay at 64 and 96, so a test can
        // state a false offset in an otherwise sound payload. The name has 32 bytes before the
        // data starts, which limits it to 31 characters and its terminator.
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
    // The reply has the payload's layout, with the data at 96, so 96 + 16 bytes hold all of it.
    std::vector<uint8_t> out(96 + 16, 0);
    ASSERT_EQ(Raw(kDsRegistryRead, Payload("DisplayOption", 16), out.data(), static_cast<int>(out.size())), 0);
    EXPECT_EQ(seen.name, "DisplayOption");
    EXPECT_EQ(seen.length, 16u);
    EXPECT_TRUE(seen.dataInsideCopy);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()) + 96, 6), "value!");
    dsvc::RegistryPayload head;
    std::memcpy(&head, out.data(), 64);
    EXPECT_EQ(head.length, 6u);

    // A read that the miniport fails answers 7, which keeps it apart from the 3 of a malformed
    // payload.
    Script(kvl::IOCTL_KVL_READ_REGISTRY, [](auto...) { return Status(2); });
    EXPECT_EQ(Raw(kDsRegistryRead, Payload("Missing", 16), out.data(), static_cast<int>(out.size())), 7);
}

TEST_F(RegistryService, MalformedPayloadsNeverReachTheMiniport) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ScriptRead("x");
    std::vector<uint8_t> out(200, 0);
    auto unterminated = Payload("N", 16);
    // The fill runs from the name to the end of the payload, data area included, so no zero byte
    // ends the name within the 112 bytes.
    std::memset(unterminated.data() + 64, 'A', unterminated.size() - 64);
    struct Row {
        const char* what;
        std::vector<uint8_t> payload;
    };
    // With 16 data bytes the payload is 112 bytes long, so offsets 4000 and 200 lie past its end,
    // while offset 8 falls inside the 64-byte head.
    const Row kRows[] = {
        {"name past the payload", Payload("N", 16, 4000)},
        {"name inside the head", Payload("N", 16, 8)},
        {"data past the payload", Payload("N", 16, 64, 200)},
        {"unterminated name", unterminated},
    };
    for (const Row& r : kRows)
        EXPECT_EQ(Raw(kDsRegistryRead, r.payload, out.data(), static_cast<int>(out.size())), 3) << r.what;
    auto longer = Payload("N", 16);
    // This is one byte more than was sent: 96 + 17 = 113 against a payload of 112. The write must
    // be refused before a request with that length goes out.
    reinterpret_cast<dsvc::RegistryPayload*>(longer.data())->length = 17;
    EXPECT_EQ(Raw(kDsRegistryWrite, longer, out.data(), 64), 3) << "data longer than sent";
    EXPECT_TRUE(Sent(kvl::IOCTL_KVL_READ_REGISTRY).empty());
    EXPECT_TRUE(Sent(kvl::IOCTL_KVL_WRITE_REGISTRY).empty());
}

TEST_F(RegistryService, TheReplyStopsAtTheCallersOutput) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ScriptRead("0123456789abcdef");
    // Called directly on the caller's own buffer: the engine's copy would hide an overrun.
    auto payload = Payload("Name", 16);
    std::vector<uint8_t> in(16 + payload.size());
    uint32_t head[4] = {static_cast<uint32_t>(in.size()), kDsRegistryRead, 0, 0};
    std::memcpy(in.data(), head, 16);
    std::memcpy(in.data() + 16, payload.data(), payload.size());
    // Only 64 of these 80 bytes are offered to the service. The value would lie at bytes 96 to 111
    // of the full reply, so the call succeeds with the head alone, and the last 16 bytes act as a
    // guard that must keep 0xEE.
    std::vector<uint8_t> out(80, 0xEE);
    EXPECT_EQ(Direct(kEscPrivate, in.data(), static_cast<uint32_t>(in.size()), out.data(), 64), 0);
    EXPECT_EQ(out[63], 0u);
    for (size_t i = 64; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i;
}

TEST_F(ClientEscape, ClientCountersAndUnbuiltServices) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // Word 2 selects the counter, and 2 selects the one kept in cClients2. Two removals follow one
    // addition, so an unsigned count without a lower stop would wrap to 0xFFFFFFFF.
    EXPECT_EQ(Raw(kDsCountClient, Bytes({32, 0, 2, 0, 0, 0, 0, 0}), nullptr, 0), 0);
    EXPECT_EQ(Pdev()->cClients2, 1u);
    EXPECT_EQ(Raw(kDsUncountClient, Bytes({32, 0, 2, 0, 0, 0, 0, 0}), nullptr, 0), 0);
    EXPECT_EQ(Raw(kDsUncountClient, Bytes({32, 0, 2, 0, 0, 0, 0, 0}), nullptr, 0), 0);
    EXPECT_EQ(Pdev()->cClients2, 0u) << "never below 0";
    EXPECT_EQ(Raw(kDsCountClient, Bytes({32, 0, 3, 0, 0, 0, 0, 0}), nullptr, 0), 5);
    // Here the size word claims 32 but 12 bytes are sent, hence 3; the call before had a sound
    // size and an unknown counter, hence 5.
    EXPECT_EQ(Raw(kDsCountClient, Bytes({32, 0, 1}), nullptr, 0), 3);
    uint32_t out[24] = {};
    EXPECT_EQ(Raw(kDsBoardClass, {}, out, 96), 0);
    EXPECT_EQ(out[0], 96u);
    EXPECT_EQ(out[1], 1u);
    for (uint32_t f : {0x400108u, kDsUnservedAfterClientMode, 0x40FFFFu}) EXPECT_EQ(Raw(f, {}, nullptr, 0), 2) << std::hex << f;
}


// The size rules of the setting services, checked before anything is sent.
TEST_F(ClientEscape, SettingServicesCheckSizesFirst) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    std::vector<uint8_t> out(512, 0xAB);
    struct Row {
        const char* what;
        uint32_t function;
        uint32_t payloadBytes;
        int outSize;
        int result;
    };
    // A payload may be neither longer nor shorter than the service wants: the client mode takes 8
    // bytes, and both 12 and 4 answer 3. For the rotation information an absent output answers 6,
    // where a short one answers 4.
    const Row kRows[] = {
        {"rotation info with a payload", kDsRotationInfo, 4, 64, 3},
        {"rotation info, 60-byte output", kDsRotationInfo, 0, 60, 4},
        {"rotation info, no output", kDsRotationInfo, 0, 0, 6},
        {"set rotation, 60-byte payload", kDsSetRotation, 60, 8, 3},
        {"check rotation, 4-byte output", kDsCheckRotation, 64, 4, 4},
        {"client mode, 12-byte payload", kDsScanoutTiling, 12, 0, 3},
        {"client mode, 4-byte payload", kDsScanoutTiling, 4, 0, 3},
        {"rotation tracking, 20-byte output", kDsQueryRotationTracking, 0, 20, 4},
        {"set tracking with an output", kDsSetRotationTracking, 24, 4, 4},
        {"register event, 28-byte payload", kDsRegisterEvent, 28, 0, 3},
        {"client event state, 60-byte payload", kDsClientEventState, 60, 0, 3},
        {"game gamma, 28-byte payload", kDsGameGamma, 28, 0, 3},
        {"driver message, 36-byte payload", kDsDriverMessage, 36, 32, 3},
        {"driver message, 28-byte output", kDsDriverMessage, 32, 28, 4},
        {"overlay query, 28-byte output", kDsQueryOverlayTv, 0, 28, 4},
        {"back block, 64-byte output", kDsBackBlock, 0, 64, 4},
        {"bus caps query, 92-byte output", kDsQueryBusCaps, 0, 92, 4},
        {"bus caps set, 92-byte payload", kDsSetBusCaps, 92, 8, 3},
        {"notification slot, 60-byte payload", kDsAddNotifySlot, 60, 0, 3},
        {"overlay, 431-byte output", kDsOverlaySurfaces, 16, 431, 4},
    };
    // The log may already hold requests from bringing the driver up, so what counts is that it
    // does not grow from here on.
    size_t sent = eng::IoctlLog().size();
    for (const Row& r : kRows) {
        std::vector<uint8_t> payload(r.payloadBytes, 0);
        EXPECT_EQ(Raw(r.function, payload, r.outSize ? out.data() : nullptr, r.outSize), r.result) << r.what;
    }
    EXPECT_EQ(eng::IoctlLog().size(), sent) << "no refused request reaches the miniport";
}

// The client-mode state checks each size before its pointer; the back block
// checks each pointer first. Both want a payload pointer with no payload.
// Called as the escape calls them, so that the payload pointer can be absent
// (an absent buffer has size 0).
TEST_F(ClientEscape, StateAndBackBlockCheckInTheirOwnOrder) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t payload = 0;
    uint32_t reply[24] = {};
    struct Row {
        const char* what;
        uint32_t function;
        bool in;
        uint32_t inSize;
        bool out;
        uint32_t outSize;
        uint32_t result;
    };
    // The order shows when two things are wrong at once. With a payload pointer but no output,
    // which is then both null and of size 0, the state service names the size (4) and the back
    // block the pointer (6). With the payload pointer absent as well, both answer 5 before they
    // look at the output, since a payload size of 0 is the one they want.
    const Row kRows[] = {
        {"state: no payload pointer, no output", kDsClientModeState, false, 0, false, 0, 5},
        {"state: a 4-byte payload", kDsClientModeState, true, 4, true, 64, 3},
        {"state: no output (its size 0 first)", kDsClientModeState, true, 0, false, 0, 4},
        {"state: served", kDsClientModeState, true, 0, true, 64, 0},
        {"back block: no payload pointer, no output", kDsBackBlock, false, 0, false, 0, 5},
        {"back block: a 4-byte payload", kDsBackBlock, true, 4, true, 96, 3},
        {"back block: no output (its pointer first)", kDsBackBlock, true, 0, false, 0, 6},
        {"back block: a 32-byte output", kDsBackBlock, true, 0, true, 32, 4},
    };
    for (const Row& r : kRows) {
        EXPECT_EQ(ulDisplayServiceEscape(Pdev(), r.function, r.inSize, r.in ? &payload : nullptr, r.outSize,
                                         r.out ? reply : nullptr),
                  r.result)
            << r.what;
    }
}

// Features not built yet answer as unavailable: no back block, no
// notification slots; without an allocation the client overlay is not
// there to free or move.
TEST_F(ClientEscape, UnavailableFeaturesAnswerAsTheyWouldWithoutThem) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t reply[108];
    std::memset(reply, 0xAB, sizeof(reply));
    // The desktop is not turned here, so there is no rotation shadow to serve as the back block.
    // The call answers 1, yet the caller's 24 words come back as 0 and do not keep the 0xAB fill.
    EXPECT_EQ(Raw(kDsBackBlock, {}, reply, 96), 1);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(reply[i], 0u) << "back-block word " << i;
    // Without an allocation both overlay calls answer 1, while the notification calls answer 2,
    // the code that an unserved function gets.
    EXPECT_EQ(Raw(kDsReleaseOverlay, {}, nullptr, 0), 1);
    EXPECT_EQ(Raw(kDsOverlayWindow, Bytes({32, 0, 0, 0, 0, 0, 0, 0}), nullptr, 0), 1);
    EXPECT_EQ(Raw(kDsAddNotifySlot, std::vector<uint8_t>(64, 0), nullptr, 0), 2);
    EXPECT_EQ(Raw(kDsRemoveNotifySlot, std::vector<uint8_t>(64, 0), nullptr, 0), 2);
}

// The rotation check runs its tests in order; the first that fails decides.
TEST_F(ClientEscape, RotationCheckOrder) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    struct Row {
        const char* what;
        uint32_t bpp, code;
        uint32_t unsupported, controllerState, query;  // miniport statuses
        uint32_t clients2;
        int result;
    };
    // For the first two miniport queries a success is the bad news: status 0 means that the
    // rotation is unsupported, or that the controller is busy. The third query has to succeed. The
    // passing combination is therefore kFail, kFail, 0, and each failing row departs from a
    // passing request in one item.
    constexpr uint32_t kFail = ERROR_INVALID_FUNCTION;
    constexpr Row kRows[] = {
        {"8 bpp", 8, 1, kFail, kFail, 0, 0, 3},
        {"24 bpp", 24, 1, kFail, kFail, 0, 0, 3},
        {"unsupported rotation", 32, 1, 0, kFail, 0, 0, 2},
        {"controller busy", 32, 1, kFail, 0, 0, 0, 5},
        {"a full-screen client counted", 32, 1, kFail, kFail, 0, 1, 4},
        {"code 4", 32, 4, kFail, kFail, 0, 0, 6},
        {"query refuses", 32, 1, kFail, kFail, kFail, 0, 6},
        {"possible", 32, 2, kFail, kFail, 0, 0, 0},
    };
    // The scripts of the last row stay in force after the loop, and the set-rotation part below
    // needs its check to pass with them. A new failing row therefore has to go before "possible".
    for (const Row& r : kRows) {
        Script(kvl::IOCTL_KVL_QUERY_UNSUPPORTED_ROTATIONS, [&](auto...) { return Status(r.unsupported); });
        Script(kvl::IOCTL_KVL_VSL_QUERY_CONTROLLER_STATE, [&](auto...) { return Status(r.controllerState); });
        Script(kvl::IOCTL_KVL_QUERY_ROTATION, [&](auto...) { return Status(r.query); });
        Pdev()->cClients2 = r.clients2;
        std::vector<uint32_t> p(16, 0);
        p[0] = 64, p[3] = r.bpp, p[4] = r.code;
        uint32_t out[2] = {0xAB, 0xAB};
        EXPECT_EQ(Raw(kDsCheckRotation, Bytes(p), out, 8), r.result) << r.what;
        // The reply holds its own size and the same code that the escape returns, for a failed
        // check as well as a passed one.
        EXPECT_EQ(out[0], 8u) << r.what;
        EXPECT_EQ(out[1], static_cast<uint32_t>(r.result)) << r.what;
    }
    Pdev()->cClients2 = 0;
    // A short size word answers 3 without a result word.
    std::vector<uint32_t> p(16, 0);
    p[0] = 32, p[3] = 32, p[4] = 1;
    // The 8 bpp row also answers 3, but there the result word is filled; here it has to stay 0.
    uint32_t out[2] = {};
    EXPECT_EQ(Raw(kDsCheckRotation, Bytes(p), out, 8), 3);
    EXPECT_EQ(out[1], 0u);

    // Setting: the check passes, then the miniport is told the code.
    p[0] = 64;
    // Requests are counted before and after, so the test looks at the one that this call sends and
    // not at the total.
    size_t before = Sent(kvl::IOCTL_KVL_SET_ROTATION).size();
    ASSERT_EQ(Raw(kDsSetRotation, Bytes(p), out, 8), 0);
    auto sets = Sent(kvl::IOCTL_KVL_SET_ROTATION);
    ASSERT_EQ(sets.size(), before + 1);
    uint32_t code = 0;
    std::memcpy(&code, sets.back().input.data(), 4);
    EXPECT_EQ(code, 1u);
    Script(kvl::IOCTL_KVL_SET_ROTATION, [](auto...) { return Status(ERROR_INVALID_FUNCTION); });
    EXPECT_EQ(Raw(kDsSetRotation, Bytes(p), out, 8), 6);
    EXPECT_EQ(out[1], 6u);
}

TEST_F(ClientEscape, RotationInformationAndTracking) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // The scripted 5 comes back in word 4, after the size, the screen's width and height and the
    // colour depth. The width comes from the device's own record, so it is there even when the
    // miniport refuses the query.
    Script(kvl::IOCTL_KVL_QUERY_DISPLAY_CHANGE_STATE, [](auto...) { return Words({0x5}); });
    uint32_t info[16] = {};
    ASSERT_EQ(Raw(kDsRotationInfo, {}, info, 64), 0);
    EXPECT_EQ(info[0], 64u);
    EXPECT_EQ(info[1], Pdev()->cxScreen);
    EXPECT_EQ(info[2], Pdev()->cyScreen);
    EXPECT_EQ(info[3], 32u);
    EXPECT_EQ(info[4], 5u);
    Script(kvl::IOCTL_KVL_QUERY_DISPLAY_CHANGE_STATE, [](auto...) { return Status(ERROR_INVALID_FUNCTION); });
    std::memset(info, 0, sizeof(info));
    EXPECT_EQ(Raw(kDsRotationInfo, {}, info, 64), 6);
    EXPECT_EQ(info[1], Pdev()->cxScreen) << "the reply is filled all the same";

    Script(kvl::IOCTL_KVL_SET_TRACK_ROTATION, [](auto...) { return Status(0); });
    EXPECT_EQ(Raw(kDsSetRotationTracking, Bytes({24, 1, 0, 0, 0, 0}), nullptr, 0), 0);
    uint32_t track[6] = {};
    ASSERT_EQ(Raw(kDsQueryRotationTracking, {}, track, 24), 0);
    EXPECT_EQ(track[0], 24u);
    EXPECT_EQ(track[1], 1u);
    // All 24 bytes are sent, so it is the size word inside them, 20, that is judged.
    EXPECT_EQ(Raw(kDsSetRotationTracking, Bytes({20, 0, 0, 0, 0, 0}), nullptr, 0), 3) << "size word below 24";
    Script(kvl::IOCTL_KVL_SET_TRACK_ROTATION, [](auto...) { return Status(ERROR_INVALID_FUNCTION); });
    EXPECT_EQ(Raw(kDsSetRotationTracking, Bytes({24, 0, 0, 0, 0, 0}), nullptr, 0), 6);
    ASSERT_EQ(Raw(kDsQueryRotationTracking, {}, track, 24), 0);
    EXPECT_EQ(track[1], 1u) << "a refused change keeps the old value";
}

// Entering and leaving the full-screen client mode; a tiled scan-out the
// displays refuse (here: tiling switched off for the board) is not served,
// with nothing changed.
TEST_F(ClientEscape, FullScreenClientMode) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    Pdev()->flCaps |= kCapsDisableTiling;
    Script(kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, [](auto...) { return Status(0); });
    auto flagsSent = [&] {
        std::vector<uint32_t> v;
        for (auto& r : Sent(kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG)) {
            uint32_t w = 0;
            std::memcpy(&w, r.input.data(), 4);
            v.push_back(w);
        }
        return v;
    };
    struct Row {
        const char* what;
        uint32_t flags;
        int result;
        bool on;
    };
    // Bit 31 of the flags asks for a tiled scan-out, which answers 2 here. The rows form one
    // sequence and depend on their order: a repeated entry or leave finds the mode already as
    // asked and answers 1.
    constexpr Row kRows[] = {
        {"tiled entry", 0x80000001, 2, false}, {"enter", 1, 0, true},    {"enter again", 1, 1, true},
        {"leave", 0, 0, false},               {"leave again", 0, 1, false},
    };
    for (const Row& r : kRows) {
        EXPECT_EQ(Raw(kDsScanoutTiling, Bytes({8, r.flags}), nullptr, 0), r.result) << r.what;
        EXPECT_EQ((Pdev()->flStatus & kStatusClientMode) != 0, r.on) << r.what;
    }
    // Of the five requests just the real entry and the real leave reach the miniport; the refused
    // tiled entry and the two repeats send nothing.
    EXPECT_EQ(flagsSent(), (std::vector<uint32_t>{1, 0}));
    uint32_t state[16] = {};
    ASSERT_EQ(Raw(kDsClientModeState, {}, state, 64), 0);
    EXPECT_EQ(state[2], 0u);
}

// Entering the full-screen client mode shows the desktop's top-left corner
// on a controller that displays only part of it; a refused entry or a view
// of the whole desktop leaves the view where it was.
TEST_F(ClientEscape, FullScreenClientModeShowsTheOrigin) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_NE(Pdev()->pInstanceWord, nullptr);
    *Pdev()->pInstanceWord = 0x1;
    struct Row {
        const char* what;
        bool partial;
        uint32_t status;
        RECT view;
    };
    // A view that moves keeps its size: 400 to 1200 by 304 to 904 is 800 x 600, so at the origin
    // it becomes (0, 0, 800, 600).
    const Row kRows[] = {
        {"partial view", true, 0, {0, 0, 800, 600}},
        {"refused", true, 1, {400, 304, 1200, 904}},
        {"whole desktop", false, 0, {400, 304, 1200, 904}},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        Script(kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, [r](auto...) { return Status(r.status); });
        // The mode bit is cleared for each row; left set by the row before, the call would count
        // as a repeated entry. Bit 0x80 is cleared with it and set again only for the rows with a
        // partial view.
        Pdev()->flStatus &= ~(kStatusClientMode | 0x80000080u);
        if (r.partial) Pdev()->flStatus |= 0x80;
        Pdev()->rclView[0] = RECT{400, 304, 1200, 904};
        Pdev()->rclView2[0] = RECT{0, 0, 1600, 1200};
        // The result is not looked at, as one row is refused; what counts is where the view ends
        // up.
        Raw(kDsScanoutTiling, Bytes({8, 1}), nullptr, 0);
        EXPECT_EQ(Pdev()->rclView[0].left, r.view.left);
        EXPECT_EQ(Pdev()->rclView[0].top, r.view.top);
        EXPECT_EQ(Pdev()->rclView[0].right, r.view.right);
        EXPECT_EQ(Pdev()->rclView[0].bottom, r.view.bottom);
    }
    Pdev()->flStatus &= ~(kStatusClientMode | 0x80000080u);
}

// The client event state: armed with a value and an expiry value; each tick
// counts down (or expires at once without the count-down bit).
TEST_F(ClientEscape, ClientEventStateAndTicks) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // Arming and querying share one service and one 16-dword payload: size, value, expiry value
    // and flags. The query differs by bit 31 of the flags and leaves the two values 0.
    auto arm = [&](uint32_t value, uint32_t expiry, uint32_t flags) {
        std::vector<uint32_t> q(16, 0);
        q[0] = 64, q[1] = value, q[2] = expiry, q[3] = flags;
        return Raw(kDsClientEventState, Bytes(q), nullptr, 0);
    };
    auto query = [&](uint32_t* out, int outSize) {
        std::vector<uint32_t> q(16, 0);
        q[0] = 64, q[3] = 0x80000000;
        return Raw(kDsClientEventState, Bytes(q), out, outSize);
    };
    uint32_t out[16] = {};
    // Flag 0x100000 turns the count-down on: the first tick takes 2 to 1 and answers 0, the second
    // reaches 0 and answers 0x55. The query answers 2 while this count runs, 0 once it has
    // expired, and 1 for a state armed with 0.
    ASSERT_EQ(arm(2, 0x55, 0x100000), 0);
    EXPECT_EQ(Pdev()->ClientState[1], 0x100004u);
    EXPECT_EQ(query(out, 64), 2);
    EXPECT_EQ(query(out, 60), 4);
    EXPECT_EQ(Raw(kDsClientEventTick, {}, nullptr, 0), 0);
    EXPECT_EQ(Raw(kDsClientEventTick, {}, nullptr, 0), 0x55) << "the count-down reaching 0 answers the expiry value";
    EXPECT_EQ(Pdev()->ClientState[1] & 0x1, 0x1u);
    EXPECT_EQ(query(out, 64), 0) << "expired";
    EXPECT_EQ(Raw(kDsClientEventTick, {}, nullptr, 0), 0) << "nothing left to count";

    // Without the flag the 7 is not counted down: one tick clears it. That tick answers 0 and not
    // the expiry value 0x66.
    ASSERT_EQ(arm(7, 0x66, 0), 0);
    EXPECT_EQ(Raw(kDsClientEventTick, {}, nullptr, 0), 0);
    EXPECT_EQ(Pdev()->ClientState[0], 0u) << "without the count-down the first tick expires it";
    ASSERT_EQ(arm(0, 0, 0), 0);
    EXPECT_EQ(query(out, 64), 1) << "armed with 0 and not expired";

    // Update-only changes the expiry value and nothing else.
    ASSERT_EQ(arm(9, 0x77, 0), 0);
    // Flag 0x100 asks for the update alone: the value 3 is ignored, so word 0 keeps 9, while 0x88
    // replaces 0x77 in word 5.
    ASSERT_EQ(arm(3, 0x88, 0x100), 0);
    EXPECT_EQ(Pdev()->ClientState[0], 9u);
    EXPECT_EQ(Pdev()->ClientState[5], 0x88u);
}

TEST_F(ClientEscape, GameGammaAndDriverMessages) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    Script(kvl::IOCTL_KVL_QUERY_GAME_GAMMA, [](auto...) { return Words({0x1234}); });
    Script(kvl::IOCTL_KVL_SET_GAME_GAMMA, [](auto...) { return Status(0); });
    uint32_t out[8] = {};
    // Word 1 is the command: 3 reads the gamma into word 2 of the reply, 4 sets it from word 2 of
    // the payload, and 5 is unknown and answers 1. The set is called without an output, as it has
    // nothing to return.
    ASSERT_EQ(Raw(kDsGameGamma, Bytes({32, 3, 0, 0, 0, 0, 0, 0}), out, 32), 0);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 3), (std::vector<uint32_t>{32, 3, 0x1234}));
    EXPECT_EQ(Raw(kDsGameGamma, Bytes({32, 3, 0, 0, 0, 0, 0, 0}), out, 16), 4);
    EXPECT_EQ(Raw(kDsGameGamma, Bytes({32, 4, 0x4321, 0, 0, 0, 0, 0}), nullptr, 0), 0);
    uint32_t sent = 0;
    std::memcpy(&sent, Sent(kvl::IOCTL_KVL_SET_GAME_GAMMA).back().input.data(), 4);
    EXPECT_EQ(sent, 0x4321u);
    EXPECT_EQ(Raw(kDsGameGamma, Bytes({32, 5, 0, 0, 0, 0, 0, 0}), nullptr, 0), 1);
    Script(kvl::IOCTL_KVL_QUERY_GAME_GAMMA, [](auto...) { return Status(ERROR_INVALID_FUNCTION); });
    EXPECT_EQ(Raw(kDsGameGamma, Bytes({32, 3, 0, 0, 0, 0, 0, 0}), out, 32), 1);
    // The earlier read left 0x1234 in this word, so the 0 shows that a refused read does not hand
    // back an old value.
    EXPECT_EQ(out[2], 0u);

    Script(kvl::IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE, [](auto...) { return Words({40, 7, 8, 9}); });
    uint32_t msg[10] = {};
    ASSERT_EQ(Raw(kDsDriverMessage, Bytes({32, 1, 0, 0, 0, 0, 0, 0}), msg, 40), 0);
    EXPECT_EQ(msg[1], 7u);
    Script(kvl::IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE, [](auto...) { return Status(ERROR_INVALID_FUNCTION); });
    EXPECT_EQ(Raw(kDsDriverMessage, Bytes({32, 1, 0, 0, 0, 0, 0, 0}), msg, 40), 1);
}

TEST_F(ClientEscape, OverlayAndTvSettings) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t o[8] = {};
    // A board without the settings answers 2 with the fixed reply.
    Pdev()->ulAdapterFlags &= ~kAdapterTwoControllers;
    // The two-controller flag decides whether the settings exist. Without it the query still fills
    // its reply, with a fixed 7 in word 3, and both the query and the set answer 2.
    EXPECT_EQ(Raw(kDsQueryOverlayTv, {}, o, 32), 2);
    EXPECT_EQ(std::vector<uint32_t>(o, o + 6), (std::vector<uint32_t>{32, 0, 0, 7, 0, 0}));
    EXPECT_EQ(Raw(kDsSetOverlayTv, Bytes({32, 1, 0, 0, 0, 0, 0, 0}), nullptr, 0), 2);

    Pdev()->ulAdapterFlags |= kAdapterTwoControllers;
    Script(kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, [](auto...) { return Words({32, 0, 0x3, 0, 0x10, 0x20, 0, 0}); });
    Script(kvl::IOCTL_KVL_SET_OVERLAY_TV_SETTINGS, [](auto...) { return Status(0); });
    ASSERT_EQ(Raw(kDsQueryOverlayTv, {}, o, 32), 0);
    EXPECT_EQ(o[2], 0x3u);
    EXPECT_EQ(o[4], 0x10u);
    EXPECT_EQ(o[5], 0x20u);

    // The set asks for the same 0x3, 0x10 and 0x20 that the query above returned, so it succeeds
    // without a request to the miniport.
    EXPECT_EQ(Raw(kDsSetOverlayTv, Bytes({32, 1, 0x3, 0, 0x10, 0x20, 0, 0}), nullptr, 0), 0);
    EXPECT_TRUE(Sent(kvl::IOCTL_KVL_SET_OVERLAY_TV_SETTINGS).empty()) << "the settings are already in force";
    EXPECT_EQ(Raw(kDsSetOverlayTv, Bytes({32, 0, 0x1, 0, 0x10, 0x20, 0, 0}), nullptr, 0), 1) << "flags lack bit 0";
    EXPECT_EQ(Raw(kDsSetOverlayTv, Bytes({28, 1, 0x1, 0, 0x10, 0x20, 0, 0}), nullptr, 0), 3) << "size word below 32";

    // Flag bit 1 masks the state bits named in word 3.
    ASSERT_EQ(Raw(kDsSetOverlayTv, Bytes({32, 3, 0x7, 0x2, 0x11, 0x21, 0, 0}), nullptr, 0), 0);
    // Word 2 asked for 0x7 and word 3 names 0x2, so 0x7 without 0x2 = 0x5 is what gets sent and
    // kept. The count is 1 because the earlier sets were refused or had nothing to change.
    auto sets = Sent(kvl::IOCTL_KVL_SET_OVERLAY_TV_SETTINGS);
    ASSERT_EQ(sets.size(), 1u);
    std::vector<uint32_t> applied(8);
    std::memcpy(applied.data(), sets[0].input.data(), 32);
    EXPECT_EQ(applied, (std::vector<uint32_t>{32, 3, 0x5, 0x2, 0x11, 0x21, 0, 0}));
    EXPECT_EQ(Pdev()->OverlayTvState[2], 0x5u);

    Script(kvl::IOCTL_KVL_SET_OVERLAY_TV_SETTINGS, [](auto...) { return Status(ERROR_INVALID_FUNCTION); });
    EXPECT_EQ(Raw(kDsSetOverlayTv, Bytes({32, 1, 0x1, 0, 0x12, 0x22, 0, 0}), nullptr, 0), 1);
    EXPECT_EQ(Pdev()->OverlayTvState[2], 0x5u) << "a refused change restores what was in force";
    EXPECT_EQ(Pdev()->OverlayTvState[4], 0x11u);
}

TEST_F(ClientEscape, BusCapabilities) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    Script(kvl::IOCTL_KVL_QUERY_BUS_CAPS, [](auto...) { return Words(std::vector<uint32_t>(24, 0x3)); });
    std::vector<uint32_t> caps(24, 0);
    ASSERT_EQ(Raw(kDsQueryBusCaps, {}, caps.data(), 96), 0);
    EXPECT_EQ(caps[5], 0x3u);
    Script(kvl::IOCTL_KVL_QUERY_BUS_CAPS, [](auto...) { return Status(ERROR_INVALID_FUNCTION); });
    EXPECT_EQ(Raw(kDsQueryBusCaps, {}, caps.data(), 96), 1);

    Script(kvl::IOCTL_KVL_SET_BUS_CAPS, [](auto...) { return Words({0x77}); });
    // The set is followed by a fresh look at the identity record, whose third dword, 0x19, becomes
    // the bus mode. The 0x77 answered to the set request itself goes back to the caller in word 1.
    Script(kvl::IOCTL_KVL_QUERY_PCI_IDS, [](auto...) {
        return Words({0, 0, 0x19, 0, 0, 0});
    });
    uint32_t out[2] = {};
    std::vector<uint32_t> set(24, 0);
    set[0] = 96;
    ASSERT_EQ(Raw(kDsSetBusCaps, Bytes(set), out, 8), 0);
    EXPECT_EQ(out[0], 8u);
    EXPECT_EQ(out[1], 0x77u);
    EXPECT_EQ(Pdev()->ulBusMode, 0x19u);
    EXPECT_TRUE(Pdev()->flCaps & 0x40000000);
    Script(kvl::IOCTL_KVL_SET_BUS_CAPS, [](auto...) { return Status(ERROR_INVALID_FUNCTION); });
    EXPECT_EQ(Raw(kDsSetBusCaps, Bytes(set), out, 8), 1);
}

// A new bus mode moves the queue buffers where it allows: with PCI GART the
// only usable pool the ring leaves AGP, and queue 0 runs on its new ring.
TEST_F(ClientEscape, ANewBusModeMovesTheRingToTheUsablePool) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    constexpr uint32_t kRingInAgp = 0x201, kRingInGart = 0x4;
    // Reads where the queue buffers lie at the moment, so the state before and after a change can
    // be compared. The call goes through Private, where the accepting answer is 0x7FFFFFFF and not
    // 0.
    auto pools = [&] {
        rqm::RqmPoolDescription d{};
        EXPECT_EQ(Private(kQsMemQueryHeaps, {}, &d, sizeof d), 0x7FFFFFFF);
        return d;
    };
    rqm::RqmPoolDescription before = pools();
    ASSERT_EQ(before.placement & kRingInAgp, kRingInAgp) << std::hex << before.placement;

    Script(kvl::IOCTL_KVL_SET_BUS_CAPS, [](auto...) { return Words({2}); });
    // The script holds busMode by reference, so assigning 0x18 further down changes its next
    // answer without a new script.
    uint32_t busMode = 0x10;
    Script(kvl::IOCTL_KVL_QUERY_PCI_IDS, [&](auto...) { return Words({0, 0, busMode, 0, 0, 0}); });
    std::vector<uint32_t> set(24, 0);
    set[0] = 96;
    uint32_t out[2] = {};
    // Neither AGP nor PCI GART named: both count as usable, nothing moves.
    ASSERT_EQ(Raw(kDsSetBusCaps, Bytes(set), out, 8), 0);
    EXPECT_EQ(Pdev()->ulBusMode, 0x10u);
    EXPECT_EQ(pools().ringGpu, before.ringGpu);
    EXPECT_TRUE(Pdev()->rqmQueues[0]->flags & 0x1);

    // 0x18 adds 0x08, the bit that names PCI GART, to the earlier 0x10. The ring lies in AGP at
    // this point, so it now has to move: its placement loses 0x201 and gains 0x4.
    busMode = 0x18;
    ASSERT_EQ(Raw(kDsSetBusCaps, Bytes(set), out, 8), 0);

    rqm::RqmPoolDescription after = pools();
    EXPECT_EQ(after.placement & kRingInAgp, 0u) << std::hex << after.placement;
    EXPECT_EQ(after.placement & kRingInGart, kRingInGart) << std::hex << after.placement;
    EXPECT_NE(after.ringGpu, before.ringGpu);
    EXPECT_EQ(after.ringSize, before.ringSize);
    rqm::RqmQueue* q = Pdev()->rqmQueues[0];
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->flags & 0x1) << "queue 0 runs again";
    // The ring's new place has to reach the queue, the record from which the display description
    // answers clients, and the board's register at 0x700. Any of them left behind would keep a
    // client or the board on the old ring.
    EXPECT_EQ(Pdev()->queueRecord[0].ringAddress, PtrToUlong32(q->ringBase));
    auto* board = platform::board::CurrentBoard();
    EXPECT_EQ(board->peekRegister(0x700 / 4), after.ringGpu);

    // A client's buffer runs on the new ring.
    uint32_t context = 0;
    ASSERT_EQ(Private(kQsCreateContext, {0}, &context, 4), 0x7FFFFFFF);
    // The replacement buffer named in the record is itself submitted as the buffer to run, for 64
    // bytes, with the flag that keeps it.
    QsRequest r = FillerBuffer(context);
    r.flags = kQsReqKeepBuffer;
    r.buffer = r.newBuffer;
    r.bytes = 64;
    ASSERT_EQ(Private(kQsSubmitBuffer, RecordWords(r), &r, sizeof r), 0x7FFFFFFF);
    auto* cp = platform::board::CurrentCommandProcessor();
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_TRUE(cp->faults().empty());
    EXPECT_EQ(board->peekRegister(0x710 / 4), board->peekRegister(0x714 / 4));
}

// Event registration maps the client's event for the miniport and unmaps
// it again when the miniport refuses.
TEST_F(ClientEscape, EventRegistration) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    HANDLE event = 0;
    // The event is created inside the client process, because the service takes the number as a
    // handle of its caller; 0xBAD0, which is none, is refused with 1 further down.
    client_.run([&] { event = CreateEventA(nullptr, FALSE, FALSE, nullptr); });
    ASSERT_NE(event, 0u);
    struct Row {
        const char* what;
        uint32_t kind;
        uint32_t ioctl;
        uint32_t status;
        int result;
    };
    constexpr uint32_t kFail = ERROR_INVALID_FUNCTION;
    // The refusal code depends on the kind: a refused mode change answers 6, a refused hot-plug or
    // message event answers 1. Kind 3 belongs to no request, so its row has nothing to script.
    const Row kRows[] = {
        {"mode change", 1, kvl::IOCTL_KVL_REGISTER_MODE_CHANGE_EVENT, 0, 0},
        {"mode change refused", 1, kvl::IOCTL_KVL_REGISTER_MODE_CHANGE_EVENT, kFail, 6},
        {"hot-plug", 2, kvl::IOCTL_KVL_REGISTER_HOTPLUG_EVENT, 0, 0},
        {"hot-plug refused", 2, kvl::IOCTL_KVL_REGISTER_HOTPLUG_EVENT, kFail, 1},
        {"display change", 16, kvl::IOCTL_KVL_REGISTER_DISPLAY_CHANGE_EVENT, 0, 0},
        {"message refused", 32, kvl::IOCTL_KVL_REGISTER_MESSAGE_EVENT, kFail, 1},
        {"unknown kind", 3, 0, 0, 6},
    };
    for (const Row& r : kRows) {
        if (r.ioctl) Script(r.ioctl, [&](auto...) { return Status(r.status); });
        // The log is emptied for each row, so an unmapping left by the row before is not counted
        // for this one.
        eng::ClearCallLog();
        EXPECT_EQ(Raw(kDsRegisterEvent, Bytes({32, r.kind, event, 0x9, 0, 0, 0, 0}), nullptr, 0), r.result) << r.what;
        bool unmapped = false;
        for (auto& l : eng::CallLog()) unmapped = unmapped || l.find("EngUnmapEvent") != std::string::npos;
        // Each failing row has to unmap the event, the unknown kind included, so the mapping is
        // undone even when no miniport request exists for it. After a successful registration the
        // event stays mapped for the miniport to signal.
        EXPECT_EQ(unmapped, r.result != 0) << r.what;
    }
    EXPECT_EQ(Raw(kDsRegisterEvent, Bytes({32, 1, 0xBAD0, 0, 0, 0, 0, 0}), nullptr, 0), 1)
        << "not an event of the caller";
    EXPECT_EQ(Raw(kDsRegisterEvent, Bytes({16, 1, event, 0, 0, 0, 0, 0}), nullptr, 0), 3) << "size word below 32";
}

}  // namespace
}  // namespace hlxq::testing
