// AVLib's private request channel (IOCTL 0x23212C): capture port 0's set-up,
// the capture capability byte, two capture values, and a test group for
// tools. The request block names memory of the calling process; every range
// is checked against that process's committed memory before it is touched.
#include "miniport/avlib/private_request.h"

#include <cstring>

#include "include/avlib.h"
#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"
#include "platform/core/lowmem.h"

namespace {

constexpr uint32_t kConfigurePort = 0x4B564CF0;
constexpr uint32_t kRefused = 0x4B564CF1;
constexpr uint32_t kCaptureByte = 0x4B564CF2;
constexpr uint32_t kTest = 0x4B564CF3;
constexpr uint32_t kReadValue = 0x4B564CF4;
constexpr uint32_t kWriteValue = 0x4B564CF5;

constexpr uint32_t kTestVersion = 0x54430000;
constexpr uint32_t kTestDetect = 0x54430001;
constexpr uint32_t kTestLoopbackStart = 0x54430005;
constexpr uint32_t kTestLoopbackStop = 0x54430006;
constexpr uint32_t kTestSuccess = 0x54530000;
constexpr uint32_t kTestFailure = 0x5453F000;
constexpr char kVersionText[] = "4.12.0072";

constexpr uint32_t kSelectorForceOneField = 1, kSelectorHorMirror = 2;
constexpr int32_t kFailed = -1;

// The exact sizes of the commands that check them; kAny is not checked.
constexpr uint32_t kAny = 0xFFFFFFFFu;
struct SizeRule {
    uint32_t command, input, output;
};
constexpr SizeRule kSizes[] = {
    {kConfigurePort, 32, kAny},
    {kCaptureByte, kAny, 4},
    {kReadValue, 8, 12},
    {kWriteValue, 12, 8},
};

struct Request {
    avlib::PrivateRequestBlock block;
    const uint8_t* input;
    uint8_t* output;
    STATUS_BLOCK* status;
};

uint32_t word(const uint8_t* p, uint32_t index) {
    uint32_t v = 0;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

// A caller range: inside committed memory of the calling process.
bool callerOwns(const void* p, uint32_t bytes, lowmem::Access need) {
    if (bytes == 0) return true;
    auto pid = static_cast<uint32_t>(PsGetCurrentProcessId());
    return lowmem::IsOwnedBy(pid, p, bytes, need);
}

bool readRequest(VIDEO_REQUEST_PACKET* packet, Request* r) {
    if (packet == nullptr || packet->StatusBlock == nullptr || packet->InputBuffer == nullptr ||
        packet->InputBufferLength < sizeof(avlib::PrivateRequestBlock))
        return false;
    std::memcpy(&r->block, packet->InputBuffer, sizeof(r->block));
    r->status = packet->StatusBlock;
    r->input = Ulong32ToPtr<const uint8_t>(r->block.input);
    r->output = Ulong32ToPtr<uint8_t>(r->block.output);
    if ((r->block.inputSize && r->input == nullptr) || (r->block.outputSize && r->output == nullptr)) return false;
    return callerOwns(r->input, r->block.inputSize, lowmem::Access::Read) &&
           callerOwns(r->output, r->block.outputSize, lowmem::Access::Write);
}

bool sizesFit(const Request& r) {
    for (const SizeRule& rule : kSizes) {
        if (rule.command != r.block.command) continue;
        if (rule.input != kAny && r.block.inputSize != rule.input) return false;
        if (rule.output != kAny && r.block.outputSize != rule.output) return false;
    }
    return true;
}

int32_t configurePort(AVLibContext* ctx, const Request& r) {
    const uint8_t* in = r.input;
    if (word(in, 1) != 0) return kFailed;  // only capture port 0 exists
    uint32_t start = word(in, 7);
    AVLibTrace(start ? " - Start - \n" : " - Stop - \n");
    AvCapturePort& port = ctx->capture.port;
    port.flags = word(in, 2);
    port.videoCount = word(in, 3);
    port.vbiCount = word(in, 4);
    port.config[0] = word(in, 5);
    port.config[1] = word(in, 6);
    port.start = start;
    port.currentVideo = port.videoCount - 1;
    port.currentVbi = port.vbiCount - 1;
    AvCapturePortChanged(ctx);
    return 0;
}

int32_t captureByte(AVLibContext* ctx, const Request& r) {
    uint32_t value = AvFeatureOff(ctx, kAvOffCapture) ? 0 : ctx->hardwareTable[2];
    std::memcpy(r.output, &value, 4);
    r.status->Information = 4;
    return 0;
}

uint32_t* selectedValue(AVLibContext* ctx, uint32_t selector) {
    if (selector == kSelectorForceOneField) return &ctx->options.forceOneField;
    if (selector == kSelectorHorMirror) return &ctx->options.horMirror;
    return nullptr;
}

int32_t readValue(AVLibContext* ctx, const Request& r) {
    const uint32_t* value = selectedValue(ctx, word(r.input, 0));
    uint32_t out[3] = {value ? 1u : 0u, value ? *value : 0u, 0};
    std::memcpy(r.output, out, sizeof(out));
    r.status->Information = sizeof(out);
    return 0;
}

int32_t writeValue(AVLibContext* ctx, const Request& r) {
    uint32_t* value = selectedValue(ctx, word(r.input, 0));
    if (value) *value = word(r.input, 1);
    uint32_t out[2] = {value ? 1u : 0u, 0};
    std::memcpy(r.output, out, sizeof(out));
    r.status->Information = sizeof(out);
    return 0;
}

// The test group's input and reply sizes: the detection test reads the whole
// 46-byte block, the others its first 12 bytes.
uint32_t testInputBytes(uint32_t code) { return code == kTestDetect ? 46 : 12; }
uint32_t testReplyBytes(uint32_t code) {
    switch (code) {
    case kTestVersion: return 64;
    case kTestDetect: return 16;
    default: return 12;
    }
}

// 0, or an NTSTATUS; the reply is written only after the sizes passed.
uint32_t runTest(AVLibContext* ctx, const Request& r) {
    if (r.block.inputSize < 8) return avlib::kStatusInvalidParameter;
    uint32_t code = word(r.input, 1);
    if (code != kTestVersion && code != kTestDetect && code != kTestLoopbackStart && code != kTestLoopbackStop)
        return avlib::kStatusInvalidParameter;
    uint32_t replyBytes = testReplyBytes(code);
    if (r.block.inputSize < testInputBytes(code) || r.block.outputSize < replyBytes)
        return avlib::kStatusInvalidParameter;
    uint32_t reply[16] = {code, replyBytes, kTestSuccess};
    uint32_t status = 0;
    switch (code) {
    case kTestVersion:
        std::memcpy(&reply[3], kVersionText, sizeof(kVersionText));
        break;
    case kTestDetect: {
        AvDetectionInput data{};
        data.table = r.input + 16;
        data.tableBytes = 20;  // the table bytes stop where the length word starts
        data.length = word(r.input, 9);
        data.revision = word(r.input, 10);
        data.code = r.input[44];
        data.probe = r.input[45];
        AvDetection found{};
        if (AVLibDetectHardware(ctx, &data, &found) != 1) reply[2] = kTestFailure;
        reply[3] = found.detected;
        break;
    }
    case kTestLoopbackStart:
        if (ctx->privateRequest.loopbackRunning || !AVLibLoopbackStart(ctx)) {
            reply[2] = kTestFailure;
            status = avlib::kStatusInvalidParameter;
        }
        break;
    case kTestLoopbackStop:
        if (ctx->privateRequest.loopbackRunning) {
            ctx->privateRequest.loopbackRunning = 0;
        } else {
            reply[2] = kTestFailure;
            status = avlib::kStatusInvalidParameter;
        }
        break;
    }
    std::memcpy(r.output, reply, replyBytes);
    r.status->Information = replyBytes;
    return status;
}

constexpr uintptr_t kLoopbackSource = 4096;

// The buffer is the placed loop-back memory; without it the engine refuses.
bool submitLoopback(AVLibContext* ctx) {
    avlib::DmaRequest& r = ctx->privateRequest.loopback;
    const AvPlacement& buffer = ctx->placements[kAvMemLoopback - 1];
    r.operation = avlib::kDmaSubmit;
    r.flags = avlib::kDmaUsualFlags;
    r.destination = reinterpret_cast<uintptr_t>(buffer.address);
    r.byteCount = buffer.size;
    return AVLibDmaRequest(ctx, &r) == 0 && r.status == avlib::kDmaDone;
}

// Resubmits while the loop-back runs; after a stop the transfer in flight
// ends here. A refused resubmit ends the loop-back.
void loopbackDone(void* user, uint32_t*) {
    auto* ctx = static_cast<AVLibContext*>(user);
    if (ctx->privateRequest.loopbackRunning && !submitLoopback(ctx)) ctx->privateRequest.loopbackRunning = 0;
}

}  // namespace

// The loop-back request keeps DMA channel 0 busy for test tools: video
// memory from offset 4096 into the loop-back buffer, over and over, until
// it is stopped.
uint32_t AvStartLoopback(AVLibContext* ctx) {
    AvPrivateState& p = ctx->privateRequest;
    p.loopbackRunning = 0;
    p.loopback = avlib::DmaRequest{};
    p.loopback.kind = avlib::kDmaFromLocal;
    p.loopback.flags = avlib::kDmaUsualFlags;
    p.loopback.source = kLoopbackSource;
    p.loopback.completion = &loopbackDone;
    p.loopback.userContext = ctx;
    p.loopbackPrepared = 1;
    return kAvStarted;
}

bool AVLibLoopbackStart(AVLibContext* ctx) {
    AvPrivateState& p = ctx->privateRequest;
    if (!p.loopbackPrepared) return false;
    // Running before the submit: a completion that comes at once resubmits.
    p.loopbackRunning = 1;
    if (submitLoopback(ctx)) return true;
    p.loopbackRunning = 0;
    return false;
}

namespace {

int32_t Dispatch(AVLibContext* ctx, VIDEO_REQUEST_PACKET* packet) {
    Request r{};
    if (ctx == nullptr || !readRequest(packet, &r)) return kFailed;
    uint32_t command = r.block.command;
    if (command < kConfigurePort || command > kWriteValue || command == kRefused) return kFailed;
    if (command != kTest) {
        if (command == kReadValue || command == kWriteValue) r.status->Information = 0;
        if (!sizesFit(r) || !AvContextValid(ctx)) return kFailed;
    }
    switch (command) {
    case kConfigurePort: return configurePort(ctx, r);
    case kCaptureByte: return captureByte(ctx, r);
    case kReadValue: return readValue(ctx, r);
    case kWriteValue: return writeValue(ctx, r);
    case kTest: return runTest(ctx, r) == 0 ? 0 : kFailed;
    }
    return kFailed;
}

}  // namespace

int32_t AVLibPrivateRequest(void* context, uint32_t, VIDEO_REQUEST_PACKET* packet) {
    STATUS_BLOCK* status = packet != nullptr ? packet->StatusBlock : nullptr;
    const auto before = status != nullptr ? status->Information : 0;
    int32_t answer = Dispatch(static_cast<AVLibContext*>(context), packet);
    // The reply goes through the block's own pointer, but the information word
    // is what the video port copies back into the request's output buffer: a
    // count the request set never exceeds what that buffer holds.
    if (status != nullptr && status->Information != before && status->Information > packet->OutputBufferLength)
        status->Information = packet->OutputBufferLength;
    return answer;
}
