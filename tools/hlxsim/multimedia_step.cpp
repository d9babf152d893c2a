// The multimedia step: a stand-in capture driver, outside the miniport,
// reaches the miniport's multimedia library only through the interfaces the
// video port's query hands out. It lists the multimedia children, reads the
// decoder over I2C, configures capture port 0, opens the capture stream and
// moves each captured field from video memory into its own pages by DMA; a
// mode set in the middle parks capture and the library restarts it.
#include <cstring>
#include <sstream>
#include <vector>

#include "include/avlib.h"
#include "include/kvl_ioctl.h"
#include "platform/board/board.h"
#include "platform/board/capture_engine.h"
#include "platform/board/dma_engine.h"
#include "platform/core/lowmem.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

namespace vp = platform::vport;
namespace pb = platform::board;

// The IOCTL that carries a private request block; kConfigurePort is the command inside that block.
constexpr uint32_t kNotifyClient = 0x23212C;
constexpr uint32_t kConfigurePort = 0x4B564CF0;
constexpr uint32_t kDisplayChildTypes = 4;  // the multimedia children's type
// The mode set comes before the field with index 3, so three fields are captured before it and
// three after.
constexpr uint32_t kFrames = 6, kModeSetAfter = 3;
// A line is 1280 bytes and a field 8 lines, which makes 10240 bytes.
constexpr uint32_t kLines = 8, kLineBytes = 640 * 2, kFrameBytes = kLines * kLineBytes;
constexpr uint32_t kCaptureOffset = 0x600000;  // the capture buffer in video memory
// These are byte offsets. The board's register calls take dword indexes, so each use divides by 4:
// 0x950 becomes 0x254.
constexpr uint32_t kCaptureControl = 0x950, kCaptureRunning = 0x10, kBuffer0 = 0x920;

// What the driver's routines see, from DPC level.
struct Capture {
    // The stream's request entry and the context it expects. Both are set before the event routine
    // is registered, because onVideoEvent calls back through them.
    avlib::ContextRequestFn control = nullptr;
    void* context = nullptr;
    uint32_t handle = 0;
    uint8_t* pages = nullptr;
    // Each video event adds one to events and then one to either transfers or refused, so those
    // two add up to events. The completions are counted separately, when a transfer reports that
    // it is done.
    uint32_t events = 0, transfers = 0, refused = 0, completions = 0;
};

// The user pointer is the context that onVideoEvent put into the transfer request.
void transferDone(void* user, uint32_t*) { ++static_cast<Capture*>(user)->completions; }

// A field is in the capture buffer: move it into the next frame's pages.
void onVideoEvent(void* user, AVLibStreamEvent* event) {
    auto* c = static_cast<Capture*>(user);
    // Other kinds of event are ignored and not counted, so they use up no frame slot.
    if (!(event->flags & avlib::kStreamEventVideo)) return;
    AVLibStreamRequest r{};
    r.size = 40;
    r.operation = avlib::kStreamTransfer;
    r.flags = avlib::kStreamFlagTransfer;
    r.handle = c->handle;
    // The request stores the routine without its real type, so the compiler will not notice if the
    // signature of transferDone stops matching what the library calls.
    r.routine = reinterpret_cast<void (*)()>(&transferDone);
    r.context = c;
    r.source = kCaptureOffset;
    // The slot is chosen by the count before it is raised, so the third event writes at byte
    // 20480. A refused transfer uses up its slot too. The buffer must have room for a frame per
    // event, as there is no bound check here.
    r.destination = reinterpret_cast<uintptr_t>(c->pages + c->events * kFrameBytes);
    r.byteCount = kFrameBytes;
    ++c->events;
    if (c->control(c->context, &r) == avlib::kStatusSuccess) ++c->transfers;
    else ++c->refused;
}

std::string hex(uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << v;
    return s.str();
}

// The children's descriptors are UTF-16 names.
std::string childName(const std::vector<uint8_t>& d) {
    std::string name;
    for (size_t i = 0; i + 1 < d.size(); i += 2) {
        const uint16_t ch = static_cast<uint16_t>(d[i] | d[i + 1] << 8);
        if (ch == 0) break;
        name.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    }
    return name;
}

// A test value that depends on the frame and the byte position, so the check can compute it again
// without keeping a copy. The shifted term stops the pattern repeating every 256 bytes: in frame
// 0, byte 0 is 0 and byte 256 is 1.
uint8_t pattern(uint32_t frame, uint32_t i) { return static_cast<uint8_t>(frame * 37 + i * 11 + (i >> 8)); }

}  // namespace

