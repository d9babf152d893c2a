// The simulated graphics board: PCI configuration space of the adapter and of
// the host and AGP bridges, the chip's register file with the side effects the
// drivers rely on, frame buffer, AGP aperture, VGA memory and ports, the video
// BIOS, an interrupt line and a simulated clock. Everything that reaches the
// chip's registers (miniport, display driver, clients) goes through the access
// functions below; the register aperture handed out is an address with no
// memory behind it, so a stray plain access faults instead of going unseen.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/pci.h"
#include "platform/board/bios_builder.h"
#include "platform/board/ddc.h"
#include "platform/board/multimedia_bus.h"
#include "platform/board/vip_host.h"

namespace platform::board {

constexpr uint16_t kVendorId = 0x1C4E;
constexpr uint32_t kRegisterCount = 0x4000;       // dwords: a 64 KB aperture
constexpr uint32_t kRegisterApertureBytes = kRegisterCount * 4;
constexpr uint32_t kIoPortCount = 256;
constexpr uint32_t kVgaMemoryBytes = 0x20000;
constexpr uint32_t kLegacyRomPhysical = 0xC0000;
constexpr uint32_t kVgaMemoryPhysical = 0xA0000;
constexpr uint32_t kFrameMicroseconds = 16667;    // 60 Hz refresh drives the frame counter
constexpr uint32_t kSequencerSettleMicroseconds = 20;

// The chip families, by the value the drivers use for them.
enum class Family : uint32_t {
    LT40 = 5, LT41 = 6, PZ1 = 7, KT51 = 8, IX1 = 22, LT44 = 23,
    LT42 = 42, PZ2 = 43, MT61 = 44, KT52 = 47, PZ3 = 48,
};

// Registers with behaviour of their own (dword indexes).
namespace reg {
constexpr uint32_t kWindowIndex = 0;      // bit 31: frame-buffer address in the low bits
constexpr uint32_t kWindowData = 1;
constexpr uint32_t kPllIndex = 2;         // bits 0-5 index, bit 7 write enable
constexpr uint32_t kPllData = 3;
constexpr uint32_t kInterruptEnable = 16;
constexpr uint32_t kInterruptStatus = 17; // write 1 to clear
// The second interrupt bank (multimedia sources), alike.
constexpr uint32_t kInterruptEnable1 = 0x908 / 4;
constexpr uint32_t kInterruptStatus1 = 0x90C / 4;
constexpr uint32_t kI2cControl = 36;      // bits 0-2 done (write 1 to clear), bit 12 start
constexpr uint32_t kI2cControl2 = 37;
constexpr uint32_t kI2cData = 38;
constexpr uint32_t kStraps = 56;          // bits 16-19 revision strap
constexpr uint32_t kSoftReset = 60;
constexpr uint32_t kMemorySize = 62;
constexpr uint32_t kMemoryConfig = 80;
constexpr uint32_t kMemoryLocation = 82;
constexpr uint32_t kMemoryStatus = 84;    // ready bits 0-4
constexpr uint32_t kMemorySequencer = 86;
constexpr uint32_t kGpio = 100;           // bit 25 hot-plug sense
constexpr uint32_t kMemoryStrap = 105;    // bit 8: memory straps usable
constexpr uint32_t kMcIndex = 126;        // bits 0-7 index, bit 8 write enable
constexpr uint32_t kMcData = 127;
constexpr uint32_t kBiosScratch = 128;
constexpr uint32_t kFrameCounter = 133;
constexpr uint32_t kHotPlug = 161;        // bit 8 hot-plug sense of the internal TMDS transmitter
constexpr uint32_t kExternalTmds = 0x288 / 4;  // bit 8 hot-plug sense of the external one (as kGpio bit 25)
constexpr uint32_t kOverlayLock = 260;    // bit 0 request, bit 3 granted
constexpr uint32_t kEngineStatus = 912;   // bit 31 busy
constexpr uint32_t kChipId = 960;         // mirror of PCI dword 0: vendor | device id << 16
constexpr uint32_t kChipClass = 962;      // mirror of PCI dword 8: revision | class << 8
// Colour lookup tables: index (bits 0-7) stepping on every data write; the
// second CRTC's table while bit 5 of kCrtc2Control is set.
constexpr uint32_t kLutIndex = 0x0B0 / 4;
constexpr uint32_t kLutData8 = 0x0B4 / 4;   // red 16-23, green 8-15, blue 0-7
constexpr uint32_t kLutData10 = 0x0B8 / 4;  // red 20-29, green 10-19, blue 0-9
constexpr uint32_t kDacControl = 0x058 / 4; // bit 19: first CRTC's frame CRC on
constexpr uint32_t kCrtc2Control = 0x07C / 4;  // bit 5: second table selected; bit 19: second CRTC's CRC on
// Frame CRCs: while on, a 30-bit digest of the CRTC's picture, bits 0-9 and
// 10-19 of it in bits 0-9 and 16-25 of the first word, bits 20-29 in bits 0-9 of the second.
constexpr uint32_t kCrc1First = 0xD18 / 4, kCrc1Second = 0xD1C / 4, kCrc2First = 0xD70 / 4, kCrc2Second = 0xD74 / 4;
// Vertical status (bit 0: in vertical blank) and line counters (bits 16-27).
constexpr uint32_t kVerticalStatus1 = 0x05C / 4, kVerticalStatus2 = 0x3FC / 4;
constexpr uint32_t kLineCounter1 = 0x210 / 4, kLineCounter2 = 0x310 / 4;
}  // namespace reg
constexpr uint32_t kLutEntries = 256;

constexpr uint32_t kOutputDfp = 0x08, kOutputDfpx = 0x20, kOutputLcd = 0x02;
// The panel-fitted bit and the lid bit the video BIOS refreshes (dword indexes).
constexpr uint32_t kPanelRegister = 0x020 / 4, kPanelFittedBit = 0x4;
constexpr uint32_t kLidRegister = 0x028 / 4, kLidClosedBit = 0x10;

constexpr uint32_t kStatusSoftwareEvent = 1u << 25;
constexpr uint32_t kStatusSoftwareInterrupt = 1u << 30;

// A bridge on bus 0. A VIA host bridge (vendor 0x1106) can hide its real ids
// while bit 0 of configuration dword 0xFC is set.
struct BridgeConfig {
    bool present = true;
    uint16_t vendor = 0x8086;
    uint16_t device = 0x2550;
    uint8_t revision = 1;
    uint32_t slot = 0;            // bus-0 slot number
    bool idMaskSet = false;       // dword 0xFC bit 0 at power-on
    uint16_t maskedVendor = 0x1106;
    uint16_t maskedDevice = 0xB000;
    std::map<uint32_t, uint32_t> configDwords;  // power-on values of dwords at 0x40 and above
};

struct BoardConfig {
    std::string name = "HLX 5300";
    Family family = Family::MT61;
    uint16_t deviceId = 0x6B21;
    uint8_t revision = 0x80;
    uint16_t subVendorId = kVendorId;
    uint16_t subSystemId = 0x0300;
    uint8_t baseClass = 3;
    uint8_t subClass = 0;
    // The second head as PCI function 1 of the same device.
    bool secondFunction = true;
    uint16_t secondDeviceId = 0x6B31;
    uint8_t secondSubClass = 0x80;
    bool multiFunction = true;        // header-type bit 7
    // The video port offers the second function before function 0, as a bus
    // whose enumeration does not follow function numbers would.
    bool secondFunctionFirst = false;
    bool legacyDecoding = true;       // I/O and memory decoding enabled at power-on
    bool agpCapability = true;
    bool agpEnabled = true;           // the system BIOS enabled AGP
    uint32_t adapterAgpStatus = 0x1F000217;  // side-band, fast writes, 1x/2x/4x
    uint32_t adapterBus = 1;
    uint32_t adapterDevice = 0;

