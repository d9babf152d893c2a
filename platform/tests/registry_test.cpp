/*
 * Checks the registry emulation from two sides that meet in one store: the Win32-style Reg* calls,
 * which work through handles, and the platform::Registry* helpers, which take a root and a path.
 * Most handle tests share a fixture that builds a machine, opens one key under HKLM and closes it
 * afterwards. Tests that need another user, other displays or no ready key build their own
 * TestMachine first, because the registry belongs to the machine and not to the calling process.
 * Many checks write on one side and read back on the other, so an error in either shows up. The
 * last tests feed registry text to the parser and compare the stored bytes or the exact error
 * message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/handles.h"
#include "platform/core/win32.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_text.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

// key_ is opened on this path and the helpers are given the same path, so both sides look at one
// key.
constexpr char kTestKey[] = "SOFTWARE\\RegistryTest";

// A fresh machine and one key opened for full access under HKLM.
class RegistryTest : public ::testing::Test {
protected:
    // Runs after machine_ is constructed, so the key is created in that machine's registry. If the
    // assertion fails, gtest skips the test body and key_ stays 0.
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    // The result is ignored on purpose: DeleteRules has already deleted the key by now, and key_
    // is 0 if SetUp failed.
    void TearDown() override { RegCloseKey(key_); }

    // Passes size through unchanged, so the caller decides whether a string's terminator is
    // stored. The raw result code is returned for the caller to assert on.
    LONG set(const char* name, DWORD type, const void* data, DWORD size) {
        return RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), size);
    }

    // gtest builds a new fixture object for each test, so values written by one test do not reach
    // the next.
    TestMachine machine_;
    HKEY key_ = 0;
};

TEST_F(RegistryTest, QueryReportsSizeTypeAndShortBuffers) {
    const char text[] = "hello";
    ASSERT_EQ(set("Greeting", REG_SZ, text, sizeof text), ERROR_SUCCESS);

    // A null data pointer asks for type and size only. That is why a size of 0 going in gives
    // success here and not ERROR_MORE_DATA.
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key_, "Greeting", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);  // the terminator counts

    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // One byte short: 5 offered for the 6 stored. The call fails but still puts 6 in size, so a
    // caller can enlarge its buffer and try again.
    size = 5;
    EXPECT_EQ(RegQueryValueExA(key_, "Greeting", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(buf[5], '#');  // nothing written past the caller's size

    // size is both input and output and now holds 6 from the failed call, so it has to be set to
    // the buffer's capacity again.
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(key_, "Greeting", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_STREQ(buf, "hello");

    EXPECT_EQ(RegQueryValueExA(key_, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A buffer without a size pointer has no known limit, so the call is refused even though the
    // value exists.
    EXPECT_EQ(RegQueryValueExA(key_, "Greeting", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, StringStoredWithoutTerminatorComesBackAsStored) {
    // The length 3 leaves out the literal's terminator. Had the registry added a zero on the way
    // in or out, size would be 4 or buf[3] would no longer be 'x'. Readers of REG_SZ data
    // therefore cannot count on a terminator.
    ASSERT_EQ(set("Bare", REG_SZ, "abc", 3), ERROR_SUCCESS);
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    DWORD size = sizeof buf;
    ASSERT_EQ(RegQueryValueExA(key_, "Bare", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(buf[3], 'x');
}

TEST_F(RegistryTest, EveryTypeRoundTripsExactly) {
    // The little-endian bytes of 0x12345678, which the helper must put back together below.
    const uint8_t dword[] = {0x78, 0x56, 0x34, 0x12};
    const char multi[] = "a\0bc\0";  // the literal adds the final zero
    const uint8_t blob[] = {0x00, 0xFF, 0x10, 0x00};
    struct Case {
        const char* name;
        DWORD type;
        const void* data;
        DWORD size;
    } cases[] = {
        {"None", REG_NONE, blob, 2},
        {"Sz", REG_SZ, "x", 2},
        {"Expand", REG_EXPAND_SZ, "%Path%", 7},
        {"Binary", REG_BINARY, blob, sizeof blob},
        {"Dword", REG_DWORD, dword, sizeof dword},
        {"Multi", REG_MULTI_SZ, multi, sizeof multi},
        {"Empty", REG_BINARY, nullptr, 0},
        {"OddDword", REG_DWORD, blob, 3},  // stored as given, not fixed up
    };
    for (const auto& c : cases) ASSERT_EQ(set(c.name, c.type, c.data, c.size), ERROR_SUCCESS) << c.name;
    // Reading starts only after all the values are written, so a write that disturbed an earlier
    // value would be caught too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buf[32];
        // The odd starting type makes an untouched output visible, even for REG_NONE, whose number
        // is 0.
        DWORD type = 0xDEAD, size = sizeof buf;
        ASSERT_EQ(RegQueryValueExA(key_, c.name, nullptr, &type, buf, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(size, c.size);
        // The empty case has a null data pointer, which must not be passed to memcmp even with
        // length 0.
        if (c.size) {
            EXPECT_EQ(std::memcmp(buf, c.data, c.size), 0);
        }
    }
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kTestKey, "Dword"), 0x12345678u);
    // Only three bytes are stored under REG_DWORD. The raw query returns them as they are, but the
    // typed helper reports no value instead of padding them to four.
    EXPECT_FALSE(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kTestKey, "OddDword"));
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
    DWORD one = 1, two = 2;
    ASSERT_EQ(set("MixedCase", REG_DWORD, &one, 4), ERROR_SUCCESS);
    ASSERT_EQ(set("MIXEDCASE", REG_DWORD, &two, 4), ERROR_SUCCESS);  // replaces, keeps the first spelling
    HKEY sub;
    ASSERT_EQ(RegCreateKeyExA(key_, "SubKey", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);

    HKEY again;
    // Besides the changed case, the path starts with a backslash, which the open call must accept.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\software\\REGISTRYTEST\\subkey", 0, KEY_READ, &again),
              ERROR_SUCCESS);
    RegCloseKey(again);
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, "Software\\RegistryTest", "mixedcase"), 2u);
    // A single name in the list shows that the second write replaced the value and did not add
    // another beside it.
    EXPECT_EQ(platform::RegistryValueNames(HKEY_LOCAL_MACHINE, kTestKey), std::vector<std::string>{"MixedCase"});
    EXPECT_EQ(platform::RegistrySubkeys(HKEY_LOCAL_MACHINE, kTestKey), std::vector<std::string>{"SubKey"});
}

TEST_F(RegistryTest, CreateMakesIntermediateKeysAndReportsDisposition) {
    HKEY k;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(key_, "A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(k);
    // The call named only the deepest key, so A\B can exist only because the missing levels were
    // created on the way.
    EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\RegistryTest\\A\\B"));
    ASSERT_EQ(RegCreateKeyExA(key_, "a\\b\\c", 0, nullptr, 0, KEY_READ, nullptr, &k, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);

    // Preset to a nonzero number so that the check below proves a failed open clears the output
    // handle.
    k = 0x1234;
    EXPECT_EQ(RegOpenKeyExA(key_, "A\\Nope", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, 0u);
}

TEST_F(RegistryTest, EnumerationWalksKeysInNameOrderAndValuesInCreationOrder) {
    for (const char* name : {"zeta", "Alpha", "mid"}) {
        HKEY k;
        ASSERT_EQ(RegCreateKeyA(key_, name, &k), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    DWORD d = 7;
    ASSERT_EQ(set("Second", REG_DWORD, &d, 4), ERROR_SUCCESS);
    ASSERT_EQ(set("First-but-longer", REG_BINARY, "0123456789", 10), ERROR_SUCCESS);

    std::vector<std::string> keys;
    char name[64];
    // The loop has no bound of its own: it ends at ERROR_NO_MORE_ITEMS, and the assertion leaves
    // the test on any other error.
    for (DWORD i = 0;; ++i) {
        // cch goes in as the buffer size with room for the terminator and comes back as the name's
        // length without it, so it must be reset on each pass.
        DWORD cch = sizeof name;
        LONG e = RegEnumKeyExA(key_, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(e, ERROR_SUCCESS);
        EXPECT_EQ(cch, std::strlen(name));
        keys.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "mid", "zeta"}));

    DWORD cch = 4;  // "zeta" needs 5 with its terminator
    EXPECT_EQ(RegEnumKeyExA(key_, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // Index 1 is the value created second, although its name sorts before "Second". The null data
    // pointer again asks for the size only.
    DWORD type, size = 0;
    cch = sizeof name;
    ASSERT_EQ(RegEnumValueA(key_, 1, name, &cch, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "First-but-longer");
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 10u);
    uint8_t small[4];
    // Here the name fits but the data does not: 4 bytes offered for 10. The needed size is still
    // reported.
    cch = sizeof name;
    size = sizeof small;
    EXPECT_EQ(RegEnumValueA(key_, 1, name, &cch, nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    // "Second" needs 7 characters with its terminator, so a name buffer of 5 is refused even when
    // no data is asked for.
    cch = 5;
    EXPECT_EQ(RegEnumValueA(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = sizeof name;
    EXPECT_EQ(RegEnumValueA(key_, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    DWORD subKeys, maxSub, values, maxName, maxData;
    ASSERT_EQ(RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    // The maximum lengths leave out the terminator: "Alpha" gives 5 and "First-but-longer" gives
    // 16. A caller sizing a name buffer from them must add one. maxData is in bytes, here the 10
    // of the binary value.
    EXPECT_EQ(subKeys, 3u);
    EXPECT_EQ(maxSub, 5u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 16u);
    EXPECT_EQ(maxData, 10u);
}

TEST_F(RegistryTest, DeleteRules) {
    HKEY parent, child;
    ASSERT_EQ(RegCreateKeyA(key_, "Parent", &parent), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyA(parent, "Child", &child), ERROR_SUCCESS);
    DWORD d = 1;
    ASSERT_EQ(RegSetValueExA(child, "V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyA(key_, "Parent"), ERROR_ACCESS_DENIED);  // it still has a subkey
    EXPECT_EQ(RegDeleteKeyA(key_, "Nope"), ERROR_FILE_NOT_FOUND);
    // An empty name means the key behind the handle itself, which here is the root.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);  // a root stays
    EXPECT_EQ(RegDeleteValueA(child, "Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(child, "v"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(child, "V", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

    // child stays open across the deletion on purpose, because the next checks need a handle whose
    // key is gone.
    ASSERT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_SUCCESS);
    // The open handle on the deleted key refuses everything but closing.
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(child, "V", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExA(child, "V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), ERROR_KEY_DELETED);
    HKEY k;
    EXPECT_EQ(RegCreateKeyA(child, "Again", &k), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);

    // Re-creating the name gives a new, empty key.
    ASSERT_EQ(RegCreateKeyA(parent, "Child", &child), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(child, "V", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(child);
    RegCloseKey(parent);

    // Unlike RegDeleteKeyA, this helper removes a key that still has subkeys: Parent is still
    // there. key_ remains open, so it must now report its key as deleted, even to a query that
    // asks for no output.
    EXPECT_TRUE(platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, kTestKey));
    EXPECT_EQ(RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, BadHandlesAreRefused) {
    HKEY stale;
    // An empty subkey name opens the same key again under a second handle. Closing that one leaves
    // key_ usable for the rest of the test.
    ASSERT_EQ(RegOpenKeyExA(key_, "", 0, KEY_READ, &stale), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(stale), ERROR_SUCCESS);
    // A live handle of the wrong object type, to show that the registry calls check what a handle
    // refers to and not just whether it exists.
    HANDLE notAKey = platform::HandleCreate(std::make_shared<platform::KObject>(platform::ObjectType::Event));
    ASSERT_NE(notAKey, 0u);

    SetLastError(1234);  // registry calls report through their result only
    // Covers a null handle, a closed one, a number no open call returned and an event's handle. No
    // key may be opened between closing stale and this loop, since the new key could be given the
    // same number.
    for (HKEY bad : {HKEY{0}, stale, HKEY{0x80000004u}, notAKey}) {
        SCOPED_TRACE(bad);
        DWORD size = 0, cch = 8;
        char name[8];
        HKEY k;
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExA(bad, "x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExA(bad, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExA(bad, "x", 0, REG_BINARY, nullptr, 0), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumKeyExA(bad, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_TRUE(platform::HandleClose(notAKey));  // RegCloseKey left the event alone
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

    // Keys are per process: another process cannot use this one's handle.
    TestProcess other;
    // The lambda runs as the other process, where key_'s number means nothing, although the same
    // handle is still open in this one.
    other.run([&] {
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(key_, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    });
}

TEST_F(RegistryTest, KeyOpenedWithoutSetValueRefusesWrites) {
    HKEY ro;
    // The fixture has already opened this key for full access, so the user may write to it. The
    // refusal below therefore comes from the rights asked for with this handle.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, &ro), ERROR_SUCCESS);
    DWORD d = 1;
    EXPECT_EQ(RegSetValueExA(ro, "V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(platform::RegistryGetValue(HKEY_LOCAL_MACHINE, kTestKey, "V"));
    RegCloseKey(ro);
}

TEST(RegistryAccess, NonAdministratorGetsReadOnlyMachineHive) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.userIsAdmin = false;
    TestMachine machine(config);
    // The helper writes to HKLM although the configured user is no administrator. It is not bound
    // by the user's rights, so tests can use it to prepare data.
    ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "Existing", 5));

    HKEY k = 0;
    // Each mask contains at least one write right, and one is enough to refuse the whole request.
    // The handle is not quietly opened with fewer rights.
    for (REGSAM access : {KEY_ALL_ACCESS, KEY_WRITE, KEY_SET_VALUE, KEY_CREATE_SUB_KEY}) {
        SCOPED_TRACE(access);
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, access, &k), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, nullptr, 0, access, nullptr, &k, nullptr),
                  ERROR_ACCESS_DENIED);
    }
    DWORD d = 1;
    // The root constant is used without an open call, so the rights must be checked for it as
    // well.
    EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "Direct", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4),
              ERROR_ACCESS_DENIED);
    // Only read access is requested, but making the key would itself change the hive, so that is
    // refused too.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\New"));

    // Reading still works, and "as much as allowed" opens read-only.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD value = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(k, "Existing", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(RegDeleteValueA(k, "Existing"), ERROR_ACCESS_DENIED);
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", &k), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(k, "Existing", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), ERROR_ACCESS_DENIED);
    RegCloseKey(k);

    // The user's own hive stays writable.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vendor", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(k, "V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST(RegistryMachine, DefaultsDescribeEveryDisplayAndRebuildCleanly) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.displays.resize(2);
    config.displays[1] = platform::DisplayConfig{};
    config.displays[1].deviceString = "Second head";
    config.registryText = "[HKLM\\SOFTWARE\\Generic\\OpenGL]\n\"ErrorLog\"=dword:00000001\n";
    TestMachine machine(config);
    const auto& displays = platform::Machine().displays;
    ASSERT_EQ(displays.size(), 2u);

    const char* map = "HARDWARE\\DEVICEMAP\\VIDEO";
    // This is the highest index and not the count: two displays give 1.
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, map, "MaxObjectNumber"), 1u);
    // Follows the chain a driver-aware program would use: the device map names a kernel path, the
    // path splits into a root and a subkey, and that subkey holds the description. The comparison
    // uses the running machine's displays and not config, so keys filled in while the machine is
    // built count as well.
    for (size_t i = 0; i < displays.size(); ++i) {
        SCOPED_TRACE(i);
        auto path = platform::RegistryGetString(HKEY_LOCAL_MACHINE, map, "\\Device\\Video" + std::to_string(i));
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, displays[i].deviceKey);
        HKEY root;
        std::string sub;
        ASSERT_TRUE(platform::RegistrySplitKernelPath(*path, &root, &sub));
        EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
        EXPECT_EQ(platform::RegistryGetString(root, sub, "Device Description"), displays[i].deviceString);
    }
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Generic\\OpenGL", "ErrorLog"), 1u);

    // A handle from before a new machine sees its key gone; the new registry
    // has only the new machine's contents.
    HKEY old;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Generic", 0, KEY_READ, &old), ERROR_SUCCESS);
    // Replaces the machine while old is still open. The default configuration has neither the
    // extra registry text nor a second display, so both must be gone afterwards.
    platform::MachineInit(platform::DefaultMachineConfig());
    EXPECT_EQ(RegQueryInfoKeyA(old, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(old), ERROR_SUCCESS);
    EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Generic"));
    EXPECT_FALSE(platform::RegistryGetValue(HKEY_LOCAL_MACHINE, map, "\\Device\\Video1"));
}

TEST(RegistryMachine, IsSharedByProcessesAndThreads) {
    TestMachine machine;
    TestProcess writer;
    // Written in one process and read from another below: HKEY_CURRENT_USER is one hive for the
    // whole machine, while the handle k belongs to the writer alone.
    writer.run([] {
        HKEY k;
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Shared", &k), ERROR_SUCCESS);
        DWORD d = 42;
        ASSERT_EQ(RegSetValueExA(k, "Answer", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), ERROR_SUCCESS);
        RegCloseKey(k);
    });
    EXPECT_EQ(platform::RegistryGetDword(HKEY_CURRENT_USER, "Software\\Shared", "Answer"), 42u);

    // Concurrent writers to one key lose nothing.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            HKEY k;
            // Each thread opens its own handle. On failure the assertion returns from this lambda
            // only, and the final count then exposes the missing values.
            ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Shared", &k), ERROR_SUCCESS);
            for (DWORD i = 0; i < 100; ++i) {
                // The thread number keeps the names apart, as in T0_5 and T1_5, so no write
                // replaces another thread's value.
                std::string name = "T" + std::to_string(t) + "_" + std::to_string(i);
                RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4);
            }
            RegCloseKey(k);
        });
    for (auto& th : threads) th.join();
    // Four threads with 100 values each, plus "Answer" from the first part, make 401.
    EXPECT_EQ(platform::RegistryValueNames(HKEY_CURRENT_USER, "Software\\Shared").size(), 401u);
}

// Registry text: every value form, and bad lines named by line.
TEST(RegistryText, ValueFormsStoreTheirExactBytes) {
    TestMachine machine;
    const std::string text =
        "; a comment\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n"
        "\"Dword\"=dword:0000abcd   ; trailing comment\n"
        "\"Str\"=\"say \\\"hi\\\"; not a comment\"\n"
        "@=\"default\"\n"
        "\"Exp\"=expand:\"%A%\"\n"
        "\"Multi\"=multi:\"a\",\"bc\"\n"
        "\"Blob\"=hex:01,02,\\\n"
        "   ff\n"
        "\"Typed\"=hex(5):00,01\n"
        "\"Q\"=qword:0000000100000002\n"
        "\"Empty\"=hex:\n"
        "[-HKLM\\SOFTWARE\\Gone]\n";
    // Gives the [-HKLM\SOFTWARE\Gone] section something to delete. The value sits one level
    // deeper, so the section must remove the whole tree.
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone\\Deeper", "x", 1);
    std::string error;
    ASSERT_TRUE(platform::ApplyRegistryText(text, "t.cfg", &error)) << error;

    // The expected bytes follow the stored layout. Numbers are little-endian: dword 0000abcd
    // becomes cd ab 00 00, and the qword's low half 2 comes before its high half 1. Strings carry
    // their terminator, and a multi-string has one more zero after the last. The empty name reads
    // the value written with @, and hex(5) sets the type number directly.
    struct Expect {
        const char* name;
        DWORD type;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"Dword", REG_DWORD, {0xcd, 0xab, 0, 0}},
        {"Str", REG_SZ, {'s', 'a', 'y', ' ', '"', 'h', 'i', '"', ';', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'c', 'o', 'm', 'm',
                         'e', 'n', 't', 0}},
        {"", REG_SZ, {'d', 'e', 'f', 'a', 'u', 'l', 't', 0}},
        {"Exp", REG_EXPAND_SZ, {'%', 'A', '%', 0}},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}},
        {"Blob", REG_BINARY, {1, 2, 0xff}},
        {"Typed", 5, {0, 1}},
        {"Q", REG_QWORD, {2, 0, 0, 0, 1, 0, 0, 0}},
        {"Empty", REG_BINARY, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto v = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", r.name);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->type, r.type);
        EXPECT_EQ(v->data, r.bytes);
    }
    EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone"));
}

TEST(RegistryText, BadLinesNameFileAndLine) {
    // Line numbers start at 1 and blank lines count, as the third case shows. Some cases sit just
    // past a limit: nine hex digits do not fit a dword, and 100 does not fit a byte.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"\"V\"=dword:1\n", "t.cfg:1: value outside a key section"},
        {"[HKLM\\A]\n\"V\"=dword:123456789\n", "t.cfg:2: bad hex number"},
        {"[HKLM\\A]\n\n\"V\"=word:1\n", "t.cfg:3: unknown value syntax"},
        {"[HKLM\\A]\n\"V\"=\"open\n", "t.cfg:2: unterminated string"},
        {"[HKLM\\A]\n\"V\"=\"bad \\q\"\n", "t.cfg:2: bad escape '\\q'"},
        {"[HKLM\\A]\n\"V\"=hex:1,zz\n", "t.cfg:2: bad hex byte list"},
        {"[HKLM\\A]\n\"V\"=hex:100\n", "t.cfg:2: bad hex byte list"},
        {"[HKLM\\A]\n\"V\"=hex(3:01\n", "t.cfg:2: expected ')'"},
        {"[HKLM\\A]\n\"V\"=dword:1 2\n", "t.cfg:2: unexpected text after the value"},
        {"[HKLM\\A]\nV=dword:1\n", "t.cfg:2: expected a value name (\"name\" or @)"},
        {"[HKLM\\A]\n\"V\" dword:1\n", "t.cfg:2: expected '=' after the value name"},
        {"[HKEY_NOWHERE\\A]\n", "t.cfg:1: unknown registry root 'HKEY_NOWHERE'"},
        {"[HKLM\\A\n", "t.cfg:1: bad section header"},
        {"[-HKLM\\A]\n\"V\"=dword:1\n", "t.cfg:2: value under a deleted key"},
        {"[-HKLM]\n", "t.cfg:1: a registry root cannot be deleted"},
    };
    // One machine serves all the cases, so a key wrongly left behind by one would also fail those
    // after it.
    TestMachine machine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(platform::ApplyRegistryText(c.text, "t.cfg", &error));
        EXPECT_EQ(error, c.error);
        // In many cases the [HKLM\A] header is valid and only a later line is wrong, so this holds
        // only if the good part of a rejected text leaves no key behind.
        EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, "A"));  // nothing half-applied
    }
}

}  // namespace