// Needs the miniport already loaded. Each stage depends on the one before: the GPIO open gives the
// routine that finds the stream interface, and that interface gives the entries that open the
// stream and register for events. Only then is the capture unit started.
bool MultimediaStep(StepContext& ctx) {
    pb::Board* board = MachineBoard(ctx);
    if (board == nullptr) return false;
    if (vp::Instances().empty() || vp::Instances()[0].extension == nullptr) {
        ctx.error = "the miniport is not loaded";
        return false;
    }
    void* device = vp::Instances()[0].extension;  // the child's device object names the adapter
    std::ostream& out = ctx.out;

    // The children the miniport reports besides the displays.
    std::vector<std::string> names;
    for (const vp::Child& c : vp::OtherChildren(0))
        if (c.type == kDisplayChildTypes) names.push_back(childName(c.descriptor) + " (" + hex(c.uid) + ")");
    out << "  multimedia children: " << names.size() << "\n";
    for (const std::string& n : names) out << "    " << n << "\n";

    // The published interfaces, through the video port's query.
    avlib::GpioInterface gpio{};
    avlib::QueryInterfaceRecord q{&avlib::kGpioInterfaceGuid, avlib::kI2cGpioInterfaceSize,
                                  avlib::kI2cGpioInterfaceVersion, &gpio, nullptr};
    avlib::I2cInterface i2c{};
    avlib::QueryInterfaceRecord qi{&avlib::kI2cInterfaceGuid, avlib::kI2cGpioInterfaceSize,
                                   avlib::kI2cGpioInterfaceVersion, &i2c, nullptr};
    // The output structures start zeroed, so an open pointer that is still null shows an interface
    // that was not filled in, even if the query reported success.
    if (vp::QueryInterface(0, &q) != 0 || gpio.open == nullptr || vp::QueryInterface(0, &qi) != 0 ||
        i2c.open == nullptr) {
        ctx.error = "the miniport answered no GPIO or I2C interface";
        return false;
    }

    // The decoder's identification byte over the multimedia I2C bus.
    avlib::I2CControl bus{};
    uint32_t i2cBytes = 0;
    if (i2c.open(device, TRUE, &bus) != 0) {
        ctx.error = "the I2C bus could not be opened";
        return false;
    }
    // The open call returns this cookie, and each access and the closing call must present it
    // again.
    const uint32_t cookie = bus.cookie;
    // A register read as I2C does it: address the decoder for writing, name register 0 and stop,
    // then address it again with the read bit set and fetch one byte. That last byte carries no
    // acknowledge flag, which tells the sender that no more is wanted.
    struct Byte {
        uint32_t command, data, flags;
    } const sequence[] = {
        {avlib::kI2cWrite, pb::kMultimediaDecoderI2c, avlib::kI2cFlagStart | avlib::kI2cFlagAck},
        {avlib::kI2cWrite, 0x00, avlib::kI2cFlagStop | avlib::kI2cFlagAck},
        {avlib::kI2cWrite, pb::kMultimediaDecoderI2c | 1u, avlib::kI2cFlagStart | avlib::kI2cFlagAck},
        {avlib::kI2cRead, 0, avlib::kI2cFlagStop},
    };
    uint32_t identification = 0;
    for (const Byte& b : sequence) {
        avlib::I2CControl c{b.command, cookie, b.data, b.flags, 0xFF, 100};
        // Two results are checked, because the call and the transfer on the bus report separately.
        if (i2c.access(device, &c) != 0 || c.status != avlib::kBusDone) {
            ctx.error = "the decoder did not answer on the I2C bus (status " + std::to_string(c.status) + ")";
            return false;
        }
        ++i2cBytes;
        // Overwritten on each pass, so after the loop it holds the data of the last entry, the
        // read.
        identification = c.data & 0xFF;
    }
    avlib::I2CControl closing{};
    closing.cookie = cookie;
    i2c.open(device, FALSE, &closing);
    out << "  decoder on the I2C bus at " << hex(pb::kMultimediaDecoderI2c) << ": identification byte "
        << hex(identification) << "\n";

    // The private interfaces' door comes with the GPIO open; the capture stream is one of them.
    avlib::GPIOControl g{};
    g.command = avlib::kGpioOpen;
    if (gpio.open(device, 0, &g) != 0 || g.privateInterfaceRoutine == nullptr) {
        ctx.error = "the GPIO open handed out no private interfaces";
        return false;
    }
    auto queryPrivate = reinterpret_cast<avlib::QueryPrivateInterfaceFn>(g.privateInterfaceRoutine);
    avlib::PrivateInterface24 streams{};
    // Size and version are filled in before the query to say which form of the interface the
    // caller can take.
    streams.size = avlib::kPrivateForm24;
    streams.version = 1;
    avlib::PrivateQueryRecord record{&streams};
    const GUID streamGuid = avlib::PrivateGuid(avlib::kPrivCaptureStreams);
    queryPrivate(device, &streamGuid, &record);
    // The query's return value is not used; the record's buffer and the two entry pointers decide
    // whether the interface was offered.
    if (record.buffer == nullptr || streams.operation1 == nullptr || streams.operation2 == nullptr) {
        ctx.error = "the capture stream interface was not offered";
        return false;
    }
    // Lives on the stack while the library holds its address as callback context. Once the event
    // routine is registered, the function must not return before withdrawing it near the end.
    Capture cap;
    cap.context = streams.context;
    cap.control = reinterpret_cast<avlib::ContextRequestFn>(streams.operation2);
    auto open = reinterpret_cast<avlib::ContextRequestFn>(streams.operation1);

    // Capture port 0 through the private request: single field, one video
    // buffer, buffer-0 events.
    auto* request = static_cast<uint8_t*>(lowmem::Reserve(lowmem::kGranularity, lowmem::RegionKind::Private, "hlxsim:av"));
    // The parameters sit in low memory because the request block has room for only a 32-bit
    // address, which an ordinary array in a 64-bit process may not fit.
    lowmem::Commit(request, lowmem::kPageSize);
    const uint32_t port[8] = {0, 0, 0x11, 1, 0, 0, 0, 0x1};
    std::memcpy(request, port, sizeof port);
    avlib::PrivateRequestBlock block{kConfigurePort, sizeof port, PtrToUlong32(request), 0, 0};
    const uint32_t portStatus = vp::SendIoctl(0, kNotifyClient, &block, sizeof block, sizeof block).status;
    // Released before the status is looked at, so the refused case frees it too.
    lowmem::Release(request);
    if (portStatus != 0) {
        ctx.error = "the capture port command was refused (" + std::to_string(portStatus) + ")";
        return false;
    }

    AVLibStreamOpenRequest o{20, avlib::kStreamQuery, 0, 0, 0};
    open(cap.context, &o);
    // Saved now, because o is replaced by the open request on the next line.
    const uint32_t capability = o.capability;
    o = AVLibStreamOpenRequest{20, avlib::kStreamOpen, 0, 0, 0};
    if (open(cap.context, &o) != 0) {
        ctx.error = "the capture stream did not open";
        return false;
    }
    cap.handle = o.handle;
    // Kept until the end of the step, where the same request is sent again to withdraw the
    // routine.
    AVLibStreamRequest events{};
    events.operation = avlib::kStreamEvents;
    events.flags = avlib::kStreamFlagVideo;
    events.handle = cap.handle;
    events.routine = reinterpret_cast<void (*)()>(&onVideoEvent);
    events.context = &cap;
    if (cap.control(cap.context, &events) != 0) {
        ctx.error = "the capture stream took no event routine";
        return false;
    }
    out << "  capture stream " << hex(cap.handle) << " open (capability " << hex(capability)
        << "), its event routine on the buffer-0 event\n";

    // The capture unit: buffer 0 in video memory, capture running.
    uint64_t fbPhysical = 0;
    // The buffer register is given a physical address, so the base of the first chip's frame
    // buffer is looked up and the capture offset added to it.
    for (const pb::BoardRange& r : board->ranges())
        if (r.kind == pb::RangeKind::FrameBuffer && r.chip == 0) fbPhysical = r.physical;
    board->writeRegister(kBuffer0 / 4, static_cast<uint32_t>(fbPhysical + kCaptureOffset));
    // Capture is started only after the buffer address is written, so the unit does not run with
    // an address that was never set.
    board->writeRegister(kCaptureControl / 4, kCaptureRunning);

    // The engine's log may already hold older runs; this mark lets the count at the end take only
    // the new ones.
    const size_t dmaBefore = board->dmaEngine()->log().size();
    std::vector<uint8_t> field(kFrameBytes);
    uint8_t* raw = static_cast<uint8_t*>(lowmem::Alloc((kFrames + 1) * kFrameBytes + 4096, "hlxsim:capture"));
    // Must be set before the first field is captured, since the event routine writes through it.
    // The buffer has 7 frames of 10240 bytes plus 4096, 75776 bytes in all, for 6 expected fields.
    cap.pages = raw;
    uint32_t captured = 0, lost = 0;
    std::vector<uint32_t> parked;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        if (frame == kModeSetAfter) {
            // A mode set while capturing: the library parks the capture
            // unit for the change and starts it again after.
            board->clearLog();
            std::vector<uint8_t> mode(80, 0);
            mode[4] = 1;
            const uint32_t st = vp::SendIoctl(0, kvl::IOCTL_VIDEO_SET_CURRENT_MODE, mode.data(), 80, 0).status;
            // The log was cleared just before the mode set, so only writes to the control register
            // made during it are listed.
            parked = board->writesTo(kCaptureControl / 4);
            out << "  mode set in the middle (" << (st == 0 ? "done" : "status " + std::to_string(st))
                << "): capture control written";
            for (uint32_t v : parked) out << " " << hex(v);
            out << ", now " << ((board->peekRegister(kCaptureControl / 4) & kCaptureRunning) ? "running" : "stopped")
                << "\n";
        }
        for (uint32_t i = 0; i < kFrameBytes; ++i) field[i] = pattern(frame, i);
        // A field the capture unit does not take is counted as lost, and the loop goes on with the
        // next one.
        if (!pb::CaptureField(*board, pb::capture::kBuffer0, frame & 1, false, field.data(), kFrameBytes)) {
            ++lost;
            continue;
        }
        // The first call delivers the capture event, whose routine requests the transfer. Board
        // time must then pass for the transfer to run, and the second call delivers its
        // completion. Without that call the completion count would lag behind.
        vp::RunDpcs();
        board->advance(1000);  // the transfer runs; its completion interrupt follows
        vp::RunDpcs();
        ++captured;
    }
    uint32_t intact = 0;
    // Stops at the number of completed transfers, so slots that were never filled are not
    // compared. Slots go by event and patterns by field, so after a lost field the later slots no
    // longer match and count as damaged.
    for (uint32_t frame = 0; frame < cap.completions && frame < kFrames; ++frame) {
        bool same = true;
        for (uint32_t i = 0; i < kFrameBytes && same; ++i) same = cap.pages[frame * kFrameBytes + i] == pattern(frame, i);
        if (same) ++intact;
    }
    lowmem::Free(raw);

    // Sending the same request with a null routine and context withdraws the registration, so that
    // no pointer to cap is left behind when this function returns.
    events.routine = nullptr;
    events.context = nullptr;
    cap.control(cap.context, &events);
    // Closing names the stream by its handle, in the field that was 0 for the query and the open.
    o = AVLibStreamOpenRequest{20, avlib::kStreamClose, 0, 0, cap.handle};
    open(cap.context, &o);
    board->writeRegister(kCaptureControl / 4, 0);
    // Returns the device to its start-up state, which ends the mode set made in the middle of the
    // capture.
    vp::SendIoctl(0, kvl::IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, 0);

    size_t tables = 0;
    const std::vector<pb::DmaRun> runs = board->dmaEngine()->log();
    // Starts at the mark taken before the first field and counts only runs of the video engine.
    for (size_t i = dmaBefore; i < runs.size(); ++i)
        if (runs[i].engine == pb::dma::kVideo) ++tables;
    out << "  fields captured " << captured << " of " << kFrames << ", lost " << lost << "; " << intact
        << " frames in the driver's pages match what the capture unit wrote\n"
        << "  counts: capture interrupts " << cap.events << ", DMA completions " << cap.completions
        << ", DMA tables " << tables << ", transfers refused " << cap.refused << ", I2C bytes " << i2cBytes << "\n";
    // The lost count needs no test of its own: each pass of the loop adds to either captured or
    // lost, so a lost field leaves captured below 6.
    if (captured != kFrames || intact != kFrames || cap.refused) {
        ctx.error = "the capture stream lost frames";
        return false;
    }
    ctx.facts.ran.push_back("a capture stream: " + std::to_string(captured) + " fields moved by DMA, a mode set "
                            "in the middle");
    return true;
}

}  // namespace hlxsim
