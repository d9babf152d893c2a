// The boards the machine can carry, by name, and the builder that applies a
// test's overrides to a profile.
#include "platform/board/board.h"

namespace platform::board {
namespace {

using namespace bios;

constexpr uint32_t MB = 1u << 20;

// BIOS tables every profile starts from: a short register table of each kind,
// a PLL table that leaves the PLLs out of reset, and memory sequences that
// issue two sequencer commands around a ready wait.
BiosSpec BaseBios() {
    BiosSpec b;
    b.registerTable1.entries = Join({RegWrite(24, 0x00000100), RegMasked(20, 0xFFFFFFFF, 0x00001000), RegDelay(10)});
    b.registerTable2.entries = Join({RegWrite(25, 0x00000200)});
    b.pllTable = Join({PllWrite(13, 0x00000102), PllCommand(1), PllCommand(4), PllUpdateByte(12, 1, 0xC7, 0x20)});
    b.initSequence = Join({{0x01, 0x00}, SeqCommand(0x01, 0x0010), SeqWaitReady(), SeqCommand(0x02, 0x0001), {0xFF}});
    b.probeSequence = Join({{0x01, 0x00}, SeqCommand(0x03, 0x0004), SeqWaitReady(), {0xFF}});
    return b;
}

// Probing boards list their sizes largest first; the probe keeps the first that holds.
void ProbedSizes(BiosSpec& b) { b.sizeEntries = {{64, 0x21}, {32, 0x22}, {16, 0x23}}; }

BoardConfig Mt61(const std::string& name, uint16_t device, uint16_t second) {
    BoardConfig c;
    c.name = name;
    c.family = Family::MT61;
    c.deviceId = device;
    c.secondDeviceId = second;
    c.bios = BaseBios();
    // Four channels of 32 MB, described by the memory-information block.
    c.bios.sizeEntries = {{64, 0x2A}};
    c.bios.hasMemoryInfo = true;
    c.bios.memoryInfoConfiguration = 0x2A;
    c.bios.memoryInfoSizeMB = 128;
    c.bios.hasMemoryInitX = true;
    c.bios.memoryInitX.entries = RegWrite(26, 0x00000001);
    c.bios.hasMemoryInitY = true;
    c.bios.memoryInitY.entries = RegWrite(27, 0x00000002);
    return c;
}

// Two MT61 chips on one board: the primary PCI function drives the first,
// the second sits on bus 1 with its own registers and frame buffer. The
// subsystem ids name each chip's role in the pair; the ROM says the board is
// dual-chip.
BoardConfig Mt61DualChip(const std::string& name) {
    BoardConfig c = Mt61(name, 0x6B21, 0x6B31);
    c.subSystemId = 0x7D10;
    c.secondChip = true;
    c.secondChipDeviceId = 0x7D11;
    c.secondChipSubSystemId = 0x7D11;
    c.bios.markers = {".BOR", ".MR1"};
    return c;
}

BoardConfig SingleFunction(const std::string& name, Family family, uint16_t device) {
    BoardConfig c;
    c.name = name;
    c.family = family;
    c.deviceId = device;
    c.revision = 0;
    c.secondFunction = false;
    c.multiFunction = false;
    c.frameBufferBarBytes = 64 * MB;
    c.bios = BaseBios();
    c.bios.tableVersion = 7;
    ProbedSizes(c.bios);
    return c;
}

BoardConfig Lt40() {  // one bank of 32 MB, found by probing
    BoardConfig c = SingleFunction("HLX 1500", Family::LT40, 0x1A40);
    c.installedBytes = 32 * MB;
    c.banked = true;
    c.bankBytes[0] = 32 * MB;
    return c;
}

BoardConfig Lt41() {  // one 32 MB channel pair on a 64-bit bus
    BoardConfig c = SingleFunction("HLX 1700", Family::LT41, 0x1A41);
    c.installedBytes = 32 * MB;
    return c;
}

BoardConfig Lt44() {  // the size register already holds the answer: (15 + 1) x 4 MB
    BoardConfig c = SingleFunction("HLX 1900", Family::LT44, 0x1A44);
    c.installedBytes = 64 * MB;
    c.registers[reg::kMemorySize] = 0x0F000000;
    return c;
}

BoardConfig Kt51() {  // two banks of 32 MB
    BoardConfig c = SingleFunction("HLX 2500", Family::KT51, 0x2A51);
    c.installedBytes = 64 * MB;
    c.banked = true;
    c.bankBytes[0] = 32 * MB;
    c.bankBytes[1] = 32 * MB;
    return c;
}

}  // namespace

bool ProfileByName(const std::string& name, BoardConfig* out) {
    BoardConfig c;
    if (name == "HLX 5300") c = Mt61(name, 0x6B21, 0x6B31);
    else if (name == "HLX 5100") c = Mt61(name, 0x6A21, 0x6A31);
    else if (name == "HLX 5300 DC") c = Mt61DualChip(name);
    else if (name == "HLX 1500") c = Lt40();
    else if (name == "HLX 1700") c = Lt41();
    else if (name == "HLX 1900") c = Lt44();
    else if (name == "HLX 2500") c = Kt51();
    else return false;
    if (out) *out = std::move(c);
    return true;
}

std::vector<std::string> ProfileNames() {
    return {"HLX 5300", "HLX 5100", "HLX 5300 DC", "HLX 1500", "HLX 1700", "HLX 1900", "HLX 2500"};
}

BoardBuilder::BoardBuilder(const std::string& profile) {
    if (!ProfileByName(profile, &config_)) ProfileByName("HLX 5300", &config_);
}

BoardBuilder& BoardBuilder::with(const std::function<void(BoardConfig&)>& change) {
    change(config_);
    return *this;
}

BoardBuilder& BoardBuilder::noLegacyDecoding() {
    config_.legacyDecoding = false;
    return *this;
}

BoardBuilder& BoardBuilder::noMultiFunction() {
    config_.multiFunction = false;
    return *this;
}

BoardBuilder& BoardBuilder::noAgp() {
    config_.agpCapability = false;
    config_.agpEnabled = false;
    return *this;
}

}  // namespace platform::board