    uint32_t frameBufferBarBytes = 128u << 20;
    uint32_t installedBytes = 128u << 20;
    // Two independently present banks (the memory configuration register picks
    // which are visible); when false the whole installed memory is one bank.
    bool banked = false;
    uint32_t bankBytes[2] = {0, 0};
    bool bus32 = false;               // 64-bit accesses lose the upper half until 32-bit mode is set
    uint32_t agpApertureBytes = 64u << 20;

    uint32_t revisionStrap = 2;
    bool memoryStrapUsable = true;    // register 105 bit 8
    bool posted = true;               // the system BIOS ran the video BIOS (scratch nonzero)
    bool pllsInReset = false;
    // Reads of a pixel PLL's reference-divider register (0x03, 0x2B) after its
    // atomic-update bit (15) is set before the update is done and the bit clears.
    uint32_t pllUpdateReads = 3;
    std::map<uint32_t, uint32_t> registers;  // power-on values beyond the defaults
    std::map<uint32_t, uint32_t> plls;
    std::map<uint32_t, uint32_t> mcs;

    BridgeConfig hostBridge;
    BridgeConfig agpBridge{true, 0x8086, 0x2552, 1, pci::SlotNumber(1, 0), false, 0x1106, 0xB000, {}};

    bool secondChip = false;          // a second chip on bus 1 (dual-chip boards)
    uint16_t secondChipDeviceId = 0x7D11;
    // The chips of a dual-chip board name their role in the pair by their
    // subsystem id (0x7D10 master, 0x7D11 its partner; 0x7D18/0x7D19 alike).
    uint16_t secondChipSubSystemId = 0x7D11;
    uint64_t secondChipFbPhysical = 0xC0000000u;
    uint32_t secondChipFbBarBytes = 32u << 20;
    uint32_t secondChipFbBarFlags = 0x8;  // prefetchable, as the first chip's

