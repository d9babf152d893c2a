// The video port's interface query, the private door with its offering
// conditions and buffer forms, and the small operations it hands out.
#include <cstring>

#include "miniport/avlib/interfaces.h"
#include "miniport/avlib/tests/tables_fixture.h"

namespace avlib_testing {
namespace {

using avlib::PrivateGuid;

// The tests rely on the lengths of these two tables, 4 and 12 bytes, and on getting their bytes
// back unchanged. A change of length also changes the expected sizes in the table reader and root
// table tests.
const std::vector<uint8_t> kHardware = {0x82, 0x34, 0x5A, 0x02};  // byte 3: a VIP board
const std::vector<uint8_t> kMultimedia = {0x06, 0x18, 0x06, 0x80, 0x29, 0x66, 0x02, 0x01, 0x00, 0x06, 0x00, 0x07};
// The library offers the two VIP interfaces when this register bit is set, and StartBoard decides
// whether the board has it.
constexpr uint32_t kVipHostRegister = 0xE4, kVipHostBit = 1u << 13;

// Sentinels the library must leave alone where it writes nothing.
void* const kUntouchedContext = reinterpret_cast<void*>(uintptr_t{0x5EED});
// Deliberately not a version that an answer would write: the interfaces that stamp the version
// word put 1 there, so a leftover 0x7777 shows that the word was not touched.
constexpr uint16_t kUntouchedVersion = 0x7777;

class AvInterfacesTest : public AvTablesTest {
protected:
    // The register values go onto the board first and the context is started on it afterwards, so
    // the library meets the VIP host bit in its final state. The feature word is passed through to
    // the start.
    AVLibContext* StartBoard(bool vipHost = true, uint32_t featureWord = 0) {
        LoadWith({{kVipHostRegister, vipHost ? kVipHostBit : 0}});
        return StartOn(BiosWithTables(kHardware, kMultimedia), featureWord);
    }
    // The record's pointer works both ways. It goes in as the caller's buffer and comes back
    // unchanged when the query was answered, null when it was not, or pointing at the library's
    // own table for the root interface. Tests therefore compare the returned pointer as well as
    // the contents of the buffer.
    void* Query(const GUID& guid, void* buffer) {
        avlib::PrivateQueryRecord record{buffer};
        AVLibQueryPrivateInterface(Child(), &guid, &record);
        return record.buffer;
    }
};

// The size word must be stamped before the query, since the library refuses a buffer whose size
// does not match the form of the interface. The operation pointers start as null, so a test can
// tell whether they were filled in.
avlib::PrivateInterface24 Buffer24(uint16_t version = kUntouchedVersion) {
    avlib::PrivateInterface24 b{};
    b.size = 24;
    b.version = version;
    b.context = kUntouchedContext;
    return b;
}

// Brings functions of different signatures to one pointer type so that they can be compared. A
// pointer converted this way must be cast back to its real signature before it is called, as the
// interrupt registration test does.
template <typename Fn>
avlib::PrivateOperationFn Op(Fn fn) {
    return reinterpret_cast<avlib::PrivateOperationFn>(fn);
}

// ---- the video port's door ----

struct PublishedCase {
    const char* what;
    GUID guid;
    uint16_t size, version;
    uint32_t result;
};
// The result 87 is the Win32 code for an invalid parameter. I2C and GPIO must match in size and
// version, 24 and 1, while the DirectX transport accepts even size 3 and version 9. The GUID that
// ends in 0x1F checks that the comparison runs to the last byte, and the last row that private
// GUIDs are not answered at this door.
const PublishedCase kPublished[] = {
    {"I2C", avlib::kI2cInterfaceGuid, 24, 1, 0},
    {"I2C version 2", avlib::kI2cInterfaceGuid, 24, 2, 87},
    {"I2C size 48", avlib::kI2cInterfaceGuid, 48, 1, 87},
    {"GPIO", avlib::kGpioInterfaceGuid, 24, 1, 0},
    {"GPIO version 0", avlib::kGpioInterfaceGuid, 24, 0, 87},
    {"DirectX transport, any size", avlib::kDxapiInterfaceGuid, 3, 9, 0},
    {"I2C GUID off by its last byte", GUID{0x02295E86, 0xBB3F, 0x11D0, {0x80, 0xCE, 0, 0x20, 0xAF, 0xF7, 0x49, 0x1F}},
     24, 1, 87},
    {"a private GUID", PrivateGuid(avlib::kPrivBiosTables), 24, 1, 87},
};

TEST_F(AvInterfacesTest, PublishedInterfacesAreAnsweredBySizeAndVersion) {
    AVLibContext* ctx = StartBoard();
    for (const PublishedCase& c : kPublished) {
        SCOPED_TRACE(c.what);
        avlib::DxapiInterface buffer{};  // large enough for each form
        // The header words are filled with marks first, because the interfaces differ in what they
        // write: the DirectX transport stamps all three, I2C and GPIO none.
        buffer.size = 0x4444;
        buffer.version = kUntouchedVersion;
        buffer.context = kUntouchedContext;
        avlib::QueryInterfaceRecord q{&c.guid, c.size, c.version, &buffer, nullptr};
        EXPECT_EQ(AVLibQueryInterface(ctx, &q), c.result);
        if (c.result != 0) {
            // A refused query must not leave half an interface behind, so the first operation is
            // still null.
            EXPECT_EQ(buffer.operations[0], nullptr);
            continue;
        }
        if (std::memcmp(&c.guid, &avlib::kDxapiInterfaceGuid, sizeof(GUID)) == 0) {
            // The answer carries the interface's own size and version, 68 and 1, and not the 3 and
            // 9 that were asked for.
            EXPECT_EQ(buffer.size, 68);
            EXPECT_EQ(buffer.version, 1);
            EXPECT_EQ(buffer.context, Extension());
            for (uint32_t i = 0; i < avlib::kDxapiOperationCount; ++i) {
                ASSERT_NE(buffer.operations[i], nullptr) << i;
                // Every slot holds a function that can be called, even with three null arguments,
                // and reports failure. A caller that walks the table never meets a null pointer.
                EXPECT_EQ(buffer.operations[i](nullptr, nullptr, nullptr), avlib::kDxFailure) << i;
            }
            continue;
        }
        // Only the two operations are written.
        const auto* i2c = reinterpret_cast<const avlib::I2cInterface*>(&buffer);
        // The I2C view of the buffer is used for the GPIO rows as well, so both interfaces need
        // their header and two operations in the same places.
        EXPECT_EQ(i2c->size, 0x4444);
        EXPECT_EQ(i2c->version, kUntouchedVersion);
        EXPECT_EQ(i2c->context, kUntouchedContext);
        EXPECT_NE(reinterpret_cast<const void*>(i2c->open), nullptr);
        EXPECT_NE(reinterpret_cast<const void*>(i2c->access), nullptr);
    }
}

TEST_F(AvInterfacesTest, GuidsAreComparedAsBytesWhereverTheyLie) {
    AVLibContext* ctx = StartBoard();
    // The array is aligned to 8 and the GUID starts at offset 1, so it lies at an odd address. A
    // comparison that read it as a GUID object would depend on an alignment it does not have here.
    alignas(8) uint8_t bytes[1 + sizeof(GUID)];
    std::memcpy(bytes + 1, &avlib::kGpioInterfaceGuid, sizeof(GUID));
    avlib::GpioInterface gpio{};
    avlib::QueryInterfaceRecord q{reinterpret_cast<const GUID*>(bytes + 1), 24, 1, &gpio, nullptr};
    EXPECT_EQ(AVLibQueryInterface(ctx, &q), 0u);
    EXPECT_EQ(gpio.open, &AVLibGpioOpen);
    EXPECT_EQ(gpio.access, &AVLibGpioAccess);
}

TEST_F(AvInterfacesTest, MissingArgumentsGive87) {
    AVLibContext* ctx = StartBoard();
    avlib::I2cInterface i2c{};
    avlib::QueryInterfaceRecord q{&avlib::kI2cInterfaceGuid, 24, 1, &i2c, nullptr};
    EXPECT_EQ(AVLibQueryInterface(nullptr, &q), 87u);
    EXPECT_EQ(AVLibQueryInterface(ctx, nullptr), 87u);
    q.interface = nullptr;
    EXPECT_EQ(AVLibQueryInterface(ctx, &q), 87u);
    // The buffer is put back before the GUID is taken away, so each call has one missing argument
    // and the result can be pinned on it.
    q.interface = &i2c;
    q.interfaceType = nullptr;
    EXPECT_EQ(AVLibQueryInterface(ctx, &q), 87u);
}

// ---- the private door ----

TEST_F(AvInterfacesTest, EachPrivateInterfaceWritesItsForm) {
    AVLibContext* ctx = StartBoard();
    struct Case {
        uint8_t guid;
        uint16_t version;  // what the library leaves in the version word
        void* context;     // likewise for the context word
        // Null in these two means that the row names no particular functions. The test then just
        // asks that both operations are filled in.
        avlib::PrivateOperationFn op1, op2;
    };
    // The transfer line limit leaves the context word alone: its operations take the device object
    // and find the context themselves. VIP access is the row that leaves the version word as the
    // caller set it.
    const Case cases[] = {
        {avlib::kPrivBiosTables, 1, ctx, Op(&AVLibGetMultimediaTable), Op(&AVLibGetHardwareTable)},
        {avlib::kPrivTableRevisions, 1, ctx, Op(&AVLibGetTableRevision), Op(&AVLibReadTable)},
        {avlib::kPrivTransferLineLimit, 1, kUntouchedContext, Op(&AVLibSetTransferLineLimit),
         Op(&AVLibGetTransferLineLimit)},
        {avlib::kPrivReservedPair, 1, ctx, Op(&AVLibReservedOpA), Op(&AVLibReservedOpB)},
        {avlib::kPrivVipAccess, kUntouchedVersion, ctx, nullptr, nullptr},
        {avlib::kPrivCaptureStreams, 1, ctx, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guid);
        // A new buffer for each row, so that nothing written for one interface can pass as the
        // answer of the next.
        avlib::PrivateInterface24 b = Buffer24();
        EXPECT_EQ(Query(PrivateGuid(c.guid), &b), &b);
        EXPECT_EQ(b.version, c.version);
        EXPECT_EQ(b.context, c.context);
        // The reference slot stays null in all these answers, so a caller must not call it without
        // a check.
        EXPECT_EQ(b.reference, nullptr);
        EXPECT_NE(b.operation1, nullptr);
        EXPECT_NE(b.operation2, nullptr);
        if (c.op1) {
            EXPECT_EQ(b.operation1, c.op1);
            EXPECT_EQ(b.operation2, c.op2);
        }
    }

    // The 12-byte form has no context word, which fits its two operations, since they are called
    // with the device object.
    avlib::PrivateInterface12 field{12, kUntouchedVersion, nullptr, nullptr};
    EXPECT_EQ(Query(PrivateGuid(avlib::kPrivFieldMode), &field), &field);
    EXPECT_EQ(field.version, 1);
    EXPECT_EQ(field.operation1, Op(&AVLibSetFieldMode));
    EXPECT_EQ(field.operation2, Op(&AVLibGetFieldMode));

    avlib::PrivateInterface8 reg{8, kUntouchedVersion, nullptr};
    EXPECT_EQ(Query(PrivateGuid(avlib::kPrivInterruptRegistration), &reg), &reg);
    EXPECT_EQ(reg.version, 1);
    ASSERT_NE(reg.operation, nullptr);
    // The registration reaches the interrupt engine with the context it is given.
    auto registerInterrupt = reinterpret_cast<avlib::ContextRequestFn>(reg.operation);
    // No context is given, so the call comes back with kStatusNoContext. That shows the pointer
    // really has the two-argument signature and can be called through it.
    EXPECT_EQ(registerInterrupt(nullptr, nullptr), avlib::kStatusNoContext);
}

TEST_F(AvInterfacesTest, RootInterfaceHandsOutTheRootTable) {
    StartBoard();
    // The root query neither checks a size word nor fills the caller's buffer. It replaces the
    // pointer, so the address of any object will do as long as it is not null.
    int unused = 0;
    auto* root = static_cast<const avlib::RootTable*>(Query(PrivateGuid(avlib::kPrivRoot), &unused));
    ASSERT_EQ(root, AvRootTable());
    EXPECT_EQ(root->queryPrivateInterface, &AVLibQueryPrivateInterface);
    EXPECT_EQ(root->getMultimediaTableByDevice, &AVLibGetMultimediaTableByDevice);
    EXPECT_EQ(root->noOp(nullptr, nullptr, nullptr), 0u);
    // The table's own door answers as the first one does.
    avlib::PrivateInterface24 b = Buffer24();
    avlib::PrivateQueryRecord record{&b};
    const GUID guid = PrivateGuid(avlib::kPrivBiosTables);
    root->queryPrivateInterface(Child(), &guid, &record);
    EXPECT_EQ(record.buffer, &b);
    uint8_t table[40] = {};
    uint32_t size = sizeof table;
    // The size goes in as the room in the buffer, 40, and comes back as the bytes copied, 12.
    EXPECT_EQ(root->getMultimediaTableByDevice(Child(), table, &size), 0u);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::vector<uint8_t>(table, table + 12), kMultimedia);
}

TEST_F(AvInterfacesTest, UnansweredQueriesClearThePointerWord) {
    StartBoard();
    struct Case {
        const char* what;
        uint8_t guid;
        uint16_t size, version;
    };
    // The last three rows each ask for an interface that exists but stamp the buffer with the size
    // of another form. The form belongs to the interface, so a larger buffer does not help: field
    // mode wants 12 and refuses 24.
    const Case cases[] = {
        {"VIP transport at version 0x100", avlib::kPrivVipTransport, 24, 0x100},
        {"never offered", avlib::kPrivNotOffered, 24, 1},
        {"the type GUID is no interface", avlib::kPrivInterfaceType, 24, 1},
        {"24-byte form stamped 12", avlib::kPrivBiosTables, 12, 1},
        {"12-byte form stamped 24", avlib::kPrivFieldMode, 24, 1},
        {"8-byte form stamped 12", avlib::kPrivInterruptRegistration, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        avlib::PrivateInterface24 b = Buffer24(c.version);
        // The buffer is always a full 24-byte one and just its size word is changed, so a wrong
        // answer would show up in its fields and not damage the stack.
        b.size = c.size;
        EXPECT_EQ(Query(PrivateGuid(c.guid), &b), nullptr);
        EXPECT_EQ(b.operation1, nullptr);
        EXPECT_EQ(b.context, kUntouchedContext);
    }
    // A null buffer has no size word to look at, so the query must give up before it reads one.
    EXPECT_EQ(Query(PrivateGuid(avlib::kPrivBiosTables), nullptr), nullptr);

    // D003 at the version it asks for is answered: the context only.
    avlib::PrivateInterface24 b = Buffer24(avlib::kVipTransportVersion);
    EXPECT_EQ(Query(PrivateGuid(avlib::kPrivVipTransport), &b), &b);
    EXPECT_EQ(b.version, avlib::kVipTransportVersion);
    EXPECT_EQ(b.context, ctx_.get());

    // Other devices and null arguments.
    avlib::PrivateInterface24 other = Buffer24();
    avlib::PrivateQueryRecord record{&other};
    const GUID guid = PrivateGuid(avlib::kPrivBiosTables);
    AVLibQueryPrivateInterface(nullptr, &guid, &record);
    EXPECT_EQ(record.buffer, nullptr);
    int stranger = 0;
    // Each refusal clears the pointer, so it is set again before the next call. Otherwise the null
    // from the last call would pass for a new one.
    record.buffer = &other;
    AVLibQueryPrivateInterface(&stranger, &guid, &record);
    EXPECT_EQ(record.buffer, nullptr);
    record.buffer = &other;
    AVLibQueryPrivateInterface(Child(), nullptr, &record);
    EXPECT_EQ(record.buffer, nullptr);
    AVLibQueryPrivateInterface(Child(), &guid, nullptr);  // nothing to clear
}

TEST_F(AvInterfacesTest, VipInterfacesNeedTheVipHost) {
    StartBoard(false);
    for (uint8_t guid : {avlib::kPrivVipTransport, avlib::kPrivVipAccess}) {
        // The buffer carries the version that the transport interface asks for, which leaves the
        // missing host bit as the reason for the refusal.
        avlib::PrivateInterface24 b = Buffer24(avlib::kVipTransportVersion);
        EXPECT_EQ(Query(PrivateGuid(guid), &b), nullptr) << int(guid);
    }
    avlib::PrivateInterface24 b = Buffer24();
    // The other interfaces do not depend on the host bit, and the BIOS tables are still offered on
    // the same board.
    EXPECT_EQ(Query(PrivateGuid(avlib::kPrivBiosTables), &b), &b);
}

TEST_F(AvInterfacesTest, FeatureBit0x200AnswersNothing) {
    // Either of the two feature bits, 0x200 or 0x80000000, is enough by itself to close the
    // private door.
    for (uint32_t feature : {0x200u, 0x80000000u}) {
        SCOPED_TRACE(feature);
        StartBoard(true, feature);
        // The private GUIDs differ by a byte that runs without gaps from the root to the interrupt
        // registration, so the loop reaches each of them, the reserved pair included, which is
        // otherwise offered even without tables.
        for (uint8_t guid = avlib::kPrivRoot; guid <= avlib::kPrivInterruptRegistration; ++guid) {
            avlib::PrivateInterface24 b = Buffer24(avlib::kVipTransportVersion);
            EXPECT_EQ(Query(PrivateGuid(guid), &b), nullptr) << int(guid);
            EXPECT_EQ(b.operation1, nullptr);
        }
        // Each feature word needs a context started afresh, since it is handed over at the start.
        TearDown();
    }
}

TEST_F(AvInterfacesTest, RootIsNotOfferedWithoutTables) {
    LoadWith();
    // An adapter whose identification failed starts nothing and reads no table.
    ctx_ = std::make_unique<AVLibContext>();
    std::memset(ctx_.get(), 0, sizeof(AVLibContext));
    s_ctx = ctx_.get();
    hooks_ = AVLibCoreHooks{};
    hooks_.associatedContext = &Associated;
    // Apart from the hooks the record stays empty: no registers and no device extension.
    // Initialisation still reports success, but both table lengths stay at zero, which is what the
    // queries below depend on.
    init_ = AVLibInitRecord{};
    init_.hooks = &hooks_;
    ASSERT_EQ(AVLibInitialize(&init_, ctx_.get(), 0, nullptr, nullptr), kAvOk);
    EXPECT_EQ(ctx_->hardwareTableLength, 0u);
    int unused = 0;
    EXPECT_EQ(Query(PrivateGuid(avlib::kPrivRoot), &unused), nullptr);
    avlib::PrivateInterface24 b = Buffer24();
    EXPECT_EQ(Query(PrivateGuid(avlib::kPrivBiosTables), &b), nullptr);
    // The reserved pair needs no table, so it proves that the private door itself works on this
    // adapter and that the two refusals above come from the missing tables.
    EXPECT_EQ(Query(PrivateGuid(avlib::kPrivReservedPair), &b), &b);  // offered always
}

// ---- operations ----

TEST_F(AvInterfacesTest, TableReadersCopyAtMostTheTable) {
    AVLibContext* ctx = StartBoard();
    struct Case {
        const char* what;
        uint32_t which;
        bool nullBuffer;
        uint32_t sizeIn, sizeOut, copied;
    };
    // The size that comes back is the smaller of the request and the table: 40 becomes 4, and 3
    // stays 3. Without a buffer the request is ignored, so a size of 1 still returns the full
    // length of 12. A size of 0 with a buffer copies nothing and is no error.
    const Case cases[] = {
        {"hardware, size above the table", avlib::kTableHardware, false, 40, 4, 4},
        {"hardware, size below the table", avlib::kTableHardware, false, 3, 3, 3},
        {"multimedia, no buffer: the length", avlib::kTableMultimedia, true, 1, 12, 0},
        {"multimedia, size 0", avlib::kTableMultimedia, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t buffer[48];
        std::memset(buffer, 0xEE, sizeof buffer);
        uint32_t size = c.sizeIn;
        EXPECT_EQ(AVLibReadTable(ctx, c.which, c.nullBuffer ? nullptr : buffer, &size), 0u);
        EXPECT_EQ(size, c.sizeOut);
        const std::vector<uint8_t>& table = c.which == avlib::kTableHardware ? kHardware : kMultimedia;
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.copied), std::vector<uint8_t>(table.begin(), table.begin() + c.copied));
        // The byte just past the copied part must still hold the fill value, which catches a copy
        // that runs on to the end of the table or of the buffer.
        EXPECT_EQ(buffer[c.copied], 0xEE);
    }
    uint8_t buffer[40];
    uint32_t size = 40;
    EXPECT_EQ(AVLibGetHardwareTable(ctx, buffer, &size), 0u);
    EXPECT_EQ(size, 4u);
    // Table numbers outside the two known ones are refused: 3 here, and 0 in the revision test.
    EXPECT_EQ(AVLibReadTable(ctx, 3, buffer, &size), avlib::kStatusInvalidParameter);
    EXPECT_EQ(AVLibGetMultimediaTable(ctx, buffer, nullptr), avlib::kStatusInvalidParameter);
    EXPECT_EQ(AVLibGetMultimediaTable(nullptr, buffer, &size), avlib::kStatusInvalidParameter);
    // A context its device extension does not hold is refused.
    AVLibContext foreign = *ctx;
    EXPECT_EQ(AVLibGetHardwareTable(&foreign, buffer, &size), avlib::kStatusInvalidParameter);
    // An empty table: no such table.
    ctx->multimediaTableLength = 0;
    EXPECT_EQ(AVLibGetMultimediaTable(ctx, buffer, &size), avlib::kStatusNoContext);
}

TEST_F(AvInterfacesTest, TableRevisions) {
    AVLibContext* ctx = StartBoard();
    uint32_t revision = 99;
    EXPECT_EQ(AVLibGetTableRevision(ctx, avlib::kTableHardware, &revision), 0u);
    EXPECT_EQ(revision, 2u);
    EXPECT_EQ(AVLibGetTableRevision(ctx, avlib::kTableMultimedia, &revision), 0u);
    EXPECT_EQ(revision, 1u);
    // Set back to 99 so that the check after the refused call shows that the output word was not
    // written.
    revision = 99;
    EXPECT_EQ(AVLibGetTableRevision(ctx, 0, &revision), avlib::kStatusInvalidParameter);
    EXPECT_EQ(revision, 99u);
    EXPECT_EQ(AVLibGetTableRevision(ctx, avlib::kTableHardware, nullptr), avlib::kStatusInvalidParameter);
    AVLibContext foreign = *ctx;
    EXPECT_EQ(AVLibGetTableRevision(&foreign, avlib::kTableHardware, &revision), avlib::kStatusInvalidParameter);
}

TEST_F(AvInterfacesTest, DeviceWordsTransferLineLimitAndFieldMode) {
    AVLibContext* ctx = StartBoard();
    uint32_t value = 99;
    EXPECT_EQ(AVLibGetFieldMode(Child(), &value), 0u);
    EXPECT_EQ(value, 1u);  // the default
    EXPECT_EQ(AVLibSetFieldMode(Child(), 7), 0u);
    EXPECT_EQ(AVLibGetFieldMode(Child(), &value), 0u);
    EXPECT_EQ(value, 7u);
    // The limit is stored as a switch and not as a number: 5 is kept as 1 and 0 as 0. The field
    // mode above is different, since 7 comes back as 7.
    EXPECT_EQ(AVLibSetTransferLineLimit(Child(), 5), 0u);
    EXPECT_EQ(ctx->interfaces.transferLineLimit, 1u);
    EXPECT_EQ(AVLibGetTransferLineLimit(Child(), &value), 0u);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(AVLibSetTransferLineLimit(Child(), 0), 0u);
    EXPECT_EQ(AVLibGetTransferLineLimit(Child(), &value), 0u);
    EXPECT_EQ(value, 0u);

    // A real address that no context belongs to. It must be told apart from a null device, so the
    // two cases expect different codes.
    int stranger = 0;
    struct Case {
        const char* what;
        void* device;
        uint32_t status;
    };
    const Case cases[] = {{"no device", nullptr, avlib::kStatusInvalidParameter},
                          {"a device without a context", &stranger, avlib::kStatusNoContext}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AVLibSetFieldMode(c.device, 3), c.status);
        EXPECT_EQ(AVLibGetFieldMode(c.device, &value), c.status);
        EXPECT_EQ(AVLibSetTransferLineLimit(c.device, 1), c.status);
        EXPECT_EQ(AVLibGetTransferLineLimit(c.device, &value), c.status);
        uint32_t size = 40;
        EXPECT_EQ(AVLibGetMultimediaTableByDevice(c.device, nullptr, &size), c.status);
    }
    // The refused setters tried to store 3 and 1. The 7 and 0 from before must survive, which
    // shows that a call with a wrong device does not fall back to the one context that exists.
    EXPECT_EQ(ctx->interfaces.fieldMode, 7u);
    EXPECT_EQ(ctx->interfaces.transferLineLimit, 0u);
    EXPECT_EQ(AVLibGetFieldMode(Child(), nullptr), avlib::kStatusInvalidParameter);
    EXPECT_EQ(AVLibGetMultimediaTableByDevice(Child(), nullptr, nullptr), avlib::kStatusInvalidParameter);
}

TEST_F(AvInterfacesTest, ReservedPairOnlyChecksItsArguments) {
    AVLibContext* ctx = StartBoard();
    int request = 0;
    // Both operations check for the context and the request pointer, and with both present they
    // answer that they are not supported. The pointer is the third argument of the first operation
    // and the fourth of the second, so the two cannot share a signature.
    EXPECT_EQ(AVLibReservedOpA(nullptr, 0, &request, 0), avlib::kStatusNoContext);
    EXPECT_EQ(AVLibReservedOpA(ctx, 0, nullptr, 0), avlib::kStatusInvalidParameter);
    EXPECT_EQ(AVLibReservedOpA(ctx, 0, &request, 0), avlib::kStatusNotSupported);
    EXPECT_EQ(AVLibReservedOpB(nullptr, 0, 0, &request), avlib::kStatusNoContext);
    EXPECT_EQ(AVLibReservedOpB(ctx, 0, 0, nullptr), avlib::kStatusInvalidParameter);
    EXPECT_EQ(AVLibReservedOpB(ctx, 0, 0, &request), avlib::kStatusNotSupported);
}

}  // namespace
}  // namespace avlib_testing
