// The capability-list walk adapter detection and the AGP bridge search share,
// over a configuration space the test lays out.
#include <array>
#include <vector>

#include "include/pci.h"
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

struct FakeFunction {
    uint8_t cfg[pci::kConfigSpaceSize] = {};
    uint32_t readable = pci::kConfigSpaceSize;  // reads past this fail
    uint32_t reads = 0;
};

uint32_t readFake(void* function, uint32_t offset, void* buffer, uint32_t length) {
    auto* f = static_cast<FakeFunction*>(function);
    f->reads++;
    if (offset + length > f->readable) return 0;
    std::memcpy(buffer, f->cfg + offset, length);
    return length;
}

struct Entry {
    uint8_t at, id, next;
};
struct WalkCase {
    const char* what;
    bool listAnnounced;  // the status word's capability-list bit
    uint8_t first;       // the capabilities pointer
    std::vector<Entry> entries;
    uint32_t readable;
    uint32_t found;
};

TEST_F(MiniportTest, CapabilityWalkFindsAgpAndStopsOnBrokenLists) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_NE(hooks_, nullptr);
    constexpr uint8_t kPowerManagement = 1, kMsi = 5;
    const WalkCase cases[] = {
        {"first in the list", true, 0x58, {{0x58, pci::kCapIdAgp, 0}}, 256, 0x58},
        {"behind another capability", true, 0x40, {{0x40, kPowerManagement, 0x58}, {0x58, pci::kCapIdAgp, 0}}, 256,
         0x58},
        {"no list announced", false, 0x58, {{0x58, pci::kCapIdAgp, 0}}, 256, 0},
        {"a list without it", true, 0x40, {{0x40, kPowerManagement, 0x50}, {0x50, kMsi, 0}}, 256, 0},
        {"a list that loops", true, 0x40, {{0x40, kPowerManagement, 0x50}, {0x50, kMsi, 0x40}}, 256, 0},
        {"an entry pointing at itself", true, 0x60, {{0x60, kMsi, 0x60}}, 256, 0},
        {"a pointer into the header", true, 0x10, {{0x10, pci::kCapIdAgp, 0}}, 256, 0},
        {"reserved pointer bits", true, 0x5B, {{0x58, pci::kCapIdAgp, 0}}, 256, 0x58},
        {"the record ends at the last byte", true, 0xF4, {{0xF4, pci::kCapIdAgp, 0}}, 256, 0xF4},
        {"the record runs past the space", true, 0xF8, {{0xF8, pci::kCapIdAgp, 0}}, 256, 0},
        {"a read that fails", true, 0x40, {{0x40, kPowerManagement, 0x58}, {0x58, pci::kCapIdAgp, 0}}, 0x50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFunction f;
        f.readable = c.readable;
        pci::ConfigHeader h{};
        h.Status = c.listAnnounced ? pci::kStatusCapList : 0;
        h.CapabilitiesPtr = c.first;
        std::memcpy(f.cfg, &h, sizeof(h));
        for (const Entry& e : c.entries) {
            f.cfg[e.at] = e.id;
            f.cfg[e.at + 1] = e.next;
        }
        EXPECT_EQ(hooks_->findCapability(&readFake, &f, pci::kCapIdAgp, sizeof(pci::AgpCapability)), c.found);
        // A capability sits on one of 48 dword places past the header: a walk
        // that reads much more than that has gone round a loop.
        EXPECT_LE(f.reads, 2u + 48u);
    }
}

}  // namespace
}  // namespace hlxqm::testing
