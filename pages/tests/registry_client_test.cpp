/*
 * Checks the pages' registry client functions and the RegistryKey class in both of their modes.
 * With gRegistryProxyMode off, calls go to the registry directly; with it on, each becomes a
 * fixed-size message over a pipe. Most tests start a ScriptedPipeServer with a chosen reply, turn
 * the mode on, make calls, and then compare the recorded requests or the caller's outputs.
 * Registry contents are prepared and inspected through the platform functions, which bypass the
 * client. The mode is a global shared by the tests, so it has to be reset around each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pages/common/registry_client.h"
#include "pages/tests/scripted_pipe_server.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_proxy.h"
#include "platform/testing/test_machine.h"

namespace {

using pages::RegistryKey;
using pages::testing::Bytes;
using pages::testing::ScriptedPipeServer;
using platform::testing::TestMachine;

constexpr char kAdjustKey[] = "SOFTWARE\\NORVELCO\\HLXQADJUSTMENT";

// Gives 0 when the word would reach past the end, so a message that is too short looks like a zero
// field; check the size first where 0 is an expected value. Copying the bytes avoids reading at an
// unaligned address.
uint32_t wordAt(const Bytes& b, size_t offset) {
    uint32_t w = 0;
    if (offset + 4 <= b.size()) std::memcpy(&w, b.data() + offset, 4);
    return w;
}

// Stops at the first zero or after 2048 bytes, the size of a text field. Used at offset 24, it
// stays within the name field, which ends at 2072; elsewhere a zero or 2048 bytes must follow the
// offset within the message.
std::string textAt(const Bytes& b, size_t offset) {
    if (offset >= b.size()) return {};
    return std::string(reinterpret_cast<const char*>(b.data() + offset), strnlen(reinterpret_cast<const char*>(b.data() + offset), 2048));
}

// Every test starts with proxy mode off, as a freshly loaded library does.
class RegistryClient : public ::testing::Test {
protected:
    void SetUp() override { pages::gRegistryProxyMode = false; }
    // Also runs when an ASSERT ends a test early, so proxy mode cannot leak into the next test.
    void TearDown() override { pages::gRegistryProxyMode = false; }
    TestMachine machine_;
};

// Each function's request, read back at the message's byte offsets.
TEST_F(RegistryClient, ProxyRequestsCarryEachFieldAtItsOffset) {
    RegistryPipeMessage answer{};
    answer.key = 0x1234;
    // The callback refers to `answer`, which is declared first and so outlives the server. Changes
    // made to it later show up in later replies.
    ScriptedPipeServer server([&](const Bytes&) { return ScriptedPipeServer::Reply(answer); });
    pages::gRegistryProxyMode = true;

    // One client call and the request it must produce. `data` is compared over its strlen, so it
    // must not contain a zero byte, and an empty text compares nothing.
    struct Case {
        const char* what;
        std::function<void()> call;
        uint32_t op, key, index, type, access;
        const char* name;
        uint32_t nameLength, dataLength;
        const char* data;  // the first bytes of the data field
    };
    // Outputs for the lambdas below, which capture by reference. What comes back is not checked in
    // this test.
    HKEY out = 0;
    DWORD disposition = 0, size = 0, type = 0;
    char name[64];
    BYTE data[64];
    const Case cases[] = {
        {"open", [&] { pages::RegClientOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO", 0, KEY_READ, &out); },
         1, HKEY_LOCAL_MACHINE, 0, 0, KEY_READ, "SOFTWARE\\NORVELCO", 0, 0, ""},
        {"create",
         [&] {
             pages::RegClientCreateKeyEx(0x44, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, &disposition);
         },
         2, 0x44, 0, 0, KEY_ALL_ACCESS, "Sub", 0, 0, ""},
        {"close", [&] { pages::RegClientCloseKey(0x48); }, 3, 0x48, 0, 0, 0, "", 0, 0, ""},
        {"enumerate values, sizes cut to 2048",
         [&] {
             // Both sizes exceed the message's 2048-byte fields, so the request must ask for 2048
             // of each. The buffers below really have the stated sizes, so the call itself is
             // honest.
             DWORD n = 5000, d = 3000;
             std::vector<char> bigName(5000);
             std::vector<BYTE> bigData(3000);
             pages::RegClientEnumValue(0x4C, 7, bigName.data(), &n, nullptr, &type, bigData.data(), &d);
         },
         4, 0x4C, 7, 0, 0, "", 2048, 2048, ""},
        {"set value",
         [&] { pages::RegClientSetValueEx(0x50, "Gamma", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x01\x02\x03"), 3); },
         5, 0x50, 0, REG_BINARY, 0, "Gamma", 0, 3, "\x01\x02\x03"},
        {"enumerate keys", [&] { pages::RegClientEnumKey(0x54, 3, name, sizeof name); }, 6, 0x54, 3, 0, 0, "", 0,
         64, ""},
        {"query value",
         [&] {
             // Set inside the lambda because the call also uses it as an output. The 64 must
             // appear as the request's data length.
             size = sizeof data;
             pages::RegClientQueryValueEx(0x58, "Mode", nullptr, nullptr, data, &size);
         },
         7, 0x58, 0, 0, 0, "Mode", 0, 64, ""},
        {"delete value", [&] { pages::RegClientDeleteValue(0x5C, "Old"); }, 8, 0x5C, 0, 0, 0, "Old", 0, 0, ""},
        {"delete key", [&] { pages::RegClientDeleteKey(0x60, "Gone"); }, 9, 0x60, 0, 0, 0, "Gone", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each call must cost exactly one message, so the count is compared with the one before
        // the call.
        const size_t before = server.requests().size();
        c.call();
        // Held in a local because `r` below refers into it.
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const Bytes& r = requests.back();
        // The layout adds up as follows: 24 bytes of leading words, the name up to 2072, its
        // length up to 2076, the data up to 4124, its length up to 4128, and one more word to
        // 4132. The checks below read at these offsets by number instead of through the struct, so
        // a moved field is noticed.
        ASSERT_EQ(r.size(), 4132u);
        EXPECT_EQ(wordAt(r, 0), c.op);
        EXPECT_EQ(wordAt(r, 8), c.key);
        EXPECT_EQ(wordAt(r, 12), c.index);
        EXPECT_EQ(wordAt(r, 16), c.type);
        EXPECT_EQ(wordAt(r, 20), c.access);
        EXPECT_EQ(textAt(r, 24), c.name);
        EXPECT_EQ(wordAt(r, 2072), c.nameLength);
        EXPECT_EQ(wordAt(r, 4124), c.dataLength);
        EXPECT_EQ(std::memcmp(r.data() + 2076, c.data, std::strlen(c.data)), 0);
    }
}

// What each function takes from a reply: the fields the server filled, and
// nothing past what the caller asked for.
TEST_F(RegistryClient, ProxyRepliesFillTheCallersOutputs) {
    // One reply serves every call here, with each field filled; each function must pick out the
    // fields that belong to it.
    RegistryPipeMessage answer{};
    answer.result = 0;
    answer.key = 0x2468;
    answer.disposition = REG_CREATED_NEW_KEY;
    answer.type = REG_DWORD;
    std::strcpy(answer.name, "Value");
    answer.nameLength = 5;
    std::memcpy(answer.data, "\x11\x22\x33\x44", 4);
    answer.dataLength = 4;
    ScriptedPipeServer server([&](const Bytes&) { return ScriptedPipeServer::Reply(answer); });
    pages::gRegistryProxyMode = true;

    // 7 is a marker: if the call did not write the handle, it would still be there.
    HKEY key = 7;
    EXPECT_EQ(pages::RegClientOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\X", 0, KEY_READ, &key), 0);
    EXPECT_EQ(key, 0x2468u);
    DWORD disposition = 0;
    key = 7;
    EXPECT_EQ(pages::RegClientCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\X", 0, nullptr, 0, KEY_ALL_ACCESS,
                                          nullptr, &key, &disposition),
              0);
    EXPECT_EQ(key, 0x2468u);
    EXPECT_EQ(disposition, 1u);

    char name[16];
    // The sizes go in as the room available, 16 each, and come back as what was received: 5 for
    // "Value", without its terminator, and 4 for the data.
    DWORD nameSize = sizeof name, type = 0, dataSize = 16;
    BYTE data[16] = {};
    EXPECT_EQ(pages::RegClientEnumValue(0x44, 0, name, &nameSize, nullptr, &type, data, &dataSize), 0);
    EXPECT_STREQ(name, "Value");
    EXPECT_EQ(nameSize, 5u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(dataSize, 4u);
    EXPECT_EQ(std::memcmp(data, "\x11\x22\x33\x44", 4), 0);

    // Enumerated key names come in the data field; query answers carry no type.
    std::strcpy(reinterpret_cast<char*>(answer.data), "Profile");
    // The reply's name field still holds "Value", so getting "Profile" shows which field was read.
    EXPECT_EQ(pages::RegClientEnumKey(0x44, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "Profile");
    // The reply still says REG_DWORD, so an unchanged 99 shows that the query leaves the caller's
    // type alone.
    type = 99;
    // The enumeration cut this to 4; it must be 16 again or the 8 bytes of "Profile" with its
    // terminator would not fit.
    dataSize = sizeof data;
    answer.dataLength = 8;
    EXPECT_EQ(pages::RegClientQueryValueEx(0x44, "V", nullptr, &type, data, &dataSize), 0);
    EXPECT_EQ(dataSize, 8u);
    EXPECT_EQ(type, 99u);
}

// A failed open or create leaves no stale handle behind, and results other
// than 0 pass through unchanged.
TEST_F(RegistryClient, ProxyFailuresPassTheServersResult) {
    RegistryPipeMessage answer{};
    answer.result = ERROR_ACCESS_DENIED;
    // The failing reply carries a handle on purpose: the client must go by the result and hand out
    // 0 instead of this value.
    answer.key = 0x2468;
    ScriptedPipeServer server([&](const Bytes&) { return ScriptedPipeServer::Reply(answer); });
    pages::gRegistryProxyMode = true;
    HKEY key = 7;
    EXPECT_EQ(pages::RegClientOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, 0u);
    key = 7;
    EXPECT_EQ(pages::RegClientCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                          &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, 0u);
}

// No server listening, or a reply cut short: every function answers 1 and
// writes nothing but the nulled handles; the key class shows empty texts.
TEST_F(RegistryClient, UnreachableServiceGivesOneAndNoOutputs) {
    pages::gRegistryProxyMode = true;
    // The first round has no server at all, the second one that answers with too few bytes. The
    // same expectations hold for both.
    for (bool truncated : {false, true}) {
        SCOPED_TRACE(truncated ? "reply of 100 bytes" : "no server");
        std::unique_ptr<ScriptedPipeServer> server;
        if (truncated) {
            RegistryPipeMessage answer{};
            // The name starts at byte 24, so it lies within the 100 bytes that are sent. A client
            // that used a partial reply would copy it over "keep" below.
            std::strcpy(answer.name, "Leak");
            answer.nameLength = 4;
            answer.dataLength = 4;
            Bytes cut = ScriptedPipeServer::Reply(answer);
            cut.resize(100);
            // Captures `cut` by value because the vector ends with this block while the server
            // goes on answering.
            server = std::make_unique<ScriptedPipeServer>([=](const Bytes&) { return cut; });
        }
        HKEY key = 7;
        // Unlike the handle, which is nulled, the disposition must keep its marker value on
        // failure.
        DWORD disposition = 9;
        EXPECT_EQ(pages::RegClientOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), 1);
        EXPECT_EQ(key, 0u);
        key = 7;
        EXPECT_EQ(pages::RegClientCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                              &key, &disposition),
                  1);
        EXPECT_EQ(key, 0u);
        EXPECT_EQ(disposition, 9u);
        EXPECT_EQ(pages::RegClientCloseKey(0x44), 1);
        char name[8] = "keep";
        DWORD nameSize = sizeof name, type = 9, dataSize = 4;
        BYTE data[4] = {1, 2, 3, 4};
        EXPECT_EQ(pages::RegClientEnumValue(0x44, 0, name, &nameSize, nullptr, &type, data, &dataSize), 1);
        EXPECT_STREQ(name, "keep");
        EXPECT_EQ(type, 9u);
        EXPECT_EQ(data[0], 1);
        EXPECT_EQ(pages::RegClientSetValueEx(0x44, "V", 0, REG_DWORD, data, 4), 1);
        EXPECT_EQ(pages::RegClientEnumKey(0x44, 0, name, sizeof name), 1);
        EXPECT_STREQ(name, "keep");
        EXPECT_EQ(pages::RegClientQueryValueEx(0x44, "V", nullptr, nullptr, data, &dataSize), 1);
        EXPECT_EQ(data[0], 1);
        EXPECT_EQ(pages::RegClientDeleteValue(0x44, "V"), 1);
        EXPECT_EQ(pages::RegClientDeleteKey(0x44, "K"), 1);
        // Size words beyond what one message carries stay as the caller set
        // them too.
        std::vector<char> bigName(3000);
        std::vector<BYTE> bigData(5000);
        // These sizes are cut to 2048 in the request. The cut must be made on a copy, since the
        // caller's own words may change only when a reply has arrived.
        DWORD bigNameSize = 3000, bigDataSize = 5000, querySize = 4096;
        EXPECT_EQ(pages::RegClientEnumValue(0x44, 0, bigName.data(), &bigNameSize, nullptr, &type, bigData.data(),
                                            &bigDataSize),
                  1);
        EXPECT_EQ(bigNameSize, 3000u);
        EXPECT_EQ(bigDataSize, 5000u);
        EXPECT_EQ(pages::RegClientQueryValueEx(0x44, "V", nullptr, nullptr, bigData.data(), &querySize), 1);
        EXPECT_EQ(querySize, 4096u);

        RegistryKey k(HKEY_LOCAL_MACHINE);
        // The class's answers differ by method: Open gives 0 for success and an error code
        // otherwise, GetDword gives 1 for success and 0 for failure, and Create gives the
        // disposition, with 0 for failure.
        EXPECT_EQ(k.Open(kAdjustKey, KEY_READ), 1);
        EXPECT_EQ(k.openKey(), 0u);
        EXPECT_EQ(k.GetString("Name"), "");
        DWORD value = 5;
        EXPECT_EQ(k.GetDword("GammaOnly", &value), 0);
        EXPECT_EQ(value, 5u);
        EXPECT_EQ(k.Create(kAdjustKey), 0u);
    }
}

// Names and data that do not fit the message are refused before anything is
// sent, instead of being cut and reported as stored.
TEST_F(RegistryClient, OversizedNamesAndDataAreRefusedUnsent) {
    RegistryPipeMessage answer{};
    answer.key = 0x2468;
    ScriptedPipeServer server([&](const Bytes&) { return ScriptedPipeServer::Reply(answer); });
    pages::gRegistryProxyMode = true;
    RegistryKey k(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(k.Open(kAdjustKey, KEY_ALL_ACCESS), 0);
    // Taken after the open, which sent a message of its own, so the count covers just the calls
    // below.
    const size_t sent = server.requests().size();

    const std::vector<BYTE> big(3000, 0xAB);
    // 2048 characters need 2049 bytes with the terminator, one more than the name field holds.
    const std::string longName(2048, 'n');
    EXPECT_EQ(k.SetBinary("Blob", big.data(), 3000), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(k.SetString(longName.c_str(), "x"), ERROR_INVALID_PARAMETER);
    HKEY out = 7;
    EXPECT_EQ(pages::RegClientOpenKeyEx(HKEY_LOCAL_MACHINE, longName.c_str(), 0, KEY_READ, &out),
              ERROR_INVALID_PARAMETER);
    // The handle is nulled on this path too, although nothing was sent.
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(pages::RegClientDeleteKey(HKEY_LOCAL_MACHINE, longName.c_str()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(k.GetString(longName.c_str()), "");
    EXPECT_EQ(server.requests().size(), sent);

    // The largest that fit go through whole.
    EXPECT_EQ(k.SetBinary("Blob", big.data(), 2048), 0);
    EXPECT_EQ(k.SetString(std::string(2047, 'n').c_str(), "x"), 0);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), sent + 2);
    // Index `sent` is the first request after the refused calls: the binary value; the long name
    // follows it.
    EXPECT_EQ(wordAt(requests[sent], 4124), 2048u);
    EXPECT_EQ(textAt(requests[sent + 1], 24).size(), 2047u);
}

// A reply is a peer's input: lengths beyond what was asked are cut and
// texts end inside the caller's buffers.
TEST_F(RegistryClient, OverlongRepliesStayInsideTheCallersBuffers) {
    RegistryPipeMessage answer{};
    std::memset(answer.name, 'A', sizeof answer.name);  // unterminated
    std::memset(answer.data, 'D', sizeof answer.data);
    // 4000 exceeds both the message's own 2048-byte fields and the buffers below, so trusting it
    // would read past the reply and write past the caller's memory.
    answer.nameLength = 4000;
    answer.dataLength = 4000;
    answer.key = 0x2468;
    ScriptedPipeServer server([&](const Bytes&) { return ScriptedPipeServer::Reply(answer); });
    pages::gRegistryProxyMode = true;

    // The guard directly follows the buffer, both being char arrays, so a write of even one byte
    // too many changes a '#'.
    struct Guarded {
        char buffer[16];
        char guard[8];
    };
    Guarded g;
    std::memset(&g, '#', sizeof g);
    DWORD size = 16;
    EXPECT_EQ(pages::RegClientQueryValueEx(0x44, "V", nullptr, nullptr, reinterpret_cast<BYTE*>(g.buffer), &size), 0);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(std::string(g.guard, 8), "########");

    std::memset(&g, '#', sizeof g);
    Guarded d;
    std::memset(&d, '#', sizeof d);
    // Room for 8 characters gives seven A's and the terminator, and a returned length of 7. The
    // 4000 bytes of data are cut to the 16 asked for.
    DWORD nameSize = 8, dataSize = 16;
    EXPECT_EQ(pages::RegClientEnumValue(0x44, 0, g.buffer, &nameSize, nullptr, nullptr, reinterpret_cast<BYTE*>(d.buffer),
                                        &dataSize),
              0);
    EXPECT_STREQ(g.buffer, "AAAAAAA");
    EXPECT_EQ(nameSize, 7u);
    EXPECT_EQ(dataSize, 16u);
    // The rest of the name buffer, from index 8 on, lies beyond the stated size and must be
    // untouched, even though the memory belongs to the caller.
    EXPECT_EQ(std::string(g.buffer + 8, 8), "########");
    EXPECT_EQ(std::string(d.guard, 8), "########");

    std::memset(&g, '#', sizeof g);
    // Room for 6 gives five D's and a zero at index 5; index 6 is the first byte that must keep
    // its mark.
    EXPECT_EQ(pages::RegClientEnumKey(0x44, 0, g.buffer, 6), 0);
    EXPECT_STREQ(g.buffer, "DDDDD");
    EXPECT_EQ(g.buffer[6], '#');

    RegistryKey k(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(k.Open(kAdjustKey, KEY_READ), 0);
    // The class reads texts into 261 bytes, so 260 characters and a terminator remain. An overlong
    // reply is shortened here, whereas in direct mode a stored text that is too long reads as
    // empty.
    EXPECT_EQ(k.EnumKey(0), std::string(260, 'D'));
    EXPECT_EQ(k.GetString("Long"), std::string(260, 'D'));
}

// The key class in direct mode: the setters' no-key answer, the 261-byte
// text limit, exact DWORDs, the create dispositions.
TEST_F(RegistryClient, KeyClassRoundTripsAndLimits) {
    RegistryKey k(HKEY_LOCAL_MACHINE);
    // Nothing has been opened yet. The setters must say so with their own code instead of writing
    // to the root key the object was built on.
    EXPECT_EQ(k.SetDword("V", 1), RegistryKey::kNoKeyOpen);
    EXPECT_EQ(k.SetString("V", "x"), RegistryKey::kNoKeyOpen);
    EXPECT_EQ(k.SetBinary("V", "x", 1), RegistryKey::kNoKeyOpen);
    EXPECT_EQ(k.EnumKey(0), "");

    EXPECT_EQ(k.Create(kAdjustKey), static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // The same call on an existing key opens it and says so, which lets a caller tell a first run
    // from a later one.
    EXPECT_EQ(k.Create(kAdjustKey), static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(k.SetString("Text", "abc"), 0);
    // Three letters and the terminator: SetString stores the zero as part of the value.
    EXPECT_EQ(platform::RegistryGetValue(HKEY_LOCAL_MACHINE, kAdjustKey, "Text")->data.size(), 4u);
    EXPECT_EQ(k.GetString("Text"), "abc");
    EXPECT_EQ(k.SetString("Long", std::string(261, 'x').c_str()), 0);
    EXPECT_EQ(k.GetString("Long"), "");  // 262 bytes with its terminator: too long
    EXPECT_EQ(k.SetString("Fits", std::string(260, 'x').c_str()), 0);
    // 260 characters and the terminator make 261 bytes, the longest text that still reads back.
    EXPECT_EQ(k.GetString("Fits"), std::string(260, 'x'));

    DWORD v = 0;
    EXPECT_EQ(k.SetDword("Word", 0x7FC00000u), 0);
    EXPECT_EQ(k.GetDword("Word", &v), 1);
    EXPECT_EQ(v, 0x7FC00000u);
    // A value shorter than four bytes is no DWORD: GetDword must fail and leave the 5 in place,
    // not return a partly filled word.
    EXPECT_EQ(k.SetBinary("Two", "\x01\x02", 2), 0);
    v = 5;
    EXPECT_EQ(k.GetDword("Two", &v), 0);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(k.GetDword("Missing", &v), 0);

    platform::RegistryCreateKey(HKEY_LOCAL_MACHINE, std::string(kAdjustKey) + "\\B");
    platform::RegistryCreateKey(HKEY_LOCAL_MACHINE, std::string(kAdjustKey) + "\\A");
    // B was created before A, yet A comes first: the enumeration goes by name, not by age. An
    // index past the last subkey gives an empty text.
    EXPECT_EQ(k.EnumKey(0), "A");
    EXPECT_EQ(k.EnumKey(1), "B");
    EXPECT_EQ(k.EnumKey(2), "");
}

// DeleteTree over the pipe: a subkey the service refuses to delete stays,
// with its parent; everything else goes, and the result is 0.
TEST_F(RegistryClient, DeleteTreeDeletesWhatItCanAndReportsTheRest) {
    const std::string root = "SOFTWARE\\NORVELCO\\HLX Q\\Profiles\\Tree";
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, root, "Capabilities", 1);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, root, "Deleteable", 1);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, root, "CapabilitiesEx", 1);
    // Neighbours on both sides of each deleted subkey and value: a walk that
    // moved its index past a deleted entry would skip the next one.
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, root + "\\A", "V", 1);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, root + "\\B\\Child", "V", 1);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, root + "\\C", "V", 1);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, root + "\\Locked", "V", 1);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, root + "\\Z\\Deeper", "V", 1);

    // The service itself, except that it will not delete "Locked".
    ScriptedPipeServer server([](const Bytes& bytes) {
        RegistryPipeMessage req{}, reply{};
        // Copies at most the size of the struct, so neither a short nor a long request overruns;
        // the rest of a short one stays zero.
        std::memcpy(&req, bytes.data(), std::min(bytes.size(), sizeof req));
        // Matches the bare name, so it relies on the tree walk deleting each subkey by its own
        // name through the opened parent, not by a full path.
        if (req.operation == kRegPipeDeleteKey && std::string(req.name) == "Locked") {
            reply.operation = req.operation;
            reply.result = ERROR_ACCESS_DENIED;
        } else {
            platform::RegistryProxyServe(req, platform::DefaultPid(), &reply);
        }
        return ScriptedPipeServer::Reply(reply);
    });
    pages::gRegistryProxyMode = true;
    RegistryKey profiles(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(profiles.DeleteKey(root.c_str()), 0);
    // The other subkeys are gone, including C and Z, which are listed on either side of Locked.
    // The root stays because it still has a child.
    EXPECT_EQ(platform::RegistrySubkeys(HKEY_LOCAL_MACHINE, root), std::vector<std::string>{"Locked"});
    EXPECT_TRUE(platform::RegistryValueNames(HKEY_LOCAL_MACHINE, root).empty());
    // Locked lost its value although the key stayed: a refused key delete does not spare the
    // values inside.
    EXPECT_TRUE(platform::RegistryValueNames(HKEY_LOCAL_MACHINE, root + "\\Locked").empty());

    // With nothing refused the whole tree goes.
    platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, root + "\\Locked");
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, root + "\\B\\C", "V", 1);
    EXPECT_EQ(profiles.DeleteKey(root.c_str()), 1);
    EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, root));
}

// A user who may not write the machine hive: the library's test open fails,
// proxy mode goes on and stays on, and the service carries the pages' writes
// out, within the keys it serves.
// A service that answers every enumeration with one more subkey (or one that
// never goes away) must not take the page down: the walk ends, within the
// registry's nesting depth and a bounded number of transactions.
TEST_F(RegistryClient, DeleteTreeEndsAgainstAServiceThatNeverRunsOut) {
    // The two cases press on different limits: a subkey that reappears after each successful
    // delete, and one that can never be deleted. In both, each opened subkey seems to have a
    // subkey again, so the depth must be bounded too.
    for (const bool deletesSucceed : {true, false}) {
        SCOPED_TRACE(deletesSucceed ? "every delete answers success" : "every delete fails");
        ScriptedPipeServer server([&](const Bytes& request) {
            RegistryPipeMessage answer{};
            answer.operation = wordAt(request, 0);
            answer.key = 0x1234;
            // Value enumeration reads the name field and key enumeration the data field, so one
            // reply feeds both. The name's length leaves out the terminator, while the data's 7
            // bytes include it.
            std::memcpy(answer.name, "value", 6);
            answer.nameLength = 5;
            std::memcpy(answer.data, "subkey", 7);
            answer.dataLength = 7;
            const bool isDelete = answer.operation == kRegPipeDeleteKey || answer.operation == kRegPipeDeleteValue;
            answer.result = isDelete && !deletesSucceed ? ERROR_ACCESS_DENIED : 0;
            return ScriptedPipeServer::Reply(answer);
        });
        pages::gRegistryProxyMode = true;
        const int result = pages::DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVELCO\\Endless");
        // With refused deletes the answer must be 0. When deletes succeed, the test asks just that
        // the walk ends and leaves the result open.
        if (!deletesSucceed) {
            EXPECT_EQ(result, 0);
        }
        // A loose ceiling on the number of messages, not an expected count.
        EXPECT_LT(server.requests().size(), 40000u);
    }
}

TEST(RegistryProxyMode, NonAdministratorWritesThroughTheService) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.userIsAdmin = false;
    TestMachine machine(config);
    // This test is outside the fixture, so it has to reset the global itself, here and at its end.
    pages::gRegistryProxyMode = false;
    // The real service runs here, not a scripted one, so its own choice of served keys is under
    // test.
    ASSERT_TRUE(platform::RegistryProxyStart());

    pages::DecideRegistryProxyMode();
    EXPECT_TRUE(pages::gRegistryProxyMode);
    RegistryKey k(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(k.Create(kAdjustKey), static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(k.SetDword("DisplayGammaValueR", 0x40000000u), 0);
    DWORD v = 0;
    EXPECT_EQ(k.GetDword("DisplayGammaValueR", &v), 1);
    EXPECT_EQ(v, 0x40000000u);
    // Read past the client, straight from the registry: the write reached the machine hive and was
    // not merely echoed back.
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueR"), 0x40000000u);

    // Outside the served keys: refused, and the tree is untouched.
    EXPECT_EQ(pages::RegClientDeleteKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services"),
              ERROR_ACCESS_DENIED);
    EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services"));
    // The class reports the refusal as 0, because Create returns a disposition and not an error
    // code.
    EXPECT_EQ(k.Create("SOFTWARE\\Other"), 0u);

    EXPECT_EQ(k.DeleteKey(kAdjustKey), 1);
    EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, kAdjustKey));

    // Stopping the service leaves the mode on; calls then fail as unreachable.
    platform::RegistryProxyStop();
    // Deciding again must not switch back to direct access: this user still cannot write, and the
    // 1 below is the client's answer for a service it cannot reach.
    pages::DecideRegistryProxyMode();
    EXPECT_TRUE(pages::gRegistryProxyMode);
    EXPECT_EQ(k.Open("SOFTWARE\\NORVELCO", KEY_READ), 1);
    pages::gRegistryProxyMode = false;
}

// The counterpart on the default machine: no service is started, and the decision must leave the
// mode off.
TEST(RegistryProxyMode, AdministratorStaysDirect) {
    TestMachine machine;
    pages::gRegistryProxyMode = false;
    pages::DecideRegistryProxyMode();
    EXPECT_FALSE(pages::gRegistryProxyMode);
}

}  // namespace