    // The outputs the board has, by display type (0x01 CRT, 0x02 LCD, 0x04 TV,
    // 0x08 DFP, 0x10 CRT2, 0x20 DFPx, 0x40 CV), and those with a display attached.
    // A DFP or DFPx attached at power-on reads as present on its hot-plug sense.
    uint32_t outputsFitted = 0x0D;
    uint32_t outputsAttached = 0x09;
    // The TV output's loads: bit 0 composite, bit 1 S-video; with none given
    // a TV attached (outputsAttached 0x04) loads the composite connector.
    uint32_t tvConnectors = 0;
    // A fitted panel reads as bit 2 of register 0x20; the lid's state reaches
    // bit 4 of register 0x28 (set: closed) when the video BIOS is asked to
    // refresh it (function 0xA08F, EBX 0x0700).
    bool lidClosed = false;

    // What hangs on each DDC port (port 1-4 at index 0-3).
    DdcPorts ddc = DefaultDdcPorts();
    // The notebook panel's own DDC slave, wired to the two GPIO pins the
    // BIOS's panel-DDC record names (kinds 5 and 6, with its clock and data
    // pin masks); with nothing in it the pins read as their registers hold.
    DdcMonitor panelDdc;
    // The multimedia parts on the chip's I2C engine and, when wired, on two GPIO lines.
    MultimediaI2cConfig multimediaI2c;

    // The VIP host and the devices on its bus.
    VipSpec vip;

    BiosSpec bios;
    bool romOverride = false;         // use romImage as it stands instead of building from bios
    std::vector<uint8_t> romImage;
};

// Profiles by name: "HLX 5300" (default), "HLX 5100", the dual-chip
// "HLX 5300 DC" (a second chip on bus 1), the Gen1 boards
// "HLX 1500" (LT40), "HLX 1700" (LT41), "HLX 1900" (LT44), the Gen2 board
// "HLX 2500" (KT51). False for an unknown name.
bool ProfileByName(const std::string& name, BoardConfig* out);
std::vector<std::string> ProfileNames();

// Profile plus overrides: BoardBuilder("HLX 5300").with([](BoardConfig& c){ ... }).config().
class BoardBuilder {
public:
    explicit BoardBuilder(const std::string& profile = "HLX 5300");
    BoardBuilder& with(const std::function<void(BoardConfig&)>& change);
    BoardBuilder& noLegacyDecoding();
    BoardBuilder& noMultiFunction();
    BoardBuilder& noAgp();
    const BoardConfig& config() const { return config_; }
    BoardConfig& config() { return config_; }
private:
    BoardConfig config_;
};

// One access as the write log records it.
struct RegisterAccess {
    uint32_t chip;
    uint32_t index;
    uint32_t value;     // the value written (merged under the byte mask) or read
    bool write;
};

// A mapped range of the board, by physical address.
enum class RangeKind : uint8_t { FrameBuffer, Registers, Io, VgaMemory, VgaPorts, Rom, LegacyRom, AgpAperture };
struct BoardRange {
    RangeKind kind;
    uint32_t chip;
    uint64_t physical;
    uint32_t length;
    bool io;
    void* virtualBase;  // memory behind it; the register aperture has none
};

struct Chip;
class SurfaceWindows;
class DmaEngine;

// Chip parts that run beside the register file (the command processor): they
// adjust reads (no lock held: they read the chip's raw registers atomically)
// and see every write (after it took effect; no lock held either).
class RegisterHooks {
public:
    virtual ~RegisterHooks() = default;
    virtual uint32_t onRead(uint32_t chip, uint32_t index, uint32_t value, const uint32_t* registers) = 0;
    virtual void onWrite(uint32_t chip, uint32_t index, uint32_t value) = 0;
};

class Board {
public:
    explicit Board(const BoardConfig& config);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // False when the board's memory could not be set aside.
    bool ok() const { return ok_; }
    const BoardConfig& config() const { return config_; }
    uint32_t chipCount() const;

