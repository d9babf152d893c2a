// A started context on the loaded adapter with a BIOS image the test builds,
// the chip's register block, the core's hooks (the test's context stands for
// the extension's, one child device object maps to it) and a PLL bank the
// test sets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "include/avlib.h"
#include "miniport/avlib/tests/avlib_fixture.h"
#include "miniport/core/extension.h"
#include "platform/board/bios_builder.h"

namespace avlib_testing {

class AvTablesTest : public AvlibTest {
protected:
    void TearDown() override {
        s_ctx = nullptr;
        for (auto& v : s_pll) v = 0;
        AvlibTest::TearDown();
    }

    // The board with `registers` set at power-on ({byte offset, value}).
    void LoadWith(std::vector<std::pair<uint32_t, uint32_t>> registers = {}) {
        platform::board::BoardConfig config = DefaultBoard();
        for (const auto& [offset, value] : registers) config.registers[offset / 4] = value;
        Load(config);
        // The loaded adapter's own library has already read its tables and
        // written its template and detection: each test starts from a device
        // key the library has never written.
        const std::string prefix = std::string(kAvConfigKey) + "\\";
        for (const std::string& name : platform::RegistryValueNames(HKEY_LOCAL_MACHINE, DeviceKey()))
            if (name.rfind(prefix, 0) == 0) platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), name);
    }

    // Starts a fresh context on `bios` (its image built here).
    AVLibContext* StartOn(const platform::board::BiosSpec& bios, uint32_t featureWord = 0, uint32_t osVersion = 0x510,
                          uint32_t secondary = 0) {
        image_ = platform::board::BuildBiosImage(bios);
        return StartOnImage(featureWord, osVersion, secondary);
    }
    AVLibContext* StartOnImage(uint32_t featureWord = 0, uint32_t osVersion = 0x510, uint32_t secondary = 0) {
        ctx_ = std::make_unique<AVLibContext>();
        std::memset(ctx_.get(), 0, sizeof(AVLibContext));
        s_ctx = ctx_.get();
        hooks_ = AVLibCoreHooks{};
        hooks_.associatedContext = &Associated;
        hooks_.contextOf = &ContextOf;
        hooks_.readPll = &ReadPll;
        init_ = AVLibInitRecord{};
        init_.size = 32;
        init_.hwDeviceExtension = Extension();
        init_.registers = static_cast<hlxqm::HwDeviceExtension*>(Extension())->f.regsMapped;
        init_.biosImage = image_.bytes.data();
        init_.biosLength = static_cast<uint32_t>(image_.bytes.size());
        init_.secondary = secondary;
        init_.osVersion = osVersion;
        init_.hooks = &hooks_;
        EXPECT_EQ(AVLibInitialize(&init_, ctx_.get(), featureWord, areas_.data(), areas_.data() + kAvDescriptorAreaBytes),
                  kAvOk);
        return ctx_.get();
    }

    // A value "<key>\<name>" of the device key.
    void SetDword(const std::string& key, const std::string& name, uint32_t value) {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, DeviceKey(), key + "\\" + name, value);
    }
    void SetBinary(const std::string& key, const std::string& name, const std::vector<uint8_t>& bytes) {
        platform::RegistrySetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), key + "\\" + name, bytes);
    }
    // A string value as the system stores it: UTF-16 with its terminating 0.
    void SetString(const std::string& key, const std::string& name, const std::string& text) {
        std::vector<uint8_t> wide;
        for (char ch : text + '\0') wide.insert(wide.end(), {static_cast<uint8_t>(ch), 0});
        platform::RegistrySetValue(HKEY_LOCAL_MACHINE, DeviceKey(), key + "\\" + name, REG_SZ, wide.data(),
                                   wide.size());
    }
    // The library writes every value as raw bytes: a DWORD is four of them.
    std::optional<uint32_t> Dword(const std::string& key, const std::string& name) {
        auto bytes = Binary(key, name);
        if (!bytes || bytes->size() != 4) return std::nullopt;
        uint32_t v = 0;
        std::memcpy(&v, bytes->data(), 4);
        return v;
    }
    std::optional<std::vector<uint8_t>> Binary(const std::string& key, const std::string& name) {
        return platform::RegistryGetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), key + "\\" + name);
    }

    // A device object of one of the adapter's children.
    void* Child() { return &s_childDevice; }

    static AVLibContext* Associated(void* device) { return device == &s_childDevice ? s_ctx : nullptr; }
    static AVLibContext* ContextOf(void*) { return s_ctx; }
    static uint32_t ReadPll(void*, uint32_t index) { return s_pll[index & 31]; }

    static inline AVLibContext* s_ctx = nullptr;
    static inline int s_childDevice = 0;
    static inline uint32_t s_pll[32] = {};

    platform::board::BiosImage image_;
    AVLibCoreHooks hooks_{};
};

// A BIOS image set up with the three multimedia blocks.
inline platform::board::BiosSpec BiosWithTables(std::vector<uint8_t> hardware, std::vector<uint8_t> multimedia,
                                                uint8_t multimediaRevision = 1) {
    platform::board::BiosSpec biosSetup = platform::board::BoardBuilder().config().bios;
    biosSetup.lengthBlocks = 16;
    biosSetup.hasHardwareTable = true;
    biosSetup.hardwareTableRevision = 2;
    biosSetup.hardwareTable = std::move(hardware);
    biosSetup.hasMultimediaTable = true;
    biosSetup.multimediaTableRevision = multimediaRevision;
    biosSetup.multimediaTable = std::move(multimedia);
    biosSetup.hasReferenceClock = true;
    biosSetup.referenceClock = 2700;
    return biosSetup;
}

}  // namespace avlib_testing
