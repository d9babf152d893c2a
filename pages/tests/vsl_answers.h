// A display's escape service for the page tests: it answers the VSL
// functions the pages use from the test's values and keeps every request
// exactly as it arrived.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "include/vsl_escape.h"
#include "platform/user/escape.h"

namespace pages::testing {

// A call passes through three steps: escape() copies header and payload into a Request, answer()
// picks the reply from the public fields, and the finished Request joins the log. Tests set the
// fields beforehand and read the log through Count() and Last().
struct VslAnswers : platform::EscapeService {
    struct Request {
        uint32_t function;
        uint32_t index;
        std::vector<uint8_t> payload;  // what followed the 16-byte header
        int outputSize;
        std::vector<uint8_t> reply;    // what the service wrote back
        // Offsets count from the end of the header. A word that would run past the payload reads
        // as 0: with a 6-byte payload, Word(0) is real and Word(4) gives 0.
        uint32_t Word(size_t offset) const {
            uint32_t w = 0;
            if (offset + 4 <= payload.size()) std::memcpy(&w, payload.data() + offset, 4);
            return w;
        }
    };
    std::vector<Request> requests;

    // Display selection word 1, each controller's display mask, refresh and result.
    uint32_t selection = 0x1;
    uint32_t displays[2] = {0x1, 0x0};
    uint32_t refresh[2] = {60, 60};
    // A nonzero value is returned as the call's result, and no display information is written.
    int controllerResult[2] = {0, 0};
    // Adjustments: slots 4-7 range {50, 0, 100, 8}, slots 17 and 18 {0, 0, 1, 1}.
    vslesc::VslAdjustmentCaps caps{};
    // A set request replaces this whole block, so the next get request hands back what the page
    // wrote.
    vslesc::VslAdjustmentSet live{};
    int capsResult = 0;
    // Persistence: the key path and the settings handed out in turn.
    std::string registryPath;
    std::vector<vslesc::SettingRecord> settings;
    // Index of the next record to hand out; asking for the registry path sets it back to 0.
    size_t nextSetting = 0;

    VslAnswers() {
        caps.size = sizeof caps;
        for (int slot : {4, 5, 6, 7}) caps.ranges[slot] = {50, 0, 100, 8};
        for (int slot : {17, 18}) caps.ranges[slot] = {0, 0, 1, 1};
        live.size = sizeof live;
        for (int slot : {4, 5, 6, 7}) live.values[slot] = 50;
        live.values[2] = 7;  // a slot the page does not edit
    }

    // A length of 0 stands for the size of data; another value is stored as given, so a record can
    // claim more or fewer bytes than it carries. Name and data are cut to fit their fields.
    void AddSetting(const std::string& name, const std::vector<uint8_t>& data, uint32_t length = 0) {
        vslesc::SettingRecord r{};
        r.size = sizeof r;
        std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
        r.length = length ? length : static_cast<uint32_t>(data.size());
        std::memcpy(r.data, data.data(), std::min(data.size(), sizeof r.data));
        settings.push_back(r);
    }
    // A name that fills its field without its terminating zero.
    void AddUnterminatedSetting() {
        vslesc::SettingRecord r{};
        r.size = sizeof r;
        std::memset(r.name, 'N', sizeof r.name);
        r.length = 1;
        settings.push_back(r);
    }

    size_t Count(uint32_t function) const {
        size_t n = 0;
        for (const Request& r : requests) n += r.function == function;
        return n;
    }
    // Searches from the newest request back. The reference points into the log, so the next
    // escape() may invalidate it; with no match it is a shared empty request.
    const Request& Last(uint32_t function) const {
        static const Request kNone{};
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->function == function) return *it;
        }
        return kNone;
    }

    int escape(uint32_t, HDC, int code, int inputSize, const void* input, int outputSize, void* output) override {
        // Calls turned away here return -1 and leave no entry in the log.
        if (code != kEscPrivate || inputSize < static_cast<int>(sizeof(EscapeHeader))) return -1;
        EscapeHeader header;
        std::memcpy(&header, input, sizeof header);
        const auto* bytes = static_cast<const uint8_t*>(input);
        Request r{header.function, header.index,
                  std::vector<uint8_t>(bytes + sizeof header, bytes + inputSize), outputSize, {}};
        // The answer has to come first, because the reply is read back from the caller's buffer.
        // That copy spans outputSize bytes, including those the answer left untouched.
        int result = answer(r, output, outputSize);
        if (output && outputSize > 0) {
            r.reply.assign(static_cast<uint8_t*>(output), static_cast<uint8_t*>(output) + outputSize);
        }
        requests.push_back(std::move(r));
        return result;
    }

private:
    template <typename T>
    static int give(const T& value, void* output, int outputSize) {
        if (!output || outputSize < static_cast<int>(sizeof value)) return static_cast<int>(vslesc::kVslShortOutput);
        std::memcpy(output, &value, sizeof value);
        return 0;
    }

    int answer(const Request& r, void* output, int outputSize) {
        using namespace vslesc;
        switch (r.function) {
        case VSLESC_ADAPTER_GET_DISPLAY_SELECTION: {
            const uint32_t words[5] = {20, selection, selection, 0, 0};
            return give(words, output, outputSize);
        }
        case VSLESC_CONTROLLER_GET_DISPLAY_INFO: {
            // The per-controller arrays hold two entries, so this check must precede the lookups
            // below.
            if (r.index > 1) return static_cast<int>(kVslBadIndex);
            if (controllerResult[r.index]) return controllerResult[r.index];
            ControllerDisplayInfo info{};
            info.size = sizeof info;
            info.controller = r.index;
            info.width = 1024;
            info.height = 768;
            info.displays = displays[r.index];
            info.refresh = refresh[r.index];
            return give(info, output, outputSize);
        }
        case VSLESC_DISPLAY_GET_ADJUSTMENT_CAPS:
            if (capsResult) return capsResult;
            return give(caps, output, outputSize);
        case VSLESC_DISPLAY_GET_ADJUSTMENTS:
            return give(live, output, outputSize);
        case VSLESC_DISPLAY_SET_ADJUSTMENTS:
            // Both the payload's length and the size stated in its first word must match;
            // otherwise live stays as it was.
            if (r.payload.size() != sizeof live || r.Word(0) != sizeof live) return static_cast<int>(kVslShortInput);
            std::memcpy(&live, r.payload.data(), sizeof live);
            return 0;
        case VSLESC_CONTROLLER_SET_GAMMA:
            return r.payload.size() == sizeof(GammaShortReply) ? 0 : static_cast<int>(kVslShortInput);
        case VSLESC_ADAPTER_GET_REGISTRY_PATH: {
            SettingRecord path{};
            path.size = sizeof path;
            std::snprintf(path.name, sizeof path.name, "%s", registryPath.c_str());
            nextSetting = 0;
            return give(path, output, outputSize);
        }
        case VSLESC_ADAPTER_GET_NEXT_SETTING:
            // Running past the last record is how the list ends. The position moves on even when
            // give() finds the output too short.
            if (nextSetting >= settings.size()) return static_cast<int>(kVslFailed);
            return give(settings[nextSetting++], output, outputSize);
        default:
            return static_cast<int>(kVslUnsupported);
        }
    }
};

}  // namespace pages::testing