    // Registers by dword index. Byte and word forms take a byte offset.
    uint32_t readRegister(uint32_t index, uint32_t chip = 0);
    void writeRegister(uint32_t index, uint32_t value, uint32_t chip = 0);
    uint32_t readRegisterBytes(uint32_t byteOffset, uint32_t width, uint32_t chip = 0);
    void writeRegisterBytes(uint32_t byteOffset, uint32_t value, uint32_t width, uint32_t chip = 0);
    // Indexed arrays, read without side effects (tests and inspection).
    uint32_t pll(uint32_t index, uint32_t chip = 0) const;
    uint32_t mc(uint32_t index, uint32_t chip = 0) const;
    void setPll(uint32_t index, uint32_t value, uint32_t chip = 0);
    void setMc(uint32_t index, uint32_t value, uint32_t chip = 0);
    // A pixel PLL whose atomic update never completes (bit 15 of PLL 0x03 and
    // 0x2B stays set) while held.
    void holdPllUpdate(bool hold, uint32_t chip = 0);
    // A CRTC's colour lookup table entry (table 0 or 1) in the 10-bit layout.
    uint32_t lutEntry(uint32_t table, uint32_t index, uint32_t chip = 0) const;
    // True once a data write has reached the table since the board's reset.
    bool lutLoaded(uint32_t table, uint32_t chip = 0) const;
    // Raw register storage without side effects or logging.
    uint32_t peekRegister(uint32_t index, uint32_t chip = 0) const;
    void pokeRegister(uint32_t index, uint32_t value, uint32_t chip = 0);
    // The chip's raw register words, for the chip parts beside the register
    // file (RegLoad/RegStore: no side effects, no log); they live as long as
    // the board. Null for a chip the board does not have.
    uint32_t* registerFile(uint32_t chip = 0);
    // Reads of `index` show these bits cleared / set (a stuck ready bit, a busy engine).
    void forceBits(uint32_t index, uint32_t clearMask, uint32_t setMask, uint32_t chip = 0);
    // Reads of `index` show `mask` set for `setReads` reads, then clear for
    // `clearReads`, over and over (a blank status of a controller the board
    // does not run); a zero mask or period stops it.
    void blinkBits(uint32_t index, uint32_t mask, uint32_t setReads, uint32_t clearReads, uint32_t chip = 0);

    // Access log, oldest first.
    std::vector<RegisterAccess> accessLog() const;
    std::vector<RegisterAccess> writeLog() const;
    std::vector<uint32_t> writesTo(uint32_t index, uint32_t chip = 0) const;
    void clearLog();
    // I2C transactions sent by the chip's engine (device byte first).
    std::vector<std::vector<uint8_t>> i2cLog(uint32_t chip = 0) const;
    // The multimedia bus: the GPIO lines' changes, a slave's register file
    // (empty when none answers there), and an engine whose go never ends.
    std::vector<I2cLineSample> i2cLineLog(uint32_t chip = 0) const;
    std::vector<uint8_t> i2cSlaveRegisters(uint8_t address, uint32_t chip = 0) const;
    void holdI2cEngine(bool hold, uint32_t chip = 0);

    // DDC port 1-4: the decoded bus events, oldest first, and a monitor
    // holding its lines low (or letting them go).
    std::vector<DdcEvent> ddcLog(uint32_t port, uint32_t chip = 0) const;
    void clearDdcLog(uint32_t chip = 0);
    void holdDdcLines(uint32_t port, bool data, bool clock, uint32_t chip = 0);

    // Port I/O: the adapter's I/O range (dword registers by port offset) and the VGA ports.
    uint32_t readPort(uint32_t port, uint32_t width);
    void writePort(uint32_t port, uint32_t value, uint32_t width);
    uint32_t ioPortBase() const { return ioBase_; }

    // PCI configuration on bus 0 (bridges) and bus 1 (adapter functions).
    // Empty slots read 0xFF. Both return the bytes moved (0 beyond 256).
    uint32_t pciRead(uint32_t bus, uint32_t slot, uint32_t offset, void* buffer, uint32_t length);
    uint32_t pciWrite(uint32_t bus, uint32_t slot, uint32_t offset, const void* buffer, uint32_t length);
    bool pciPresent(uint32_t bus, uint32_t slot) const;
    // The adapter's functions in bus order: {bus, slot}.
    std::vector<std::pair<uint32_t, uint32_t>> adapterFunctions() const;
    // BAR lengths of an adapter function, by BAR number (0 when absent).
    uint32_t barLength(uint32_t bus, uint32_t slot, uint32_t bar) const;

    // Memory the board exposes.
    std::vector<BoardRange> ranges() const;
    // The memory behind [physical, physical+length), or nullptr; for the
    // register range the (inaccessible) aperture address.
    void* translate(uint64_t physical, uint32_t length, bool io, RangeKind* kind = nullptr);
    // The CPU's view of video memory: a range a surface register declares
    // tiled reads linear here (tiling.h).
    uint8_t* frameBuffer(uint32_t chip = 0);
    // Video memory as the engines and the scan-out address it, through the
    // chip's surface registers.
    SurfaceWindows* surfaceWindows(uint32_t chip = 0);
    void* registerAperture(uint32_t chip = 0);
    void* agpAperture() { return agp_; }
    uint8_t* vgaMemory() { return vga_; }
    const std::vector<uint8_t>& romImage() const { return rom_; }
    void* romWindow() { return romWindow_; }   // the image copied into board memory
    uint32_t installedBytes(uint32_t chip = 0) const;

    // Interrupt line: called, outside the board's lock, whenever
    // (status & enable) turns non-zero.
    using InterruptLine = std::function<void()>;
    void setInterruptLine(InterruptLine line);
    void raiseStatus(uint32_t bits, uint32_t chip = 0);
    // The same on the second interrupt bank (0x908/0x90C).
    void raiseStatus1(uint32_t bits, uint32_t chip = 0);
    bool interruptPending(uint32_t chip = 0) const;

    void setHotPlug(bool gpioSense, bool present);
    // The notebook lid; the chip sees it at the BIOS's next lid refresh.
    void setLid(bool closed);
    void refreshLid();
    void setEngineBusy(bool busy);
    // The chip's VIP host (devices, FIFO ports, held bits); null for a chip the board does not have.
    VipHost* vip(uint32_t chip = 0);

    // Simulated time in microseconds; never sleeps.
    void advance(uint64_t microseconds);
    uint64_t now() const;

    // The hooks live as long as the board and go first when it ends.
    RegisterHooks* registerHooks() const { return hooks_.get(); }
    // The bus-master DMA engines (dma_engine.h).
    DmaEngine* dmaEngine() const { return dma_.get(); }

    // Internal: the mutex-guarded state.
    struct State;
private:
    std::unique_ptr<RegisterHooks> hooks_;
    std::unique_ptr<DmaEngine> dma_;
    void deliverInterrupt(bool fire);
    bool ok_ = false;
    BoardConfig config_;
    std::unique_ptr<State> s_;
    uint8_t* agp_ = nullptr;
    uint8_t* vga_ = nullptr;
    void* romWindow_ = nullptr;
    uint32_t romWindowBytes_ = 0;
    std::vector<uint8_t> rom_;
    uint32_t ioBase_ = 0xC000;
};

// The machine's board: built from platform::Machine().board on first use.
// A new machine (MachineInit) drops it; anyone holding the pointer must ask
// again. Null when the profile name is unknown or memory ran out.
Board* CurrentBoard();
// The multimedia parts a machine's `multimedia` switch fits to its board: the
// BIOS's multimedia tables, the decoder on the VIP bus (kVipDecoder) and on
// the multimedia I2C bus (at kMultimediaDecoderI2c, register 0 reading 0x4D).
constexpr uint8_t kMultimediaDecoderI2c = 0x8A;
void FitMultimedia(BoardConfig& config);
// Replaces the machine's board (tests: profile plus overrides).
Board* InstallBoard(const BoardConfig& config);
void RemoveBoard();

// The single door for address-based access (the video port's register
// accessors): decode an address inside a board register aperture.
bool DecodeRegisterAddress(const volatile void* address, Board** board, uint32_t* chip, uint32_t* byteOffset);
// Width 1, 2 or 4. An address outside every aperture reads all ones and drops writes.
uint32_t ReadRegisterAt(const volatile void* address, uint32_t width);
void WriteRegisterAt(volatile void* address, uint32_t value, uint32_t width);

}  // namespace platform::board

// Plain accessors by dword index on the primary chip.
uint32_t BoardReadRegister(platform::board::Board* board, uint32_t index);
void BoardWriteRegister(platform::board::Board* board, uint32_t index, uint32_t value);
uint8_t BoardReadRegisterUchar(platform::board::Board* board, uint32_t byteOffset);
void BoardWriteRegisterUchar(platform::board::Board* board, uint32_t byteOffset, uint8_t value);
uint32_t BoardReadPort(platform::board::Board* board, uint32_t port, uint32_t width);
void BoardWritePort(platform::board::Board* board, uint32_t port, uint32_t value, uint32_t width);
